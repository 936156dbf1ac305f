// The window hand-off of a fax file's path to the fax client (clientwindow.h).
// The message is sent with a time limit, so that a client whose window has
// stopped taking messages cannot hold the caller.
#include "clientwindow.h"

#define CLIENT_IDLE_WAIT 5000  // ms a started client has to become idle
// ms the client window has to take the file's path: twice the 5 seconds
// without taking messages after which the system calls a window hung (and
// SMTO_ABORTIFHUNG gives up at once), time enough for a busy client.
#define CLIENT_MESSAGE_WAIT 10000

// Starts the client by its configured command line and finds its window:
// CLIENT_SENT with *phWnd the window, CLIENT_NONE when no command line is
// configured, or the failure.
static DWORD StartClient(HWND *phWnd, DWORD *pdwError) {
    WCHAR szClient[MAX_PATH];
    STARTUPINFOW si = {};
    PROCESS_INFORMATION pi = {};
    DWORD dwWait;
    DWORD dwError;

    *phWnd = NULL;
    GetProfileStringW(TEXT(QV_CLIENT_SECTION), TEXT(QV_CLIENT_PATH_KEY), TEXT(""), szClient,
                      MAX_PATH);
    if (szClient[0] == 0) return CLIENT_NONE;

    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    if (!CreateProcessW(NULL, szClient, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        *pdwError = GetLastError();
        return CLIENT_NOT_STARTED;
    }

    dwWait = WaitForInputIdle(pi.hProcess, CLIENT_IDLE_WAIT);
    dwError = GetLastError();
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (dwWait != 0) {
        *pdwError = dwWait == WAIT_TIMEOUT ? WAIT_TIMEOUT : dwError;
        return CLIENT_NOT_IDLE;
    }

    *phWnd = FindWindowW(TEXT(QV_CLIENT_WINDOW_CLASS), TEXT(QV_CLIENT_WINDOW_TITLE));
    if (*phWnd == NULL) {
        *pdwError = GetLastError();
        return CLIENT_NO_WINDOW;
    }
    return CLIENT_SENT;
}

DWORD SendToClientWindow(LPWSTR pszFile, DWORD *pdwError) {
    COPYDATASTRUCT cds;
    DWORD_PTR dwResult = 0;
    DWORD dwOutcome;
    HWND hWnd;

    *pdwError = 0;
    hWnd = FindWindowW(TEXT(QV_CLIENT_WINDOW_CLASS), TEXT(QV_CLIENT_WINDOW_TITLE));
    if (hWnd == NULL) {
        dwOutcome = StartClient(&hWnd, pdwError);
        if (dwOutcome != CLIENT_SENT) return dwOutcome;
    }

    cds.dwData = 0;
    cds.cbData = (DWORD)(2 * (lstrlenW(pszFile) + 1));
    cds.lpData = pszFile;
    if (!SendMessageTimeoutW(hWnd, WM_COPYDATA, 0, (LPARAM)&cds, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                             CLIENT_MESSAGE_WAIT, &dwResult)) {
        // The window did not take it in time (ERROR_TIMEOUT), or is gone.
        *pdwError = GetLastError();
        return CLIENT_NOT_TAKEN;
    }
    return CLIENT_SENT;
}
