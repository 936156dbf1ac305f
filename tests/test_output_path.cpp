// The output path in front of the job's file holds bytes back, applies
// patches in its buffer and skips seeks, yet whenever control leaves the
// monitor the file must be exactly what writing every byte at once makes.
// The reference is the same monitor with FaxOutWriteThrough set: one
// WriteFile per byte and every seek made at once. Jobs run twice, once each
// way, and the file is read through its host path after every entry point.
#include <cstdio>
#include <cstring>
#include <random>

#include "fax_port.h"
#include "guard_page.h"
#include "job_fixture.h"

namespace {

using qvstream::Bytes;

// A whole file read in one go (the fixtures' readers go byte by byte, which
// is slow in the sanitizer build, and these tests read files very often).
std::vector<uint8_t> ReadWhole(const std::string &hostPath) {
    std::vector<uint8_t> bytes;
    std::FILE *f = std::fopen(hostPath.c_str(), "rb");
    if (!f) return bytes;
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

// What a job has left after one entry point returned: the file as another
// process reads it, and the values the port record keeps of it.
struct Snapshot {
    std::string call;
    std::vector<uint8_t> file;
    DWORD dwFilePos, cbStrip, cPages, cLines;
    WORD cBitsPending;
    BYTE bBitAcc;
    DWORD dwWriteError;
};

bool operator==(const Snapshot &a, const Snapshot &b) {
    return a.file == b.file && a.dwFilePos == b.dwFilePos && a.cbStrip == b.cbStrip &&
           a.cPages == b.cPages && a.cLines == b.cLines && a.cBitsPending == b.cBitsPending &&
           a.bBitAcc == b.bBitAcc && a.dwWriteError == b.dwWriteError;
}

// The first place where two files differ, for the failure message.
std::string FirstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           ", first difference at byte " + std::to_string(i);
}

class OutputPathJobTest : public JobTest {
protected:
    void TearDown() override {
        FaxOutWriteThrough = FALSE;
        JobTest::TearDown();
    }

    // One job (the file named after the document, so both runs use the same
    // file), the stream cut at the given sizes in turn, the last size
    // repeated. `fault` > 0 makes the WritePort call that reaches that
    // stream offset run into a page that may not be read just there.
    std::vector<Snapshot> Run(BOOL bWriteThrough, const Bytes &stream,
                              const std::vector<size_t> &cuts, size_t fault = 0) {
        FaxOutWriteThrough = bWriteThrough;
        // A job keeps what the previous one left in the line buffer and the
        // 100 dpi toggle; both runs start from the same.
        if (pPort) {
            std::memset(pPort->LineBuffer, 0, sizeof(pPort->LineBuffer));
            pPort->bHalfSkip = FALSE;
        }
        std::vector<Snapshot> snaps;
        qvplat::JobScript job;
        job.document = u"CP000777";
        EXPECT_TRUE(StartJob(job, ++jobId));
        Snap(snaps, "StartDocPort");
        size_t done = 0, k = 0;
        while (done < stream.size()) {
            size_t n = std::min(std::max<size_t>(cuts[std::min(k, cuts.size() - 1)], 1),
                                stream.size() - done);
            ++k;
            DWORD cbWritten = 0;
            if (fault > done && fault < done + n) {
                WriteIntoFault(stream.data() + done, fault - done, n);
            } else {
                std::vector<uint8_t> buffer(stream.begin() + static_cast<long>(done),
                                            stream.begin() + static_cast<long>(done + n));
                EXPECT_TRUE(WritePort(pPort, buffer.data(), static_cast<DWORD>(n), &cbWritten));
            }
            done += n;
            Snap(snaps, "WritePort #" + std::to_string(k) + " ending at " + std::to_string(done));
            qvplat::ClearTraces();
        }
        EXPECT_TRUE(EndJob());
        Snap(snaps, "EndDocPort");
        FaxOutWriteThrough = FALSE;
        return snaps;
    }

    // WritePort on a buffer of n bytes whose first `readable` are the
    // stream's and whose rest lies in a page that may not be read.
    void WriteIntoFault(const uint8_t *pData, size_t readable, size_t n) {
        GuardedBuffer guarded(readable);
        ASSERT_TRUE(guarded.Ok());
        std::memcpy(guarded.Tail(readable), pData, readable);
        DWORD cbWritten = 0;
        EXPECT_TRUE(WritePort(pPort, guarded.Tail(readable), static_cast<DWORD>(n), &cbWritten));
        EXPECT_EQ(cbWritten, n);
    }

    void Snap(std::vector<Snapshot> &snaps, const std::string &call) {
        snaps.push_back({call, ReadWhole(TiffHostPath()), pPort->Fax.dwFilePos, pPort->Fax.cbStrip,
                         pPort->Fax.cPages, pPort->Fax.cLines, pPort->Fax.cBitsPending,
                         pPort->Fax.bBitAcc, pPort->Out.dwWriteError});
    }

    void ExpectSameAtEveryReturn(const Bytes &stream, const std::vector<size_t> &cuts,
                                 size_t fault = 0) {
        std::vector<Snapshot> reference = Run(TRUE, stream, cuts, fault);
        std::vector<Snapshot> buffered = Run(FALSE, stream, cuts, fault);
        ASSERT_EQ(buffered.size(), reference.size());
        for (size_t i = 0; i < reference.size(); ++i) {
            ASSERT_TRUE(buffered[i] == reference[i])
                << "after " << reference[i].call << ": "
                << FirstDifference(buffered[i].file, reference[i].file) << "; dwFilePos "
                << buffered[i].dwFilePos << " / " << reference[i].dwFilePos;
        }
        EXPECT_EQ(reference.back().dwWriteError, 0u);
        EXPECT_EQ(reference.back().file.size(), reference.back().dwFilePos);
    }

    DWORD jobId = 0;
};

std::vector<size_t> RandomCuts(std::mt19937 &rng, size_t count, size_t maxSize) {
    std::vector<size_t> cuts;
    std::uniform_int_distribution<size_t> size(1, maxSize);
    for (size_t i = 0; i < count; ++i) cuts.push_back(rng() % 8 == 0 ? 1 + rng() % 4 : size(rng));
    return cuts;
}

// The test pages with their opener pairs broken, as a driver would send them.
std::vector<qvstream::Page> TestPages() {
    std::vector<qvstream::Page> pages;
    for (const FaxRows &rows : FaxTestPages()) {
        qvstream::Page page;
        for (FaxRow row : rows) {
            qvstream::BreakOpenerPairs(row);
            page.rows.push_back(row);
        }
        pages.push_back(page);
    }
    return pages;
}

// A stream of random pieces: raster of every kind (white, black, random
// runs, random bytes, stray 0x7B), line codes with counts of 0 to 4 digits,
// over-length and bad counts, page codes in any order (pages left open,
// closed twice, ended before they began), the other codes, and End doc.
Bytes RandomStream(std::mt19937 &rng) {
    Bytes out = qvstream::Code('1');
    auto append = [&out](const Bytes &b) { out.insert(out.end(), b.begin(), b.end()); };
    const int pieces = 40 + static_cast<int>(rng() % 200);
    for (int i = 0; i < pieces; ++i) {
        switch (rng() % 12) {
        case 0:
        case 1:
        case 2: {  // a raster line of some kind, often exactly a line's length
            size_t n = rng() % 3 ? FAX_LINE_BYTES : rng() % 600;
            Bytes row(n);
            int kind = static_cast<int>(rng() % 4);
            for (size_t b = 0; b < n; ++b) {
                row[b] =
                    kind == 0   ? 0
                    : kind == 1 ? 0xFF
                    : kind == 2
                        ? static_cast<uint8_t>(rng())
                        : static_cast<uint8_t>((rng() % 5 == 0) ? rng() : (b / 30 % 2 ? 0xFF : 0));
            }
            qvstream::BreakOpenerPairs(row);
            append(row);
            break;
        }
        case 3:
        case 4:
        case 5:  // a line code
            append(qvstream::Code('0', std::to_string(rng() % 3 ? 1 + rng() % 3 : rng() % 40)));
            break;
        case 6:
            append(qvstream::Code('0', rng() % 2 ? "" : rng() % 2 ? "12345" : "1x"));
            break;
        case 7:
        case 8:
            append(qvstream::Code('3'));
            break;
        case 9:
            append(qvstream::Code('4'));
            break;
        case 10:
            append(qvstream::Code(static_cast<uint8_t>('5' + rng() % 5)));
            break;
        case 11:
            out.push_back(0x7B);
            if (rng() % 2) append(qvstream::Code('2'));
            break;
        }
    }
    append(qvstream::Code('4'));
    append(qvstream::Code('2'));
    return out;
}

}  // namespace

TEST_F(OutputPathJobTest, TestPagesInRandomBuffers) {
    std::mt19937 rng(4711);
    ExpectSameAtEveryReturn(qvstream::MakeStream(TestPages()), RandomCuts(rng, 4000, 40000));
}

TEST_F(OutputPathJobTest, TestPagesInSpoolerSizedBuffers) {
    std::vector<qvstream::Page> pages = TestPages();
    pages.resize(3);
    ExpectSameAtEveryReturn(qvstream::MakeStream(pages), {4096});
}

TEST_F(OutputPathJobTest, RandomStreamsInRandomBuffers) {
    for (unsigned seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        Bytes stream = RandomStream(rng);
        ExpectSameAtEveryReturn(stream, RandomCuts(rng, 50000, seed % 3 ? 300 : 5000));
        if (HasFatalFailure()) return;
    }
}

TEST_F(OutputPathJobTest, FaultInAWritePortCallLeavesTheSameFile) {
    QV_SKIP_UNDER_SANITIZERS();
    // The call that faults has coded lines and begun a page before the
    // fault; what it wrote must be in the file when it returns.
    std::vector<qvstream::Page> pages = TestPages();
    pages.resize(2);
    Bytes stream = qvstream::MakeStream(pages);
    for (size_t fault : {size_t(30000), stream.size() / 2 + 777}) {
        SCOPED_TRACE(testing::Message() << "fault at " << fault);
        ExpectSameAtEveryReturn(stream, {20000}, fault);
    }
}

// ---------------------------------------------------------------- the output path alone
namespace {

class OutputPathTest : public FaxPortTest {
protected:
    // The file after a flush, as another process reads it.
    std::vector<uint8_t> Flushed() {
        FaxOutFlush(&pPort->Out, pPort->hFile);
        return ReadWhole(hostPath);
    }

    // The file as the model says it must be after the writes and seeks so far.
    void ModelWrite(DWORD dwPos, const std::vector<uint8_t> &data) {
        if (data.empty()) return;  // a write of nothing does not extend a file
        if (model.size() < dwPos + data.size()) model.resize(dwPos + data.size(), 0);
        std::copy(data.begin(), data.end(), model.begin() + dwPos);
    }

    std::vector<uint8_t> model;
};

}  // namespace

TEST_F(OutputPathTest, RandomWritesAndSeeksMatchAModelFile) {
    // Appends, patches inside and outside the buffered range, patches that
    // straddle its ends, seeks past the end, and writes larger than the
    // buffer; after every flush the file and its position are the model's.
    for (BOOL bWriteThrough : {FALSE, TRUE}) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(testing::Message()
                         << "seed " << seed << " write-through " << bWriteThrough);
            FreshFile();
            FaxOutWriteThrough = bWriteThrough;
            model.clear();
            std::mt19937 rng(seed);
            DWORD dwPos = 0;
            for (int op = 0; op < (bWriteThrough ? 300 : 1500); ++op) {
                unsigned kind = rng() % 20;
                if (kind < 3 && !model.empty()) {
                    dwPos = static_cast<DWORD>(rng() % model.size());
                } else if (kind == 3) {
                    dwPos = static_cast<DWORD>(model.size() + rng() % 100);
                } else if (kind == 4 && model.size() > FAX_OUT_BUFFER) {
                    dwPos = static_cast<DWORD>(model.size() - FAX_OUT_BUFFER + rng() % 64);
                } else if (kind < 9) {
                    dwPos = static_cast<DWORD>(model.size());
                }
                if (kind < 9) FaxOutSeek(&pPort->Out, pPort->hFile, dwPos);
                size_t n = rng() % 50 == 0 ? rng() % (3 * FAX_OUT_BUFFER) : rng() % 300;
                if (bWriteThrough) n = n % 200;
                std::vector<uint8_t> data(n);
                for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
                EXPECT_EQ(
                    FaxOutWrite(&pPort->Out, pPort->hFile, data.data(), static_cast<DWORD>(n)), n);
                ModelWrite(dwPos, data);
                dwPos += static_cast<DWORD>(n);
                if (rng() % 25 == 0) {
                    std::vector<uint8_t> bytes = Flushed();
                    ASSERT_TRUE(bytes == model)
                        << "op " << op << ": " << FirstDifference(bytes, model);
                    EXPECT_EQ(SetFilePointer(pPort->hFile, 0, nullptr, FILE_CURRENT), dwPos);
                }
            }
            std::vector<uint8_t> bytes = Flushed();
            ASSERT_TRUE(bytes == model) << FirstDifference(bytes, model);
            EXPECT_EQ(SetFilePointer(pPort->hFile, 0, nullptr, FILE_CURRENT), dwPos);
            EXPECT_EQ(pPort->Out.dwWriteError, 0u);
        }
    }
}

TEST_F(OutputPathTest, HeaderIsWrittenAtOnceAndItsCountKept) {
    EXPECT_EQ(WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile), 8u);
    EXPECT_EQ(qvplat::WriteCalls(), 1);
    EXPECT_EQ(pPort->Out.cbOut, 0u);
}

TEST_F(OutputPathTest, FailuresOfTheBufferedPathAreRecordedOnce) {
    // A write fails when the buffer is handed over: its error is kept, and
    // a later failing seek does not replace it.
    WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile);
    CodePage({FaxRow(FAX_LINE_BYTES, 0)});
    qvplat::Fail(qvplat::Call::Write, 0, 1, ERROR_DISK_FULL);
    FaxOutFlush(&pPort->Out, pPort->hFile);
    EXPECT_EQ(pPort->Out.dwWriteError, DWORD(ERROR_DISK_FULL));
    qvplat::ClearFailures();
    qvplat::Fail(qvplat::Call::Seek, 0, -1, ERROR_INVALID_PARAMETER);
    CodePage({FaxRow(FAX_LINE_BYTES, 0)});  // links the first page: a seek outside the buffer
    FaxOutFlush(&pPort->Out, pPort->hFile);
    EXPECT_EQ(pPort->Out.dwWriteError, DWORD(ERROR_DISK_FULL));
    EXPECT_GT(qvplat::SeekCalls(), 0);
}

TEST_F(OutputPathTest, AFailingSeekOfTheBufferedPathAloneIsRecorded) {
    WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile);
    CodePage({FaxRow(FAX_LINE_BYTES, 0)});
    FaxOutFlush(&pPort->Out, pPort->hFile);
    qvplat::Fail(qvplat::Call::Seek, 0, 1, ERROR_INVALID_PARAMETER);
    CodePage({FaxRow(FAX_LINE_BYTES, 0)});
    FaxOutFlush(&pPort->Out, pPort->hFile);
    EXPECT_EQ(pPort->Out.dwWriteError, DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(OutputPathTest, AFailedWriteLeavesAHoleNotAShift) {
    // The bytes after a failed hand-over still land at their own offsets.
    std::vector<uint8_t> first(FAX_OUT_BUFFER, 0x11), second(100, 0x22);
    FaxOutWrite(&pPort->Out, pPort->hFile, first.data(), static_cast<DWORD>(first.size()));
    qvplat::Fail(qvplat::Call::Write, 0, 1, ERROR_DISK_FULL);
    FaxOutWrite(&pPort->Out, pPort->hFile, second.data(),
                static_cast<DWORD>(second.size()));  // hands `first` over
    qvplat::ClearFailures();
    std::vector<uint8_t> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), first.size() + second.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + FAX_OUT_BUFFER, bytes.end()), second);
    EXPECT_EQ(pPort->Out.dwWriteError, DWORD(ERROR_DISK_FULL));
}
