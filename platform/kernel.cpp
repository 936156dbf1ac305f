// Kernel basics of the native Win32 surface: heap blocks, critical sections,
// the per-thread last error, debugger output, interlocked arithmetic, the
// handle table, vectored exception handlers over POSIX signals, and Reset.
#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "control.h"
#include "internal.h"
#include "win32.h"

namespace qvplat::detail {

namespace {
std::vector<void (*)()> &ResetHooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}
}  // namespace

ResetHook::ResetHook(void (*fn)()) { ResetHooks().push_back(fn); }

}  // namespace qvplat::detail

using namespace qvplat::detail;

// ---------------------------------------------------------------- heap blocks
namespace {

struct Heap {
    std::mutex lock;
    // Every block handed out and not yet freed, with the Reset generation in
    // which it was allocated (LiveAllocations counts the current one only).
    std::unordered_map<void *, unsigned long> blocks;
    unsigned long generation = 0;
    long calls = 0;
    long live = 0;
    long failSkip = 0;
    long failCount = 0;  // < 0: every call from failSkip on fails
};

Heap &TheHeap() {
    static Heap heap;
    return heap;
}

constexpr SIZE_T kMaxBlock = 0x7FFFFFFF;

// Decides, under the heap lock, whether this allocation is one of the
// injected failures.
bool InjectedFailure(Heap &heap) {
    if (heap.failCount == 0) return false;
    if (heap.failSkip > 0) {
        --heap.failSkip;
        return false;
    }
    if (heap.failCount > 0) --heap.failCount;
    return true;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    Heap &heap = TheHeap();
    {
        std::lock_guard<std::mutex> guard(heap.lock);
        ++heap.calls;
        if (InjectedFailure(heap)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    // More than a 32-bit process could ever get fails as memory exhausted,
    // before the C heap (or a sanitizer's) sees an absurd request.
    if (dwBytes > kMaxBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A zero-byte request still gets a distinct block, as on Windows.
    void *p = (uFlags & GMEM_ZEROINIT) ? std::calloc(1, dwBytes ? dwBytes : 1)
                                       : std::malloc(dwBytes ? dwBytes : 1);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(heap.lock);
    heap.blocks[p] = heap.generation;
    ++heap.live;
    return p;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    if (!hMem) return nullptr;
    Heap &heap = TheHeap();
    {
        std::lock_guard<std::mutex> guard(heap.lock);
        auto it = heap.blocks.find(hMem);
        if (it == heap.blocks.end()) {
            // Freeing a block twice or one that never came from GlobalAlloc
            // corrupts a real heap; stop here so the test that did it fails.
            std::fprintf(stderr, "qvplat: GlobalFree(%p): not a live GlobalAlloc block\n", hMem);
            std::abort();
        }
        if (it->second == heap.generation) --heap.live;
        heap.blocks.erase(it);
    }
    std::free(hMem);
    return nullptr;
}

void qvplat::FailAllocations(long skip, long count) {
    Heap &heap = TheHeap();
    std::lock_guard<std::mutex> guard(heap.lock);
    heap.failSkip = skip < 0 ? 0 : skip;
    heap.failCount = count;
}

void qvplat::ClearAllocationFailures() {
    Heap &heap = TheHeap();
    std::lock_guard<std::mutex> guard(heap.lock);
    heap.failSkip = 0;
    heap.failCount = 0;
}

long qvplat::AllocationCalls() {
    Heap &heap = TheHeap();
    std::lock_guard<std::mutex> guard(heap.lock);
    return heap.calls;
}

long qvplat::LiveAllocations() {
    Heap &heap = TheHeap();
    std::lock_guard<std::mutex> guard(heap.lock);
    return heap.live;
}

namespace {
void ResetHeap() {
    Heap &heap = TheHeap();
    std::lock_guard<std::mutex> guard(heap.lock);
    ++heap.generation;
    heap.calls = 0;
    heap.live = 0;
    heap.failSkip = 0;
    heap.failCount = 0;
}
}  // namespace

// ---------------------------------------------------------------- critical sections
namespace {
std::recursive_mutex &SectionMutex(LPCRITICAL_SECTION cs, const char *who) {
    if (!cs || !cs->Impl) {
        std::fprintf(stderr, "qvplat: %s on a critical section that was never initialised\n", who);
        std::abort();
    }
    return *static_cast<std::recursive_mutex *>(cs->Impl);
}
}  // namespace

namespace {
std::atomic<long> cLiveSections{0};
}

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    lpCriticalSection->Impl = new std::recursive_mutex;
    ++cLiveSections;
}

long qvplat::LiveCriticalSections() { return cLiveSections; }

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    SectionMutex(lpCriticalSection, "EnterCriticalSection").lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    SectionMutex(lpCriticalSection, "LeaveCriticalSection").unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    if (!lpCriticalSection) return;
    if (lpCriticalSection->Impl) --cLiveSections;
    delete static_cast<std::recursive_mutex *>(lpCriticalSection->Impl);
    lpCriticalSection->Impl = nullptr;
}

// ---------------------------------------------------------------- last error
namespace {
thread_local DWORD tlsLastError = 0;
}

DWORD GetLastError(void) { return tlsLastError; }
void SetLastError(DWORD dwErrCode) { tlsLastError = dwErrCode; }

// ---------------------------------------------------------------- debugger output
namespace {
// Every trace text is kept, in order: the texts one after another in one
// block of characters, and where each ends. A trace then costs a copy into
// storage that only grows now and then, not an allocation of its own.
// The sink's lock is held only while a text is copied in: a flag spun on
// (yielding while another thread holds it) costs far less than a mutex for
// the thousands of traces of a job.
class SinkLock {
public:
    void lock() {
        while (held_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

struct TraceSink {
    SinkLock lock;
    std::u16string text;
    std::vector<size_t> ends;
    bool bEcho = false;

    std::u16string Line(size_t i) const {
        size_t begin = i ? ends[i - 1] : 0;
        return text.substr(begin, ends[i] - begin);
    }
};

TraceSink &Sink() {
    static TraceSink sink;
    return sink;
}
}  // namespace

// With no debugger to take the text, the system's OutputDebugStringW leaves
// the thread's last error changed (Wine 8: ERROR_FILE_NOT_FOUND); the sink
// does the same, so that a caller that must keep the error code has to keep
// it here too.
void OutputDebugStringW(LPCWSTR lpOutputString) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    if (!lpOutputString) return;
    size_t cch = 0;
    while (lpOutputString[cch]) ++cch;
    TraceSink &sink = Sink();
    std::lock_guard<SinkLock> guard(sink.lock);
    if (sink.bEcho) {
        std::string utf8 = qvplat::U8(std::u16string(lpOutputString, cch));
        std::fprintf(stderr, "%s\n", utf8.c_str());
    }
    sink.text.append(lpOutputString, cch);
    sink.ends.push_back(sink.text.size());
}

std::vector<std::u16string> qvplat::Traces() {
    TraceSink &sink = Sink();
    std::lock_guard<SinkLock> guard(sink.lock);
    std::vector<std::u16string> lines;
    lines.reserve(sink.ends.size());
    for (size_t i = 0; i < sink.ends.size(); ++i) lines.push_back(sink.Line(i));
    return lines;
}

void qvplat::ClearTraces() {
    TraceSink &sink = Sink();
    std::lock_guard<SinkLock> guard(sink.lock);
    sink.text.clear();
    sink.ends.clear();
}

bool qvplat::HasTrace(const std::u16string &text) {
    TraceSink &sink = Sink();
    std::lock_guard<SinkLock> guard(sink.lock);
    size_t begin = 0;
    for (size_t end : sink.ends) {
        if (end - begin == text.size() && sink.text.compare(begin, end - begin, text) == 0)
            return true;
        begin = end;
    }
    return false;
}

void qvplat::SetTraceEcho(bool bEcho) {
    TraceSink &sink = Sink();
    std::lock_guard<SinkLock> guard(sink.lock);
    sink.bEcho = bEcho;
}

// ---------------------------------------------------------------- interlocked
LONG InterlockedIncrement(LONG volatile *Addend) {
    return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile *Addend) {
    return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile *Destination, LONG Exchange, LONG Comperand) {
    LONG expected = Comperand;
    __atomic_compare_exchange_n(Destination, &expected, Exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return expected;  // the initial value, whether or not it was replaced
}

// ---------------------------------------------------------------- thread local storage
// As many slots as Wine offers (64 and 1024 more). A slot's value on a thread
// is NULL until that thread sets it, and again after the slot is freed and
// taken anew: each taking of a slot is a new generation, and a value kept
// from an older generation reads as NULL. Reset leaves the slots alone (a
// library takes them at its attach, once per process).
namespace {
constexpr DWORD kTlsSlots = 1088;

struct TlsSlots {
    std::mutex lock;
    bool bUsed[kTlsSlots] = {};
    unsigned long generation[kTlsSlots] = {};
    long cUsed = 0;
};

TlsSlots &Tls() {
    static TlsSlots *p = new TlsSlots;  // outlives every static destructor
    return *p;
}

struct TlsValue {
    unsigned long generation;
    LPVOID value;
};
thread_local std::unordered_map<DWORD, TlsValue> tlsValues;

bool SlotInUse(DWORD dwTlsIndex, unsigned long *pGeneration) {
    TlsSlots &t = Tls();
    std::lock_guard<std::mutex> guard(t.lock);
    if (dwTlsIndex >= kTlsSlots || !t.bUsed[dwTlsIndex]) return false;
    *pGeneration = t.generation[dwTlsIndex];
    return true;
}
}  // namespace

DWORD TlsAlloc(void) {
    TlsSlots &t = Tls();
    std::lock_guard<std::mutex> guard(t.lock);
    for (DWORD i = 0; i < kTlsSlots; ++i) {
        if (!t.bUsed[i]) {
            t.bUsed[i] = true;
            ++t.generation[i];
            ++t.cUsed;
            return i;
        }
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD dwTlsIndex) {
    TlsSlots &t = Tls();
    std::lock_guard<std::mutex> guard(t.lock);
    if (dwTlsIndex >= kTlsSlots || !t.bUsed[dwTlsIndex]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t.bUsed[dwTlsIndex] = false;
    --t.cUsed;
    return TRUE;
}

// Clears the last error when it succeeds, as the system's does.
LPVOID TlsGetValue(DWORD dwTlsIndex) {
    unsigned long generation = 0;
    if (!SlotInUse(dwTlsIndex, &generation)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    auto it = tlsValues.find(dwTlsIndex);
    if (it == tlsValues.end() || it->second.generation != generation) return nullptr;
    return it->second.value;
}

BOOL TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue) {
    unsigned long generation = 0;
    if (!SlotInUse(dwTlsIndex, &generation)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    tlsValues[dwTlsIndex] = {generation, lpTlsValue};
    return TRUE;
}

long qvplat::TlsSlotsInUse() {
    TlsSlots &t = Tls();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.cUsed;
}

BOOL DisableThreadLibraryCalls(HMODULE hLibModule) {
    (void)hLibModule;  // the native build has no per-thread library notifications
    return TRUE;
}

// ---------------------------------------------------------------- handle table
namespace {
struct HandleTable {
    std::mutex lock;
    std::map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t next = 0x100;  // never reused, so a stale handle stays invalid
};

HandleTable &Handles() {
    static HandleTable table;
    return table;
}
}  // namespace

HANDLE qvplat::detail::NewHandle(std::shared_ptr<KernelObject> object) {
    HandleTable &table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    uintptr_t value = table.next;
    table.next += 4;
    table.objects[value] = std::move(object);
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> qvplat::detail::LookupHandle(HANDLE h, const char *kind) {
    if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
    HandleTable &table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(h));
    if (it == table.objects.end()) return nullptr;
    if (kind && std::strcmp(it->second->Kind(), kind) != 0) return nullptr;
    return it->second;
}

BOOL CloseHandle(HANDLE hObject) {
    std::shared_ptr<KernelObject> object;
    {
        HandleTable &table = Handles();
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.objects.find(reinterpret_cast<uintptr_t>(hObject));
        if (hObject && hObject != INVALID_HANDLE_VALUE && it != table.objects.end()) {
            object = std::move(it->second);
            table.objects.erase(it);
        }
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return object->Close();
}

long qvplat::OpenHandles() {
    HandleTable &table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    return static_cast<long>(table.objects.size());
}

namespace {
// Closes what a test left open, so the next one starts with no handles.
void CloseAllHandles() {
    std::map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    {
        HandleTable &table = Handles();
        std::lock_guard<std::mutex> guard(table.lock);
        objects.swap(table.objects);
    }
    for (auto &entry : objects) entry.second->Close();
}
}  // namespace

// ---------------------------------------------------------------- vectored exception handlers
// The handlers live in a fixed pool guarded by a spin lock, because the signal
// handler reads them; it takes the lock only around its bookkeeping and calls
// each handler with it released, so a handler that jumps out of the signal
// handler leaves nothing locked. Faults reach the handlers as
// EXCEPTION_ACCESS_VIOLATION records, with the thread's registers as a
// CONTEXT; a handler that returns EXCEPTION_CONTINUE_EXECUTION resumes the
// thread with the registers it left there, as the system does on Windows.
//
// As on Windows, a handler that a dispatch is still inside cannot go:
// RemoveVectoredExceptionHandler then only marks it, it stays in the list and
// goes on being called, and it goes when the last dispatch inside it returns.
// A handler that leaves a dispatch by a jump never returns from it, so it
// stays for the life of the process.
namespace {

constexpr int kMaxHandlers = 64;

struct Registration {
    PVECTORED_EXCEPTION_HANDLER handler;
    bool bInUse;      // the slot holds a registration
    bool bRemoving;   // removed while a dispatch is inside it
    int cDispatches;  // dispatches that called it and have not had it return
};

struct Vectored {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    Registration pool[kMaxHandlers];
    int order[kMaxHandlers];  // indices into pool, first to be called first
    int count = 0;
    bool bInstalled = false;
    struct sigaction oldSegv, oldBus;
};

Vectored vectored;

void LockVectored() {
    while (vectored.busy.test_and_set(std::memory_order_acquire)) {
    }
}
void UnlockVectored() { vectored.busy.clear(std::memory_order_release); }

void *FaultingInstruction(void *uc) {
    ucontext_t *context = static_cast<ucontext_t *>(uc);
#if defined(__x86_64__)
    return reinterpret_cast<void *>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return reinterpret_cast<void *>(context->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void *>(context->uc_mcontext.pc);
#else
    (void)context;
    return nullptr;
#endif
}

ULONG_PTR FaultWasWrite(void *uc) {
#if defined(__x86_64__)
    return (static_cast<ucontext_t *>(uc)->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
#elif defined(__i386__)
    return (static_cast<ucontext_t *>(uc)->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
#else
    (void)uc;
    return 0;
#endif
}

// clang-format off
#if defined(__x86_64__)
#define QV_CONTEXT_REGISTERS(X) \
    X(Rax, REG_RAX)             \
    X(Rcx, REG_RCX)             \
    X(Rdx, REG_RDX)             \
    X(Rbx, REG_RBX)             \
    X(Rsp, REG_RSP)             \
    X(Rbp, REG_RBP)             \
    X(Rsi, REG_RSI)             \
    X(Rdi, REG_RDI)             \
    X(R8, REG_R8)               \
    X(R9, REG_R9)               \
    X(R10, REG_R10)             \
    X(R11, REG_R11)             \
    X(R12, REG_R12)             \
    X(R13, REG_R13)             \
    X(R14, REG_R14)             \
    X(R15, REG_R15)             \
    X(Rip, REG_RIP)             \
    X(EFlags, REG_EFL)
#elif defined(__i386__)
// REG_UESP is the stack pointer that the interrupted code had.
#define QV_CONTEXT_REGISTERS(X) \
    X(Edi, REG_EDI)             \
    X(Esi, REG_ESI)             \
    X(Ebx, REG_EBX)             \
    X(Edx, REG_EDX)             \
    X(Ecx, REG_ECX)             \
    X(Eax, REG_EAX)             \
    X(Ebp, REG_EBP)             \
    X(Eip, REG_EIP)             \
    X(EFlags, REG_EFL)          \
    X(Esp, REG_UESP)
#endif
// clang-format on

#ifdef QV_CONTEXT_REGISTERS
typedef CONTEXT ThreadContext;
void LoadContext(ThreadContext *pContext, void *uc) {
    const greg_t *gregs = static_cast<ucontext_t *>(uc)->uc_mcontext.gregs;
    std::memset(pContext, 0, sizeof *pContext);
#define QV_LOAD(field, reg) pContext->field = static_cast<decltype(pContext->field)>(gregs[reg]);
    QV_CONTEXT_REGISTERS(QV_LOAD)
#undef QV_LOAD
}
void StoreContext(const ThreadContext *pContext, void *uc) {
    greg_t *gregs = static_cast<ucontext_t *>(uc)->uc_mcontext.gregs;
#define QV_STORE(field, reg) gregs[reg] = static_cast<greg_t>(pContext->field);
    QV_CONTEXT_REGISTERS(QV_STORE)
#undef QV_STORE
}
PCONTEXT AsContext(ThreadContext *pContext) { return pContext; }
#else
// No registers to offer: the handlers get no context, and a thread continued
// by one goes on where it faulted.
struct ThreadContext {};
void LoadContext(ThreadContext *, void *) {}
void StoreContext(const ThreadContext *, void *) {}
PCONTEXT AsContext(ThreadContext *) { return nullptr; }
#endif

void UninstallSignalHandlersLocked() {
    if (!vectored.bInstalled) return;
    sigaction(SIGSEGV, &vectored.oldSegv, nullptr);
    sigaction(SIGBUS, &vectored.oldBus, nullptr);
    vectored.bInstalled = false;
}

void UnlinkLocked(int position) {
    vectored.pool[vectored.order[position]] = {};
    std::memmove(vectored.order + position, vectored.order + position + 1,
                 (vectored.count - position - 1) * sizeof(int));
    --vectored.count;
    if (vectored.count == 0) UninstallSignalHandlersLocked();
}

int PositionLocked(int slot) {
    for (int i = 0; i < vectored.count; ++i)
        if (vectored.order[i] == slot) return i;
    return -1;
}

// The slot of the handler to call after the one at `slot` (-1: the first),
// marked as entered; -1 when none is left.
int EnterNextLocked(int slot) {
    int position = slot < 0 ? 0 : PositionLocked(slot) + 1;
    if (position <= 0 && slot >= 0) return -1;
    if (position >= vectored.count) return -1;
    int next = vectored.order[position];
    ++vectored.pool[next].cDispatches;
    return next;
}

void ReturnedLocked(int slot) {
    Registration &registration = vectored.pool[slot];
    if (--registration.cDispatches == 0 && registration.bRemoving)
        UnlinkLocked(PositionLocked(slot));
}

void OnFault(int sig, siginfo_t *info, void *uc) {
    EXCEPTION_RECORD record;
    std::memset(&record, 0, sizeof record);
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    record.ExceptionAddress = FaultingInstruction(uc);
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = FaultWasWrite(uc);
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
    ThreadContext context;
    LoadContext(&context, uc);
    EXCEPTION_POINTERS pointers = {&record, AsContext(&context)};

    // The slot called last stays entered while its handler runs, so that it
    // keeps its place in the list.
    LockVectored();
    int slot = EnterNextLocked(-1);
    while (slot >= 0) {
        PVECTORED_EXCEPTION_HANDLER handler = vectored.pool[slot].handler;
        UnlockVectored();
        LONG result = handler(&pointers);
        LockVectored();
        if (result == EXCEPTION_CONTINUE_EXECUTION) {
            ReturnedLocked(slot);
            UnlockVectored();
            StoreContext(&context, uc);
            return;
        }
        int next = EnterNextLocked(slot);
        ReturnedLocked(slot);
        slot = next;
    }

    // Nobody handled it: give the fault back to whoever had the signal before
    // (the default action, or a sanitizer's report). A real fault recurs when
    // the instruction runs again; a sent signal is sent again.
    UninstallSignalHandlersLocked();
    UnlockVectored();
    if (info->si_code <= 0) raise(sig);
}

void InstallSignalHandlersLocked() {
    if (vectored.bInstalled) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnFault;
    // SA_NODEFER: a handler may leave by a long jump, which does not restore
    // the signal mask; the signal must not stay blocked after it.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &vectored.oldSegv);
    sigaction(SIGBUS, &action, &vectored.oldBus);
    vectored.bInstalled = true;
}

void RemoveAllVectoredHandlers() {
    LockVectored();
    for (auto &registration : vectored.pool) registration = {};
    vectored.count = 0;
    UninstallSignalHandlersLocked();
    UnlockVectored();
}

}  // namespace

PVOID AddVectoredExceptionHandler(ULONG First, PVECTORED_EXCEPTION_HANDLER Handler) {
    if (!Handler) return nullptr;
    LockVectored();
    int slot = -1;
    for (int i = 0; i < kMaxHandlers; ++i) {
        if (!vectored.pool[i].bInUse) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        UnlockVectored();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    vectored.pool[slot] = {Handler, true, false, 0};
    if (First) {
        std::memmove(vectored.order + 1, vectored.order, vectored.count * sizeof(int));
        vectored.order[0] = slot;
    } else {
        vectored.order[vectored.count] = slot;
    }
    ++vectored.count;
    InstallSignalHandlersLocked();
    UnlockVectored();
    return &vectored.pool[slot];
}

ULONG RemoveVectoredExceptionHandler(PVOID Handle) {
    LockVectored();
    for (int i = 0; i < vectored.count; ++i) {
        Registration &registration = vectored.pool[vectored.order[i]];
        if (&registration == Handle && !registration.bRemoving) {
            if (registration.cDispatches > 0) {
                registration.bRemoving = true;
            } else {
                UnlinkLocked(i);
            }
            UnlockVectored();
            return 1;
        }
    }
    UnlockVectored();
    return 0;
}

long qvplat::VectoredHandlers() {
    LockVectored();
    long count = vectored.count;
    UnlockVectored();
    return count;
}

// ---------------------------------------------------------------- reset
void qvplat::Reset() {
    CloseAllHandles();
    for (auto fn : ResetHooks()) fn();
    ResetHeap();
    ClearTraces();
    RemoveAllVectoredHandlers();
    SetLastError(0);
    // The trace echo is how a tool chose to show traces, not state of the
    // world, so it stays as set.
}
