// Small driver for counting instructions under callgrind (scripts/bench.sh):
// one workload per run, chosen by its mode, so that a baseline run of the
// same program (pages decoded, stream made and cut, monitor started, no
// coding) can be subtracted from it.
//
//   job_driver baseline PAGES   decode, make and cut the stream of a job
//   job_driver job PAGES        the same, and run the job through the entry points
//   job_driver coderbase        decode, start the monitor
//   job_driver coder            the same, and code every row with EncodeLine
//   job_driver peak PAGES       run a job and print its peak memory figures
//   job_driver runs PAGES       print the raw bytes and the runs the coder codes
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_support.h"

namespace {

constexpr size_t kBuffer = 4096;

int Usage() {
    std::fprintf(stderr, "usage: job_driver baseline|job|peak|runs PAGES | coderbase|coder\n");
    return 2;
}

int Run(const std::string &mode, size_t nPages) {
    if (mode == "baseline" || mode == "job") {
        qvbench::PageStreams();
        if (mode == "baseline") {
            qvbench::StreamCutter cutter(nPages, kBuffer);
            size_t cb = 0, total = 0;
            while (cutter.Next(&cb)) total += cb;
            std::printf("stream bytes %zu\n", total);
            return 0;
        }
        qvbench::JobStats stats = qvbench::RunJob(nPages, kBuffer, false);
        std::printf("raw bytes %llu, file bytes %llu, write calls %ld, WritePort calls %ld\n",
                    (unsigned long long)stats.rawBytes, (unsigned long long)stats.fileBytes,
                    stats.writeCalls, stats.writePortCalls);
        return stats.bOk ? 0 : 1;
    }
    if (mode == "runs") {
        std::printf("raw bytes %llu, runs %llu\n", (unsigned long long)qvbench::RawBytes(nPages),
                    (unsigned long long)qvbench::CodedRuns(nPages));
        return 0;
    }
    if (mode == "coderbase") return 0;
    if (mode == "coder") {
        std::printf("coded bytes %llu\n", (unsigned long long)qvbench::RunCoder());
        return 0;
    }
    if (mode == "peak") {
        // One short job first, so that both runs start from a warm heap.
        qvbench::PageStreams();
        qvbench::RunJob(1, kBuffer, false);
        bool bReset = qvbench::ResetPeakRss();
        long before = qvbench::CurrentRssKb();
        qvbench::JobStats stats = qvbench::RunJob(nPages, kBuffer, true);
        std::printf(
            "pages %zu: peak live heap blocks %ld, peak heap bytes %llu, "
            "RSS before %ld kB, peak RSS %ld kB%s\n",
            nPages, stats.peakLiveBlocks, (unsigned long long)stats.peakHeapBytes, before,
            qvbench::PeakRssKb(), bReset ? "" : " (peak not reset)");
        return stats.bOk ? 0 : 1;
    }
    return Usage();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return Usage();
    const std::string mode = argv[1];
    const size_t nPages = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 11;
    if (nPages == 0) return Usage();

    qvbench::Pages();
    qvbench::StartMonitor();
    int rc = Run(mode, nPages);
    qvbench::StopMonitor();
    return rc;
}
