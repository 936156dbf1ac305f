// qvmonctl: installs the fax port monitor on the running system, removes it,
// and says what is installed.
//
//   qvmonctl install [DLL]   copies qvmon.dll (by default the one beside this
//                            program) and the port's settings dialogs,
//                            qvmui.dll from beside it, into the system folder,
//                            registers the monitor with the spooler
//                            (AddMonitorW, MONITOR_INFO_2) and adds the
//                            port's key under the monitor's; over an
//                            installed monitor whose files differ, it
//                            replaces them (unregister, copy, register)
//   qvmonctl uninstall       unregisters it (DeleteMonitorW), removes the
//                            port's key and the copies
//   qvmonctl status          the registration, the files with their versions,
//                            the port and its key
//
// Exit codes: 0 done (status: installed), 1 failed, 2 usage, 3 administrator
// rights needed, 4 (status) not installed or only partly.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pefile.h"
#include "wintext.h"

namespace {

// The name under which the monitor is registered: the name it gives itself
// at enumeration (string 507 of its resources).
const wchar_t kMonitorName[] = L"Quorvan 打印监视器";
const wchar_t kDllName[] = L"qvmon.dll";
// The module the monitor names for its port's dialogs; the system's printer
// settings load it from the system folder.
const wchar_t kUiDllName[] = L"qvmui.dll";
const wchar_t kPortName[] = L"KZPORT";

// A spooler may route a port to the monitor whose registry key has the
// port's name under "Ports" (Wine's does, and without it cannot open the
// port); Windows' spooler asks the monitors instead, and the key is harmless
// there.
const wchar_t kMonitorsKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\";

enum Exit { kDone = 0, kFailed = 1, kUsage = 2, kNeedAdmin = 3, kNotInstalled = 4 };

void Write(HANDLE h, const std::wstring &text) {
    DWORD mode = 0, cb = 0;
    if (GetConsoleMode(h, &mode)) {
        WriteConsoleW(h, text.c_str(), static_cast<DWORD>(text.size()), &cb, nullptr);
        return;
    }
    std::string s = qvwin::Utf8(text);
    WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &cb, nullptr);
}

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
    if (dwError == ERROR_ACCESS_DENIED || dwError == ERROR_PRIVILEGE_NOT_HELD) {
        Complain(what + L": " + SystemMessage(dwError));
        Complain(kAdminHint);
        return kNeedAdmin;
    }
    Complain(what + L": " + SystemMessage(dwError));
    return kFailed;
}

bool IsAdministrator() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID pAdmins = nullptr;
    BOOL bMember = FALSE;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &pAdmins))
        return false;
    if (!CheckTokenMembership(nullptr, pAdmins, &bMember)) bMember = FALSE;
    FreeSid(pAdmins);
    return bMember != FALSE;
}

// The spooler's name for the platform of the running system, and the machine
// type its monitors must be built for.
struct Platform {
    const wchar_t *pEnvironment;
    WORD wMachine;
};

bool RunningPlatform(Platform *pPlatform) {
    SYSTEM_INFO si{};
    GetNativeSystemInfo(&si);
    switch (si.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
        *pPlatform = {L"Windows NT x86", IMAGE_FILE_MACHINE_I386};
        return true;
    case PROCESSOR_ARCHITECTURE_AMD64:
        *pPlatform = {L"Windows x64", IMAGE_FILE_MACHINE_AMD64};
        return true;
    default:
        return false;
    }
}

const wchar_t *MachineName(WORD machine) {
    switch (machine) {
    case IMAGE_FILE_MACHINE_I386:
        return L"32-bit (x86)";
    case IMAGE_FILE_MACHINE_AMD64:
        return L"64-bit (x64)";
    default:
        return L"an unknown platform";
    }
}

using qvwin::ProgramFolder;
using qvwin::SystemFolder;

std::wstring FaxFolder() {
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableW(L"PUBLIC", path, MAX_PATH);
    return n && n < MAX_PATH ? std::wstring(path) + L"\\Documents" : L"the Public Documents folder";
}

// The registered monitor's DLL; false when the monitor is not registered.
bool RegisteredMonitor(std::wstring *pDll, DWORD *pdwError) {
    *pdwError = 0;
    DWORD cbNeeded = 0, cReturned = 0;
    if (!EnumMonitorsW(nullptr, 2, nullptr, 0, &cbNeeded, &cReturned) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        *pdwError = GetLastError();
        return false;
    }
    std::vector<BYTE> buf(cbNeeded ? cbNeeded : 1);
    if (!EnumMonitorsW(nullptr, 2, buf.data(), static_cast<DWORD>(buf.size()), &cbNeeded,
                       &cReturned)) {
        *pdwError = GetLastError();
        return false;
    }
    auto *pInfo = reinterpret_cast<MONITOR_INFO_2W *>(buf.data());
    for (DWORD i = 0; i < cReturned; ++i) {
        if (pInfo[i].pName && lstrcmpiW(pInfo[i].pName, kMonitorName) == 0) {
            if (pDll) *pDll = pInfo[i].pDLLName ? pInfo[i].pDLLName : L"";
            return true;
        }
    }
    return false;
}

// The monitor that serves the port, "" when the spooler lists no such port.
std::wstring PortMonitor() {
    DWORD cbNeeded = 0, cReturned = 0;
    EnumPortsW(nullptr, 2, nullptr, 0, &cbNeeded, &cReturned);
    if (!cbNeeded) return L"";
    std::vector<BYTE> buf(cbNeeded);
    if (!EnumPortsW(nullptr, 2, buf.data(), cbNeeded, &cbNeeded, &cReturned)) return L"";
    auto *pInfo = reinterpret_cast<PORT_INFO_2W *>(buf.data());
    for (DWORD i = 0; i < cReturned; ++i)
        if (pInfo[i].pPortName && lstrcmpiW(pInfo[i].pPortName, kPortName) == 0)
            return pInfo[i].pMonitorName ? pInfo[i].pMonitorName : L"(no monitor name)";
    return L"";
}

std::wstring MonitorKey() { return std::wstring(kMonitorsKey) + kMonitorName; }
std::wstring PortsKey() { return MonitorKey() + L"\\Ports"; }
std::wstring PortKey() { return PortsKey() + L"\\" + kPortName; }
std::wstring PortKeyName() {
    return L"Monitors\\" + std::wstring(kMonitorName) + L"\\Ports\\" + kPortName;
}

DWORD AddPortKey() {
    HKEY hKey = nullptr;
    DWORD dwError = RegCreateKeyExW(HKEY_LOCAL_MACHINE, PortKey().c_str(), 0, nullptr, 0, KEY_WRITE,
                                    nullptr, &hKey, nullptr);
    if (dwError == ERROR_SUCCESS) RegCloseKey(hKey);
    return dwError;
}

bool HasKey(const std::wstring &key) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

// Removes the port's key, then "Ports" and the monitor's key if the spooler
// left them behind empty (a key with subkeys is not deleted). A key that is
// not there is no failure.
DWORD RemoveKeys() {
    DWORD dwError = RegDeleteKeyW(HKEY_LOCAL_MACHINE, PortKey().c_str());
    if (dwError != ERROR_SUCCESS && dwError != ERROR_FILE_NOT_FOUND) return dwError;
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, PortsKey().c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, MonitorKey().c_str());
    return ERROR_SUCCESS;
}

// "version 1.2.3.4" for a file with a version resource, else "no version".
std::wstring VersionOf(const std::wstring &path) {
    std::wstring version = FileVersionText(path);
    return version.empty() ? L"no version" : L"version " + version;
}

// Both files exist and hold the same bytes.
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

// The local printers whose ports include the monitor's port, by name.
std::wstring PrintersOnPort() {
    DWORD cbNeeded = 0, cReturned = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &cbNeeded, &cReturned);
    if (!cbNeeded) return L"";
    std::vector<BYTE> buf(cbNeeded);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), cbNeeded, &cbNeeded, &cReturned))
        return L"";
    std::wstring names;
    auto *pInfo = reinterpret_cast<PRINTER_INFO_2W *>(buf.data());
    for (DWORD i = 0; i < cReturned; ++i) {
        // pPortName lists a printer's ports, separated by commas.
        std::wstring ports = pInfo[i].pPortName ? pInfo[i].pPortName : L"";
        size_t begin = 0;
        while (begin <= ports.size()) {
            size_t end = ports.find(L',', begin);
            if (end == std::wstring::npos) end = ports.size();
            std::wstring port = ports.substr(begin, end - begin);
            while (!port.empty() && port.front() == L' ') port.erase(port.begin());
            while (!port.empty() && port.back() == L' ') port.pop_back();
            if (lstrcmpiW(port.c_str(), kPortName) == 0) {
                names +=
                    (names.empty() ? L"\"" : L", \"") + std::wstring(pInfo[i].pPrinterName) + L"\"";
                break;
            }
            begin = end + 1;
        }
    }
    return names;
}

// Says what is wrong with a file that is not a monitor DLL for this system;
// true when it is one.
bool CheckMonitorFile(const std::wstring &source, const Platform &platform) {
    PeFacts facts;
    if (!InspectPeFile(source, &facts)) {
        Complain(L"cannot read the monitor DLL " + source + L": " + SystemMessage(GetLastError()));
        return false;
    }
    if (!facts.bPe) {
        Complain(source + L" is not a DLL: it is not a Windows program file at all");
        return false;
    }
    if (!facts.bDll) {
        Complain(source + L" is a Windows program, not a DLL: give the monitor's qvmon.dll");
        return false;
    }
    if (facts.wMachine != platform.wMachine) {
        Complain(source + L" is built for " + MachineName(facts.wMachine) +
                 L", but this system is " + MachineName(platform.wMachine) +
                 L": use the qvmon.dll built for it");
        return false;
    }
    if (!facts.bMonitor) {
        Complain(source +
                 L" is a DLL but not a print monitor: it does not export "
                 L"InitializePrintMonitor2");
        return false;
    }
    return true;
}

// Says what is wrong with the port's settings dialogs beside the monitor's
// file; true when it is a DLL for the same system.
bool CheckUiFile(const std::wstring &uiSource, const std::wstring &source,
                 const Platform &platform) {
    PeFacts facts;
    if (!InspectPeFile(uiSource, &facts)) {
        Complain(L"cannot read the port's settings dialogs " + uiSource + L": " +
                 SystemMessage(GetLastError()));
        return false;
    }
    if (!facts.bPe || !facts.bDll) {
        Complain(uiSource + L", the port's settings dialogs, is not a DLL");
        return false;
    }
    if (facts.wMachine != platform.wMachine) {
        Complain(uiSource + L" is built for " + MachineName(facts.wMachine) +
                 L", not for the platform of " + source);
        return false;
    }
    return true;
}

// Puts source in target's place; a target still held open is moved aside
// first and removed at the next restart. False, with the last error set and
// target as it was, when that fails too.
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

const std::wstring kPrintersInTheWay =
    L"remove the printers that use the port, or point them at "
    L"another port, then install again";

// Replaces the files of the registered monitor that differ from the ones
// given. The settings dialogs' file is simply replaced. For the monitor's,
// the spooler lets the monitor go, the new file takes the old one's place,
// and the monitor is registered again; printers on the port keep it.
int Replace(const std::wstring &source, const std::wstring &target, const std::wstring &uiSource,
            const std::wstring &uiTarget, const Platform &platform) {
    bool bMonitor = !SameContents(source, target);
    if (bMonitor) {
        std::wstring printers = PrintersOnPort();
        if (!printers.empty()) {
            Complain(L"the installed monitor cannot be replaced while printers use the port " +
                     std::wstring(kPortName) + L" (" + printers + L"): " + kPrintersInTheWay);
            return kFailed;
        }
    }
    if (!SameContents(uiSource, uiTarget)) {
        std::wstring oldVersion = VersionOf(uiTarget);
        if (!ReplaceFile(uiSource, uiTarget))
            return Failed(L"cannot replace " + uiTarget + L" with " + uiSource, GetLastError());
        Say(L"replaced: the port's settings dialogs, " + uiTarget + L" (" + VersionOf(uiTarget) +
            L", in place of " + oldVersion + L")");
    }
    if (!bMonitor) return kDone;

    std::wstring oldVersion = VersionOf(target);
    std::wstring environment = platform.pEnvironment, name = kMonitorName, file = kDllName;
    if (!DeleteMonitorW(nullptr, environment.data(), name.data())) {
        DWORD dwError = GetLastError();
        if (dwError == ERROR_PRINT_MONITOR_IN_USE || dwError == ERROR_BUSY) {
            Complain(L"the spooler keeps the installed monitor: printers use the port " +
                     std::wstring(kPortName) + L" (" + SystemMessage(dwError) + L"); " +
                     kPrintersInTheWay);
            return kFailed;
        }
        return Failed(L"the spooler did not let the installed monitor go (DeleteMonitorW)",
                      dwError);
    }

    MONITOR_INFO_2W info{};
    info.pName = name.data();
    info.pEnvironment = environment.data();
    info.pDLLName = file.data();
    // The spooler's removal of the monitor takes the port's key with it.
    if (!ReplaceFile(source, target)) {
        DWORD dwError = GetLastError();
        if (AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) AddPortKey();
        return Failed(L"cannot replace " + target + L" with " + source +
                          L" (the installed monitor is registered again)",
                      dwError);
    }
    if (!AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info)))
        return Failed(L"the file is replaced, but the spooler refused the monitor (AddMonitorW)",
                      GetLastError());
    if (DWORD dwError = AddPortKey())
        return Failed(
            L"the monitor is replaced, but the key " + PortKeyName() + L" cannot be created",
            dwError);
    Say(L"replaced: monitor \"" + name + L"\" now runs " + target + L" (" + VersionOf(target) +
        L", in place of " + oldVersion + L")");
    return kDone;
}

int Install(const std::wstring &source) {
    Platform platform{};
    if (!RunningPlatform(&platform)) {
        Complain(L"this processor architecture is not supported");
        return kFailed;
    }
    BOOL bWow64 = FALSE;
    if (IsWow64Process(GetCurrentProcess(), &bWow64) && bWow64) {
        Complain(
            L"this is the 32-bit qvmonctl on 64-bit Windows, whose spooler loads only 64-bit "
            L"monitors: run the 64-bit qvmonctl with its qvmon.dll");
        return kFailed;
    }
    if (!CheckMonitorFile(source, platform)) return kFailed;
    std::wstring uiSource = source.substr(0, source.find_last_of(L'\\') + 1) + kUiDllName;
    if (!CheckUiFile(uiSource, source, platform)) return kFailed;
    if (!IsAdministrator()) {
        Complain(kAdminHint);
        return kNeedAdmin;
    }
    std::wstring dll;
    DWORD dwError = 0;
    std::wstring target = SystemFolder() + L"\\" + kDllName;
    std::wstring uiTarget = SystemFolder() + L"\\" + kUiDllName;
    if (RegisteredMonitor(&dll, &dwError)) {
        // An installation made without the port's key gets it now.
        if (!HasKey(PortKey())) {
            if ((dwError = AddPortKey()) != ERROR_SUCCESS)
                return Failed(L"cannot create the key " + PortKeyName(), dwError);
            Say(L"added: the key " + PortKeyName());
        }
        if (!SameContents(source, target) || !SameContents(uiSource, uiTarget))
            return Replace(source, target, uiSource, uiTarget, platform);
        Say(L"already installed: monitor \"" + std::wstring(kMonitorName) + L"\" (" + dll + L", " +
            VersionOf(target) + L"), the same files as " + source + L" and " + uiSource);
        return kDone;
    }
    if (dwError) return Failed(L"cannot ask the spooler for its monitors", dwError);

    if (!CopyFileW(source.c_str(), target.c_str(), FALSE))
        return Failed(L"cannot copy " + source + L" to " + target, GetLastError());
    if (!CopyFileW(uiSource.c_str(), uiTarget.c_str(), FALSE)) {
        dwError = GetLastError();
        DeleteFileW(target.c_str());
        return Failed(L"cannot copy " + uiSource + L" to " + uiTarget, dwError);
    }

    MONITOR_INFO_2W info{};
    std::wstring name = kMonitorName, environment = platform.pEnvironment, file = kDllName;
    info.pName = name.data();
    info.pEnvironment = environment.data();
    info.pDLLName = file.data();
    if (!AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) {
        dwError = GetLastError();
        DeleteFileW(target.c_str());
        DeleteFileW(uiTarget.c_str());
        return Failed(L"the spooler refused the monitor (AddMonitorW)", dwError);
    }
    if ((dwError = AddPortKey()) != ERROR_SUCCESS) {
        DeleteMonitorW(nullptr, environment.data(), name.data());
        DeleteFileW(target.c_str());
        DeleteFileW(uiTarget.c_str());
        return Failed(L"cannot create the key " + PortKeyName(), dwError);
    }
    Say(L"installed: monitor \"" + name + L"\" for " + environment + L", " + target + L" (" +
        VersionOf(target) + L")");
    Say(L"installed: the port's settings dialogs, " + uiTarget + L" (" + VersionOf(uiTarget) +
        L")");
    Say(L"the port " + std::wstring(kPortName) +
        L" can now be chosen for the fax printer; faxes "
        L"land in " +
        FaxFolder());
    return kDone;
}

int Uninstall() {
    if (!IsAdministrator()) {
        Complain(kAdminHint);
        return kNeedAdmin;
    }
    Platform platform{};
    if (!RunningPlatform(&platform)) {
        Complain(L"this processor architecture is not supported");
        return kFailed;
    }
    std::wstring dll;
    DWORD dwError = 0;
    bool registered = RegisteredMonitor(&dll, &dwError);
    if (dwError) return Failed(L"cannot ask the spooler for its monitors", dwError);
    if (registered) {
        std::wstring environment = platform.pEnvironment, name = kMonitorName;
        if (!DeleteMonitorW(nullptr, environment.data(), name.data()))
            return Failed(
                L"the spooler did not remove the monitor (DeleteMonitorW); remove the "
                L"printers that use the port " +
                    std::wstring(kPortName) + L" first",
                GetLastError());
        Say(L"removed: monitor \"" + name + L"\"");
    }
    bool bHadKey = HasKey(PortKey());
    if ((dwError = RemoveKeys()) != ERROR_SUCCESS)
        return Failed(L"cannot remove the key " + PortKeyName(), dwError);
    if (bHadKey) Say(L"removed: the key " + PortKeyName());
    bool removed = bHadKey;
    for (const wchar_t *pFile : {kDllName, kUiDllName}) {
        std::wstring target = SystemFolder() + L"\\" + pFile;
        if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        if (DeleteFileW(target.c_str())) {
            Say(L"removed: " + target);
        } else if (MoveFileExW(target.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
            Say(target + L" is in use; it is removed at the next restart");
        } else {
            return Failed(L"cannot remove " + target, GetLastError());
        }
        removed = true;
    }
    if (!registered && !removed) Say(L"not installed: nothing to remove");
    return kDone;
}

int Status() {
    std::wstring dll;
    DWORD dwError = 0;
    bool registered = RegisteredMonitor(&dll, &dwError);
    if (dwError) return Failed(L"cannot ask the spooler for its monitors", dwError);
    std::wstring target = SystemFolder() + L"\\" + kDllName;
    bool present = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
    std::wstring uiTarget = SystemFolder() + L"\\" + kUiDllName;
    bool uiPresent = GetFileAttributesW(uiTarget.c_str()) != INVALID_FILE_ATTRIBUTES;
    std::wstring portMonitor = registered ? PortMonitor() : L"";
    bool bRouted = HasKey(PortKey());

    Say(std::wstring(L"monitor \"") + kMonitorName + L"\": " +
        (registered ? L"registered (" + dll + L")" : std::wstring(L"not registered")));
    Say(L"file " + target + L": " + (present ? L"present, " + VersionOf(target) : L"missing"));
    Say(L"file " + uiTarget + L" (the port's settings dialogs): " +
        (uiPresent ? L"present, " + VersionOf(uiTarget) : L"missing"));
    Say(L"port " + std::wstring(kPortName) + L": " +
        (portMonitor.empty() ? std::wstring(L"not listed")
                             : L"listed by \"" + portMonitor + L"\""));
    Say(L"key " + PortKeyName() + L": " +
        (bRouted ? std::wstring(L"present (the spooler can route the port to the monitor)")
                 : std::wstring(L"missing (a spooler that routes ports by it cannot reach the "
                                L"monitor; \"qvmonctl install\" adds it)")));
    if (registered && present && uiPresent) {
        Say(L"installed; faxes land in " + FaxFolder());
        return kDone;
    }
    Say(registered || present || uiPresent
            ? L"partly installed: run \"qvmonctl uninstall\", then install"
            : L"not installed");
    return kNotInstalled;
}

int Usage() {
    Complain(
        L"usage: qvmonctl install [DLL] | uninstall | status | trace [--seconds N] [--out FILE]");
    return kUsage;
}

}  // namespace

int TraceCommand(int argc, wchar_t **argv);  // trace.cpp

int wmain(int argc, wchar_t **argv) {
    if (argc < 2) return Usage();
    std::wstring command = argv[1];
    if (command == L"trace") return TraceCommand(argc - 2, argv + 2);
    if (command == L"install" && argc <= 3) {
        std::wstring source = argc == 3 ? argv[2] : ProgramFolder() + L"\\" + kDllName;
        wchar_t full[MAX_PATH] = {};
        if (GetFullPathNameW(source.c_str(), MAX_PATH, full, nullptr)) source = full;
        return Install(source);
    }
    if (command == L"uninstall" && argc == 2) return Uninstall();
    if (command == L"status" && argc == 2) return Status();
    return Usage();
}
