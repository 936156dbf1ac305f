// The window hand-off of a monitor whose process runs in the services'
// session (session 0): the job's user's session found among the machine's
// sessions, the hand-off helper started there as that user, and its exit
// code taken as the outcome of the hand-off; and the setting that forces
// that route. The stand-in's sessions play the machine; its user launcher
// plays the helper, by an exit code or by running the helper's own work.
#include <sstream>

#include "handhelper.h"
#include "job_fixture.h"
#include "localmon/clientwindow.h"
#include "traces.h"

namespace {
const std::u16string kClientClass = TEXT(QV_CLIENT_WINDOW_CLASS);
const std::u16string kClientTitle = TEXT(QV_CLIENT_WINDOW_TITLE);
const std::u16string kHelper = u"C:\\windows\\system32\\qvmhand.exe";
const std::u16string kFax = u"C:\\users\\Public\\Documents\\9-5-7.tif";
const std::u16string kNoSession = u"No session of the job's user: the fax is not sent to a window.";
const std::u16string kMonitorKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Quorvan 打印监视器";

// The arguments of a command line of quoted or blank-separated words, as
// the helper's start-up code splits it (no quote inside a word).
std::vector<std::u16string> SplitCommandLine(const std::u16string &line) {
    std::vector<std::u16string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == u' ') {
            ++i;
            continue;
        }
        size_t end;
        if (line[i] == u'"') {
            end = line.find(u'"', i + 1);
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end == std::u16string::npos ? line.size() : end + 1;
        } else {
            end = line.find(u' ', i);
            words.push_back(line.substr(i, end - i));
            i = end == std::u16string::npos ? line.size() : end;
        }
    }
    return words;
}
}  // namespace

class SessionHandOffTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        SetTime(9, 5, 7);
        qvplat::SetProcessSession(0);
        qvplat::AddSession({0, u""});
        qvplat::AddSession({1, u"faxuser"});
        qvplat::SetConsoleSession(1);
        // The services' desktop has a client window of its own: the
        // session route never sends to it.
        hServiceWindow = qvplat::CreateWindowFor(kClientClass, kClientTitle);
    }
    void TearDown() override {
        EXPECT_EQ(qvplat::LiveSessionBlocks(), 0);
        EXPECT_EQ(qvplat::OpenHandles(), 0);
        EXPECT_EQ(qvplat::OpenRegistryKeys(), 0);
        JobTest::TearDown();
    }
    void HelperEndsWith(DWORD exitCode) {
        qvplat::SetUserLauncher([exitCode](const qvplat::UserProcess &, DWORD *pExit, DWORD *) {
            *pExit = exitCode;
            return TRUE;
        });
    }
    // The helper's own work, run on the stand-in as the started process.
    void HelperRuns() {
        qvplat::SetUserLauncher([](const qvplat::UserProcess &process, DWORD *pExit, DWORD *) {
            std::vector<std::u16string> words = SplitCommandLine(process.commandLine);
            std::vector<LPCWSTR> args;
            for (size_t i = 1; i < words.size(); ++i) args.push_back(words[i].c_str());
            *pExit = RunHandOffHelper(static_cast<int>(args.size()), args.data());
            return TRUE;
        });
    }
    // A time-named job of one page by a job of `user` ("" for none).
    BOOL PrintJob(const std::u16string &user = u"faxuser") {
        qvplat::JobScript job;
        job.hasDocument = false;
        job.userName = user;
        EXPECT_TRUE(StartJob(job, 7));
        Write(qvstream::MakeStream({PageOf("wxbw")}));
        qvplat::ClearTraces();
        return EndJob();
    }
    // Starts the monitor again, as the spooler does, with init as it is now.
    void RestartMonitor() {
        ShutdownMonitor();
        pMonitor2 = InitializePrintMonitor2(&init, &hMonitor);
        ASSERT_NE(pMonitor2, nullptr);
        pIniLocalMon = static_cast<IniLocalMon *>(hMonitor);
        pPort = nullptr;
    }
    void ExpectNoHelper() {
        EXPECT_TRUE(qvplat::UserProcesses().empty());
        EXPECT_TRUE(qvplat::MessagesSentTo(hServiceWindow).empty());
        EXPECT_TRUE(qvplat::Launches().empty());
    }

    HWND hServiceWindow = nullptr;
};

// The helper is started once, as the user of session 1, on the user's
// desktop, with the user's environment and no inherited handle, with the
// fax file's path; every exit code of it has its trace and result, those of
// the window hand-off the very ones that the monitor has for the same
// outcome of its own.
TEST_F(SessionHandOffTest, EveryExitCodeOfTheHelperMapsToItsTraceAndResult) {
    struct Case {
        DWORD exitCode;
        BOOL bResult;
        const char16_t *trace;  // nullptr: no failure traced
        DWORD dwLastError;      // for a failure
    } cases[] = {
        {HELPER_EXIT_CODE(CLIENT_SENT, 0), TRUE, nullptr, 0},
        {HELPER_EXIT_CODE(CLIENT_NONE, 0), TRUE, nullptr, 0},
        {HELPER_EXIT_CODE(CLIENT_NOT_STARTED, ERROR_FILE_NOT_FOUND), FALSE,
         u"CreateProcess Failed.", ERROR_FILE_NOT_FOUND},
        {HELPER_EXIT_CODE(CLIENT_NOT_IDLE, WAIT_TIMEOUT), FALSE, u"WaitForInputIdle Failed.",
         WAIT_TIMEOUT},
        {HELPER_EXIT_CODE(CLIENT_NO_WINDOW, 0), FALSE, u"Cann't Find Client Window!", 0},
        {HELPER_EXIT_CODE(CLIENT_NOT_TAKEN, ERROR_TIMEOUT), FALSE, u"SendMessageTimeout Failed.",
         ERROR_TIMEOUT},
        {HELPER_EXIT_CODE(HELPER_REFUSED, ERROR_INVALID_PARAMETER), FALSE,
         u"Hand-off helper refused the fax file.", ERROR_INVALID_PARAMETER},
        {HELPER_EXIT_CODE(CLIENT_SENT, 5), FALSE, u"Hand-off helper ended abnormally.",
         ERROR_PROCESS_ABORTED},
        {0xC0000005, FALSE, u"Hand-off helper ended abnormally.", ERROR_PROCESS_ABORTED},
        {STILL_ACTIVE, FALSE, u"Hand-off helper did not end in time.", ERROR_TIMEOUT},
    };
    size_t processes = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.exitCode);
        HelperEndsWith(c.exitCode);
        SetLastError(0);
        EXPECT_EQ(PrintJob(), c.bResult);
        if (!c.bResult) {
            EXPECT_EQ(GetLastError(), c.dwLastError);
            EXPECT_TRUE(HasTraceContaining(c.trace)) << qvplat::U8(c.trace);
        } else {
            EXPECT_FALSE(HasTraceContaining(u"Failed.") || HasTraceContaining(u"Hand-off helper"));
        }
        EXPECT_TRUE(HasTrace(u"Hand-off through the helper in session 1 \r"));
        EXPECT_FALSE(pPort->Status & PORT_INDOC);

        std::vector<qvplat::UserProcess> started = qvplat::UserProcesses();
        ASSERT_EQ(started.size(), ++processes);
        const qvplat::UserProcess &p = started.back();
        EXPECT_EQ(p.applicationName, kHelper);
        EXPECT_EQ(p.commandLine,
                  u"\"" + kHelper + u"\" \"" + std::u16string(pPort->szFileName) + u"\"");
        EXPECT_EQ(p.sessionId, 1u);
        EXPECT_EQ(p.desktop, u"winsta0\\default");
        EXPECT_FALSE(p.bInheritHandles);
        EXPECT_TRUE(p.dwCreationFlags & CREATE_UNICODE_ENVIRONMENT);
        EXPECT_NE(std::find(p.environment.begin(), p.environment.end(), u"USERNAME=faxuser"),
                  p.environment.end());
        EXPECT_EQ(p.waitMs, 20000u);
        EXPECT_EQ(p.terminated, c.exitCode == STILL_ACTIVE);
        // Nothing is looked for or started on the services' desktop.
        EXPECT_TRUE(qvplat::MessagesSentTo(hServiceWindow).empty());
        EXPECT_TRUE(qvplat::Launches().empty());
        EXPECT_EQ(qvplat::OpenHandles(), 0);
        EXPECT_EQ(qvplat::LiveSessionBlocks(), 0);
    }
}

// The session of the job's user: only active ones count, the console's is
// preferred, then the first listed; a job name with a domain matches it too.
TEST_F(SessionHandOffTest, TheJobsUserSession) {
    struct Case {
        const char *what;
        std::vector<qvplat::Session> sessions;  // besides 0 (services) and 1 (faxuser, console)
        DWORD console;
        const char16_t *owner;
        DWORD expected;  // 0: no session
    } cases[] = {
        {"the console's", {}, 1, u"faxuser", 1},
        {"case ignored", {}, 1, u"FAXUSER", 1},
        {"with its domain", {}, 1, u"QVHOST\\faxuser", 1},
        {"another domain's user", {}, 1, u"OTHER\\faxuser", 0},
        {"another user", {}, 1, u"someone", 0},
        {"two sessions, the console's preferred",
         {{4, u"someone"}, {5, u"someone"}},
         5,
         u"someone",
         5},
        {"two sessions, neither the console's",
         {{4, u"someone"}, {5, u"someone"}},
         1,
         u"someone",
         4},
        {"a disconnected session does not count",
         {{4, u"someone", u"QVHOST", WTSDisconnected}, {6, u"someone"}},
         4,
         u"someone",
         6},
        {"only disconnected", {{4, u"someone", u"QVHOST", WTSDisconnected}}, 4, u"someone", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvplat::Reset();
        qvplat::SetRoot(root);
        qvplat::AddPrinter(kPrinter);
        SetTime(9, 5, 7);
        qvplat::SetProcessSession(0);
        qvplat::AddSession({0, u""});
        qvplat::AddSession({1, u"faxuser"});
        for (const auto &s : c.sessions) qvplat::AddSession(s);
        qvplat::SetConsoleSession(c.console);
        HelperEndsWith(0);
        EXPECT_TRUE(PrintJob(c.owner));
        std::vector<qvplat::UserProcess> started = qvplat::UserProcesses();
        if (c.expected == 0) {
            EXPECT_TRUE(started.empty());
            EXPECT_TRUE(HasTrace(kNoSession));
        } else {
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(started[0].sessionId, c.expected);
            EXPECT_FALSE(HasTrace(kNoSession));
        }
        EXPECT_EQ(qvplat::LiveSessionBlocks(), 0);
        ASSERT_TRUE(LcmClosePort(pPort));
        pPort = nullptr;
    }
    hServiceWindow = nullptr;
}

// No owner known (a job without a record, or a record that names none), or
// the user not logged on: the fax stays announced in its folder, no window
// hand-off, and the job's end succeeds.
TEST_F(SessionHandOffTest, NoSessionForTheJobMeansNoWindowHandOff) {
    HelperEndsWith(0);
    EXPECT_TRUE(PrintJob(u""));
    EXPECT_TRUE(HasTrace(kNoSession));
    ASSERT_TRUE(LcmClosePort(pPort));
    pPort = nullptr;

    ASSERT_TRUE(StartJobWithoutPrinter(u"Quorvan test pages"));
    Write(qvstream::MakeStream({PageOf("wb")}));
    qvplat::ClearTraces();
    EXPECT_TRUE(EndJob());
    EXPECT_TRUE(HasTrace(kNoSession));
    EXPECT_EQ(qvplat::ProfileSection(u"QuorvanPrinter")[u"FaxFile"],
              std::u16string(pPort->szFileName));
    ExpectNoHelper();
}

// A token refused, a helper that cannot be started, a helper path that does
// not fit: each is a traced failure of the hand-off alone.
TEST_F(SessionHandOffTest, AHelperThatCannotStartIsATracedFailure) {
    qvplat::RefuseToken(1, ERROR_PRIVILEGE_NOT_HELD);
    HelperEndsWith(0);
    SetLastError(0);
    EXPECT_FALSE(PrintJob());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRIVILEGE_NOT_HELD));
    EXPECT_TRUE(
        HasTraceContaining(u"No user token for the session: the fax is not sent to a window."));
    EXPECT_TRUE(HasTraceContaining(u"ErrCode:1314 "));
    EXPECT_TRUE(qvplat::UserProcesses().empty());
    // The thread stood for the spooler itself while it asked, and stands
    // for the client again.
    EXPECT_TRUE(qvplat::Impersonating());

    qvplat::Reset();
    qvplat::SetRoot(root);
    qvplat::AddPrinter(kPrinter);
    SetTime(9, 5, 7);
    qvplat::SetProcessSession(0);
    qvplat::AddSession({1, u"faxuser"});
    // No launcher: the helper's file is not there.
    SetLastError(0);
    EXPECT_FALSE(PrintJob());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(HasTraceContaining(u"Hand-off helper not started."));
    EXPECT_TRUE(HasTraceContaining(u"ErrCode:2 "));
    EXPECT_EQ(qvplat::UserProcesses().size(), 1u);

    qvplat::SetModuleFileName(u"C:\\" + std::u16string(250, u'm') + u"\\qvmon.dll");
    HelperEndsWith(0);
    EXPECT_FALSE(PrintJob());
    EXPECT_TRUE(HasTraceContaining(u"Hand-off helper not started."));
    EXPECT_EQ(qvplat::UserProcesses().size(), 1u);
    hServiceWindow = nullptr;
}

// The helper's own work as the started process: the client's window in the
// user's session gets exactly the message that the monitor sends in a
// user's session; a client started from "Client pathname" likewise.
TEST_F(SessionHandOffTest, TheHelperDeliversToTheClientWindowOfTheUsersSession) {
    HelperRuns();
    // The stand-in has one desktop: the helper finds the same window the
    // monitor would; that the monitor did not look for it itself, the
    // cases above show.
    EXPECT_TRUE(PrintJob());
    std::vector<qvplat::Message> messages = qvplat::MessagesSentTo(hServiceWindow);
    ASSERT_EQ(messages.size(), 1u);
    std::u16string path(pPort->szFileName);
    EXPECT_EQ(path, kFax);
    EXPECT_EQ(messages[0].uMsg, UINT(WM_COPYDATA));
    EXPECT_EQ(messages[0].cbData, 2 * (path.size() + 1));
    EXPECT_EQ(messages[0].data,
              std::vector<unsigned char>(
                  reinterpret_cast<const unsigned char *>(path.c_str()),
                  reinterpret_cast<const unsigned char *>(path.c_str()) + 2 * (path.size() + 1)));
    EXPECT_EQ(messages[0].uTimeout, 10000u);

    qvplat::DestroyWindowFor(hServiceWindow);
    hServiceWindow = nullptr;
    WriteProfileStringW(u"Quorvan,FAX:", u"Client pathname", u"C:\\Quorvan\\client.exe");
    HWND hStarted = nullptr;
    qvplat::SetLauncher([](const qvplat::Launch &, DWORD *) { return TRUE; }, 0,
                        [&] { hStarted = qvplat::CreateWindowFor(kClientClass, kClientTitle); });
    ASSERT_TRUE(LcmClosePort(pPort));
    pPort = nullptr;
    EXPECT_TRUE(PrintJob());
    ASSERT_NE(hStarted, nullptr);
    EXPECT_EQ(qvplat::MessagesSentTo(hStarted).size(), 1u);
    ASSERT_EQ(qvplat::Launches().size(), 1u);
    EXPECT_EQ(qvplat::Launches()[0].commandLine, u"C:\\Quorvan\\client.exe");
}

// Steps before the window hand-off stay as they are in session 0: a request
// of the folder-monitor server is answered, and a file named after its
// document goes nowhere; no helper runs for either.
TEST_F(SessionHandOffTest, FolderRequestsAndDocumentNamedFilesNeedNoHelper) {
    HelperEndsWith(0);
    WriteProfileStringW(u"QuorvanFolderMonitorServer", u"WannaSendAdv", u"1");
    EXPECT_TRUE(PrintJob());
    EXPECT_EQ(qvplat::ProfileSection(u"QuorvanFolderMonitorServer")[u"TiffFile"],
              std::u16string(pPort->szFileName));
    ASSERT_TRUE(LcmClosePort(pPort));
    pPort = nullptr;

    qvplat::JobScript job;
    job.document = u"CP000123";
    ASSERT_TRUE(StartJob(job, 8));
    Write(qvstream::MakeStream({PageOf("wb")}));
    EXPECT_TRUE(EndJob());
    ExpectNoHelper();
}

// A monitor in a user's session hands off itself, whatever sessions exist.
TEST_F(SessionHandOffTest, InAUsersSessionTheMonitorHandsOffItself) {
    qvplat::SetProcessSession(1);
    HelperEndsWith(0);
    EXPECT_TRUE(PrintJob());
    EXPECT_TRUE(qvplat::UserProcesses().empty());
    EXPECT_EQ(qvplat::MessagesSentTo(hServiceWindow).size(), 1u);
    EXPECT_FALSE(HasTraceContaining(u"helper"));
}

// "HandOffRoute" under the monitor's key, read when the monitor starts:
// through the spooler's registry functions, or from the registry itself when
// the spooler gives none or they do not answer.
namespace {
LONG routeAnswer = ERROR_SUCCESS;
DWORD routeValue = 0;
LONG QueryRoute(HANDLE hcKey, LPCWSTR pszValue, PDWORD pType, PBYTE pData, PDWORD pcbData, HANDLE) {
    if (hcKey != reinterpret_cast<HANDLE>(0x4B) || qvplat::U8(pszValue) != "HandOffRoute")
        return ERROR_INVALID_PARAMETER;
    if (routeAnswer != ERROR_SUCCESS) return routeAnswer;
    *pType = REG_DWORD;
    if (*pcbData < sizeof(DWORD)) return ERROR_MORE_DATA;
    *pcbData = sizeof(DWORD);
    std::memcpy(pData, &routeValue, sizeof(DWORD));
    return ERROR_SUCCESS;
}
}  // namespace

TEST_F(SessionHandOffTest, TheRouteSettingIsReadWhenTheMonitorStarts) {
    MONITORREG reg{};
    reg.cbSize = sizeof(reg);
    reg.fpQueryValue = QueryRoute;
    // A row starts from neither the spooler's functions nor the key's value
    // and names what it sets.
    struct Case {
        const char *what;
        DWORD expected;
        bool bMonitorReg = false;  // the spooler gives its functions
        LONG answer = 0;           // of the spooler's function
        DWORD spooler = 0;         // its value
        bool bRegistry = false;    // the key has the value
        DWORD registry = 0;        // the key's value

        Case &Spooler(LONG a, DWORD value) {
            return bMonitorReg = true, answer = a, spooler = value, *this;
        }
        Case &Registry(DWORD value) { return bRegistry = true, registry = value, *this; }
    };
    const Case cases[] = {
        Case{"nothing set", HANDOFF_ROUTE_AUTO},
        Case{"the key's value, no spooler functions", HANDOFF_ROUTE_OWN_SESSION}.Registry(2),
        Case{"the spooler's answer", HANDOFF_ROUTE_USER_SESSION}
            .Spooler(ERROR_SUCCESS, 1)
            .Registry(2),
        Case{"the spooler has no such value", HANDOFF_ROUTE_AUTO}
            .Spooler(ERROR_FILE_NOT_FOUND, 0)
            .Registry(2),
        Case{"the spooler's functions do not answer", HANDOFF_ROUTE_USER_SESSION}
            .Spooler(ERROR_CALL_NOT_IMPLEMENTED, 0)
            .Registry(1),
        Case{"a value of no meaning", HANDOFF_ROUTE_AUTO}.Registry(7),
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvplat::Reset();
        qvplat::SetRoot(root);
        if (c.bRegistry) qvplat::SetRegistryDword(kMonitorKey, u"HandOffRoute", c.registry);
        init.pMonitorReg = c.bMonitorReg ? &reg : nullptr;
        init.hckRegistryRoot = reinterpret_cast<HANDLE>(0x4B);
        routeAnswer = c.answer;
        routeValue = c.spooler;
        RestartMonitor();
        EXPECT_EQ(pIniLocalMon->dwHandOffRoute, c.expected);
        EXPECT_EQ(qvplat::OpenRegistryKeys(), 0);
    }
    init.pMonitorReg = nullptr;
    hServiceWindow = nullptr;
}

// The forced routes in a user's session (where Wine runs every process):
// 2 starts the helper in the monitor process's own session, job owner or
// not; 1 in the job's user's session.
TEST_F(SessionHandOffTest, TheForcedRoutes) {
    qvplat::SetProcessSession(1);
    qvplat::SetRegistryDword(kMonitorKey, u"HandOffRoute", HANDOFF_ROUTE_OWN_SESSION);
    RestartMonitor();
    HelperRuns();
    EXPECT_TRUE(PrintJob(u""));
    ASSERT_EQ(qvplat::UserProcesses().size(), 1u);
    EXPECT_EQ(qvplat::UserProcesses()[0].sessionId, 1u);
    EXPECT_EQ(qvplat::MessagesSentTo(hServiceWindow).size(), 1u);

    qvplat::AddSession({3, u"someone"});
    qvplat::SetRegistryDword(kMonitorKey, u"HandOffRoute", HANDOFF_ROUTE_USER_SESSION);
    RestartMonitor();
    EXPECT_TRUE(PrintJob(u"someone"));
    ASSERT_EQ(qvplat::UserProcesses().size(), 2u);
    EXPECT_EQ(qvplat::UserProcesses()[1].sessionId, 3u);
    EXPECT_TRUE(PrintJob(u""));
    EXPECT_TRUE(HasTrace(kNoSession));
    EXPECT_EQ(qvplat::UserProcesses().size(), 2u);
}
