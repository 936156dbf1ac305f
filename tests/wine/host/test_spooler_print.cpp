// Print jobs through Wine's own spooler: qvmonctl installs the monitor, and
// an application (the spooler client, which uses the system's spoolss.dll)
// prints the test pages' stream with OpenPrinterW, StartDocPrinterW,
// WritePrinter and EndDocPrinter, to the port itself ("KZPORT, Port") or to a
// printer on it (the spooler's job and its print processor). The spooler
// runs the monitor in that process and starts the job with no printer name.
// The fax, its group file, the win.ini keys, the named event seen by a
// listener and the WM_COPYDATA to the client window of another process are
// checked here; the stage script decodes the faxes with libtiff against the
// pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "job_support.h"

using namespace qvhost;

namespace {

const wchar_t kQuitEvent[] = L"qvmon-suite-print-client-quit";
const wchar_t kDocument[] = L"Quorvan test pages";
const wchar_t kPrinter[] = L"Quorvan Fax";

std::wstring Ctl() { return Quote(SuiteDir() + L"\\..\\qvmonctl.exe"); }
std::wstring Client() { return Quote(SuiteDir() + L"\\qvmon_spooler_client.exe"); }

std::wstring Environment(const wchar_t *pName) {
    wchar_t buf[MAX_PATH * 2] = {};
    GetEnvironmentVariableW(pName, buf, MAX_PATH * 2);
    return buf;
}

bool Has(const std::string &out, const std::string &line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

// The rest of the line that starts with "<what> 1 " in the client's output.
std::string Field(const std::string &out, const std::string &what) {
    std::string text = "\n" + out, key = "\n" + what + " 1 ";
    size_t at = text.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    size_t end = text.find('\n', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The line that the client window writes for a WM_COPYDATA of this path.
std::string CopyDataLine(const std::wstring &path) {
    size_t cb = 2 * (path.size() + 1);
    std::string line = "copydata 0 0 " + std::to_string(cb) + " ";
    const auto *p = reinterpret_cast<const unsigned char *>(path.c_str());
    for (size_t i = 0; i < cb; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", p[i]);
        line += hex;
    }
    return line + "\n";
}

// The monitor installed for the test and removed after it, whatever the
// test's outcome, so that the other cases of Wine's spooler start from an
// empty prefix.
class SpoolerPrint : public testing::Test {
protected:
    void TearDown() override {
        std::string out;
        if (bPrinter) qvhost::Run(Client() + L" deleteprinter " + Quote(kPrinter), &out);
        if (hQuit) {
            SetEvent(hQuit);
            WaitExit(client, 10000);
            CloseHandle(hQuit);
        }
        WaitExit(listener, 1000);
        ClearHandOffProfile();
        EXPECT_EQ(qvhost::Run(Ctl() + L" uninstall", &out), 0) << out;
    }

    HANDLE hQuit = nullptr;
    Child listener, client;
    bool bPrinter = false;
};

}  // namespace

TEST_F(SpoolerPrint, WholeJobThroughTheSpoolerByThePort) {
    std::wstring streamPath = Environment(L"QV_JOB_STREAM");
    ASSERT_FALSE(streamPath.empty())
        << "QV_JOB_STREAM names no stream: scripts/stages/30-windows.sh makes it";
    ClearHandOffProfile();
    std::string out;
    ASSERT_EQ(qvhost::Run(Ctl() + L" install", &out), 0) << out;
    ASSERT_EQ(qvhost::Run(Ctl() + L" status", &out), 0) << out;
    EXPECT_NE(out.find("\\Ports\\KZPORT: present"), std::string::npos) << out;

    // The listener of the named event and the fax client's window, each in
    // a process of its own.
    const std::wstring listenerReport = SuiteDir() + L"\\print-listener-report.txt";
    const std::wstring clientReport = SuiteDir() + L"\\print-client-report.txt";
    DeleteFileW(listenerReport.c_str());
    DeleteFileW(clientReport.c_str());
    HANDLE hReady = CreateEventW(nullptr, TRUE, FALSE, L"qvmon-suite-print-listener-ready");
    listener = Start(Quote(SuiteDir() + L"\\qvmon_test_listener.exe") +
                     L" listen qvmon-suite-print-listener-ready " + Quote(listenerReport));
    ASSERT_NE(listener.hProcess, nullptr);
    ASSERT_EQ(WaitForSingleObject(hReady, 20000), WAIT_OBJECT_0) << "the listener did not start";
    CloseHandle(hReady);
    hQuit = CreateEventW(nullptr, TRUE, FALSE, kQuitEvent);
    ResetEvent(hQuit);
    client = Start(Quote(SuiteDir() + L"\\qvmon_test_client.exe") + L" window " +
                   Quote(clientReport) + L" " + kQuitEvent);
    ASSERT_NE(client.hProcess, nullptr);
    ASSERT_EQ(WaitForInputIdle(client.hProcess, 10000), 0u);
    for (int i = 0; i < 100 && !FindWindowW(L"QuorvanConnector", L"Quorvan Connector"); ++i)
        Sleep(50);

    EXPECT_EQ(qvhost::Run(Client() + L" print " + Quote(L"KZPORT, Port") + L" " +
                              Quote(streamPath) + L" " + Quote(kDocument),
                          &out, {}, 120000),
              0)
        << out;
    EXPECT_TRUE(Has(out, "job 1 ok")) << out;
    // The job's start in the printing process: no printer, the document
    // from the spooler's DOC_INFO_1; and its end.
    EXPECT_TRUE(Has(out, "trace 1 In StartDocPort")) << out;
    EXPECT_TRUE(Has(out, "trace 1 No printer name: JobId:0 Level:1, no printer opened \\r")) << out;
    EXPECT_TRUE(Has(out, "trace 1 pDocInfo->pDocName:" + Utf8(kDocument) + " \\r")) << out;
    EXPECT_TRUE(Has(out, "trace 1 In EndDocPort")) << out;

    std::wstring tif = Wide(Field(out, "faxfile"));
    std::wstring fax = Wide(Field(out, "groupfile"));
    ASSERT_EQ(tif.rfind(PublicDocuments(), 0), 0u) << out;
    ASSERT_EQ(tif.substr(tif.size() - 4), L".tif");
    EXPECT_EQ(fax, tif.substr(0, tif.size() - 3) + L"fax");
    EXPECT_EQ(Profile(L"QuorvanPrinter", L"FaxFile"), tif);
    EXPECT_EQ(Profile(L"Quorvan,FAX:", L"Groupfile name"), fax);
    ExpectGroupFileKeys(fax, 11);

    std::string data;
    ASSERT_TRUE(ReadFileBytes(tif, &data)) << Utf8(tif);
    DWORD exitCode = 99;
    ASSERT_TRUE(WaitExit(listener, 20000, &exitCode)) << "the listener was not woken";
    EXPECT_EQ(ReadReport(listenerReport), ListenerReport(fax, 11, tif, data.size()));
    // A time-named fax goes to the client's window.
    EXPECT_EQ(ReadReport(clientReport), "window\n" + CopyDataLine(tif));

    // The stage script decodes this copy against the pages.
    EXPECT_TRUE(CopyFileW(tif.c_str(), (SuiteDir() + L"\\spooler-port-job.tif").c_str(), FALSE));
    DeleteFileW(tif.c_str());
    DeleteFileW(fax.c_str());

    ASSERT_EQ(qvhost::Run(Ctl() + L" uninstall", &out), 0) << out;
    EXPECT_EQ(qvhost::Run(Ctl() + L" status", &out), 4) << out;
    EXPECT_NE(out.find("\\Ports\\KZPORT: missing"), std::string::npos) << out;
}

// A printer on the port, with a driver made of Wine's own files: the job is
// spooled, and the print processor sends it to the port at EndDocPrinter.
TEST_F(SpoolerPrint, JobThroughAPrinterOnThePort) {
    std::wstring streamPath = Environment(L"QV_JOB_STREAM");
    ASSERT_FALSE(streamPath.empty());
    ClearHandOffProfile();
    std::string out;
    ASSERT_EQ(qvhost::Run(Ctl() + L" install", &out), 0) << out;
    ASSERT_EQ(qvhost::Run(Client() + L" addprinter " + Quote(kPrinter) + L" KZPORT", &out), 0)
        << out;
    bPrinter = true;

    const std::wstring tif = PublicDocuments() + L"CP000126.tif";
    const std::wstring fax = PublicDocuments() + L"CP000126.fax";
    EXPECT_EQ(qvhost::Run(
                  Client() + L" print " + Quote(kPrinter) + L" " + Quote(streamPath) + L" CP000126",
                  &out, {}, 120000),
              0)
        << out;
    EXPECT_TRUE(Has(out, "job 1 ok")) << out;
    EXPECT_EQ(Field(out, "faxfile"), Utf8(tif)) << out;
    EXPECT_EQ(Field(out, "groupfile"), Utf8(fax)) << out;
    EXPECT_TRUE(Has(out, "trace 1 No printer name: JobId:0 Level:1, no printer opened \\r")) << out;
    EXPECT_TRUE(Has(out, "trace 1 pDocInfo->pDocName:CP000126 \\r")) << out;
    EXPECT_TRUE(Has(out, "trace 1 In EndDocPort")) << out;
    EXPECT_EQ(PrivateProfile(fax, L"Quorvan", L"TotalPages"), L"11");

    EXPECT_TRUE(CopyFileW(tif.c_str(), (SuiteDir() + L"\\spooler-printer-job.tif").c_str(), FALSE));
    DeleteFileW(tif.c_str());
    DeleteFileW(fax.c_str());
}

// The monitor's session route forced by "HandOffRoute" = 2 under its key
// (read when Wine's spooler starts the monitor for the job): the job through
// a printer on the port reaches the client's window through the hand-off
// helper, which the monitor starts in its own session with that session's
// token, and the message is the one of the monitor's own route.
TEST_F(SpoolerPrint, ForcedSessionRouteThroughAPrinter) {
    std::wstring streamPath = Environment(L"QV_JOB_STREAM");
    ASSERT_FALSE(streamPath.empty());
    ClearHandOffProfile();
    std::string out;
    ASSERT_EQ(qvhost::Run(Ctl() + L" install", &out), 0) << out;
    ASSERT_EQ(qvhost::Run(Ctl() + L" status", &out), 0) << out;
    EXPECT_NE(out.find("qvmhand.exe (the hand-off helper): present"), std::string::npos) << out;
    HKEY hKey = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            L"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Quorvan "
                            L"打印监视器",
                            0, KEY_SET_VALUE, &hKey),
              ERROR_SUCCESS);
    DWORD dwRoute = 2;
    RegSetValueExW(hKey, L"HandOffRoute", 0, REG_DWORD, reinterpret_cast<BYTE *>(&dwRoute),
                   sizeof dwRoute);
    RegCloseKey(hKey);
    ASSERT_EQ(qvhost::Run(Client() + L" addprinter " + Quote(kPrinter) + L" KZPORT", &out), 0)
        << out;
    bPrinter = true;

    const std::wstring clientReport = SuiteDir() + L"\\print-route-client-report.txt";
    DeleteFileW(clientReport.c_str());
    hQuit = CreateEventW(nullptr, TRUE, FALSE, kQuitEvent);
    ResetEvent(hQuit);
    client = Start(Quote(SuiteDir() + L"\\qvmon_test_client.exe") + L" window " +
                   Quote(clientReport) + L" " + kQuitEvent);
    ASSERT_NE(client.hProcess, nullptr);
    ASSERT_EQ(WaitForInputIdle(client.hProcess, 10000), 0u);
    for (int i = 0; i < 100 && !FindWindowW(L"QuorvanConnector", L"Quorvan Connector"); ++i)
        Sleep(50);

    DWORD dwSession = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &dwSession);
    EXPECT_EQ(qvhost::Run(Client() + L" print " + Quote(kPrinter) + L" " + Quote(streamPath) +
                              L" " + Quote(kDocument),
                          &out, {}, 120000),
              0)
        << out;
    EXPECT_TRUE(Has(out, "job 1 ok")) << out;
    EXPECT_TRUE(Has(out, "trace 1 Hand-off through the helper in session " +
                             std::to_string(dwSession) + " \\r"))
        << out;
    std::wstring tif = Wide(Field(out, "faxfile"));
    ASSERT_EQ(tif.rfind(PublicDocuments(), 0), 0u) << out;
    EXPECT_EQ(ReadReport(clientReport), "window\n" + CopyDataLine(tif));
    DeleteFileW(tif.c_str());
    DeleteFileW((tif.substr(0, tif.size() - 3) + L"fax").c_str());
}
