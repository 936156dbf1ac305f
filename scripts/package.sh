#!/bin/bash
# Builds what an administrator deploys, in out/release/:
#
#   qvmon-<version>-x86.msi, qvmon-<version>-x64.msi
#                      the Windows Installer packages (packaging/qvmon.wxs)
#   qvmon-<version>-x86.zip, qvmon-<version>-x64.zip
#                      the loose files, for installing with qvmonctl
#   docs/              README.md and the interfaces (docs/*.md)
#   SHA256SUMS         of every file above
#
# Both Windows builds (presets win32, win64) are configured and built first,
# with QV_JOBS parallel jobs (default: every core).
#
# Signing. With a code-signing certificate given, every DLL, EXE and MSI is
# signed with osslsigncode (Authenticode) and verified after signing;
# without, everything is built unsigned and the script says so:
#
#   QV_SIGN_CERT           the certificate (PEM), or a PKCS#12 file (.p12, .pfx)
#                          holding certificate and key
#   QV_SIGN_KEY            its private key (PEM); not with PKCS#12
#   QV_SIGN_PASS           the key's passphrase, if it has one
#   QV_SIGN_TIMESTAMP_URL  a time-stamping server; without it nothing is
#                          time-stamped (the signature then holds only while
#                          the certificate is valid)
#   QV_SIGN_CA             trusted roots for the verification (PEM); default
#                          the system's
#
# Options: --out DIR (instead of out/release), --no-build (use the build
# folders as they are). Needs wixl, msitools, osslsigncode and zip
# (scripts/install-deps.sh installs them).
set -eu

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$REPO"
OUT="$REPO/out/release"
BUILD=1
while [ $# -gt 0 ]; do
    case "$1" in
        --out) OUT="$(mkdir -p "$2" && cd "$2" && pwd)"; shift 2 ;;
        --no-build) BUILD=0; shift ;;
        *) echo "usage: scripts/package.sh [--out DIR] [--no-build]" >&2; exit 2 ;;
    esac
done
JOBS="${QV_JOBS:-$(nproc)}"
STAGE="$(dirname "$OUT")/.package-stage"

say() { echo "package: $*"; }
die() { echo "package: $*" >&2; exit 1; }

for tool in wixl msibuild msiinfo zip sha256sum; do
    command -v "$tool" >/dev/null || die "no $tool: scripts/install-deps.sh installs it"
done

# The files of a build that ship: the monitor and what lies beside it in the
# system folder, then qvmonctl. qvmhand.exe when the build has it.
shipped() {
    local f
    for f in qvmon.dll qvmui.dll qvmhand.exe qvmonctl.exe; do
        [ -f "$1/$f" ] && echo "$f"
    done
}

SIGN=()
if [ -n "${QV_SIGN_CERT:-}" ]; then
    command -v osslsigncode >/dev/null || die "no osslsigncode: scripts/install-deps.sh installs it"
    [ -f "$QV_SIGN_CERT" ] || die "QV_SIGN_CERT: no file $QV_SIGN_CERT"
    case "$QV_SIGN_CERT" in
        *.p12 | *.pfx) SIGN=(-pkcs12 "$QV_SIGN_CERT") ;;
        *)
            [ -f "${QV_SIGN_KEY:-}" ] || die "QV_SIGN_KEY: the certificate's key is needed (a PEM file)"
            SIGN=(-certs "$QV_SIGN_CERT" -key "$QV_SIGN_KEY")
            ;;
    esac
    [ -n "${QV_SIGN_PASS:-}" ] && SIGN+=(-pass "$QV_SIGN_PASS")
    [ -n "${QV_SIGN_TIMESTAMP_URL:-}" ] && SIGN+=(-ts "$QV_SIGN_TIMESTAMP_URL")
    SIGN+=(-h sha256 -n "Quorvan fax port monitor")
fi

# Signs a file in place and verifies the signature.
sign() {
    local f="$1" verify=(-in "$1")
    osslsigncode sign "${SIGN[@]}" -in "$f" -out "$f.signed" >"$f.sign.log" 2>&1 ||
        { cat "$f.sign.log" >&2; die "signing $f failed"; }
    mv "$f.signed" "$f"
    [ -n "${QV_SIGN_CA:-}" ] && verify=(-CAfile "$QV_SIGN_CA" "${verify[@]}")
    osslsigncode verify "${verify[@]}" >"$f.sign.log" 2>&1 ||
        { cat "$f.sign.log" >&2; die "the signature of $f does not verify"; }
    rm -f "$f.sign.log"
}

rm -rf "$OUT" "$STAGE"
mkdir -p "$OUT/docs" "$STAGE"
version=""
for pair in win32:x86 win64:x64; do
    preset="${pair%%:*}" arch="${pair#*:}" bin="build/${pair%%:*}"
    if [ "$BUILD" = 1 ]; then
        cmake --preset "$preset" >"$STAGE/configure-$preset.log" 2>&1 ||
            { tail -n 30 "$STAGE/configure-$preset.log" >&2; die "configuring $preset failed"; }
        cmake --build "$bin" -j"$JOBS" >"$STAGE/build-$preset.log" 2>&1 ||
            { tail -n 30 "$STAGE/build-$preset.log" >&2; die "building $preset failed"; }
    fi
    # The files go to a folder of their own, signed there when signing; the
    # package is made from it.
    files="$STAGE/$arch"
    mkdir -p "$files/generated"
    cp "$bin/generated/qvversion.h" "$files/generated/"
    # qvmsica.dll, the package's custom actions, goes into the package only.
    for f in $(shipped "$bin") qvmsica.dll; do
        cp "$bin/$f" "$files/"
        [ ${#SIGN[@]} -gt 0 ] && sign "$files/$f"
    done
    msi="$(packaging/msi.sh "$arch" "$files" "$OUT")"
    [ ${#SIGN[@]} -gt 0 ] && sign "$msi"
    v="$(basename "$msi" .msi)" && v="${v#qvmon-}" && v="${v%-"$arch"}"
    [ -z "$version" ] || [ "$version" = "$v" ] || die "the builds have different versions: $version, $v"
    version="$v"
    (cd "$files" && zip -q -X "$OUT/qvmon-$version-$arch.zip" $(shipped .))
done
cp README.md "$OUT/docs/"
cp docs/*.md "$OUT/docs/"
(cd "$OUT" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort | xargs sha256sum >SHA256SUMS)
rm -rf "$STAGE"

if [ ${#SIGN[@]} -gt 0 ]; then
    say "signed and verified: every DLL, EXE and MSI$([ -z "${QV_SIGN_TIMESTAMP_URL:-}" ] && echo ' (no time stamp: QV_SIGN_TIMESTAMP_URL is not set)')"
else
    say "UNSIGNED: no code-signing certificate given (QV_SIGN_CERT, QV_SIGN_KEY)"
fi
say "version $version in ${OUT#"$REPO"/}:"
(cd "$OUT" && ls -l qvmon-* | awk '{ printf "package:   %-24s %8d bytes\n", $9, $5 }')
