// The DOS device check of OpenPort: when the port's name is also a DOS
// device name, the real device behind it gets a second name,
// "NONSPOOLED_" + the port name, and must open through it.
#include "localmon.h"

#define DEVICE_NAME_CHARS 260  // buffers of device names and paths
#define DEVICE_LIST_CHARS 520  // the target list of a DOS device

BOOL ValidateDosDevicePort(IniPort *pIniPort) {
    WCHAR szDeviceName[DEVICE_NAME_CHARS];
    WCHAR szTargets[DEVICE_LIST_CHARS];
    WCHAR szPipeName[DEVICE_NAME_CHARS];
    WCHAR szNonspooled[DEVICE_NAME_CHARS];
    WCHAR szDevicePath[DEVICE_NAME_CHARS];
    LPWSTR pszFirstTarget;
    LPWSTR pszTarget;
    HANDLE hToken;

    if (ConcatStringsBounded(szDeviceName, DEVICE_NAME_CHARS, pIniPort->pName, (LPCWSTR)NULL) != 0)
        return FALSE;

    MonitorTrace(TEXT("ValidateDosDevicePort"));
    MonitorTrace(szDeviceName);
    MonitorTrace(pIniPort->pName);
    StripTrailingColon(szDeviceName);

    if (QueryDosDeviceW(szDeviceName, szTargets, DEVICE_LIST_CHARS) == 0) {
        // No such DOS device (or a list that does not fit): nothing to redirect.
        MonitorTrace(TEXT("bRet = TRUE"));
        return TRUE;
    }

    pszFirstTarget = AllocStringCopy(szTargets);
    if (pszFirstTarget == NULL) return FALSE;

    if (ConcatStringsBounded(szPipeName, DEVICE_NAME_CHARS, TEXT("\\Device\\NamedPipe\\Spooler\\"),
                             pIniPort->pName, (LPCWSTR)NULL) != 0) {
        GlobalFree(pszFirstTarget);
        return FALSE;
    }
    StripTrailingColon(szPipeName);

    // The definitions are the spooler's own, not the client's: nothing
    // between here and ImpersonatePrinterClient returns early.
    hToken = RevertToPrinterSelf();

    // The first target that is not the spooler's pipe for the port; at the
    // end of the list that is the empty string.
    pszTarget = szTargets;
    while (*pszTarget != 0 && IsSameNameNoCase(pszTarget, szPipeName))
        pszTarget += lstrlenW(pszTarget) + 1;

    ConcatStringsBounded(szNonspooled, DEVICE_NAME_CHARS, TEXT("NONSPOOLED_"), pIniPort->pName,
                         (LPCWSTR)NULL);
    StripTrailingColon(szNonspooled);
    DefineDosDeviceW(DDD_REMOVE_DEFINITION, szNonspooled, NULL);
    DefineDosDeviceW(DDD_RAW_TARGET_PATH, szNonspooled, pszTarget);

    ImpersonatePrinterClient(hToken);

    ConcatStringsBounded(szDevicePath, DEVICE_NAME_CHARS, TEXT("\\\\.\\NONSPOOLED_"),
                         pIniPort->pName, (LPCWSTR)NULL);
    StripTrailingColon(szDevicePath);
    pIniPort->hFile =
        CreateFileW(szDevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                    FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, NULL);
    if (pIniPort->hFile == INVALID_HANDLE_VALUE) {
        DWORD dwError = GetLastError();
        RemoveNonspooledDevice(pIniPort);
        GlobalFree(pszFirstTarget);
        SetLastError(dwError);  // CreateFileW's reason stands
        return FALSE;
    }

    pIniPort->Status |= PORT_DOSDEV;
    SetEndOfFile(pIniPort->hFile);
    if (pIniPort->pDeviceName != NULL) GlobalFree(pIniPort->pDeviceName);
    pIniPort->pDeviceName = pszFirstTarget;
    return TRUE;
}

BOOL RemoveNonspooledDevice(IniPort *pIniPort) {
    WCHAR szNonspooled[DEVICE_NAME_CHARS];

    if (ConcatStringsBounded(szNonspooled, DEVICE_NAME_CHARS, TEXT("NONSPOOLED_"), pIniPort->pName,
                             (LPCWSTR)NULL) != 0)
        return FALSE;
    StripTrailingColon(szNonspooled);
    return DefineDosDeviceW(DDD_REMOVE_DEFINITION, szNonspooled, NULL);
}
