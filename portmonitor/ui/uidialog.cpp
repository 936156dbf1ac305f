// The frame the port's dialogs share: a modal dialog whose OK runs the
// dialog's own step and whose Cancel ends it, and what a dialog does with a
// command the monitor refused.
#include "qvmui.h"

DWORD UiLastError(void) {
    DWORD dwError = GetLastError();
    return dwError != ERROR_SUCCESS ? dwError : ERROR_INVALID_FUNCTION;
}

BOOL UiResult(DWORD dwError) {
    if (dwError == ERROR_SUCCESS) return TRUE;
    SetLastError(dwError);
    return FALSE;
}

void FocusControl(HWND hDlg, int idControl) {
    SendMessageW(hDlg, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(hDlg, idControl), TRUE);
}

BOOL CommandRefused(HWND hDlg, UINT uCaption, DWORD dwStatus, PCWSTR pszName, int idEntry,
                    PDWORD pdwResult) {
    ShowUiError(hDlg, uCaption, dwStatus, pszName);
    if (dwStatus == ERROR_ACCESS_DENIED) {
        // Nothing can change with this handle: the dialog ends.
        *pdwResult = dwStatus;
        return TRUE;
    }
    FocusControl(hDlg, idEntry);
    return FALSE;
}

// Places the dialog over the middle of its owner, as far as the owner's
// screen lets it; a dialog without a visible owner stays where the template
// puts it (the middle of the screen).
static void CentreOnOwner(HWND hDlg) {
    HWND hOwner = GetWindow(hDlg, GW_OWNER);
    MONITORINFO Info;
    RECT rcDlg, rcOwner;
    int cx, cy, x, y;

    if (hOwner == NULL || !IsWindowVisible(hOwner) || IsIconic(hOwner) ||
        !GetWindowRect(hOwner, &rcOwner) || !GetWindowRect(hDlg, &rcDlg))
        return;
    cx = rcDlg.right - rcDlg.left;
    cy = rcDlg.bottom - rcDlg.top;
    x = rcOwner.left + (rcOwner.right - rcOwner.left - cx) / 2;
    y = rcOwner.top + (rcOwner.bottom - rcOwner.top - cy) / 2;
    Info.cbSize = sizeof(Info);
    if (GetMonitorInfoW(MonitorFromWindow(hOwner, MONITOR_DEFAULTTONEAREST), &Info)) {
        if (x + cx > Info.rcWork.right) x = Info.rcWork.right - cx;
        if (y + cy > Info.rcWork.bottom) y = Info.rcWork.bottom - cy;
        if (x < Info.rcWork.left) x = Info.rcWork.left;
        if (y < Info.rcWork.top) y = Info.rcWork.top;
    }
    SetWindowPos(hDlg, NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

static INT_PTR CALLBACK UiDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    const UiDialog *pDialog = (const UiDialog *)GetWindowLongPtrW(hDlg, DWLP_USER);

    switch (uMsg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
        pDialog = (const UiDialog *)lParam;
        pDialog->pfnInit(hDlg, pDialog->pContext);
        CentreOnOwner(hDlg);
        return FALSE;  // the focus is set
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            if (pDialog->pfnOK(hDlg, pDialog->pContext)) EndDialog(hDlg, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(hDlg, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

DWORD RunUiDialog(HWND hOwner, UINT idTemplate, const UiDialog *pDialog) {
    if (DialogBoxParamW(hUiInstance, MAKEINTRESOURCEW(idTemplate), hOwner, UiDialogProc,
                        (LPARAM)pDialog) == -1)
        return UiLastError();
    return ERROR_SUCCESS;
}
