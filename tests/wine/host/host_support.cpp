/*
 * Lets the suite's checks drive the monitor DLL inside their own process and look at what it
 * leaves behind: debug texts, recorded spooler calls, files, win.ini entries and the output of
 * child programs. The trace functions share one listener, which InstallTraceCapture() must have
 * started; they sync with it first, so that a check sees the texts sent before it. Run() holds a
 * TraceCapturePause while its child runs, which leaves the debug output free for a listener in the
 * child. A MonitorSession calls the DLL through the function table it got at its start, so
 * sessions must end before UnloadMonitor().
 */
#include "host_support.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "child_output.h"
#include "trace_listener.h"

namespace qvhost {

// ------------------------------------------------------------ traces

namespace {
// The listener is made at first use and never deleted, so no destructor has to wait for its thread
// while the process exits.
qvwin::TraceListener &Listener() {
    static qvwin::TraceListener *listener = new qvwin::TraceListener;
    return *listener;
}
}  // namespace

// May be called again while the listener runs: Start() then returns true at once.
bool InstallTraceCapture() {
    DWORD dwError = 0;
    if (Listener().Start(&dwError)) return true;
    std::fprintf(stderr, "no debug-output listener: error %lu\n",
                 static_cast<unsigned long>(dwError));
    return false;
}

// Pauses nest, and come from several threads at once (commands run side by
// side): the outermost one stops and restarts the listener, under a lock so
// that it never runs half-stopped while a child sends.
static int cPauses;
static std::mutex pauseLock;
// With two overlapping pauses the count goes 0, 1, 2, 1, 0: the first step stops the listener and
// the last one restarts it. Stop() runs under the lock, so a second pause cannot return, and its
// child cannot start, before the listener has ended.
TraceCapturePause::TraceCapturePause() {
    std::lock_guard<std::mutex> hold(pauseLock);
    if (cPauses++ == 0) Listener().Stop();
}
// The restart does not depend on whether capture ran before the pause. Texts kept from before it
// are still there.
TraceCapturePause::~TraceCapturePause() {
    std::lock_guard<std::mutex> hold(pauseLock);
    if (--cPauses == 0) InstallTraceCapture();
}

// Gives all texts since the last ClearTraces() and removes none. During a pause Sync() returns
// false at once, and the texts kept so far are returned.
std::vector<std::string> Traces() {
    Listener().Sync();
    std::vector<std::string> lines;
    for (const std::wstring &text : Listener().Texts()) lines.push_back(Utf8(text));
    return lines;
}

// Without the sync, a text sent earlier but not yet taken would turn up after the clearing.
void ClearTraces() {
    Listener().Sync();
    Listener().Take();
}

bool HasTrace(const std::string &text) { return CountTrace(text) > 0; }

// Counts whole texts only, so a line end that the monitor sent must be part of the argument;
// HasTraceContaining() matches a part.
int CountTrace(const std::string &text) {
    auto t = Traces();
    return static_cast<int>(std::count(t.begin(), t.end(), text));
}

bool HasTraceContaining(const std::string &part) {
    for (const auto &t : Traces())
        if (t.find(part) != std::string::npos) return true;
    return false;
}

// ------------------------------------------------------------ the monitor

std::wstring SuiteDir() { return qvwin::ProgramFolder(); }

static HMODULE hMonitorModule;

// The full path keeps the loader from finding another qvmon.dll on its search path. A failed load
// leaves the handle null, so the next call tries again.
HMODULE Monitor() {
    if (!hMonitorModule) hMonitorModule = LoadLibraryW((SuiteDir() + L"\\qvmon.dll").c_str());
    return hMonitorModule;
}

void UnloadMonitor() {
    if (!hMonitorModule) return;
    // Each FreeLibrary drops one reference, and the DLL goes only with the last: after three loads
    // the loop runs three times. GetModuleHandleW adds no reference of its own, and the limit of
    // 16 ends the loop if the module stays.
    for (int i = 0; i < 16 && GetModuleHandleW(L"qvmon.dll"); ++i) FreeLibrary(hMonitorModule);
    hMonitorModule = nullptr;
}

// Null when the DLL does not load or lacks the export. The step through void * avoids the warning
// compilers give for a cast between unlike function types.
InitializeFn Initialize() {
    HMODULE h = Monitor();
    return h ? reinterpret_cast<InitializeFn>(
                   reinterpret_cast<void *>(GetProcAddress(h, "InitializePrintMonitor2")))
             : nullptr;
}

MonitorSession::MonitorSession() {
    init.cbSize = sizeof(init);
    init.bLocal = TRUE;
    InitializeFn pfn = Initialize();
    // Without the entry point table is not assigned, which is why OpenPort, OpenXcv and the
    // destructor test it before use.
    if (pfn) table = pfn(&init, &hMonitor);
}

MonitorSession::~MonitorSession() {
    if (table && table->pfnShutdown) table->pfnShutdown(hMonitor);
}

HANDLE MonitorSession::OpenPort(const wchar_t *pName) {
    HANDLE h = nullptr;
    if (!table || !table->pfnOpenPort) return nullptr;
    // The monitor's function takes a writable string, so it gets a copy.
    std::wstring name = pName;
    return table->pfnOpenPort(hMonitor, name.data(), &h) ? h : nullptr;
}

HANDLE MonitorSession::OpenXcv(const wchar_t *pObject, ACCESS_MASK access) {
    HANDLE h = nullptr;
    if (!table || !table->pfnXcvOpenPort) return nullptr;
    return table->pfnXcvOpenPort(hMonitor, pObject, access, &h) ? h : nullptr;
}

// Needs a handle from OpenXcv(), since table is not tested here. The result is the monitor's own
// status, with no spooler call in between.
DWORD MonitorSession::Xcv(HANDLE hXcv, const wchar_t *pCommand, const void *pIn, DWORD cbIn,
                          void *pOut, DWORD cbOut, DWORD *pcbNeeded) {
    DWORD dwNeeded = 0xFFFFFFFF;
    DWORD r =
        table->pfnXcvDataPort(hXcv, pCommand, static_cast<PBYTE>(const_cast<void *>(pIn)), cbIn,
                              static_cast<PBYTE>(pOut), cbOut, pcbNeeded ? pcbNeeded : &dwNeeded);
    return r;
}

// ------------------------------------------------------------ the stand-in spooler

std::vector<std::wstring> StubCalls() {
    // The first call only asks for the length, which leaves out the terminator; the extra
    // character makes room for it and resize() drops it again.
    DWORD cch = StubCallRecord(nullptr, 0);
    std::wstring record(cch + 1, L'\0');
    StubCallRecord(record.data(), cch + 1);
    record.resize(cch);
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < record.size()) {
        // "a\nb\n" gives "a" and "b": after "b" start is 4, the record's size, so the last newline
        // adds no empty line.
        size_t end = record.find(L'\n', start);
        if (end == std::wstring::npos) end = record.size();
        lines.push_back(record.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// ------------------------------------------------------------ files and profile

std::wstring PublicDocuments() {
    wchar_t path[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_DOCUMENTS, TRUE);
    std::wstring s = path;
    if (s.empty() || s.back() != L'\\') s += L'\\';
    return s;
}

std::wstring WinIniPath() {
    wchar_t dir[MAX_PATH] = {};
    GetWindowsDirectoryW(dir, MAX_PATH);
    return std::wstring(dir) + L"\\win.ini";
}

// Also true for a folder.
bool FileExists(const std::wstring &path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ReadFileBytes(const std::wstring &path, std::string *pData) {
    // Sharing for writing allows reading a file that another process still holds open to write.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // Cleared only once the file is open, so a failed open leaves *pData as it was.
    pData->clear();
    char buf[65536];
    DWORD cb = 0;
    while (ReadFile(h, buf, sizeof buf, &cb, nullptr) && cb) pData->append(buf, cb);
    CloseHandle(h);
    return true;
}

bool WriteFileBytes(const std::wstring &path, const std::string &data) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD cb = 0;
    BOOL ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &cb, nullptr);
    CloseHandle(h);
    // A short write counts as a failure too.
    return ok && cb == data.size();
}

std::string ReadTextAsUtf8(const std::wstring &path) {
    std::string bytes;
    if (!ReadFileBytes(path, &bytes)) return {};
    // The bytes FF FE mark UTF-16 text, and anything else is read in the ANSI code page. A marked
    // file of 10 bytes gives (10 - 2) / 2 = 4 characters.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::wstring w(reinterpret_cast<const wchar_t *>(bytes.data() + 2), (bytes.size() - 2) / 2);
        return Utf8(w);
    }
    return Utf8(qvwin::FromCodePage(CP_ACP, bytes.data(), bytes.size()));
}

std::wstring Profile(const wchar_t *pSection, const wchar_t *pKey, const wchar_t *pDefault) {
    wchar_t buf[1024] = {};
    GetProfileStringW(pSection, pKey, pDefault, buf, 1024);
    return buf;
}

// Pass a full path: Windows looks for a bare file name in its own folder. The buffer holds 1023
// characters and the terminator, and a longer value is cut.
std::wstring PrivateProfile(const std::wstring &file, const wchar_t *pSection, const wchar_t *pKey,
                            const wchar_t *pDefault) {
    wchar_t buf[1024] = {};
    GetPrivateProfileStringW(pSection, pKey, pDefault, buf, 1024, file.c_str());
    return buf;
}

void DeleteProfileSection(const wchar_t *pSection) {
    // A null key removes the whole section.
    WriteProfileStringW(pSection, nullptr, nullptr);
}

// ------------------------------------------------------------ processes

std::wstring Quote(const std::wstring &s) { return L"\"" + s + L"\""; }

static bool StartsWithNoCase(const std::wstring &s, const std::wstring &prefix) {
    return s.size() >= prefix.size() &&
           lstrcmpiW(s.substr(0, prefix.size()).c_str(), prefix.c_str()) == 0;
}

static std::wstring EnvironmentBlock(const std::vector<std::wstring> &overrides) {
    std::vector<std::wstring> vars;
    wchar_t *pEnv = GetEnvironmentStringsW();
    for (const wchar_t *p = pEnv; *p; p += lstrlenW(p) + 1) vars.emplace_back(p);
    FreeEnvironmentStringsW(pEnv);
    for (const auto &o : overrides) {
        // The name keeps its "=", so an override of PATH does not also remove PATHEXT. Each
        // override needs an "=": without one the name would be empty and match every variable.
        std::wstring name = o.substr(0, o.find(L'=') + 1);
        vars.erase(std::remove_if(vars.begin(), vars.end(),
                                  [&](const std::wstring &v) { return StartsWithNoCase(v, name); }),
                   vars.end());
        vars.push_back(o);
    }
    std::wstring block;
    for (const auto &v : vars) {
        block += v;
        block += L'\0';
    }
    // A second null after the last variable's own ends the block.
    block += L'\0';
    return block;
}

// Handles are inherited only when hOutput is given; it then takes both output streams and must be
// inheritable itself.
static bool Launch(const std::wstring &commandLine, const std::vector<std::wstring> &overrides,
                   HANDLE hOutput, PROCESS_INFORMATION *pPi) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (hOutput) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = hOutput;
        si.hStdError = hOutput;
    }
    // CreateProcessW may write into its command line, so it gets a copy.
    std::wstring cmd = commandLine;
    std::wstring env = EnvironmentBlock(overrides);
    return CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, hOutput != nullptr,
                          CREATE_UNICODE_ENVIRONMENT, env.data(), SuiteDir().c_str(), &si,
                          pPi) != FALSE;
}

// Capture goes on while this child runs, so a child that listens itself needs a TraceCapturePause
// around it. The process handle stays open until WaitExit() closes it.
Child Start(const std::wstring &commandLine, const std::vector<std::wstring> &overrides) {
    PROCESS_INFORMATION pi{};
    Child child;
    if (!Launch(commandLine, overrides, nullptr, &pi)) return child;
    CloseHandle(pi.hThread);
    child.hProcess = pi.hProcess;
    child.dwProcessId = pi.dwProcessId;
    return child;
}

// The handle is closed and cleared on both paths, so a second call returns false. After a timeout
// *pExitCode is not written.
bool WaitExit(Child &child, DWORD timeoutMs, DWORD *pExitCode) {
    if (!child.hProcess) return false;
    if (WaitForSingleObject(child.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 255);
        // TerminateProcess does not wait for the end; this gives the child up to 5 s to be gone.
        WaitForSingleObject(child.hProcess, 5000);
        CloseHandle(child.hProcess);
        child.hProcess = nullptr;
        return false;
    }
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    if (pExitCode) *pExitCode = code;
    CloseHandle(child.hProcess);
    child.hProcess = nullptr;
    return true;
}

int Run(const std::wstring &commandLine, std::string *pOutput,
        const std::vector<std::wstring> &overrides, DWORD timeoutMs) {
    // The child may listen to the debugger output itself (the spooler
    // client's print, a check in a process of its own); the host traces
    // nothing while it waits.
    TraceCapturePause pause;
    return qvwin::RunWithOutput(
        [&](HANDLE hOutput, PROCESS_INFORMATION *pPi) {
            return Launch(commandLine, overrides, hOutput, pPi);
        },
        pOutput, timeoutMs);
}

}  // namespace qvhost
