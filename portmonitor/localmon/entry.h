// The library's entry, the monitor's start and end, and the table handed to
// the spooler.
#pragma once

#include "records.h"

extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE hModule, DWORD dwReason, LPVOID lpRes);
extern "C" LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT pMonitorInit, PHANDLE phMonitor);
BOOL LocalMonInit(HINSTANCE hModule);
VOID WINAPI LcmShutdown(HANDLE hMonitor);
extern HINSTANCE hInst;  // the library's module handle
// Every started monitor of the module, newest first, under the monitor lock:
// a transceive handle is looked up in their lists by its address alone.
extern IniLocalMon *pIniLocalMonList;
extern const MONITOR2 Monitor2;  // the table handed to the spooler
