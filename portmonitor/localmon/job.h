// The print job: its start, the writes of its stream and its end.
#pragma once

#include "records.h"

BOOL WINAPI StartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level,
                         LPBYTE pDocInfo);
BOOL WINAPI WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
BOOL WINAPI EndDocPort(HANDLE hPort);
// The stream's End doc: announces the fax (its group file, the keys, the event).
void EndFaxDocument(IniPort *pIniPort);
