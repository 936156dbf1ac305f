// qvfax capture: one print job per stream file, driven through the monitor's
// entry points as the spooler drives them, on the native Win32 surface. The
// common documents folder is mapped onto the output folder, so the files the
// monitor makes land there directly.
#include "capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "control.h"
#include "localmon/localmon.h"

namespace fs = std::filesystem;

namespace {

const char16_t kPrinter[] = u"Quorvan Fax";
const char16_t kOutDrive[] = u"Q:\\";  // the drive the output folder appears as

bool ReadFile(const std::string &path, std::vector<unsigned char> *data, std::string *error) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        *error = "is a folder";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot be read";
        return false;
    }
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = "cannot be read";
        return false;
    }
    return true;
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

}  // namespace

bool RunCapture(const CaptureOptions &options, std::vector<CaptureResult> *results) {
    results->clear();

    // Every stream must be readable before any job starts.
    std::vector<std::vector<unsigned char>> streams;
    for (const std::string &path : options.streams) {
        std::vector<unsigned char> data;
        std::string error;
        if (!ReadFile(path, &data, &error)) {
            std::fprintf(stderr, "qvfax: %s: %s\n", path.c_str(), error.c_str());
            return false;
        }
        streams.push_back(std::move(data));
    }

    std::error_code ec;
    fs::create_directories(options.outDir, ec);
    if (!fs::is_directory(options.outDir, ec)) {
        std::fprintf(stderr, "qvfax: %s: cannot make the output folder\n", options.outDir.c_str());
        return false;
    }
    fs::path outAbsolute = fs::absolute(options.outDir, ec);

    Workspace workspace;
    {
        fs::path tmp = fs::temp_directory_path(ec);
        if (ec) tmp = "/tmp";
        std::string pattern = (tmp / "qvfax-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) {
            std::fprintf(stderr, "qvfax: cannot make a temporary folder\n");
            return false;
        }
        workspace.root = buf.data();
    }
    qvplat::SetRoot(workspace.root);
    qvplat::Reset();
    fs::create_symlink(outAbsolute, fs::path(workspace.root) / "drive_q", ec);
    if (ec) {
        std::fprintf(stderr, "qvfax: cannot map the output folder: %s\n", ec.message().c_str());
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
        std::fprintf(stderr, "qvfax: the monitor did not start\n");
        return false;
    }

    bool bOk = true;
    std::u16string printer(kPrinter);
    for (size_t i = 0; i < streams.size() && bOk; ++i) {
        const std::string &name = options.streams[i];
        const std::vector<unsigned char> &data = streams[i];
        DWORD jobId = static_cast<DWORD>(i + 1);
        qvplat::JobScript job;
        job.bHasDocument = options.bHasDoc;
        job.document = qvplat::U16(options.doc);
        job.dmYResolution = static_cast<SHORT>(options.yres);
        qvplat::SetJob(printer, jobId, job);

        std::u16string portName(PORT_NAME);
        HANDLE hPort = nullptr;
        if (!pMonitor2->pfnOpenPort(hMonitor, portName.data(), &hPort)) {
            std::fprintf(stderr, "qvfax: %s: the port did not open (error %u)\n", name.c_str(),
                         GetLastError());
            bOk = false;
            break;
        }
        if (!pMonitor2->pfnStartDocPort(hPort, printer.data(), jobId, 1, nullptr)) {
            std::fprintf(stderr, "qvfax: %s: the job did not start (error %u)\n", name.c_str(),
                         GetLastError());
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
        DWORD dwWriteError = pIniPort->dwWriteError;
        BOOL bEnded = pMonitor2->pfnEndDocPort(hPort);

        std::u16string tiff(pIniPort->szFileName);
        std::u16string prefix(kOutDrive);
        std::string file = qvplat::U8(tiff.substr(tiff.compare(0, prefix.size(), prefix) == 0
                                                      ? prefix.size()
                                                      : 0));
        CaptureResult result;
        result.tiffPath = (fs::path(options.outDir) / file).lexically_normal().string();
        std::string group = file.size() >= 3 ? file.substr(0, file.size() - 3) + "fax" : file;
        if (fs::exists(outAbsolute / group, ec))
            result.groupPath = (fs::path(options.outDir) / group).lexically_normal().string();
        else
            std::fprintf(stderr, "qvfax: %s: no End doc in the stream, so no group file\n",
                         name.c_str());
        pMonitor2->pfnClosePort(hPort);

        if (dwWriteError != 0) {
            std::fprintf(stderr, "qvfax: %s: writing %s failed (error %u)\n", name.c_str(),
                         result.tiffPath.c_str(), dwWriteError);
            bOk = false;
        } else if (!bEnded) {
            std::fprintf(stderr, "qvfax: %s: the job's hand-off failed\n", name.c_str());
            bOk = false;
        }
        if (bOk) results->push_back(result);
    }

    pMonitor2->pfnShutdown(hMonitor);
    qvplat::SetTraceEcho(false);
    qvplat::Reset();
    return bOk;
}
