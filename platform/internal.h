// Shared plumbing of the native Win32 surface: the handle table that every
// kernel object (file, device, event, process) lives in, and the hooks that
// let qvplat::Reset put each module back to its initial state.
#pragma once

#include <memory>
#include <string>

#include "win32.h"

namespace qvplat::detail {

// A module's reset function, registered at static-initialisation time:
//   static qvplat::detail::ResetHook hook([] { ... });
struct ResetHook {
    explicit ResetHook(void (*fn)());
};

// A kernel object behind a HANDLE. CloseHandle calls Close() once and drops it.
struct KernelObject {
    virtual ~KernelObject() = default;
    virtual BOOL Close() { return TRUE; }
    virtual const char *Kind() const = 0;  // "file", "device", "event", "process", ...
};

HANDLE NewHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or nullptr (for NULL, INVALID_HANDLE_VALUE or a
// closed handle). Kind-checked: nullptr when the object is of another kind.
std::shared_ptr<KernelObject> LookupHandle(HANDLE h, const char *kind = nullptr);
template <class T>
std::shared_ptr<T> Lookup(HANDLE h, const char *kind) {
    return std::static_pointer_cast<T>(LookupHandle(h, kind));
}

// The Windows path mapping of files.cpp, shared with dosdev.cpp.
std::string MapPath(const std::u16string &windowsPath);

// Whether a host file may be opened now with reading and writing access and
// the given FILE_SHARE_ bits, against the handles open on it: 0, or
// ERROR_SHARING_VIOLATION. The profile writer asks it before it rewrites a
// file, as the system's profile calls open theirs.
DWORD CheckFileSharing(const std::string &hostPath, DWORD dwShareMode);

// Device paths: CreateFileW (files.cpp) hands a "\\.\NAME" path to the DOS
// device table (dosdev.cpp), which opens the device that NAME's newest
// definition designates. `deviceName` is NAME, the part after "\\.\".
// Returns INVALID_HANDLE_VALUE with the last error set when nothing opens.
HANDLE OpenDevicePath(const std::u16string &deviceName, DWORD dwDesiredAccess, DWORD dwShareMode,
                      DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes);

}  // namespace qvplat::detail
