// Stand-in for the listener of the monitor's named event in the Wine suite
// (a console program).
//   qvmon_test_listener listen READY_EVENT REPORT   creates the event, sets
//       READY_EVENT, waits up to a minute for the monitor to set it, then
//       writes to REPORT what a listener finds at that moment: the group file
//       named in win.ini with its page count, the TIFF file with its size.
//   qvmon_test_listener noop                        ends at once (a console
//       program never becomes idle for input)
#include <windows.h>

#include <cstdio>
#include <string>

#include "wintext.h"

using qvwin::Utf8;

int wmain(int argc, wchar_t **argv) {
    if (argc >= 2 && std::wstring(argv[1]) == L"noop") return 0;
    if (argc < 4 || std::wstring(argv[1]) != L"listen") return 2;

    HANDLE hEvent = CreateEventW(nullptr, FALSE, FALSE, L"{5A1C7E92-4D0B-46f3-9E28-C3B6D15F0A47}");
    if (!hEvent) return 3;
    HANDLE hReady = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (!hReady) return 4;
    SetEvent(hReady);
    CloseHandle(hReady);

    std::string report;
    if (WaitForSingleObject(hEvent, 60000) != WAIT_OBJECT_0) {
        report = "timeout\n";
    } else {
        wchar_t group[MAX_PATH] = {}, fax[MAX_PATH] = {}, pages[32] = {};
        GetProfileStringW(L"Quorvan,FAX:", L"Groupfile name", L"", group, MAX_PATH);
        GetProfileStringW(L"QuorvanPrinter", L"FaxFile", L"", fax, MAX_PATH);
        GetPrivateProfileStringW(L"Quorvan", L"TotalPages", L"<missing>", pages, 32, group);
        WIN32_FILE_ATTRIBUTE_DATA fa{};
        unsigned long long size = 0;
        if (GetFileAttributesExW(fax, GetFileExInfoStandard, &fa))
            size = (static_cast<unsigned long long>(fa.nFileSizeHigh) << 32) | fa.nFileSizeLow;
        char sizeText[32];
        std::snprintf(sizeText, sizeof sizeText, "%llu", size);
        report = "event set\ngroup " + Utf8(group) + "\nTotalPages " + Utf8(pages) + "\nfax " +
                 Utf8(fax) + "\ntiffsize " + sizeText + "\n";
    }
    HANDLE h = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 5;
    DWORD cb = 0;
    WriteFile(h, report.data(), static_cast<DWORD>(report.size()), &cb, nullptr);
    CloseHandle(h);
    return 0;
}
