// LoadStringW over the string table generated from the monitor's resource
// script, with the Windows copying rules.
#include <atomic>

#include "control.h"
#include "internal.h"
#include "win32.h"

struct QvStringEntry {
    UINT uId;
    const WCHAR *pText;
};
extern const QvStringEntry QvStringTable[];

namespace {

constexpr DWORD kResourceNameNotFound = 1814;  // ERROR_RESOURCE_NAME_NOT_FOUND

std::atomic<bool> failLoadString{false};

qvplat::detail::ResetHook resetHook([] { failLoadString = false; });

const WCHAR *FindText(UINT uID) {
    for (const QvStringEntry *p = QvStringTable; p->pText != nullptr; ++p)
        if (p->uId == uID) return p->pText;
    return nullptr;
}

int Length(const WCHAR *s) {
    int n = 0;
    while (s[n] != 0) ++n;
    return n;
}

}  // namespace

int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
    (void)hInstance;  // the native build has one module's table
    if (lpBuffer == nullptr || cchBufferMax < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const WCHAR *pText = failLoadString ? nullptr : FindText(uID);
    if (pText == nullptr) {
        if (cchBufferMax > 0) lpBuffer[0] = 0;
        SetLastError(kResourceNameNotFound);
        return 0;
    }
    const int cch = Length(pText);
    if (cchBufferMax == 0) {
        // A read-only pointer to the text itself, as Windows gives.
        *reinterpret_cast<const WCHAR **>(lpBuffer) = pText;
        return cch;
    }
    const int cchCopy = cch < cchBufferMax - 1 ? cch : cchBufferMax - 1;
    for (int i = 0; i < cchCopy; ++i) lpBuffer[i] = pText[i];
    lpBuffer[cchCopy] = 0;
    return cchCopy;
}

namespace qvplat {

void FailLoadString(bool bFail) { failLoadString = bFail; }

}  // namespace qvplat
