// What qvmonctl prints: lines on standard output, complaints on standard
// error, and the words for an error code.
#include "qvmonctl.h"
#include "wintext.h"

void WriteText(HANDLE h, const std::wstring &text) {
    DWORD mode = 0, cb = 0;
    if (GetConsoleMode(h, &mode)) {
        WriteConsoleW(h, text.c_str(), static_cast<DWORD>(text.size()), &cb, nullptr);
        return;
    }
    std::string s = qvwin::Utf8(text);
    WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &cb, nullptr);
}

void Say(const std::wstring &line) { WriteText(GetStdHandle(STD_OUTPUT_HANDLE), line + L"\n"); }

void Complain(const std::wstring &line) {
    WriteText(GetStdHandle(STD_ERROR_HANDLE), L"qvmonctl: " + line + L"\n");
}

namespace {

// The spooler's codes that qvmonctl can meet, in words (the system has none
// for some of them).
const wchar_t *SpoolerWords(DWORD dwError) {
    switch (dwError) {
    case ERROR_PRINT_MONITOR_ALREADY_INSTALLED:
        return L"the spooler has a monitor of this name already";
    case ERROR_INVALID_PRINT_MONITOR:
        return L"the spooler does not take the DLL as a print monitor: it lacks the monitor's "
               L"entry points, or its initialisation failed";
    case ERROR_PRINT_MONITOR_IN_USE:
        return L"the monitor is in use: printers use its port";
    case ERROR_UNKNOWN_PRINT_MONITOR:
        return L"the spooler has no monitor of this name";
    case ERROR_INVALID_ENVIRONMENT:
        return L"the spooler does not know this platform's name";
    case ERROR_MOD_NOT_FOUND:
        return L"the spooler cannot load the monitor's DLL from the system folder";
    case ERROR_PROC_NOT_FOUND:
        return L"the monitor's DLL lacks an entry point that the spooler needs";
    case RPC_S_SERVER_UNAVAILABLE:
    case RPC_S_CALL_FAILED:
        return L"the print spooler is not running: start the service \"Print Spooler\" "
               L"(net start spooler), then try again";
    case ERROR_SHARING_VIOLATION:
        return L"another program has the file open";
    default:
        return nullptr;
    }
}

}  // namespace

std::wstring SystemMessage(DWORD dwError) {
    if (const wchar_t *pWords = SpoolerWords(dwError))
        return L"error " + std::to_wstring(dwError) + L": " + pWords;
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
