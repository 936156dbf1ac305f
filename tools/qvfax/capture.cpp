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
// Written by End doc when the monitor announces a fax: the TIFF file's path.
const char16_t kFaxFileSection[] = u"QuorvanPrinter";
const char16_t kFaxFileKey[] = u"FaxFile";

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
};

// Judges a finished job; prints its line or says what is wrong with it.
bool ReportJob(const std::string &name, const std::vector<uint8_t> &stream, const JobOutcome &job) {
    if (job.dwWriteError != 0) {
        Complain(job.tiffPath,
                 "writing the fax failed: " + qvfax::Win32ErrorText(job.dwWriteError));
        return false;
    }
    if (job.cPages == 0) {
        Complain(name, "no page in the stream (no Start page code), so " + job.tiffPath +
                           " holds no fax");
        return false;
    }
    if (!job.bAnnounced) {
        std::string made = "the fax " + job.tiffPath + " (" + Plural(job.cPages, "page", "pages") +
                           ") was made but not announced";
        if (HasEndDoc(stream)) {
            Complain(name, made + ": End doc could not write its group file or win.ini: " +
                               qvfax::Win32ErrorText(job.dwAnnounceError));
        } else {
            Complain(name, "no End doc in the stream: " + made + ", so no group file was written" +
                               (job.bPageOpen ? "; its last page has no End page either" : ""));
        }
        return false;
    }
    if (!job.bEnded) {
        Complain(name, "the fax " + job.tiffPath +
                           " was made, but handing it to the fax client "
                           "failed: " +
                           qvfax::Win32ErrorText(GetLastError()));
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

}  // namespace

bool RunCapture(const CaptureOptions &options) {
    // Every stream must be readable before any job starts.
    std::vector<std::vector<uint8_t>> streams;
    for (const std::string &path : options.streams) {
        std::vector<uint8_t> data;
        std::string error;
        if (!qvfax::ReadWholeFile(path, &data, &error)) {
            Complain(path, "cannot read the stream: " + error);
            return false;
        }
        streams.push_back(std::move(data));
    }

    if (!PrepareOutputFolder(options.outDir)) return false;
    std::error_code ec;
    fs::path outAbsolute = fs::absolute(options.outDir, ec);

    Workspace workspace;
    {
        fs::path tmp = fs::temp_directory_path(ec);
        if (ec) tmp = "/tmp";
        std::string pattern = (tmp / "qvfax-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) {
            Complain(tmp.string(), "cannot make a temporary folder: " + qvfax::ErrnoText(errno));
            return false;
        }
        workspace.root = buf.data();
    }
    qvplat::SetRoot(workspace.root);
    qvplat::Reset();
    fs::create_symlink(outAbsolute, fs::path(workspace.root) / "drive_q", ec);
    if (ec) {
        Complain(workspace.root,
                 "cannot map the output folder there: " + qvfax::ErrnoText(ec.value()));
        return false;
    }
    qvplat::SetCommonDocuments(kOutDrive);
    qvplat::SetTraceEcho(options.bTrace);
    qvplat::AddPrinter(kPrinter);

    // The spooler loads the library and starts the monitor.
    DllEntryPoint(reinterpret_cast<HINSTANCE>(0x400000), DLL_PROCESS_ATTACH, nullptr);
    MONITORINIT init{};
    init.cbSize = sizeof(init);
    init.bLocal = TRUE;
    HANDLE hMonitor = nullptr;
    LPMONITOR2 pMonitor2 = InitializePrintMonitor2(&init, &hMonitor);
    if (!pMonitor2) {
        std::fprintf(stderr, "qvfax: the monitor did not start: %s\n",
                     qvfax::Win32ErrorText(GetLastError()).c_str());
        return false;
    }

    bool bOk = true;
    std::u16string printer(kPrinter);
    for (size_t i = 0; i < streams.size(); ++i) {
        const std::string &name = options.streams[i];
        const std::vector<uint8_t> &data = streams[i];
        DWORD jobId = static_cast<DWORD>(i + 1);
        qvplat::JobScript script;
        script.bHasDocument = options.bHasDoc;
        script.document = qvplat::U16(options.doc);
        script.dmYResolution = static_cast<SHORT>(options.yres);
        qvplat::SetJob(printer, jobId, script);
        // End doc writes the path again when it announces this job's fax.
        WriteProfileStringW(kFaxFileSection, kFaxFileKey, nullptr);

        std::u16string portName(PORT_NAME);
        HANDLE hPort = nullptr;
        if (!pMonitor2->pfnOpenPort(hMonitor, portName.data(), &hPort)) {
            Complain(name,
                     "the port KZPORT did not open: " + qvfax::Win32ErrorText(GetLastError()));
            bOk = false;
            break;
        }
        if (!pMonitor2->pfnStartDocPort(hPort, printer.data(), jobId, 1, nullptr)) {
            Complain(options.outDir, "the job of " + name +
                                         " did not start: no fax file could be "
                                         "made in this folder: " +
                                         qvfax::Win32ErrorText(GetLastError()));
            pMonitor2->pfnClosePort(hPort);
            bOk = false;
            break;
        }
        {
            Progress progress(name, data.size());
            size_t done = 0;
            while (done < data.size()) {
                size_t n = std::min(options.bufferBytes, data.size() - done);
                DWORD cbWritten = 0;
                pMonitor2->pfnWritePort(hPort, const_cast<LPBYTE>(data.data() + done),
                                        static_cast<DWORD>(n), &cbWritten);
                done += n;
                progress.Update(done);
                // The traces are shown as they come (--trace) or not at all;
                // none need keeping, however long the job.
                qvplat::ClearTraces();
            }
        }
        IniPort *pIniPort = static_cast<IniPort *>(hPort);
        JobOutcome job;
        job.dwWriteError = pIniPort->dwWriteError;
        job.bEnded = pMonitor2->pfnEndDocPort(hPort);
        DWORD dwEndError = GetLastError();
        if (!job.dwWriteError) job.dwWriteError = pIniPort->dwWriteError;
        job.cPages = pIniPort->cPages;
        job.dwAnnounceError = pIniPort->dwAnnounceError;
        job.bPageOpen = pIniPort->bInPage != FALSE;

        std::u16string tiff(pIniPort->szFileName);
        WCHAR szAnnounced[MAX_PATH] = {};
        GetProfileStringW(kFaxFileSection, kFaxFileKey, u"", szAnnounced, MAX_PATH);
        job.bAnnounced = tiff == szAnnounced;
        std::u16string prefix(kOutDrive);
        std::string file = qvplat::U8(
            tiff.substr(tiff.compare(0, prefix.size(), prefix) == 0 ? prefix.size() : 0));
        job.tiffPath = (fs::path(options.outDir) / file).lexically_normal().string();
        std::string group = file.size() >= 3 ? file.substr(0, file.size() - 3) + "fax" : file;
        if (fs::exists(outAbsolute / group, ec))
            job.groupPath = (fs::path(options.outDir) / group).lexically_normal().string();
        pMonitor2->pfnClosePort(hPort);

        SetLastError(dwEndError);
        if (!ReportJob(name, data, job)) bOk = false;
    }

    pMonitor2->pfnShutdown(hMonitor);
    qvplat::SetTraceEcho(false);
    qvplat::Reset();
    return bOk;
}
