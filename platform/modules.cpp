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

using namespace qvplat::detail;
using qvplat::Call;

namespace {

const char16_t kDefaultModuleFile[] = u"C:\\windows\\system32\\qvmon.dll";

struct Modules {
    std::mutex lock;
    std::u16string moduleFile = kDefaultModuleFile;
    std::vector<std::u16string> ports;
    long loadCalls = 0;
    long live = 0;
};

ResetHook resetHook([] {
    Locked<Modules> m;
    m->ports.clear();
    m->loadCalls = 0;
    m->live = 0;
    m->moduleFile = kDefaultModuleFile;
});

// The one module: its handle is the address of this object.
char spoolssModule;
HMODULE SpoolssHandle() { return reinterpret_cast<HMODULE>(&spoolssModule); }

}  // namespace

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
    Locked<Modules> m;
    ++m->loadCalls;
    if (lpLibFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (PlannedFailure(Call::LoadLibrary)) return nullptr;
    if (!EqualNoCase(lpLibFileName, u"SPOOLSS.DLL")) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++m->live;
    return SpoolssHandle();
}

BOOL FreeLibrary(HMODULE hLibModule) {
    Locked<Modules> m;
    if (hLibModule != SpoolssHandle() || m->live == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    --m->live;
    return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    Locked<Modules> m;
    if (hModule != SpoolssHandle() || m->live == 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (PlannedFailure(Call::GetProcAddress)) return nullptr;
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
    if (PlannedFailure(Call::EnumPorts)) return FALSE;
    std::vector<std::u16string> ports = Locked<Modules>()->ports;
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

    auto *entry = reinterpret_cast<PORT_INFO_1W *>(pPorts);
    LPBYTE end = pPorts + cbBuf;
    for (const auto &port : ports) {
        const size_t cb = (port.size() + 1) * sizeof(WCHAR);
        end -= cb;
        std::memcpy(end, port.c_str(), cb);
        entry->pName = reinterpret_cast<LPWSTR>(end);
        ++entry;
    }
    *pcReturned = static_cast<DWORD>(ports.size());
    return TRUE;
}

// ---------------------------------------------------------------- controls
void qvplat::SetSpoolerPorts(const std::vector<std::u16string> &ports) {
    Locked<Modules>()->ports = ports;
}

long qvplat::LoadLibraryCalls() { return Locked<Modules>()->loadCalls; }
long qvplat::LiveLibraries() { return Locked<Modules>()->live; }

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    (void)hModule;
    std::u16string path = Locked<Modules>()->moduleFile;
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // As on Windows: cut to the buffer, terminated, with the buffer's size
    // returned and ERROR_INSUFFICIENT_BUFFER.
    if (path.size() >= nSize) {
        std::copy(path.begin(), path.begin() + (nSize - 1), lpFilename);
        lpFilename[nSize - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::copy(path.begin(), path.end(), lpFilename);
    lpFilename[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

void qvplat::SetModuleFileName(const std::u16string &windowsPath) {
    Locked<Modules>()->moduleFile = windowsPath;
}
