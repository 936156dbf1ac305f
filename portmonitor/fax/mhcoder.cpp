// The bit writer and the Modified Huffman line coder. The bits that
// do not yet fill a byte wait in the file's record (bBitAcc, cBitsPending), so
// the code continues exactly where it stopped, across lines, pages and
// WritePort calls. Every routine returns the number of bytes it wrote; the
// callers add it to dwFilePos and cbStrip.
//
// The line coder, over one line (w a white pixel, b a black one):
//
//   pixels  wwwwwwww wwwwwwww wwwbbwbb bbwwbbbb bbbbbbbb bbbbbbbb bbbbbbbb ...
//           [-------- 1 --------][-R-] [------ 2 ------] [------ 3 ------]...
//
//   1  a long run: SkipFill passes over it a word at a time; its code from RunCodeTable
//   R  the rest of the byte that ends it: the Rest entry [colour * 256 + byte]
//   2  a byte at a time: the ByteRunTable entry [state * 256 + byte] of each, until
//      one carries the run to FAX_BYTE_RUN pixels (Next from FAX_BYTE_LEAVE on)
//   3  a long run again, as 1
//
//   bits    LINE_BITS.qAcc (64 bits, the newest lowest)
//             --StageWord, 32 bits at a time-->  Staged[CODER_STAGE_BYTES]
//             --when full, and at the line's end-->  FaxOutWrite
//           the bits that do not fill a byte at the line's end: bBitAcc, cBitsPending
//
// What it leaves in the record and in the file is exactly what coding run by
// run with PutCodeWord leaves: the same bytes, the same pending bits.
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

// ---------------------------------------------------------------- the line coder

// The bits of a line on their way to the file (the picture at the top). At
// most 32 bits are added between two calls of StageWord, which leaves at
// most 31, so the accumulator never overflows. The fields are handed around
// by pointer only to inline functions, so that they stay in registers.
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

// Passes over the bytes from p on that hold the running colour alone, up to
// pEnd, adding their pixels to the running run; returns the first byte that
// holds another colour, or pEnd. A word at a time while whole words last.
static inline const BYTE *SkipFill(const BYTE *p, const BYTE *pEnd, BYTE bColour, BITS64 *pqRun) {
    const BITS64 qFill = (BITS64)0 - bColour;
    const BYTE *pStart = p;
    for (; pEnd - p >= 8; p += 8) {
        if (LoadRaw(p) != qFill) {
            p += LeadingZeros(LoadWord(p) ^ qFill) >> 3;
            *pqRun += (BITS64)(p - pStart) * 8;
            return p;
        }
    }
    while (p != pEnd && *p == (BYTE)qFill) p++;
    *pqRun += (BITS64)(p - pStart) * 8;
    return p;
}

// The runs that end in byte b, run by run: the running run, of colour
// *pbColour, has *pqRun pixels before the byte, and is coded whole however
// long it is; the run begun last is left running.
static inline void CodeByteApart(const LINE_SINK *pSink, LINE_BITS *pBits, BYTE *pStaged, DWORD b,
                                 BYTE *pbColour, BITS64 *pqRun) {
    BYTE bColour = *pbColour;
    BITS64 qRun = *pqRun;
    for (int x = 7; x >= 0; --x) {
        const BYTE bPixel = (BYTE)((b >> x) & 1);
        if (bPixel == bColour) {
            qRun++;
            continue;
        }
        PutRun(pSink, pBits, pStaged, bColour, qRun);
        bColour = bPixel;
        qRun = 1;
    }
    *pbColour = bColour;
    *pqRun = qRun;
}

// A state of the line between two bytes (see BYTE_RUN_TABLE), times 256.
static inline DWORD ByteState(BYTE bColour, BITS64 qRun) {
    return ((DWORD)bColour * FAX_BYTE_RUN + (DWORD)qRun) * 256;
}

// Codes the runs of a line of cbData bytes (at least one), from white, as
// the picture at the top shows. The last run is coded in its own colour.
static inline void CodeLineRuns(const LINE_SINK *pSink, LINE_BITS *pBits, BYTE *pStaged,
                                const BYTE *pData, DWORD cbData) {
    const BYTE *p = pData;
    const BYTE *const pEnd = pData + cbData;
    BYTE bColour = 0;  // the running run's colour
    BITS64 qRun = 0;   // and its pixels so far

    for (;;) {
        // A long run, to the byte that ends it: the run's code, then the
        // code of the runs that end after it in that byte.
        p = SkipFill(p, pEnd, bColour, &qRun);
        if (p == pEnd) break;
        const DWORD b = *p++;
        const DWORD iRest = bColour * 256 + b;
        size_t dwState = ByteRunTable.RestNext[iRest];
        if (dwState != FAX_BYTE_CODE_APART) {
            const DWORD n = (DWORD)LeadingZeros((BITS64)(b ^ (BYTE)(0 - bColour)) << 56);
            PutRun(pSink, pBits, pStaged, bColour, qRun + n);
            AddBits(pBits, ByteRunTable.RestBits[iRest], ByteRunTable.RestLengths[iRest]);
            StageWord(pSink, pBits, pStaged);
        } else {
            CodeByteApart(pSink, pBits, pStaged, b, &bColour, &qRun);
            dwState = ByteState(bColour, qRun);
        }

        // Then a byte at a time, two between stagings (16 bits at most each).
        const BYTE *const pPairsEnd = pEnd - 1;
        // The table's address in a register of its own: left to itself, the
        // compiler makes it anew at every byte.
        const BYTE_RUN_TABLE *pTable = &ByteRunTable;
        __asm__("" : "+r"(pTable));
        for (;;) {
            while (p < pPairsEnd) {
                size_t i = dwState + p[0];
                AddBits(pBits, pTable->Bits[i], pTable->Lengths[i]);
                dwState = pTable->Next[i];
                if (dwState >= FAX_BYTE_LEAVE) {
                    p += 1;
                    break;
                }
                i = dwState + p[1];
                AddBits(pBits, pTable->Bits[i], pTable->Lengths[i]);
                dwState = pTable->Next[i];
                p += 2;
                if (dwState >= FAX_BYTE_LEAVE) break;
                StageWord(pSink, pBits, pStaged);
            }
            if (dwState < FAX_BYTE_LEAVE && p != pEnd) {
                const size_t i = dwState + *p++;
                AddBits(pBits, ByteRunTable.Bits[i], ByteRunTable.Lengths[i]);
                dwState = ByteRunTable.Next[i];
            }
            StageWord(pSink, pBits, pStaged);
            if (dwState < FAX_BYTE_LEAVE) {
                // The line's end: its last run.
                bColour = (BYTE)(dwState / (FAX_BYTE_RUN * 256));
                qRun = (dwState / 256) % FAX_BYTE_RUN;
                PutRun(pSink, pBits, pStaged, bColour, qRun);
                return;
            }
            const DWORD dwBefore = (dwState / 256) % FAX_BYTE_STATES;
            bColour = (BYTE)(dwBefore / FAX_BYTE_RUN);
            qRun = dwBefore % FAX_BYTE_RUN;
            if (dwState < FAX_BYTE_CODE_APART) {
                // The run goes on past this byte of its colour.
                qRun += 8;
                break;
            }
            CodeByteApart(pSink, pBits, pStaged, p[-1], &bColour, &qRun);
            dwState = ByteState(bColour, qRun);
        }
    }
    PutRun(pSink, pBits, pStaged, bColour, qRun);
}

DWORD EncodeLine(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile, const BYTE *pData, LONG cbData) {
    const LINE_SINK Sink = {pOut, hFile};
    const LINE_SINK *pSink = &Sink;
    BYTE Staged[CODER_STAGE_BYTES];
    LINE_BITS Bits;

    StartLineBits(pFax, &Bits);
    if (pData != NULL && cbData > 0) {
        CodeLineRuns(pSink, &Bits, Staged, pData, (DWORD)cbData);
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
    if (qRun > 0 && qRun < FAX_RUN_CODES && RunCodeTable.Lengths[0][qRun] + (FAX_EOL >> 12) <= 32) {
        // The whole line's code in one piece: the run's code, then the EOL.
        const DWORD cLength = RunCodeTable.Lengths[0][qRun] + (FAX_EOL >> 12);
        const DWORD dwCode = (RunCodeTable.Bits[0][qRun] << (FAX_EOL >> 12)) | (FAX_EOL & 0x0FFF);
        for (DWORD i = 0; i < cLines; i++) {
            AddBits(&Bits, dwCode, cLength);
            StageWord(pSink, &Bits, Staged);
        }
    } else {
        for (DWORD i = 0; i < cLines; i++) {
            if (qRun > 0) PutRun(pSink, &Bits, Staged, 0, qRun);
            PutWord(pSink, &Bits, Staged, FAX_EOL);
        }
    }
    return FinishLineBits(pFax, pSink, &Bits, Staged);
}
