// The largest output file. TIFF addresses its bytes with 32-bit offsets and
// dwFilePos, the file's size, is a DWORD: a write that would carry the file
// past 2^32 - 1 bytes is a failed write, nothing goes past that size, and
// nothing wraps round to the start of the file. A job that reached it is not
// announced and its EndDocPort fails with ERROR_FILE_TOO_LARGE.
//
// No test writes 4 GiB: the monitor never asks the file for its size or
// position, so a job is moved to just below the limit by moving its output
// path and dwFilePos there, which leaves a hole (a sparse file) behind the
// header, as if it had written that much.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fax_port.h"
#include "job_fixture.h"
#include "protocol.h"
#include "stream_bytes.h"
#include "traces.h"

using qvstream::Bytes;
using qvstream::Code;

namespace {

const std::u16string kEvent = TEXT(QV_FAX_EVENT_NAME);
const std::vector<uint8_t> kHeader = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};

uint64_t HostFileSize(const std::string &hostPath) {
    struct stat st;
    return stat(hostPath.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// cb bytes at an offset of a host file, without reading what lies before.
std::vector<uint8_t> HostBytesAt(const std::string &hostPath, uint64_t at, size_t cb) {
    std::vector<uint8_t> bytes(cb);
    int fd = open(hostPath.c_str(), O_RDONLY);
    ssize_t n = fd >= 0 ? pread(fd, bytes.data(), cb, static_cast<off_t>(at)) : -1;
    if (fd >= 0) close(fd);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

// Moves a job's output to dwPos, as if it had written that many bytes.
void SkipTo(IniPort *pIniPort, DWORD dwPos) {
    FaxOutSeek(&pIniPort->Out, pIniPort->hFile, dwPos);
    FaxOutFlush(&pIniPort->Out, pIniPort->hFile);
    pIniPort->Fax.dwFilePos = dwPos;
}

class FileLimitTest : public FaxPortTest {};

class FileLimitJobTest : public JobTest {};

}  // namespace

TEST_F(FileLimitTest, WritesUpToTheLimitAndNoByteBeyond) {
    // A write that ends exactly at the limit is taken; the next byte is a
    // failed write, and so is every write after it, wherever it lands.
    for (BOOL bWriteThrough : {FALSE, TRUE}) {
        SCOPED_TRACE(testing::Message() << "write-through " << bWriteThrough);
        FreshFile();
        FaxOutWriteThrough = bWriteThrough;
        WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile);
        SkipTo(pPort, FAX_FILE_LIMIT - 16);

        const std::vector<uint8_t> last(16, 0xA5), more(4, 0x5A);
        EXPECT_EQ(FaxOutWrite(&pPort->Out, pPort->hFile, last.data(), 16), 16u);
        FaxOutFlush(&pPort->Out, pPort->hFile);
        EXPECT_EQ(pPort->Out.dwWriteError, 0u);
        EXPECT_EQ(HostFileSize(hostPath), uint64_t(FAX_FILE_LIMIT));

        EXPECT_EQ(FaxOutWrite(&pPort->Out, pPort->hFile, more.data(), 1), 0u);
        EXPECT_EQ(pPort->Out.dwWriteError, DWORD(ERROR_FILE_TOO_LARGE));
        // The offsets a writer goes on with wrap round to the start: nothing
        // of it lands there, nor anywhere else.
        FaxOutSeek(&pPort->Out, pPort->hFile, 0);
        EXPECT_EQ(FaxOutWrite(&pPort->Out, pPort->hFile, more.data(), 4), 0u);
        FaxOutSeek(&pPort->Out, pPort->hFile, 8);
        EXPECT_EQ(FaxOutWriteNow(&pPort->Out, pPort->hFile, more.data(), 4), 0u);
        FaxOutFlush(&pPort->Out, pPort->hFile);
        EXPECT_EQ(pPort->Out.dwWriteError, DWORD(ERROR_FILE_TOO_LARGE));
        EXPECT_EQ(HostFileSize(hostPath), uint64_t(FAX_FILE_LIMIT));
        EXPECT_EQ(HostBytesAt(hostPath, 0, 12), Cat({kHeader, std::vector<uint8_t>(4, 0)}));
        EXPECT_EQ(HostBytesAt(hostPath, FAX_FILE_LIMIT - 16, 32), last);
    }
}

TEST_F(FileLimitTest, AWriteThatWouldCrossTheLimitTakesNothing) {
    // A write that straddles the limit is refused whole: the file keeps the
    // bytes before it and no byte of the write.
    for (DWORD cbBefore : {0u, 100u, DWORD(FAX_OUT_BUFFER)}) {
        SCOPED_TRACE(cbBefore);
        FreshFile();
        WriteTiffHeader(&pPort->Fax, &pPort->Out, pPort->hFile);
        SkipTo(pPort, FAX_FILE_LIMIT - cbBefore - 10);
        std::vector<uint8_t> before(cbBefore, 0x11), crossing(11, 0x22);
        FaxOutWrite(&pPort->Out, pPort->hFile, before.data(), cbBefore);
        EXPECT_EQ(FaxOutWrite(&pPort->Out, pPort->hFile, crossing.data(), 11), 0u);
        FaxOutFlush(&pPort->Out, pPort->hFile);
        EXPECT_EQ(pPort->Out.dwWriteError, DWORD(ERROR_FILE_TOO_LARGE));
        EXPECT_EQ(HostFileSize(hostPath), cbBefore ? uint64_t(FAX_FILE_LIMIT) - 10 : 8u);
        EXPECT_EQ(HostBytesAt(hostPath, FAX_FILE_LIMIT - cbBefore - 10, cbBefore + 20), before);
    }
}

TEST_F(FileLimitJobTest, AJobThatReachesTheLimitIsNotAnnouncedAndFails) {
    // The first page begins a few kilobytes below the limit; its lines carry
    // the file past it (each line code of 9999 blank lines codes about 36
    // kilobytes), then a second page follows, as in a stream of a million
    // line codes.
    qvplat::CreateNamedEvent(kEvent);
    qvplat::JobScript job;
    job.document = u"CP000400";
    ASSERT_TRUE(StartJob(job, 4));
    const DWORD dwStart = FAX_FILE_LIMIT - 5000;
    SkipTo(pPort, dwStart);

    Bytes stream = Cat({Code('1'), Code('3'), Code('0', "1")});
    for (int i = 0; i < 3; ++i) stream = Cat({stream, Code('0', "9999")});
    stream = Cat({stream, Code('4'), Code('3'), Code('0', "1"), Code('4'), Code('2')});
    Write(stream, 4096);

    EXPECT_EQ(pPort->Out.dwWriteError, DWORD(ERROR_FILE_TOO_LARGE));
    EXPECT_FALSE(qvplat::NamedEventIsSet(kEvent));
    EXPECT_FALSE(HostFileExists(GroupHostPath()));
    EXPECT_TRUE(qvplat::ProfileSection(u"QuorvanPrinter").empty());
    EXPECT_TRUE(qvplat::ProfileSection(u"Quorvan,FAX:").empty());
    EXPECT_TRUE(HasTraceContaining(u"End doc not announced."));

    // The file holds the header, the hole, and the first page's directory
    // and strip up to the last write that fitted; nothing past the limit and
    // nothing written over the start.
    std::string tif = TiffHostPath();
    uint64_t size = HostFileSize(tif);
    EXPECT_LE(size, uint64_t(FAX_FILE_LIMIT));
    EXPECT_GT(size, uint64_t(dwStart) + 214);
    EXPECT_EQ(HostBytesAt(tif, 0, 16), Cat({kHeader, std::vector<uint8_t>(8, 0)}));
    std::vector<uint8_t> count = HostBytesAt(tif, dwStart, 4);
    EXPECT_EQ(count, (std::vector<uint8_t>{16, 0, 0xFE, 0}));  // 16 entries, NewSubfileType

    // The job fails, and the broken file does not stay for a client to take.
    SetLastError(0);
    EXPECT_FALSE(EndJob());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_TOO_LARGE));
    EXPECT_FALSE(pPort->Status & PORT_INDOC);
    EXPECT_EQ(qvplat::OpenHandles(), 0);
    EXPECT_FALSE(HostFileExists(tif));

    // The port takes the next job as usual.
    ASSERT_TRUE(StartJob(job, 5));
    Write(qvstream::MakeStream({PageOf("wb")}));
    EXPECT_TRUE(EndJob());
    EXPECT_EQ(pPort->Out.dwWriteError, 0u);
    EXPECT_TRUE(qvplat::NamedEventIsSet(kEvent));
    TiffFileInfo info = ReadTiffFile(TiffHostPath());
    EXPECT_EQ(info.pages.size(), 1u);
}
