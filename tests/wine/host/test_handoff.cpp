// The hand-off at the end of a job on the real platform: the folder-monitor
// request through win.ini, WM_COPYDATA to the client window of another
// process, the client started from "Client pathname", and the three ways in
// which starting it fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "job_support.h"

using namespace qvhost;

namespace {

const wchar_t kQuitEvent[] = L"qvmon-suite-client-quit";

struct CopyData {
    unsigned long long wParam = 0, dwData = 0;
    unsigned long cbData = 0;
    std::string bytes;
};

std::vector<CopyData> ReadCopyData(const std::wstring &report) {
    std::vector<CopyData> messages;
    std::string text;
    if (!ReadFileBytes(report, &text)) return messages;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        CopyData m;
        char hex[8192] = {};
        if (std::sscanf(line.c_str(), "copydata %llu %llu %lu %8191s", &m.wParam, &m.dwData,
                        &m.cbData, hex) < 3)
            continue;
        for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
            unsigned v = 0;
            std::sscanf(hex + i, "%2x", &v);
            m.bytes += static_cast<char>(v);
        }
        messages.push_back(m);
    }
    return messages;
}

HWND ClientWindow() { return FindWindowW(L"QuorvanConnector", L"Quorvan Connector"); }

class HandOff : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        hQuit = CreateEventW(nullptr, TRUE, FALSE, kQuitEvent);
        ResetEvent(hQuit);
        report = SuiteDir() + L"\\client-report.txt";
        DeleteFileW(report.c_str());
        ASSERT_TRUE(NoClientWindow()) << "a client window is left from an earlier case";
        StubSetJob(nullptr, TRUE, 196, 1, 0);  // a file named after the time of day
    }
    void TearDown() override {
        SetEvent(hQuit);
        if (client.hProcess) WaitExit(client, 10000);
        NoClientWindow();
        CloseHandle(hQuit);
        JobTest::TearDown();
    }

    // Waits a little for any client window to go away.
    bool NoClientWindow() {
        for (int i = 0; i < 100 && ClientWindow(); ++i) Sleep(50);
        return ClientWindow() == nullptr;
    }

    std::wstring ClientCommand(const wchar_t *pMode) {
        std::wstring cmd = Quote(SuiteDir() + L"\\qvmon_test_client.exe") + L" " + pMode;
        if (std::wstring(pMode) == L"window") cmd += L" " + Quote(report);
        return cmd + L" " + kQuitEvent;
    }

    void StartClientWindow() {
        client = Start(ClientCommand(L"window"));
        ASSERT_NE(client.hProcess, nullptr);
        ASSERT_EQ(WaitForInputIdle(client.hProcess, 10000), 0u);
        for (int i = 0; i < 100 && !ClientWindow(); ++i) Sleep(50);
        ASSERT_NE(ClientWindow(), nullptr);
    }

    // One small document from start to end; the result of EndDocPort.
    BOOL PrintSmallDocument(DWORD jobId) {
        EXPECT_TRUE(StartDoc(jobId));
        Write(SmallDocument());
        return EndDoc();
    }

    HANDLE hQuit = nullptr;
    std::wstring report;
    Child client;
};

}  // namespace

TEST_F(HandOff, FolderMonitorRequestAnswered) {
    StartClientWindow();
    WriteProfileStringW(L"QuorvanFolderMonitorServer", L"WannaSendAdv", L"1");
    EXPECT_TRUE(PrintSmallDocument(51));
    EXPECT_EQ(Profile(L"QuorvanFolderMonitorServer", L"WannaSendAdv"), L"0");
    EXPECT_EQ(Profile(L"QuorvanFolderMonitorServer", L"TiffFile"), FaxFile());
    EXPECT_FALSE(FaxFile().empty());
    EXPECT_TRUE(ReadCopyData(report).empty()) << "the window was sent the file as well";
}

TEST_F(HandOff, ClientWindowGetsExactlyOneCopyData) {
    StartClientWindow();
    WriteProfileStringW(L"QuorvanFolderMonitorServer", L"WannaSendAdv", L"01");
    EXPECT_TRUE(PrintSmallDocument(52));
    std::wstring path = FaxFile();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.rfind(PublicDocuments(), 0), 0u) << Utf8(path);

    std::vector<CopyData> messages = ReadCopyData(report);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].wParam, 0u);
    EXPECT_EQ(messages[0].dwData, 0u);
    EXPECT_EQ(messages[0].cbData, 2 * (path.size() + 1));
    EXPECT_EQ(messages[0].bytes,
              std::string(reinterpret_cast<const char *>(path.c_str()), 2 * (path.size() + 1)));
}

TEST_F(HandOff, FileNamedAfterTheDocumentIsNotSent) {
    StartClientWindow();
    StubSetJob(L"TP000044", TRUE, 196, 1, 0);
    EXPECT_TRUE(PrintSmallDocument(53));
    EXPECT_EQ(FaxFile(), PublicDocuments() + L"TP000044.tif");
    EXPECT_TRUE(ReadCopyData(report).empty());
}

TEST_F(HandOff, NoWindowAndNoClientPathname) {
    EXPECT_TRUE(PrintSmallDocument(54));
    EXPECT_FALSE(HasTraceContaining("Failed."));
}

TEST_F(HandOff, ClientStartedFromClientPathname) {
    WriteProfileStringW(L"Quorvan,FAX:", L"Client pathname", ClientCommand(L"window").c_str());
    EXPECT_TRUE(PrintSmallDocument(55));
    HWND hWnd = ClientWindow();
    ASSERT_NE(hWnd, nullptr) << "the client was not started";
    DWORD pid = 0;
    GetWindowThreadProcessId(hWnd, &pid);
    client.hProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
    std::vector<CopyData> messages = ReadCopyData(report);
    ASSERT_EQ(messages.size(), 1u);
    std::wstring path = FaxFile();
    EXPECT_EQ(messages[0].cbData, 2 * (path.size() + 1));
}

// A client whose window exists but has stopped taking messages cannot hold
// the job: the message is given up after its time limit (10 s), the failure
// is traced, EndDocPort returns FALSE and the job was closed before. Once the
// window has taken no messages for 5 s the system calls it hung, and the next
// job gives up at once.
TEST_F(HandOff, ClientWindowThatTakesNoMessages) {
    client = Start(ClientCommand(L"hung"));
    ASSERT_NE(client.hProcess, nullptr);
    for (int i = 0; i < 200 && !ClientWindow(); ++i) Sleep(50);
    ASSERT_NE(ClientWindow(), nullptr);

    struct Case {
        DWORD jobId;
        DWORD dwLeast, dwMost;  // ms EndDocPort may take
    } cases[] = {{71, 9000, 14000}, {72, 0, 3000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.jobId);
        ClearTraces();
        EXPECT_TRUE(StartDoc(c.jobId));
        Write(SmallDocument());
        DWORD dwStart = GetTickCount();
        EXPECT_FALSE(EndDoc());
        DWORD dwTaken = GetTickCount() - dwStart;
        std::printf("job %lu: EndDocPort gave up on the hung client after %lu ms\n",
                    static_cast<unsigned long>(c.jobId), static_cast<unsigned long>(dwTaken));
        EXPECT_GE(dwTaken, c.dwLeast);
        EXPECT_LE(dwTaken, c.dwMost);
        EXPECT_TRUE(HasTraceContaining("SendMessageTimeout Failed."));
        EXPECT_TRUE(HasTraceContaining("ErrCode:1460 "));
        EXPECT_FALSE(s.Mon()->pIniPort->Status & PORT_INDOC);
        EXPECT_EQ(s.Mon()->pIniPort->hFile, INVALID_HANDLE_VALUE);
        EXPECT_EQ(StubCalls().back(), L"ClosePrinter");
    }
}

// Each failure to start the client ends EndDocPort with FALSE and its trace;
// the document itself was closed before.
TEST_F(HandOff, ClientStartFailures) {
    struct Case {
        std::wstring pathname;
        const char *pTrace;
    } cases[] = {
        {Quote(SuiteDir() + L"\\no-such-client.exe"), "CreateProcess Failed."},
        // A console program never becomes idle for input.
        {Quote(SuiteDir() + L"\\qvmon_test_listener.exe") + L" noop", "WaitForInputIdle Failed."},
        {ClientCommand(L"nowindow"), "Cann't Find Client Window!"},
    };
    DWORD jobId = 60;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pTrace);
        WriteProfileStringW(L"Quorvan,FAX:", L"Client pathname", c.pathname.c_str());
        ClearTraces();
        EXPECT_FALSE(PrintSmallDocument(jobId++));
        EXPECT_TRUE(HasTraceContaining(c.pTrace));
        EXPECT_FALSE(s.Mon()->pIniPort->Status & PORT_INDOC);
        EXPECT_EQ(s.Mon()->pIniPort->hFile, INVALID_HANDLE_VALUE);
        EXPECT_EQ(StubCalls().back(), L"ClosePrinter");
    }
}

// ------------------------------------------------------------ the hand-off helper
// qvmhand.exe, run as the monitor runs it in the user's session: one
// argument, the fax file's path; its exit code is the outcome (the outcome in
// the high word, a failure's error code in the low word).
namespace {

const DWORD kSent = 0, kNoClient = 0x10000, kRefused = (6u << 16) | ERROR_INVALID_PARAMETER;

std::wstring Helper() { return Quote(SuiteDir() + L"\\qvmhand.exe"); }

class HandOffHelper : public HandOff {
protected:
    void SetUp() override {
        HandOff::SetUp();
        fax = PublicDocuments() + L"qvmhand-suite.tif";
        ASSERT_TRUE(WriteFileBytes(fax, "II*"));
    }
    void TearDown() override {
        DeleteFileW(fax.c_str());
        HandOff::TearDown();
    }
    DWORD RunHelper(const std::wstring &args) {
        std::string out;
        return static_cast<DWORD>(qvhost::Run(Helper() + L" " + args, &out, {}, 30000));
    }
    // The client that the helper started, taken over so that TearDown ends it.
    void AdoptStartedClient() {
        DWORD pid = 0;
        GetWindowThreadProcessId(ClientWindow(), &pid);
        client.hProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
    }
    std::string CopyDataOf(const std::wstring &path) {
        return std::string(reinterpret_cast<const char *>(path.c_str()), 2 * (path.size() + 1));
    }

    std::wstring fax;
};

}  // namespace

TEST_F(HandOffHelper, ClientWindowPresent) {
    StartClientWindow();
    EXPECT_EQ(RunHelper(Quote(fax)), kSent);
    std::vector<CopyData> messages = ReadCopyData(report);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].wParam, 0u);
    EXPECT_EQ(messages[0].dwData, 0u);
    EXPECT_EQ(messages[0].cbData, 2 * (fax.size() + 1));
    EXPECT_EQ(messages[0].bytes, CopyDataOf(fax));
}

TEST_F(HandOffHelper, ClientStartedFromClientPathname) {
    WriteProfileStringW(L"Quorvan,FAX:", L"Client pathname", ClientCommand(L"window").c_str());
    EXPECT_EQ(RunHelper(Quote(fax)), kSent);
    ASSERT_NE(ClientWindow(), nullptr) << "the client was not started";
    AdoptStartedClient();
    std::vector<CopyData> messages = ReadCopyData(report);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].bytes, CopyDataOf(fax));
}

TEST_F(HandOffHelper, NoClientAndAClientThatCannotStart) {
    EXPECT_EQ(RunHelper(Quote(fax)), kNoClient);
    WriteProfileStringW(L"Quorvan,FAX:", L"Client pathname",
                        Quote(SuiteDir() + L"\\no-such-client.exe").c_str());
    EXPECT_EQ(RunHelper(Quote(fax)), (2u << 16) | ERROR_FILE_NOT_FOUND);
    WriteProfileStringW(L"Quorvan,FAX:", L"Client pathname", ClientCommand(L"nowindow").c_str());
    EXPECT_EQ(RunHelper(Quote(fax)) >> 16, 4u);
}

TEST_F(HandOffHelper, AHungClient) {
    client = Start(ClientCommand(L"hung"));
    ASSERT_NE(client.hProcess, nullptr);
    for (int i = 0; i < 200 && !ClientWindow(); ++i) Sleep(50);
    ASSERT_NE(ClientWindow(), nullptr);
    DWORD dwStart = GetTickCount();
    EXPECT_EQ(RunHelper(Quote(fax)), (5u << 16) | ERROR_TIMEOUT);
    DWORD dwTaken = GetTickCount() - dwStart;
    std::printf("the helper gave up on the hung client after %lu ms\n",
                static_cast<unsigned long>(dwTaken));
    EXPECT_LE(dwTaken, 15000u);
}

// Anything but one path of an existing .tif file directly in the common
// documents folder is refused, and no window gets anything.
TEST_F(HandOffHelper, BadArguments) {
    StartClientWindow();
    std::wstring docs = PublicDocuments();
    std::wstring upper = fax;
    CharUpperW(upper.data());
    const std::wstring cases[] = {
        L"",
        Quote(fax) + L" " + Quote(fax),
        Quote(docs + L"no-such-fax.tif"),
        Quote(docs + L"..\\qvmhand-suite.tif"),
        Quote(docs + L"qvmhand-suite.tif:stream.tif"),
        Quote(docs + L"qvmhand-suite.fax"),
        Quote(L"qvmhand-suite.tif"),
        Quote(SuiteDir() + L"\\qvmon.dll"),
        Quote(docs),
    };
    for (const std::wstring &args : cases) {
        SCOPED_TRACE(Utf8(args));
        EXPECT_EQ(RunHelper(args), kRefused);
    }
    EXPECT_TRUE(ReadCopyData(report).empty());
    // The folder and the name are compared ignoring case, as the file
    // system does.
    EXPECT_EQ(RunHelper(Quote(upper)), kSent);
    EXPECT_EQ(ReadCopyData(report).size(), 1u);
}

// ------------------------------------------------------------ the monitor's session route
// Forced by the monitor key's "HandOffRoute" value (read when the monitor
// starts): the monitor starts the real helper with CreateProcessAsUserW and
// the token of its own session (2), and the fax reaches the client's window
// in another process through it.
namespace {

const wchar_t kMonitorKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Quorvan 打印监视器";

class SessionRoute : public HandOff {
protected:
    void TearDown() override {
        HKEY hKey = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMonitorKey, 0, KEY_SET_VALUE, &hKey) ==
            ERROR_SUCCESS) {
            RegDeleteValueW(hKey, L"HandOffRoute");
            RegCloseKey(hKey);
        }
        HandOff::TearDown();
    }
    // The monitor started again with the route set.
    void RestartWithRoute(DWORD dwRoute) {
        HKEY hKey = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMonitorKey, 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, &hKey, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(hKey, L"HandOffRoute", 0, REG_DWORD, reinterpret_cast<BYTE *>(&dwRoute),
                       sizeof dwRoute);
        RegCloseKey(hKey);
        s.table->pfnClosePort(hPort);
        s.table->pfnShutdown(s.hMonitor);
        s.table = Initialize()(&s.init, &s.hMonitor);
        ASSERT_NE(s.table, nullptr);
        hPort = s.OpenPort(L"KZPORT");
        ASSERT_NE(hPort, nullptr);
    }
};

}  // namespace

TEST_F(SessionRoute, TheHelperDeliversTheFaxToTheClientWindow) {
    DWORD dwSession = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &dwSession));
    RestartWithRoute(2);
    StartClientWindow();
    ClearTraces();
    EXPECT_TRUE(PrintSmallDocument(81));
    EXPECT_TRUE(
        HasTrace("Hand-off through the helper in session " + std::to_string(dwSession) + " \r"));
    std::wstring path = FaxFile();
    ASSERT_FALSE(path.empty());
    std::vector<CopyData> messages = ReadCopyData(report);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].cbData, 2 * (path.size() + 1));
    EXPECT_EQ(messages[0].bytes,
              std::string(reinterpret_cast<const char *>(path.c_str()), 2 * (path.size() + 1)));
}

TEST_F(SessionRoute, TheHelpersOutcomesAreTheMonitors) {
    RestartWithRoute(2);
    // No window and no client: nothing sent, success.
    EXPECT_TRUE(PrintSmallDocument(82));
    EXPECT_FALSE(HasTraceContaining("Failed."));
    // The client started by the helper.
    WriteProfileStringW(L"Quorvan,FAX:", L"Client pathname", ClientCommand(L"window").c_str());
    EXPECT_TRUE(PrintSmallDocument(83));
    ASSERT_NE(ClientWindow(), nullptr);
    DWORD pid = 0;
    GetWindowThreadProcessId(ClientWindow(), &pid);
    client.hProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
    EXPECT_EQ(ReadCopyData(report).size(), 1u);
    SetEvent(hQuit);
    WaitExit(client, 10000);
    ASSERT_TRUE(NoClientWindow());
    ResetEvent(hQuit);
    // A client that cannot be started: the monitor's trace and result.
    WriteProfileStringW(L"Quorvan,FAX:", L"Client pathname",
                        Quote(SuiteDir() + L"\\no-such-client.exe").c_str());
    ClearTraces();
    SetLastError(0);
    EXPECT_FALSE(PrintSmallDocument(84));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(HasTraceContaining("CreateProcess Failed."));
    EXPECT_TRUE(HasTraceContaining("ErrCode:2 "));
}

// Route 1 looks for the job's user; the stand-in spooler's job names none
// (and Wine lists no session): no window hand-off, and success.
TEST_F(SessionRoute, NoSessionOfTheJobsUser) {
    RestartWithRoute(1);
    StartClientWindow();
    ClearTraces();
    EXPECT_TRUE(PrintSmallDocument(85));
    EXPECT_TRUE(HasTrace("No session of the job's user: the fax is not sent to a window."));
    EXPECT_TRUE(ReadCopyData(report).empty());
}
