// Opening and closing the port.
#pragma once

#include "records.h"

BOOL WINAPI OpenPort(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle);
BOOL WINAPI LcmClosePort(HANDLE hPort);
