// The transceive channel: its handles, its command table and the rules its
// commands share, with the commands of port administration.
#pragma once

#include "records.h"

BOOL WINAPI XcvOpenPort(HANDLE hMonitor, LPCWSTR pszObject, ACCESS_MASK GrantedAccess,
                        PHANDLE phXcv);
DWORD WINAPI LcmXcvDataPort(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                            PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded);
BOOL WINAPI XcvClosePort(HANDLE hXcv);
IniXcvPort *CreateXcvPortEntry(IniLocalMon *pIniLocalMon, LPCWSTR pszName,
                               ACCESS_MASK GrantedAccess);
BOOL DeleteXcvPortEntry(IniXcvPort *pIniXcvPort);

typedef DWORD (*XCV_HANDLER)(PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                             DWORD cbOutputData, PDWORD pcbOutputNeeded, IniXcvPort *pIniXcvPort);
DWORD GetMonitorUI(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);
DWORD DoConfigureLPTPortCommandOK(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);
DWORD DoGetTransmissionRetryTimeout(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);
DWORD DoSetDefaultCommConfig(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);
DWORD DoGetDefaultCommConfig(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);
DWORD DoPortExists(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);
DWORD DoPortIsValid(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);
DWORD DoAddPort(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);
DWORD DoDeletePort(PBYTE, DWORD, PBYTE, DWORD, PDWORD, IniXcvPort *);

// TRUE when a command's input is a UTF-16 string terminated within cbInputData bytes.
BOOL IsStringInput(PBYTE pInputData, DWORD cbInputData);

// A transceive handle may change the monitor's settings and ports only when
// the spooler opened it with the administer right.
inline BOOL HasAdministerRight(const IniXcvPort *pIniXcvPort) {
    return (pIniXcvPort->GrantedAccess & SERVER_ACCESS_ADMINISTER) != 0;
}

// A command of the transceive channel that changes something checks the
// administer right first and then that its input is a terminated string:
// ERROR_SUCCESS, or the code the command returns.
DWORD CheckChangeCommand(const IniXcvPort *pIniXcvPort, PBYTE pInputData, DWORD cbInputData);

// A command's output of cbNeeded bytes: the size goes to *pcbOutputNeeded,
// and TRUE when it fits in cbOutputData.
inline BOOL HasOutputRoom(DWORD cbNeeded, DWORD cbOutputData, PDWORD pcbOutputNeeded) {
    *pcbOutputNeeded = cbNeeded;
    return cbOutputData >= cbNeeded;
}
