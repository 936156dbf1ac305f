#include "write_through.h"

BOOL FaxOutWriteThrough = FALSE;

// The linker's names: __real_ is the monitor's function, and the monitor's
// calls of it reach __wrap_.
extern "C" {
DWORD __real_FaxOutWrite(FAX_OUT *pOut, HANDLE hFile, const void *pData, DWORD cbData);
void __real_FaxOutSeek(FAX_OUT *pOut, HANDLE hFile, DWORD dwPos);
DWORD __wrap_FaxOutWrite(FAX_OUT *pOut, HANDLE hFile, const void *pData, DWORD cbData);
void __wrap_FaxOutSeek(FAX_OUT *pOut, HANDLE hFile, DWORD dwPos);
}

static void NoteError(FAX_OUT *pOut, DWORD dwError) {
    if (pOut->dwWriteError == 0) pOut->dwWriteError = dwError ? dwError : ERROR_WRITE_FAULT;
}

DWORD __wrap_FaxOutWrite(FAX_OUT *pOut, HANDLE hFile, const void *pData, DWORD cbData) {
    if (!FaxOutWriteThrough) return __real_FaxOutWrite(pOut, hFile, pData, cbData);
    // A write beyond the file's limit is refused whole, and so is every one
    // after it: the monitor's function refuses it without touching the file.
    if (pOut->bFileTooLarge || (ULONGLONG)pOut->dwOutPos + cbData > FAX_FILE_LIMIT)
        return __real_FaxOutWrite(pOut, hFile, pData, cbData);

    FaxOutFlush(pOut, hFile);
    const BYTE *pBytes = (const BYTE *)pData;
    DWORD cbFile = 0;
    for (DWORD i = 0; i < cbData; i++) {
        DWORD cbOne = 0;
        if (!WriteFile(hFile, pBytes + i, 1, &cbOne, NULL)) {
            NoteError(pOut, GetLastError());
            cbOne = 0;
        } else if (cbOne != 1) {
            NoteError(pOut, ERROR_DISK_FULL);
        }
        cbFile += cbOne;
    }
    // The offsets go on as if every byte had landed.
    pOut->dwOutBase += cbData;
    pOut->dwOutPos = pOut->dwOutBase;
    return cbFile;
}

void __wrap_FaxOutSeek(FAX_OUT *pOut, HANDLE hFile, DWORD dwPos) {
    if (FaxOutWriteThrough) {
        FaxOutFlush(pOut, hFile);
        LONG lHigh = 0;
        SetLastError(NO_ERROR);
        if (SetFilePointer(hFile, (LONG)dwPos, &lHigh, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
            GetLastError() != NO_ERROR)
            NoteError(pOut, GetLastError());
        pOut->dwOutBase = dwPos;
    }
    __real_FaxOutSeek(pOut, hFile, dwPos);
}
