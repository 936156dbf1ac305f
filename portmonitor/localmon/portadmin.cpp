// Port administration: the existence and validity checks, and adding and
// deleting the port through the transceive commands and AddPortEx, with
// section "ports" of win.ini kept in step with the port list.
#include "portadmin.h"

#include "lock.h"
#include "memutil.h"
#include "portlist.h"
#include "records.h"
#include "results.h"
#include "strutil.h"
#include "trace.h"
#include "xcv.h"

#define PORTS_SECTION TEXT(QV_PORTS_SECTION)

typedef BOOL(WINAPI *PFN_ENUMPORTSW)(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf,
                                     LPDWORD pcbNeeded, LPDWORD pcReturned);

// The spooler's enumeration entry, found on first use and kept.
static HMODULE hSpoolssDll = NULL;
static PFN_ENUMPORTSW pfnSpoolssEnumPorts = NULL;

// Fills the two globals if they are not yet filled; the address, or NULL
// with the reason in *pdwError. Runs under the monitor lock so that a
// thread never sees the library loaded while another one is still looking
// up its export or releasing it again after a failed lookup.
static PFN_ENUMPORTSW GetSpoolerEnumPorts(PDWORD pdwError) {
    PFN_ENUMPORTSW pfn;

    EnterMonitorLock();
    if (hSpoolssDll == NULL) {
        hSpoolssDll = LoadLibraryW(TEXT("SPOOLSS.DLL"));
        if (hSpoolssDll == NULL) {
            *pdwError = LastErrorOr(ERROR_INVALID_FUNCTION);
        } else {
            pfnSpoolssEnumPorts =
                (PFN_ENUMPORTSW)(void (*)(void))GetProcAddress(hSpoolssDll, "EnumPortsW");
            if (pfnSpoolssEnumPorts == NULL) {
                *pdwError = LastErrorOr(ERROR_INVALID_FUNCTION);
                FreeLibrary(hSpoolssDll);
                hSpoolssDll = NULL;
            }
        }
    }
    pfn = pfnSpoolssEnumPorts;
    LeaveMonitorLock();
    return pfn;
}

BOOL SpoolerPortExists(LPWSTR pszServer, LPCWSTR pszPortName, PDWORD pdwError) {
    PFN_ENUMPORTSW pfnEnumPorts;
    PORT_INFO_1W *pPorts;
    DWORD cbNeeded = 0;
    DWORD cReturned = 0;
    BOOL bFound;

    *pdwError = ERROR_SUCCESS;
    pfnEnumPorts = GetSpoolerEnumPorts(pdwError);
    if (pfnEnumPorts == NULL) return FALSE;

    // Any failure of the enumeration itself counts the name as present.
    if (pfnEnumPorts(pszServer, 1, NULL, 0, &cbNeeded, &cReturned)) return FALSE;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return TRUE;

    pPorts = (PORT_INFO_1W *)AllocZeroed(cbNeeded);
    if (pPorts == NULL) return TRUE;
    if (!pfnEnumPorts(pszServer, 1, (LPBYTE)pPorts, cbNeeded, &cbNeeded, &cReturned)) {
        GlobalFree(pPorts);
        return TRUE;
    }

    // No more entries than the block can hold, whatever count came back.
    if (cReturned > cbNeeded / sizeof(PORT_INFO_1W))
        cReturned = cbNeeded / (DWORD)sizeof(PORT_INFO_1W);
    bFound = FALSE;
    for (DWORD i = 0; i < cReturned; i++) {
        if (pPorts[i].pName != NULL && IsSameNameNoCase(pPorts[i].pName, pszPortName))
            bFound = TRUE;
    }
    GlobalFree(pPorts);
    return bFound;
}

static HANDLE OpenExistingForWriting(LPCWSTR pszPortName) {
    return CreateFileW(pszPortName, GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

static BOOL ValidatePortName(LPCWSTR pszPortName) {
    HANDLE hFile;

    if (IS_COM_PORT(pszPortName) || IS_LPT_PORT(pszPortName) || IS_FILE_PORT(pszPortName)) {
        MonitorTrace(pszPortName);
        MonitorTrace(TEXT("IS_LPT_PORT||IS_FILE_PORT||IS_COM_PORT"));
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }

    hFile = OpenExistingForWriting(pszPortName);
    if (hFile == INVALID_HANDLE_VALUE) {
        // The probe file is made only where none exists, and it is gone
        // again when it is closed: the probe deletes no file but its own. A
        // file that someone made since the first try is judged as the first
        // try judges one.
        hFile = CreateFileW(pszPortName, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_NEW,
                            FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_NORMAL, NULL);
        if (hFile == INVALID_HANDLE_VALUE) {
            if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
                return FALSE;
            hFile = OpenExistingForWriting(pszPortName);
            if (hFile == INVALID_HANDLE_VALUE) return FALSE;
        }
    }
    CloseHandle(hFile);
    return TRUE;
}

// Creates the port record and its key in "ports" under the monitor lock;
// on a failed write the new record goes again. ERROR_SUCCESS or the reason.
static DWORD CreatePortWithKey(IniLocalMon *pIniLocalMon, LPCWSTR pszPortName) {
    IniPort *pIniPort;
    DWORD dwError = ERROR_SUCCESS;

    EnterMonitorLock();
    pIniPort = LcmCreatePortEntry(pIniLocalMon, pszPortName);
    if (pIniPort == NULL) {
        dwError = LastErrorOr(ERROR_INVALID_FUNCTION);
    } else if (!WriteProfileStringW(PORTS_SECTION, pszPortName, TEXT(""))) {
        dwError = LastErrorOr(ERROR_INVALID_FUNCTION);
        // Exactly this record goes, not an older one of the same name; it
        // may be one that a handle still refers to, so it is retired again.
        RetirePortEntry(pIniLocalMon, pIniPort);
    }
    LeaveMonitorLock();
    return dwError;
}

// A port record is in use while a port handle refers to it or a document is
// open on it.
static BOOL IsPortInUse(IniPort *pIniPort) {
    return InterlockedCompareExchange(&pIniPort->cOpens, 0, 0) > 0 ||
           (pIniPort->Status & PORT_INDOC) != 0;
}

DWORD DoPortExists(PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData, DWORD cbOutputData,
                   PDWORD pcbOutputNeeded, IniXcvPort *pIniXcvPort) {
    DWORD dwError;
    BOOL bExists;

    UNREFERENCED_PARAMETER(pIniXcvPort);
    MonitorTrace(TEXT("DoPortExists"));

    if (!HasOutputRoom((DWORD)sizeof(DWORD), cbOutputData, pcbOutputNeeded))
        return ERROR_INSUFFICIENT_BUFFER;
    if (!IsStringInput(pInputData, cbInputData)) return ERROR_INVALID_PARAMETER;

    bExists = SpoolerPortExists(NULL, (LPCWSTR)pInputData, &dwError);
    if (dwError == ERROR_SUCCESS) *(DWORD *)pOutputData = bExists ? 1 : 0;
    return dwError;
}

DWORD DoPortIsValid(PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData, DWORD cbOutputData,
                    PDWORD pcbOutputNeeded, IniXcvPort *pIniXcvPort) {
    UNREFERENCED_PARAMETER(pOutputData);
    UNREFERENCED_PARAMETER(cbOutputData);
    UNREFERENCED_PARAMETER(pcbOutputNeeded);
    UNREFERENCED_PARAMETER(pIniXcvPort);
    MonitorTrace(TEXT("DoPortIsValid"));

    if (!IsStringInput(pInputData, cbInputData)) return ERROR_INVALID_PARAMETER;
    if (!ValidatePortName((LPCWSTR)pInputData)) return LastErrorOr(ERROR_INVALID_FUNCTION);
    return ERROR_SUCCESS;
}

DWORD DoAddPort(PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData, DWORD cbOutputData,
                PDWORD pcbOutputNeeded, IniXcvPort *pIniXcvPort) {
    LPCWSTR pszPortName = (LPCWSTR)pInputData;
    DWORD dwError;

    UNREFERENCED_PARAMETER(pOutputData);
    UNREFERENCED_PARAMETER(cbOutputData);
    UNREFERENCED_PARAMETER(pcbOutputNeeded);
    MonitorTrace(TEXT("DoAddPort"));

    dwError = CheckChangeCommand(pIniXcvPort, pInputData, cbInputData);
    if (dwError != ERROR_SUCCESS) return dwError;

    if (SpoolerPortExists(NULL, pszPortName, &dwError)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return ERROR_ALREADY_EXISTS;
    }
    if (dwError != ERROR_SUCCESS) return dwError;

    return CreatePortWithKey(pIniXcvPort->pIniLocalMon, pszPortName);
}

DWORD DoDeletePort(PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData, DWORD cbOutputData,
                   PDWORD pcbOutputNeeded, IniXcvPort *pIniXcvPort) {
    LPCWSTR pszPortName = (LPCWSTR)pInputData;
    IniLocalMon *pIniLocalMon = pIniXcvPort->pIniLocalMon;
    IniPort *pIniPort;
    DWORD dwResult;

    UNREFERENCED_PARAMETER(pOutputData);
    UNREFERENCED_PARAMETER(cbOutputData);
    UNREFERENCED_PARAMETER(pcbOutputNeeded);

    dwResult = CheckChangeCommand(pIniXcvPort, pInputData, cbInputData);
    if (dwResult != ERROR_SUCCESS) return dwResult;

    EnterMonitorLock();
    // The first record of that name. It stays while a handle or a job is
    // known to refer to it; once deleted it leaves the list but not memory.
    pIniPort = FindPortEntry(pIniLocalMon->pIniPort, pszPortName);
    if (pIniPort == NULL) {
        dwResult = ERROR_FILE_NOT_FOUND;
    } else if (IsPortInUse(pIniPort)) {
        dwResult = ERROR_BUSY;
    } else {
        RetirePortEntry(pIniLocalMon, pIniPort);
        WriteProfileStringW(PORTS_SECTION, pszPortName, NULL);
        dwResult = ERROR_SUCCESS;
    }
    LeaveMonitorLock();
    return dwResult;
}

BOOL WINAPI LcmAddPortEx(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE lpBuffer,
                         LPWSTR lpMonitorName) {
    LPCWSTR pszPortName;
    DWORD dwError;

    UNREFERENCED_PARAMETER(lpMonitorName);
    MonitorTrace(TEXT("LcmAddPortEx"));

    if (Level != 1 && Level != (DWORD)-1) return FailWith(ERROR_INVALID_LEVEL);
    // Both record forms begin with the port name's pointer.
    if (lpBuffer == NULL || ((PORT_INFO_1W *)lpBuffer)->pName == NULL || hMonitor == NULL)
        return FailWith(ERROR_INVALID_PARAMETER);
    pszPortName = ((PORT_INFO_1W *)lpBuffer)->pName;

    if (SpoolerPortExists(pName, pszPortName, &dwError)) return FailWith(ERROR_INVALID_PARAMETER);
    if (dwError != ERROR_SUCCESS) return FailWith(dwError);

    dwError = CreatePortWithKey((IniLocalMon *)hMonitor, pszPortName);
    if (dwError != ERROR_SUCCESS) return FailWith(dwError);
    return TRUE;
}
