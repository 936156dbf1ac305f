// What the dialogs have that Windows dialogs have: each opens over the
// middle of the window that opened it (and whole on the screen when that
// window is near its edge), every label has an access key that moves the
// focus to its field, and the timeout field takes digits only. Read back
// through Win32: window rectangles, the focus, the fields' text.
#include <gtest/gtest.h>

#include "../../../portmonitor/ui/uires.h"
#include "ui_support.h"

using namespace qvui;

namespace {

BOOL Configure(HWND hParent) { return UiTable()->pfnConfigurePortUI(nullptr, hParent, kPortName); }

BOOL Add(HWND hParent) {
    PWSTR pszAdded = nullptr;
    BOOL bResult = UiTable()->pfnAddPortUI(nullptr, hParent, kMonitorName, &pszAdded);
    if (pszAdded) GlobalFree(pszAdded);
    return bResult;
}

struct DialogCase {
    const char *pName;
    BOOL (*pfn)(HWND);
};
const DialogCase kDialogs[] = {{"Configure", Configure}, {"Add", Add}};

RECT Rect(HWND hWnd) {
    RECT rc{};
    GetWindowRect(hWnd, &rc);
    return rc;
}

RECT WorkArea(HWND hWnd) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(hWnd, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

}  // namespace

TEST(DialogLayout, CentredOnTheWindowThatOpenedIt) {
    for (const DialogCase &d : kDialogs) {
        SCOPED_TRACE(d.pName);
        UiCall call(d.pfn);
        HWND hDlg = call.Dialog();
        ASSERT_NE(hDlg, nullptr);
        RECT dlg = Rect(hDlg), parent = Rect(call.Parent()), work = WorkArea(hDlg);
        EXPECT_NEAR((dlg.left + dlg.right) / 2, (parent.left + parent.right) / 2, 1);
        EXPECT_NEAR((dlg.top + dlg.bottom) / 2, (parent.top + parent.bottom) / 2, 1);
        // The parent lies off the screen's middle: centred on the screen
        // would not pass.
        EXPECT_GT(std::abs((dlg.left + dlg.right) / 2 - (work.left + work.right) / 2), 20);
        Press(hDlg, IDCANCEL);
        ASSERT_TRUE(call.Finished());
    }
    // A parent that reaches past the screen's corner: the dialog stays whole
    // on the screen, as near its parent's middle as it can.
    for (const DialogCase &d : kDialogs) {
        SCOPED_TRACE(std::string(d.pName) + ", parent at the corner");
        RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        UiCall call(d.pfn, {screen.right - 150, screen.bottom - 100, screen.right + 350,
                            screen.bottom + 300});
        HWND hDlg = call.Dialog();
        ASSERT_NE(hDlg, nullptr);
        RECT dlg = Rect(hDlg), work = WorkArea(hDlg);
        EXPECT_GE(dlg.left, work.left);
        EXPECT_GE(dlg.top, work.top);
        EXPECT_LE(dlg.right, work.right);
        EXPECT_LE(dlg.bottom, work.bottom);
        EXPECT_EQ(dlg.right, work.right);
        EXPECT_EQ(dlg.bottom, work.bottom);
        Press(hDlg, IDCANCEL);
        ASSERT_TRUE(call.Finished());
    }
}

// Alt+P to the port's name, Alt+T to the timeout, in both languages.
TEST(DialogLayout, AccessKeysMoveTheFocusToTheirFields) {
    {
        UiCall call(Configure);
        HWND hDlg = call.Dialog();
        ASSERT_NE(hDlg, nullptr);
        EXPECT_EQ(call.Focus(), GetDlgItem(hDlg, IDC_TIMEOUT));
        AccessKey(call, hDlg, L'p');
        EXPECT_EQ(call.Focus(), GetDlgItem(hDlg, IDC_PORT_NAME));
        AccessKey(call, hDlg, L't');
        EXPECT_EQ(call.Focus(), GetDlgItem(hDlg, IDC_TIMEOUT));
        Press(hDlg, IDCANCEL);
        ASSERT_TRUE(call.Finished());
    }
    {
        UiCall call(Add);
        HWND hDlg = call.Dialog();
        ASSERT_NE(hDlg, nullptr);
        EXPECT_EQ(call.Focus(), GetDlgItem(hDlg, IDC_NEW_PORT));
        PostMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(hDlg, IDCANCEL)),
                     TRUE);
        WaitFocusChange(call, GetDlgItem(hDlg, IDC_NEW_PORT));
        EXPECT_EQ(call.Focus(), GetDlgItem(hDlg, IDCANCEL));
        AccessKey(call, hDlg, L'p');
        EXPECT_EQ(call.Focus(), GetDlgItem(hDlg, IDC_NEW_PORT));
        Press(hDlg, IDCANCEL);
        ASSERT_TRUE(call.Finished());
    }
}

TEST(DialogLayout, TheTimeoutFieldTakesDigitsOnly) {
    WriteProfileStringW(L"windows", L"TransmissionRetryTimeout", L"64");
    UiCall call(Configure);
    HWND hDlg = call.Dialog();
    ASSERT_NE(hDlg, nullptr);
    HWND hEdit = GetDlgItem(hDlg, IDC_TIMEOUT);
    EXPECT_NE(GetWindowLongW(hEdit, GWL_STYLE) & ES_NUMBER, 0);
    SetItemText(hDlg, IDC_TIMEOUT, L"");
    Type(hEdit, L"1a2-b 3.x");
    EXPECT_EQ(ItemText(hDlg, IDC_TIMEOUT), L"123");
    // The port's name is there to read and copy, not to change.
    EXPECT_NE(GetWindowLongW(GetDlgItem(hDlg, IDC_PORT_NAME), GWL_STYLE) & ES_READONLY, 0);
    Press(hDlg, IDCANCEL);
    ASSERT_TRUE(call.Finished());
    WriteProfileStringW(L"windows", L"TransmissionRetryTimeout", nullptr);
}
