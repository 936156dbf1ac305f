// Controls of the native Win32 surface for tests and tools: set up the world
// the monitor runs in, inject failures, and observe what it did.
// Everything here is ordinary C++; the monitor itself never includes it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "win32.h"

namespace qvplat {

// ------------------------------------------------------------ everything
// Puts every part of the surface back to its initial state: no injected
// failures, no traces, no spooler objects, devices, windows, events or
// launcher, the real clock. The root folder is kept.
void Reset();

// ------------------------------------------------------------ injected failures (failures.cpp)
// Every call that tests can make fail, each with one plan at a time: of the
// calls of that kind that follow, the first `skip` succeed, then `count` fail
// with `error` (count < 0: every one after the skipped ones). An error of 0
// picks the call's own, listed here; Reset and ClearFailures drop every plan.
enum class Call {
    Allocation,    // GlobalAlloc: ERROR_NOT_ENOUGH_MEMORY
    FileOpen,      // CreateFileW of a file, not of a "\\.\" device: ERROR_INVALID_NAME
    Write,         // WriteFile: ERROR_DISK_FULL
    Seek,          // SetFilePointer: ERROR_INVALID_PARAMETER
    ProfileWrite,  // a write of win.ini or a private INI file: ERROR_ACCESS_DENIED
    DeviceOpen,    // CreateFileW of a registered device: ERROR_FILE_NOT_FOUND
    CommTimeouts,  // Get/SetCommTimeouts of a device: ERROR_NOT_SUPPORTED
    OpenPrinter,   // the spooler's services, each ERROR_INVALID_PARAMETER:
    GetJobSize,    //   GetJobW asking for the size (no buffer)
    GetJob,        //   GetJobW with a buffer
    SetJob,
    ClosePrinter,
    RevertToSelf,     //   RevertToPrinterSelf
    Impersonate,      //   ImpersonatePrinterClient
    LoadLibrary,      // ERROR_MOD_NOT_FOUND
    GetProcAddress,   // ERROR_PROC_NOT_FOUND
    EnumPorts,        // the spooler's EnumPortsW: ERROR_INVALID_PARAMETER
    LoadString,       // LoadStringW finds no text: ERROR_RESOURCE_NAME_NOT_FOUND
    CommonDocuments,  // SHGetSpecialFolderPathW: FALSE, the last error left as it was
};
void Fail(Call call, long skip = 0, long count = 1, DWORD error = 0);
void ClearFailures();

// ------------------------------------------------------------ strings (strings.cpp)
std::u16string U16(const std::string &utf8);
std::string U8(const std::u16string &utf16);
std::string U8(const WCHAR *utf16);  // NULL gives ""
// The ANSI code page of WideCharToMultiByte (CP_ACP and the like): Latin-1,
// which holds U+0000 to U+00FF and reports a default character for the rest
// (the default, again at Reset), or UTF-8, which holds everything.
enum class AnsiCodePage { Latin1, Utf8 };
void SetAnsiCodePage(AnsiCodePage page);

// ------------------------------------------------------------ memory (kernel.cpp)
long AllocationCalls();        // GlobalAlloc calls since Reset
long LiveAllocations();        // blocks allocated and not yet freed, since Reset
size_t LiveAllocationBytes();  // the bytes those blocks were asked for

// ------------------------------------------------------------ threads (kernel.cpp)
long LiveCriticalSections();  // initialised and not yet deleted, in this process
long TlsSlotsInUse();         // TLS slots taken and not yet freed, in this process

// ------------------------------------------------------------ vectored exception handlers
// (kernel.cpp) Handlers registered now, those whose removal waits for a dispatch still inside them
// included.
long VectoredHandlers();

// ------------------------------------------------------------ debugger output (kernel.cpp)
std::vector<std::u16string> Traces();  // every OutputDebugStringW text since Reset/ClearTraces
void ClearTraces();
bool HasTrace(const std::u16string &text);  // an exact line among them
void SetTraceEcho(bool echo);               // also print traces to stderr (qvfax --trace)
// Who reads the debugger output. The sink counts as a debug-output listener
// (OpenFileMappingW finds "DBWIN_BUFFER") until a test says it does not; no
// debugger is attached (IsDebuggerPresent) until a test attaches one. Reset
// brings both back.
void SetDebugOutputListener(bool running);
void SetDebuggerPresent(bool attached);
long ListenerLooks();  // OpenFileMappingW calls for "DBWIN_BUFFER" since Reset
// GetTickCount moves only by this (and by an hour at each Reset).
void AdvanceTickCount(DWORD ms);

// ------------------------------------------------------------ files (files.cpp)
// Windows paths map into a root folder as in a Wine prefix: "C:\x\y" is
// <root>/drive_c/x/y, "\" is the separator. Relative names are relative to
// the process's current folder. A root gets the folders of a fresh prefix
// (C:\windows, C:\users\Public\Documents). Without SetRoot the root is a new
// folder under the system's temporary folder, removed when the process ends.
void SetRoot(const std::string &hostFolder);  // created if missing
std::string Root();
// "" for a name that maps to no file (bad characters, shares, "\\.\" devices).
std::string HostPath(const std::u16string &windowsPath);
// Runs before every CreateFileW of a file (not of a device), with its name and
// disposition: another process's doings between two opens. nullptr: none.
void SetBeforeFileOpen(
    std::function<void(const std::u16string &windowsPath, DWORD disposition)> hook);
long WriteCalls();   // WriteFile calls since Reset
long SeekCalls();    // SetFilePointer calls since Reset
long OpenHandles();  // kernel handles (files, devices, events, processes) open now

// ------------------------------------------------------------ profile (profile.cpp)
// win.ini is <root>/drive_c/windows/win.ini. These read and write it (and any
// private INI file, by Windows path) the way the Win32 profile calls do.
std::string WinIniPath();
std::map<std::u16string, std::u16string> ProfileSection(const std::u16string &section,
                                                        const std::u16string &file = u"");
// A file that another handle holds open without sharing writing refuses
// writes with ERROR_SHARING_VIOLATION.

// ------------------------------------------------------------ clock (shell.cpp)
void SetClock(const SYSTEMTIME &st);  // GetLocalTime returns this from now on
void UseRealClock();

// ------------------------------------------------------------ named events (shell.cpp)
void CreateNamedEvent(const std::u16string &name);  // as the listener would
bool NamedEventIsSet(const std::u16string &name);
void ResetNamedEvent(const std::u16string &name);

// ------------------------------------------------------------ windows (shell.cpp)
struct Message {
    UINT uMsg;
    WPARAM wParam;
    ULONG_PTR dwData;                 // of the COPYDATASTRUCT, for WM_COPYDATA
    DWORD cbData;                     // likewise
    std::vector<unsigned char> data;  // the bytes lpData pointed at
    bool timeoutCall = false;         // sent with SendMessageTimeoutW, with:
    UINT fuFlags = 0;
    UINT uTimeout = 0;
};
using WindowProc = std::function<LRESULT(const Message &)>;
HWND CreateWindowFor(const std::u16string &className, const std::u16string &title,
                     WindowProc proc = nullptr);
void DestroyWindowFor(HWND hWnd);
// A window whose thread has stopped taking messages: SendMessageTimeoutW to
// it records the message, runs no handler and fails with ERROR_TIMEOUT at
// once, as the timeout or SMTO_ABORTIFHUNG would end it (SendMessageW,
// which would wait for ever, still runs the handler).
void HangWindow(HWND hWnd, bool hung = true);
std::vector<Message> MessagesSentTo(HWND hWnd);

// ------------------------------------------------------------ processes (shell.cpp)
// CreateProcessW asks the launcher, which gets the command line and returns
// TRUE to start a process or sets an error and returns FALSE. WaitForInputIdle
// then returns `waitResult` (0, WAIT_TIMEOUT or WAIT_FAILED).
struct Launch {
    std::u16string commandLine;
    DWORD dwFlags;     // STARTUPINFOW.dwFlags
    WORD wShowWindow;  // STARTUPINFOW.wShowWindow
    BOOL bInheritHandles;
};
using Launcher = std::function<BOOL(const Launch &launch, DWORD *error)>;
void SetLauncher(Launcher launcher, DWORD waitResult = 0, std::function<void()> onIdle = nullptr);
std::vector<Launch> Launches();

// ------------------------------------------------------------ common documents (shell.cpp)
// SHGetSpecialFolderPathW(CSIDL_COMMON_DOCUMENTS) gives "C:\users\Public\Documents"
// unless set here.
void SetCommonDocuments(const std::u16string &windowsPath);

// ------------------------------------------------------------ spooler (spooler.cpp)
// What GetJobW (level 2) tells of a job.
struct JobScript {
    std::u16string document;
    bool hasDocument = true;    // false: pDocument is NULL
    bool hasDevMode = true;     // false: pDevMode is NULL; else a DEVMODE with
    SHORT dmYResolution = 196;  // this resolution
    DWORD totalPages = 0, pagesPrinted = 0;
    std::u16string userName = u"faxuser";  // pUserName, the job's owner; "": NULL
};
void AddPrinter(const std::u16string &printerName);
void SetJob(const std::u16string &printerName, DWORD jobId, const JobScript &job);
// A spooler call made, of the spooler's kinds of Call (OpenPrinter .. Impersonate).
struct SpoolerRecord {
    Call call;
    std::u16string printer;
    DWORD jobId;
    DWORD command;  // SetJobW's command
};
std::vector<SpoolerRecord> SpoolerCalls();
long OpenPrinterHandles();  // printer handles open now
bool Impersonating();       // false between RevertToPrinterSelf and ImpersonatePrinterClient

// ------------------------------------------------------------ spooler's port list (modules.cpp)
// LoadLibraryW("SPOOLSS.DLL") and GetProcAddress(.., "EnumPortsW") reach a
// scripted EnumPortsW over this list.
void SetSpoolerPorts(const std::vector<std::u16string> &ports);
long LoadLibraryCalls();
long LiveLibraries();

// ------------------------------------------------------------ DOS devices (dosdev.cpp)
// A name's definitions form a stack; QueryDosDeviceW lists them newest first.
void DefineDevice(const std::u16string &name, const std::u16string &target);
std::vector<std::u16string> DeviceTargets(const std::u16string &name);
// A scriptable device: "\\.\NAME" opens the device whose registered target is
// the name's newest definition.
struct Device {
    COMMTIMEOUTS timeouts{};
    // DeviceIoControl: returns TRUE/FALSE, writes the output; nullptr fails with
    // ERROR_NOT_SUPPORTED.
    std::function<BOOL(DWORD code, const std::vector<unsigned char> &in, void *out, DWORD cbOut,
                       DWORD *pcbReturned)>
        ioctl;
};
void RegisterDevice(const std::u16string &target, const Device &device);
Device *FindDevice(const std::u16string &target);
struct DeviceOpen {
    std::u16string path;
    DWORD access, share, disposition, flags;
};
std::vector<DeviceOpen> DeviceOpens();
long DeviceHandlesOpen();
// Every DefineDosDeviceW call, with whether the thread was impersonating the
// printer client at the time (see Impersonating()).
struct DefineCall {
    DWORD dwFlags;
    std::u16string name;
    bool nullTarget;
    std::u16string target;
    bool impersonating;
    BOOL result;
};
std::vector<DefineCall> DefineCalls();

// ------------------------------------------------------------ comm defaults (commconfig.cpp)
// Get/SetDefaultCommConfigW act on a table of known device names ("COM1" ..).
void SetDefaultCommConfig(const std::u16string &device, const COMMCONFIG &cc);
bool GetStoredCommConfig(const std::u16string &device, COMMCONFIG *pcc);
struct CommConfigCall {
    bool set;
    bool nullName;
    std::u16string name;
    DWORD dwSize;  // size passed (Set) or *lpdwSize on entry (Get)
};
std::vector<CommConfigCall> CommConfigCalls();

// ------------------------------------------------------------ sessions (sessions.cpp)
// The world of sessions: the session of this process (ProcessIdToSessionId;
// 1 until set, as under Wine, where a process is in the user's session),
// the sessions that WTSEnumerateSessionsW lists with their users, the
// console's session, a user token for each session with a user, and the
// processes started as a user (CreateProcessAsUserW).
void SetProcessSession(DWORD sessionId);
struct Session {
    DWORD id = 0;
    std::u16string user;  // WTSUserName; "" for a session without a user
    std::u16string domain = u"QVHOST";
    WTS_CONNECTSTATE_CLASS state = WTSActive;
};
void AddSession(const Session &session);
// WTSGetActiveConsoleSessionId: 0xFFFFFFFF (no console session) until set.
void SetConsoleSession(DWORD sessionId);
// WTSQueryUserToken refuses the session's token with `error`.
void RefuseToken(DWORD sessionId, DWORD error);
// A process started as a user: what CreateProcessAsUserW was given.
struct UserProcess {
    std::u16string applicationName;
    std::u16string commandLine;
    DWORD sessionId = 0;  // of the token
    std::u16string desktop;
    std::vector<std::u16string> environment;  // the block's strings
    BOOL bInheritHandles = FALSE;
    DWORD dwCreationFlags = 0;
    DWORD waitMs = 0;  // the longest WaitForSingleObject asked of it
    bool terminated = false;
};
// CreateProcessAsUserW asks the launcher: TRUE with *exitCode, the code the
// process ends with (STILL_ACTIVE: it never ends on its own), or FALSE with
// *error. Without a launcher the program's file is not found.
using UserLauncher = std::function<BOOL(const UserProcess &process, DWORD *exitCode, DWORD *error)>;
void SetUserLauncher(UserLauncher launcher);
std::vector<UserProcess> UserProcesses();
long LiveSessionBlocks();  // WTS buffers and environment blocks not yet freed

// ------------------------------------------------------------ registry (registry.cpp)
// Values under HKEY_LOCAL_MACHINE, by key path (matched ignoring case).
void SetRegistryDword(const std::u16string &key, const std::u16string &value, DWORD data);
long OpenRegistryKeys();

// ------------------------------------------------------------ module file (modules.cpp)
// What GetModuleFileNameW gives for any module: "C:\windows\system32\qvmon.dll"
// unless set.
void SetModuleFileName(const std::u16string &windowsPath);

}  // namespace qvplat
