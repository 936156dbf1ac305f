// The benchmarks, side by side in one run: the line coder alone against
// libtiff's encoder on the same rows, whole jobs through the entry points,
// write calls per page and the peak memory of a short and a long job. A
// summary with the ratios follows the table.
//
//   build/bench/bench/qvbench [--benchmark_repetitions=N] [other Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench_support.h"

namespace {

constexpr size_t kBuffer = 4096;  // bytes a WritePort call gets
constexpr size_t kLongJob = 100;  // pages of the long job of the memory figures

using benchmark::Counter;

void BM_CoderOurs(benchmark::State &state) {
    const uint64_t raw = qvbench::RawBytes(qvbench::Pages().size());
    uint64_t coded = 0;
    for (auto _ : state) coded = qvbench::RunCoder();
    state.counters["MB/s"] =
        Counter(double(raw) * double(state.iterations()) / 1e6, Counter::kIsRate);
    state.counters["coded_kB"] = double(coded) / 1024;
}

void BM_CoderLibtiff(benchmark::State &state) {
    const uint64_t raw = qvbench::RawBytes(qvbench::Pages().size());
    const std::string path = qvbench::RootFolder() + "/libtiff.tif";
    uint64_t size = 0;
    for (auto _ : state) size = qvbench::RunLibtiff(path);
    state.counters["MB/s"] =
        Counter(double(raw) * double(state.iterations()) / 1e6, Counter::kIsRate);
    state.counters["file_kB"] = double(size) / 1024;
}

void BM_Job(benchmark::State &state) {
    const size_t nPages = static_cast<size_t>(state.range(0));
    qvbench::JobStats stats;
    for (auto _ : state) {
        stats = qvbench::RunJob(nPages, kBuffer, false);
        if (!stats.bOk) state.SkipWithError("the job failed");
    }
    const double n = double(state.iterations());
    state.counters["MB/s"] = Counter(double(stats.rawBytes) * n / 1e6, Counter::kIsRate);
    state.counters["pages/s"] = Counter(double(nPages) * n, Counter::kIsRate);
    state.counters["writes/page"] = double(stats.writeCalls) / double(nPages);
    state.counters["WritePort/page"] = double(stats.writePortCalls) / double(nPages);
    state.counters["seeks/page"] = double(stats.seekCalls) / double(nPages);
}

void BM_JobMemory(benchmark::State &state) {
    const size_t nPages = static_cast<size_t>(state.range(0));
    qvbench::JobStats stats;
    long rssGrowth = -1;
    for (auto _ : state) {
        bool bReset = qvbench::ResetPeakRss();
        long before = qvbench::CurrentRssKb();
        stats = qvbench::RunJob(nPages, kBuffer, true);
        if (bReset) rssGrowth = qvbench::PeakRssKb() - before;
        if (!stats.bOk) state.SkipWithError("the job failed");
    }
    state.counters["peak_live_blocks"] = double(stats.peakLiveBlocks);
    state.counters["peak_heap_B"] = double(stats.peakHeapBytes);
    state.counters["peak_rss_growth_kB"] = double(rssGrowth);
    state.counters["writes/page"] = double(stats.writeCalls) / double(nPages);
}

BENCHMARK(BM_CoderOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CoderLibtiff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Job)->Arg(11)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JobMemory)
    ->Arg(1)
    ->Arg(kLongJob)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Keeps the runs for the summary while the console shows them as usual, in
// colour only on a terminal (never colour codes into a file or a pipe).
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred) continue;
            // With repetitions, the median stands for the benchmark.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            // Keyed by function and arguments, without the run's options.
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            if (run.run_type == Run::RT_Iteration && byName.count(name) &&
                byName[name].run_type == Run::RT_Aggregate)
                continue;
            byName[name] = run;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Run> byName;
};

double CounterOf(const Collector &c, const std::string &name, const std::string &counter) {
    auto it = c.byName.find(name);
    if (it == c.byName.end()) return -1;
    auto ct = it->second.counters.find(counter);
    return ct == it->second.counters.end() ? -1 : double(ct->second);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // Everything the timed regions must not include: the pages decoded, the
    // stream made, the monitor started and one job run to warm the heap.
    qvbench::Pages();
    qvbench::PageStreams();
    qvbench::StartMonitor();
    qvbench::RunJob(1, kBuffer, false);

    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    const double ours = CounterOf(collector, "BM_CoderOurs", "MB/s");
    const double libtiff = CounterOf(collector, "BM_CoderLibtiff", "MB/s");
    const std::string job = "BM_Job/11";
    const std::string shortJob = "BM_JobMemory/1";
    const std::string longJob = "BM_JobMemory/" + std::to_string(kLongJob);
    std::printf("\nSummary (%zu pages, %.1f MB of raw raster, WritePort buffers of %zu bytes)\n",
                qvbench::Pages().size(), double(qvbench::RawBytes(qvbench::Pages().size())) / 1e6,
                kBuffer);
    if (ours > 0 && libtiff > 0) {
        std::printf(
            "  line coder alone:   ours %.0f MB/s, libtiff %.0f MB/s: ours is %.1f times as fast\n",
            ours, libtiff, ours / libtiff);
    }
    if (CounterOf(collector, job, "MB/s") > 0) {
        std::printf(
            "  whole job:          %.0f MB/s of raw raster, %.0f pages/s (%.1f times libtiff's "
            "encoder alone)\n",
            CounterOf(collector, job, "MB/s"), CounterOf(collector, job, "pages/s"),
            libtiff > 0 ? CounterOf(collector, job, "MB/s") / libtiff : 0.0);
        std::printf(
            "  write calls:        %.1f file writes per page, for %.1f WritePort calls per page\n",
            CounterOf(collector, job, "writes/page"), CounterOf(collector, job, "WritePort/page"));
    }
    for (const std::string &name : {shortJob, longJob}) {
        if (CounterOf(collector, name, "peak_live_blocks") < 0) continue;
        std::printf(
            "  peak memory, %s: %.0f heap blocks, %.0f heap bytes (the monitor's), "
            "resident memory grown by %.0f kB (the whole process's)\n",
            name.c_str(), CounterOf(collector, name, "peak_live_blocks"),
            CounterOf(collector, name, "peak_heap_B"),
            CounterOf(collector, name, "peak_rss_growth_kB"));
    }
    qvbench::StopMonitor();
    benchmark::Shutdown();
    return 0;
}
