// Port administration: adding and deleting the port, in the spooler's port
// list and in the monitor's.
#pragma once

#include "sysapi.h"

BOOL SpoolerPortExists(LPWSTR pszServer, LPCWSTR pszPortName, PDWORD pdwError);
BOOL WINAPI LcmAddPortEx(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE lpBuffer,
                         LPWSTR lpMonitorName);
