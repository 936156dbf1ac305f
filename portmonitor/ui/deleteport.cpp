// Delete Port: asks for confirmation, then sends "DeletePort". A port that a
// job or a program still holds (ERROR_BUSY from the monitor) stays, and the
// user is told why.
#include "qvmui.h"

BOOL WINAPI DeletePortUI(PCWSTR pszServer, HWND hWnd, PCWSTR pszPortName) {
    WCHAR szFormat[UI_TEXT_MAX];
    WCHAR szText[UI_TEXT_MAX];
    WCHAR szCaption[UI_TEXT_MAX];
    WCHAR szEcho[UI_ECHO_MAX + 1];
    HANDLE hXcv = NULL;
    DWORD dwError;

    if (!IsUsableName(pszPortName) || !IsUsableServer(pszServer))
        return UiResult(ERROR_INVALID_PARAMETER);
    pszPortName = MonitorPortName(pszPortName);
    // Opened before asking: a user without the right learns it at once.
    dwError = XcvOpen(pszServer, FALSE, pszPortName, &hXcv);
    if (dwError != ERROR_SUCCESS) {
        ShowOpenError(hWnd, IDS_DELETE_CAPTION, dwError, pszPortName);
        return UiResult(dwError);
    }

    LoadUiText(IDS_DELETE_CAPTION, szCaption, UI_TEXT_MAX);
    LoadUiText(IDS_DELETE_CONFIRM, szFormat, UI_TEXT_MAX);
    EchoName(pszPortName, szEcho, UI_ECHO_MAX + 1);
    wsprintfW(szText, szFormat, szEcho);
    if (MessageBoxW(hWnd, szText, szCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
        XcvClose(hXcv);
        return UiResult(ERROR_CANCELLED);
    }

    dwError = XcvCommand(hXcv, CMD_DELETE_PORT, pszPortName, NULL);
    XcvClose(hXcv);
    if (dwError != ERROR_SUCCESS) ShowUiError(hWnd, IDS_DELETE_CAPTION, dwError, pszPortName);
    return UiResult(dwError);
}
