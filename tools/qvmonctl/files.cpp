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
        {QV_WIDE(QV_MONITOR_FILE), L"", kMonitorDll},
        {QV_WIDE(QV_UI_FILE), L"the port's settings dialogs", kHelperDll},
        {QV_WIDE(QV_HELPER_FILE), L"the hand-off helper", kProgram},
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

namespace {

// The system's list of renames and deletions to carry out at the next
// restart (MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT): pairs of a source
// and a destination, "" to delete the source, each a path in the object
// namespace ("\??\C:\..."), a destination with '!' in front to replace.
const wchar_t kSessionManagerKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingValue[] = L"PendingFileRenameOperations";

struct PendingOperation {
    std::wstring source, destination;
};

// The path a pending entry names, as a plain path.
std::wstring PlainPath(std::wstring entry) {
    if (!entry.empty() && entry[0] == L'!') entry.erase(0, 1);
    if (entry.compare(0, 4, L"\\??\\") == 0) entry.erase(0, 4);
    return entry;
}

bool NamesPath(const std::wstring &entry, const std::wstring &path) {
    return !entry.empty() && lstrcmpiW(PlainPath(entry).c_str(), path.c_str()) == 0;
}

// The list; empty when there is none. False, with the reason, when it
// cannot be read.
bool ReadPending(std::vector<PendingOperation> *pList, DWORD *pdwError) {
    pList->clear();
    HKEY hKey = nullptr;
    *pdwError = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_READ, &hKey);
    if (*pdwError != ERROR_SUCCESS) return false;
    DWORD type = 0, cb = 0;
    *pdwError = RegQueryValueExW(hKey, kPendingValue, nullptr, &type, nullptr, &cb);
    std::vector<wchar_t> data(cb / sizeof(wchar_t) + 1, L'\0');
    if (*pdwError == ERROR_SUCCESS)
        *pdwError = RegQueryValueExW(hKey, kPendingValue, nullptr, &type,
                                     reinterpret_cast<BYTE *>(data.data()), &cb);
    RegCloseKey(hKey);
    if (*pdwError == ERROR_FILE_NOT_FOUND) {
        *pdwError = ERROR_SUCCESS;
        return true;
    }
    if (*pdwError != ERROR_SUCCESS) return false;
    // Each pair is two terminated strings; a source is never empty, so an
    // empty one is the list's end.
    size_t n = cb / sizeof(wchar_t), i = 0;
    auto next = [&] {
        size_t start = i;
        while (i < n && data[i]) ++i;
        std::wstring s(data.data() + start, i - start);
        if (i < n) ++i;
        return s;
    };
    while (i < n) {
        std::wstring source = next();
        if (source.empty()) break;
        pList->push_back({source, next()});
    }
    return true;
}

DWORD WritePending(const std::vector<PendingOperation> &list) {
    HKEY hKey = nullptr;
    DWORD dwError = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_SET_VALUE, &hKey);
    if (dwError != ERROR_SUCCESS) return dwError;
    if (list.empty()) {
        dwError = RegDeleteValueW(hKey, kPendingValue);
        if (dwError == ERROR_FILE_NOT_FOUND) dwError = ERROR_SUCCESS;
    } else {
        std::wstring data;
        for (const PendingOperation &op : list) {
            data += op.source;
            data.push_back(L'\0');
            data += op.destination;
            data.push_back(L'\0');
        }
        data.push_back(L'\0');
        dwError = RegSetValueExW(hKey, kPendingValue, 0, REG_MULTI_SZ,
                                 reinterpret_cast<const BYTE *>(data.data()),
                                 static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    }
    RegCloseKey(hKey);
    return dwError;
}

}  // namespace

bool RemovedAtRestart(const std::wstring &path) {
    std::vector<PendingOperation> list;
    DWORD dwError = 0;
    if (!ReadPending(&list, &dwError)) return false;
    for (const PendingOperation &op : list)
        if (NamesPath(op.source, path)) return true;
    return false;
}

DWORD CancelAtRestart(const std::wstring &path, bool *pbCancelled) {
    *pbCancelled = false;
    std::vector<PendingOperation> list, kept;
    DWORD dwError = 0;
    if (!ReadPending(&list, &dwError)) return dwError;
    // What would remove the file, move it away or put another in its place.
    for (const PendingOperation &op : list) {
        if (NamesPath(op.source, path) || NamesPath(op.destination, path))
            *pbCancelled = true;
        else
            kept.push_back(op);
    }
    return *pbCancelled ? WritePending(kept) : ERROR_SUCCESS;
}
