// The one-dimensional Modified Huffman code table of ITU-T T.4, as packed
// code words: the code's length in bits 15-12, its bits right-aligned in
// bits 11-0. The codes are written out below as the bit strings of the
// recommendation, in order of run length, and packed at compile time, so the
// table reads like the standard and nothing is computed at run time. From
// them, also at compile time, the whole code of every run up to 1791 pixels
// of either colour.
#include "fax/faxfile.h"

namespace {

// The white terminating codes, run lengths 0 to 63.
constexpr char WhiteTermBits[] =
    "00110101 000111 0111 1000 "            // 0-3
    "1011 1100 1110 1111 "                  // 4-7
    "10011 10100 00111 01000 "              // 8-11
    "001000 000011 110100 110101 "          // 12-15
    "101010 101011 0100111 0001100 "        // 16-19
    "0001000 0010111 0000011 0000100 "      // 20-23
    "0101000 0101011 0010011 0100100 "      // 24-27
    "0011000 00000010 00000011 00011010 "   // 28-31
    "00011011 00010010 00010011 00010100 "  // 32-35
    "00010101 00010110 00010111 00101000 "  // 36-39
    "00101001 00101010 00101011 00101100 "  // 40-43
    "00101101 00000100 00000101 00001010 "  // 44-47
    "00001011 01010010 01010011 01010100 "  // 48-51
    "01010101 00100100 00100101 01011000 "  // 52-55
    "01011001 01011010 01011011 01001010 "  // 56-59
    "01001011 00110010 00110011 00110100";  // 60-63

// The black terminating codes, run lengths 0 to 63.
constexpr char BlackTermBits[] =
    "0000110111 010 11 10 "                                 // 0-3
    "011 0011 0010 00011 "                                  // 4-7
    "000101 000100 0000100 0000101 "                        // 8-11
    "0000111 00000100 00000111 000011000 "                  // 12-15
    "0000010111 0000011000 0000001000 00001100111 "         // 16-19
    "00001101000 00001101100 00000110111 00000101000 "      // 20-23
    "00000010111 00000011000 000011001010 000011001011 "    // 24-27
    "000011001100 000011001101 000001101000 000001101001 "  // 28-31
    "000001101010 000001101011 000011010010 000011010011 "  // 32-35
    "000011010100 000011010101 000011010110 000011010111 "  // 36-39
    "000001101100 000001101101 000011011010 000011011011 "  // 40-43
    "000001010100 000001010101 000001010110 000001010111 "  // 44-47
    "000001100100 000001100101 000001010010 000001010011 "  // 48-51
    "000000100100 000000110111 000000111000 000000100111 "  // 52-55
    "000000101000 000001011000 000001011001 000000101011 "  // 56-59
    "000000101100 000001011010 000001100110 000001100111";  // 60-63

// The white make-up codes, run lengths 64 to 1728.
constexpr char WhiteMakeupBits[] =
    "11011 10010 010111 0110111 "               // 64-256
    "00110110 00110111 01100100 01100101 "      // 320-512
    "01101000 01100111 011001100 011001101 "    // 576-768
    "011010010 011010011 011010100 011010101 "  // 832-1024
    "011010110 011010111 011011000 011011001 "  // 1088-1280
    "011011010 011011011 010011000 010011001 "  // 1344-1536
    "010011010 011000 010011011";               // 1600-1728

// The black make-up codes, run lengths 64 to 1728.
constexpr char BlackMakeupBits[] =
    "0000001111 000011001000 000011001001 000001011011 "        // 64-256
    "000000110011 000000110100 000000110101 0000001101100 "     // 320-512
    "0000001101101 0000001001010 0000001001011 0000001001100 "  // 576-768
    "0000001001101 0000001110010 0000001110011 0000001110100 "  // 832-1024
    "0000001110101 0000001110110 0000001110111 0000001010010 "  // 1088-1280
    "0000001010011 0000001010100 0000001010101 0000001011010 "  // 1344-1536
    "0000001011011 0000001100100 0000001100101";                // 1600-1728

// The extended make-up codes of both colours, run lengths 1792 to 2560.
constexpr char ExtMakeupBits[] =
    "00000001000 00000001100 00000001101 000000010010 "     // 1792-1984
    "000000010011 000000010100 000000010101 000000010110 "  // 2048-2240
    "000000010111 000000011100 000000011101 000000011110 "  // 2304-2496
    "000000011111";                                         // 2560-2560

// A table's codes: bit strings of '0' and '1', one blank after each but the
// last. Its number of codes, or -1 when it holds anything else, or a code
// that a code word cannot pack: longer than 13 bits, or of 13 bits that do
// not begin with 0 (a 13-bit code keeps its low 12 bits).
constexpr int CountCodes(const char *pszTable) {
    int cCodes = 0;
    for (const char *p = pszTable; *p != '\0';) {
        int cBits = 0;
        const char *pFirst = p;
        for (; *p == '0' || *p == '1'; ++p) ++cBits;
        if (cBits == 0 || cBits > 13 || (cBits == 13 && *pFirst != '0')) return -1;
        ++cCodes;
        if (*p == ' ') {
            ++p;
            if (*p == '\0') return -1;
        } else if (*p != '\0') {
            return -1;
        }
    }
    return cCodes;
}

static_assert(CountCodes(WhiteTermBits) == 64 && CountCodes(BlackTermBits) == 64,
              "64 terminating codes of each colour");
static_assert(CountCodes(WhiteMakeupBits) == 27 && CountCodes(BlackMakeupBits) == 27,
              "27 make-up codes of each colour");
static_assert(CountCodes(ExtMakeupBits) == 13, "13 extended make-up codes");

// Packs the code that begins at pszBits and ends at the first character that
// is not a bit.
constexpr WORD MhCode(const char *pszBits) {
    WORD wLength = 0;
    WORD wBits = 0;
    for (; pszBits[wLength] == '0' || pszBits[wLength] == '1'; ++wLength) {
        wBits = (WORD)(((wBits << 1) | (pszBits[wLength] == '1' ? 1 : 0)) & 0x0FFF);
    }
    return (WORD)((wLength << 12) | wBits);
}

static_assert(MhCode("000000000001") == FAX_EOL, "EOL");

// Packs the codes of a checked table, in order, into pCodes.
constexpr void PackCodes(const char *pszTable, WORD *pCodes) {
    for (const char *p = pszTable; *p != '\0'; ++pCodes) {
        *pCodes = MhCode(p);
        while (*p == '0' || *p == '1') ++p;
        if (*p == ' ') ++p;
    }
}

constexpr MH_CODE_TABLE PackTable() {
    MH_CODE_TABLE t{};
    PackCodes(WhiteTermBits, t.Term[0]);
    PackCodes(BlackTermBits, t.Term[1]);
    PackCodes(WhiteMakeupBits, t.Makeup[0]);
    PackCodes(BlackMakeupBits, t.Makeup[1]);
    PackCodes(ExtMakeupBits, t.ExtMakeup);
    return t;
}

}  // namespace

constexpr MH_CODE_TABLE MhCodes = PackTable();

static_assert(MhCodes.Term[0][0] == 0x8035, "white 0");
static_assert(MhCodes.Term[1][0] == 0xA037, "black 0");
static_assert(MhCodes.ExtMakeup[12] == 0xC01F, "2560");
static_assert(MhCodes.Makeup[1][26] == 0xD065, "black 1728 keeps its low 12 bits");

// The code of each run of 0 to 1791 pixels: its make-up code (from 64 on)
// followed by its terminating code, as one value of up to 25 bits.
namespace {

constexpr RUN_CODE_TABLE MakeRunCodes() {
    RUN_CODE_TABLE t{};
    for (int c = 0; c < 2; ++c) {
        for (int n = 0; n < FAX_RUN_CODES; ++n) {
            WORD wTerm = MhCodes.Term[c][n & 63];
            DWORD cLen = wTerm >> 12;
            DWORD dwBits = wTerm & 0x0FFF;
            if (n >= 64) {
                WORD wMakeup = MhCodes.Makeup[c][(n >> 6) - 1];
                dwBits |= (DWORD)(wMakeup & 0x0FFF) << cLen;
                cLen += wMakeup >> 12;
            }
            t.Bits[c][n] = dwBits;
            t.Lengths[c][n] = (BYTE)cLen;
        }
    }
    return t;
}

}  // namespace

constexpr RUN_CODE_TABLE RunCodeTable = MakeRunCodes();

static_assert(RunCodeTable.Bits[0][0] == 0x35 && RunCodeTable.Lengths[0][0] == 8, "white 0");
static_assert(RunCodeTable.Bits[0][1728] == ((0x9B << 8) | 0x35) &&
                  RunCodeTable.Lengths[0][1728] == 17,
              "white 1728");
static_assert(RunCodeTable.Bits[1][1791] == ((0x65 << 12) | 0x067) &&
                  RunCodeTable.Lengths[1][1791] == 25,
              "black 1791");

// The code of the runs in each byte, for each state before it (see
// BYTE_RUN_TABLE), from the terminating codes: a run that ends in a byte
// has at most FAX_BYTE_RUN - 1 + 7 pixels.
namespace {

// The runs that end in byte b from pixel iFirst on, the running run of
// colour c having cRun pixels before that pixel: their code and its length,
// and the state after the byte.
struct BYTE_RUNS {
    DWORD dwBits;
    DWORD cLength;
    int cColour;  // the state after the byte: the running run's colour
    int cRun;     // and its pixels
};

constexpr BYTE_RUNS RunsOfByte(int b, int iFirst, int c, int cRun) {
    BYTE_RUNS r{0, 0, c, cRun};
    for (int x = iFirst; x < 8; ++x) {
        const int px = (b >> (7 - x)) & 1;
        if (px == r.cColour) {
            ++r.cRun;
            continue;
        }
        const WORD wTerm = MhCodes.Term[r.cColour][r.cRun];
        const DWORD cTerm = wTerm >> 12;
        r.dwBits = (DWORD)(((unsigned long long)r.dwBits << cTerm) | (wTerm & 0x0FFF));
        r.cLength += cTerm;
        r.cColour = px;
        r.cRun = 1;
    }
    return r;
}

constexpr BYTE_RUN_TABLE MakeByteRuns() {
    BYTE_RUN_TABLE t{};
    for (int s = 0; s < FAX_BYTE_STATES; ++s) {
        const int c = s / FAX_BYTE_RUN;
        const int cRun = s % FAX_BYTE_RUN;
        for (int b = 0; b < 256; ++b) {
            const int i = s * 256 + b;
            const BYTE_RUNS r = RunsOfByte(b, 0, c, cRun);
            if (r.cLength > 16) {
                t.Next[i] = (WORD)(FAX_BYTE_CODE_APART + s * 256);
            } else if (r.cRun >= FAX_BYTE_RUN) {
                t.Next[i] = (WORD)(FAX_BYTE_LEAVE + s * 256);
            } else {
                t.Bits[i] = (WORD)r.dwBits;
                t.Lengths[i] = (BYTE)r.cLength;
                t.Next[i] = (WORD)((r.cColour * FAX_BYTE_RUN + r.cRun) * 256);
            }
        }
    }
    for (int c = 0; c < 2; ++c) {
        for (int b = 0; b < 256; ++b) {
            const int i = c * 256 + b;
            int iFirst = 0;
            while (iFirst < 8 && ((b >> (7 - iFirst)) & 1) == c) ++iFirst;
            if (iFirst == 8) continue;
            const BYTE_RUNS r = RunsOfByte(b, iFirst + 1, c ^ 1, 1);
            if (r.cLength > 32) {
                t.RestNext[i] = (WORD)FAX_BYTE_CODE_APART;
            } else {
                t.RestBits[i] = r.dwBits;
                t.RestLengths[i] = (BYTE)r.cLength;
                t.RestNext[i] = (WORD)((r.cColour * FAX_BYTE_RUN + r.cRun) * 256);
            }
        }
    }
    return t;
}

}  // namespace

constexpr BYTE_RUN_TABLE ByteRunTable = MakeByteRuns();

static_assert(ByteRunTable.Lengths[0x00] == 0 && ByteRunTable.Next[0x00] == 8 * 256,
              "a white byte from the line's start: 8 white pixels");
static_assert(ByteRunTable.Next[8 * 256 + 0x00] == FAX_BYTE_LEAVE + 8 * 256,
              "a second white byte: a long run");
static_assert(ByteRunTable.Bits[0x0F] == 0x0B && ByteRunTable.Lengths[0x0F] == 4 &&
                  ByteRunTable.Next[0x0F] == (FAX_BYTE_RUN + 4) * 256,
              "white 4, then 4 black pixels running");
static_assert(ByteRunTable.Next[0x55] == FAX_BYTE_CODE_APART,
              "seven runs of one pixel after a white one: coded run by run");
