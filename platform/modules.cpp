// Modules of the native surface: LoadLibraryW knows one library, the
// spooler's "SPOOLSS.DLL", whose "EnumPortsW" export serves a scripted port
// list with the Windows size protocol.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "control.h"
#include "internal.h"
#include "win32.h"

namespace {

struct ModuleState {
    std::vector<std::u16string> ports;
    bool bFailLoad = false;
    DWORD dwLoadError = ERROR_MOD_NOT_FOUND;
    bool bFailProc = false;
    DWORD dwProcError = ERROR_PROC_NOT_FOUND;
    bool bEnumFailArmed = false;
    int cEnumCallsBeforeFailure = 0;
    DWORD dwEnumError = 0;
    long cLoadCalls = 0;
    long cLive = 0;
};

std::mutex &StateLock() {
    static std::mutex m;
    return m;
}

ModuleState &State() {
    static ModuleState s;
    return s;
}

// The one module: its handle is the address of this object.
char SpoolssModule;
HMODULE SpoolssHandle() { return reinterpret_cast<HMODULE>(&SpoolssModule); }

bool SameNameIgnoringCase(const WCHAR *a, const char *b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        WCHAR ca = *a, cb = static_cast<unsigned char>(*b);
        if (ca >= 'a' && ca <= 'z') ca = static_cast<WCHAR>(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z') cb = static_cast<WCHAR>(cb - 'a' + 'A');
        if (ca != cb) return false;
    }
    return *a == 0 && *b == 0;
}

qvplat::detail::ResetHook resetHook([] {
    std::lock_guard<std::mutex> guard(StateLock());
    State() = ModuleState();
});

}  // namespace

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
    std::lock_guard<std::mutex> guard(StateLock());
    ModuleState &s = State();
    ++s.cLoadCalls;
    if (lpLibFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (s.bFailLoad) {
        SetLastError(s.dwLoadError);
        return nullptr;
    }
    if (!SameNameIgnoringCase(lpLibFileName, "SPOOLSS.DLL")) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++s.cLive;
    return SpoolssHandle();
}

BOOL FreeLibrary(HMODULE hLibModule) {
    std::lock_guard<std::mutex> guard(StateLock());
    ModuleState &s = State();
    if (hLibModule != SpoolssHandle() || s.cLive == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    --s.cLive;
    return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    std::lock_guard<std::mutex> guard(StateLock());
    ModuleState &s = State();
    if (hModule != SpoolssHandle() || s.cLive == 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (s.bFailProc) {
        SetLastError(s.dwProcError);
        return nullptr;
    }
    // Lookups by ordinal (a value below 0x10000) find nothing here.
    if (reinterpret_cast<uintptr_t>(lpProcName) < 0x10000 ||
        std::strcmp(lpProcName, "EnumPortsW") != 0) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // Through the generic function type, as a caller casts it back.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&EnumPortsW));
}

// PORT_INFO_1W entries from the buffer's start, their names from its end.
BOOL EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                LPDWORD pcReturned) {
    (void)pName;
    std::vector<std::u16string> ports;
    {
        std::lock_guard<std::mutex> guard(StateLock());
        ModuleState &s = State();
        if (s.bEnumFailArmed) {
            if (s.cEnumCallsBeforeFailure == 0) {
                s.bEnumFailArmed = false;
                SetLastError(s.dwEnumError);
                return FALSE;
            }
            --s.cEnumCallsBeforeFailure;
        }
        ports = s.ports;
    }
    if (pcbNeeded == nullptr || pcReturned == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (Level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }

    DWORD cbNeeded = 0;
    for (const auto &port : ports)
        cbNeeded += static_cast<DWORD>(sizeof(PORT_INFO_1W) + (port.size() + 1) * sizeof(WCHAR));
    *pcbNeeded = cbNeeded;
    *pcReturned = 0;
    if (pPorts == nullptr) cbBuf = 0;
    if (cbNeeded > cbBuf) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }

    auto *pEntry = reinterpret_cast<PORT_INFO_1W *>(pPorts);
    LPBYTE pEnd = pPorts + cbBuf;
    for (const auto &port : ports) {
        const size_t cb = (port.size() + 1) * sizeof(WCHAR);
        pEnd -= cb;
        std::memcpy(pEnd, port.c_str(), cb);
        pEntry->pName = reinterpret_cast<LPWSTR>(pEnd);
        ++pEntry;
    }
    *pcReturned = static_cast<DWORD>(ports.size());
    return TRUE;
}

namespace qvplat {

void SetSpoolerPorts(const std::vector<std::u16string> &ports) {
    std::lock_guard<std::mutex> guard(StateLock());
    State().ports = ports;
}

void FailLoadLibrary(bool bFail, DWORD dwError) {
    std::lock_guard<std::mutex> guard(StateLock());
    State().bFailLoad = bFail;
    State().dwLoadError = dwError;
}

void FailGetProcAddress(bool bFail, DWORD dwError) {
    std::lock_guard<std::mutex> guard(StateLock());
    State().bFailProc = bFail;
    State().dwProcError = dwError;
}

void FailEnumPorts(int whichCall, DWORD dwError) {
    std::lock_guard<std::mutex> guard(StateLock());
    ModuleState &s = State();
    s.bEnumFailArmed = true;
    s.cEnumCallsBeforeFailure = whichCall < 0 ? 0 : whichCall;
    s.dwEnumError = dwError;
}

long LoadLibraryCalls() {
    std::lock_guard<std::mutex> guard(StateLock());
    return State().cLoadCalls;
}

long LiveLibraries() {
    std::lock_guard<std::mutex> guard(StateLock());
    return State().cLive;
}

}  // namespace qvplat
