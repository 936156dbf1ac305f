// The hand-off helper's work (handhelper.h). It is started by the monitor,
// but it is a program on disk that anyone may start with any argument: it
// sends nothing but the path of a fax file that the monitor makes, an
// existing .tif file in the common documents folder.
#include "handhelper.h"

#include "localmon/clientwindow.h"

static BOOL IsNameCharacter(WCHAR c) {
    return c >= 0x20 && c != '\\' && c != '/' && c != ':' && c != '*' && c != '?' && c != '"' &&
           c != '<' && c != '>' && c != '|';
}

BOOL IsFaxFileOfTheFolder(LPCWSTR pszPath) {
    WCHAR szFolder[MAX_PATH];
    int cchFolder;
    int cchPath;
    int cchName;
    int i;
    LPCWSTR pszName;
    DWORD dwAttributes;

    if (pszPath == NULL) return FALSE;
    cchPath = lstrlenW(pszPath);
    if (cchPath >= MAX_PATH) return FALSE;
    if (!SHGetSpecialFolderPathW(NULL, szFolder, CSIDL_COMMON_DOCUMENTS, FALSE)) return FALSE;
    cchFolder = lstrlenW(szFolder);
    if (cchFolder > 0 && szFolder[cchFolder - 1] == '\\') cchFolder--;
    if (cchFolder == 0 || cchPath <= cchFolder + 1) return FALSE;
    if (CompareStringOrdinal(pszPath, cchFolder, szFolder, cchFolder, TRUE) != CSTR_EQUAL)
        return FALSE;
    if (pszPath[cchFolder] != '\\') return FALSE;

    pszName = pszPath + cchFolder + 1;
    cchName = cchPath - cchFolder - 1;
    if (cchName <= 4) return FALSE;  // something before ".tif"
    for (i = 0; i < cchName; i++)
        if (!IsNameCharacter(pszName[i])) return FALSE;
    if (CompareStringOrdinal(pszName + cchName - 4, 4, TEXT(".tif"), 4, TRUE) != CSTR_EQUAL)
        return FALSE;

    dwAttributes = GetFileAttributesW(pszPath);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

DWORD RunHandOffHelper(int cArgs, LPCWSTR const *ppArgs) {
    WCHAR szFile[MAX_PATH];
    DWORD dwError = 0;
    DWORD dwOutcome;

    if (cArgs != 1 || !IsFaxFileOfTheFolder(ppArgs[0]))
        return HELPER_EXIT_CODE(HELPER_REFUSED, ERROR_INVALID_PARAMETER);
    lstrcpyW(szFile, ppArgs[0]);
    dwOutcome = SendToClientWindow(szFile, &dwError);
    return HELPER_EXIT_CODE(dwOutcome, dwOutcome > CLIENT_NONE ? dwError : 0);
}
