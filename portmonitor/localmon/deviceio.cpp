// Device pass-through: reading back is refused; device control and read
// timeouts reach the device behind a port that the open redirected.
#include "deviceio.h"

#include "records.h"
#include "results.h"
#include "trace.h"

static BOOL HasOpenDevice(const IniPort *pIniPort) {
    return pIniPort != NULL && (pIniPort->Status & PORT_DOSDEV) != 0 && pIniPort->hFile != NULL &&
           pIniPort->hFile != INVALID_HANDLE_VALUE;
}

BOOL WINAPI LcmReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
    UNREFERENCED_PARAMETER(hPort);
    UNREFERENCED_PARAMETER(pBuffer);
    UNREFERENCED_PARAMETER(cbBuffer);
    UNREFERENCED_PARAMETER(pcbRead);
    MonitorTrace(TEXT("LcmReadPort"));

    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL WINAPI LcmGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName,
                                      LPWSTR lpInBuffer, DWORD cbInBuffer, LPWSTR lpOutBuffer,
                                      DWORD cbOutBuffer, LPDWORD lpcbReturned) {
    IniPort *pIniPort = (IniPort *)hPort;

    UNREFERENCED_PARAMETER(pValueName);
    MonitorTrace(TEXT("LcmGetPrinterDataFromPort"));

    // Requests by value name (ControlID 0) are not served.
    if (ControlID != 0 && HasOpenDevice(pIniPort))
        return DeviceIoControl(pIniPort->hFile, ControlID, lpInBuffer, cbInBuffer, lpOutBuffer,
                               cbOutBuffer, lpcbReturned, NULL);

    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL WINAPI LcmSetPortTimeOuts(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved) {
    IniPort *pIniPort = (IniPort *)hPort;
    COMMTIMEOUTS cto;

    MonitorTrace(TEXT("LcmSetPortTimeOuts"));
    if (reserved != 0) return FALSE;
    if (pIniPort == NULL || lpCTO == NULL || (pIniPort->Status & PORT_DOSDEV) == 0)
        return FailWith(ERROR_INVALID_PARAMETER);

    if (!GetCommTimeouts(pIniPort->hFile, &cto)) return FALSE;
    // Only the read timeouts that a port client may set are taken over.
    cto.ReadTotalTimeoutConstant = lpCTO->ReadTotalTimeoutConstant;
    cto.ReadIntervalTimeout = lpCTO->ReadIntervalTimeout;
    return SetCommTimeouts(pIniPort->hFile, &cto);
}
