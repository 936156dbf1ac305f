// Fixtures for tests of the monitor on the native Win32 surface.
//
//   class MyTest : public PlatformTest {};  // a clean world, no monitor yet
//   class MyTest : public MonitorTest {};   // a clean world with a started monitor
//
// PlatformTest, per test:
//   - SetUp: qvplat::Reset(), a fresh temporary root folder (qvplat::SetRoot;
//     `root` holds its host path), and the library attached once per process:
//     DllEntryPoint(TestModule(), DLL_PROCESS_ATTACH) runs before the first test
//     and never again (the monitor lock is made there and lives to the end).
//   - TearDown: checks that every heap block allocated during the test was
//     freed (set bCheckLeaks = false in a test that must leave some), then
//     resets the surface and removes the root folder.
//
// MonitorTest adds a monitor started as the local spooler starts it:
// InitializePrintMonitor2 with bLocal TRUE, giving pMonitor2 (the table),
// hMonitor and pIniLocalMon (the monitor record, one "KZPORT" port). The
// start's traces are cleared, so a test sees only its own. TearDown calls
// LcmShutdown unless the test did it through ShutdownMonitor().
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control.h"
#include "localmon/localmon.h"

// The module handle passed to DllEntryPoint.
HINSTANCE TestModule();

// The traces that the one process attach wrote ("Load Lib", "LocalMonInit").
const std::vector<std::u16string> &AttachTraces();

// Attaches the library if that has not happened in this process yet.
void AttachLibraryOnce();

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string root;         // host folder behind C:\ and the rest
    bool bCheckLeaks = true;  // TearDown checks qvplat::LiveAllocations()

private:
    long liveAtStart = 0;
};

class MonitorTest : public PlatformTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Shuts the monitor down now (LcmShutdown); TearDown then leaves it alone.
    void ShutdownMonitor();

    MONITORINIT init{};
    LPMONITOR2 pMonitor2 = nullptr;
    HANDLE hMonitor = nullptr;
    IniLocalMon *pIniLocalMon = nullptr;
};
