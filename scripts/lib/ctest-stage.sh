# The native stages that build one preset and run its tests under ctest
# (10-native, 20-asan, 40-tsan). Sourced by the stage, which has set up its
# environment; run from the repository's top folder.

. scripts/lib/test-counts.sh

# Builds the preset in build/<preset> (under the lock file, when one is
# given, so that another stage building the same folder waits), runs its
# tests with the cases counted, and ends the stage with the closing line
# "<preset>: N passed, M failed, K skipped" and ctest's status.
ctest_stage() {
    local preset="$1" lock="${2:-}" status=0
    local build=(sh -c 'cmake --preset "$1" && cmake --build "build/$1" -j"${QV_JOBS:-$(nproc)}"' sh "$preset")
    if [ -n "$lock" ]; then
        mkdir -p "$(dirname "$lock")"
        build=(flock "$lock" "${build[@]}")
    fi
    progress "building build/$preset"
    if ! "${build[@]}"; then
        echo "FAILED: $preset build"
        failed=1
        stage_summary "$preset"
        exit 1
    fi
    ctest_counted "build/$preset" -j"${QV_JOBS:-$(nproc)}" || status=1
    stage_summary "$preset"
    exit $status
}
