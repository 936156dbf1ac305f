// The loader's entry for qvmon.dll. The C runtime's start-up code runs first
// (it prepares the statically linked runtimes) and then calls DllMain, which
// hands every notification to the monitor's DllEntryPoint unchanged. Only the
// Windows build compiles this file; the native build calls DllEntryPoint itself.
#include <windows.h>

extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE hModule, DWORD dwReason, LPVOID lpRes);

extern "C" BOOL WINAPI DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID lpRes)
{
    return DllEntryPoint(hModule, dwReason, lpRes);
}
