// LoadStringW over the string table generated from the monitor's resource
// script, with the Windows copying rules.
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

const WCHAR *FindText(UINT uID) {
    for (const QvStringEntry *p = QvStringTable; p->pText != nullptr; ++p)
        if (p->uId == uID) return p->pText;
    return nullptr;
}

}  // namespace

int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
    (void)hInstance;  // the native build has one module's table
    if (lpBuffer == nullptr || cchBufferMax < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool planned = qvplat::detail::PlannedFailure(qvplat::Call::LoadString);
    const WCHAR *text = planned ? nullptr : FindText(uID);
    if (text == nullptr) {
        if (cchBufferMax > 0) lpBuffer[0] = 0;
        if (!planned) SetLastError(kResourceNameNotFound);
        return 0;
    }
    const int length = lstrlenW(text);
    if (cchBufferMax == 0) {
        // A read-only pointer to the text itself, as Windows gives.
        *reinterpret_cast<const WCHAR **>(lpBuffer) = text;
        return length;
    }
    const int copied = length < cchBufferMax - 1 ? length : cchBufferMax - 1;
    for (int i = 0; i < copied; ++i) lpBuffer[i] = text[i];
    lpBuffer[copied] = 0;
    return copied;
}
