// DllMain of qvmon.dll, which does nothing. The loader's entry is the C
// runtime's start-up code: it prepares the statically linked runtimes and
// then calls the monitor's DllEntryPoint itself (a DLL that defines a function
// of that name gets it called for every notification), and after it DllMain.
// DllMain must therefore not hand the notification to DllEntryPoint again,
// or every notification would reach it twice. Only the Windows build
// compiles this file; the native build calls DllEntryPoint itself.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID lpRes) {
    (void)hModule;
    (void)dwReason;
    (void)lpRes;
    return TRUE;
}
