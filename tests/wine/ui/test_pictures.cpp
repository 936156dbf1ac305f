// Pictures of the dialogs on the virtual screen: the stage names the files
// of a hand-shake in QV_UI_SHOT; for each dialog this writes
// "<QV_UI_SHOT>-<dialog>.ready" with the dialog's place on the screen and
// waits for "<...>.done" while the stage takes the picture.
#include <gtest/gtest.h>

#include "../../../portmonitor/ui/uires.h"
#include "ui_support.h"

using namespace qvui;

namespace {

std::wstring ShotBase() {
    wchar_t shot[MAX_PATH] = {};
    return GetEnvironmentVariableW(L"QV_UI_SHOT", shot, MAX_PATH) ? shot : L"";
}

// Asks for the picture of hWnd and waits until it is taken.
void Picture(HWND hWnd, const wchar_t *pName) {
    // Wine's x11 driver without a window manager keeps the dialog below
    // its owner on the X screen (Windows keeps an owned window above its
    // owner); the owner goes out of the picture.
    ShowWindow(GetWindow(hWnd, GW_OWNER), SW_HIDE);
    Sleep(300);  // painted
    RECT rc{};
    ASSERT_TRUE(GetWindowRect(hWnd, &rc));
    std::wstring base = ShotBase() + L"-" + pName;
    std::wstring ready = base + L".ready", done = base + L".done", partial = ready + L".part";
    DeleteFileW(done.c_str());
    std::string place = std::to_string(rc.left) + " " + std::to_string(rc.top) + " " +
                        std::to_string(rc.right - rc.left) + " " +
                        std::to_string(rc.bottom - rc.top) + "\n";
    HANDLE h = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD cb = 0;
    WriteFile(h, place.data(), static_cast<DWORD>(place.size()), &cb, nullptr);
    CloseHandle(h);
    ASSERT_TRUE(MoveFileExW(partial.c_str(), ready.c_str(), MOVEFILE_REPLACE_EXISTING));
    bool taken = false;
    for (int i = 0; i < 600 && !taken; ++i) {
        taken = GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!taken) Sleep(50);
    }
    EXPECT_TRUE(taken) << "the stage took no picture of " << Utf8(pName);
}

}  // namespace

TEST(Pictures, EachDialogOnTheScreen) {
    if (ShotBase().empty()) GTEST_SKIP() << "no QV_UI_SHOT: no picture asked for";
    WriteProfileStringW(L"windows", L"TransmissionRetryTimeout", nullptr);
    {
        UiCall call([](HWND h) { return UiTable()->pfnConfigurePortUI(nullptr, h, kPortName); });
        HWND hDlg = call.Dialog();
        ASSERT_NE(hDlg, nullptr);
        Picture(hDlg, L"configure-port");
        Press(hDlg, IDCANCEL);
        ASSERT_TRUE(call.Finished());
    }
    {
        UiCall call([](HWND h) {
            PWSTR pszAdded = nullptr;
            return UiTable()->pfnAddPortUI(nullptr, h, kMonitorName, &pszAdded);
        });
        HWND hDlg = call.Dialog();
        ASSERT_NE(hDlg, nullptr);
        Picture(hDlg, L"add-port");
        Press(hDlg, IDCANCEL);
        ASSERT_TRUE(call.Finished());
    }
    {
        UiCall call([](HWND h) { return UiTable()->pfnDeletePortUI(nullptr, h, kPortName); });
        HWND hAsk = call.Dialog();
        ASSERT_NE(hAsk, nullptr);
        Picture(hAsk, L"delete-port");
        Dismiss(hAsk, IDNO);
        ASSERT_TRUE(call.Finished());
    }
    EXPECT_EQ(PortExists(), 1u);
}
