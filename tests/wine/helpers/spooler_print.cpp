// The spooler client as an application that prints:
//   print PRINTER STREAM DOCUMENT [COUNT [TRACED]]
//       COUNT RAW jobs (default 1) of the driver stream in the file STREAM:
//       each one OpenPrinterW(PRINTER), StartDocPrinterW(DOC_INFO_1 with
//       DOCUMENT and "RAW"), WritePrinter in 16384-byte pieces, EndDocPrinter,
//       ClosePrinter. PRINTER may name a printer or a port ("KZPORT, Port").
//       For each job it prints
//         job <n> ok                      or  job <n> error <call> <code>
//         jobid <n> <the spooler's job id from StartDocPrinterW, 0 if none>
//         faxfile <n> <win.ini's QuorvanPrinter/FaxFile after the job>
//         groupfile <n> <win.ini's Quorvan,FAX:/Groupfile name after the job>
//         traces <n> <count>              the debugger output lines that this
//                                         process sent during the job, taken
//                                         by a debug-output listener (the
//                                         monitor's traces when the spooler
//                                         runs it here), or "elsewhere"
//                                         when another listener runs, or
//                                         "not taken" for the jobs after the
//                                         first TRACED (default: all): the
//                                         listener stops then, and a monitor
//                                         with nobody listening makes none
//         trace <n> <text>                the first 40 and the last 20 of them
//                                         (where the job starts and ends),
//                                         CR and LF written as \r and \n
//       and last "printed <jobs that printed> of <COUNT>"; exit 0 when all did.
//   addprinter PRINTER PORT
//       a printer on PORT with a driver made of Wine's own wineps.drv files
//       (AddPrinterDriverExW), the print processor winprint and datatype RAW.
//   deleteprinter PRINTER
//       deletes the printer and its driver.
#include "spooler_client.h"

#include <winspool.h>

#include <string>
#include <vector>

#include "trace_listener.h"

namespace {

const wchar_t kDriverName[] = L"Quorvan Fax Driver";
const DWORD kPieceBytes = 16384;
const size_t kTraceHead = 40, kTraceTail = 20;

// The debugger output of this process, taken by a debug-output listener on
// a thread of its own, as a user's tool takes it.
qvwin::TraceListener *pTraces;  // nullptr: another listener takes them

std::vector<std::wstring> TakeTraces() {
    pTraces->Sync();
    return pTraces->Take();
}

std::wstring Escaped(const std::wstring &text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\r') {
            out += L"\\r";
        } else if (c == L'\n') {
            out += L"\\n";
        } else {
            out += c;
        }
    }
    return out;
}

bool ReadWholeFile(const std::wstring &path, std::string *pData) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    char buf[65536];
    DWORD cb = 0;
    while (ReadFile(h, buf, sizeof buf, &cb, nullptr) && cb) pData->append(buf, cb);
    CloseHandle(h);
    return true;
}

std::wstring Profile(const wchar_t *pSection, const wchar_t *pKey) {
    wchar_t value[MAX_PATH * 2] = {};
    GetProfileStringW(pSection, pKey, L"", value, MAX_PATH * 2);
    return value;
}

// One job; an empty result when it printed, else the call that failed.
std::wstring PrintOneJob(const std::wstring &printer, const std::string &stream,
                         const std::wstring &document, DWORD *pdwError, DWORD *pJobId) {
    std::wstring name = printer, doc = document, datatype = L"RAW";
    HANDLE hPrinter = nullptr;
    if (!OpenPrinterW(name.data(), &hPrinter, nullptr)) {
        *pdwError = GetLastError();
        return L"OpenPrinterW";
    }
    DOC_INFO_1W info{doc.data(), nullptr, datatype.data()};
    std::wstring failed;
    *pJobId = StartDocPrinterW(hPrinter, 1, reinterpret_cast<LPBYTE>(&info));
    if (*pJobId == 0) {
        failed = L"StartDocPrinterW";
    } else {
        for (size_t done = 0; failed.empty() && done < stream.size();) {
            DWORD cb = static_cast<DWORD>(stream.size() - done < kPieceBytes ? stream.size() - done
                                                                             : kPieceBytes);
            DWORD cbWritten = 0;
            if (!WritePrinter(hPrinter, const_cast<char *>(stream.data() + done), cb, &cbWritten)) {
                failed = L"WritePrinter";
            } else if (cbWritten != cb) {
                SetLastError(ERROR_WRITE_FAULT);
                failed = L"WritePrinter";
            }
            done += cb;
        }
        if (failed.empty() && !EndDocPrinter(hPrinter)) failed = L"EndDocPrinter";
    }
    *pdwError = failed.empty() ? 0 : GetLastError();
    ClosePrinter(hPrinter);
    return failed;
}

}  // namespace

int PrintJobs(const std::wstring &printer, const std::wstring &streamPath,
              const std::wstring &document, int count, int traced) {
    std::string stream;
    if (!ReadWholeFile(streamPath, &stream)) return Error(L"ReadFile");
    // With another listener running (qvmonctl trace), the traces go there.
    // With no job to trace no listener is started: a process that prints
    // beside this one would send its monitor's traces to it and wait for it to
    // take each text (under Wine 10, six processes printing at once hung
    // when the one with the listener stopped it).
    static qvwin::TraceListener listener;
    DWORD dwListenError = 0;
    if (traced <= 0) {
        pTraces = nullptr;
    } else if (listener.Start(&dwListenError)) {
        pTraces = &listener;
    } else if (dwListenError != ERROR_ALREADY_EXISTS) {
        SetLastError(dwListenError);
        return Error(L"a debug-output listener");
    }

    int printed = 0;
    for (int n = 1; n <= count; ++n) {
        // A listener takes about a third of a millisecond of each trace under
        // Wine: the jobs after the first TRACED run without one.
        if (pTraces && n > traced) {
            listener.Stop();
            pTraces = nullptr;
        }
        if (pTraces) TakeTraces();
        DWORD dwError = 0, jobId = 0;
        std::wstring failed = PrintOneJob(printer, stream, document, &dwError, &jobId);
        std::wstring job = std::to_wstring(n);
        if (failed.empty()) {
            ++printed;
            Print(L"job " + job + L" ok");
        } else {
            Print(L"job " + job + L" error " + failed + L" " + std::to_wstring(dwError));
        }
        Print(L"jobid " + job + L" " + std::to_wstring(jobId));
        Print(L"faxfile " + job + L" " + Profile(L"QuorvanPrinter", L"FaxFile"));
        Print(L"groupfile " + job + L" " + Profile(L"Quorvan,FAX:", L"Groupfile name"));
        if (!pTraces) {
            Print(L"traces " + job + (n > traced ? L" not taken" : L" elsewhere"));
            continue;
        }
        std::vector<std::wstring> jobTraces = TakeTraces();
        Print(L"traces " + job + L" " + std::to_wstring(jobTraces.size()));
        for (size_t i = 0; i < jobTraces.size(); ++i)
            if (i < kTraceHead || i + kTraceTail >= jobTraces.size())
                Print(L"trace " + job + L" " + Escaped(jobTraces[i]));
    }
    Print(L"printed " + std::to_wstring(printed) + L" of " + std::to_wstring(count));
    return printed == count ? 0 : 1;
}

int AddFaxPrinter(const std::wstring &printer, const std::wstring &port) {
    std::wstring driver = kDriverName, file = L"wineps.drv";
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driver.data();
    di.pDriverPath = file.data();
    di.pDataFile = file.data();
    di.pConfigFile = file.data();
    if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&di),
                             APD_COPY_ALL_FILES | APD_COPY_FROM_DIRECTORY))
        return Error(L"AddPrinterDriverExW");

    std::wstring name = printer, portName = port, processor = L"winprint", datatype = L"RAW";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pPortName = portName.data();
    pi.pDriverName = driver.data();
    pi.pPrintProcessor = processor.data();
    pi.pDatatype = datatype.data();
    pi.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    HANDLE hPrinter = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    if (!hPrinter) return Error(L"AddPrinterW");
    ClosePrinter(hPrinter);
    Print(L"added printer " + printer + L" on " + port);
    return 0;
}

int DeleteFaxPrinter(const std::wstring &printer) {
    std::wstring name = printer, driver = kDriverName;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE hPrinter = nullptr;
    if (!OpenPrinterW(name.data(), &hPrinter, &defaults)) return Error(L"OpenPrinterW");
    BOOL bDeleted = DeletePrinter(hPrinter);
    DWORD dwError = GetLastError();
    ClosePrinter(hPrinter);
    if (!bDeleted) {
        SetLastError(dwError);
        return Error(L"DeletePrinter");
    }
    if (!DeletePrinterDriverW(nullptr, nullptr, driver.data()))
        return Error(L"DeletePrinterDriverW");
    Print(L"deleted printer " + printer);
    return 0;
}
