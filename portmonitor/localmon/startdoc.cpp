// StartDocPort: a print job begins. The port record is prepared for a new
// document, the job's document name and resolution come from the spooler
// (from the printer's job record, or from the document information when the
// spooler names no printer), and the output file is named, created in the
// common documents folder and given its TIFF header.
#include <cstring>

#include "job.h"

#include "handoff.h"
#include "jobstate.h"
#include "lock.h"
#include "memutil.h"
#include "records.h"
#include "results.h"
#include "stream.h"
#include "trace.h"

#define FAX_DEFAULT_YRES 196  // fine resolution, for a job without a DEVMODE
#define FAX_NAME_TRIES 1000   // time names tried: the plain one and 999 suffixes

static BOOL IsHighSurrogate(WCHAR c) { return c >= 0xD800 && c <= 0xDBFF; }
static BOOL IsLowSurrogate(WCHAR c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A document name of exactly 8 characters, "C" or "T" then "P", names its
// file, unless it holds a character that no Windows file name may hold or a
// surrogate that is not one half of a pair (file systems that keep names in
// UTF-8 refuse those).
static BOOL IsDocumentFileName(LPCWSTR pDocument) {
    int i;

    if (pDocument == NULL || lstrlenW(pDocument) != 8) return FALSE;
    if ((pDocument[0] != 'C' && pDocument[0] != 'T') || pDocument[1] != 'P') return FALSE;
    for (i = 0; i < 8; i++) {
        WCHAR c = pDocument[i];
        if (c < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || c == '|')
            return FALSE;
        if (IsHighSurrogate(c) && i + 1 < 8 && IsLowSurrogate(pDocument[i + 1])) {
            i++;  // a pair: one character
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            return FALSE;
        }
    }
    return TRUE;
}

// Errors of CreateFileW (OPEN_ALWAYS, in a folder that exists) that say the
// name itself cannot be a file's name. A file system that cannot convert the
// name to its own (Wine's, in UTF-8) reports it as not found.
static BOOL IsBadNameError(DWORD dwError) {
    return dwError == ERROR_INVALID_NAME || dwError == ERROR_BAD_PATHNAME ||
           dwError == ERROR_FILENAME_EXCED_RANGE || dwError == ERROR_FILE_NOT_FOUND ||
           dwError == ERROR_PATH_NOT_FOUND;
}

// The path reaches the client through win.ini ("FaxFile", "Groupfile
// name"), which holds it in the ANSI code page: a path that does not come
// through that page unchanged names a file the client cannot open.
static BOOL IsProfilePath(LPCWSTR pszPath) {
    char szAnsi[MAX_PATH * 4];
    BOOL bUsedDefault = FALSE;

    if (WideCharToMultiByte(CP_ACP, 0, pszPath, -1, szAnsi, (int)sizeof(szAnsi), NULL,
                            &bUsedDefault) == 0) {
        // An ANSI code page of UTF-8 takes no default character and holds
        // every path.
        return GetLastError() == ERROR_INVALID_PARAMETER &&
               WideCharToMultiByte(CP_ACP, 0, pszPath, -1, szAnsi, (int)sizeof(szAnsi), NULL,
                                   NULL) != 0;
    }
    return !bUsedDefault;
}

// Copies a formatted path into szFileName; FALSE when it does not fit.
static BOOL SetFileName(IniPort *pIniPort, LPCWSTR pszPath) {
    if (lstrlenW(pszPath) >= MAX_PATH) return FALSE;
    lstrcpyW(pIniPort->szFileName, pszPath);
    return TRUE;
}

static BOOL FileExists(LPCWSTR pszPath) {
    return GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES;
}

// Others may read the file while the job writes it, but none may write it:
// another job on the port (another spooler process serves it too, under
// Wine) that takes the same document name then finds it in use.
static HANDLE CreateFaxFile(LPCWSTR pszPath, DWORD dwDisposition) {
    return CreateFileW(pszPath, GENERIC_WRITE, FILE_SHARE_READ, NULL, dwDisposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, NULL);
}

// Names and creates the output file. A document name replaces an existing
// file of that name; a document name that the file system refuses as a name
// (or that makes too long a path) gives way to the time name, and bTimeName
// says so. A time name never replaces a file: when the name of the time is
// taken (by a .tif or by its group file) a suffix makes a free one, and the
// file is created only if it does not exist yet. The handle goes to
// *phFile; StartDocPort hands it to the port record.
static BOOL OpenFaxFile(IniPort *pIniPort, LPCWSTR pszFolder, LPCWSTR pDocument, HANDLE *phFile) {
    // A path is formatted before it is known to fit in szFileName.
    WCHAR szPath[FORMAT_LINE_CHARS];
    WCHAR szGroup[MAX_PATH];
    SYSTEMTIME st;
    int nTry;

    if (!pIniPort->bTimeName) {
        LPCWSTR pszWhy = TEXT("Document name refused as a file name: the time names the file.");
        wsprintfW(szPath, TEXT("%s%s.tif"), pszFolder, pDocument);
        if (SetFileName(pIniPort, szPath) && IsProfilePath(pIniPort->szFileName)) {
            *phFile = CreateFaxFile(pIniPort->szFileName, OPEN_ALWAYS);
            if (*phFile != INVALID_HANDLE_VALUE) return TRUE;
            if (GetLastError() == ERROR_SHARING_VIOLATION) {
                // Another job is writing (or a reader holds) the document's
                // file: this job's fax goes beside it, under the time.
                pszWhy = TEXT("Document's file in use: the time names the file.");
            } else if (!IsBadNameError(GetLastError())) {
                return FALSE;
            }
        }
        MonitorTrace(pszWhy);
        pIniPort->bTimeName = TRUE;
    }

    GetLocalTime(&st);
    for (nTry = 0; nTry < FAX_NAME_TRIES; nTry++) {
        if (nTry == 0) {
            wsprintfW(szPath, TEXT("%s%d-%d-%d.tif"), pszFolder, st.wHour, st.wMinute, st.wSecond);
        } else {
            wsprintfW(szPath, TEXT("%s%d-%d-%d-%d.tif"), pszFolder, st.wHour, st.wMinute,
                      st.wSecond, nTry);
        }
        if (!SetFileName(pIniPort, szPath)) return FALSE;
        GroupFileName(pIniPort->szFileName, szGroup);
        if (FileExists(pIniPort->szFileName) || FileExists(szGroup)) continue;
        *phFile = CreateFaxFile(pIniPort->szFileName, CREATE_NEW);
        if (*phFile != INVALID_HANDLE_VALUE) return TRUE;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return FALSE;
    }
    return FALSE;
}

// Names and creates the output file in the common documents folder, once
// the job's document name and resolution are known.
static BOOL CreateJobFile(IniPort *pIniPort, LPCWSTR pDocument, HANDLE *phFile) {
    WCHAR szFolder[MAX_PATH];
    BOOL bOpened = FALSE;
    int cch;

    if (IsDocumentFileName(pDocument)) pIniPort->bTimeName = FALSE;

    if (SHGetSpecialFolderPathW(NULL, szFolder, CSIDL_COMMON_DOCUMENTS, TRUE)) {
        cch = lstrlenW(szFolder);
        if (cch == 0 || szFolder[cch - 1] != '\\') {
            if (cch + 1 < MAX_PATH) {
                szFolder[cch] = '\\';
                szFolder[cch + 1] = 0;
                bOpened = OpenFaxFile(pIniPort, szFolder, pDocument, phFile);
            }
        } else {
            bOpened = OpenFaxFile(pIniPort, szFolder, pDocument, phFile);
        }
    }
    if (bOpened) SetEndOfFile(*phFile);
    return bOpened;
}

// Reads the job's record, takes the resolution and the document name from
// it, and opens the output file in the common documents folder.
static BOOL StartFaxFile(IniPort *pIniPort, HANDLE *phFile) {
    WCHAR szTrace[FORMAT_LINE_CHARS];
    JOB_INFO_2W *pJobInfo;
    DWORD cbNeeded = 0;
    BOOL bOpened;

    GetJobW(pIniPort->hPrinter, pIniPort->JobId, 2, NULL, 0, &cbNeeded);
    if (cbNeeded == 0) return FALSE;
    pJobInfo = (JOB_INFO_2W *)AllocZeroed(cbNeeded);
    if (pJobInfo == NULL) return FALSE;
    if (!GetJobW(pIniPort->hPrinter, pIniPort->JobId, 2, (LPBYTE)pJobInfo, cbNeeded, &cbNeeded)) {
        GlobalFree(pJobInfo);
        return FALSE;
    }

    KeepJobUser(pIniPort, pJobInfo->pUserName);
    wsprintfW(szTrace, TEXT("pJobInfo->TotalPages:%d \r"), pJobInfo->TotalPages);
    MonitorTrace(szTrace);
    wsprintfW(szTrace, TEXT("pJobInfo->PagesPrinted:%d \r"), pJobInfo->PagesPrinted);
    MonitorTrace(szTrace);

    if (pJobInfo->pDevMode != NULL) {
        pIniPort->Fax.dwYRes = (DWORD)(LONG)pJobInfo->pDevMode->dmYResolution;
    } else {
        pIniPort->Fax.dwYRes = FAX_DEFAULT_YRES;
    }
    bOpened = CreateJobFile(pIniPort, pJobInfo->pDocument, phFile);

    GlobalFree(pJobInfo);
    return bOpened;
}

// A job that the spooler starts without a printer name, as a spooler does
// that despools through its print processor: there is no printer to open
// and no job record to read. The document's name is the one of the
// DOC_INFO_1 of level 1 (none at any other level), and the resolution is
// that of a job without a DEVMODE. Nothing of the job calls the spooler.
static BOOL StartDocInfoFile(IniPort *pIniPort, DWORD Level, LPBYTE pDocInfo, HANDLE *phFile) {
    WCHAR szTrace[FORMAT_LINE_CHARS];
    LPCWSTR pDocument = NULL;

    if (Level == 1 && pDocInfo != NULL) pDocument = ((DOC_INFO_1W *)pDocInfo)->pDocName;
    pIniPort->Fax.dwYRes = FAX_DEFAULT_YRES;

    wsprintfW(szTrace, TEXT("No printer name: JobId:%d Level:%d, no printer opened \r"),
              pIniPort->JobId, Level);
    MonitorTrace(szTrace);
    if (pDocument != NULL) {
        wsprintfW(szTrace, TEXT("pDocInfo->pDocName:%s \r"), pDocument);
    } else {
        lstrcpyW(szTrace, TEXT("pDocInfo->pDocName:NULL \r"));
    }
    MonitorTrace(szTrace);
    wsprintfW(szTrace, TEXT("dwYRes:%d \r"), pIniPort->Fax.dwYRes);
    MonitorTrace(szTrace);

    return CreateJobFile(pIniPort, pDocument, phFile);
}

// The fields of the job: the file and page state, the coder's bits, the parse
// state, the output path's state and the collected line. bHalfSkip and
// dwRowsPos stay.
static void ClearJobFields(IniPort *pIniPort) {
    pIniPort->Fax.dwFilePos = 0;
    pIniPort->Fax.cPages = 0;
    pIniPort->Fax.dwNextIfdPos = 0;
    pIniPort->Fax.dwStripBytesPos = 0;
    pIniPort->Fax.cbStrip = 0;
    pIniPort->Fax.dwYRes = 0;
    pIniPort->Fax.dwWidth = 0;
    pIniPort->Fax.cLines = 0;
    pIniPort->Fax.dwWidthPos = 0;
    pIniPort->Fax.cBitsPending = 0;
    pIniPort->Fax.bBitAcc = 0;
    ResetStreamParser(pIniPort);
    pIniPort->cbLine = 0;
    // Raster that an earlier job collected after its last coded line (a job
    // cancelled in the middle of a line) is not this job's: the first line
    // code of this job's first page would code it.
    memset(pIniPort->LineBuffer, 0, sizeof(pIniPort->LineBuffer));
    pIniPort->cbLineDirty = 0;
    pIniPort->bCapture = FALSE;
    pIniPort->bTimeName = TRUE;
    pIniPort->dwAnnounceError = 0;
    pIniPort->bAnnounced = FALSE;
    pIniPort->bInPage = FALSE;
    pIniPort->szJobUser[0] = 0;
    FaxOutStart(&pIniPort->Out);
}

BOOL WINAPI StartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level,
                         LPBYTE pDocInfo) {
    IniPort *pIniPort = (IniPort *)hPort;
    HANDLE hFile = INVALID_HANDLE_VALUE;
    BOOL bOpened = FALSE;

    MonitorTrace(TEXT("In StartDocPort"));
    if (pIniPort == NULL) return FailWith(ERROR_INVALID_PARAMETER);
    if (IsDocumentOpen(pIniPort)) return TRUE;

    pIniPort->hPrinter = NULL;
    pIniPort->pPrinterName = NULL;
    ClearJobFields(pIniPort);

    if (pPrinterName == NULL || pPrinterName[0] == 0) {
        pIniPort->JobId = JobId;
        bOpened = StartDocInfoFile(pIniPort, Level, pDocInfo, &hFile);
    } else {
        pIniPort->pPrinterName = AllocStringCopy(pPrinterName);
        if (pIniPort->pPrinterName != NULL &&
            OpenPrinterW(pIniPort->pPrinterName, &pIniPort->hPrinter, NULL)) {
            pIniPort->JobId = JobId;
            bOpened = StartFaxFile(pIniPort, &hFile);
        }
    }

    if (bOpened) {
        // hFile is shared with OpenPort's device check as Status is.
        EnterMonitorLock();
        pIniPort->hFile = hFile;
        pIniPort->Status |= PORT_INDOC;
        LeaveMonitorLock();
        WriteTiffHeader(&pIniPort->Fax, &pIniPort->Out, pIniPort->hFile);
        FaxOutFlush(&pIniPort->Out, pIniPort->hFile);
        return TRUE;
    }

    // The start failed: release what it took.
    ReleaseJobPrinter(pIniPort);
    return FALSE;
}
