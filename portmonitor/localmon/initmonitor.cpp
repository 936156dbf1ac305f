// Starting and stopping the monitor: the one monitor record with its port,
// handed to the spooler together with the MONITOR2 table, and freed again.
#include "entry.h"

#include "handoff.h"
#include "lists.h"
#include "lock.h"
#include "memutil.h"
#include "portlist.h"
#include "records.h"
#include "trace.h"

IniLocalMon *pIniLocalMonList = NULL;

extern "C" LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT pMonitorInit, PHANDLE phMonitor) {
    MonitorTrace(TEXT("Start LocalMonInitializePrintMonitor2"));

    if (pMonitorInit == NULL || phMonitor == NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }

    // Only the local spooler is served.
    if (!pMonitorInit->bLocal) return NULL;

    MonitorTrace(TEXT("Start LocalMonInitializePrintMonitor2 bLocal = 1"));

    IniLocalMon *pIniLocalMon = (IniLocalMon *)AllocZeroed(sizeof(IniLocalMon));
    if (pIniLocalMon == NULL) return NULL;

    pIniLocalMon->dwSignature = ILM_SIGNATURE;
    pIniLocalMon->pMonitorInit = pMonitorInit;
    pIniLocalMon->dwHandOffRoute = ReadHandOffRoute(pMonitorInit);

    // Without memory for the port record the monitor still starts, with an
    // empty port list.
    EnterMonitorLock();
    LcmCreatePortEntry(pIniLocalMon, PORT_NAME);
    pIniLocalMon->pNext = pIniLocalMonList;
    pIniLocalMonList = pIniLocalMon;
    LeaveMonitorLock();

    *phMonitor = (HANDLE)pIniLocalMon;
    return (LPMONITOR2)&Monitor2;
}

VOID WINAPI LcmShutdown(HANDLE hMonitor) {
    MonitorTrace(TEXT("LcmShutdown"));

    IniLocalMon *pIniLocalMon = (IniLocalMon *)hMonitor;
    if (pIniLocalMon == NULL) return;

    // From now on no transceive handle is found in the monitor; those the
    // spooler left open go with it.
    EnterMonitorLock();
    UnlinkFromList(&pIniLocalMonList, pIniLocalMon);
    IniXcvPort *pIniXcvPort = pIniLocalMon->pIniXcvPort;
    pIniLocalMon->pIniXcvPort = NULL;
    LeaveMonitorLock();
    FreeList(pIniXcvPort);

    // Each record is one block; the strings and handles it refers to belong
    // to the operations that made them. The deleted ports' records go now.
    FreeList(pIniLocalMon->pIniPort);
    FreeList(pIniLocalMon->pRetiredPorts);
    GlobalFree(pIniLocalMon);
}
