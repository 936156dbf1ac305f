# Counting test cases for a stage's closing line. Sourced by the stage
# scripts; every stage ends with the line
#     <stage>: N passed, M failed, K skipped
# and names each skipped case on a line of its own,
#     SKIPPED: <case> (<reason>)
# which scripts/run-tests.sh adds up and lists. Before the closing line the
# stage names where its count came from (count_source): each report or log
# with its cases, and the stage's own checks.

QV_LIB_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
passed=0
failed=0
skipped=0
COUNT_SOURCES=()
SOURCE_PASSED=0
SOURCE_FAILED=0
SOURCE_SKIPPED=0

# count_source FILE PASSED FAILED SKIPPED: FILE holds that many of the
# stage's cases (they are in the stage's counts already).
# count_source FILE NOTE: FILE is a source without cases of its own.
count_source() {
    local file="${1#"$PWD"/}"
    if [ $# -ge 4 ]; then
        COUNT_SOURCES+=("$file: $2 passed, $3 failed, $4 skipped")
        SOURCE_PASSED=$((SOURCE_PASSED + $2))
        SOURCE_FAILED=$((SOURCE_FAILED + $3))
        SOURCE_SKIPPED=$((SOURCE_SKIPPED + $4))
    else
        COUNT_SOURCES+=("$file${2:+ $2}")
    fi
}

# What the stage is doing now, for the test command's progress lines (it
# shows the last such line, and the last line of LOG when one is named, at
# least every 30 s while the stage runs) and for the stage's log.
progress() {
    echo "== $1${2:+ (log: ${2#"$PWD"/})}"
    [ -n "${QV_STAGE_PROGRESS:-}" ] && printf 'doing\t%s\t%s\n' "$1" "${2:-}" >>"$QV_STAGE_PROGRESS"
    return 0
}

# A line that the test command shows at once (and the log keeps): something
# the user should know while it happens, such as a long first-run set-up.
notice() {
    echo "$1"
    [ -n "${QV_STAGE_PROGRESS:-}" ] && printf 'notice\t%s\n' "$1" >>"$QV_STAGE_PROGRESS"
    return 0
}

# The cases of the GoogleTest programs that ctest ran with
# GTEST_OUTPUT=xml:<results>/ (one XML report per program), and ctest's own
# verdict on each program from its output (scripts/lib/gtest_reports.py reads
# both). A program that failed with no failed case in its report (it died, or
# failed after its cases, as a sanitizer's leak report does) counts as one
# failed case of its own. Prints a FAILED: line for each failed case and a
# SKIPPED: line for each skipped one; adds to passed, failed and skipped, and
# each report to the sources of the count.
count_gtest_reports() {
    local results="$1" ctest_log="$2" line counts
    if ! counts="$(python3 "$QV_LIB_DIR/gtest_reports.py" "$results" "$ctest_log")"; then
        echo "FAILED: the reports in $results could not be counted"
        failed=$((failed + 1))
        return
    fi
    while IFS= read -r line; do
        case "$line" in
            "COUNTS "*)
                set -- $line
                passed=$((passed + $2))
                failed=$((failed + $3))
                skipped=$((skipped + $4))
                ;;
            "FROM "*)
                line="${line#FROM }"
                set -- ${line##*: }
                count_source "${line%: *}" "$1" "$2" "$3"
                ;;
            "NOTE "*)
                line="${line#NOTE }"
                count_source "${line%%: *}" "${line#*: }"
                ;;
            *) echo "$line" ;;
        esac
    done <<<"$counts"
}

# Runs ctest on a build folder with a report per GoogleTest program, then
# counts the cases. ctest's output goes to stdout (the stage's log).
# Returns ctest's status.
ctest_counted() {
    local build="$1" results ctest_log status
    shift
    results="$(cd "$build" && pwd)/test-reports"
    ctest_log="$build/ctest-output.log"
    rm -rf "$results"
    mkdir -p "$results"
    progress "running the test programs (ctest)" "$ctest_log"
    GTEST_OUTPUT="xml:$results/" ctest --test-dir "$build" --output-on-failure --no-tests=error \
        "$@" >"$ctest_log" 2>&1
    status=$?
    cat "$ctest_log"
    count_gtest_reports "$results" "$ctest_log"
    return $status
}

# The cases of a GoogleTest program's console output (the Wine suite's
# host, whose reports stay inside Wine), one line each:
#     PASSED <case>
#     FAILED <case>
#     SKIPPED <case> (<reason>)
# A case that started and never finished (the program died) is FAILED too.
gtest_output_cases() {
    local line current="" reason="" in_reason=""
    while IFS= read -r line; do
        line="${line%$'\r'}"
        case "$line" in
            "[ RUN      ] "*) current="${line#\[ RUN      \] }"; reason=""; in_reason="" ;;
            "[       OK ] "*" ms)")
                line="${line#\[       OK \] }"
                echo "PASSED ${line% (*}"
                current=""
                ;;
            "[  SKIPPED ] "*" ms)")
                echo "SKIPPED ${current:-${line#\[  SKIPPED \] }} (${reason:-no reason given})"
                current=""
                in_reason=""
                ;;
            "[  FAILED  ] "*" ms)")
                line="${line#\[  FAILED  \] }"
                echo "FAILED ${line% (*}"
                current=""
                ;;
            # gtest prints a skipped case's reason below "<file>:<line>: Skipped".
            *": Skipped") [ -n "$current" ] && in_reason=1 ;;
            *) [ -n "$in_reason" ] && [ -n "$line" ] && reason="${reason:+$reason; }$line" ;;
        esac
    done <"$1"
    [ -n "$current" ] && echo "FAILED $current (the program died)"
    return 0
}

# The sources of the count, then the closing line.
stage_summary() {
    local line
    echo "Cases counted: $passed passed, $failed failed, $skipped skipped; from:"
    for line in "${COUNT_SOURCES[@]}"; do echo "  $line"; done
    if [ $((passed - SOURCE_PASSED)) -ne 0 ] || [ $((failed - SOURCE_FAILED)) -ne 0 ] ||
        [ $((skipped - SOURCE_SKIPPED)) -ne 0 ] || [ ${#COUNT_SOURCES[@]} -eq 0 ]; then
        echo "  the stage's own checks (this log names each one that failed or was skipped):" \
            "$((passed - SOURCE_PASSED)) passed, $((failed - SOURCE_FAILED)) failed," \
            "$((skipped - SOURCE_SKIPPED)) skipped"
    fi
    echo "$1: $passed passed, $failed failed, $skipped skipped"
}
