// The output path of the job's file. Every byte the coder and the TIFF writer
// produce reaches hFile here, and every seek goes through here, so how bytes
// reach the file is decided in this one place. For now each call goes
// straight to the file: one WriteFile per FaxOutWrite, one SetFilePointer
// per FaxOutSeek, and nothing is held back.
#include "fax/faxfile.h"

static void NoteOutputError(IniPort *pIniPort, DWORD dwError) {
    if (pIniPort->dwWriteError == 0) {
        pIniPort->dwWriteError = dwError ? dwError : ERROR_WRITE_FAULT;
    }
}

DWORD FaxOutWrite(IniPort *pIniPort, const void *pData, DWORD cbData) {
    DWORD cbWritten = 0;
    if (!WriteFile(pIniPort->hFile, pData, cbData, &cbWritten, NULL)) {
        NoteOutputError(pIniPort, GetLastError());
    } else if (cbWritten != cbData) {
        // A file takes all bytes or fails; a short count is a full disk.
        NoteOutputError(pIniPort, ERROR_DISK_FULL);
    }
    return cbWritten;
}

void FaxOutSeek(IniPort *pIniPort, DWORD dwPos) {
    // The high part makes offsets from 2 GB up to 4 GB positive; a result of
    // INVALID_SET_FILE_POINTER is then an offset unless an error is set.
    LONG lHigh = 0;
    SetLastError(NO_ERROR);
    DWORD dwLow = SetFilePointer(pIniPort->hFile, (LONG)dwPos, &lHigh, FILE_BEGIN);
    if (dwLow == INVALID_SET_FILE_POINTER) {
        DWORD dwError = GetLastError();
        if (dwError != NO_ERROR) {
            NoteOutputError(pIniPort, dwError);
        }
    }
}

void FaxOutFlush(IniPort *pIniPort) {
    // Nothing is held back yet.
    UNREFERENCED_PARAMETER(pIniPort);
}
