// The window hand-off from the services' session. A spooler that runs as a
// service is in session 0, apart from every user's desktop: a window that it
// looks for there is never the user's client, and a client that it starts
// runs with the service's account on a desktop nobody sees. So where the
// monitor's process is in session 0, the window hand-off is done in the
// session where the job's user is logged on, by the hand-off helper
// (qvmhand.exe, beside the monitor's DLL), started with that user's token on
// the user's desktop. The helper does what the monitor does in a user's
// session (clientwindow.cpp) and ends with the outcome as its exit code,
// which the monitor traces as it traces its own.
#include "handoff.h"

#include "clientwindow.h"
#include "entry.h"
#include "records.h"
#include "results.h"
#include "trace.h"

#define HELPER_FILE_NAME TEXT(QV_HELPER_FILE)
#define HELPER_DESKTOP TEXT("winsta0\\default")
// ms the monitor waits for the helper: the helper's own longest path (a
// client started, 5 s to become idle, 10 s for the message) and time to
// start two processes.
#define HELPER_WAIT 20000

static const char szThisFile[] = "sessionhandoff.cpp";

BOOL UsesHandOffHelper(const IniLocalMon *pIniLocalMon) {
    DWORD dwSession = 0;

    if (pIniLocalMon != NULL && (pIniLocalMon->dwHandOffRoute == HANDOFF_ROUTE_USER_SESSION ||
                                 pIniLocalMon->dwHandOffRoute == HANDOFF_ROUTE_OWN_SESSION))
        return TRUE;
    // A process whose session is unknown is taken to be in the user's.
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &dwSession)) return FALSE;
    return dwSession == 0;
}

void KeepJobUser(IniPort *pIniPort, LPCWSTR pUserName) {
    pIniPort->szJobUser[0] = 0;
    if (pUserName != NULL && lstrlenW(pUserName) < JOB_USER_CHARS)
        lstrcpyW(pIniPort->szJobUser, pUserName);
}

// A text of the session's (WTSUserName, WTSDomainName) equal, ignoring case,
// to the cch characters at pszName.
static BOOL SessionTextIs(DWORD dwSession, WTS_INFO_CLASS InfoClass, LPCWSTR pszName, int cch) {
    LPWSTR pszText = NULL;
    DWORD cbText = 0;
    BOOL bSame;

    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, dwSession, InfoClass, &pszText,
                                     &cbText))
        return FALSE;
    bSame = pszText != NULL && cch > 0 &&
            CompareStringOrdinal(pszText, -1, pszName, cch, TRUE) == CSTR_EQUAL;
    if (pszText != NULL) WTSFreeMemory(pszText);
    return bSame;
}

// The job's owner is "user" or "DOMAIN\user".
static BOOL IsSessionOfUser(DWORD dwSession, LPCWSTR pszUser) {
    int cch = lstrlenW(pszUser);
    int iSlash = cch - 1;

    while (iSlash >= 0 && pszUser[iSlash] != '\\') iSlash--;
    if (!SessionTextIs(dwSession, WTSUserName, pszUser + iSlash + 1, cch - iSlash - 1))
        return FALSE;
    return iSlash < 0 || SessionTextIs(dwSession, WTSDomainName, pszUser, iSlash);
}

// The session where the user is logged on and active: the console's when
// that is one, else the first active one listed.
static BOOL FindUserSession(LPCWSTR pszUser, DWORD *pdwSession) {
    PWTS_SESSION_INFOW pSessions = NULL;
    DWORD cSessions = 0;
    DWORD dwConsole = WTSGetActiveConsoleSessionId();
    BOOL bFound = FALSE;
    DWORD i;

    if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &pSessions, &cSessions))
        return FALSE;
    for (i = 0; i < cSessions; i++) {
        if (pSessions[i].State != WTSActive) continue;
        if (!IsSessionOfUser(pSessions[i].SessionId, pszUser)) continue;
        if (!bFound || pSessions[i].SessionId == dwConsole) *pdwSession = pSessions[i].SessionId;
        bFound = TRUE;
        if (pSessions[i].SessionId == dwConsole) break;
    }
    if (pSessions != NULL) WTSFreeMemory(pSessions);
    return bFound;
}

// The helper's path: beside the monitor's own file.
static BOOL HelperPath(LPWSTR pszPath) {
    DWORD cch = GetModuleFileNameW(hInst, pszPath, MAX_PATH);
    int iName;

    if (cch == 0 || cch >= MAX_PATH) return FALSE;
    for (iName = (int)cch; iName > 0 && pszPath[iName - 1] != '\\'; iName--) {
    }
    if (iName + lstrlenW(HELPER_FILE_NAME) >= MAX_PATH) return FALSE;
    lstrcpyW(pszPath + iName, HELPER_FILE_NAME);
    return TRUE;
}

// Starts the helper for the file in the session, as the session's user,
// with the user's environment, on the user's desktop, inheriting no handle.
// The spooler's own account asks for the user's token and starts the
// process, whoever the thread stands for meanwhile. FALSE with the failure
// traced and its error in *pdwError.
static BOOL StartHelper(DWORD dwSession, LPCWSTR pszFile, PROCESS_INFORMATION *pPi,
                        DWORD *pdwError) {
    WCHAR szHelper[MAX_PATH];
    WCHAR szCommand[FORMAT_LINE_CHARS];
    WCHAR szDesktop[] = HELPER_DESKTOP;
    STARTUPINFOW si = {};
    HANDLE hSelf;
    HANDLE hToken = NULL;
    LPVOID pEnvironment = NULL;
    BOOL bStarted = FALSE;

    if (!HelperPath(szHelper)) {
        *pdwError = ERROR_FILENAME_EXCED_RANGE;
        TraceError(TEXT("Hand-off helper not started."), *pdwError, __LINE__, szThisFile);
        return FALSE;
    }
    wsprintfW(szCommand, TEXT("\"%s\" \"%s\""), szHelper, pszFile);
    si.cb = sizeof(si);
    si.lpDesktop = szDesktop;

    hSelf = RevertToPrinterSelf();
    if (!WTSQueryUserToken(dwSession, &hToken)) {
        *pdwError = LastErrorOr(ERROR_NO_TOKEN);
        hToken = NULL;
        TraceError(TEXT("No user token for the session: the fax is not sent to a window."),
                   *pdwError, __LINE__, szThisFile);
    } else if (!CreateEnvironmentBlock(&pEnvironment, hToken, FALSE)) {
        *pdwError = LastErrorOr(ERROR_NOT_ENOUGH_MEMORY);
        TraceError(TEXT("Hand-off helper not started."), *pdwError, __LINE__, szThisFile);
    } else {
        bStarted = CreateProcessAsUserW(hToken, szHelper, szCommand, NULL, NULL, FALSE,
                                        CREATE_UNICODE_ENVIRONMENT, pEnvironment, NULL, &si, pPi);
        if (!bStarted) {
            *pdwError = LastErrorOr(ERROR_FILE_NOT_FOUND);
            TraceError(TEXT("Hand-off helper not started."), *pdwError, __LINE__, szThisFile);
        }
        DestroyEnvironmentBlock(pEnvironment);
    }
    if (hToken != NULL) CloseHandle(hToken);
    if (hSelf != NULL) ImpersonatePrinterClient(hSelf);
    return bStarted;
}

// Waits for the helper and takes its outcome; a helper that does not end in
// time is ended. FALSE with the failure traced and its error in *pdwError.
static BOOL WaitForHelper(HANDLE hProcess, DWORD *pdwExitCode, DWORD *pdwError) {
    DWORD dwWait = WaitForSingleObject(hProcess, HELPER_WAIT);

    if (dwWait == WAIT_OBJECT_0 && GetExitCodeProcess(hProcess, pdwExitCode)) return TRUE;
    *pdwError = dwWait == WAIT_TIMEOUT ? ERROR_TIMEOUT : LastErrorOr(ERROR_TIMEOUT);
    TerminateProcess(hProcess, HELPER_EXIT_CODE(CLIENT_NOT_TAKEN, ERROR_TIMEOUT));
    TraceError(TEXT("Hand-off helper did not end in time."), *pdwError, __LINE__, szThisFile);
    return FALSE;
}

// The helper's exit code as EndDocPort's result, traced as the monitor
// traces the same outcome of its own.
static BOOL HelperResult(DWORD dwExitCode) {
    DWORD dwOutcome = HELPER_OUTCOME(dwExitCode);
    DWORD dwError = HELPER_ERROR(dwExitCode);

    if (dwOutcome <= CLIENT_NOT_TAKEN && (dwOutcome > CLIENT_NONE || dwError == 0)) {
        if (ClientWindowResult(dwOutcome, dwError)) return TRUE;
        SetLastError(dwError);
        return FALSE;
    }
    if (dwOutcome == HELPER_REFUSED) {
        TraceError(TEXT("Hand-off helper refused the fax file."), dwError, __LINE__, szThisFile);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TraceError(TEXT("Hand-off helper ended abnormally."), dwExitCode, __LINE__, szThisFile);
    SetLastError(ERROR_PROCESS_ABORTED);
    return FALSE;
}

BOOL HandOffThroughHelper(IniPort *pIniPort) {
    WCHAR szTrace[FORMAT_LINE_CHARS];
    PROCESS_INFORMATION pi = {};
    DWORD dwSession = 0;
    DWORD dwExitCode = 0;
    DWORD dwError = 0;
    BOOL bSession;
    BOOL bEnded;

    if (pIniPort->pIniLocalMon != NULL &&
        pIniPort->pIniLocalMon->dwHandOffRoute == HANDOFF_ROUTE_OWN_SESSION) {
        bSession = ProcessIdToSessionId(GetCurrentProcessId(), &dwSession);
    } else {
        bSession = pIniPort->szJobUser[0] != 0 && FindUserSession(pIniPort->szJobUser, &dwSession);
    }
    if (!bSession) {
        // The user is not logged on here (a job from another machine), or
        // the job names no owner: the fax stays announced in its folder.
        MonitorTrace(TEXT("No session of the job's user: the fax is not sent to a window."));
        return TRUE;
    }

    wsprintfW(szTrace, TEXT("Hand-off through the helper in session %d \r"), dwSession);
    MonitorTrace(szTrace);
    if (!StartHelper(dwSession, pIniPort->szFileName, &pi, &dwError)) {
        SetLastError(dwError);
        return FALSE;
    }
    CloseHandle(pi.hThread);
    bEnded = WaitForHelper(pi.hProcess, &dwExitCode, &dwError);
    CloseHandle(pi.hProcess);
    if (!bEnded) {
        SetLastError(dwError);
        return FALSE;
    }
    return HelperResult(dwExitCode);
}
