/*
 * Splits a run greedily, largest make-up codes first, and closes it with one terminating code,
 * even when no pixels remain.
 */
#include "run_coder.h"

DWORD EncodeRun(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile, LONG lRun, BYTE bColour) {
    LONG n = lRun > 0 ? lRun : 0;
    BYTE c = bColour ? 1 : 0;
    DWORD cbWritten = 0;

    while (n >= 2560) {
        cbWritten += PutCodeWord(pFax, pOut, hFile, MhCodes.ExtMakeup[12]);
        n -= 2560;
    }
    if (n >= 1792) {
        // A run of 4500 arrives as 1940: k is 2, and 20 is left to terminate.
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
