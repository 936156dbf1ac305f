// The module's only way to the monitor: a transceive handle from the spooler
// (OpenPrinterW on ",XcvPort NAME" or ",XcvMonitor NAME" with the administer
// right) and the monitor's named commands through XcvDataW.
#include "qvmui.h"

BOOL IsUsableName(PCWSTR pszName) {
    if (pszName == NULL || pszName[0] == 0) return FALSE;
    for (int i = 0; i <= UI_NAME_MAX; i++) {
        if (pszName[i] == 0) return TRUE;
    }
    return FALSE;
}

BOOL IsUsableServer(PCWSTR pszServer) {
    return pszServer == NULL || pszServer[0] == 0 || IsUsableName(pszServer);
}

DWORD XcvOpen(PCWSTR pszServer, BOOL bMonitor, PCWSTR pszName, HANDLE *phXcv) {
    // "\\server\" + ",XcvMonitor " + name: both names are bounded.
    WCHAR szObject[2 * UI_NAME_MAX + 32];
    PRINTER_DEFAULTSW Defaults = {NULL, NULL, SERVER_ACCESS_ADMINISTER};
    PCWSTR pszKind = bMonitor ? L",XcvMonitor " : L",XcvPort ";

    *phXcv = NULL;
    if (!IsUsableName(pszName) || !IsUsableServer(pszServer)) return ERROR_INVALID_PARAMETER;
    szObject[0] = 0;
    if (pszServer != NULL && pszServer[0] != 0) {
        lstrcpyW(szObject, pszServer);
        lstrcatW(szObject, L"\\");
    }
    lstrcatW(szObject, pszKind);
    lstrcatW(szObject, pszName);

    if (!OpenPrinterW(szObject, phXcv, &Defaults)) {
        *phXcv = NULL;
        return UiLastError();
    }
    return ERROR_SUCCESS;
}

void XcvClose(HANDLE hXcv) {
    if (hXcv != NULL) ClosePrinter(hXcv);
}

DWORD XcvCommand(HANDLE hXcv, PCWSTR pszCommand, PCWSTR pszInput, PDWORD pdwOutput) {
    DWORD dwOutput = 0;
    DWORD cbNeeded = 0;
    DWORD dwStatus = ERROR_SUCCESS;
    DWORD cbInput = 0;

    if (pszInput != NULL) cbInput = ((DWORD)lstrlenW(pszInput) + 1) * (DWORD)sizeof(WCHAR);
    if (!XcvDataW(hXcv, pszCommand, (PBYTE)pszInput, cbInput,
                  pdwOutput != NULL ? (PBYTE)&dwOutput : NULL,
                  pdwOutput != NULL ? (DWORD)sizeof(dwOutput) : 0, &cbNeeded, &dwStatus))
        return UiLastError();
    if (dwStatus == ERROR_SUCCESS && pdwOutput != NULL) *pdwOutput = dwOutput;
    return dwStatus;
}
