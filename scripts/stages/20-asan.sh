#!/bin/bash
# The native tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -u
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
. scripts/lib/test-counts.sh
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
if ! { cmake --preset asan && cmake --build build/asan -j"$(nproc)"; }; then
    echo "FAILED: asan build"
    failed=1
    stage_summary asan
    exit 1
fi
status=0
ctest_counted build/asan -j"$(nproc)" || status=1
stage_summary asan
exit $status
