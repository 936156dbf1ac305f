// qvmsica.dll: the package's custom actions that run qvmonctl and hand what it
// says to Windows Installer. It lives in the package's Binary table; nothing of
// it is installed. Each action runs the installed qvmonctl.exe with a command,
// writes every line of its output to the installer's log, and when qvmonctl
// fails, reports its words as the installer's error (a message box in a full
// or basic interface, the log in a quiet one) and fails the action.
//
//   CheckRemoval   immediate, before the removal's transaction:
//                  "qvmonctl uninstall --check"
//   RunQvmonctl    deferred: the command line is the action's
//                  CustomActionData (the path of qvmonctl.exe, then its
//                  arguments)
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <string>

#include "wintext.h"

namespace {

std::wstring Property(MSIHANDLE hInstall, const wchar_t *pName) {
    wchar_t empty[1] = L"";
    DWORD cch = 0;
    if (MsiGetPropertyW(hInstall, pName, empty, &cch) != ERROR_MORE_DATA) return L"";
    std::wstring value(++cch, L'\0');
    if (MsiGetPropertyW(hInstall, pName, value.data(), &cch) != ERROR_SUCCESS) return L"";
    value.resize(cch);
    return value;
}

std::wstring Formatted(MSIHANDLE hInstall, const wchar_t *pText) {
    PMSIHANDLE hRecord = MsiCreateRecord(0);
    MsiRecordSetStringW(hRecord, 0, pText);
    wchar_t empty[1] = L"";
    DWORD cch = 0;
    if (MsiFormatRecordW(hInstall, hRecord, empty, &cch) != ERROR_MORE_DATA) return L"";
    std::wstring text(++cch, L'\0');
    if (MsiFormatRecordW(hInstall, hRecord, text.data(), &cch) != ERROR_SUCCESS) return L"";
    text.resize(cch);
    return text;
}

// One message to the installer: the text as it stands (a record whose
// template is its one field, so that brackets in it are not formatted).
void Tell(MSIHANDLE hInstall, INSTALLMESSAGE kind, const std::wstring &text) {
    PMSIHANDLE hRecord = MsiCreateRecord(1);
    MsiRecordSetStringW(hRecord, 0, L"[1]");
    MsiRecordSetStringW(hRecord, 1, text.c_str());
    MsiProcessMessage(hInstall, kind, hRecord);
}

// Runs the command line with its output and errors on one pipe; the text it
// wrote (UTF-8) and its exit code. False when it cannot be started.
bool RunCaptured(std::wstring commandLine, std::wstring *pOutput, DWORD *pdwExit) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE hRead = nullptr, hWrite = nullptr;
    if (!CreatePipe(&hRead, &hWrite, &sa, 0)) return false;
    SetHandleInformation(hRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = INVALID_HANDLE_VALUE;
    si.hStdOutput = hWrite;
    si.hStdError = hWrite;
    PROCESS_INFORMATION pi{};
    BOOL bStarted = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                   CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    CloseHandle(hWrite);
    if (!bStarted) {
        CloseHandle(hRead);
        return false;
    }
    std::string bytes;
    char buf[4096];
    DWORD cb = 0;
    while (ReadFile(hRead, buf, sizeof buf, &cb, nullptr) && cb) bytes.append(buf, cb);
    CloseHandle(hRead);
    WaitForSingleObject(pi.hProcess, INFINITE);
    if (!GetExitCodeProcess(pi.hProcess, pdwExit)) *pdwExit = 1;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    *pOutput = qvwin::Wide(bytes);
    return true;
}

UINT RunAndTell(MSIHANDLE hInstall, const std::wstring &commandLine) {
    if (commandLine.empty()) {
        Tell(hInstall, INSTALLMESSAGE_ERROR, L"qvmonctl: no command given to the custom action");
        return ERROR_INSTALL_FAILURE;
    }
    Tell(hInstall, INSTALLMESSAGE_INFO, L"qvmonctl: running " + commandLine);
    std::wstring output;
    DWORD dwExit = 0;
    if (!RunCaptured(commandLine, &output, &dwExit)) {
        Tell(hInstall, INSTALLMESSAGE_ERROR,
             L"qvmonctl: cannot start " + commandLine + L" (error " +
                 std::to_wstring(GetLastError()) + L")");
        return ERROR_INSTALL_FAILURE;
    }
    std::wstring errors;
    size_t begin = 0;
    while (begin < output.size()) {
        size_t end = output.find(L'\n', begin);
        if (end == std::wstring::npos) end = output.size();
        std::wstring line = output.substr(begin, end - begin);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (!line.empty()) {
            Tell(hInstall, INSTALLMESSAGE_INFO, line);
            if (line.compare(0, 10, L"qvmonctl: ") == 0)
                errors += (errors.empty() ? L"" : L"\n") + line;
        }
        begin = end + 1;
    }
    if (dwExit == 0) return ERROR_SUCCESS;
    Tell(hInstall, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR),
         errors.empty() ? L"qvmonctl failed with exit code " + std::to_wstring(dwExit) : errors);
    return ERROR_INSTALL_FAILURE;
}

}  // namespace

extern "C" UINT __stdcall CheckRemoval(MSIHANDLE hInstall) {
    return RunAndTell(hInstall, Formatted(hInstall, L"\"[#qvmonctl.exe]\" uninstall --check"));
}

extern "C" UINT __stdcall RunQvmonctl(MSIHANDLE hInstall) {
    return RunAndTell(hInstall, Property(hInstall, L"CustomActionData"));
}
