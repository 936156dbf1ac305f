// Many callers at once, as the spooler's threads call the monitor: transceive
// handles opened, used and closed, the port list enumerated, the port deleted
// and added again, port handles opened and closed, and whole print jobs, all
// for a fixed number of rounds. The spooler calls the job entry points of
// one port one at a time, so jobs run on one thread; everything else runs
// beside them. Run under ThreadSanitizer this shows the monitor free of data
// races; in every build it shows no record lost or doubled, no port record
// freed while a handle or a job holds it, and every job's file whole. Two
// monitors in one process run their jobs at the same time, each with bytes
// of its own.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "job_fixture.h"
#include "xcv_fixture.h"

using qvstream::Bytes;

namespace {

constexpr int kXcvThreads = 4;
constexpr int kEnumThreads = 2;
constexpr int kRounds = 150;  // per admin, transceive and enumeration thread
constexpr int kJobs = 24;     // whole jobs on the job thread

std::vector<unsigned char> Wide(const std::u16string &text) { return WideInput(text); }

}  // namespace

class ConcurrencyTest : public JobTest {
protected:
    DWORD Xcv(HANDLE h, const char16_t *command, const std::u16string &input, void *out = nullptr,
              DWORD cbOut = 0, DWORD *pNeeded = nullptr) {
        std::vector<unsigned char> in = Wide(input);
        DWORD needed = 0;
        return pMonitor2->pfnXcvDataPort(h, command, in.data(), static_cast<DWORD>(in.size()),
                                         static_cast<PBYTE>(out), cbOut,
                                         pNeeded ? pNeeded : &needed);
    }

    // A transceive client: opens a handle, sends the reading commands (and,
    // with the right, the retry timeout), closes it.
    void TransceiveClient(int id) {
        for (int round = 0; round < kRounds; ++round) {
            const bool bAdmin = (round + id) % 2 == 0;
            HANDLE h = nullptr;
            if (!pMonitor2->pfnXcvOpenPort(hMonitor, u",XcvMonitor Quorvan",
                                           bAdmin ? SERVER_ACCESS_ADMINISTER : 0, &h)) {
                failures++;
                continue;
            }
            WCHAR ui[16] = {};
            DWORD value = 0, needed = 0;
            if (Xcv(h, u"MonitorUI", u"", ui, sizeof(ui)) != 0 ||
                std::u16string(ui) != u"qvmui.dll")
                failures++;
            if (Xcv(h, u"PortExists", u"KZPORT", &value, sizeof(value)) != 0 || value != 0)
                failures++;
            if (Xcv(h, u"GetTransmissionRetryTimeout", u"", &value, sizeof(value), &needed) != 0 ||
                (value != 45 && value != 60) || needed != 4)
                failures++;
            COMMCONFIG cc{};
            if (Xcv(h, u"GetDefaultCommConfig", u"COM1", &cc, sizeof(cc)) != 0) failures++;
            DWORD r = Xcv(h, u"ConfigureLPTPortCommandOK", round % 2 ? u"60" : u"45");
            if (r != (bAdmin ? 0u : static_cast<DWORD>(ERROR_ACCESS_DENIED))) failures++;
            if (Xcv(h, u"DeletePort", u"NOPORT") != (bAdmin ? 2u : 5u)) failures++;
            pMonitor2->pfnXcvClosePort(h);
        }
    }

    // Enumeration at both levels: the size, then the entries; the list may
    // change between the two calls, which then asks again.
    void Enumerator() {
        for (int round = 0; round < kRounds; ++round) {
            DWORD level = 1 + round % 2;
            DWORD needed = 0, returned = 0;
            pMonitor2->pfnEnumPorts(hMonitor, nullptr, level, nullptr, 0, &needed, &returned);
            std::vector<BYTE> buffer(needed + 1);
            if (!pMonitor2->pfnEnumPorts(hMonitor, nullptr, level, buffer.data(), needed, &needed,
                                         &returned)) {
                if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) failures++;
                continue;
            }
            for (DWORD i = 0; i < returned; ++i) {
                const WCHAR *name =
                    level == 1 ? reinterpret_cast<PORT_INFO_1W *>(buffer.data())[i].pName
                               : reinterpret_cast<PORT_INFO_2W *>(buffer.data())[i].pPortName;
                if (std::u16string(name) != u"KZPORT") failures++;
            }
        }
    }

    // The port deleted and added again; a delete while a handle or the job
    // holds the port is refused with ERROR_BUSY and frees nothing.
    void Administrator() {
        HANDLE h = nullptr;
        if (!pMonitor2->pfnXcvOpenPort(hMonitor, u",XcvMonitor Quorvan", SERVER_ACCESS_ADMINISTER,
                                       &h)) {
            failures++;
            adminDone = true;
            return;
        }
        for (int round = 0; round < kRounds; ++round) {
            DWORD r = Xcv(h, u"DeletePort", u"KZPORT");
            if (r == 0) {
                deletes++;
            } else if (r == ERROR_BUSY) {
                busy++;
            } else if (r != ERROR_FILE_NOT_FOUND) {
                failures++;
            }
            // Every round ends with the port there again (and, after a
            // refused delete, with one record more).
            r = Xcv(h, u"AddPort", u"KZPORT");
            if (r == 0) {
                adds++;
            } else {
                failures++;
            }
        }
        pMonitor2->pfnXcvClosePort(h);
        adminDone = true;
    }

    // Port handles opened and closed beside the jobs, as for other printers
    // on the port.
    void PortOpener() {
        for (int round = 0; round < kRounds; ++round) {
            HANDLE hPort = nullptr;
            std::u16string name = u"KZPORT";
            if (pMonitor2->pfnOpenPort(hMonitor, name.data(), &hPort)) {
                std::this_thread::yield();
                pMonitor2->pfnClosePort(hPort);
            }
        }
    }

    // Whole jobs, one after another, each on a port handle of its own.
    void Jobs(const Bytes &stream) {
        for (int job = 0; job < kJobs; ++job) {
            HANDLE hPort = nullptr;
            std::u16string name = u"KZPORT";
            // The port may be deleted just now; it comes back.
            while (!pMonitor2->pfnOpenPort(hMonitor, name.data(), &hPort)) {
                if (adminDone) {
                    failures++;  // the administrator always leaves the port there
                    return;
                }
                std::this_thread::yield();
            }
            qvplat::JobScript script;
            char document[16];
            std::snprintf(document, sizeof(document), "CP%06d", job);  // a file of its own
            script.document = qvplat::U16(document);
            DWORD jobId = static_cast<DWORD>(100 + job);
            qvplat::SetJob(kPrinter, jobId, script);
            std::u16string printer = kPrinter;
            if (!pMonitor2->pfnStartDocPort(hPort, printer.data(), jobId, 1, nullptr)) {
                failures++;
                pMonitor2->pfnClosePort(hPort);
                continue;
            }
            for (size_t done = 0; done < stream.size();) {
                DWORD n = static_cast<DWORD>(std::min<size_t>(333 + job, stream.size() - done));
                std::vector<BYTE> buffer(stream.begin() + static_cast<long>(done),
                                         stream.begin() + static_cast<long>(done + n));
                DWORD written = 0;
                if (!pMonitor2->pfnWritePort(hPort, buffer.data(), n, &written) || written != n)
                    failures++;
                done += n;
            }
            IniPort *pIniPort = static_cast<IniPort *>(hPort);
            std::u16string file = pIniPort->szFileName;
            if (!pMonitor2->pfnEndDocPort(hPort)) failures++;
            pMonitor2->pfnClosePort(hPort);
            std::lock_guard<std::mutex> guard(filesLock);
            files.push_back(file);
        }
    }

    std::atomic<int> failures{0}, adds{0}, deletes{0}, busy{0};
    std::atomic<bool> adminDone{false};
    std::mutex filesLock;
    std::vector<std::u16string> files;
};

TEST_F(ConcurrencyTest, ManyCallersAtOnce) {
    qvplat::SetSpoolerPorts({u"LPT1:", u"COM1:"});
    qvstream::Page page = PageOf("wxbxxw");
    Bytes stream = qvstream::MakeStream({page, page});

    std::vector<std::thread> threads;
    threads.emplace_back([&] { Jobs(stream); });
    threads.emplace_back([&] { Administrator(); });
    threads.emplace_back([&] { PortOpener(); });
    for (int i = 0; i < kXcvThreads; ++i) threads.emplace_back([&, i] { TransceiveClient(i); });
    for (int i = 0; i < kEnumThreads; ++i) threads.emplace_back([&] { Enumerator(); });
    for (std::thread &t : threads) t.join();

    EXPECT_EQ(failures.load(), 0);
    // No record lost or doubled: the list holds the first one plus every
    // add less every delete, and nothing else.
    size_t cPorts = 0;
    for (IniPort *p = pIniLocalMon->pIniPort; p; p = p->pNext) {
        EXPECT_EQ(std::u16string(p->pName), u"KZPORT");
        EXPECT_EQ(p->cOpens, 0);
        EXPECT_FALSE(p->Status & PORT_INDOC);
        ++cPorts;
    }
    EXPECT_EQ(static_cast<long>(cPorts), 1L + adds.load() - deletes.load());
    EXPECT_EQ(pIniLocalMon->pIniXcvPort, nullptr) << "a transceive record outlived its handle";
    EXPECT_EQ(qvplat::OpenHandles(), 0);
    EXPECT_EQ(qvplat::OpenPrinterHandles(), 0);

    // Every job's file is whole: libtiff decodes both pages to the rows that
    // went in.
    ASSERT_EQ(files.size(), static_cast<size_t>(kJobs));
    std::vector<qvstream::Row> rows = page.rows;
    for (const std::u16string &file : files) {
        TiffFileInfo info = ReadTiffFile(qvplat::HostPath(file));
        ASSERT_EQ(info.pages.size(), 2u) << qvplat::U8(file);
        for (const std::string &w : info.warnings) ADD_FAILURE() << w;
        for (const TiffPageInfo &p : info.pages) {
            EXPECT_TRUE(p.bRowsRead);
            EXPECT_EQ(p.rows, rows) << qvplat::U8(file);
        }
    }
}

// Two monitors in one process, each with its own port, running jobs at the
// same time on two threads: each file has exactly the bytes of the same job
// run alone. The pages of the two streams differ, so a page directory or any
// other state shared between the ports shows in the bytes (and, run under
// ThreadSanitizer, as a race).
TEST_F(ConcurrencyTest, TwoMonitorsRunJobsAtOnce) {
    constexpr int kJobsEach = 12;
    // Many pages of other lengths in each, so that the directories of the
    // two jobs hold other offsets from the second page on.
    std::vector<qvstream::Page> pages[2];
    for (int i = 0; i < 16; ++i) {
        pages[0].push_back(PageOf(std::string(1 + i % 3, 'x') + "wb"));
        pages[1].push_back(PageOf(std::string(5 + i % 4, 'b')));
    }
    const Bytes streams[2] = {qvstream::MakeStream(pages[0]), qvstream::MakeStream(pages[1])};
    const std::u16string printers[2] = {u"Fax One", u"Fax Two"};
    qvplat::AddPrinter(printers[0]);
    qvplat::AddPrinter(printers[1]);

    MONITORINIT secondInit = init;
    HANDLE hSecond = nullptr;
    LPMONITOR2 pSecond2 = InitializePrintMonitor2(&secondInit, &hSecond);
    ASSERT_NE(pSecond2, nullptr);
    ASSERT_NE(hSecond, hMonitor);
    const HANDLE monitors[2] = {hMonitor, hSecond};

    // One job on a port of the given monitor: its file's bytes.
    auto runJob = [&](int which, int job) -> std::vector<uint8_t> {
        std::u16string name = u"KZPORT";
        HANDLE hPort = nullptr;
        if (!pMonitor2->pfnOpenPort(monitors[which], name.data(), &hPort)) return {};
        char document[32];
        std::snprintf(document, sizeof(document), "CP%d%05d", which + 1, job % 100000);
        qvplat::JobScript script;
        script.document = qvplat::U16(document);
        DWORD jobId = static_cast<DWORD>(1000 * (which + 1) + job);
        qvplat::SetJob(printers[which], jobId, script);
        std::u16string printer = printers[which];
        std::vector<uint8_t> bytes;
        if (pMonitor2->pfnStartDocPort(hPort, printer.data(), jobId, 1, nullptr)) {
            const Bytes &stream = streams[which];
            for (size_t done = 0; done < stream.size();) {
                DWORD n = static_cast<DWORD>(std::min<size_t>(97 + job, stream.size() - done));
                std::vector<BYTE> buffer(stream.begin() + static_cast<long>(done),
                                         stream.begin() + static_cast<long>(done + n));
                DWORD written = 0;
                pMonitor2->pfnWritePort(hPort, buffer.data(), n, &written);
                done += n;
            }
            std::string path = qvplat::HostPath(static_cast<IniPort *>(hPort)->szFileName);
            if (pMonitor2->pfnEndDocPort(hPort)) bytes = ReadHostFile(path);
        }
        pMonitor2->pfnClosePort(hPort);
        return bytes;
    };

    std::vector<uint8_t> alone[2] = {runJob(0, 99999), runJob(1, 99999)};
    ASSERT_FALSE(alone[0].empty());
    ASSERT_FALSE(alone[1].empty());
    ASSERT_NE(alone[0], alone[1]);

    std::atomic<int> differ{0};
    std::vector<std::thread> threads;
    for (int which = 0; which < 2; ++which) {
        threads.emplace_back([&, which] {
            for (int job = 0; job < kJobsEach; ++job) {
                if (runJob(which, job) != alone[which]) differ++;
            }
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(differ.load(), 0) << "files that differ from the same job run alone";

    pSecond2->pfnShutdown(hSecond);
}
