// Default communication settings of devices: a table of device names, each
// with its stored COMMCONFIG bytes. "COM1" to "COM4" are present from the
// start with a 52-byte record.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "control.h"
#include "internal.h"
#include "win32.h"

using namespace qvplat::detail;

namespace {

// Windows documents no code for an unknown device; the host we measure
// (Wine) answers ERROR_BADKEY, and so does this one.
constexpr DWORD kErrorBadKey = 1010;

std::vector<unsigned char> DefaultRecord() {
    COMMCONFIG cc{};
    cc.dwSize = sizeof(COMMCONFIG);
    cc.wVersion = 1;
    cc.dcb.DCBlength = sizeof(DCB);
    cc.dcb.BaudRate = 9600;
    cc.dcb.fFlags = 1;  // fBinary
    cc.dcb.ByteSize = 8;
    cc.dwProviderSubType = PST_RS232;
    const auto *p = reinterpret_cast<const unsigned char *>(&cc);
    return std::vector<unsigned char>(p, p + sizeof cc);
}

// The stored records by upper-case device name, and the calls made.
struct CommConfigs {
    std::mutex lock;
    std::map<std::u16string, std::vector<unsigned char>> devices;
    std::vector<qvplat::CommConfigCall> calls;

    CommConfigs() { Clear(); }
    void Clear() {
        devices.clear();
        calls.clear();
        for (const char16_t *name : {u"COM1", u"COM2", u"COM3", u"COM4"})
            devices[name] = DefaultRecord();
    }
    void Store(const std::u16string &name, const void *bytes, DWORD cb) {
        const auto *p = static_cast<const unsigned char *>(bytes);
        std::vector<unsigned char> record(p, p + cb);
        reinterpret_cast<COMMCONFIG *>(record.data())->dwSize = cb;
        devices[UpperCase(name)] = std::move(record);
    }
};

ResetHook resetHook([] { Locked<CommConfigs>()->Clear(); });

}  // namespace

BOOL GetDefaultCommConfigW(LPCWSTR lpszName, LPCOMMCONFIG lpCC, LPDWORD lpdwSize) {
    Locked<CommConfigs> s;
    s->calls.push_back({false, lpszName == nullptr, lpszName ? std::u16string(lpszName) : u"",
                        lpdwSize ? *lpdwSize : 0});
    if (lpszName == nullptr || lpCC == nullptr || lpdwSize == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto it = s->devices.find(UpperCase(lpszName));
    if (it == s->devices.end()) {
        SetLastError(kErrorBadKey);
        return FALSE;
    }
    const DWORD cbStored = static_cast<DWORD>(it->second.size());
    if (*lpdwSize < cbStored) {
        *lpdwSize = cbStored;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpCC, it->second.data(), cbStored);
    *lpdwSize = cbStored;
    return TRUE;
}

BOOL SetDefaultCommConfigW(LPCWSTR lpszName, LPCOMMCONFIG lpCC, DWORD dwSize) {
    Locked<CommConfigs> s;
    s->calls.push_back(
        {true, lpszName == nullptr, lpszName ? std::u16string(lpszName) : u"", dwSize});
    if (lpszName == nullptr || lpCC == nullptr || dwSize < sizeof(COMMCONFIG)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // As on the measured host, any device name is accepted and remembered.
    s->Store(lpszName, lpCC, dwSize);
    return TRUE;
}

// ---------------------------------------------------------------- controls
void qvplat::SetDefaultCommConfig(const std::u16string &device, const COMMCONFIG &cc) {
    Locked<CommConfigs>()->Store(device, &cc, sizeof cc);
}

bool qvplat::GetStoredCommConfig(const std::u16string &device, COMMCONFIG *pcc) {
    Locked<CommConfigs> s;
    auto it = s->devices.find(UpperCase(device));
    if (it == s->devices.end()) return false;
    if (pcc != nullptr) std::memcpy(pcc, it->second.data(), sizeof(COMMCONFIG));
    return true;
}

std::vector<qvplat::CommConfigCall> qvplat::CommConfigCalls() {
    return Locked<CommConfigs>()->calls;
}
