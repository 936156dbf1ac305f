#!/bin/bash
# Wine 10's whole print path: the installed monitor under a real spooler.
#
# Wine 10 is in Debian 13 ("trixie"), not in Debian 12, so this stage makes a
# Debian 13 root with Wine 10 once, from Debian's packages (debootstrap, with
# the mirror of this machine's own apt sources), and keeps it outside the
# clone for later runs: ${QV_CACHE_DIR:-$HOME/.cache/qvmon}/wine10-trixie
# (about 2 GB). Each run then, for each target (win32, win64), in a fresh
# prefix inside that root:
#   - installs the monitor with qvmonctl (nothing else is set by hand);
#   - adds a printer on KZPORT (Wine's own wineps.drv as its driver, the
#     print processor winprint, datatype RAW);
#   - prints the test pages' stream from an application process as RAW jobs
#     through the spooler: one job "CP000123" and a row of time-named jobs;
#     each fax is decoded with libtiff and compared row by row with the
#     pages, each has its group file and win.ini keys, the names are all
#     distinct, EndDocPrinter succeeds every time, and the monitor's traces,
#     taken by a debug-output listener in the printing process, show the
#     start and end of "CP000123" and of the row's first jobs;
#   - has the fax client's window, in a process of its own, receive the
#     time-named faxes with WM_COPYDATA;
#   - prints from six processes at once, five jobs each: every job makes a
#     whole fax with its group file, or fails and leaves no fax behind;
#   - removes the printer and uninstalls: no monitor key, file or port stays.
# Then the x64 Windows Installer package (packaging/msi.sh) in a fresh win64
# prefix: msiexec /i /qn installs and registers, a job through a printer on
# KZPORT gives the fax of the pages, msiexec /x /qn leaves nothing.
# Needs root (debootstrap, chroot, bind mounts). The last line is
# "wine10: N passed, M failed, K skipped"; logs are in build/wine10/logs.
set -u

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$REPO"
JOBS="${QV_JOBS:-$(nproc)}"
WORK="$REPO/build/wine10"
LOGS="$WORK/logs"
CACHE="${QV_CACHE_DIR:-${HOME:-/root}/.cache/qvmon}"
ROOT="$CACHE/wine10-trixie"
ROOT_READY="$ROOT/.qvmon-root-ready-1"
TIME_JOBS=50
# The row's first jobs whose traces a listener takes and the checks read;
# the others run with nobody listening, as users' jobs do (a listener costs
# Wine about a third of a millisecond a trace, some 13,000 traces a job).
TRACED_TIME_JOBS=5

LOG_TAIL_LINES=40
. scripts/lib/wine-stage.sh
finish() {
    close_stage wine10
    exit
}

if [ "$(id -u)" -ne 0 ]; then
    echo "wine10: this stage needs root (it makes a Debian 13 root with debootstrap, and runs"
    echo "wine10: Wine 10 in it with chroot and bind mounts); run it as root"
    fail "wine10: not run as root"
    finish
fi
mkdir -p "$LOGS"

# ------------------------------------------------------------ the Debian 13 root
# The mirror of the machine's own apt sources: the first "deb" source of the
# release itself (not of its -updates or -security suites).
apt_mirror() {
    local f uri=""
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        uri="$(awk '
            function done_stanza() { if (deb && uri != "" && release) { print uri; exit } deb = 0; uri = ""; release = 0 }
            /^[[:space:]]*$/ { done_stanza(); next }
            tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
            tolower($1) == "uris:" { uri = $2 }
            tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i !~ /-/) release = 1 }
            END { done_stanza() }' "$f" | head -n 1)"
        [ -n "$uri" ] && break
    done
    if [ -z "$uri" ]; then
        uri="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk '
            $1 == "deb" { i = 2; if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
                          if ($(i + 1) !~ /-/) { print $i; exit } }')"
    fi
    [ -n "$uri" ] && echo "$uri"
}

# The mounts inside a folder, deepest first.
mounts_under() {
    awk -v p="$1/" 'index($2 "/", p) == 1 { print $2 }' /proc/self/mounts | sort -r
}

unmount_under() {
    local m
    for m in $(mounts_under "$1"); do
        umount "$m" 2>/dev/null || umount -l "$m"
    done
    [ -z "$(mounts_under "$1")" ]
}

# Removes a root that is not wanted; never while anything is mounted in it.
remove_root() {
    unmount_under "$1" || { echo "cannot unmount what is mounted in $1"; return 1; }
    rm -rf --one-file-system "$1"
}

mount_root() {
    local r="$1"
    mkdir -p "$r/proc" "$r/sys" "$r/dev" "$r/dev/pts" &&
        mount -t proc proc "$r/proc" &&
        mount --bind /sys "$r/sys" &&
        mount --bind /dev "$r/dev" &&
        mount --bind /dev/pts "$r/dev/pts"
}

make_root() {
    local new="$ROOT.new" mirror valid=()
    command -v debootstrap >/dev/null || { echo "no debootstrap: scripts/install-deps.sh installs it"; return 1; }
    mirror="$(apt_mirror)" || { echo "no deb source in this machine's apt sources"; return 1; }
    echo "mirror: the one of this machine's apt sources"
    [ -d "$new" ] && { remove_root "$new" || return 1; }
    mkdir -p "$CACHE"
    # The host's apt may be set to accept Release files past their date; the
    # root's apt takes the same setting.
    if [ "$(apt-config dump Acquire::Check-Valid-Until 2>/dev/null)" = 'Acquire::Check-Valid-Until "false";' ]; then
        valid=(-o Acquire::Check-Valid-Until=false)
    fi
    debootstrap --variant=minbase trixie "$new" "$mirror" || return 1
    mount_root "$new" || { unmount_under "$new"; return 1; }
    (
        export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
        chroot "$new" dpkg --add-architecture i386 &&
            chroot "$new" apt-get "${valid[@]}" update &&
            chroot "$new" apt-get "${valid[@]}" install -y --no-install-recommends \
                wine wine64 wine32:i386 libwine:i386 &&
            chroot "$new" apt-get clean &&
            chroot "$new" /usr/bin/wine --version >"$new/.qvmon-wine-version"
    )
    local status=$?
    unmount_under "$new" || return 1
    [ "$status" -eq 0 ] || return 1
    touch "$new/.qvmon-root-ready-1" && mv "$new" "$ROOT"
}

# One run of the stage at a time on this machine: the root is shared by
# every clone.
mkdir -p "$CACHE"
exec 9>"$CACHE/wine10-trixie.lock"
progress "waiting for the machine's Wine 10 root (one run at a time)"
flock 9
# Stopped: the Wine server in the root, then a half-made root and the mounts.
on_stop 'declare -F stop_server >/dev/null && stop_server; [ -d "$ROOT.new" ] && remove_root "$ROOT.new"; unmount_under "$ROOT"'
if [ -d "$ROOT" ] && ! unmount_under "$ROOT"; then
    fail "wine10: mounts left in $ROOT cannot be undone"
    finish
fi
if [ ! -f "$ROOT_READY" ]; then
    [ -d "$ROOT" ] && remove_root "$ROOT"
    notice "making the Debian 13 root with Wine 10 in $ROOT (once for this machine: about 2 GB, a few minutes)"
    start=$SECONDS
    if logged "$LOGS/make-root.log" make_root; then
        notice "root made in $((SECONDS - start)) s: $(du -sh --one-file-system "$ROOT" | cut -f1)"
    else
        fail "wine10: Debian 13 root with Wine 10 (see $LOGS/make-root.log)"
        finish
    fi
fi
pass
echo "root: $ROOT, $(cat "$ROOT/.qvmon-wine-version"), $(du -sh --one-file-system "$ROOT" | cut -f1)"

# ------------------------------------------------------------ builds, stream, checker
build_windows_targets

# The test pages as the driver's stream, and the libtiff checker of a fax
# against them (scripts/lib/wine-stage.sh).
if logged "$LOGS/stream.log" make_stream; then
    pass
else
    fail "job stream from tests/data/fax-pages.tif"
    finish
fi
PAGE_COUNT="$(page_files | wc -l)"

# ------------------------------------------------------------ running in the root
# The build folder is seen in the root as /qvmon/build; Wine there sees it as
# Z:\qvmon\build.
INNER="/qvmon/build"
PREFIX_INNER=""
ARCH=""
mount_run() {
    mount_root "$ROOT" &&
        mkdir -p "$ROOT$INNER" "$ROOT/run/user/0" &&
        chmod 700 "$ROOT/run/user/0" &&
        mount --bind "$REPO/build" "$ROOT$INNER"
}
in_root() {
    chroot "$ROOT" /usr/bin/env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 HOME="$INNER/wine10/home" \
        QV_RUN_MARK="${QV_RUN_MARK:-}" \
        XDG_RUNTIME_DIR=/run/user/0 WINEPREFIX="$PREFIX_INNER" WINEARCH="$ARCH" WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d" "$@"
}
stop_server() {
    [ -n "$PREFIX_INNER" ] || return 0
    in_root wineserver -k >/dev/null 2>&1
    in_root wineserver -w >/dev/null 2>&1
    PREFIX_INNER=""
}
cleanup() {
    stop_server
    unmount_under "$ROOT" || echo "wine10: could not unmount everything in $ROOT"
}

trap cleanup EXIT
if ! mount_run; then
    fail "wine10: mounts in the root"
    finish
fi
mkdir -p "$WORK/home"

# C:\... in a prefix as a path of this machine.
host_path() {
    local p="${2//\\//}"
    echo "$1/drive_c/${p#C:/}"
}
# The UTF-16LE bytes of a text and its terminator, in hex.
utf16_hex() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v | tr -d ' \n'; echo 0000; }

GROUP_FILE_EXPECTED="$(printf '[Quorvan]\nPlanes=1\nBitsPixel=1\nFiles=1\nFirstPage=1\nTotalPages=%s\n' "$PAGE_COUNT")"

# Checks one job of the printing program's output: EndDocPrinter succeeded,
# win.ini names a new fax and its group file, the fax decodes to the pages,
# the group file holds its keys, and the monitor's traces in the printing
# process show the job's start (no printer: the document from the spooler's
# DOC_INFO_1) and its end. Sets JOB_PROBLEM.
check_job() {
    local out="$1" n="$2" document="$3" prefix="$4" tif fax
    JOB_PROBLEM=""
    JOB_FILE=""
    if ! grep -qx "job $n ok" "$out"; then
        JOB_PROBLEM="$(grep "^job $n " "$out")"
        JOB_PROBLEM="${JOB_PROBLEM:-no result: the printing program ended before it ($(tail -n 1 "$out"))}"
        return
    fi
    tif="$(sed -n "s/^faxfile $n //p" "$out")"
    fax="$(sed -n "s/^groupfile $n //p" "$out")"
    if [ -z "$tif" ] || [ "$fax" != "${tif%tif}fax" ]; then
        JOB_PROBLEM="win.ini names the fax '$tif' and the group file '$fax'"
        return
    fi
    if [ -n "${SEEN_FILES[$tif]:-}" ]; then
        JOB_PROBLEM="the fax $tif is the one of job ${SEEN_FILES[$tif]}"
        return
    fi
    SEEN_FILES[$tif]="$n"
    JOB_FILE="$tif"
    if ! "$CHECKER" "$(host_path "$prefix" "$tif")" $(page_files) >"$LOGS/tiff-rows.log" 2>&1; then
        JOB_PROBLEM="$tif: $(grep -v Warning "$LOGS/tiff-rows.log" | head -n 2 | tr '\n' ' ')"
        return
    fi
    if [ "$(tr -d '\r' <"$(host_path "$prefix" "$fax")" 2>/dev/null)" != "$GROUP_FILE_EXPECTED" ]; then
        JOB_PROBLEM="the group file $fax does not hold the five keys"
        return
    fi
    grep -qx "traces $n not taken" "$out" && return
    local want
    for want in "In StartDocPort" "No printer name: JobId:0 Level:1, no printer opened \\r" \
        "pDocInfo->pDocName:$document \\r" "End doc" "In EndDocPort"; do
        if ! grep -qxF "trace $n $want" "$out"; then
            JOB_PROBLEM="no trace '$want' in the printing process"
            return
        fi
    done
}

# Jobs from several processes at once: Wine runs a spooler, and so a monitor,
# inside each printing process, and all of them serve KZPORT. CONCURRENT_PROCS
# processes print CONCURRENT_JOBS jobs each at the same time, most of them
# time-named, two of them under one document name. Every job either makes a
# whole fax with its group file, or fails and leaves nothing in the folder
# that a client takes for a fax (a .tif or a .fax file).
CONCURRENT_PROCS=6
CONCURRENT_JOBS=5
check_concurrent_jobs() {
    local preset="$1" prefix="$2" client="$3" printer="$4" streamw="$5"
    local docs="$prefix/drive_c/users/Public/Documents" k out pids=() start=$SECONDS
    local before="$LOGS/concurrent-before-$preset.txt" timeDoc="Quorvan concurrent pages"
    local sharedDoc="CP000777"
    ls "$docs" | sort >"$before"
    for k in $(seq 1 "$CONCURRENT_PROCS"); do
        local doc="$timeDoc"
        [ "$k" -gt $((CONCURRENT_PROCS - 2)) ] && doc="$sharedDoc"
        in_root wine "$client" print "$printer" "$streamw" "$doc" "$CONCURRENT_JOBS" 0 \
            >"$LOGS/concurrent-$preset-$k.txt" 2>&1 &
        pids+=($!)
    done
    for k in "${pids[@]}"; do wait "$k"; done

    local okTime=0 okShared=0 failedJobs=0 problems=""
    for k in $(seq 1 "$CONCURRENT_PROCS"); do
        out="$LOGS/concurrent-$preset-$k.txt"
        local ok
        ok="$(grep -c '^job [0-9]* ok$' "$out")"
        if [ "$k" -gt $((CONCURRENT_PROCS - 2)) ]; then
            okShared=$((okShared + ok))
        else
            okTime=$((okTime + ok))
        fi
        failedJobs=$((failedJobs + CONCURRENT_JOBS - ok))
    done
    # What the failed jobs' calls and codes were, for the record.
    cat "$LOGS"/concurrent-"$preset"-*.txt | grep '^job [0-9]* error' | cut -d' ' -f3- | sort |
        uniq -c >"$LOGS/concurrent-errors-$preset.txt"

    local name tif newTime=0 newShared=0
    while read -r name; do
        case "$name" in
            *.tif)
                tif="$docs/$name"
                if [ "$(tr -d '\r' <"${tif%tif}fax" 2>/dev/null)" != "$GROUP_FILE_EXPECTED" ]; then
                    problems="$problems $name (no whole group file),"
                elif ! "$CHECKER" "$tif" $(page_files) >"$LOGS/tiff-rows.log" 2>&1; then
                    problems="$problems $name ($(grep -v Warning "$LOGS/tiff-rows.log" | head -n 1)),"
                elif [ "$name" = "$sharedDoc.tif" ]; then
                    newShared=1
                else
                    newTime=$((newTime + 1))
                fi
                ;;
            *.fax) [ -e "$docs/${name%fax}tif" ] || problems="$problems $name (no fax beside it)," ;;
        esac
    done < <(ls "$docs" | sort | comm -13 "$before" -)
    # A job of the shared document name that found its file being written
    # by another process makes a time-named fax; the shared file itself is
    # the last of the others.
    if [ "$newTime" -lt "$okTime" ] || [ $((newTime + newShared)) -gt $((okTime + okShared)) ] ||
        { [ "$okShared" -gt 0 ] && [ "$newShared" -eq 0 ] && [ "$newTime" -eq "$okTime" ]; }; then
        problems="$problems $newTime time-named faxes and $newShared $sharedDoc.tif for"
        problems="$problems $okTime time-named and $okShared $sharedDoc jobs,"
    fi
    # The job ids that Wine's spoolers in the processes gave, for the record:
    # each process numbers its own jobs.
    local sharedIds
    sharedIds="$(cat "$LOGS"/concurrent-"$preset"-*.txt | awk '$1 == "jobid" && $3 != 0 { print $3 }' |
        sort | uniq -d | wc -l)"
    echo "$preset: $CONCURRENT_PROCS processes x $CONCURRENT_JOBS jobs at once in" \
        "$((SECONDS - start)) s: $((okTime + okShared)) printed, $failedJobs failed" \
        "($(tr -s ' ' <"$LOGS/concurrent-errors-$preset.txt" | tr '\n' ';')); job ids given" \
        "to more than one process: $sharedIds"
    if [ -z "$problems" ]; then
        pass
    else
        fail "$preset: jobs from $CONCURRENT_PROCS processes at once:$problems"
    fi
}

run_target() {
    local preset="$1" arch="$2" start=$SECONDS failed_before=$failed
    local prefix="$WORK/prefix-$preset" app="$WORK/app-$preset"
    local appw="Z:\\qvmon\\build\\wine10\\app-$preset" ctl="Z:\\qvmon\\build\\$preset\\qvmonctl.exe"
    local streamw="Z:\\qvmon\\build\\wine10\\fax-pages.stream"
    local client="$appw\\qvmon_spooler_client.exe" printer="Quorvan Fax"
    local out n

    # The application's programs, in a folder without a monitor DLL: the
    # spooler then loads the installed one.
    rm -rf "$prefix" "$app"
    mkdir -p "$app"
    cp "build/$preset/wine-suite/qvmon_spooler_client.exe" \
        "build/$preset/wine-suite/qvmon_test_client.exe" "$app/" || { fail "$preset: programs"; return; }
    PREFIX_INNER="$INNER/wine10/prefix-$preset"
    ARCH="$arch"
    if logged "$LOGS/wineboot-$preset.log" in_root wineboot -i &&
        logged "$LOGS/wineboot-$preset.log" in_root wineserver -w &&
        logged "$LOGS/wineboot-$preset.log" in_root wine reg add 'HKCU\Software\Wine\Drivers' \
            /v Graphics /t REG_SZ /d null /f; then
        pass
    else
        fail "$preset: fresh Wine 10 prefix"
        stop_server
        return
    fi
    in_root wineserver -p
    echo "$preset: prefix made in $((SECONDS - start)) s"

    # The monitor, as an administrator installs it.
    if logged "$LOGS/install-$preset.log" in_root wine "$ctl" install &&
        in_root wine "$ctl" status >"$LOGS/status-$preset.log" 2>&1 &&
        grep -q '\\Ports\\KZPORT: present' "$LOGS/status-$preset.log"; then
        pass
    else
        fail "$preset: qvmonctl install (see $LOGS/install-$preset.log, $LOGS/status-$preset.log)"
    fi
    if logged "$LOGS/printer-$preset.log" in_root wine "$client" addprinter "$printer" KZPORT; then
        pass
    else
        fail "$preset: a printer on KZPORT"
    fi

    # The fax client's window, in a process of its own.
    local report="$app/client-report.txt"
    in_root wine "$appw\\qvmon_test_client.exe" window "$appw\\client-report.txt" \
        qvmon-wine10-client-quit >"$LOGS/client-$preset.log" 2>&1 &
    local clientPid=$!
    for n in $(seq 1 200); do
        grep -qx window "$report" 2>/dev/null && break
        sleep 0.1
    done
    grep -qx window "$report" 2>/dev/null || echo "$preset: the client window did not come up"

    declare -gA SEEN_FILES=()
    # The document-named job.
    out="$LOGS/print-cp-$preset.txt"
    in_root wine "$client" print "$printer" "$streamw" CP000123 1 >"$out" 2>&1
    check_job "$out" 1 CP000123 "$prefix"
    if [ -z "$JOB_PROBLEM" ] && [ "$JOB_FILE" = 'C:\users\Public\Documents\CP000123.tif' ]; then
        pass
    else
        fail "$preset: job CP000123: ${JOB_PROBLEM:-the fax is $JOB_FILE}"
    fi

    # A row of time-named jobs: each one its own fax.
    local doc="Quorvan test pages" times=() start_jobs=$SECONDS
    out="$LOGS/print-time-$preset.txt"
    progress "$preset: printing $TIME_JOBS time-named jobs" "$out"
    in_root wine "$client" print "$printer" "$streamw" "$doc" "$TIME_JOBS" "$TRACED_TIME_JOBS" \
        >"$out" 2>&1
    local printed=0 loaded=0
    for n in $(seq 1 "$TIME_JOBS"); do
        check_job "$out" "$n" "$doc" "$prefix"
        if [ -z "$JOB_PROBLEM" ]; then
            pass
            printed=$((printed + 1))
            times+=("$JOB_FILE")
        else
            fail "$preset: time-named job $n: $JOB_PROBLEM"
        fi
        grep -qx "trace $n LcmShutdown" "$out" && loaded=$((loaded + 1))
    done
    echo "$preset: $printed of $TIME_JOBS time-named jobs printed and checked in $((SECONDS - start_jobs)) s" \
        "(monitor shut down after $loaded of them), faxes ${times[0]:-} ... ${times[-1]:-}"
    count_source "$out" "$printed" $((TIME_JOBS - printed)) 0

    # Every time-named fax reached the client's window, in order.
    local got want=""
    for n in "${times[@]}"; do
        want+="copydata 0 0 $(( (${#n} + 1) * 2 )) $(utf16_hex "$n")"$'\n'
    done
    got="$(grep '^copydata ' "$report" 2>/dev/null)"$'\n'
    if [ "${#times[@]}" -gt 0 ] && [ "$got" = "$want" ]; then
        pass
        echo "$preset: the client window received $(grep -c '^copydata ' "$report") WM_COPYDATA messages"
    else
        fail "$preset: WM_COPYDATA to the client window ($(grep -c '^copydata ' "$report" 2>/dev/null) messages for ${#times[@]} time-named faxes)"
    fi

    check_concurrent_jobs "$preset" "$prefix" "$client" "$printer" "$streamw"

    # The session route, forced by HandOffRoute = 2 under the monitor's key:
    # the monitor starts the hand-off helper in its own session with that
    # session's token, and the fax reaches the client's window through it.
    local key='HKLM\System\CurrentControlSet\Control\Print\Monitors\Quorvan 打印监视器'
    out="$LOGS/print-route-$preset.txt"
    if logged "$LOGS/route-$preset.log" in_root wine reg add "$key" /v HandOffRoute /t REG_DWORD /d 2 /f; then
        in_root wine "$client" print "$printer" "$streamw" "Quorvan session route" 1 >"$out" 2>&1
        check_job "$out" 1 "Quorvan session route" "$prefix"
        local last
        last="$(grep '^copydata ' "$report" 2>/dev/null | tail -n 1)"
        if [ -n "$JOB_PROBLEM" ]; then
            fail "$preset: job through the session route: $JOB_PROBLEM"
        elif ! grep -q "^trace 1 Hand-off through the helper in session [0-9]* .r$" "$out"; then
            fail "$preset: job through the session route: no trace of the helper's route"
        elif [ "$last" != "copydata 0 0 $(( (${#JOB_FILE} + 1) * 2 )) $(utf16_hex "$JOB_FILE")" ]; then
            fail "$preset: job through the session route: the client window's last message is '${last:0:40}...'"
        else
            pass
        fi
        logged "$LOGS/route-$preset.log" in_root wine reg delete "$key" /v HandOffRoute /f
    else
        fail "$preset: HandOffRoute under the monitor's key"
    fi

    # Removal: the printer, then the monitor; nothing of it stays.
    logged "$LOGS/deleteprinter-$preset.log" in_root wine "$client" deleteprinter "$printer"
    local left=""
    if ! logged "$LOGS/uninstall-$preset.log" in_root wine "$ctl" uninstall; then
        left="qvmonctl uninstall failed"
    else
        in_root wine reg query 'HKLM\System\CurrentControlSet\Control\Print\Monitors' /s \
            >"$LOGS/monitors-$preset.log" 2>&1
        in_root wine "$client" ports >"$LOGS/ports-$preset.log" 2>&1
        grep -q Quorvan "$LOGS/monitors-$preset.log" && left="$left monitor key,"
        [ -e "$prefix/drive_c/windows/system32/qvmon.dll" ] && left="$left qvmon.dll,"
        [ -e "$prefix/drive_c/windows/system32/qvmui.dll" ] && left="$left qvmui.dll,"
        [ -e "$prefix/drive_c/windows/system32/qvmhand.exe" ] && left="$left qvmhand.exe,"
        grep -q KZPORT "$LOGS/ports-$preset.log" && left="$left port KZPORT listed,"
        grep -qi '^KZPORT' "$prefix/drive_c/windows/win.ini" && left="$left port in win.ini,"
    fi
    if [ -z "$left" ]; then pass; else fail "$preset: uninstall left:$left"; fi

    stop_server
    wait "$clientPid" 2>/dev/null
    # A prefix takes 0.6 to 1.4 GB: it is kept only when something failed.
    [ "$failed" -eq "$failed_before" ] && rm -rf --one-file-system "$prefix"
    echo "$preset: done in $((SECONDS - start)) s"
}

run_target win32 win32
run_target win64 win64

# ------------------------------------------------------------ the x64 package
# The Windows Installer package, as an administrator deploys it, under Wine
# 10's msiexec in a fresh win64 prefix: msiexec /i /qn installs and registers
# (the monitor and its port listed by the spooler), a job printed through a
# printer on KZPORT gives the fax of the pages, and with the printer gone
# msiexec /x /qn leaves no monitor key, file or port.
run_package() {
    local start=$SECONDS failed_before=$failed
    local prefix="$WORK/prefix-msi" app="$WORK/app-msi" packages="$WORK/packages"
    local appw="Z:\\qvmon\\build\\wine10\\app-msi" streamw="Z:\\qvmon\\build\\wine10\\fax-pages.stream"
    local client="Z:\\qvmon\\build\\wine10\\app-msi\\qvmon_spooler_client.exe" printer="Quorvan Fax"
    local msi out left

    rm -rf "$prefix" "$app" "$packages"
    mkdir -p "$app"
    if ! cp build/win64/wine-suite/qvmon_spooler_client.exe "$app/" ||
        ! msi="$(packaging/msi.sh x64 build/win64 "$packages" 2>"$LOGS/msi-package.log")"; then
        fail "msi: the x64 package (see $LOGS/msi-package.log)"
        return
    fi
    local msiw="Z:\\qvmon\\build\\wine10\\packages\\$(basename "$msi")"
    PREFIX_INNER="$INNER/wine10/prefix-msi"
    ARCH=win64
    if ! { logged "$LOGS/wineboot-msi.log" in_root wineboot -i &&
        logged "$LOGS/wineboot-msi.log" in_root wineserver -w &&
        logged "$LOGS/wineboot-msi.log" in_root wine reg add 'HKCU\Software\Wine\Drivers' \
            /v Graphics /t REG_SZ /d null /f; }; then
        fail "msi: fresh Wine 10 prefix"
        stop_server
        return
    fi
    in_root wineserver -p

    in_root wine msiexec /i "$msiw" /qn >"$LOGS/msi-install.log" 2>&1
    in_root wine "$client" monitors >"$LOGS/msi-monitors.log" 2>&1
    in_root wine "$client" ports >"$LOGS/msi-ports.log" 2>&1
    if grep -aq '^monitor Quorvan 打印监视器|qvmon.dll' "$LOGS/msi-monitors.log" &&
        grep -aq '^port2 KZPORT|Quorvan 打印监视器|' "$LOGS/msi-ports.log" &&
        [ -f "$prefix/drive_c/windows/system32/qvmon.dll" ] &&
        [ -f "$prefix/drive_c/windows/system32/qvmui.dll" ]; then
        pass
    else
        fail "msi: msiexec /i $(basename "$msi") /qn (see $LOGS/msi-install.log)"
    fi

    declare -gA SEEN_FILES=()
    out="$LOGS/msi-print.txt"
    if logged "$LOGS/msi-printer.log" in_root wine "$client" addprinter "$printer" KZPORT; then
        in_root wine "$client" print "$printer" "$streamw" CP000401 1 >"$out" 2>&1
        check_job "$out" 1 CP000401 "$prefix"
        if [ -z "$JOB_PROBLEM" ] && [ "$JOB_FILE" = 'C:\users\Public\Documents\CP000401.tif' ]; then
            pass
        else
            fail "msi: job CP000401 after the package's install: ${JOB_PROBLEM:-the fax is $JOB_FILE}"
        fi
    else
        fail "msi: a printer on KZPORT"
    fi

    logged "$LOGS/msi-deleteprinter.log" in_root wine "$client" deleteprinter "$printer"
    left=""
    if ! logged "$LOGS/msi-remove.log" in_root wine msiexec /x "$msiw" /qn; then
        left="msiexec /x failed"
    else
        in_root wine reg query 'HKLM\System\CurrentControlSet\Control\Print\Monitors' /s \
            >"$LOGS/msi-monitors-after.log" 2>&1
        in_root wine "$client" ports >"$LOGS/msi-ports-after.log" 2>&1
        grep -aq Quorvan "$LOGS/msi-monitors-after.log" && left+=" monitor key,"
        local f
        for f in windows/system32/qvmon.dll windows/system32/qvmui.dll \
            "Program Files/Quorvan fax port monitor/qvmonctl.exe"; do
            [ -e "$prefix/drive_c/$f" ] && left+=" $f,"
        done
        grep -aq KZPORT "$LOGS/msi-ports-after.log" && left+=" port KZPORT listed,"
    fi
    if [ -z "$left" ]; then pass; else fail "msi: msiexec /x left:$left"; fi

    stop_server
    [ "$failed" -eq "$failed_before" ] && rm -rf --one-file-system "$prefix"
    echo "msi: the x64 package installed, printed through and removed in $((SECONDS - start)) s"
}
run_package

finish
