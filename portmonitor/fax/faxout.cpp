// The output path of the job's file. Every byte the coder and the TIFF writer
// produce reaches hFile here, and every seek goes through here, so how bytes
// reach the file is decided in this one place.
//
// Bytes are collected in the output record's OutBuffer, which stands for the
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

static void NoteOutputError(FAX_OUT *pOut, DWORD dwError) {
    if (pOut->dwWriteError == 0) {
        pOut->dwWriteError = dwError ? dwError : ERROR_WRITE_FAULT;
    }
}

// Whether a write of cbData bytes at dwPos keeps the file within the limit;
// the first one that does not is recorded as the job's failed write.
static BOOL FitsInFile(FAX_OUT *pOut, DWORD dwPos, DWORD cbData) {
    if (pOut->bFileTooLarge) return FALSE;
    if ((ULONGLONG)dwPos + cbData <= FAX_FILE_LIMIT) return TRUE;
    pOut->bFileTooLarge = TRUE;
    NoteOutputError(pOut, ERROR_FILE_TOO_LARGE);
    return FALSE;
}

// Moves the file to an absolute offset. The high part makes offsets from 2 GB
// up to 4 GB positive; a result of INVALID_SET_FILE_POINTER is then an offset
// unless an error is set.
static void SeekFile(FAX_OUT *pOut, HANDLE hFile, DWORD dwPos) {
    LONG lHigh = 0;
    SetLastError(NO_ERROR);
    DWORD dwLow = SetFilePointer(hFile, (LONG)dwPos, &lHigh, FILE_BEGIN);
    if (dwLow == INVALID_SET_FILE_POINTER) {
        DWORD dwError = GetLastError();
        if (dwError != NO_ERROR) {
            NoteOutputError(pOut, dwError);
        }
    }
}

// One WriteFile at the file's position; returns the bytes the file took.
static DWORD WriteToFile(FAX_OUT *pOut, HANDLE hFile, const void *pData, DWORD cbData) {
    DWORD cbWritten = 0;
    if (!WriteFile(hFile, pData, cbData, &cbWritten, NULL)) {
        NoteOutputError(pOut, GetLastError());
        cbWritten = 0;
    } else if (cbWritten != cbData) {
        // A file takes all bytes or fails; a short count is a full disk.
        NoteOutputError(pOut, ERROR_DISK_FULL);
    }
    return cbWritten;
}

// Hands [dwOutBase, dwOutBase + cbData) to the file from pData, with the
// file at dwOutBase, and advances dwOutBase past it. After a failed write the
// file is moved to where the bytes would have ended, so that later bytes
// still land at their own offsets.
static void WriteAtBase(FAX_OUT *pOut, HANDLE hFile, const void *pData, DWORD cbData) {
    if (cbData == 0) return;
    if (WriteToFile(pOut, hFile, pData, cbData) != cbData) {
        SeekFile(pOut, hFile, pOut->dwOutBase + cbData);
    }
    pOut->dwOutBase += cbData;
}

// Hands the buffer to the file; the file is then at dwOutBase, and nothing
// is held.
static void WriteOutBuffer(FAX_OUT *pOut, HANDLE hFile) {
    DWORD cbOut = pOut->cbOut;
    pOut->cbOut = 0;
    WriteAtBase(pOut, hFile, pOut->OutBuffer, cbOut);
}

void FaxOutStart(FAX_OUT *pOut) {
    pOut->dwOutBase = 0;
    pOut->cbOut = 0;
    pOut->dwOutPos = 0;
    pOut->dwWriteError = 0;
    pOut->bFileTooLarge = FALSE;
}

// Copies the bytes behind those held, where dwOutPos is; they fit.
static inline DWORD AppendToBuffer(FAX_OUT *pOut, const void *pData, DWORD cbData) {
    BYTE *pDest = pOut->OutBuffer + pOut->cbOut;
    pOut->cbOut += cbData;
    pOut->dwOutPos += cbData;
    memcpy(pDest, pData, cbData);
    return cbData;
}

// A write of any kind, at any place. Kept out of FaxOutWrite, so that the
// common case there needs none of the registers that this one saves.
__attribute__((noinline)) static DWORD WriteAnywhere(FAX_OUT *pOut, HANDLE hFile, const void *pData,
                                                     DWORD cbData) {
    const BYTE *pBytes = (const BYTE *)pData;
    DWORD dwPos = pOut->dwOutPos;
    DWORD dwEnd = pOut->dwOutBase + pOut->cbOut;

    if (!FitsInFile(pOut, dwPos, cbData)) return 0;
    if (cbData == 0) return 0;

    if (dwPos != dwEnd) {
        DWORD dwOffset = dwPos - pOut->dwOutBase;
        if (dwPos >= pOut->dwOutBase && dwOffset < pOut->cbOut &&
            cbData <= pOut->cbOut - dwOffset) {
            // A patch inside the buffered range.
            memcpy(pOut->OutBuffer + dwOffset, pBytes, cbData);
            pOut->dwOutPos = dwPos + cbData;
            return cbData;
        }
        // Elsewhere: what is held goes first, then the file moves there.
        WriteOutBuffer(pOut, hFile);
        if (pOut->dwOutBase != dwPos) SeekFile(pOut, hFile, dwPos);
        pOut->dwOutBase = dwPos;
    }

    if (cbData > FAX_OUT_BUFFER - pOut->cbOut) {
        WriteOutBuffer(pOut, hFile);
        if (cbData >= FAX_OUT_BUFFER) {
            WriteAtBase(pOut, hFile, pBytes, cbData);
            pOut->dwOutPos = pOut->dwOutBase;
            return cbData;
        }
    }
    return AppendToBuffer(pOut, pBytes, cbData);
}

DWORD FaxOutWrite(FAX_OUT *pOut, HANDLE hFile, const void *pData, DWORD cbData) {
    DWORD dwPos = pOut->dwOutPos;

    // The common case, tested first: bytes that continue the buffered range
    // and fit in the buffer and in the file.
    if (cbData != 0 && dwPos == pOut->dwOutBase + pOut->cbOut &&
        cbData <= FAX_OUT_BUFFER - pOut->cbOut && !pOut->bFileTooLarge &&
        (ULONGLONG)dwPos + cbData <= FAX_FILE_LIMIT) {
        return AppendToBuffer(pOut, pData, cbData);
    }
    return WriteAnywhere(pOut, hFile, pData, cbData);
}

DWORD FaxOutWriteNow(FAX_OUT *pOut, HANDLE hFile, const void *pData, DWORD cbData) {
    if (!FitsInFile(pOut, pOut->dwOutPos, cbData)) return 0;
    FaxOutFlush(pOut, hFile);
    DWORD cbFile = WriteToFile(pOut, hFile, pData, cbData);
    // The file's position is where the bytes it took end.
    pOut->dwOutBase += cbFile;
    pOut->dwOutPos = pOut->dwOutBase;
    return cbFile;
}

void FaxOutSeek(FAX_OUT *pOut, HANDLE hFile, DWORD dwPos) {
    UNREFERENCED_PARAMETER(hFile);
    pOut->dwOutPos = dwPos;
}

void FaxOutFlush(FAX_OUT *pOut, HANDLE hFile) {
    WriteOutBuffer(pOut, hFile);
    if (pOut->dwOutBase != pOut->dwOutPos) {
        SeekFile(pOut, hFile, pOut->dwOutPos);
        pOut->dwOutBase = pOut->dwOutPos;
    }
}
