// A started monitor with transceive handles, opened and driven through the
// table's Xcv slots as the spooler does. Handles opened with Open() are
// closed at TearDown.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "monitor_fixture.h"

// The bytes of a UTF-16 string with its terminator, as a client sends it.
inline std::vector<unsigned char> WideInput(const std::u16string &text) {
    std::vector<unsigned char> bytes((text.size() + 1) * sizeof(WCHAR));
    std::memcpy(bytes.data(), text.c_str(), bytes.size());
    return bytes;
}

class XcvTest : public MonitorTest {
protected:
    static constexpr DWORD kUnset = 0xCDCDCDCD;

    HANDLE Open(const std::u16string &object, ACCESS_MASK access = SERVER_ACCESS_ADMINISTER) {
        HANDLE h = nullptr;
        EXPECT_TRUE(pMonitor2->pfnXcvOpenPort(hMonitor, object.c_str(), access, &h));
        if (h) handles.push_back(h);
        return h;
    }

    void Close(HANDLE h) {
        EXPECT_TRUE(pMonitor2->pfnXcvClosePort(h));
        for (auto it = handles.begin(); it != handles.end(); ++it)
            if (*it == h) {
                handles.erase(it);
                break;
            }
    }

    // One command; `needed` receives the needed size (kUnset when not written).
    DWORD Data(HANDLE h, const std::u16string &command, const void *in, DWORD cbIn, void *out,
               DWORD cbOut) {
        needed = kUnset;
        return pMonitor2->pfnXcvDataPort(h, command.c_str(),
                                         static_cast<PBYTE>(const_cast<void *>(in)), cbIn,
                                         static_cast<PBYTE>(out), cbOut, &needed);
    }

    // A command with a string input and no output.
    DWORD Send(HANDLE h, const std::u16string &command, const std::u16string &text) {
        std::vector<unsigned char> in = WideInput(text);
        return Data(h, command, in.data(), static_cast<DWORD>(in.size()), nullptr, 0);
    }

    // A command with a string input and a DWORD output (kUnset when not written).
    DWORD Ask(HANDLE h, const std::u16string &command, const std::u16string &text, DWORD *pValue) {
        std::vector<unsigned char> in = WideInput(text);
        *pValue = kUnset;
        return Data(h, command, in.data(), static_cast<DWORD>(in.size()), pValue, sizeof(DWORD));
    }

    size_t PortCount() const {
        size_t n = 0;
        for (IniPort *p = pIniLocalMon->pIniPort; p; p = p->pNext) ++n;
        return n;
    }

    void TearDown() override {
        for (HANDLE h : handles) pMonitor2->pfnXcvClosePort(h);
        handles.clear();
        MonitorTest::TearDown();
    }

    DWORD needed = kUnset;
    std::vector<HANDLE> handles;
};
