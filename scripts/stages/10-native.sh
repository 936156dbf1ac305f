#!/bin/bash
# Native build (the default preset) and its tests.
set -eu
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
cmake --preset native
cmake --build build/native -j"$(nproc)"
ctest --test-dir build/native --output-on-failure --no-tests=error -j"$(nproc)"
