// The window hand-off: a time-named fax file's path goes to the fax client's
// window by WM_COPYDATA, the client being started first when its window is
// not there. The monitor runs it itself when its process is in the user's
// session; the hand-off helper (qvmhand.exe) runs it in the user's session
// for a monitor that runs in the services' session, and ends with the
// outcome as its exit code.
#pragma once

#include "protocol.h"
#include "sysapi.h"

// The outcomes of the window hand-off.
#define CLIENT_SENT 0         // the path went to the client's window
#define CLIENT_NONE 1         // no window and no "Client pathname": nothing is sent
#define CLIENT_NOT_STARTED 2  // the client's process could not be created
#define CLIENT_NOT_IDLE 3     // the started client did not become idle in time
#define CLIENT_NO_WINDOW 4    // no window after the client's start
#define CLIENT_NOT_TAKEN 5    // the window did not take the message in time
// The helper's own: its argument names no fax file of the common documents
// folder, and nothing was looked for.
#define HELPER_REFUSED 6

// The helper's exit code: the outcome in the high word, the system's error
// code of a failure in the low word (0 for CLIENT_SENT and CLIENT_NONE).
#define HELPER_EXIT_CODE(dwOutcome, dwError) \
    (((DWORD)(dwOutcome) << 16) | ((DWORD)(dwError)&0xFFFF))
#define HELPER_OUTCOME(dwExitCode) ((DWORD)(dwExitCode) >> 16)
#define HELPER_ERROR(dwExitCode) ((DWORD)(dwExitCode)&0xFFFF)

// Sends the path pszFile (a full path shorter than MAX_PATH) to the client's
// window, starting the client when its window is missing; returns the
// outcome, with the error code of a failure in *pdwError. Traces nothing.
DWORD SendToClientWindow(LPWSTR pszFile, DWORD *pdwError);
