// Shell and user services of the native Win32 surface: the common documents
// folder, local time with a clock tests can set, named events that a listener
// creates, top-level windows with handlers, and processes started through a
// launcher that tests provide.
#include <sys/time.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control.h"
#include "internal.h"
#include "win32.h"

using namespace qvplat::detail;

namespace {

const char16_t kDefaultCommonDocuments[] = u"C:\\users\\Public\\Documents";

bool EqualNoCase(const std::u16string &a, const std::u16string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
        if (x != y) return false;
    }
    return true;
}

struct NamedEvent {
    bool bSet = false;
};

struct Window {
    std::u16string className;
    std::u16string title;
    qvplat::WindowProc proc;
    std::vector<qvplat::Message> messages;
    bool bHung = false;
};

struct Shell {
    std::mutex lock;
    bool bFixedClock = false;
    SYSTEMTIME clock{};
    std::map<std::u16string, std::shared_ptr<NamedEvent>> events;
    std::map<uintptr_t, Window> windows;  // in creation order of their handles
    uintptr_t nextWindow = 0x10000;
    qvplat::Launcher launcher;
    DWORD waitResult = 0;
    std::function<void()> onIdle;
    std::vector<qvplat::Launch> launches;
    DWORD nextProcessId = 0x400;
    std::u16string commonDocuments = kDefaultCommonDocuments;
    bool bFailCommonDocuments = false;
};

// Never destroyed: handles closed during exit still reach it.
Shell &TheShell() {
    static Shell *shell = new Shell;
    return *shell;
}

void ResetShell() {
    Shell &s = TheShell();
    std::lock_guard<std::mutex> guard(s.lock);
    s.bFixedClock = false;
    s.events.clear();
    s.windows.clear();
    s.launcher = nullptr;
    s.waitResult = 0;
    s.onIdle = nullptr;
    s.launches.clear();
    s.commonDocuments = kDefaultCommonDocuments;
    s.bFailCommonDocuments = false;
}
ResetHook resetHook(ResetShell);

struct EventObject : KernelObject {
    std::shared_ptr<NamedEvent> event;
    explicit EventObject(std::shared_ptr<NamedEvent> e) : event(std::move(e)) {}
    const char *Kind() const override { return "event"; }
};

struct ProcessObject : KernelObject {
    const char *Kind() const override { return "process"; }
};

struct ThreadObject : KernelObject {
    const char *Kind() const override { return "thread"; }
};

}  // namespace

// ---------------------------------------------------------------- local time
void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    if (!lpSystemTime) return;
    {
        Shell &s = TheShell();
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.bFixedClock) {
            *lpSystemTime = s.clock;
            return;
        }
    }
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    time_t now = tv.tv_sec;
    struct tm local;
    localtime_r(&now, &local);
    lpSystemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    lpSystemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    lpSystemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    lpSystemTime->wDay = static_cast<WORD>(local.tm_mday);
    lpSystemTime->wHour = static_cast<WORD>(local.tm_hour);
    lpSystemTime->wMinute = static_cast<WORD>(local.tm_min);
    lpSystemTime->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    lpSystemTime->wMilliseconds = static_cast<WORD>(tv.tv_usec / 1000);
}

void qvplat::SetClock(const SYSTEMTIME &st) {
    Shell &s = TheShell();
    std::lock_guard<std::mutex> guard(s.lock);
    s.bFixedClock = true;
    s.clock = st;
}

void qvplat::UseRealClock() {
    Shell &s = TheShell();
    std::lock_guard<std::mutex> guard(s.lock);
    s.bFixedClock = false;
}

// ---------------------------------------------------------------- named events
HANDLE OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName) {
    (void)dwDesiredAccess;
    (void)bInheritHandle;
    std::shared_ptr<NamedEvent> event;
    {
        Shell &s = TheShell();
        std::lock_guard<std::mutex> guard(s.lock);
        if (lpName) {
            auto it = s.events.find(lpName);
            if (it != s.events.end()) event = it->second;
        }
    }
    if (!lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!event) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return NewHandle(std::make_shared<EventObject>(event));
}

BOOL SetEvent(HANDLE hEvent) {
    auto object = Lookup<EventObject>(hEvent, "event");
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Shell &s = TheShell();
    std::lock_guard<std::mutex> guard(s.lock);
    object->event->bSet = true;
    return TRUE;
}

void qvplat::CreateNamedEvent(const std::u16string &name) {
    Shell &s = TheShell();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.events.count(name)) s.events[name] = std::make_shared<NamedEvent>();
}

bool qvplat::NamedEventIsSet(const std::u16string &name) {
    Shell &s = TheShell();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.events.find(name);
    return it != s.events.end() && it->second->bSet;
}

void qvplat::ResetNamedEvent(const std::u16string &name) {
    Shell &s = TheShell();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.events.find(name);
    if (it != s.events.end()) it->second->bSet = false;
}

// ---------------------------------------------------------------- windows
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
    Shell &s = TheShell();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const auto &entry : s.windows) {
        if (lpClassName && !EqualNoCase(entry.second.className, lpClassName)) continue;
        if (lpWindowName && !EqualNoCase(entry.second.title, lpWindowName)) continue;
        return reinterpret_cast<HWND>(entry.first);
    }
    return nullptr;
}

namespace {

// Delivers a message to a window: it is recorded, and its handler runs unless
// the call may not wait for a hung window. FALSE when it was not delivered.
BOOL Deliver(HWND hWnd, qvplat::Message message, LPARAM lParam, bool bMayTimeOut,
             LRESULT *pResult) {
    *pResult = 0;
    if (message.uMsg == WM_COPYDATA && lParam) {
        const COPYDATASTRUCT *pcds = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
        message.dwData = pcds->dwData;
        message.cbData = pcds->cbData;
        const unsigned char *p = static_cast<const unsigned char *>(pcds->lpData);
        if (p) message.data.assign(p, p + pcds->cbData);
    }
    qvplat::WindowProc proc;
    {
        Shell &s = TheShell();
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = s.windows.find(reinterpret_cast<uintptr_t>(hWnd));
        if (it == s.windows.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        it->second.messages.push_back(message);
        if (bMayTimeOut && it->second.bHung) {
            SetLastError(ERROR_TIMEOUT);
            return FALSE;
        }
        proc = it->second.proc;
    }
    // The handler runs without the lock: it may create or find windows.
    if (proc) *pResult = proc(message);
    return TRUE;
}

}  // namespace

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result;
    Deliver(hWnd, qvplat::Message{Msg, wParam, 0, 0, {}}, lParam, false, &result);
    return result;
}

LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                            UINT uTimeout, PDWORD_PTR lpdwResult) {
    qvplat::Message message{Msg, wParam, 0, 0, {}};
    message.bTimeoutCall = true;
    message.fuFlags = fuFlags;
    message.uTimeout = uTimeout;
    LRESULT result;
    if (!Deliver(hWnd, message, lParam, true, &result)) return 0;
    if (lpdwResult) *lpdwResult = static_cast<DWORD_PTR>(result);
    return 1;
}

HWND qvplat::CreateWindowFor(const std::u16string &className, const std::u16string &title,
                             WindowProc proc) {
    Shell &s = TheShell();
    std::lock_guard<std::mutex> guard(s.lock);
    uintptr_t value = s.nextWindow;
    s.nextWindow += 16;
    s.windows[value] = Window{className, title, std::move(proc), {}};
    return reinterpret_cast<HWND>(value);
}

void qvplat::HangWindow(HWND hWnd, bool bHung) {
    Shell &s = TheShell();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.windows.find(reinterpret_cast<uintptr_t>(hWnd));
    if (it != s.windows.end()) it->second.bHung = bHung;
}

void qvplat::DestroyWindowFor(HWND hWnd) {
    Shell &s = TheShell();
    std::lock_guard<std::mutex> guard(s.lock);
    s.windows.erase(reinterpret_cast<uintptr_t>(hWnd));
}

std::vector<qvplat::Message> qvplat::MessagesSentTo(HWND hWnd) {
    Shell &s = TheShell();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.windows.find(reinterpret_cast<uintptr_t>(hWnd));
    if (it == s.windows.end()) return {};
    return it->second.messages;
}

// ---------------------------------------------------------------- processes
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
    (void)lpProcessAttributes;
    (void)lpThreadAttributes;
    (void)dwCreationFlags;
    (void)lpEnvironment;
    (void)lpCurrentDirectory;
    if ((!lpApplicationName && !lpCommandLine) || !lpStartupInfo || !lpProcessInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    qvplat::Launch launch{lpCommandLine ? lpCommandLine : lpApplicationName, lpStartupInfo->dwFlags,
                          lpStartupInfo->wShowWindow, bInheritHandles};
    qvplat::Launcher launcher;
    DWORD dwProcessId;
    {
        Shell &s = TheShell();
        std::lock_guard<std::mutex> guard(s.lock);
        s.launches.push_back(launch);
        launcher = s.launcher;
        dwProcessId = s.nextProcessId;
        s.nextProcessId += 4;
    }
    DWORD dwError = ERROR_FILE_NOT_FOUND;
    if (!launcher || !launcher(launch, &dwError)) {
        SetLastError(dwError ? dwError : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    lpProcessInformation->hProcess = NewHandle(std::make_shared<ProcessObject>());
    lpProcessInformation->hThread = NewHandle(std::make_shared<ThreadObject>());
    lpProcessInformation->dwProcessId = dwProcessId;
    lpProcessInformation->dwThreadId = dwProcessId + 1;
    return TRUE;
}

DWORD WaitForInputIdle(HANDLE hProcess, DWORD dwMilliseconds) {
    (void)dwMilliseconds;
    if (!LookupHandle(hProcess, "process")) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    DWORD waitResult;
    std::function<void()> onIdle;
    {
        Shell &s = TheShell();
        std::lock_guard<std::mutex> guard(s.lock);
        waitResult = s.waitResult;
        onIdle = s.onIdle;
    }
    // What the started process does while the caller waits, such as making
    // its window.
    if (onIdle) onIdle();
    if (waitResult == WAIT_FAILED) SetLastError(ERROR_ACCESS_DENIED);
    return waitResult;
}

void qvplat::SetLauncher(Launcher launcher, DWORD waitResult, std::function<void()> onIdle) {
    Shell &s = TheShell();
    std::lock_guard<std::mutex> guard(s.lock);
    s.launcher = std::move(launcher);
    s.waitResult = waitResult;
    s.onIdle = std::move(onIdle);
}

std::vector<qvplat::Launch> qvplat::Launches() {
    Shell &s = TheShell();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.launches;
}

// ---------------------------------------------------------------- common documents
BOOL SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate) {
    (void)hwnd;
    std::u16string path;
    {
        Shell &s = TheShell();
        std::lock_guard<std::mutex> guard(s.lock);
        if ((csidl & 0xFF) != CSIDL_COMMON_DOCUMENTS || s.bFailCommonDocuments || !pszPath)
            return FALSE;
        path = s.commonDocuments;
    }
    if (path.size() >= MAX_PATH) return FALSE;
    std::error_code ec;
    std::filesystem::path host(MapPath(path));
    if (fCreate) std::filesystem::create_directories(host, ec);
    if (!std::filesystem::is_directory(host, ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::copy(path.begin(), path.end(), pszPath);
    pszPath[path.size()] = 0;
    return TRUE;
}

void qvplat::SetCommonDocuments(const std::u16string &windowsPath, bool bFail) {
    Shell &s = TheShell();
    std::lock_guard<std::mutex> guard(s.lock);
    s.commonDocuments = windowsPath;
    s.bFailCommonDocuments = bFail;
}
