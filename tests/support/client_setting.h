// The fax client's side of a hand-off, as a row of a test's table sets it
// up: whether its window is there, its "Client pathname", and how starting
// it goes. A row begins with no window and no client and names only what
// differs: Row{...}.Client(u"client.exe").WindowAfterStart().
#pragma once

#include "win32.h"

template <class Row>
struct ClientSetting {
    bool bWindow = false;              // the client window exists before the hand-off
    bool bHung = false;                // and its thread takes no messages
    const char16_t *client = nullptr;  // "Client pathname", or nullptr
    bool bLaunchOk = true;             // CreateProcessW succeeds
    DWORD dwWait = 0;                  // WaitForInputIdle's result
    bool bWindowAfterStart = false;    // the started client makes its window

    Row &Window() { return bWindow = true, Self(); }
    Row &Hung() { return bHung = true, Self(); }
    Row &Client(const char16_t *v) { return client = v, Self(); }
    Row &LaunchFails() { return bLaunchOk = false, Self(); }
    Row &Wait(DWORD v) { return dwWait = v, Self(); }
    Row &WindowAfterStart() { return bWindowAfterStart = true, Self(); }

private:
    Row &Self() { return static_cast<Row &>(*this); }
};
