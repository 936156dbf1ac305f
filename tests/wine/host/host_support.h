// Shared helpers of the Wine host program: the monitor DLL and its table, the
// traces taken by a debug-output listener, the stand-in spooler's
// record, files and the profile of the prefix, and helper processes.
#pragma once

#include <windows.h>
#include <winspool.h>
#include <winsplp.h>

#include <string>

#include "protocol.h"
#include <vector>

#include "localmon/localmon.h"
#include "stub_control.h"
#include "wintext.h"

namespace qvhost {

// ------------------------------------------------------------ traces
// Takes the debugger output of this process as a user's tool does: a
// debug-output listener on a thread of its own. Started by main before
// anything loads the monitor; false when another listener runs.
bool InstallTraceCapture();
// Stops the listener for its lifetime, so that a child program can run its
// own (one listener at a time); the traces kept so far stay.
struct TraceCapturePause {
    TraceCapturePause();
    ~TraceCapturePause();
    TraceCapturePause(const TraceCapturePause &) = delete;
    TraceCapturePause &operator=(const TraceCapturePause &) = delete;
};
std::vector<std::string> Traces();  // UTF-8, in order, since the last ClearTraces
void ClearTraces();
bool HasTrace(const std::string &text);            // an exact line
bool HasTraceContaining(const std::string &part);  // a line holding part
int CountTrace(const std::string &text);

// ------------------------------------------------------------ the monitor
std::wstring SuiteDir();  // the folder of this program, without trailing '\'
HMODULE Monitor();        // qvmon.dll from SuiteDir(), loaded on first use
void UnloadMonitor();     // frees it until it is really gone
using InitializeFn = LPMONITOR2(WINAPI *)(PMONITORINIT, PHANDLE);
InitializeFn Initialize();

// One started monitor: InitializePrintMonitor2 with bLocal TRUE, LcmShutdown
// on destruction.
class MonitorSession {
public:
    MonitorSession();
    ~MonitorSession();
    MonitorSession(const MonitorSession &) = delete;
    MonitorSession &operator=(const MonitorSession &) = delete;

    const MONITOR2 *table = nullptr;
    HANDLE hMonitor = nullptr;
    IniLocalMon *Mon() const { return static_cast<IniLocalMon *>(hMonitor); }
    MONITORINIT init{};

    HANDLE OpenPort(const wchar_t *pName = QV_WIDE(QV_PORT_NAME));  // NULL on failure
    HANDLE OpenXcv(const wchar_t *pObject, ACCESS_MASK access);
    DWORD Xcv(HANDLE hXcv, const wchar_t *pCommand, const void *pIn, DWORD cbIn, void *pOut,
              DWORD cbOut, DWORD *pcbNeeded);
};

// ------------------------------------------------------------ the stand-in spooler
std::vector<std::wstring> StubCalls();

// ------------------------------------------------------------ files and profile
std::wstring PublicDocuments();  // with trailing '\'
std::wstring WinIniPath();       // C:\windows\win.ini, as the system names it
bool FileExists(const std::wstring &path);
bool ReadFileBytes(const std::wstring &path, std::string *pData);
bool WriteFileBytes(const std::wstring &path, const std::string &data);
std::string ReadTextAsUtf8(const std::wstring &path);  // ANSI or UTF-16 with BOM
std::wstring Profile(const wchar_t *pSection, const wchar_t *pKey,
                     const wchar_t *pDefault = L"<missing>");
std::wstring PrivateProfile(const std::wstring &file, const wchar_t *pSection, const wchar_t *pKey,
                            const wchar_t *pDefault = L"<missing>");
void DeleteProfileSection(const wchar_t *pSection);

using qvwin::Utf8;
using qvwin::Wide;

// ------------------------------------------------------------ processes
// Starts a program of the suite folder with arguments. overrides replace the
// named environment variables for the child ("NAME=value").
struct Child {
    HANDLE hProcess = nullptr;
    DWORD dwProcessId = 0;
};
Child Start(const std::wstring &commandLine, const std::vector<std::wstring> &overrides = {});
// Runs to the end (at most timeoutMs) and returns the exit code, or -1; the
// child's standard output and error go to *pOutput. The host's trace
// listener pauses meanwhile.
int Run(const std::wstring &commandLine, std::string *pOutput,
        const std::vector<std::wstring> &overrides = {}, DWORD timeoutMs = 60000);
bool WaitExit(Child &child, DWORD timeoutMs, DWORD *pExitCode = nullptr);
std::wstring Quote(const std::wstring &s);

}  // namespace qvhost
