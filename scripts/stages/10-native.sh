#!/bin/bash
# Native build (the default preset) and its tests. The build folder is shared
# with the Windows stage, which builds qvfax there: a lock keeps the two
# builds apart when the stages run at the same time.
set -u
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
. scripts/lib/ctest-stage.sh
ctest_stage native build/.native.lock
