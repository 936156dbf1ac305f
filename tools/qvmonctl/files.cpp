// The files that qvmonctl puts in the system folder, and what it does with
// files: compare, replace, read their version.
#include <algorithm>

#include "pefile.h"
#include "qvmonctl.h"
#include "wintext.h"

const std::vector<InstalledFile> &InstalledFiles() {
    // The system's printer settings load the port's dialogs from the system
    // folder, by the name the monitor gives for them.
    static const std::vector<InstalledFile> files = {
        {L"qvmon.dll", L"", kMonitorDll},
        {L"qvmui.dll", L"the port's settings dialogs", kHelperDll},
    };
    return files;
}

std::wstring InstalledPath(const InstalledFile &file) {
    return qvwin::SystemFolder() + L"\\" + file.pName;
}

std::wstring RoleSuffix(const InstalledFile &file) {
    return file.pRole[0] ? L" (" + std::wstring(file.pRole) + L")" : L"";
}

bool FileExists(const std::wstring &path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring VersionOf(const std::wstring &path) {
    std::wstring version = FileVersionText(path);
    return version.empty() ? L"no version" : L"version " + version;
}

bool SameContents(const std::wstring &a, const std::wstring &b) {
    HANDLE h[2];
    h[0] = CreateFileW(a.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    h[1] = CreateFileW(b.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    bool bSame = h[0] != INVALID_HANDLE_VALUE && h[1] != INVALID_HANDLE_VALUE;
    LARGE_INTEGER size[2] = {};
    if (bSame)
        bSame = GetFileSizeEx(h[0], &size[0]) && GetFileSizeEx(h[1], &size[1]) &&
                size[0].QuadPart == size[1].QuadPart;
    std::vector<BYTE> buf[2] = {std::vector<BYTE>(65536), std::vector<BYTE>(65536)};
    while (bSame) {
        DWORD cb[2] = {};
        if (!ReadFile(h[0], buf[0].data(), 65536, &cb[0], nullptr) ||
            !ReadFile(h[1], buf[1].data(), 65536, &cb[1], nullptr) || cb[0] != cb[1]) {
            bSame = false;
            break;
        }
        if (cb[0] == 0) break;
        bSame = std::equal(buf[0].begin(), buf[0].begin() + cb[0], buf[1].begin());
    }
    for (HANDLE x : h)
        if (x != INVALID_HANDLE_VALUE) CloseHandle(x);
    return bSame;
}

bool ReplaceFile(const std::wstring &source, const std::wstring &target) {
    if (CopyFileW(source.c_str(), target.c_str(), FALSE)) return true;
    std::wstring aside = target + L".old";
    if (MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        if (CopyFileW(source.c_str(), target.c_str(), FALSE)) {
            MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
            return true;
        }
        DWORD dwError = GetLastError();
        MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
        SetLastError(dwError);
    }
    return false;
}
