// StartDocPort through the MONITOR2 table: the spooler calls, the file's
// name from the document or the time of day, a time name that never replaces
// a file, the folder, and every failure of the start releasing what it took.
#include <sys/stat.h>

#include <filesystem>

#include "job_fixture.h"
#include "traces.h"

namespace fs = std::filesystem;

namespace {
std::string Host(const std::u16string &windowsPath) { return qvplat::HostPath(windowsPath); }

// The folder must exist already, as fopen makes none. The default content is what a test looks for
// afterwards to see that the file was left alone.
void MakeFile(const std::u16string &windowsPath, const std::string &content = "old") {
    std::FILE *f = std::fopen(Host(windowsPath).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}
}  // namespace

class StartDocTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        // Set after the base's own set-up, so that no clock set there can replace it. The numbers
        // go into names without leading zeros: 9-5-7.
        SetTime(9, 5, 7);
    }
    // A started document has its TIFF header in the file and nothing more: "II" for low byte
    // first, the number 42 (0x2A) and the offset 8 of the first directory. dwFilePos is 8 too, as
    // the next byte goes right after those eight.
    void ExpectStartedWithHeader() {
        EXPECT_TRUE(pPort->Status & PORT_INDOC);
        EXPECT_EQ(pPort->Fax.dwFilePos, 8u);
        EXPECT_NE(pPort->hFile, INVALID_HANDLE_VALUE);
        EXPECT_EQ(TiffBytes(), (std::vector<uint8_t>{0x49, 0x49, 0x2A, 0, 8, 0, 0, 0}));
    }
    // After a failed start: nothing held, nothing made.
    void ExpectReleased() {
        EXPECT_FALSE(pPort->Status & PORT_INDOC);
        EXPECT_EQ(pPort->hFile, INVALID_HANDLE_VALUE);
        EXPECT_EQ(pPort->pPrinterName, nullptr);
        EXPECT_EQ(pPort->hPrinter, nullptr);
        // The port's fields may be empty while a handle is lost, so the counts of open handles are
        // checked as well.
        EXPECT_EQ(qvplat::OpenPrinterHandles(), 0);
        EXPECT_EQ(qvplat::OpenHandles(), 0);
    }
};

TEST_F(StartDocTest, StartsTheDocumentAndWritesTheHeader) {
    qvplat::JobScript job;
    job.totalPages = 3;
    job.pagesPrinted = 1;
    ASSERT_TRUE(StartJob(job, 42));
    ExpectStartedWithHeader();
    EXPECT_EQ(qvplat::U8(pPort->szFileName), "C:\\users\\Public\\Documents\\9-5-7.tif");
    EXPECT_TRUE(pPort->bTimeName);
    EXPECT_EQ(pPort->JobId, 42u);
    EXPECT_EQ(qvplat::U8(pPort->pPrinterName), qvplat::U8(kPrinter));
    EXPECT_EQ(pPort->Fax.dwYRes, 196u);
    EXPECT_EQ(qvplat::OpenPrinterHandles(), 1);

    EXPECT_TRUE(HasTraceLines(
        {u"In StartDocPort", u"pJobInfo->TotalPages:3 \r", u"pJobInfo->PagesPrinted:1 \r"}));
    std::vector<qvplat::SpoolerRecord> calls = qvplat::SpoolerCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].call, qvplat::Call::OpenPrinter);
    EXPECT_EQ(calls[0].printer, kPrinter);
    EXPECT_EQ(calls[1].call, qvplat::Call::GetJobSize);
    EXPECT_EQ(calls[2].call, qvplat::Call::GetJob);
    EXPECT_EQ(calls[2].jobId, 42u);
    ASSERT_TRUE(EndJob());
}

TEST_F(StartDocTest, DocumentNameRuleChoosesTheFileName) {
    struct Case {
        bool bHasDocument;
        const char16_t *document;
        const char *file;  // name in the folder
    } cases[] = {
        {true, u"CP000123", "CP000123.tif"},
        {true, u"TP000001", "TP000001.tif"},
        {true, u"CPabcdef", "CPabcdef.tif"},
        {true, u"cP000123", "9-5-7.tif"},
        {true, u"CQ000123", "9-5-7.tif"},
        {true, u"XP000123", "9-5-7.tif"},
        {true, u"CP0001234", "9-5-7.tif"},
        {true, u"CP00012", "9-5-7.tif"},
        {true, u"", "9-5-7.tif"},
        {false, u"", "9-5-7.tif"},
        // Characters no file name may hold give the time name.
        {true, u"CP00:123", "9-5-7.tif"},
        {true, u"CP00\\123", "9-5-7.tif"},
        {true, u"CP00/123", "9-5-7.tif"},
        {true, u"CP0*?123", "9-5-7.tif"},
        {true, u"CP\"<>|12", "9-5-7.tif"},
        {true, u"CP0\t0123", "9-5-7.tif"},
        // So do surrogates that are not halves of a pair; a pair is one
        // character of the name.
        {true, u"CP\xD800\xD801\xD802\xD803\xD804\xD805", "9-5-7.tif"},
        {true, u"CP\xDC00\xDC01\xDC02\xDC03\xDC04\xDC05", "9-5-7.tif"},
        {true,
         u"CP\xDC00\xD800"
         u"0000",
         "9-5-7.tif"},
        {true, u"CP00000\xD83D", "9-5-7.tif"},
        {true,
         u"CP\xD83D"
         u"00000",
         "9-5-7.tif"},
        // A pair is a character a file name may hold, but the profile's
        // code page (Latin-1 here) does not: the time names the file.
        {true, u"CP\U0001F600\U0001F600\U0001F600", "9-5-7.tif"},
        {true, u"CP\u00E9\u00E8\u00E7012",
         "CP\xC3\xA9\xC3\xA8\xC3\xA7"
         "012.tif"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qvplat::U8(c.document));
        qvplat::JobScript job;
        job.hasDocument = c.bHasDocument;
        job.document = c.document;
        ASSERT_TRUE(StartJob(job));
        EXPECT_EQ(qvplat::U8(pPort->szFileName),
                  std::string("C:\\users\\Public\\Documents\\") + c.file);
        EXPECT_EQ(pPort->bTimeName, std::string(c.file) == "9-5-7.tif");
        ASSERT_TRUE(EndJob());
        std::error_code ec;
        fs::remove(TiffHostPath(), ec);
    }
}

// A document-named file that cannot be created for its name takes the time
// name; any other failure to create it fails the start.
TEST_F(StartDocTest, ADocumentNameTheFileSystemRefusesGivesTheTimeName) {
    const char16_t *pszRefused = u"Document name refused as a file name: the time names the file.";
    struct Case {
        DWORD dwError;
        bool bStarts;
        const char16_t *pszTrace;
    } cases[] = {
        {ERROR_INVALID_NAME, true, pszRefused},
        {ERROR_BAD_PATHNAME, true, pszRefused},
        {ERROR_FILENAME_EXCED_RANGE, true, pszRefused},
        {ERROR_FILE_NOT_FOUND, true, pszRefused},
        {ERROR_PATH_NOT_FOUND, true, pszRefused},
        // Another job writes the document's file (or a reader holds it).
        {ERROR_SHARING_VIOLATION, true, u"Document's file in use: the time names the file."},
        {ERROR_ACCESS_DENIED, false, nullptr},
        {ERROR_DISK_FULL, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dwError);
        qvplat::JobScript job;
        job.document = u"CP000123";
        qvplat::Fail(qvplat::Call::FileOpen, 0, 1, c.dwError);
        qvplat::ClearTraces();
        EXPECT_EQ(StartJob(job), c.bStarts ? TRUE : FALSE);
        qvplat::ClearFailures();
        EXPECT_FALSE(fs::exists(Host(Folder() + u"CP000123.tif")));
        if (!c.bStarts) {
            ExpectReleased();
            continue;
        }
        ExpectStartedWithHeader();
        EXPECT_EQ(qvplat::U8(pPort->szFileName), "C:\\users\\Public\\Documents\\9-5-7.tif");
        EXPECT_TRUE(pPort->bTimeName);
        EXPECT_TRUE(HasTrace(c.pszTrace));
        ASSERT_TRUE(EndJob());
        std::error_code ec;
        fs::remove(TiffHostPath(), ec);
        fs::remove(GroupHostPath(), ec);
    }
}

// The paths reach the client through win.ini in the ANSI code page: a
// document name that page cannot hold would name a file that the keys do
// not. Such a name gives way to the time name; in a code page that holds
// it, it names the file.
TEST_F(StartDocTest, ADocumentNameTheProfilesCodePageCannotHoldGivesTheTimeName) {
    const qvstream::Bytes stream = qvstream::MakeStream({PageOf("wbxw")});
    struct Case {
        const char16_t *document;
        qvplat::AnsiCodePage page;
        const char *file;
    } cases[] = {
        {u"CP\u4F20\u771F0012", qvplat::AnsiCodePage::Latin1, "9-5-7.tif"},
        {u"CP\U0001F6000012", qvplat::AnsiCodePage::Latin1, "9-5-7-1.tif"},
        {u"CP\u4F20\u771F0012", qvplat::AnsiCodePage::Utf8,
         "CP\xE4\xBC\xA0\xE7\x9C\x9F"
         "0012.tif"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qvplat::U8(c.document));
        qvplat::SetAnsiCodePage(c.page);
        qvplat::ClearTraces();
        qvplat::JobScript job;
        job.document = c.document;
        ASSERT_TRUE(StartJob(job));
        Write(stream);
        ASSERT_TRUE(EndJob());
        const std::string path = std::string("C:\\users\\Public\\Documents\\") + c.file;
        EXPECT_EQ(qvplat::U8(pPort->szFileName), path);
        EXPECT_EQ(HasTrace(u"Document name refused as a file name: the time names the file."),
                  c.page == qvplat::AnsiCodePage::Latin1);
        EXPECT_EQ(qvplat::U8(qvplat::ProfileSection(u"QuorvanPrinter")[u"FaxFile"]), path);
        EXPECT_TRUE(HostFileExists(TiffHostPath()));
        EXPECT_TRUE(HostFileExists(GroupHostPath()));
    }
}

TEST_F(StartDocTest, TimeNameNeverReplacesAFile) {
    // A number is free when neither its .tif nor its .fax exists. In the third case the plain name
    // and -1 are taken by TIFFs and -2 by a group file, so -3 is chosen. In the last, -1 exists
    // but the plain name is free, and 9-5-8 belongs to another second, so no number is added.
    struct Case {
        std::vector<const char16_t *> existing;
        const char *expect;
    } cases[] = {
        {{u"9-5-7.tif"}, "9-5-7-1.tif"},
        {{u"9-5-7.fax"}, "9-5-7-1.tif"},  // the group file of the time name is taken
        {{u"9-5-7.tif", u"9-5-7-1.tif", u"9-5-7-2.fax"}, "9-5-7-3.tif"},
        {{u"9-5-8.tif", u"9-5-7-1.tif"}, "9-5-7.tif"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expect);
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(Host(Folder()), ec))
            fs::remove(entry.path(), ec);
        for (const char16_t *name : c.existing) MakeFile(Folder() + name);
        ASSERT_TRUE(StartJob());
        EXPECT_EQ(qvplat::U8(pPort->szFileName),
                  std::string("C:\\users\\Public\\Documents\\") + c.expect);
        ASSERT_TRUE(EndJob());
        for (const char16_t *name : c.existing)
            EXPECT_EQ(ReadHostFile(Host(Folder() + name)), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
}

TEST_F(StartDocTest, TwoJobsInTheSameSecondOfDifferentDaysKeepBothFaxes) {
    const qvstream::Bytes stream = qvstream::MakeStream({PageOf("wbxw")});
    // The fourth argument sets the days apart; the time, and with it the name both jobs ask for,
    // is the same.
    SetTime(9, 5, 7, 1);
    std::vector<uint8_t> first = RunJob(stream);
    std::string firstPath = TiffHostPath();
    SetTime(9, 5, 7, 2);
    // Another page than the first job's, so the comparison below would notice the first file being
    // overwritten.
    RunJob(qvstream::MakeStream({PageOf("b")}));
    EXPECT_EQ(qvplat::U8(pPort->szFileName), "C:\\users\\Public\\Documents\\9-5-7-1.tif");
    EXPECT_EQ(ReadHostFile(firstPath), first);
    EXPECT_TRUE(HostFileExists(Host(Folder() + u"9-5-7.fax")));
    EXPECT_TRUE(HostFileExists(Host(Folder() + u"9-5-7-1.fax")));
}

TEST_F(StartDocTest, DocumentNameReplacesAnExistingFile) {
    // Far longer than the eight-byte header: the check for exactly those eight bytes would fail if
    // the file were written over in place and not emptied first.
    MakeFile(Folder() + u"CP000123.tif", std::string(5000, 'z'));
    qvplat::JobScript job;
    job.document = u"CP000123";
    ASSERT_TRUE(StartJob(job));
    ExpectStartedWithHeader();
    ASSERT_TRUE(EndJob());
}

TEST_F(StartDocTest, FolderIsMadeAndGetsOneBackslash) {
    // Both spellings must give the same path, with one backslash before the name. In the first
    // round the folder is missing too, so the start has to make it and its parent.
    for (const char16_t *folder : {u"C:\\faxes\\in", u"C:\\faxes\\in\\"}) {
        SCOPED_TRACE(qvplat::U8(folder));
        qvplat::SetCommonDocuments(folder);
        ASSERT_TRUE(StartJob());
        EXPECT_EQ(qvplat::U8(pPort->szFileName), "C:\\faxes\\in\\9-5-7.tif");
        ExpectStartedWithHeader();
        ASSERT_TRUE(EndJob());
        std::error_code ec;
        fs::remove(TiffHostPath(), ec);
    }
}

TEST_F(StartDocTest, ResolutionComesFromTheDevmode) {
    // The SHORT is widened with its sign: -3 becomes 0xFFFFFFFD, with no limit put on the value.
    // Without a DEVMODE the 0 in the table is not used and 196 is the result.
    struct Case {
        bool bHasDevMode;
        SHORT yres;
        DWORD dwYRes;
    } cases[] = {{true, 98, 98},
                 {true, 200, 200},
                 {true, -3, 0xFFFFFFFDu},
                 // No DEVMODE: fine resolution, as the driver's default.
                 {false, 0, 196}};
    for (const Case &c : cases) {
        qvplat::JobScript job;
        job.hasDevMode = c.bHasDevMode;
        job.dmYResolution = c.yres;
        ASSERT_TRUE(StartJob(job));
        EXPECT_EQ(pPort->Fax.dwYRes, c.dwYRes);
        ASSERT_TRUE(EndJob());
        std::error_code ec;
        fs::remove(TiffHostPath(), ec);
        fs::remove(GroupHostPath(), ec);
    }
}

TEST_F(StartDocTest, StartClearsTheJobFieldsAndTheCollectedLine) {
    ASSERT_TRUE(OpenKzPort());
    pPort->Fax.cPages = 7;
    pPort->Fax.cLines = 9;
    pPort->bInCode = TRUE;
    pPort->bInCount = TRUE;
    pPort->dwLines = 12;
    pPort->bCapture = TRUE;
    pPort->cbLine = 100;
    pPort->Fax.cBitsPending = 3;
    pPort->Fax.bBitAcc = 5;
    pPort->Code.bOpenPending = TRUE;
    pPort->Code.bOverLength = TRUE;
    pPort->Code.cbCodeParams = 3;
    pPort->Fax.dwWidth = 1728;
    // This field and dwRowsPos show the other side: the start leaves them as they are, and the
    // checks below hold it to that. A start that zeroed the whole record would fail here.
    pPort->bHalfSkip = TRUE;
    pPort->LineBuffer[0] = 0x42;
    pPort->Fax.dwRowsPos = 77;
    ASSERT_TRUE(StartJob());
    EXPECT_EQ(pPort->Fax.cPages, 0u);
    EXPECT_EQ(pPort->Fax.cLines, 0u);
    EXPECT_FALSE(pPort->bInCode);
    EXPECT_FALSE(pPort->bInCount);
    EXPECT_EQ(pPort->dwLines, 0u);
    EXPECT_FALSE(pPort->bCapture);
    EXPECT_EQ(pPort->cbLine, 0u);
    EXPECT_EQ(pPort->Fax.cBitsPending, 0u);
    EXPECT_EQ(pPort->Fax.bBitAcc, 0u);
    EXPECT_FALSE(pPort->Code.bOpenPending);
    EXPECT_FALSE(pPort->Code.bOverLength);
    EXPECT_EQ(pPort->Code.cbCodeParams, 0u);
    EXPECT_EQ(pPort->Fax.dwWidth, 0u);
    EXPECT_TRUE(pPort->bHalfSkip);
    // The buffer itself is cleared, not just its count cbLine.
    EXPECT_EQ(pPort->LineBuffer[0], 0);
    EXPECT_EQ(pPort->Fax.dwRowsPos, 77u);
    ASSERT_TRUE(EndJob());
}

// A job cancelled in the middle of a line leaves that line's raster
// collected; the next job's fax begins with its own white line, not with it.
TEST_F(StartDocTest, ACancelledJobsLineStaysOutOfTheNextFax) {
    qvstream::Bytes cancelled = qvstream::Code('1');
    for (const qvstream::Bytes &b : {qvstream::Code('3'), qvstream::Code('0', "1"),
                                     qvstream::Bytes(qvstream::kLineBytes, 0xFF)})
        cancelled.insert(cancelled.end(), b.begin(), b.end());
    ASSERT_TRUE(StartJob());
    Write(cancelled);
    EXPECT_FALSE(EndJob());  // no End doc: no whole fax
    SetTime(9, 5, 8);
    qvstream::Page page = PageOf("wbw");
    RunJob(qvstream::MakeStream({page}));
    TiffFileInfo info = ReadTiffFile(TiffHostPath());
    ASSERT_EQ(info.pages.size(), 1u);
    EXPECT_EQ(info.pages[0].rows, page.rows);
}

TEST_F(StartDocTest, SecondStartDuringADocumentChangesNothing) {
    ASSERT_TRUE(StartJob());
    Write(qvstream::Code('3'));
    std::u16string name = pPort->szFileName;
    HANDLE hFile = pPort->hFile;
    DWORD dwFilePos = pPort->Fax.dwFilePos;
    size_t calls = qvplat::SpoolerCalls().size();
    SetTime(10, 0, 0);
    ASSERT_TRUE(StartJob(qvplat::JobScript{}, 2));
    EXPECT_EQ(pPort->szFileName, name);
    EXPECT_EQ(pPort->hFile, hFile);
    EXPECT_EQ(pPort->Fax.dwFilePos, dwFilePos);
    EXPECT_EQ(pPort->Fax.cPages, 1u);
    EXPECT_EQ(qvplat::SpoolerCalls().size(), calls);
    EXPECT_FALSE(EndJob());  // a page and no End doc: no whole fax
}

TEST_F(StartDocTest, EveryFailureReleasesWhatTheStartTook) {
    // The Allocation cases pick the allocation by its place: 0 is the printer name, 1 the job
    // record. For the long folder, "C:\", 250 letters and a backslash make 254; CP000999.tif adds
    // 12 for 266 and 9-5-7.tif adds 9 for 263, both above the 259 that fit.
    struct Case {
        const char *what;
        std::function<void()> arrange;
        bool bNoPrinterName = false;
    } cases[] = {
        {"OpenPrinterW fails", [] { qvplat::Fail(qvplat::Call::OpenPrinter); }},
        {"the job's size is not given", [] { qvplat::Fail(qvplat::Call::GetJobSize); }},
        {"the second GetJobW fails", [] { qvplat::Fail(qvplat::Call::GetJob); }},
        {"no memory for the job record", [] { qvplat::Fail(qvplat::Call::Allocation, 1); }},
        {"no memory for the printer name", [] { qvplat::Fail(qvplat::Call::Allocation, 0); }},
        {"the folder lookup fails", [] { qvplat::Fail(qvplat::Call::CommonDocuments, 0, -1); }},
        {"the folder path leaves no room for either name (266 characters with CP000999.tif, "
         "263 with 9-5-7.tif)",
         [] { qvplat::SetCommonDocuments(u"C:\\" + std::u16string(250, u'f')); }},
        {"the file cannot be created",
         [] {
             // A folder of that name stands in the way, so the create fails for real, and with an
             // error that does not lead to the time name.
             fs::create_directories(
                 qvplat::HostPath(u"C:\\users\\Public\\Documents\\CP000999.tif"));
         }},
        // A job without a printer name fails as any other, and calls no
        // spooler service on the way.
        {"no printer name: the file cannot be created",
         [] {
             fs::create_directories(
                 qvplat::HostPath(u"C:\\users\\Public\\Documents\\CP000999.tif"));
         },
         true},
        {"no printer name: the folder lookup fails",
         [] { qvplat::Fail(qvplat::Call::CommonDocuments, 0, -1); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Reset drops what the case before had arranged, so the root, the printer and the time are
        // set again. arrange has to come after it, or its failure would be wiped out before the
        // start.
        qvplat::Reset();
        qvplat::SetRoot(root);
        qvplat::AddPrinter(kPrinter);
        SetTime(9, 5, 7);
        c.arrange();
        // One port serves the whole row of cases: a failed start must leave it fit for the next.
        ASSERT_TRUE(pPort || OpenKzPort());
        qvplat::JobScript job;
        job.document = u"CP000999";
        qvplat::SetJob(kPrinter, 1, job);
        std::u16string printer = kPrinter;
        std::u16string docName = u"CP000999";
        DOC_INFO_1W info{docName.data(), nullptr, nullptr};
        EXPECT_FALSE(pMonitor2->pfnStartDocPort(pPort, c.bNoPrinterName ? nullptr : printer.data(),
                                                c.bNoPrinterName ? 0 : 1, 1,
                                                reinterpret_cast<LPBYTE>(&info)));
        ExpectReleased();
        if (c.bNoPrinterName) {
            EXPECT_TRUE(qvplat::SpoolerCalls().empty());
        }
        qvplat::ClearFailures();
        // Nothing was made but what the case itself made.
        std::error_code ec;
        // Asks for a regular file, because two cases put a folder under this name and it is still
        // there.
        EXPECT_FALSE(fs::is_regular_file(qvplat::HostPath(Folder() + u"CP000999.tif"), ec));
        // The port is idle: EndDocPort has nothing to end.
        EXPECT_TRUE(EndJob());
    }
    // A path of 259 characters just fits. The document's name would make
    // one of 262 there: the time name takes its place.
    qvplat::Reset();
    qvplat::SetRoot(root);
    qvplat::AddPrinter(kPrinter);
    SetTime(9, 5, 7);
    // 3 + 246 + 1 make 250 for the folder with its backslash; 9-5-7.tif brings that to 259,
    // CP000999.tif to 262.
    qvplat::SetCommonDocuments(u"C:\\" + std::u16string(246, u'f'));
    ASSERT_TRUE(StartJob());
    EXPECT_EQ(std::u16string(pPort->szFileName).size(), 259u);
    ASSERT_TRUE(EndJob());
    std::u16string timeNamed = pPort->szFileName;
    // With the file still there the time name would need "-1", two characters more than the path
    // has room for.
    fs::remove(qvplat::HostPath(timeNamed));
    qvplat::JobScript job;
    job.document = u"CP000999";
    ASSERT_TRUE(StartJob(job, 2));
    EXPECT_EQ(std::u16string(pPort->szFileName), timeNamed);
    EXPECT_TRUE(pPort->bTimeName);
    ASSERT_TRUE(EndJob());
}

// A spooler that despools through its print processor starts the job with no
// printer name and job 0: the document's name comes from the DOC_INFO_1 of
// level 1, the resolution is that of a job without a DEVMODE, and nothing of
// the job, from its start to its end, calls the spooler.
TEST_F(StartDocTest, JobWithoutAPrinterNameTakesItsDocumentFromTheDocInfo) {
    // A null and an empty printer name count the same. At a level other than 1 the record is not
    // read, as though none were given: CP000125 appears neither in the file's name nor in the
    // trace.
    struct Case {
        const char *what;
        const char16_t *printer;  // nullptr: none given
        DWORD level;
        const char16_t *document;  // nullptr: no DOC_INFO_1
        const char *file;          // name in the folder
        const char16_t *docTrace;
    } cases[] = {
        {"a document name that names its file", nullptr, 1, u"CP000123", "CP000123.tif",
         u"pDocInfo->pDocName:CP000123 \r"},
        {"a name that the rule refuses", nullptr, 1, u"cP000123", "9-5-7.tif",
         u"pDocInfo->pDocName:cP000123 \r"},
        {"an application's title", nullptr, 1, u"Quorvan test pages", "9-5-7.tif",
         u"pDocInfo->pDocName:Quorvan test pages \r"},
        {"an empty printer name", u"", 1, u"TP000001", "TP000001.tif",
         u"pDocInfo->pDocName:TP000001 \r"},
        {"no DOC_INFO_1", nullptr, 1, nullptr, "9-5-7.tif", u"pDocInfo->pDocName:NULL \r"},
        {"a level other than 1", nullptr, 2, u"CP000125", "9-5-7.tif",
         u"pDocInfo->pDocName:NULL \r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // What the scripted spooler would give if it were asked.
        qvplat::JobScript job;
        // A name and a resolution unlike those expected: CP000999 or 98 turning up below would
        // show that the spooler had been asked.
        job.document = u"CP000999";
        job.dmYResolution = 98;
        qvplat::SetJob(kPrinter, 0, job);
        ASSERT_TRUE(pPort || OpenKzPort());
        qvplat::ClearTraces();

        ASSERT_TRUE(StartJobWithoutPrinter(c.document, c.level, c.printer));
        ExpectStartedWithHeader();
        EXPECT_EQ(qvplat::U8(pPort->szFileName),
                  std::string("C:\\users\\Public\\Documents\\") + c.file);
        EXPECT_EQ(pPort->bTimeName, std::string(c.file) == "9-5-7.tif");
        EXPECT_EQ(pPort->Fax.dwYRes, 196u);
        EXPECT_EQ(pPort->JobId, 0u);
        EXPECT_EQ(pPort->pPrinterName, nullptr);
        EXPECT_EQ(pPort->hPrinter, nullptr);
        std::vector<std::u16string> traces = qvplat::Traces();
        std::vector<std::u16string> expect = {u"In StartDocPort",
                                              u"No printer name: JobId:0 Level:" +
                                                  qvplat::U16(std::to_string(c.level)) +
                                                  u", no printer opened \r",
                                              c.docTrace, u"dwYRes:196 \r"};
        // The whole list is compared, with the traces of opening the port cleared beforehand, so a
        // trace added to this way through the start has to be added here too.
        EXPECT_EQ(traces, expect);

        Write(qvstream::MakeStream({PageOf("wxbw")}));
        // Checked before EndJob: the group file is written when the End doc code is read, not when
        // the spooler ends the job.
        EXPECT_TRUE(HostFileExists(GroupHostPath()));
        ASSERT_TRUE(EndJob());
        EXPECT_FALSE(pPort->Status & PORT_INDOC);
        EXPECT_EQ(ReadTiffFile(TiffHostPath()).pages.size(), 1u);
        EXPECT_TRUE(qvplat::SpoolerCalls().empty());
        EXPECT_EQ(qvplat::OpenHandles(), 0);
        std::error_code ec;
        fs::remove(TiffHostPath(), ec);
        // The group file has to go as well: a left .fax takes the time name just as a .tif does,
        // and later cases expect 9-5-7.tif without a number.
        fs::remove(GroupHostPath(), ec);
    }
}
