// Shared helpers of the UI host program: qvmui.dll as the system has it
// installed, its dialogs run on a thread of their own with a parent window,
// the windows they show found and worked as a user would, the monitor's
// answers read back through the system's spooler, and the texts the dialogs
// must show in the run's language.
#pragma once

#include <windows.h>
#include <winspool.h>
#include <winsplp.h>

#include <functional>
#include <string>

#include "protocol.h"
#include "wintext.h"

namespace qvui {

extern const wchar_t kMonitorName[];  // the name the monitor is registered under
extern const wchar_t kPortName[];

using qvwin::Utf8;
using qvwin::Wide;
inline std::wstring HostDir() { return qvwin::ProgramFolder(); }  // without trailing '\'

// ------------------------------------------------------------ the module
// qvmui.dll from the system folder, where qvmonctl installed it.
HMODULE UiModule();
const MONITORUI *UiTable();

// Runs a program to its end (at most timeoutMs); its exit code, or -1, and
// its standard output and error in *pOutput.
int RunProgram(const std::wstring &commandLine, std::string *pOutput, DWORD timeoutMs = 60000);

// ------------------------------------------------------------ the monitor through the spooler
// A transceive handle on the monitor that the host keeps open for the whole
// run, as a spooler that keeps its monitors loaded: under Wine the monitor
// lives only while a handle refers to it.
HANDLE MonitorXcv();
// "GetTransmissionRetryTimeout" and "PortExists" (1 or 0); 0xFFFFFFFF on failure.
DWORD RetryTimeout();
DWORD PortExists(const wchar_t *pName = QV_WIDE(QV_PORT_NAME));
std::wstring Profile(const wchar_t *pSection, const wchar_t *pKey);  // "<missing>" when absent

// ------------------------------------------------------------ dialogs on their own thread
// Calls fn with a parent window that the calling thread creates, on a thread
// of its own, as printer settings would call the module; fn's result and
// last error are kept. The destructor closes what is still open.
class UiCall {
public:
    // The parent window's rectangle on the screen; by default one that lies
    // off the screen's middle, so that a dialog centred on the screen is not
    // centred on it.
    explicit UiCall(std::function<BOOL(HWND hParent)> fn, RECT rcParent = {40, 30, 600, 430});
    ~UiCall();
    UiCall(const UiCall &) = delete;
    UiCall &operator=(const UiCall &) = delete;

    HWND Parent() const { return hParent_; }
    // The window of the call's thread that has the keyboard focus.
    HWND Focus() const;
    // The visible dialog of this thread owned by hOwner (the parent by
    // default), waiting up to timeoutMs; NULL when none came.
    HWND Dialog(HWND hOwner = nullptr, DWORD timeoutMs = 10000);
    // The message box (or question) that hOwner shows: its text, after it
    // was answered with the button id and is gone.
    std::wstring Answer(HWND hOwner, int id = IDOK);
    // True when the call returned within timeoutMs; then result and error.
    bool Finished(DWORD timeoutMs = 10000);
    BOOL Result() const { return bResult_; }
    DWORD Error() const { return dwError_; }
    bool ParentEnabledAfter() const { return bParentEnabledAfter_; }

private:
    static DWORD WINAPI Thread(void *pThis);
    std::function<BOOL(HWND)> fn_;
    HANDLE hThread_ = nullptr;
    DWORD dwThreadId_ = 0;
    HANDLE hReady_ = nullptr;
    RECT rcParent_{};
    HWND hParent_ = nullptr;
    BOOL bResult_ = FALSE;
    DWORD dwError_ = 0;
    bool bParentEnabledAfter_ = false;
};

std::wstring WindowText(HWND hWnd);
std::wstring ItemText(HWND hDlg, int id);
void SetItemText(HWND hDlg, int id, const std::wstring &text);
void Press(HWND hDlg, int id);  // the button's click, as the dialog receives it
// Alt and a letter, as the dialog's message loop receives them where the
// focus is; returns once the focus has moved, or after a second.
void AccessKey(const UiCall &call, HWND hDlg, wchar_t letter);
// Waits (up to a second) until the focus is no longer on hFrom.
void WaitFocusChange(const UiCall &call, HWND hFrom);
// Characters typed into a control, one WM_CHAR each.
void Type(HWND hControl, const std::wstring &text);
// Answers a message box with the button id and waits until it is gone.
void Dismiss(HWND hBox, int id);
// The text of a message box: its static text that is not an icon.
std::wstring MessageText(HWND hBox);

// ------------------------------------------------------------ an import of the module
// Replaces qvmui.dll's import of one winspool function while it lives.
class ImportPatch {
public:
    ImportPatch(const char *pFunction, void *pReplacement);
    ~ImportPatch();
    bool Applied() const { return ppSlot_ != nullptr; }
    void *Original() const { return pOriginal_; }

private:
    void **ppSlot_ = nullptr;
    void *pOriginal_ = nullptr;
};

// ------------------------------------------------------------ the run's language
// What the dialogs must show: the run's language comes from QV_UI_LANG ("en"
// or "zh"), and the system's UI language must agree with it.
struct Texts {
    std::wstring configureCaption, portLabel, timeoutLabel, seconds, hint, ok, cancel;
    std::wstring addCaption, addPrompt, newPortLabel, deleteCaption;
    std::wstring deleteConfirmKzport;
    std::wstring timeoutEmpty, timeoutNotNumber, timeoutOutOfRange, portNameEmpty;
    std::wstring accessDenied, kzportExists, faxport2Refused, kzportBusy;
    std::wstring refusedFormat;  // the refusal of another name, its %s the name as echoed
};
const Texts &Expected();
bool RunIsChinese();

}  // namespace qvui
