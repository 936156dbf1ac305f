// Shared plumbing of the native Win32 surface: each module's state and its
// lock, the planned failures, the one case-folding rule, the handle table
// that every kernel object (file, device, event, process) lives in, and the
// hooks that let qvplat::Reset put each module back to its initial state.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "control.h"
#include "win32.h"

namespace qvplat::detail {

// ------------------------------------------------------------ module state
// The one state of a module, made at first use and never destroyed, so that
// handles closed and threads ending while the process exits still reach it.
template <class T>
T &StateOf() {
    static T *state = new T();  // zero-filled first, as a static object would be
    return *state;
}

// A module's state held under its `lock` member for the life of this object:
//   Locked<Spooler> s;
//   s->printers.clear();
template <class T>
class Locked {
public:
    Locked() : state_(StateOf<T>()), guard_(state_.lock) {}
    T *operator->() const { return &state_; }
    T &operator*() const { return state_; }

private:
    T &state_;
    std::lock_guard<decltype(T::lock)> guard_;
};

// A flag spun on, yielding while another thread holds it: the vectored
// handlers' pool takes it, because the signal handler reads the pool and may
// not wait on a mutex.
class SpinLock {
public:
    void lock() {
        while (held_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

// A module's reset function, registered at static-initialisation time:
//   static qvplat::detail::ResetHook hook([] { ... });
struct ResetHook {
    explicit ResetHook(void (*fn)());
};

// ------------------------------------------------------------ planned failures (failures.cpp)
// Whether this call of that kind is one of the failures that qvplat::Fail
// planned; it then sets the last error (unless the plan's error is 0) and
// the caller returns its failure value.
bool PlannedFailure(Call call);

// ------------------------------------------------------------ case (strings.cpp)
// Windows' case folding of the monitor's strings: the system's upper case of
// ASCII, Latin-1, Latin Extended-A, basic Greek and Cyrillic. Every
// comparison without regard to case uses it: lstrcmpiW, CompareStringOrdinal,
// the CRT's compares (in the C locale Windows folds ASCII only there; this
// rule never folds anything else onto ASCII, so the two agree on the
// monitor's names), profile sections and keys, DOS device names, module
// names, window classes and titles.
WCHAR UpperCase(WCHAR c);
std::u16string UpperCase(std::u16string s);
bool EqualNoCase(const std::u16string &a, const std::u16string &b);

// ------------------------------------------------------------ handles (kernel.cpp)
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

// ------------------------------------------------------------ files (files.cpp)
// Whether a host file may be opened now with reading and writing access and
// the given FILE_SHARE_ bits, against the handles open on it: 0, or
// ERROR_SHARING_VIOLATION. The profile writer asks it before it rewrites a
// file, as the system's profile calls open theirs.
DWORD CheckFileSharing(const std::string &hostPath, DWORD shareMode);

// Device paths: CreateFileW (files.cpp) hands a "\\.\NAME" path to the DOS
// device table (dosdev.cpp), which opens the device that NAME's newest
// definition designates. `deviceName` is NAME, the part after "\\.\".
// Returns INVALID_HANDLE_VALUE with the last error set when nothing opens.
HANDLE OpenDevicePath(const std::u16string &deviceName, DWORD desiredAccess, DWORD shareMode,
                      DWORD creationDisposition, DWORD flagsAndAttributes);

// Moves `cb` bytes with io(offset, count), a read or a write of the host,
// again after interruptions, up to the end of a file. false with errno set
// when the host fails; *done is what was moved either way.
template <class Count, class Io>
bool Transfer(Count cb, Count *done, Io io) {
    *done = 0;
    while (*done < cb) {
        auto n = io(*done, cb - *done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        *done += static_cast<Count>(n);
    }
    return true;
}

}  // namespace qvplat::detail
