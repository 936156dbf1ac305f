#!/usr/bin/env bash
# Benchmarks of the product.
#
# 1. The real qvmon.dll under Wine, both targets: a 31-page job (the 11 test
#    pages of tests/data/fax-pages.tif, twice, then the first 9) through
#    StartDocPort, WritePort in 4096-byte buffers and EndDocPort, timed with
#    the performance counter (bench/wine/job_host.cpp), best of 5 jobs:
#      as built     nobody listening to the debug output, as in normal use
#      counted      the same DLL with its OutputDebugStringW import pointed at
#                   a function that only counts (and told that a debugger is
#                   there, so that it makes every trace): the job's own work
#      listened     one job with a debug-output listener running; every trace
#                   received is compared, in order, with the traces made
#    The figure is as built / counted: what nobody's traces cost a job.
# 2. The Google Benchmark table of the native build (wall times of the line
#    coder beside libtiff's encoder, whole jobs, write calls, peak memory).
# 3. Native instructions per raw raster byte, counted with callgrind: the
#    monitor's own (the exclusive costs of the portmonitor code and of the C
#    library functions it calls; the native stand-in of Win32 is left out)
#    beside libtiff's encoder's own on the same rows.
#
#   scripts/bench.sh [Google Benchmark flags]     e.g. --benchmark_repetitions=5
#   QV_BENCH_NO_WINE=1 / QV_BENCH_NO_TABLE=1 / QV_BENCH_NO_CALLGRIND=1  skip a part
#
# Not part of the test command: wall times on shared machines vary; compare
# the ratios and the instruction counts.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${QV_JOBS:-$(nproc)}"
WORK="$PWD/build/bench-wine"

# ------------------------------------------------------------ 1. Wine
# The stream of the 31-page job.
make_stream() {
    local pages="$WORK/pages"
    flock build/.native.lock sh -c 'cmake --preset native >/dev/null &&
        cmake --build build/native --target qvfax -j"$1" >/dev/null' sh "$JOBS"
    rm -rf "$pages" && mkdir -p "$pages"
    tifftopnm tests/data/fax-pages.tif 2>/dev/null | pamsplit - "$pages/page%d.pbm" 2>/dev/null
    local all first9
    all=$(ls "$pages"/page*.pbm | sort -V)
    first9=$(echo "$all" | head -n 9)
    # shellcheck disable=SC2086
    build/native/tools/qvfax/qvfax stream $all $all $first9 >"$WORK/job31.stream"
}

# A quiet prefix of the architecture, made once.
make_prefix() {  # arch
    local prefix="$WORK/prefix-$1"
    [ -f "$prefix/.qvmon-bench-ready" ] && return 0
    rm -rf "$prefix"
    WINEARCH="$1" WINEPREFIX="$prefix" sh -c 'wineboot -i && wineserver -w &&
        wine reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /t REG_SZ /d null /f &&
        wineserver -w' >"$WORK/wineboot-$1.log" 2>&1 && touch "$prefix/.qvmon-bench-ready"
}

# "best S" of a run of the host; the whole output in $WORK/<preset>-<mode>.log.
host_run() {  # preset mode jobs
    local log="$WORK/$1-$2.log" stream
    stream="Z:$(echo "$WORK/job31.stream" | tr / '\\')"
    if ! wine "build/$1/wine-bench/qvmon_bench_host.exe" "$stream" "$3" "$2" >"$log" 2>&1; then
        echo "failed: see $log" >&2
        return 1
    fi
    tr -d '\r' <"$log" | sed -n 's/^best //p'
}

wine_benchmark() {
    mkdir -p "$WORK/home"
    make_stream
    echo "Jobs through the real qvmon.dll under Wine ($(wine --version 2>/dev/null)):"
    echo "31 pages, $(stat -c %s "$WORK/job31.stream") bytes of stream in 4096-byte WritePort buffers"
    printf '  %-6s %12s %12s %8s %14s  %s\n' target "as built" counted ratio "with listener" \
        "traces received"
    local preset arch
    for preset in win32 win64; do
        arch=$preset
        cmake --preset "$preset" >/dev/null
        cmake --build "build/$preset" --target qvmon_bench_host -j"$JOBS" >/dev/null
        (
            export WINEDEBUG=-all HOME="$WORK/home"
            export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
            unset DISPLAY WAYLAND_DISPLAY
            make_prefix "$arch"
            export WINEARCH="$arch" WINEPREFIX="$WORK/prefix-$arch"
            wineserver -p
            trap 'wineserver -k 2>/dev/null || true' EXIT
            asis=$(host_run "$preset" asis 5)
            counted=$(host_run "$preset" counted 5)
            listened=$(host_run "$preset" listened 1 || true)
            received=$(tr -d '\r' <"$WORK/$preset-listened.log" | sed -n 's/^received //p')
            awk -v p="$preset" -v a="$asis" -v c="$counted" -v l="${listened:-0}" \
                -v r="${received:-none}" 'BEGIN {
                printf "  %-6s %10.3f s %10.3f s %7.2fx %12.2f s  %s\n", p, a, c, a / c, l, r }'
        )
    done
    echo "  (ratio: as built / counted, the share of a job that traces nobody reads cost;"
    echo "   with listener: one job while a debug-output listener takes every trace)"
}

if [ -z "${QV_BENCH_NO_WINE:-}" ]; then
    if command -v wine >/dev/null && command -v tifftopnm >/dev/null; then
        mkdir -p "$WORK"
        wine_benchmark
    else
        echo "wine or netpbm is missing: no job times under Wine" >&2
    fi
    echo
fi

# ------------------------------------------------------------ 2. the native table
# Debug information lets callgrind name the monitor's source files; it does
# not change the code.
cmake --preset bench -DCMAKE_CXX_FLAGS=-g >/dev/null
cmake --build build/bench --target qvbench job_driver libtiff_driver -j"$JOBS" >/dev/null
bin=build/bench/bench

if [ -z "${QV_BENCH_NO_TABLE:-}" ]; then
    "$bin/qvbench" "$@"
    echo
    echo "Peak memory, each job in a process of its own:"
    "$bin/job_driver" peak 1
    "$bin/job_driver" peak 100
    echo "  (peak heap: the monitor's GlobalAlloc blocks at their most; RSS: the whole"
    echo "   process's resident memory, the stand-in, the C library and the pages included)"
    echo
fi

# ------------------------------------------------------------ 3. instructions
if [ -n "${QV_BENCH_NO_CALLGRIND:-}" ]; then exit 0; fi
if ! command -v valgrind >/dev/null; then
    echo "valgrind is missing: no instruction counts" >&2
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

callgrind() {  # name, program, args...
    local name=$1
    shift
    valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" "$@" >"$work/$name.txt" \
        2>"$work/$name.err" || {
        cat "$work/$name.err" >&2
        exit 1
    }
}
own() {  # name, awk variable assignment
    awk -v "$2" -f bench/own_instructions.awk "$work/$1.out"
}

pages=11
callgrind job "$bin/job_driver" job $pages
callgrind libtiff "$bin/libtiff_driver" encode
callgrind libtiff_base "$bin/libtiff_driver" baseline
raw=$(sed -n 's/^raw bytes \([0-9]*\),.*/\1/p' "$work/job.txt")
read -r monitor monitor_libc < <(own job file=/portmonitor/)
read -r tiff tiff_libc < <(own libtiff object=libtiff)
read -r tiff_base tiff_base_libc < <(own libtiff_base object=libtiff)

echo "Instructions (callgrind), a job of $pages pages, $raw bytes of raw raster, nobody listening:"
awk -v m="$monitor" -v ml="$monitor_libc" -v t="$tiff" -v tl="$tiff_libc" -v tb="$tiff_base" \
    -v tbl="$tiff_base_libc" -v raw="$raw" 'BEGIN {
  printf "  the monitor (portmonitor code and the C library it calls): %6.2f per raw byte\n", m / raw
  printf "    of which in the C library:                              %6.2f\n", ml / raw
  printf "  libtiff encoder on the same rows (TIFFWriteScanline):      %6.2f per raw byte\n", (t - tb) / raw
  printf "    of which in the C library:                              %6.2f\n", (tl - tbl) / raw
  printf "  libtiff / the monitor: %.1f\n", (t - tb) / m
}'
