// Whether anyone can read the debugger output: a debugger attached to the
// process, or a debug-output listener running (the DBWIN_BUFFER protocol
// that system-wide debug viewers speak). Without either the system's
// OutputDebugStringW still costs microseconds a call, and a job makes tens of
// thousands of traces, so the monitor then neither formats nor sends them.
//
// A debugger is asked on every call (the process's own flag, no kernel call).
// A listener is looked for at most once a second: the answer is kept with
// the tick count at which it was found, and a listener that starts in the
// middle of a job gets the traces from at most a second later on. A kernel
// debugger is not looked for.
#include "trace.h"

#define TRACE_RECHECK_MS 1000

// The tick count of the last look, and its answer (0 none, 1 a listener).
// Both are read and written whole; two threads that look at once both store
// a fresh answer.
static LONG volatile lListenerCheckedAt;
static LONG volatile lListenerPresent;
static LONG volatile lListenerChecked;  // 0 until the first look

// What the system's OutputDebugStringW itself looks for: the listener's
// 4096-byte mapping "DBWIN_BUFFER", in the namespace of the process's session
// (for a service in session 0 that is the global one). A mapping that this
// process may not open is there all the same.
static BOOL IsListenerRunning(void) {
    HANDLE hMapping = OpenFileMappingW(FILE_MAP_READ, FALSE, TEXT("DBWIN_BUFFER"));
    if (hMapping != NULL) {
        CloseHandle(hMapping);
        return TRUE;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;
}

static LONG ReadWhole(LONG volatile *plValue) { return InterlockedCompareExchange(plValue, 0, 0); }

BOOL IsTraceReaderPresent(void) {
    if (IsDebuggerPresent()) return TRUE;

    DWORD dwNow = GetTickCount();
    if (ReadWhole(&lListenerChecked) &&
        dwNow - (DWORD)ReadWhole(&lListenerCheckedAt) < TRACE_RECHECK_MS) {
        return ReadWhole(&lListenerPresent) != 0;
    }

    // The look may change the thread's last error; the entry points leave
    // their reason there.
    DWORD dwError = GetLastError();
    BOOL bPresent = IsListenerRunning();
    SetLastError(dwError);
    InterlockedExchange(&lListenerPresent, bPresent ? 1 : 0);
    InterlockedExchange(&lListenerCheckedAt, (LONG)dwNow);
    InterlockedExchange(&lListenerChecked, 1);
    return bPresent;
}
