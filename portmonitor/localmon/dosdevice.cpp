// The DOS device check of OpenPort: when the port's name is also a DOS
// device name, the real device behind it gets a second name,
// "NONSPOOLED_" + the port name, and must open through it.
#include "dosdevice.h"

#include "memutil.h"
#include "records.h"
#include "strutil.h"
#include "trace.h"

#define DEVICE_NAME_CHARS 260  // buffers of device names and paths
#define DEVICE_LIST_CHARS 520  // the target list of a DOS device

// The port name without its trailing colon after pszPrefix, into pszName
// (DEVICE_NAME_CHARS); 0 or ConcatStringsBounded's error.
static DWORD PortNameAfter(LPCWSTR pszPrefix, const IniPort *pIniPort, LPWSTR pszName) {
    DWORD dwError =
        ConcatStringsBounded(pszName, DEVICE_NAME_CHARS, pszPrefix, pIniPort->pName, (LPCWSTR)NULL);
    StripTrailingColon(pszName);
    return dwError;
}

// The device's second name, "NONSPOOLED_" + the port name without its colon.
static DWORD NonspooledName(const IniPort *pIniPort, LPWSTR pszName) {
    return PortNameAfter(TEXT("NONSPOOLED_"), pIniPort, pszName);
}

// The first target that is not the spooler's pipe for the port; at the end
// of the list, the empty string.
static LPCWSTR FirstDeviceTarget(LPCWSTR pszTargets, LPCWSTR pszPipeName) {
    while (*pszTargets != 0 && IsSameNameNoCase(pszTargets, pszPipeName))
        pszTargets += lstrlenW(pszTargets) + 1;
    return pszTargets;
}

// Gives the real device its second name, as the spooler's own definition,
// not the client's: nothing between the two calls on the token returns
// early.
static void DefineNonspooledName(LPCWSTR pszNonspooled, LPCWSTR pszTarget) {
    HANDLE hToken = RevertToPrinterSelf();

    DefineDosDeviceW(DDD_REMOVE_DEFINITION, pszNonspooled, NULL);
    DefineDosDeviceW(DDD_RAW_TARGET_PATH, pszNonspooled, pszTarget);

    ImpersonatePrinterClient(hToken);
}

// Opens the device through its second name into hFile. On failure the
// second name goes again and CreateFileW's reason stands.
static BOOL OpenNonspooledDevice(IniPort *pIniPort, LPCWSTR pszNonspooled) {
    WCHAR szDevicePath[DEVICE_NAME_CHARS];

    ConcatStringsBounded(szDevicePath, DEVICE_NAME_CHARS, TEXT("\\\\.\\"), pszNonspooled,
                         (LPCWSTR)NULL);
    pIniPort->hFile =
        CreateFileW(szDevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                    FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, NULL);
    if (pIniPort->hFile == INVALID_HANDLE_VALUE) {
        DWORD dwError = GetLastError();
        RemoveNonspooledDevice(pIniPort);
        SetLastError(dwError);
        return FALSE;
    }
    pIniPort->Status |= PORT_DOSDEV;
    SetEndOfFile(pIniPort->hFile);
    return TRUE;
}

enum DEVICE_LOOKUP { LOOKUP_FAILED, LOOKUP_NO_DEVICE, LOOKUP_DEVICE };

// Whether the port's name, without its colon, is a DOS device; the targets
// of one go to pszTargets (DEVICE_LIST_CHARS). A list that does not fit
// counts as no device.
static DEVICE_LOOKUP LookUpPortDevice(const IniPort *pIniPort, LPWSTR pszTargets) {
    WCHAR szDeviceName[DEVICE_NAME_CHARS];

    if (ConcatStringsBounded(szDeviceName, DEVICE_NAME_CHARS, pIniPort->pName, (LPCWSTR)NULL) != 0)
        return LOOKUP_FAILED;
    MonitorTrace(TEXT("ValidateDosDevicePort"));
    MonitorTrace(szDeviceName);
    MonitorTrace(pIniPort->pName);
    StripTrailingColon(szDeviceName);

    if (QueryDosDeviceW(szDeviceName, pszTargets, DEVICE_LIST_CHARS) != 0) return LOOKUP_DEVICE;
    MonitorTrace(TEXT("bRet = TRUE"));
    return LOOKUP_NO_DEVICE;
}

BOOL ValidateDosDevicePort(IniPort *pIniPort) {
    WCHAR szTargets[DEVICE_LIST_CHARS];
    WCHAR szPipeName[DEVICE_NAME_CHARS];
    WCHAR szNonspooled[DEVICE_NAME_CHARS];
    LPWSTR pszFirstTarget;
    BOOL bValid;

    switch (LookUpPortDevice(pIniPort, szTargets)) {
    case LOOKUP_FAILED:
        return FALSE;
    case LOOKUP_NO_DEVICE:
        return TRUE;  // nothing to redirect
    case LOOKUP_DEVICE:
        break;
    }

    // From here on one exit: the record keeps the copy of the first target
    // when the device opens, else it is freed.
    pszFirstTarget = AllocStringCopy(szTargets);
    bValid = pszFirstTarget != NULL &&
             PortNameAfter(TEXT("\\Device\\NamedPipe\\Spooler\\"), pIniPort, szPipeName) == 0;
    if (bValid) {
        // It fits: the pipe's name is the longer one.
        NonspooledName(pIniPort, szNonspooled);
        DefineNonspooledName(szNonspooled, FirstDeviceTarget(szTargets, szPipeName));
        bValid = OpenNonspooledDevice(pIniPort, szNonspooled);
    }

    if (bValid) {
        if (pIniPort->pDeviceName != NULL) GlobalFree(pIniPort->pDeviceName);
        pIniPort->pDeviceName = pszFirstTarget;
    } else if (pszFirstTarget != NULL) {
        GlobalFree(pszFirstTarget);
    }
    return bValid;
}

BOOL RemoveNonspooledDevice(IniPort *pIniPort) {
    WCHAR szNonspooled[DEVICE_NAME_CHARS];

    if (NonspooledName(pIniPort, szNonspooled) != 0) return FALSE;
    return DefineDosDeviceW(DDD_REMOVE_DEFINITION, szNonspooled, NULL);
}
