// The job benchmark on the real platform: loads qvmon.dll beside this
// program, starts the monitor as the local spooler does, opens KZPORT and
// runs jobs of a driver stream through StartDocPort (no printer name, as
// Wine's spooler starts a job), WritePort in 4096-byte buffers and
// EndDocPort, timed with the performance counter (scripts/bench.sh runs it
// under Wine).
//
//   qvmon_bench_host STREAM JOBS MODE
//     MODE asis      the DLL as built (nobody listening unless someone is)
//          counted   the DLL's OutputDebugStringW import pointed at a function
//                    that only counts the traces, and its IsDebuggerPresent
//                    import at one that says yes: every trace is made, none
//                    is sent
//          listened  a debug-output listener runs on a thread of this process;
//                    the traces it receives are then compared, in order, with
//                    those that the counting function saw in one more job
//
// It prints one line per job, "job N S seconds T traces", then "best S";
// listened adds "received R of T traces, in order and the same: yes|no".
#include <windows.h>
#include <winspool.h>
#include <winsplp.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol.h"
#include "trace_listener.h"

namespace {

const DWORD kBufferBytes = 4096;

volatile LONG cTraces = 0;
bool bRecord = false;
std::vector<std::wstring> recorded;

void WINAPI CountTrace(LPCWSTR pszText) {
    InterlockedIncrement(&cTraces);
    if (bRecord) recorded.push_back(pszText ? pszText : L"");
}

// The monitor asks for a debugger before it makes a trace: in the counted
// runs it is told that one is there, so that it makes every trace (formats
// it and calls OutputDebugStringW, which only counts it).
BOOL WINAPI DebuggerAttached() { return TRUE; }

// Points the module's import of the named function at pfn.
bool PatchImport(HMODULE hModule, const char *pszName, const void *pfn) {
    auto *pBase = reinterpret_cast<BYTE *>(hModule);
    auto *pDos = reinterpret_cast<IMAGE_DOS_HEADER *>(pBase);
    auto *pNt = reinterpret_cast<IMAGE_NT_HEADERS *>(pBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir =
        pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto *pImport = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(pBase + dir.VirtualAddress);
    for (; pImport->Name; ++pImport) {
        auto *pNames = reinterpret_cast<IMAGE_THUNK_DATA *>(pBase + pImport->OriginalFirstThunk);
        auto *pSlots = reinterpret_cast<IMAGE_THUNK_DATA *>(pBase + pImport->FirstThunk);
        for (; pNames->u1.AddressOfData; ++pNames, ++pSlots) {
            if (IMAGE_SNAP_BY_ORDINAL(pNames->u1.Ordinal)) continue;
            auto *pName =
                reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(pBase + pNames->u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<const char *>(pName->Name), pszName) != 0) continue;
            DWORD dwOld = 0;
            if (!VirtualProtect(&pSlots->u1.Function, sizeof pSlots->u1.Function, PAGE_READWRITE,
                                &dwOld))
                return false;
            pSlots->u1.Function = reinterpret_cast<ULONG_PTR>(pfn);
            VirtualProtect(&pSlots->u1.Function, sizeof pSlots->u1.Function, dwOld, &dwOld);
            return true;
        }
    }
    return false;
}

// The traces made and counted, not sent (the DLL of a monitor that does not
// look for a debugger has no IsDebuggerPresent import, and makes them anyway).
bool CountTraces(HMODULE hModule) {
    PatchImport(hModule, "IsDebuggerPresent", reinterpret_cast<const void *>(&DebuggerAttached));
    return PatchImport(hModule, "OutputDebugStringW", reinterpret_cast<const void *>(&CountTrace));
}

bool ReadWholeFile(const wchar_t *pPath, std::string *pData) {
    HANDLE h =
        CreateFileW(pPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool bOk = GetFileSizeEx(h, &size) != FALSE;
    if (bOk) {
        pData->resize(static_cast<size_t>(size.QuadPart));
        DWORD cb = 0;
        bOk = ReadFile(h, pData->data(), static_cast<DWORD>(pData->size()), &cb, nullptr) &&
              cb == pData->size();
    }
    CloseHandle(h);
    return bOk;
}

// One job; its time in seconds, or a negative number when a call failed.
double RunJob(const MONITOR2 *pTable, HANDLE hPort, std::string &stream) {
    wchar_t szDocument[] = L"CP000042", szPort[] = QV_WIDE(QV_PORT_NAME), szType[] = L"RAW";
    DOC_INFO_1W di = {szDocument, szPort, szType};
    LARGE_INTEGER freq, start, end;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);
    if (!pTable->pfnStartDocPort(hPort, nullptr, 0, 1, reinterpret_cast<LPBYTE>(&di))) return -1;
    for (size_t done = 0; done < stream.size();) {
        DWORD cb = static_cast<DWORD>(std::min<size_t>(kBufferBytes, stream.size() - done));
        DWORD cbWritten = 0;
        if (!pTable->pfnWritePort(hPort, reinterpret_cast<LPBYTE>(&stream[done]), cb, &cbWritten))
            return -2;
        done += cb;
    }
    pTable->pfnEndDocPort(hPort);  // the hand-off's result does not matter here
    QueryPerformanceCounter(&end);
    return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(freq.QuadPart);
}

std::string Ansi(const std::wstring &w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qvmon_bench_host STREAM JOBS asis|counted|listened\n");
        return 2;
    }
    std::string stream;
    if (!ReadWholeFile(argv[1], &stream)) {
        std::fprintf(stderr, "cannot read the stream\n");
        return 1;
    }
    int cJobs = _wtoi(argv[2]);
    std::wstring mode = argv[3];

    qvwin::TraceListener listener;
    if (mode == L"listened") {
        DWORD dwError = 0;
        if (!listener.Start(&dwError)) {
            std::fprintf(stderr, "no debug-output listener: error %lu\n", dwError);
            return 1;
        }
    }

    HMODULE hModule = LoadLibraryW((qvwin::ProgramFolder() + L"\\qvmon.dll").c_str());
    auto pfnInit =
        hModule ? reinterpret_cast<LPMONITOR2(WINAPI *)(PMONITORINIT, PHANDLE)>(
                      reinterpret_cast<void *>(GetProcAddress(hModule, "InitializePrintMonitor2")))
                : nullptr;
    if (!pfnInit) {
        std::fprintf(stderr, "qvmon.dll does not load\n");
        return 1;
    }
    if (mode == L"counted" && !CountTraces(hModule)) {
        std::fprintf(stderr, "no OutputDebugStringW import in qvmon.dll\n");
        return 1;
    }
    MONITORINIT init{};
    init.cbSize = sizeof init;
    init.bLocal = TRUE;
    HANDLE hMonitor = nullptr;
    const MONITOR2 *pTable = pfnInit(&init, &hMonitor);
    wchar_t szPort[] = QV_WIDE(QV_PORT_NAME);
    HANDLE hPort = nullptr;
    if (!pTable || !pTable->pfnOpenPort(hMonitor, szPort, &hPort)) {
        std::fprintf(stderr, "the monitor does not start or KZPORT does not open\n");
        return 1;
    }

    double best = 1e9;
    for (int n = 1; n <= cJobs; ++n) {
        listener.Take();
        LONG cBefore = cTraces;
        double seconds = RunJob(pTable, hPort, stream);
        if (seconds < 0) {
            std::fprintf(stderr, "job %d: a call failed (%g)\n", n, seconds);
            return 1;
        }
        if (seconds < best) best = seconds;
        std::printf("job %d %.4f seconds %ld traces\n", n, seconds, cTraces - cBefore);
        std::fflush(stdout);
    }
    std::printf("best %.4f\n", best);

    int rc = 0;
    if (mode == L"listened") {
        // The last job's traces as received, beside the same job's traces as
        // the monitor makes them (the import counted, each text kept).
        listener.Sync();
        std::vector<std::wstring> received = listener.Take();
        listener.Stop();
        CountTraces(hModule);
        bRecord = true;
        RunJob(pTable, hPort, stream);
        bRecord = false;
        size_t cSame = 0;
        bool bSame = received.size() == recorded.size();
        for (size_t i = 0; i < received.size() && i < recorded.size(); ++i) {
            // The listener gets the text in the ANSI code page.
            std::string want = Ansi(recorded[i]);
            if (received[i] == qvwin::FromCodePage(CP_ACP, want.data(), want.size())) {
                ++cSame;
            } else if (bSame) {
                bSame = false;
                std::printf("first difference at %zu: received \"%s\", made \"%s\"\n", i,
                            qvwin::Utf8(received[i]).c_str(), qvwin::Utf8(recorded[i]).c_str());
            }
        }
        bSame = bSame && cSame == recorded.size();
        std::printf("received %zu of %zu traces, in order and the same: %s\n", received.size(),
                    recorded.size(), bSame ? "yes" : "no");
        rc = bSame ? 0 : 1;
    }
    pTable->pfnClosePort(hPort);
    pTable->pfnShutdown(hMonitor);
    return rc;
}
