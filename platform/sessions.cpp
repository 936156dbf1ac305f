// Sessions of the native Win32 surface: the session this process runs in,
// the sessions of the machine with their users, a user token for each
// session that has a user, the user's environment block, and processes
// started as that user in a session, which a launcher that tests provide
// runs to an exit code (or keeps running). Every process started is recorded
// with its command line, session, desktop and environment.
#include <algorithm>
#include <cstring>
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

// What WTSGetActiveConsoleSessionId returns until SetConsoleSession is called; Windows uses the
// same value when no session is attached to the console.
const DWORD kNoSession = 0xFFFFFFFF;
const DWORD kProcessId = 0x1F0;

struct Sessions {
    std::mutex lock;
    DWORD processSession = 1;
    DWORD consoleSession = kNoSession;
    std::vector<qvplat::Session> sessions;
    // WTSQueryUserToken looks here before it looks at the sessions.
    std::map<DWORD, DWORD> refusedTokens;  // session -> error
    qvplat::UserLauncher launcher;
    std::vector<qvplat::UserProcess> processes;
    // NewBlock adds one and FreeBlock takes one off, so a count above 0 at the end of a test
    // points to a block that was not freed.
    long liveBlocks = 0;
    // Not set back by the reset hook, so process ids keep rising from one test to the next.
    DWORD nextProcessId = 0x800;

    // The result points into the vector: use it only while the lock is held, because AddSession
    // may move the elements. If two sessions share an id, the one added first is found.
    const qvplat::Session *Find(DWORD id) const {
        for (const auto &session : sessions)
            if (session.id == id) return &session;
        return nullptr;
    }
};

ResetHook resetHook([] {
    Locked<Sessions> s;
    s->processSession = 1;
    s->consoleSession = kNoSession;
    s->sessions.clear();
    s->refusedTokens.clear();
    s->launcher = nullptr;
    s->processes.clear();
    // The count starts again from 0 here, so blocks should be freed before a reset.
    s->liveBlocks = 0;
});

// Keeps the session id alone. CreateEnvironmentBlock finds the user through it when the block is
// built.
struct UserToken : KernelObject {
    DWORD sessionId;
    explicit UserToken(DWORD id) : sessionId(id) {}
    // The Lookup calls for user tokens pass this same string, so the two must change together.
    const char *Kind() const override { return "user token"; }
};

// State of a started process is split: the exit code lives here, behind the handle, while the
// longest wait and the terminated flag go to the record in Sessions::processes. The record is held
// by index because push_back may move the elements.
struct UserProcessObject : KernelObject {
    size_t index;  // into Sessions::processes
    DWORD exitCode;
    UserProcessObject(size_t i, DWORD code) : index(i), exitCode(code) {}
    const char *Kind() const override { return "user process"; }
};

struct UserThreadObject : KernelObject {
    const char *Kind() const override { return "thread"; }
};

// A block of the given bytes, counted until WTSFreeMemory or
// DestroyEnvironmentBlock frees it.
void *NewBlock(const void *data, size_t cb) {
    char *block = new char[cb];
    std::memcpy(block, data, cb);
    // This takes the lock, and std::mutex is not recursive, so NewBlock and FreeBlock must be
    // called without it.
    ++Locked<Sessions>()->liveBlocks;
    return block;
}

void FreeBlock(void *block) {
    // A null block is ignored and leaves the count as it was.
    if (!block) return;
    delete[] static_cast<char *>(block);
    --Locked<Sessions>()->liveBlocks;
}

// Splits a run of zero-terminated strings that ends with an empty string. For "A=1", "B=2" and the
// final zero, p moves on by 4 characters twice, then stands on that zero and the loop stops. A
// null block gives an empty list.
std::vector<std::u16string> EnvironmentStrings(const WCHAR *block) {
    std::vector<std::u16string> strings;
    for (const WCHAR *p = block; p && *p; p += std::char_traits<char16_t>::length(p) + 1)
        strings.emplace_back(p);
    return strings;
}

}  // namespace

// ---------------------------------------------------------------- the process's session
DWORD GetCurrentProcessId(void) { return kProcessId; }

BOOL ProcessIdToSessionId(DWORD dwProcessId, DWORD *pSessionId) {
    // Only the process's own id is known here; the ids CreateProcessAsUserW hands out are refused.
    if (!pSessionId || dwProcessId != kProcessId) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pSessionId = Locked<Sessions>()->processSession;
    return TRUE;
}

DWORD WTSGetActiveConsoleSessionId(void) { return Locked<Sessions>()->consoleSession; }

// ---------------------------------------------------------------- sessions and their users
BOOL WTSEnumerateSessionsW(HANDLE hServer, DWORD Reserved, DWORD Version,
                           PWTS_SESSION_INFOW *ppSessionInfo, DWORD *pCount) {
    if (hServer != WTS_CURRENT_SERVER_HANDLE || Reserved != 0 || Version != 1 || !ppSessionInfo ||
        !pCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The list is copied and the lock let go within this statement, since NewBlock below takes the
    // lock itself.
    std::vector<qvplat::Session> sessions = Locked<Sessions>()->sessions;
    // One block: the records, then their station names.
    std::vector<std::u16string> names;
    for (const auto &session : sessions)
        names.push_back(session.id == 0 ? u"Services" : u"Console");
    size_t cbNames = 0;
    // Each name needs room for its terminating zero: "Services" and "Console" take 18 and 16
    // bytes.
    for (const auto &name : names) cbNames += (name.size() + 1) * sizeof(WCHAR);
    // The extra byte keeps the block from being empty when there are no sessions, so the caller
    // still gets a pointer to free, with a count of 0.
    std::vector<char> block(sizeof(WTS_SESSION_INFOW) * sessions.size() + cbNames + 1);
    auto *info = static_cast<PWTS_SESSION_INFOW>(NewBlock(block.data(), block.size()));
    // The names start right behind the last record, and each pWinStationName points into this same
    // block. One WTSFreeMemory call therefore frees everything, and the names are gone with it.
    char *pNames = reinterpret_cast<char *>(info) + sizeof(WTS_SESSION_INFOW) * sessions.size();
    for (size_t i = 0; i < sessions.size(); ++i) {
        std::memcpy(pNames, names[i].c_str(), (names[i].size() + 1) * sizeof(WCHAR));
        info[i].SessionId = sessions[i].id;
        info[i].pWinStationName = reinterpret_cast<LPWSTR>(pNames);
        info[i].State = sessions[i].state;
        pNames += (names[i].size() + 1) * sizeof(WCHAR);
    }
    *ppSessionInfo = info;
    *pCount = static_cast<DWORD>(sessions.size());
    return TRUE;
}

BOOL WTSQuerySessionInformationW(HANDLE hServer, DWORD SessionId, WTS_INFO_CLASS WTSInfoClass,
                                 LPWSTR *ppBuffer, DWORD *pBytesReturned) {
    if (hServer != WTS_CURRENT_SERVER_HANDLE || !ppBuffer || !pBytesReturned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string text;
    {
        // The text is copied inside this scope so that the lock is free again when NewBlock runs.
        Locked<Sessions> s;
        const qvplat::Session *session = s->Find(SessionId);
        // The session is checked before the information class, so an unknown session gives
        // ERROR_FILE_NOT_FOUND whatever was asked.
        if (!session) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        // A session without a user still succeeds with an empty string. The size reported below is
        // in bytes and includes the zero: "ann" gives 8, an empty name 2.
        if (WTSInfoClass == WTSUserName) {
            text = session->user;
        } else if (WTSInfoClass == WTSDomainName) {
            text = session->domain;
        } else {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
    }
    *pBytesReturned = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    *ppBuffer = static_cast<LPWSTR>(NewBlock(text.c_str(), *pBytesReturned));
    return TRUE;
}

void WTSFreeMemory(PVOID pMemory) { FreeBlock(pMemory); }

// ---------------------------------------------------------------- tokens and environments
BOOL WTSQueryUserToken(ULONG SessionId, PHANDLE phToken) {
    if (!phToken) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        Locked<Sessions> s;
        // A refusal wins over everything else: its error comes back even if the session has a user
        // or was not added.
        auto refused = s->refusedTokens.find(SessionId);
        if (refused != s->refusedTokens.end()) {
            SetLastError(refused->second);
            return FALSE;
        }
        const qvplat::Session *session = s->Find(SessionId);
        // Session 0 and a session nobody is logged on to have no user token.
        if (!session || session->user.empty()) {
            // A known session without a user gives ERROR_NO_TOKEN, an unknown id
            // ERROR_FILE_NOT_FOUND.
            SetLastError(session ? ERROR_NO_TOKEN : ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
    }
    *phToken = NewHandle(std::make_shared<UserToken>(SessionId));
    return TRUE;
}

BOOL CreateEnvironmentBlock(LPVOID *lpEnvironment, HANDLE hToken, BOOL bInherit) {
    (void)bInherit;
    auto token = Lookup<UserToken>(hToken, "user token");
    if (!lpEnvironment || !token) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    qvplat::Session session;
    {
        Locked<Sessions> s;
        const qvplat::Session *found = s->Find(token->sessionId);
        // If the session is gone since the token was made, the block is built from a default
        // Session and the call still succeeds.
        if (found) session = *found;
    }
    // The zeros are appended as single characters because a string literal added here would end at
    // its first zero. The last one forms the empty string that ends the block, where
    // EnvironmentStrings stops. The size must come from block.size(), which counts the zeros
    // inside.
    std::u16string block = u"USERDOMAIN=" + session.domain + u'\0' + u"USERNAME=" + session.user +
                           u'\0' + u"USERPROFILE=C:\\users\\" + session.user + u'\0' + u'\0';
    *lpEnvironment = NewBlock(block.data(), block.size() * sizeof(WCHAR));
    return TRUE;
}

BOOL DestroyEnvironmentBlock(LPVOID lpEnvironment) {
    // Shares FreeBlock with WTSFreeMemory, so LiveSessionBlocks covers both kinds of block.
    FreeBlock(lpEnvironment);
    return TRUE;
}

// ---------------------------------------------------------------- processes started as a user
BOOL CreateProcessAsUserW(HANDLE hToken, LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                          LPSECURITY_ATTRIBUTES lpProcessAttributes,
                          LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                          DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                          LPSTARTUPINFOW lpStartupInfo,
                          LPPROCESS_INFORMATION lpProcessInformation) {
    (void)lpProcessAttributes;
    (void)lpThreadAttributes;
    (void)lpCurrentDirectory;
    auto token = Lookup<UserToken>(hToken, "user token");
    if (!token) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if ((!lpApplicationName && !lpCommandLine) || !lpStartupInfo || !lpProcessInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    qvplat::UserProcess process;
    process.applicationName = lpApplicationName ? lpApplicationName : u"";
    process.commandLine = lpCommandLine ? lpCommandLine : u"";
    process.sessionId = token->sessionId;
    process.desktop = lpStartupInfo->lpDesktop ? lpStartupInfo->lpDesktop : u"";
    // Only a block of wide strings is read as one.
    if (lpEnvironment && (dwCreationFlags & CREATE_UNICODE_ENVIRONMENT))
        process.environment = EnvironmentStrings(static_cast<const WCHAR *>(lpEnvironment));
    process.bInheritHandles = bInheritHandles;
    process.dwCreationFlags = dwCreationFlags;

    qvplat::UserLauncher launcher;
    size_t index;
    DWORD processId;
    {
        Locked<Sessions> s;
        // The record is added before the launcher is tried, so UserProcesses also lists starts
        // that failed.
        s->processes.push_back(process);
        // Taken under the same lock as the push_back, so a start on another thread cannot come
        // between and make the index point at its record.
        index = s->processes.size() - 1;
        // Copied so that it can be called after the lock is released, even if SetUserLauncher
        // replaces it meanwhile.
        launcher = s->launcher;
        processId = s->nextProcessId;
        // Steps of 4 leave room for the thread id, which is the process id plus 1: process 0x800
        // has thread 0x801, and the next process is 0x804.
        s->nextProcessId += 4;
    }
    // This error stands when no launcher is set or when it fails without giving one. An error of 0
    // is replaced below too, so a failed start does not report success.
    DWORD exitCode = 0, error = ERROR_FILE_NOT_FOUND;
    // The launcher runs without the lock: it may play the started program.
    if (!launcher || !launcher(process, &exitCode, &error)) {
        SetLastError(error ? error : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // A launcher that returns true with STILL_ACTIVE as the exit code makes a process that runs on
    // until TerminateProcess changes the code.
    lpProcessInformation->hProcess =
        NewHandle(std::make_shared<UserProcessObject>(index, exitCode));
    lpProcessInformation->hThread = NewHandle(std::make_shared<UserThreadObject>());
    lpProcessInformation->dwProcessId = processId;
    lpProcessInformation->dwThreadId = processId + 1;
    return TRUE;
}

// A process that runs on (exit code STILL_ACTIVE) is waited for for the time
// asked, at once: the wait times out.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    auto process = Lookup<UserProcessObject>(hHandle, "user process");
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    Locked<Sessions> s;
    DWORD &waitMs = s->processes[process->index].waitMs;
    // The record keeps the longest wait asked for: after waits of 500 and 200 it holds at least
    // 500.
    waitMs = std::max(waitMs, dwMilliseconds);
    // Only the exit code decides. Once TerminateProcess has stored a code other than STILL_ACTIVE,
    // the next wait succeeds.
    return process->exitCode == STILL_ACTIVE ? WAIT_TIMEOUT : WAIT_OBJECT_0;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
    auto process = Lookup<UserProcessObject>(hProcess, "user process");
    if (!process || !lpExitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpExitCode = process->exitCode;
    return TRUE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
    auto process = Lookup<UserProcessObject>(hProcess, "user process");
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Changes the code behind the handle, which later waits and GetExitCodeProcess read; the
    // record only learns that the process was terminated.
    process->exitCode = uExitCode;
    Locked<Sessions>()->processes[process->index].terminated = true;
    return TRUE;
}

// ---------------------------------------------------------------- controls
void qvplat::SetProcessSession(DWORD sessionId) { Locked<Sessions>()->processSession = sessionId; }

void qvplat::AddSession(const Session &session) { Locked<Sessions>()->sessions.push_back(session); }

void qvplat::SetConsoleSession(DWORD sessionId) { Locked<Sessions>()->consoleSession = sessionId; }

void qvplat::RefuseToken(DWORD sessionId, DWORD error) {
    // A second refusal for the same session replaces the error.
    Locked<Sessions>()->refusedTokens[sessionId] = error;
}

void qvplat::SetUserLauncher(UserLauncher launcher) {
    // With an empty launcher, CreateProcessAsUserW fails with ERROR_FILE_NOT_FOUND.
    Locked<Sessions>()->launcher = std::move(launcher);
}

// Returns a copy, so waits and terminations that come later do not show in it.
std::vector<qvplat::UserProcess> qvplat::UserProcesses() { return Locked<Sessions>()->processes; }

long qvplat::LiveSessionBlocks() { return Locked<Sessions>()->liveBlocks; }
