// WritePort: the spooler hands over the driver's stream buffer by buffer.
// The call traces the buffer, parses it under the fault guard and reports
// the whole buffer as taken (a call without a port handle is refused).
#include "faultguard.h"
#include "fax/faxfile.h"

BOOL WINAPI WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
    IniPort *pIniPort = (IniPort *)hPort;
    WCHAR szTrace[FORMAT_LINE_CHARS];
    FAULT_GUARD Guard;

    wsprintfW(szTrace, TEXT("WritePort(%08x, %08x, %d)"), (DWORD)(ULONG_PTR)hPort,
              (DWORD)(ULONG_PTR)pBuffer, cbBuf);
    MonitorTrace(szTrace);
    MonitorTrace(TEXT("In WritePort"));
    wsprintfW(szTrace, TEXT("pBuffer:%d cbBuf:%d \r"), (INT)(LONG_PTR)pBuffer, cbBuf);
    MonitorTrace(szTrace);

    // Without a port there is nothing to parse into, nor an output to flush.
    if (pIniPort == NULL) {
        if (pcbWritten != NULL) *pcbWritten = 0;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    if (FaultGuardEnter(&Guard) && __builtin_setjmp(Guard.JumpBuffer) != 0) {
        // A fault inside the region: the rest of the buffer is lost, the port
        // keeps the state it had reached.
        MonitorTrace(TEXT("Error in write port."));
    } else {
        MonitorTrace(szTrace);
        ParseStream(pIniPort, pBuffer, cbBuf);
    }
    FaultGuardLeave(&Guard);

    FaxOutFlush(pIniPort);
    if (pcbWritten != NULL) *pcbWritten = cbBuf;
    return TRUE;
}
