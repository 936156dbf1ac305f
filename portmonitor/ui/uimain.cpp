// qvmui.dll's entry and its one export: the table of the three port dialogs
// that the system's printer settings call for the monitor's port.
#include "qvmui.h"

HINSTANCE hUiInstance = NULL;

static MONITORUI UiTable = {
    sizeof(MONITORUI),
    AddPortUI,
    ConfigurePortUI,
    DeletePortUI,
};

extern "C" BOOL WINAPI DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID lpReserved) {
    UNREFERENCED_PARAMETER(lpReserved);
    if (dwReason == DLL_PROCESS_ATTACH) {
        hUiInstance = hModule;
        DisableThreadLibraryCalls(hModule);
    }
    return TRUE;
}

extern "C" PMONITORUI WINAPI InitializePrintMonitorUI(VOID) { return &UiTable; }
