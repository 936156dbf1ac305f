// Add Port and Delete Port: the offered name, the monitor's refusals in
// words, the confirmation, a port in use that stays, and a port deleted and
// added again, directly and through the system's spooler (DeletePortW,
// AddPortW). The monitor stays loaded for the whole run (MonitorXcv), so a
// deletion lasts as it does under a Windows spooler.
#include <gtest/gtest.h>

#include "../../../portmonitor/ui/uires.h"
#include "ui_support.h"

using namespace qvui;

namespace {

PWSTR pszAdded;  // what the last AddPortUI call gave back

BOOL Add(HWND hParent) {
    pszAdded = nullptr;
    return UiTable()->pfnAddPortUI(nullptr, hParent, kMonitorName, &pszAdded);
}

BOOL Delete(HWND hParent) { return UiTable()->pfnDeletePortUI(nullptr, hParent, kPortName); }

// A port handle held in the spooler, as a print job holds one.
struct HeldPort {
    HANDLE h = nullptr;
    HeldPort() {
        std::wstring name = std::wstring(kPortName) + L", Port";
        OpenPrinterW(name.data(), &h, nullptr);
    }
    ~HeldPort() {
        if (h) ClosePrinter(h);
    }
};

}  // namespace

TEST(AddDialog, OffersKzportAndSaysWhenItExists) {
    const Texts &t = Expected();
    ASSERT_EQ(PortExists(), 1u);
    UiCall call(Add);
    HWND hDlg = call.Dialog();
    ASSERT_NE(hDlg, nullptr);
    EXPECT_EQ(GetWindow(hDlg, GW_OWNER), call.Parent());
    EXPECT_FALSE(IsWindowEnabled(call.Parent()));
    EXPECT_EQ(WindowText(hDlg), t.addCaption);
    EXPECT_EQ(ItemText(hDlg, IDC_ADD_PROMPT), t.addPrompt);
    EXPECT_EQ(ItemText(hDlg, IDC_NEW_PORT_LABEL), t.newPortLabel);
    EXPECT_EQ(ItemText(hDlg, IDC_NEW_PORT), L"KZPORT");
    Press(hDlg, IDOK);
    EXPECT_EQ(call.Answer(hDlg), t.kzportExists);
    EXPECT_TRUE(IsWindowVisible(hDlg));
    Press(hDlg, IDCANCEL);
    ASSERT_TRUE(call.Finished());
    EXPECT_FALSE(call.Result());
    EXPECT_EQ(call.Error(), static_cast<DWORD>(ERROR_CANCELLED));
    EXPECT_EQ(pszAdded, nullptr);
    EXPECT_TRUE(call.ParentEnabledAfter());
}

TEST(AddDialog, TheMonitorsRefusalInWords) {
    const Texts &t = Expected();
    UiCall call(Add);
    HWND hDlg = call.Dialog();
    ASSERT_NE(hDlg, nullptr);
    SetItemText(hDlg, IDC_NEW_PORT, L"  ");
    Press(hDlg, IDOK);
    EXPECT_EQ(call.Answer(hDlg), t.portNameEmpty);
    // The spooler has no such port, and the monitor refuses the name (123).
    SetItemText(hDlg, IDC_NEW_PORT, L"FAXPORT2");
    Press(hDlg, IDOK);
    EXPECT_EQ(call.Answer(hDlg), t.faxport2Refused);
    Press(hDlg, IDCANCEL);
    ASSERT_TRUE(call.Finished());
    EXPECT_FALSE(call.Result());
    EXPECT_EQ(PortExists(L"FAXPORT2"), 0u);
    EXPECT_EQ(Profile(L"ports", L"FAXPORT2"), L"<missing>");
}

namespace {

// The refusal's text for a name as the message echoes it.
std::wstring Refused(const std::wstring &echoed) {
    std::wstring text = Expected().refusedFormat;
    return text.replace(text.find(L"%s"), 2, echoed);
}

bool FitsTheScreen(HWND hWnd) {
    RECT rc{};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    return GetWindowRect(hWnd, &rc) &&
           GetMonitorInfoW(MonitorFromWindow(hWnd, MONITOR_DEFAULTTONEAREST), &info) &&
           rc.left >= info.rcWork.left && rc.top >= info.rcWork.top &&
           rc.right <= info.rcWork.right && rc.bottom <= info.rcWork.bottom;
}

}  // namespace

// A name far longer than any port's is echoed by its start and an
// ellipsis, so that the message lies whole on the screen.
TEST(AddDialog, ALongNameIsShortenedAndTheMessageFitsTheScreen) {
    UiCall call(Add);
    HWND hDlg = call.Dialog();
    ASSERT_NE(hDlg, nullptr);
    for (size_t cch : {300u, 41u}) {
        SCOPED_TRACE(cch);
        SetItemText(hDlg, IDC_NEW_PORT, std::wstring(cch, L'W'));
        Press(hDlg, IDOK);
        HWND hBox = call.Dialog(hDlg);
        ASSERT_NE(hBox, nullptr);
        EXPECT_TRUE(FitsTheScreen(hBox));
        EXPECT_EQ(MessageText(hBox), Refused(std::wstring(39, L'W') + L"\u2026"));
        Dismiss(hBox, IDOK);
    }
    // A name of 40 characters is echoed whole.
    SetItemText(hDlg, IDC_NEW_PORT, std::wstring(40, L'W'));
    Press(hDlg, IDOK);
    EXPECT_EQ(call.Answer(hDlg), Refused(std::wstring(40, L'W')));
    Press(hDlg, IDCANCEL);
    ASSERT_TRUE(call.Finished());
}

TEST(DeleteDialog, ALongNameIsShortenedAndTheMessageFitsTheScreen) {
    static const std::wstring name(250, L'W');
    UiCall call(
        [](HWND hParent) { return UiTable()->pfnDeletePortUI(nullptr, hParent, name.c_str()); });
    HWND hBox = call.Dialog();
    ASSERT_NE(hBox, nullptr);
    EXPECT_TRUE(FitsTheScreen(hBox));
    std::wstring text = MessageText(hBox);
    EXPECT_NE(text.find(std::wstring(39, L'W') + L"\u2026"), std::wstring::npos) << Utf8(text);
    EXPECT_EQ(text.find(std::wstring(40, L'W')), std::wstring::npos) << Utf8(text);
    Dismiss(hBox, IDNO);
    if (!call.Finished()) call.Answer(call.Parent(), IDOK);
    ASSERT_TRUE(call.Finished());
    EXPECT_EQ(PortExists(), 1u);
}

// Port names are one name in any case, for the spooler and for the
// monitor's checks: "kzport" is the port KZPORT, which exists, or which is
// added under the monitor's own spelling once it was deleted.
TEST(AddDialog, ThePortsNameInAnyCaseIsThePort) {
    const Texts &t = Expected();
    ASSERT_EQ(PortExists(), 1u);
    {
        UiCall call(Add);
        HWND hDlg = call.Dialog();
        ASSERT_NE(hDlg, nullptr);
        SetItemText(hDlg, IDC_NEW_PORT, L"kzport");
        Press(hDlg, IDOK);
        EXPECT_EQ(call.Answer(hDlg), t.kzportExists);
        SetItemText(hDlg, IDC_NEW_PORT, L"kzport2");
        Press(hDlg, IDOK);
        EXPECT_EQ(call.Answer(hDlg), Refused(L"kzport2"));
        Press(hDlg, IDCANCEL);
        ASSERT_TRUE(call.Finished());
    }
    {
        UiCall call(
            [](HWND hParent) { return UiTable()->pfnDeletePortUI(nullptr, hParent, L"kzport"); });
        EXPECT_EQ(call.Answer(call.Parent(), IDYES), t.deleteConfirmKzport);
        ASSERT_TRUE(call.Finished());
        EXPECT_TRUE(call.Result()) << call.Error();
    }
    ASSERT_EQ(PortExists(), 0u);
    {
        UiCall call(Add);
        HWND hDlg = call.Dialog();
        ASSERT_NE(hDlg, nullptr);
        SetItemText(hDlg, IDC_NEW_PORT, L"kzport");
        Press(hDlg, IDOK);
        ASSERT_TRUE(call.Finished());
        EXPECT_TRUE(call.Result()) << call.Error();
        ASSERT_NE(pszAdded, nullptr);
        EXPECT_STREQ(pszAdded, L"KZPORT");
        GlobalFree(pszAdded);
    }
    EXPECT_EQ(PortExists(), 1u);
    EXPECT_EQ(Profile(L"ports", L"KZPORT"), L"");
}

TEST(DeleteDialog, APortInUseStays) {
    const Texts &t = Expected();
    HeldPort port;
    ASSERT_NE(port.h, nullptr) << GetLastError();
    UiCall call(Delete);
    HWND hAsk = call.Dialog();
    ASSERT_NE(hAsk, nullptr);
    EXPECT_EQ(WindowText(hAsk), t.deleteCaption);
    EXPECT_EQ(MessageText(hAsk), t.deleteConfirmKzport);
    Dismiss(hAsk, IDYES);
    EXPECT_EQ(call.Answer(call.Parent()), t.kzportBusy);
    ASSERT_TRUE(call.Finished());
    EXPECT_FALSE(call.Result());
    EXPECT_EQ(call.Error(), static_cast<DWORD>(ERROR_BUSY));
    EXPECT_EQ(PortExists(), 1u);
}

TEST(DeleteDialog, NoLeavesThePort) {
    UiCall call(Delete);
    EXPECT_EQ(call.Answer(call.Parent(), IDNO), Expected().deleteConfirmKzport);
    ASSERT_TRUE(call.Finished());
    EXPECT_FALSE(call.Result());
    EXPECT_EQ(call.Error(), static_cast<DWORD>(ERROR_CANCELLED));
    EXPECT_EQ(PortExists(), 1u);
}

TEST(DeleteDialog, DeletedThenAddedAgain) {
    {
        UiCall call(Delete);
        EXPECT_EQ(call.Answer(call.Parent(), IDYES), Expected().deleteConfirmKzport);
        ASSERT_TRUE(call.Finished());
        EXPECT_TRUE(call.Result()) << call.Error();
    }
    ASSERT_EQ(PortExists(), 0u);
    {
        UiCall call(Add);
        HWND hDlg = call.Dialog();
        ASSERT_NE(hDlg, nullptr);
        Press(hDlg, IDOK);
        ASSERT_TRUE(call.Finished());
        EXPECT_TRUE(call.Result()) << call.Error();
        ASSERT_NE(pszAdded, nullptr);
        EXPECT_STREQ(pszAdded, L"KZPORT");
        GlobalFree(pszAdded);
    }
    EXPECT_EQ(PortExists(), 1u);
    EXPECT_EQ(Profile(L"ports", L"KZPORT"), L"");
}

// The path of the system's printer settings, Ports tab: winspool finds the
// module through the monitor and calls DeletePortUI and AddPortUI.
TEST(DeleteDialog, TheSpoolerReachesDeleteAndAddThroughWinspool) {
    {
        UiCall call([](HWND hParent) {
            std::wstring port = kPortName;
            return DeletePortW(nullptr, hParent, port.data());
        });
        EXPECT_EQ(call.Answer(call.Parent(), IDYES), Expected().deleteConfirmKzport);
        ASSERT_TRUE(call.Finished());
        EXPECT_TRUE(call.Result()) << call.Error();
    }
    ASSERT_EQ(PortExists(), 0u);
    {
        UiCall call([](HWND hParent) {
            std::wstring monitor = kMonitorName;
            return AddPortW(nullptr, hParent, monitor.data());
        });
        HWND hDlg = call.Dialog();
        ASSERT_NE(hDlg, nullptr);
        EXPECT_EQ(ItemText(hDlg, IDC_NEW_PORT), L"KZPORT");
        Press(hDlg, IDOK);
        ASSERT_TRUE(call.Finished());
        EXPECT_TRUE(call.Result()) << call.Error();
    }
    EXPECT_EQ(PortExists(), 1u);
}
