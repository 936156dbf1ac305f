#!/bin/bash
# The test command: installs what is missing, then runs every stage in
# scripts/stages/ in name order. A stage is quiet when it passes; its output
# goes to build/logs/<stage>.log and is shown when it fails. Every stage runs
# even after a failure; the summary lists each one, and the exit status is
# non-zero when any failed.
set -u

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$REPO"
LOG_DIR="$REPO/build/logs"
mkdir -p "$LOG_DIR"

if ! "$REPO/scripts/install-deps.sh"; then
    echo "qvmon tests: setting up the dependencies failed; no stage was run" >&2
    exit 1
fi

passed=0
failed=0
summary=()
for stage in "$REPO"/scripts/stages/*.sh; do
    [ -e "$stage" ] || continue
    name="$(basename "$stage" .sh)"
    log="$LOG_DIR/$name.log"
    start=$SECONDS
    if bash "$stage" >"$log" 2>&1 </dev/null; then
        passed=$((passed + 1))
        summary+=("PASS  $name ($((SECONDS - start)) s)")
    else
        failed=$((failed + 1))
        summary+=("FAIL  $name ($((SECONDS - start)) s, log: build/logs/$name.log)")
        echo "=== stage $name failed; last lines of build/logs/$name.log ==="
        tail -n 150 "$log"
        echo "=== end of $name ==="
    fi
done

for line in "${summary[@]}"; do echo "$line"; done
echo "qvmon tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
