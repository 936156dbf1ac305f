# The UI part of the Windows stage, sourced by scripts/stages/30-windows.sh
# (it uses that script's count_cases, make_template and windows_path, and
# logged, pass, fail and check_dll_face of scripts/lib/wine-stage.sh).
# qvmui.dll's dialogs need real windows: Xvfb gives a virtual screen, and
# each run gets a prefix of its own with Wine's x11 driver, its windows drawn
# with Wine's own frames (no window manager runs). Each target runs the UI
# host once with an English and once with a Chinese (PRC) user interface;
# every run leaves a picture of each dialog in build/wine/shots/
# (<preset>-<lang>-<dialog>.png).

UI_SHOTS="$WORK/shots"

# Exactly the one export under its plain name; imports from system DLLs
# only: winspool, user32, kernel32 and the C runtime.
check_ui_dll() {
    check_dll_face "$1" InitializePrintMonitorUI \
        KERNEL32.DLL USER32.DLL WINSPOOL.DRV MSVCRT.DLL COMCTL32.DLL GDI32.DLL
}
XVFB_PID=""
UI_DISPLAY=""

# Starts Xvfb on a display that no other server holds (-displayfd picks it).
start_xvfb() {
    local fd_file="$WORK/xvfb.display" i
    rm -f "$fd_file"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fd_file" \
        >"$LOGS/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for i in $(seq 100); do
        [ -s "$fd_file" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    UI_DISPLAY="$(tr -d '[:space:]' <"$fd_file" 2>/dev/null)"
    if [ -z "$UI_DISPLAY" ]; then
        echo "--- Xvfb did not start; last lines of $LOGS/xvfb.log ---"
        tail -n 20 "$LOGS/xvfb.log"
        stop_xvfb
        return 1
    fi
}

stop_xvfb() {
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
    XVFB_PID=""
}

# The architecture's prefix with the x11 driver and windows that no window
# manager handles (Wine draws their frames and does not wait for one to map
# or withdraw them), made once from the stage's template. Its fonts folder
# gets Wine's own fonts (Debian's fonts-wine: Tahoma for "MS Shell Dlg",
# Marlett for the frame's buttons), which this Wine does not find by itself,
# and Tahoma is linked to a Chinese font, as a Chinese system links it.
make_ui_template() {
    local arch="$1" template="$WORK/template-ui-$1"
    [ -f "$template/.qvmon-ui-ready-3" ] && return 0
    make_template "$arch" || return 1
    rm -rf "$template"
    cp -a "$WORK/template-$arch" "$template"
    cp /usr/share/wine/fonts/*.ttf "$template/drive_c/windows/Fonts/" || return 1
    (
        export WINEARCH="$arch" WINEPREFIX="$template"
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d x11 /f &&
            wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f &&
            wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f &&
            wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
                /v Tahoma /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f &&
            wineserver -w
    ) && touch "$template/.qvmon-ui-ready-3"
}

# Takes the picture that the host asks for: its "<shot>.ready" holds the
# dialog's left, top, width and height on the screen; "<shot>.done" tells
# the host it is taken.
take_picture() {
    local shot="$1" left top width height
    read -r left top width height <"$shot.ready" || return 1
    xwd -root -silent -display ":$UI_DISPLAY" |
        xwdtopnm 2>/dev/null |
        pamcut -left "$left" -top "$top" -width "$width" -height "$height" |
        pnmtopng >"$shot.png" 2>/dev/null && [ -s "$shot.png" ]
}

run_ui_suite() {
    local preset="$1" arch="$2" lang="$3"
    local host="$REPO/build/$preset/wine-ui/qvmui_wine_tests.exe"
    local prefix="$WORK/prefix-ui-$preset-$lang"
    local out="$LOGS/ui-$preset-$lang.log"
    local shot="$UI_SHOTS/$preset-$lang"
    local locale=C.UTF-8 pid ready

    [ "$lang" = zh ] && locale=zh_CN.UTF-8
    if ! logged "$LOGS/wineboot-ui-$arch.log" make_ui_template "$arch"; then
        fail "$preset ui-$lang: Wine prefix"
        return
    fi
    rm -rf "$prefix" "$shot"-*
    cp -a "$WORK/template-ui-$arch" "$prefix"
    export WINEARCH="$arch" WINEPREFIX="$prefix"
    wineserver -p
    progress "$preset ui-$lang: the dialogs' suite" "$out"
    # The user's UI language follows the locale; the host checks the texts.
    env DISPLAY=":$UI_DISPLAY" LC_ALL="$locale" LANG="$locale" QV_UI_LANG="$lang" \
        QV_UI_SHOT="$(windows_path "$shot")" \
        timeout 600 wine "$host" --gtest_color=no >"$out" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        for ready in "$shot"-*.ready; do
            [ -f "$ready" ] && [ ! -f "${ready%.ready}.done" ] || continue
            take_picture "${ready%.ready}" >>"$LOGS/ui-shots.log" 2>&1 &&
                touch "${ready%.ready}.done"
        done
        sleep 0.2
    done
    wait "$pid"
    local rc=$? failed_before=$failed
    count_cases "$preset ui-$lang" "$out"
    # A host that failed without a failed case (its set-up, say) fails too.
    if [ "$rc" -ne 0 ] && [ "$failed" -eq "$failed_before" ]; then
        fail "$preset ui-$lang: the host ended with $rc (see $out)"
        tail -n 30 "$out"
    fi
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    if grep -q "FAILED\|Failure" "$out"; then
        echo "--- $preset ui-$lang: failures in $out ---"
        grep -B2 -A12 "Failure\|Unhandled\|FAILED  \] .* ms)" "$out" | head -n 150
    fi
    # As the suites' prefixes: kept only after a failure (or when asked).
    if [ "$failed" -gt "$failed_before" ]; then
        echo "$preset ui-$lang: the run's Wine prefix is kept in $prefix"
    elif [ -z "${QV_KEEP_WINE_PREFIX:-}" ]; then
        rm -rf "$prefix"
    fi
}

run_ui_suites() {
    mkdir -p "$UI_SHOTS"
    if ! start_xvfb; then
        fail "ui: Xvfb"
        return
    fi
    local preset arch lang
    for preset in win32 win64; do
        arch="$preset"
        for lang in en zh; do run_ui_suite "$preset" "$arch" "$lang"; done
    done
    stop_xvfb
}
