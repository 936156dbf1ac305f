// A debug-output listener: the receiving side of the DBWIN_BUFFER protocol
// that the system's OutputDebugString speaks when no debugger takes the text.
// The listener makes the auto-reset event "DBWIN_BUFFER_READY" (set while the
// buffer is free), the event "DBWIN_DATA_READY" and the 4096-byte mapping
// "DBWIN_BUFFER"; a sender waits for the first event, writes its process id
// and its text (ANSI, NUL-ended) into the mapping and sets the second.
//
// Only one listener runs at a time in a namespace. The system's
// OutputDebugString opens the names in its session's namespace: a listener
// with no prefix hears the processes of its own session; one with the prefix
// "Global\" hears those of session 0 (services, the spooler), which takes
// the right to create global objects. In session 0 the two are one.
#pragma once

#include <windows.h>

#include <string>

namespace qvwin {

class DebugOutputListener {
public:
    DebugOutputListener() = default;
    DebugOutputListener(const DebugOutputListener &) = delete;
    DebugOutputListener &operator=(const DebugOutputListener &) = delete;
    ~DebugOutputListener() { Stop(); }

    // Makes the events and the mapping, their names behind `prefix` ("" or
    // "Global\\"). false with *pError set when another listener has them
    // already (ERROR_ALREADY_EXISTS) or they cannot be made.
    bool Start(const wchar_t *prefix, DWORD *pError) {
        Stop();
        return Make(prefix, pError);
    }

    // Closes the events and the mapping: senders no longer wait for this one.
    void Stop() {
        if (pView_) UnmapViewOfFile(pView_);
        for (HANDLE *ph : {&hMapping_, &hBufferReady_, &hDataReady_}) {
            if (*ph) CloseHandle(*ph);
            *ph = nullptr;
        }
        pView_ = nullptr;
    }

    bool Running() const { return pView_ != nullptr; }
    // Set when a text waits in the buffer (auto-reset: a wait that ends on it
    // takes the signal, and Read must follow).
    HANDLE DataReady() const { return hDataReady_; }

    // Waits up to `timeoutMs` for the next text; true with its sender's
    // process id and the text as sent (the system's ANSI code page).
    bool Next(DWORD timeoutMs, DWORD *pdwProcessId, std::string *pText) {
        if (!pView_) return false;
        if (WaitForSingleObject(hDataReady_, timeoutMs) != WAIT_OBJECT_0) return false;
        Read(pdwProcessId, pText);
        return true;
    }

    // The text in the buffer, after DataReady was found set; the buffer is
    // then free for the next sender.
    void Read(DWORD *pdwProcessId, std::string *pText) {
        const char *pData = static_cast<const char *>(pView_);
        DWORD dwProcessId;
        CopyMemory(&dwProcessId, pData, sizeof dwProcessId);
        const char *pFirst = pData + sizeof(DWORD);
        size_t cch = 0;
        while (cch < kBufferBytes - sizeof(DWORD) && pFirst[cch]) ++cch;
        *pdwProcessId = dwProcessId;
        pText->assign(pFirst, cch);
        SetEvent(hBufferReady_);
    }

    static constexpr DWORD kBufferBytes = 4096;

private:
    // One of the three objects, new: false with *pError set when it could not
    // be made or was there already (another listener's).
    static bool Made(HANDLE h, DWORD *pError) {
        DWORD dwError = GetLastError();
        if (h && dwError != ERROR_ALREADY_EXISTS) return true;
        *pError = h ? ERROR_ALREADY_EXISTS : dwError;
        return false;
    }

    bool Make(const std::wstring &prefix, DWORD *pError) {
        SetLastError(0);
        bool bOk = Made(hBufferReady_ = CreateEventW(nullptr, FALSE, TRUE,
                                                     (prefix + L"DBWIN_BUFFER_READY").c_str()),
                        pError);
        SetLastError(0);
        bOk = bOk && Made(hDataReady_ = CreateEventW(nullptr, FALSE, FALSE,
                                                     (prefix + L"DBWIN_DATA_READY").c_str()),
                          pError);
        SetLastError(0);
        bOk = bOk &&
              Made(hMapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                  kBufferBytes, (prefix + L"DBWIN_BUFFER").c_str()),
                   pError);
        if (bOk && !(pView_ = MapViewOfFile(hMapping_, FILE_MAP_READ, 0, 0, 0))) {
            *pError = GetLastError();
            bOk = false;
        }
        if (!bOk) {
            Stop();
            return false;
        }
        return true;
    }

    HANDLE hBufferReady_ = nullptr;
    HANDLE hDataReady_ = nullptr;
    HANDLE hMapping_ = nullptr;
    void *pView_ = nullptr;
};

}  // namespace qvwin
