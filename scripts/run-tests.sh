#!/bin/bash
# The test command: installs what is missing, then runs every stage in
# scripts/stages/. Each stage's output goes to build/logs/<stage>.log; this
# command shows each stage as it starts and its result when it ends, and at
# the end the failed stages' last log lines, every skipped case with its
# reason, and the sum of the stages' counts:
#     qvmon tests: N passed, M failed, K skipped
# The exit status is non-zero when any stage failed.
#
# A stage ends with the line "<name>: N passed, M failed, K skipped" and
# names each skipped case as "SKIPPED: <case> (<reason>)". A stage without
# that closing line, or one that fails while its line counts no failure,
# adds one failed case of its own.
#
# The stages run in two lanes side by side, each lane in name order: the
# Windows lane (stages whose name holds "win": the Windows build and Wine
# suite first, then the stages that use its builds) and the native lane
# (all the others). QV_SERIAL=1 runs every stage one after another instead.
set -u

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$REPO"
STAGES_DIR="${QV_STAGES_DIR:-$REPO/scripts/stages}"
LOG_DIR="${QV_LOG_DIR:-$REPO/build/logs}"
mkdir -p "$LOG_DIR"
START=$SECONDS

if [ -z "${QV_SKIP_DEPS:-}" ]; then
    if ! "$REPO/scripts/install-deps.sh"; then
        echo "qvmon tests: setting up the dependencies failed; no stage was run" >&2
        exit 1
    fi
fi

COUNT_LINE='^[A-Za-z0-9_.-]+: ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped$'

note() { printf '%-12s %s\n' "$1" "$2"; }

# Runs one stage; its verdict goes to <log>.result:
# "<exit status> <seconds> <passed> <failed> <skipped>".
run_stage() {
    local stage="$1" name log start status last p f k
    name="$(basename "$stage" .sh)"
    log="$LOG_DIR/$name.log"
    note "$name" "started"
    start=$SECONDS
    bash "$stage" >"$log" 2>&1 </dev/null
    status=$?
    last="$(tail -n 1 "$log")"
    if [[ "$last" =~ $COUNT_LINE ]]; then
        p=${BASH_REMATCH[1]} f=${BASH_REMATCH[2]} k=${BASH_REMATCH[3]}
    else
        p=0 f=0 k=0
        last="no closing count line"
    fi
    echo "$status $((SECONDS - start)) $p $f $k" >"$log.result"
    if [ "$status" -eq 0 ] && [ "$f" -eq 0 ] && [ "$last" != "no closing count line" ]; then
        note "$name" "passed in $((SECONDS - start)) s: $last"
    else
        note "$name" "FAILED in $((SECONDS - start)) s: $last (log: ${log#"$REPO"/})"
    fi
}

run_lane() {
    local stage
    for stage in "$@"; do run_stage "$stage"; done
}

stages=()
windows_lane=()
native_lane=()
for stage in "$STAGES_DIR"/*.sh; do
    [ -e "$stage" ] || continue
    stages+=("$stage")
    case "$(basename "$stage")" in
        *win*) windows_lane+=("$stage") ;;
        *) native_lane+=("$stage") ;;
    esac
    rm -f "$LOG_DIR/$(basename "$stage" .sh).log.result"
done

if [ -n "${QV_SERIAL:-}" ]; then
    run_lane "${stages[@]}"
else
    lanes=()
    run_lane "${windows_lane[@]}" &
    lanes+=($!)
    run_lane "${native_lane[@]}" &
    lanes+=($!)
    trap 'kill "${lanes[@]}" 2>/dev/null; exit 130' INT TERM
    wait "${lanes[@]}"
    trap - INT TERM
fi

passed=0
failed=0
skipped=0
summary=()
skips=()
for stage in "${stages[@]}"; do
    name="$(basename "$stage" .sh)"
    log="$LOG_DIR/$name.log"
    status=1 secs=0 p=0 f=0 k=0
    [ -f "$log.result" ] && read -r status secs p f k <"$log.result"
    passed=$((passed + p))
    failed=$((failed + f))
    skipped=$((skipped + k))
    while IFS= read -r line; do
        skips+=("$name: ${line#SKIPPED: }")
    done < <(grep -a '^SKIPPED: ' "$log" 2>/dev/null)
    if [ "$status" -eq 0 ] && [ "$f" -eq 0 ] && [[ "$(tail -n 1 "$log" 2>/dev/null)" =~ $COUNT_LINE ]]; then
        summary+=("PASS  $name ($secs s): $p passed, $f failed, $k skipped")
        continue
    fi
    if [ "$f" -eq 0 ]; then
        # The stage failed without counting a failed case: it counts as one.
        failed=$((failed + 1))
    fi
    summary+=("FAIL  $name ($secs s): $p passed, $f failed, $k skipped; log: ${log#"$REPO"/}")
    echo "=== stage $name failed; last lines of ${log#"$REPO"/} ==="
    tail -n 150 "$log"
    echo "=== end of $name ==="
done

if [ ${#skips[@]} -gt 0 ]; then
    echo "Skipped cases:"
    for line in "${skips[@]}"; do echo "  $line"; done
fi
for line in "${summary[@]}"; do echo "$line"; done
echo "(whole run: $((SECONDS - START)) s)"
echo "qvmon tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
