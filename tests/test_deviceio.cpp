// Device pass-through on a port whose name the open redirected to a DOS
// device: device control passed to the device, read timeouts merged field by
// field, reading back always refused.
#include <cstring>
#include <string>
#include <vector>

#include "monitor_fixture.h"
#include "traces.h"

namespace {

const std::u16string kTarget = u"\\Device\\Serial7";

// One device control call as the device's handler saw it. The input is copied, so a test can
// inspect it after the call has returned.
struct IoctlCall {
    DWORD code;
    std::vector<unsigned char> in;
    DWORD cbOut;
};

// Builds a port that the monitor has marked as redirected, then puts an open device handle into
// its record by hand, so the device entry points can be driven without starting a job. The handle
// stays the fixture's to close.
class DeviceIoTest : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the rest would run on a monitor that did not start.
        if (HasFatalFailure()) return;
        // The device holds 11 to 15 and the tests pass in 1 to 5, so each field of a merged result
        // shows its source: 12 in the second field is the device's, 2 would be the caller's.
        device.timeouts = {11, 12, 13, 14, 15};
        device.ioctl = [this](DWORD code, const std::vector<unsigned char> &in, void *out,
                              DWORD cbOut, DWORD *pcbReturned) {
            calls.push_back({code, in, cbOut});
            // The failing code is recorded too, but returns before the output or the returned
            // count is written.
            if (code == kFailingCode) {
                SetLastError(ERROR_WRITE_FAULT);
                return FALSE;
            }
            static const char reply[] = "status:ok";
            // The size includes the terminator: a 32-byte buffer receives 10 bytes, while an
            // 8-byte one receives the first 8 and no terminator.
            const DWORD cb = cbOut < sizeof reply ? cbOut : (DWORD)sizeof reply;
            std::memcpy(out, reply, cb);
            *pcbReturned = cb;
            return TRUE;
        };
        qvplat::RegisterDevice(kTarget, device);

        // The open finds the port's DOS device and marks the port.
        qvplat::DefineDevice(u"KZPORT", kTarget);
        ASSERT_TRUE(pMonitor2->pfnOpenPort(hMonitor, const_cast<LPWSTR>(u"KZPORT"), &hPort));
        // The port handle is the port record itself, which lets the tests set Status and hFile
        // directly.
        pIniPort = static_cast<IniPort *>(hPort);
        ASSERT_TRUE(pIniPort->Status & PORT_DOSDEV);

        // The handle the device entry points act on: the device itself.
        qvplat::DefineDevice(u"FAXDEV", kTarget);
        hDevice = CreateFileW(u"\\\\.\\FAXDEV", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(hDevice, INVALID_HANDLE_VALUE);
        pIniPort->hFile = hDevice;
        // Drops the traces of the setup, so a trace found later comes from the call under test.
        qvplat::ClearTraces();
    }

    void TearDown() override {
        // Still null when SetUp stopped before the port was opened.
        if (pIniPort) {
            // The record gives up the device handle before the port is closed, since the fixture
            // closes that handle itself just below.
            pIniPort->hFile = INVALID_HANDLE_VALUE;
            pMonitor2->pfnClosePort(hPort);
        }
        if (hDevice != INVALID_HANDLE_VALUE && hDevice != nullptr) CloseHandle(hDevice);
        MonitorTest::TearDown();
    }

    // Sends one device control request through the monitor's table, with both sizes in bytes. The
    // value name goes along with every request; the codes used for passing through are nonzero,
    // and code 0 is the request by value name.
    BOOL Control(HANDLE port, DWORD code, const std::string &in, std::vector<char> *out,
                 DWORD *pcbReturned) {
        // Rounds the bytes up to whole WCHARs and adds one, so "query" (5 bytes) gets 4 WCHARs and
        // an empty input still has a valid pointer. Only in.size() is passed on as the length, not
        // the padding.
        std::vector<WCHAR> inBuf((in.size() + 1) / 2 + 1);
        std::memcpy(inBuf.data(), in.data(), in.size());
        return pMonitor2->pfnGetPrinterDataFromPort(
            port, code, const_cast<LPWSTR>(u"ignored"), inBuf.data(), (DWORD)in.size(),
            reinterpret_cast<LPWSTR>(out->data()), (DWORD)out->size(), pcbReturned);
    }

    // Looks the device up at each call, so the result is its present state and not the values
    // first given in SetUp.
    COMMTIMEOUTS DeviceTimeouts() { return qvplat::FindDevice(kTarget)->timeouts; }

    static constexpr DWORD kCode = 0x002D0C10;
    static constexpr DWORD kFailingCode = 0x002D0C14;

    qvplat::Device device;
    std::vector<IoctlCall> calls;
    HANDLE hPort = nullptr;
    IniPort *pIniPort = nullptr;
    HANDLE hDevice = INVALID_HANDLE_VALUE;
};

bool Same(const COMMTIMEOUTS &a, const COMMTIMEOUTS &b) {
    // COMMTIMEOUTS is five DWORDs without padding, so comparing the bytes compares the fields.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ------------------------------------------------------------ ReadPort

TEST_F(DeviceIoTest, ReadingBackIsAlwaysRefused) {
    IniPort plain{};
    plain.hFile = INVALID_HANDLE_VALUE;
    // A redirected port with an open device, a port with neither, and no port at all must get the
    // same answer.
    for (HANDLE port : {hPort, static_cast<HANDLE>(&plain), static_cast<HANDLE>(nullptr)}) {
        unsigned char buffer[16];
        std::memset(buffer, 0xA5, sizeof buffer);
        // The fill values show that a refused read leaves both the count and the buffer alone.
        DWORD cbRead = 0xCDCDCDCD;
        SetLastError(0);
        EXPECT_FALSE(pMonitor2->pfnReadPort(port, buffer, sizeof buffer, &cbRead));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
        EXPECT_EQ(cbRead, 0xCDCDCDCDu);
        EXPECT_EQ(buffer[0], 0xA5);
    }
    pIniPort->Status |= PORT_INDOC;  // during a job too
    DWORD cbRead = 7;
    EXPECT_FALSE(pMonitor2->pfnReadPort(hPort, nullptr, 0, &cbRead));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    // No job was started here, so the flag must go again before TearDown closes the port.
    pIniPort->Status &= ~(DWORD)PORT_INDOC;
    EXPECT_TRUE(HasTrace(u"LcmReadPort"));
}

// ------------------------------------------------------------ device control

TEST_F(DeviceIoTest, DeviceControlIsPassedThrough) {
    std::vector<char> out(32, 'z');
    DWORD cbReturned = 0;
    ASSERT_TRUE(Control(hPort, kCode, "query", &out, &cbReturned));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, kCode);
    EXPECT_EQ(std::string(calls[0].in.begin(), calls[0].in.end()), "query");
    EXPECT_EQ(calls[0].cbOut, 32u);
    // The handler's count comes back, 9 characters and the terminator, not the 32 bytes offered.
    EXPECT_EQ(cbReturned, 10u);
    EXPECT_EQ(std::string(out.data()), "status:ok");
    EXPECT_TRUE(HasTrace(u"LcmGetPrinterDataFromPort"));
}

TEST_F(DeviceIoTest, AFailedDeviceControlKeepsItsError) {
    std::vector<char> out(8);
    DWORD cbReturned = 0;
    SetLastError(0);
    EXPECT_FALSE(Control(hPort, kFailingCode, "", &out, &cbReturned));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_WRITE_FAULT);
    EXPECT_EQ(calls.size(), 1u);

    // Changes the registered device itself. The recording handler is gone from here on, so the
    // error has to come from the device call.
    qvplat::FindDevice(kTarget)->ioctl = nullptr;  // a device without device control
    EXPECT_FALSE(Control(hPort, kCode, "", &out, &cbReturned));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
}

// Each row spoils one part of a working request (the code, the redirection, the open handle or the
// port), so that part alone must cause the refusal.
TEST_F(DeviceIoTest, DeviceControlIsRefusedWithoutARedirectedOpenDevice) {
    struct Case {
        const char *what;
        DWORD code;
        DWORD status;
        HANDLE hFile;
        bool bNullPort;
    } cases[] = {
        {"a request by value name", 0, PORT_DOSDEV, hDevice, false},
        {"no redirection", kCode, 0, hDevice, false},
        {"a document only", kCode, PORT_INDOC, hDevice, false},
        {"no open handle", kCode, PORT_DOSDEV, INVALID_HANDLE_VALUE, false},
        {"a NULL handle", kCode, PORT_DOSDEV, nullptr, false},
        {"no port", kCode, PORT_DOSDEV, hDevice, true},
    };
    for (const Case &c : cases) {
        pIniPort->Status = c.status;
        pIniPort->hFile = c.hFile;
        std::vector<char> out(8, 'z');
        DWORD cbReturned = 0xCDCDCDCD;
        SetLastError(0);
        // In the row without a port the record is still prepared, but the call gets a null handle
        // instead.
        EXPECT_FALSE(Control(c.bNullPort ? nullptr : hPort, c.code, "x", &out, &cbReturned))
            << c.what;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER) << c.what;
        EXPECT_EQ(cbReturned, 0xCDCDCDCDu) << c.what;
        EXPECT_EQ(pIniPort->Status, c.status) << "the record is not changed";
        EXPECT_EQ(pIniPort->hFile, c.hFile);
    }
    // The list gathers calls over all rows, so one check after the loop covers them.
    EXPECT_TRUE(calls.empty()) << "no device call was made";
    // Puts the working state back whatever row ran last.
    pIniPort->Status = PORT_DOSDEV;
    pIniPort->hFile = hDevice;
}

// ------------------------------------------------------------ read timeouts

TEST_F(DeviceIoTest, TimeoutsAreMergedFieldByField) {
    COMMTIMEOUTS cto = {1, 2, 3, 4, 5};
    const COMMTIMEOUTS given = cto;
    SetLastError(0);
    ASSERT_TRUE(pMonitor2->pfnSetPortTimeOuts(hPort, &cto, 0));
    // The caller's ReadIntervalTimeout and ReadTotalTimeoutConstant; the
    // device's own multiplier and write timeouts.
    const COMMTIMEOUTS expected = {1, 12, 3, 14, 15};
    EXPECT_TRUE(Same(DeviceTimeouts(), expected));
    EXPECT_TRUE(Same(cto, given)) << "the caller's record is not written";
    EXPECT_EQ(pIniPort->Status, (DWORD)PORT_DOSDEV);
    EXPECT_EQ(pIniPort->hFile, hDevice);
    EXPECT_TRUE(HasTrace(u"LcmSetPortTimeOuts"));
}

TEST_F(DeviceIoTest, AReservedValueRefusesAtOnceAndSetsNoError) {
    COMMTIMEOUTS cto = {1, 2, 3, 4, 5};
    // A nonzero marker, so that an error code reset to 0 would show as well as a new one.
    SetLastError(0x1234);
    EXPECT_FALSE(pMonitor2->pfnSetPortTimeOuts(hPort, &cto, 1));
    EXPECT_EQ(GetLastError(), 0x1234u);
    EXPECT_TRUE(Same(DeviceTimeouts(), COMMTIMEOUTS{11, 12, 13, 14, 15}));
}

TEST_F(DeviceIoTest, TimeoutsNeedARedirectedPort) {
    COMMTIMEOUTS cto = {1, 2, 3, 4, 5};
    // The device handle stays open in the record, so the missing flag alone causes the refusal.
    pIniPort->Status = 0;
    SetLastError(0);
    EXPECT_FALSE(pMonitor2->pfnSetPortTimeOuts(hPort, &cto, 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    // With the redirection back, the null record is the only thing wrong with the next call.
    pIniPort->Status = PORT_DOSDEV;
    // Nothing to read the caller's values from.
    EXPECT_FALSE(pMonitor2->pfnSetPortTimeOuts(hPort, nullptr, 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(Same(DeviceTimeouts(), COMMTIMEOUTS{11, 12, 13, 14, 15}));
}

TEST_F(DeviceIoTest, FailingTimeoutCallsKeepTheirErrors) {
    COMMTIMEOUTS cto = {1, 2, 3, 4, 5};
    // Timeout calls fail from the first one on until ClearFailures.
    qvplat::Fail(qvplat::Call::CommTimeouts, 0, -1);
    SetLastError(0);
    EXPECT_FALSE(pMonitor2->pfnSetPortTimeOuts(hPort, &cto, 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
    // Needed before the next part, where the failure must come from the closed handle alone.
    qvplat::ClearFailures();

    // A handle that is closed: the read of the current timeouts fails.
    ASSERT_TRUE(CloseHandle(hDevice));
    COMMTIMEOUTS probe;
    // Asks the platform directly which error a closed handle gives; the monitor must then report
    // the same one.
    EXPECT_FALSE(GetCommTimeouts(hDevice, &probe));
    const DWORD dwReadError = GetLastError();
    SetLastError(0);
    EXPECT_FALSE(pMonitor2->pfnSetPortTimeOuts(hPort, &cto, 0));
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(GetLastError(), dwReadError);
    // The handle is already closed, so this keeps TearDown from closing it a second time.
    hDevice = INVALID_HANDLE_VALUE;
    EXPECT_TRUE(Same(DeviceTimeouts(), COMMTIMEOUTS{11, 12, 13, 14, 15}));
}

}  // namespace
