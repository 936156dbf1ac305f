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

static INT_PTR CALLBACK UiDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    const UiDialog *pDialog = (const UiDialog *)GetWindowLongPtrW(hDlg, DWLP_USER);

    switch (uMsg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
        pDialog = (const UiDialog *)lParam;
        pDialog->pfnInit(hDlg, pDialog->pContext);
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
