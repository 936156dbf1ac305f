// The parser of the driver's stream: raster bytes with in-band control codes
// (0x7B 0x1B, the code digit, up to four parameter bytes, 0x7D).
//
// Raster bytes are taken in runs up to the next 0x7B (copied into LineBuffer
// while capture is on, passed over while it is off); codes are read byte by
// byte. Everything the parser knows about a code that is not finished yet
// lives in the port record: the code number, the parameter bytes read,
// whether the count is bad or the code too long, and a 0x7B that ended the
// previous buffer. A job therefore gives the same file however the
// spooler cuts its stream into buffers: the result is that of the whole
// stream in one buffer.
#include <cstring>

#include "stream.h"

#include "job.h"
#include "records.h"
#include "trace.h"

#define FAXCODE_OTHER 8  // every code number above 7 acts alike

// Collects a raster byte while capture is on. Bytes beyond the capacity of
// LineBuffer are dropped.
static void StoreRasterByte(IniPort *pIniPort, BYTE b) {
    if (!pIniPort->bCapture) return;
    if (pIniPort->cbLine < FAX_LINE_BUFFER) {
        pIniPort->LineBuffer[pIniPort->cbLine] = b;
        pIniPort->cbLine += 1;
        if (pIniPort->cbLine > pIniPort->cbLineDirty) pIniPort->cbLineDirty = pIniPort->cbLine;
    }
}

// Raster bytes are taken a source page at a time at most, so that a fault on
// reading the caller's buffer (which can only begin at a page) finds every
// byte before it stored, as if they had been taken one by one.
#define PARSE_PAGE_BYTES 4096

// Takes the raster bytes from p up to the next 0x7B, the buffer's end or the
// end of p's page, whichever comes first; returns where it stopped.
static const BYTE *TakeRasterRun(IniPort *pIniPort, const BYTE *p, const BYTE *pEnd) {
    DWORD cb = (DWORD)(pEnd - p);
    DWORD cbToPage = PARSE_PAGE_BYTES - (DWORD)((ULONG_PTR)p & (PARSE_PAGE_BYTES - 1));
    if (cb > cbToPage) cb = cbToPage;
    const BYTE *pOpen = (const BYTE *)memchr(p, FAXCODE_OPEN, cb);
    DWORD cbRun = pOpen != NULL ? (DWORD)(pOpen - p) : cb;
    if (pIniPort->bCapture && pIniPort->cbLine < FAX_LINE_BUFFER) {
        DWORD cbRoom = FAX_LINE_BUFFER - pIniPort->cbLine;
        DWORD cbCopy = cbRun < cbRoom ? cbRun : cbRoom;
        memcpy(pIniPort->LineBuffer + pIniPort->cbLine, p, cbCopy);
        pIniPort->cbLine += cbCopy;
        if (pIniPort->cbLine > pIniPort->cbLineDirty) pIniPort->cbLineDirty = pIniPort->cbLine;
    }
    return p + cbRun;
}

// The state of a code: bInCode says whether one is open; the rest starts
// afresh, both when a code opens and when it is over.
static void SetCodeState(IniPort *pIniPort, BOOL bInCode) {
    pIniPort->bInCode = bInCode;
    pIniPort->bInCount = FALSE;
    pIniPort->Code.bCodeNum = FAXCODE_NONE;
    pIniPort->Code.cbCodeParams = 0;
    pIniPort->Code.bBadCount = FALSE;
    pIniPort->Code.bOverLength = FALSE;
}

static void BeginCode(IniPort *pIniPort) { SetCodeState(pIniPort, TRUE); }

static void EndCode(IniPort *pIniPort) { SetCodeState(pIniPort, FALSE); }

void ResetStreamParser(IniPort *pIniPort) {
    SetCodeState(pIniPort, FALSE);
    pIniPort->Code.bOpenPending = FALSE;
    pIniPort->dwLines = 0;
}

// The trace of a line code's count, "pIniPort->dwLines:<count> \r": every
// line of a page has one.
static void TraceLineCount(DWORD dwLines) {
    WCHAR szTrace[FORMAT_LINE_CHARS];
    if (!IsTraceReaderPresent()) return;
    wsprintfW(szTrace, TEXT("pIniPort->dwLines:%d \r"), dwLines);
    MonitorTrace(szTrace);
}

// The line action of code 0: codes the collected line and dwLines - 1 blank
// lines after it. At the normal resolution (the pages tagged 100 dpi) the
// count is halved and one-line codes are coded and dropped in turn. Lines belong to a page: outside
// one (before the first Start page, after an End page) they are neither written nor counted, since
// their code would stand where the file's header and links expect a page block.
void LineAction(IniPort *pIniPort) {
    DWORD cbWritten;

    if (IsNormalResolution(&pIniPort->Fax)) {
        if (pIniPort->dwLines == 1 && pIniPort->bHalfSkip) {
            pIniPort->bHalfSkip = FALSE;
            return;
        }
        if (pIniPort->dwLines == 1) {
            pIniPort->bHalfSkip = TRUE;
        } else {
            pIniPort->dwLines = pIniPort->dwLines / 2;
        }
    }

    TraceLineCount(pIniPort->dwLines);

    pIniPort->bCapture = TRUE;
    if (pIniPort->bInPage) pIniPort->Fax.cLines += pIniPort->dwLines;
    pIniPort->cbLine = FAX_LINE_BYTES;
    pIniPort->Fax.dwWidth = 8 * pIniPort->cbLine;
    if (pIniPort->dwLines == 0) return;

    if (pIniPort->bInPage) {
        cbWritten = EncodeLine(&pIniPort->Fax, &pIniPort->Out, pIniPort->hFile,
                               pIniPort->LineBuffer, (LONG)pIniPort->cbLine);
        pIniPort->Fax.dwFilePos += cbWritten;
        pIniPort->Fax.cbStrip += cbWritten;
    }

    // All 2048 bytes become 0; those past cbLineDirty are 0 already.
    // cbLineDirty is never past the buffer: it only ever takes cbLine, which
    // every store keeps within FAX_LINE_BUFFER.
    memset(pIniPort->LineBuffer, 0, pIniPort->cbLineDirty);
    pIniPort->cbLineDirty = 0;

    // The dwLines - 1 blank lines after it, all of the same code.
    if (pIniPort->dwLines > 1) {
        if (pIniPort->bInPage) {
            cbWritten = EncodeBlankLines(&pIniPort->Fax, &pIniPort->Out, pIniPort->hFile,
                                         (LONG)pIniPort->cbLine, pIniPort->dwLines - 1);
            pIniPort->Fax.dwFilePos += cbWritten;
            pIniPort->Fax.cbStrip += cbWritten;
        }
        pIniPort->dwLines = 1;
    }
    pIniPort->cbLine = 0;
}

static void StartPage(IniPort *pIniPort) {
    BeginTiffPage(&pIniPort->Fax, &pIniPort->Out, pIniPort->hFile);
    pIniPort->bInPage = TRUE;
    pIniPort->bHalfSkip = FALSE;
}

// A page's raster never reaches another page: what is left in the line
// buffer (the line of a code that the halving dropped, or bytes with no line
// code after them) goes with the page. Raster collected after End page, from
// a line code before the next Start page on, is that page's first line.
static void EndPage(IniPort *pIniPort) {
    EndTiffPage(&pIniPort->Fax, &pIniPort->Out, pIniPort->hFile);
    pIniPort->bInPage = FALSE;
    memset(pIniPort->LineBuffer, 0, pIniPort->cbLineDirty);
    pIniPort->cbLineDirty = 0;
    pIniPort->cbLine = 0;
}

static void ClearWidth(IniPort *pIniPort) { pIniPort->Fax.dwWidth = 0; }

// What every code but the line code does, by code number (FAXCODE_OTHER for
// all above 7): its trace, if it has one, then its action, if it has one.
struct CODE_ACTION {
    LPCWSTR pszTrace;
    void (*pfnAction)(IniPort *pIniPort);
};
static const CODE_ACTION CodeActions[FAXCODE_OTHER + 1] = {
    {NULL, NULL},                       // FAXCODE_LINES: see RunCode
    {TEXT("Start doc"), NULL},          // FAXCODE_START_DOC
    {TEXT("End doc"), EndFaxDocument},  // FAXCODE_END_DOC
    {TEXT("Start page"), StartPage},    // FAXCODE_START_PAGE
    {TEXT("End page"), EndPage},        // FAXCODE_END_PAGE
    {TEXT("Abort"), NULL},              // FAXCODE_ABORT
    {NULL, ClearWidth},                 // FAXCODE_CLEAR_WIDTH_6
    {NULL, ClearWidth},                 // FAXCODE_CLEAR_WIDTH_7
    {NULL, NULL},                       // FAXCODE_OTHER
};
static_assert(FAXCODE_LINES == 0 && FAXCODE_START_DOC == 1 && FAXCODE_END_DOC == 2 &&
                  FAXCODE_START_PAGE == 3 && FAXCODE_END_PAGE == 4 && FAXCODE_ABORT == 5 &&
                  FAXCODE_CLEAR_WIDTH_6 == 6 && FAXCODE_CLEAR_WIDTH_7 == 7 && FAXCODE_OTHER == 8,
              "CodeActions has a row for each code number, in order");

// Runs the action of the code whose closer has just been read. A line code
// may turn the capture of raster bytes on; every other code turns it off
// after its action.
static void RunCode(IniPort *pIniPort, BYTE bCodeNum, BOOL bBadCount) {
    if (bCodeNum == FAXCODE_LINES) {
        if (bBadCount) {
            // A count byte that is not a decimal digit: the code is dropped
            // whole, without acting on it.
            MonitorTrace(TEXT("Control Code Bad Count!!"));
            pIniPort->dwLines = 0;
        } else {
            LineAction(pIniPort);
        }
        return;
    }

    const CODE_ACTION *pAction = &CodeActions[bCodeNum < FAXCODE_OTHER ? bCodeNum : FAXCODE_OTHER];
    if (pAction->pszTrace != NULL) MonitorTrace(pAction->pszTrace);
    if (pAction->pfnAction != NULL) pAction->pfnAction(pIniPort);
    pIniPort->bCapture = FALSE;
}

// Takes one byte while a code is open. FALSE when the byte does not belong to
// the code: the code was over length and is dropped, and the byte is data.
static BOOL TakeCodeByte(IniPort *pIniPort, BYTE b) {
    BYTE bCodeNum;
    BOOL bBadCount;

    if (pIniPort->Code.bOverLength) {
        // Five parameter bytes and the stream goes on: the code is dropped,
        // and what follows its fifth parameter byte is ordinary data.
        MonitorTrace(TEXT("Control Code Over Length!!"));
        if (pIniPort->Code.bCodeNum == FAXCODE_LINES) pIniPort->dwLines = 0;
        EndCode(pIniPort);
        return FALSE;
    }

    if (pIniPort->Code.bCodeNum == FAXCODE_NONE) {
        // The code digit, whatever byte it is.
        bCodeNum = (BYTE)(b - 0x30);
        pIniPort->Code.bCodeNum = bCodeNum >= FAXCODE_OTHER ? (BYTE)FAXCODE_OTHER : bCodeNum;
        if (pIniPort->Code.bCodeNum == FAXCODE_LINES) {
            pIniPort->bInCount = TRUE;
            pIniPort->dwLines = 0;
        }
        return TRUE;
    }

    if (b == FAXCODE_CLOSE) {
        bCodeNum = pIniPort->Code.bCodeNum;
        bBadCount = pIniPort->Code.bBadCount;
        EndCode(pIniPort);
        RunCode(pIniPort, bCodeNum, bBadCount);
        return TRUE;
    }

    pIniPort->Code.cbCodeParams += 1;
    if (pIniPort->Code.bCodeNum == FAXCODE_LINES) {
        if (b >= '0' && b <= '9') {
            pIniPort->dwLines = pIniPort->dwLines * 10 + (DWORD)(b - '0');
        } else {
            pIniPort->Code.bBadCount = TRUE;
        }
    }
    if (pIniPort->Code.cbCodeParams > FAXCODE_MAX_PARAMS) {
        if (pIniPort->Code.bCodeNum == FAXCODE_LINES)
            MonitorTrace(TEXT("Control Code Over Length!!"));
        pIniPort->Code.bOverLength = TRUE;
    }
    return TRUE;
}

void ParseStream(IniPort *pIniPort, const BYTE *pBuffer, DWORD cbBuf) {
    const BYTE *p = pBuffer;
    const BYTE *pEnd = pBuffer + cbBuf;

    if (p < pEnd && pIniPort->Code.bOpenPending) {
        // The previous buffer ended with 0x7B outside a code: an opener when
        // this one begins with 0x1B, else a raster byte.
        pIniPort->Code.bOpenPending = FALSE;
        if (*p == FAXCODE_ESC) {
            BeginCode(pIniPort);
            p++;
        } else {
            StoreRasterByte(pIniPort, FAXCODE_OPEN);
        }
    }

    while (p < pEnd) {
        if (pIniPort->bInCode) {
            // A byte that does not belong to the code is read again as data.
            if (TakeCodeByte(pIniPort, *p)) p++;
        } else if (*p != FAXCODE_OPEN) {
            p = TakeRasterRun(pIniPort, p, pEnd);
        } else if (p + 1 == pEnd) {
            pIniPort->Code.bOpenPending = TRUE;
            p++;
        } else if (p[1] == FAXCODE_ESC) {
            BeginCode(pIniPort);
            p += 2;
        } else {
            StoreRasterByte(pIniPort, FAXCODE_OPEN);
            p++;
        }
    }
}

void FinishStream(IniPort *pIniPort) {
    // A 0x7B that ended the job's data had no 0x1B after it: a raster byte.
    if (pIniPort->Code.bOpenPending) {
        pIniPort->Code.bOpenPending = FALSE;
        StoreRasterByte(pIniPort, FAXCODE_OPEN);
    }
}
