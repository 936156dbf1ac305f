// qvmonctl install: checks the files given, copies them into the system
// folder, registers the monitor with the spooler (AddMonitorW,
// MONITOR_INFO_2) and adds the port's key under the monitor's. Over an
// installed monitor whose files differ, it replaces them (unregister, copy,
// register). A DLL given in the system folder itself is taken as it lies
// there (a Windows Installer package puts the files in place and then runs
// this): nothing is copied, and a failure leaves the files to the package.
#include <windows.h>
#include <winspool.h>

#include "pefile.h"
#include "qvmonctl.h"

namespace {

// One file of the installation: where it comes from and where it goes.
struct Placement {
    const InstalledFile *pFile;
    std::wstring source, target;
};

std::vector<Placement> Placements(const std::wstring &monitorSource) {
    std::wstring folder = monitorSource.substr(0, monitorSource.find_last_of(L'\\') + 1);
    std::vector<Placement> placements;
    for (const InstalledFile &file : InstalledFiles())
        placements.push_back({&file, file.kind == kMonitorDll ? monitorSource : folder + file.pName,
                              InstalledPath(file)});
    return placements;
}

// Says what is wrong with a file that is not a monitor DLL for this system;
// true when it is one.
bool CheckMonitorFile(const std::wstring &source, const Platform &platform) {
    PeFacts facts;
    if (!InspectPeFile(source, &facts)) {
        Complain(L"cannot read the monitor DLL " + source + L": " + SystemMessage(GetLastError()));
        return false;
    }
    if (facts.bFolder) {
        std::wstring inside = source + L"\\" + InstalledFiles().front().pName;
        Complain(source + L" is a folder, not a DLL: give the path of the monitor's DLL" +
                 (FileExists(inside) ? L" (" + inside + L")" : std::wstring()));
        return false;
    }
    if (!facts.bPe) {
        Complain(source + L" is not a DLL: it is not a Windows program file at all");
        return false;
    }
    if (facts.bCutShort) {
        Complain(source + L" is damaged or cut short: its headers or sections run past its end; " +
                 L"copy the monitor's DLL again");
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

// Says what is wrong with a file that ships beside the monitor's; true when
// it is of the kind it must be, for the same system.
bool CheckCompanionFile(const Placement &p, const std::wstring &monitorSource,
                        const Platform &platform) {
    PeFacts facts;
    std::wstring role = p.pFile->pRole;
    if (!InspectPeFile(p.source, &facts)) {
        Complain(L"cannot read " + role + L" " + p.source + L": " + SystemMessage(GetLastError()));
        return false;
    }
    bool bWantDll = p.pFile->kind == kHelperDll;
    if (facts.bCutShort) {
        Complain(p.source + L", " + role + L", is damaged or cut short: its headers or sections " +
                 L"run past its end");
        return false;
    }
    if (facts.bFolder || !facts.bPe || facts.bDll != bWantDll) {
        Complain(p.source + L", " + role + L", is not a " + (bWantDll ? L"DLL" : L"program"));
        return false;
    }
    if (facts.wMachine != platform.wMachine) {
        Complain(p.source + L" is built for " + MachineName(facts.wMachine) +
                 L", not for the platform of " + monitorSource);
        return false;
    }
    return true;
}

const std::wstring kPrintersInTheWay =
    L"remove the printers that use the port, or point them at "
    L"another port, then install again";

// Replaces the files of the registered monitor that differ from the ones
// given. A companion file is simply replaced. For the monitor's, the spooler
// lets the monitor go, the new file takes the old one's place, and the
// monitor is registered again; printers on the port keep it.
int Replace(const std::vector<Placement> &placements, const Platform &platform) {
    const Placement &monitor = placements.front();
    bool bMonitor = !SameContents(monitor.source, monitor.target);
    if (bMonitor) {
        std::wstring printers = PrintersOnPort();
        if (!printers.empty()) {
            Complain(L"the installed monitor cannot be replaced while printers use the port " +
                     std::wstring(kPortName) + L" (" + printers + L"): " + kPrintersInTheWay);
            return kFailed;
        }
    }
    for (const Placement &p : placements) {
        if (p.pFile->kind == kMonitorDll || SameContents(p.source, p.target)) continue;
        std::wstring oldVersion = VersionOf(p.target);
        if (!ReplaceFile(p.source, p.target))
            return Failed(L"cannot replace " + p.target + L" with " + p.source, GetLastError());
        Say(L"replaced: " + std::wstring(p.pFile->pRole) + L", " + p.target + L" (" +
            VersionOf(p.target) + L", in place of " + oldVersion + L")");
    }
    if (!bMonitor) return kDone;

    std::wstring oldVersion = VersionOf(monitor.target);
    if (!DeleteMonitor(platform)) {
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
    // The spooler's removal of the monitor takes the port's key with it.
    if (!ReplaceFile(monitor.source, monitor.target)) {
        DWORD dwError = GetLastError();
        if (AddMonitor(platform)) AddPortKey();
        return Failed(L"cannot replace " + monitor.target + L" with " + monitor.source +
                          L" (the installed monitor is registered again)",
                      dwError);
    }
    if (!AddMonitor(platform))
        return Failed(L"the file is replaced, but the spooler refused the monitor (AddMonitorW)",
                      GetLastError());
    if (DWORD dwError = AddPortKey())
        return Failed(
            L"the monitor is replaced, but the key " + PortKeyName() + L" cannot be created",
            dwError);
    Say(L"replaced: monitor \"" + std::wstring(kMonitorName) + L"\" now runs " + monitor.target +
        L" (" + VersionOf(monitor.target) + L", in place of " + oldVersion + L")");
    return kDone;
}

// A file that already lies where it is to go is the installer package's:
// it is neither copied nor removed here.
bool InPlace(const Placement &p) { return lstrcmpiW(p.source.c_str(), p.target.c_str()) == 0; }

void RemoveCopies(const std::vector<Placement> &placements) {
    for (const Placement &p : placements)
        if (!InPlace(p)) DeleteFileW(p.target.c_str());
}

// Copies the files, registers the monitor and adds the port's key; what it
// did is undone when a step fails.
int InstallAfresh(const std::vector<Placement> &placements, const Platform &platform) {
    for (size_t i = 0; i < placements.size(); ++i) {
        const Placement &p = placements[i];
        if (!InPlace(p) && !ReplaceFile(p.source, p.target)) {
            DWORD dwError = GetLastError();
            RemoveCopies({placements.begin(), placements.begin() + static_cast<long>(i)});
            return Failed(L"cannot copy " + p.source + L" to " + p.target, dwError);
        }
    }
    if (!AddMonitor(platform)) {
        DWORD dwError = GetLastError();
        // A monitor of this name came meanwhile, from outside qvmonctl: the
        // files may be its files now, and they stay.
        if (dwError == ERROR_PRINT_MONITOR_ALREADY_INSTALLED)
            return Failed(
                L"the spooler refused the monitor (AddMonitorW); the files stay in "
                L"place for the monitor that was registered meanwhile: run "
                L"\"qvmonctl status\"",
                dwError);
        RemoveCopies(placements);
        return Failed(L"the spooler refused the monitor (AddMonitorW)", dwError);
    }
    if (DWORD dwError = AddPortKey()) {
        DeleteMonitor(platform);
        RemoveCopies(placements);
        return Failed(L"cannot create the key " + PortKeyName(), dwError);
    }
    for (const Placement &p : placements) {
        if (p.pFile->kind == kMonitorDll)
            Say(L"installed: monitor \"" + std::wstring(kMonitorName) + L"\" for " +
                platform.pEnvironment + L", " + p.target + L" (" + VersionOf(p.target) + L")");
        else
            Say(L"installed: " + std::wstring(p.pFile->pRole) + L", " + p.target + L" (" +
                VersionOf(p.target) + L")");
    }
    Say(L"the port " + std::wstring(kPortName) +
        L" can now be chosen for the fax printer; faxes land in " + FaxFolder());
    return kDone;
}

// Refuses, saying which, when a file given is older than the one installed
// in its place; true when none is.
bool NoDowngrade(const std::vector<Placement> &placements) {
    bool bOk = true;
    for (const Placement &p : placements) {
        ULONGLONG given = 0, installed = 0;
        if (FileExists(p.target) && FileVersionNumber(p.source, &given) &&
            FileVersionNumber(p.target, &installed) && given < installed) {
            Complain(p.source + L" is " + VersionOf(p.source) + L", older than the installed " +
                     p.target + L" (" + VersionOf(p.target) + L")");
            bOk = false;
        }
    }
    if (!bOk)
        Complain(
            L"nothing was changed; to put the older version in place of the newer one, "
            L"install with --downgrade");
    return bOk;
}

// Cancels the removal at the next restart of every file that the install
// puts in place (an uninstall leaves it for a file in use); false, having
// said why, when one cannot be cancelled.
bool KeepAtRestart(const std::vector<Placement> &placements) {
    for (const Placement &p : placements) {
        bool bCancelled = false;
        if (DWORD dwError = CancelAtRestart(p.target, &bCancelled)) {
            Failed(L"the system is to remove " + p.target +
                       L" at the next restart, and that cannot be cancelled; restart Windows, "
                       L"then install again",
                   dwError);
            return false;
        }
        if (bCancelled) Say(L"cancelled: the removal of " + p.target + L" at the next restart");
    }
    return true;
}

}  // namespace

int Install(const std::wstring &source, bool bDowngrade) {
    Platform platform{};
    RunningPlatform(&platform);
    std::vector<Placement> placements = Placements(source);
    if (!CheckMonitorFile(source, platform)) return kFailed;
    for (const Placement &p : placements)
        if (p.pFile->kind != kMonitorDll && !CheckCompanionFile(p, source, platform))
            return kFailed;
    if (!IsAdministrator()) {
        Complain(kAdminHint);
        return kNeedAdmin;
    }
    MachineLock lock;
    if (!lock.Acquire()) return kFailed;
    if (!bDowngrade && !NoDowngrade(placements)) return kFailed;
    std::wstring dll;
    DWORD dwError = 0;
    if (RegisteredMonitor(&dll, &dwError)) {
        // An installation made without the port's key gets it now.
        if (!HasKey(PortKey())) {
            if ((dwError = AddPortKey()) != ERROR_SUCCESS)
                return Failed(L"cannot create the key " + PortKeyName(), dwError);
            Say(L"added: the key " + PortKeyName());
        }
        std::wstring sources;
        for (const Placement &p : placements) {
            if (!SameContents(p.source, p.target)) {
                int code = Replace(placements, platform);
                return code == kDone && !KeepAtRestart(placements) ? kFailed : code;
            }
            sources += (sources.empty() ? L"" : L", ") + p.source;
        }
        if (!KeepAtRestart(placements)) return kFailed;
        Say(L"already installed: monitor \"" + std::wstring(kMonitorName) + L"\" (" + dll + L", " +
            VersionOf(placements.front().target) + L"), the same files as " + sources);
        return kDone;
    }
    if (dwError) return Failed(L"cannot ask the spooler for its monitors", dwError);
    std::wstring otherMonitor = PortMonitor();
    if (!otherMonitor.empty()) {
        Complain(L"the port " + std::wstring(kPortName) + L" is already served by the monitor \"" +
                 otherMonitor + L"\": remove that port first, then install again");
        return kFailed;
    }
    if (!KeepAtRestart(placements)) return kFailed;
    return InstallAfresh(placements, platform);
}
