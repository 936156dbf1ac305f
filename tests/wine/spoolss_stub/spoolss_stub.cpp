// A stand-in for spoolss.dll, the spooler's router, for the Wine suite. Wine
// has no spooler job to give a monitor loaded outside its spooler, so the host
// program runs qvmon.dll with this library beside it: it answers the spooler
// services the monitor calls from a script the host sets, and records every
// call so that the host can read back what the monitor asked for.
#include <windows.h>
#include <winspool.h>
#include <winsplp.h>

#include <cstring>
#include <string>
#include <vector>

#include "stub_control.h"

namespace {

struct Script {
    bool bHasDocument = false;
    std::wstring document;
    bool bDevMode = true;
    SHORT dmYResolution = 196;
    DWORD TotalPages = 0;
    DWORD PagesPrinted = 0;
    DWORD dwOpenPrinterError = 0;
    std::vector<std::wstring> ports;
    DWORD dwEnumPortsError = 0;
    std::wstring record;
};

// Guards pScript and all it points to; each exported function takes it for its whole body.
CRITICAL_SECTION csStub;
Script *pScript;

// The constructor runs while the library is being loaded, before a caller can reach an export, so
// the functions use the lock and pScript without checking them.
struct Init {
    Init() {
        InitializeCriticalSection(&csStub);
        pScript = new Script;
    }
} init;

// Leaves the critical section on every return path, including the early failures. Copying is ruled
// out because a copy would leave it a second time.
class Locked {
public:
    Locked() { EnterCriticalSection(&csStub); }
    ~Locked() { LeaveCriticalSection(&csStub); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

// The caller must hold the lock. Each call becomes one line ended by a newline, which is what lets
// the host split the record.
void Record(const std::wstring &line) {
    pScript->record += line;
    pScript->record += L'\n';
}

std::wstring Num(unsigned long long v) { return std::to_wstring(v); }

// Places a string at the tail of [pBase, *pEnd) and returns its address.
LPWSTR PackString(const std::wstring &s, LPBYTE *pEnd) {
    // The size includes the null: "LPT1:" takes 12 bytes. Nothing is checked here, so the caller
    // must have made sure of the room. *pEnd moves down, and the next string goes below this one.
    DWORD cb = static_cast<DWORD>((s.size() + 1) * sizeof(WCHAR));
    *pEnd -= cb;
    std::memcpy(*pEnd, s.c_str(), cb);
    return reinterpret_cast<LPWSTR>(*pEnd);
}

}  // namespace

// ------------------------------------------------------------ spooler services

extern "C" WINBOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter,
                                       LPPRINTER_DEFAULTSW pDefault) {
    Locked lock;
    // Recorded before the scripted error is looked at, so failed attempts can be read back too.
    Record(L"OpenPrinterW \"" + std::wstring(pPrinterName ? pPrinterName : L"(null)") + L"\"" +
           (pDefault ? L" defaults" : L""));
    if (pScript->dwOpenPrinterError) {
        SetLastError(pScript->dwOpenPrinterError);
        return FALSE;
    }
    if (phPrinter) *phPrinter = STUB_PRINTER_HANDLE;
    return TRUE;
}

extern "C" WINBOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob,
                                  DWORD cbBuf, LPDWORD pcbNeeded) {
    Locked lock;
    Record(L"GetJobW " + Num(JobId) + L" " + Num(Level) + L" " + Num(cbBuf));
    if (hPrinter != STUB_PRINTER_HANDLE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (Level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    const Script &s = *pScript;
    // The block is laid out as JOB_INFO_2W, then the DEVMODEW if there is one, then the document
    // name; the size must count the same parts that are written below.
    DWORD cbNeeded = sizeof(JOB_INFO_2W) + (s.bDevMode ? sizeof(DEVMODEW) : 0);
    if (s.bHasDocument) cbNeeded += static_cast<DWORD>((s.document.size() + 1) * sizeof(WCHAR));
    // Set before the size check, so a caller can ask with no buffer, allocate, and call again.
    if (pcbNeeded) *pcbNeeded = cbNeeded;
    if (!pJob || cbBuf < cbNeeded) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Fields the script does not cover read as zero or null, among them pDevMode and pDocument
    // when they are absent.
    std::memset(pJob, 0, cbNeeded);
    auto *pInfo = reinterpret_cast<JOB_INFO_2W *>(pJob);
    pInfo->JobId = JobId;
    pInfo->TotalPages = s.TotalPages;
    pInfo->PagesPrinted = s.PagesPrinted;
    if (s.bDevMode) {
        auto *pDevMode = reinterpret_cast<DEVMODEW *>(pJob + sizeof(JOB_INFO_2W));
        pDevMode->dmSize = sizeof(DEVMODEW);
        pDevMode->dmFields = DM_YRESOLUTION;
        pDevMode->dmYResolution = s.dmYResolution;
        pInfo->pDevMode = pDevMode;
    }
    // The tail is that of the needed size and not of cbBuf, so the name sits directly after the
    // parts before it, however large the buffer is.
    LPBYTE pEnd = pJob + cbNeeded;
    if (s.bHasDocument) pInfo->pDocument = PackString(s.document, &pEnd);
    return TRUE;
}

extern "C" WINBOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob,
                                  DWORD Command) {
    Locked lock;
    // Job 7, level 0, command 5 without data gives "SetJobW 7 0 5"; a wrong handle is recorded as
    // well as refused.
    Record(L"SetJobW " + Num(JobId) + L" " + Num(Level) + L" " + Num(Command) +
           (pJob ? L" data" : L"") + (hPrinter == STUB_PRINTER_HANDLE ? L"" : L" bad-handle"));
    return hPrinter == STUB_PRINTER_HANDLE;
}

extern "C" WINBOOL WINAPI ClosePrinter(HANDLE hPrinter) {
    Locked lock;
    Record(hPrinter == STUB_PRINTER_HANDLE ? L"ClosePrinter" : L"ClosePrinter bad-handle");
    return hPrinter == STUB_PRINTER_HANDLE;
}

extern "C" HANDLE WINAPI RevertToPrinterSelf(VOID) {
    Locked lock;
    Record(L"RevertToPrinterSelf");
    return STUB_TOKEN_HANDLE;
}

extern "C" WINBOOL WINAPI ImpersonatePrinterClient(HANDLE hToken) {
    Locked lock;
    // The suffix lets the host see that the token passed back was not the one RevertToPrinterSelf
    // gave.
    Record(hToken == STUB_TOKEN_HANDLE ? L"ImpersonatePrinterClient"
                                       : L"ImpersonatePrinterClient bad-token");
    return hToken == STUB_TOKEN_HANDLE;
}

extern "C" WINBOOL WINAPI EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf,
                                     LPDWORD pcbNeeded, LPDWORD pcReturned) {
    Locked lock;
    Record(L"EnumPortsW " + Num(Level) + L" " + Num(cbBuf) + (pName ? L" server" : L""));
    const Script &s = *pScript;
    // The scripted error comes before every other check and leaves the two output counts
    // untouched.
    if (s.dwEnumPortsError) {
        SetLastError(s.dwEnumPortsError);
        return FALSE;
    }
    if (Level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    // Each port costs one structure and its string: with 8-byte pointers, "LPT1:" takes 8 + 12 =
    // 20 bytes.
    DWORD cbNeeded = 0;
    for (const auto &port : s.ports)
        cbNeeded += static_cast<DWORD>(sizeof(PORT_INFO_1W) + (port.size() + 1) * sizeof(WCHAR));
    if (pcbNeeded) *pcbNeeded = cbNeeded;
    if (pcReturned) *pcReturned = 0;
    // An empty list needs no bytes, so it succeeds even without a buffer and reports 0 ports.
    if (cbBuf < cbNeeded || (!pPorts && cbNeeded)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Structures grow up from the front while strings grow down from the end of the whole buffer;
    // the size check above keeps them from meeting.
    LPBYTE pEnd = pPorts + cbBuf;
    auto *pInfo = reinterpret_cast<PORT_INFO_1W *>(pPorts);
    for (const auto &port : s.ports) (pInfo++)->pName = PackString(port, &pEnd);
    if (pcReturned) *pcReturned = static_cast<DWORD>(s.ports.size());
    return TRUE;
}

// ------------------------------------------------------------ controls for the host

extern "C" void StubReset(void) {
    Locked lock;
    *pScript = Script();
}

extern "C" void StubSetJob(LPCWSTR pDocument, BOOL bDevMode, SHORT dmYResolution, DWORD TotalPages,
                           DWORD PagesPrinted) {
    Locked lock;
    // A null name means a job whose pDocument stays null, which differs from a job with an empty
    // name.
    pScript->bHasDocument = pDocument != nullptr;
    pScript->document = pDocument ? pDocument : L"";
    pScript->bDevMode = bDevMode != FALSE;
    pScript->dmYResolution = dmYResolution;
    pScript->TotalPages = TotalPages;
    pScript->PagesPrinted = PagesPrinted;
}

extern "C" void StubSetOpenPrinterError(DWORD dwError) {
    Locked lock;
    pScript->dwOpenPrinterError = dwError;
}

extern "C" void StubSetPorts(LPCWSTR pNames) {
    Locked lock;
    pScript->ports.clear();
    std::wstring names = pNames ? pNames : L"";
    size_t start = 0;
    while (start < names.size()) {
        size_t end = names.find(L'\n', start);
        if (end == std::wstring::npos) end = names.size();
        // Empty pieces are skipped, so doubled or trailing newlines add no nameless port.
        // "LPT1:\nKZPORT" is cut at 5 and then at its end, 12, and gives two names.
        if (end > start) pScript->ports.push_back(names.substr(start, end - start));
        start = end + 1;
    }
}

extern "C" void StubSetEnumPortsError(DWORD dwError) {
    Locked lock;
    pScript->dwEnumPortsError = dwError;
}

// Returns the full length in characters without the null, even when the copy was cut short. A
// caller can therefore ask with no buffer first and then pass length + 1.
extern "C" DWORD StubCallRecord(LPWSTR pBuffer, DWORD cch) {
    Locked lock;
    const std::wstring &r = pScript->record;
    if (pBuffer && cch) {
        // One place is kept for the null: a cch of 4 copies at most 3 characters.
        size_t n = r.size() < cch - 1 ? r.size() : cch - 1;
        std::memcpy(pBuffer, r.c_str(), n * sizeof(WCHAR));
        pBuffer[n] = 0;
    }
    return static_cast<DWORD>(r.size());
}
