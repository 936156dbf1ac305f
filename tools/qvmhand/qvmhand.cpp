// qvmhand.exe, the hand-off helper: shipped beside qvmon.dll, started by the
// monitor in the session of the job's user, as that user, when the spooler
// runs in the services' session:
//
//   qvmhand "C:\Users\Public\Documents\9-5-7.tif"
//
// It sends the fax file's path to the fax client's window in this session,
// starting the client from "Client pathname" when its window is missing, and
// ends with the outcome as its exit code (localmon/clientwindow.h): the
// outcome in the high word, a failure's system error code in the low word.
// A GUI program, so that it opens no console on the user's desktop.
#include <windows.h>
#include <shellapi.h>

#include "handhelper.h"
#include "localmon/clientwindow.h"

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR pCmdLine, int nCmdShow) {
    (void)hInstance;
    (void)hPrevInstance;
    (void)pCmdLine;
    (void)nCmdShow;
    int cArgs = 0;
    LPWSTR *ppArgs = CommandLineToArgvW(GetCommandLineW(), &cArgs);
    DWORD dwExitCode;

    // No error dialog on the user's desktop: a failure is the exit code.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    if (ppArgs == NULL || cArgs < 1) return (int)HELPER_EXIT_CODE(HELPER_REFUSED, GetLastError());
    dwExitCode = RunHandOffHelper(cArgs - 1, ppArgs + 1);
    LocalFree(ppArgs);
    return (int)dwExitCode;
}
