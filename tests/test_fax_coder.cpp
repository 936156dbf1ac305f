// The Modified Huffman code tables, the bit writer and the run and line
// coders: the worked bit sequences, and libtiff's decoder as the judge of
// every code in the tables.
#include <random>
#include <set>

#include <tiffio.h>

#include "fax_port.h"
#include "run_coder.h"

namespace {

class CoderTest : public FaxPortTest {};

const std::string kEol = "000000000001";

// Every code of one colour's alphabet: terminating, make-up, the common
// extended make-up codes and EOL.
std::vector<WORD> Alphabet(int colour) {
    std::vector<WORD> codes(std::begin(MhCodes.Term[colour]), std::end(MhCodes.Term[colour]));
    codes.insert(codes.end(), std::begin(MhCodes.Makeup[colour]), std::end(MhCodes.Makeup[colour]));
    codes.insert(codes.end(), std::begin(MhCodes.ExtMakeup), std::end(MhCodes.ExtMakeup));
    codes.push_back(FAX_EOL);
    return codes;
}

}  // namespace

TEST(CodeTables, PackedAsLengthAndRightAlignedBits) {
    EXPECT_EQ(FAX_EOL, 0xC001);
    EXPECT_EQ(MhCodes.Term[0][0], 0x8035);
    EXPECT_EQ(MhCodes.Term[1][0], 0xA037);
    EXPECT_EQ(MhCodes.ExtMakeup[12], 0xC01F);
    EXPECT_EQ(CodeWordBits(MhCodes.Makeup[0][26]), "010011011");
    EXPECT_EQ(CodeWordBits(MhCodes.Makeup[1][26]), "0000001100101");
    for (int colour = 0; colour < 2; ++colour) {
        for (WORD w : Alphabet(colour)) {
            int length = w >> 12;
            EXPECT_GE(length, 2);
            EXPECT_LE(length, 13);
            if (length < 12) {
                EXPECT_EQ(w & 0x0FFF & ~((1 << length) - 1), 0) << std::hex << w;
            }
        }
    }
}

TEST(CodeTables, EachColourIsAPrefixFreeCode) {
    // A decoder can only tell the codes of a colour apart if none is the
    // beginning of another; a mistyped code nearly always breaks this.
    for (int colour = 0; colour < 2; ++colour) {
        std::vector<std::string> codes;
        for (WORD w : Alphabet(colour)) codes.push_back(CodeWordBits(w));
        std::set<std::string> sorted(codes.begin(), codes.end());
        EXPECT_EQ(sorted.size(), codes.size()) << "a code appears twice, colour " << colour;
        for (size_t i = 0; i < codes.size(); ++i) {
            for (size_t j = 0; j < codes.size(); ++j) {
                if (i != j) {
                    EXPECT_NE(codes[j].compare(0, codes[i].size(), codes[i]), 0)
                        << codes[i] << " begins " << codes[j] << ", colour " << colour;
                }
            }
        }
    }
}

TEST_F(CoderTest, PutCodeWordCarriesBitsAcrossWords) {
    // Random words on top of each other give the plain concatenation of
    // their bits, cut into bytes as they fill.
    std::mt19937 rng(7);
    std::string expected;
    DWORD cbTotal = 0;
    for (int i = 0; i < 2000; ++i) {
        int length = static_cast<int>(rng() % 16);
        WORD bits = static_cast<WORD>(rng() & 0x0FFF & ((1u << length) - 1));
        WORD word = static_cast<WORD>((length << 12) | bits);
        DWORD pendingBefore = pPort->Fax.cBitsPending;
        DWORD cb = PutCodeWord(&pPort->Fax, &pPort->Out, pPort->hFile, word);
        EXPECT_EQ(cb, (pendingBefore + length) / 8);
        ASSERT_LT(pPort->Fax.cBitsPending, 8);
        cbTotal += cb;
        expected += CodeWordBits(word);
    }
    EXPECT_EQ(CodedBits(), expected);
    EXPECT_EQ(cbTotal, FileBytes().size());
}

TEST_F(CoderTest, PutCodeWordEdges) {
    EXPECT_EQ(PutCodeWord(&pPort->Fax, &pPort->Out, pPort->hFile, 0x0000),
              0u);  // length 0: nothing
    EXPECT_EQ(pPort->Fax.cBitsPending, 0);
    EXPECT_EQ(PutCodeWord(&pPort->Fax, &pPort->Out, pPort->hFile, 0x5015),
              0u);  // 10101, five bits pending
    EXPECT_EQ(PutCodeWord(&pPort->Fax, &pPort->Out, pPort->hFile, 0x3000),
              1u);  // three zero bits fill the byte
    EXPECT_EQ(pPort->Fax.cBitsPending, 0);
    EXPECT_EQ(PutCodeWord(&pPort->Fax, &pPort->Out, pPort->hFile, 0x0FFF),
              0u);  // length 0 with stray bits: still nothing
    EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{0xA8}));
    EXPECT_EQ(CodedBits(), "10101000");
}

TEST_F(CoderTest, WorkedLines) {
    FaxRow white(FAX_LINE_BYTES, 0x00);
    FaxRow black(FAX_LINE_BYTES, 0xFF);
    FaxRow onePixel(FAX_LINE_BYTES, 0x00);
    onePixel[0] = 0x80;
    struct Case {
        const char *name;
        const FaxRow *row;
        LONG cb;
        std::vector<uint8_t> bytes;
        std::string pending;
    };
    const Case cases[] = {
        // white make-up 1728, white 0, EOL
        {"all white", &white, FAX_LINE_BYTES, {0x4D, 0x9A, 0x80}, "00001"},
        // white 0, black make-up 1728, black 0, EOL
        {"all black", &black, FAX_LINE_BYTES, {0x35, 0x03, 0x28, 0x6E, 0x00}, "001"},
        // white 0, black 1, white make-up 1664, white 63, EOL
        {"one black pixel", &onePixel, FAX_LINE_BYTES, {0x35, 0x4C, 0x1A, 0x00}, "00001"},
        {"no bytes", &white, 0, {0x00}, "0001"},
        {"negative count", &white, -5, {0x00}, "0001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshFile();
        DWORD cb = EncodeLine(&pPort->Fax, &pPort->Out, pPort->hFile, c.row->data(), c.cb);
        EXPECT_EQ(cb, c.bytes.size());
        EXPECT_EQ(FileBytes(), c.bytes);
        EXPECT_EQ(CodedBits().substr(c.bytes.size() * 8), c.pending);
    }
}

TEST_F(CoderTest, OneBlackPixelIsTheSpelledOutCodeSequence) {
    FaxRow row(FAX_LINE_BYTES, 0x00);
    row[0] = 0x80;
    EncodeLine(&pPort->Fax, &pPort->Out, pPort->hFile, row.data(), FAX_LINE_BYTES);
    // clang-format off
    EXPECT_EQ(CodedBits(), "00110101" "010" "011000" "00110100" + kEol);
    // clang-format on
}

TEST_F(CoderTest, LinesFollowEachOtherWithoutAlignment) {
    FaxRow white(FAX_LINE_BYTES, 0x00);
    EXPECT_EQ(EncodeLine(&pPort->Fax, &pPort->Out, pPort->hFile, white.data(), FAX_LINE_BYTES), 3u);
    EXPECT_EQ(EncodeLine(&pPort->Fax, &pPort->Out, pPort->hFile, white.data(), FAX_LINE_BYTES),
              4u);  // 5 bits were pending
    // clang-format off
    const std::string line = "010011011" "00110101" + kEol;
    // clang-format on
    EXPECT_EQ(CodedBits(), line + line);  // 58 bits in one sequence
    EXPECT_EQ(FileBytes(), BitsToBytes(line + line));
    EXPECT_EQ(pPort->Fax.cBitsPending, 2);
}

// The run coder is the tests' reference for the line coder (run_coder.h).
TEST_F(CoderTest, Runs) {
    struct Case {
        LONG run;
        BYTE colour;
        std::string bits;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0, "00110101"},
        {0, 1, "0000110111"},
        {63, 0, "00110100"},
        {64, 0, "11011" "00110101"},
        {64, 1, "0000001111" "0000110111"},
        {1728, 0, "010011011" "00110101"},
        {1728, 1, "0000001100101" "0000110111"},
        {1792, 1, "00000001000" "0000110111"},
        {1900, 0, "00000001100" "00101101"},  // 1856 + 44
        {2560, 0, "000000011111" "00110101"},
        {2560, 1, "000000011111" "0000110111"},
        {5000, 1, "000000011111" "000000011101" "000101"},  // 2560 + 2432 + 8
        // Outside the coder's contract, kept in bounds: no negative runs, and
        // any colour but 0 is black.
        {-3, 0, "00110101"},
        {64, 7, "0000001111" "0000110111"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "run " << c.run << " colour " << int(c.colour));
        FreshFile();
        EXPECT_EQ(EncodeRun(&pPort->Fax, &pPort->Out, pPort->hFile, c.run, c.colour),
                  c.bits.size() / 8);
        EXPECT_EQ(CodedBits(), c.bits);
    }
}

TEST_F(CoderTest, LineStartsWhiteAndEndsInItsLastColour) {
    // Black first: white 0 opens the line; the black run at the end is coded
    // in black and followed directly by EOL.
    FaxRow row = RowFromRuns({0, 3, 1720, 5});
    EncodeLine(&pPort->Fax, &pPort->Out, pPort->hFile, row.data(), FAX_LINE_BYTES);
    // clang-format off
    EXPECT_EQ(CodedBits(), "00110101"             // white 0
                           "10"                   // black 3
                           "011000" "01011001"    // white 1664 + 56
                           "0011" + kEol);        // black 5
    // clang-format on
}

// ---------------------------------------------------------------- libtiff as the judge
namespace {

class RoundTripTest : public FaxPortTest {
protected:
    // Codes the pages into a file, closes it, reads it back with libtiff
    // and compares everything it decoded with what went in.
    void RoundTrip(const std::vector<FaxRows> &pages) {
        WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile);
        for (const FaxRows &rows : pages) CodePage(rows);
        DWORD dwFilePos = pPort->Fax.dwFilePos;
        CloseFile();
        std::vector<uint8_t> bytes = FileBytes();
        ASSERT_EQ(dwFilePos, bytes.size());

        TiffFileInfo info = ReadTiffFile(hostPath);
        ASSERT_TRUE(info.bOpened);
        EXPECT_TRUE(info.errors.empty()) << info.errors.front();
        for (const std::string &w : info.warnings) ADD_FAILURE() << w;
        ASSERT_EQ(info.pages.size(), pages.size());
        for (size_t p = 0; p < pages.size(); ++p) {
            SCOPED_TRACE(testing::Message() << "page " << p + 1);
            const TiffPageInfo &page = info.pages[p];
            EXPECT_EQ(page.compression, COMPRESSION_CCITTFAX3);
            EXPECT_EQ(page.length, pages[p].size());
            EXPECT_EQ(page.rowsPerStrip, pages[p].size());
            ASSERT_TRUE(page.bRowsRead);
            ASSERT_EQ(page.rows.size(), pages[p].size());
            for (size_t y = 0; y < page.rows.size(); ++y) {
                ASSERT_EQ(page.rows[y], pages[p][y]) << "row " << y;
            }
            // The strip runs to the next page's block, or to the end.
            uint64_t end =
                p + 1 < pages.size() ? info.pages[p + 1].stripOffset - 214 : bytes.size();
            EXPECT_EQ(page.stripOffset + page.stripByteCount, end);
        }
    }
};

FaxRow RandomRow(std::mt19937 &rng, size_t cbRow, int meanRun) {
    std::vector<int> runs;
    int x = 0;
    std::geometric_distribution<int> run(1.0 / meanRun);
    while (x < static_cast<int>(cbRow * 8)) {
        runs.push_back(1 + run(rng));
        x += runs.back();
    }
    return RowFromRuns(runs, cbRow);
}

}  // namespace

TEST_F(RoundTripTest, RealisticPages) {
    const std::vector<FaxRows> &pages = FaxTestPages();
    ASSERT_EQ(pages.size(), 11u) << "tests/data/fax-pages.tif";
    for (const FaxRows &rows : pages) {
        ASSERT_EQ(rows.size(), 2292u);
        ASSERT_EQ(rows[0].size(), size_t(FAX_LINE_BYTES));
    }
    RoundTrip(pages);
}

TEST_F(RoundTripTest, EveryRunLengthOfBothColours) {
    FaxRows rows;
    for (int n = 0; n <= 1728; ++n) {
        rows.push_back(RowFromRuns({n, 1728 - n}));  // white n, black the rest
        rows.push_back(RowFromRuns({1, n, 1727}));   // black n between white
    }
    RoundTrip({rows});
}

TEST_F(RoundTripTest, RandomRows) {
    std::mt19937 rng(20240601);
    std::vector<FaxRows> pages;
    for (int meanRun : {1, 3, 12, 80, 600}) {
        FaxRows rows;
        for (int y = 0; y < 300; ++y) rows.push_back(RandomRow(rng, FAX_LINE_BYTES, meanRun));
        pages.push_back(rows);
    }
    RoundTrip(pages);
}

TEST_F(RoundTripTest, WideLinesUseTheExtendedMakeupCodes) {
    // Runs above 1728 only occur in lines wider than the job path makes.
    const size_t cbRow = 640;  // 5120 pixels
    std::mt19937 rng(99);
    FaxRows rows;
    for (int n = 1700; n <= 2700; n += 7) {
        rows.push_back(RowFromRuns({n, n}, cbRow));
        rows.push_back(RowFromRuns({0, n, 5120 - 2 * n, n}, cbRow));
    }
    rows.push_back(RowFromRuns({}, cbRow));
    rows.push_back(RowFromRuns({0, 5120}, cbRow));
    for (int y = 0; y < 50; ++y) rows.push_back(RandomRow(rng, cbRow, 1500));
    RoundTrip({rows});
}
