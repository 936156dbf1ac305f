#!/bin/bash
# The main job: builds qvfax (the native build of the monitor) and captures
# the shipped two-page sample fax through the monitor's entry points, as the
# print spooler would drive them. Prints where the TIFF file and its group
# file went (in out/).
set -eu

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$REPO"
LOG_DIR="$REPO/build/logs"
mkdir -p "$LOG_DIR"
LOG="$LOG_DIR/demo.log"

if [ -x scripts/install-deps.sh ]; then
    scripts/install-deps.sh
fi

if ! { cmake --preset native && cmake --build build/native --target qvfax -j"$(nproc)"; } >"$LOG" 2>&1; then
    echo "demo: the build failed; the end of $LOG:" >&2
    tail -n 30 "$LOG" >&2
    exit 1
fi

echo "Capturing tests/data/sample.stream (a fax of two pages) through the port monitor:"
build/native/tools/qvfax/qvfax capture tests/data/sample.stream --out out/
