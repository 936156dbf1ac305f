// Configure Port: the timeout the monitor reports, a new value sent on OK and
// read back through the spooler, Cancel, refused entries, access denied, and
// the dialog as the system's spooler opens it (ConfigurePortW).
#include <gtest/gtest.h>

#include "../../../portmonitor/ui/uires.h"
#include "ui_support.h"

using namespace qvui;

namespace {

// The cases put their starting value here directly with WriteProfileStringW, past the dialog and
// the monitor. A NULL value deletes the key, so the monitor has to fall back on its default.
const wchar_t kSection[] = L"windows";
const wchar_t kKey[] = L"TransmissionRetryTimeout";

// Runs on the thread of a UiCall and blocks there while the dialog is open; the result and last
// error are kept by that UiCall for the test to read.
BOOL Configure(HWND hParent) { return UiTable()->pfnConfigurePortUI(nullptr, hParent, kPortName); }

}  // namespace

// Two rounds. The first starts without a key and checks the window texts, the default and a save;
// the second starts from a value written straight to win.ini and saves the upper bound. The inner
// block ends the first UiCall before the second one opens its dialog.
TEST(ConfigureDialog, ShowsTheReportedTimeoutAndOkSendsTheNewOne) {
    const Texts &t = Expected();
    WriteProfileStringW(kSection, kKey, nullptr);
    {
        UiCall call(Configure);
        HWND hDlg = call.Dialog();
        ASSERT_NE(hDlg, nullptr);
        // Modal to the window it was given.
        EXPECT_EQ(GetWindow(hDlg, GW_OWNER), call.Parent());
        EXPECT_FALSE(IsWindowEnabled(call.Parent()));
        EXPECT_EQ(WindowText(hDlg), t.configureCaption);
        EXPECT_EQ(ItemText(hDlg, IDC_PORT_LABEL), t.portLabel);
        EXPECT_EQ(ItemText(hDlg, IDC_PORT_NAME), L"KZPORT");
        EXPECT_EQ(ItemText(hDlg, IDC_TIMEOUT_LABEL), t.timeoutLabel);
        EXPECT_EQ(ItemText(hDlg, IDC_SECONDS), t.seconds);
        EXPECT_EQ(ItemText(hDlg, IDC_TIMEOUT_HINT), t.hint);
        EXPECT_EQ(ItemText(hDlg, IDOK), t.ok);
        EXPECT_EQ(ItemText(hDlg, IDCANCEL), t.cancel);
        EXPECT_EQ(ItemText(hDlg, IDC_TIMEOUT), L"45");  // no key: the monitor's default

        // The blanks around the number are accepted and dropped: " 120 " must end up as 120 in the
        // monitor and as "120" in win.ini.
        SetItemText(hDlg, IDC_TIMEOUT, L" 120 ");
        Press(hDlg, IDOK);
        // Press only posts the click, so the call is still running when it returns. Result, Error
        // and ParentEnabledAfter are filled in by the other thread and mean something only once
        // Finished is true.
        ASSERT_TRUE(call.Finished());
        EXPECT_TRUE(call.Result()) << call.Error();
        EXPECT_TRUE(call.ParentEnabledAfter());
    }
    EXPECT_EQ(RetryTimeout(), 120u);
    EXPECT_EQ(Profile(kSection, kKey), L"120");

    // The value in win.ini is the one shown.
    WriteProfileStringW(kSection, kKey, L"33");
    UiCall call(Configure);
    HWND hDlg = call.Dialog();
    ASSERT_NE(hDlg, nullptr);
    EXPECT_EQ(ItemText(hDlg, IDC_TIMEOUT), L"33");
    // The upper bound itself is taken; 1000000, one more, is refused in the bad-entries case.
    SetItemText(hDlg, IDC_TIMEOUT, L"999999");
    Press(hDlg, IDOK);
    ASSERT_TRUE(call.Finished());
    EXPECT_TRUE(call.Result());
    EXPECT_EQ(RetryTimeout(), 999999u);
}

TEST(ConfigureDialog, CancelLeavesTheValue) {
    WriteProfileStringW(kSection, kKey, L"77");
    UiCall call(Configure);
    HWND hDlg = call.Dialog();
    ASSERT_NE(hDlg, nullptr);
    EXPECT_EQ(ItemText(hDlg, IDC_TIMEOUT), L"77");
    // Typed but not confirmed: 500 must reach neither the monitor nor win.ini, which both keep 77.
    SetItemText(hDlg, IDC_TIMEOUT, L"500");
    Press(hDlg, IDCANCEL);
    ASSERT_TRUE(call.Finished());
    EXPECT_FALSE(call.Result());
    EXPECT_EQ(call.Error(), static_cast<DWORD>(ERROR_CANCELLED));
    EXPECT_TRUE(call.ParentEnabledAfter());
    EXPECT_EQ(RetryTimeout(), 77u);
    EXPECT_EQ(Profile(kSection, kKey), L"77");
}

// One dialog serves the whole table, so each refusal must leave it open and usable for the next
// entry. A valid entry at the end proves that the refusals did not wedge it.
TEST(ConfigureDialog, BadEntriesAreRefusedWithTheirMessageAndNothingIsSent) {
    const Texts &t = Expected();
    // pMessage points into the static table behind Expected(), so the pointers stay valid for the
    // whole test.
    struct Case {
        const wchar_t *pEntry;
        const std::wstring *pMessage;
    } cases[] = {
        {L"", &t.timeoutEmpty},
        {L"   ", &t.timeoutEmpty},
        {L"abc", &t.timeoutNotNumber},
        {L"12x", &t.timeoutNotNumber},
        {L"-5", &t.timeoutNotNumber},
        {L"1.5", &t.timeoutNotNumber},
        {L"4 5", &t.timeoutNotNumber},
        {L"0", &t.timeoutOutOfRange},
        {L"1000000", &t.timeoutOutOfRange},
        {L"99999999999999999999999", &t.timeoutOutOfRange},  // past any DWORD
    };
    // 61 matches none of the entries, so one that slipped through would show in the profile check.
    WriteProfileStringW(kSection, kKey, L"61");
    UiCall call(Configure);
    HWND hDlg = call.Dialog();
    ASSERT_NE(hDlg, nullptr);
    for (const Case &c : cases) {
        SetItemText(hDlg, IDC_TIMEOUT, c.pEntry);
        Press(hDlg, IDOK);
        // The message box is owned by the dialog, not by the parent window, hence hDlg as the
        // owner. If no box comes, Answer gives "<no message box>" and the comparison fails with
        // the entry's text.
        EXPECT_EQ(call.Answer(hDlg), *c.pMessage) << Utf8(c.pEntry);
        EXPECT_TRUE(IsWindowVisible(hDlg)) << Utf8(c.pEntry);
        EXPECT_EQ(Profile(kSection, kKey), L"61") << Utf8(c.pEntry);
    }
    // The lower bound itself is taken.
    SetItemText(hDlg, IDC_TIMEOUT, L"1");
    Press(hDlg, IDOK);
    ASSERT_TRUE(call.Finished());
    EXPECT_TRUE(call.Result());
    EXPECT_EQ(RetryTimeout(), 1u);
}

namespace {

using OpenPrinterFn = BOOL(WINAPI *)(LPWSTR, LPHANDLE, LPPRINTER_DEFAULTSW);
// Holds the import's original address for OpenPrinterWithoutAdminister, which runs on the UiCall
// thread; it has to be set before that thread starts.
OpenPrinterFn pfnRealOpenPrinter;

// The spooler refuses the administer right.
BOOL WINAPI OpenPrinterRefused(LPWSTR, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW) {
    *phPrinter = nullptr;
    // The module reports the last error of the failed open, and the test expects this very code
    // back from the call.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// The spooler hands out a handle without the administer right: the monitor
// itself refuses the changing command.
BOOL WINAPI OpenPrinterWithoutAdminister(LPWSTR pName, LPHANDLE phPrinter,
                                         LPPRINTER_DEFAULTSW pDefault) {
    // A copy, so the caller's structure stays as it was. Without pDefault the request goes on with
    // no data type, no DEVMODE and an access mask of 0.
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, 0};
    if (pDefault) defaults = *pDefault;
    // Clears this one right and passes on whatever else was asked for.
    defaults.DesiredAccess &= ~static_cast<ACCESS_MASK>(SERVER_ACCESS_ADMINISTER);
    return pfnRealOpenPrinter(pName, phPrinter, &defaults);
}

}  // namespace

// Access is refused at two points: when the printer object is opened, and when the new value is
// sent. In both blocks the patch is declared before the UiCall, so it is destroyed after it and
// the import is not restored while the call may still use it.
TEST(ConfigureDialog, AccessDeniedIsSaidAndChangesNothing) {
    const Texts &t = Expected();
    WriteProfileStringW(kSection, kKey, L"62");
    {
        ImportPatch patch("OpenPrinterW", reinterpret_cast<void *>(OpenPrinterRefused));
        ASSERT_TRUE(patch.Applied());
        UiCall call(Configure);
        // The open fails before a dialog exists, so the message belongs to the parent window and
        // the call returns once it is answered.
        EXPECT_EQ(call.Answer(call.Parent()), t.accessDenied);
        ASSERT_TRUE(call.Finished());
        EXPECT_FALSE(call.Result());
        EXPECT_EQ(call.Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    {
        ImportPatch patch("OpenPrinterW", reinterpret_cast<void *>(OpenPrinterWithoutAdminister));
        ASSERT_TRUE(patch.Applied());
        // Must come before the UiCall below, whose thread calls through this pointer as soon as
        // the module opens the printer.
        pfnRealOpenPrinter = reinterpret_cast<OpenPrinterFn>(patch.Original());
        UiCall call(Configure);
        HWND hDlg = call.Dialog();
        ASSERT_NE(hDlg, nullptr);
        EXPECT_EQ(ItemText(hDlg, IDC_TIMEOUT), L"62");  // reading needs no right
        SetItemText(hDlg, IDC_TIMEOUT, L"90");
        Press(hDlg, IDOK);
        // Unlike a bad entry, a refusal by the monitor ends the dialog: after the message the call
        // returns with no further button pressed.
        EXPECT_EQ(call.Answer(hDlg), t.accessDenied);
        ASSERT_TRUE(call.Finished());
        EXPECT_FALSE(call.Result());
        EXPECT_EQ(call.Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    // This read goes through the host's own imports and its long-lived handle, which the patches
    // of qvmui.dll do not touch.
    EXPECT_EQ(RetryTimeout(), 62u);
    EXPECT_EQ(Profile(kSection, kKey), L"62");
}

// The path of the system's printer settings: winspool asks the monitor for
// its UI module ("MonitorUI"), loads it and calls ConfigurePortUI.
TEST(ConfigureDialog, TheSpoolerOpensItThroughConfigurePortW) {
    WriteProfileStringW(kSection, kKey, L"63");
    // ConfigurePortW takes a writable string, hence the local copy; it lives until the call
    // returns, which is after the dialog has closed.
    UiCall call([](HWND hParent) {
        std::wstring port = kPortName;
        return ConfigurePortW(nullptr, hParent, port.data());
    });
    HWND hDlg = call.Dialog();
    ASSERT_NE(hDlg, nullptr);
    EXPECT_EQ(WindowText(hDlg), Expected().configureCaption);
    EXPECT_EQ(ItemText(hDlg, IDC_TIMEOUT), L"63");
    SetItemText(hDlg, IDC_TIMEOUT, L"240");
    Press(hDlg, IDOK);
    ASSERT_TRUE(call.Finished());
    EXPECT_TRUE(call.Result()) << call.Error();
    EXPECT_EQ(RetryTimeout(), 240u);
}

// The port named in another case is shown as the monitor knows it.
TEST(ConfigureDialog, ShowsThePortAsTheMonitorNamesIt) {
    UiCall call(
        [](HWND hParent) { return UiTable()->pfnConfigurePortUI(nullptr, hParent, L"kzport"); });
    HWND hDlg = call.Dialog();
    ASSERT_NE(hDlg, nullptr);
    EXPECT_EQ(ItemText(hDlg, IDC_PORT_NAME), L"KZPORT");
    Press(hDlg, IDCANCEL);
    ASSERT_TRUE(call.Finished());
}
