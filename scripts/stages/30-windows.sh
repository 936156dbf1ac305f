#!/bin/bash
# Windows: qvmon.dll and qvmui.dll for i686 and x86_64 (warnings are errors),
# their exports and imports, the Wine suite for each target in a Wine prefix of
# its own inside the build folder, and the dialogs' suite on a virtual screen
# of its own (Xvfb). Quiet when all passes but for the closing line; otherwise
# it shows what failed: the build log, the check, or the cases. Needs no
# display and no network; everything it makes stays under build/.
set -u

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$REPO"
JOBS="${QV_JOBS:-$(nproc)}"
WORK="$REPO/build/wine"
LOGS="$WORK/logs"
mkdir -p "$LOGS"
. scripts/lib/wine-stage.sh

windows_path() {
    local p="$1"
    echo "Z:${p//\//\\}"
}

# ------------------------------------------------------------ builds
build_windows_targets

# ------------------------------------------------------------ the DLL's face
# Exactly the two exports under their plain names; imports from system DLLs
# only (no runtime DLL of the compiler's).
check_dll() {
    check_dll_face "$1" "DllEntryPoint InitializePrintMonitor2" \
        KERNEL32.DLL USER32.DLL SHELL32.DLL SPOOLSS.DLL ADVAPI32.DLL MSVCRT.DLL \
        WTSAPI32.DLL USERENV.DLL
}
for preset in win32 win64; do
    if check_dll "build/$preset/qvmon.dll"; then pass; else fail "$preset: qvmon.dll exports/imports"; fi
done

# The port's settings dialogs, qvmui.dll: its face here, its runs under Xvfb
# after the suites.
. "$REPO/tests/wine/ui/ui-stage.sh"
for preset in win32 win64; do
    if check_ui_dll "build/$preset/qvmui.dll"; then pass; else fail "$preset: qvmui.dll exports/imports"; fi
done

# ------------------------------------------------------------ the job stream
# The test pages as the driver's stream (scripts/lib/wine-stage.sh). The suite
# prints it as one whole job under Wine, and the checker decodes the TIFF file
# that the job leaves with libtiff and compares it, row by row, with the rows
# that went in.
if logged "$LOGS/stream.log" make_stream; then
    pass
else
    fail "job stream from tests/data/fax-pages.tif"
    rm -f "$STREAM"
fi

# ------------------------------------------------------------ Wine prefixes
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
export HOME="$WORK/home"
mkdir -p "$HOME"

# Makes the prefix for an architecture once in a stage; each run gets a fresh
# copy of it. A run that passes removes its copy, a failing one keeps it for a
# look, and the stage removes the templates at its end, so that build/ keeps
# no prefix after a passing stage (QV_KEEP_WINE_PREFIX=1 keeps them all).
# The host program takes the stand-in spoolss.dll beside it; the client of
# Wine's spooler, beside it too, and everything else take Wine's own. (A
# child process takes its DLL overrides from the registry, not from a
# WINEDLLOVERRIDES that its parent sets, so they are set per program there.)
make_template() {
    local arch="$1" template="$WORK/template-$1"
    [ -f "$template/.qvmon-ready-2" ] && return 0
    rm -rf "$template"
    (
        export WINEARCH="$arch" WINEPREFIX="$template"
        wineboot -i && wineserver -w &&
            wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f &&
            wine reg add 'HKCU\Software\Wine\AppDefaults\qvmon_wine_tests.exe\DllOverrides' \
                /v spoolss /t REG_SZ /d native /f &&
            wine reg add 'HKCU\Software\Wine\AppDefaults\qvmon_spooler_client.exe\DllOverrides' \
                /v spoolss /t REG_SZ /d builtin /f &&
            wineserver -w
    ) && touch "$template/.qvmon-ready-2"
}

# One case: the TIFF file decoded by libtiff against the pages (skipped when
# the job stream could not be made), its checker's output in the log.
check_tiff() {
    local name="$1" tif="$2" log="$3"
    if [ ! -f "$STREAM" ]; then
        skipped=$((skipped + 1))
        echo "SKIPPED: $name (no job stream: making it failed)"
    elif [ ! -f "$tif" ]; then
        fail "$name (no file $tif)"
    elif "$CHECKER" "$tif" $(page_files) >"$log" 2>&1; then
        pass
    else
        fail "$name ($(grep -v Warning "$log" | head -n 2 | tr '\n' ' '))"
    fi
}

# Starts an architecture's Wine suite in the background, in a fresh copy of
# the template, with a Wine server of its own; the two suites run side by
# side. The suite's exit status goes to <log>.status ("no prefix" when the
# template could not be made).
SUITE_PIDS=()
start_suite() {
    local preset="$1" arch="$2"
    local suite="$REPO/build/$preset/wine-suite"
    local prefix="$WORK/prefix-$preset"
    local out="$LOGS/suite-$preset.log"

    rm -f "$out.status"
    if ! logged "$LOGS/wineboot-$arch.log" make_template "$arch"; then
        echo "no prefix" >"$out.status"
        return
    fi
    rm -rf "$prefix"
    cp -a "$WORK/template-$arch" "$prefix"
    rm -f "$suite/spooler-port-job.tif" "$suite/spooler-printer-job.tif"
    (
        export WINEARCH="$arch" WINEPREFIX="$prefix"
        wineserver -p
        QV_JOB_STREAM="$([ -f "$STREAM" ] && windows_path "$STREAM")" \
            timeout 600 wine "$suite/qvmon_wine_tests.exe" --gtest_color=no >"$out" 2>&1
        echo "$?" >"$out.status"
    ) &
    SUITE_PIDS+=($!)
}

# Counts a suite that has ended, checks the faxes it left, ends its Wine
# server and removes its prefix (kept when something in it failed).
finish_suite() {
    local preset="$1" arch="$2"
    local suite="$REPO/build/$preset/wine-suite"
    local prefix="$WORK/prefix-$preset"
    local out="$LOGS/suite-$preset.log"
    local failed_before=$failed

    if [ "$(cat "$out.status" 2>/dev/null)" = "no prefix" ]; then
        fail "$preset: Wine prefix"
        return
    fi
    count_cases "$preset" "$out"

    # The whole job's TIFF file, decoded by libtiff, against the pages; then
    # the faxes of the jobs that Wine's spooler printed, by the port and by a
    # printer on it (the suite keeps copies under these names), the same way.
    check_tiff "$preset: Job.TiffDecodesToThePages" \
        "$prefix/drive_c/users/Public/Documents/CP000042.tif" "$LOGS/tiff-rows-$preset.log"
    local job
    for job in port printer; do
        check_tiff "$preset: SpoolerPrint.TiffDecodesToThePages, $job job" \
            "$suite/spooler-$job-job.tif" "$LOGS/tiff-rows-$job-$preset.log"
    done

    WINEPREFIX="$prefix" wineserver -k 2>/dev/null
    WINEPREFIX="$prefix" wineserver -w 2>/dev/null
    if [ "$failed" -gt "$failed_before" ]; then
        if grep -q "FAILED\|Failure" "$out"; then
            echo "--- $preset: failures in $out ---"
            grep -B2 -A12 "Failure\|Unhandled\|FAILED  \] .* ms)" "$out" | head -n 150
        fi
        echo "$preset: the run's Wine prefix is kept in $prefix"
    elif [ -z "${QV_KEEP_WINE_PREFIX:-}" ]; then
        rm -rf "$prefix"
    fi
}

start_suite win32 win32
start_suite win64 win64
progress "the Wine suites, win32 and win64 side by side" "$LOGS/suite-win64.log"
[ ${#SUITE_PIDS[@]} -gt 0 ] && wait "${SUITE_PIDS[@]}"
finish_suite win32 win32
finish_suite win64 win64
run_ui_suites
[ -z "${QV_KEEP_WINE_PREFIX:-}" ] && rm -rf "$WORK"/template-*

close_stage windows
