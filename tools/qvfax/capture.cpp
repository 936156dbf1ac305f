// qvfax capture: one print job per stream file, driven through the monitor's
// entry points as the spooler drives them, on the native Win32 surface. The
// common documents folder is mapped onto the output folder, so the files the
// monitor makes land there directly.
#include "capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "control.h"
#include "localmon/localmon.h"
#include "messages.h"
#include "streamfmt.h"

namespace fs = std::filesystem;

namespace {

const char16_t kPrinter[] = u"Quorvan Fax";
const char16_t kOutDrive[] = u"Q:\\";  // the drive the output folder appears as

void Complain(const std::string &subject, const std::string &text) {
    std::fprintf(stderr, "qvfax: %s: %s\n", subject.c_str(), text.c_str());
}

// A temporary root for the Win32 surface: win.ini, and drive Q: as a link to
// the output folder. Removed when the run ends.
struct Workspace {
    std::string root;
    ~Workspace() {
        if (!root.empty()) {
            std::error_code ec;
            fs::remove_all(root, ec);  // the link goes, not what it points at
        }
    }
};

class Progress {
public:
    Progress(const std::string &name, size_t total)
        : name_(name), total_(total), bShow_(isatty(STDERR_FILENO) && total >= (1u << 20)) {}
    void Update(size_t done) {
        if (!bShow_) return;
        int percent = static_cast<int>(done * 100 / total_);
        if (percent == last_) return;
        last_ = percent;
        std::fprintf(stderr, "\rqvfax: %s: %3d%%", name_.c_str(), percent);
        std::fflush(stderr);
    }
    ~Progress() {
        if (bShow_) std::fprintf(stderr, "\r\033[K");
    }

private:
    std::string name_;
    size_t total_;
    bool bShow_;
    int last_ = -1;
};

// The output folder exists (made if missing) and takes new files.
bool PrepareOutputFolder(const std::string &dir) {
    std::error_code ec;
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
        Complain(dir, "the output folder is a file, not a folder");
        return false;
    }
    fs::create_directories(dir, ec);
    if (ec) {
        Complain(dir, "cannot make the output folder: " + qvfax::ErrnoText(ec.value()));
        return false;
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        Complain(dir, "cannot write into the output folder: " + qvfax::ErrnoText(errno));
        return false;
    }
    return true;
}

bool HasEndDoc(const std::vector<uint8_t> &stream) {
    for (const qvstream::CodeInfo &code : qvstream::ListCodes(stream).codes)
        if (code.number == 2 && code.status == qvstream::CodeInfo::Done) return true;
    return false;
}

std::string Plural(unsigned long n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What one job left, read from the port record before the port is closed.
struct JobOutcome {
    std::string tiffPath;   // as the user named the output folder
    std::string groupPath;  // "" when the monitor wrote no group file
    DWORD cPages = 0;
    DWORD dwWriteError = 0;
    DWORD dwAnnounceError = 0;  // the write of End doc that failed
    bool bPageOpen = false;     // the last page was begun and never ended
    bool bAnnounced = false;
    BOOL bEnded = FALSE;
    DWORD dwEndError = 0;  // the last error EndDocPort left
};

// Judges a finished job; prints its line or says what is wrong with it.
bool ReportJob(const std::string &name, const std::vector<uint8_t> &stream, const JobOutcome &job) {
    if (job.dwWriteError != 0) {
        Complain(job.tiffPath, "writing the fax failed, so the file was removed: " +
                                   qvfax::Win32ErrorText(job.dwWriteError));
        return false;
    }
    if (job.cPages == 0) {
        Complain(name, "no page in the stream (no Start page code), so no fax was made (" +
                           job.tiffPath + " was removed)");
        return false;
    }
    if (!job.bAnnounced) {
        std::string made = "the fax " + job.tiffPath + " (" + Plural(job.cPages, "page", "pages") +
                           ") was not announced and was removed";
        if (HasEndDoc(stream)) {
            Complain(name, made + ": End doc could not write its group file or win.ini: " +
                               qvfax::Win32ErrorText(job.dwAnnounceError));
        } else {
            Complain(name, "no End doc in the stream: " + made + " (not a whole fax)" +
                               (job.bPageOpen ? "; its last page has no End page either" : ""));
        }
        return false;
    }
    if (!job.bEnded) {
        Complain(name, "the fax " + job.tiffPath +
                           " was made, but handing it to the fax client "
                           "failed: " +
                           qvfax::Win32ErrorText(job.dwEndError));
        return false;
    }
    std::error_code ec;
    uintmax_t cbFile = fs::file_size(job.tiffPath, ec);
    std::printf("%s: %s, %s; group file %s\n", job.tiffPath.c_str(),
                Plural(job.cPages, "page", "pages").c_str(),
                ec ? "size unknown" : Plural(cbFile, "byte", "bytes").c_str(),
                job.groupPath.empty() ? "none" : job.groupPath.c_str());
    std::fflush(stdout);
    return true;
}

// Every stream, read before any job starts.
bool ReadStreams(const std::vector<std::string> &paths,
                 std::vector<std::vector<uint8_t>> *streams) {
    for (const std::string &path : paths) {
        std::vector<uint8_t> data;
        std::string error;
        if (!qvfax::ReadWholeFile(path, &data, &error)) {
            Complain(path, "cannot read the stream: " + error);
            return false;
        }
        streams->push_back(std::move(data));
    }
    return true;
}

// The Win32 surface on a new temporary root, with drive Q: linked to the
// output folder as the common documents folder and the printer the jobs name.
bool PrepareWorld(Workspace *workspace, const fs::path &outAbsolute, bool bTrace) {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    std::string pattern = (tmp / "qvfax-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        Complain(tmp.string(), "cannot make a temporary folder: " + qvfax::ErrnoText(errno));
        return false;
    }
    workspace->root = buf.data();
    qvplat::SetRoot(workspace->root);
    qvplat::Reset();
    fs::create_symlink(outAbsolute, fs::path(workspace->root) / "drive_q", ec);
    if (ec) {
        Complain(workspace->root,
                 "cannot map the output folder there: " + qvfax::ErrnoText(ec.value()));
        return false;
    }
    qvplat::SetCommonDocuments(kOutDrive);
    qvplat::SetTraceEcho(bTrace);
    qvplat::AddPrinter(kPrinter);
    return true;
}

// The monitor as the spooler holds it: its table and its handle.
struct Monitor {
    LPMONITOR2 pMonitor2 = nullptr;
    HANDLE hMonitor = nullptr;
};

// The spooler loads the library and starts the monitor.
bool StartMonitor(Monitor *monitor) {
    DllEntryPoint(reinterpret_cast<HINSTANCE>(0x400000), DLL_PROCESS_ATTACH, nullptr);
    MONITORINIT init{};
    init.cbSize = sizeof(init);
    init.bLocal = TRUE;
    monitor->pMonitor2 = InitializePrintMonitor2(&init, &monitor->hMonitor);
    if (!monitor->pMonitor2) {
        std::fprintf(stderr, "qvfax: the monitor did not start: %s\n",
                     qvfax::Win32ErrorText(GetLastError()).c_str());
        return false;
    }
    return true;
}

// The spooler's job `jobId` on the printer, and no fax announced yet.
void ScriptJob(const CaptureOptions &options, DWORD jobId) {
    qvplat::JobScript script;
    script.hasDocument = options.bHasDoc;
    script.document = qvplat::U16(options.doc);
    script.dmYResolution = static_cast<SHORT>(options.yres);
    qvplat::SetJob(kPrinter, jobId, script);
    // End doc writes the path again when it announces this job's fax.
    WriteProfileStringW(TEXT(QV_FAX_FILE_SECTION), TEXT(QV_FAX_FILE_KEY), nullptr);
}

// The whole stream through WritePort in buffers of the given size.
void WriteStream(const Monitor &monitor, HANDLE hPort, const std::string &name,
                 const std::vector<uint8_t> &data, size_t bufferBytes) {
    Progress progress(name, data.size());
    size_t done = 0;
    while (done < data.size()) {
        size_t n = std::min(bufferBytes, data.size() - done);
        DWORD cbWritten = 0;
        monitor.pMonitor2->pfnWritePort(hPort, const_cast<LPBYTE>(data.data() + done),
                                        static_cast<DWORD>(n), &cbWritten);
        done += n;
        progress.Update(done);
        // The traces are shown as they come (--trace) or not at all;
        // none need keeping, however long the job.
        qvplat::ClearTraces();
    }
}

// EndDocPort, and what the job left in the port record, in win.ini and in
// the output folder.
JobOutcome EndJob(const Monitor &monitor, HANDLE hPort, const std::string &outDir,
                  const fs::path &outAbsolute) {
    IniPort *pIniPort = static_cast<IniPort *>(hPort);
    JobOutcome job;
    job.dwWriteError = pIniPort->Out.dwWriteError;
    job.bEnded = monitor.pMonitor2->pfnEndDocPort(hPort);
    job.dwEndError = GetLastError();
    if (!job.dwWriteError) job.dwWriteError = pIniPort->Out.dwWriteError;
    job.cPages = pIniPort->Fax.cPages;
    job.dwAnnounceError = pIniPort->dwAnnounceError;
    job.bPageOpen = pIniPort->bInPage != FALSE;

    std::u16string tiff(pIniPort->szFileName);
    WCHAR szAnnounced[MAX_PATH] = {};
    // Written by End doc when the monitor announces a fax: the TIFF file's path.
    GetProfileStringW(TEXT(QV_FAX_FILE_SECTION), TEXT(QV_FAX_FILE_KEY), u"", szAnnounced, MAX_PATH);
    job.bAnnounced = tiff == szAnnounced;
    // The monitor's paths on the output drive, as paths in the output folder.
    const std::u16string prefix(kOutDrive);
    auto inOutDir = [&prefix](const std::u16string &path) {
        return qvplat::U8(
            path.substr(path.compare(0, prefix.size(), prefix) == 0 ? prefix.size() : 0));
    };
    std::string file = inOutDir(tiff);
    job.tiffPath = (fs::path(outDir) / file).lexically_normal().string();
    WCHAR szGroup[MAX_PATH];
    GroupFileName(pIniPort->szFileName, szGroup);
    std::string group = inOutDir(szGroup);
    std::error_code ec;
    if (fs::exists(outAbsolute / group, ec))
        job.groupPath = (fs::path(outDir) / group).lexically_normal().string();
    return job;
}

// One job as the spooler runs it: open the port, start the job, write the
// stream, end the job, close the port; then its report. False when the job
// failed; *pbStop when no later job can run either (the port did not open, or
// no job could start).
bool RunJob(const Monitor &monitor, const CaptureOptions &options, const fs::path &outAbsolute,
            size_t iStream, const std::vector<uint8_t> &data, bool *pbStop) {
    const std::string &name = options.streams[iStream];
    DWORD jobId = static_cast<DWORD>(iStream + 1);
    ScriptJob(options, jobId);

    std::u16string portName(PORT_NAME);
    std::u16string printer(kPrinter);
    HANDLE hPort = nullptr;
    if (!monitor.pMonitor2->pfnOpenPort(monitor.hMonitor, portName.data(), &hPort)) {
        Complain(name, "the port " QV_PORT_NAME " did not open: " +
                           qvfax::Win32ErrorText(GetLastError()));
        *pbStop = true;
        return false;
    }
    if (!monitor.pMonitor2->pfnStartDocPort(hPort, printer.data(), jobId, 1, nullptr)) {
        Complain(options.outDir, "the job of " + name +
                                     " did not start: no fax file could be "
                                     "made in this folder: " +
                                     qvfax::Win32ErrorText(GetLastError()));
        monitor.pMonitor2->pfnClosePort(hPort);
        *pbStop = true;
        return false;
    }
    WriteStream(monitor, hPort, name, data, options.bufferBytes);
    JobOutcome job = EndJob(monitor, hPort, options.outDir, outAbsolute);
    monitor.pMonitor2->pfnClosePort(hPort);
    return ReportJob(name, data, job);
}

}  // namespace

bool RunCapture(const CaptureOptions &options) {
    std::vector<std::vector<uint8_t>> streams;
    if (!ReadStreams(options.streams, &streams)) return false;
    if (!PrepareOutputFolder(options.outDir)) return false;
    std::error_code ec;
    fs::path outAbsolute = fs::absolute(options.outDir, ec);
    Workspace workspace;
    if (!PrepareWorld(&workspace, outAbsolute, options.bTrace)) return false;
    Monitor monitor;
    if (!StartMonitor(&monitor)) return false;

    bool bOk = true;
    bool bStop = false;
    for (size_t i = 0; i < streams.size() && !bStop; ++i) {
        if (!RunJob(monitor, options, outAbsolute, i, streams[i], &bStop)) bOk = false;
    }

    monitor.pMonitor2->pfnShutdown(monitor.hMonitor);
    qvplat::SetTraceEcho(false);
    qvplat::Reset();
    return bOk;
}
