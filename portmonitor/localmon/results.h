// How the monitor's routines report a failure.
#pragma once

#include "sysapi.h"

// A call failed: its error code, never 0. A call that failed without setting
// one reports dwFallback.
inline DWORD LastErrorOr(DWORD dwFallback) {
    DWORD dwError = GetLastError();
    return dwError != ERROR_SUCCESS ? dwError : dwFallback;
}

// An entry point fails: FALSE, with dwError as the thread's error code.
inline BOOL FailWith(DWORD dwError) {
    SetLastError(dwError);
    return FALSE;
}
