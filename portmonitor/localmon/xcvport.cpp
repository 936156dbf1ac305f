// The transceive channel: handle records and their list, and the dispatcher
// that hands a named command to its handler.
#include "xcv.h"

#include "entry.h"
#include "lists.h"
#include "lock.h"
#include "records.h"
#include "strutil.h"
#include "trace.h"

struct XcvCommand {
    LPCWSTR pszName;
    XCV_HANDLER pfnHandler;
};

// Searched in this order; the row with a NULL name ends the table.
static const XcvCommand XcvCommands[] = {
    {TEXT(QV_CMD_MONITOR_UI), GetMonitorUI},
    {TEXT(QV_CMD_CONFIGURE_OK), DoConfigureLPTPortCommandOK},
    {TEXT(QV_CMD_ADD_PORT), DoAddPort},
    {TEXT(QV_CMD_DELETE_PORT), DoDeletePort},
    {TEXT(QV_CMD_PORT_EXISTS), DoPortExists},
    {TEXT(QV_CMD_PORT_IS_VALID), DoPortIsValid},
    {TEXT(QV_CMD_GET_TIMEOUT), DoGetTransmissionRetryTimeout},
    {TEXT(QV_CMD_SET_COMM_CONFIG), DoSetDefaultCommConfig},
    {TEXT(QV_CMD_GET_COMM_CONFIG), DoGetDefaultCommConfig},
    {NULL, NULL},
};

BOOL IsStringInput(PBYTE pInputData, DWORD cbInputData) {
    if (pInputData == NULL) return FALSE;
    // Whole UTF-16 units only; an odd last byte belongs to none.
    for (DWORD i = 0; i + 1 < cbInputData; i += 2) {
        if (pInputData[i] == 0 && pInputData[i + 1] == 0) return TRUE;
    }
    return FALSE;
}

DWORD CheckChangeCommand(const IniXcvPort *pIniXcvPort, PBYTE pInputData, DWORD cbInputData) {
    if (!HasAdministerRight(pIniXcvPort)) return ERROR_ACCESS_DENIED;
    if (!IsStringInput(pInputData, cbInputData)) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

IniXcvPort *CreateXcvPortEntry(IniLocalMon *pIniLocalMon, LPCWSTR pszName,
                               ACCESS_MASK GrantedAccess) {
    MonitorTrace(TEXT("CreateXcvPortEntry"));
    MonitorTrace(pszName);

    IniXcvPort *pIniXcvPort = AllocNamedRecord<IniXcvPort>(XCV_SIGNATURE, pszName);
    if (pIniXcvPort == NULL) return NULL;
    pIniXcvPort->GrantedAccess = GrantedAccess;
    pIniXcvPort->pIniLocalMon = pIniLocalMon;

    AppendToList(&pIniLocalMon->pIniXcvPort, pIniXcvPort);
    return pIniXcvPort;
}

// The record is found by its address in the lists of the started monitors,
// and read only once found there: a handle that was closed already, or was
// never opened, is not touched. The caller holds the monitor lock.
BOOL DeleteXcvPortEntry(IniXcvPort *pIniXcvPort) {
    MonitorTrace(TEXT("DeleteXcvPortEntry"));
    for (IniLocalMon *pIniLocalMon = pIniLocalMonList; pIniLocalMon != NULL;
         pIniLocalMon = pIniLocalMon->pNext) {
        if (UnlinkFromList(&pIniLocalMon->pIniXcvPort, pIniXcvPort)) {
            GlobalFree(pIniXcvPort);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL WINAPI XcvOpenPort(HANDLE hMonitor, LPCWSTR pszObject, ACCESS_MASK GrantedAccess,
                        PHANDLE phXcv) {
    IniXcvPort *pIniXcvPort;

    if (phXcv == NULL || hMonitor == NULL || pszObject == NULL) {
        if (phXcv != NULL) *phXcv = NULL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    EnterMonitorLock();
    pIniXcvPort = CreateXcvPortEntry((IniLocalMon *)hMonitor, pszObject, GrantedAccess);
    LeaveMonitorLock();

    *phXcv = (HANDLE)pIniXcvPort;
    return pIniXcvPort != NULL;
}

BOOL WINAPI XcvClosePort(HANDLE hXcv) {
    if (hXcv == NULL) return TRUE;
    EnterMonitorLock();
    DeleteXcvPortEntry((IniXcvPort *)hXcv);
    LeaveMonitorLock();
    return TRUE;
}

DWORD WINAPI LcmXcvDataPort(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                            PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded) {
    DWORD cbUnused = 0;

    MonitorTrace(TEXT("LcmXcvDataPort"));
    if (pszDataName == NULL || hXcv == NULL) return ERROR_INVALID_PARAMETER;
    MonitorTrace(pszDataName);

    // A missing output buffer holds nothing; a missing needed-size slot
    // receives the size nowhere.
    if (pOutputData == NULL) cbOutputData = 0;
    if (pcbOutputNeeded == NULL) pcbOutputNeeded = &cbUnused;

    // A command name matches only as written (IsSameName).
    for (const XcvCommand *pCommand = XcvCommands; pCommand->pszName != NULL; pCommand++) {
        if (IsSameName(pCommand->pszName, pszDataName))
            return pCommand->pfnHandler(pInputData, cbInputData, pOutputData, cbOutputData,
                                        pcbOutputNeeded, (IniXcvPort *)hXcv);
    }
    return ERROR_INVALID_PARAMETER;
}
