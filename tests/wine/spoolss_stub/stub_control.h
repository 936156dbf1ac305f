// Controls of the stand-in spoolss.dll that the Wine suite puts beside
// qvmon.dll: they script what the spooler's services answer and read back the
// calls the monitor made. The host program links against the stand-in, so
// loading the host proves that this spoolss.dll, not Wine's, is in the process.
#pragma once

#include <windows.h>

// The stand-in defines QV_SPOOLSS_STUB; the host imports the controls.
#ifdef QV_SPOOLSS_STUB
#define STUB_API
#else
#define STUB_API __declspec(dllimport)
#endif

extern "C" {

// Forgets every scripted answer and the call record: OpenPrinterW succeeds,
// the job has no document name and a DEVMODE with dmYResolution 196, the port
// list is empty and EnumPortsW behaves normally.
STUB_API void StubReset(void);

// The job that GetJobW (level 2) describes. pDocument NULL: no document name.
// bDevMode FALSE: pDevMode is NULL.
STUB_API void StubSetJob(LPCWSTR pDocument, BOOL bDevMode, SHORT dmYResolution, DWORD TotalPages,
                         DWORD PagesPrinted);

// OpenPrinterW fails with dwError when it is not 0.
STUB_API void StubSetOpenPrinterError(DWORD dwError);

// The spooler's port list: names separated by '\n' ("" for none).
STUB_API void StubSetPorts(LPCWSTR pNames);

// EnumPortsW fails with dwError, whatever the buffer, when it is not 0.
STUB_API void StubSetEnumPortsError(DWORD dwError);

// The calls made since the last reset, one line each, e.g.
//   OpenPrinterW "Fax" / GetJobW 7 2 0 / SetJobW 7 0 3 / ClosePrinter /
//   RevertToPrinterSelf / ImpersonatePrinterClient / EnumPortsW 1 0
// Copies at most cch characters with the terminator and returns the length
// of the whole record.
STUB_API DWORD StubCallRecord(LPWSTR pBuffer, DWORD cch);

}  // extern "C"

// The handle values the stand-in hands out.
#define STUB_PRINTER_HANDLE ((HANDLE)(ULONG_PTR)0x51A0)
#define STUB_TOKEN_HANDLE ((HANDLE)(ULONG_PTR)0x7E40)
