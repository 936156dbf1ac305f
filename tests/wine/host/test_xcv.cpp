// The transceive commands on the real platform: win.ini, real files and the
// system's communication defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_support.h"

using namespace qvhost;

namespace {

// Each test gets two transceive handles on the same port, which differ only in the access they
// were opened with. Commands that change something are tried on hUser, where they must be refused,
// and on hAdmin, where they must work.
class Xcv : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(s.table, nullptr);
        StubReset();
        hAdmin = s.OpenXcv(L"KZPORT", SERVER_ACCESS_ADMINISTER);
        hUser = s.OpenXcv(L"KZPORT", 0);
        ASSERT_NE(hAdmin, nullptr);
        ASSERT_NE(hUser, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, so either handle may still be
        // null.
        if (hAdmin) s.table->pfnXcvClosePort(hAdmin);
        if (hUser) s.table->pfnXcvClosePort(hUser);
    }

    // The input size counts bytes and includes the terminating null: "90" is sent as 6 bytes.
    DWORD Command(HANDLE h, const wchar_t *pCommand, const std::wstring &input, void *pOut,
                  DWORD cbOut, DWORD *pcbNeeded = nullptr) {
        return s.Xcv(h, pCommand, input.c_str(),
                     static_cast<DWORD>((input.size() + 1) * sizeof(wchar_t)), pOut, cbOut,
                     pcbNeeded);
    }

    DWORD RetryTimeout() {
        // The start value is no plausible timeout, so a command that reports success without
        // writing its output shows up in the caller's comparison.
        DWORD value = 0xFFFFFFFF, cbNeeded = 0;
        EXPECT_EQ(s.Xcv(hUser, L"GetTransmissionRetryTimeout", nullptr, 0, &value, sizeof value,
                        &cbNeeded),
                  0u);
        EXPECT_EQ(cbNeeded, 4u);
        return value;
    }

    MonitorSession s;
    HANDLE hAdmin = nullptr;
    HANDLE hUser = nullptr;
};

// A failed call gives -1, which keeps it apart from an empty list.
int PortsInList(MonitorSession &s) {
    DWORD cbNeeded = 0, cReturned = 0;
    BYTE buf[512];
    if (!s.table->pfnEnumPorts(s.hMonitor, nullptr, 1, buf, sizeof buf, &cbNeeded, &cReturned))
        return -1;
    return static_cast<int>(cReturned);
}

}  // namespace

TEST_F(Xcv, MonitorUIAndUnknownNames) {
    wchar_t out[16] = {};
    DWORD cbNeeded = 0;
    // "qvmui.dll" has 9 characters, 10 with its null, so it needs 20 bytes; 19 is the largest size
    // that must fail, and the needed size is still reported.
    EXPECT_EQ(s.Xcv(hUser, L"MonitorUI", nullptr, 0, out, 19, &cbNeeded),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(cbNeeded, 20u);
    EXPECT_EQ(s.Xcv(hUser, L"MonitorUI", nullptr, 0, out, 20, &cbNeeded), 0u);
    EXPECT_STREQ(out, L"qvmui.dll");
    // Command names are matched with their case, unlike the port name given to DeletePort below.
    EXPECT_EQ(s.Xcv(hUser, L"monitorui", nullptr, 0, out, sizeof out, &cbNeeded),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// "ConfigureLPTPortCommandOK" writes the real profile, which the next
// "GetTransmissionRetryTimeout" reads back.
TEST_F(Xcv, RetryTimeoutOnTheRealWinIni) {
    // A null value deletes the key, so the next read shows the default of 45 and not a value left
    // in the profile.
    WriteProfileStringW(L"windows", L"TransmissionRetryTimeout", nullptr);
    EXPECT_EQ(RetryTimeout(), 45u);

    DWORD value = 0;
    DWORD cbNeeded = 0;
    // One byte short of a DWORD: the command must refuse and still report 4.
    EXPECT_EQ(s.Xcv(hUser, L"GetTransmissionRetryTimeout", nullptr, 0, &value, 3, &cbNeeded),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(cbNeeded, 4u);

    // The refusal must come before the write, so the key is checked to be still absent afterwards.
    EXPECT_EQ(Command(hUser, L"ConfigureLPTPortCommandOK", L"90", nullptr, 0),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Profile(L"windows", L"TransmissionRetryTimeout"), L"<missing>");

    EXPECT_EQ(Command(hAdmin, L"ConfigureLPTPortCommandOK", L"90", nullptr, 0), 0u);
    EXPECT_EQ(RetryTimeout(), 90u);
    // (The system keeps section "windows" of win.ini in the registry, so the
    // value is not in the file itself.)
    EXPECT_EQ(Profile(L"windows", L"TransmissionRetryTimeout"), L"90");

    // The profile outlives the test, so the key is removed again for whatever reads the default
    // next.
    WriteProfileStringW(L"windows", L"TransmissionRetryTimeout", nullptr);
}

// Deleting the port removes the record and its "ports" key; adding it back
// asks the spooler (the stand-in's port list), makes the record and the key.
TEST_F(Xcv, DeleteAndAddThePortOnTheRealWinIni) {
    // The key is made first, so that its absence after the delete proves that the monitor removed
    // it.
    WriteProfileStringW(L"ports", L"KZPORT", L"");
    EXPECT_EQ(Command(hUser, L"DeletePort", L"KZPORT", nullptr, 0),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(PortsInList(s), 1);

    // Lower case is used on purpose: DeletePort finds the port whatever the case of the name. The
    // second delete then has nothing left to find.
    EXPECT_EQ(Command(hAdmin, L"DeletePort", L"kzport", nullptr, 0), 0u);
    EXPECT_EQ(PortsInList(s), 0);
    EXPECT_EQ(Profile(L"ports", L"KZPORT"), L"<missing>");
    EXPECT_EQ(Command(hAdmin, L"DeletePort", L"KZPORT", nullptr, 0),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // The spooler's list lacks KZPORT here, so the add below is not taken for a duplicate. OTHER
    // is refused for its name alone and must leave no key.
    StubSetPorts(L"LPT1:\nCOM1:\nFILE:");
    EXPECT_EQ(Command(hAdmin, L"AddPort", L"OTHER", nullptr, 0),
              static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_EQ(Profile(L"ports", L"OTHER"), L"<missing>");
    EXPECT_EQ(Command(hAdmin, L"AddPort", L"KZPORT", nullptr, 0), 0u);
    EXPECT_EQ(PortsInList(s), 1);
    EXPECT_EQ(Profile(L"ports", L"KZPORT"), L"");
    EXPECT_NE(ReadTextAsUtf8(WinIniPath()).find("KZPORT="), std::string::npos);

    // Now the spooler reports the port too, and a second add must fail without a second record in
    // the list.
    StubSetPorts(L"LPT1:\nKZPORT");
    EXPECT_EQ(Command(hAdmin, L"AddPort", L"KZPORT", nullptr, 0),
              static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(PortsInList(s), 1);

    // The monitor found EnumPortsW in SPOOLSS.DLL, here the stand-in.
    bool asked = false;
    // Searching backwards from position 0 can match only at the start of the line, so this finds
    // EnumPortsW calls whose level begins with 1, whatever the buffer size after it.
    for (const auto &call : StubCalls()) asked |= call.rfind(L"EnumPortsW 1", 0) == 0;
    EXPECT_TRUE(asked);
    WriteProfileStringW(L"ports", L"KZPORT", nullptr);
}

// Only "KZPORT" as written enters the list. The system's string collation
// gives some code points no weight (a soft hyphen, a zero-width no-break
// space); names holding them are other names, refused by AddPort and
// AddPortEx, not opened and not deleted.
TEST_F(Xcv, NamesTheCollationWouldTakeForThePortAreRefused) {
    // The weightless character stands in the middle, at the end and at the start, so a comparison
    // that skips it anywhere would be caught.
    const wchar_t *odd[] = {L"KZ\u00ADPORT", L"KZPORT\uFEFF", L"\u200BKZPORT"};
    WriteProfileStringW(L"ports", L"KZPORT", nullptr);
    for (const wchar_t *pName : odd) {
        HANDLE hPort = s.OpenPort(pName);
        EXPECT_EQ(hPort, nullptr) << "opened " << Utf8(pName);
        if (hPort) s.table->pfnClosePort(hPort);
        // The port is in the list at this point, so a match by collation would delete it and drop
        // the count to 0.
        EXPECT_EQ(Command(hAdmin, L"DeletePort", pName, nullptr, 0),
                  static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(PortsInList(s), 1);
    }

    // With the port gone from the monitor's list and from the spooler's, a refusal below can only
    // come from the name and not from a duplicate.
    ASSERT_EQ(Command(hAdmin, L"DeletePort", L"KZPORT", nullptr, 0), 0u);
    StubSetPorts(L"LPT1:");
    std::string before = ReadTextAsUtf8(WinIniPath());
    for (const wchar_t *pName : odd) {
        EXPECT_EQ(Command(hAdmin, L"AddPort", pName, nullptr, 0),
                  static_cast<DWORD>(ERROR_INVALID_NAME))
            << Utf8(pName);
        PORT_INFO_1W info{const_cast<wchar_t *>(pName)};
        // AddPortEx returns only success or failure and puts its reason in the last error, which
        // is cleared so that a stale code cannot pass for it.
        SetLastError(0);
        EXPECT_FALSE(s.table->pfnAddPortEx(s.hMonitor, nullptr, 1, reinterpret_cast<LPBYTE>(&info),
                                           nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << Utf8(pName);
        EXPECT_EQ(PortsInList(s), 0);
    }
    // Comparing the whole file also catches a key written under one of the odd names, which a
    // lookup of KZPORT might miss.
    EXPECT_EQ(ReadTextAsUtf8(WinIniPath()), before) << "win.ini changed";

    EXPECT_EQ(Command(hAdmin, L"AddPort", L"KZPORT", nullptr, 0), 0u);
    EXPECT_EQ(PortsInList(s), 1);
    WriteProfileStringW(L"ports", L"KZPORT", nullptr);
}

// The command itself succeeds in every case; the answer is the DWORD it writes. Case is ignored in
// the comparison, and a list that cannot be read counts as holding the port, so the last case
// expects 1.
TEST_F(Xcv, PortExistsAsksTheSpooler) {
    struct Case {
        const wchar_t *pPorts;
        DWORD dwEnumError;
        const wchar_t *pName;
        DWORD expected;
    } cases[] = {
        {L"LPT1:\nKZPORT", 0, L"KZPORT", 1},      {L"LPT1:\nKZPORT", 0, L"kzport", 1},
        {L"LPT1:\nCOM1:", 0, L"KZPORT", 0},       {L"", 0, L"KZPORT", 0},
        {L"", ERROR_ACCESS_DENIED, L"KZPORT", 1},  // a list it cannot read
    };
    for (const Case &c : cases) {
        StubSetPorts(c.pPorts);
        StubSetEnumPortsError(c.dwEnumError);
        DWORD value = 0xFFFFFFFF, cbNeeded = 0;
        EXPECT_EQ(Command(hUser, L"PortExists", c.pName, &value, sizeof value, &cbNeeded), 0u);
        EXPECT_EQ(value, c.expected) << Utf8(c.pPorts) << " / " << Utf8(c.pName);
        EXPECT_EQ(cbNeeded, 4u);
    }
    DWORD value = 0, cbNeeded = 0;
    EXPECT_EQ(Command(hUser, L"PortExists", L"KZPORT", &value, 3, &cbNeeded),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(cbNeeded, 4u);
}

// "PortIsValid" probes real paths and leaves no file behind.
TEST_F(Xcv, PortIsValidOnRealFiles) {
    std::wstring dir = PublicDocuments() + L"qvmon-probe";
    CreateDirectoryW(dir.c_str(), nullptr);
    std::wstring fresh = dir + L"\\fresh.prn";
    std::wstring existing = dir + L"\\existing.prn";
    DeleteFileW(fresh.c_str());
    // The file has contents so that a probe which truncates or deletes an existing file is
    // noticed.
    ASSERT_TRUE(WriteFileBytes(existing, "keep me"));

    // The file does not exist yet, so the probe has to accept a path that could be created and
    // then clean up after itself.
    EXPECT_EQ(Command(hUser, L"PortIsValid", fresh, nullptr, 0), 0u);
    EXPECT_FALSE(FileExists(fresh)) << "the probe left its file behind";

    EXPECT_EQ(Command(hUser, L"PortIsValid", existing, nullptr, 0), 0u);
    std::string data;
    ASSERT_TRUE(ReadFileBytes(existing, &data));
    EXPECT_EQ(data, "keep me");

    // Names of devices and of FILE: are not valid as file ports, in either case of letters.
    for (const wchar_t *pName : {L"FILE:", L"file:", L"COM1:", L"lpt2:"})
        EXPECT_NE(Command(hUser, L"PortIsValid", pName, nullptr, 0), 0u) << Utf8(pName);

    EXPECT_NE(Command(hUser, L"PortIsValid", dir + L"\\no-such-folder\\x.prn", nullptr, 0), 0u);

    // RemoveDirectoryW removes only an empty folder, so the file has to go first.
    DeleteFileW(existing.c_str());
    RemoveDirectoryW(dir.c_str());
}

TEST_F(Xcv, DefaultCommConfigOfCom1) {
    BYTE out[256];
    std::memset(out, 0, sizeof out);
    DWORD cbNeeded = 0x5A5A;
    // COMMCONFIG takes 52 bytes, so 51 is one too few. Unlike the other commands, this one does
    // not report the size it needs; the marker 0x5A5A must survive.
    EXPECT_EQ(Command(hUser, L"GetDefaultCommConfig", L"COM1", out, 51, &cbNeeded),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(cbNeeded, 0x5A5Au) << "the needed size is left alone";

    EXPECT_EQ(Command(hUser, L"GetDefaultCommConfig", L"COM1", out, sizeof out, &cbNeeded), 0u);
    auto *pConfig = reinterpret_cast<COMMCONFIG *>(out);
    EXPECT_EQ(pConfig->dwProviderSubType, static_cast<DWORD>(PST_RS232));
    EXPECT_GE(cbNeeded, static_cast<DWORD>(sizeof(COMMCONFIG)));
    EXPECT_LE(cbNeeded, static_cast<DWORD>(sizeof out));

    EXPECT_NE(
        Command(hUser, L"GetDefaultCommConfig", L"QVNOSUCHDEVICE", out, sizeof out, &cbNeeded), 0u);

    // Setting the defaults needs the administer right; the device is the
    // handle's name without its colon.
    HANDLE hCom = s.OpenXcv(L"COM1:", SERVER_ACCESS_ADMINISTER);
    HANDLE hComUser = s.OpenXcv(L"COM1:", 0);
    ASSERT_NE(hCom, nullptr);
    ASSERT_NE(hComUser, nullptr);
    // The call for the unknown device was given the same buffer, so it is filled again before its
    // contents serve as input. pConfig points into out and sees the new data.
    EXPECT_EQ(Command(hUser, L"GetDefaultCommConfig", L"COM1", out, sizeof out, &cbNeeded), 0u);
    EXPECT_EQ(s.Xcv(hComUser, L"SetDefaultCommConfig", out, pConfig->dwSize, nullptr, 0, nullptr),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // What is written back is what was just read, so the system's defaults keep their values.
    EXPECT_EQ(s.Xcv(hCom, L"SetDefaultCommConfig", out, pConfig->dwSize, nullptr, 0, nullptr), 0u);
    s.table->pfnXcvClosePort(hCom);
    s.table->pfnXcvClosePort(hComUser);
}
