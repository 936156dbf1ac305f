// Wine's own spooler as the host: qvmonctl installs the DLL as a print
// monitor, and a client of winspool (a process that uses the system's
// spoolss.dll, see the stage script) gets its answers from our monitor: the port at levels 1 and 2
// with our string table, and the transceive commands. Then qvmonctl removes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer_support.h"

using namespace qvhost;

namespace {

// Typed as std::string, so the expected lines below can be joined with + from string literals and
// this name.
const std::string &kMonitorName = kMonitorNameUtf8;

}  // namespace

// The steps build on one another and on the state the spooler keeps between processes: no monitor,
// installed, asked through winspool, removed. The case begins and ends with status 4, and the
// cases after it count on that. There is no teardown here: an ASSERT that fails after the install
// returns with the monitor still in place, so later cases can fail as a consequence. Read the
// first failure first.
TEST(SpoolerHost, InstallAnswerThroughWinspoolUninstall) {
    std::string out;
    // Exit code 4 is how status reports a missing monitor. It is asserted because an installation
    // left from before would make the first install answer "already installed".
    ASSERT_EQ(RunSystem(Ctl() + L" status", &out), 4) << out;
    EXPECT_TRUE(Has(out, "not installed")) << out;

    ASSERT_EQ(RunSystem(Ctl() + L" install", &out), 0) << out;
    // rfind with position 0 can match at the start of the output and nowhere else, so nothing may
    // be printed ahead of this text. The find calls accept it at any place.
    EXPECT_EQ(out.rfind("installed: monitor \"" + kMonitorName + "\"", 0), 0u) << out;
    EXPECT_NE(out.find("faxes land in C:\\users\\Public\\Documents"), std::string::npos) << out;
    // Installing the same file again is a success, exit code 0, and differs from the first install
    // by its text alone.
    EXPECT_EQ(RunSystem(Ctl() + L" install", &out), 0) << out;
    EXPECT_EQ(out.rfind("already installed", 0), 0u) << out;

    ASSERT_EQ(RunSystem(Ctl() + L" status", &out), 0) << out;
    EXPECT_TRUE(Has(out, "port KZPORT: listed by \"" + kMonitorName + "\"")) << out;
    EXPECT_TRUE(Has(out,
                    "file C:\\windows\\system32\\qvmui.dll (the port's settings dialogs): "
                    "present, version " QV_VERSION_TEXT))
        << out;
    // The closing newline pins the end of the version: without it, an expected 1.2 would also be
    // found in a line that says 1.25.
    EXPECT_NE(out.find("qvmon.dll: present, version " QV_VERSION_TEXT "\n"), std::string::npos)
        << out;
    EXPECT_TRUE(Has(out,
                    "file C:\\windows\\system32\\qvmhand.exe (the hand-off helper): present, "
                    "version " QV_VERSION_TEXT))
        << out;

    ASSERT_EQ(RunSystem(Client() + L" monitors", &out), 0) << out;
    EXPECT_TRUE(Has(out, "monitor " + kMonitorName + "|qvmon.dll")) << out;

    // This asks the spooler from another process, not qvmonctl, so it shows that the monitor is
    // loaded and answers, which files and registration alone would not show.
    ASSERT_EQ(RunSystem(Client() + L" ports", &out), 0) << out;
    EXPECT_TRUE(Has(out, "port1 KZPORT")) << out;
    EXPECT_TRUE(Has(out, "port2 KZPORT|" + kMonitorName + "|Quorvan 端口|1")) << out;

    // The value goes into win.ini as text and must come back through the monitor's transceive
    // command as 33 below. Writing nullptr afterwards deletes the key, so that later cases do not
    // inherit the 33.
    WriteProfileStringW(L"windows", L"TransmissionRetryTimeout", L"33");
    ASSERT_EQ(RunSystem(Client() + L" xcv " + Quote(Wide(kMonitorName)) + L" KZPORT", &out), 0)
        << out;
    // The 20 is the size of the answer in bytes: "qvmui.dll" has 9 characters, 10 with the
    // terminating null, at 2 bytes each. A renamed dialogs DLL changes this number too.
    EXPECT_TRUE(Has(out, "MonitorUI 0 20 qvmui.dll")) << out;
    EXPECT_TRUE(Has(out, "PortExists 0 4 1")) << out;
    EXPECT_TRUE(Has(out, "GetTransmissionRetryTimeout 0 4 33")) << out;
    WriteProfileStringW(L"windows", L"TransmissionRetryTimeout", nullptr);

    ASSERT_EQ(RunSystem(Ctl() + L" uninstall", &out), 0) << out;
    EXPECT_TRUE(Has(out, "removed: monitor \"" + kMonitorName + "\"")) << out;
    EXPECT_TRUE(Has(out, "removed: C:\\windows\\system32\\qvmui.dll")) << out;
    EXPECT_TRUE(Has(out, "removed: C:\\windows\\system32\\qvmhand.exe")) << out;
    // The removal is checked from both sides: qvmonctl reports status 4, and the spooler no longer
    // lists the port or the monitor.
    EXPECT_EQ(RunSystem(Ctl() + L" status", &out), 4) << out;
    ASSERT_EQ(RunSystem(Client() + L" ports", &out), 0) << out;
    EXPECT_FALSE(Has(out, "port1 KZPORT")) << out;
    ASSERT_EQ(RunSystem(Client() + L" monitors", &out), 0) << out;
    EXPECT_EQ(out.find(kMonitorName), std::string::npos) << out;
    // Removing what is not there is a success too, so uninstall can be repeated.
    EXPECT_EQ(RunSystem(Ctl() + L" uninstall", &out), 0) << out;
    EXPECT_TRUE(Has(out, "not installed: nothing to remove")) << out;
}

// Two kinds of refusal are kept apart by exit code: 2 for a command line that is wrong, 1 for a
// well-formed install whose file is not acceptable. None of them may leave anything installed,
// which the last status checks.
TEST(SpoolerHost, InstallerRefusals) {
    std::string out;
    EXPECT_EQ(RunSystem(Ctl(), &out), 2) << out;
    EXPECT_EQ(RunSystem(Ctl() + L" remove", &out), 2) << out;
    // The usage text is compared word for word, so a new option of qvmonctl has to be added here
    // as well.
    EXPECT_NE(out.find("usage: qvmonctl install [DLL] [--downgrade] | uninstall [--force] "
                       "[--keep-files] [--check] | status | trace [--seconds N] [--out FILE] "
                       "[--pid PID | --all] | --version | --help"),
              std::string::npos)
        << out;
    // --force is an option of uninstall, so install rejects it as wrong usage.
    EXPECT_EQ(RunSystem(Ctl() + L" install --force", &out), 2) << out;
    // Help that was asked for exits with 0, unlike the usage text shown after a mistake, and
    // starts with the usage line, with no error message before it.
    for (const wchar_t *pHelp : {L" --help", L" /?", L" -h"}) {
        EXPECT_EQ(RunSystem(Ctl() + pHelp, &out), 0) << out;
        EXPECT_EQ(out.rfind("usage: qvmonctl install", 0), 0u) << out;
        EXPECT_TRUE(Holds(out, "Exit codes:")) << out;
    }
    EXPECT_EQ(RunSystem(Ctl() + L" --version", &out), 0) << out;
    EXPECT_EQ(out, "qvmonctl " QV_VERSION_TEXT "\n");

    // Files that are not a monitor DLL for this system, each with its reason.
    wchar_t dir[MAX_PATH] = {};
    GetWindowsDirectoryW(dir, MAX_PATH);
    // The pointer size tells which platform this test is built for, and the path leads to the
    // other one: a 32-bit test takes the win64 DLL, a 64-bit test the win32 one.
    std::wstring other = ProductDir() + (sizeof(void *) == 4 ? L"\\..\\win64\\qvmon.dll"
                                                             : L"\\..\\win32\\qvmon.dll");
    struct Case {
        std::wstring file;
        std::string message;
    };
    // The monitor cut short where its sections begin: its headers are all
    // there, and the DLL is whole up to that point.
    std::string whole;
    ASSERT_TRUE(ReadFileBytes(ProductDir() + L"\\qvmon.dll", &whole));
    std::wstring cutDir = SuiteDir() + L"\\cut-short";
    CreateDirectoryW(cutDir.c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(cutDir + L"\\qvmon.dll", whole.substr(0, 4096)));
    std::vector<Case> cases = {
        {cutDir + L"\\qvmon.dll",
         "qvmon.dll is damaged or cut short: its headers or sections run past its end"},
        {cutDir, "cut-short is a folder, not a DLL: give the path of the monitor's DLL (" +
                     Utf8(cutDir) + "\\qvmon.dll)"},
        {std::wstring(dir) + L"\\win.ini",
         "win.ini is not a DLL: it is not a Windows program file"},
        {SuiteDir() + L"\\no such.dll", "cannot read the monitor DLL "},
        {ProductDir() + L"\\qvmonctl.exe", "qvmonctl.exe is a Windows program, not a DLL"},
        {SuiteDir() + L"\\spoolss.dll",
         "spoolss.dll is a DLL but not a print monitor: it does not export "
         "InitializePrintMonitor2"},
    };
    // The other platform's build may be absent; its case is then left out and the rest still run.
    if (FileExists(other)) cases.push_back({other, "use the qvmon.dll built for it"});
    // The monitor and its dialogs without the hand-off helper beside them,
    // and with the other platform's helper.
    std::wstring mixed = SuiteDir() + L"\\mixed";
    CreateDirectoryW(mixed.c_str(), nullptr);
    for (const wchar_t *pName : {L"\\qvmon.dll", L"\\qvmui.dll"})
        CopyFileW((ProductDir() + pName).c_str(), (mixed + pName).c_str(), FALSE);
    // A helper copied into this folder near the end of an earlier run would still be there, and
    // the missing-helper case would then meet the wrong refusal.
    DeleteFileW((mixed + L"\\qvmhand.exe").c_str());
    cases.push_back({mixed + L"\\qvmon.dll", "cannot read the hand-off helper "});
    // "qvmon.dll" has 9 characters; cutting them off leaves the folder with its backslash, so
    // ...\win64\qvmon.dll becomes ...\win64\qvmhand.exe.
    std::wstring otherHelper = other.substr(0, other.size() - 9) + L"qvmhand.exe";
    bool bOtherHelper = FileExists(otherHelper);
    for (const Case &c : cases) {
        SCOPED_TRACE(Utf8(c.file));
        EXPECT_EQ(RunSystem(Ctl() + L" install " + Quote(c.file), &out), 1) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // A refusal must give its own reason, not a system error code that was never set or a
        // misleading denial of access.
        EXPECT_EQ(out.find("error 0"), std::string::npos) << out;
        EXPECT_EQ(out.find("Access denied"), std::string::npos) << out;
    }
    // This has to wait until the loop is done, because the case for the missing helper uses the
    // same folder.
    if (bOtherHelper) {
        CopyFileW(otherHelper.c_str(), (mixed + L"\\qvmhand.exe").c_str(), FALSE);
        EXPECT_EQ(RunSystem(Ctl() + L" install " + Quote(mixed + L"\\qvmon.dll"), &out), 1) << out;
        EXPECT_NE(out.find("qvmhand.exe is built for "), std::string::npos) << out;
    }
    EXPECT_EQ(RunSystem(Ctl() + L" status", &out), 4) << out;
}

// An installed monitor whose file differs from the one given is replaced
// (the spooler lets it go, the file is copied, the monitor registered
// again), unless printers use the port; the same file again is left alone.
TEST(SpoolerHost, InstallReplacesADifferentFile) {
    std::string out;
    // An empty path means that the other version could not be made. Version(9) has to rank above
    // the built version: the plain install below must count as an upgrade, and the way back as a
    // downgrade.
    std::wstring next = OtherVersionOfTheMonitor(9);
    ASSERT_FALSE(next.empty());
    ASSERT_EQ(RunSystem(Ctl() + L" install", &out), 0) << out;
    EXPECT_NE(out.find("(version " QV_VERSION_TEXT ")"), std::string::npos) << out;

    ASSERT_EQ(RunSystem(Ctl() + L" install " + Quote(next), &out), 0) << out;
    EXPECT_TRUE(Has(out,
                    "replaced: the port's settings dialogs, C:\\windows\\system32\\qvmui.dll "
                    "(version " +
                        Version(9) + ", in place of version " QV_VERSION_TEXT ")"))
        << out;
    EXPECT_TRUE(Has(out, "replaced: monitor \"" + kMonitorName +
                             "\" now runs "
                             "C:\\windows\\system32\\qvmon.dll (version " +
                             Version(9) + ", in place of version " QV_VERSION_TEXT ")"))
        << out;
    ASSERT_EQ(RunSystem(Ctl() + L" status", &out), 0) << out;
    EXPECT_NE(out.find("qvmon.dll: present, version " + Version(9) + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("qvmui.dll (the port's settings dialogs): present, version " + Version(9)),
              std::string::npos)
        << out;
    // The spooler serves the port from the new file.
    ASSERT_EQ(RunSystem(Client() + L" ports", &out), 0) << out;
    EXPECT_TRUE(Has(out, "port2 KZPORT|" + kMonitorName + "|Quorvan 端口|1")) << out;

    ASSERT_EQ(RunSystem(Ctl() + L" install " + Quote(next), &out), 0) << out;
    EXPECT_EQ(out.rfind("already installed", 0), 0u) << out;
    EXPECT_NE(out.find("version " + Version(9)), std::string::npos) << out;

    // A printer on the port keeps the installed file in place.
    ASSERT_EQ(RunSystem(Client() + L" addprinter \"qvmon test fax\" KZPORT", &out), 0) << out;
    // With --downgrade given, the older version is no ground for refusal, so the printer on the
    // port is what stops this install.
    EXPECT_EQ(RunSystem(Ctl() + L" install --downgrade", &out), 1) << out;
    EXPECT_NE(
        out.find("cannot be replaced while printers use the port KZPORT (\"qvmon test fax\")"),
        std::string::npos)
        << out;
    ASSERT_EQ(RunSystem(Ctl() + L" status", &out), 0) << out;
    EXPECT_NE(out.find("version " + Version(9)), std::string::npos) << out;
    // The printer has to go before the next steps, or the port in use would block them and hide
    // the version check.
    ASSERT_EQ(RunSystem(Client() + L" deleteprinter \"qvmon test fax\"", &out), 0) << out;

    // The older version over the newer is refused, and changes nothing,
    // unless asked for.
    EXPECT_EQ(RunSystem(Ctl() + L" install", &out), 1) << out;
    // Both the monitor and its dialogs are named as older, and the status that follows shows both
    // still at Version(9): a refused install does not replace one file of the pair.
    EXPECT_TRUE(Holds(out, "qvmon.dll is version " QV_VERSION_TEXT
                           ", older than the installed C:\\windows\\system32\\qvmon.dll (version " +
                               Version(9) + ")"))
        << out;
    EXPECT_TRUE(Holds(out, "qvmui.dll is version " QV_VERSION_TEXT ", older than the installed"))
        << out;
    EXPECT_TRUE(Holds(out,
                      "nothing was changed; to put the older version in place of the newer "
                      "one, install with --downgrade"))
        << out;
    ASSERT_EQ(RunSystem(Ctl() + L" status", &out), 0) << out;
    EXPECT_TRUE(Holds(out, "qvmon.dll: present, version " + Version(9) + "\n")) << out;
    EXPECT_TRUE(Holds(
        out, "qvmui.dll (the port's settings dialogs): present, version " + Version(9) + "\n"))
        << out;

    ASSERT_EQ(RunSystem(Ctl() + L" install --downgrade", &out), 0) << out;
    EXPECT_NE(out.find("(version " QV_VERSION_TEXT ", in place of version " + Version(9) + ")"),
              std::string::npos)
        << out;
    ASSERT_EQ(RunSystem(Ctl() + L" uninstall", &out), 0) << out;
    EXPECT_EQ(RunSystem(Ctl() + L" status", &out), 4) << out;
}
