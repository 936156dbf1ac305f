// The library's entry: process attach keeps the module handle, makes the
// monitor lock and takes the fault guard's TLS slot; when the library is
// unloaded (and the process goes on) detach gives back what attach took.
#include "entry.h"

#include "faultguard.h"
#include "lock.h"
#include "trace.h"

HINSTANCE hInst = NULL;

// Guards the port list and the transceive list. Made at process attach and
// deleted when the library is unloaded.
static CRITICAL_SECTION MonitorLock;

// Gives back what LocalMonInit took. Only for an unload: when the process
// ends (lpRes not NULL at process detach) other threads may have been ended
// anywhere, the lock held among them, and nothing is released.
static void LocalMonTerm(void) {
    FaultGuardDetach();
    DeleteCriticalSection(&MonitorLock);
}

extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE hModule, DWORD dwReason, LPVOID lpRes) {
    MonitorTrace(TEXT("Load Lib"));
    if (dwReason == DLL_PROCESS_ATTACH) {
        LocalMonInit(hModule);
        DisableThreadLibraryCalls(hModule);
    } else if (dwReason == DLL_PROCESS_DETACH && lpRes == NULL) {
        LocalMonTerm();
    }
    return TRUE;
}

BOOL LocalMonInit(HINSTANCE hModule) {
    hInst = hModule;
    MonitorTrace(TEXT("LocalMonInit"));
    InitializeCriticalSection(&MonitorLock);
    FaultGuardAttach();
    return TRUE;
}

void EnterMonitorLock(void) { EnterCriticalSection(&MonitorLock); }

void LeaveMonitorLock(void) { LeaveCriticalSection(&MonitorLock); }
