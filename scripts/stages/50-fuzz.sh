#!/bin/bash
# The libFuzzer targets (preset fuzz, clang with AddressSanitizer and
# UndefinedBehaviorSanitizer): first every input kept in tests/data/fuzz/<target>/
# (the seeds, and every input that once made a target fail) runs once; then
# each target fuzzes for QV_FUZZ_SECONDS (default 60) from those inputs and
# the corpus it grew in earlier runs (build/fuzz/corpus/<target>). A failing
# input is kept in build/fuzz/artifacts/<target>/; copy it into
# tests/data/fuzz/<target>/ once the fault is mended.
set -eu
REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$REPO"
SECONDS_PER_TARGET="${QV_FUZZ_SECONDS:-60}"
TARGETS="fuzz_stream fuzz_xcv fuzz_enumports"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

cmake --preset fuzz
# shellcheck disable=SC2086
cmake --build build/fuzz --target $TARGETS -j"$(nproc)"

status=0
for target in $TARGETS; do
    bin="$REPO/build/fuzz/tests/fuzz/$target"
    data="$REPO/tests/data/fuzz/$target"
    corpus="$REPO/build/fuzz/corpus/$target"
    artifacts="$REPO/build/fuzz/artifacts/$target"
    mkdir -p "$corpus" "$artifacts" "$data" "$REPO/build/fuzz/runs/$target"
    # Relative paths that the transceive target probes stay in a folder of its own.
    cd "$REPO/build/fuzz/runs/$target"
    dict=()
    [ -f "$REPO/tests/data/fuzz/$target.dict" ] && dict=(-dict="$REPO/tests/data/fuzz/$target.dict")

    inputs=("$data"/*)
    if [ -e "${inputs[0]}" ]; then
        echo "== $target: ${#inputs[@]} kept inputs"
        if ! "$bin" -artifact_prefix="$artifacts/" "${inputs[@]}"; then
            echo "FAIL: $target fails on a kept input"
            status=1
            continue
        fi
    fi

    echo "== $target: fuzzing for $SECONDS_PER_TARGET s"
    if ! "$bin" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "${dict[@]}" "$corpus" "$data"; then
        echo "FAIL: $target found a failing input; it is in $artifacts/"
        status=1
    fi
done
exit $status
