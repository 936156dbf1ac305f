// qvmonctl status: the registration, the installed files with their
// versions, the port and its key; whether the installation is whole.
#include "qvmonctl.h"

int Status() {
    std::wstring dll;
    DWORD dwError = 0;
    bool registered = RegisteredMonitor(&dll, &dwError);
    if (dwError) return Failed(L"cannot ask the spooler for its monitors", dwError);
    std::wstring portMonitor = registered ? PortMonitor() : L"";
    bool bRouted = HasKey(PortKey());

    Say(std::wstring(L"monitor \"") + kMonitorName + L"\": " +
        (registered ? L"registered (" + dll + L")" : std::wstring(L"not registered")));
    bool bAllFiles = true, bAnyFile = false;
    for (const InstalledFile &file : InstalledFiles()) {
        std::wstring target = InstalledPath(file);
        bool bPresent = FileExists(target);
        Say(L"file " + target + RoleSuffix(file) + L": " +
            (bPresent ? L"present, " + VersionOf(target) : L"missing"));
        bAllFiles = bAllFiles && bPresent;
        bAnyFile = bAnyFile || bPresent;
    }
    Say(L"port " + std::wstring(kPortName) + L": " +
        (portMonitor.empty() ? std::wstring(L"not listed")
                             : L"listed by \"" + portMonitor + L"\""));
    Say(L"key " + PortKeyName() + L": " +
        (bRouted ? std::wstring(L"present (the spooler can route the port to the monitor)")
                 : std::wstring(L"missing (a spooler that routes ports by it cannot reach the "
                                L"monitor; \"qvmonctl install\" adds it)")));
    if (registered && bAllFiles) {
        Say(L"installed; faxes land in " + FaxFolder());
        return kDone;
    }
    Say(registered || bAnyFile ? L"partly installed: run \"qvmonctl uninstall\", then install"
                               : L"not installed");
    return kNotInstalled;
}
