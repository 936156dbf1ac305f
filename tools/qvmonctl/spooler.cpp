// What qvmonctl asks of the spooler and its registry: the registered
// monitor, the port and the printers on it, registering and unregistering
// the monitor, and the port's key under the monitor's.
#include <windows.h>
#include <winspool.h>

#include "qvmonctl.h"

const wchar_t kMonitorName[] = QV_WIDE(QV_MONITOR_NAME);
const wchar_t kPortName[] = QV_WIDE(QV_PORT_NAME);

namespace {

// A spooler may route a port to the monitor whose registry key has the
// port's name under "Ports" (Wine's does, and without it cannot open the
// port); Windows' spooler asks the monitors instead, and the key is harmless
// there.
const wchar_t kMonitorsKey[] = QV_WIDE(QV_MONITORS_KEY);

std::wstring MonitorKey() { return std::wstring(kMonitorsKey) + kMonitorName; }
std::wstring PortsKey() { return MonitorKey() + L"\\Ports"; }

}  // namespace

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

bool AddMonitor(const Platform &platform) {
    std::wstring name = kMonitorName, environment = platform.pEnvironment,
                 file = InstalledFiles().front().pName;
    MONITOR_INFO_2W info{};
    info.pName = name.data();
    info.pEnvironment = environment.data();
    info.pDLLName = file.data();
    return AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info)) != FALSE;
}

bool DeleteMonitor(const Platform &platform) {
    std::wstring name = kMonitorName, environment = platform.pEnvironment;
    return DeleteMonitorW(nullptr, environment.data(), name.data()) != FALSE;
}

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
