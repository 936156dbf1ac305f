// The module's texts: the string table in the user's language, message boxes
// built from it, and the words for the monitor's and the spooler's codes.
#include "qvmui.h"

// Finds the module's texts in its string table, by the user's display language with US English as
// fallback, and shows them in dialogs and warning boxes. LoadUiText is the common route to every
// text: SetDialogTexts fills a dialog through it, while ShowUiMessage, ShowUiError and
// ShowOpenError load a format, fill it with a shortened name or the system's words, and hand the
// result to Show. Nothing is cached, so each call looks its text up afresh.
#define LANG_UI_CHINESE MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)
#define LANG_UI_ENGLISH MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)

// Only the primary language counts: any Chinese variant gets the simplified texts, and German, for
// example, gets the English ones.
LANGID UiLanguage(void) {
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? LANG_UI_CHINESE
                                                                     : LANG_UI_ENGLISH;
}

// Entry uId of the string table in one language: a string block holds 16
// counted strings, block N the entries 16 * (N - 1) to 16 * N - 1.
static BOOL FindUiText(UINT uId, LANGID wLanguage, LPWSTR pszText, int cchText) {
    // For entry 135, (135 >> 4) + 1 names block 9, and 135 & 15 is 7, so seven strings are skipped
    // there.
    HRSRC hInfo = FindResourceExW(hUiInstance, (LPCWSTR)RT_STRING, MAKEINTRESOURCEW((uId >> 4) + 1),
                                  wLanguage);
    HGLOBAL hData;
    const WCHAR *pBlock;
    const WCHAR *pEnd;
    int cch;

    if (hInfo == NULL || (hData = LoadResource(hUiInstance, hInfo)) == NULL) return FALSE;
    pBlock = (const WCHAR *)LockResource(hData);
    if (pBlock == NULL) return FALSE;
    pEnd = pBlock + SizeofResource(hUiInstance, hInfo) / sizeof(WCHAR);
    // Each string is a length unit followed by that many characters, without a terminator, so an
    // entry is reached only by stepping over those before it.
    for (UINT i = 0; i < (uId & 15); i++) {
        if (pBlock >= pEnd) return FALSE;
        pBlock += 1 + *pBlock;
    }
    // An entry the table lacks has length 0 in its block; reporting it as not found lets
    // LoadUiText try English.
    if (pBlock >= pEnd || *pBlock == 0 || pBlock + 1 + *pBlock > pEnd) return FALSE;
    cch = *pBlock < cchText ? *pBlock : cchText - 1;
    CopyMemory(pszText, pBlock + 1, (SIZE_T)cch * sizeof(WCHAR));
    pszText[cch] = 0;
    return TRUE;
}

// Text that does not fit is cut and still terminated; an entry found in neither language leaves
// "".
void LoadUiText(UINT uId, LPWSTR pszText, int cchText) {
    if (cchText <= 0) return;
    pszText[0] = 0;
    if (!FindUiText(uId, UiLanguage(), pszText, cchText))
        FindUiText(uId, LANG_UI_ENGLISH, pszText, cchText);
}

void SetUiText(HWND hDlg, int idControl, UINT uId) {
    WCHAR szText[UI_TEXT_MAX];
    LoadUiText(uId, szText, UI_TEXT_MAX);
    if (idControl == 0)
        SetWindowTextW(hDlg, szText);
    else
        SetDlgItemTextW(hDlg, idControl, szText);
}

void SetDialogTexts(HWND hDlg, UINT uCaption, const UiText *pTexts, int cTexts) {
    SetUiText(hDlg, 0, uCaption);
    for (int i = 0; i < cTexts; i++) SetUiText(hDlg, pTexts[i].idControl, pTexts[i].uId);
    SetUiText(hDlg, IDOK, IDS_OK);
    SetUiText(hDlg, IDCANCEL, IDS_CANCEL);
}

static void Show(HWND hOwner, UINT uCaption, PCWSTR pszText) {
    WCHAR szCaption[UI_TEXT_MAX];
    LoadUiText(uCaption, szCaption, UI_TEXT_MAX);
    MessageBoxW(hOwner, pszText, szCaption, MB_OK | MB_ICONWARNING);
}

void EchoName(PCWSTR pszName, LPWSTR pszEcho, int cchEcho) {
    // The scan below stops one unit past cchMax, just enough to tell a longer name. With cchMax
    // 10, a name of 10 is copied whole, while one of 11 keeps 9 units plus the ellipsis.
    int cchMax = cchEcho - 1 < UI_ECHO_MAX ? cchEcho - 1 : UI_ECHO_MAX;
    int cch = 0;
    BOOL bLonger;

    if (pszName == NULL) pszName = L"";
    while (pszName[cch] != 0 && cch <= cchMax) cch++;
    bLonger = cch > cchMax;
    if (bLonger) {
        cch = cchMax - 1;  // room for the ellipsis
        // Not half of a character that takes two code units.
        if (cch > 0 && pszName[cch - 1] >= 0xD800 && pszName[cch - 1] <= 0xDBFF) cch--;
    }
    CopyMemory(pszEcho, pszName, (SIZE_T)cch * sizeof(WCHAR));
    if (bLonger) pszEcho[cch++] = 0x2026;  // "…"
    pszEcho[cch] = 0;
}

// Any spelling that differs only in case becomes PORT_NAME itself; another name comes back as the
// caller's own pointer, not a copy.
PCWSTR MonitorPortName(PCWSTR pszName) {
    return lstrcmpiW(pszName, PORT_NAME) == 0 ? PORT_NAME : pszName;
}

void ShowUiMessage(HWND hOwner, UINT uCaption, UINT uFormat, PCWSTR pszArg) {
    WCHAR szFormat[UI_TEXT_MAX];
    WCHAR szText[UI_TEXT_MAX];
    WCHAR szEcho[UI_ECHO_MAX + 1];
    LoadUiText(uFormat, szFormat, UI_TEXT_MAX);
    // The formats take at most one %s.
    EchoName(pszArg, szEcho, UI_ECHO_MAX + 1);
    wsprintfW(szText, szFormat, szEcho);
    Show(hOwner, uCaption, szText);
}

// The system's text for a code in the module's language (or the system's
// own), without its line end; "" when it has none.
static void SystemText(DWORD dwError, LPWSTR pszText, int cchText) {
    DWORD cch = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                               dwError, UiLanguage(), pszText, (DWORD)cchText, NULL);
    if (cch == 0)
        cch = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                             dwError, 0, pszText, (DWORD)cchText, NULL);
    // Trailing spaces and full stops go too, so the text can stand inside a sentence of the
    // format.
    while (cch > 0 && (pszText[cch - 1] == '\r' || pszText[cch - 1] == '\n' ||
                       pszText[cch - 1] == ' ' || pszText[cch - 1] == '.'))
        cch--;
    pszText[cch] = 0;
}

// The text of its own for a code, 0 when it has none.
static UINT ErrorTextId(DWORD dwError) {
    switch (dwError) {
    case ERROR_ACCESS_DENIED:
        return IDS_ERR_ACCESS_DENIED;
    case ERROR_ALREADY_EXISTS:
        return IDS_ERR_PORT_EXISTS;
    case ERROR_INVALID_NAME:
        return IDS_ERR_INVALID_NAME;
    case ERROR_BUSY:
        return IDS_ERR_PORT_BUSY;
    // The monitor's DeletePort answers ERROR_FILE_NOT_FOUND when no record has the name.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_UNKNOWN_PORT:
        return IDS_ERR_NO_SUCH_PORT;
    default:
        return 0;
    }
}

void ShowUiError(HWND hOwner, UINT uCaption, DWORD dwError, PCWSTR pszName) {
    WCHAR szFormat[UI_TEXT_MAX];
    WCHAR szSystem[UI_TEXT_MAX / 2];
    WCHAR szText[UI_TEXT_MAX];
    UINT uId = ErrorTextId(dwError);

    if (uId != 0) {
        ShowUiMessage(hOwner, uCaption, uId, pszName);
        return;
    }
    LoadUiText(IDS_ERR_OTHER, szFormat, UI_TEXT_MAX);
    SystemText(dwError, szSystem, UI_TEXT_MAX / 2);
    // Arguments go by position: every translation must keep %u before %s, or the number would be
    // read as a string pointer.
    wsprintfW(szText, szFormat, dwError, szSystem);
    Show(hOwner, uCaption, szText);
}

void ShowOpenError(HWND hOwner, UINT uCaption, DWORD dwError, PCWSTR pszName) {
    WCHAR szFormat[UI_TEXT_MAX];
    WCHAR szSystem[UI_TEXT_MAX / 2];
    WCHAR szText[UI_TEXT_MAX];
    WCHAR szEcho[UI_ECHO_MAX + 1];

    // Of the codes with their own text, only this one is used here: the others speak of a port,
    // but pszName may be a monitor.
    if (dwError == ERROR_ACCESS_DENIED) {
        ShowUiMessage(hOwner, uCaption, IDS_ERR_ACCESS_DENIED, NULL);
        return;
    }
    LoadUiText(IDS_ERR_CANNOT_OPEN, szFormat, UI_TEXT_MAX);
    SystemText(dwError, szSystem, UI_TEXT_MAX / 2);
    EchoName(pszName, szEcho, UI_ECHO_MAX + 1);
    wsprintfW(szText, szFormat, szEcho, dwError, szSystem);
    Show(hOwner, uCaption, szText);
}
