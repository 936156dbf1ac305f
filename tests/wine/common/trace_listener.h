// The Wine suite's programs see the monitor's traces as a user's tool does:
// a debug-output listener (qvwin::DebugOutputListener) on a thread of the
// program keeps the texts that this process sends, in order. Sync() makes
// sure that every text sent before it has been taken: it sends a marker of
// its own and waits until the listener has it (texts from one process come
// through the one buffer in the order sent).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "dbwin.h"
#include "wintext.h"

namespace qvwin {

class TraceListener {
public:
    TraceListener() { InitializeCriticalSection(&lock_); }
    ~TraceListener() {
        Stop();
        DeleteCriticalSection(&lock_);
    }
    TraceListener(const TraceListener &) = delete;
    TraceListener &operator=(const TraceListener &) = delete;

    // Starts listening; false with *pError when another listener runs.
    bool Start(DWORD *pError) {
        if (hThread_) return true;
        if (!listener_.Start(L"", pError)) return false;
        bStop_ = 0;
        // The thread is waited for until it runs: a new thread first takes
        // the loader lock, and a sender that holds it (a library's entry
        // tracing at its load) would wait for the buffer until it timed out.
        hRunning_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        hThread_ = CreateThread(nullptr, 0, &TraceListener::Loop, this, 0, nullptr);
        if (hThread_) WaitForSingleObject(hRunning_, INFINITE);
        CloseHandle(hRunning_);
        return hThread_ != nullptr;
    }

    // Stops listening (the texts kept so far stay): another program may then
    // run its own listener.
    void Stop() {
        if (!hThread_) return;
        InterlockedExchange(&bStop_, 1);
        WaitForSingleObject(hThread_, INFINITE);
        CloseHandle(hThread_);
        hThread_ = nullptr;
        listener_.Stop();
    }

    // Waits until every text sent before the call has been taken (at most
    // 10 s); false when the listener does not run or the marker did not come.
    bool Sync() {
        if (!hThread_) return false;
        LONG n = InterlockedIncrement(&cMarkers_);
        std::string marker = kMarker + std::to_string(n);
        OutputDebugStringA(marker.c_str());
        for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(1))
            if (InterlockedCompareExchange(&cMarkersSeen_, 0, 0) >= n) return true;
        return false;
    }

    // The texts of this process so far, as UTF-16 (from the ANSI code page).
    std::vector<std::wstring> Texts() {
        EnterCriticalSection(&lock_);
        std::vector<std::wstring> texts = texts_;
        LeaveCriticalSection(&lock_);
        return texts;
    }
    std::vector<std::wstring> Take() {
        EnterCriticalSection(&lock_);
        std::vector<std::wstring> texts;
        texts.swap(texts_);
        LeaveCriticalSection(&lock_);
        return texts;
    }

private:
    static DWORD WINAPI Loop(LPVOID pv) {
        auto *self = static_cast<TraceListener *>(pv);
        const DWORD dwSelf = GetCurrentProcessId();
        SetEvent(self->hRunning_);
        while (!InterlockedCompareExchange(&self->bStop_, 0, 0)) {
            DWORD dwProcessId = 0;
            std::string text;
            if (!self->listener_.Next(50, &dwProcessId, &text) || dwProcessId != dwSelf) continue;
            if (text.compare(0, sizeof kMarker - 1, kMarker) == 0) {
                InterlockedIncrement(&self->cMarkersSeen_);
                continue;
            }
            EnterCriticalSection(&self->lock_);
            self->texts_.push_back(FromCodePage(CP_ACP, text.data(), text.size()));
            LeaveCriticalSection(&self->lock_);
        }
        return 0;
    }

    static constexpr char kMarker[] = "qvmon-suite-trace-marker-";
    DebugOutputListener listener_;
    HANDLE hThread_ = nullptr;
    HANDLE hRunning_ = nullptr;
    CRITICAL_SECTION lock_;
    std::vector<std::wstring> texts_;
    volatile LONG bStop_ = 0;
    volatile LONG cMarkers_ = 0;
    volatile LONG cMarkersSeen_ = 0;
};

}  // namespace qvwin
