// Add Port: offers the monitor's one port, asks the monitor whether the
// spooler has it already ("PortExists") and adds it ("AddPort"); what the
// monitor refuses is said in words and the dialog stays for another try.
#include "qvmui.h"

struct AddDialog {
    HANDLE hXcv;
    WCHAR szPortName[UI_NAME_MAX + 1];  // the port added
    DWORD dwResult;                     // ERROR_SUCCESS once added, else why not
};

static void TrimBlanks(LPWSTR pszText) {
    int cch = lstrlenW(pszText);
    int iStart = 0;
    while (iStart < cch && (pszText[iStart] == ' ' || pszText[iStart] == '\t')) iStart++;
    while (cch > iStart && (pszText[cch - 1] == ' ' || pszText[cch - 1] == '\t')) cch--;
    MoveMemory(pszText, pszText + iStart, (SIZE_T)(cch - iStart) * sizeof(WCHAR));
    pszText[cch - iStart] = 0;
}

static void InitAddDialog(HWND hDlg, void *pContext) {
    static const UiText Texts[] = {{IDC_ADD_PROMPT, IDS_ADD_PROMPT},
                                   {IDC_NEW_PORT_LABEL, IDS_NEW_PORT_LABEL}};

    UNREFERENCED_PARAMETER(pContext);
    SetDialogTexts(hDlg, IDS_ADD_CAPTION, Texts, ARRAYSIZE(Texts));
    SetDlgItemTextW(hDlg, IDC_NEW_PORT, PORT_NAME);
    SendDlgItemMessageW(hDlg, IDC_NEW_PORT, EM_LIMITTEXT, UI_NAME_MAX, 0);
    FocusControl(hDlg, IDC_NEW_PORT);
}

// OK: checks the name with the monitor and adds it. TRUE when the dialog is
// done.
static BOOL AddOK(HWND hDlg, void *pContext) {
    AddDialog *pDialog = (AddDialog *)pContext;
    WCHAR szName[UI_NAME_MAX + 1];
    DWORD dwExists = 0;
    DWORD dwStatus;

    GetDlgItemTextW(hDlg, IDC_NEW_PORT, szName, UI_NAME_MAX + 1);
    TrimBlanks(szName);
    if (szName[0] == 0) {
        ShowUiMessage(hDlg, IDS_ADD_CAPTION, IDS_PORT_NAME_EMPTY, NULL);
        FocusControl(hDlg, IDC_NEW_PORT);
        return FALSE;
    }
    if (GetWindowTextLengthW(GetDlgItem(hDlg, IDC_NEW_PORT)) > UI_NAME_MAX) {
        ShowUiError(hDlg, IDS_ADD_CAPTION, ERROR_INVALID_NAME, szName);
        FocusControl(hDlg, IDC_NEW_PORT);
        return FALSE;
    }

    // Port names are one name whatever their case, for the spooler and for
    // the monitor's checks; the monitor's port is added under its own
    // spelling, and named so in the messages.
    lstrcpyW(szName, MonitorPortName(szName));
    dwStatus = XcvCommand(pDialog->hXcv, CMD_PORT_EXISTS, szName, &dwExists);
    if (dwStatus == ERROR_SUCCESS && dwExists != 0) dwStatus = ERROR_ALREADY_EXISTS;
    if (dwStatus == ERROR_SUCCESS) dwStatus = XcvCommand(pDialog->hXcv, CMD_ADD_PORT, szName, NULL);
    if (dwStatus == ERROR_SUCCESS) {
        lstrcpyW(pDialog->szPortName, szName);
        pDialog->dwResult = ERROR_SUCCESS;
        return TRUE;
    }
    return CommandRefused(hDlg, IDS_ADD_CAPTION, dwStatus, szName, IDC_NEW_PORT,
                          &pDialog->dwResult);
}

// The added port's name for the caller, who frees it with GlobalFree.
static PWSTR CopyForCaller(PCWSTR pszName) {
    SIZE_T cb = ((SIZE_T)lstrlenW(pszName) + 1) * sizeof(WCHAR);
    PWSTR pszCopy = (PWSTR)GlobalAlloc(GPTR, cb);
    if (pszCopy != NULL) CopyMemory(pszCopy, pszName, cb);
    return pszCopy;
}

BOOL WINAPI AddPortUI(PCWSTR pszServer, HWND hWnd, PCWSTR pszMonitorNameIn,
                      PWSTR *ppszPortNameOut) {
    AddDialog Dialog;
    UiDialog Frame = {InitAddDialog, AddOK, &Dialog};
    DWORD dwError;

    if (ppszPortNameOut != NULL) *ppszPortNameOut = NULL;
    if (!IsUsableName(pszMonitorNameIn) || !IsUsableServer(pszServer))
        return UiResult(ERROR_INVALID_PARAMETER);
    ZeroMemory(&Dialog, sizeof(Dialog));
    Dialog.dwResult = ERROR_CANCELLED;
    // The port may not exist yet: the monitor is what is opened.
    dwError = XcvOpen(pszServer, TRUE, pszMonitorNameIn, &Dialog.hXcv);
    if (dwError != ERROR_SUCCESS) {
        ShowOpenError(hWnd, IDS_ADD_CAPTION, dwError, pszMonitorNameIn);
        return UiResult(dwError);
    }

    dwError = RunUiDialog(hWnd, IDD_ADDPORT, &Frame);
    if (dwError == ERROR_SUCCESS) dwError = Dialog.dwResult;
    XcvClose(Dialog.hXcv);
    if (dwError != ERROR_SUCCESS) return UiResult(dwError);
    if (ppszPortNameOut != NULL) *ppszPortNameOut = CopyForCaller(Dialog.szPortName);
    return TRUE;
}
