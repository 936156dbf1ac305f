// A long row of jobs on one monitor and one port handle, as a busy fax
// printer sends them: after the first job the monitor's heap blocks, the
// kernel and printer handles and the port list must stay as they are, job
// after job, and every file must still be whole.
//
// QV_SOAK_JOBS sets the number of jobs (default 10000; the ThreadSanitizer
// stage runs fewer).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "job_fixture.h"

namespace {

long SoakJobs() {
    const char *text = std::getenv("QV_SOAK_JOBS");
    long n = text ? std::strtol(text, nullptr, 10) : 0;
    return n > 0 ? n : 10000;
}

struct PortListShape {
    std::vector<const IniPort *> records;
    std::vector<std::u16string> names;
    bool operator==(const PortListShape &o) const {
        return records == o.records && names == o.names;
    }
};

PortListShape Shape(const IniLocalMon *pMon) {
    PortListShape s;
    for (const IniPort *p = pMon->pIniPort; p; p = p->pNext) {
        s.records.push_back(p);
        s.names.push_back(p->pName);
    }
    return s;
}

}  // namespace

class SoakTest : public JobTest {};

TEST_F(SoakTest, ManyJobsInARowLeaveNothingBehind) {
    const long cJobs = SoakJobs();
    const qvstream::Page page = PageOf("wxbxw");
    const qvstream::Bytes stream = qvstream::MakeStream({page});
    const std::vector<qvstream::Row> rows = page.rows;
    ASSERT_NE(OpenKzPort(), nullptr);

    // Ten document names in turn: each job replaces the file of the job ten
    // before it, so the folder stays small.
    auto runJob = [&](long job) {
        char document[16];
        std::snprintf(document, sizeof(document), "CP00000%ld", job % 10);
        qvplat::JobScript script;
        script.document = qvplat::U16(document);
        if (!StartJob(script, static_cast<DWORD>(job + 1))) return false;
        // A buffer size that changes from job to job, as the spooler's do.
        Write(stream, 64 + static_cast<size_t>(job % 7) * 97);
        bool bOk = EndJob() != FALSE;
        qvplat::ClearTraces();
        return bOk;
    };

    ASSERT_TRUE(runJob(0));
    const long blocks = qvplat::LiveAllocations();
    const long handles = qvplat::OpenHandles();
    const long printers = qvplat::OpenPrinterHandles();
    const PortListShape ports = Shape(pIniLocalMon);
    const auto start = std::chrono::steady_clock::now();

    long failedAt = -1;
    for (long job = 1; job < cJobs && failedAt < 0; ++job) {
        if (!runJob(job)) failedAt = job;
        if (qvplat::LiveAllocations() != blocks || qvplat::OpenHandles() != handles ||
            qvplat::OpenPrinterHandles() != printers)
            failedAt = job;
        // Now and then, and at the end, the file itself.
        if (job % 1000 == 0 || job == cJobs - 1) {
            TiffFileInfo info = ReadTiffFile(TiffHostPath());
            EXPECT_EQ(info.pages.size(), 1u) << "job " << job;
            EXPECT_TRUE(info.warnings.empty()) << "job " << job << ": " << info.warnings[0];
            if (!info.pages.empty()) {
                EXPECT_EQ(info.pages[0].rows, rows) << "job " << job;
            }
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(failedAt, -1) << "job " << failedAt << " failed or left something behind: blocks "
                            << qvplat::LiveAllocations() << " (" << blocks << "), handles "
                            << qvplat::OpenHandles() << " (" << handles << "), printers "
                            << qvplat::OpenPrinterHandles() << " (" << printers << ")";
    EXPECT_TRUE(Shape(pIniLocalMon) == ports) << "the port list changed";
    EXPECT_EQ(pPort->cOpens, 1);
    pMonitor2->pfnClosePort(pPort);

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "soak: %ld jobs in %.1f s; monitor heap blocks %ld, kernel handles %ld, printer "
        "handles %ld, peak RSS %ld KB\n",
        cJobs, seconds, blocks, handles, printers, usage.ru_maxrss);
    RecordProperty("jobs", static_cast<int>(cJobs));
}
