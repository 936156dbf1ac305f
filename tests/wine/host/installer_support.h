// What the cases that run qvmonctl share: the programs, their output by
// lines, and the product's DLLs as another version.
#pragma once

#include <string>

#include "host_support.h"
#include "protocol.h"
#include "qvversion.h"

namespace qvhost {

inline const std::string kMonitorNameUtf8 = QV_MONITOR_NAME;

inline std::wstring ProductDir() { return SuiteDir() + L"\\.."; }
inline std::wstring Ctl() { return Quote(ProductDir() + L"\\qvmonctl.exe"); }
inline std::wstring Client() { return Quote(SuiteDir() + L"\\qvmon_spooler_client.exe"); }

// The output holds the line.
inline bool Has(const std::string &out, const std::string &line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}
inline bool Holds(const std::string &out, const std::string &part) {
    return out.find(part) != std::string::npos;
}

// A qvmonctl that finds another one running waits for it up to a minute
// before it refuses, so a command may take that minute and its own work:
// the limit only keeps a hung command from holding the suite.
inline int RunSystem(const std::wstring &cmd, std::string *pOut) {
    return Run(cmd, pOut, {}, 180000);
}

// A copy of one of the product's DLLs in dir that is a different file of
// another version: the fixed file version's low part becomes `tweak` (the
// loader checks no checksum of a DLL).
inline bool CopyAsOtherVersion(const wchar_t *pName, const std::wstring &dir, WORD tweak) {
    std::string data;
    if (!ReadFileBytes(ProductDir() + L"\\" + pName, &data)) return false;
    const char signature[] = {'\xBD', '\x04', '\xEF', '\xFE'};  // VS_FFI_SIGNATURE
    size_t at = data.find(std::string(signature, 4));
    if (at == std::string::npos || at + 16 > data.size()) return false;
    data[at + 12] = static_cast<char>(tweak & 0xFF);  // dwFileVersionLS, low word
    data[at + 13] = static_cast<char>(tweak >> 8);
    return WriteFileBytes(dir + L"\\" + pName, data);
}

// The monitor and its settings dialogs of another version, side by side as
// they ship; the path of its qvmon.dll.
inline std::wstring OtherVersionOfTheMonitor(WORD tweak) {
    std::wstring dir = SuiteDir() + L"\\other-" + std::to_wstring(tweak);
    CreateDirectoryW(dir.c_str(), nullptr);
    if (!CopyAsOtherVersion(L"qvmon.dll", dir, tweak) ||
        !CopyAsOtherVersion(L"qvmui.dll", dir, tweak) ||
        !CopyAsOtherVersion(L"qvmhand.exe", dir, tweak))
        return L"";
    return dir + L"\\qvmon.dll";
}

inline std::string Version(WORD tweak) {
    return std::to_string(QV_VERSION_MAJOR) + "." + std::to_string(QV_VERSION_MINOR) + "." +
           std::to_string(QV_VERSION_PATCH) + "." + std::to_string(tweak);
}

}  // namespace qvhost
