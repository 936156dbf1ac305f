/*
 * Drives a print job through the monitor's function table: open the port, start the document,
 * write the stream in pieces, end the document, then read the file the port record names. Both
 * start helpers open the port on first use and keep it in pPort, which the write, end and path
 * helpers use without a check, so a start or an open has to come first. RunJob does the whole
 * sequence.
 */
#include "job_fixture.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

const std::u16string JobTest::kPrinter = u"Quorvan Fax";

void JobTest::SetUp() {
    MonitorTest::SetUp();
    if (HasFatalFailure()) return;
    qvplat::AddPrinter(kPrinter);
}

IniPort *JobTest::OpenKzPort() {
    std::u16string name = u"KZPORT";
    HANDLE hPort = nullptr;
    // On failure pPort keeps its earlier value, and the caller sees only the nullptr.
    if (!pMonitor2->pfnOpenPort(hMonitor, name.data(), &hPort)) return nullptr;
    pPort = static_cast<IniPort *>(hPort);
    return pPort;
}

BOOL JobTest::StartJob(const qvplat::JobScript &job, DWORD jobId) {
    if (!pPort && !OpenKzPort()) return FALSE;
    qvplat::SetJob(kPrinter, jobId, job);
    // The entry point takes a pointer to non-const characters, so the constant name is copied
    // first.
    std::u16string printer = kPrinter;
    return pMonitor2->pfnStartDocPort(pPort, printer.data(), jobId, 1, nullptr);
}

BOOL JobTest::StartJobWithoutPrinter(const char16_t *document, DWORD level,
                                     const char16_t *printer) {
    if (!pPort && !OpenKzPort()) return FALSE;
    std::u16string docName = document ? document : u"";
    std::u16string outputFile = u"KZPORT";
    std::u16string datatype = u"RAW";
    std::u16string printerName = printer ? printer : u"";
    DOC_INFO_1W info{docName.data(), outputFile.data(), datatype.data()};
    return pMonitor2->pfnStartDocPort(pPort, printer ? printerName.data() : nullptr, 0, level,
                                      document ? reinterpret_cast<LPBYTE>(&info) : nullptr);
}

void JobTest::Write(const qvstream::Bytes &data, size_t cbBuffer) {
    WriteCut(data, {cbBuffer == 0 ? data.size() : cbBuffer});
}

void JobTest::WriteCut(const qvstream::Bytes &data, const std::vector<size_t> &cuts) {
    size_t done = 0, k = 0;
    if (data.empty()) return;
    while (done < data.size()) {
        // Once the list is used up its last size repeats: cuts {3, 5} over 12 bytes write 3, 5 and
        // then 4, the last cut down to what is left.
        size_t n = cuts.empty() ? data.size() : cuts[std::min(k, cuts.size() - 1)];
        ++k;
        // A size of zero would never advance done, and the loop would not end.
        if (n == 0) n = 1;
        n = std::min(n, data.size() - done);
        // Each piece gets a buffer of its own with exactly n bytes, which is gone after the call,
        // so the monitor cannot rely on earlier data staying in place.
        std::vector<uint8_t> buffer(data.begin() + static_cast<long>(done),
                                    data.begin() + static_cast<long>(done + n));
        // Starts at a value unlike the usual counts, so a call that leaves it unset shows up in
        // the check below.
        DWORD cbWritten = 0xDEAD;
        EXPECT_TRUE(
            pMonitor2->pfnWritePort(pPort, buffer.data(), static_cast<DWORD>(n), &cbWritten));
        EXPECT_EQ(cbWritten, n);
        done += n;
    }
}

BOOL JobTest::EndJob() { return pMonitor2->pfnEndDocPort(pPort); }

std::vector<uint8_t> JobTest::RunJob(const qvstream::Bytes &stream, size_t cbBuffer,
                                     const qvstream::Bytes *pSecond) {
    EXPECT_TRUE(StartJob());
    Write(stream, cbBuffer);
    if (pSecond) Write(*pSecond, cbBuffer);
    EXPECT_TRUE(EndJob());
    return TiffBytes();
}

std::string JobTest::TiffHostPath() const { return qvplat::HostPath(pPort->szFileName); }

std::string JobTest::GroupHostPath() const {
    WCHAR szGroup[MAX_PATH];
    GroupFileName(pPort->szFileName, szGroup);
    return qvplat::HostPath(szGroup);
}

std::vector<uint8_t> JobTest::TiffBytes() const { return ReadHostFile(TiffHostPath()); }

void JobTest::SetTime(WORD wHour, WORD wMinute, WORD wSecond, WORD wDay) {
    // Year and month are fixed, and the fields not set here, such as wDayOfWeek, stay zero.
    SYSTEMTIME st{};
    st.wYear = 2024;
    st.wMonth = 5;
    st.wDay = wDay;
    st.wHour = wHour;
    st.wMinute = wMinute;
    st.wSecond = wSecond;
    qvplat::SetClock(st);
}

std::vector<uint8_t> ReadHostFile(const std::string &hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

bool HostFileExists(const std::string &hostPath) {
    struct stat st;
    return !hostPath.empty() && stat(hostPath.c_str(), &st) == 0;
}

qvstream::Page PageOf(const std::string &kinds) {
    qvstream::Page page;
    for (size_t i = 0; i < kinds.size(); ++i) {
        qvstream::Row row(qvstream::kLineBytes, 0);
        if (kinds[i] == 'b') {
            std::fill(row.begin(), row.end(), 0xFF);
        } else if (kinds[i] == 'x') {
            // The sum wraps at 256: byte 7 of row 2 is 259 + 22 = 281, stored as 25.
            for (size_t b = 0; b < row.size(); ++b)
                row[b] = static_cast<uint8_t>((b * 37 + i * 11) & 0xFF);
            qvstream::BreakOpenerPairs(row);
        }
        page.rows.push_back(row);
    }
    return page;
}
