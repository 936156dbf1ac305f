// The monitor's string helpers: bounded joins, port names and their kinds.
#pragma once

#include "sysapi.h"

DWORD ConcatStringsBounded(LPWSTR pszDest, DWORD cchDest, ...);
void StripTrailingColon(LPWSTR pszName);
BOOL IS_COM_PORT(LPCWSTR pName);
BOOL IS_LPT_PORT(LPCWSTR pName);
BOOL IS_FILE_PORT(LPCWSTR pName);
// Unit-by-unit equality of two names, exact or ignoring case only; FALSE when
// either is NULL.
BOOL IsSameName(LPCWSTR pszA, LPCWSTR pszB);
BOOL IsSameNameNoCase(LPCWSTR pszA, LPCWSTR pszB);
