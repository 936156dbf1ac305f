// What qvmonctl prints: lines on standard output, complaints on standard
// error, and the words for an error code.
#include "qvmonctl.h"
#include "wintext.h"

namespace {

void Write(HANDLE h, const std::wstring &text) {
    DWORD mode = 0, cb = 0;
    if (GetConsoleMode(h, &mode)) {
        WriteConsoleW(h, text.c_str(), static_cast<DWORD>(text.size()), &cb, nullptr);
        return;
    }
    std::string s = qvwin::Utf8(text);
    WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &cb, nullptr);
}

}  // namespace

void Say(const std::wstring &line) { Write(GetStdHandle(STD_OUTPUT_HANDLE), line + L"\n"); }

void Complain(const std::wstring &line) {
    Write(GetStdHandle(STD_ERROR_HANDLE), L"qvmonctl: " + line + L"\n");
}

std::wstring SystemMessage(DWORD dwError) {
    wchar_t *pText = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, dwError, 0, reinterpret_cast<LPWSTR>(&pText), 0, nullptr);
    std::wstring text = n ? std::wstring(pText, n) : L"";
    if (pText) LocalFree(pText);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return L"error " + std::to_wstring(dwError) + (text.empty() ? L"" : L": " + text);
}

const wchar_t kAdminHint[] =
    L"administrator rights are needed: run qvmonctl from a command prompt started with "
    L"\"Run as administrator\"";

int Failed(const std::wstring &what, DWORD dwError) {
    Complain(what + L": " + SystemMessage(dwError));
    if (dwError == ERROR_ACCESS_DENIED || dwError == ERROR_PRIVILEGE_NOT_HELD) {
        Complain(kAdminHint);
        return kNeedAdmin;
    }
    return kFailed;
}
