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

// Keeps one Shell record behind a mutex and serves two sides from it: the Win32 calls read and
// change it, while the qvplat controls set it up and inspect it. A call that runs a callback (a
// window handler, the launcher, the idle step) first copies it out under the lock and then runs it
// unlocked, so the callback can call back into these functions. Event, process and thread handles
// are made with NewHandle, but window handles are plain numbers that key the record's own map. The
// reset hook puts the scripted state back to its defaults.
const char16_t kDefaultCommonDocuments[] = u"C:\\users\\Public\\Documents";

// Shared between the event table and every handle opened on it. A handle opened before a reset
// therefore still has a valid event, but setting it no longer shows under the name.
struct NamedEvent {
    bool set = false;
};

struct Window {
    std::u16string className;
    std::u16string title;
    qvplat::WindowProc proc;
    std::vector<qvplat::Message> messages;
    // Matters to SendMessageTimeoutW alone; a plain SendMessageW still runs the handler of a hung
    // window.
    bool hung = false;
};

struct Shell {
    std::mutex lock;
    bool fixedClock = false;
    // Meaningful while fixedClock is true; turning the fixed clock off leaves the old value here
    // unread.
    SYSTEMTIME clock{};
    std::map<std::u16string, std::shared_ptr<NamedEvent>> events;
    std::map<uintptr_t, Window> windows;  // in creation order of their handles
    // Not put back by a reset, so a window handle kept from before one cannot match a window
    // created after it.
    uintptr_t nextWindow = 0x10000;
    qvplat::Launcher launcher;
    // What WaitForInputIdle returns; WAIT_FAILED here also makes it set an error.
    DWORD waitResult = 0;
    std::function<void()> onIdle;
    std::vector<qvplat::Launch> launches;
    DWORD nextProcessId = 0x400;
    std::u16string commonDocuments = kDefaultCommonDocuments;
};

// Restores the scripted state but leaves the window and process counters running, so numbers
// handed out earlier are not given out again.
ResetHook resetHook([] {
    Locked<Shell> s;
    s->fixedClock = false;
    s->events.clear();
    s->windows.clear();
    s->launcher = nullptr;
    s->waitResult = 0;
    s->onIdle = nullptr;
    s->launches.clear();
    s->commonDocuments = kDefaultCommonDocuments;
});

// Each OpenEventW call wraps the event in a new object of this type, so several handles can lead
// to one flag.
struct EventObject : KernelObject {
    std::shared_ptr<NamedEvent> event;
    explicit EventObject(std::shared_ptr<NamedEvent> e) : event(std::move(e)) {}
    const char *Kind() const override { return "event"; }
};

// Carries no state, since no real process is started here; its kind is what lets WaitForInputIdle
// tell a process handle from others.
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
        Locked<Shell> s;
        // A clock set by a test stands still: each call returns the same time until SetClock or
        // UseRealClock is called.
        if (s->fixedClock) {
            *lpSystemTime = s->clock;
            return;
        }
    }
    struct timeval tv;
    // gettimeofday rather than time(), because the milliseconds come from its microsecond part.
    gettimeofday(&tv, nullptr);
    time_t now = tv.tv_sec;
    struct tm local;
    localtime_r(&now, &local);
    // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    lpSystemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    lpSystemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    lpSystemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    lpSystemTime->wDay = static_cast<WORD>(local.tm_mday);
    lpSystemTime->wHour = static_cast<WORD>(local.tm_hour);
    lpSystemTime->wMinute = static_cast<WORD>(local.tm_min);
    // struct tm allows 60 for a leap second, which is held at 59 to stay in the range of
    // SYSTEMTIME.
    lpSystemTime->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    // Whole milliseconds, rounded down: 999999 microseconds give 999, never 1000.
    lpSystemTime->wMilliseconds = static_cast<WORD>(tv.tv_usec / 1000);
}

void qvplat::SetClock(const SYSTEMTIME &st) {
    Locked<Shell> s;
    s->fixedClock = true;
    s->clock = st;
}

void qvplat::UseRealClock() {
    Locked<Shell> s;
    s->fixedClock = false;
}

// ---------------------------------------------------------------- named events
HANDLE OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName) {
    (void)dwDesiredAccess;
    (void)bInheritHandle;
    // Taken out as a shared pointer so that the event outlives the lock, even if a reset empties
    // the table before the handle is made.
    std::shared_ptr<NamedEvent> event;
    {
        Locked<Shell> s;
        // The null check has to come before the lookup, which builds a string from the name.
        if (lpName) {
            auto it = s->events.find(lpName);
            if (it != s->events.end()) event = it->second;
        }
    }
    if (!lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Opening never creates an event; the listener's side must have called CreateNamedEvent first.
    if (!event) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return NewHandle(std::make_shared<EventObject>(event));
}

BOOL SetEvent(HANDLE hEvent) {
    // The handle is resolved before the shell lock is taken, and an invalid one leaves every event
    // as it was.
    auto object = Lookup<EventObject>(hEvent, "event");
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The flag is written under the same lock that NamedEventIsSet and ResetNamedEvent hold when
    // they touch it.
    Locked<Shell> s;
    object->event->set = true;
    return TRUE;
}

void qvplat::CreateNamedEvent(const std::u16string &name) {
    Locked<Shell> s;
    // An existing event is kept with its state: creating a name twice neither clears a set flag
    // nor cuts off handles already open on it.
    if (!s->events.count(name)) s->events[name] = std::make_shared<NamedEvent>();
}

bool qvplat::NamedEventIsSet(const std::u16string &name) {
    Locked<Shell> s;
    auto it = s->events.find(name);
    // An unknown name reads as not set, so a caller cannot tell it from an event that exists and
    // is clear.
    return it != s->events.end() && it->second->set;
}

void qvplat::ResetNamedEvent(const std::u16string &name) {
    Locked<Shell> s;
    auto it = s->events.find(name);
    if (it != s->events.end()) it->second->set = false;
}

// ---------------------------------------------------------------- windows
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
    Locked<Shell> s;
    // A null class or title matches any window. The map runs in ascending handle order, so of
    // several matches the oldest window is returned.
    for (const auto &entry : s->windows) {
        if (lpClassName && !EqualNoCase(entry.second.className, lpClassName)) continue;
        if (lpWindowName && !EqualNoCase(entry.second.title, lpWindowName)) continue;
        return reinterpret_cast<HWND>(entry.first);
    }
    return nullptr;
}

namespace {

// Delivers a message to a window: it is recorded, and its handler runs unless
// the call may not wait for a hung window. FALSE when it was not delivered.
BOOL Deliver(HWND hWnd, qvplat::Message message, LPARAM lParam, bool mayTimeOut, LRESULT *result) {
    *result = 0;
    // The sender's structure is valid just for the duration of the call, so its bytes are copied
    // into the message, where MessagesSentTo can still show them later. Other messages keep no
    // trace of lParam.
    if (message.uMsg == WM_COPYDATA && lParam) {
        const COPYDATASTRUCT *pcds = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
        message.dwData = pcds->dwData;
        message.cbData = pcds->cbData;
        const unsigned char *p = static_cast<const unsigned char *>(pcds->lpData);
        if (p) message.data.assign(p, p + pcds->cbData);
    }
    qvplat::WindowProc proc;
    {
        Locked<Shell> s;
        auto it = s->windows.find(reinterpret_cast<uintptr_t>(hWnd));
        if (it == s->windows.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Recorded before the hung check, so a message that then times out still appears in
        // MessagesSentTo.
        it->second.messages.push_back(message);
        if (mayTimeOut && it->second.hung) {
            SetLastError(ERROR_TIMEOUT);
            return FALSE;
        }
        // A copy of the handler, so it can still run if the window is destroyed once the lock is
        // released.
        proc = it->second.proc;
    }
    // The handler runs without the lock: it may create or find windows.
    if (proc) *result = proc(message);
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
    message.timeoutCall = true;
    message.fuFlags = fuFlags;
    message.uTimeout = uTimeout;
    LRESULT result;
    // A return of 0 means not delivered, and lpdwResult is then left untouched; the handler's own
    // result, which may itself be 0, goes out through lpdwResult.
    if (!Deliver(hWnd, message, lParam, true, &result)) return 0;
    if (lpdwResult) *lpdwResult = static_cast<DWORD_PTR>(result);
    return 1;
}

HWND qvplat::CreateWindowFor(const std::u16string &className, const std::u16string &title,
                             WindowProc proc) {
    Locked<Shell> s;
    uintptr_t value = s->nextWindow;
    // Handles go up in steps of 16: 0x10000, 0x10010, 0x10020.
    s->nextWindow += 16;
    s->windows[value] = Window{className, title, std::move(proc), {}};
    return reinterpret_cast<HWND>(value);
}

void qvplat::HangWindow(HWND hWnd, bool hung) {
    Locked<Shell> s;
    auto it = s->windows.find(reinterpret_cast<uintptr_t>(hWnd));
    if (it != s->windows.end()) it->second.hung = hung;
}

void qvplat::DestroyWindowFor(HWND hWnd) {
    Locked<Shell> s;
    // The recorded messages go with the window, so read MessagesSentTo before destroying it.
    s->windows.erase(reinterpret_cast<uintptr_t>(hWnd));
}

std::vector<qvplat::Message> qvplat::MessagesSentTo(HWND hWnd) {
    Locked<Shell> s;
    auto it = s->windows.find(reinterpret_cast<uintptr_t>(hWnd));
    if (it == s->windows.end()) return {};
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
    // The command line wins when both are given; the application name is recorded when it stands
    // alone.
    qvplat::Launch launch{lpCommandLine ? lpCommandLine : lpApplicationName, lpStartupInfo->dwFlags,
                          lpStartupInfo->wShowWindow, bInheritHandles};
    qvplat::Launcher launcher;
    DWORD processId;
    {
        Locked<Shell> s;
        // Recorded before the launcher decides, so Launches also lists attempts that fail.
        s->launches.push_back(launch);
        launcher = s->launcher;
        processId = s->nextProcessId;
        // The id is used up even when the launch fails. Steps of 4 leave room for the thread id,
        // which is the process id plus 1: 0x400 and 0x401, then 0x404 and 0x405.
        s->nextProcessId += 4;
    }
    DWORD error = ERROR_FILE_NOT_FOUND;
    // Without a launcher every start fails as file not found. A launcher that refuses may put its
    // own error in place of that default; if it stores 0, the default is used, so a failure never
    // reports success as its error.
    if (!launcher || !launcher(launch, &error)) {
        SetLastError(error ? error : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    lpProcessInformation->hProcess = NewHandle(std::make_shared<ProcessObject>());
    lpProcessInformation->hThread = NewHandle(std::make_shared<ThreadObject>());
    lpProcessInformation->dwProcessId = processId;
    lpProcessInformation->dwThreadId = processId + 1;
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
        Locked<Shell> s;
        // Both values are copied before the callback runs, so a SetLauncher call made inside it
        // affects the next wait, not this one.
        waitResult = s->waitResult;
        onIdle = s->onIdle;
    }
    // What the started process does while the caller waits, such as making
    // its window.
    if (onIdle) onIdle();
    if (waitResult == WAIT_FAILED) SetLastError(ERROR_ACCESS_DENIED);
    return waitResult;
}

// Replaces all three settings together: a call that passes no idle step drops the earlier one.
void qvplat::SetLauncher(Launcher launcher, DWORD waitResult, std::function<void()> onIdle) {
    Locked<Shell> s;
    s->launcher = std::move(launcher);
    s->waitResult = waitResult;
    s->onIdle = std::move(onIdle);
}

std::vector<qvplat::Launch> qvplat::Launches() {
    Locked<Shell> s;
    return s->launches;
}

// ---------------------------------------------------------------- common documents
BOOL SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate) {
    (void)hwnd;
    if (qvplat::detail::PlannedFailure(qvplat::Call::CommonDocuments)) return FALSE;
    std::u16string path;
    {
        Locked<Shell> s;
        // The mask drops flag bits above the low byte, so the folder number is recognised with or
        // without them.
        if ((csidl & 0xFF) != CSIDL_COMMON_DOCUMENTS || !pszPath) return FALSE;
        path = s->commonDocuments;
    }
    // The caller's buffer is taken to hold MAX_PATH characters, terminator included, so with 260
    // the longest path that passes has 259.
    if (path.size() >= MAX_PATH) return FALSE;
    std::error_code ec;
    std::filesystem::path host(qvplat::HostPath(path));
    // A creation error is not examined here, because the directory test that follows decides the
    // outcome either way.
    if (fCreate) std::filesystem::create_directories(host, ec);
    if (!std::filesystem::is_directory(host, ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::copy(path.begin(), path.end(), pszPath);
    pszPath[path.size()] = 0;
    return TRUE;
}

void qvplat::SetCommonDocuments(const std::u16string &windowsPath) {
    Locked<Shell>()->commonDocuments = windowsPath;
}
