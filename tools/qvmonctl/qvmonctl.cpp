// qvmonctl: installs the fax port monitor on the running system, removes it,
// and says what is installed.
//
//   qvmonctl install [DLL]   copies qvmon.dll (by default the one beside this
//                            program) and the files that ship beside it
//                            (InstalledFiles) into the system folder,
//                            registers the monitor with the spooler and adds
//                            the port's key under the monitor's; over an
//                            installed monitor whose files differ, it
//                            replaces them
//   qvmonctl uninstall       unregisters it, removes the port's key and the
//                            copies
//   qvmonctl status          the registration, the files with their versions,
//                            the port and its key
//
// Exit codes: 0 done (status: installed), 1 failed, 2 usage, 3 administrator
// rights needed, 4 (status) not installed or only partly.
#include "qvmonctl.h"
#include "wintext.h"

namespace {

using Args = std::vector<std::wstring>;  // what follows the command's name

int RunInstall(const Args &args) {
    if (args.size() > 1) return -1;
    std::wstring source =
        args.empty() ? qvwin::ProgramFolder() + L"\\" + InstalledFiles().front().pName : args[0];
    wchar_t full[MAX_PATH] = {};
    if (GetFullPathNameW(source.c_str(), MAX_PATH, full, nullptr)) source = full;
    return Install(source, false);
}

int RunUninstall(const Args &args) { return args.empty() ? Uninstall(false) : -1; }

int RunStatus(const Args &args) { return args.empty() ? Status() : -1; }

// The commands. A handler returns -1 for arguments it does not take.
struct Command {
    const wchar_t *pName;
    int (*pfnRun)(const Args &args);
    const wchar_t *pUsage;
};
const Command kCommands[] = {
    {L"install", RunInstall, L"install [DLL]"},
    {L"uninstall", RunUninstall, L"uninstall"},
    {L"status", RunStatus, L"status"},
};

int Usage() {
    std::wstring line = L"usage: qvmonctl";
    for (const Command &c : kCommands)
        line += (&c == kCommands ? L" " : L" | ") + std::wstring(c.pUsage);
    Complain(line);
    return kUsage;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 2) return Usage();
    std::wstring name = argv[1];
    Args args(argv + 2, argv + argc);
    for (const Command &c : kCommands) {
        if (name != c.pName) continue;
        if (RefuseForThisSystem()) return kFailed;
        int code = c.pfnRun(args);
        return code < 0 ? Usage() : code;
    }
    return Usage();
}
