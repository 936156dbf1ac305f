// The settings commands of the transceive channel: the UI module's name, the
// transmission retry timeout, and the communication defaults of a device.
//
// Every handler checks, in this order: the administer right (changing
// commands), the needed size against the output (commands with output), and
// then its input against cbInputData; only then does it act.
#include "xcv.h"

#include "memutil.h"
#include "records.h"
#include "results.h"
#include "trace.h"

#define MONITOR_UI_NAME TEXT(QV_UI_FILE)
#define RETRY_TIMEOUT_SECTION TEXT(QV_RETRY_TIMEOUT_SECTION)
#define RETRY_TIMEOUT_KEY TEXT(QV_RETRY_TIMEOUT_KEY)
#define RETRY_TIMEOUT_DEFAULT 45

DWORD GetMonitorUI(PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData, DWORD cbOutputData,
                   PDWORD pcbOutputNeeded, IniXcvPort *pIniXcvPort) {
    LPCWSTR pszName = MONITOR_UI_NAME;
    DWORD cb = ((DWORD)lstrlenW(pszName) + 1) * (DWORD)sizeof(WCHAR);

    UNREFERENCED_PARAMETER(pInputData);
    UNREFERENCED_PARAMETER(cbInputData);
    UNREFERENCED_PARAMETER(pIniXcvPort);
    MonitorTrace(TEXT("GetMonitorUI"));

    if (!HasOutputRoom(cb, cbOutputData, pcbOutputNeeded)) return ERROR_INSUFFICIENT_BUFFER;
    lstrcpyW((LPWSTR)pOutputData, pszName);
    return ERROR_SUCCESS;
}

DWORD DoConfigureLPTPortCommandOK(PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                                  DWORD cbOutputData, PDWORD pcbOutputNeeded,
                                  IniXcvPort *pIniXcvPort) {
    UNREFERENCED_PARAMETER(pOutputData);
    UNREFERENCED_PARAMETER(cbOutputData);
    UNREFERENCED_PARAMETER(pcbOutputNeeded);

    DWORD dwError = CheckChangeCommand(pIniXcvPort, pInputData, cbInputData);
    if (dwError != ERROR_SUCCESS) return dwError;
    if (!WriteProfileStringW(RETRY_TIMEOUT_SECTION, RETRY_TIMEOUT_KEY, (LPCWSTR)pInputData))
        return LastErrorOr(ERROR_INVALID_FUNCTION);
    return ERROR_SUCCESS;
}

DWORD DoGetTransmissionRetryTimeout(PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                                    DWORD cbOutputData, PDWORD pcbOutputNeeded,
                                    IniXcvPort *pIniXcvPort) {
    UNREFERENCED_PARAMETER(pInputData);
    UNREFERENCED_PARAMETER(cbInputData);
    UNREFERENCED_PARAMETER(pIniXcvPort);

    if (!HasOutputRoom((DWORD)sizeof(DWORD), cbOutputData, pcbOutputNeeded))
        return ERROR_INSUFFICIENT_BUFFER;
    *(DWORD *)pOutputData =
        (DWORD)GetProfileIntW(RETRY_TIMEOUT_SECTION, RETRY_TIMEOUT_KEY, RETRY_TIMEOUT_DEFAULT);
    return ERROR_SUCCESS;
}

DWORD DoSetDefaultCommConfig(PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                             DWORD cbOutputData, PDWORD pcbOutputNeeded, IniXcvPort *pIniXcvPort) {
    LPCOMMCONFIG pCommConfig = (LPCOMMCONFIG)pInputData;
    LPWSTR pszDevice = NULL;
    DWORD cchName;
    DWORD dwError = ERROR_SUCCESS;

    UNREFERENCED_PARAMETER(pOutputData);
    UNREFERENCED_PARAMETER(cbOutputData);
    UNREFERENCED_PARAMETER(pcbOutputNeeded);

    if (!HasAdministerRight(pIniXcvPort)) return ERROR_ACCESS_DENIED;
    // The record must be whole, and hold all the bytes it says it has.
    if (pInputData == NULL || cbInputData < sizeof(COMMCONFIG) || cbInputData < pCommConfig->dwSize)
        return ERROR_INVALID_PARAMETER;

    // The device is the one the handle was opened for: its name without the
    // trailing colon. A name without one names no device.
    cchName = (DWORD)lstrlenW(pIniXcvPort->pName);
    if (cchName > 0 && pIniXcvPort->pName[cchName - 1] == ':') {
        pszDevice = AllocStringCopy(pIniXcvPort->pName);
        if (pszDevice == NULL) return LastErrorOr(ERROR_INVALID_FUNCTION);
        pszDevice[cchName - 1] = 0;
    }

    if (!SetDefaultCommConfigW(pszDevice, pCommConfig, pCommConfig->dwSize))
        dwError = LastErrorOr(ERROR_INVALID_FUNCTION);

    if (pszDevice != NULL) GlobalFree(pszDevice);
    return dwError;
}

DWORD DoGetDefaultCommConfig(PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                             DWORD cbOutputData, PDWORD pcbOutputNeeded, IniXcvPort *pIniXcvPort) {
    LPCOMMCONFIG pCommConfig = (LPCOMMCONFIG)pOutputData;

    UNREFERENCED_PARAMETER(pIniXcvPort);

    if (cbOutputData < sizeof(COMMCONFIG)) return ERROR_INSUFFICIENT_BUFFER;
    if (!IsStringInput(pInputData, cbInputData)) return ERROR_INVALID_PARAMETER;

    pCommConfig->dwProviderSubType = PST_RS232;
    *pcbOutputNeeded = cbOutputData;
    if (!GetDefaultCommConfigW((LPCWSTR)pInputData, pCommConfig, pcbOutputNeeded))
        return LastErrorOr(ERROR_INVALID_FUNCTION);
    return ERROR_SUCCESS;
}
