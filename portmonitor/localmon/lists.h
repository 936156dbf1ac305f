// The monitor's lists and the records in them, each one block.
#pragma once

#include "memutil.h"

// The monitor's lists are singly linked through pNext from a head pointer.
// Links pRecord at the tail of the list that *ppHead begins.
template <typename RECORD>
void AppendToList(RECORD **ppHead, RECORD *pRecord) {
    while (*ppHead != NULL) ppHead = &(*ppHead)->pNext;
    *ppHead = pRecord;
}
// Takes pRecord out of that list; FALSE when it is not in it. The record is
// found by its address and read only once found.
template <typename RECORD>
BOOL UnlinkFromList(RECORD **ppHead, RECORD *pRecord) {
    while (*ppHead != NULL && *ppHead != pRecord) ppHead = &(*ppHead)->pNext;
    if (*ppHead == NULL) return FALSE;
    *ppHead = pRecord->pNext;
    return TRUE;
}
// A zero-filled record with its name kept in the same block, behind the
// fixed fields, and its signature and size filled in; NULL without memory.
template <typename RECORD>
RECORD *AllocNamedRecord(DWORD dwSignature, LPCWSTR pszName) {
    DWORD cb = (DWORD)sizeof(RECORD) + ((DWORD)lstrlenW(pszName) + 1) * (DWORD)sizeof(WCHAR);
    RECORD *pRecord = (RECORD *)AllocZeroed(cb);
    if (pRecord == NULL) return NULL;
    pRecord->dwSignature = dwSignature;
    pRecord->cb = cb;
    pRecord->pName = (LPWSTR)(pRecord + 1);
    lstrcpyW(pRecord->pName, pszName);
    return pRecord;
}
// Frees every record of the list that pRecord begins (one block each).
template <typename RECORD>
void FreeList(RECORD *pRecord) {
    while (pRecord != NULL) {
        RECORD *pNext = pRecord->pNext;
        GlobalFree(pRecord);
        pRecord = pNext;
    }
}
