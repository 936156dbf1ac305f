// WritePort: the spooler hands over the driver's stream buffer by buffer.
// The call traces the buffer, parses it under the fault guard and reports
// the whole buffer as taken (a call without a port handle is refused).
#include "job.h"

#include "faultguard.h"
#include "records.h"
#include "stream.h"
#include "trace.h"

// Parses the buffer under the fault guard, after tracing pszTrace again (when
// it was made: NULL when nobody read the traces at the call's start). The
// guard has a function of its own: the rest of WritePort need not keep its
// values in memory across every call, as code after a jump buffer must.
static void ParseGuarded(IniPort *pIniPort, LPBYTE pBuffer, DWORD cbBuf, LPCWSTR pszTrace) {
    FAULT_GUARD Guard;

    if (FaultGuardEnter(&Guard) && __builtin_setjmp(Guard.JumpBuffer) != 0) {
        // A fault inside the region: the rest of the buffer is lost, the port
        // keeps the state it had reached.
        MonitorTrace(TEXT("Error in write port."));
    } else {
        if (pszTrace != NULL) MonitorTrace(pszTrace);
        ParseStream(pIniPort, pBuffer, cbBuf);
    }
    FaultGuardLeave(&Guard);
}

BOOL WINAPI WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
    IniPort *pIniPort = (IniPort *)hPort;
    WCHAR szTrace[FORMAT_LINE_CHARS];

    // The same line is traced again inside the guarded region; it is made
    // only when someone reads the traces.
    LPCWSTR pszTrace = NULL;
    if (IsTraceReaderPresent()) {
        wsprintfW(szTrace, TEXT("WritePort(%08x, %08x, %d)"), (DWORD)(ULONG_PTR)hPort,
                  (DWORD)(ULONG_PTR)pBuffer, cbBuf);
        MonitorTrace(szTrace);
        MonitorTrace(TEXT("In WritePort"));
        wsprintfW(szTrace, TEXT("pBuffer:%d cbBuf:%d \r"), (INT)(LONG_PTR)pBuffer, cbBuf);
        MonitorTrace(szTrace);
        pszTrace = szTrace;
    }

    // Without a port there is nothing to parse into, nor an output to flush.
    if (pIniPort == NULL) {
        if (pcbWritten != NULL) *pcbWritten = 0;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    ParseGuarded(pIniPort, pBuffer, cbBuf, pszTrace);
    FaxOutFlush(&pIniPort->Out, pIniPort->hFile);
    if (pcbWritten != NULL) *pcbWritten = cbBuf;
    return TRUE;
}
