// Fuzz target: the stream parser behind WritePort. The input is a job's
// stream together with the sizes of the buffers the spooler cuts it into:
//
//   byte 0      bits 0-1: the job's vertical resolution (196, 100, 200, 98)
//               bits 2-4: k, the number of buffer sizes that follow
//   bytes 1..k  buffer sizes, each byte + 1, used in turn and the last repeated
//   the rest    the stream
//
// The job runs twice through the entry points, once cut as given and once in
// one buffer, each with an End doc code after the stream (in a buffer of its
// own), so that most jobs make a fax: one that End doc did not announce is
// removed at the job's end, and a job without a page leaves no file. Both
// runs must end alike with byte for byte the same files, and a file that
// stays must be sound (fax_file_check.h). WritePort must neither fault inside
// its guard nor report less than the whole buffer, EndDocPort must end the
// document (and fail only for a fax it removed), and the job must leave no
// memory, file or printer handle behind.
#include <algorithm>
#include <memory>
#include <cstdio>
#include <vector>

#include "fax_file_check.h"
#include "fuzz_world.h"

namespace {

const std::u16string kPrinter = u"Quorvan Fax";

struct Job {
    std::vector<uint8_t> tiff;
    std::vector<uint8_t> group;
    DWORD cPages = 0;
    BOOL bEnded = FALSE;  // EndDocPort's result
    bool bFile = false;   // the TIFF file stayed
    std::string tiffPath;
};

std::vector<uint8_t> ReadFile(const std::string &path) {
    std::vector<uint8_t> bytes;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return bytes;
}

Job RunJob(qvfuzz::Monitor &m, const uint8_t *stream, size_t cbStream,
           const std::vector<size_t> &cuts, const std::u16string &document, SHORT yres,
           DWORD jobId) {
    qvplat::JobScript script;
    script.document = document;
    script.dmYResolution = yres;
    qvplat::SetJob(kPrinter, jobId, script);

    std::u16string portName = u"KZPORT";
    HANDLE hPort = nullptr;
    qvfuzz::Check(m.pMonitor2->pfnOpenPort(m.hMonitor, portName.data(), &hPort), "OpenPort failed");
    IniPort *pPort = static_cast<IniPort *>(hPort);
    // LineBuffer and bHalfSkip outlive a job by design; both runs start from
    // the same ones.
    std::fill(std::begin(pPort->LineBuffer), std::end(pPort->LineBuffer), 0);
    pPort->bHalfSkip = FALSE;

    long handlesBefore = qvplat::OpenHandles();
    std::u16string printer = kPrinter;
    qvfuzz::Check(m.pMonitor2->pfnStartDocPort(hPort, printer.data(), jobId, 1, nullptr),
                  "StartDocPort failed");

    size_t done = 0, k = 0;
    while (done < cbStream) {
        size_t n = cuts.empty() ? cbStream : cuts[std::min(k, cuts.size() - 1)];
        ++k;
        n = std::min(n, cbStream - done);
        // An exact-size copy, so that a read past the buffer is caught.
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[n ? n : 1]);
        std::copy(stream + done, stream + done + n, buffer.get());
        DWORD cbWritten = 0xDEADBEEF;
        qvfuzz::Check(
            m.pMonitor2->pfnWritePort(hPort, buffer.get(), static_cast<DWORD>(n), &cbWritten),
            "WritePort returned FALSE");
        qvfuzz::Check(cbWritten == n, "WritePort did not take the whole buffer");
        done += n;
    }
    uint8_t endDoc[4] = {0x7B, 0x1B, '2', 0x7D};
    DWORD cbEndDoc = 0;
    qvfuzz::Check(m.pMonitor2->pfnWritePort(hPort, endDoc, sizeof endDoc, &cbEndDoc),
                  "WritePort returned FALSE");
    qvfuzz::Check(!qvplat::HasTrace(u"Error in write port."), "a fault inside WritePort's guard");

    Job job;
    job.cPages = pPort->Fax.cPages;
    job.tiffPath = qvplat::HostPath(pPort->szFileName);
    std::u16string group(pPort->szFileName);
    group.replace(group.size() - 3, 3, u"fax");
    job.bEnded = m.pMonitor2->pfnEndDocPort(hPort);
    qvfuzz::Check(!(pPort->Status & PORT_INDOC), "the document stayed open");
    qvfuzz::Check(pPort->hFile == INVALID_HANDLE_VALUE, "the file stayed open");
    qvfuzz::Check(qvplat::OpenHandles() == handlesBefore, "the job left a kernel handle open");
    qvfuzz::Check(qvplat::OpenPrinterHandles() == 0, "the job left a printer handle open");
    qvfuzz::Check(m.pMonitor2->pfnClosePort(hPort), "ClosePort failed");

    std::FILE *f = std::fopen(job.tiffPath.c_str(), "rb");
    job.bFile = f != nullptr;
    if (f) std::fclose(f);
    qvfuzz::Check(job.bEnded || !job.bFile, "EndDocPort failed and left the file");
    qvfuzz::Check(job.cPages != 0 || !job.bFile, "a job without a page left its file");
    job.tiff = ReadFile(job.tiffPath);
    job.group = ReadFile(qvplat::HostPath(group));
    std::remove(qvplat::HostPath(group).c_str());
    qvplat::ClearTraces();
    return job;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const SHORT kYres[4] = {196, 100, 200, 98};
    if (size < 1) return 0;
    const SHORT yres = kYres[data[0] & 3];
    const size_t cCuts = std::min<size_t>((data[0] >> 2) & 7, size - 1);
    std::vector<size_t> cuts;
    for (size_t i = 0; i < cCuts; ++i) cuts.push_back(static_cast<size_t>(data[1 + i]) + 1);
    const uint8_t *stream = data + 1 + cCuts;
    const size_t cbStream = size - 1 - cCuts;

    qvfuzz::Monitor m;
    qvplat::AddPrinter(kPrinter);
    Job cut = RunJob(m, stream, cbStream, cuts.empty() ? std::vector<size_t>{1} : cuts, u"CP000001",
                     yres, 1);
    Job whole = RunJob(m, stream, cbStream, {}, u"CP000002", yres, 2);

    qvfuzz::Check(cut.bEnded == whole.bEnded && cut.bFile == whole.bFile,
                  "the cut stream ended otherwise than the whole one");
    qvfuzz::Check(cut.tiff == whole.tiff, "the cut stream made another file than the whole one");
    qvfuzz::Check(cut.group == whole.group, "the cut stream made another group file");
    std::string error;
    if (whole.bFile) error = qvfuzz::CheckFaxFile(whole.tiff, whole.tiffPath, whole.cPages);
    std::remove(cut.tiffPath.c_str());
    std::remove(whole.tiffPath.c_str());
    if (!error.empty()) qvfuzz::Fail("unsound file: " + error);
    return 0;
}
