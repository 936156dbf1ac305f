#!/bin/bash
# Rewrites every C and C++ source of the repository as clang-format writes it
# with .clang-format, the form the format stage holds the tree to, and lists
# the files it rewrote.
set -eu
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. scripts/lib/cxx-files.sh
changed=()
total=0
while IFS= read -r file; do
    total=$((total + 1))
    clang-format --dry-run -Werror "$file" >/dev/null 2>&1 && continue
    clang-format -i "$file"
    changed+=("$file")
done < <(cxx_files)
if [ ${#changed[@]} -eq 0 ]; then
    echo "format: all $total sources were already as clang-format writes them"
else
    echo "format: rewrote ${#changed[@]} of $total sources:"
    printf '  %s\n' "${changed[@]}"
fi
