// Opening and closing the port: OpenPort looks the port up, runs the DOS
// device check and hands out the port record as the port handle;
// LcmClosePort releases what the check left in the record.
#include "openport.h"

#include "dosdevice.h"
#include "lock.h"
#include "portlist.h"
#include "records.h"
#include "results.h"
#include "strutil.h"
#include "trace.h"

BOOL WINAPI OpenPort(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle) {
    IniLocalMon *pIniLocalMon = (IniLocalMon *)hMonitor;
    IniPort *pIniPort;
    BOOL bResult = FALSE;

    MonitorTrace(TEXT("In OpenPort"));
    if (pIniLocalMon == NULL || pHandle == NULL) return FailWith(ERROR_INVALID_PARAMETER);
    EnterMonitorLock();

    if (pName != NULL && IS_FILE_PORT(pName)) {
        // This monitor has no file port.
        SetLastError(ERROR_INVALID_NAME);
    } else if ((pIniPort = FindPortEntry(pIniLocalMon->pIniPort, pName)) != NULL &&
               ((pIniPort->Status & PORT_INDOC) || ValidateDosDevicePort(pIniPort))) {
        // While a document is open, hFile is the job's output file: the check
        // would replace or close it, so an open then hands out the record as
        // it is.
        if (!(pIniPort->Status & PORT_INDOC) && pIniPort->hFile != INVALID_HANDLE_VALUE) {
            // The check proved the redirected device opens; it is not kept
            // open, and its second name goes again. PORT_DOSDEV stays.
            CloseHandle(pIniPort->hFile);
            pIniPort->hFile = INVALID_HANDLE_VALUE;
            RemoveNonspooledDevice(pIniPort);
        }
        InterlockedIncrement(&pIniPort->cOpens);
        *pHandle = (HANDLE)pIniPort;
        bResult = TRUE;
    }

    LeaveMonitorLock();
    return bResult;
}

BOOL WINAPI LcmClosePort(HANDLE hPort) {
    IniPort *pIniPort = (IniPort *)hPort;
    LONG cOpens;

    MonitorTrace(TEXT("LcmClosePort"));
    if (pIniPort == NULL) return FailWith(ERROR_INVALID_PARAMETER);
    // pDeviceName is replaced by the device check of an OpenPort on another
    // handle of the port, under the monitor lock.
    EnterMonitorLock();
    if (pIniPort->pDeviceName != NULL) GlobalFree(pIniPort->pDeviceName);
    pIniPort->pDeviceName = NULL;
    LeaveMonitorLock();

    // One handle fewer, never below none.
    do {
        cOpens = InterlockedCompareExchange(&pIniPort->cOpens, 0, 0);
        if (cOpens <= 0) break;
    } while (InterlockedCompareExchange(&pIniPort->cOpens, cOpens - 1, cOpens) != cOpens);
    return TRUE;
}
