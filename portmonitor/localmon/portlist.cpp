// The port records and the port list that hangs off the monitor record. The
// caller of each routine holds the monitor lock.
#include "localmon.h"

// Makes the record of the one port this monitor serves, "KZPORT" exactly, and
// links it at the tail of the list. Other names are refused.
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

    DWORD cb = sizeof(IniPort) + (lstrlenW(pName) + 1) * sizeof(WCHAR);
    IniPort *pIniPort = (IniPort *)AllocZeroed(cb);
    if (pIniPort == NULL) return NULL;

    // The name is kept in the same block, behind the fixed fields.
    pIniPort->pName = (LPWSTR)((LPBYTE)pIniPort + sizeof(IniPort));
    lstrcpyW(pIniPort->pName, pName);
    pIniPort->cb = cb;
    pIniPort->pNext = NULL;
    pIniPort->pIniLocalMon = pIniLocalMon;
    pIniPort->dwSignature = IPO_SIGNATURE;
    pIniPort->hFile = INVALID_HANDLE_VALUE;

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

// Unlinks and frees the first record whose name matches, ignoring case. Only
// the record's block is freed.
BOOL RemovePortEntryByName(IniLocalMon *pIniLocalMon, LPCWSTR pName) {
    if (pIniLocalMon == NULL) return FALSE;
    IniPort *pIniPort = FindPortEntry(pIniLocalMon->pIniPort, pName);
    if (pIniPort == NULL || !UnlinkFromList(&pIniLocalMon->pIniPort, pIniPort)) return FALSE;
    GlobalFree(pIniPort);
    return TRUE;
}
