// The hand-off helper's work on the stand-in: what it accepts as its
// argument, and the exit code of every outcome of the window hand-off.
#include <filesystem>

#include "client_setting.h"
#include "handhelper.h"
#include "job_fixture.h"
#include "localmon/clientwindow.h"

namespace {
const std::u16string kClientClass = TEXT(QV_CLIENT_WINDOW_CLASS);
const std::u16string kClientTitle = TEXT(QV_CLIENT_WINDOW_TITLE);
// The one path the tests expect to be taken; SetUp makes the file, so a refusal of it can't come
// from its absence.
const std::u16string kFax = u"C:\\users\\Public\\Documents\\9-5-7.tif";
// One exact code for every refusal: a bad argument that came back with some other error, such as
// file not found for 1-1-1.tif, would fail its case.
const DWORD kRefused = HELPER_EXIT_CODE(HELPER_REFUSED, ERROR_INVALID_PARAMETER);

void MakeHostFile(const std::u16string &windowsPath) {
    std::string host = qvplat::HostPath(windowsPath);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::FILE *f = std::fopen(host.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}
}  // namespace

class HandHelperTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        MakeHostFile(kFax);
    }
    // The array holds the arguments alone, with no program name before them. Its pointers borrow
    // from args, which outlives the call; no arguments give a count of 0.
    DWORD Run(const std::vector<std::u16string> &args) {
        std::vector<LPCWSTR> p;
        for (const auto &a : args) p.push_back(a.c_str());
        return RunHandOffHelper(static_cast<int>(p.size()), p.data());
    }
};

// Nothing but one path of an existing .tif file directly in the common
// documents folder is taken; the refusal looks for no window.
TEST_F(HandHelperTest, OnlyAFaxFileOfTheFolderIsTaken) {
    // The window stands ready for all the cases, so a wrongly accepted path would show up as an
    // extra message.
    HWND hWnd = qvplat::CreateWindowFor(kClientClass, kClientTitle);
    // These files exist, so their cases are refused for the folder or the extension and not for a
    // missing file.
    MakeHostFile(u"C:\\users\\Public\\Documents\\sub\\1-2-3.tif");
    MakeHostFile(u"C:\\users\\Public\\1-2-3.tif");
    MakeHostFile(u"C:\\users\\Public\\Documents\\9-5-7.fax");
    // The name and the place pass; only its being a folder is left to refuse.
    std::filesystem::create_directories(qvplat::HostPath(u"C:\\users\\Public\\Documents\\d.tif"));
    struct Case {
        std::vector<std::u16string> args;
        DWORD expected;
    } cases[] = {
        {{kFax}, HELPER_EXIT_CODE(CLIENT_SENT, 0)},
        {{}, kRefused},
        {{kFax, kFax}, kRefused},
        {{u""}, kRefused},
        {{u"9-5-7.tif"}, kRefused},
        {{u"C:\\users\\Public\\Documents"}, kRefused},
        {{u"C:\\users\\Public\\Documents\\"}, kRefused},
        {{u"C:\\users\\Public\\Documents\\.tif"}, kRefused},
        {{u"C:\\users\\Public\\Documents\\1-1-1.tif"}, kRefused},  // no such file
        {{u"C:\\users\\Public\\Documents\\9-5-7.fax"}, kRefused},
        {{u"C:\\users\\Public\\Documents\\d.tif"}, kRefused},  // a folder
        {{u"C:\\users\\Public\\Documents\\sub\\1-2-3.tif"}, kRefused},
        {{u"C:\\users\\Public\\Documents\\..\\1-2-3.tif"}, kRefused},
        {{u"C:\\users\\Public\\Documents/../1-2-3.tif"}, kRefused},
        {{u"C:\\users\\Public\\DocumentsX\\9-5-7.tif"}, kRefused},
        {{u"C:\\users\\Public\\Documents\\9-5-7.tif:x.tif"}, kRefused},
        {{u"C:\\users\\Public\\Documents\\*.tif"}, kRefused},
        {{u"C:\\users\\Public\\Documents\\" + std::u16string(240, u'a') + u".tif"}, kRefused},
    };
    // Messages add up on the one window: the first case brings the count to 1, and it must still
    // be 1 after each refusal.
    size_t sent = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(qvplat::U8(c.args.empty() ? u"(none)" : c.args[0]));
        EXPECT_EQ(Run(c.args), c.expected);
        if (c.expected == 0) ++sent;
        EXPECT_EQ(qvplat::MessagesSentTo(hWnd).size(), sent);
    }
    EXPECT_TRUE(qvplat::Launches().empty());
}

// Each outcome of the window hand-off is the helper's exit code, with the
// error of a failure in its low word.
TEST_F(HandHelperTest, EveryOutcomeIsTheExitCode) {
    // Passing itself to ClientSetting lets the chained setters end in a Case that can go straight
    // into the array.
    struct Case : ClientSetting<Case> {
        const char *what;
        DWORD expected;
    };
    auto row = [](const char *what, DWORD expected) {
        Case c;
        c.what = what;
        c.expected = expected;
        return c;
    };
    const Case cases[] = {
        row("window present", HELPER_EXIT_CODE(CLIENT_SENT, 0)).Window(),
        row("no window, no client", HELPER_EXIT_CODE(CLIENT_NONE, 0)),
        row("client started", HELPER_EXIT_CODE(CLIENT_SENT, 0))
            .Client(u"client.exe")
            .WindowAfterStart(),
        row("client not started", HELPER_EXIT_CODE(CLIENT_NOT_STARTED, ERROR_FILE_NOT_FOUND))
            .Client(u"client.exe")
            .LaunchFails(),
        row("client not idle", HELPER_EXIT_CODE(CLIENT_NOT_IDLE, WAIT_TIMEOUT))
            .Client(u"client.exe")
            .Wait(WAIT_TIMEOUT)
            .WindowAfterStart(),
        row("no window after the start", HELPER_EXIT_CODE(CLIENT_NO_WINDOW, 0))
            .Client(u"client.exe"),
        row("a hung window", HELPER_EXIT_CODE(CLIENT_NOT_TAKEN, ERROR_TIMEOUT)).Window().Hung(),
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvplat::Reset();
        // The same root again, so that kFax still leads to the file SetUp made.
        qvplat::SetRoot(root);
        if (c.client) WriteProfileStringW(u"Quorvan,FAX:", u"Client pathname", c.client);
        // Declared outside the launcher, whose callback stores the window it makes here for the
        // checks after Run.
        HWND hWnd = nullptr;
        if (c.bWindow) hWnd = qvplat::CreateWindowFor(kClientClass, kClientTitle);
        if (c.bHung) qvplat::HangWindow(hWnd);
        qvplat::SetLauncher(
            [&](const qvplat::Launch &, DWORD *pdwError) {
                *pdwError = ERROR_FILE_NOT_FOUND;
                // The error is filled in on success too, so the rows that expect 0 in the low word
                // also show that it is ignored then.
                return c.bLaunchOk ? TRUE : FALSE;
            },
            c.dwWait,
            [&] {
                if (c.bWindowAfterStart) hWnd = qvplat::CreateWindowFor(kClientClass, kClientTitle);
            });
        // Keeps an error left by an earlier call out of the exit code.
        SetLastError(0);
        EXPECT_EQ(Run({kFax}), c.expected);
        // A failed start counts as a launch as well: "client not started" expects 1.
        EXPECT_EQ(qvplat::Launches().size(), c.client ? 1u : 0u);
        bool bSent = HELPER_OUTCOME(c.expected) == CLIENT_SENT;
        // A window alone is not enough: if one appears in the "client not idle" row, it must have
        // got no message.
        if (hWnd && !c.bHung) {
            EXPECT_EQ(qvplat::MessagesSentTo(hWnd).size(), bSent ? 1u : 0u);
        }
        EXPECT_EQ(qvplat::OpenHandles(), 0);
    }
}
