#!/bin/bash
# Makes the seed inputs of the stream fuzzer in tests/data/fuzz/fuzz_stream/
# from the sample fax pages: a few rows of text and of halftone cut from
# them, as the driver's stream (qvfax stream), each behind the fuzzer's
# header byte and buffer sizes; and a few hand-made streams of codes only.
# Needs the native build's qvfax and netpbm (tifftopnm, pamcut, pamsplit).
# The seeds are kept in the repository; run this only to make them anew.
set -eu
REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
QVFAX="$REPO/build/native/tools/qvfax/qvfax"
OUT="$REPO/tests/data/fuzz/fuzz_stream"
[ -x "$QVFAX" ] || { echo "build qvfax first: cmake --build build/native --target qvfax" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"
rm -f "$OUT"/seed-*

tifftopnm "$REPO/tests/data/fax-pages.tif" 2>/dev/null | pamsplit - "$WORK/page%d.pbm" 2>/dev/null
# Rows with ink from the first pages: (page, top row, rows).
cut_rows() { pamcut -top "$2" -height "$3" "$WORK/page$1.pbm" >"$WORK/cut-$1-$2.pbm"; }
cut_rows 0 262 6
cut_rows 0 644 4
cut_rows 1 794 5
"$QVFAX" stream "$WORK/cut-0-262.pbm" >"$WORK/one.stream"
"$QVFAX" stream "$WORK/cut-0-644.pbm" "$WORK/cut-1-794.pbm" >"$WORK/two.stream"

# Header byte: bits 0-1 the resolution (0 196, 1 100, 2 200, 3 98), bits 2-4
# the number of buffer sizes that follow (each size byte + 1).
seed() { # name, header bytes (hex), stream file
    { printf "$2"; cat "$3"; } >"$OUT/seed-$1"
}
seed one-page-1byte '\x00' "$WORK/one.stream"
seed one-page-100dpi-cuts '\x0d\x06\x3f\xc7' "$WORK/one.stream"
seed two-pages-cuts '\x0a\x00\xd6' "$WORK/two.stream"
seed two-pages-98dpi '\x03' "$WORK/two.stream"

# Codes alone: a document of empty pages, lines of each count, and the
# malformed forms the parser must take.
code() { printf '\x7b\x1b%s\x7d' "$1"; }
{ printf '\x08\x02\x04'; code 1; code 3; code 0; code 02; code 0; code 4; code 3; code 09999; code 4; code 2; } \
    >"$OUT/seed-codes"
{ printf '\x00'; code 1; code 3; code 012345; code 0x1; code 8; code 6; printf '\x7b\x1b'; code 3; \
  printf '\x7b\x7b\x1b02\x7d\x1b\x7d'; code 4; code 5; code 2; printf '\x7b'; } >"$OUT/seed-malformed"
{ printf '\x01'; code 0; code 3; code 01; code 01; code 03; code 4; code 2; } >"$OUT/seed-halving"
ls -l "$OUT"
