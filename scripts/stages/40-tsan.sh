#!/bin/bash
# The native tests built with ThreadSanitizer; the first data race ends the
# test that met it. test_concurrency drives the monitor from many threads at
# once; the others run as they do natively (the fault-guard test skips itself,
# since ThreadSanitizer cannot follow its long jump). The soak runs a short
# row of jobs here: its length is for the native stages.
set -u
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
. scripts/lib/ctest-stage.sh
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
export QV_SOAK_JOBS="${QV_SOAK_JOBS_TSAN:-1000}"
ctest_stage tsan
