/*
 * Sets up and tears down what a fuzz input runs in. The first use of TheProcess makes the root
 * folder and attaches the library, and later inputs share both. Each Monitor then resets the
 * platform and starts the monitor on it; its destructor shuts down first and counts leftovers
 * after, since live blocks and handles are normal until then.
 */
#include "fuzz_world.h"

#include <stdlib.h>

#include <cstdio>
#include <vector>

namespace qvfuzz {

namespace {

char moduleTag;  // its address is the module handle

std::string MakeRoot() {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvmon-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) Fail("cannot make a temporary folder");
    return buffer.data();
}

// The process-wide part: the root folder and the one process attach.
struct Process {
    Process() : root(MakeRoot()) {
        qvplat::SetRoot(root);
        DllEntryPoint(reinterpret_cast<HINSTANCE>(&moduleTag), DLL_PROCESS_ATTACH, nullptr);
    }
    // Runs at normal exit; abort() in Fail skips static destructors, so a failed run leaves its
    // folder behind.
    ~Process() {
        std::string command = "rm -rf '" + root + "'";
        if (system(command.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", root.c_str());
    }
    std::string root;
};

Process &TheProcess() {
    static Process process;
    return process;
}

}  // namespace

void Fail(const std::string &what) {
    std::fprintf(stderr, "qvmon fuzz: %s\n", what.c_str());
    std::fflush(stderr);
    abort();
}

const std::string &Root() { return TheProcess().root; }

Monitor::Monitor() {
    TheProcess();
    qvplat::Reset();
    init.cbSize = sizeof(init);
    init.bLocal = TRUE;
    pMonitor2 = InitializePrintMonitor2(&init, &hMonitor);
    Check(pMonitor2 != nullptr, "the monitor did not start");
    pIniLocalMon = static_cast<IniLocalMon *>(hMonitor);
}

Monitor::~Monitor() {
    // Failures still armed by the input must not hit the shutdown.
    qvplat::ClearFailures();
    LcmShutdown(hMonitor);
    Check(qvplat::LiveAllocations() == 0, "heap blocks outlived the monitor");
    Check(qvplat::OpenHandles() == 0, "kernel handles left open");
    Check(qvplat::OpenPrinterHandles() == 0, "printer handles left open");
    qvplat::ClearTraces();
}

size_t PortCount(const IniLocalMon *pIniLocalMon) {
    size_t n = 0;
    for (const IniPort *p = pIniLocalMon->pIniPort; p != nullptr; p = p->pNext) {
        Check(qvplat::U8(p->pName) == "KZPORT", "a port record of another name");
        Check(p->dwSignature == IPO_SIGNATURE, "a port record without its signature");
        ++n;
    }
    return n;
}

}  // namespace qvfuzz
