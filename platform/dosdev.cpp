// DOS device names of the native Win32 surface: a table of names, each with a
// stack of definitions, the "\\.\NAME" opener that CreateFileW hands device
// paths to, and scriptable devices with comm timeouts and device control.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control.h"
#include "internal.h"
#include "win32.h"

using namespace qvplat::detail;

namespace {

struct DeviceTable {
    std::recursive_mutex lock;
    // Names compare without regard to case; the key is the upper-case name,
    // the entry keeps the name as first defined.
    struct Entry {
        std::u16string name;
        std::vector<std::u16string> targets;  // oldest first; back() is the newest
    };
    std::map<std::u16string, Entry> names;
    std::map<std::u16string, qvplat::Device> devices;  // by target, exact
    std::vector<qvplat::DeviceOpen> opens;
    std::vector<qvplat::DefineCall> defines;
    long handlesOpen = 0;
};

ResetHook resetHook([] {
    Locked<DeviceTable> t;
    t->names.clear();
    t->devices.clear();
    t->opens.clear();
    t->defines.clear();
    t->handlesOpen = 0;
});

// An open device: the target it was opened through. Its script is looked up
// at each call, so a test may change a registered device while it is open.
struct DeviceObject : KernelObject {
    std::u16string target;
    bool open = true;
    explicit DeviceObject(std::u16string t) : target(std::move(t)) {}
    ~DeviceObject() override { Release(); }
    BOOL Close() override {
        Release();
        return TRUE;
    }
    const char *Kind() const override { return "device"; }
    void Release() {
        if (!open) return;
        open = false;
        Locked<DeviceTable> t;
        if (t->handlesOpen > 0) --t->handlesOpen;
    }
};

// The device behind a handle, or nullptr with the last error set: a handle of
// another kind is no device (ERROR_NOT_SUPPORTED), a bad one is invalid.
std::shared_ptr<DeviceObject> DeviceFor(HANDLE h) {
    auto device = Lookup<DeviceObject>(h, "device");
    if (device) return device;
    SetLastError(LookupHandle(h) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- Win32
DWORD QueryDosDeviceW(LPCWSTR lpDeviceName, LPWSTR lpTargetPath, DWORD ucchMax) {
    Locked<DeviceTable> t;
    std::vector<std::u16string> items;
    if (lpDeviceName) {
        auto it = t->names.find(UpperCase(lpDeviceName));
        if (it == t->names.end() || it->second.targets.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        const auto &targets = it->second.targets;
        items.assign(targets.rbegin(), targets.rend());  // newest first
    } else {
        for (const auto &entry : t->names) {
            if (!entry.second.targets.empty()) items.push_back(entry.second.name);
        }
    }
    // Each item with its terminator, and one more terminator after the last.
    size_t needed = 1;
    for (const auto &item : items) needed += item.size() + 1;
    if (items.empty()) needed = 2;
    if (!lpTargetPath || needed > ucchMax) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    WCHAR *p = lpTargetPath;
    for (const auto &item : items) {
        std::copy(item.begin(), item.end(), p);
        p += item.size();
        *p++ = 0;
    }
    if (items.empty()) *p++ = 0;
    *p++ = 0;
    return static_cast<DWORD>(p - lpTargetPath);
}

BOOL DefineDosDeviceW(DWORD dwFlags, LPCWSTR lpDeviceName, LPCWSTR lpTargetPath) {
    Locked<DeviceTable> t;
    qvplat::DefineCall call{dwFlags,
                            lpDeviceName ? lpDeviceName : u"",
                            lpTargetPath == nullptr,
                            lpTargetPath ? lpTargetPath : u"",
                            qvplat::Impersonating(),
                            FALSE};
    auto finish = [&](BOOL result, DWORD error) {
        call.result = result;
        t->defines.push_back(call);
        if (!result) SetLastError(error);
        return result;
    };
    if (!lpDeviceName || !*lpDeviceName) return finish(FALSE, ERROR_INVALID_PARAMETER);
    std::u16string key = UpperCase(lpDeviceName);

    if (dwFlags & DDD_REMOVE_DEFINITION) {
        auto it = t->names.find(key);
        if (it == t->names.end() || it->second.targets.empty())
            return finish(FALSE, ERROR_FILE_NOT_FOUND);
        auto &targets = it->second.targets;
        if (!lpTargetPath) {
            targets.pop_back();  // the newest definition
        } else {
            // The newest definition that matches the target: exactly, or as a
            // prefix of it unless DDD_EXACT_MATCH_ON_REMOVE is given.
            std::u16string want(lpTargetPath);
            auto match = std::find_if(targets.rbegin(), targets.rend(), [&](const auto &tg) {
                if (dwFlags & DDD_EXACT_MATCH_ON_REMOVE) return tg == want;
                return tg.compare(0, want.size(), want) == 0;
            });
            if (match == targets.rend()) return finish(FALSE, ERROR_FILE_NOT_FOUND);
            targets.erase(std::next(match).base());
        }
        if (targets.empty()) t->names.erase(it);
        return finish(TRUE, 0);
    }

    if (!lpTargetPath) return finish(FALSE, ERROR_INVALID_PARAMETER);
    // A raw target is stored as given; a DOS path becomes an object path.
    std::u16string target(lpTargetPath);
    if (!(dwFlags & DDD_RAW_TARGET_PATH)) target = u"\\??\\" + target;
    auto &entry = t->names[key];
    if (entry.targets.empty()) entry.name = lpDeviceName;
    entry.targets.push_back(target);
    return finish(TRUE, 0);
}

HANDLE qvplat::detail::OpenDevicePath(const std::u16string &deviceName, DWORD dwDesiredAccess,
                                      DWORD dwShareMode, DWORD dwCreationDisposition,
                                      DWORD dwFlagsAndAttributes) {
    Locked<DeviceTable> t;
    t->opens.push_back({u"\\\\.\\" + deviceName, dwDesiredAccess, dwShareMode,
                        dwCreationDisposition, dwFlagsAndAttributes});
    // The device that the name's newest definition designates; an empty
    // target, or one that no registered device answers to, designates nothing.
    auto it = t->names.find(UpperCase(deviceName));
    if (it == t->names.end() || it->second.targets.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const std::u16string &target = it->second.targets.back();
    auto device = t->devices.find(target);
    if (target.empty() || device == t->devices.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (PlannedFailure(qvplat::Call::DeviceOpen)) return INVALID_HANDLE_VALUE;
    ++t->handlesOpen;
    return NewHandle(std::make_shared<DeviceObject>(target));
}

// Runs `apply` on the timeouts of the device behind hFile, under the table's
// lock; sets the error and gives FALSE when there is none to act on.
template <class Apply>
static BOOL WithCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts, Apply apply) {
    auto object = DeviceFor(hFile);
    if (!object) return FALSE;
    Locked<DeviceTable> t;
    auto device = t->devices.find(object->target);
    if (device == t->devices.end()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (PlannedFailure(qvplat::Call::CommTimeouts)) return FALSE;
    if (!lpCommTimeouts) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    apply(device->second.timeouts);
    return TRUE;
}

BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
    return WithCommTimeouts(hFile, lpCommTimeouts,
                            [&](COMMTIMEOUTS &current) { *lpCommTimeouts = current; });
}

BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
    return WithCommTimeouts(hFile, lpCommTimeouts,
                            [&](COMMTIMEOUTS &current) { current = *lpCommTimeouts; });
}

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped) {
    (void)lpOverlapped;
    auto object = DeviceFor(hDevice);
    if (!object) return FALSE;
    decltype(qvplat::Device::ioctl) ioctl;
    {
        Locked<DeviceTable> t;
        auto device = t->devices.find(object->target);
        if (device != t->devices.end()) ioctl = device->second.ioctl;
    }
    if (!ioctl) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if ((nInBufferSize && !lpInBuffer) || (nOutBufferSize && !lpOutBuffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const unsigned char *in = static_cast<const unsigned char *>(lpInBuffer);
    std::vector<unsigned char> input(in, in + (in ? nInBufferSize : 0));
    DWORD returned = 0;
    BOOL result = ioctl(dwIoControlCode, input, lpOutBuffer, nOutBufferSize, &returned);
    if (lpBytesReturned) *lpBytesReturned = returned;
    return result;
}

// ---------------------------------------------------------------- controls
void qvplat::DefineDevice(const std::u16string &name, const std::u16string &target) {
    Locked<DeviceTable> t;
    auto &entry = t->names[UpperCase(name)];
    if (entry.targets.empty()) entry.name = name;
    entry.targets.push_back(target);
}

std::vector<std::u16string> qvplat::DeviceTargets(const std::u16string &name) {
    Locked<DeviceTable> t;
    auto it = t->names.find(UpperCase(name));
    if (it == t->names.end()) return {};
    return {it->second.targets.rbegin(), it->second.targets.rend()};
}

void qvplat::RegisterDevice(const std::u16string &target, const Device &device) {
    Locked<DeviceTable> t;
    t->devices[target] = device;
}

qvplat::Device *qvplat::FindDevice(const std::u16string &target) {
    Locked<DeviceTable> t;
    auto it = t->devices.find(target);
    return it == t->devices.end() ? nullptr : &it->second;
}

std::vector<qvplat::DeviceOpen> qvplat::DeviceOpens() {
    Locked<DeviceTable> t;
    return t->opens;
}

long qvplat::DeviceHandlesOpen() {
    Locked<DeviceTable> t;
    return t->handlesOpen;
}

std::vector<qvplat::DefineCall> qvplat::DefineCalls() {
    Locked<DeviceTable> t;
    return t->defines;
}
