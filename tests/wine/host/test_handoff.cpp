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
