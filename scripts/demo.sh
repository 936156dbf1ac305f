#!/bin/bash
# The main job: builds qvfax (the native build of the monitor) and captures
# the shipped two-page sample fax through the monitor's entry points, as the
# print spooler would drive them. Shows what it made, in out/: the TIFF file
# (pages, size, resolution), its group file, and a PNG preview of the first
# page beside the fax; then how to look at the fax and convert it.
set -eu

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$REPO"
LOG_DIR="$REPO/build/logs"
mkdir -p "$LOG_DIR"
LOG="$LOG_DIR/demo.log"
QVFAX=build/native/tools/qvfax/qvfax

if [ -x scripts/install-deps.sh ]; then
    scripts/install-deps.sh
fi

echo "Building qvfax, the monitor's native build (build/native; the first time about 15 s," \
    "log: ${LOG#"$REPO"/})..."
start=$SECONDS
if ! { cmake --preset native && cmake --build build/native --target qvfax -j"${QV_JOBS:-$(nproc)}"; } >"$LOG" 2>&1; then
    echo "demo: the build failed; the end of $LOG:" >&2
    tail -n 30 "$LOG" >&2
    exit 1
fi

echo "Built in $((SECONDS - start)) s."
echo
echo "Capturing tests/data/sample.stream (the printer driver's stream of a two-page fax)"
echo "through the port monitor, as the spooler would:"
# The one line of the job: "<tiff>: N pages, N bytes; group file <group>".
line="$("$QVFAX" capture tests/data/sample.stream --out out/)"
tif="${line%%: *}"
facts="${line#*: }"
group="${facts##*; group file }"
facts="${facts%; group file *}"

# The first page's resolution, as the file records it.
read -r xres yres < <(tiffinfo "$tif" 2>/dev/null |
    sed -n 's/^ *Resolution: \([0-9.]*\), \([0-9.]*\).*/\1 \2/p' | head -n 1)
echo
echo "  fax        $tif"
echo "             $facts, ${xres:-?} x ${yres:-?} dpi, 1728 pixels wide, Modified Huffman (TIFF Class F)"
echo "  group file $group"
sed 's/\r$//; s/^/               /' "$group"

# A preview of the first page at half its width, in the page's own
# proportions (a 100-dpi page has half the lines of a 200-dpi one).
preview="${tif%.tif}.png"
yscale="$(awk -v x="${xres:-200}" -v y="${yres:-200}" 'BEGIN { printf "%.4f", 0.5 * x / y }')"
if tifftopnm "$tif" 2>>"$LOG" | pamscale -xscale 0.5 -yscale "$yscale" 2>>"$LOG" |
    pnmtopng >"$preview" 2>>"$LOG"; then
    echo "  preview    $preview (the first page, half size)"
else
    rm -f "$preview"
    echo "  preview    not made (netpbm failed; see $LOG)"
fi

echo
echo "To look at the fax: open the preview, or the TIFF file in any image viewer that reads"
echo "fax TIFF files (most do, page by page)."
echo "To convert it:"
echo "  tiff2pdf -o ${tif%.tif}.pdf $tif     # a PDF with every page"
echo "  tifftopnm -quiet $tif | pamsplit -quiet - out/page%d.pbm    # a PBM file per page"
