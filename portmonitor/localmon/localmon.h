// The monitor's records, constants and the routines its files share.
#pragma once

#include <cstring>

#include "fax/faxfile.h"
#include "protocol.h"
#include "sysapi.h"

// ---------------------------------------------------------------- constants
#define ILM_SIGNATURE 0x004D4C48  // IniLocalMon
#define IPO_SIGNATURE 0x5459      // IniPort
#define XCV_SIGNATURE 0x5849      // IniXcvPort

#define PORT_DOSDEV 0x00000001  // the open redirected the port's DOS device name
#define PORT_INDOC 0x00000008   // a document is open on the port

#define FAX_LINE_BYTES 216    // one 1728-pixel scan line
#define FAX_LINE_BUFFER 2048  // capacity of LineBuffer

#define PORT_NAME TEXT(QV_PORT_NAME)

// A job owner's name: a domain (15), a backslash, a user name (256), the
// terminator.
#define JOB_USER_CHARS 273

// The "HandOffRoute" value of the monitor's registry key: how the window
// hand-off goes. Any other value counts as HANDOFF_ROUTE_AUTO.
#define HANDOFF_ROUTE_AUTO 0          // by the monitor's session: the helper from session 0
#define HANDOFF_ROUTE_USER_SESSION 1  // through the helper, in the job's user's session
#define HANDOFF_ROUTE_OWN_SESSION 2   // through the helper, in the monitor process's session

// Control codes of the driver's stream: 0x7B 0x1B, the code digit, up to four
// parameter bytes, 0x7D.
#define FAXCODE_LINES 0
#define FAXCODE_START_DOC 1
#define FAXCODE_END_DOC 2
#define FAXCODE_START_PAGE 3
#define FAXCODE_END_PAGE 4
#define FAXCODE_ABORT 5
#define FAXCODE_CLEAR_WIDTH_6 6  // codes 6 and 7: the page's width goes to 0
#define FAXCODE_CLEAR_WIDTH_7 7
#define FAXCODE_NONE 0xFF  // an opener whose digit has not arrived yet

#define FAXCODE_OPEN 0x7B
#define FAXCODE_ESC 0x1B
#define FAXCODE_CLOSE 0x7D
#define FAXCODE_MAX_PARAMS 4

// ---------------------------------------------------------------- records
struct IniPort;
struct IniXcvPort;

struct IniLocalMon {
    DWORD dwSignature;          // record tag ILM_SIGNATURE
    PMONITORINIT pMonitorInit;  // what InitializePrintMonitor2 was given; kept for life
    IniPort *pIniPort;          // head of the port list; NULL when empty
    IniXcvPort *pIniXcvPort;    // head of the transceive handle list; NULL when empty

    // ---- beyond the listed fields
    // Port records that "DeletePort" took out of the list. A port handle
    // that the spooler still holds may refer to one (the open count cannot
    // tell handles apart, and a repeated close lowers it), so they are not
    // freed before the monitor shuts down; linked through pNext, they are
    // taken again when the port is added again.
    IniPort *pRetiredPorts;
    // The next started monitor of this module (pIniLocalMonList).
    IniLocalMon *pNext;
    // How the window hand-off goes (HANDOFF_ROUTE_...), read from the
    // monitor's registry key when it starts.
    DWORD dwHandOffRoute;
};

// The stream parser's state of a control code cut by a buffer boundary.
struct OPEN_CODE {
    BYTE bCodeNum;       // number of the open code; FAXCODE_NONE before its digit
    BYTE bOpenPending;   // the previous buffer ended with 0x7B outside a code
    BYTE bBadCount;      // the open line code has a count byte that is not a digit
    BYTE bOverLength;    // the open code reached its fifth parameter byte
    DWORD cbCodeParams;  // parameter bytes of the open code read so far
};

struct IniPort {
    DWORD dwSignature;  // record tag IPO_SIGNATURE
    DWORD cb;           // size of the block: the fixed fields and the name copy
    IniPort *pNext;     // next record of the port list; NULL at the tail
    LPWSTR pName;       // the port name: the copy at the block's tail
    // The job's output file; the device during the open's device check;
    // INVALID_HANDLE_VALUE while neither is open.
    HANDLE hFile;
    DWORD Status;         // PORT_DOSDEV, PORT_INDOC
    LPWSTR pPrinterName;  // copy of the printer name given to StartDocPort
    LPWSTR pDeviceName;   // first target of the port's DOS device name at the last check
    HANDLE hPrinter;      // the job's printer, opened by StartDocPort
    DWORD JobId;          // the spooler's job
    // Raster bytes of the scan line being collected.
    BYTE LineBuffer[FAX_LINE_BUFFER];
    DWORD cbLine;    // where the next collected byte goes; FAX_LINE_BYTES while coding
    DWORD dwLines;   // count of the line code being read
    BOOL bInCode;    // a control code has begun and not ended
    BOOL bInCount;   // the open code is a line code whose count is being read
    BOOL bCapture;   // bytes outside codes go into LineBuffer
    BOOL bHalfSkip;  // at the normal resolution, the next one-line code is dropped
    // The fields dwFilePos, cPages, dwNextIfdPos, dwStripBytesPos, cbStrip,
    // dwYRes, dwWidth, cBitsPending, bBitAcc, cLines, dwWidthPos and
    // dwRowsPos, in this order: the fax file's state, which the coder and
    // the TIFF writer work on.
    FAX_FILE Fax;
    WCHAR szFileName[MAX_PATH];  // full path of the job's .tif file
    BOOL bTimeName;              // the file is named after the time of day, not the document
    IniLocalMon *pIniLocalMon;   // the owning monitor record

    // ---- beyond the listed fields
    OPEN_CODE Code;  // the stream parser's code cut by a buffer boundary
    // Port handles handed out by OpenPort and not yet closed (interlocked).
    LONG cOpens;
    // The latest End doc could not write the group file or a profile key
    // (its error), so it did not announce the fax; 0 when it did.
    DWORD dwAnnounceError;
    // End doc announced this job's fax (its group file, the keys, the event).
    BOOL bAnnounced;
    // A page is begun and not yet ended: coded lines go into its strip.
    BOOL bInPage;
    // LineBuffer holds only zeros from this index on, so that clearing it
    // need not touch the rest. Outlives jobs, as LineBuffer does.
    DWORD cbLineDirty;
    // The job's owner as the spooler's job record names it; empty when the
    // job has no record (no printer) or names none.
    WCHAR szJobUser[JOB_USER_CHARS];
    // The output path in front of hFile: the bytes held back and the job's
    // write errors. Last, as the largest.
    FAX_OUT Out;
};

struct IniXcvPort {
    DWORD dwSignature;          // record tag XCV_SIGNATURE
    DWORD cb;                   // size of the block: the fixed fields and the name copy
    IniXcvPort *pNext;          // next record of the monitor's transceive list; NULL at the tail
    LPWSTR pName;               // the object name: the copy at the block's tail
    ACCESS_MASK GrantedAccess;  // as given to XcvOpenPort; SERVER_ACCESS_ADMINISTER is consulted
    IniLocalMon *pIniLocalMon;  // the owning monitor record
};

// ---------------------------------------------------------------- entry and table
extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE hModule, DWORD dwReason, LPVOID lpRes);
extern "C" LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT pMonitorInit, PHANDLE phMonitor);
BOOL LocalMonInit(HINSTANCE hModule);
VOID WINAPI LcmShutdown(HANDLE hMonitor);
extern HINSTANCE hInst;  // the library's module handle
// Every started monitor of the module, newest first, under the monitor lock:
// a transceive handle is looked up in their lists by its address alone.
extern IniLocalMon *pIniLocalMonList;
extern const MONITOR2 Monitor2;  // the table handed to the spooler

void EnterMonitorLock(void);
void LeaveMonitorLock(void);
// Traces are made only while someone can read them (IsTraceReaderPresent):
// MonitorTrace and TraceError look for themselves; a caller that formats a
// trace looks first, so that nothing is formatted for nobody.
BOOL IsTraceReaderPresent(void);
void MonitorTrace(LPCWSTR pszText);
void TraceError(LPCWSTR pszMessage, DWORD dwError, DWORD dwLine, const char *pszFile);

// ---------------------------------------------------------------- records and helpers
IniPort *LcmCreatePortEntry(IniLocalMon *pIniLocalMon, LPCWSTR pName);
IniPort *FindPortEntry(IniPort *pIniPort, LPCWSTR pName);
BOOL RemovePortEntryByName(IniLocalMon *pIniLocalMon, LPCWSTR pName);
// Takes a deleted port's record out of the list into pRetiredPorts, where
// LcmCreatePortEntry takes it again; the caller holds the monitor lock.
void RetirePortEntry(IniLocalMon *pIniLocalMon, IniPort *pIniPort);
LPVOID AllocZeroed(DWORD cb);
LPWSTR AllocStringCopy(LPCWSTR pszSrc);
DWORD ConcatStringsBounded(LPWSTR pszDest, DWORD cchDest, ...);
void StripTrailingColon(LPWSTR pszName);
BOOL IS_COM_PORT(LPCWSTR pName);
BOOL IS_LPT_PORT(LPCWSTR pName);
BOOL IS_FILE_PORT(LPCWSTR pName);
// Unit-by-unit equality of two names, exact or ignoring case only; FALSE when
// either is NULL.
BOOL IsSameName(LPCWSTR pszA, LPCWSTR pszB);
BOOL IsSameNameNoCase(LPCWSTR pszA, LPCWSTR pszB);

// ---------------------------------------------------------------- open and close
BOOL WINAPI OpenPort(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle);
BOOL WINAPI LcmClosePort(HANDLE hPort);
BOOL ValidateDosDevicePort(IniPort *pIniPort);
BOOL RemoveNonspooledDevice(IniPort *pIniPort);

// ---------------------------------------------------------------- enumeration
BOOL WINAPI LcmEnumPorts(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf,
                         LPDWORD pcbNeeded, LPDWORD pcReturned);
DWORD GetPortSize(IniPort *pIniPort, DWORD Level);
LPBYTE CopyIniPortToPort(IniPort *pIniPort, DWORD Level, LPBYTE pPortInfo, LPBYTE pEnd);
LPBYTE PackPortStrings(LPWSTR *pSource, LPBYTE pDest, const DWORD *pOffsets, LPBYTE pEnd);

// ---------------------------------------------------------------- the print job
BOOL WINAPI StartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level,
                         LPBYTE pDocInfo);
BOOL WINAPI WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
BOOL WINAPI EndDocPort(HANDLE hPort);
void EndFaxDocument(IniPort *pIniPort);
// The stream parser behind WritePort: parses one buffer of the driver's
// stream; FinishStream settles a 0x7B that ended the job's last buffer.
void ParseStream(IniPort *pIniPort, const BYTE *pBuffer, DWORD cbBuf);
void FinishStream(IniPort *pIniPort);
void LineAction(IniPort *pIniPort);
// The hand-off of a finished file to the fax client (EndDocPort's last step).
BOOL HandOffFaxFile(IniPort *pIniPort);
// The window hand-off's outcome (clientwindow.h) traced as the monitor
// traces it, and EndDocPort's result for it.
BOOL ClientWindowResult(DWORD dwOutcome, DWORD dwError);
// The session route: whether the window hand-off goes through the helper,
// and the hand-off through it. KeepJobUser stores the job owner's name (a
// name too long for szJobUser is not kept).
BOOL UsesHandOffHelper(const IniLocalMon *pIniLocalMon);
BOOL HandOffThroughHelper(IniPort *pIniPort);
void KeepJobUser(IniPort *pIniPort, LPCWSTR pUserName);
// The "HandOffRoute" value of the monitor's registry key (HANDOFF_ROUTE_AUTO
// when it is missing or unreadable).
DWORD ReadHandOffRoute(PMONITORINIT pMonitorInit);

// ---------------------------------------------------------------- transceive channel
BOOL WINAPI XcvOpenPort(HANDLE hMonitor, LPCWSTR pszObject, ACCESS_MASK GrantedAccess,
                        PHANDLE phXcv);
DWORD WINAPI LcmXcvDataPort(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                            PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded);
BOOL WINAPI XcvClosePort(HANDLE hXcv);
IniXcvPort *CreateXcvPortEntry(IniLocalMon *pIniLocalMon, LPCWSTR pszName,
                               ACCESS_MASK GrantedAccess);
BOOL DeleteXcvPortEntry(IniXcvPort *pIniXcvPort);

typedef DWORD (*XCV_HANDLER)(PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                             DWORD cbOutputData, PDWORD pcbOutputNeeded, IniXcvPort *pIniXcvPort);
DWORD GetMonitorUI(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);
DWORD DoConfigureLPTPortCommandOK(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);
DWORD DoGetTransmissionRetryTimeout(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);
DWORD DoSetDefaultCommConfig(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);
DWORD DoGetDefaultCommConfig(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);
// TRUE when a command's input is a UTF-16 string terminated within cbInputData bytes.
BOOL IsStringInput(PBYTE pInputData, DWORD cbInputData);

// ---------------------------------------------------------------- port administration
BOOL SpoolerPortExists(LPWSTR pszServer, LPCWSTR pszPortName, PDWORD pdwError);
BOOL ValidatePortName(LPCWSTR pszPortName);
DWORD DoPortExists(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);
DWORD DoPortIsValid(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);
DWORD DoAddPort(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);
DWORD DoDeletePort(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);
BOOL WINAPI LcmAddPortEx(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE lpBuffer,
                         LPWSTR lpMonitorName);

// ---------------------------------------------------------------- device pass-through
BOOL WINAPI LcmReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
BOOL WINAPI LcmGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName,
                                      LPWSTR lpInBuffer, DWORD cbInBuffer, LPWSTR lpOutBuffer,
                                      DWORD cbOutBuffer, LPDWORD lpcbReturned);
BOOL WINAPI LcmSetPortTimeOuts(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved);

// ---------------------------------------------------------------- rules shared by the files
// The longest text wsprintfW writes, terminator included: every formatted
// trace line has this size, and so has a buffer that must hold whatever a
// format makes of its arguments.
#define FORMAT_LINE_CHARS 1024

// A transceive handle may change the monitor's settings and ports only when
// the spooler opened it with the administer right.
inline BOOL HasAdministerRight(const IniXcvPort *pIniXcvPort) {
    return (pIniXcvPort->GrantedAccess & SERVER_ACCESS_ADMINISTER) != 0;
}

// A call failed: its error code, never 0. A call that failed without setting
// one reports dwFallback.
inline DWORD LastErrorOr(DWORD dwFallback) {
    DWORD dwError = GetLastError();
    return dwError != ERROR_SUCCESS ? dwError : dwFallback;
}

// An entry point fails: FALSE, with dwError as the thread's error code.
inline BOOL FailWith(DWORD dwError) {
    SetLastError(dwError);
    return FALSE;
}

// A command of the transceive channel that changes something checks the
// administer right first and then that its input is a terminated string:
// ERROR_SUCCESS, or the code the command returns.
DWORD CheckChangeCommand(const IniXcvPort *pIniXcvPort, PBYTE pInputData, DWORD cbInputData);

// A command's output of cbNeeded bytes: the size goes to *pcbOutputNeeded,
// and TRUE when it fits in cbOutputData.
inline BOOL HasOutputRoom(DWORD cbNeeded, DWORD cbOutputData, PDWORD pcbOutputNeeded) {
    *pcbOutputNeeded = cbNeeded;
    return cbOutputData >= cbNeeded;
}

// Whether a document is open on the port. Status is shared with OpenPort's
// device check, which runs under the monitor lock on another thread while
// no document is open: it is read under the lock.
BOOL IsDocumentOpen(IniPort *pIniPort);
// Closes the job's printer and frees its name, where the job has them.
void ReleaseJobPrinter(IniPort *pIniPort);

// The group file that belongs to a TIFF path (shorter than MAX_PATH): the
// path with "fax" for its last three characters, into pszGroup, which holds
// MAX_PATH characters.
void GroupFileName(LPCWSTR pszTiff, LPWSTR pszGroup);

// The stream parser's state at a job's start: no code open, none cut at the
// end of a buffer, no line count.
void ResetStreamParser(IniPort *pIniPort);

// The monitor's lists are singly linked through pNext from a head pointer.
// Links pRecord at the tail of the list that *ppHead begins.
template <typename RECORD>
void AppendToList(RECORD **ppHead, RECORD *pRecord) {
    while (*ppHead != NULL) ppHead = &(*ppHead)->pNext;
    *ppHead = pRecord;
}
// Takes pRecord out of that list; FALSE when it is not in it. The record is
// found by its address and read only once found.
template <typename RECORD>
BOOL UnlinkFromList(RECORD **ppHead, RECORD *pRecord) {
    while (*ppHead != NULL && *ppHead != pRecord) ppHead = &(*ppHead)->pNext;
    if (*ppHead == NULL) return FALSE;
    *ppHead = pRecord->pNext;
    return TRUE;
}
// A zero-filled record with its name kept in the same block, behind the
// fixed fields, and its signature and size filled in; NULL without memory.
template <typename RECORD>
RECORD *AllocNamedRecord(DWORD dwSignature, LPCWSTR pszName) {
    DWORD cb = (DWORD)sizeof(RECORD) + ((DWORD)lstrlenW(pszName) + 1) * (DWORD)sizeof(WCHAR);
    RECORD *pRecord = (RECORD *)AllocZeroed(cb);
    if (pRecord == NULL) return NULL;
    pRecord->dwSignature = dwSignature;
    pRecord->cb = cb;
    pRecord->pName = (LPWSTR)(pRecord + 1);
    lstrcpyW(pRecord->pName, pszName);
    return pRecord;
}
// Frees every record of the list that pRecord begins (one block each).
template <typename RECORD>
void FreeList(RECORD *pRecord) {
    while (pRecord != NULL) {
        RECORD *pNext = pRecord->pNext;
        GlobalFree(pRecord);
        pRecord = pNext;
    }
}
