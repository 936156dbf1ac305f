// qvmonctl uninstall: unregisters the monitor (DeleteMonitorW), removes the
// port's key and the installed files. While printers use the port it
// refuses and changes nothing, unless it is told to remove the monitor all
// the same (--force): the printers then stay on a port that nothing serves.
// With --keep-files (a Windows Installer package's removal) the files stay
// for the installer to remove; with --check it only says whether it would
// refuse, and changes nothing.
#include "qvmonctl.h"

int Uninstall(bool bForce, bool bKeepFiles, bool bCheckOnly) {
    // Asking the spooler needs no rights; changing what it has does.
    if (!bCheckOnly && !IsAdministrator()) {
        Complain(kAdminHint);
        return kNeedAdmin;
    }
    MachineLock lock;
    if (!bCheckOnly && !lock.Acquire()) return kFailed;
    Platform platform{};
    RunningPlatform(&platform);
    std::wstring dll;
    DWORD dwError = 0;
    bool registered = RegisteredMonitor(&dll, &dwError);
    if (dwError) return Failed(L"cannot ask the spooler for its monitors", dwError);
    std::wstring printers = PrintersOnPort();
    if (!printers.empty()) {
        if (!bForce) {
            Complain(L"printers use the port " + std::wstring(kPortName) + L" (" + printers +
                     L"): nothing was removed; remove those printers or point them at another "
                     L"port, then uninstall again (or uninstall --force to remove the monitor "
                     L"all the same, leaving them on a port that nothing serves)");
            return kFailed;
        }
        Say(L"printers use the port " + std::wstring(kPortName) + L" (" + printers +
            L"); removing the monitor all the same (--force)");
    }
    if (bCheckOnly) return kDone;
    if (registered) {
        if (!DeleteMonitor(platform))
            return Failed(
                L"the spooler did not remove the monitor (DeleteMonitorW), and nothing "
                L"was removed; remove the printers that use the port " +
                    std::wstring(kPortName) + L" first",
                GetLastError());
        Say(L"removed: monitor \"" + std::wstring(kMonitorName) + L"\"");
    }
    bool bHadKey = HasKey(PortKey());
    if ((dwError = RemoveKeys()) != ERROR_SUCCESS)
        return Failed(L"cannot remove the key " + PortKeyName(), dwError);
    if (bHadKey) Say(L"removed: the key " + PortKeyName());
    bool removed = bHadKey;
    for (const InstalledFile &file : InstalledFiles()) {
        if (bKeepFiles) break;
        std::wstring target = InstalledPath(file);
        if (!FileExists(target)) continue;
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
