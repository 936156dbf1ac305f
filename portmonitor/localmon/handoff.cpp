// The hand-off of a finished fax file to the fax client: a request of the
// client's folder-monitor server is answered through win.ini; otherwise a
// time-named file's path goes to the client's window by WM_COPYDATA, and the
// client is started first when its window is not there. The message is sent
// with a time limit, so that a client whose window has stopped taking
// messages cannot hold the spooler's thread.
#include "localmon.h"

#define FOLDER_SERVER_SECTION TEXT("QuorvanFolderMonitorServer")
#define CLIENT_SECTION TEXT("Quorvan,FAX:")
#define CLIENT_WINDOW_CLASS TEXT("QuorvanConnector")
#define CLIENT_WINDOW_TITLE TEXT("Quorvan Connector")
#define CLIENT_IDLE_WAIT 5000  // ms a started client has to become idle
// ms the client window has to take the file's path: twice the 5 seconds
// without taking messages after which the system calls a window hung (and
// SMTO_ABORTIFHUNG gives up at once), time enough for a busy client.
#define CLIENT_MESSAGE_WAIT 10000

static const char szThisFile[] = "handoff.cpp";

// Starts the client by its configured command line and finds its window.
// TRUE with *phWnd NULL when no command line is configured.
static BOOL StartClient(HWND *phWnd) {
    WCHAR szClient[MAX_PATH];
    STARTUPINFOW si = {};
    PROCESS_INFORMATION pi = {};
    DWORD dwWait;
    DWORD dwError;

    *phWnd = NULL;
    GetProfileStringW(CLIENT_SECTION, TEXT("Client pathname"), TEXT(""), szClient, MAX_PATH);
    if (szClient[0] == 0) return TRUE;

    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    if (!CreateProcessW(NULL, szClient, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        TraceError(TEXT("CreateProcess Failed."), GetLastError(), __LINE__, szThisFile);
        return FALSE;
    }

    dwWait = WaitForInputIdle(pi.hProcess, CLIENT_IDLE_WAIT);
    dwError = GetLastError();
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (dwWait != 0) {
        TraceError(TEXT("WaitForInputIdle Failed."),
                   dwWait == WAIT_TIMEOUT ? WAIT_TIMEOUT : dwError, __LINE__, szThisFile);
        return FALSE;
    }

    *phWnd = FindWindowW(CLIENT_WINDOW_CLASS, CLIENT_WINDOW_TITLE);
    if (*phWnd == NULL) {
        TraceError(TEXT("Cann't Find Client Window!"), GetLastError(), __LINE__, szThisFile);
        return FALSE;
    }
    return TRUE;
}

BOOL HandOffFaxFile(IniPort *pIniPort) {
    WCHAR szWanna[10];
    COPYDATASTRUCT cds;
    DWORD_PTR dwResult = 0;
    DWORD dwError;
    HWND hWnd;

    GetProfileStringW(FOLDER_SERVER_SECTION, TEXT("WannaSendAdv"), TEXT("0"), szWanna, 10);
    MonitorTrace(szWanna);
    if (IsSameName(szWanna, TEXT("1"))) {
        // The folder-monitor server asked for the next file.
        WriteProfileStringW(FOLDER_SERVER_SECTION, TEXT("WannaSendAdv"), TEXT("0"));
        WriteProfileStringW(FOLDER_SERVER_SECTION, TEXT("TiffFile"), pIniPort->szFileName);
        return TRUE;
    }

    // Files named after their document are not sent to the client window.
    if (!pIniPort->bTimeName) return TRUE;

    hWnd = FindWindowW(CLIENT_WINDOW_CLASS, CLIENT_WINDOW_TITLE);
    if (hWnd == NULL) {
        if (!StartClient(&hWnd)) return FALSE;
        if (hWnd == NULL) return TRUE;  // no client configured: nothing is sent
    }

    cds.dwData = 0;
    cds.cbData = (DWORD)(2 * (lstrlenW(pIniPort->szFileName) + 1));
    cds.lpData = pIniPort->szFileName;
    if (!SendMessageTimeoutW(hWnd, WM_COPYDATA, 0, (LPARAM)&cds, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                             CLIENT_MESSAGE_WAIT, &dwResult)) {
        // The window did not take it in time (ERROR_TIMEOUT), or is gone.
        dwError = GetLastError();
        TraceError(TEXT("SendMessageTimeout Failed."), dwError, __LINE__, szThisFile);
        SetLastError(dwError);
        return FALSE;
    }
    return TRUE;
}
