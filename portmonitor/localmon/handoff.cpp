// The hand-off of a finished fax file to the fax client: a request of the
// client's folder-monitor server is answered through win.ini; otherwise a
// time-named file's path goes to the client's window by WM_COPYDATA, and the
// client is started first when its window is not there (clientwindow.cpp).
// A monitor whose process is in no user's session has the window hand-off
// done in the job's user's session by the hand-off helper
// (sessionhandoff.cpp).
#include "handoff.h"

#include "clientwindow.h"
#include "records.h"
#include "strutil.h"
#include "trace.h"

#define FOLDER_SERVER_SECTION TEXT(QV_FOLDER_SERVER_SECTION)

BOOL HandOffFaxFile(IniPort *pIniPort) {
    WCHAR szWanna[10];
    DWORD dwOutcome;
    DWORD dwError;

    GetProfileStringW(FOLDER_SERVER_SECTION, TEXT(QV_WANNA_SEND_KEY), TEXT("0"), szWanna, 10);
    MonitorTrace(szWanna);
    if (IsSameName(szWanna, TEXT("1"))) {
        // The folder-monitor server asked for the next file.
        WriteProfileStringW(FOLDER_SERVER_SECTION, TEXT(QV_WANNA_SEND_KEY), TEXT("0"));
        WriteProfileStringW(FOLDER_SERVER_SECTION, TEXT(QV_TIFF_FILE_KEY), pIniPort->szFileName);
        return TRUE;
    }

    // Files named after their document are not sent to the client window.
    if (!pIniPort->bTimeName) return TRUE;

    if (UsesHandOffHelper(pIniPort->pIniLocalMon)) return HandOffThroughHelper(pIniPort);

    dwOutcome = SendToClientWindow(pIniPort->szFileName, &dwError);
    return ClientWindowResult(dwOutcome, dwError);
}
