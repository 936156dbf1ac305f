# The project's C and C++ sources, one path per line, relative to the
# repository's root: the files git tracks, or every such file outside build/
# and out/ where there is no git checkout. Sourced by the format stage and
# scripts/format.sh.
cxx_files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -- '*.c' '*.cpp' '*.h'
    else
        find . \( -path ./build -o -path ./out -o -path ./.git \) -prune -o \
            -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort
    fi
}

# The project's shell scripts, the same way.
shell_files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -- '*.sh' '.ci/run'
    else
        find . \( -path ./build -o -path ./out -o -path ./.git \) -prune -o \
            -type f \( -name '*.sh' -o -path ./.ci/run \) -print | sed 's|^\./||' | sort
    fi
}
