// The registry of the native Win32 surface: REG_DWORD values under
// HKEY_LOCAL_MACHINE that tests set, read with RegOpenKeyExW and
// RegQueryValueExW. Key paths and value names are matched ignoring case.
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "control.h"
#include "internal.h"
#include "win32.h"

using namespace qvplat::detail;

namespace {

struct Registry {
    std::mutex lock;
    // upper-cased key path -> upper-cased value name -> data
    std::map<std::u16string, std::map<std::u16string, DWORD>> keys;
    // A handle leads to the path, not to the values, so a query sees data set after the key was
    // opened.
    std::map<uintptr_t, std::u16string> open;  // open key handle -> key path
    // The reset hook leaves this counter alone, so a handle kept from before a reset does not
    // match a key opened later.
    uintptr_t nextKey = 0x7000;
};

ResetHook resetHook([] {
    Locked<Registry> r;
    r->keys.clear();
    r->open.clear();
});

}  // namespace

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                   PHKEY phkResult) {
    (void)ulOptions;
    (void)samDesired;
    if (hKey != HKEY_LOCAL_MACHINE || !lpSubKey || !phkResult) return ERROR_INVALID_PARAMETER;
    Locked<Registry> r;
    std::u16string path = UpperCase(std::u16string(lpSubKey));
    if (!r->keys.count(path)) return ERROR_FILE_NOT_FOUND;
    uintptr_t value = r->nextKey;
    r->nextKey += 8;
    r->open[value] = path;
    *phkResult = reinterpret_cast<HKEY>(value);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData) {
    (void)lpReserved;
    Locked<Registry> r;
    auto key = r->open.find(reinterpret_cast<uintptr_t>(hKey));
    if (key == r->open.end()) return ERROR_INVALID_HANDLE;
    // RegOpenKeyExW only stores paths that exist in keys, and the reset hook clears both maps
    // together, so this lookup adds no empty key.
    const auto &values = r->keys[key->second];
    // A null value name is looked up as the empty name.
    auto value = values.find(UpperCase(std::u16string(lpValueName ? lpValueName : u"")));
    if (value == values.end()) return ERROR_FILE_NOT_FOUND;
    if (lpType) *lpType = REG_DWORD;
    if (lpcbData) {
        // The caller's size is read before 4 is written over it. With room for 2 bytes the call
        // stores 4 and returns ERROR_MORE_DATA; with a null lpData it stores 4 and succeeds.
        DWORD cbRoom = *lpcbData;
        *lpcbData = sizeof(DWORD);
        if (lpData && cbRoom < sizeof(DWORD)) return ERROR_MORE_DATA;
    }
    if (lpData) std::memcpy(lpData, &value->second, sizeof(DWORD));
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
    Locked<Registry> r;
    return r->open.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

void qvplat::SetRegistryDword(const std::u16string &key, const std::u16string &value, DWORD data) {
    // Creates the key if needed, and replaces data already set under the same name in any case.
    Locked<Registry>()->keys[UpperCase(key)][UpperCase(value)] = data;
}

long qvplat::OpenRegistryKeys() { return static_cast<long>(Locked<Registry>()->open.size()); }
