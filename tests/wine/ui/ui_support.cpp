#include "ui_support.h"

#include <algorithm>
#include <vector>

#include "child_output.h"

namespace qvui {

const wchar_t kMonitorName[] = QV_WIDE(QV_MONITOR_NAME);
const wchar_t kPortName[] = QV_WIDE(QV_PORT_NAME);

// ------------------------------------------------------------ the module

HMODULE UiModule() {
    // Loaded on first use and not freed here, so the table's function pointers stay valid. A
    // failed load is remembered as NULL and not tried again.
    static HMODULE hModule = LoadLibraryW((qvwin::SystemFolder() + L"\\qvmui.dll").c_str());
    return hModule;
}

const MONITORUI *UiTable() {
    HMODULE h = UiModule();
    if (!h) return nullptr;
    auto pfn = reinterpret_cast<PMONITORUI(WINAPI *)(VOID)>(
        reinterpret_cast<void *>(GetProcAddress(h, "InitializePrintMonitorUI")));
    return pfn ? pfn() : nullptr;
}

int RunProgram(const std::wstring &commandLine, std::string *pOutput, DWORD timeoutMs) {
    // The lambda only starts the child with the output handle it is given. Handle inheritance must
    // be TRUE in CreateProcessW, or the child could not write to hOutput.
    return qvwin::RunWithOutput(
        [&](HANDLE hOutput, PROCESS_INFORMATION *pPi) {
            STARTUPINFOW si{};
            si.cb = sizeof si;
            si.dwFlags = STARTF_USESTDHANDLES;
            si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
            si.hStdOutput = hOutput;
            si.hStdError = hOutput;
            // CreateProcessW may write into its command line, so it gets a copy of its own.
            std::wstring cmd = commandLine;
            return CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  HostDir().c_str(), &si, pPi) != FALSE;
        },
        pOutput, timeoutMs);
}

// ------------------------------------------------------------ the monitor through the spooler

HANDLE MonitorXcv() {
    // Opened once; a failure is kept as NULL, and each later XcvDword then fails.
    static HANDLE hXcv = [] {
        std::wstring object = std::wstring(L",XcvMonitor ") + kMonitorName;
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
        HANDLE h = nullptr;
        return OpenPrinterW(object.data(), &h, &defaults) ? h : nullptr;
    }();
    return hXcv;
}

static DWORD XcvDword(const wchar_t *pCommand, const wchar_t *pInput) {
    DWORD value = 0, cbNeeded = 0, dwStatus = 0;
    // The size is in bytes and includes the terminator: "KZPORT" is (6 + 1) * 2 = 14.
    DWORD cbInput = pInput ? static_cast<DWORD>((lstrlenW(pInput) + 1) * sizeof(wchar_t)) : 0;
    // Two results count: XcvDataW tells whether the request got through, dwStatus what the monitor
    // answered. A failure of either, or a missing handle, gives 0xFFFFFFFF, which differs from the
    // 0 of a port that does not exist.
    if (!MonitorXcv() ||
        !XcvDataW(MonitorXcv(), pCommand, reinterpret_cast<PBYTE>(const_cast<wchar_t *>(pInput)),
                  cbInput, reinterpret_cast<PBYTE>(&value), sizeof value, &cbNeeded, &dwStatus) ||
        dwStatus != ERROR_SUCCESS)
        return 0xFFFFFFFF;
    return value;
}

DWORD RetryTimeout() { return XcvDword(L"GetTransmissionRetryTimeout", nullptr); }
DWORD PortExists(const wchar_t *pName) { return XcvDword(L"PortExists", pName); }

std::wstring Profile(const wchar_t *pSection, const wchar_t *pKey) {
    // Holds 255 characters; a longer value is cut. The default text keeps an absent key apart from
    // one with an empty value, as KZPORT has under "ports".
    wchar_t buf[256] = {};
    GetProfileStringW(pSection, pKey, L"<missing>", buf, 256);
    return buf;
}

// ------------------------------------------------------------ dialogs on their own thread

static const wchar_t kParentClass[] = L"QvmuiTestParent";

UiCall::UiCall(std::function<BOOL(HWND)> fn, RECT rcParent)
    : fn_(std::move(fn)), rcParent_(rcParent) {
    hReady_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    hThread_ = CreateThread(nullptr, 0, Thread, this, 0, &dwThreadId_);
    if (hThread_) WaitForSingleObject(hReady_, 10000);
}

DWORD WINAPI UiCall::Thread(void *pThis) {
    auto *self = static_cast<UiCall *>(pThis);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kParentClass;
    RegisterClassW(&wc);  // fails harmlessly once registered
    const RECT &rc = self->rcParent_;
    self->hParent_ = CreateWindowExW(0, kParentClass, L"Printer properties", WS_OVERLAPPEDWINDOW,
                                     rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                                     nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(self->hParent_, SW_SHOW);
    SetEvent(self->hReady_);
    SetLastError(0);
    self->bResult_ = self->fn_(self->hParent_);
    self->dwError_ = GetLastError();
    self->bParentEnabledAfter_ = IsWindowEnabled(self->hParent_) != FALSE;
    DestroyWindow(self->hParent_);
    return 0;
}

// A null hOwner matches any owner, which the destructor uses to find whatever is open.
struct FindData {
    HWND hOwner;
    HWND hFound;
};

// "#32770" is the system's dialog class and message boxes have it too, so one search serves both;
// the owner tells them apart. Returning FALSE stops at the first match.
static BOOL CALLBACK FindOwned(HWND hWnd, LPARAM lParam) {
    auto *pData = reinterpret_cast<FindData *>(lParam);
    wchar_t cls[64] = {};
    GetClassNameW(hWnd, cls, 64);
    if (lstrcmpW(cls, L"#32770") == 0 && IsWindowVisible(hWnd) &&
        (!pData->hOwner || GetWindow(hWnd, GW_OWNER) == pData->hOwner)) {
        pData->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

HWND UiCall::Dialog(HWND hOwner, DWORD timeoutMs) {
    FindData data{hOwner ? hOwner : hParent_, nullptr};
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
    // 0x20, or 32 ms. The loop looks at least once, even with a timeout of 0.
    DWORD start = GetTickCount();
    do {
        EnumThreadWindows(dwThreadId_, FindOwned, reinterpret_cast<LPARAM>(&data));
        if (data.hFound) return data.hFound;
        Sleep(20);
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
}

std::wstring UiCall::Answer(HWND hOwner, int id) {
    HWND hBox = Dialog(hOwner);
    if (!hBox) return L"<no message box>";
    // The text is taken first, as the box is gone after Dismiss.
    std::wstring text = MessageText(hBox);
    Dismiss(hBox, id);
    return text;
}

HWND UiCall::Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(dwThreadId_, &info) ? info.hwndFocus : nullptr;
}

// An ended thread's handle stays signalled, so this can be asked repeatedly; a timeout of 0 just
// polls.
bool UiCall::Finished(DWORD timeoutMs) {
    return hThread_ && WaitForSingleObject(hThread_, timeoutMs) == WAIT_OBJECT_0;
}

UiCall::~UiCall() {
    // Whatever is still open is cancelled (a question answered No), so that
    // the next case starts with no window left.
    for (int i = 0; i < 100 && hThread_ && !Finished(0); ++i) {
        FindData data{nullptr, nullptr};
        EnumThreadWindows(dwThreadId_, FindOwned, reinterpret_cast<LPARAM>(&data));
        if (data.hFound) {
            PostMessageW(data.hFound, WM_COMMAND, IDCANCEL, 0);
            // A Yes/No question has no Cancel button, so IDNO is posted as well. Closing one
            // window may bring up another, hence the repeated search, up to 100 rounds of about
            // 100 ms.
            PostMessageW(data.hFound, WM_COMMAND, IDNO, 0);
        }
        Finished(100);
    }
    if (hThread_) {
        // Last resort: the thread writes its results into this object, which is about to
        // disappear.
        if (!Finished(0)) TerminateThread(hThread_, 1);
        CloseHandle(hThread_);
    }
    if (hReady_) CloseHandle(hReady_);
}

// The window belongs to another thread, so a hung one costs 5 seconds instead of blocking the
// test; the zeroed buffer then gives an empty string.
std::wstring WindowText(HWND hWnd) {
    wchar_t buf[1024] = {};
    SendMessageTimeoutW(hWnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf), SMTO_BLOCK, 5000,
                        nullptr);
    return buf;
}

std::wstring ItemText(HWND hDlg, int id) { return WindowText(GetDlgItem(hDlg, id)); }

// Sent, not posted: the text is in place before a later Press is handled.
void SetItemText(HWND hDlg, int id, const std::wstring &text) {
    SendMessageTimeoutW(GetDlgItem(hDlg, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                        SMTO_BLOCK, 5000, nullptr);
}

// Posted, because handling the click may open a modal message box; a sent message would not return
// until that box was answered, which is this thread's job.
void Press(HWND hDlg, int id) {
    PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(hDlg, id)));
}

void AccessKey(const UiCall &call, HWND hDlg, wchar_t letter) {
    HWND hFocus = call.Focus();
    // Bit 29: the Alt key is down. A posted message waits behind sent
    // ones, so the focus itself tells when the loop has dealt with it.
    PostMessageW(hFocus ? hFocus : hDlg, WM_SYSCHAR, letter, 1 << 29);
    WaitFocusChange(call, hFocus);
}

void WaitFocusChange(const UiCall &call, HWND hFrom) {
    for (int i = 0; i < 100 && call.Focus() == hFrom; ++i) Sleep(10);
}

void Type(HWND hControl, const std::wstring &text) {
    for (wchar_t ch : text)
        SendMessageTimeoutW(hControl, WM_CHAR, ch, 1, SMTO_BLOCK, 5000, nullptr);
}

void Dismiss(HWND hBox, int id) {
    PostMessageW(hBox, WM_COMMAND, id, 0);
    // Waits up to 5 seconds. Otherwise the next search could find the old box again.
    for (int i = 0; i < 500 && IsWindow(hBox) && IsWindowVisible(hBox); ++i) Sleep(10);
}

static BOOL CALLBACK FindText(HWND hWnd, LPARAM lParam) {
    wchar_t cls[64] = {};
    GetClassNameW(hWnd, cls, 64);
    // The icon of a message box is a Static control too. Its kind is a value in the low style
    // bits, so they are masked out before comparing.
    if (lstrcmpiW(cls, L"Static") == 0 &&
        (GetWindowLongW(hWnd, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) {
        std::wstring text = WindowText(hWnd);
        if (!text.empty()) {
            *reinterpret_cast<std::wstring *>(lParam) = text;
            return FALSE;
        }
    }
    return TRUE;
}

std::wstring MessageText(HWND hBox) {
    std::wstring text;
    if (hBox) EnumChildWindows(hBox, FindText, reinterpret_cast<LPARAM>(&text));
    return text;
}

// ------------------------------------------------------------ an import of the module

ImportPatch::ImportPatch(const char *pFunction, void *pReplacement) {
    // Finds the import by address, not by name: in a loaded module the slots hold resolved
    // addresses, so the one equal to winspool's export is replaced. Each early return leaves
    // ppSlot_ null, and Applied() is false.
    auto *pBase = reinterpret_cast<BYTE *>(UiModule());
    HMODULE hWinspool = GetModuleHandleW(L"winspool.drv");
    void *pTarget =
        hWinspool ? reinterpret_cast<void *>(GetProcAddress(hWinspool, pFunction)) : nullptr;
    if (!pBase || !pTarget) return;
    auto *pDos = reinterpret_cast<IMAGE_DOS_HEADER *>(pBase);
    auto *pNt = reinterpret_cast<IMAGE_NT_HEADERS *>(pBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir =
        pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto *pImport = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(pBase + dir.VirtualAddress);
    // The descriptors end with one whose Name is 0, and each slot list ends with a null.
    for (; pImport->Name; ++pImport) {
        auto **ppSlot = reinterpret_cast<void **>(pBase + pImport->FirstThunk);
        for (; *ppSlot; ++ppSlot) {
            if (*ppSlot != pTarget) continue;
            DWORD old = 0;
            // The page with the slots may be read-only, so it is made writable for the exchange
            // and then given its old protection back.
            if (!VirtualProtect(ppSlot, sizeof(void *), PAGE_READWRITE, &old)) return;
            pOriginal_ = *ppSlot;
            *ppSlot = pReplacement;
            VirtualProtect(ppSlot, sizeof(void *), old, &old);
            ppSlot_ = ppSlot;
            return;
        }
    }
}

ImportPatch::~ImportPatch() {
    // Nothing was replaced, so there is nothing to restore.
    if (!ppSlot_) return;
    DWORD old = 0;
    VirtualProtect(ppSlot_, sizeof(void *), PAGE_READWRITE, &old);
    *ppSlot_ = pOriginal_;
    VirtualProtect(ppSlot_, sizeof(void *), old, &old);
}

// ------------------------------------------------------------ the run's language

bool RunIsChinese() {
    // If the variable is unset the buffer stays empty, and the run counts as English.
    char lang[16] = {};
    GetEnvironmentVariableA("QV_UI_LANG", lang, sizeof lang);
    return lstrcmpA(lang, "zh") == 0;
}

const Texts &Expected() {
    static const Texts english{
        L"Configure Port",
        L"&Port:",
        L"&Transmission retry timeout:",
        L"seconds",
        L"From 1 to 999999 seconds.",
        L"OK",
        L"Cancel",
        L"Add Port",
        L"This monitor serves one port, KZPORT.",
        L"&Port name:",
        L"Delete Port",
        L"Delete the port KZPORT? Printers that use it cannot print until the port is added again "
        L"or the print spooler restarts (the monitor makes the port again whenever it starts).",
        L"Enter the transmission retry timeout in seconds.",
        L"The transmission retry timeout must be a whole number of seconds, in digits only.",
        L"The transmission retry timeout must be from 1 to 999999 seconds.",
        L"Enter the name of the port to add.",
        L"Administrator rights are needed to change the print server's ports. Nothing was changed.",
        L"The port KZPORT already exists.",
        L"This monitor serves only the port KZPORT; FAXPORT2 cannot be added.",
        L"The port KZPORT is in use: a document is printing on it or a program has it open. Try "
        L"again when the port is free.",
        L"This monitor serves only the port KZPORT; %s cannot be added.",
    };
    static const Texts chinese{
        L"配置端口",
        L"端口(&P)：",
        L"传输重试超时(&T)：",
        L"秒",
        L"范围：1 到 999999 秒。",
        L"确定",
        L"取消",
        L"添加端口",
        L"此监视器只提供一个端口：KZPORT。",
        L"端口名称(&P)：",
        L"删除端口",
        L"要删除端口 KZPORT "
        L"吗？在重新添加该端口或打印后台处理程序重新启动之前，使用它的打印机将无法打印（监视器每次"
        L"启动时都会重新创建该端口）。",
        L"请输入传输重试超时（秒）。",
        L"传输重试超时必须是以秒为单位的整数，只能包含数字。",
        L"传输重试超时必须在 1 到 999999 秒之间。",
        L"请输入要添加的端口名称。",
        L"更改打印服务器的端口需要管理员权限。未做任何更改。",
        L"端口 KZPORT 已存在。",
        L"此监视器只提供端口 KZPORT，无法添加 FAXPORT2。",
        L"端口 KZPORT 正在使用中：正在通过它打印文档，或有程序打开了它。请在端口空闲时重试。",
        L"此监视器只提供端口 KZPORT，无法添加 %s。",
    };
    return RunIsChinese() ? chinese : english;
}

}  // namespace qvui
