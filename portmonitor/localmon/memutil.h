// The monitor's memory: zero-filled GlobalAlloc blocks.
#pragma once

#include "sysapi.h"

LPVOID AllocZeroed(DWORD cb);
LPWSTR AllocStringCopy(LPCWSTR pszSrc);
