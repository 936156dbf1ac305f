#!/bin/bash
# The Windows Installer packages, made and proved under Wine 8 as an
# administrator deploys them: scripts/package.sh makes the release folder
# (both MSI files, the zips of the loose files, SHA256SUMS); a second build of
# the next patch version gives the packages of an upgrade. Then, for each
# architecture, in a Wine prefix of that architecture:
#   - the other architecture's package is refused and installs nothing;
#   - with the port name KZPORT taken by another monitor, qvmonctl's
#     registration fails and the install is rolled back: no product, no file,
#     no monitor;
#   - msiexec /i /qn installs and registers: the monitor listed with its DLL,
#     the port listed by it, its UI module named over the transceive channel
#     and present in the system folder, qvmonctl in the program folder;
#   - a printer on KZPORT prints a job through Wine's spooler, and the fax
#     decodes with libtiff to the pages;
#   - removal while the printer uses the port fails, names the printer, and
#     leaves everything installed; the same package again is a repair that
#     puts back a deleted file;
#   - the next version's package upgrades: the files' versions change, one
#     product is left, the printer stays on the port and a job still prints;
#     the older package over it is refused;
#   - with the printer gone, msiexec /x /qn leaves no monitor key, file, port
#     or product.
# Last, the signing path with a throwaway self-signed certificate: every
# DLL, EXE and MSI of a signed release verifies with it as the trusted root;
# with a byte changed, or without that root, verification fails.
# The last line is "win-packages: N passed, M failed, K skipped"; logs are in
# build/packages/logs.
set -u

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$REPO"
JOBS="${QV_JOBS:-$(nproc)}"
WORK="$REPO/build/packages"
LOGS="$WORK/logs"
rm -rf "$WORK"
mkdir -p "$LOGS"
LOG_TAIL_LINES=40
. scripts/lib/wine-stage.sh
finish() {
    close_stage win-packages
    exit
}

MONITOR="Quorvan 打印监视器"
PRINTER="Quorvan Fax"
MONITORS_KEY='HKLM\System\CurrentControlSet\Control\Print\Monitors'
PRODUCTS_KEY='HKLM\Software\Classes\Installer\Products'
LOCAL_PORTS_KEY='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Ports'

# ------------------------------------------------------------ builds and packages
build_windows_targets
version_of() {
    local h="$1/generated/qvversion.h"
    echo "$(sed -n 's/^#define QV_VERSION_MAJOR //p' "$h").$(sed -n 's/^#define QV_VERSION_MINOR //p' "$h").$(sed -n 's/^#define QV_VERSION_PATCH //p' "$h")"
}
VERSION="$(version_of build/win64)"
NEXT="${VERSION%.*}.$((${VERSION##*.} + 1))"

# The next version: the shipped files only, in build folders of their own.
build_next() {
    local preset="$1" toolchain="$2" dir="$WORK/next-$1" targets=(qvmon qvmui qvmonctl qvmsica)
    cmake -S . -B "$dir" -G Ninja --toolchain "cmake/$toolchain.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DQV_VERSION_OVERRIDE="$NEXT" &&
        { cmake --build "$dir" --target help | grep -qw qvmhand && targets+=(qvmhand) || true; } &&
        cmake --build "$dir" -j"$JOBS" --target "${targets[@]}"
}
for pair in win32:mingw-i686 win64:mingw-x86_64; do
    if logged "$LOGS/build-next-${pair%%:*}.log" build_next "${pair%%:*}" "${pair#*:}"; then
        pass
    else
        fail "${pair%%:*}: build of version $NEXT"
    fi
done

# The release folder, unsigned, from the builds above.
RELEASE="$WORK/release"
if logged "$LOGS/package.log" bash scripts/package.sh --no-build --out "$RELEASE" &&
    grep -q "UNSIGNED" "$LOGS/package.log" &&
    (cd "$RELEASE" && sha256sum --quiet -c SHA256SUMS) >>"$LOGS/package.log" 2>&1 &&
    for arch in x86 x64; do
        [ -f "$RELEASE/qvmon-$VERSION-$arch.msi" ] &&
            unzip -l "$RELEASE/qvmon-$VERSION-$arch.zip" | grep -q qvmonctl.exe || exit 1
    done; then
    pass
    sed -n 's/^package:   //p' "$LOGS/package.log"
else
    fail "scripts/package.sh: the release folder (see $LOGS/package.log)"
fi
for pair in win32:x86 win64:x64; do
    if logged "$LOGS/msi-next-${pair#*:}.log" packaging/msi.sh "${pair#*:}" "$WORK/next-${pair%%:*}" "$WORK/next"; then
        pass
    else
        fail "${pair#*:}: package of version $NEXT"
    fi
done

# The test pages as the driver's stream and the libtiff checker.
if logged "$LOGS/stream.log" make_stream; then
    pass
else
    fail "job stream from tests/data/fax-pages.tif"
fi

# ------------------------------------------------------------ Wine
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
export HOME="$WORK/home" LC_ALL=C.UTF-8
mkdir -p "$HOME"

windows_path() {
    local p="$1"
    echo "Z:${p//\//\\}"
}
APP="$WORK/app"
CLIENT="$(windows_path "$APP")\\qvmon_spooler_client.exe"
STREAM_W="$(windows_path "$STREAM")"

# msiexec quietly, with the installer's log in $LOGS/<name>-<arch>.msi.log and
# its own output in $LOGS/<name>-<arch>.log: msi NAME /i|/x PACKAGE
msi() {
    local name="$1"
    shift
    wine msiexec "$@" /qn /l*v "$(windows_path "$LOGS/$name-$arch.msi.log")" >"$LOGS/$name-$arch.log" 2>&1
}
products() { wine reg query "$PRODUCTS_KEY" /s 2>/dev/null | grep -a -c "ProductName.*Quorvan fax port monitor"; }

# What of the package is on the machine: "monitor", "qvmon.dll", ...;
# empty when nothing.
installed_parts() {
    local sys="$1" parts=""
    wine reg query "$MONITORS_KEY" /s 2>/dev/null | grep -a -q Quorvan && parts+=" monitor-key"
    wine "$CLIENT" monitors 2>/dev/null | grep -a -q "^monitor $MONITOR|" && parts+=" monitor"
    wine "$CLIENT" ports 2>/dev/null | grep -a -q "^port2 KZPORT|$MONITOR|" && parts+=" port"
    local f
    for f in "$sys/qvmon.dll" "$sys/qvmui.dll" "$sys/qvmhand.exe" \
        "$WINEPREFIX/drive_c/Program Files/Quorvan fax port monitor/qvmonctl.exe"; do
        [ -e "$f" ] && parts+=" $(basename "$f")"
    done
    [ "$(products)" -gt 0 ] && parts+=" product($(products))"
    echo "${parts# }"
}
# The FileVersion of the monitor and of its UI module, from their version
# resources (UTF-16 strings).
file_versions() {
    local f
    for f in qvmon.dll qvmui.dll; do
        [ -f "$1/$f" ] && strings -el "$1/$f" | grep -x -A1 FileVersion | tail -n 1
    done | tr '\n' ' ' | sed 's/ $//'
}

# One job through the printer; the fax decodes to the pages.
print_job() {
    local name="$1" doc="$2" out="$LOGS/print-$2-$arch.txt" tif
    wine "$CLIENT" print "$PRINTER" "$STREAM_W" "$doc" 1 >"$out" 2>&1
    tif="$WINEPREFIX/drive_c/users/Public/Documents/$doc.tif"
    if ! grep -qx "job 1 ok" "$out"; then
        fail "$arch: $name: the job failed ($(grep -a -m1 '^job 1\|^error' "$out"))"
    else
        check_tiff "$arch: $name" "$tif" "$LOGS/tiff-rows-$doc-$arch.log"
    fi
}
check_tiff() {
    if [ ! -f "$STREAM" ]; then
        skipped=$((skipped + 1))
        echo "SKIPPED: $1 (no job stream: making it failed)"
    elif [ ! -f "$2" ]; then
        fail "$1 (no file $2)"
    elif "$CHECKER" "$2" $(page_files) >"$3" 2>&1; then
        pass
    else
        fail "$1 ($(grep -v Warning "$3" | head -n 2 | tr '\n' ' '))"
    fi
}

# Passes when the command's words hold; else fails with the name and what
# was found.
expect() {
    local name="$1" found="$2" want="$3"
    if [ "$found" = "$want" ]; then pass; else fail "$arch: $name: '$found', not '$want'"; fi
}

run_arch() {
    local preset="$1" arch="$2" other="$3" sys="$4"
    local prefix="$WORK/prefix-$arch" failed_before=$failed
    local pkg next old rc
    pkg="$(windows_path "$RELEASE/qvmon-$VERSION-$arch.msi")"
    next="$(windows_path "$WORK/next/qvmon-$NEXT-$arch.msi")"
    old="$(windows_path "$RELEASE/qvmon-$VERSION-$other.msi")"
    sys="$prefix/drive_c/windows/$sys"
    # All of an install, as installed_parts says it.
    local WHOLE="monitor-key monitor port qvmon.dll qvmui.dll"
    [ -f "build/$preset/qvmhand.exe" ] && WHOLE+=" qvmhand.exe"
    WHOLE+=" qvmonctl.exe product(1)"

    export WINEARCH="$preset" WINEPREFIX="$prefix"
    if logged "$LOGS/wineboot-$arch.log" sh -c 'wineboot -i && wineserver -w &&
        wine reg add "HKCU\Software\Wine\Drivers" /v Graphics /t REG_SZ /d null /f && wineserver -w'; then
        pass
    else
        fail "$arch: Wine prefix"
        return
    fi
    wineserver -p
    rm -rf "$APP" && mkdir -p "$APP" && cp "build/$preset/wine-suite/qvmon_spooler_client.exe" "$APP/"

    # The other architecture's package.
    msi wrong-arch /i "$old"
    rc=$?
    expect "the $other package refused (exit $rc), nothing installed" \
        "$([ "$rc" -ne 0 ] && echo refused) $(installed_parts "$sys")" "refused "

    # The port's name taken by a local port: the registration fails and the
    # install is rolled back.
    wine reg add "$LOCAL_PORTS_KEY" /v KZPORT /t REG_SZ /d "" /f >/dev/null 2>&1
    msi port-taken /i "$pkg"
    rc=$?
    expect "install with KZPORT taken: refused (exit $rc), qvmonctl's reason in the installer's log, rolled back to nothing" \
        "$([ "$rc" -ne 0 ] && echo refused) $(grep -a -q 'KZPORT is already served by the monitor' "$LOGS/port-taken-$arch.msi.log" && echo said) $(installed_parts "$sys")" \
        "refused said "
    wine reg delete "$LOCAL_PORTS_KEY" /v KZPORT /f >/dev/null 2>&1

    # Install.
    msi install /i "$pkg"
    rc=$?
    expect "msiexec /i: exit 0, all installed" "$rc $(installed_parts "$sys")" "0 $WHOLE"
    wine "$CLIENT" xcv "$MONITOR" KZPORT >"$LOGS/xcv-$arch.log" 2>&1
    expect "the UI module the monitor names, in the system folder" \
        "$(sed -n 's/^MonitorUI 0 [0-9]* //p' "$LOGS/xcv-$arch.log" | tr -d '\r') $([ -f "$sys/qvmui.dll" ] && echo present)" \
        "qvmui.dll present"
    expect "the files' versions after the install" "$(file_versions "$sys")" "$VERSION.0 $VERSION.0"

    if logged "$LOGS/printer-$arch.log" wine "$CLIENT" addprinter "$PRINTER" KZPORT; then pass; else fail "$arch: a printer on KZPORT"; fi
    print_job "a job after the install" CP000301

    # Removal while the printer uses the port.
    msi remove-refused /x "$pkg"
    rc=$?
    expect "msiexec /x with a printer on KZPORT: refused (exit $rc), the printer named in the installer's log, all kept" \
        "$([ "$rc" -ne 0 ] && echo refused) $(grep -a -q "printers use the port KZPORT (\"$PRINTER\")" "$LOGS/remove-refused-$arch.msi.log" && echo named) $(installed_parts "$sys")" \
        "refused named $WHOLE"

    # The same package again is a repair.
    rm -f "$sys/qvmui.dll"
    msi repair /i "$pkg"
    rc=$?
    expect "the same package again after qvmui.dll was deleted: exit 0, all back" \
        "$rc $(installed_parts "$sys")" "0 $WHOLE"

    # The upgrade.
    msi upgrade /i "$next"
    rc=$?
    expect "upgrade to $NEXT: exit 0, all installed, the files' versions $NEXT" \
        "$rc $(installed_parts "$sys") $(file_versions "$sys")" "0 $WHOLE $NEXT.0 $NEXT.0"
    wine reg query "HKLM\\System\\CurrentControlSet\\Control\\Print\\Printers\\$PRINTER" /v Port \
        >"$LOGS/printer-after-upgrade-$arch.log" 2>&1
    expect "the printer after the upgrade" "$(grep -a -c 'KZPORT' "$LOGS/printer-after-upgrade-$arch.log")" 1
    print_job "a job after the upgrade" CP000302

    msi downgrade /i "$pkg"
    rc=$?
    expect "the older package over the newer: refused (exit $rc), the newer kept" \
        "$([ "$rc" -ne 0 ] && echo refused) $(installed_parts "$sys") $(file_versions "$sys")" \
        "refused $WHOLE $NEXT.0 $NEXT.0"

    # Removal.
    logged "$LOGS/deleteprinter-$arch.log" wine "$CLIENT" deleteprinter "$PRINTER"
    msi remove /x "$next"
    rc=$?
    local left
    left="$(installed_parts "$sys")"
    wine reg query 'HKLM\Software\Quorvan' >/dev/null 2>&1 && left+=" package-key"
    grep -qi '^KZPORT' "$prefix/drive_c/windows/win.ini" && left+=" port-in-win.ini"
    expect "msiexec /x: exit 0, nothing left" "$rc ${left# }" "0 "

    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    if [ "$failed" -gt "$failed_before" ]; then
        echo "$arch: the run's Wine prefix is kept in $prefix"
    elif [ -z "${QV_KEEP_WINE_PREFIX:-}" ]; then
        rm -rf "$prefix"
    fi
}

if [ -f "$RELEASE/qvmon-$VERSION-x64.msi" ] && [ -f "$WORK/next/qvmon-$NEXT-x64.msi" ]; then
    run_arch win32 x86 x64 system32
    run_arch win64 x64 x86 system32
else
    fail "the packages under Wine: no packages to install"
fi

# ------------------------------------------------------------ signing
# A throwaway certificate for code signing, its own root.
SIGNING="$WORK/signing"
make_certificate() {
    mkdir -p "$SIGNING" &&
        openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=qvmon test code signing" \
            -addext "extendedKeyUsage=codeSigning" -keyout "$SIGNING/key.pem" -out "$SIGNING/cert.pem"
}
SIGNED="$WORK/signed"
if logged "$LOGS/certificate.log" make_certificate &&
    QV_SIGN_CERT="$SIGNING/cert.pem" QV_SIGN_KEY="$SIGNING/key.pem" QV_SIGN_CA="$SIGNING/cert.pem" \
        logged "$LOGS/package-signed.log" bash scripts/package.sh --no-build --out "$SIGNED" &&
    grep -q "signed and verified" "$LOGS/package-signed.log"; then
    pass
    files=()
    for arch in x86 x64; do
        mkdir -p "$SIGNING/$arch" && unzip -q -o "$SIGNED/qvmon-$VERSION-$arch.zip" -d "$SIGNING/$arch"
        files+=("$SIGNED/qvmon-$VERSION-$arch.msi" "$SIGNING/$arch"/*)
    done
    for f in "${files[@]}"; do
        name="signature of ${f#"$WORK"/}"
        if ! osslsigncode verify -CAfile "$SIGNING/cert.pem" -in "$f" >"$LOGS/verify.log" 2>&1; then
            fail "$name: does not verify with the certificate as the root"
            continue
        fi
        if osslsigncode verify -in "$f" >"$LOGS/verify.log" 2>&1; then
            fail "$name: verifies without the certificate as a trusted root"
            continue
        fi
        # A byte changed in the middle of the file.
        cp "$f" "$f.changed"
        size=$(stat -c %s "$f")
        byte=$(od -An -tu1 -j $((size / 2)) -N1 "$f" | tr -d ' ')
        printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
            dd of="$f.changed" bs=1 seek=$((size / 2)) conv=notrunc status=none
        if osslsigncode verify -CAfile "$SIGNING/cert.pem" -in "$f.changed" >"$LOGS/verify.log" 2>&1; then
            fail "$name: verifies with a byte changed"
        else
            pass
        fi
        rm -f "$f.changed"
    done
else
    fail "scripts/package.sh with a certificate (see $LOGS/package-signed.log)"
fi

finish
