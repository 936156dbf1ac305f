// The TIFF Class F writer: the file's bytes as laid out (header, page blocks,
// patched values, links, unaligned blocks), the resolutions and page numbers,
// the edge orders of page actions, and libtiff reading what it wrote.
#include <cstring>

#include <tiffio.h>

#include "fax_port.h"

namespace {

// Drives the writer's header, begin-page, code-line and end-page calls on a real port record and
// compares the file with bytes built independently by the helpers below. Block() and the
// hand-written strips give the expected layout, and Get32 and Slice pick out single fields. A page
// is begun with zeros in its block, and ending it patches in width, lines and strip size. The link
// to a following page is patched when that page begins.
class TiffWriterTest : public FaxPortTest {
protected:
    // After every action the file is exactly dwFilePos bytes long and its
    // position is at the end.
    void ExpectStreamingInvariant() {
        EXPECT_EQ(FileBytes().size(), pPort->Fax.dwFilePos);
        // Moving by 0 from FILE_CURRENT only queries the position. A patch that left the pointer
        // at an earlier field would make the next append overwrite the block.
        EXPECT_EQ(SetFilePointer(pPort->hFile, 0, nullptr, FILE_CURRENT), pPort->Fax.dwFilePos);
    }
};

// Low byte first, matching the 0x49 0x49 byte order mark in kHeader; the casts drop the higher
// bits.
void Put16(std::vector<uint8_t> &v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t> &v, uint32_t x) {
    Put16(v, static_cast<uint16_t>(x));
    Put16(v, static_cast<uint16_t>(x >> 16));
}
// The top byte is widened to unsigned before the shift, since a value of 0x80 or more shifted by
// 24 would not fit a signed int. There is no bounds check, so at + 3 must lie inside the vector.
uint32_t Get32(const std::vector<uint8_t> &v, size_t at) {
    return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

// Byte order mark, the number 42, then the offset of the first directory: 8, so the first page
// block must start directly behind the header.
const std::vector<uint8_t> kHeader = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};

// The defaults describe the block of a first page that was just begun. The tests fill this by
// position, so reordering the fields would silently change what they expect.
struct BlockValues {
    uint32_t width = 0;
    uint32_t lines = 0;
    uint32_t cbStrip = 0;
    uint32_t next = 0;
    uint32_t yRes = 200;
    uint16_t page = 1;
};

// The first 214 bytes of a page block at offset P, written out from the
// file format's table.
std::vector<uint8_t> Block(uint32_t P, const BlockValues &b) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    // The entries stand in ascending tag order, as TIFF requires. Entry i has its value at P + 2 +
    // 12 * i + 8, which gives the offsets used in the tests: width (i = 1) at 22, ImageLength (2)
    // at 34, RowsPerStrip (9) at 118 and StripByteCounts (10) at 130.
    const Entry entries[16] = {
        {254, 4, 2},       {256, 4, b.width}, {257, 4, b.lines},   {258, 3, 1},
        {259, 3, 3},       {262, 3, 0},       {266, 3, 1},         {273, 4, P + 214},
        {277, 3, 1},       {278, 4, b.lines}, {279, 4, b.cbStrip}, {282, 5, P + 198},
        {283, 5, P + 206}, {292, 4, 0},       {296, 3, 2},         {297, 3, b.page},
    };
    std::vector<uint8_t> v;
    Put16(v, 16);
    for (const Entry &e : entries) {
        Put16(v, e.tag);
        Put16(v, e.type);
        Put32(v, e.tag == 297 ? 2 : 1);  // PageNumber: the page's number, then 0
        // Writing a SHORT as 32 bits works because the order is little-endian: the value lands in
        // the first two bytes and zeros follow. For tag 297 those zeros are the second number of
        // the pair.
        Put32(v, e.value);
    }
    // The link lies at 2 + 16 * 12 = 194, and 0 there marks the last page.
    Put32(v, b.next);
    // Two rationals of 8 bytes each, at 198 and 206, where entries 282 and 283 point. They end the
    // block at 214, where the strip begins.
    for (uint32_t x : {200u, 1u, b.yRes, 1u}) Put32(v, x);
    return v;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The range is not checked: from + n must not pass the end of v.
std::vector<uint8_t> Slice(const std::vector<uint8_t> &v, size_t from, size_t n) {
    return std::vector<uint8_t>(v.begin() + static_cast<long>(from),
                                v.begin() + static_cast<long>(from + n));
}

std::string BitString(const std::vector<uint8_t> &bytes) {
    std::string bits;
    for (uint8_t b : bytes) {
        // Highest bit first, the order in which the strip's codes are packed, so codes that cross
        // byte borders can be compared as text.
        for (int i = 7; i >= 0; --i) bits += ((b >> i) & 1) ? '1' : '0';
    }
    return bits;
}

const std::string kEol = "000000000001";
const FaxRow kWhite(FAX_LINE_BYTES, 0x00);
const FaxRow kBlack(FAX_LINE_BYTES, 0xFF);

}  // namespace

TEST_F(TiffWriterTest, HeaderAlone) {
    EXPECT_EQ(WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile), 8u);
    EXPECT_EQ(pPort->Fax.dwFilePos, 8u);
    EXPECT_EQ(FileBytes(), kHeader);
    ExpectStreamingInvariant();
}

TEST_F(TiffWriterTest, OnePageWithoutLinesIs230Bytes) {
    WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile);
    BeginTiffPage(&pPort->Fax, &pPort->Out, pPort->hFile);
    // Beginning a page already codes one EOL of 12 bits: one whole byte goes out and 4 bits wait
    // for the next code.
    EXPECT_EQ(pPort->Fax.cbStrip, 1u);
    EXPECT_EQ(pPort->Fax.cBitsPending, 4);
    ExpectStreamingInvariant();
    EndTiffPage(&pPort->Fax, &pPort->Out, pPort->hFile);
    ExpectStreamingInvariant();

    // Five EOLs are 60 bits, the one from the page's begin and four from its end; 4 zero bits fill
    // the eighth byte.
    const std::vector<uint8_t> strip = {0x00, 0x10, 0x01, 0x00, 0x10, 0x01, 0x00, 0x10};
    std::vector<uint8_t> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 230u);
    EXPECT_EQ(Slice(bytes, 0, 16),
              (std::vector<uint8_t>{0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0xFE, 0x00, 0x04, 0x00, 0x01, 0x00}));
    EXPECT_EQ(bytes, Cat({kHeader, Block(8, {0, 0, 8, 0, 200, 1}), strip}));
    EXPECT_EQ(pPort->Fax.cbStrip, 8u);
    EXPECT_EQ(pPort->Fax.cPages, 1u);
    EXPECT_EQ(pPort->Fax.cBitsPending, 0);
    // The first block's link field, 8 + 194, remembered so that the next page can patch its own
    // offset into it.
    EXPECT_EQ(pPort->Fax.dwNextIfdPos, 202u);
    EXPECT_EQ(pPort->Out.dwWriteError, 0u);
}

TEST_F(TiffWriterTest, OneWhiteLineAndTheLinkToASecondPage) {
    WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile);
    BeginTiffPage(&pPort->Fax, &pPort->Out, pPort->hFile);
    // A white line takes 17 bits and its EOL 12. With the 4 pending bits that makes 33: 4 bytes
    // written and 1 bit left over.
    EXPECT_EQ(CodeLine(kWhite), 4u);  // 4 bits of the first EOL were pending
    EndTiffPage(&pPort->Fax, &pPort->Out, pPort->hFile);
    ExpectStreamingInvariant();

    // 12 bits of opening EOL, 29 for the line and 48 for the closing EOLs make 89 bits, so 7 fill
    // bits complete 12 bytes.
    const std::vector<uint8_t> strip = {0x00, 0x14, 0xD9, 0xA8, 0x00, 0x80,
                                        0x08, 0x00, 0x80, 0x08, 0x00, 0x80};
    std::vector<uint8_t> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 234u);
    EXPECT_EQ(bytes, Cat({kHeader, Block(8, {1728, 1, 12, 0, 200, 1}), strip}));

    BeginTiffPage(&pPort->Fax, &pPort->Out, pPort->hFile);
    ExpectStreamingInvariant();
    bytes = FileBytes();
    // The first page's link stayed 0 until now; beginning the second page sets it to that page's
    // block at 234.
    EXPECT_EQ(Get32(bytes, 202), 234u);
    EXPECT_EQ(Slice(bytes, 234, 214), Block(234, {0, 0, 0, 0, 200, 2}));
    EXPECT_EQ(pPort->Fax.cPages, 2u);
    EXPECT_EQ(pPort->Fax.dwNextIfdPos, 234u + 194);
    EXPECT_EQ(pPort->Fax.dwStripBytesPos, 234u + 130);
    EXPECT_EQ(pPort->Fax.dwWidthPos, 234u + 22);
    EXPECT_EQ(pPort->Fax.dwRowsPos, 234u + 118);
    EXPECT_EQ(pPort->Fax.cLines, 0u);
}

TEST_F(TiffWriterTest, VerticalResolutionFromTheJob) {
    struct Case {
        DWORD dwYRes;
        uint32_t yRes;
    };
    // The threshold is 150, compared as a signed number: 149 gives 100 and 150 gives 200, while
    // values with the top bit set count as negative and give 100.
    const Case cases[] = {
        {196, 200}, {150, 200}, {300, 200},       {0x7FFFFFFF, 200},  {149, 100},        {100, 100},
        {98, 100},  {0, 100},   {DWORD(-1), 100}, {DWORD(-200), 100}, {0x80000000u, 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "dwYRes " << LONG(c.dwYRes));
        FreshFile();
        pPort->Fax.dwYRes = c.dwYRes;
        WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile);
        CodePage({kWhite});
        std::vector<uint8_t> bytes = FileBytes();
        // Only the two rationals are compared, so the zeros given for the other block values don't
        // matter.
        EXPECT_EQ(Slice(bytes, 8 + 198, 16), Slice(Block(8, {0, 0, 0, 0, c.yRes, 1}), 198, 16));
    }
}

TEST_F(TiffWriterTest, PagesAreNumberedLinkedAndUnaligned) {
    // One black line makes a 13-byte strip, so the second block starts at
    // the odd offset 235; no filler byte is put in front of it.
    WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile);
    CodePage({kBlack});
    // 12 bits of opening EOL, 31 for the black line, 12 for its EOL and 48 to close are 103 bits,
    // hence 13 bytes: 8 + 214 + 13 = 235.
    EXPECT_EQ(pPort->Fax.dwFilePos, 235u);
    CodePage({kWhite, kBlack, kBlack});
    uint32_t third = pPort->Fax.dwFilePos;
    CodePage({kWhite});
    ExpectStreamingInvariant();
    EXPECT_EQ(pPort->Fax.cPages, 3u);

    std::vector<uint8_t> bytes = FileBytes();
    const uint32_t blocks[] = {8, 235, third};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "page " << i + 1);
        uint32_t P = blocks[i];
        uint32_t next = i < 2 ? blocks[i + 1] : 0;
        // A strip has no end marker of its own in the layout: it reaches to the next block or, on
        // the last page, to the end of the file.
        uint32_t end = i < 2 ? next : static_cast<uint32_t>(bytes.size());
        uint32_t lines = i == 1 ? 3 : 1;
        BlockValues values{1728, lines, end - (P + 214), next, 200, static_cast<uint16_t>(i + 1)};
        EXPECT_EQ(Slice(bytes, P, 214), Block(P, values));
        // Exactly five EOLs and the fill close every page.
        std::string strip = BitString(Slice(bytes, P + 214, end - (P + 214)));
        // Each EOL ends in a 1, so whatever follows the last 1 is fill. It must be less than a
        // byte, or the strip would carry a surplus one.
        size_t fill = strip.size() - 1 - strip.find_last_of('1');
        EXPECT_LT(fill, 8u);
        strip.resize(strip.size() - fill);
        std::string fiveEols;
        for (int k = 0; k < 5; ++k) fiveEols += kEol;
        ASSERT_GE(strip.size(), fiveEols.size());
        EXPECT_EQ(strip.substr(strip.size() - fiveEols.size()), fiveEols);
        strip.resize(strip.size() - fiveEols.size());
        // With five EOLs cut off, another one here would mean the close was coded once too often.
        EXPECT_NE(strip.substr(strip.size() - kEol.size()), kEol);
    }
    // The second strip has 12 + 29 + 2 * 43 + 48 = 175 bits, or 22 bytes, so the third block
    // starts at 235 + 214 + 22 = 471.
    EXPECT_EQ(third % 2, 1u) << "the third block follows the second's odd end as it falls";

    TiffFileInfo info = ReadTiffFile(hostPath, false);
    ASSERT_TRUE(info.bOpened);
    for (const std::string &e : info.errors) ADD_FAILURE() << e;
    ASSERT_EQ(info.pages.size(), 3u);
    for (const std::string &w : info.warnings) ADD_FAILURE() << w;
    for (const TiffPageInfo &page : info.pages) {
        EXPECT_EQ(page.subfileType, 2u);
        EXPECT_EQ(page.xResolution, 200.0f);
        EXPECT_EQ(page.yResolution, 200.0f);
        EXPECT_EQ(page.resolutionUnit, RESUNIT_INCH);
        EXPECT_EQ(page.photometric, PHOTOMETRIC_MINISWHITE);
        EXPECT_EQ(page.fillOrder, FILLORDER_MSB2LSB);
        EXPECT_EQ(page.t4Options, 0u);
        EXPECT_EQ(page.strips, 1u);
    }
}

TEST_F(TiffWriterTest, ImageWidthIsTheWidthAtEndPage) {
    for (DWORD dwWidth : {DWORD(1728), DWORD(0)}) {
        SCOPED_TRACE(dwWidth);
        FreshFile();
        WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile);
        BeginTiffPage(&pPort->Fax, &pPort->Out, pPort->hFile);
        CodeLine(kWhite);
        // Set after the line is coded and before the page ends, because ending the page is what
        // stores the width in the block.
        pPort->Fax.dwWidth = dwWidth;  // as control codes 6 and 7 may leave it
        EndTiffPage(&pPort->Fax, &pPort->Out, pPort->hFile);
        EXPECT_EQ(Get32(FileBytes(), 8 + 22), dwWidth);
    }
}

TEST_F(TiffWriterTest, EndPageBeforeAnyStartPageLeavesTheFileAlone) {
    WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile);
    // Offset 4 is the header's pointer to the first directory. A patch made through this stale
    // position would destroy it, and the comparison with kHeader would show that.
    pPort->Fax.dwRowsPos = 4;  // left over from an earlier job
    pPort->Fax.cBitsPending = 3;
    pPort->Fax.bBitAcc = 0x05;
    EndTiffPage(&pPort->Fax, &pPort->Out, pPort->hFile);
    EXPECT_EQ(FileBytes(), kHeader);
    EXPECT_EQ(pPort->Fax.dwFilePos, 8u);
    EXPECT_EQ(pPort->Fax.cbStrip, 0u);
    // The pending bits must survive too: flushing them would append a byte that belongs to no
    // page.
    EXPECT_EQ(pPort->Fax.cBitsPending, 3);
    ExpectStreamingInvariant();
}

TEST_F(TiffWriterTest, StartPageWhileAPageIsOpen) {
    WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile);
    BeginTiffPage(&pPort->Fax, &pPort->Out, pPort->hFile);
    CodeLine(kWhite);  // 5 bytes of strip, 1 bit pending
    uint32_t second = pPort->Fax.dwFilePos;
    // 12 + 29 bits are 5 bytes and 1 bit, so the second block starts at 8 + 214 + 5.
    EXPECT_EQ(second, 227u);
    CodePage({kWhite});
    ExpectStreamingInvariant();

    std::vector<uint8_t> bytes = FileBytes();
    // The open page keeps its zeros and gets linked; its data lacks the close.
    EXPECT_EQ(Slice(bytes, 8, 214), Block(8, {0, 0, 0, second, 200, 1}));
    EXPECT_EQ(Slice(bytes, 222, 5), (std::vector<uint8_t>{0x00, 0x14, 0xD9, 0xA8, 0x00}));
    // The pending bit, the old line's EOL's last, opens the new page's first byte.
    EXPECT_EQ(bytes[second + 214], 0x80);
    EXPECT_EQ(Get32(bytes, second + 130), pPort->Fax.cbStrip);
    EXPECT_EQ(pPort->Fax.cbStrip, bytes.size() - (second + 214));
}

TEST_F(TiffWriterTest, SecondEndPageAppendsAndPatchesAgain) {
    WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile);
    CodePage({kWhite});
    EndTiffPage(&pPort->Fax, &pPort->Out, pPort->hFile);
    ExpectStreamingInvariant();
    std::vector<uint8_t> bytes = FileBytes();
    // Four more EOLs, 48 bits, on a byte boundary: six more bytes.
    ASSERT_EQ(bytes.size(), 240u);
    EXPECT_EQ(Slice(bytes, 234, 6), (std::vector<uint8_t>{0x00, 0x10, 0x01, 0x00, 0x10, 0x01}));
    // The strip size grows from 12 to 18 with the appended bytes, while both line counts below
    // stay at 1 because no line was added.
    EXPECT_EQ(Get32(bytes, 8 + 130), 18u);
    EXPECT_EQ(Get32(bytes, 8 + 34), 1u);
    EXPECT_EQ(Get32(bytes, 8 + 118), 1u);
}

// Failures are injected call by call, so in these tests the writes go to the
// file at once; test_output_path covers failures of the buffered path.
TEST_F(TiffWriterTest, FailedHeaderWriteLeavesTheFileEmpty) {
    FaxOutWriteThrough = TRUE;
    // The header's write fails: the file stays empty and so does dwFilePos.
    qvplat::Fail(qvplat::Call::Write, 0, 1, ERROR_DISK_FULL);
    EXPECT_EQ(WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile), 0u);
    EXPECT_EQ(pPort->Out.dwWriteError, DWORD(ERROR_DISK_FULL));
    ExpectStreamingInvariant();
}

TEST_F(TiffWriterTest, FailedWritesAreRecordedOnce) {
    // The first error stays, later ones of another kind do not replace it.
    FaxOutWriteThrough = TRUE;
    WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile);
    EXPECT_EQ(pPort->Out.dwWriteError, 0u);
    // Armed only after the header went out without an error, so the recorded code can come only
    // from the page.
    qvplat::Fail(qvplat::Call::Write, 3, 1, ERROR_ACCESS_DENIED);
    CodePage({kWhite});
    EXPECT_EQ(pPort->Out.dwWriteError, DWORD(ERROR_ACCESS_DENIED));
    // A seek error with a different code follows, so an overwrite of the first error would be
    // visible.
    qvplat::Fail(qvplat::Call::Seek, 0, -1, ERROR_INVALID_PARAMETER);
    CodePage({kWhite});
    EXPECT_EQ(pPort->Out.dwWriteError, DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(TiffWriterTest, FailedSeekIsRecorded) {
    FaxOutWriteThrough = TRUE;
    WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile);
    // Ending a page has to seek back to patch its block, which is where this failure strikes; the
    // header is already written by then.
    qvplat::Fail(qvplat::Call::Seek, 0, 1, ERROR_INVALID_PARAMETER);
    CodePage({kWhite});
    EXPECT_EQ(pPort->Out.dwWriteError, DWORD(ERROR_INVALID_PARAMETER));
}
