// The window hand-off's outcome as the monitor reports it: a trace of the
// failure, and EndDocPort's result. Both routes of the hand-off end here,
// the monitor's own and the helper's.
#include "handoff.h"

#include "clientwindow.h"
#include "trace.h"

static const char szThisFile[] = "clientresult.cpp";

BOOL ClientWindowResult(DWORD dwOutcome, DWORD dwError) {
    switch (dwOutcome) {
    case CLIENT_SENT:
    case CLIENT_NONE:  // no client configured: nothing is sent
        return TRUE;
    case CLIENT_NOT_STARTED:
        TraceError(TEXT("CreateProcess Failed."), dwError, __LINE__, szThisFile);
        return FALSE;
    case CLIENT_NOT_IDLE:
        TraceError(TEXT("WaitForInputIdle Failed."), dwError, __LINE__, szThisFile);
        return FALSE;
    case CLIENT_NO_WINDOW:
        TraceError(TEXT("Cann't Find Client Window!"), dwError, __LINE__, szThisFile);
        return FALSE;
    default:  // CLIENT_NOT_TAKEN
        TraceError(TEXT("SendMessageTimeout Failed."), dwError, __LINE__, szThisFile);
        SetLastError(dwError);
        return FALSE;
    }
}
