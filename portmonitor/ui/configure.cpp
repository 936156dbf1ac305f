// Configure Port: shows the port and the transmission retry timeout as the
// monitor reports it ("GetTransmissionRetryTimeout"), takes a new value in
// seconds and sends it with "ConfigureLPTPortCommandOK" on OK. An entry that
// is empty, not a whole number or out of bounds is refused with its message
// and nothing is sent; Cancel sends nothing.
#include "qvmui.h"

#define TIMEOUT_TEXT_MAX 64  // longest entry read from the field
#define TIMEOUT_FIELD_LIMIT 10

struct ConfigureDialog {
    HANDLE hXcv;
    PCWSTR pszPortName;
    DWORD dwTimeout;  // as the monitor reported it
    DWORD dwResult;   // ERROR_SUCCESS once a value was sent, else why not
};

// Timeout entry check: the value in *pdwTimeout, or why it was refused.
enum TimeoutCheck { TIMEOUT_VALID, TIMEOUT_EMPTY, TIMEOUT_NOT_NUMBER, TIMEOUT_OUT_OF_RANGE };

static BOOL IsBlank(WCHAR ch) { return ch == ' ' || ch == '\t'; }

static TimeoutCheck CheckTimeoutText(PCWSTR pszText, PDWORD pdwTimeout) {
    PCWSTR pszEnd;
    DWORD dwValue = 0;
    BOOL bTooLarge = FALSE;

    while (IsBlank(*pszText)) pszText++;
    pszEnd = pszText + lstrlenW(pszText);
    while (pszEnd > pszText && IsBlank(pszEnd[-1])) pszEnd--;
    if (pszEnd == pszText) return TIMEOUT_EMPTY;

    for (PCWSTR p = pszText; p < pszEnd; p++) {
        if (*p < '0' || *p > '9') return TIMEOUT_NOT_NUMBER;
        // Past the upper bound the value stops growing: no overflow.
        if (!bTooLarge) {
            dwValue = dwValue * 10 + (DWORD)(*p - '0');
            if (dwValue > TIMEOUT_MAX) bTooLarge = TRUE;
        }
    }
    if (bTooLarge || dwValue < TIMEOUT_MIN) return TIMEOUT_OUT_OF_RANGE;
    *pdwTimeout = dwValue;
    return TIMEOUT_VALID;
}

static void InitConfigureDialog(HWND hDlg, void *pContext) {
    const ConfigureDialog *pDialog = (const ConfigureDialog *)pContext;
    WCHAR szValue[16];

    static const UiText Texts[] = {{IDC_PORT_LABEL, IDS_PORT_LABEL},
                                   {IDC_TIMEOUT_LABEL, IDS_TIMEOUT_LABEL},
                                   {IDC_SECONDS, IDS_SECONDS},
                                   {IDC_TIMEOUT_HINT, IDS_TIMEOUT_HINT}};

    SetDialogTexts(hDlg, IDS_CONFIGURE_CAPTION, Texts, ARRAYSIZE(Texts));
    SetDlgItemTextW(hDlg, IDC_PORT_NAME, pDialog->pszPortName);
    wsprintfW(szValue, L"%lu", pDialog->dwTimeout);
    SetDlgItemTextW(hDlg, IDC_TIMEOUT, szValue);
    SendDlgItemMessageW(hDlg, IDC_TIMEOUT, EM_LIMITTEXT, TIMEOUT_FIELD_LIMIT, 0);
    FocusControl(hDlg, IDC_TIMEOUT);
}

// OK: checks the entry and sends it. TRUE when the dialog is done.
static BOOL ConfigureOK(HWND hDlg, void *pContext) {
    ConfigureDialog *pDialog = (ConfigureDialog *)pContext;
    WCHAR szEntry[TIMEOUT_TEXT_MAX];
    WCHAR szValue[16];
    DWORD dwTimeout = 0;
    TimeoutCheck Check;
    DWORD dwStatus;

    GetDlgItemTextW(hDlg, IDC_TIMEOUT, szEntry, TIMEOUT_TEXT_MAX);
    Check = CheckTimeoutText(szEntry, &dwTimeout);
    // An entry longer than the buffer is out of bounds if it is all digits.
    if (Check == TIMEOUT_VALID &&
        GetWindowTextLengthW(GetDlgItem(hDlg, IDC_TIMEOUT)) >= TIMEOUT_TEXT_MAX)
        Check = TIMEOUT_OUT_OF_RANGE;
    if (Check != TIMEOUT_VALID) {
        UINT uId = Check == TIMEOUT_EMPTY        ? IDS_TIMEOUT_EMPTY
                   : Check == TIMEOUT_NOT_NUMBER ? IDS_TIMEOUT_NOT_NUMBER
                                                 : IDS_TIMEOUT_OUT_OF_RANGE;
        ShowUiMessage(hDlg, IDS_CONFIGURE_CAPTION, uId, NULL);
        FocusControl(hDlg, IDC_TIMEOUT);
        return FALSE;
    }

    // The monitor stores the text as it comes: send the number plainly.
    wsprintfW(szValue, L"%lu", dwTimeout);
    dwStatus = XcvCommand(pDialog->hXcv, CMD_CONFIGURE_OK, szValue, NULL);
    if (dwStatus == ERROR_SUCCESS) {
        pDialog->dwResult = ERROR_SUCCESS;
        return TRUE;
    }
    return CommandRefused(hDlg, IDS_CONFIGURE_CAPTION, dwStatus, pDialog->pszPortName, IDC_TIMEOUT,
                          &pDialog->dwResult);
}

BOOL WINAPI ConfigurePortUI(PCWSTR pszServer, HWND hWnd, PCWSTR pszPortName) {
    ConfigureDialog Dialog = {NULL, pszPortName, 0, ERROR_CANCELLED};
    UiDialog Frame = {InitConfigureDialog, ConfigureOK, &Dialog};
    DWORD dwError;

    if (!IsUsableName(pszPortName) || !IsUsableServer(pszServer))
        return UiResult(ERROR_INVALID_PARAMETER);
    // Shown and named as the monitor knows it, whatever the case it came in.
    Dialog.pszPortName = pszPortName = MonitorPortName(pszPortName);
    dwError = XcvOpen(pszServer, FALSE, pszPortName, &Dialog.hXcv);
    if (dwError != ERROR_SUCCESS) {
        ShowOpenError(hWnd, IDS_CONFIGURE_CAPTION, dwError, pszPortName);
        return UiResult(dwError);
    }
    dwError = XcvCommand(Dialog.hXcv, CMD_GET_TIMEOUT, NULL, &Dialog.dwTimeout);
    if (dwError != ERROR_SUCCESS) {
        ShowUiError(hWnd, IDS_CONFIGURE_CAPTION, dwError, pszPortName);
    } else {
        dwError = RunUiDialog(hWnd, IDD_CONFIGURE, &Frame);
        if (dwError == ERROR_SUCCESS) dwError = Dialog.dwResult;
    }
    XcvClose(Dialog.hXcv);
    return UiResult(dwError);
}
