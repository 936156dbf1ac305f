// A fixture for tests of the print job path through the monitor's entry
// points: a started monitor, a scripted printer with jobs, and helpers that
// open the port, run a job's stream through WritePort in buffers of any size
// and read back what the job left (the TIFF file, the group file, win.ini).
#pragma once

#include <string>
#include <vector>

#include "monitor_fixture.h"
#include "streamfmt.h"
#include "tiff_reader.h"
#include "write_through.h"

class JobTest : public MonitorTest {
protected:
    void SetUp() override;

    // OpenPort("KZPORT"); the port record (nullptr when the open failed).
    IniPort *OpenKzPort();
    // Scripts job `jobId` on the test printer and calls StartDocPort.
    BOOL StartJob(const qvplat::JobScript &job, DWORD jobId = 1);
    BOOL StartJob(DWORD jobId = 1) { return StartJob(qvplat::JobScript{}, jobId); }
    // StartDocPort as a spooler calls it that names no printer: JobId 0 and
    // the document's name in a DOC_INFO_1 of `level` (no DOC_INFO_1 for a
    // null `document`).
    BOOL StartJobWithoutPrinter(const char16_t *document, DWORD level = 1,
                                const char16_t *printer = nullptr);
    // WritePort over the data in buffers of `cbBuffer` bytes (0: one buffer).
    void Write(const qvstream::Bytes &data, size_t cbBuffer = 0);
    // WritePort with the given buffer sizes in turn, the last one repeated.
    void WriteCut(const qvstream::Bytes &data, const std::vector<size_t> &cuts);
    BOOL EndJob();
    // A whole job: start, the stream in buffers, end. Returns the TIFF file's bytes.
    std::vector<uint8_t> RunJob(const qvstream::Bytes &stream, size_t cbBuffer = 0,
                                const qvstream::Bytes *pSecond = nullptr);

    std::string TiffHostPath() const;   // of pPort->szFileName
    std::string GroupHostPath() const;  // the same with "fax" for its last three characters
    std::vector<uint8_t> TiffBytes() const;
    // The Windows path of the common documents folder, with its backslash.
    static std::u16string Folder() { return u"C:\\users\\Public\\Documents\\"; }
    static void SetTime(WORD wHour, WORD wMinute, WORD wSecond, WORD wDay = 1);

    static const std::u16string kPrinter;
    IniPort *pPort = nullptr;
};

std::vector<uint8_t> ReadHostFile(const std::string &hostPath);
bool HostFileExists(const std::string &hostPath);
// The rows of a page made of the given row kinds: 'w' white, 'b' black,
// 'x' a pattern that varies with the row's index.
qvstream::Page PageOf(const std::string &kinds);
