# The test command's control of its running stages (sourced by
# scripts/run-tests.sh after it has set REPO, LOG_DIR and the stages): the
# run's mark, the running stages' state in $RUN_DIR, the progress lines, and
# stopping the run on Ctrl-C, SIGTERM or SIGHUP.

# Every process of the run carries this word in QV_RUN_MARK; a run started
# inside another keeps the outer run's words.
RUN_MARK="qvmon-run-$$-$(date +%s%N)"
export QV_RUN_MARK="${QV_RUN_MARK:+$QV_RUN_MARK }$RUN_MARK"
RUN_DIR="$LOG_DIR/.run"
rm -rf "$RUN_DIR"
mkdir -p "$RUN_DIR"
PROGRESS_SECONDS="${QV_PROGRESS_SECONDS:-30}"
STOP_GRACE_SECONDS="${QV_STOP_GRACE_SECONDS:-10}"

note() { printf '%-12s %s\n' "$1" "$2"; }

# A running stage: $RUN_DIR/<name>.pid holds its pid (its session's id too)
# and the time it started; the stage appends what it is doing to
# $RUN_DIR/<name>.progress.
stage_started() {
    local now
    printf -v now '%(%s)T' -1
    echo "$2 $now" >"$RUN_DIR/$1.pid"
}
stage_ended() { rm -f "$RUN_DIR/$1.pid"; }

# The last line of a log, as one short line of printable text.
last_line() {
    local line
    line="$(tail -n 1 "$1" 2>/dev/null | tr -d '\r\n' | tr -c '[:print:]' ' ')"
    echo "${line:0:110}"
}

# Every 2 s: a stage's notices at once; at least every PROGRESS_SECONDS
# what it is doing (its last progress line, and the last line of the log it
# named, or of its own log).
progress_loop() {
    local -A shown=() last=()
    local f name pid start now n kind text log doing doing_log line
    while sleep 2; do
        printf -v now '%(%s)T' -1
        for f in "$RUN_DIR"/*.pid; do
            [ -e "$f" ] || continue
            name="$(basename "$f" .pid)"
            read -r pid start <"$f" || continue
            n=0 doing="" doing_log=""
            if [ -f "$RUN_DIR/$name.progress" ]; then
                while IFS=$'\t' read -r kind text log; do
                    n=$((n + 1))
                    case "$kind" in
                        notice) [ "$n" -gt "${shown[$name]:-0}" ] && note "$name" "${NUMBER[$name]} $text" ;;
                        doing) doing="$text" doing_log="$log" ;;
                    esac
                done <"$RUN_DIR/$name.progress"
            fi
            shown[$name]=$n
            [ $((now - ${last[$name]:-$start})) -ge "$PROGRESS_SECONDS" ] || continue
            last[$name]=$now
            line="running for $((now - start)) s"
            [ -n "$doing" ] && line+=": ${doing:0:100}"
            [ -z "$doing_log" ] && doing_log="$LOG_DIR/$name.log"
            text="$(last_line "$doing_log")"
            # (The stage's own log ends with the progress line itself, as often as not.)
            [ -n "$text" ] && [ "${text#== }" = "$text" ] && line+=" [${doing_log#"$REPO"/}: $text]"
            note "$name" "${NUMBER[$name]} $line"
        done
    done
}
PROGRESS_PID=""
start_progress() {
    progress_loop &
    PROGRESS_PID=$!
}
stop_progress() {
    [ -n "$PROGRESS_PID" ] && kill "$PROGRESS_PID" 2>/dev/null && wait "$PROGRESS_PID" 2>/dev/null
    PROGRESS_PID=""
}

# What git reports of the tree (nothing outside a git checkout).
tree_status() {
    git rev-parse --is-inside-work-tree >/dev/null 2>&1 && git status --porcelain --untracked-files=all
}

# Stops the run: no lane starts another stage, every process of the run
# ends (the stages first, each undoing what it started), each stopped stage's
# log says so, and the command names the stages that did not finish.
stop_run() {
    local signal="$1" f name pid start now sessions=() stopped=() not_run=() stage
    trap '' INT TERM HUP
    printf -v now '%(%s)T' -1
    echo "qvmon tests: SIG$signal: stopping every stage that runs..."
    stop_progress
    kill "${lanes[@]}" 2>/dev/null
    wait "${lanes[@]}" 2>/dev/null
    for f in "$RUN_DIR"/*.pid; do
        [ -e "$f" ] || continue
        read -r pid start <"$f" && sessions+=("$pid")
    done
    python3 "$REPO/scripts/lib/run_processes.py" stop "$STOP_GRACE_SECONDS" "$RUN_MARK" "${sessions[@]}"
    for stage in "${stages[@]}"; do
        name="$(basename "$stage" .sh)"
        if [ -f "$RUN_DIR/$name.pid" ]; then
            read -r pid start <"$RUN_DIR/$name.pid"
            echo "$name: stopped by the test command (SIG$signal) after $((now - start)) s" >>"$LOG_DIR/$name.log"
            stopped+=("$name")
        elif [ ! -f "$LOG_DIR/$name.log.result" ]; then
            not_run+=("$name")
        fi
    done
    rm -rf "$RUN_DIR"
    echo "qvmon tests: stopped after $((SECONDS - START)) s; stages that did not finish:" \
        "${stopped[*]:-none} (stopped)${not_run[*]:+, ${not_run[*]} (not started)}"
    [ "$signal" = TERM ] && exit 143
    [ "$signal" = HUP ] && exit 129
    exit 130
}
