// Fault injection: every allocation of the start, of a job, of enumeration
// and of the transceive commands fails in turn; file writes and seeks fail
// (a full disk) at chosen points of a job, in the buffered and in the
// write-through form of the output path; every spooler call of a job fails in
// turn. Each case must give its specified result, leave no heap block,
// kernel handle or printer handle behind, and never crash.
#include <filesystem>
#include <functional>

#include "fax/faxfile.h"
#include "job_fixture.h"
#include "protocol.h"
#include "xcv_fixture.h"
#include "traces.h"

using qvstream::Bytes;
using qvstream::Code;

namespace {

const std::u16string kEvent = TEXT(QV_FAX_EVENT_NAME);
const std::u16string kFolderServer = TEXT(QV_FOLDER_SERVER_SECTION);
constexpr long kMaxSweep = 64;  // more allocations than any case makes

// What a case leaves behind that it should not.
struct Held {
    long blocks, handles, printers;
};
Held Now() {
    return {qvplat::LiveAllocations(), qvplat::OpenHandles(), qvplat::OpenPrinterHandles()};
}

void ExpectSameHeld(const Held &before, const std::string &what) {
    Held after = Now();
    EXPECT_EQ(after.blocks, before.blocks) << what << ": heap blocks left";
    EXPECT_EQ(after.handles, before.handles) << what << ": kernel handles left";
    EXPECT_EQ(after.printers, before.printers) << what << ": printer handles left";
}

// Runs `body` once for every allocation it makes, with that one failing:
// skip = 0, 1, ... until a run makes no more allocations than skip, which
// then ran with none failing. `body(skip, bFailed)` checks the outcome.
// Returns the number of allocations the body makes.
long SweepAllocations(const std::function<void(long skip)> &setup,
                      const std::function<void(long skip, bool bFailed)> &body) {
    for (long skip = 0; skip < kMaxSweep; ++skip) {
        setup(skip);
        long before = qvplat::AllocationCalls();
        qvplat::Fail(qvplat::Call::Allocation, skip, 1);
        SCOPED_TRACE("allocation " + std::to_string(skip) + " fails");
        body(skip, true);
        long made = qvplat::AllocationCalls() - before;
        qvplat::ClearFailures();
        if (made <= skip) return skip;
    }
    ADD_FAILURE() << "the sweep did not end";
    return kMaxSweep;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The pieces of a two-page job, each written by one WritePort call, so that
// every piece's writes and seeks can be told apart.
struct JobPieces {
    Bytes startPage, lines, endPage, secondPage, endDoc;
};
JobPieces Pieces() {
    qvstream::Page page = PageOf("wxxbxw");
    Bytes pageStream;
    qvstream::AppendPage(pageStream, page);
    // AppendPage makes the line code before the page (the page's first row
    // is white, so no raster follows it), Start page, the lines, End page;
    // split them.
    Bytes lead = Code('0', "2");
    Bytes start = Code('3');
    Bytes end = Code('4');
    Bytes lines(pageStream.begin() + static_cast<long>(lead.size() + start.size()),
                pageStream.end() - static_cast<long>(end.size()));
    JobPieces p;
    p.startPage = Cat({Code('1'), lead, start});
    p.lines = lines;
    p.endPage = end;
    p.secondPage = pageStream;
    p.endDoc = Code('2');
    return p;
}

}  // namespace

// ---------------------------------------------------------------- allocations

class AllocationFaultTest : public JobTest {};

TEST_F(AllocationFaultTest, EachAllocationOfTheStart) {
    // Per allocation of InitializePrintMonitor2: the monitor record, the port.
    struct Row {
        bool bStarts;
        size_t cPorts;
    };
    const std::vector<Row> rows = {{false, 0}, {true, 0}};
    long n = SweepAllocations(
        [](long) {},
        [&](long skip, bool) {
            Held before = Now();
            MONITORINIT mi{};
            mi.cbSize = sizeof(mi);
            mi.bLocal = TRUE;
            HANDLE h = reinterpret_cast<HANDLE>(0x1234);
            SetLastError(0);
            LPMONITOR2 table = InitializePrintMonitor2(&mi, &h);
            const bool bFailing = static_cast<size_t>(skip) < rows.size();
            const Row row = bFailing ? rows[static_cast<size_t>(skip)] : Row{true, 1};
            ASSERT_EQ(table != nullptr, row.bStarts);
            if (!row.bStarts) {
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
                EXPECT_EQ(h, reinterpret_cast<HANDLE>(0x1234)) << "the handle was written";
            } else {
                size_t cPorts = 0;
                for (IniPort *p = static_cast<IniLocalMon *>(h)->pIniPort; p; p = p->pNext)
                    ++cPorts;
                EXPECT_EQ(cPorts, row.cPorts);
                // A monitor without its port answers as one: no entries, no open.
                DWORD needed = 1, returned = 1;
                EXPECT_TRUE(table->pfnEnumPorts(h, nullptr, 1, nullptr, 0, &needed, &returned) ||
                            row.cPorts > 0);
                if (row.cPorts == 0) {
                    EXPECT_EQ(needed, 0u);
                    HANDLE hPort = nullptr;
                    EXPECT_FALSE(table->pfnOpenPort(h, const_cast<LPWSTR>(u"KZPORT"), &hPort));
                }
                LcmShutdown(h);
            }
            ExpectSameHeld(before, "start");
        });
    EXPECT_EQ(n, static_cast<long>(rows.size()));
}

TEST_F(AllocationFaultTest, EachAllocationOfAJob) {
    // StartDocPort allocates the printer-name copy and the job record; the
    // rest of the job allocates nothing. A start that fails leaves the port
    // idle, holding nothing, with no file made.
    SetTime(10, 0, 0);
    ASSERT_NE(OpenKzPort(), nullptr);
    Bytes stream = qvstream::MakeStream({PageOf("wxbw")});
    long n =
        SweepAllocations([](long) {},
                         [&](long, bool) {
                             Held before = Now();
                             BOOL bStarted = StartJob();
                             if (bStarted) {
                                 Write(stream);
                                 EXPECT_TRUE(EndJob());
                                 EXPECT_EQ(ReadTiffFile(TiffHostPath()).pages.size(), 1u);
                                 std::filesystem::remove(TiffHostPath());
                                 std::filesystem::remove(GroupHostPath());
                             } else {
                                 EXPECT_FALSE(pPort->Status & PORT_INDOC);
                                 EXPECT_EQ(pPort->pPrinterName, nullptr);
                                 EXPECT_EQ(pPort->hPrinter, nullptr);
                                 EXPECT_EQ(pPort->hFile, INVALID_HANDLE_VALUE);
                                 EXPECT_TRUE(std::filesystem::is_empty(qvplat::HostPath(Folder())));
                                 // The spooler may still end the job: there is nothing to end.
                                 EXPECT_TRUE(EndJob());
                             }
                             ExpectSameHeld(before, "job");
                         });
    EXPECT_EQ(n, 2);
}

TEST_F(AllocationFaultTest, EachAllocationOfEnumeration) {
    // One pointer array per record; the entries written before the failing
    // one stay and count.
    EnterMonitorLock();
    LcmCreatePortEntry(pIniLocalMon, u"KZPORT");
    LeaveMonitorLock();
    for (DWORD level : {1u, 2u}) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::vector<BYTE> buffer(1024);
        long n = SweepAllocations(
            [](long) {},
            [&](long skip, bool) {
                Held before = Now();
                DWORD needed = 0, returned = 0xFFFF;
                SetLastError(0);
                BOOL bOk =
                    pMonitor2->pfnEnumPorts(hMonitor, nullptr, level, buffer.data(),
                                            static_cast<DWORD>(buffer.size()), &needed, &returned);
                if (skip < 2) {
                    EXPECT_FALSE(bOk);
                    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
                    EXPECT_EQ(returned, static_cast<DWORD>(skip));
                } else {
                    EXPECT_TRUE(bOk);
                    EXPECT_EQ(returned, 2u);
                }
                ExpectSameHeld(before, "enumeration");
            });
        EXPECT_EQ(n, 2);
    }
}

// Each transceive command with each of its allocations failing in turn.
class XcvAllocationFaultTest : public XcvTest {
protected:
    // Its set-up, the call (its result), and the result expected when its
    // allocation k fails; the last entry is the result with none failing.
    struct Case {
        const char *name;
        std::function<void()> setup;
        std::function<DWORD()> call;
        std::vector<DWORD> results;
    };

    void SetUp() override {
        XcvTest::SetUp();
        if (HasFatalFailure()) return;
        hAdmin = Open(u",XcvMonitor Quorvan");
        hCom = Open(u"COM1:");
    }

    // The port deleted and the spooler no longer listing it.
    void Deleted() {
        if (PortCount() > 0) {
            ASSERT_EQ(Send(hAdmin, u"DeletePort", u"KZPORT"), 0u);
        }
        qvplat::SetSpoolerPorts({u"LPT1:"});
    }

    // Port records, listed or deleted (a deleted one is kept until shutdown).
    long Records() const {
        long n = static_cast<long>(PortCount());
        for (IniPort *p = pIniLocalMon->pRetiredPorts; p; p = p->pNext) ++n;
        return n;
    }

    // Sweeps the allocations of each case in turn: each gives its result and
    // leaves nothing behind but a port record it added.
    void SweepCases(const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            long n = SweepAllocations([&](long) { c.setup(); },
                                      [&](long skip, bool) {
                                          Held before = Now();
                                          const long cRecords = Records();
                                          DWORD r = c.call();
                                          size_t row = std::min(static_cast<size_t>(skip),
                                                                c.results.size() - 1);
                                          EXPECT_EQ(r, c.results[row]);
                                          // A port record added is the only
                                          // block that may come.
                                          before.blocks += Records() - cRecords;
                                          ExpectSameHeld(before, c.name);
                                      });
            EXPECT_EQ(n, static_cast<long>(c.results.size()) - 1);
        }
    }

    HANDLE hAdmin = nullptr;
    HANDLE hCom = nullptr;
    DWORD value = kUnset;
};

TEST_F(XcvAllocationFaultTest, EachAllocationOfOpeningAndTheCommDefaults) {
    SweepCases({
        {"XcvOpenPort",
         [] {},
         [&]() -> DWORD {
             HANDLE h = reinterpret_cast<HANDLE>(1);
             SetLastError(0);
             BOOL bOk = pMonitor2->pfnXcvOpenPort(hMonitor, u"KZPORT", 0, &h);
             if (!bOk) {
                 return h == nullptr ? GetLastError() : 0xBAD;
             }
             pMonitor2->pfnXcvClosePort(h);
             return 0;
         },
         {ERROR_NOT_ENOUGH_MEMORY, 0}},
        {"SetDefaultCommConfig on COM1:",
         [] {},
         [&]() -> DWORD {
             COMMCONFIG cc{};
             cc.dwSize = sizeof(cc);
             return Data(hCom, u"SetDefaultCommConfig", &cc, sizeof(cc), nullptr, 0);
         },
         {ERROR_NOT_ENOUGH_MEMORY, 0}},
        {"GetDefaultCommConfig",
         [] {},
         [&]() -> DWORD {
             COMMCONFIG cc{};
             std::vector<unsigned char> in = WideInput(u"COM1");
             return Data(hAdmin, u"GetDefaultCommConfig", in.data(), static_cast<DWORD>(in.size()),
                         &cc, sizeof(cc));
         },
         {0}},
    });
}

TEST_F(XcvAllocationFaultTest, EachAllocationOfThePortCommands) {
    SweepCases({
        // The spooler's list cannot be read: the name counts as present.
        {"PortExists",
         [] { qvplat::SetSpoolerPorts({u"LPT1:"}); },
         [&]() -> DWORD {
             DWORD r = Ask(hAdmin, u"PortExists", u"KZPORT", &value);
             return r != 0 ? r : value == 1 ? 1000 : 1001;
         },
         {1000, 1001}},
        {"AddPort",
         [&] { Deleted(); },
         [&]() -> DWORD {
             DWORD r = Send(hAdmin, u"AddPort", u"KZPORT");
             // Nothing is left of a failed add: no record, no key.
             EXPECT_EQ(PortCount(), r == 0 ? 1u : 0u);
             EXPECT_EQ(qvplat::ProfileSection(u"ports").count(u"KZPORT"), r == 0 ? 1u : 0u);
             return r;
         },
         // The deleted port's record is taken again: only the spooler's
         // block is allocated.
         {ERROR_ALREADY_EXISTS, 0}},
        {"LcmAddPortEx",
         [&] { Deleted(); },
         [&]() -> DWORD {
             PORT_INFO_1W info{const_cast<LPWSTR>(u"KZPORT")};
             SetLastError(0);
             BOOL bOk =
                 pMonitor2->pfnAddPortEx(hMonitor, nullptr, 1, reinterpret_cast<LPBYTE>(&info),
                                         const_cast<LPWSTR>(u"Quorvan"));
             EXPECT_EQ(PortCount(), bOk ? 1u : 0u);
             return bOk ? 0 : GetLastError();
         },
         {ERROR_INVALID_PARAMETER, 0}},
        {"DeletePort",
         [&] {
             if (PortCount() == 0) {
                 qvplat::SetSpoolerPorts({});
                 ASSERT_EQ(Send(hAdmin, u"AddPort", u"KZPORT"), 0u);
             }
         },
         [&]() -> DWORD { return Send(hAdmin, u"DeletePort", u"KZPORT"); },
         {0}},
    });
}

TEST_F(XcvAllocationFaultTest, EachAllocationOfTheSettingsCommands) {
    SweepCases({
        {"MonitorUI",
         [] {},
         [&]() -> DWORD {
             WCHAR name[16];
             return Data(hAdmin, u"MonitorUI", nullptr, 0, name, sizeof(name));
         },
         {0}},
        {"ConfigureLPTPortCommandOK",
         [] {},
         [&]() -> DWORD { return Send(hAdmin, u"ConfigureLPTPortCommandOK", u"60"); },
         {0}},
        {"GetTransmissionRetryTimeout",
         [] {},
         [&]() -> DWORD { return Ask(hAdmin, u"GetTransmissionRetryTimeout", u"", &value); },
         {0}},
        {"PortIsValid",
         [] {},
         [&]() -> DWORD { return Send(hAdmin, u"PortIsValid", u"C:\\probe.txt"); },
         {0}},
    });
}

TEST_F(AllocationFaultTest, TheAllocationOfTheDeviceCheck) {
    // The open of a port whose name is a DOS device keeps a copy of the
    // device's first target; without memory for it the open fails.
    qvplat::RegisterDevice(u"\\Device\\Parallel3", qvplat::Device{});
    qvplat::DefineDevice(u"KZPORT", u"\\Device\\Parallel3");
    long n = SweepAllocations(
        [](long) {},
        [&](long skip, bool) {
            Held before = Now();
            HANDLE hPort = nullptr;
            SetLastError(0);
            BOOL bOk = pMonitor2->pfnOpenPort(hMonitor, const_cast<LPWSTR>(u"KZPORT"), &hPort);
            EXPECT_EQ(bOk, skip >= 1);
            if (!bOk) {
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
            } else {
                pMonitor2->pfnClosePort(hPort);
            }
            EXPECT_EQ(qvplat::DeviceTargets(u"NONSPOOLED_KZPORT").size(), 0u);
            ExpectSameHeld(before, "device check");
        });
    EXPECT_EQ(n, 1);
}

// ---------------------------------------------------------------- a full disk

// Which output path the job's bytes take.
enum class OutputForm { Buffered, WriteThrough };

class WriteFaultTest : public JobTest, public ::testing::WithParamInterface<OutputForm> {
protected:
    void SetUp() override {
        FaxOutWriteThrough = GetParam() == OutputForm::WriteThrough;
        JobTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(OpenKzPort(), nullptr);
        window = qvplat::CreateWindowFor(u"QuorvanConnector", u"Quorvan Connector");
        qvplat::CreateNamedEvent(kEvent);
    }
    void TearDown() override {
        JobTest::TearDown();
        FaxOutWriteThrough = FALSE;
    }

    // The WriteFile and SetFilePointer calls each step of a job makes.
    struct Step {
        const char *name;
        long writes0, writes1, seeks0, seeks1;  // counts before and after the step
    };

    // One job, a step per entry-point call; returns the steps' counts.
    std::vector<Step> RunJob(BOOL *pbEnded) {
        JobPieces p = Pieces();
        std::vector<Step> steps;
        auto step = [&](const char *name, const std::function<void()> &fn) {
            Step s{name, qvplat::WriteCalls(), 0, qvplat::SeekCalls(), 0};
            fn();
            s.writes1 = qvplat::WriteCalls();
            s.seeks1 = qvplat::SeekCalls();
            steps.push_back(s);
        };
        step("StartDocPort", [&] { EXPECT_TRUE(StartJob(++jobId)); });
        step("Start page", [&] { Write(p.startPage); });
        step("lines", [&] { Write(p.lines); });
        step("End page", [&] { Write(p.endPage); });
        step("second page", [&] { Write(p.secondPage); });
        step("End doc", [&] { Write(p.endDoc); });
        step("EndDocPort", [&] {
            *pbEnded = EndJob();
            dwEndError = GetLastError();
        });
        return steps;
    }

    void ExpectClosedWithoutHandOff(const Held &before, size_t messagesBefore) {
        EXPECT_FALSE(pPort->Status & PORT_INDOC);
        EXPECT_EQ(pPort->hFile, INVALID_HANDLE_VALUE);
        EXPECT_EQ(pPort->hPrinter, nullptr);
        EXPECT_EQ(pPort->pPrinterName, nullptr);
        bool bSent = false;
        for (const auto &c : qvplat::SpoolerCalls())
            bSent |= c.call == qvplat::Call::SetJob && c.jobId == jobId &&
                     c.command == JOB_CONTROL_SENT_TO_PRINTER;
        EXPECT_TRUE(bSent) << "the job was not marked as sent";
        EXPECT_EQ(qvplat::MessagesSentTo(window).size(), messagesBefore)
            << "the broken file was handed off";
        ExpectSameHeld(before, "job");
    }

    // A reference job first: where its writes and seeks happen.
    void RunReferenceJob() {
        SetTime(11, 0, 0);
        BOOL bEnded = FALSE;
        reference = RunJob(&bEnded);
        ASSERT_TRUE(bEnded);
        ASSERT_EQ(qvplat::MessagesSentTo(window).size(), 1u);
        ASSERT_EQ(ReadTiffFile(TiffHostPath()).pages.size(), 2u);
    }

    Step Find(const std::string &name) const {
        for (const Step &s : reference)
            if (name == s.name) return s;
        ADD_FAILURE() << name;
        return reference[0];
    }

    // Where a write or seek of the reference job fails.
    struct Point {
        std::string name;
        bool bSeek;  // a seek fails, else a write
        long index;  // of the failing call, from the job's first
        long count;  // calls that fail: 1, or -1 for all that follow
        bool bBeforeEndDoc;
    };

    // The points of the reference job at which the disk is full.
    void FindPoints() {
        const long base = reference[0].writes0;
        const long seekBase = reference[0].seeks0;
        auto firstWriteOf = [&](const char *name, long count) {
            Step s = Find(name);
            if (s.writes1 > s.writes0)
                points.push_back(
                    {std::string("first write of ") + name, false, s.writes0 - base, count, true});
        };
        firstWriteOf("StartDocPort", 1);  // the header
        firstWriteOf("Start page", 1);    // the page directory
        firstWriteOf("Start page", -1);   // ... and the disk stays full
        {
            // In the middle of the page's lines.
            Step s = Find("lines");
            ASSERT_GT(s.writes1, s.writes0);
            points.push_back({"write in the middle of the lines", false,
                              (s.writes0 + s.writes1) / 2 - base, 1, true});
        }
        {
            // The last write of End page: its last patch of the directory.
            Step s = Find("End page");
            ASSERT_GT(s.writes1, s.writes0);
            points.push_back(
                {"last write of End page (the patch)", false, s.writes1 - 1 - base, 1, true});
            ASSERT_GT(s.seeks1, s.seeks0);
            points.push_back({"first seek of End page", true, s.seeks0 - seekBase, 1, true});
        }
        firstWriteOf("second page", 1);
        {
            // The job's very last write, whichever step makes it.
            long last = reference.back().writes1 - 1;
            points.push_back(
                {"the job's last write", false, last - base, 1, last < Find("End doc").writes0});
        }
    }

    // One job with the disk full at `pt`; whether EndDocPort succeeded.
    BOOL RunJobWithFullDisk(const Point &pt) {
        qvplat::Fail(pt.bSeek ? qvplat::Call::Seek : qvplat::Call::Write, pt.index, pt.count,
                     ERROR_DISK_FULL);
        BOOL bEnd = TRUE;
        RunJob(&bEnd);
        qvplat::ClearFailures();
        return bEnd;
    }

    HWND window = nullptr;
    DWORD jobId = 0;
    DWORD dwEndError = 0;  // the thread's error code right after EndDocPort
    std::vector<Step> reference;
    std::vector<Point> points;
};

TEST_P(WriteFaultTest, AFullDiskAtEachPointOfAJobFailsItsEnd) {
    ASSERT_NO_FATAL_FAILURE(RunReferenceJob());
    ASSERT_NO_FATAL_FAILURE(FindPoints());
    for (size_t i = 0; i < points.size(); ++i) {
        const Point &pt = points[i];
        SCOPED_TRACE(pt.name);
        SetTime(12, 0, static_cast<WORD>(i));
        qvplat::ResetNamedEvent(kEvent);
        WriteProfileStringW(u"Quorvan,FAX:", nullptr, nullptr);
        WriteProfileStringW(u"QuorvanPrinter", nullptr, nullptr);
        qvplat::ClearTraces();
        Held before = Now();
        size_t messages = qvplat::MessagesSentTo(window).size();
        long w0 = qvplat::WriteCalls();
        BOOL bEnd = RunJobWithFullDisk(pt);
        // The same job makes the same writes, so the failure hit its point.
        EXPECT_EQ(qvplat::WriteCalls() - w0, reference.back().writes1 - reference[0].writes0);

        EXPECT_FALSE(bEnd) << "a job with a failed write ended as a success";
        EXPECT_EQ(dwEndError, static_cast<DWORD>(ERROR_DISK_FULL));
        EXPECT_TRUE(HasTraceContaining(u"Fax file not fully written."));
        ExpectClosedWithoutHandOff(before, messages);
        if (pt.bBeforeEndDoc) {
            // End doc announced nothing.
            EXPECT_FALSE(HostFileExists(GroupHostPath())) << "a group file for a broken fax";
            EXPECT_EQ(qvplat::ProfileSection(u"Quorvan,FAX:").count(u"Groupfile name"), 0u);
            EXPECT_EQ(qvplat::ProfileSection(u"QuorvanPrinter").count(u"FaxFile"), 0u);
            EXPECT_FALSE(qvplat::NamedEventIsSet(kEvent));
        }
    }
}

TEST_P(WriteFaultTest, AFullDiskLeavesTheFolderServersRequestUnanswered) {
    ASSERT_NO_FATAL_FAILURE(RunReferenceJob());
    ASSERT_NO_FATAL_FAILURE(FindPoints());
    SetTime(13, 0, 0);
    WriteProfileStringW(kFolderServer.c_str(), u"WannaSendAdv", u"1");
    Held before = Now();
    size_t messagesBefore = qvplat::MessagesSentTo(window).size();
    Point pt = points[1];  // the first write of Start page, once
    EXPECT_FALSE(RunJobWithFullDisk(pt));
    EXPECT_EQ(qvplat::ProfileSection(kFolderServer)[u"WannaSendAdv"], u"1");
    EXPECT_EQ(qvplat::ProfileSection(kFolderServer).count(u"TiffFile"), 0u);
    ExpectClosedWithoutHandOff(before, messagesBefore);
}

TEST_P(WriteFaultTest, TheJobAfterAFullDiskIsWholeAndHandedOff) {
    ASSERT_NO_FATAL_FAILURE(RunReferenceJob());
    ASSERT_NO_FATAL_FAILURE(FindPoints());
    SetTime(13, 0, 0);
    WriteProfileStringW(kFolderServer.c_str(), u"WannaSendAdv", u"1");
    EXPECT_FALSE(RunJobWithFullDisk(points[1]));
    // The next job, with the disk free again, is whole and handed off.
    WriteProfileStringW(kFolderServer.c_str(), u"WannaSendAdv", u"0");
    SetTime(14, 0, 0);
    qvplat::ClearTraces();
    size_t messages = qvplat::MessagesSentTo(window).size();
    BOOL bEnd = FALSE;
    RunJob(&bEnd);
    EXPECT_TRUE(bEnd);
    EXPECT_FALSE(HasTraceContaining(u"Fax file not fully written."));
    EXPECT_EQ(qvplat::MessagesSentTo(window).size(), messages + 1);
    EXPECT_EQ(ReadTiffFile(TiffHostPath()).pages.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(OutputForms, WriteFaultTest,
                         ::testing::Values(OutputForm::Buffered, OutputForm::WriteThrough),
                         [](const ::testing::TestParamInfo<OutputForm> &info) {
                             return info.param == OutputForm::Buffered ? "Buffered"
                                                                       : "WriteThrough";
                         });

// ---------------------------------------------------------------- spooler calls

class SpoolerFaultTest : public JobTest {};

TEST_F(SpoolerFaultTest, EachSpoolerCallOfAJob) {
    using Call = qvplat::Call;
    // The calls of a job, in order, and what failing each one gives: whether
    // the job starts and how EndDocPort ends. The spooler's answers to
    // SetJobW and ClosePrinter are not the monitor's business: the job ends
    // all the same.
    struct Row {
        Call call;
        const char *name;
        bool bStarts;
        long printersLeft;  // a ClosePrinter that fails leaves its handle with the spooler
    };
    const std::vector<Row> rows = {
        {Call::OpenPrinter, "OpenPrinterW", false, 0},
        {Call::GetJobSize, "GetJobW (size)", false, 0},
        {Call::GetJob, "GetJobW", false, 0},
        {Call::SetJob, "SetJobW", true, 0},
        {Call::ClosePrinter, "ClosePrinter", true, 1},
    };
    SetTime(15, 0, 0);
    ASSERT_NE(OpenKzPort(), nullptr);
    Bytes stream = qvstream::MakeStream({PageOf("wxw")});
    HWND window = qvplat::CreateWindowFor(u"QuorvanConnector", u"Quorvan Connector");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each call is made once per job; its first and only one fails.
        Held before = Now();
        size_t messages = qvplat::MessagesSentTo(window).size();
        qvplat::Fail(row.call, 0, 1, ERROR_INVALID_HANDLE);
        BOOL bStarted = StartJob();
        EXPECT_EQ(bStarted, row.bStarts);
        if (bStarted) Write(stream);
        EXPECT_TRUE(EndJob());
        EXPECT_FALSE(pPort->Status & PORT_INDOC);
        EXPECT_EQ(pPort->hPrinter, nullptr);
        EXPECT_EQ(pPort->pPrinterName, nullptr);
        EXPECT_EQ(pPort->hFile, INVALID_HANDLE_VALUE);
        if (bStarted) {
            EXPECT_EQ(qvplat::MessagesSentTo(window).size(), messages + 1);
            EXPECT_EQ(ReadTiffFile(TiffHostPath()).pages.size(), 1u);
            std::filesystem::remove(TiffHostPath());
            std::filesystem::remove(GroupHostPath());
        } else {
            EXPECT_TRUE(std::filesystem::is_empty(qvplat::HostPath(Folder())));
        }
        Held after = Now();
        EXPECT_EQ(after.blocks, before.blocks);
        EXPECT_EQ(after.handles, before.handles);
        EXPECT_EQ(after.printers, before.printers + row.printersLeft);
        // The same kind of call fails no more: the next job is whole.
        qvplat::ClearTraces();
    }
    // Every call of a job has its row.
    std::vector<qvplat::SpoolerRecord> calls = qvplat::SpoolerCalls();
    for (const auto &c : calls) {
        bool bListed = false;
        for (const Row &row : rows) bListed |= row.call == c.call;
        EXPECT_TRUE(bListed) << "a spooler call without a row: " << static_cast<int>(c.call);
    }
}

TEST_F(SpoolerFaultTest, TheSecurityContextCallsOfTheDeviceCheck) {
    // RevertToPrinterSelf and ImpersonatePrinterClient around the device
    // definitions: their failures are not the open's, which goes on and
    // leaves the monitor holding nothing.
    qvplat::RegisterDevice(u"\\Device\\Parallel3", qvplat::Device{});
    qvplat::DefineDevice(u"KZPORT", u"\\Device\\Parallel3");
    for (auto call : {qvplat::Call::RevertToSelf, qvplat::Call::Impersonate}) {
        SCOPED_TRACE(static_cast<int>(call));
        long blocks = qvplat::LiveAllocations();
        qvplat::Fail(call, 0, 1, ERROR_ACCESS_DENIED);
        HANDLE hPort = nullptr;
        EXPECT_TRUE(pMonitor2->pfnOpenPort(hMonitor, const_cast<LPWSTR>(u"KZPORT"), &hPort));
        EXPECT_TRUE(pMonitor2->pfnClosePort(hPort));
        EXPECT_EQ(qvplat::LiveAllocations(), blocks);
        EXPECT_EQ(qvplat::DeviceHandlesOpen(), 0);
        EXPECT_EQ(qvplat::DeviceTargets(u"NONSPOOLED_KZPORT").size(), 0u);
    }
}

TEST_F(SpoolerFaultTest, TheSpoolersPortListFailingInTurn) {
    // EnumPortsW fails at its size query (any error but 122) or its fetch:
    // the name counts as present, so adding is refused and nothing leaks.
    HANDLE hXcv = nullptr;
    ASSERT_TRUE(pMonitor2->pfnXcvOpenPort(hMonitor, u",XcvMonitor Quorvan",
                                          SERVER_ACCESS_ADMINISTER, &hXcv));
    std::vector<unsigned char> name = WideInput(u"KZPORT");
    ASSERT_EQ(pMonitor2->pfnXcvDataPort(hXcv, u"DeletePort", name.data(),
                                        static_cast<DWORD>(name.size()), nullptr, 0, nullptr),
              0u);
    qvplat::SetSpoolerPorts({u"LPT1:"});
    for (int which : {0, 1}) {
        SCOPED_TRACE(which);
        Held before = Now();
        qvplat::Fail(qvplat::Call::EnumPorts, which, 1, ERROR_ACCESS_DENIED);
        DWORD r = pMonitor2->pfnXcvDataPort(hXcv, u"AddPort", name.data(),
                                            static_cast<DWORD>(name.size()), nullptr, 0, nullptr);
        EXPECT_EQ(r, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        EXPECT_EQ(pIniLocalMon->pIniPort, nullptr);
        ExpectSameHeld(before, "AddPort");
    }
    pMonitor2->pfnXcvClosePort(hXcv);
}
