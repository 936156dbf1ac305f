#!/bin/bash
# The native tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -u
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
. scripts/lib/ctest-stage.sh
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
ctest_stage asan
