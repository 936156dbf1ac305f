// Whole jobs through the monitor's entry points, the line coder alone on a
// port's file, and the process's memory figures.
#include <malloc.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "bench_support.h"
#include "control.h"
#include "localmon/localmon.h"

namespace qvbench {

namespace {

// Shares one monitor, kept in a function-local static, between whole jobs and the bare coder.
// RunJob and RunCoder both call StartMonitor first, so a caller may begin with either. RunJob
// plays the spooler: it registers a job, feeds the port from StreamCutter and turns running
// counters into figures for that job. RunCoder bypasses the entry points and hands rows straight
// to EncodeLine.
const char16_t kPrinter[] = u"Quorvan Fax";
// A document name of this form names the file after it, so every job
// replaces the same file instead of making a new time-named one.
const char16_t kDocument[] = u"CP000001";

struct Monitor {
    std::string root;
    HANDLE hMonitor = nullptr;
    LPMONITOR2 pMonitor2 = nullptr;
    DWORD jobId = 0;
    // The monitor is shut down by StopMonitor, while the platform still
    // stands; at exit only the folder is left to remove.
    ~Monitor() {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
};

Monitor &TheMonitor() {
    static Monitor monitor;
    return monitor;
}

// Blocks that malloc serves through mmap are missing from uordblks, so hblkhd is added to count
// large buffers too.
uint64_t HeapInUse() {
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// The colon test makes the key match as a whole. For VmRSS, a line "VmRSS:    5120 kB" gives 5120,
// as atol skips the blanks and stops at the unit. The result is -1 when no line has the key.
long StatusKb(const char *key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t n = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') {
            return std::atol(line.c_str() + n + 1);
        }
    }
    return -1;
}

}  // namespace

void StartMonitor() {
    Monitor &m = TheMonitor();
    if (m.pMonitor2) return;
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvbench-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        std::fprintf(stderr, "qvbench: cannot make a temporary folder\n");
        std::exit(2);
    }
    m.root = buffer.data();
    qvplat::SetRoot(m.root);
    qvplat::Reset();
    // Nobody reads the traces, as in normal use: the monitor makes none.
    qvplat::SetDebugOutputListener(false);
    qvplat::AddPrinter(kPrinter);
    static char moduleTag;
    DllEntryPoint(reinterpret_cast<HINSTANCE>(&moduleTag), DLL_PROCESS_ATTACH, nullptr);
    MONITORINIT init{};
    init.cbSize = sizeof(init);
    init.bLocal = TRUE;
    m.pMonitor2 = InitializePrintMonitor2(&init, &m.hMonitor);
    if (!m.pMonitor2) {
        std::fprintf(stderr, "qvbench: the monitor did not start\n");
        std::exit(2);
    }
    qvplat::ClearTraces();
}

void StopMonitor() {
    Monitor &m = TheMonitor();
    if (!m.pMonitor2) return;
    m.pMonitor2->pfnShutdown(m.hMonitor);
    m.pMonitor2 = nullptr;
    m.hMonitor = nullptr;
}

std::string RootFolder() { return TheMonitor().root; }

JobStats RunJob(size_t nPages, size_t cbBuffer, bool bPeaks) {
    StartMonitor();
    Monitor &m = TheMonitor();
    JobStats stats;
    stats.pages = nPages;
    stats.rawBytes = RawBytes(nPages);

    auto sample = [&]() {
        // The platform keeps every trace for the tests; on Windows they go
        // to the debugger. Dropping them keeps the sink out of the figures.
        qvplat::ClearTraces();
        if (!bPeaks) return;
        stats.peakLiveBlocks = std::max(stats.peakLiveBlocks, qvplat::LiveAllocations());
        stats.peakHeapBytes = std::max(stats.peakHeapBytes, HeapInUse());
    };

    qvplat::JobScript job;
    job.document = kDocument;
    job.dmYResolution = 196;
    DWORD jobId = ++m.jobId;
    qvplat::SetJob(kPrinter, jobId, job);

    long writesBefore = qvplat::WriteCalls();
    long seeksBefore = qvplat::SeekCalls();
    sample();

    std::u16string portName(PORT_NAME);
    std::u16string printer(kPrinter);
    HANDLE hPort = nullptr;
    if (!m.pMonitor2->pfnOpenPort(m.hMonitor, portName.data(), &hPort)) return stats;
    sample();
    if (!m.pMonitor2->pfnStartDocPort(hPort, printer.data(), jobId, 1, nullptr)) {
        m.pMonitor2->pfnClosePort(hPort);
        return stats;
    }
    sample();

    StreamCutter cutter(nPages, cbBuffer);
    size_t cb = 0;
    while (const uint8_t *p = cutter.Next(&cb)) {
        DWORD cbWritten = 0;
        m.pMonitor2->pfnWritePort(hPort, const_cast<LPBYTE>(p), static_cast<DWORD>(cb), &cbWritten);
        ++stats.writePortCalls;
        sample();
    }
    IniPort *pIniPort = static_cast<IniPort *>(hPort);
    stats.fileBytes = pIniPort->Fax.dwFilePos;
    DWORD dwWriteError = pIniPort->Out.dwWriteError;
    m.pMonitor2->pfnEndDocPort(hPort);
    sample();
    m.pMonitor2->pfnClosePort(hPort);
    sample();

    stats.writeCalls = qvplat::WriteCalls() - writesBefore;
    stats.seekCalls = qvplat::SeekCalls() - seeksBefore;
    stats.bOk = dwWriteError == 0 && pIniPort->Fax.cPages == nPages;
    return stats;
}

uint64_t RunCoder() {
    StartMonitor();
    std::unique_ptr<IniPort> port(new IniPort());
    IniPort *pPort = port.get();
    // The name maps to drive_c/coder.bin under the monitor's root, so StartMonitor has to come
    // first. CREATE_ALWAYS empties the file, so repeated runs do not pile up.
    pPort->hFile = CreateFileW(u"C:\\coder.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (pPort->hFile == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "qvbench: cannot create the coder's file\n");
        std::exit(2);
    }
    for (const qvstream::Page &page : Pages()) {
        for (const qvstream::Row &row : page.rows) {
            // The position is advanced here by hand: rows coded in 30 and 45 bytes leave dwFilePos
            // at 75.
            DWORD cb = EncodeLine(&pPort->Fax, &pPort->Out, pPort->hFile, row.data(),
                                  static_cast<LONG>(row.size()));
            pPort->Fax.dwFilePos += cb;
        }
    }
    // Output still waiting in Out has to be written while the handle is open.
    FaxOutFlush(&pPort->Out, pPort->hFile);
    CloseHandle(pPort->hFile);
    return pPort->Fax.dwFilePos;
}

long CurrentRssKb() { return StatusKb("VmRSS"); }
long PeakRssKb() { return StatusKb("VmHWM"); }

// Writing 5 to clear_refs sets VmHWM back to the current resident size. stdio buffers the text, so
// a refused write may show only at fclose; both results therefore count.
bool ResetPeakRss() {
    std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    bool bOk = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && bOk;
}

}  // namespace qvbench
