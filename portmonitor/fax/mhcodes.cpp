// The one-dimensional Modified Huffman code table of ITU-T T.4, as packed
// code words: the code's length in bits 15-12, its bits right-aligned in
// bits 11-0. The codes are written out below as the bit strings of the
// recommendation and packed at compile time, so the table reads like the
// standard and nothing is computed at run time. From them, also at compile
// time, the whole code of every run up to 1791 pixels of either colour.
#include "fax/faxfile.h"

namespace {

// Packs a code given as a string of '0' and '1'. A 13-bit code keeps its low
// 12 bits, which is exact because every 13-bit code of the table begins with 0.
constexpr WORD MhCode(const char *pszBits) {
    WORD wLength = 0;
    WORD wBits = 0;
    for (; pszBits[wLength] != '\0'; ++wLength) {
        wBits = (WORD)(((wBits << 1) | (pszBits[wLength] == '1' ? 1 : 0)) & 0x0FFF);
    }
    return (WORD)((wLength << 12) | wBits);
}

static_assert(MhCode("000000000001") == FAX_EOL, "EOL");
static_assert(MhCode("00110101") == 0x8035, "white 0");
static_assert(MhCode("0000110111") == 0xA037, "black 0");
static_assert(MhCode("000000011111") == 0xC01F, "2560");
static_assert(MhCode("0000001100101") == 0xD065, "black 1728 keeps its low 12 bits");

}  // namespace

constexpr WORD TermCodes[2][64] = {
    {
        // white, run lengths 0 to 63
        MhCode("00110101"), MhCode("000111"),   MhCode("0111"),     MhCode("1000"),
        MhCode("1011"),     MhCode("1100"),     MhCode("1110"),     MhCode("1111"),
        MhCode("10011"),    MhCode("10100"),    MhCode("00111"),    MhCode("01000"),
        MhCode("001000"),   MhCode("000011"),   MhCode("110100"),   MhCode("110101"),
        MhCode("101010"),   MhCode("101011"),   MhCode("0100111"),  MhCode("0001100"),
        MhCode("0001000"),  MhCode("0010111"),  MhCode("0000011"),  MhCode("0000100"),
        MhCode("0101000"),  MhCode("0101011"),  MhCode("0010011"),  MhCode("0100100"),
        MhCode("0011000"),  MhCode("00000010"), MhCode("00000011"), MhCode("00011010"),
        MhCode("00011011"), MhCode("00010010"), MhCode("00010011"), MhCode("00010100"),
        MhCode("00010101"), MhCode("00010110"), MhCode("00010111"), MhCode("00101000"),
        MhCode("00101001"), MhCode("00101010"), MhCode("00101011"), MhCode("00101100"),
        MhCode("00101101"), MhCode("00000100"), MhCode("00000101"), MhCode("00001010"),
        MhCode("00001011"), MhCode("01010010"), MhCode("01010011"), MhCode("01010100"),
        MhCode("01010101"), MhCode("00100100"), MhCode("00100101"), MhCode("01011000"),
        MhCode("01011001"), MhCode("01011010"), MhCode("01011011"), MhCode("01001010"),
        MhCode("01001011"), MhCode("00110010"), MhCode("00110011"), MhCode("00110100"),
    },
    {
        // black, run lengths 0 to 63
        MhCode("0000110111"),   MhCode("010"),          MhCode("11"),
        MhCode("10"),           MhCode("011"),          MhCode("0011"),
        MhCode("0010"),         MhCode("00011"),        MhCode("000101"),
        MhCode("000100"),       MhCode("0000100"),      MhCode("0000101"),
        MhCode("0000111"),      MhCode("00000100"),     MhCode("00000111"),
        MhCode("000011000"),    MhCode("0000010111"),   MhCode("0000011000"),
        MhCode("0000001000"),   MhCode("00001100111"),  MhCode("00001101000"),
        MhCode("00001101100"),  MhCode("00000110111"),  MhCode("00000101000"),
        MhCode("00000010111"),  MhCode("00000011000"),  MhCode("000011001010"),
        MhCode("000011001011"), MhCode("000011001100"), MhCode("000011001101"),
        MhCode("000001101000"), MhCode("000001101001"), MhCode("000001101010"),
        MhCode("000001101011"), MhCode("000011010010"), MhCode("000011010011"),
        MhCode("000011010100"), MhCode("000011010101"), MhCode("000011010110"),
        MhCode("000011010111"), MhCode("000001101100"), MhCode("000001101101"),
        MhCode("000011011010"), MhCode("000011011011"), MhCode("000001010100"),
        MhCode("000001010101"), MhCode("000001010110"), MhCode("000001010111"),
        MhCode("000001100100"), MhCode("000001100101"), MhCode("000001010010"),
        MhCode("000001010011"), MhCode("000000100100"), MhCode("000000110111"),
        MhCode("000000111000"), MhCode("000000100111"), MhCode("000000101000"),
        MhCode("000001011000"), MhCode("000001011001"), MhCode("000000101011"),
        MhCode("000000101100"), MhCode("000001011010"), MhCode("000001100110"),
        MhCode("000001100111"),
    },
};

constexpr WORD MakeupCodes[2][27] = {
    {
        // white, run lengths 64, 128, ... 1728
        MhCode("11011"),     MhCode("10010"),     MhCode("010111"),    MhCode("0110111"),
        MhCode("00110110"),  MhCode("00110111"),  MhCode("01100100"),  MhCode("01100101"),
        MhCode("01101000"),  MhCode("01100111"),  MhCode("011001100"), MhCode("011001101"),
        MhCode("011010010"), MhCode("011010011"), MhCode("011010100"), MhCode("011010101"),
        MhCode("011010110"), MhCode("011010111"), MhCode("011011000"), MhCode("011011001"),
        MhCode("011011010"), MhCode("011011011"), MhCode("010011000"), MhCode("010011001"),
        MhCode("010011010"), MhCode("011000"),    MhCode("010011011"),
    },
    {
        // black, run lengths 64, 128, ... 1728
        MhCode("0000001111"),    MhCode("000011001000"),  MhCode("000011001001"),
        MhCode("000001011011"),  MhCode("000000110011"),  MhCode("000000110100"),
        MhCode("000000110101"),  MhCode("0000001101100"), MhCode("0000001101101"),
        MhCode("0000001001010"), MhCode("0000001001011"), MhCode("0000001001100"),
        MhCode("0000001001101"), MhCode("0000001110010"), MhCode("0000001110011"),
        MhCode("0000001110100"), MhCode("0000001110101"), MhCode("0000001110110"),
        MhCode("0000001110111"), MhCode("0000001010010"), MhCode("0000001010011"),
        MhCode("0000001010100"), MhCode("0000001010101"), MhCode("0000001011010"),
        MhCode("0000001011011"), MhCode("0000001100100"), MhCode("0000001100101"),
    },
};

// Common to both colours: run lengths 1792, 1856, ... 2560.
constexpr WORD ExtMakeupCodes[13] = {
    MhCode("00000001000"),  MhCode("00000001100"),  MhCode("00000001101"),  MhCode("000000010010"),
    MhCode("000000010011"), MhCode("000000010100"), MhCode("000000010101"), MhCode("000000010110"),
    MhCode("000000010111"), MhCode("000000011100"), MhCode("000000011101"), MhCode("000000011110"),
    MhCode("000000011111"),
};

// The code of each run of 0 to 1791 pixels: its make-up code (from 64 on)
// followed by its terminating code, as one value of up to 25 bits.
namespace {

constexpr RUN_CODE_TABLE MakeRunCodes() {
    RUN_CODE_TABLE t{};
    for (int c = 0; c < 2; ++c) {
        for (int n = 0; n < FAX_RUN_CODES; ++n) {
            WORD wTerm = TermCodes[c][n & 63];
            DWORD cLen = wTerm >> 12;
            DWORD dwBits = wTerm & 0x0FFF;
            if (n >= 64) {
                WORD wMakeup = MakeupCodes[c][(n >> 6) - 1];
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
