// qvmonctl as an administrator meets it: printers on the port keep the
// monitor installed, a file in use at uninstall comes back whole after an
// install and a restart, the 32-bit qvmonctl on 64-bit Windows changes
// nothing, and two qvmonctl at once never leave a broken installation.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "installer_support.h"

using namespace qvhost;

namespace {

const std::string kPrinter = "qvmon installer fax";

std::wstring SystemFile(const wchar_t *pName) {
    wchar_t dir[MAX_PATH] = {};
    GetSystemDirectoryW(dir, MAX_PATH);
    return std::wstring(dir) + L"\\" + pName;
}

// The state that status reports: 0 installed, 4 not (or partly) installed.
int StatusCode(std::string *pOut) { return RunSystem(Ctl() + L" status", pOut); }

void ExpectNotInstalled() {
    std::string out;
    EXPECT_EQ(StatusCode(&out), 4) << out;
    EXPECT_TRUE(Has(out, "not installed")) << out;
    EXPECT_FALSE(FileExists(SystemFile(L"qvmon.dll")));
    EXPECT_FALSE(FileExists(SystemFile(L"qvmui.dll")));
}

}  // namespace

TEST(Installer, UninstallIsRefusedWhilePrintersUseThePort) {
    std::string out;
    ASSERT_EQ(RunSystem(Ctl() + L" install", &out), 0) << out;
    ASSERT_EQ(RunSystem(Client() + L" addprinter \"" + Wide(kPrinter) + L"\" KZPORT", &out), 0)
        << out;

    EXPECT_EQ(RunSystem(Ctl() + L" uninstall", &out), 1) << out;
    EXPECT_TRUE(
        Holds(out, "printers use the port KZPORT (\"" + kPrinter + "\"): nothing was removed;"))
        << out;
    EXPECT_TRUE(Holds(out, "uninstall --force")) << out;
    // All of it is still there.
    ASSERT_EQ(StatusCode(&out), 0) << out;
    EXPECT_TRUE(Has(out, "printers on the port KZPORT: \"" + kPrinter + "\"")) << out;
    EXPECT_TRUE(Has(out, "port KZPORT: listed by \"" + kMonitorNameUtf8 + "\"")) << out;

    // Asked for, the monitor goes all the same; status then names the
    // printers that nothing serves.
    ASSERT_EQ(RunSystem(Ctl() + L" uninstall --force", &out), 0) << out;
    EXPECT_TRUE(Has(out, "removed: monitor \"" + kMonitorNameUtf8 + "\"")) << out;
    EXPECT_EQ(StatusCode(&out), 4) << out;
    EXPECT_TRUE(Has(out, "the printers \"" + kPrinter +
                             "\" use the port KZPORT, which nothing serves now: install the "
                             "monitor, or point them at another port"))
        << out;

    ASSERT_EQ(RunSystem(Client() + L" deleteprinter \"" + Wide(kPrinter) + L"\"", &out), 0) << out;
    ASSERT_EQ(StatusCode(&out), 4) << out;
    EXPECT_TRUE(Has(out, "printers on the port KZPORT: none")) << out;
    EXPECT_TRUE(Has(out, "not installed")) << out;
}

// Uninstall finds both files in use and leaves their removal to the next
// restart; an install before that restart cancels it, so that the restart
// keeps the installation whole.
TEST(Installer, AFileInUseAtUninstallStaysInstalledAfterInstallAndRestart) {
    std::string out;
    ASSERT_EQ(RunSystem(Ctl() + L" install", &out), 0) << out;
    std::vector<HANDLE> held;
    for (const wchar_t *pName : {L"qvmon.dll", L"qvmui.dll"}) {
        // Open without delete sharing, as a process that has loaded it.
        HANDLE h = CreateFileW(SystemFile(pName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        held.push_back(h);
    }
    ASSERT_EQ(RunSystem(Ctl() + L" uninstall", &out), 0) << out;
    EXPECT_TRUE(Has(out,
                    "C:\\windows\\system32\\qvmon.dll is in use; it is removed at the next "
                    "restart"))
        << out;
    EXPECT_TRUE(Holds(out, "qvmui.dll is in use; it is removed at the next restart")) << out;
    for (HANDLE h : held) CloseHandle(h);
    EXPECT_EQ(StatusCode(&out), 4) << out;
    EXPECT_TRUE(
        Holds(out, "qvmon.dll: present, version " QV_VERSION_TEXT ", removed at the next restart"))
        << out;

    ASSERT_EQ(RunSystem(Ctl() + L" install", &out), 0) << out;
    EXPECT_TRUE(Has(out,
                    "cancelled: the removal of C:\\windows\\system32\\qvmon.dll at the next "
                    "restart"))
        << out;
    EXPECT_TRUE(Has(out,
                    "cancelled: the removal of C:\\windows\\system32\\qvmui.dll at the next "
                    "restart"))
        << out;
    ASSERT_EQ(StatusCode(&out), 0) << out;

    // A file of our own whose removal stays planned shows that the restart
    // does carry out what is left planned.
    std::wstring scratch = SuiteDir() + L"\\removed-at-restart.txt";
    ASSERT_TRUE(WriteFileBytes(scratch, "x"));
    ASSERT_TRUE(MoveFileExW(scratch.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_EQ(RunSystem(L"wineboot.exe -r", &out), 0) << out;
    EXPECT_FALSE(FileExists(scratch));

    ASSERT_EQ(StatusCode(&out), 0) << out;
    EXPECT_TRUE(Holds(out, "qvmon.dll: present, version " QV_VERSION_TEXT "\n")) << out;
    EXPECT_TRUE(Holds(
        out, "qvmui.dll (the port's settings dialogs): present, version " QV_VERSION_TEXT "\n"))
        << out;
    ASSERT_EQ(RunSystem(Client() + L" ports", &out), 0) << out;
    EXPECT_TRUE(Has(out, "port1 KZPORT")) << out;
    ASSERT_EQ(RunSystem(Ctl() + L" uninstall", &out), 0) << out;
    ExpectNotInstalled();
}

// The 32-bit qvmonctl sees the 32-bit system folder of 64-bit Windows, not
// the one the spooler loads its monitors from: every command refuses and
// leaves the installation as it is.
TEST(Installer, The32BitInstallerOn64BitWindowsChangesNothing) {
    if (sizeof(void *) == 4) GTEST_SKIP() << "a 32-bit system: the 64-bit suite runs this case";
    std::wstring ctl32 = ProductDir() + L"\\..\\win32\\qvmonctl.exe";
    if (!FileExists(ctl32)) GTEST_SKIP() << "no 32-bit build beside this one";
    std::string out;
    ASSERT_EQ(RunSystem(Ctl() + L" install", &out), 0) << out;
    std::string before;
    ASSERT_EQ(StatusCode(&before), 0) << before;
    for (const wchar_t *pCommand :
         {L" install", L" install --downgrade", L" uninstall", L" uninstall --force", L" status"}) {
        SCOPED_TRACE(Utf8(pCommand));
        EXPECT_EQ(RunSystem(Quote(ctl32) + pCommand, &out), 1) << out;
        EXPECT_TRUE(Holds(out, "this is the 32-bit qvmonctl on 64-bit Windows")) << out;
        EXPECT_TRUE(Holds(out, "nothing was done; run the 64-bit qvmonctl")) << out;
        std::string after;
        EXPECT_EQ(StatusCode(&after), 0) << after;
        EXPECT_EQ(after, before);
    }
    // Its usage and version need no system.
    EXPECT_EQ(RunSystem(Quote(ctl32) + L" --version", &out), 0) << out;
    ASSERT_EQ(RunSystem(Ctl() + L" uninstall", &out), 0) << out;
}

namespace {

struct Outcome {
    int code = -1;
    std::string out;
};

// Runs the commands at the same time; their outcomes.
std::vector<Outcome> AtOnce(const std::vector<std::wstring> &commands) {
    std::vector<Outcome> outcomes(commands.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < commands.size(); ++i)
        threads.emplace_back(
            [&, i] { outcomes[i].code = RunSystem(Ctl() + L" " + commands[i], &outcomes[i].out); });
    for (std::thread &t : threads) t.join();
    return outcomes;
}

// A command that ran beside another either did its work or refused in
// words that say why.
void ExpectDoneOrRefused(const Outcome &o) {
    if (o.code == 0) return;
    EXPECT_EQ(o.code, 1) << o.out;
    EXPECT_TRUE(Holds(o.out, "another qvmonctl")) << o.out;
}

}  // namespace

TEST(Installer, TwoAtOnceEndWholeOrRefused) {
    std::string out;
    int waited = 0;  // commands that found the other one running
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(RunSystem(Ctl() + L" uninstall", &out), 0) << out;
        std::vector<Outcome> two = AtOnce({L"install", L"install"});
        for (const Outcome &o : two) {
            ExpectDoneOrRefused(o);
            waited += Holds(o.out, "waiting for another qvmonctl") ? 1 : 0;
        }
        EXPECT_TRUE(two[0].code == 0 || two[1].code == 0);
        int code = StatusCode(&out);
        EXPECT_EQ(code, 0) << out << two[0].out << two[1].out;
        if (HasFailure()) break;
    }
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("install with uninstall, round " + std::to_string(round));
        // From either state, alternately.
        ASSERT_EQ(RunSystem(Ctl() + (round % 2 ? L" install" : L" uninstall"), &out), 0) << out;
        std::vector<Outcome> two = AtOnce({L"install", L"uninstall"});
        for (const Outcome &o : two) {
            ExpectDoneOrRefused(o);
            waited += Holds(o.out, "waiting for another qvmonctl") ? 1 : 0;
        }
        int code = StatusCode(&out);
        std::string both = out + two[0].out + two[1].out;
        if (code == 0) {
            EXPECT_TRUE(Has(out, "installed; faxes land in C:\\users\\Public\\Documents")) << both;
            EXPECT_EQ(two[0].code, 0) << both;  // the install did it
        } else {
            EXPECT_EQ(code, 4) << both;
            EXPECT_TRUE(Has(out, "not installed")) << both;  // not "partly"
            EXPECT_EQ(two[1].code, 0) << both;               // the uninstall did it
            EXPECT_FALSE(FileExists(SystemFile(L"qvmon.dll"))) << both;
        }
        if (HasFailure()) break;
    }
    std::printf("two at once, 40 rounds: %d commands waited for the other one\n", waited);
    ASSERT_EQ(RunSystem(Ctl() + L" uninstall", &out), 0) << out;
    ExpectNotInstalled();
}
