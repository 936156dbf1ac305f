// A client of the system's spooler for the Wine suite: asks winspool what an
// installed monitor answers and prints it, one fact per line, in UTF-8.
//   qvmon_spooler_client monitors            monitor <name>|<dll>
//   qvmon_spooler_client ports               port1 <name>
//                                            port2 <name>|<monitor>|<description>|<type>
//   qvmon_spooler_client xcv MONITOR PORT    MonitorUI <status> <needed> <text>
//                                            PortExists <status> <needed> <value>
//                                            GetTransmissionRetryTimeout <status> <needed> <value>
// and, as an application prints (spooler_print.cpp):
//   qvmon_spooler_client print PRINTER STREAM DOCUMENT [COUNT]
//   qvmon_spooler_client addprinter PRINTER PORT
//   qvmon_spooler_client deleteprinter PRINTER
// A failing call prints "error <call> <code>" and the program ends with 1.
#include "spooler_client.h"

#include <winspool.h>

#include <vector>

#include "wintext.h"

// The line goes out through WriteFile as UTF-8 bytes, so no C runtime stream translates its
// newline or code page. The string is kept in s because WriteFile needs the length in bytes, which
// differs from the number of characters once a name is not ASCII.
void Print(const std::wstring &line) {
    std::string s = qvwin::Utf8(line + L"\n");
    DWORD cb = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s.data(), static_cast<DWORD>(s.size()), &cb,
              nullptr);
}

// Call this straight after the failing call: it reads the thread's last error, which another API
// call in between could replace. A caller that must clean up first saves the code and puts it back
// with SetLastError, as DeleteFaxPrinter does.
int Error(const wchar_t *pCall) {
    Print(std::wstring(L"error ") + pCall + L" " + std::to_wstring(GetLastError()));
    return 1;
}

namespace {

// Runs a winspool enumeration in its two steps, first without a buffer to learn the size, then
// with one of that size. The strings that the returned structures point to lie in the same buffer,
// so *pBuf must live unchanged while they are read.
template <typename Fn>
bool Enumerate(Fn fn, std::vector<BYTE> *pBuf, DWORD *pcReturned) {
    DWORD cbNeeded = 0;
    *pcReturned = 0;
    // Success without a buffer means that there is nothing to list. *pBuf is left as it was, and
    // the zero count keeps the callers' loops from reading it.
    if (fn(nullptr, 0, &cbNeeded, pcReturned)) return true;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    pBuf->assign(cbNeeded, 0);
    return fn(pBuf->data(), cbNeeded, &cbNeeded, pcReturned) != FALSE;
}

// Building a std::wstring from a null pointer is undefined, and the printed "(null)" also keeps a
// missing field apart from an empty one.
std::wstring Str(LPCWSTR p) { return p ? p : L"(null)"; }

int Monitors() {
    std::vector<BYTE> buf;
    DWORD n = 0;
    if (!Enumerate([](LPBYTE p, DWORD cb, LPDWORD pcb,
                      LPDWORD pc) { return EnumMonitorsW(nullptr, 2, p, cb, pcb, pc); },
                   &buf, &n))
        return Error(L"EnumMonitorsW");
    auto *pInfo = reinterpret_cast<MONITOR_INFO_2W *>(buf.data());
    for (DWORD i = 0; i < n; ++i)
        Print(L"monitor " + Str(pInfo[i].pName) + L"|" + Str(pInfo[i].pDLLName));
    return 0;
}

int Ports() {
    std::vector<BYTE> buf;
    DWORD n = 0;
    if (!Enumerate([](LPBYTE p, DWORD cb, LPDWORD pcb,
                      LPDWORD pc) { return EnumPortsW(nullptr, 1, p, cb, pcb, pc); },
                   &buf, &n))
        return Error(L"EnumPortsW 1");
    auto *p1 = reinterpret_cast<PORT_INFO_1W *>(buf.data());
    for (DWORD i = 0; i < n; ++i) Print(L"port1 " + Str(p1[i].pName));
    // This reuses buf and so invalidates p1; the level 1 lines must be printed before it.
    if (!Enumerate([](LPBYTE p, DWORD cb, LPDWORD pcb,
                      LPDWORD pc) { return EnumPortsW(nullptr, 2, p, cb, pcb, pc); },
                   &buf, &n))
        return Error(L"EnumPortsW 2");
    auto *p2 = reinterpret_cast<PORT_INFO_2W *>(buf.data());
    // The port type is printed as the decimal sum of its flags: PORT_TYPE_WRITE (1) with
    // PORT_TYPE_READ (2) gives 3.
    for (DWORD i = 0; i < n; ++i)
        Print(L"port2 " + Str(p2[i].pPortName) + L"|" + Str(p2[i].pMonitorName) + L"|" +
              Str(p2[i].pDescription) + L"|" + std::to_wstring(p2[i].fPortType));
    return 0;
}

int Xcv(const std::wstring &monitor, const std::wstring &port) {
    // A name of the form ",XcvMonitor <monitor>" makes OpenPrinterW open the monitor itself
    // instead of a printer, and XcvDataW needs such a handle.
    std::wstring object = L",XcvMonitor " + monitor;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    HANDLE hXcv = nullptr;
    if (!OpenPrinterW(object.data(), &hXcv, &defaults)) return Error(L"OpenPrinterW");

    BYTE out[512] = {};
    DWORD cbNeeded = 0, dwStatus = 0;
    // A TRUE result says only that the command was delivered. The monitor's own answer is in
    // dwStatus, so a refused command prints a line with a status other than 0, not an "error"
    // line.
    if (!XcvDataW(hXcv, L"MonitorUI", nullptr, 0, out, sizeof out, &cbNeeded, &dwStatus))
        return Error(L"XcvDataW MonitorUI");
    Print(L"MonitorUI " + std::to_wstring(dwStatus) + L" " + std::to_wstring(cbNeeded) + L" " +
          reinterpret_cast<const wchar_t *>(out));

    // A value that the monitor does not write shows up as 4294967295, which neither 0 nor 1 from
    // PortExists can be mistaken for.
    DWORD value = 0xFFFFFFFF;
    cbNeeded = 0;
    // The input size is in bytes and counts the terminator: a port name of 6 characters gives (6 +
    // 1) * 2 = 14.
    if (!XcvDataW(hXcv, L"PortExists", reinterpret_cast<PBYTE>(const_cast<wchar_t *>(port.c_str())),
                  static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)),
                  reinterpret_cast<PBYTE>(&value), sizeof value, &cbNeeded, &dwStatus))
        return Error(L"XcvDataW PortExists");
    Print(L"PortExists " + std::to_wstring(dwStatus) + L" " + std::to_wstring(cbNeeded) + L" " +
          std::to_wstring(value));

    // Both are set again so that the answer to PortExists cannot pass for the timeout.
    value = 0xFFFFFFFF;
    cbNeeded = 0;
    if (!XcvDataW(hXcv, L"GetTransmissionRetryTimeout", nullptr, 0, reinterpret_cast<PBYTE>(&value),
                  sizeof value, &cbNeeded, &dwStatus))
        return Error(L"XcvDataW GetTransmissionRetryTimeout");
    Print(L"GetTransmissionRetryTimeout " + std::to_wstring(dwStatus) + L" " +
          std::to_wstring(cbNeeded) + L" " + std::to_wstring(value));
    ClosePrinter(hXcv);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    std::wstring cmd = argc > 1 ? argv[1] : L"";
    if (cmd == L"monitors") return Monitors();
    if (cmd == L"ports") return Ports();
    if (cmd == L"xcv" && argc > 3) return Xcv(argv[2], argv[3]);
    if (cmd == L"print" && argc >= 5 && argc <= 7) {
        // COUNT defaults to 1 and TRACED to COUNT. With "5 2" at the end argc is 7: five jobs are
        // printed and the first two are traced.
        int count = argc >= 6 ? _wtoi(argv[5]) : 1;
        return PrintJobs(argv[2], argv[3], argv[4], count, argc == 7 ? _wtoi(argv[6]) : count);
    }
    if (cmd == L"addprinter" && argc == 4) return AddFaxPrinter(argv[2], argv[3]);
    if (cmd == L"deleteprinter" && argc == 3) return DeleteFaxPrinter(argv[2]);
    // A known command whose argument count fails its test above also ends here, with 2 to tell
    // wrong usage from a failed call's 1.
    Print(
        L"usage: qvmon_spooler_client monitors | ports | xcv MONITOR PORT | "
        L"print PRINTER STREAM DOCUMENT [COUNT] | addprinter PRINTER PORT | "
        L"deleteprinter PRINTER");
    return 2;
}
