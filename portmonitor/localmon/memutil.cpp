// Heap blocks of the monitor: every record and string copy is a zero-filled
// GlobalAlloc block, freed with GlobalFree.
#include "memutil.h"

LPVOID AllocZeroed(DWORD cb) { return GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, cb); }

// An exact-size copy of a wide string with its terminator; NULL for NULL.
LPWSTR AllocStringCopy(LPCWSTR pszSrc) {
    if (pszSrc == NULL) return NULL;
    LPWSTR pszCopy = (LPWSTR)AllocZeroed((lstrlenW(pszSrc) + 1) * sizeof(WCHAR));
    if (pszCopy != NULL) lstrcpyW(pszCopy, pszSrc);
    return pszCopy;
}
