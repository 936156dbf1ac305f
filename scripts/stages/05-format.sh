#!/bin/bash
# The format stage: every C and C++ source must read as clang-format writes it
# with the repository's .clang-format, and every shell script must parse
# (bash -n: a quote that ends an embedded awk program early shows here, not
# only when the script runs). Each file is a case; a source that differs
# fails and its first differences are shown. scripts/format.sh rewrites the
# sources in place.
set -u
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
. scripts/lib/test-counts.sh
. scripts/lib/cxx-files.sh
if ! command -v clang-format >/dev/null 2>&1; then
    echo "FAILED: clang-format is not installed (scripts/install-deps.sh installs it)"
    failed=1
    stage_summary format
    exit 1
fi
clang-format --version
status=0
while IFS= read -r file; do
    if clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
        passed=$((passed + 1))
        continue
    fi
    failed=$((failed + 1))
    status=1
    echo "FAILED: $file (not as clang-format writes it; scripts/format.sh mends it)"
    clang-format "$file" | diff -u "$file" - | head -n 20
done < <(cxx_files)
while IFS= read -r file; do
    if errors=$(bash -n "$file" 2>&1); then
        passed=$((passed + 1))
        continue
    fi
    failed=$((failed + 1))
    status=1
    echo "FAILED: $file (does not parse as a bash script)"
    echo "$errors" | head -n 5
done < <(shell_files)
stage_summary format
exit $status
