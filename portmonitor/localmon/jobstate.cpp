// The state a job's start and its end share (jobstate.h).
#include "jobstate.h"

#include "lock.h"
#include "records.h"

BOOL IsDocumentOpen(IniPort *pIniPort) {
    EnterMonitorLock();
    BOOL bInDoc = (pIniPort->Status & PORT_INDOC) != 0;
    LeaveMonitorLock();
    return bInDoc;
}

void ReleaseJobPrinter(IniPort *pIniPort) {
    if (pIniPort->hPrinter != NULL) {
        ClosePrinter(pIniPort->hPrinter);
        pIniPort->hPrinter = NULL;
    }
    if (pIniPort->pPrinterName != NULL) {
        GlobalFree(pIniPort->pPrinterName);
        pIniPort->pPrinterName = NULL;
    }
}

void GroupFileName(LPCWSTR pszTiff, LPWSTR pszGroup) {
    lstrcpynW(pszGroup, pszTiff, MAX_PATH);
    int cch = lstrlenW(pszGroup);
    if (cch >= 3) lstrcpyW(pszGroup + cch - 3, TEXT("fax"));
}
