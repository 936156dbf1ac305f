// The fault guard of WritePort: a region of code in which a hardware fault
// (such as reading a page the process may not read) ends the region instead
// of the process. It is built from a vectored exception handler and a jump
// buffer per guarded region, since the compilers of both Windows targets
// have no structured exception handling of their own.
//
//   FAULT_GUARD Guard;
//   if (FaultGuardEnter(&Guard) && __builtin_setjmp(Guard.JumpBuffer) != 0) {
//       ... a fault happened inside the region; the guard is already left ...
//   } else {
//       ... the guarded work ...
//   }
//   FaultGuardLeave(&Guard);
//
// The handler itself returns: it has the system resume the faulting thread
// in a landing routine, which leaves the region and jumps back to the jump
// buffer. So the system sees every exception it dispatched come to an end,
// and the handler can be removed when the region ends. The jump buffer must
// be set in the function that owns the guard, so that its frame is still
// live when the landing routine jumps back to it.
#pragma once

#include "sysapi.h"

struct FAULT_GUARD {
    void *JumpBuffer[5];  // for __builtin_setjmp / __builtin_longjmp
    PVOID hHandler;       // the vectored handler registered for the region
    FAULT_GUARD *pOuter;  // the thread's enclosing guard, if any
    BOOL bActive;         // a fault on the thread now belongs to the region
};

// The thread's current guard lives in a TLS slot that the library takes at
// process attach and gives back when it is unloaded (no thread_local, whose
// slot the static runtime would take on first use and never give back).
// FALSE when no slot is left: every region then runs unguarded.
BOOL FaultGuardAttach(void);
void FaultGuardDetach(void);

// Enters the region: registers the handler and makes the guard the thread's
// current one. FALSE when the handler cannot be registered (or there is no
// slot); the work then runs unguarded and FaultGuardLeave does nothing.
BOOL FaultGuardEnter(FAULT_GUARD *pGuard);
// Leaves the region (if still inside) and unregisters the handler.
void FaultGuardLeave(FAULT_GUARD *pGuard);
