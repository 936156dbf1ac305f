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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A lock held only for a few instructions: a flag spun on, yielding while
// another thread holds it. The vectored handlers need it (a signal handler
// may not wait on a mutex), and the trace sink takes it for each of the
// thousands of traces of a job, where it costs a tenth of a mutex.
class SpinLock {
public:
    void lock() {
        while (held_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

// ------------------------------------------------------------ text blocks
// The scans of the trace path (wsprintfW's literal text, OutputDebugStringW's
// copy into the sink) take a text eight characters at a time: the benchmark
// counts their instructions in the job's cost, and one round of eight costs
// what one character costs scanned alone. The eight are read as one 16-byte
// load when they lie on one page, whether or not the text ends among them:
// the bytes after its end then lie on a page the text lies on, which the
// process may read, as the C library's own string scans rely on; near the end
// of a page they are read one by one, up to the end of the text. Builds with
// a sanitizer read them one by one always, so that it sees no read past a
// text's end.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QV_SANITIZED_READS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_SANITIZED_READS 1
#endif
#if defined(__SSE2__) && !defined(QV_SANITIZED_READS)
#define QV_BLOCK_READS 1
#endif

constexpr int kBlockChars = 8;

#ifdef QV_BLOCK_READS
// The eight characters at p as one load, when they lie on p's page (pages
// are 4096 bytes or a multiple of that).
inline bool LoadBlock(const WCHAR *p, __m128i *block) {
    if ((reinterpret_cast<uintptr_t>(p) & 4095) > 4096 - 16) return false;
    *block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return true;
}

// Bit 2i (and 2i + 1) set for each character i of the block equal to c.
inline unsigned BlockMatches(__m128i block, WCHAR c) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi16(block, _mm_set1_epi16(static_cast<short>(c)))));
}

inline int FirstMatch(unsigned mask) { return mask ? __builtin_ctz(mask) / 2 : kBlockChars; }
#endif

// The index among the eight characters at p of the first one that is 0 or
// `stop`; kBlockChars when none is.
inline int FindInBlock(const WCHAR *p, WCHAR stop) {
#ifdef QV_BLOCK_READS
    __m128i block;
    if (LoadBlock(p, &block)) return FirstMatch(BlockMatches(block, 0) | BlockMatches(block, stop));
#endif
    for (int i = 0; i < kBlockChars; ++i)
        if (p[i] == 0 || p[i] == stop) return i;
    return kBlockChars;
}

// Copies the characters at p that come before the first one that is 0 or
// `stop`, up to the eight of a block, to `to`, which has room for eight;
// returns how many: kBlockChars when none of the eight stops the copy.
inline int CopyBlockUpTo(const WCHAR *p, WCHAR stop, WCHAR *to) {
#ifdef QV_BLOCK_READS
    __m128i block;
    if (LoadBlock(p, &block)) {
        int found = FirstMatch(BlockMatches(block, 0) | BlockMatches(block, stop));
        if (found == kBlockChars) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to), block);
        } else {
            for (int i = 0; i < found; ++i) to[i] = p[i];
        }
        return found;
    }
#endif
    for (int i = 0; i < kBlockChars; ++i) {
        if (p[i] == 0 || p[i] == stop) return i;
        to[i] = p[i];
    }
    return kBlockChars;
}

// Copies the text at `from` to `to` a block at a time, up to and with its
// terminator, as long as `blocks` blocks of room last (characters after the
// terminator, up to its block's end, may be copied too); returns where the
// terminator went, nullptr when the room ended first.
inline WCHAR *CopyBlocksToEnd(const WCHAR *from, WCHAR *to, size_t blocks) {
    WCHAR *end = to + blocks * kBlockChars;
#ifdef QV_BLOCK_READS
    // Two blocks a round while both lie on from's page and fit the room.
    const __m128i zero = _mm_setzero_si128();
    while (end - to >= 2 * kBlockChars && (reinterpret_cast<uintptr_t>(from) & 4095) <= 4096 - 32) {
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + kBlockChars));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to), low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + kBlockChars), high);
        __m128i ends = _mm_packs_epi16(_mm_cmpeq_epi16(low, zero), _mm_cmpeq_epi16(high, zero));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ends));
        if (mask) return to + __builtin_ctz(mask);
        from += 2 * kBlockChars;
        to += 2 * kBlockChars;
    }
#endif
    for (; to != end; from += kBlockChars, to += kBlockChars) {
#ifdef QV_BLOCK_READS
        __m128i block;
        if (LoadBlock(from, &block)) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to), block);
            unsigned mask = BlockMatches(block, 0);
            if (mask) return to + FirstMatch(mask);
            continue;
        }
#endif
        for (int i = 0; i < kBlockChars; ++i)
            if ((to[i] = from[i]) == 0) return to + i;
    }
    return nullptr;
}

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
