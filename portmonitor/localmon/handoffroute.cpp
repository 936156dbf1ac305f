// The "HandOffRoute" setting: a REG_DWORD value of the monitor's registry key
// (HKLM\SYSTEM\CurrentControlSet\Control\Print\Monitors\<monitor>), read once
// when the monitor starts. For diagnostics and tests: it makes the window
// hand-off go through the hand-off helper wherever the monitor runs, into
// the job's user's session (1) or into the monitor process's own session
// (2). Missing, or any other value: the monitor's session decides.
//
// The spooler's registry functions (MONITORINIT's pMonitorReg) read the
// monitor's key where the spooler keeps it; a spooler that gives none, or
// whose functions do not answer (Wine's answer ERROR_CALL_NOT_IMPLEMENTED),
// leaves the monitor to read the key under the name it gives itself
// (text 507).
#include "handoff.h"

#include "entry.h"
#include "records.h"
#include "strutil.h"

#define IDS_MONITOR_NAME 507
#define MONITORS_KEY TEXT(QV_MONITORS_KEY)
#define HANDOFF_ROUTE_VALUE TEXT(QV_HANDOFF_ROUTE_VALUE)

// The value read from the key, when it is a DWORD.
static DWORD RouteOf(LONG lResult, DWORD dwType, DWORD cbData, DWORD dwValue) {
    if (lResult != ERROR_SUCCESS || dwType != REG_DWORD || cbData != sizeof(DWORD))
        return HANDOFF_ROUTE_AUTO;
    if (dwValue != HANDOFF_ROUTE_USER_SESSION && dwValue != HANDOFF_ROUTE_OWN_SESSION)
        return HANDOFF_ROUTE_AUTO;
    return dwValue;
}

static DWORD ReadRouteFromRegistry(void) {
    WCHAR szKey[MAX_PATH];
    WCHAR szName[MAX_PATH];
    HKEY hKey = NULL;
    DWORD dwType = 0;
    DWORD dwValue = 0;
    DWORD cbData = sizeof(dwValue);
    LONG lResult;

    if (LoadStringW(hInst, IDS_MONITOR_NAME, szName, MAX_PATH) <= 0) return HANDOFF_ROUTE_AUTO;
    if (ConcatStringsBounded(szKey, MAX_PATH, MONITORS_KEY, szName, (LPCWSTR)NULL) != 0)
        return HANDOFF_ROUTE_AUTO;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, szKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return HANDOFF_ROUTE_AUTO;
    lResult = RegQueryValueExW(hKey, HANDOFF_ROUTE_VALUE, NULL, &dwType, (LPBYTE)&dwValue, &cbData);
    RegCloseKey(hKey);
    return RouteOf(lResult, dwType, cbData, dwValue);
}

DWORD ReadHandOffRoute(PMONITORINIT pMonitorInit) {
    PMONITORREG pReg = pMonitorInit->pMonitorReg;
    DWORD dwType = 0;
    DWORD dwValue = 0;
    DWORD cbData = sizeof(dwValue);
    LONG lResult;

    if (pReg == NULL || pReg->cbSize < sizeof(MONITORREG) || pReg->fpQueryValue == NULL)
        return ReadRouteFromRegistry();
    lResult = pReg->fpQueryValue(pMonitorInit->hckRegistryRoot, HANDOFF_ROUTE_VALUE, &dwType,
                                 (PBYTE)&dwValue, &cbData, pMonitorInit->hSpooler);
    if (lResult == ERROR_SUCCESS || lResult == ERROR_FILE_NOT_FOUND)
        return RouteOf(lResult, dwType, cbData, dwValue);
    return ReadRouteFromRegistry();
}
