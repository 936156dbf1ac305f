// qvmonctl trace: shows the monitor's traces as they are made, so that an
// administrator needs no other tool to see why a job failed.
//
//   qvmonctl trace [--seconds N] [--out FILE] [--pid PID | --all]
//
// It is a debug-output listener (the DBWIN_BUFFER protocol): while it runs,
// the monitor makes its traces, and each one is printed with the local time
// and the id of the process that sent it, until Ctrl+C or for N seconds;
// with --out they go to FILE (UTF-8) instead of the console. Every process's
// debug output reaches a listener; by default only the texts of processes
// that have the monitor (qvmon.dll) loaded are shown, --pid shows one
// process's, --all every process's. It listens in its own session's
// namespace and, when it may (administrator rights), in the global one where
// the spooler of session 0 sends. Only one listener runs at a time: with
// another debug viewer open it says so and exits 1.
#include <windows.h>
#include <tlhelp32.h>

#include <cwchar>
#include <set>
#include <string>

#include "dbwin.h"
#include "qvmonctl.h"
#include "wintext.h"

namespace {

const wchar_t kTraceUsage[] =
    L"usage: qvmonctl trace [--seconds N] [--out FILE] [--pid PID | --all]";

volatile LONG bStop = 0;

BOOL WINAPI OnConsoleControl(DWORD dwType) {
    if (dwType != CTRL_C_EVENT && dwType != CTRL_BREAK_EVENT && dwType != CTRL_CLOSE_EVENT)
        return FALSE;
    InterlockedExchange(&bStop, 1);
    return TRUE;
}

// Whether the process has qvmon.dll loaded now.
bool HasMonitorLoaded(DWORD dwProcessId) {
    HANDLE hSnap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, dwProcessId);
    if (hSnap == INVALID_HANDLE_VALUE) return false;
    MODULEENTRY32W me{};
    me.dwSize = sizeof me;
    bool bFound = false;
    for (BOOL b = Module32FirstW(hSnap, &me); b && !bFound; b = Module32NextW(hSnap, &me))
        bFound = lstrcmpiW(me.szModule, L"qvmon.dll") == 0;
    CloseHandle(hSnap);
    return bFound;
}

// Which senders' texts are shown: one process, every process, or those that
// have the monitor loaded (a process found with it is kept, so that its
// last traces show while the library is being unloaded).
struct SenderFilter {
    bool bAll = false;
    DWORD dwOnly = 0;
    std::set<DWORD> monitors;

    bool Shows(DWORD dwProcessId) {
        if (bAll) return true;
        if (dwOnly) return dwProcessId == dwOnly;
        if (monitors.count(dwProcessId)) return true;
        if (!HasMonitorLoaded(dwProcessId)) return false;
        monitors.insert(dwProcessId);
        return true;
    }
};

// "hh:mm:ss.mmm PID text", the text's line breaks written as \r and \n.
std::wstring TraceLine(DWORD dwProcessId, const std::string &text) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    wchar_t szHead[48];
    swprintf(szHead, 48, L"%02u:%02u:%02u.%03u %lu ", st.wHour, st.wMinute, st.wSecond,
             st.wMilliseconds, static_cast<unsigned long>(dwProcessId));
    std::wstring line = szHead;
    for (wchar_t c : qvwin::FromCodePage(CP_ACP, text.data(), text.size())) {
        if (c == L'\r')
            line += L"\\r";
        else if (c == L'\n')
            line += L"\\n";
        else
            line += c;
    }
    return line + L"\n";
}

bool ParseNumber(const wchar_t *p, DWORD *pValue) {
    wchar_t *end = nullptr;
    unsigned long v = std::wcstoul(p, &end, 10);
    if (!*p || *end || v > 0xFFFFFFFFul) return false;
    *pValue = static_cast<DWORD>(v);
    return true;
}

}  // namespace

// argv holds the arguments after "trace". Exit codes: 0 done, 1 failed (no
// listener could start, the file could not be made), 2 usage.
int TraceCommand(int argc, wchar_t **argv) {
    DWORD dwSeconds = 0;
    std::wstring outPath;
    SenderFilter filter;
    for (int i = 0; i < argc; ++i) {
        std::wstring arg = argv[i];
        bool bHasValue = i + 1 < argc;
        if (arg == L"--seconds" && bHasValue && ParseNumber(argv[i + 1], &dwSeconds) && dwSeconds) {
            ++i;
        } else if (arg == L"--out" && bHasValue) {
            outPath = argv[++i];
        } else if (arg == L"--pid" && bHasValue && ParseNumber(argv[i + 1], &filter.dwOnly) &&
                   filter.dwOnly && !filter.bAll) {
            ++i;
        } else if (arg == L"--all" && !filter.dwOnly) {
            filter.bAll = true;
        } else {
            Complain(kTraceUsage);
            return 2;
        }
    }

    HANDLE hOut = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!outPath.empty()) {
        hOut = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hOut == INVALID_HANDLE_VALUE) {
            Complain(L"cannot create " + outPath + L": error " + std::to_wstring(GetLastError()));
            return 1;
        }
    }

    // The session's own namespace; in a session other than 0 the global one
    // too, where it may.
    qvwin::DebugOutputListener local, global;
    DWORD dwError = 0, dwSession = 0;
    if (!local.Start(L"", &dwError)) {
        Complain(dwError == ERROR_ALREADY_EXISTS
                     ? L"another debug-output listener (a debug viewer) is running: close it first"
                     : L"cannot listen to the debug output: error " + std::to_wstring(dwError));
        return 1;
    }
    bool bGlobal = ProcessIdToSessionId(GetCurrentProcessId(), &dwSession) && dwSession != 0 &&
                   global.Start(L"Global\\", &dwError);
    Complain(std::wstring(L"listening to the debug output of ") +
             (filter.bAll     ? L"every process"
              : filter.dwOnly ? L"process " + std::to_wstring(filter.dwOnly)
                              : L"the processes that have qvmon.dll loaded") +
             (bGlobal || dwSession == 0 ? L", services' included" : L" of this session") +
             (dwSeconds ? L", for " + std::to_wstring(dwSeconds) + L" s" : L"; Ctrl+C stops"));

    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    HANDLE events[2] = {local.DataReady(), global.DataReady()};
    qvwin::DebugOutputListener *listeners[2] = {&local, &global};
    DWORD dwStart = GetTickCount();
    while (!InterlockedCompareExchange(&bStop, 0, 0)) {
        if (dwSeconds && GetTickCount() - dwStart >= dwSeconds * 1000) break;
        DWORD dwWait = WaitForMultipleObjects(bGlobal ? 2 : 1, events, FALSE, 200);
        if (dwWait >= WAIT_OBJECT_0 + 2) continue;
        DWORD dwProcessId = 0;
        std::string text;
        listeners[dwWait - WAIT_OBJECT_0]->Read(&dwProcessId, &text);
        if (filter.Shows(dwProcessId)) WriteText(hOut, TraceLine(dwProcessId, text));
    }
    if (!outPath.empty()) CloseHandle(hOut);
    return 0;
}
