// The bit writer and the Modified Huffman run and line coders. The bits that
// do not yet fill a byte wait in the port record (bBitAcc, cBitsPending), so
// the code continues exactly where it stopped, across lines, pages and
// WritePort calls. Every routine returns the number of bytes it wrote; the
// callers add it to dwFilePos and cbStrip.
#include "fax/faxfile.h"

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

DWORD EncodeLine(IniPort *pIniPort, const BYTE *pData, LONG cbData) {
    BYTE bColour = 0;  // every line starts with a white run
    LONG lRun = 0;
    DWORD cbWritten = 0;

    for (LONG i = 0; pData != NULL && i < cbData; ++i) {
        BYTE b = pData[i];
        // A byte of the current colour only lengthens the run.
        if (b == (bColour ? 0xFF : 0x00)) {
            lRun += 8;
            continue;
        }
        for (int iBit = 7; iBit >= 0; --iBit) {
            if (((b >> iBit) & 1) == bColour) {
                ++lRun;
            } else {
                cbWritten += EncodeRun(pIniPort, lRun, bColour);
                bColour = (BYTE)(1 - bColour);
                lRun = 1;
            }
        }
    }
    if (lRun > 0) {
        cbWritten += EncodeRun(pIniPort, lRun, bColour);
    }
    cbWritten += PutCodeWord(pIniPort, FAX_EOL);
    return cbWritten;
}
