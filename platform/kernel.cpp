// Kernel basics of the native Win32 surface: heap blocks, critical sections,
// the per-thread last error, debugger output with the model of who reads it
// (a listener, a debugger) and the tick count, interlocked arithmetic, the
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

using namespace qvplat::detail;

namespace {
struct ResetHooks {
    std::vector<void (*)()> hooks;
};
}  // namespace

ResetHook::ResetHook(void (*fn)()) { StateOf<ResetHooks>().hooks.push_back(fn); }

// ---------------------------------------------------------------- heap blocks
namespace {

struct Heap {
    std::mutex lock;
    // Every block handed out and not yet freed, with the Reset generation in
    // which it was allocated (LiveAllocations counts the current one only)
    // and its size.
    struct Block {
        unsigned long generation;
        SIZE_T cb;
    };
    std::unordered_map<void *, Block> blocks;
    unsigned long generation = 0;
    long calls = 0;
    long live = 0;
    SIZE_T cbLive = 0;
};

constexpr SIZE_T kMaxBlock = 0x7FFFFFFF;

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    ++Locked<Heap>()->calls;
    if (PlannedFailure(qvplat::Call::Allocation)) return nullptr;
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
    Locked<Heap> heap;
    heap->blocks[p] = {heap->generation, dwBytes};
    ++heap->live;
    heap->cbLive += dwBytes;
    return p;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    if (!hMem) return nullptr;
    {
        Locked<Heap> heap;
        auto it = heap->blocks.find(hMem);
        if (it == heap->blocks.end()) {
            // Freeing a block twice or one that never came from GlobalAlloc
            // corrupts a real heap; stop here so the test that did it fails.
            std::fprintf(stderr, "qvplat: GlobalFree(%p): not a live GlobalAlloc block\n", hMem);
            std::abort();
        }
        if (it->second.generation == heap->generation) {
            --heap->live;
            heap->cbLive -= it->second.cb;
        }
        heap->blocks.erase(it);
    }
    std::free(hMem);
    return nullptr;
}

long qvplat::AllocationCalls() { return Locked<Heap>()->calls; }
long qvplat::LiveAllocations() { return Locked<Heap>()->live; }
size_t qvplat::LiveAllocationBytes() { return Locked<Heap>()->cbLive; }

namespace {
void ResetHeap() {
    Locked<Heap> heap;
    ++heap->generation;
    heap->calls = 0;
    heap->live = 0;
    heap->cbLive = 0;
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
struct Sections {
    std::atomic<long> live{0};
};
}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    lpCriticalSection->Impl = new std::recursive_mutex;
    ++StateOf<Sections>().live;
}

long qvplat::LiveCriticalSections() { return StateOf<Sections>().live; }

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    SectionMutex(lpCriticalSection, "EnterCriticalSection").lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    SectionMutex(lpCriticalSection, "LeaveCriticalSection").unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    if (!lpCriticalSection) return;
    if (lpCriticalSection->Impl) --StateOf<Sections>().live;
    delete static_cast<std::recursive_mutex *>(lpCriticalSection->Impl);
    lpCriticalSection->Impl = nullptr;
}

// ---------------------------------------------------------------- last error
namespace {
thread_local DWORD lastError = 0;
}

DWORD GetLastError(void) { return lastError; }
void SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

// ---------------------------------------------------------------- debugger output
namespace {
// Every trace text is kept, in order.
struct TraceSink {
    std::mutex lock;
    std::vector<std::u16string> lines;
    bool echo = false;
};

// Who could read the debugger output: the sink counts as a debug-output
// listener (the mapping "DBWIN_BUFFER" is there) unless a test takes it
// away; a debugger is attached only when a test says so. The tick count
// moves only when a test moves it, and Reset moves it on by an hour, so that
// whatever a library kept by the tick count is old again.
struct DebugOutput {
    std::mutex lock;
    bool listener = true;
    bool debugger = false;
    DWORD ticks = 1000000;
    long listenerLooks = 0;
};

ResetHook resetDebugOutput([] {
    Locked<DebugOutput> d;
    d->listener = true;
    d->debugger = false;
    d->ticks += 3600000;
    d->listenerLooks = 0;
});

struct MappingObject : KernelObject {
    const char *Kind() const override { return "mapping"; }
};
}  // namespace

// With no debugger to take the text, the system's OutputDebugStringW leaves
// the thread's last error changed (Wine 8: ERROR_FILE_NOT_FOUND); the sink
// does the same, so that a caller that must keep the error code has to keep
// it here too.
void OutputDebugStringW(LPCWSTR lpOutputString) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    if (!lpOutputString) return;
    Locked<TraceSink> sink;
    sink->lines.emplace_back(lpOutputString);
    if (sink->echo) std::fprintf(stderr, "%s\n", qvplat::U8(sink->lines.back()).c_str());
}

BOOL IsDebuggerPresent(void) { return Locked<DebugOutput>()->debugger ? TRUE : FALSE; }

DWORD GetTickCount(void) { return Locked<DebugOutput>()->ticks; }

// Only the debug-output listener's mapping exists, under its plain name or
// with the "Global\" or "Local\" prefix (the stand-in has one session).
HANDLE OpenFileMappingW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName) {
    (void)dwDesiredAccess;
    (void)bInheritHandle;
    if (!lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string name(lpName);
    for (const std::u16string prefix : {u"Global\\", u"Local\\"})
        if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
    bool present;
    {
        Locked<DebugOutput> d;
        if (name == u"DBWIN_BUFFER") ++d->listenerLooks;
        present = name == u"DBWIN_BUFFER" && d->listener;
    }
    if (!present) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return NewHandle(std::make_shared<MappingObject>());
}

void qvplat::SetDebugOutputListener(bool running) { Locked<DebugOutput>()->listener = running; }
void qvplat::SetDebuggerPresent(bool attached) { Locked<DebugOutput>()->debugger = attached; }
void qvplat::AdvanceTickCount(DWORD ms) { Locked<DebugOutput>()->ticks += ms; }
long qvplat::ListenerLooks() { return Locked<DebugOutput>()->listenerLooks; }

std::vector<std::u16string> qvplat::Traces() { return Locked<TraceSink>()->lines; }

void qvplat::ClearTraces() { Locked<TraceSink>()->lines.clear(); }

bool qvplat::HasTrace(const std::u16string &text) {
    Locked<TraceSink> sink;
    for (const auto &line : sink->lines)
        if (line == text) return true;
    return false;
}

void qvplat::SetTraceEcho(bool echo) { Locked<TraceSink>()->echo = echo; }

// ---------------------------------------------------------------- interlocked
LONG InterlockedIncrement(LONG volatile *Addend) {
    return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile *Addend) {
    return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(LONG volatile *Target, LONG Value) {
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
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
    unsigned long generation[kTlsSlots];  // counts the takings of each slot
    bool taken[kTlsSlots];
    long inUse = 0;
};

struct TlsValue {
    unsigned long generation;  // the slot's generation when the value was set
    LPVOID value;
};
// The thread's values, by slot.
thread_local std::unordered_map<DWORD, TlsValue> threadValues;

// The generation of a slot that is taken; 0 for one that is not.
unsigned long TakenGeneration(DWORD dwTlsIndex) {
    if (dwTlsIndex >= kTlsSlots) return 0;
    Locked<TlsSlots> t;
    return t->taken[dwTlsIndex] ? t->generation[dwTlsIndex] : 0;
}
}  // namespace

DWORD TlsAlloc(void) {
    Locked<TlsSlots> t;
    for (DWORD i = 0; i < kTlsSlots; ++i) {
        if (!t->taken[i]) {
            t->taken[i] = true;
            ++t->generation[i];
            ++t->inUse;
            return i;
        }
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD dwTlsIndex) {
    Locked<TlsSlots> t;
    if (dwTlsIndex >= kTlsSlots || !t->taken[dwTlsIndex]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t->taken[dwTlsIndex] = false;
    --t->inUse;
    return TRUE;
}

// Clears the last error when it succeeds, as the system's does.
LPVOID TlsGetValue(DWORD dwTlsIndex) {
    unsigned long generation = TakenGeneration(dwTlsIndex);
    if (!generation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    auto it = threadValues.find(dwTlsIndex);
    if (it == threadValues.end() || it->second.generation != generation) return nullptr;
    return it->second.value;
}

BOOL TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue) {
    unsigned long generation = TakenGeneration(dwTlsIndex);
    if (!generation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    threadValues[dwTlsIndex] = {generation, lpTlsValue};
    return TRUE;
}

long qvplat::TlsSlotsInUse() { return Locked<TlsSlots>()->inUse; }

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
}  // namespace

HANDLE qvplat::detail::NewHandle(std::shared_ptr<KernelObject> object) {
    Locked<HandleTable> table;
    uintptr_t value = table->next;
    table->next += 4;
    table->objects[value] = std::move(object);
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> qvplat::detail::LookupHandle(HANDLE h, const char *kind) {
    if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
    Locked<HandleTable> table;
    auto it = table->objects.find(reinterpret_cast<uintptr_t>(h));
    if (it == table->objects.end()) return nullptr;
    const char *objectKind = it->second->Kind();
    if (kind && objectKind != kind && std::strcmp(objectKind, kind) != 0) return nullptr;
    return it->second;
}

BOOL CloseHandle(HANDLE hObject) {
    std::shared_ptr<KernelObject> object;
    {
        Locked<HandleTable> table;
        auto it = table->objects.find(reinterpret_cast<uintptr_t>(hObject));
        if (hObject && hObject != INVALID_HANDLE_VALUE && it != table->objects.end()) {
            object = std::move(it->second);
            table->objects.erase(it);
        }
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return object->Close();
}

long qvplat::OpenHandles() { return static_cast<long>(Locked<HandleTable>()->objects.size()); }

namespace {
// Closes what a test left open, so the next one starts with no handles.
void CloseAllHandles() {
    std::map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    Locked<HandleTable>()->objects.swap(objects);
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
//
// The signal handlers are installed with the first registration and stay
// when the last handler goes, until Reset or a fault that no handler takes
// (which is then given back to the signal's previous handler, as before any
// registration): the fault guard registers and removes a handler at each
// WritePort, and two changes of the signal handlers each time would cost
// more than the rest of the registration.
namespace {

constexpr int kMaxHandlers = 64;

struct Registration {
    PVECTORED_EXCEPTION_HANDLER handler;
    bool inUse;      // the slot holds a registration
    bool removing;   // removed while a dispatch is inside it
    int dispatches;  // dispatches that called it and have not had it return
};

struct Vectored {
    SpinLock lock;
    Registration pool[kMaxHandlers];
    int order[kMaxHandlers];  // indices into pool, first to be called first
    int count = 0;
    bool installed = false;
    struct sigaction oldSegv, oldBus;
};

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
void LoadContext(ThreadContext *context, void *uc) {
    const greg_t *gregs = static_cast<ucontext_t *>(uc)->uc_mcontext.gregs;
    std::memset(context, 0, sizeof *context);
#define QV_LOAD(field, reg) context->field = static_cast<decltype(context->field)>(gregs[reg]);
    QV_CONTEXT_REGISTERS(QV_LOAD)
#undef QV_LOAD
}
void StoreContext(const ThreadContext *context, void *uc) {
    greg_t *gregs = static_cast<ucontext_t *>(uc)->uc_mcontext.gregs;
#define QV_STORE(field, reg) gregs[reg] = static_cast<greg_t>(context->field);
    QV_CONTEXT_REGISTERS(QV_STORE)
#undef QV_STORE
}
PCONTEXT AsContext(ThreadContext *context) { return context; }
#else
// No registers to offer: the handlers get no context, and a thread continued
// by one goes on where it faulted.
struct ThreadContext {};
void LoadContext(ThreadContext *, void *) {}
void StoreContext(const ThreadContext *, void *) {}
PCONTEXT AsContext(ThreadContext *) { return nullptr; }
#endif

void UninstallSignalHandlersLocked() {
    Vectored &v = StateOf<Vectored>();
    if (!v.installed) return;
    sigaction(SIGSEGV, &v.oldSegv, nullptr);
    sigaction(SIGBUS, &v.oldBus, nullptr);
    v.installed = false;
}

void UnlinkLocked(int position) {
    Vectored &v = StateOf<Vectored>();
    v.pool[v.order[position]] = {};
    std::memmove(v.order + position, v.order + position + 1,
                 (v.count - position - 1) * sizeof(int));
    --v.count;
}

int PositionLocked(int slot) {
    Vectored &v = StateOf<Vectored>();
    for (int i = 0; i < v.count; ++i)
        if (v.order[i] == slot) return i;
    return -1;
}

// The slot of the handler to call after the one at `slot` (-1: the first),
// marked as entered; -1 when none is left.
int EnterNextLocked(int slot) {
    Vectored &v = StateOf<Vectored>();
    int position = slot < 0 ? 0 : PositionLocked(slot) + 1;
    if (position <= 0 && slot >= 0) return -1;
    if (position >= v.count) return -1;
    int next = v.order[position];
    ++v.pool[next].dispatches;
    return next;
}

void ReturnedLocked(int slot) {
    Vectored &v = StateOf<Vectored>();
    Registration &registration = v.pool[slot];
    if (--registration.dispatches == 0 && registration.removing) UnlinkLocked(PositionLocked(slot));
}

void OnFault(int sig, siginfo_t *info, void *uc) {
    Vectored &v = StateOf<Vectored>();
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
    v.lock.lock();
    int slot = EnterNextLocked(-1);
    while (slot >= 0) {
        PVECTORED_EXCEPTION_HANDLER handler = v.pool[slot].handler;
        v.lock.unlock();
        LONG result = handler(&pointers);
        v.lock.lock();
        if (result == EXCEPTION_CONTINUE_EXECUTION) {
            ReturnedLocked(slot);
            v.lock.unlock();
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
    v.lock.unlock();
    if (info->si_code <= 0) raise(sig);
}

void InstallSignalHandlersLocked() {
    Vectored &v = StateOf<Vectored>();
    if (v.installed) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnFault;
    // SA_NODEFER: a handler may leave by a long jump, which does not restore
    // the signal mask; the signal must not stay blocked after it.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &v.oldSegv);
    sigaction(SIGBUS, &action, &v.oldBus);
    v.installed = true;
}

void RemoveAllVectoredHandlers() {
    Vectored &v = StateOf<Vectored>();
    v.lock.lock();
    for (auto &registration : v.pool) registration = {};
    v.count = 0;
    UninstallSignalHandlersLocked();
    v.lock.unlock();
}

}  // namespace

PVOID AddVectoredExceptionHandler(ULONG First, PVECTORED_EXCEPTION_HANDLER Handler) {
    Vectored &v = StateOf<Vectored>();
    if (!Handler) return nullptr;
    v.lock.lock();
    int slot = -1;
    for (int i = 0; i < kMaxHandlers; ++i) {
        if (!v.pool[i].inUse) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        v.lock.unlock();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    v.pool[slot] = {Handler, true, false, 0};
    if (First) {
        std::memmove(v.order + 1, v.order, v.count * sizeof(int));
        v.order[0] = slot;
    } else {
        v.order[v.count] = slot;
    }
    ++v.count;
    InstallSignalHandlersLocked();
    v.lock.unlock();
    return &v.pool[slot];
}

ULONG RemoveVectoredExceptionHandler(PVOID Handle) {
    Vectored &v = StateOf<Vectored>();
    v.lock.lock();
    for (int i = 0; i < v.count; ++i) {
        Registration &registration = v.pool[v.order[i]];
        if (&registration == Handle && !registration.removing) {
            if (registration.dispatches > 0) {
                registration.removing = true;
            } else {
                UnlinkLocked(i);
            }
            v.lock.unlock();
            return 1;
        }
    }
    v.lock.unlock();
    return 0;
}

long qvplat::VectoredHandlers() {
    Vectored &v = StateOf<Vectored>();
    v.lock.lock();
    long count = v.count;
    v.lock.unlock();
    return count;
}

// ---------------------------------------------------------------- reset
void qvplat::Reset() {
    CloseAllHandles();
    for (auto fn : StateOf<ResetHooks>().hooks) fn();
    ResetHeap();
    ClearTraces();
    RemoveAllVectoredHandlers();
    SetLastError(0);
    // The trace echo is how a tool chose to show traces, not state of the
    // world, so it stays as set.
}
