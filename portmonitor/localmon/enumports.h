// Port enumeration at information levels 1 and 2.
#pragma once

#include "sysapi.h"

BOOL WINAPI LcmEnumPorts(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf,
                         LPDWORD pcbNeeded, LPDWORD pcReturned);
