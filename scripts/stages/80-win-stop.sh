#!/bin/bash
# Stopping the test command in the real Wine stages (the Windows lane, after
# its stages have run): the command is run on the Windows stage and stopped
# with SIGTERM while it makes its Wine prefix, then again and interrupted
# with SIGINT to its process group (a terminal's Ctrl-C) while the 32-bit
# Wine suite runs, then on the Wine 10 stage and stopped with SIGTERM while
# the spooler in the root prints. Each time, tests/stop/interrupt_run.py checks that
# the command ends within seconds saying "stopped" and naming the stage,
# that no process of the run is left (Wine's servers and the Wine processes
# that left the stage's session included) and that no Wine prefix or
# template is left; then, holding the Wine 10 root's lock, that nothing is
# mounted in the root. Each check is a case. (Stopping in the native lane,
# and in both lanes at once, is tested by test_test_command.)
#
# A Wine prefix kept by a failed stage is left for its look: the stage then
# skips its cases. The command's logs of these runs are in build/stop/; the
# stages' own logs (build/wine/logs, build/wine10/logs) are kept as the
# stages' real runs left them.
set -u
REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$REPO"
. scripts/lib/test-counts.sh
WORK="$REPO/build/stop"
CACHE="${QV_CACHE_DIR:-${HOME:-/root}/.cache/qvmon}"
ROOT="$CACHE/wine10-trixie"

# The run's checks as cases; the interrupted point in the log.
run_check() {
    local label="$1" line out="$WORK/$1.check" p=0 f=0
    shift
    progress "interrupting the test command in the stage $label" "$WORK/logs-$label/interrupt-$label.out"
    rm -rf "$WORK/logs-$label"
    python3 tests/stop/interrupt_run.py --label "$label" "$@" >"$out" 2>&1
    while IFS= read -r line; do
        case "$line" in
            "PASSED "*) p=$((p + 1)) ;;
            "FAILED "*) f=$((f + 1)); echo "FAILED: ${line#FAILED }" ;;
            *) echo "$line" ;;
        esac
    done <"$out"
    passed=$((passed + p))
    failed=$((failed + f))
    count_source "$out" "$p" "$f" 0
}

kept="$(ls -d build/wine/prefix-* build/wine10/prefix-* 2>/dev/null | tr '\n' ' ')"
if [ -n "$kept" ]; then
    skipped=$((skipped + 1))
    echo "SKIPPED: stopping the Windows and Wine 10 stages (a failed stage kept its prefix for a look: $kept)"
    stage_summary stop
    exit 0
fi
rm -rf "$WORK"
mkdir -p "$WORK"
# The logs of the stages' own runs stay as they were: they are moved aside
# while the interrupted runs write theirs, then back.
SAVED=()
for logs in build/wine/logs build/wine/shots build/wine10/logs; do
    [ -d "$logs" ] || continue
    mkdir -p "$WORK/saved/$(dirname "$logs")"
    mv "$logs" "$WORK/saved/$logs" && SAVED+=("$logs")
done
restore_logs() {
    local logs
    for logs in "${SAVED[@]}"; do
        rm -rf "$logs.interrupted"
        [ -d "$logs" ] && mv "$logs" "$logs.interrupted"
        mv "$WORK/saved/$logs" "$logs"
        rm -rf "$logs.interrupted"
    done
    SAVED=()
}
trap restore_logs EXIT
trap 'exit 143' INT TERM HUP
# A folder of stages for each run: the real stage, run from its place.
for run in windows:30-windows wine10:60-wine10; do
    mkdir -p "$WORK/${run%%:*}"
    printf '#!/bin/bash\nexec bash %q\n' "$REPO/scripts/stages/${run#*:}.sh" >"$WORK/${run%%:*}/${run#*:}.sh"
done

run_check windows-template --signal TERM --when-process 'wineboot' --settle 1 --wait 120 \
    --unfinished 30-windows --undone 30-windows --gone "build/wine/prefix-*" --gone "build/wine/template-*" \
    "$WORK/windows" "$WORK/logs-windows-template"
run_check windows-suite --signal INT --when-process 'qvmon_wine_tests\.exe' --settle 3 --wait 120 \
    --unfinished 30-windows --undone 30-windows --gone "build/wine/prefix-*" --gone "build/wine/template-*" \
    "$WORK/windows" "$WORK/logs-windows-suite"
run_check wine10-printing --signal TERM --when-process 'spooler_client\.exe print' --settle 2 --wait 120 \
    --unfinished 60-wine10 --undone 60-wine10 --gone "build/wine10/prefix-*" \
    "$WORK/wine10" "$WORK/logs-wine10-printing"

# Nothing mounted in the root, looked at under its lock (another clone's run
# may hold it and have its mounts there: then there is nothing to look at).
if [ -d "$ROOT" ]; then
    exec 9>"$CACHE/wine10-trixie.lock"
    if flock -n 9; then
        mounts="$(awk -v p="$ROOT/" 'index($2 "/", p) == 1 { print $2 }' /proc/self/mounts)"
        if [ -z "$mounts" ]; then
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
            echo "FAILED: wine10: mounts left in the root after the stop: $mounts"
        fi
        flock -u 9
    else
        skipped=$((skipped + 1))
        echo "SKIPPED: wine10: mounts in the root (another run holds the root's lock)"
    fi
    exec 9>&-
fi
stage_summary stop
[ "$failed" -eq 0 ]
