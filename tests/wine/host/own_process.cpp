// The checks that run in a process of their own (see own_process.h). They use
// the monitor DLL through LoadLibraryW and the table only, and allocate
// nothing of their own between the measurements they compare.
#include "own_process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_support.h"
#include "trace_listener.h"

#ifndef DBG_PRINTEXCEPTION_WIDE_C
#define DBG_PRINTEXCEPTION_WIDE_C 0x4001000A
#endif

namespace qvhost {

namespace {

// An exception of the host's own, raised and continued by its handler.
constexpr DWORD kHostException = 0xE0515601;

int cFailures = 0;

void Check(bool bOk, const char *pszWhat, const char *pszDetail = "") {
    std::printf("%s %s%s%s\n", bOk ? "ok" : "FAIL", pszWhat, *pszDetail ? ": " : "", pszDetail);
    std::fflush(stdout);
    if (!bOk) ++cFailures;
}

// ------------------------------------------------------------ the monitor, loaded by hand

wchar_t szMonitorPath[MAX_PATH];

struct LoadedMonitor {
    HMODULE hModule = nullptr;
    LPMONITOR2 pTable = nullptr;
    HANDLE hMonitor = nullptr;
    MONITORINIT init{};
};

bool Load(LoadedMonitor *pMon) {
    pMon->hModule = LoadLibraryW(szMonitorPath);
    if (!pMon->hModule) return false;
    auto pfn = reinterpret_cast<InitializeFn>(
        reinterpret_cast<void *>(GetProcAddress(pMon->hModule, "InitializePrintMonitor2")));
    if (!pfn) return false;
    pMon->init.cbSize = sizeof pMon->init;
    pMon->init.bLocal = TRUE;
    pMon->pTable = pfn(&pMon->init, &pMon->hMonitor);
    return pMon->pTable != nullptr;
}

// Shuts the monitor down and unloads it; true when the module is gone.
bool Unload(LoadedMonitor *pMon) {
    if (pMon->pTable) pMon->pTable->pfnShutdown(pMon->hMonitor);
    pMon->pTable = nullptr;
    if (pMon->hModule) FreeLibrary(pMon->hModule);
    pMon->hModule = nullptr;
    return GetModuleHandleW(L"qvmon.dll") == nullptr;
}

HANDLE OpenKzPort(LoadedMonitor *pMon) {
    wchar_t szName[] = L"KZPORT";
    HANDLE hPort = nullptr;
    return pMon->pTable->pfnOpenPort(pMon->hMonitor, szName, &hPort) ? hPort : nullptr;
}

// Starts the monitor and opens KZPORT, checking both; false when the monitor
// does not start (nothing more can be checked then).
bool StartWithKzPort(LoadedMonitor *pMon, HANDLE *phPort) {
    if (!Load(pMon)) {
        Check(false, "the monitor starts");
        return false;
    }
    *phPort = OpenKzPort(pMon);
    Check(*phPort != nullptr, "KZPORT opens");
    return true;
}

// ------------------------------------------------------------ the host's handler

volatile LONG cHostExceptions = 0;
volatile LONG cFaultTraces = 0;
volatile LONG cProbeTraces = 0;

bool TraceIs(const EXCEPTION_RECORD *r, const char *pszText) {
    if (r->NumberParameters < 2) return false;
    size_t cch = static_cast<size_t>(r->ExceptionInformation[0]);
    if (cch) --cch;
    size_t cchText = std::strlen(pszText);
    if (cch != cchText) return false;
    if (r->ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C) {
        auto *p = reinterpret_cast<const wchar_t *>(r->ExceptionInformation[1]);
        for (size_t i = 0; i < cch; ++i)
            if (p[i] != static_cast<wchar_t>(pszText[i])) return false;
        return true;
    }
    auto *p = reinterpret_cast<const char *>(r->ExceptionInformation[1]);
    return std::memcmp(p, pszText, cch) == 0;
}

// Continues the host's own exception; counts the host's probe trace and
// passes every trace on to the system, which hands it to the listener.
LONG CALLBACK HostHandler(EXCEPTION_POINTERS *pInfo) {
    const EXCEPTION_RECORD *r = pInfo->ExceptionRecord;
    if (r->ExceptionCode == kHostException) {
        InterlockedIncrement(&cHostExceptions);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (r->ExceptionCode == DBG_PRINTEXCEPTION_C || r->ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C) {
        if (TraceIs(r, "host trace after unload")) InterlockedIncrement(&cProbeTraces);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// ------------------------------------------------------------ the checks

// Entry points that leave the error code alone keep it across their traces,
// although each trace here (no handler, no debugger, a listener) goes
// through system calls that may set it.
int CheckLastError() {
    char szDetail[128];

    SetLastError(0x1234);
    OutputDebugStringW(L"a trace with no handler");
    std::snprintf(szDetail, sizeof szDetail, "0x1234 before, %lu after",
                  static_cast<unsigned long>(GetLastError()));
    Check(GetLastError() != 0x1234, "OutputDebugStringW here changes the last error", szDetail);

    // The monitor traces only while someone listens: a listener runs for the
    // rest of the check, so that its traces go through the system's calls.
    qvwin::TraceListener listener;
    DWORD dwListenError = 0;
    Check(listener.Start(&dwListenError), "a debug-output listener runs");

    // (The loader changes the last error too: the error is set after the load.)
    HMODULE hModule = LoadLibraryW(szMonitorPath);
    auto pfnInitialize = reinterpret_cast<InitializeFn>(
        reinterpret_cast<void *>(GetProcAddress(hModule, "InitializePrintMonitor2")));
    Check(pfnInitialize != nullptr, "the monitor loads");
    if (!pfnInitialize) return cFailures;
    MONITORINIT init{};
    init.cbSize = sizeof init;
    init.bLocal = FALSE;
    HANDLE hMonitor = nullptr;
    SetLastError(0xABCD);
    LPMONITOR2 pTable = pfnInitialize(&init, &hMonitor);
    DWORD dwError = GetLastError();
    std::snprintf(szDetail, sizeof szDetail, "0x%lx", static_cast<unsigned long>(dwError));
    Check(pTable == nullptr, "InitializePrintMonitor2 with bLocal FALSE is refused");
    Check(dwError == 0xABCD, "InitializePrintMonitor2 with bLocal FALSE keeps the last error",
          szDetail);
    FreeLibrary(hModule);

    LoadedMonitor mon;
    HANDLE hPort = nullptr;
    if (!StartWithKzPort(&mon, &hPort)) return cFailures;

    COMMTIMEOUTS cto{};
    SetLastError(0xABCD);
    BOOL bResult = mon.pTable->pfnSetPortTimeOuts(hPort, &cto, 1);
    dwError = GetLastError();
    std::snprintf(szDetail, sizeof szDetail, "result %d, 0x%lx", bResult,
                  static_cast<unsigned long>(dwError));
    Check(!bResult && dwError == 0xABCD, "SetPortTimeOuts with reserved 1 keeps the last error",
          szDetail);

    wchar_t szUnlisted[] = L"NOSUCHPORT";
    HANDLE hOther = nullptr;
    SetLastError(0xABCD);
    bResult = mon.pTable->pfnOpenPort(mon.hMonitor, szUnlisted, &hOther);
    dwError = GetLastError();
    std::snprintf(szDetail, sizeof szDetail, "result %d, 0x%lx", bResult,
                  static_cast<unsigned long>(dwError));
    Check(!bResult && dwError == 0xABCD, "OpenPort of an unlisted name keeps the last error",
          szDetail);

    if (hPort) mon.pTable->pfnClosePort(hPort);
    Check(Unload(&mon), "unloaded");
    return cFailures;
}

// The entry points refuse a NULL handle, or a NULL place for one, with
// ERROR_INVALID_PARAMETER. (A call that faults ends the process: the last
// line printed names the call before it.)
struct NullCallArgs {
    const MONITOR2 *t;
    HANDLE hMonitor;
    wchar_t *pName;
    HANDLE *phPort;
};
struct NullCall {
    const char *pszCall;
    BOOL (*pfnCall)(const NullCallArgs &a);
};

int CheckNullHandles() {
    LoadedMonitor mon;
    if (!Load(&mon)) {
        Check(false, "the monitor starts");
        return cFailures;
    }
    wchar_t szName[] = L"KZPORT";
    HANDLE hPort = nullptr;
    NullCallArgs args = {mon.pTable, mon.hMonitor, szName, &hPort};
    const NullCall calls[] = {
        {"ClosePort(NULL)", [](const NullCallArgs &a) { return a.t->pfnClosePort(nullptr); }},
        {"OpenPort(NULL monitor, ...)",
         [](const NullCallArgs &a) { return a.t->pfnOpenPort(nullptr, a.pName, a.phPort); }},
        {"OpenPort(..., NULL handle pointer)",
         [](const NullCallArgs &a) { return a.t->pfnOpenPort(a.hMonitor, a.pName, nullptr); }},
        {"StartDocPort(NULL, ...)",
         [](const NullCallArgs &a) {
             return a.t->pfnStartDocPort(nullptr, a.pName, 1, 1, nullptr);
         }},
        {"WritePort(NULL, ...)",
         [](const NullCallArgs &a) {
             BYTE data[4] = {1, 2, 3, 4};
             DWORD cbWritten = 99;
             BOOL bResult = a.t->pfnWritePort(nullptr, data, sizeof data, &cbWritten);
             return cbWritten == 0 ? bResult : TRUE;  // bytes claimed written: a failure
         }},
        {"EndDocPort(NULL)", [](const NullCallArgs &a) { return a.t->pfnEndDocPort(nullptr); }},
    };
    for (const NullCall &c : calls) {
        std::printf("calling %s\n", c.pszCall);
        std::fflush(stdout);
        SetLastError(0);
        BOOL bResult = c.pfnCall(args);
        DWORD dwError = GetLastError();
        char szDetail[64];
        std::snprintf(szDetail, sizeof szDetail, "result %d, error %lu", bResult,
                      static_cast<unsigned long>(dwError));
        Check(!bResult && dwError == ERROR_INVALID_PARAMETER && hPort == nullptr, c.pszCall,
              szDetail);
    }
    Check(Unload(&mon), "unloaded");
    return cFailures;
}

// WritePort on a buffer the process may not read, cFaults times; then the
// monitor goes away and the process raises exceptions of its own.
int CheckFaultThenUnload(int cFaults) {
    char szDetail[128];

    AddVectoredExceptionHandler(1, HostHandler);
    qvwin::TraceListener listener;
    DWORD dwError = 0;
    Check(listener.Start(&dwError), "a debug-output listener runs");
    LoadedMonitor mon;
    HANDLE hPort = nullptr;
    if (!StartWithKzPort(&mon, &hPort)) return cFailures;

    SYSTEM_INFO si;
    GetSystemInfo(&si);
    auto *p = static_cast<BYTE *>(
        VirtualAlloc(nullptr, 2 * si.dwPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD dwOld = 0;
    VirtualProtect(p + si.dwPageSize, si.dwPageSize, PAGE_NOACCESS, &dwOld);
    int cGood = 0;
    for (int i = 0; i < cFaults; ++i) {
        DWORD cbWritten = 0;
        // Half readable, then into the page with no access.
        BOOL bResult = mon.pTable->pfnWritePort(hPort, p + si.dwPageSize - 32, 64, &cbWritten);
        if (bResult && cbWritten == 64) ++cGood;
    }
    std::snprintf(szDetail, sizeof szDetail, "%d of %d", cGood, cFaults);
    Check(cGood == cFaults, "each faulting WritePort returns TRUE with the whole buffer", szDetail);
    listener.Sync();
    for (const std::wstring &text : listener.Texts())
        if (text == L"Error in write port.") ++cFaultTraces;
    std::snprintf(szDetail, sizeof szDetail, "%ld of %d", static_cast<long>(cFaultTraces), cFaults);
    Check(cFaultTraces == cFaults, "each traces \"Error in write port.\"", szDetail);

    Check(mon.pTable->pfnClosePort(hPort) != FALSE, "ClosePort");
    Check(Unload(&mon), "shut down and unloaded");
    VirtualFree(p, 0, MEM_RELEASE);

    RaiseException(kHostException, 0, 0, nullptr);
    Check(cHostExceptions == 1, "the host's own exception reaches its handler and is continued");
    OutputDebugStringW(L"host trace after unload");
    Check(cProbeTraces == 1, "a trace after the unload reaches the host's handler");
    Check(true, "the process lives");
    return cFailures;
}

// The bytes of the blocks in use in every heap of the process, walked with
// HeapWalk: asked for (cbData), and with the heap's own overhead of each
// block (cbOverhead) added.
struct HeapUse {
    long long cbData;
    long long cbBlocks;
};

HeapUse BusyHeapBytes() {
    HANDLE heaps[256];
    DWORD cHeaps = GetProcessHeaps(256, heaps);
    HeapUse use = {0, 0};
    for (DWORD i = 0; i < cHeaps && i < 256; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry;
        entry.lpData = nullptr;
        while (HeapWalk(heaps[i], &entry)) {
            if (!(entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)) continue;
            use.cbData += entry.cbData;
            use.cbBlocks += entry.cbData + entry.cbOverhead;
        }
        HeapUnlock(heaps[i]);
    }
    return use;
}

DWORD FreeTlsSlots() {
    static DWORD slots[4096];
    DWORD n = 0;
    while (n < 4096 && (slots[n] = TlsAlloc()) != TLS_OUT_OF_INDEXES) ++n;
    for (DWORD i = 0; i < n; ++i) TlsFree(slots[i]);
    return n;
}

// One cycle as a spooler that loads the monitor per job makes it: load,
// start, (open the port, write 4 bytes, close,) shut down, unload.
bool Cycle(bool bWrite) {
    LoadedMonitor mon;
    bool bOk = Load(&mon);
    if (bOk && bWrite) {
        HANDLE hPort = OpenKzPort(&mon);
        BYTE data[4] = {'q', 'v', 'm', 'n'};
        DWORD cbWritten = 0;
        bOk = hPort && mon.pTable->pfnWritePort(hPort, data, 4, &cbWritten) && cbWritten == 4 &&
              mon.pTable->pfnClosePort(hPort);
    }
    return Unload(&mon) && bOk;
}

// "write:N" or "bare:N": N cycles after a few to settle; the TLS slots and
// the heap bytes in use before and after them.
int CheckCycles(const std::string &argument) {
    char szDetail[160];
    bool bWrite = argument.rfind("write:", 0) == 0;
    long cCycles = std::atol(argument.substr(argument.find(':') + 1).c_str());
    const long cSettle = 20;

    for (long i = 0; i < cSettle; ++i) {
        if (!Cycle(bWrite)) {
            Check(false, "a cycle to settle");
            return cFailures;
        }
    }
    DWORD cTlsBefore = FreeTlsSlots();
    HeapUse before = BusyHeapBytes();
    long cDone = 0;
    while (cDone < cCycles && Cycle(bWrite)) ++cDone;
    HeapUse after = BusyHeapBytes();
    DWORD cTlsAfter = FreeTlsSlots();

    std::snprintf(szDetail, sizeof szDetail, "%ld of %ld", cDone, cCycles);
    Check(cDone == cCycles, "every cycle loads, starts, works and unloads", szDetail);
    std::snprintf(szDetail, sizeof szDetail, "%lu free before, %lu after",
                  static_cast<unsigned long>(cTlsBefore), static_cast<unsigned long>(cTlsAfter));
    Check(cTlsAfter == cTlsBefore, "no TLS slot is lost", szDetail);
    long long cbGrowth = after.cbData - before.cbData;
    long long cbBlockGrowth = after.cbBlocks - before.cbBlocks;
    std::snprintf(szDetail, sizeof szDetail,
                  "%lld bytes after %ld cycles (%.2f a cycle; %.2f with the blocks' overhead)",
                  cbGrowth, cDone, cDone ? static_cast<double>(cbGrowth) / cDone : 0.0,
                  cDone ? static_cast<double>(cbBlockGrowth) / cDone : 0.0);
    // Less than a byte a cycle: the smallest block the monitor takes is 8.
    Check(cbGrowth < cDone, "the heap in use does not grow", szDetail);
    return cFailures;
}

}  // namespace

int RunOwnProcessCheck(const std::string &check, const std::string &argument) {
    std::wstring path = SuiteDir() + L"\\qvmon.dll";
    lstrcpynW(szMonitorPath, path.c_str(), MAX_PATH);
    if (check == "last-error") return CheckLastError();
    if (check == "null-handles") return CheckNullHandles();
    if (check == "cycles") return CheckCycles(argument);
    if (check == "fault-then-unload") return CheckFaultThenUnload(std::atoi(argument.c_str()));
    std::printf("FAIL no check named %s\n", check.c_str());
    return 1;
}

int RunInOwnProcess(const std::wstring &check, const std::wstring &argument, std::string *pOutput,
                    unsigned long timeoutMs) {
    wchar_t szExe[MAX_PATH];
    DWORD cch = GetModuleFileNameW(nullptr, szExe, MAX_PATH);
    std::wstring cmd = Quote(std::wstring(szExe, cch)) + L" --own-process " + check;
    if (!argument.empty()) cmd += L" " + argument;
    return Run(cmd, pOutput, {}, timeoutMs);
}

}  // namespace qvhost
