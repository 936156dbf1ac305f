#!/bin/bash
# Rewrites every C and C++ source of the repository as clang-format writes it
# with .clang-format, the form the format stage holds the tree to.
set -eu
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. scripts/lib/cxx-files.sh
cxx_files | xargs -d '\n' clang-format -i
