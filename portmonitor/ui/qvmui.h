// qvmui.dll: the port's settings dialogs. The module runs in the process of
// whoever administers the printer, never in the spooler, and reaches the
// monitor only through the spooler's transceive channel (winspool's
// OpenPrinterW, XcvDataW, ClosePrinter) with the monitor's command names.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winspool.h>
#include <winsplp.h>

#include "protocol.h"
#include "uires.h"

// The monitor's commands, as its command table names them.
#define CMD_GET_TIMEOUT QV_WIDE(QV_CMD_GET_TIMEOUT)
#define CMD_CONFIGURE_OK QV_WIDE(QV_CMD_CONFIGURE_OK)
#define CMD_PORT_EXISTS QV_WIDE(QV_CMD_PORT_EXISTS)
#define CMD_ADD_PORT QV_WIDE(QV_CMD_ADD_PORT)
#define CMD_DELETE_PORT QV_WIDE(QV_CMD_DELETE_PORT)

// The one port the monitor serves, offered when adding.
#define PORT_NAME QV_WIDE(QV_PORT_NAME)

#define UI_NAME_MAX 256   // longest port, monitor or server name the module accepts
#define UI_TEXT_MAX 1024  // longest text it shows (wsprintfW's limit)
#define UI_ECHO_MAX 40    // longest name a message echoes; a longer one is shortened

// ---------------------------------------------------------------- module
extern HINSTANCE hUiInstance;

// ---------------------------------------------------------------- the transceive client
// Opens "[server\],XcvPort NAME" (bMonitor FALSE) or "[server\],XcvMonitor NAME"
// with the administer right. ERROR_SUCCESS and the handle, or the reason.
DWORD XcvOpen(PCWSTR pszServer, BOOL bMonitor, PCWSTR pszName, HANDLE *phXcv);
void XcvClose(HANDLE hXcv);
// Sends a command with an optional UTF-16 text input (sent with its
// terminator) and an optional DWORD output. The monitor's status, or the
// reason the spooler could not carry the request.
DWORD XcvCommand(HANDLE hXcv, PCWSTR pszCommand, PCWSTR pszInput, PDWORD pdwOutput);

// ---------------------------------------------------------------- texts
// The language of the texts: Chinese (PRC) for a user whose UI language is
// Chinese, English for everyone else.
LANGID UiLanguage(void);
// The text of a string-table entry in UiLanguage() (English when missing);
// always terminated, "" when the entry is missing in both.
void LoadUiText(UINT uId, LPWSTR pszText, int cchText);
// Sets a dialog control's text from the string table.
void SetUiText(HWND hDlg, int idControl, UINT uId);
// A control of a dialog and the string-table entry of its text.
struct UiText {
    int idControl;
    UINT uId;
};
// Sets a dialog's texts from the string table: its caption, the cTexts
// controls listed, then its OK and Cancel buttons.
void SetDialogTexts(HWND hDlg, UINT uCaption, const UiText *pTexts, int cTexts);
// The name as a message echoes it: as it is, or its start and an ellipsis
// when it is longer than UI_ECHO_MAX, so that a message fits the screen.
void EchoName(PCWSTR pszName, LPWSTR pszEcho, int cchEcho);
// The port's name as the monitor knows it ("KZPORT") for a name that is its
// name ignoring case, as the spooler and the monitor compare port names;
// else the name itself.
PCWSTR MonitorPortName(PCWSTR pszName);
// A message box of the string-table format uId with one string argument
// (a name, echoed shortened).
void ShowUiMessage(HWND hOwner, UINT uCaption, UINT uFormat, PCWSTR pszArg);
// The words for a failed command or open: the monitor's and spooler's codes
// that a user can act on get their own text, others their number and the
// system's text for it. pszName is the port (or monitor) concerned.
void ShowUiError(HWND hOwner, UINT uCaption, DWORD dwError, PCWSTR pszName);
// The same for a transceive handle that the spooler did not give: the
// administer right refused, or the port or monitor it cannot reach.
void ShowOpenError(HWND hOwner, UINT uCaption, DWORD dwError, PCWSTR pszName);

// ---------------------------------------------------------------- the dialogs' frame
// A call failed: its error code, never 0.
DWORD UiLastError(void);
// An entry's result: TRUE for ERROR_SUCCESS, else FALSE with dwError as the
// thread's error code.
BOOL UiResult(DWORD dwError);
// Moves the focus to a control of the dialog.
void FocusControl(HWND hDlg, int idControl);
// What a dialog does when the monitor refused its command: the words for
// dwStatus, then TRUE (the dialog is done, *pdwResult the reason) when the
// handle lacks the right, else FALSE with the focus back in the entry for
// another try.
BOOL CommandRefused(HWND hDlg, UINT uCaption, DWORD dwStatus, PCWSTR pszName, int idEntry,
                    PDWORD pdwResult);
// A modal dialog: pfnInit sets its controls and the focus, pfnOK acts on OK
// and says whether the dialog is done; Cancel ends it. Both get pContext.
struct UiDialog {
    void (*pfnInit)(HWND hDlg, void *pContext);
    BOOL (*pfnOK)(HWND hDlg, void *pContext);
    void *pContext;
};
// Runs the dialog of template idTemplate. ERROR_SUCCESS once it has ended,
// or the reason it could not be shown.
DWORD RunUiDialog(HWND hOwner, UINT idTemplate, const UiDialog *pDialog);

// ---------------------------------------------------------------- the dialogs
BOOL WINAPI AddPortUI(PCWSTR pszServer, HWND hWnd, PCWSTR pszMonitorNameIn, PWSTR *ppszPortNameOut);
BOOL WINAPI ConfigurePortUI(PCWSTR pszServer, HWND hWnd, PCWSTR pszPortName);
BOOL WINAPI DeletePortUI(PCWSTR pszServer, HWND hWnd, PCWSTR pszPortName);

// A name the module can work with: present, not empty, at most UI_NAME_MAX.
BOOL IsUsableName(PCWSTR pszName);
// A server name it can work with: none (NULL or "", the local spooler) or a
// usable name.
BOOL IsUsableServer(PCWSTR pszServer);
