// The line coder finds runs by machine words and takes whole run codes from
// a table; it must leave exactly what coding the line pixel by pixel, run by
// run, word by word with EncodeRun and PutCodeWord leaves: the same bytes in
// the file, the same count returned, the same bits pending in the record.
#include <random>

#include "fax_port.h"

namespace {

class LineCoderTest : public FaxPortTest {
protected:
    struct Result {
        std::vector<uint8_t> file;
        DWORD cb;
        WORD cBitsPending;
        BYTE bBitAcc;
    };

    // Codes the line on a fresh port whose accumulator starts with the given
    // pending bits, either with EncodeLine or run by run.
    Result Code(const std::vector<uint8_t> &line, LONG cb, WORD cPending, BYTE bPending,
                bool bRunByRun) {
        Empty();
        pPort->Fax.cBitsPending = cPending;
        pPort->Fax.bBitAcc = bPending;
        DWORD cbWritten = bRunByRun
                              ? CodeRunByRun(line.data(), cb)
                              : EncodeLine(&pPort->Fax, &pPort->Out, pPort->hFile, line.data(), cb);
        return {FileBytes(), cbWritten, pPort->Fax.cBitsPending, pPort->Fax.bBitAcc};
    }

    // Back to an empty file with nothing held or pending.
    void Empty() {
        FaxOutFlush(&pPort->Out, pPort->hFile);
        SetFilePointer(pPort->hFile, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(pPort->hFile);
        pPort->Out.dwOutBase = pPort->Out.cbOut = pPort->Out.dwOutPos = 0;
        pPort->Fax.cBitsPending = 0;
        pPort->Fax.bBitAcc = 0;
    }

    // The line coder's rule spelled out: runs alternate from white, each
    // pixel of the running colour lengthens the run, the last run is coded in
    // its own colour, an EOL ends the line.
    DWORD CodeRunByRun(const uint8_t *pData, LONG cb) {
        DWORD total = 0;
        BYTE colour = 0;
        LONG run = 0;
        for (LONG x = 0; x < cb * 8; ++x) {
            BYTE pixel = (pData[x / 8] >> (7 - x % 8)) & 1;
            if (pixel == colour) {
                ++run;
            } else {
                total += EncodeRun(&pPort->Fax, &pPort->Out, pPort->hFile, run, colour);
                colour ^= 1;
                run = 1;
            }
        }
        if (run > 0) total += EncodeRun(&pPort->Fax, &pPort->Out, pPort->hFile, run, colour);
        return total + PutCodeWord(&pPort->Fax, &pPort->Out, pPort->hFile, FAX_EOL);
    }

    void ExpectSame(const std::vector<uint8_t> &line, WORD cPending, BYTE bPending) {
        LONG cb = static_cast<LONG>(line.size());
        Result fast = Code(line, cb, cPending, bPending, false);
        Result slow = Code(line, cb, cPending, bPending, true);
        ASSERT_EQ(fast.file, slow.file) << cb << " bytes, " << cPending << " bits pending";
        EXPECT_EQ(fast.cb, slow.cb);
        EXPECT_EQ(fast.cBitsPending, slow.cBitsPending);
        EXPECT_EQ(fast.bBitAcc, slow.bBitAcc);
    }
};

std::vector<uint8_t> RandomLine(std::mt19937 &rng, size_t cb) {
    std::vector<uint8_t> line(cb);
    switch (rng() % 5) {
    case 0:  // random bytes: the densest runs
        for (uint8_t &b : line) b = static_cast<uint8_t>(rng());
        break;
    case 1:  // one colour, with a few pixels of the other
        std::fill(line.begin(), line.end(), rng() % 2 ? 0xFF : 0x00);
        for (int i = 0; i < 3 && cb > 0; ++i)
            line[rng() % cb] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
    default: {  // runs of geometric lengths around a mean
        int mean = 1 << (rng() % 12);
        std::geometric_distribution<int> run(1.0 / mean);
        std::vector<int> runs;
        size_t x = 0;
        if (rng() % 3 == 0) runs.push_back(0);  // black first
        while (x < cb * 8) {
            runs.push_back(1 + run(rng));
            x += static_cast<size_t>(runs.back());
        }
        line = RowFromRuns(runs, cb);
        break;
    }
    }
    return line;
}

}  // namespace

TEST_F(LineCoderTest, SameAsRunByRunOnRandomLines) {
    std::mt19937 rng(1234);
    for (int i = 0; i < 3000; ++i) {
        size_t cb = i % 3 == 0 ? FAX_LINE_BYTES : 1 + rng() % 700;
        WORD cPending = static_cast<WORD>(rng() % 8);
        ExpectSame(RandomLine(rng, cb), cPending,
                   static_cast<BYTE>(rng() & ((1u << cPending) - 1)));
        if (HasFatalFailure()) return;
    }
}

TEST_F(LineCoderTest, SameAsRunByRunAtTheEdges) {
    // Runs ending at and across word boundaries, lines of every length up
    // to a few words, runs beyond the table's reach, and the extremes.
    std::vector<std::vector<uint8_t>> lines;
    for (size_t cb = 1; cb <= 40; ++cb) {
        lines.push_back(std::vector<uint8_t>(cb, 0x00));
        lines.push_back(std::vector<uint8_t>(cb, 0xFF));
        lines.push_back(std::vector<uint8_t>(cb, 0x55));
        lines.push_back(std::vector<uint8_t>(cb, 0x80));
        lines.push_back(std::vector<uint8_t>(cb, 0x01));
    }
    for (int edge : {1, 7, 8, 9, 63, 64, 65, 127, 128, 129, 255, 256, 257}) {
        lines.push_back(RowFromRuns({edge, 1, edge}));
        lines.push_back(RowFromRuns({0, edge, edge + 1}));
    }
    for (int n : {1727, 1728, 1791, 1792, 1855, 1856, 2559, 2560, 2561, 4000, 5119}) {
        lines.push_back(RowFromRuns({n, 5120 - n}, 640));
        lines.push_back(RowFromRuns({0, n, 1}, 640));
    }
    lines.push_back(std::vector<uint8_t>(100000, 0x00));
    lines.push_back(std::vector<uint8_t>(100000, 0xFF));
    for (const auto &line : lines) {
        for (WORD cPending : {0, 3, 7}) {
            ExpectSame(line, cPending, static_cast<BYTE>(0x5A & ((1u << cPending) - 1)));
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(LineCoderTest, SameAsRunByRunOnDenseHalftone) {
    // Halftone dots and dither: many changes in every word, runs of one to a
    // few pixels, patterns whose period does not divide a word, and words
    // whose last change sits at either end.
    std::mt19937 rng(99);
    const std::vector<std::vector<uint8_t>> patterns = {
        {0x55},
        {0xAA},
        {0x33},
        {0xCC},
        {0x49, 0x24, 0x92},
        {0x88, 0x22},
        {0x6D, 0xB6, 0xDB},
        {0x81},
        {0x7E},
        {0xF0, 0x0F},
        {0x01, 0x80},
        {0xA5, 0x5A, 0xC3},
    };
    for (const auto &pattern : patterns) {
        std::vector<uint8_t> line(FAX_LINE_BYTES);
        for (size_t i = 0; i < line.size(); ++i) line[i] = pattern[i % pattern.size()];
        for (WORD cPending : {0, 5}) {
            ExpectSame(line, cPending, static_cast<BYTE>(0x15 & ((1u << cPending) - 1)));
            if (HasFatalFailure()) return;
        }
    }
    // Dots of random size in a regular grid, as a halftoned grey ramp makes.
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> line(FAX_LINE_BYTES);
        int cell = 3 + i % 6;
        for (size_t x = 0; x < line.size() * 8; ++x) {
            int dot = static_cast<int>(rng() % cell);
            if (static_cast<int>(x % cell) < dot)
                line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        ExpectSame(line, static_cast<WORD>(i % 8), 0);
        if (HasFatalFailure()) return;
    }
}

TEST_F(LineCoderTest, SameAsRunByRunAtEveryWidth) {
    // Every byte count from 1 to a few words past a line, whatever the tail
    // after the whole words, with the line's last pixel of either colour.
    std::mt19937 rng(7);
    for (LONG cb = 1; cb <= 300; ++cb) {
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<uint8_t> line(static_cast<size_t>(cb));
            for (uint8_t &b : line) b = kind == 0 ? static_cast<uint8_t>(rng()) : 0x00;
            if (kind == 1) line.back() = 0x01;
            if (kind == 2) line.front() = 0x80;
            ExpectSame(line, static_cast<WORD>(cb % 8), 0);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(LineCoderTest, EmptyLinesAreTheEolAlone) {
    std::vector<uint8_t> line(8, 0xFF);
    for (LONG cb : {0, -1, -100000}) {
        Result r = Code(line, cb, 3, 0x5, false);
        EXPECT_EQ(r.file, (std::vector<uint8_t>{0xA0}));  // 101 then 00000 of the EOL
        EXPECT_EQ(r.cb, 1u);
        EXPECT_EQ(r.cBitsPending, 7);
        EXPECT_EQ(r.bBitAcc, 0x01);
    }
    Empty();
    EXPECT_EQ(EncodeLine(&pPort->Fax, &pPort->Out, pPort->hFile, nullptr, 216), 1u);
    EXPECT_EQ(pPort->Fax.cBitsPending, 4);
}

TEST_F(LineCoderTest, BlankLinesAsEachCodedByItself) {
    // EncodeBlankLines codes N blank lines at once from their count and width
    // alone; the file, the count and the pending bits must be those of N
    // calls of EncodeLine on a line of zero bytes. Widths from 224 bytes on
    // have runs beyond the run table (extended make-up codes).
    for (LONG cb : {-5, 0, 1, 27, 216, 223, 224, 700, 2048, 5000}) {
        std::vector<uint8_t> blank(cb > 0 ? cb : 1, 0x00);
        for (DWORD cLines : {0u, 1u, 2u, 3u, 9u, 700u}) {
            for (WORD cPending : {0, 1, 5, 7}) {
                BYTE bPending = static_cast<BYTE>(0x6D & ((1u << cPending) - 1));
                Empty();
                pPort->Fax.cBitsPending = cPending;
                pPort->Fax.bBitAcc = bPending;
                DWORD cbOnce = EncodeBlankLines(&pPort->Fax, &pPort->Out, pPort->hFile, cb, cLines);
                Result once{FileBytes(), cbOnce, pPort->Fax.cBitsPending, pPort->Fax.bBitAcc};

                Empty();
                pPort->Fax.cBitsPending = cPending;
                pPort->Fax.bBitAcc = bPending;
                DWORD cbEach = 0;
                for (DWORD i = 0; i < cLines; ++i)
                    cbEach += EncodeLine(&pPort->Fax, &pPort->Out, pPort->hFile, blank.data(), cb);
                Result each{FileBytes(), cbEach, pPort->Fax.cBitsPending, pPort->Fax.bBitAcc};

                ASSERT_EQ(once.file, each.file)
                    << cb << " bytes, " << cLines << " lines, " << cPending << " bits pending";
                EXPECT_EQ(once.cb, each.cb);
                EXPECT_EQ(once.cBitsPending, each.cBitsPending);
                EXPECT_EQ(once.bBitAcc, each.bBitAcc);
            }
        }
    }
}

// ---------------------------------------------------------------- the word codes
//
// The coder keeps, per running colour, the code of the runs inside words it
// has coded (those between a word's first and last change), and takes that
// code from its entry when the word comes again. An entry must hold exactly
// the runs' codes, only for words whose inside code fits, and must be used
// only for its own word entering in its own colour.

namespace {

// The code, as a bit string, of the runs that begin and end inside a word
// entered in colour bColour: each of them is shorter than 64, a
// terminating code alone.
std::string InsideCode(uint64_t qWord, BYTE bColour) {
    uint64_t qChanges = qWord ^ ((qWord >> 1) | (uint64_t(bColour) << 63));
    std::vector<int> changes;
    for (int i = 0; i < 64; ++i)
        if ((qChanges >> (63 - i)) & 1) changes.push_back(i);
    std::string bits;
    BYTE colour = bColour ^ 1;
    for (size_t k = 0; k + 1 < changes.size(); ++k, colour ^= 1)
        bits += CodeWordBits(MhCodes.Term[colour][changes[k + 1] - changes[k]]);
    return bits;
}

// The bit string that an entry holds.
std::string EntryBits(const FAX_WORD_CODE &entry) {
    std::string bits;
    for (int i = entry.cHigh - 1; i >= 0; --i) bits += (entry.dwHigh >> i) & 1 ? '1' : '0';
    for (int i = entry.cLow - 1; i >= 0; --i) bits += (entry.dwLow >> i) & 1 ? '1' : '0';
    return bits;
}

void PutWord(std::vector<uint8_t> &line, size_t at, uint64_t qWord) {
    for (int i = 0; i < 8; ++i) line[at + i] = static_cast<uint8_t>(qWord >> (56 - 8 * i));
}

}  // namespace

TEST_F(LineCoderTest, WordCodesHoldTheInsideCodeOfTheirWord) {
    // After lines of every kind, each entry that names a word holds that
    // word's inside code for the colour of its table, 2 to 64 bits.
    std::mt19937 rng(4321);
    for (int i = 0; i < 1500; ++i) {
        std::vector<uint8_t> line = RandomLine(rng, i % 2 ? FAX_LINE_BYTES : 1 + rng() % 300);
        EncodeLine(&pPort->Fax, &pPort->Out, pPort->hFile, line.data(), LONG(line.size()));
    }
    int cFilled = 0;
    for (BYTE colour = 0; colour < 2; ++colour) {
        for (const FAX_WORD_CODE &entry : pPort->Fax.WordCodes[colour]) {
            if (entry.qWord == 0) continue;
            ++cFilled;
            std::string bits = InsideCode(entry.qWord, colour);
            ASSERT_GE(bits.size(), 2u) << std::hex << entry.qWord;
            ASSERT_LE(bits.size(), size_t(FAX_WORD_CODE_BITS)) << std::hex << entry.qWord;
            ASSERT_EQ(EntryBits(entry), bits)
                << std::hex << entry.qWord << " colour " << int(colour);
            EXPECT_EQ(entry.cLow, std::min<size_t>(bits.size(), 32));
        }
    }
    EXPECT_GT(cFilled, FAX_WORD_CODES);  // both tables well used
}

TEST_F(LineCoderTest, RepeatedWordsCodeAsRunByRun) {
    // Words whose inside code is the shortest, 32, 33, 63, 64 (the longest
    // an entry holds) and 65 bits or far longer, for each colour running
    // into them;
    // each goes into lines where it repeats, follows white and black words
    // (the same word entering in both colours), and ends a line that is not
    // a whole number of words. Each line is coded on a port that already
    // coded it (hits across lines) and again after the file was started
    // afresh, as a new job does (the entries stay). An entry is kept exactly
    // for the words whose code fits.
    std::mt19937_64 rng(2024);
    std::vector<std::pair<uint64_t, BYTE>> words;  // word, colour running into it
    for (BYTE colour = 0; colour < 2; ++colour) {
        // The shortest inside code: black 2 or 3 (2 bits) after white,
        // white 2 to 7 (4 bits) after black.
        for (size_t cBits : {colour ? 4u : 2u, 32u, 33u, 63u, 64u, 65u}) {
            uint64_t qWord = 0;
            for (int tries = 0;; ++tries) {
                ASSERT_LT(tries, 2000000) << "no word with a code of " << cBits << " bits";
                // Words with a few to a few dozen changes.
                int cChanges = 2 + int(rng() % 24);
                uint64_t qChanges = 0;
                for (int k = 0; k < cChanges; ++k) qChanges |= uint64_t(1) << (rng() % 64);
                // The word whose changes these are, entered in `colour`.
                uint64_t w = 0;
                BYTE pixel = colour;
                for (int x = 0; x < 64; ++x) {
                    pixel ^= (qChanges >> (63 - x)) & 1;
                    w |= uint64_t(pixel) << (63 - x);
                }
                if (InsideCode(w, colour).size() == cBits) {
                    qWord = w;
                    break;
                }
            }
            words.push_back({qWord, colour});
        }
        words.push_back({colour ? 0x2AAAAAAAAAAAAAAAull : 0x5555555555555555ull, colour});
        words.push_back({0x30C30C30C30C30C3ull, colour});  // a halftone's dot pattern
    }

    for (const auto &[qWord, colour] : words) {
        const uint64_t qBefore = colour ? ~uint64_t(0) : 0;  // a word that ends in colour
        std::vector<std::vector<uint8_t>> lines;
        std::vector<uint8_t> repeated(FAX_LINE_BYTES, 0);
        for (size_t at = 0; at + 16 <= repeated.size(); at += 16) {
            PutWord(repeated, at, qBefore);
            PutWord(repeated, at + 8, qWord);
        }
        lines.push_back(repeated);
        std::vector<uint8_t> bothWays(FAX_LINE_BYTES, 0);
        for (size_t at = 0; at + 16 <= bothWays.size(); at += 16) {
            PutWord(bothWays, at, (at / 16) % 2 ? ~uint64_t(0) : 0);
            PutWord(bothWays, at + 8, qWord);
        }
        lines.push_back(bothWays);
        std::vector<uint8_t> tail(8 * 5 + 5, 0);
        PutWord(tail, 8, qBefore);
        PutWord(tail, 16, qWord);
        PutWord(tail, 24, qBefore);
        for (int i = 0; i < 5; ++i) tail[32 + i] = static_cast<uint8_t>(qWord >> (56 - 8 * i));
        lines.push_back(tail);

        for (const auto &line : lines) {
            for (WORD cPending : {0, 6}) {
                for (int pass = 0; pass < 2; ++pass) {
                    ExpectSame(line, cPending, static_cast<BYTE>(0x2B & ((1u << cPending) - 1)));
                    if (HasFatalFailure()) return;
                }
            }
            if (&line != &lines.front()) continue;
            // The repeated line had only this word to look up.
            size_t cInside = InsideCode(qWord, colour).size();
            bool bKept = false;
            for (const FAX_WORD_CODE &entry : pPort->Fax.WordCodes[colour])
                bKept = bKept || entry.qWord == qWord;
            EXPECT_EQ(bKept, cInside <= size_t(FAX_WORD_CODE_BITS))
                << std::hex << qWord << std::dec << " colour " << int(colour) << ", " << cInside
                << " bits";
        }
    }
}
