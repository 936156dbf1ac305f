// The spooler services of the native Win32 surface over a scriptable spooler:
// printers with their jobs (document name, DEVMODE, page counts), printer
// handles, the security-context switch a monitor makes, and a record of
// every call.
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

// The dmFields bit that marks dmYResolution as set.
#define QV_DM_YRESOLUTION 0x00002000

using qvplat::Call;

struct Spooler {
    std::mutex lock;
    // Printer name -> job id -> job. Names are matched exactly, case included.
    std::map<std::u16string, std::map<DWORD, qvplat::JobScript>> printers;
    std::map<uintptr_t, std::u16string> handles;  // open printer handle -> printer
    // Keeps rising across resets, so an old handle does not match a printer opened later.
    uintptr_t nextHandle = 0x50000000;
    std::vector<qvplat::SpoolerRecord> calls;
    bool impersonating = true;  // a monitor's calls come on the client's behalf

    // Records the call and tells whether a planned failure hits it (the
    // error is then set).
    bool Fails(Call call, const std::u16string &printer, DWORD jobId, DWORD command) {
        // The record comes first, so calls that then fail are listed as well. The callers hold the
        // lock and call this before they check their arguments, so a call with a bad handle is
        // recorded too, with an empty printer name.
        calls.push_back({call, printer, jobId, command});
        return PlannedFailure(call);
    }
    // The printer behind a handle, or nullptr.
    const std::u16string *PrinterOf(HANDLE h) const {
        // The pointer leads into the map and holds only until the handle is erased or the lock
        // released.
        auto it = handles.find(reinterpret_cast<uintptr_t>(h));
        return it == handles.end() ? nullptr : &it->second;
    }
};

ResetHook resetHook([] {
    Locked<Spooler> s;
    s->printers.clear();
    s->handles.clear();
    s->calls.clear();
    s->impersonating = true;
});

struct TokenObject : KernelObject {
    const char *Kind() const override { return "token"; }
};

// JOB_INFO_2W with everything it points at packed behind it in one block:
// the record, the DEVMODE, then the strings.
const size_t kDevModeOffset = (sizeof(JOB_INFO_2W) + 7) & ~size_t(7);

// Gives the bytes a job needs and, if asked, the strings to pack. GetJobW uses it to check the
// buffer and PackJob to fill it, so the two cannot disagree about the text.
size_t JobSize(const std::u16string &printer, DWORD jobId, const qvplat::JobScript &job,
               std::vector<std::u16string> *stringsOut) {
    (void)jobId;
    // The order must match the fields array in PackJob, and positions 2 and 3 are tested by number
    // in both loops.
    std::vector<std::u16string> strings = {
        printer,                // pPrinterName
        u"\\\\QVHOST",          // pMachineName
        job.userName,           // pUserName
        job.document,           // pDocument
        u"faxuser",             // pNotifyName
        u"RAW",                 // pDatatype
        u"winprint",            // pPrintProcessor
        u"",                    // pParameters
        u"Quorvan Fax Driver",  // pDriverName
    };
    // The offset is the record size rounded up to a multiple of 8, to keep the DEVMODE aligned:
    // 148 bytes would become 152.
    size_t size = kDevModeOffset + (job.hasDevMode ? sizeof(DEVMODEW) : 0);
    for (size_t i = 0; i < strings.size(); ++i) {
        // A job without a document or user name gets no room for it. An empty document with
        // hasDocument set still takes 2 bytes for its zero.
        if (i == 3 && !job.hasDocument) continue;
        if (i == 2 && job.userName.empty()) continue;
        size += (strings[i].size() + 1) * sizeof(WCHAR);
    }
    if (stringsOut) *stringsOut = std::move(strings);
    return size;
}

void PackJob(const std::u16string &printer, DWORD jobId, const qvplat::JobScript &job,
             LPBYTE block) {
    std::vector<std::u16string> strings;
    size_t size = JobSize(printer, jobId, job, &strings);
    // The block must hold at least size bytes, which GetJobW has checked. Clearing it leaves the
    // pointers of skipped strings null and ends dmDeviceName with a zero.
    std::memset(block, 0, size);
    JOB_INFO_2W *info = reinterpret_cast<JOB_INFO_2W *>(block);
    info->JobId = jobId;
    size_t offset = kDevModeOffset;
    if (job.hasDevMode) {
        DEVMODEW *pDevMode = reinterpret_cast<DEVMODEW *>(block + offset);
        // dmDeviceName has 32 characters, so longer printer names are cut to 31 and the last one
        // stays zero.
        for (size_t i = 0; i < printer.size() && i < 31; ++i)
            pDevMode->dmDeviceName[i] = printer[i];
        pDevMode->dmSpecVersion = 0x0401;
        pDevMode->dmSize = sizeof(DEVMODEW);
        pDevMode->dmFields = QV_DM_YRESOLUTION;
        pDevMode->dmPrintQuality = 204;
        pDevMode->dmYResolution = job.dmYResolution;
        info->pDevMode = pDevMode;
        offset += sizeof(DEVMODEW);
    }
    LPWSTR *fields[] = {&info->pPrinterName,    &info->pMachineName, &info->pUserName,
                        &info->pDocument,       &info->pNotifyName,  &info->pDatatype,
                        &info->pPrintProcessor, &info->pParameters,  &info->pDriverName};
    for (size_t i = 0; i < strings.size(); ++i) {
        // These skips must be the same as in JobSize, or the strings would run past the size the
        // caller was told.
        if (i == 3 && !job.hasDocument) continue;
        if (i == 2 && job.userName.empty()) continue;
        WCHAR *p = reinterpret_cast<WCHAR *>(block + offset);
        std::memcpy(p, strings[i].c_str(), (strings[i].size() + 1) * sizeof(WCHAR));
        *fields[i] = p;
        offset += (strings[i].size() + 1) * sizeof(WCHAR);
    }
    info->Priority = 1;
    info->Position = 1;
    info->TotalPages = job.totalPages;
    info->PagesPrinted = job.pagesPrinted;
}

}  // namespace

// ---------------------------------------------------------------- Win32
BOOL OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
    (void)pDefault;
    Locked<Spooler> s;
    std::u16string name = pPrinterName ? pPrinterName : u"";
    // A planned failure comes before the argument checks, so it hits even a call that would have
    // failed anyway.
    if (s->Fails(Call::OpenPrinter, name, 0, 0)) return FALSE;
    if (!phPrinter) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null name, which on Windows opens the local print server, is refused here like an unknown
    // printer.
    if (!pPrinterName || !s->printers.count(name)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    uintptr_t value = s->nextHandle;
    s->nextHandle += 8;
    s->handles[value] = name;
    *phPrinter = reinterpret_cast<HANDLE>(value);
    return TRUE;
}

BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf,
             LPDWORD pcbNeeded) {
    Locked<Spooler> s;
    const std::u16string *printer = s->PrinterOf(hPrinter);
    // An empty buffer is recorded as GetJobSize and any other as GetJob, so a test can make either
    // step of the usual two-call pattern fail on its own.
    bool sizeQuery = (cbBuf == 0);
    if (s->Fails(sizeQuery ? Call::GetJobSize : Call::GetJob, printer ? *printer : u"", JobId, 0))
        return FALSE;
    if (!printer) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (Level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!pcbNeeded) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto &jobs = s->printers[*printer];
    auto job = jobs.find(JobId);
    if (job == jobs.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The size is stored before the buffer is checked, so a caller whose buffer is too small
    // learns what it needs. It is worked out anew on each call, which catches a job that SetJob
    // made larger in between.
    size_t size = JobSize(*printer, JobId, job->second, nullptr);
    *pcbNeeded = static_cast<DWORD>(size);
    if (!pJob || cbBuf < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    PackJob(*printer, JobId, job->second, pJob);
    return TRUE;
}

BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
    (void)pJob;
    Locked<Spooler> s;
    const std::u16string *printer = s->PrinterOf(hPrinter);
    // The command is only recorded; the job itself is left as it was, and tests read the command
    // from SpoolerCalls.
    if (s->Fails(Call::SetJob, printer ? *printer : u"", JobId, Command)) return FALSE;
    if (!printer) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (Level != 0 && Level != 1 && Level != 2 && Level != 3) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!s->printers[*printer].count(JobId)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL ClosePrinter(HANDLE hPrinter) {
    Locked<Spooler> s;
    const std::u16string *printer = s->PrinterOf(hPrinter);
    // Copied, with an empty name for an unknown handle, so that the call can be recorded in either
    // case.
    std::u16string name = printer ? *printer : u"";
    // A planned failure leaves the handle open, and OpenPrinterHandles still counts it.
    if (s->Fails(Call::ClosePrinter, name, 0, 0)) return FALSE;
    if (!printer) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    s->handles.erase(reinterpret_cast<uintptr_t>(hPrinter));
    return TRUE;
}

HANDLE RevertToPrinterSelf(void) {
    {
        Locked<Spooler> s;
        // On a planned failure the caller gets null and the client's context stays in force.
        if (s->Fails(Call::RevertToSelf, u"", 0, 0)) return nullptr;
        s->impersonating = false;
    }
    // The caller owns this handle until it passes it to ImpersonatePrinterClient.
    return NewHandle(std::make_shared<TokenObject>());
}

BOOL ImpersonatePrinterClient(HANDLE hToken) {
    // The lock lasts for this statement only. A planned failure returns before the token is
    // touched, so the caller still has to close it.
    if (Locked<Spooler>()->Fails(Call::Impersonate, u"", 0, 0)) return FALSE;
    // The call takes the token over and closes it, as on Windows.
    if (!LookupHandle(hToken, "token")) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // From here on the caller must neither close nor reuse hToken.
    CloseHandle(hToken);
    Locked<Spooler>()->impersonating = true;
    return TRUE;
}

// ---------------------------------------------------------------- controls
void qvplat::AddPrinter(const std::u16string &printerName) {
    // Indexing the map is enough to add a printer without jobs; one that exists keeps its jobs.
    Locked<Spooler>()->printers[printerName];
}

void qvplat::SetJob(const std::u16string &printerName, DWORD jobId, const JobScript &job) {
    // Adds the printer if it is missing, and replaces a job with the same id as a whole.
    Locked<Spooler>()->printers[printerName][jobId] = job;
}

// A copy of the records, in the order the calls were made.
std::vector<qvplat::SpoolerRecord> qvplat::SpoolerCalls() { return Locked<Spooler>()->calls; }

long qvplat::OpenPrinterHandles() { return static_cast<long>(Locked<Spooler>()->handles.size()); }

bool qvplat::Impersonating() { return Locked<Spooler>()->impersonating; }
