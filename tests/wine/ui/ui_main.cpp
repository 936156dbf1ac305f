// The UI host program: GoogleTest over qvmui.dll as installed by qvmonctl
// into a Wine prefix whose windows go to a virtual screen, with Wine's own
// spooler routing the module's transceive requests to the installed monitor.
#include <gtest/gtest.h>

#include "ui_support.h"

using namespace qvui;

namespace {

class InstalledMonitor : public testing::Environment {
public:
    void SetUp() override {
        // The run's language is the system's: the dialogs take theirs from it.
        ASSERT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()),
                  RunIsChinese() ? LANG_CHINESE : LANG_ENGLISH);
        std::string out;
        std::wstring ctl = L"\"" + HostDir() + L"\\..\\qvmonctl.exe\"";
        int code = RunProgram(ctl + L" install", &out);
        ASSERT_EQ(code, 0) << out;
        // Wine's spooler routes ",XcvPort KZPORT" and port handles only when
        // the monitor's key lists the port.
        std::wstring key = std::wstring(L"System\\CurrentControlSet\\Control\\Print\\Monitors\\") +
                           kMonitorName + L"\\Ports\\" + kPortName;
        HKEY hKey = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &hKey, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(hKey);
        ASSERT_NE(MonitorXcv(), nullptr)
            << "the spooler gives no handle on the monitor: " << GetLastError();
        ASSERT_NE(UiTable(), nullptr) << "qvmui.dll not in the system folder";
    }
};

}  // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new InstalledMonitor);
    return RUN_ALL_TESTS();
}
