/*
 * Builds and clears the world a test runs in: PlatformTest resets the platform, gives it a
 * temporary root folder and compares live heap blocks at the end, and MonitorTest starts a monitor
 * on top of that. The library is attached once per process, and its traces are copied aside
 * because SetUp clears the list.
 */
#include "monitor_fixture.h"

#include "temp_folder.h"

namespace {
char moduleTag;  // its address is the test module handle
std::vector<std::u16string> attachTraces;
bool bAttached = false;
}  // namespace

HINSTANCE TestModule() { return reinterpret_cast<HINSTANCE>(&moduleTag); }

const std::vector<std::u16string> &AttachTraces() {
    AttachLibraryOnce();
    return attachTraces;
}

void AttachLibraryOnce() {
    if (bAttached) return;
    bAttached = true;
    std::vector<std::u16string> before = qvplat::Traces();
    DllEntryPoint(TestModule(), DLL_PROCESS_ATTACH, nullptr);
    std::vector<std::u16string> after = qvplat::Traces();
    // Keeps only what the attach added: with 2 traces before and 5 after, the last 3.
    attachTraces.assign(after.begin() + static_cast<long>(before.size()), after.end());
}

void PlatformTest::SetUp() {
    qvplat::Reset();
    root = MakeTempFolder("qvmon-test");
    ASSERT_FALSE(root.empty()) << "cannot make a temporary folder";
    qvplat::SetRoot(root);
    AttachLibraryOnce();
    qvplat::ClearTraces();
    // Counted after the attach, so blocks it leaves allocated are not reported as leaks.
    liveAtStart = qvplat::LiveAllocations();
}

void PlatformTest::TearDown() {
    if (bCheckLeaks) {
        EXPECT_EQ(qvplat::LiveAllocations(), liveAtStart)
            << "heap blocks allocated during the test were not freed";
    }
    qvplat::Reset();
    RemoveFolder(root);
}

void MonitorTest::SetUp() {
    PlatformTest::SetUp();
    if (HasFatalFailure()) return;
    init.cbSize = sizeof(init);
    init.bLocal = TRUE;
    pMonitor2 = InitializePrintMonitor2(&init, &hMonitor);
    ASSERT_NE(pMonitor2, nullptr) << "the monitor did not start";
    pIniLocalMon = static_cast<IniLocalMon *>(hMonitor);
    qvplat::ClearTraces();
}

void MonitorTest::ShutdownMonitor() {
    if (!hMonitor) return;
    LcmShutdown(hMonitor);
    hMonitor = nullptr;
    pIniLocalMon = nullptr;
}

void MonitorTest::TearDown() {
    ShutdownMonitor();
    PlatformTest::TearDown();
}
