// qvmonctl status: the registration, the installed files with their
// versions, the port and its key; whether the installation is whole.
#include "qvmonctl.h"

int Status() {
    // Read while no other qvmonctl changes the installation. Taking the
    // lock needs the rights that changing it needs; without them the
    // status is read as it stands.
    MachineLock lock;
    if (IsAdministrator() && !lock.Acquire()) return kFailed;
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
        bool bLeaving = bPresent && RemovedAtRestart(target);
        Say(L"file " + target + RoleSuffix(file) + L": " +
            (bPresent ? L"present, " + VersionOf(target) : L"missing") +
            (bLeaving ? L", removed at the next restart" : L""));
        bAllFiles = bAllFiles && bPresent && !bLeaving;
        bAnyFile = bAnyFile || bPresent;
    }
    Say(L"port " + std::wstring(kPortName) + L": " +
        (portMonitor.empty() ? std::wstring(L"not listed")
                             : L"listed by \"" + portMonitor + L"\""));
    Say(L"key " + PortKeyName() + L": " +
        (bRouted ? std::wstring(L"present (the spooler can route the port to the monitor)")
                 : std::wstring(L"missing (a spooler that routes ports by it cannot reach the "
                                L"monitor; \"qvmonctl install\" adds it)")));
    std::wstring printers = PrintersOnPort();
    Say(L"printers on the port " + std::wstring(kPortName) + L": " +
        (printers.empty() ? L"none" : printers));
    if (registered && bAllFiles) {
        Say(L"installed; faxes land in " + FaxFolder());
        return kDone;
    }
    Say(registered || bAnyFile ? L"partly installed: run \"qvmonctl install\" to make it whole, or "
                                 L"\"qvmonctl uninstall\""
                               : L"not installed");
    if (!printers.empty())
        Say(L"the printers " + printers + L" use the port " + kPortName +
            L", which nothing serves now: install the monitor, or point them at another port");
    return kNotInstalled;
}
