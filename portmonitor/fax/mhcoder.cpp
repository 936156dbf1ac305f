// The bit writer and the Modified Huffman run and line coders. The bits that
// do not yet fill a byte wait in the file's record (bBitAcc, cBitsPending), so
// the code continues exactly where it stopped, across lines, pages and
// WritePort calls. Every routine returns the number of bytes it wrote; the
// callers add it to dwFilePos and cbStrip.
//
// The line coder finds runs a machine word at a time, takes each run's whole
// code from RunCodeTable and collects the bits in a 64-bit accumulator,
// handing the output path 4 bytes at a time. The code of the runs inside a
// word that holds several changes is kept in the record's WordCodes, and a
// word that comes again takes its code from there in one piece (halftones
// and patterns repeat a handful of words all over a page). What it leaves
// in the record and in the file is exactly what coding word by word with
// PutCodeWord leaves: the same bytes, the same pending bits.
#include <cstring>

#include "fax/faxfile.h"

typedef unsigned long long BITS64;

#define CODER_STAGE_BYTES 256  // coded bytes collected before they go to the output path

DWORD PutCodeWord(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile, WORD wCode) {
    DWORD cLength = wCode >> 12;
    // Bits at and above the length are 0 in every packed code; masking keeps
    // the accumulator sound even for a word that breaks that rule.
    DWORD dwBits = wCode & 0x0FFF & ((1u << cLength) - 1);
    DWORD cbWritten = 0;

    while (pFax->cBitsPending + cLength >= 8) {
        // The code's first `cRoom` bits complete the pending byte.
        DWORD cRoom = 8 - pFax->cBitsPending;
        pFax->bBitAcc = (BYTE)((pFax->bBitAcc << cRoom) | (dwBits >> (cLength - cRoom)));
        cLength -= cRoom;
        dwBits &= (1u << cLength) - 1;
        pFax->cBitsPending = 0;
        FaxOutWrite(pOut, hFile, &pFax->bBitAcc, 1);
        cbWritten += 1;
        pFax->bBitAcc = 0;
    }

    pFax->bBitAcc = (BYTE)((pFax->bBitAcc << cLength) | dwBits);
    pFax->cBitsPending = (WORD)(pFax->cBitsPending + cLength);
    return cbWritten;
}

DWORD EncodeRun(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile, LONG lRun, BYTE bColour) {
    // A run is never negative and a colour is 0 or 1; anything else is
    // coded as an empty run, or as black, rather than indexing past a table.
    LONG n = lRun > 0 ? lRun : 0;
    BYTE c = bColour ? 1 : 0;
    DWORD cbWritten = 0;

    while (n >= 2560) {
        cbWritten += PutCodeWord(pFax, pOut, hFile, MhCodes.ExtMakeup[12]);
        n -= 2560;
    }
    if (n >= 1792) {
        LONG k = (n - 1792) >> 6;
        cbWritten += PutCodeWord(pFax, pOut, hFile, MhCodes.ExtMakeup[k]);
        n -= 1792 + 64 * k;
    }
    if (n >= 64) {
        cbWritten += PutCodeWord(pFax, pOut, hFile, MhCodes.Makeup[c][(n >> 6) - 1]);
        n &= 63;
    }
    cbWritten += PutCodeWord(pFax, pOut, hFile, MhCodes.Term[c][n]);
    return cbWritten;
}

// ---------------------------------------------------------------- the line coder

// The bits of a line on their way to the file: the newest bits in the lowest
// places of a 64-bit accumulator, and the whole bytes taken from it staged
// until they go to the output path. At most 32 bits are added between two
// calls of StageWord, which leaves at most 31, so the accumulator never
// overflows. The fields are handed around by pointer only to inline
// functions, so that they stay in registers.
struct LINE_BITS {
    BITS64 qAcc;
    DWORD cBits;      // bits in qAcc not yet staged
    DWORD cbStaged;   // bytes in the stage
    DWORD cbWritten;  // bytes handed to the output path
};

// Where the staged bytes go: the output path and the file. It stays in the
// coder's frame, so the line's loop keeps no register for it.
struct LINE_SINK {
    FAX_OUT *pOut;
    HANDLE hFile;
};

static void HandOverStaged(const LINE_SINK *pSink, const BYTE *pStaged, DWORD cbStaged) {
    FaxOutWrite(pSink->pOut, pSink->hFile, pStaged, cbStaged);
}

// Takes the bits pending in the record into the accumulator.
static inline void StartLineBits(const FAX_FILE *pFax, LINE_BITS *pBits) {
    DWORD cPending = pFax->cBitsPending & 7;

    pBits->qAcc = pFax->bBitAcc & ((1u << cPending) - 1);
    pBits->cBits = cPending;
    pBits->cbStaged = 0;
    pBits->cbWritten = 0;
}

// Hands every whole byte to the file and leaves the rest pending in the
// record; returns the bytes handed over by the whole call.
static inline DWORD FinishLineBits(FAX_FILE *pFax, const LINE_SINK *pSink, LINE_BITS *pBits,
                                   BYTE *pStaged) {
    while (pBits->cBits >= 8) {
        pBits->cBits -= 8;
        pStaged[pBits->cbStaged++] = (BYTE)(pBits->qAcc >> pBits->cBits);
    }
    if (pBits->cbStaged > 0) {
        HandOverStaged(pSink, pStaged, pBits->cbStaged);
        pBits->cbWritten += pBits->cbStaged;
    }
    pFax->bBitAcc = (BYTE)(pBits->qAcc & ((1u << pBits->cBits) - 1));
    pFax->cBitsPending = (WORD)pBits->cBits;
    return pBits->cbWritten;
}

// Appends cLength bits. The caller stages them in time (see LINE_BITS).
static inline void AddBits(LINE_BITS *pBits, DWORD dwBits, DWORD cLength) {
    pBits->qAcc = (pBits->qAcc << cLength) | dwBits;
    pBits->cBits += cLength;
}

// Once 32 bits are complete, stages them as 4 bytes, most significant first;
// a full stage goes to the output path.
static inline void StageWord(const LINE_SINK *pSink, LINE_BITS *pBits, BYTE *pStaged) {
    if (pBits->cBits < 32) return;
    pBits->cBits -= 32;
    DWORD dwWord = (DWORD)(pBits->qAcc >> pBits->cBits);
    BYTE *p = pStaged + pBits->cbStaged;
    p[0] = (BYTE)(dwWord >> 24);
    p[1] = (BYTE)(dwWord >> 16);
    p[2] = (BYTE)(dwWord >> 8);
    p[3] = (BYTE)dwWord;
    pBits->cbStaged += 4;
    if (pBits->cbStaged == CODER_STAGE_BYTES) {
        HandOverStaged(pSink, pStaged, CODER_STAGE_BYTES);
        pBits->cbWritten += CODER_STAGE_BYTES;
        pBits->cbStaged = 0;
    }
}

static inline void PutWord(const LINE_SINK *pSink, LINE_BITS *pBits, BYTE *pStaged, WORD wCode) {
    AddBits(pBits, wCode & 0x0FFF, wCode >> 12);
    StageWord(pSink, pBits, pStaged);
}

// A run of 0 to FAX_RUN_CODES - 1 pixels, its whole code from the table: at
// most 25 bits, and at most 12 for a run shorter than 64 pixels. With the
// colour a constant, the table is read at fixed offsets.
static inline void AddTableRun(LINE_BITS *pBits, BYTE bColour, BITS64 qRun) {
    AddBits(pBits, RunCodeTable.Bits[bColour][qRun], RunCodeTable.Lengths[bColour][qRun]);
}

// The extended make-up codes of a run beyond the table's reach (only lines
// wider than 1728 pixels have such runs), and *pqRun less what they code.
// The bits come and go by value, so that the line's bits stay in registers
// on the way that does not come here.
static LINE_BITS PutExtendedMakeup(const LINE_SINK *pSink, LINE_BITS Bits, BYTE *pStaged,
                                   BITS64 *pqRun) {
    BITS64 qRun = *pqRun;
    while (qRun >= 2560) {
        PutWord(pSink, &Bits, pStaged, MhCodes.ExtMakeup[12]);
        qRun -= 2560;
    }
    if (qRun >= 1792) {
        PutWord(pSink, &Bits, pStaged, MhCodes.ExtMakeup[(qRun - 1792) >> 6]);
        qRun &= 63;
    }
    *pqRun = qRun;
    return Bits;
}

// A run of any length.
static inline void PutRun(const LINE_SINK *pSink, LINE_BITS *pBits, BYTE *pStaged, BYTE bColour,
                          BITS64 qRun) {
    if (qRun >= FAX_RUN_CODES) *pBits = PutExtendedMakeup(pSink, *pBits, pStaged, &qRun);
    AddTableRun(pBits, bColour, qRun);
    StageWord(pSink, pBits, pStaged);
}

static inline BITS64 LeadingZeros(BITS64 q) { return (BITS64)__builtin_clzll(q); }
static inline BITS64 TrailingZeros(BITS64 q) { return (BITS64)__builtin_ctzll(q); }

// Eight raster bytes as one big-endian word: the leftmost pixel is bit 63.
static inline BITS64 LoadWord(const BYTE *p) {
    return ((BITS64)p[0] << 56) | ((BITS64)p[1] << 48) | ((BITS64)p[2] << 40) |
           ((BITS64)p[3] << 32) | ((BITS64)p[4] << 24) | ((BITS64)p[5] << 16) |
           ((BITS64)p[6] << 8) | (BITS64)p[7];
}

// Eight raster bytes as they lie in memory, for comparing with a word of
// one colour (the same in either byte order).
static inline BITS64 LoadRaw(const BYTE *p) {
    BITS64 q;
    memcpy(&q, p, sizeof(q));
    return q;
}

// Passes over the words from p on that hold the running colour alone, up to
// pEnd (a whole number of words away), adding their pixels to the running
// run; returns the first word that holds a change, or pEnd.
static inline const BYTE *SkipFillWords(const BYTE *p, const BYTE *pEnd, BYTE bColour,
                                        BITS64 *pqRun) {
    const BITS64 qFill = (BITS64)0 - bColour;
    if (p == pEnd || LoadRaw(p) != qFill) return p;

    const BYTE *pStart = p;
    p += 8;
    while (pEnd - p >= 32 && ((LoadRaw(p) ^ qFill) | (LoadRaw(p + 8) ^ qFill) |
                              (LoadRaw(p + 16) ^ qFill) | (LoadRaw(p + 24) ^ qFill)) == 0) {
        p += 32;
    }
    while (p != pEnd && LoadRaw(p) == qFill) p += 8;
    *pqRun += (BITS64)(p - pStart) * 8;
    return p;
}

// The bits that the line has produced so far, staged or not, counted modulo
// 8 times CODER_STAGE_BYTES: a word's runs make far fewer.
static inline DWORD LineBitCount(const LINE_BITS *pBits) {
    return pBits->cbStaged * 8 + pBits->cBits;
}

// Where a word's entry lies among FAX_WORD_CODES: the top bits of a
// multiplicative hash.
static inline DWORD WordCodeIndex(BITS64 qWord) {
    return (DWORD)((qWord * 0x9E3779B97F4A7C15ull) >> (64 - FAX_WORD_CODE_INDEX_BITS));
}
static_assert(FAX_WORD_CODE_BITS <= 64, "an entry's code is added in two halves, from qAcc");

// Fills a word's entry with the code of its inside runs, the newest cInside
// bits of qAcc (2 to FAX_WORD_CODE_BITS). Out of line: inlined, it costs the
// line's loop its registers (the accumulator goes to memory at every run).
__attribute__((noinline)) static void KeepWordCode(FAX_WORD_CODE *pEntry, BITS64 qWord, BITS64 qAcc,
                                                   DWORD cInside) {
    const BITS64 qInside = qAcc & (~(BITS64)0 >> (64 - cInside));
    const DWORD cLow = cInside < 32 ? cInside : 32;
    pEntry->qWord = qWord;
    pEntry->dwHigh = (DWORD)(qInside >> 32);
    pEntry->dwLow = (DWORD)qInside;
    pEntry->cHigh = (BYTE)(cInside - cLow);
    pEntry->cLow = (BYTE)cLow;
}

// Codes the runs that end in the word qWord of 64 pixels. qChanges has bit
// 63 - i set where pixel i of the word differs from the pixel before it, and
// at least one such bit; the running run is of colour bColour (a constant
// where this is inlined) and has *pqRun pixels before the word. The first
// change ends it; the runs between two changes lie inside the word (1 to 63
// pixels) and alternate in colour, the other one first; the run begun at the
// last change is left running in *pqRun. The code of the inside runs comes
// from the word's entry in pCodes (the running colour's WordCodes) when the
// entry holds this word; otherwise it is coded run by run, and goes into the
// entry when it fits.
static inline void CodeChanges(const LINE_SINK *pSink, LINE_BITS *pBits, BYTE *pStaged,
                               BYTE bColour, BITS64 qWord, BITS64 qChanges, BITS64 *pqRun,
                               FAX_WORD_CODE *pCodes) {
    const BYTE bOther = bColour ^ 1;
    // The table from run length 1 on: the run that ends n + 1 pixels after
    // a change is at n.
    const DWORD *pOtherBits = &RunCodeTable.Bits[bOther][1];
    const BYTE *pOtherLengths = &RunCodeTable.Lengths[bOther][1];
    const DWORD *pRunBits = &RunCodeTable.Bits[bColour][1];
    const BYTE *pRunLengths = &RunCodeTable.Lengths[bColour][1];
    BITS64 q = qChanges;
    BITS64 n = LeadingZeros(q);

    PutRun(pSink, pBits, pStaged, bColour, *pqRun + n);
    *pqRun = TrailingZeros(qChanges) + 1;
    // q keeps the changes not yet coded, the next one in the highest place.
    q = (q << n) << 1;
    if (q == 0) return;

    FAX_WORD_CODE *pEntry = &pCodes[WordCodeIndex(qWord)];
    if (pEntry->qWord == qWord) {
        // At most 32 bits between two stagings.
        AddBits(pBits, pEntry->dwHigh, pEntry->cHigh);
        StageWord(pSink, pBits, pStaged);
        AddBits(pBits, pEntry->dwLow, pEntry->cLow);
    } else {
        const DWORD cBitsBefore = LineBitCount(pBits);
        // Two runs between stagings: at most 12 + 8 bits.
        for (;;) {
            n = LeadingZeros(q);
            q <<= n;
            AddBits(pBits, pOtherBits[n], pOtherLengths[n]);
            q <<= 1;
            if (q == 0) break;
            n = LeadingZeros(q);
            q <<= n;
            AddBits(pBits, pRunBits[n], pRunLengths[n]);
            q <<= 1;
            if (q == 0) break;
            StageWord(pSink, pBits, pStaged);
        }
        // The inside runs' code is the newest bits of the accumulator, which
        // staging leaves in place.
        const DWORD cInside = (LineBitCount(pBits) - cBitsBefore) % (8 * CODER_STAGE_BYTES);
        if (cInside <= FAX_WORD_CODE_BITS) KeepWordCode(pEntry, qWord, pBits->qAcc, cInside);
    }
    StageWord(pSink, pBits, pStaged);
}

// Codes the runs that end in qWord (the leftmost pixel in bit 63);
// *pbColour is the running colour, which becomes the colour of the word's
// last pixel.
static inline void CodeWord(const LINE_SINK *pSink, LINE_BITS *pBits, BYTE *pStaged, BITS64 qWord,
                            BYTE *pbColour, BITS64 *pqRun,
                            FAX_WORD_CODE (*pCodes)[FAX_WORD_CODES]) {
    // Bit 63 - i is set where pixel i differs from the pixel before it.
    const BITS64 qChanges = qWord ^ ((qWord >> 1) | ((BITS64)*pbColour << 63));
    if (*pbColour) {
        CodeChanges(pSink, pBits, pStaged, 1, qWord, qChanges, pqRun, pCodes[1]);
    } else {
        CodeChanges(pSink, pBits, pStaged, 0, qWord, qChanges, pqRun, pCodes[0]);
    }
    *pbColour = (BYTE)(qWord & 1);
}

// The last bytes of a line that is not a whole number of words (1 to 7),
// coded as a word whose missing pixels continue the last one.
static inline void CodeTail(const LINE_SINK *pSink, LINE_BITS *pBits, BYTE *pStaged, const BYTE *p,
                            DWORD cbTail, BYTE *pbColour, BITS64 *pqRun,
                            FAX_WORD_CODE (*pCodes)[FAX_WORD_CODES]) {
    BYTE Tail[8];
    memset(Tail, p[cbTail - 1] & 1 ? 0xFF : 0x00, sizeof(Tail));
    memcpy(Tail, p, cbTail);
    const BITS64 qWord = LoadWord(Tail);
    if (qWord == (BITS64)0 - *pbColour) {
        *pqRun += 8 * cbTail;
        return;
    }
    CodeWord(pSink, pBits, pStaged, qWord, pbColour, pqRun, pCodes);
    *pqRun -= 64 - 8 * cbTail;
}

// Codes the runs of a line of cbData bytes (at least one), from white: a
// word of 64 pixels at a time, passing over words of the running colour
// without a look inside; the last run is coded in its own colour.
static inline void CodeLineRuns(const LINE_SINK *pSink, LINE_BITS *pBits, BYTE *pStaged,
                                const BYTE *pData, DWORD cbData,
                                FAX_WORD_CODE (*pCodes)[FAX_WORD_CODES]) {
    const BYTE *p = pData;
    const BYTE *pWordsEnd = pData + (cbData & ~7u);
    BYTE bColour = 0;
    BITS64 qRun = 0;

    for (;;) {
        p = SkipFillWords(p, pWordsEnd, bColour, &qRun);
        if (p == pWordsEnd) break;
        CodeWord(pSink, pBits, pStaged, LoadWord(p), &bColour, &qRun, pCodes);
        p += 8;
    }
    if ((cbData & 7) != 0) CodeTail(pSink, pBits, pStaged, p, cbData & 7, &bColour, &qRun, pCodes);
    PutRun(pSink, pBits, pStaged, bColour, qRun);
}

DWORD EncodeLine(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile, const BYTE *pData, LONG cbData) {
    const LINE_SINK Sink = {pOut, hFile};
    const LINE_SINK *pSink = &Sink;
    BYTE Staged[CODER_STAGE_BYTES];
    LINE_BITS Bits;

    StartLineBits(pFax, &Bits);
    if (pData != NULL && cbData > 0) {
        CodeLineRuns(pSink, &Bits, Staged, pData, (DWORD)cbData, pFax->WordCodes);
    }
    PutWord(pSink, &Bits, Staged, FAX_EOL);
    return FinishLineBits(pFax, pSink, &Bits, Staged);
}

DWORD EncodeBlankLines(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile, LONG cbData, DWORD cLines) {
    const LINE_SINK Sink = {pOut, hFile};
    const LINE_SINK *pSink = &Sink;
    const BITS64 qRun = cbData > 0 ? (BITS64)cbData * 8 : 0;

    if (cLines == 0) return 0;

    // Every blank line is the same code: one white run over the whole width
    // (none for a line without bytes) and the EOL. Nothing is read.
    BYTE Staged[CODER_STAGE_BYTES];
    LINE_BITS Bits;
    StartLineBits(pFax, &Bits);
    for (DWORD i = 0; i < cLines; i++) {
        if (qRun > 0) PutRun(pSink, &Bits, Staged, 0, qRun);
        PutWord(pSink, &Bits, Staged, FAX_EOL);
    }
    return FinishLineBits(pFax, pSink, &Bits, Staged);
}
