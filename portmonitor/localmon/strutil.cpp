// String helpers of the monitor: bounded joining, the trailing colon of a
// port name, the port-name predicates, and exact name comparison.
#include <stdarg.h>

#include "strutil.h"

// Joins the NULL-ended list of wide strings after cchDest into pszDest, which
// holds cchDest characters with the terminator. Returns 0, or
// ERROR_INVALID_PARAMETER for no buffer, or ERROR_BUFFER_OVERFLOW when the
// result does not fit, leaving an empty string; errors are also the thread's
// error code.
DWORD ConcatStringsBounded(LPWSTR pszDest, DWORD cchDest, ...) {
    if (pszDest == NULL || cchDest == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_INVALID_PARAMETER;
    }

    DWORD cchRoom = cchDest - 1;
    DWORD cch = 0;
    va_list args;
    va_start(args, cchDest);
    for (LPCWSTR pszSrc = va_arg(args, LPCWSTR); pszSrc != NULL; pszSrc = va_arg(args, LPCWSTR)) {
        while (*pszSrc != 0) {
            if (cch == cchRoom) {
                va_end(args);
                pszDest[0] = 0;
                SetLastError(ERROR_BUFFER_OVERFLOW);
                return ERROR_BUFFER_OVERFLOW;
            }
            pszDest[cch++] = *pszSrc++;
        }
    }
    va_end(args);
    pszDest[cch] = 0;
    return 0;
}

// "COM1:" becomes "COM1"; only one colon goes.
void StripTrailingColon(LPWSTR pszName) {
    if (pszName == NULL) return;
    int cch = lstrlenW(pszName);
    if (cch > 0 && pszName[cch - 1] == TEXT(':')) pszName[cch - 1] = 0;
}

// The first three characters are the prefix ignoring case and the last is ':'.
static BOOL HasPortPrefix(LPCWSTR pName, LPCWSTR pszPrefix) {
    if (pName == NULL) return FALSE;
    int cch = lstrlenW(pName);
    return cch > 0 && _wcsnicmp(pName, pszPrefix, 3) == 0 && pName[cch - 1] == TEXT(':');
}

BOOL IS_COM_PORT(LPCWSTR pName) { return HasPortPrefix(pName, TEXT("COM")); }

BOOL IS_LPT_PORT(LPCWSTR pName) { return HasPortPrefix(pName, TEXT("LPT")); }

BOOL IS_FILE_PORT(LPCWSTR pName) { return pName != NULL && _wcsicmp(pName, TEXT("FILE:")) == 0; }

// Names are compared unit by unit, never with lstrcmpW or lstrcmpiW: those
// are collations, under which some code points weigh nothing (a soft hyphen,
// a zero-width no-break space), so that other names would pass for a name.

BOOL IsSameName(LPCWSTR pszA, LPCWSTR pszB) {
    if (pszA == NULL || pszB == NULL) return FALSE;
    while (*pszA != 0 && *pszA == *pszB) {
        pszA++;
        pszB++;
    }
    return *pszA == *pszB;
}

BOOL IsSameNameNoCase(LPCWSTR pszA, LPCWSTR pszB) {
    if (pszA == NULL || pszB == NULL) return FALSE;
    return CompareStringOrdinal(pszA, -1, pszB, -1, TRUE) == CSTR_EQUAL;
}
