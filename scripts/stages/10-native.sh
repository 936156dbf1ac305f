#!/bin/bash
# Native build (the default preset) and its tests. The build folder is shared
# with the Windows stage, which builds qvfax there: a lock keeps the two
# builds apart when the stages run at the same time.
set -u
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
. scripts/lib/test-counts.sh
mkdir -p build
if ! flock build/.native.lock sh -c 'cmake --preset native && cmake --build build/native -j"$(nproc)"'; then
    echo "FAILED: native build"
    failed=1
    stage_summary native
    exit 1
fi
status=0
ctest_counted build/native -j"$(nproc)" || status=1
stage_summary native
exit $status
