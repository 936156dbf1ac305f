#!/bin/bash
# Installs, from Debian's packages, what the builds and the tests need and is
# not installed yet. Quiet when all goes well; on failure it names the step
# that failed, shows the end of the apt log and exits non-zero.
set -u

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LOG_DIR="$REPO/build/logs"
LOG="$LOG_DIR/install-deps.log"
mkdir -p "$LOG_DIR"
: >"$LOG"

PACKAGES=(
    build-essential cmake ninja-build g++ pkg-config
    libgtest-dev googletest
    libtiff-dev libtiff-tools netpbm
    libbenchmark-dev valgrind clang libclang-rt-14-dev
    g++-mingw-w64-i686 g++-mingw-w64-x86-64
    wine wine32:i386 wine64
    xvfb x11-apps fonts-wine fonts-wqy-microhei
    debootstrap clang-format
    wixl msitools osslsigncode zip unzip openssl python3
)

fail() {
    echo "install-deps: $1" >&2
    if [ -s "$LOG" ]; then
        echo "--- last lines of $LOG ---" >&2
        tail -n 30 "$LOG" >&2
    fi
    exit 1
}

installed() {
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

missing=()
for pkg in "${PACKAGES[@]}"; do
    installed "$pkg" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || fail "not root and no sudo: cannot install ${missing[*]}"
    SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

for pkg in "${missing[@]}"; do
    if [[ "$pkg" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "+ dpkg --add-architecture i386" >>"$LOG"
        "${SUDO[@]}" dpkg --add-architecture i386 >>"$LOG" 2>&1 ||
            fail "dpkg --add-architecture i386 failed (needed for ${pkg})"
        break
    fi
done

echo "+ apt-get update" >>"$LOG"
"${SUDO[@]}" apt-get update >>"$LOG" 2>&1 || fail "apt-get update failed"

echo "+ apt-get install ${missing[*]}" >>"$LOG"
if ! "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >>"$LOG" 2>&1; then
    # Find out which package is to blame, for the message.
    for pkg in "${missing[@]}"; do
        if ! apt-get install -s --no-install-recommends "$pkg" >>"$LOG" 2>&1; then
            fail "cannot install package $pkg"
        fi
    done
    fail "apt-get install of ${missing[*]} failed"
fi

still=()
for pkg in "${missing[@]}"; do
    installed "$pkg" || still+=("$pkg")
done
[ ${#still[@]} -eq 0 ] || fail "still not installed after apt-get install: ${still[*]}"
exit 0
