// What the Wine suite's programs share beyond text: a child process run to
// its end with its output read from a pipe.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "wintext.h"

namespace qvwin {

// Starts a child with the given handle as its standard output and error.
using LaunchFn = std::function<bool(HANDLE hOutput, PROCESS_INFORMATION *pPi)>;

// Runs a child to its end (at most timeoutMs, then it is ended): its exit
// code, or -1 when it did not start or did not end in time, and its output
// without '\r' in *pOutput.
// A child that does not start is tried once more, after a pause: under
// Wine, with two suites running side by side, a start failed once in a
// whole run of the test command; the first failure's code goes to stderr.
inline int RunWithOutput(const LaunchFn &launch, std::string *pOutput, DWORD timeoutMs) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE hRead = nullptr, hWrite = nullptr;
    PROCESS_INFORMATION pi{};
    bool started = false;
    for (int attempt = 0; attempt < 2 && !started; ++attempt) {
        if (attempt) Sleep(500);
        if (!CreatePipe(&hRead, &hWrite, &sa, 0)) return -1;
        SetHandleInformation(hRead, HANDLE_FLAG_INHERIT, 0);
        started = launch(hWrite, &pi);
        DWORD dwError = GetLastError();
        CloseHandle(hWrite);
        if (started) break;
        CloseHandle(hRead);
        if (!attempt)
            std::fprintf(stderr, "a child program did not start (error %lu); trying once more\n",
                         static_cast<unsigned long>(dwError));
    }
    if (!started) return -1;
    CloseHandle(pi.hThread);
    std::string out;
    DWORD start = GetTickCount();
    bool exited = false;
    for (;;) {
        DWORD avail = 0;
        while (PeekNamedPipe(hRead, nullptr, 0, nullptr, &avail, nullptr) && avail) {
            char buf[4096];
            DWORD cb = 0;
            if (!ReadFile(hRead, buf, sizeof buf, &cb, nullptr) || !cb) break;
            out.append(buf, cb);
        }
        if (exited) break;
        if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) {
            exited = true;  // one more pass drains what is left
            continue;
        }
        if (GetTickCount() - start > timeoutMs) break;
    }
    CloseHandle(hRead);
    int result = -1;
    if (exited) {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        result = static_cast<int>(code);
    } else {
        TerminateProcess(pi.hProcess, 255);
    }
    CloseHandle(pi.hProcess);
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    if (pOutput) *pOutput = out;
    return result;
}

}  // namespace qvwin
