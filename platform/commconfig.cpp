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

namespace {

// Windows documents no code for an unknown device; the host we measure
// (Wine) answers ERROR_BADKEY, and so does this one.
constexpr DWORD kErrorBadKey = 1010;

std::u16string Upper(const WCHAR *s) {
    std::u16string r;
    for (; *s != 0; ++s)
        r.push_back(*s >= 'a' && *s <= 'z' ? static_cast<WCHAR>(*s - 'a' + 'A') : *s);
    return r;
}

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

struct CommState {
    std::map<std::u16string, std::vector<unsigned char>> devices;
    std::vector<qvplat::CommConfigCall> calls;
    CommState() {
        for (const char16_t *name : {u"COM1", u"COM2", u"COM3", u"COM4"})
            devices[name] = DefaultRecord();
    }
};

std::mutex &StateLock() {
    static std::mutex m;
    return m;
}

CommState &State() {
    static CommState s;
    return s;
}

qvplat::detail::ResetHook resetHook([] {
    std::lock_guard<std::mutex> guard(StateLock());
    State() = CommState();
});

}  // namespace

BOOL GetDefaultCommConfigW(LPCWSTR lpszName, LPCOMMCONFIG lpCC, LPDWORD lpdwSize) {
    std::lock_guard<std::mutex> guard(StateLock());
    CommState &s = State();
    s.calls.push_back({false, lpszName == nullptr, lpszName ? std::u16string(lpszName) : u"",
                       lpdwSize ? *lpdwSize : 0});
    if (lpszName == nullptr || lpCC == nullptr || lpdwSize == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto it = s.devices.find(Upper(lpszName));
    if (it == s.devices.end()) {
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
    std::lock_guard<std::mutex> guard(StateLock());
    CommState &s = State();
    s.calls.push_back(
        {true, lpszName == nullptr, lpszName ? std::u16string(lpszName) : u"", dwSize});
    if (lpszName == nullptr || lpCC == nullptr || dwSize < sizeof(COMMCONFIG)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // As on the measured host, any device name is accepted and remembered.
    const auto *p = reinterpret_cast<const unsigned char *>(lpCC);
    std::vector<unsigned char> record(p, p + dwSize);
    reinterpret_cast<COMMCONFIG *>(record.data())->dwSize = dwSize;
    s.devices[Upper(lpszName)] = std::move(record);
    return TRUE;
}

namespace qvplat {

void SetDefaultCommConfig(const std::u16string &device, const COMMCONFIG &cc) {
    std::lock_guard<std::mutex> guard(StateLock());
    const auto *p = reinterpret_cast<const unsigned char *>(&cc);
    std::vector<unsigned char> record(p, p + sizeof cc);
    reinterpret_cast<COMMCONFIG *>(record.data())->dwSize = sizeof cc;
    State().devices[Upper(device.c_str())] = std::move(record);
}

bool GetStoredCommConfig(const std::u16string &device, COMMCONFIG *pcc) {
    std::lock_guard<std::mutex> guard(StateLock());
    auto it = State().devices.find(Upper(device.c_str()));
    if (it == State().devices.end()) return false;
    if (pcc != nullptr) std::memcpy(pcc, it->second.data(), sizeof(COMMCONFIG));
    return true;
}

std::vector<CommConfigCall> CommConfigCalls() {
    std::lock_guard<std::mutex> guard(StateLock());
    return State().calls;
}

}  // namespace qvplat
