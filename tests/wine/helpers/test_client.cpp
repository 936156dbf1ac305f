// Stand-in for the fax client application in the Wine suite (a GUI program).
//   qvmon_test_client window REPORT QUIT_EVENT   the client window of class
//       "QuorvanConnector", title "Quorvan Connector"; REPORT gets the line
//       "window" once the window exists, then one line for every message it
//       gets with WM_COPYDATA:
//       "copydata <wParam> <dwData> <cbData> <payload bytes in hex>"
//   qvmon_test_client nowindow QUIT_EVENT        becomes idle without a window
//   qvmon_test_client hung QUIT_EVENT            makes the client window, takes the
//       messages of its creation, then stops taking messages (a hung client)
// All run until WM_CLOSE, until the named event QUIT_EVENT is set, or for at
// most 15 minutes (a row of jobs whose traces a debug-output listener takes
// runs for minutes).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

const DWORD kLifetimeMs = 15 * 60 * 1000;

std::wstring reportPath;

void AppendReport(const std::string &line) {
    HANDLE h = CreateFileW(reportPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD cb = 0;
    std::string text = line + "\n";
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &cb, nullptr);
    CloseHandle(h);
}

LRESULT CALLBACK ClientWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_COPYDATA: {
        const auto *pCds = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
        char head[128];
        std::snprintf(head, sizeof head, "copydata %llu %llu %lu ",
                      static_cast<unsigned long long>(wParam),
                      static_cast<unsigned long long>(pCds->dwData),
                      static_cast<unsigned long>(pCds->cbData));
        std::string line = head;
        const auto *p = static_cast<const unsigned char *>(pCds->lpData);
        for (DWORD i = 0; p && i < pCds->cbData; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", p[i]);
            line += hex;
        }
        AppendReport(line);
        return TRUE;
    }
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int) {
    int argc = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 3) return 2;
    std::wstring mode = argv[1];
    std::wstring quitEvent = argv[argc - 1];
    HANDLE hQuit = CreateEventW(nullptr, TRUE, FALSE, quitEvent.c_str());

    if (mode == L"window" || mode == L"hung") {
        if (mode == L"window" && argc < 4) return 2;
        if (mode == L"window") reportPath = argv[2];
        WNDCLASSW wc{};
        wc.lpfnWndProc = ClientWindowProc;
        wc.hInstance = hInstance;
        wc.lpszClassName = L"QuorvanConnector";
        if (!RegisterClassW(&wc)) return 3;
        // The window exists before the first message is pumped, so a
        // process that is idle for input already has it.
        if (!CreateWindowExW(0, L"QuorvanConnector", L"Quorvan Connector", WS_OVERLAPPEDWINDOW, 0,
                             0, 200, 100, nullptr, nullptr, hInstance, nullptr))
            return 4;
        AppendReport("window");
    } else if (mode != L"nowindow") {
        return 2;
    }

    if (mode == L"hung") {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        // From here on nothing takes the window's messages.
        WaitForSingleObject(hQuit, 60000);
        return 0;
    }

    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return 0;
            DispatchMessageW(&msg);
        }
        if (GetTickCount() - start > kLifetimeMs) return 5;
        DWORD r = MsgWaitForMultipleObjects(hQuit ? 1 : 0, &hQuit, FALSE, 100, QS_ALLINPUT);
        if (hQuit && r == WAIT_OBJECT_0) return 0;
    }
}
