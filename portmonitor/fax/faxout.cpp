// The output path of the job's file. Every byte the coder and the TIFF writer
// produce reaches hFile here, and every seek goes through here, so how bytes
// reach the file is decided in this one place.
//
// Bytes are collected in the port record's OutBuffer, which stands for the
// file range [dwOutBase, dwOutBase + cbOut); the file's own position is kept
// at dwOutBase while bytes wait there. dwOutPos is where the writer's next
// byte goes: a seek only moves dwOutPos. A write that continues the buffered
// range, or lies wholly inside it (a patch of a value written earlier), is
// copied into the buffer; any other write first hands the buffer to the file
// and moves the file to dwOutPos. FaxOutFlush hands the buffer over and
// leaves the file's position at dwOutPos, so after every flush the file and
// its position are exactly what writing each byte at once would have made.
//
// No byte goes past FAX_FILE_LIMIT: a write that would carry the file beyond
// it is a failed write (ERROR_FILE_TOO_LARGE), and once one was refused
// every later write of the job is dropped as well, since the offsets that the
// writer goes on with no longer fit in 32 bits and would land at the start
// of the file.
#include <cstring>

#include "fax/faxfile.h"

BOOL FaxOutWriteThrough = FALSE;

static void NoteOutputError(IniPort *pIniPort, DWORD dwError) {
    if (pIniPort->dwWriteError == 0) {
        pIniPort->dwWriteError = dwError ? dwError : ERROR_WRITE_FAULT;
    }
}

// Whether a write of cbData bytes at dwPos keeps the file within the limit;
// the first one that does not is recorded as the job's failed write.
static BOOL FitsInFile(IniPort *pIniPort, DWORD dwPos, DWORD cbData) {
    if (pIniPort->bFileTooLarge) return FALSE;
    if ((ULONGLONG)dwPos + cbData <= FAX_FILE_LIMIT) return TRUE;
    pIniPort->bFileTooLarge = TRUE;
    NoteOutputError(pIniPort, ERROR_FILE_TOO_LARGE);
    return FALSE;
}

// Moves the file to an absolute offset. The high part makes offsets from 2 GB
// up to 4 GB positive; a result of INVALID_SET_FILE_POINTER is then an offset
// unless an error is set.
static void SeekFile(IniPort *pIniPort, DWORD dwPos) {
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

// One WriteFile at the file's position; returns the bytes the file took.
static DWORD WriteToFile(IniPort *pIniPort, const void *pData, DWORD cbData) {
    DWORD cbWritten = 0;
    if (!WriteFile(pIniPort->hFile, pData, cbData, &cbWritten, NULL)) {
        NoteOutputError(pIniPort, GetLastError());
        cbWritten = 0;
    } else if (cbWritten != cbData) {
        // A file takes all bytes or fails; a short count is a full disk.
        NoteOutputError(pIniPort, ERROR_DISK_FULL);
    }
    return cbWritten;
}

// Hands [dwOutBase, dwOutBase + cbData) to the file from pData, with the
// file at dwOutBase, and advances dwOutBase past it. After a failed write the
// file is moved to where the bytes would have ended, so that later bytes
// still land at their own offsets.
static void WriteAtBase(IniPort *pIniPort, const void *pData, DWORD cbData) {
    if (cbData == 0) return;
    if (WriteToFile(pIniPort, pData, cbData) != cbData) {
        SeekFile(pIniPort, pIniPort->dwOutBase + cbData);
    }
    pIniPort->dwOutBase += cbData;
}

// Hands the buffer to the file; the file is then at dwOutBase, and nothing
// is held.
static void WriteOutBuffer(IniPort *pIniPort) {
    DWORD cbOut = pIniPort->cbOut;
    pIniPort->cbOut = 0;
    WriteAtBase(pIniPort, pIniPort->OutBuffer, cbOut);
}

// The unbuffered form: each byte goes to the file by itself, at once, as the
// bit writer wrote them one by one.
static DWORD WriteEachByte(IniPort *pIniPort, const BYTE *pData, DWORD cbData) {
    DWORD cbFile = 0;
    for (DWORD i = 0; i < cbData; i++) {
        cbFile += WriteToFile(pIniPort, pData + i, 1);
    }
    pIniPort->dwOutBase += cbData;
    pIniPort->dwOutPos = pIniPort->dwOutBase;
    return cbFile;
}

DWORD FaxOutWrite(IniPort *pIniPort, const void *pData, DWORD cbData) {
    const BYTE *pBytes = (const BYTE *)pData;
    DWORD dwPos = pIniPort->dwOutPos;
    DWORD dwEnd = pIniPort->dwOutBase + pIniPort->cbOut;

    if (!FitsInFile(pIniPort, dwPos, cbData)) return 0;
    if (FaxOutWriteThrough) {
        FaxOutFlush(pIniPort);
        return WriteEachByte(pIniPort, pBytes, cbData);
    }
    if (cbData == 0) return 0;

    if (dwPos != dwEnd) {
        DWORD dwOffset = dwPos - pIniPort->dwOutBase;
        if (dwPos >= pIniPort->dwOutBase && dwOffset < pIniPort->cbOut &&
            cbData <= pIniPort->cbOut - dwOffset) {
            // A patch inside the buffered range.
            memcpy(pIniPort->OutBuffer + dwOffset, pBytes, cbData);
            pIniPort->dwOutPos = dwPos + cbData;
            return cbData;
        }
        // Elsewhere: what is held goes first, then the file moves there.
        WriteOutBuffer(pIniPort);
        if (pIniPort->dwOutBase != dwPos) SeekFile(pIniPort, dwPos);
        pIniPort->dwOutBase = dwPos;
    }

    if (cbData > FAX_OUT_BUFFER - pIniPort->cbOut) {
        WriteOutBuffer(pIniPort);
        if (cbData >= FAX_OUT_BUFFER) {
            WriteAtBase(pIniPort, pBytes, cbData);
            pIniPort->dwOutPos = pIniPort->dwOutBase;
            return cbData;
        }
    }
    memcpy(pIniPort->OutBuffer + pIniPort->cbOut, pBytes, cbData);
    pIniPort->cbOut += cbData;
    pIniPort->dwOutPos = dwPos + cbData;
    return cbData;
}

DWORD FaxOutWriteNow(IniPort *pIniPort, const void *pData, DWORD cbData) {
    if (!FitsInFile(pIniPort, pIniPort->dwOutPos, cbData)) return 0;
    FaxOutFlush(pIniPort);
    DWORD cbFile = WriteToFile(pIniPort, pData, cbData);
    // The file's position is where the bytes it took end.
    pIniPort->dwOutBase += cbFile;
    pIniPort->dwOutPos = pIniPort->dwOutBase;
    return cbFile;
}

void FaxOutSeek(IniPort *pIniPort, DWORD dwPos) {
    if (FaxOutWriteThrough) {
        FaxOutFlush(pIniPort);
        SeekFile(pIniPort, dwPos);
        pIniPort->dwOutBase = dwPos;
    }
    pIniPort->dwOutPos = dwPos;
}

void FaxOutFlush(IniPort *pIniPort) {
    WriteOutBuffer(pIniPort);
    if (pIniPort->dwOutBase != pIniPort->dwOutPos) {
        SeekFile(pIniPort, pIniPort->dwOutPos);
        pIniPort->dwOutBase = pIniPort->dwOutPos;
    }
}
