// The world the fuzz targets run the monitor in: the native Win32 surface
// with a temporary root folder behind every Windows path, the library
// attached once per process, and a monitor started afresh for every input
// and shut down after it.
//
// Every input must leave the world as it found it: no heap block of the
// monitor's, no kernel handle and no printer handle may outlive it. A broken
// rule aborts the process, which libFuzzer reports as a crash with the input
// that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "control.h"
#include "localmon/localmon.h"

namespace qvfuzz {

// Reports what went wrong and aborts.
[[noreturn]] void Fail(const std::string &what);
inline void Check(bool bOk, const char *what) {
    if (!bOk) Fail(what);
}

// A started monitor on a clean world (qvplat::Reset, traces off the record).
class Monitor {
public:
    Monitor();
    ~Monitor();  // shuts the monitor down and checks the world is clean again
    Monitor(const Monitor &) = delete;
    Monitor &operator=(const Monitor &) = delete;

    LPMONITOR2 pMonitor2 = nullptr;
    HANDLE hMonitor = nullptr;
    IniLocalMon *pIniLocalMon = nullptr;

private:
    MONITORINIT init{};
};

// The host folder behind C:\ and the rest.
const std::string &Root();

// How many "KZPORT" records the monitor's list holds; aborts on any other name.
size_t PortCount(const IniLocalMon *pIniLocalMon);

}  // namespace qvfuzz
