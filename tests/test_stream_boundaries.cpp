// The result of a job does not depend on where the spooler cuts its stream
// into buffers: for realistic and malformed streams, and many ways of
// cutting each (1-byte buffers, random sizes, cuts at every byte of the
// codes), the TIFF file, the group file, the port's counts and the parser's
// traces equal those of the whole stream in one buffer.
#include <random>

#include "job_fixture.h"
#include "stream_bytes.h"
#include "traces.h"

using qvstream::Bytes;
using qvstream::Code;

namespace {

struct JobResult {
    std::vector<uint8_t> tiff;
    std::vector<uint8_t> group;
    DWORD cLines, cPages, dwFilePos, cbLine, dwWidth;
    BOOL bCapture, bHalfSkip;
    BOOL bEnded;                         // EndDocPort's result
    std::vector<std::u16string> traces;  // without WritePort's entry traces
};

// A stream of everything the parser may meet: codes of every number with
// counts of 0 to 4 digits, over-length codes, counts that are not decimal,
// code digits out of range, openers inside codes, stray 0x7B, 0x1B and 0x7D,
// raster runs dense in those bytes, and a stream that may end inside a code.
Bytes MalformedStream(std::mt19937 &rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto anyByte = [&]() -> uint8_t {
        static const uint8_t special[] = {0x7B, 0x1B, 0x7D, '0', '5', '9', 0x00, 0xFF};
        return pick(3) == 0 ? special[pick(8)] : static_cast<uint8_t>(rng());
    };
    Bytes out = Code('1');
    Append(out, Code('3'));
    int tokens = 40 + pick(120);
    for (int t = 0; t < tokens; ++t) {
        switch (pick(14)) {
        case 0:
        case 1:
        case 2: {  // a good line code
            std::string count = std::to_string(pick(6) == 0 ? pick(300) : 1 + pick(3));
            Append(out, Code('0', pick(5) == 0 ? "" : count));
            break;
        }
        case 3: {  // raster run
            int n = pick(4) == 0 ? 200 + pick(2500) : pick(40);
            for (int i = 0; i < n; ++i) out.push_back(anyByte());
            break;
        }
        case 4: {  // over-length code, line or other
            std::string params;
            int n = 5 + pick(20);
            for (int i = 0; i < n; ++i) params.push_back(static_cast<char>('0' + pick(10)));
            Append(out, Code(pick(2) ? '0' : static_cast<uint8_t>('0' + pick(10)), params));
            break;
        }
        case 5: {  // bad count
            std::string params = std::to_string(pick(100));
            params.insert(params.begin() + pick(static_cast<int>(params.size()) + 1),
                          static_cast<char>(pick(2) ? 'x' : ' '));
            Append(out, Code('0', params.substr(0, 4)));
            break;
        }
        case 6: {  // page and document codes, with parameters the parser ignores
            static const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7'};
            std::string params(static_cast<size_t>(pick(5)), 'p');
            Append(out, Code(digits[pick(7)], params));
            break;
        }
        case 7:  // out-of-range digit, the digit being a closer or opener
            Append(out,
                   Code(static_cast<uint8_t>(pick(2) ? '8' + pick(60) : (pick(2) ? 0x7D : 0x7B))));
            break;
        case 8:  // an opener inside a code
            out.insert(out.end(), {0x7B, 0x1B, '0', 0x7B, 0x1B, '3', 0x7D});
            break;
        case 9:  // stray bytes
            out.push_back(pick(3) == 0 ? 0x1B : pick(2) ? 0x7B : 0x7D);
            break;
        case 10:
            out.insert(out.end(), {0x7B, 0x7B, 0x1B, '0', '2', 0x7D});
            break;
        case 11:
            Append(out, Code('4'));
            Append(out, Code('3'));
            break;
        case 12: {  // an inked row and its code
            for (int i = 0; i < qvstream::kLineBytes; ++i) out.push_back(anyByte());
            Append(out, Code('0', std::to_string(1 + pick(5))));
            break;
        }
        default:
            Append(out, Code('0', "1"));
            break;
        }
    }
    Append(out, Code('4'));
    // A fax that End doc does not announce is removed at the job's end: most
    // streams end with it, so that their files can be compared.
    if (pick(5)) Append(out, Code('2'));
    // End sometimes inside a code, or on a lone 0x7B.
    switch (pick(4)) {
    case 0:
        out.push_back(0x7B);
        break;
    case 1:
        out.insert(out.end(), {0x7B, 0x1B, '0', '1'});
        break;
    default:
        break;
    }
    return out;
}

// Realistic pages: slices of the fax test pages, dense text and halftone.
Bytes RealisticStream() {
    const auto &pages = FaxTestPages();
    std::vector<qvstream::Page> out;
    for (size_t index : {0u, 5u, 9u}) {
        if (index >= pages.size()) continue;
        qvstream::Page page;
        for (size_t r = 300; r < 420 && r < pages[index].size(); ++r)
            page.rows.push_back(pages[index][r]);
        for (auto &row : page.rows) qvstream::BreakOpenerPairs(row);
        out.push_back(page);
    }
    return qvstream::MakeStream(out);
}

}  // namespace

class StreamBoundaryTest : public JobTest {
protected:
    JobResult Run(const Bytes &stream, const std::vector<size_t> &cuts, SHORT yres) {
        // LineBuffer and bHalfSkip outlive a job by design; every run starts
        // from the same ones.
        if (pPort) {
            std::fill(std::begin(pPort->LineBuffer), std::end(pPort->LineBuffer), 0);
            pPort->bHalfSkip = FALSE;
        }
        qvplat::JobScript job;
        job.document = u"CP000001";  // the same file each run
        job.dmYResolution = yres;
        EXPECT_TRUE(StartJob(job, ++jobId));
        std::error_code ec;
        qvplat::ClearTraces();
        WriteCut(stream, cuts);
        JobResult r;
        r.traces = TracesWithoutWritePortEntry();
        r.bEnded = EndJob();
        r.tiff = TiffBytes();
        r.group = ReadHostFile(GroupHostPath());
        std::remove(GroupHostPath().c_str());
        r.cLines = pPort->Fax.cLines;
        r.cPages = pPort->Fax.cPages;
        r.dwFilePos = pPort->Fax.dwFilePos;
        r.cbLine = pPort->cbLine;
        r.dwWidth = pPort->Fax.dwWidth;
        r.bCapture = pPort->bCapture;
        r.bHalfSkip = pPort->bHalfSkip;
        qvplat::ClearTraces();
        return r;
    }

    void ExpectSame(const JobResult &a, const JobResult &b, const std::string &what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(a.bEnded, b.bEnded);
        EXPECT_EQ(a.tiff, b.tiff);
        EXPECT_EQ(a.group, b.group);
        EXPECT_EQ(a.cLines, b.cLines);
        EXPECT_EQ(a.cPages, b.cPages);
        EXPECT_EQ(a.dwFilePos, b.dwFilePos);
        EXPECT_EQ(a.cbLine, b.cbLine);
        EXPECT_EQ(a.dwWidth, b.dwWidth);
        EXPECT_EQ(a.bCapture, b.bCapture);
        EXPECT_EQ(a.bHalfSkip, b.bHalfSkip);
        EXPECT_EQ(a.traces, b.traces);
    }

    // The whole stream in one buffer against many cuttings of it.
    void CheckCuttings(const Bytes &stream, std::mt19937 &rng, SHORT yres) {
        JobResult whole = Run(stream, {stream.size()}, yres);
        // Only a fax that was announced stays.
        ASSERT_EQ(whole.tiff.empty(), !whole.bEnded);

        ExpectSame(whole, Run(stream, {1}, yres), "1-byte buffers");
        for (size_t limit : {3u, 8u, 64u, 5000u}) {
            std::vector<size_t> cuts;
            for (size_t done = 0; done < stream.size();) {
                size_t n = 1 + rng() % limit;
                cuts.push_back(n);
                done += n;
            }
            ExpectSame(whole, Run(stream, cuts, yres),
                       "random buffers up to " + std::to_string(limit));
            if (HasFailure()) return;
        }
        // One cut at each byte of the first codes, so that every cut a code
        // can have (after the opener's first byte, after the opener, after the
        // digit, inside the count, before the closer) happens.
        for (size_t at = 1; at < std::min<size_t>(stream.size(), 24); ++at) {
            ExpectSame(whole, Run(stream, {at, stream.size()}, yres),
                       "cut at " + std::to_string(at));
            if (HasFailure()) return;
        }
    }

    DWORD jobId = 0;
};

TEST_F(StreamBoundaryTest, RealisticStreamGivesTheSameFileHoweverItIsCut) {
    std::mt19937 rng(7);
    Bytes stream = RealisticStream();
    for (SHORT yres : {SHORT(196), SHORT(100)}) {
        SCOPED_TRACE(yres);
        CheckCuttings(stream, rng, yres);
    }
}

TEST_F(StreamBoundaryTest, MalformedStreamsGiveTheSameFileHoweverTheyAreCut) {
    std::mt19937 rng(2024);
    for (int n = 0; n < 40 && !HasFailure(); ++n) {
        Bytes stream = MalformedStream(rng);
        SCOPED_TRACE("stream " + std::to_string(n) + ", " + std::to_string(stream.size()) +
                     " bytes");
        CheckCuttings(stream, rng, n % 3 == 0 ? SHORT(100) : SHORT(196));
    }
}

TEST_F(StreamBoundaryTest, EveryCutOfEveryCodeActsAsInOneBuffer) {
    // Each kind of code, cut at each of its bytes, between two inked rows.
    std::mt19937 rng(1);
    const std::vector<Bytes> codes = {
        Code('0', "7"),      Code('0', "1234"), Code('0', ""),   Code('0', "12345"),
        Code('0', "9x"),     Code('3', "abcd"), Code('4'),       Code('8', "1"),
        Code('5', "abcdef"), Code(0x7D),        Code(0x7B, "1"),
    };
    for (size_t k = 0; k < codes.size() && !HasFailure(); ++k) {
        Bytes stream = Code('1');
        Append(stream, Code('3'));
        Append(stream, Code('0', "1"));
        qvstream::Row row = PageOf("x").rows[0];
        Append(stream, Bytes(row.begin(), row.end()));
        size_t start = stream.size();
        Append(stream, codes[k]);
        Append(stream, Bytes(row.begin(), row.end()));
        Append(stream, Code('0', "2"));
        Append(stream, Code('4'));
        Append(stream, Code('2'));
        JobResult whole = Run(stream, {stream.size()}, 196);
        for (size_t at = start; at <= start + codes[k].size(); ++at) {
            ExpectSame(whole, Run(stream, {at, 1, 2, stream.size()}, 196),
                       "code " + std::to_string(k) + " cut at " + std::to_string(at - start));
        }
    }
}
