// OpenPort and LcmClosePort through the MONITOR2 table, with the DOS device
// check: stacked definitions, the walk past the spooler's pipe, the second
// name made in the spooler's own context, the device opened and closed again.
#include "job_fixture.h"

namespace {
const std::u16string kPipe = u"\\Device\\NamedPipe\\Spooler\\KZPORT";
const std::u16string kDevice = u"\\Device\\Parallel7";
}  // namespace

class OpenPortTest : public JobTest {
protected:
    BOOL Open(const std::u16string &name, HANDLE *phPort) {
        std::u16string copy = name;
        *phPort = nullptr;
        return pMonitor2->pfnOpenPort(hMonitor, copy.data(), phPort);
    }
};

TEST_F(OpenPortTest, PortWithoutDosDeviceOpensAsItIs) {
    HANDLE hPort;
    ASSERT_TRUE(Open(u"KZPORT", &hPort));
    IniPort *pIniPort = pIniLocalMon->pIniPort;
    EXPECT_EQ(hPort, pIniPort);
    EXPECT_EQ(qvplat::Traces(),
              (std::vector<std::u16string>{u"In OpenPort", u"ValidateDosDevicePort", u"KZPORT",
                                           u"KZPORT", u"bRet = TRUE"}));
    EXPECT_EQ(pIniPort->hFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(pIniPort->Status, 0u);
    EXPECT_EQ(pIniPort->pDeviceName, nullptr);
    EXPECT_EQ(pIniPort->cOpens, 1);
    EXPECT_TRUE(qvplat::DefineCalls().empty());

    // Another case of the name finds the same record.
    HANDLE hSecond;
    ASSERT_TRUE(Open(u"kzPort", &hSecond));
    EXPECT_EQ(hSecond, hPort);
    EXPECT_EQ(pIniPort->cOpens, 2);
    EXPECT_TRUE(LcmClosePort(hSecond));
    EXPECT_TRUE(LcmClosePort(hPort));
    EXPECT_EQ(pIniPort->cOpens, 0);
}

TEST_F(OpenPortTest, NamesThatAreNotTheMonitorsFail) {
    struct Case {
        const char16_t *name;
        DWORD dwError;  // expected error, or 0xFFFF when none is set
    } cases[] = {{u"FILE:", ERROR_INVALID_NAME}, {u"file:", ERROR_INVALID_NAME},
                 {u"FiLe:", ERROR_INVALID_NAME}, {u"LPT1:", 0xFFFF},
                 {u"KZPORT2", 0xFFFF},           {u"", 0xFFFF},
                 {u"KZ\u00ADPORT", 0xFFFF},      {u"kzport\uFEFF", 0xFFFF}};
    for (const Case &c : cases) {
        SCOPED_TRACE(qvplat::U8(c.name));
        SetLastError(0xFFFF);
        HANDLE hPort;
        EXPECT_FALSE(Open(c.name, &hPort));
        EXPECT_EQ(GetLastError(), c.dwError);
        EXPECT_EQ(hPort, nullptr);
    }
    EXPECT_EQ(pIniLocalMon->pIniPort->pNext, nullptr);
    EXPECT_EQ(pIniLocalMon->pIniPort->cOpens, 0);
}

TEST_F(OpenPortTest, RedirectsPastTheSpoolerPipeToTheRealDevice) {
    // KZPORT is a DOS device whose newest target is the spooler's pipe and
    // whose older one is the real device; NONSPOOLED_KZPORT already has two
    // definitions of its own.
    qvplat::DefineDevice(u"KZPORT", kDevice);
    qvplat::DefineDevice(u"KZPORT", kPipe);
    qvplat::DefineDevice(u"NONSPOOLED_KZPORT", u"\\Device\\Older");
    qvplat::DefineDevice(u"NONSPOOLED_KZPORT", u"\\Device\\Old");
    qvplat::RegisterDevice(kDevice, qvplat::Device{});

    HANDLE hPort;
    ASSERT_TRUE(Open(u"KZPORT", &hPort));
    IniPort *pIniPort = static_cast<IniPort *>(hPort);
    EXPECT_TRUE(pIniPort->Status & PORT_DOSDEV);
    EXPECT_EQ(pIniPort->hFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(qvplat::U8(pIniPort->pDeviceName), qvplat::U8(kPipe));  // the first target
    EXPECT_EQ(qvplat::DeviceHandlesOpen(), 0);

    // Remove-then-define in the spooler's context, then the open's removal.
    std::vector<qvplat::DefineCall> calls = qvplat::DefineCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].dwFlags, (DWORD)DDD_REMOVE_DEFINITION);
    EXPECT_EQ(calls[0].name, u"NONSPOOLED_KZPORT");
    EXPECT_TRUE(calls[0].nullTarget);
    EXPECT_FALSE(calls[0].impersonating);
    EXPECT_EQ(calls[1].dwFlags, (DWORD)DDD_RAW_TARGET_PATH);
    EXPECT_EQ(calls[1].target, kDevice);
    EXPECT_FALSE(calls[1].impersonating);
    EXPECT_EQ(calls[2].dwFlags, (DWORD)DDD_REMOVE_DEFINITION);
    EXPECT_TRUE(calls[2].impersonating);
    EXPECT_TRUE(qvplat::Impersonating());
    // The old newest definition was replaced, then the new one removed.
    EXPECT_EQ(qvplat::DeviceTargets(u"NONSPOOLED_KZPORT"),
              (std::vector<std::u16string>{u"\\Device\\Older"}));

    std::vector<qvplat::DeviceOpen> opens = qvplat::DeviceOpens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].path, u"\\\\.\\NONSPOOLED_KZPORT");
    EXPECT_EQ(opens[0].access, GENERIC_READ | GENERIC_WRITE);
    EXPECT_EQ(opens[0].share, (DWORD)FILE_SHARE_READ);
    EXPECT_EQ(opens[0].disposition, (DWORD)OPEN_ALWAYS);
    EXPECT_EQ(opens[0].flags, (DWORD)(FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL));

    std::vector<qvplat::SpoolerRecord> spooler = qvplat::SpoolerCalls();
    ASSERT_EQ(spooler.size(), 2u);
    EXPECT_EQ(spooler[0].call, qvplat::Call::RevertToSelf);
    EXPECT_EQ(spooler[1].call, qvplat::Call::Impersonate);
    EXPECT_EQ(qvplat::OpenHandles(), 0);  // the token went back too

    // A second open's check replaces the device name copy; closing frees it,
    // twice is harmless.
    HANDLE hAgain;
    ASSERT_TRUE(Open(u"KZPORT", &hAgain));
    EXPECT_TRUE(LcmClosePort(hAgain));
    EXPECT_EQ(pIniPort->pDeviceName, nullptr);
    EXPECT_TRUE(LcmClosePort(hPort));
    EXPECT_TRUE(LcmClosePort(hPort));
    EXPECT_EQ(pIniPort->cOpens, 0);
    EXPECT_TRUE(pIniPort->Status & PORT_DOSDEV);  // stays set
}

TEST_F(OpenPortTest, DeviceThatDoesNotOpenFailsTheOpen) {
    struct Case {
        const char *what;
        std::vector<std::u16string> targets;  // oldest first
        bool bRegister, bFailOpen;
    } cases[] = {
        {"only the spooler's pipe: the raw target is empty", {kPipe}, false, false},
        {"a target that is no device", {u"\\Device\\Nothing"}, false, false},
        {"a device that refuses to open", {kDevice}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvplat::Reset();
        qvplat::SetRoot(root);
        for (const auto &t : c.targets) qvplat::DefineDevice(u"KZPORT", t);
        if (c.bRegister) qvplat::RegisterDevice(kDevice, qvplat::Device{});
        if (c.bFailOpen) qvplat::Fail(qvplat::Call::DeviceOpen, 0, -1);
        IniPort *pIniPort = pIniLocalMon->pIniPort;
        HANDLE hPort;
        EXPECT_FALSE(Open(u"KZPORT", &hPort));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(pIniPort->hFile, INVALID_HANDLE_VALUE);
        EXPECT_EQ(pIniPort->Status, 0u);
        EXPECT_EQ(pIniPort->pDeviceName, nullptr);
        EXPECT_EQ(pIniPort->cOpens, 0);
        EXPECT_TRUE(qvplat::DeviceTargets(u"NONSPOOLED_KZPORT").empty());  // removed again
        EXPECT_TRUE(qvplat::Impersonating());
    }
}

TEST_F(OpenPortTest, MemoryShortForTheTargetCopyFailsTheOpen) {
    qvplat::DefineDevice(u"KZPORT", kDevice);
    qvplat::RegisterDevice(kDevice, qvplat::Device{});
    qvplat::Fail(qvplat::Call::Allocation, 0);
    HANDLE hPort;
    EXPECT_FALSE(Open(u"KZPORT", &hPort));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(qvplat::DefineCalls().empty());
    EXPECT_EQ(pIniLocalMon->pIniPort->Status, 0u);
}

TEST_F(OpenPortTest, OpenDuringADocumentLeavesTheJobsFileAlone) {
    ASSERT_TRUE(StartJob());
    HANDLE hJobFile = pPort->hFile;
    // A DOS device appears meanwhile; another printer opens the port.
    qvplat::DefineDevice(u"KZPORT", kDevice);
    qvplat::RegisterDevice(kDevice, qvplat::Device{});
    HANDLE hPort;
    ASSERT_TRUE(Open(u"KZPORT", &hPort));
    EXPECT_EQ(pPort->hFile, hJobFile);
    EXPECT_TRUE(qvplat::DefineCalls().empty());
    Write(qvstream::MakeStream({PageOf("wbw")}));
    ASSERT_TRUE(EndJob());
    TiffFileInfo info = ReadTiffFile(TiffHostPath());
    ASSERT_EQ(info.pages.size(), 1u);
    EXPECT_EQ(info.pages[0].length, 3u);
    EXPECT_TRUE(LcmClosePort(hPort));
    EXPECT_TRUE(LcmClosePort(pPort));
}
