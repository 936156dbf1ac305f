#!/usr/bin/env bash
# Benchmarks: builds the optimised preset, runs the Google Benchmark table
# (our line coder and libtiff's encoder side by side on the 11 test pages,
# whole jobs through the entry points, write calls per page, peak memory of
# a 1-page and a 100-page job), then counts instructions with callgrind:
# instructions per raw raster byte for our whole job and for libtiff's
# encoder, each with the instructions of a baseline run of the same program
# (pages decoded, stream made and cut, nothing coded) taken off, and the same
# per run that the coder codes, with the runs per raw byte of the pages.
#
#   scripts/bench.sh [Google Benchmark flags]     e.g. --benchmark_repetitions=5
#   QV_BENCH_NO_CALLGRIND=1 scripts/bench.sh      the table only
#
# Not part of the test command: wall times on shared machines vary, and the
# instruction counts are the figures to compare.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset bench >/dev/null
cmake --build build/bench --target qvbench job_driver libtiff_driver >/dev/null
bin=build/bench/bench

"$bin/qvbench" "$@"

echo
echo "Peak memory, each job in a process of its own:"
"$bin/job_driver" peak 1
"$bin/job_driver" peak 100

if [ -n "${QV_BENCH_NO_CALLGRIND:-}" ]; then exit 0; fi
if ! command -v valgrind >/dev/null; then
  echo "valgrind is missing: no instruction counts" >&2
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions executed by one run of a driver, and the inclusive count of
# one function in it (0 when it never ran).
instructions() {  # name, program, args...
  local name=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" "$@" >"$work/$name.txt" 2>"$work/$name.err" || {
    cat "$work/$name.err" >&2
    exit 1
  }
  awk '/^(summary|totals):/ { print $2; exit }' "$work/$name.out"
}
inclusive() {  # name, function
  callgrind_annotate --inclusive=yes --threshold=100 "$work/$1.out" 2>/dev/null |
    awk -v f="$2" 'index($0, f) && !n { gsub(",", "", $1); print $1; n = 1 }' || true
}

pages=11
job=$(instructions job "$bin/job_driver" job $pages)
job_base=$(instructions job_base "$bin/job_driver" baseline $pages)
coder=$(instructions coder "$bin/job_driver" coder)
coder_base=$(instructions coder_base "$bin/job_driver" coderbase)
tiff=$(instructions libtiff "$bin/libtiff_driver" encode)
tiff_base=$(instructions libtiff_base "$bin/libtiff_driver" baseline)
raw=$(sed -n 's/^raw bytes \([0-9]*\),.*/\1/p' "$work/job.txt")
runs=$("$bin/job_driver" runs $pages | sed -n 's/^raw bytes [0-9]*, runs \([0-9]*\)$/\1/p')
traces=$(inclusive job OutputDebugStringW)
traces=${traces:-0}
formats=$(inclusive job wsprintfW)
formats=${formats:-0}

echo
echo "Instructions (callgrind), $pages pages, $raw bytes of raw raster:"
awk -v job="$job" -v jb="$job_base" -v coder="$coder" -v cb="$coder_base" \
    -v tiff="$tiff" -v tb="$tiff_base" -v raw="$raw" -v tr="$traces" -v fm="$formats" \
    -v runs="$runs" 'BEGIN {
  j = (job - jb) / raw; c = (coder - cb) / raw; t = (tiff - tb) / raw; s = tr / raw; f = fm / raw
  printf "  whole job through the entry points: %6.2f per raw byte (%.0f instructions)\n", j, job - jb
  printf "    of which the platform trace sink: %6.2f per raw byte (OutputDebugStringW)\n", s
  printf "    and the formatting by wsprintfW:  %6.2f per raw byte (the traces of every\n", f
  printf "      buffer and line are made in place)\n"
  printf "    the rest, the monitor itself:     %6.2f per raw byte\n", j - s - f
  printf "  line coder alone (EncodeLine):      %6.2f per raw byte\n", c
  printf "  libtiff encoder (TIFFWriteScanline): %5.2f per raw byte\n", t
  printf "  libtiff / whole job: %.1f; libtiff / line coder: %.1f\n", t / j, t / c
  printf "  runs coded: %d, %.3f per raw byte\n", runs, runs / raw
  printf "  per run: whole job %.1f instructions, line coder alone %.1f, libtiff %.1f\n",
         (job - jb) / runs, (coder - cb) / runs, (tiff - tb) / runs
}'
