// Small Win32 helpers that the Windows programs share (qvmonctl, and the
// Wine suite's hosts and helper programs): text between UTF-16 and a code
// page, and the folders a program runs from.
#pragma once

#include <windows.h>

#include <string>

namespace qvwin {

// UTF-16 text as UTF-8.
inline std::string Utf8(const std::wstring &w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

// `cb` bytes of text in code page `cp` as UTF-16.
inline std::wstring FromCodePage(UINT cp, const char *p, size_t cb) {
    if (!cb) return {};
    int n = MultiByteToWideChar(cp, 0, p, static_cast<int>(cb), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(cp, 0, p, static_cast<int>(cb), w.data(), n);
    return w;
}

inline std::wstring Wide(const std::string &utf8) {
    return FromCodePage(CP_UTF8, utf8.data(), utf8.size());
}

// The folder of this program, without a trailing '\'.
inline std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L'\\'));
}

inline std::wstring SystemFolder() {
    wchar_t dir[MAX_PATH] = {};
    GetSystemDirectoryW(dir, MAX_PATH);
    return dir;
}

}  // namespace qvwin
