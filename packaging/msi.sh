#!/bin/bash
# Makes the Windows Installer package of one architecture from a Windows
# build folder:
#
#   packaging/msi.sh x86|x64 BUILD_DIR OUT_DIR
#
# writes OUT_DIR/qvmon-<version>-<arch>.msi and prints its path. The version
# is the build's own (generated/qvversion.h, the same as the files'
# VERSIONINFO), in the three parts that Windows Installer compares. The
# product code is made from the architecture and the version, so that a
# package of one version is always the same product (installing it again is
# a repair, not a second product). qvmhand.exe goes in when the build made
# it. Needs wixl (Debian's package wixl).
set -eu

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
[ $# -eq 3 ] || { echo "usage: packaging/msi.sh x86|x64 BUILD_DIR OUT_DIR" >&2; exit 2; }
arch="$1" bin="$(cd "$2" && pwd)" out="$3"
case "$arch" in x86 | x64) ;; *) echo "msi.sh: architecture x86 or x64, not $arch" >&2; exit 2 ;; esac

version_h="$bin/generated/qvversion.h"
[ -f "$version_h" ] || { echo "msi.sh: no $version_h: configure and build $2 first" >&2; exit 1; }
part() { sed -n "s/^#define QV_VERSION_$1 \([0-9]*\)$/\1/p" "$version_h"; }
version="$(part MAJOR).$(part MINOR).$(part PATCH)"
for f in qvmon.dll qvmui.dll qvmonctl.exe qvmsica.dll; do
    [ -f "$bin/$f" ] || { echo "msi.sh: no $bin/$f: build $2 first" >&2; exit 1; }
done

# A GUID from the name's SHA-256, with the version and variant bits of a
# name-based GUID.
h="$(printf 'qvmon product %s %s' "$arch" "$version" | sha256sum | cut -c1-32 | tr a-f A-F)"
code="${h:0:8}-${h:8:4}-5${h:13:3}-A${h:17:3}-${h:20:12}"

helper=no
[ -f "$bin/qvmhand.exe" ] && helper=yes
defines=(-D "Arch=$arch" -D "Version=$version" -D "ProductCode=$code" -D "Helper=$helper")

mkdir -p "$out"
msi="$(cd "$out" && pwd)/qvmon-$version-$arch.msi"
# wixl finds the files that the source names in the folder it runs in.
(cd "$bin" && wixl -a "$arch" "${defines[@]}" -o "$msi" "$HERE/qvmon.wxs")

# wixl writes a custom action with Execute="rollback" as an immediate one;
# the undo actions get their type here: a DLL of the Binary table (1), its
# result ignored (64), run only when the transaction rolls back (256 + 1024),
# not impersonated (2048).
msibuild "$msi" -q "UPDATE CustomAction SET Type = 3393 WHERE Action = 'QvRegisterUndo' OR Action = 'QvUnregisterUndo'"
[ "$(msiinfo export "$msi" CustomAction | awk -F '\t' '$2 == 3393' | wc -l)" -eq 2 ] ||
    { echo "msi.sh: the undo actions of $msi did not get their type" >&2; exit 1; }

# The older product is removed after the newer one's files, registry values
# and registration are in place (wixl has no Schedule for MajorUpgrade and
# puts the removal first): right after InstallExecute, which carries out what
# the installation has scheduled so far, and before the newer product is
# registered. The older product's removal then finds the newer one as the
# owner of the monitor's registration and leaves files and registration
# alone. (Removed after InstallFinalize instead, under Wine the older
# product's removal takes the newer one's upgrade code with it.)
msibuild "$msi" -q "UPDATE InstallExecuteSequence SET Sequence = 6060 WHERE Action = 'RemoveExistingProducts'" \
    -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('InstallExecute', 6050)"
echo "$msi"
