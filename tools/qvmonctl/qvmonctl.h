// What qvmonctl's parts share: the monitor's names, the files it installs,
// the exit codes, the words it prints, and the system and spooler facts
// that its commands rest on.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "protocol.h"

// The name under which the monitor is registered: the name it gives itself
// at enumeration (string 507 of its resources).
extern const wchar_t kMonitorName[];
extern const wchar_t kPortName[];

enum Exit { kDone = 0, kFailed = 1, kUsage = 2, kNeedAdmin = 3, kNotInstalled = 4 };

// ------------------------------------------------------------ the installed files
// What a file installed beside the monitor must be.
enum FileKind {
    kMonitorDll,  // the monitor: a DLL that exports InitializePrintMonitor2
    kHelperDll,   // a DLL of the same platform
    kProgram,     // a program (.exe) of the same platform
};
struct InstalledFile {
    const wchar_t *pName;  // its name, in the system folder and beside the monitor's DLL
    const wchar_t *pRole;  // what it is, in words; "" for the monitor itself
    FileKind kind;
};
// Every file that install puts in the system folder, the monitor's first.
const std::vector<InstalledFile> &InstalledFiles();
// Where a file lies once installed.
std::wstring InstalledPath(const InstalledFile &file);
// " (role)" for a file with a role, "" for the monitor's.
std::wstring RoleSuffix(const InstalledFile &file);

// ------------------------------------------------------------ output
// Text to a console as it is, to a file or pipe as UTF-8.
void WriteText(HANDLE h, const std::wstring &text);
void Say(const std::wstring &line);
void Complain(const std::wstring &line);
// "error N: the words for it" (ours for the spooler's codes, else the
// system's).
std::wstring SystemMessage(DWORD dwError);
extern const wchar_t kAdminHint[];
// Says what failed and why; the exit code (kNeedAdmin for a refused right).
int Failed(const std::wstring &what, DWORD dwError);

// ------------------------------------------------------------ the system
bool IsAdministrator();
// The spooler's name for the platform of the running system, and the
// machine type its monitors must be built for.
struct Platform {
    const wchar_t *pEnvironment;
    WORD wMachine;
};
bool RunningPlatform(Platform *pPlatform);
const wchar_t *MachineName(WORD machine);
// True, having said why, when this program cannot see or change the
// system's monitor: an unknown architecture, or the 32-bit qvmonctl on
// 64-bit Windows (its system folder is the 32-bit one, and the spooler
// loads only 64-bit monitors).
bool RefuseForThisSystem();
std::wstring FaxFolder();

// One qvmonctl at a time changes or reads the installation, machine-wide.
// Acquire waits a bounded time; false, having said why, when another one
// keeps it.
class MachineLock {
public:
    MachineLock() = default;
    ~MachineLock();
    MachineLock(const MachineLock &) = delete;
    MachineLock &operator=(const MachineLock &) = delete;
    bool Acquire();

private:
    HANDLE hMutex_ = nullptr;
    bool bOwned_ = false;
};

// ------------------------------------------------------------ the spooler
// The registered monitor's DLL; false when the monitor is not registered
// (*pdwError 0) or the spooler cannot be asked (*pdwError why).
bool RegisteredMonitor(std::wstring *pDll, DWORD *pdwError);
// The monitor that serves the port, "" when the spooler lists no such port.
std::wstring PortMonitor();
// The local printers whose ports include the monitor's port, quoted and
// separated by commas; "" for none.
std::wstring PrintersOnPort();
bool AddMonitor(const Platform &platform);
bool DeleteMonitor(const Platform &platform);
// The key Monitors\<monitor>\Ports\KZPORT, by which a spooler may route the
// port to the monitor.
std::wstring PortKey();
std::wstring PortKeyName();
DWORD AddPortKey();
bool HasKey(const std::wstring &key);
DWORD RemoveKeys();

// ------------------------------------------------------------ files
bool FileExists(const std::wstring &path);
// "version 1.2.3.4" for a file with a version resource, else "no version".
std::wstring VersionOf(const std::wstring &path);
// Both files exist and hold the same bytes.
bool SameContents(const std::wstring &a, const std::wstring &b);
// Puts source in target's place; a target still held open is moved aside
// first and removed at the next restart. False, with the last error set and
// target as it was, when that fails too.
bool ReplaceFile(const std::wstring &source, const std::wstring &target);
// The system removes (or moves away) the file at the next restart.
bool RemovedAtRestart(const std::wstring &path);
// Cancels what the system would do to the file at the next restart: remove
// it, move it away or put another file in its place. ERROR_SUCCESS (with
// *pbCancelled telling whether there was anything), or why not.
DWORD CancelAtRestart(const std::wstring &path, bool *pbCancelled);

// ------------------------------------------------------------ the commands
int Install(const std::wstring &source, bool bDowngrade);
int Uninstall(bool bForce, bool bKeepFiles, bool bCheckOnly);
int Status();
// argv holds the arguments after "trace" (trace.cpp).
int TraceCommand(int argc, wchar_t **argv);
