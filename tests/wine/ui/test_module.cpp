// qvmui.dll's table, and calls it refuses before any window or request.
#include <gtest/gtest.h>

#include <string>

#include "ui_support.h"

using namespace qvui;

// Each case runs in a UiCall of its own, so a window that did come up would show as a call that
// does not finish, and the destructor would close it.
TEST(UiModule, TheTableAndTheCallsItRefuses) {
    const MONITORUI *pTable = UiTable();
    ASSERT_NE(pTable, nullptr);
    EXPECT_EQ(pTable->dwMonitorUISize, sizeof(MONITORUI));
    ASSERT_NE(pTable->pfnAddPortUI, nullptr);
    ASSERT_NE(pTable->pfnConfigurePortUI, nullptr);
    ASSERT_NE(pTable->pfnDeletePortUI, nullptr);

    // 300 characters, expected to be refused both as a port name and as a server name.
    std::wstring longName(300, L'K');
    struct Case {
        const char *pWhat;
        std::function<BOOL(HWND)> fn;
    } cases[] = {
        {"configure, no port",
         [&](HWND h) { return pTable->pfnConfigurePortUI(nullptr, h, nullptr); }},
        {"configure, empty port",
         [&](HWND h) { return pTable->pfnConfigurePortUI(nullptr, h, L""); }},
        {"configure, long port",
         [&](HWND h) { return pTable->pfnConfigurePortUI(nullptr, h, longName.c_str()); }},
        {"configure, long server",
         [&](HWND h) { return pTable->pfnConfigurePortUI(longName.c_str(), h, kPortName); }},
        {"delete, no port", [&](HWND h) { return pTable->pfnDeletePortUI(nullptr, h, nullptr); }},
        {"delete, long port",
         [&](HWND h) { return pTable->pfnDeletePortUI(nullptr, h, longName.c_str()); }},
        {"add, no monitor",
         [&](HWND h) {
             // A non-null marker makes the clearing visible. If the call succeeds or leaves the
             // marker in place, the lambda returns TRUE and the case fails.
             PWSTR pOut = reinterpret_cast<PWSTR>(1);
             BOOL b = pTable->pfnAddPortUI(nullptr, h, nullptr, &pOut);
             return b || pOut != nullptr;  // the out pointer is cleared
         }},
    };
    for (const Case &c : cases) {
        // UiCall sets the last error to 0 before it runs fn, so the code checked below cannot be
        // left over from an earlier case.
        UiCall call(c.fn);
        ASSERT_TRUE(call.Finished()) << c.pWhat;  // no window came up
        EXPECT_FALSE(call.Result()) << c.pWhat;
        EXPECT_EQ(call.Error(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.pWhat;
    }
}
