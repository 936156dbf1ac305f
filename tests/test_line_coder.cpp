// The line coder finds runs by machine words and takes whole run codes from
// a table; it must leave exactly what coding the line pixel by pixel, run by
// run, word by word with EncodeRun and PutCodeWord leaves: the same bytes in
// the file, the same count returned, the same bits pending in the record.
#include <random>

#include "fax_port.h"
#include "run_coder.h"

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

// ---------------------------------------------------------------- the byte table
//
// Between long runs the coder takes the code of all the runs that end in a
// byte from one table entry, by the line's state before the byte: the
// running run's colour and its pixels so far (under FAX_BYTE_RUN). Each
// entry must hold exactly those runs' codes and the state after the byte,
// or leave the table's states where the run grows too long or the code too
// wide; the entries after a long run hold the runs after the byte's first
// change.

namespace {

// The runs that end in byte b from pixel iFirst on, the running run of
// colour colour having run pixels before that pixel, spelled out pixel by
// pixel: their code as a bit string, and the run left running.
struct ByteRuns {
    std::string bits;
    int colour;
    int run;
};

ByteRuns RunsOf(int b, int iFirst, int colour, int run) {
    ByteRuns r{"", colour, run};
    for (int x = iFirst; x < 8; ++x) {
        int pixel = (b >> (7 - x)) & 1;
        if (pixel == r.colour) {
            ++r.run;
        } else {
            r.bits += CodeWordBits(MhCodes.Term[r.colour][r.run]);
            r.colour = pixel;
            r.run = 1;
        }
    }
    return r;
}

std::string Bits(DWORD dwBits, int cLength) {
    std::string bits;
    for (int i = cLength - 1; i >= 0; --i) bits += (dwBits >> i) & 1 ? '1' : '0';
    return bits;
}

}  // namespace

TEST(ByteRunTable, HoldsTheRunsOfEveryByteInEveryState) {
    for (int state = 0; state < FAX_BYTE_STATES; ++state) {
        for (int b = 0; b < 256; ++b) {
            const size_t i = size_t(state) * 256 + b;
            ByteRuns r = RunsOf(b, 0, state / FAX_BYTE_RUN, state % FAX_BYTE_RUN);
            if (r.bits.size() > 16) {
                // Coded run by run.
                ASSERT_EQ(ByteRunTable.Lengths[i], 0) << state << " " << b;
                ASSERT_EQ(ByteRunTable.Next[i], FAX_BYTE_CODE_APART + state * 256) << state;
            } else if (r.run >= FAX_BYTE_RUN) {
                // A run too long for the states, which no byte has ended.
                ASSERT_TRUE(r.bits.empty());
                ASSERT_EQ(ByteRunTable.Lengths[i], 0) << state << " " << b;
                ASSERT_EQ(ByteRunTable.Next[i], FAX_BYTE_LEAVE + state * 256) << state;
            } else {
                ASSERT_EQ(Bits(ByteRunTable.Bits[i], ByteRunTable.Lengths[i]), r.bits)
                    << "state " << state << " byte " << b;
                ASSERT_EQ(ByteRunTable.Next[i], (r.colour * FAX_BYTE_RUN + r.run) * 256)
                    << "state " << state << " byte " << b;
            }
        }
    }
    for (int colour = 0; colour < 2; ++colour) {
        for (int b = 0; b < 256; ++b) {
            if (b == (colour ? 0xFF : 0x00)) continue;
            const size_t i = size_t(colour) * 256 + b;
            int iFirst = 0;
            while (((b >> (7 - iFirst)) & 1) == colour) ++iFirst;
            ByteRuns r = RunsOf(b, iFirst + 1, colour ^ 1, 1);
            if (r.bits.size() > 32) {
                ASSERT_EQ(ByteRunTable.RestNext[i], FAX_BYTE_CODE_APART) << colour << " " << b;
            } else {
                ASSERT_EQ(Bits(ByteRunTable.RestBits[i], ByteRunTable.RestLengths[i]), r.bits)
                    << "colour " << colour << " byte " << b;
                ASSERT_EQ(ByteRunTable.RestNext[i], (r.colour * FAX_BYTE_RUN + r.run) * 256)
                    << "colour " << colour << " byte " << b;
            }
        }
    }
}

TEST_F(LineCoderTest, SameAsRunByRunAroundTheLongRuns) {
    // Runs just short of, at and past the length that leaves the table's
    // states, starting at every pixel of a byte, between dense bytes and
    // bytes whose code is made run by run; lines that end in each state.
    std::vector<std::vector<uint8_t>> lines;
    for (int edge : {7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33}) {
        for (int offset = 0; offset < 8; ++offset) {
            std::vector<int> runs = {offset};
            for (int k = 0; k < 12; ++k) {
                runs.insert(runs.end(), {edge, 1, 2, edge + k % 3, 1, 1, 1, 1, 1, 1, 3});
            }
            lines.push_back(RowFromRuns(runs, FAX_LINE_BYTES));
        }
    }
    for (int cRun = 1; cRun <= 40; ++cRun) {
        for (int colour = 0; colour < 2; ++colour) {
            // The line's last run: cRun pixels of either colour.
            std::vector<int> runs = {3, 2, 1, 4};
            if (colour) runs.push_back(1);
            int x = 10 + colour;
            runs.push_back(40 * 8 - x - cRun);
            runs.push_back(cRun);
            lines.push_back(RowFromRuns(runs, 40));
        }
    }
    for (const auto &line : lines) {
        for (WORD cPending : {0, 6}) {
            ExpectSame(line, cPending, static_cast<BYTE>(0x2D & ((1u << cPending) - 1)));
            if (HasFatalFailure()) return;
        }
    }
}
