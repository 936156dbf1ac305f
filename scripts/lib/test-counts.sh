# Counting test cases for a stage's closing line. Sourced by the stage
# scripts; every stage ends with the line
#     <stage>: N passed, M failed, K skipped
# and names each skipped case on a line of its own,
#     SKIPPED: <case> (<reason>)
# which scripts/run-tests.sh adds up and lists.

passed=0
failed=0
skipped=0

# The cases of the GoogleTest programs that ctest ran with
# GTEST_OUTPUT=xml:<results>/ (one XML report per program), and ctest's own
# verdict on each program from its output. A program that failed with no
# failed case in its report (it died, or failed after its cases, as a
# sanitizer's leak report does) counts as one failed case of its own.
# Prints a FAILED: line for each failed case and a SKIPPED: line for each
# skipped one; adds to passed, failed and skipped.
count_gtest_reports() {
    local results="$1" ctest_log="$2" line counts program verdict report
    counts="$(cat "$results"/*.xml 2>/dev/null | awk '
        function attr(s, name,   m) {
            if (match(s, " " name "=\"[^\"]*\"")) {
                m = substr(s, RSTART + length(name) + 3, RLENGTH - length(name) - 4)
                return m
            }
            return ""
        }
        function unescape(s) {
            gsub(/&#x0A;/, "\n", s); gsub(/&#x0D;/, "", s); gsub(/&quot;/, "\"", s)
            gsub(/&apos;/, "\047", s); gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s)
            gsub(/&amp;/, "\\&", s)
            return s
        }
        function finish() {
            if (current == "") return
            if (state == "failed") { nf++; print "FAILED: " current }
            else if (state == "skipped") { ns++; print "SKIPPED: " current " (" reason ")" }
            else np++
            current = ""
        }
        /<testcase / {
            finish()
            current = attr($0, "classname") "." attr($0, "name")
            state = "passed"; reason = ""
            if (attr($0, "result") == "skipped") { state = "skipped"; reason = "skipped" }
            if (attr($0, "status") == "notrun") { state = "skipped"; reason = "disabled" }
            if ($0 ~ /\/>[ \t]*$/) finish()
            next
        }
        /<failure / { if (current != "") state = "failed"; next }
        /<skipped / {
            if (current != "" && state != "failed") {
                state = "skipped"
                reason = unescape(attr($0, "message"))
                n = split(reason, parts, "\n")
                reason = parts[n] != "" ? parts[n] : (n > 1 ? parts[n - 1] : reason)
                if (reason == "") reason = "skipped"
            }
            next
        }
        /<\/testcase>/ { finish(); next }
        END { finish(); print "COUNTS " np + 0 " " nf + 0 " " ns + 0 }
    ')"
    while IFS= read -r line; do
        case "$line" in
            "COUNTS "*)
                set -- $line
                passed=$((passed + $2))
                failed=$((failed + $3))
                skipped=$((skipped + $4))
                ;;
            *) echo "$line" ;;
        esac
    done <<<"$counts"

    # ctest lists the programs that failed as "  N - name (Verdict)".
    while IFS= read -r line; do
        program="${line#*- }"
        verdict="${program##* (}"
        program="${program% (*}"
        report="$results/$program.xml"
        if [ ! -f "$report" ] || ! grep -q "<failure " "$report"; then
            failed=$((failed + 1))
            echo "FAILED: $program (the program ended with ${verdict%)} outside its cases)"
        fi
    done < <(sed -n '/^The following tests FAILED:/,/^$/p' "$ctest_log" |
        grep -E '^[[:space:]]+[0-9]+ - ')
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

# The closing line.
stage_summary() {
    echo "$1: $passed passed, $failed failed, $skipped skipped"
}
