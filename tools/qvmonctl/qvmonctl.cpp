// qvmonctl: installs the fax port monitor on the running system, removes it,
// and says what is installed. The commands are in the table below, each in
// a file of its own; qvmonctl --help lists them.
//
// Exit codes: 0 done (status: installed; --help, --version), 1 failed,
// 2 usage, 3 administrator rights needed, 4 (status) not installed or only
// partly.
#include "qvmonctl.h"
#include "qvversion.h"
#include "wintext.h"

namespace {

using Args = std::vector<std::wstring>;  // what follows the command's name

// Takes the option from args; true when it was there.
bool TakeOption(Args *pArgs, const wchar_t *pOption) {
    for (auto it = pArgs->begin(); it != pArgs->end(); ++it) {
        if (*it == pOption) {
            pArgs->erase(it);
            return true;
        }
    }
    return false;
}

int RunInstall(Args args) {
    bool bDowngrade = TakeOption(&args, L"--downgrade");
    if (args.size() > 1 || (args.size() == 1 && args[0].compare(0, 2, L"--") == 0)) return -1;
    std::wstring source =
        args.empty() ? qvwin::ProgramFolder() + L"\\" + InstalledFiles().front().pName : args[0];
    wchar_t full[MAX_PATH] = {};
    if (GetFullPathNameW(source.c_str(), MAX_PATH, full, nullptr)) source = full;
    return Install(source, bDowngrade);
}

int RunUninstall(Args args) {
    bool bForce = TakeOption(&args, L"--force");
    bool bKeepFiles = TakeOption(&args, L"--keep-files");
    bool bCheckOnly = TakeOption(&args, L"--check");
    return args.empty() ? Uninstall(bForce, bKeepFiles, bCheckOnly) : -1;
}

int RunStatus(Args args) { return args.empty() ? Status() : -1; }

int RunTrace(Args args) {
    std::vector<wchar_t *> argv;
    for (std::wstring &arg : args) argv.push_back(arg.data());
    return TraceCommand(static_cast<int>(argv.size()), argv.data());
}

// The commands. A handler returns -1 for arguments it does not take.
// bAnyBitness: the command may run as the 32-bit qvmonctl on 64-bit
// Windows; the others refuse there, since that program sees the 32-bit
// system folder, not the one the spooler loads its monitors from.
struct Command {
    const wchar_t *pName;
    int (*pfnRun)(Args args);
    const wchar_t *pArguments;
    const wchar_t *pHelp;
    bool bAnyBitness;
};
const Command kCommands[] = {
    {L"install", RunInstall, L"[DLL] [--downgrade]",
     L"copies the monitor's DLL (by default the qvmon.dll beside qvmonctl) and the files "
     L"beside it into the system folder and registers the monitor; replaces the files of an "
     L"installed monitor that differ; an older version over a newer one only with --downgrade"},
    {L"uninstall", RunUninstall, L"[--force] [--keep-files] [--check]",
     L"unregisters the monitor and removes its files and key; refuses while printers use the "
     L"port " QV_WIDE(
         QV_PORT_NAME) L", unless --force; --keep-files leaves the files (for an installer package "
                       L"that removes them itself); --check only says whether it would refuse"},
    {L"status", RunStatus, L"", L"the registration, the files and their versions, the port"},
    {L"trace", RunTrace, L"[--seconds N] [--out FILE] [--pid PID | --all]",
     L"shows the monitor's traces as they are made, with the time and the process id, until "
     L"Ctrl+C or for N seconds; --out writes them to FILE; by default only the processes that "
     L"have qvmon.dll loaded, --pid one process, --all every process"},
};

std::wstring UsageLine() {
    std::wstring line = L"usage: qvmonctl";
    for (const Command &c : kCommands) {
        line += (&c == kCommands ? L" " : L" | ") + std::wstring(c.pName);
        if (c.pArguments[0]) line += L" " + std::wstring(c.pArguments);
    }
    return line + L" | --version | --help";
}

int Usage() {
    Complain(UsageLine());
    Complain(L"(qvmonctl --help says more)");
    return kUsage;
}

// Text in lines of at most 79 characters, each after the indent.
std::wstring Wrapped(const std::wstring &text, const std::wstring &indent) {
    std::wstring out, line;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find(L' ', begin);
        if (end == std::wstring::npos) end = text.size();
        std::wstring word = text.substr(begin, end - begin);
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > 79) {
            out += indent + line + L"\n";
            line.clear();
        }
        line += (line.empty() ? L"" : L" ") + word;
        begin = end + 1;
    }
    return out + indent + line;
}

int Help() {
    Say(UsageLine());
    Say(L"");
    for (const Command &c : kCommands)
        Say(L"  " + std::wstring(c.pName) + (c.pArguments[0] ? L" " : L"") + c.pArguments + L"\n" +
            Wrapped(c.pHelp, L"      "));
    Say(L"  --version\n      the version of qvmonctl");
    Say(L"");
    Say(
        Wrapped(L"Exit codes: 0 done (status: installed), 1 failed, 2 usage, 3 administrator "
                L"rights needed, 4 (status) not installed or only partly.",
                L""));
    return kDone;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 2) return Usage();
    std::wstring name = argv[1];
    if (argc == 2 && (name == L"--help" || name == L"-h" || name == L"/?" || name == L"help"))
        return Help();
    if (argc == 2 && name == L"--version") {
        Say(L"qvmonctl " + qvwin::Wide(QV_VERSION_TEXT));
        return kDone;
    }
    Args args(argv + 2, argv + argc);
    for (const Command &c : kCommands) {
        if (name != c.pName) continue;
        if (!c.bAnyBitness && RefuseForThisSystem()) return kFailed;
        int code = c.pfnRun(args);
        return code < 0 ? Usage() : code;
    }
    return Usage();
}
