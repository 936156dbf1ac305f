// WritePort: the spooler hands over the driver's stream buffer by buffer.
// The call traces the buffer, parses it under the fault guard and reports
// the whole buffer as taken (a call without a port handle is refused).
#include "faultguard.h"

// Parses the buffer under the fault guard, after tracing pszTrace again. The
// guard has a function of its own: the rest of WritePort need not keep its
// values in memory across every call, as code after a jump buffer must.
static void ParseGuarded(IniPort *pIniPort, LPBYTE pBuffer, DWORD cbBuf, LPCWSTR pszTrace) {
    FAULT_GUARD Guard;

    if (FaultGuardEnter(&Guard) && __builtin_setjmp(Guard.JumpBuffer) != 0) {
        // A fault inside the region: the rest of the buffer is lost, the port
        // keeps the state it had reached.
        MonitorTrace(TEXT("Error in write port."));
    } else {
        MonitorTrace(pszTrace);
        ParseStream(pIniPort, pBuffer, cbBuf);
    }
    FaultGuardLeave(&Guard);
}

BOOL WINAPI WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
    IniPort *pIniPort = (IniPort *)hPort;
    WCHAR szTrace[FORMAT_LINE_CHARS];

    // "WritePort(%08x, %08x, %d)" and "pBuffer:%d cbBuf:%d \r" of the
    // handle, the buffer and its size, as wsprintfW would make them: every
    // buffer of a job has them.
    LPWSTR pch = TraceText(szTrace, TEXT("WritePort("));
    pch = TraceHex8(pch, (DWORD)(ULONG_PTR)hPort);
    pch = TraceText(pch, TEXT(", "));
    pch = TraceHex8(pch, (DWORD)(ULONG_PTR)pBuffer);
    pch = TraceText(pch, TEXT(", "));
    pch = TraceDecimal(pch, (INT)cbBuf);
    pch = TraceText(pch, TEXT(")"));
    *pch = 0;
    MonitorTrace(szTrace);
    MonitorTrace(TEXT("In WritePort"));
    pch = TraceText(szTrace, TEXT("pBuffer:"));
    pch = TraceDecimal(pch, (INT)(LONG_PTR)pBuffer);
    pch = TraceText(pch, TEXT(" cbBuf:"));
    pch = TraceDecimal(pch, (INT)cbBuf);
    pch = TraceText(pch, TEXT(" \r"));
    *pch = 0;
    MonitorTrace(szTrace);

    // Without a port there is nothing to parse into, nor an output to flush.
    if (pIniPort == NULL) {
        if (pcbWritten != NULL) *pcbWritten = 0;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    ParseGuarded(pIniPort, pBuffer, cbBuf, szTrace);
    FaxOutFlush(&pIniPort->Out, pIniPort->hFile);
    if (pcbWritten != NULL) *pcbWritten = cbBuf;
    return TRUE;
}
