#!/bin/bash
# The test command: installs what is missing, then runs every stage in
# scripts/stages/. Each stage's output goes to build/logs/<stage>.log; this
# command shows each stage as it starts and its result when it ends, with its
# number of the whole ("3/7"), and while a stage runs a line at least every
# QV_PROGRESS_SECONDS (default 30) of what it is doing; at the end the failed
# stages' last log lines, every skipped case with its reason, and the sum of
# the stages' counts:
#     qvmon tests: N passed, M failed, K skipped
# The exit status is non-zero when any stage failed. Run from a git checkout,
# it also checks that the run changed nothing in the tree outside build/ (one
# case of its own).
#
# A stage ends with the line "<name>: N passed, M failed, K skipped" and
# names each skipped case as "SKIPPED: <case> (<reason>)". A stage without
# that closing line, or one that fails while its line counts no failure,
# adds one failed case of its own. A stage says what it is doing with
# progress and notice (scripts/lib/test-counts.sh).
#
# The stages run in two lanes side by side, each lane in name order: the
# Windows lane (stages whose name holds "win": the Windows build and Wine
# suite first, then the stages that use its builds) and the native lane
# (all the others). QV_SERIAL=1 runs every stage one after another instead.
#
# Ctrl-C, SIGTERM or SIGHUP stops the run within seconds: every stage that
# runs is stopped with every process it started (each stage runs in a session
# of its own, and every process of the run carries the run's mark; see
# scripts/lib/run_processes.py), a Wine stage ends its prefixes' Wine servers
# and removes its prefixes (unless QV_KEEP_WINE_PREFIX=1), and the command
# names the stages that did not finish and exits 130 (143 for SIGTERM).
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

. "$REPO/scripts/lib/run-control.sh"

# Runs one stage in a session of its own; its verdict goes to <log>.result:
# "<exit status> <seconds> <passed> <failed> <skipped>".
run_stage() {
    local stage="$1" name log start status last p f k number
    name="$(basename "$stage" .sh)"
    number="${NUMBER[$name]}"
    log="$LOG_DIR/$name.log"
    note "$name" "$number started"
    start=$SECONDS
    QV_STAGE_PROGRESS="$RUN_DIR/$name.progress" setsid bash "$stage" >"$log" 2>&1 </dev/null &
    stage_started "$name" $!
    wait $!
    status=$?
    last="$(tail -n 1 "$log")"
    if [[ "$last" =~ $COUNT_LINE ]]; then
        p=${BASH_REMATCH[1]} f=${BASH_REMATCH[2]} k=${BASH_REMATCH[3]}
    else
        p=0 f=0 k=0
        last="no closing count line"
    fi
    echo "$status $((SECONDS - start)) $p $f $k" >"$log.result"
    stage_ended "$name"
    if [ "$status" -eq 0 ] && [ "$f" -eq 0 ] && [ "$last" != "no closing count line" ]; then
        note "$name" "$number passed in $((SECONDS - start)) s: $last"
    else
        note "$name" "$number FAILED in $((SECONDS - start)) s: $last (log: ${log#"$REPO"/})"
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
declare -A NUMBER=()
for i in "${!stages[@]}"; do NUMBER[$(basename "${stages[$i]}" .sh)]="$((i + 1))/${#stages[@]}"; done

tree_before="$(tree_status)"
start_progress
trap 'stop_run INT' INT
trap 'stop_run TERM' TERM
trap 'stop_run HUP' HUP
lanes=()
if [ -n "${QV_SERIAL:-}" ]; then
    run_lane "${stages[@]}" &
    lanes+=($!)
else
    run_lane "${windows_lane[@]}" &
    lanes+=($!)
    run_lane "${native_lane[@]}" &
    lanes+=($!)
fi
# wait returns early when a signal comes; the trap then stops the run.
for lane in "${lanes[@]}"; do
    while kill -0 "$lane" 2>/dev/null; do wait "$lane"; done
done
trap - INT TERM HUP
stop_progress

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

# The tree outside build/: what git reports now that it did not before.
# (Checked on a run of the stages in scripts/stages/ in a git checkout.)
if [ -z "${QV_STAGES_DIR:-}" ] && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    changed="$(comm -13 <(echo "$tree_before" | sort) <(tree_status | sort))"
    if [ -z "$changed" ]; then
        passed=$((passed + 1))
        summary+=("PASS  tree: the run changed nothing outside build/ (git status --porcelain)")
    else
        failed=$((failed + 1))
        summary+=("FAIL  tree: the run changed the tree outside build/ (git status --porcelain):")
        while IFS= read -r line; do summary+=("        $line"); done <<<"$changed"
    fi
fi

if [ ${#skips[@]} -gt 0 ]; then
    echo "Skipped cases:"
    for line in "${skips[@]}"; do echo "  $line"; done
fi
for line in "${summary[@]}"; do echo "$line"; done
echo "(whole run: $((SECONDS - START)) s)"
echo "qvmon tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
