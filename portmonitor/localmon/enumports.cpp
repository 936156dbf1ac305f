// Port enumeration: the port list at information levels 1 and 2, entries
// from the start of the caller's buffer upwards, their strings from its end
// downwards.
#include <stddef.h>
#include <string.h>

#include "enumports.h"

#include "entry.h"
#include "lock.h"
#include "memutil.h"
#include "records.h"
#include "results.h"
#include "trace.h"

#define IDS_PORT_DESCRIPTION 500
#define IDS_MONITOR_NAME 507
#define PORT_TEXT_CHARS 521

// Byte offsets of the string fields of each entry, ended by (DWORD)-1.
static const DWORD PortInfo1Strings[] = {
    (DWORD)offsetof(PORT_INFO_1W, pName),
    (DWORD)-1,
};
// The order here must match the order in which CopyIniPortToPort fills its string array, because
// PackPortStrings pairs the two by index: port name, monitor name, description.
static const DWORD PortInfo2Strings[] = {
    (DWORD)offsetof(PORT_INFO_2W, pPortName),
    (DWORD)offsetof(PORT_INFO_2W, pMonitorName),
    (DWORD)offsetof(PORT_INFO_2W, pDescription),
    (DWORD)-1,
};

// Loads texts 507 and 500 into buffers of PORT_TEXT_CHARS characters; a text
// that cannot be loaded is empty.
static void LoadPortTexts(LPWSTR pszMonitorName, LPWSTR pszDescription) {
    if (LoadStringW(hInst, IDS_MONITOR_NAME, pszMonitorName, PORT_TEXT_CHARS) <= 0)
        pszMonitorName[0] = 0;
    if (LoadStringW(hInst, IDS_PORT_DESCRIPTION, pszDescription, PORT_TEXT_CHARS) <= 0)
        pszDescription[0] = 0;
    MonitorTrace(pszMonitorName);
    MonitorTrace(pszDescription);
}

static DWORD GetPortSize(IniPort *pIniPort, DWORD Level) {
    WCHAR szMonitorName[PORT_TEXT_CHARS];
    WCHAR szDescription[PORT_TEXT_CHARS];
    DWORD cchName;

    MonitorTrace(TEXT("GetPortSize"));
    cchName = (DWORD)lstrlenW(pIniPort->pName) + 1;
    switch (Level) {
    case 1:
        return (DWORD)sizeof(PORT_INFO_1W) + cchName * (DWORD)sizeof(WCHAR);
    case 2:
        LoadPortTexts(szMonitorName, szDescription);
        return (DWORD)sizeof(PORT_INFO_2W) +
               (cchName + (DWORD)lstrlenW(szMonitorName) + 1 + (DWORD)lstrlenW(szDescription) + 1) *
                   (DWORD)sizeof(WCHAR);
    default:
        return 0;
    }
}

// The caller's buffer may lie at any address, so the entries in it may be
// misaligned: every field is stored byte by byte.
static void StoreField(LPBYTE pField, const void *pValue, size_t cbValue) {
    memcpy(pField, pValue, cbValue);
}

static LPBYTE PackPortStrings(LPWSTR *pSource, LPBYTE pDest, const DWORD *pOffsets, LPBYTE pEnd) {
    for (DWORD i = 0; pOffsets[i] != (DWORD)-1; i++) {
        LPBYTE pField = pDest + pOffsets[i];
        LPWSTR pString = NULL;
        LPCWSTR pszSource = pSource[i];
        if (pszSource == NULL) {
            StoreField(pField, &pString, sizeof(pString));
            continue;
        }
        DWORD cb = ((DWORD)lstrlenW(pszSource) + 1) * (DWORD)sizeof(WCHAR);
        pEnd -= cb;
        // Byte by byte: the caller's buffer end need not be aligned for WCHAR.
        const BYTE *pbSource = (const BYTE *)pszSource;
        for (DWORD j = 0; j < cb; j++) pEnd[j] = pbSource[j];
        pString = (LPWSTR)pEnd;
        StoreField(pField, &pString, sizeof(pString));
    }
    return pEnd;
}

static LPBYTE CopyIniPortToPort(IniPort *pIniPort, DWORD Level, LPBYTE pPortInfo, LPBYTE pEnd) {
    WCHAR szMonitorName[PORT_TEXT_CHARS];
    WCHAR szDescription[PORT_TEXT_CHARS];
    const DWORD *pOffsets;
    DWORD cStrings;
    LPWSTR *pStrings;

    MonitorTrace(TEXT("CopyIniPortToPort"));
    if (Level == 1) {
        pOffsets = PortInfo1Strings;
        cStrings = 1;
    } else {
        pOffsets = PortInfo2Strings;
        cStrings = 3;
    }

    pStrings = (LPWSTR *)AllocZeroed(cStrings * (DWORD)sizeof(LPWSTR));
    if (pStrings == NULL) return NULL;

    pStrings[0] = pIniPort->pName;
    if (Level == 2) {
        const DWORD fPortType = PORT_TYPE_WRITE;
        const DWORD Reserved = 0;
        LoadPortTexts(szMonitorName, szDescription);
        pStrings[1] = szMonitorName;
        pStrings[2] = szDescription;
        StoreField(pPortInfo + offsetof(PORT_INFO_2W, fPortType), &fPortType, sizeof(fPortType));
        StoreField(pPortInfo + offsetof(PORT_INFO_2W, Reserved), &Reserved, sizeof(Reserved));
    }

    pEnd = PackPortStrings(pStrings, pPortInfo, pOffsets, pEnd);
    GlobalFree(pStrings);
    return pEnd;
}

BOOL WINAPI LcmEnumPorts(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf,
                         LPDWORD pcbNeeded, LPDWORD pcReturned) {
    IniLocalMon *pIniLocalMon = (IniLocalMon *)hMonitor;
    IniPort *pIniPort;
    DWORD cbNeeded = 0;
    DWORD dwError = ERROR_SUCCESS;

    UNREFERENCED_PARAMETER(pName);
    MonitorTrace(TEXT("LcmEnumPorts"));
    if (pIniLocalMon == NULL || pcbNeeded == NULL || pcReturned == NULL)
        return FailWith(ERROR_INVALID_PARAMETER);
    // A missing buffer holds nothing, whatever size comes with it.
    if (pPorts == NULL) cbBuf = 0;

    // The lock spans both passes. If a port were added between sizing and copying, the entries
    // could outgrow the buffer just checked.
    EnterMonitorLock();

    for (pIniPort = pIniLocalMon->pIniPort; pIniPort != NULL; pIniPort = pIniPort->pNext)
        cbNeeded += GetPortSize(pIniPort, Level);
    *pcbNeeded = cbNeeded;

    // The needed size is already stored here, so the caller can retry with a larger buffer;
    // *pcReturned stays untouched on this path.
    if (cbNeeded > cbBuf) {
        dwError = ERROR_INSUFFICIENT_BUFFER;
    } else {
        LPBYTE pEnd = pPorts + cbBuf;
        *pcReturned = 0;
        for (pIniPort = pIniLocalMon->pIniPort; pIniPort != NULL; pIniPort = pIniPort->pNext) {
            if (Level != 1 && Level != 2) {
                dwError = ERROR_INVALID_LEVEL;
                break;
            }
            pEnd = CopyIniPortToPort(pIniPort, Level, pPorts, pEnd);
            if (pEnd == NULL) {
                // The code is taken at once and kept in dwError, so leaving the lock cannot
                // replace it before FailWith sets it.
                dwError = LastErrorOr(ERROR_NOT_ENOUGH_MEMORY);
                break;
            }
            // Entries grow upwards by the fixed size only, while pEnd moves down; any spare bytes
            // stay between them.
            pPorts += (Level == 1) ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
            (*pcReturned)++;
        }
    }

    LeaveMonitorLock();

    if (dwError != ERROR_SUCCESS) return FailWith(dwError);
    return TRUE;
}
