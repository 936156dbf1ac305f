// The end of a document: End doc's group file, win.ini keys and named event,
// and EndDocPort's closing of the job with the hand-off to the fax client,
// row by row of its table of outcomes.
#include <filesystem>

#include "client_setting.h"
#include "job_fixture.h"
#include "traces.h"

using qvstream::Code;

namespace {
const std::u16string kEvent = u"{5A1C7E92-4D0B-46f3-9E28-C3B6D15F0A47}";
const std::u16string kClientClass = u"QuorvanConnector";
const std::u16string kClientTitle = u"Quorvan Connector";
}  // namespace

class EndDocTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        SetTime(9, 5, 7);
    }
    // A job whose stream holds `pages` pages and End doc, ended by the test.
    void StartAndWrite(int pages, const std::u16string &document = u"") {
        qvplat::JobScript job;
        job.hasDocument = !document.empty();
        job.document = document;
        ASSERT_TRUE(StartJob(job, 7));
        std::vector<qvstream::Page> list(static_cast<size_t>(pages), PageOf("wxbw"));
        Write(qvstream::MakeStream(list));
    }
    void ExpectJobClosed() {
        EXPECT_FALSE(pPort->Status & PORT_INDOC);
        EXPECT_EQ(pPort->hFile, INVALID_HANDLE_VALUE);
        EXPECT_EQ(pPort->pPrinterName, nullptr);
        EXPECT_EQ(qvplat::OpenPrinterHandles(), 0);
        EXPECT_EQ(qvplat::OpenHandles(), 0);
        std::vector<qvplat::SpoolerRecord> calls = qvplat::SpoolerCalls();
        bool bSent = false;
        for (const auto &c : calls)
            bSent |= c.call == qvplat::Call::SetJob && c.jobId == 7 &&
                     c.command == JOB_CONTROL_SENT_TO_PRINTER;
        EXPECT_TRUE(bSent);
    }
};

TEST_F(EndDocTest, EndDocWritesTheGroupFileTheProfileKeysAndTheEvent) {
    qvplat::CreateNamedEvent(kEvent);
    StartAndWrite(3);
    // All of it is there before EndDocPort.
    EXPECT_TRUE(qvplat::NamedEventIsSet(kEvent));
    std::u16string group = u"C:\\users\\Public\\Documents\\9-5-7.fax";
    EXPECT_EQ(qvplat::ProfileSection(u"Quorvan", group),
              (std::map<std::u16string, std::u16string>{{u"Planes", u"1"},
                                                        {u"BitsPixel", u"1"},
                                                        {u"Files", u"1"},
                                                        {u"FirstPage", u"1"},
                                                        {u"TotalPages", u"3"}}));
    EXPECT_EQ(qvplat::ProfileSection(u"Quorvan,FAX:")[u"Groupfile name"], group);
    EXPECT_EQ(qvplat::ProfileSection(u"QuorvanPrinter")[u"FaxFile"],
              u"C:\\users\\Public\\Documents\\9-5-7.tif");
    // The TIFF data has reached the file already.
    TiffFileInfo info = ReadTiffFile(TiffHostPath());
    EXPECT_EQ(info.pages.size(), 3u);
    for (const std::string &w : info.warnings) ADD_FAILURE() << w;
    ASSERT_TRUE(EndJob());
    ExpectJobClosed();
}

// A job that the spooler started without a printer name ends as any other:
// announced at End doc, closed, and handed to the client's window; only the
// spooler is never called (there is no printer to mark the job sent on).
TEST_F(EndDocTest, JobWithoutAPrinterNameEndsWithoutSpoolerCalls) {
    qvplat::CreateNamedEvent(kEvent);
    HWND hWnd = qvplat::CreateWindowFor(kClientClass, kClientTitle);
    ASSERT_TRUE(StartJobWithoutPrinter(u"Quorvan test pages"));
    Write(qvstream::MakeStream({PageOf("wxbw"), PageOf("bw")}));
    EXPECT_TRUE(qvplat::NamedEventIsSet(kEvent));
    std::u16string tif = u"C:\\users\\Public\\Documents\\9-5-7.tif";
    std::u16string group = u"C:\\users\\Public\\Documents\\9-5-7.fax";
    EXPECT_EQ(qvplat::ProfileSection(u"Quorvan", group)[u"TotalPages"], u"2");
    EXPECT_EQ(qvplat::ProfileSection(u"Quorvan,FAX:")[u"Groupfile name"], group);
    EXPECT_EQ(qvplat::ProfileSection(u"QuorvanPrinter")[u"FaxFile"], tif);

    ASSERT_TRUE(EndJob());
    EXPECT_FALSE(pPort->Status & PORT_INDOC);
    EXPECT_EQ(pPort->hFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(qvplat::OpenHandles(), 0);
    EXPECT_TRUE(qvplat::SpoolerCalls().empty());
    EXPECT_EQ(ReadTiffFile(TiffHostPath()).pages.size(), 2u);
    std::vector<qvplat::Message> messages = qvplat::MessagesSentTo(hWnd);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].cbData, 2 * (tif.size() + 1));
}

TEST_F(EndDocTest, GroupFileOfADocumentWithoutPagesAndOneThatExists) {
    // The group file of a document-named file exists, with a section of its
    // own and an old total.
    std::u16string group = u"C:\\users\\Public\\Documents\\CP000555.fax";
    WritePrivateProfileStringW(u"Other", u"Key", u"kept", group.c_str());
    WritePrivateProfileStringW(u"Quorvan", u"TotalPages", u"9", group.c_str());
    // A missing event is no failure either.
    qvplat::JobScript job;
    job.document = u"CP000555";
    ASSERT_TRUE(StartJob(job));
    Write(qvstream::MakeStream({}));
    EXPECT_EQ(qvplat::ProfileSection(u"Quorvan", group)[u"TotalPages"], u"0");
    EXPECT_EQ(qvplat::ProfileSection(u"Other", group)[u"Key"], u"kept");
    ASSERT_TRUE(EndJob());
}

TEST_F(EndDocTest, GroupFileFollowsASuffixedTimeName) {
    std::filesystem::create_directories(qvplat::HostPath(Folder()));
    std::FILE *f = std::fopen(qvplat::HostPath(Folder() + u"9-5-7.tif").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    StartAndWrite(1);
    EXPECT_EQ(qvplat::ProfileSection(u"Quorvan,FAX:")[u"Groupfile name"],
              u"C:\\users\\Public\\Documents\\9-5-7-1.fax");
    EXPECT_TRUE(HostFileExists(qvplat::HostPath(Folder() + u"9-5-7-1.fax")));
    ASSERT_TRUE(EndJob());
}

// A group file that another process holds open without sharing cannot be
// written: the fax is not announced (no event, win.ini still names the
// previous fax), and EndDocPort closes the job and fails with the error
// instead of handing the file over.
TEST_F(EndDocTest, AGroupFileHeldOpenIsNotAnnounced) {
    qvplat::CreateNamedEvent(kEvent);
    WriteProfileStringW(u"Quorvan,FAX:", u"Groupfile name", u"C:\\previous.fax");
    WriteProfileStringW(u"QuorvanPrinter", u"FaxFile", u"C:\\previous.tif");
    WriteProfileStringW(u"QuorvanFolderMonitorServer", u"WannaSendAdv", u"1");
    const std::u16string group = Folder() + u"CP000321.fax";
    std::filesystem::create_directories(qvplat::HostPath(Folder()));
    HANDLE hHeld = CreateFileW(group.c_str(), GENERIC_READ, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);

    StartAndWrite(1, u"CP000321");
    EXPECT_FALSE(qvplat::NamedEventIsSet(kEvent));
    EXPECT_TRUE(HasTraceContaining(u"Group file not written: End doc not announced."));
    EXPECT_TRUE(HasTraceContaining(u"ErrCode:32 "));
    EXPECT_EQ(qvplat::ProfileSection(u"Quorvan,FAX:")[u"Groupfile name"], u"C:\\previous.fax");
    EXPECT_EQ(qvplat::ProfileSection(u"QuorvanPrinter")[u"FaxFile"], u"C:\\previous.tif");
    EXPECT_EQ(ReadHostFile(qvplat::HostPath(group)).size(), 0u);

    SetLastError(0);
    EXPECT_FALSE(EndJob());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(HasTraceContaining(u"Fax not announced."));
    // Not handed over either: the folder-monitor server's request stands.
    EXPECT_EQ(qvplat::ProfileSection(u"QuorvanFolderMonitorServer")[u"WannaSendAdv"], u"1");
    EXPECT_EQ(qvplat::ProfileSection(u"QuorvanFolderMonitorServer").count(u"TiffFile"), 0u);
    CloseHandle(hHeld);
    ExpectJobClosed();
}

// Each of End doc's seven profile writes (five keys of the group file, then
// "Groupfile name" and "FaxFile" in win.ini) failing in turn: the event is
// not signalled and EndDocPort fails with the write's error; with all seven
// written the fax is announced and handed over as usual.
TEST_F(EndDocTest, EachProfileWriteOfEndDocFailingInTurn) {
    qvplat::CreateNamedEvent(kEvent);
    HWND hWnd = qvplat::CreateWindowFor(kClientClass, kClientTitle);
    for (long skip = 0; skip <= 7; ++skip) {
        SCOPED_TRACE(testing::Message() << skip << " writes succeed");
        const bool bAnnounced = skip == 7;
        qvplat::ResetNamedEvent(kEvent);
        size_t sent = qvplat::MessagesSentTo(hWnd).size();
        qvplat::ClearTraces();
        qvplat::Fail(qvplat::Call::ProfileWrite, skip, -1, ERROR_ACCESS_DENIED);
        StartAndWrite(2);
        qvplat::ClearFailures();
        EXPECT_EQ(qvplat::NamedEventIsSet(kEvent), bAnnounced);
        if (bAnnounced) {
            EXPECT_FALSE(HasTraceContaining(u"not written: End doc not announced."));
        } else {
            EXPECT_TRUE(HasTraceContaining(u"not written: End doc not announced."));
        }
        if (!bAnnounced) {
            EXPECT_TRUE(HasTraceContaining(skip < 5 ? u"Group file not written"
                                                    : u"Profile key not written"));
        }
        SetLastError(0);
        EXPECT_EQ(EndJob(), bAnnounced ? TRUE : FALSE);
        if (!bAnnounced) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        }
        EXPECT_EQ(qvplat::MessagesSentTo(hWnd).size(), sent + (bAnnounced ? 1 : 0));
        ExpectJobClosed();
        // A fax that was not announced is not left for a client to take.
        EXPECT_EQ(HostFileExists(TiffHostPath()), bAnnounced);
        EXPECT_EQ(HostFileExists(GroupHostPath()), bAnnounced);
    }
    // The keys name the last, announced fax.
    EXPECT_EQ(qvplat::ProfileSection(u"QuorvanPrinter")[u"FaxFile"],
              std::u16string(pPort->szFileName));
}

// A job that began no page makes no fax: its file goes, and the group file
// with it when End doc wrote one; nothing is handed over, and the job ends
// well (there was nothing to send).
TEST_F(EndDocTest, AJobWithoutAPageLeavesNoFileAndHandsNothingOver) {
    HWND hWnd = qvplat::CreateWindowFor(kClientClass, kClientTitle);
    qvstream::Bytes lines = Code('0', "1");
    lines.insert(lines.end(), qvstream::kLineBytes, 0xF0);
    for (const qvstream::Bytes &more : {Code('0', "2"), Code('2')})
        lines.insert(lines.end(), more.begin(), more.end());
    // Nothing at all; End doc alone; Start doc and End doc; lines and no page.
    const std::vector<qvstream::Bytes> streams = {{}, Code('2'), qvstream::MakeStream({}), lines};
    for (size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        qvplat::ClearTraces();
        ASSERT_TRUE(StartJob(qvplat::JobScript{}, 7));
        Write(streams[i]);
        EXPECT_TRUE(EndJob());
        ExpectJobClosed();
        EXPECT_FALSE(HostFileExists(TiffHostPath()));
        EXPECT_FALSE(HostFileExists(GroupHostPath()));
        EXPECT_TRUE(
            HasTrace(u"No page in the job: its file is removed and nothing is handed over."));
    }
    EXPECT_TRUE(qvplat::MessagesSentTo(hWnd).empty());
}

// A document-named job that replaces an earlier fax of the same name and
// then fails (its stream cut before End doc) leaves neither file: the earlier
// fax's group file would name a file that is gone.
TEST_F(EndDocTest, AFailedJobThatReplacedAFaxLeavesNoGroupFileBehind) {
    qvplat::JobScript job;
    job.document = u"CP000777";
    qvstream::Page page;
    page.rows.assign(3, qvstream::Row(qvstream::kLineBytes, 0));
    qvstream::Bytes whole = qvstream::MakeStream({page});
    ASSERT_TRUE(StartJob(job, 7));
    Write(whole);
    ASSERT_TRUE(EndJob());
    ASSERT_TRUE(HostFileExists(TiffHostPath()));
    ASSERT_TRUE(HostFileExists(GroupHostPath()));

    qvstream::Bytes cut = whole;
    cut.resize(cut.size() - Code('2').size());
    ASSERT_TRUE(StartJob(job, 8));
    Write(cut);
    EXPECT_FALSE(EndJob());
    EXPECT_FALSE(HostFileExists(TiffHostPath()));
    EXPECT_FALSE(HostFileExists(GroupHostPath()));
}

TEST_F(EndDocTest, EndDocOutsideADocumentAnnouncesNothing) {
    qvplat::CreateNamedEvent(kEvent);
    ASSERT_TRUE(OpenKzPort());
    Write(Code('2'));
    EXPECT_FALSE(qvplat::NamedEventIsSet(kEvent));
    EXPECT_TRUE(qvplat::ProfileSection(u"QuorvanPrinter").empty());
}

TEST_F(EndDocTest, EndDocPortWithoutADocumentChangesNothing) {
    ASSERT_TRUE(OpenKzPort());
    qvplat::ClearTraces();
    EXPECT_TRUE(EndJob());
    EXPECT_EQ(qvplat::Traces(), (std::vector<std::u16string>{u"In EndDocPort"}));
    EXPECT_TRUE(qvplat::SpoolerCalls().empty());
}

TEST_F(EndDocTest, EndDocPortRemovesTheRedirectedDevicesSecondName) {
    qvplat::DefineDevice(u"KZPORT", u"\\Device\\Parallel3");
    qvplat::RegisterDevice(u"\\Device\\Parallel3", qvplat::Device{});
    StartAndWrite(1);
    ASSERT_TRUE(pPort->Status & PORT_DOSDEV);
    size_t before = qvplat::DefineCalls().size();
    ASSERT_TRUE(EndJob());
    std::vector<qvplat::DefineCall> calls = qvplat::DefineCalls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().dwFlags, (DWORD)DDD_REMOVE_DEFINITION);
    EXPECT_EQ(calls.back().name, u"NONSPOOLED_KZPORT");
    EXPECT_TRUE(pPort->Status & PORT_DOSDEV);
    EXPECT_TRUE(LcmClosePort(pPort));
}

// The hand-off, one row of its table per case. A row starts from the setting
// that asks for nothing (no request, no window, no client, a launch that
// would work, the job ending well with nothing sent) and names only what
// differs from it.
struct HandOffCase : ClientSetting<HandOffCase> {
    const char *what = "";
    // The setting beside the client's.
    const char16_t *wanna = nullptr;  // "WannaSendAdv" in win.ini, or nullptr for none
    bool bDocumentName = false;       // the file is named after its document
    // What is expected.
    BOOL bResult = TRUE;
    bool bAnswered = false;  // WannaSendAdv = 0 and TiffFile written
    bool bMessage = false;   // one WM_COPYDATA sent
    size_t launches = 0;
    const char16_t *trace = nullptr;  // a TraceError text, or nullptr

    HandOffCase &Wanna(const char16_t *v) { return wanna = v, *this; }
    HandOffCase &DocumentName() { return bDocumentName = true, *this; }
    HandOffCase &Answered() { return bAnswered = true, *this; }
    HandOffCase &Message() { return bMessage = true, *this; }
    HandOffCase &Launches(size_t v) { return launches = v, *this; }
    HandOffCase &Fails(const char16_t *v) { return bResult = FALSE, trace = v, *this; }
};

HandOffCase Row(const char *what) {
    HandOffCase c;
    c.what = what;
    return c;
}

// The row's name for GoogleTest's listings and messages.
void PrintTo(const HandOffCase &c, std::ostream *os) { *os << c.what; }

class HandOffTest : public EndDocTest, public ::testing::WithParamInterface<HandOffCase> {};

TEST_P(HandOffTest, EndDocPortHandsTheFileOver) {
    const HandOffCase &c = GetParam();
    if (c.wanna) WriteProfileStringW(u"QuorvanFolderMonitorServer", u"WannaSendAdv", c.wanna);
    if (c.client) WriteProfileStringW(u"Quorvan,FAX:", u"Client pathname", c.client);
    HWND hWnd = nullptr;
    if (c.bWindow) hWnd = qvplat::CreateWindowFor(kClientClass, kClientTitle);
    if (c.bHung) qvplat::HangWindow(hWnd);
    // A window of the class under another title is not the client's.
    qvplat::CreateWindowFor(kClientClass, u"Something else");
    qvplat::SetLauncher(
        [&](const qvplat::Launch &, DWORD *pdwError) {
            if (!c.bLaunchOk) *pdwError = ERROR_FILE_NOT_FOUND;
            return c.bLaunchOk ? TRUE : FALSE;
        },
        c.dwWait,
        [&] {
            if (c.bWindowAfterStart) hWnd = qvplat::CreateWindowFor(kClientClass, kClientTitle);
        });

    StartAndWrite(1, c.bDocumentName ? u"CP000321" : u"");
    qvplat::ClearTraces();
    EXPECT_EQ(EndJob(), c.bResult);
    ExpectJobClosed();

    auto server = qvplat::ProfileSection(u"QuorvanFolderMonitorServer");
    if (c.bAnswered) {
        EXPECT_EQ(server[u"WannaSendAdv"], u"0");
        EXPECT_EQ(server[u"TiffFile"], std::u16string(pPort->szFileName));
    } else {
        EXPECT_EQ(server.count(u"TiffFile"), 0u);
    }

    std::vector<qvplat::Message> messages;
    if (hWnd) messages = qvplat::MessagesSentTo(hWnd);
    ASSERT_EQ(messages.size(), c.bMessage ? 1u : 0u);
    if (c.bMessage) {
        std::u16string path(pPort->szFileName);
        EXPECT_EQ(messages[0].uMsg, (UINT)WM_COPYDATA);
        EXPECT_EQ(messages[0].wParam, 0u);
        EXPECT_EQ(messages[0].dwData, 0u);
        EXPECT_EQ(messages[0].cbData, 2 * (path.size() + 1));
        std::vector<unsigned char> expect(
            reinterpret_cast<const unsigned char *>(path.c_str()),
            reinterpret_cast<const unsigned char *>(path.c_str()) + 2 * (path.size() + 1));
        EXPECT_EQ(messages[0].data, expect);
        // With a time limit, and given up at once on a window that hangs.
        EXPECT_TRUE(messages[0].timeoutCall);
        EXPECT_EQ(messages[0].fuFlags, UINT(SMTO_NORMAL | SMTO_ABORTIFHUNG));
        EXPECT_EQ(messages[0].uTimeout, 10000u);
    }

    std::vector<qvplat::Launch> launches = qvplat::Launches();
    ASSERT_EQ(launches.size(), c.launches);
    if (!launches.empty()) {
        EXPECT_EQ(launches[0].commandLine, c.client);
        EXPECT_EQ(launches[0].dwFlags, (DWORD)STARTF_USESHOWWINDOW);
        EXPECT_EQ(launches[0].wShowWindow, (WORD)SW_SHOWNORMAL);
        EXPECT_FALSE(launches[0].bInheritHandles);
    }
    if (c.trace) {
        EXPECT_TRUE(HasTraceContaining(c.trace)) << qvplat::U8(c.trace);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HandOffTest,
    ::testing::Values(
        Row("the folder-monitor server asks").Wanna(u"1").Window().Answered(),
        Row("the server asks for a document-named file")
            .Wanna(u"1")
            .DocumentName()
            .Window()
            .Answered(),
        Row("01 is no request").Wanna(u"01").Window().Message(),
        Row("1 and a blank is no request").Wanna(u"\"1 \"").Window().Message(),
        Row("file named after its document")
            .DocumentName()
            .Window()
            .Client(u"client.exe")
            .WindowAfterStart(),
        Row("client window present").Wanna(u"0").Window().Client(u"client.exe").Message(),
        Row("no window and no Client pathname").WindowAfterStart(),
        Row("client started, its window found")
            .Client(u"C:\\Quorvan\\client.exe /fax")
            .WindowAfterStart()
            .Message()
            .Launches(1),
        Row("process creation fails")
            .Client(u"client.exe")
            .LaunchFails()
            .Launches(1)
            .Fails(u"CreateProcess Failed."),
        Row("the wait fails")
            .Client(u"client.exe")
            .Wait(WAIT_FAILED)
            .WindowAfterStart()
            .Launches(1)
            .Fails(u"WaitForInputIdle Failed."),
        Row("the wait times out")
            .Client(u"client.exe")
            .Wait(WAIT_TIMEOUT)
            .WindowAfterStart()
            .Launches(1)
            .Fails(u"WaitForInputIdle Failed."),
        Row("no window after the start")
            .Client(u"client.exe")
            .Launches(1)
            .Fails(u"Cann't Find Client Window!")),
    [](const ::testing::TestParamInfo<HandOffCase> &info) {
        std::string name;
        for (const char *p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name.push_back(*p);
        return name;
    });

// A client window whose thread takes no messages cannot hold the job: the
// message times out, the timeout is traced, EndDocPort fails with it, and
// the job was closed before as in every hand-off.
TEST_F(EndDocTest, AClientWindowThatDoesNotAnswerEndsTheHandOff) {
    HWND hWnd = qvplat::CreateWindowFor(kClientClass, kClientTitle);
    qvplat::HangWindow(hWnd);
    StartAndWrite(1);
    qvplat::ClearTraces();
    SetLastError(0);
    EXPECT_FALSE(EndJob());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
    EXPECT_TRUE(HasTraceContaining(u"SendMessageTimeout Failed."));
    EXPECT_TRUE(HasTraceContaining(u"ErrCode:1460 "));
    ExpectJobClosed();
    EXPECT_EQ(qvplat::MessagesSentTo(hWnd).size(), 1u);
}

TEST_F(EndDocTest, MessageCountsThePathsTerminator) {
    // A path of 40 characters: cbData 82.
    qvplat::SetCommonDocuments(u"C:\\" + std::u16string(27, u'a'));
    HWND hWnd = qvplat::CreateWindowFor(kClientClass, kClientTitle);
    StartAndWrite(1);
    ASSERT_EQ(std::u16string(pPort->szFileName).size(), 40u);
    ASSERT_TRUE(EndJob());
    std::vector<qvplat::Message> messages = qvplat::MessagesSentTo(hWnd);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].cbData, 82u);
}

TEST_F(EndDocTest, FailedWritesAreTracedAndTheJobStillEnds) {
    ASSERT_TRUE(StartJob(qvplat::JobScript{}, 7));
    qvplat::Fail(qvplat::Call::Write, 0, -1, ERROR_DISK_FULL);
    Write(qvstream::MakeStream({PageOf("wxw")}));
    qvplat::ClearFailures();
    // The job ends, but as a failure: the broken file is not handed off.
    EXPECT_FALSE(EndJob());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    EXPECT_TRUE(HasTraceContaining(u"Fax file not fully written."));
    EXPECT_TRUE(HasTraceContaining(u"ErrCode:112 "));
    ExpectJobClosed();
}
