#!/bin/bash
# The libFuzzer targets (preset fuzz, clang with AddressSanitizer and
# UndefinedBehaviorSanitizer): first every input kept in tests/data/fuzz/<target>/
# (the seeds, and every input that once made a target fail) runs once; then
# each target fuzzes for QV_FUZZ_SECONDS (default 60) from those inputs and
# the corpus it grew in earlier runs (build/fuzz/corpus/<target>). The
# targets run side by side, each on one core, with a log of its own in
# build/fuzz/logs/. A failing input is kept in build/fuzz/artifacts/<target>/;
# copy it into tests/data/fuzz/<target>/ once the fault is mended.
#
# Counted: each kept input that ran clean passes, and each target's fuzzing
# run that found nothing.
set -u
REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$REPO"
. scripts/lib/test-counts.sh
SECONDS_PER_TARGET="${QV_FUZZ_SECONDS:-60}"
TARGETS="fuzz_stream fuzz_xcv fuzz_enumports"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
LOGS="$REPO/build/fuzz/logs"

# shellcheck disable=SC2086
if ! { cmake --preset fuzz && cmake --build build/fuzz --target $TARGETS -j"${QV_JOBS:-$(nproc)}"; }; then
    echo "FAILED: fuzz build"
    failed=1
    stage_summary fuzz
    exit 1
fi
rm -rf "$LOGS"
mkdir -p "$LOGS"

# One target: its kept inputs, then the fuzzing run. Writes
# "<passed> <failed>" and its FAILED: lines to $LOGS/<target>.result.
run_target() {
    local target="$1" bin data corpus artifacts log result inputs ran p=0 f=0
    bin="$REPO/build/fuzz/tests/fuzz/$target"
    data="$REPO/tests/data/fuzz/$target"
    corpus="$REPO/build/fuzz/corpus/$target"
    artifacts="$REPO/build/fuzz/artifacts/$target"
    log="$LOGS/$target.log"
    result="$LOGS/$target.result"
    # Everything the stage makes stays under build/: a target without kept
    # inputs has no folder in tests/data/fuzz/, and none is made for it.
    mkdir -p "$corpus" "$artifacts" "$REPO/build/fuzz/runs/$target"
    # Relative paths that the transceive target probes stay in a folder of its own.
    cd "$REPO/build/fuzz/runs/$target" || return
    local dict=() kept=()
    [ -f "$REPO/tests/data/fuzz/$target.dict" ] && dict=(-dict="$REPO/tests/data/fuzz/$target.dict")
    [ -d "$data" ] && kept=("$data")
    : >"$result"

    inputs=("$data"/*)
    if [ -e "${inputs[0]}" ]; then
        echo "== $target: ${#inputs[@]} kept inputs" >>"$log"
        if "$bin" -artifact_prefix="$artifacts/" "${inputs[@]}" >>"$log" 2>&1; then
            p=${#inputs[@]}
        else
            # Those that ran before the failing one passed.
            ran="$(grep -c '^Executed ' "$log")"
            p=$ran
            f=1
            echo "FAILED: $target: kept input $(basename "${inputs[$ran]}")" \
                "($(( ${#inputs[@]} - ran - 1 )) inputs after it not run; log build/fuzz/logs/$target.log)" >>"$result"
            echo "$p $f" >>"$result"
            return
        fi
    fi

    echo "== $target: fuzzing for $SECONDS_PER_TARGET s" >>"$log"
    if "$bin" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "${dict[@]}" "$corpus" "${kept[@]}" >>"$log" 2>&1; then
        p=$((p + 1))
    else
        f=$((f + 1))
        echo "FAILED: $target: fuzzing found a failing input; it is in build/fuzz/artifacts/$target/" >>"$result"
    fi
    echo "$p $f" >>"$result"
}

progress "fuzzing $TARGETS, $SECONDS_PER_TARGET s each, side by side" "$LOGS/${TARGETS%% *}.log"
pids=()
for target in $TARGETS; do
    run_target "$target" &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

for target in $TARGETS; do
    result="$LOGS/$target.result"
    if [ ! -s "$result" ]; then
        echo "FAILED: $target: no result (log build/fuzz/logs/$target.log)"
        failed=$((failed + 1))
        continue
    fi
    grep '^FAILED: ' "$result"
    read -r p f < <(tail -n 1 "$result")
    passed=$((passed + p))
    failed=$((failed + f))
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$LOGS/$target.log" | tail -n 1)"
    echo "$target: $p passed, $f failed${runs:+ ($runs runs fuzzing)}"
    count_source "$LOGS/$target.log" "$p" "$f" 0
    if [ "$f" -gt 0 ]; then
        echo "--- last lines of build/fuzz/logs/$target.log ---"
        tail -n 40 "$LOGS/$target.log"
    fi
done
stage_summary fuzz
[ "$failed" -eq 0 ]
