// A whole print job of the project's test pages on the real platform: the
// TIFF file in the common documents folder (its rows are compared with the
// pages by the Linux side of the stage), the group file, the win.ini keys,
// the named event seen by a listener in another process, and the spooler
// calls the job made.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "job_support.h"

using namespace qvhost;

namespace {

std::wstring Environment(const wchar_t *pName) {
    wchar_t buf[MAX_PATH * 2] = {};
    GetEnvironmentVariableW(pName, buf, MAX_PATH * 2);
    return buf;
}

}  // namespace

using Job = JobTest;

TEST_F(Job, WholeJobOfTheTestPages) {
    std::wstring streamPath = Environment(L"QV_JOB_STREAM");
    ASSERT_FALSE(streamPath.empty())
        << "QV_JOB_STREAM names no stream: scripts/stages/30-windows.sh makes it from "
           "tests/data/fax-pages.tif";
    std::string stream;
    ASSERT_TRUE(ReadFileBytes(streamPath, &stream)) << Utf8(streamPath);

    const std::wstring tif = PublicDocuments() + L"CP000042.tif";
    const std::wstring fax = PublicDocuments() + L"CP000042.fax";
    DeleteFileW(tif.c_str());
    DeleteFileW(fax.c_str());
    StubSetJob(L"CP000042", TRUE, 196, 11, 0);

    // The listener of the named event, in a process of its own.
    const std::wstring report = SuiteDir() + L"\\listener-report.txt";
    DeleteFileW(report.c_str());
    HANDLE hReady = CreateEventW(nullptr, TRUE, FALSE, L"qvmon-suite-listener-ready");
    ASSERT_NE(hReady, nullptr);
    Child listener = Start(Quote(SuiteDir() + L"\\qvmon_test_listener.exe") +
                           L" listen qvmon-suite-listener-ready " + Quote(report));
    ASSERT_NE(listener.hProcess, nullptr);
    ASSERT_EQ(WaitForSingleObject(hReady, 20000), WAIT_OBJECT_0) << "the listener did not start";
    CloseHandle(hReady);

    ASSERT_TRUE(StartDoc(42, L"Quorvan Fax"));
    Write(stream, 4093);  // an odd size, so that buffers cut codes and lines

    // End doc came inside WritePort: the listener woke up then and found the
    // group file and the TIFF data complete.
    DWORD exitCode = 99;
    ASSERT_TRUE(WaitExit(listener, 20000, &exitCode)) << "the listener was not woken";
    EXPECT_EQ(exitCode, 0u);
    std::string seen = ReadReport(report);

    EXPECT_TRUE(EndDoc());
    EXPECT_TRUE(s.table->pfnClosePort(hPort));
    hPort = nullptr;

    std::string data;
    ASSERT_TRUE(ReadFileBytes(tif, &data)) << "no file " << Utf8(tif);
    ASSERT_GT(data.size(), 8u);
    EXPECT_EQ(data.substr(0, 4), std::string("II*\0", 4));

    EXPECT_EQ(seen, ListenerReport(fax, 11, tif, data.size()));

    ExpectGroupFileKeys(fax, 11);
    EXPECT_EQ(Profile(L"Quorvan,FAX:", L"Groupfile name"), fax);
    EXPECT_EQ(Profile(L"QuorvanPrinter", L"FaxFile"), tif);

    std::vector<std::wstring> calls = StubCalls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], L"OpenPrinterW \"Quorvan Fax\"");
    EXPECT_EQ(calls[1], L"GetJobW 42 2 0");
    EXPECT_EQ(calls[2].rfind(L"GetJobW 42 2 ", 0), 0u) << Utf8(calls[2]);
    EXPECT_EQ(calls[3], L"SetJobW 42 0 " + std::to_wstring(JOB_CONTROL_SENT_TO_PRINTER));
    EXPECT_EQ(calls[4], L"ClosePrinter");
}

// A start that the spooler refuses leaves no file and no printer behind.
TEST_F(Job, OpenPrinterRefused) {
    StubSetJob(L"CP000043", TRUE, 196, 1, 0);
    StubSetOpenPrinterError(ERROR_ACCESS_DENIED);
    const std::wstring tif = PublicDocuments() + L"CP000043.tif";
    DeleteFileW(tif.c_str());
    EXPECT_FALSE(StartDoc(43));
    EXPECT_FALSE(FileExists(tif));
    EXPECT_TRUE(EndDoc()) << "no document is open";
    EXPECT_EQ(StubCalls(), std::vector<std::wstring>{L"OpenPrinterW \"Fax\""});
}

// A document name of "CP" and six unpaired surrogates matches the naming
// rule by its letters, but a file system that keeps names in UTF-8 (Wine's)
// cannot hold it: the file takes the time name, and the fax is made and
// announced.
TEST_F(Job, DocumentNameThatCannotBeAFileNameTakesTheTimeName) {
    const std::wstring surrogates = L"CP\xD800\xD801\xDBFF\xDC00\xDC01\xDFFF";
    ASSERT_EQ(surrogates.size(), 8u);
    // What the platform answers for such a name, for the record.
    const std::wstring refused = PublicDocuments() + surrogates + L".tif";
    HANDLE hProbe = CreateFileW(refused.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    std::printf("CreateFileW of \"CP\" and six unpaired surrogates: %s, error %lu\n",
                hProbe == INVALID_HANDLE_VALUE ? "refused" : "created",
                hProbe == INVALID_HANDLE_VALUE ? GetLastError() : 0ul);
    if (hProbe != INVALID_HANDLE_VALUE) CloseHandle(hProbe);

    StubSetJob(surrogates.c_str(), TRUE, 196, 1, 0);
    ClearTraces();
    ASSERT_TRUE(StartDoc(45));
    Write(SmallDocument());
    EXPECT_TRUE(EndDoc());
    std::wstring tif = FaxFile();
    ASSERT_EQ(tif.rfind(PublicDocuments(), 0), 0u) << Utf8(tif);
    std::wstring name = tif.substr(PublicDocuments().size());
    EXPECT_EQ(name.find(L"CP"), std::wstring::npos) << Utf8(name);
    EXPECT_EQ(name.substr(name.size() - 4), L".tif");
    EXPECT_EQ(name.find_first_not_of(L"0123456789-"), name.size() - 4) << Utf8(name);
    std::string data;
    ASSERT_TRUE(ReadFileBytes(tif, &data));
    EXPECT_EQ(data.substr(0, 4), std::string("II*\0", 4));
    DeleteFileW(tif.c_str());
    tif.replace(tif.size() - 3, 3, L"fax");
    DeleteFileW(tif.c_str());
}

// win.ini holds the paths in the ANSI code page: a document name outside it
// (Chinese characters, surrogate pairs) would make "FaxFile" and "Groupfile
// name" name files that do not exist. Such a name takes the time name, with
// the trace of a refused name, and the keys name the files that are there; a
// name the code page holds keeps its name.
TEST_F(Job, DocumentNameTheProfilesCodePageCannotHoldTakesTheTimeName) {
    std::printf("ANSI code page %u\n", GetACP());
    const std::wstring pairs = L"CP\U0001F600\U0001F4E0\U00010400";
    const std::wstring chinese =
        L"CP\x4F20\x771F"
        L"0012";
    ASSERT_EQ(pairs.size(), 8u);
    ASSERT_EQ(chinese.size(), 8u);
    DWORD jobId = 46;
    for (const std::wstring &document : {pairs, chinese}) {
        SCOPED_TRACE(Utf8(document));
        StubSetJob(document.c_str(), TRUE, 196, 1, 0);
        ClearTraces();
        ASSERT_TRUE(StartDoc(jobId++));
        Write(SmallDocument());
        EXPECT_TRUE(EndDoc());
        EXPECT_TRUE(HasTrace("Document name refused as a file name: the time names the file."));
        std::wstring tif = FaxFile();
        std::wstring fax = Profile(L"Quorvan,FAX:", L"Groupfile name", L"");
        ASSERT_EQ(tif.rfind(PublicDocuments(), 0), 0u) << Utf8(tif);
        std::wstring name = tif.substr(PublicDocuments().size());
        EXPECT_EQ(name.find_first_not_of(L"0123456789-"), name.size() - 4) << Utf8(name);
        EXPECT_TRUE(FileExists(tif)) << Utf8(tif);
        EXPECT_TRUE(FileExists(fax)) << Utf8(fax);
        EXPECT_FALSE(FileExists(PublicDocuments() + document + L".tif"));
        DeleteFileW(tif.c_str());
        DeleteFileW(fax.c_str());
    }

    // A name that the code page holds names its file, and the keys name it.
    if (GetACP() == 1252) {
        const std::wstring latin =
            L"CP\xE9\xE8\xE7"
            L"012";
        StubSetJob(latin.c_str(), TRUE, 196, 1, 0);
        ASSERT_TRUE(StartDoc(jobId++));
        Write(SmallDocument());
        EXPECT_TRUE(EndDoc());
        const std::wstring named = PublicDocuments() + latin + L".tif";
        EXPECT_EQ(FaxFile(), named);
        EXPECT_TRUE(FileExists(named));
        DeleteFileW(named.c_str());
        DeleteFileW((PublicDocuments() + latin + L".fax").c_str());
    }
}
