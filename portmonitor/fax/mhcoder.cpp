// The bit writer and the Modified Huffman run and line coders. The bits that
// do not yet fill a byte wait in the port record (bBitAcc, cBitsPending), so
// the code continues exactly where it stopped, across lines, pages and
// WritePort calls. Every routine returns the number of bytes it wrote; the
// callers add it to dwFilePos and cbStrip.
//
// The line coder finds runs a machine word at a time, takes each run's whole
// code from RunCodeTable and collects the bits in a 64-bit accumulator,
// handing the output path 4 bytes at a time. What it leaves in the record
// and in the file is exactly what coding word by word with PutCodeWord
// leaves: the same bytes, the same pending bits.
#include <cstring>

#include "fax/faxfile.h"

typedef unsigned long long BITS64;

#define CODER_STAGE_BYTES 256  // coded bytes collected before they go to the output path

DWORD PutCodeWord(IniPort *pIniPort, WORD wCode) {
    DWORD cLength = wCode >> 12;
    // Bits at and above the length are 0 in every packed code; masking keeps
    // the accumulator sound even for a word that breaks that rule.
    DWORD dwBits = wCode & 0x0FFF & ((1u << cLength) - 1);
    DWORD cbWritten = 0;

    while (pIniPort->cBitsPending + cLength >= 8) {
        // The code's first `cRoom` bits complete the pending byte.
        DWORD cRoom = 8 - pIniPort->cBitsPending;
        pIniPort->bBitAcc = (BYTE)((pIniPort->bBitAcc << cRoom) | (dwBits >> (cLength - cRoom)));
        cLength -= cRoom;
        dwBits &= (1u << cLength) - 1;
        pIniPort->cBitsPending = 0;
        FaxOutWrite(pIniPort, &pIniPort->bBitAcc, 1);
        cbWritten += 1;
        pIniPort->bBitAcc = 0;
    }

    pIniPort->bBitAcc = (BYTE)((pIniPort->bBitAcc << cLength) | dwBits);
    pIniPort->cBitsPending = (WORD)(pIniPort->cBitsPending + cLength);
    return cbWritten;
}

DWORD EncodeRun(IniPort *pIniPort, LONG lRun, BYTE bColour) {
    // A run is never negative and a colour is 0 or 1; anything else is
    // coded as an empty run, or as black, rather than indexing past a table.
    LONG n = lRun > 0 ? lRun : 0;
    BYTE c = bColour ? 1 : 0;
    DWORD cbWritten = 0;

    while (n >= 2560) {
        cbWritten += PutCodeWord(pIniPort, ExtMakeupCodes[12]);
        n -= 2560;
    }
    if (n >= 1792) {
        LONG k = (n - 1792) >> 6;
        cbWritten += PutCodeWord(pIniPort, ExtMakeupCodes[k]);
        n -= 1792 + 64 * k;
    }
    if (n >= 64) {
        cbWritten += PutCodeWord(pIniPort, MakeupCodes[c][(n >> 6) - 1]);
        n &= 63;
    }
    cbWritten += PutCodeWord(pIniPort, TermCodes[c][n]);
    return cbWritten;
}

// ---------------------------------------------------------------- the line coder

// The bits of a line on their way to the file: up to 63 bits in an
// accumulator (the newest in the lowest places), and the whole bytes taken
// from it staged until they go to the output path. The fields are handed
// around by pointer only to inline functions, so that they stay in
// registers.
struct LINE_BITS {
    BITS64 qAcc;
    DWORD cBits;      // bits in qAcc
    DWORD cbStaged;   // bytes in Staged
    DWORD cbWritten;  // bytes handed to the output path
};

static void HandOverStaged(IniPort *pIniPort, const BYTE *pStaged, DWORD cbStaged) {
    FaxOutWrite(pIniPort, pStaged, cbStaged);
}

// Takes the bits pending in the record into the accumulator.
static inline void StartLineBits(IniPort *pIniPort, LINE_BITS *pBits) {
    DWORD cPending = pIniPort->cBitsPending & 7;

    pBits->qAcc = pIniPort->bBitAcc & ((1u << cPending) - 1);
    pBits->cBits = cPending;
    pBits->cbStaged = 0;
    pBits->cbWritten = 0;
}

// Hands every whole byte to the file and leaves the rest pending in the
// record; returns the bytes handed over by the whole call.
static inline DWORD FinishLineBits(IniPort *pIniPort, LINE_BITS *pBits, BYTE *pStaged) {
    while (pBits->cBits >= 8) {
        pBits->cBits -= 8;
        pStaged[pBits->cbStaged++] = (BYTE)(pBits->qAcc >> pBits->cBits);
    }
    if (pBits->cbStaged > 0) {
        HandOverStaged(pIniPort, pStaged, pBits->cbStaged);
        pBits->cbWritten += pBits->cbStaged;
    }
    pIniPort->bBitAcc = (BYTE)(pBits->qAcc & ((1u << pBits->cBits) - 1));
    pIniPort->cBitsPending = (WORD)pBits->cBits;
    return pBits->cbWritten;
}

// Appends cLength (at most 32) bits; whenever 32 bits are complete they are
// staged as 4 bytes, most significant first.
static inline void PutBits(IniPort *pIniPort, LINE_BITS *pBits, BYTE *pStaged, DWORD dwBits,
                           DWORD cLength) {
    pBits->qAcc = (pBits->qAcc << cLength) | dwBits;
    pBits->cBits += cLength;
    if (pBits->cBits >= 32) {
        pBits->cBits -= 32;
        DWORD dwWord = (DWORD)(pBits->qAcc >> pBits->cBits);
        BYTE *p = pStaged + pBits->cbStaged;
        p[0] = (BYTE)(dwWord >> 24);
        p[1] = (BYTE)(dwWord >> 16);
        p[2] = (BYTE)(dwWord >> 8);
        p[3] = (BYTE)dwWord;
        pBits->cbStaged += 4;
        if (pBits->cbStaged == CODER_STAGE_BYTES) {
            HandOverStaged(pIniPort, pStaged, CODER_STAGE_BYTES);
            pBits->cbWritten += CODER_STAGE_BYTES;
            pBits->cbStaged = 0;
        }
    }
}

static inline void PutWord(IniPort *pIniPort, LINE_BITS *pBits, BYTE *pStaged, WORD wCode) {
    PutBits(pIniPort, pBits, pStaged, wCode & 0x0FFF, wCode >> 12);
}

// The codes of one colour's runs: pointers into RunCodeTable.
struct RUN_CODES {
    const DWORD *pBits;
    const BYTE *pLengths;
};

// A run of 0 to FAX_RUN_CODES - 1 pixels.
static inline void PutShortRun(IniPort *pIniPort, LINE_BITS *pBits, BYTE *pStaged,
                               const RUN_CODES *pCodes, DWORD dwRun) {
    PutBits(pIniPort, pBits, pStaged, pCodes->pBits[dwRun], pCodes->pLengths[dwRun]);
}

// A run of any length: extended make-up codes for what lies beyond 1791
// pixels (only lines wider than 1728 pixels have such runs), then the
// run's code from the table.
static inline void PutRun(IniPort *pIniPort, LINE_BITS *pBits, BYTE *pStaged,
                          const RUN_CODES *pCodes, BITS64 qRun) {
    if (qRun >= FAX_RUN_CODES) {
        while (qRun >= 2560) {
            PutWord(pIniPort, pBits, pStaged, ExtMakeupCodes[12]);
            qRun -= 2560;
        }
        if (qRun >= 1792) {
            PutWord(pIniPort, pBits, pStaged, ExtMakeupCodes[(qRun - 1792) >> 6]);
            qRun &= 63;
        }
    }
    PutShortRun(pIniPort, pBits, pStaged, pCodes, (DWORD)qRun);
}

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

DWORD EncodeLine(IniPort *pIniPort, const BYTE *pData, LONG cbData) {
    BYTE Staged[CODER_STAGE_BYTES];
    LINE_BITS Bits;

    StartLineBits(pIniPort, &Bits);
    if (pData != NULL && cbData > 0) {
        // The line is read a word of 64 pixels at a time. In each word the
        // pixels that differ from the pixel before them mark where runs end;
        // runs alternate from white, and the first may be empty. Words of
        // the running colour alone are passed over without a look inside.
        RUN_CODES Run = {RunCodeTable.Bits[0], RunCodeTable.Lengths[0]};    // running colour
        RUN_CODES Other = {RunCodeTable.Bits[1], RunCodeTable.Lengths[1]};  // the other one
        const BYTE *p = pData;
        DWORD cbLeft = (DWORD)cbData;
        BITS64 qRun = 0;   // pixels of the running run so far
        BITS64 qFill = 0;  // a word of the running colour
        for (;;) {
            while (cbLeft >= 32 && (LoadRaw(p) ^ qFill) == 0 && (LoadRaw(p + 8) ^ qFill) == 0 &&
                   (LoadRaw(p + 16) ^ qFill) == 0 && (LoadRaw(p + 24) ^ qFill) == 0) {
                p += 32;
                cbLeft -= 32;
                qRun += 256;
            }
            while (cbLeft >= 8 && LoadRaw(p) == qFill) {
                p += 8;
                cbLeft -= 8;
                qRun += 64;
            }
            if (cbLeft == 0) break;

            BITS64 qWord;
            DWORD cPixels = 64;
            if (cbLeft >= 8) {
                qWord = LoadWord(p);
                p += 8;
                cbLeft -= 8;
            } else {
                // The last bytes of a line that is not a whole number of
                // words; the missing pixels continue the last one.
                BYTE Tail[8];
                memset(Tail, p[cbLeft - 1] & 1 ? 0xFF : 0x00, sizeof(Tail));
                memcpy(Tail, p, cbLeft);
                qWord = LoadWord(Tail);
                cPixels = cbLeft * 8;
                cbLeft = 0;
            }
            // Bit 63 - i is set where pixel i differs from the pixel before
            // it.
            const BITS64 qChanges = qWord ^ ((qWord >> 1) | (qFill << 63));
            if (qChanges == 0) {
                // Only a last, short word can be all of the running colour.
                qRun += cPixels;
                break;
            }
            BITS64 q = qChanges;
            DWORD n = (DWORD)__builtin_clzll(q);
            // The first change ends the running run, however long it is.
            PutRun(pIniPort, &Bits, Staged, &Run, qRun + n);
            q = (q << n) << 1;
            // The runs between changes lie inside the word: 1 to 64 pixels.
            // They alternate, the other colour first.
            for (;;) {
                if (q == 0) {
                    RUN_CODES Swap = Run;
                    Run = Other;
                    Other = Swap;
                    break;
                }
                n = (DWORD)__builtin_clzll(q);
                PutShortRun(pIniPort, &Bits, Staged, &Other, n + 1);
                q = (q << n) << 1;
                if (q == 0) break;
                n = (DWORD)__builtin_clzll(q);
                PutShortRun(pIniPort, &Bits, Staged, &Run, n + 1);
                q = (q << n) << 1;
            }
            // The run begun at the last change goes on to the word's end.
            qRun = (DWORD)__builtin_ctzll(qChanges) + 1 - (64 - cPixels);
            qFill = (BITS64)0 - (qWord & 1);
            if (cbLeft == 0) break;
        }
        PutRun(pIniPort, &Bits, Staged, &Run, qRun);
    }
    PutWord(pIniPort, &Bits, Staged, FAX_EOL);

    return FinishLineBits(pIniPort, &Bits, Staged);
}

DWORD EncodeBlankLines(IniPort *pIniPort, LONG cbData, DWORD cLines) {
    const BITS64 qRun = cbData > 0 ? (BITS64)cbData * 8 : 0;

    if (cLines == 0) return 0;

    // Every blank line is the same code: one white run over the whole width
    // (none for a line without bytes) and the EOL. Nothing is read.
    BYTE Staged[CODER_STAGE_BYTES];
    LINE_BITS Bits;
    StartLineBits(pIniPort, &Bits);
    if (qRun < FAX_RUN_CODES) {
        const DWORD dwRunBits = RunCodeTable.Bits[0][qRun];
        const DWORD cRunBits = RunCodeTable.Lengths[0][qRun];
        for (DWORD i = 0; i < cLines; i++) {
            if (qRun > 0) PutBits(pIniPort, &Bits, Staged, dwRunBits, cRunBits);
            PutWord(pIniPort, &Bits, Staged, FAX_EOL);
        }
    } else {
        // Lines wider than the run table: extended make-up codes first.
        const RUN_CODES White = {RunCodeTable.Bits[0], RunCodeTable.Lengths[0]};
        for (DWORD i = 0; i < cLines; i++) {
            PutRun(pIniPort, &Bits, Staged, &White, qRun);
            PutWord(pIniPort, &Bits, Staged, FAX_EOL);
        }
    }

    return FinishLineBits(pIniPort, &Bits, Staged);
}
