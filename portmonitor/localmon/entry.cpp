// The library's entry: process attach keeps the module handle and makes the
// monitor lock, which lives until the library is unloaded.
#include "localmon.h"

HINSTANCE hInst = NULL;

// Guards the port list and the transceive list. Made at process attach and
// never deleted.
static CRITICAL_SECTION MonitorLock;

extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE hModule, DWORD dwReason, LPVOID lpRes) {
    UNREFERENCED_PARAMETER(lpRes);
    MonitorTrace(TEXT("Load Lib"));
    if (dwReason == DLL_PROCESS_ATTACH) {
        LocalMonInit(hModule);
        DisableThreadLibraryCalls(hModule);
    }
    return TRUE;
}

BOOL LocalMonInit(HINSTANCE hModule) {
    hInst = hModule;
    MonitorTrace(TEXT("LocalMonInit"));
    InitializeCriticalSection(&MonitorLock);
    return TRUE;
}

void EnterMonitorLock(void) { EnterCriticalSection(&MonitorLock); }

void LeaveMonitorLock(void) { LeaveCriticalSection(&MonitorLock); }
