// The fault guard: a vectored exception handler that turns a hardware fault
// on a thread inside a guarded region into a jump back to the region's start.
//
// The handler is registered for the time of each region only. A handler left
// registered would outlive the library when the spooler unloads it, and
// every later exception in the process (each OutputDebugString raises one)
// would then call into code that is gone. The system removes a handler only
// once no dispatch is still inside it, so the handler never leaves by a jump:
// it returns EXCEPTION_CONTINUE_EXECUTION with the thread's context set to
// resume in FaultGuardLanding, which makes the jump from outside any dispatch.
#include "faultguard.h"

// Exception codes the handler knows; the debugger-output codes and software
// exceptions such as those of C++ are never taken as faults.
#define FG_SEVERITY_MASK 0xC0000000u
#define FG_SEVERITY_ERROR 0xC0000000u
#define FG_CUSTOMER_BIT 0x20000000u
#define FG_STACK_OVERFLOW 0xC00000FDu
#define FG_DATATYPE_MISALIGNMENT 0x80000002u

// Room left between the faulting code's stack and the landing routine's: more
// than any red zone below the stack pointer that the faulting code may use.
#define FG_LANDING_GAP 256
#define FG_DIRECTION_FLAG 0x400u

// The TLS slot of each thread's current guard (NULL outside any region).
static DWORD dwGuardSlot = TLS_OUT_OF_INDEXES;

// TlsGetValue clears the last error; the guard keeps it.
static FAULT_GUARD *ThreadGuard(void) {
    DWORD dwError = GetLastError();
    FAULT_GUARD *pGuard = (FAULT_GUARD *)TlsGetValue(dwGuardSlot);
    SetLastError(dwError);
    return pGuard;
}

static void SetThreadGuard(FAULT_GUARD *pGuard) { TlsSetValue(dwGuardSlot, pGuard); }

BOOL FaultGuardAttach(void) {
    dwGuardSlot = TlsAlloc();
    return dwGuardSlot != TLS_OUT_OF_INDEXES;
}

void FaultGuardDetach(void) {
    if (dwGuardSlot != TLS_OUT_OF_INDEXES) TlsFree(dwGuardSlot);
    dwGuardSlot = TLS_OUT_OF_INDEXES;
}

// A fault is a system exception of error severity (access violation, in-page
// error, illegal or privileged instruction, integer and floating-point
// faults, ...) or a misaligned access. A stack overflow is left alone: the
// stack's guard page would not come back after a jump.
static BOOL IsFault(DWORD dwCode) {
    if (dwCode == FG_DATATYPE_MISALIGNMENT) return TRUE;
    if ((dwCode & FG_SEVERITY_MASK) != FG_SEVERITY_ERROR) return FALSE;
    if (dwCode & FG_CUSTOMER_BIT) return FALSE;
    return dwCode != FG_STACK_OVERFLOW;
}

// Where a thread that faulted in its region goes on, once the handler has
// returned and the system has ended the dispatch: it leaves the region and
// jumps back to the region's start.
__attribute__((noreturn, noinline)) static void FaultGuardLanding(void) {
    FAULT_GUARD *pGuard = ThreadGuard();
    SetThreadGuard(pGuard->pOuter);
    __builtin_longjmp(pGuard->JumpBuffer, 1);
}

// Makes the context resume in FaultGuardLanding as if it had been called: on
// a stack below the faulting code's, aligned as a call leaves it (16 bytes
// before the return address), and with the direction flag clear as every
// function may expect.
static void ResumeInLanding(PCONTEXT pContext) {
#if defined(__x86_64__)
    DWORD64 qwStack = (pContext->Rsp - FG_LANDING_GAP) & ~(DWORD64)15;
    pContext->Rsp = qwStack - sizeof(DWORD64);
    pContext->Rip = (DWORD64)(ULONG_PTR)FaultGuardLanding;
#elif defined(__i386__)
    DWORD dwStack = (pContext->Esp - FG_LANDING_GAP) & ~(DWORD)15;
    pContext->Esp = dwStack - sizeof(DWORD);
    pContext->Eip = (DWORD)(ULONG_PTR)FaultGuardLanding;
#else
#error "the fault guard resumes threads of i686 and x86_64 only"
#endif
    pContext->EFlags &= ~FG_DIRECTION_FLAG;
}

static LONG WINAPI FaultGuardHandler(PEXCEPTION_POINTERS pExceptionInfo) {
    if (!pExceptionInfo || !pExceptionInfo->ExceptionRecord || !pExceptionInfo->ContextRecord)
        return EXCEPTION_CONTINUE_SEARCH;
    if (!IsFault(pExceptionInfo->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
    if (dwGuardSlot == TLS_OUT_OF_INDEXES) return EXCEPTION_CONTINUE_SEARCH;
    FAULT_GUARD *pGuard = ThreadGuard();
    if (!pGuard || !pGuard->bActive) return EXCEPTION_CONTINUE_SEARCH;
    // From here a fault on the thread is no longer the region's: the landing
    // routine that follows is not guarded.
    pGuard->bActive = FALSE;
    ResumeInLanding(pExceptionInfo->ContextRecord);
    return EXCEPTION_CONTINUE_EXECUTION;
}

BOOL FaultGuardEnter(FAULT_GUARD *pGuard) {
    pGuard->bActive = FALSE;
    pGuard->pOuter = NULL;
    pGuard->hHandler = NULL;
    if (dwGuardSlot == TLS_OUT_OF_INDEXES) return FALSE;
    pGuard->hHandler = AddVectoredExceptionHandler(1, FaultGuardHandler);
    if (!pGuard->hHandler) return FALSE;
    pGuard->pOuter = ThreadGuard();
    pGuard->bActive = TRUE;
    SetThreadGuard(pGuard);
    return TRUE;
}

void FaultGuardLeave(FAULT_GUARD *pGuard) {
    if (pGuard->bActive) {
        pGuard->bActive = FALSE;
        SetThreadGuard(pGuard->pOuter);
    }
    if (pGuard->hHandler) {
        RemoveVectoredExceptionHandler(pGuard->hHandler);
        pGuard->hHandler = NULL;
    }
}
