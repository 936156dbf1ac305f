# What the stages that run the Windows builds under Wine share (30-windows,
# 60-wine10, and the dialogs' part of the first, tests/wine/ui/ui-stage.sh):
# the stage's counts and its failures, commands run with a log, the two
# mingw builds, a DLL's exports and imports, the job stream of the test
# pages with the libtiff checker of a fax against them, and the closing
# lines, and what a stopped stage undoes. Sourced by the stage after it has
# set REPO (and gone there), JOBS, WORK (its folder under build/) and LOGS.

. "$(dirname "${BASH_SOURCE[0]}")/test-counts.sh"
failures=()
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); failures+=("$1"); }

# A stage that is stopped (SIGTERM or SIGINT: the test command stopping its
# stages, Ctrl-C, a closed terminal) runs what it added with on_stop (the
# Wine 10 stage stops the Wine server inside its root, for one), ends the
# Wine server of each of its prefixes and templates (wineserver -k, which
# ends the prefix's Wine processes with it), removes them unless
# QV_KEEP_WINE_PREFIX=1, and says "stopped". Its EXIT trap runs after that.
STOP_ACTIONS=()
on_stop() { STOP_ACTIONS+=("$1"); }
# The stage's own output (the trap may run inside a command whose output goes
# to a log of its own).
exec {STAGE_OUT}>&1
stage_stopped() {
    trap '' INT TERM HUP
    local action prefix
    echo "$(basename "$0" .sh): stopped; undoing what it started" >&"$STAGE_OUT"
    for action in "${STOP_ACTIONS[@]}"; do eval "$action"; done
    for prefix in "$WORK"/prefix-* "$WORK"/template-*; do
        [ -d "$prefix" ] && WINEPREFIX="$prefix" timeout 10 wineserver -k >/dev/null 2>&1
    done
    [ -z "${QV_KEEP_WINE_PREFIX:-}" ] && rm -rf --one-file-system "$WORK"/prefix-* "$WORK"/template-*
    exit 143
}
trap stage_stopped INT TERM HUP

# Runs a command with its output in a log; on failure shows the log's last
# LOG_TAIL_LINES lines (default 60).
logged() {
    local log="$1" what="$*"
    shift
    progress "${what#* }" "$log"
    if "$@" >"$log" 2>&1; then return 0; fi
    echo "--- $* failed; last lines of $log ---"
    tail -n "${LOG_TAIL_LINES:-60}" "$log"
    return 1
}

# Both mingw targets, each counted as one case.
build_windows_targets() {
    local preset
    for preset in win32 win64; do
        if logged "$LOGS/configure-$preset.log" cmake --preset "$preset" &&
            logged "$LOGS/build-$preset.log" cmake --build "build/$preset" -j"$JOBS"; then
            pass
        else
            fail "$preset: build"
        fi
    done
}

# A DLL exports exactly the given names (space-separated) and imports from
# the given DLLs only (upper case); otherwise says what is wrong and fails.
check_dll_face() {
    local dll="$1" want="$2" exports imports imp bad=""
    shift 2
    [ -f "$dll" ] || { echo "$dll: missing"; return 1; }
    exports="$(objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort | tr '\n' ' ')"
    if [ "$exports" != "$want " ]; then
        echo "$dll: exports are '$exports', not exactly ${want// / and }"
        return 1
    fi
    imports="$(objdump -p "$dll" | awk '/DLL Name:/ {print toupper($3)}' | sort -u)"
    for imp in $imports; do
        case " $* " in
            *" $imp "*) ;;
            *) bad="$bad $imp" ;;
        esac
    done
    if [ -n "$bad" ]; then
        echo "$dll: imports from DLLs that are not part of the system:$bad"
        return 1
    fi
    return 0
}

# The pages of the shipped test data as the printer driver's stream, made by
# the native front end, and the checker that decodes a fax with libtiff and
# compares it, row by row, with those pages.
STREAM="$WORK/fax-pages.stream"
PAGES="$WORK/pages"
CHECKER="$WORK/qvmon_tiff_rows"
page_files() { ls "$PAGES"/page*.pbm | sort -V; }
make_stream() {
    # The native stage may be building the same folder at the same time.
    flock build/.native.lock sh -c 'cmake --preset native >/dev/null &&
        cmake --build build/native --target qvfax -j"$1" >/dev/null' sh "$JOBS" || return 1
    rm -rf "$PAGES" && mkdir -p "$PAGES" &&
        tifftopnm tests/data/fax-pages.tif 2>/dev/null | pamsplit - "$PAGES/page%d.pbm" 2>/dev/null &&
        build/native/tools/qvfax/qvfax stream $(page_files) >"$STREAM" &&
        g++ -std=c++17 -O2 -Wall -Wextra -Werror -Itools/qvfax tests/wine/checker/tiff_rows.cpp \
            tools/qvfax/streamfmt.cpp -ltiff -o "$CHECKER"
}

# Counts the cases of a GoogleTest run from its console output and collects
# the names of the failed ones (gtest_output_cases in scripts/lib/test-counts.sh
# reads it); a skipped case is named with the reason it gave. The output is
# a source of the stage's count.
count_cases() {
    local label="$1" out="$2" verdict rest p=$passed f=$failed k=$skipped
    while IFS=' ' read -r verdict rest; do
        case "$verdict" in
            PASSED) pass ;;
            SKIPPED) skipped=$((skipped + 1)); echo "SKIPPED: $label: $rest" ;;
            FAILED) fail "$label: $rest" ;;
        esac
    done < <(gtest_output_cases "$out")
    count_source "$out" $((passed - p)) $((failed - f)) $((skipped - k))
}

# The failed cases, the sources of the count, then the closing line
# "<stage>: N passed, M failed, K skipped"; fails when any case failed.
close_stage() {
    local f
    for f in "${failures[@]}"; do echo "FAILED: $f"; done
    stage_summary "$1"
    [ "$failed" -eq 0 ]
}
