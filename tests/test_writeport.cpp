// WritePort and the stream parser, through the entry points: the traces of a
// call, every control code's action, the line action with the halving of
// lines at 100 dpi, malformed codes, the bounds of LineBuffer and the fault
// guard. Pages are judged by libtiff.
#include <algorithm>
#include <cstring>

#include "guard_page.h"
#include "job_fixture.h"
#include "stream_bytes.h"
#include "traces.h"

using qvstream::Bytes;
using qvstream::Code;

namespace {

Bytes Raster(const qvstream::Row &row) { return Bytes(row.begin(), row.end()); }

qvstream::Row Ink(uint8_t seed) {
    qvstream::Row row(qvstream::kLineBytes, 0);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(seed + i * 3);
    qvstream::BreakOpenerPairs(row);
    return row;
}

const qvstream::Row kWhite(qvstream::kLineBytes, 0);

size_t CountTrace(const std::u16string &text) {
    size_t n = 0;
    for (const auto &t : qvplat::Traces()) n += (t == text);
    return n;
}

}  // namespace

class WritePortTest : public JobTest {
protected:
    // Starts a job at the given resolution, opens a page and turns capture on
    // with a line code of count 0 (it codes nothing).
    void StartPage(SHORT yres = 196) {
        qvplat::JobScript job;
        job.dmYResolution = yres;
        ASSERT_TRUE(StartJob(job));
        Write(Cat({Code('1'), Code('3')}));
    }
    // Ends the page and the job and reads the page back. libtiff takes no
    // page without lines; for those the record's count is returned.
    TiffPageInfo EndAndReadPage() {
        Write(Cat({Code('4'), Code('2')}));
        EXPECT_TRUE(EndJob());
        if (pPort->Fax.cLines == 0) {
            TiffPageInfo empty;
            empty.yResolution = (LONG)pPort->Fax.dwYRes >= 150 ? 200.0f : 100.0f;
            return empty;
        }
        TiffFileInfo info = ReadTiffFile(TiffHostPath());
        EXPECT_GE(info.pages.size(), 1u);
        for (const std::string &w : info.warnings) ADD_FAILURE() << w;
        return info.pages.empty() ? TiffPageInfo{} : info.pages[0];
    }
};

TEST_F(WritePortTest, TracesEveryCallAndTakesTheWholeBuffer) {
    ASSERT_TRUE(StartJob());
    qvplat::ClearTraces();
    uint8_t data[3] = {1, 2, 3};
    DWORD cbWritten = 0;
    ASSERT_TRUE(WritePort(pPort, data, 3, &cbWritten));
    EXPECT_EQ(cbWritten, 3u);

    char16_t expect[64];
    std::vector<std::u16string> traces = qvplat::Traces();
    ASSERT_EQ(traces.size(), 4u);
    wsprintfW(expect, u"WritePort(%08x, %08x, %d)", (DWORD)(ULONG_PTR)pPort, (DWORD)(ULONG_PTR)data,
              3);
    EXPECT_EQ(traces[0], expect);
    EXPECT_EQ(traces[1], u"In WritePort");
    wsprintfW(expect, u"pBuffer:%d cbBuf:%d \r", (INT)(LONG_PTR)data, 3);
    EXPECT_EQ(traces[2], expect);
    EXPECT_EQ(traces[3], expect);

    // An empty buffer writes only the traces.
    qvplat::ClearTraces();
    cbWritten = 99;
    ASSERT_TRUE(WritePort(pPort, data, 0, &cbWritten));
    EXPECT_EQ(cbWritten, 0u);
    EXPECT_EQ(qvplat::Traces().size(), 4u);
    EXPECT_TRUE(EndJob());
}

TEST_F(WritePortTest, LineCodeCodesTheLineAndItsBlankLines) {
    StartPage(200);
    Write(Code('0', "1"));  // the white line that opens the page, capture on
    qvplat::ClearTraces();
    DWORD dwLinesBefore = pPort->Fax.cLines;
    Write(Cat({Raster(Ink(5)), Code('0', "3")}));
    EXPECT_EQ(pPort->Fax.cLines, dwLinesBefore + 3);
    EXPECT_EQ(CountTrace(u"pIniPort->dwLines:3 \r"), 1u);
    EXPECT_EQ(pPort->cbLine, 0u);
    EXPECT_EQ(pPort->Fax.dwWidth, 1728u);
    for (int i = 0; i < FAX_LINE_BUFFER; ++i) ASSERT_EQ(pPort->LineBuffer[i], 0) << i;

    TiffPageInfo page = EndAndReadPage();
    ASSERT_TRUE(page.bRowsRead);
    EXPECT_EQ(page.rows, (FaxRows{kWhite, Ink(5), kWhite, kWhite}));
    EXPECT_EQ(page.yResolution, 200.0f);
}

TEST_F(WritePortTest, LineCodeWithoutCountTurnsCaptureOnAndCodesNothing) {
    StartPage();
    qvplat::ClearTraces();
    Write(Code('0'));
    EXPECT_EQ(CountTrace(u"pIniPort->dwLines:0 \r"), 1u);
    EXPECT_TRUE(pPort->bCapture);
    EXPECT_EQ(pPort->cbLine, 216u);
    EXPECT_EQ(pPort->Fax.cLines, 0u);
    // Raster bytes now go behind the first 216.
    Write(Bytes{9, 9});
    EXPECT_EQ(pPort->cbLine, 218u);
    EXPECT_EQ(pPort->LineBuffer[216], 9);
    EXPECT_EQ(EndAndReadPage().length, 0u);
}

// Lines are halved exactly when the page is tagged 100 dpi: for every
// resolution below 150 (98 is the fax normal resolution), none from 150 up.
TEST_F(WritePortTest, HalvesLinesExactlyWhenThePageIsTagged100Dpi) {
    struct Count {
        const char *count;
        DWORD lines;  // at 100 dpi
    } counts[] = {{"0", 0}, {"2", 1}, {"3", 1}, {"25", 12}, {"9999", 4999}};
    const SHORT halved[] = {100, 98, 120, 149, 0, -1, -200};
    const SHORT kept[] = {150, 196, 200, 300};
    for (SHORT yres : halved) {
        for (const Count &c : counts) {
            SCOPED_TRACE(testing::Message() << yres << " dpi, count " << c.count);
            StartPage(yres);
            Write(Code('0', c.count));
            EXPECT_EQ(pPort->Fax.cLines, c.lines);
            TiffPageInfo page = EndAndReadPage();
            EXPECT_EQ(page.length, c.lines);
            EXPECT_EQ(page.yResolution, 100.0f);
        }
    }
    for (SHORT yres : kept) {
        SCOPED_TRACE(testing::Message() << yres << " dpi");
        StartPage(yres);
        Write(Code('0', "25"));
        EXPECT_EQ(pPort->Fax.cLines, 25u);
        TiffPageInfo page = EndAndReadPage();
        EXPECT_EQ(page.length, 25u);
        EXPECT_EQ(page.yResolution, 200.0f);
    }
}

TEST_F(WritePortTest, OneLineCodesAt100DpiAreCodedAndDroppedInTurn) {
    for (SHORT yres : {SHORT(100), SHORT(98)}) {
        SCOPED_TRACE(yres);
        StartPage(yres);
        qvplat::ClearTraces();
        // Opening code (coded), then four inked rows with one-line codes: the
        // second and fourth are dropped, and a dropped code leaves its bytes
        // in the buffer, where the next row's bytes land behind them.
        Write(Cat({Code('0', "1"), Raster(Ink(1)), Code('0', "1"), Raster(Ink(2)), Code('0', "1"),
                   Raster(Ink(3)), Code('0', "1"), Raster(Ink(4)), Code('0', "1")}));
        EXPECT_EQ(CountTrace(u"pIniPort->dwLines:1 \r"), 3u);
        TiffPageInfo page = EndAndReadPage();
        ASSERT_TRUE(page.bRowsRead);
        // Coded: the opening white line, Ink(1)'s code is dropped, Ink(2)'s
        // code codes the buffer's first 216 bytes, which are still Ink(1);
        // Ink(3)'s code is dropped and Ink(4)'s codes Ink(3).
        EXPECT_EQ(page.rows, (FaxRows{kWhite, Ink(1), Ink(3)}));
    }
}

TEST_F(WritePortTest, StartPageBeginsTheAlternationAgain) {
    StartPage(100);
    Write(Code('0', "1"));
    EXPECT_TRUE(pPort->bHalfSkip);
    Write(Cat({Code('4'), Code('3')}));
    EXPECT_FALSE(pPort->bHalfSkip);
    Write(Code('0', "1"));  // coded again
    EXPECT_EQ(pPort->Fax.cLines, 1u);
    EndAndReadPage();
}

TEST_F(WritePortTest, OverLengthLineCodeIsDroppedAndItsCloserIsData) {
    StartPage();
    Write(Code('0', "0"));
    DWORD cbBefore = pPort->cbLine;
    qvplat::ClearTraces();
    Write(Code('0', "12345"));
    EXPECT_EQ(CountTrace(u"Control Code Over Length!!"), 2u);
    EXPECT_EQ(pPort->Fax.cLines, 0u);
    EXPECT_EQ(pPort->dwLines, 0u);
    EXPECT_FALSE(pPort->bInCode);
    // The closer was stored as a raster byte.
    EXPECT_EQ(pPort->cbLine, cbBefore + 1);
    EXPECT_EQ(pPort->LineBuffer[cbBefore], 0x7D);

    // Any other code: one trace; the bytes after its fifth parameter are data.
    qvplat::ClearTraces();
    Write(Code('3', "abcdefg"));
    EXPECT_EQ(CountTrace(u"Control Code Over Length!!"), 1u);
    EXPECT_EQ(pPort->cbLine, cbBefore + 1 + 3);  // "fg" and the closer
    EXPECT_EQ(pPort->Fax.cPages, 1u);            // no second Start page
    EXPECT_EQ(EndAndReadPage().length, 0u);
}

TEST_F(WritePortTest, CountThatIsNotDecimalDropsTheWholeCode) {
    for (const char *count : {"1a", "-1", " 2", "+3", "99:", "\x01"}) {
        SCOPED_TRACE(count);
        StartPage();
        Write(Code('0', "1"));
        DWORD cbBefore = pPort->cbLine;
        BOOL bCaptureBefore = pPort->bCapture;
        qvplat::ClearTraces();
        Write(Code('0', count));
        EXPECT_EQ(CountTrace(u"Control Code Bad Count!!"), 1u);
        EXPECT_EQ(pPort->Fax.cLines, 1u);    // nothing coded
        EXPECT_EQ(pPort->cbLine, cbBefore);  // the closer went with the code
        EXPECT_EQ(pPort->bCapture, bCaptureBefore);
        EXPECT_EQ(EndAndReadPage().length, 1u);
    }
}

TEST_F(WritePortTest, CodeNumbersAboveSevenOnlyStopCapture) {
    for (uint8_t digit : {uint8_t('8'), uint8_t('9'), uint8_t('/'), uint8_t(0x7D), uint8_t('A')}) {
        SCOPED_TRACE(int(digit));
        StartPage();
        Write(Code('0', "1"));
        ASSERT_TRUE(pPort->bCapture);
        DWORD dwPos = pPort->Fax.dwFilePos;
        qvplat::ClearTraces();
        Write(Code(digit, "12"));
        EXPECT_FALSE(pPort->bCapture);
        EXPECT_EQ(pPort->Fax.dwFilePos, dwPos);
        EXPECT_EQ(pPort->Fax.cPages, 1u);
        EXPECT_EQ(pPort->Fax.dwWidth, 1728u);
        EXPECT_TRUE(TracesWithoutWritePortEntry().empty());
        EndAndReadPage();
    }
}

TEST_F(WritePortTest, CodesSixAndSevenResetTheWidthUntilTheNextLineCode) {
    auto le32 = [](const std::vector<uint8_t> &f, size_t at) {
        return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (uint32_t(f[at + 3]) << 24);
    };
    for (uint8_t digit : {uint8_t('6'), uint8_t('7')}) {
        StartPage();
        Write(Cat({Code('0', "2"), Code(digit)}));
        EXPECT_EQ(pPort->Fax.dwWidth, 0u);
        Write(Cat({Code('4'), Code('3'), Code('0', "1"), Code(digit), Code('0', "1"), Code('4'),
                   Code('2')}));
        ASSERT_TRUE(EndJob());
        // libtiff takes no page of width 0: the directories are read as bytes.
        std::vector<uint8_t> file = TiffBytes();
        ASSERT_GT(file.size(), 230u);
        EXPECT_EQ(le32(file, 8 + 22), 0u);  // page 1 ended after code 6/7
        uint32_t second = le32(file, 8 + 194);
        ASSERT_LT(second + 26, file.size());
        EXPECT_EQ(le32(file, second + 22), 1728u);  // a line code came after it
        EXPECT_EQ(le32(file, second + 34), 2u);     // ImageLength
    }
}

TEST_F(WritePortTest, TracesAndActionsOfThePageAndDocumentCodes) {
    ASSERT_TRUE(StartJob());
    qvplat::CreateNamedEvent(u"{5A1C7E92-4D0B-46f3-9E28-C3B6D15F0A47}");
    qvplat::ClearTraces();
    Write(Cat({Code('1'), Code('3'), Code('0', "1"), Code('5'), Code('4'), Code('2')}));
    EXPECT_EQ(TracesWithoutWritePortEntry(),
              (std::vector<std::u16string>{u"Start doc", u"Start page", u"pIniPort->dwLines:1 \r",
                                           u"Abort", u"End page", u"End doc"}));
    EXPECT_EQ(pPort->Fax.cPages, 1u);
    EXPECT_FALSE(pPort->bCapture);
    EXPECT_TRUE(qvplat::NamedEventIsSet(u"{5A1C7E92-4D0B-46f3-9E28-C3B6D15F0A47}"));
    ASSERT_TRUE(EndJob());
}

TEST_F(WritePortTest, RasterBeforeTheFirstLineCodeIsDroppedAndAfterTheLastGoesWithThePage) {
    StartPage();
    // Dropped: capture is off after Start page.
    Write(Raster(Ink(7)));
    EXPECT_EQ(pPort->cbLine, 0u);
    Write(Cat({Code('0', "1"), Raster(Ink(8))}));
    EXPECT_EQ(pPort->cbLine, 216u);
    // Ink(8) came after the last line code of page 1: End page drops it.
    Write(Code('4'));
    EXPECT_EQ(pPort->cbLine, 0u);
    EXPECT_TRUE(std::all_of(std::begin(pPort->LineBuffer), std::end(pPort->LineBuffer),
                            [](BYTE b) { return b == 0; }));
    Write(Cat({Code('3'), Code('0', "1"), Code('4'), Code('2')}));
    ASSERT_TRUE(EndJob());
    TiffFileInfo info = ReadTiffFile(TiffHostPath());
    ASSERT_EQ(info.pages.size(), 2u);
    EXPECT_EQ(info.pages[0].rows, (FaxRows{kWhite}));
    EXPECT_EQ(info.pages[1].rows, (FaxRows{kWhite}));
}

// At 100 dpi the last one-line code of a page may be the one the halving
// drops: the line it leaves in the buffer, and raster after it, stay out
// of the next page. Raster that a line code collects between End page and
// the next Start page is that page's first line, at either resolution.
TEST_F(WritePortTest, APagesRasterNeverReachesTheNextPage) {
    struct Case {
        SHORT yres;
        bool bLead;  // a line code and Ink(5) before page 2's Start page
        FaxRows first, second;
    } cases[] = {
        {196, true, {kWhite, Ink(1)}, {Ink(5), Ink(6)}},
        // Ink(1)'s code is dropped; page 2's codes of 2 are halved to 1.
        {100, true, {kWhite}, {Ink(5), Ink(6)}},
        {100, false, {kWhite}, {kWhite, Ink(6)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.yres << (c.bLead ? " with" : " without") << " lead");
        pPort = nullptr;
        StartPage(c.yres);
        Write(Cat({Code('0', "1"), Raster(Ink(1)), Code('0', "1"), Raster(Ink(2)), Code('4')}));
        const char *count = c.yres == 100 ? "2" : "1";
        if (c.bLead) Write(Cat({Code('0', count), Raster(Ink(5))}));
        Write(Cat(
            {Code('3'), Code('0', count), Raster(Ink(6)), Code('0', count), Code('4'), Code('2')}));
        ASSERT_TRUE(EndJob());
        TiffFileInfo info = ReadTiffFile(TiffHostPath());
        ASSERT_EQ(info.pages.size(), 2u);
        EXPECT_EQ(info.pages[0].rows, c.first);
        EXPECT_EQ(info.pages[1].rows, c.second);
        std::remove(TiffHostPath().c_str());
        std::remove(GroupHostPath().c_str());
    }
}

TEST_F(WritePortTest, LinesOutsideAPageAreNotWritten) {
    // Line codes before the first Start page and after an End page act on
    // the record as ever but write and count nothing: the header still
    // points at the first page, each page's strip reaches the next page's
    // block, and a second End page closes the page with its own lines.
    ASSERT_TRUE(StartJob());
    Write(Cat({Code('1'), Code('0', "2"), Code('3'), Code('0', "1"), Raster(Ink(3)), Code('0', "1"),
               Code('4'), Raster(Ink(4)), Code('0', "3")}));
    EXPECT_EQ(pPort->cbLine, 0u);
    EXPECT_TRUE(pPort->bCapture);
    EXPECT_EQ(pPort->Fax.cLines, 2u);
    Write(Code('4'));
    Write(Cat({Code('3'), Code('0', "1"), Raster(Ink(5)), Code('0', "2"), Code('4'), Code('2')}));
    ASSERT_TRUE(EndJob());
    TiffFileInfo info = ReadTiffFile(TiffHostPath());
    ASSERT_EQ(info.pages.size(), 2u);
    EXPECT_EQ(info.pages[0].rows, (FaxRows{kWhite, Ink(3)}));
    EXPECT_EQ(info.pages[1].rows, (FaxRows{kWhite, Ink(5), kWhite}));
    EXPECT_EQ(info.pages[0].stripOffset + info.pages[0].stripByteCount,
              info.pages[1].stripOffset - 214);
    EXPECT_EQ(info.pages[1].stripOffset + info.pages[1].stripByteCount, TiffBytes().size());

    // A document of lines and no page makes no fax: its file goes.
    pPort = nullptr;
    ASSERT_TRUE(StartJob(qvplat::JobScript{}, 2));
    Write(Cat({Code('1'), Code('0', "1"), Raster(Ink(6)), Code('0', "4"), Code('2')}));
    ASSERT_TRUE(EndJob());
    EXPECT_FALSE(HostFileExists(TiffHostPath()));
    EXPECT_FALSE(HostFileExists(GroupHostPath()));
}

TEST_F(WritePortTest, RasterBeyondTheLineBufferIsDropped) {
    StartPage();
    Write(Code('0', "1"));
    // The record's fields behind LineBuffer must not be touched.
    DWORD dwLinesBefore = pPort->dwLines;
    // 0x55: single-pixel runs from a white one (libtiff's decoder refuses a
    // line of 1729 runs, which 0xAA would give).
    Bytes flood(5000, 0x55);
    Write(flood);
    EXPECT_EQ(pPort->cbLine, (DWORD)FAX_LINE_BUFFER);
    EXPECT_EQ(pPort->dwLines, dwLinesBefore);
    EXPECT_TRUE(pPort->bCapture);
    EXPECT_EQ(pPort->LineBuffer[FAX_LINE_BUFFER - 1], 0x55);
    Write(Code('0', "1"));
    EXPECT_EQ(pPort->Fax.cLines, 2u);
    TiffPageInfo page = EndAndReadPage();
    ASSERT_EQ(page.rows.size(), 2u);
    EXPECT_EQ(page.rows[1], FaxRow(216, 0x55));
}

TEST_F(WritePortTest, OpenerCutByABufferBoundaryIsStillAnOpener) {
    StartPage();
    Write(Code('0', "1"));
    DWORD cbBefore = pPort->cbLine;
    // 0x7B ends one buffer and 0x1B begins the next: read as in one buffer,
    // that is a Start page code, not two raster bytes.
    Bytes stream = Code('4');
    WriteCut(stream, {1, 1, 1, 1});
    EXPECT_EQ(pPort->cbLine, cbBefore);
    EXPECT_FALSE(pPort->bCapture);
    // A 0x7B that ends a buffer and is not followed by 0x1B is a raster byte.
    Write(Code('0', "1"));
    WriteCut(Bytes{0x7B, 0x41}, {1});
    EXPECT_EQ(pPort->cbLine, 2u);
    EXPECT_EQ(pPort->LineBuffer[0], 0x7B);
    EXPECT_EQ(pPort->LineBuffer[1], 0x41);
    // ... and one that ends the job's data too.
    Write(Bytes{0x7B});
    EXPECT_EQ(pPort->cbLine, 2u);
    EXPECT_FALSE(EndJob());  // a page and no End doc: no whole fax
    EXPECT_EQ(pPort->cbLine, 3u);
    EXPECT_EQ(pPort->LineBuffer[2], 0x7B);
}

TEST_F(WritePortTest, CodeResumedInTheNextBufferActsAsInOne) {
    // Cut after the opener's first byte, after the opener, after the digit,
    // inside the count and before the closer.
    Bytes code = Code('0', "12");
    for (size_t cut = 1; cut < code.size(); ++cut) {
        SCOPED_TRACE(cut);
        StartPage();
        WriteCut(code, {cut, code.size()});
        EXPECT_EQ(pPort->Fax.cLines, 12u);
        EXPECT_FALSE(pPort->bInCode);
        EXPECT_EQ(EndAndReadPage().length, 12u);
    }
    // Length limits hold for the whole code: 3 + 2 count digits are 5.
    StartPage();
    Write(Code('0', "0"));
    qvplat::ClearTraces();
    WriteCut(Code('0', "12345"), {6, 100});
    EXPECT_EQ(CountTrace(u"Control Code Over Length!!"), 2u);
    EXPECT_EQ(pPort->Fax.cLines, 0u);
    EndAndReadPage();
}

TEST_F(WritePortTest, FaultInsideTheParseEndsTheCallWithSuccess) {
    QV_SKIP_UNDER_SANITIZERS();
    StartPage();
    // The buffer's last readable bytes are a line code; the rest lies in the
    // page that may not be read.
    Bytes code = Code('0', "2");
    GuardedBuffer guarded(code.size());
    ASSERT_TRUE(guarded.Ok());
    uint8_t *unreadable = guarded.Guard();
    uint8_t *buffer = guarded.Tail(code.size());
    std::memcpy(buffer, code.data(), code.size());

    qvplat::ClearTraces();
    DWORD cbWritten = 0;
    EXPECT_TRUE(WritePort(pPort, buffer, static_cast<DWORD>(code.size() + 64), &cbWritten));
    EXPECT_EQ(cbWritten, code.size() + 64);
    EXPECT_EQ(CountTrace(u"Error in write port."), 1u);
    // What came before the fault was parsed.
    EXPECT_EQ(pPort->Fax.cLines, 2u);
    // The guard's handler returned from the dispatch, so it could go; a
    // handler that left it by a jump would stay registered for good.
    EXPECT_EQ(qvplat::VectoredHandlers(), 0);

    // Several faults in a row: each is caught by the region it happens in.
    for (int i = 0; i < 4; ++i) {
        cbWritten = 0;
        EXPECT_TRUE(WritePort(pPort, unreadable, 100, &cbWritten));
        EXPECT_EQ(cbWritten, 100u);
    }
    EXPECT_EQ(CountTrace(u"Error in write port."), 5u);
    EXPECT_EQ(qvplat::VectoredHandlers(), 0);

    // The port goes on as before.
    Write(Code('0', "1"));
    EXPECT_EQ(pPort->Fax.cLines, 3u);
    EXPECT_EQ(EndAndReadPage().length, 3u);
    EXPECT_EQ(CountTrace(u"Error in write port."), 5u);
}
