// The DOS-device check of OpenPort on the real platform, where Wine allows it:
// only a 64-bit process may define names of 7 or more characters (a 32-bit one
// crashes), Wine keeps one definition per name, and some Wine builds do not
// show a new definition to QueryDosDeviceW at all; the redirection with its
// stacked definitions is covered by the native suite.
#include <gtest/gtest.h>

#include <string>

#include "host_support.h"

using namespace qvhost;

namespace {

bool Defined(const wchar_t *pName) {
    wchar_t targets[1024] = {};
    return QueryDosDeviceW(pName, targets, 1024) != 0;
}

class DosDevice : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(s.table, nullptr);
        StubReset();
        ASSERT_FALSE(Defined(L"KZPORT"));
    }
    // Defines the port's DOS device, where Wine lets the check run on it.
    void DefinePortDevice(DWORD dwFlags, const wchar_t *pTarget) {
        if (sizeof(void *) == 4)
            GTEST_SKIP() << "Wine: DefineDosDeviceW with a name of 7 or more characters "
                            "(\"NONSPOOLED_KZPORT\") crashes a 32-bit process; the native suite "
                            "covers the check";
        bDefined = true;
        ASSERT_TRUE(DefineDosDeviceW(dwFlags, L"KZPORT", pTarget));
        if (!Defined(L"KZPORT"))
            GTEST_SKIP() << "Wine: DefineDosDeviceW reports success, but QueryDosDeviceW does not "
                            "see the definition; the native suite covers the check";
    }
    void TearDown() override {
        if (!bDefined) return;
        for (int i = 0; i < 4; ++i) DefineDosDeviceW(DDD_REMOVE_DEFINITION, L"KZPORT", nullptr);
        DefineDosDeviceW(DDD_REMOVE_DEFINITION, L"NONSPOOLED_KZPORT", nullptr);
    }
    bool bDefined = false;
    MonitorSession s;
};

}  // namespace

TEST_F(DosDevice, NoDeviceOfThePortsName) {
    ClearTraces();
    HANDLE h = s.OpenPort(L"kzport");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h, s.Mon()->pIniPort);
    EXPECT_TRUE(HasTrace("bRet = TRUE"));
    EXPECT_EQ(s.Mon()->pIniPort->Status, 0u);
    EXPECT_EQ(s.Mon()->pIniPort->pDeviceName, nullptr);
    EXPECT_TRUE(StubCalls().empty()) << "no impersonation change without a device";
    s.table->pfnClosePort(h);
}

// A device whose only target is the spooler's pipe for the port has nothing
// to redirect to: the open fails and the second name is gone again.
TEST_F(DosDevice, OnlyTheSpoolersPipe) {
    DefinePortDevice(DDD_RAW_TARGET_PATH, L"\\Device\\NamedPipe\\Spooler\\KZPORT");
    if (IsSkipped() || HasFatalFailure()) return;
    ClearTraces();
    EXPECT_EQ(s.OpenPort(L"KZPORT"), nullptr);
    EXPECT_TRUE(HasTrace("ValidateDosDevicePort"));
    EXPECT_FALSE(Defined(L"NONSPOOLED_KZPORT"));
    EXPECT_EQ(s.Mon()->pIniPort->hFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(s.Mon()->pIniPort->Status & PORT_DOSDEV, 0u);
    EXPECT_EQ(StubCalls(),
              (std::vector<std::wstring>{L"RevertToPrinterSelf", L"ImpersonatePrinterClient"}));
}

// A device with a real target: the second name reaches it, the device is
// opened and closed again, the second name is removed, and the record keeps
// the first target.
TEST_F(DosDevice, RedirectedToARealDevice) {
    DefinePortDevice(DDD_RAW_TARGET_PATH, L"\\Device\\Null");
    if (IsSkipped() || HasFatalFailure()) return;
    HANDLE hProbe =
        CreateFileW(L"\\\\.\\KZPORT", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hProbe == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "Wine cannot open a raw DOS device target here (error " << GetLastError()
                     << "); the native suite covers the redirection";
    CloseHandle(hProbe);

    HANDLE h = s.OpenPort(L"KZPORT");
    ASSERT_NE(h, nullptr) << GetLastError();
    EXPECT_NE(s.Mon()->pIniPort->Status & PORT_DOSDEV, 0u);
    EXPECT_EQ(s.Mon()->pIniPort->hFile, INVALID_HANDLE_VALUE);
    ASSERT_NE(s.Mon()->pIniPort->pDeviceName, nullptr);
    EXPECT_STREQ(s.Mon()->pIniPort->pDeviceName, L"\\Device\\Null");
    EXPECT_FALSE(Defined(L"NONSPOOLED_KZPORT"));
    EXPECT_EQ(StubCalls(),
              (std::vector<std::wstring>{L"RevertToPrinterSelf", L"ImpersonatePrinterClient"}));
    s.table->pfnClosePort(h);
    EXPECT_EQ(s.Mon()->pIniPort->pDeviceName, nullptr);
}
