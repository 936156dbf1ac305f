// The fault guard: a vectored exception handler that turns a hardware fault
// on a thread inside a guarded region into a jump back to the region's start.
//
// The handler is registered for the time of each region only. A handler left
// registered would outlive the library when the spooler unloads it, and
// every later exception in the process (each OutputDebugString raises one)
// would then call into code that is gone.
#include "faultguard.h"

// Exception codes the handler knows; the debugger-output codes and software
// exceptions such as those of C++ are never taken as faults.
#define FG_SEVERITY_MASK 0xC0000000u
#define FG_SEVERITY_ERROR 0xC0000000u
#define FG_CUSTOMER_BIT 0x20000000u
#define FG_STACK_OVERFLOW 0xC00000FDu
#define FG_DATATYPE_MISALIGNMENT 0x80000002u

static thread_local FAULT_GUARD *pThreadGuard = NULL;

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

static LONG WINAPI FaultGuardHandler(PEXCEPTION_POINTERS pExceptionInfo) {
    if (!pExceptionInfo || !pExceptionInfo->ExceptionRecord) return EXCEPTION_CONTINUE_SEARCH;
    if (!IsFault(pExceptionInfo->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
    FAULT_GUARD *pGuard = pThreadGuard;
    if (!pGuard || !pGuard->bActive) return EXCEPTION_CONTINUE_SEARCH;
    // Leave the region first, so that a fault after the jump is not caught
    // by a guard whose frame may be gone.
    pGuard->bActive = FALSE;
    pThreadGuard = pGuard->pOuter;
    __builtin_longjmp(pGuard->JumpBuffer, 1);
}

BOOL FaultGuardEnter(FAULT_GUARD *pGuard) {
    pGuard->bActive = FALSE;
    pGuard->pOuter = NULL;
    pGuard->hHandler = AddVectoredExceptionHandler(1, FaultGuardHandler);
    if (!pGuard->hHandler) return FALSE;
    pGuard->pOuter = pThreadGuard;
    pGuard->bActive = TRUE;
    pThreadGuard = pGuard;
    return TRUE;
}

void FaultGuardLeave(FAULT_GUARD *pGuard) {
    if (pGuard->bActive) {
        pGuard->bActive = FALSE;
        pThreadGuard = pGuard->pOuter;
    }
    if (pGuard->hHandler) {
        RemoveVectoredExceptionHandler(pGuard->hHandler);
        pGuard->hHandler = NULL;
    }
}
