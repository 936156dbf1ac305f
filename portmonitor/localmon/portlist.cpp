// The port records and the port list that hangs off the monitor record. The
// caller of each routine holds the monitor lock.
#include "portlist.h"

#include "lists.h"
#include "records.h"
#include "strutil.h"
#include "trace.h"

// Makes the record of the one port this monitor serves, "KZPORT" exactly, and
// links it at the tail of the list. Other names are refused. A record that
// "DeletePort" retired is taken again before a new one is allocated: a handle
// that outlived its count may still refer to it, so it is never freed before
// shutdown, and taking it again keeps the memory of deleted ports to the
// records that were ever listed at once, however often the port is deleted
// and added. Such a handle then refers to the listed port, as a handle
// does.
IniPort *LcmCreatePortEntry(IniLocalMon *pIniLocalMon, LPCWSTR pName) {
    MonitorTrace(TEXT("LcmCreatePortEntry"));
    if (pName != NULL) MonitorTrace(pName);

    if (!IsSameName(pName, PORT_NAME)) {
        SetLastError(ERROR_INVALID_NAME);
        return NULL;
    }
    if (pIniLocalMon == NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }

    IniPort *pIniPort = pIniLocalMon->pRetiredPorts;
    if (pIniPort != NULL) {
        // The record keeps what its port had: its name, and the job of a
        // handle that outlived its count, if one is running on it.
        pIniLocalMon->pRetiredPorts = pIniPort->pNext;
        pIniPort->pNext = NULL;
    } else {
        pIniPort = AllocNamedRecord<IniPort>(IPO_SIGNATURE, pName);
        if (pIniPort == NULL) return NULL;
        pIniPort->pIniLocalMon = pIniLocalMon;
        pIniPort->hFile = INVALID_HANDLE_VALUE;
    }

    MonitorTrace(pIniPort->pName);

    if (pIniLocalMon->pIniPort != NULL) MonitorTrace(TEXT("if (pPort = pIniLocalMon->pIniPort) "));
    AppendToList(&pIniLocalMon->pIniPort, pIniPort);
    return pIniPort;
}

// The first record from pIniPort on whose name matches, ignoring case (and
// nothing else).
IniPort *FindPortEntry(IniPort *pIniPort, LPCWSTR pName) {
    if (pName == NULL) return NULL;
    for (; pIniPort != NULL; pIniPort = pIniPort->pNext) {
        if (IsSameNameNoCase(pIniPort->pName, pName)) return pIniPort;
    }
    return NULL;
}

void RetirePortEntry(IniLocalMon *pIniLocalMon, IniPort *pIniPort) {
    if (!UnlinkFromList(&pIniLocalMon->pIniPort, pIniPort)) return;
    pIniPort->pNext = pIniLocalMon->pRetiredPorts;
    pIniLocalMon->pRetiredPorts = pIniPort;
}

// Unlinks and frees the first record whose name matches, ignoring case. Only
// the record's block is freed.
BOOL RemovePortEntryByName(IniLocalMon *pIniLocalMon, LPCWSTR pName) {
    if (pIniLocalMon == NULL) return FALSE;
    IniPort *pIniPort = FindPortEntry(pIniLocalMon->pIniPort, pName);
    if (pIniPort == NULL || !UnlinkFromList(&pIniLocalMon->pIniPort, pIniPort)) return FALSE;
    GlobalFree(pIniPort);
    return TRUE;
}
