// The parser takes raster bytes in runs (up to the next 0x7B, a page of the
// caller's buffer at most) rather than one by one. When reading the buffer
// faults, every raster byte before the fault must still have been stored,
// exactly as the byte-by-byte parse stores them.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "job_fixture.h"

namespace {

class RasterRunTest : public JobTest {};

}  // namespace

TEST_F(RasterRunTest, RasterBeforeAFaultIsStored) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers own the fault signals";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizers own the fault signals";
#endif
#endif
    ASSERT_TRUE(StartJob());
    Write(qvstream::Code('3'));
    Write(qvstream::Code('0', "1"));  // capture on
    ASSERT_TRUE(pPort->bCapture);

    long pageSize = sysconf(_SC_PAGESIZE);
    void *map =
        mmap(nullptr, 3 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    uint8_t *base = static_cast<uint8_t *>(map);
    ASSERT_EQ(mprotect(base + 2 * pageSize, pageSize, PROT_NONE), 0);
    // Raster across a page boundary up to the page that may not be read:
    // 100 bytes in the first page, all of the second.
    const size_t cbRaster = 100 + pageSize;
    uint8_t *buffer = base + 2 * pageSize - cbRaster;
    for (size_t i = 0; i < cbRaster; ++i) buffer[i] = static_cast<uint8_t>(0x80 | (i % 61));

    DWORD cbWritten = 0;
    EXPECT_TRUE(WritePort(pPort, buffer, static_cast<DWORD>(cbRaster + 500), &cbWritten));
    EXPECT_EQ(cbWritten, cbRaster + 500);
    // The line buffer holds the first 2048 bytes that came before the fault.
    EXPECT_EQ(pPort->cbLine, DWORD(FAX_LINE_BUFFER));
    EXPECT_EQ(std::memcmp(pPort->LineBuffer, buffer, FAX_LINE_BUFFER), 0);
    munmap(map, 3 * pageSize);

    // With room in the line buffer, a fault right after a page of raster
    // leaves that whole page stored.
    Write(qvstream::Code('0', "1"));
    ASSERT_EQ(pPort->cbLine, 0u);
    map = mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    base = static_cast<uint8_t *>(map);
    ASSERT_EQ(mprotect(base + pageSize, pageSize, PROT_NONE), 0);
    uint8_t *tail = base + pageSize - 300;
    std::memset(tail, 0x0F, 300);
    EXPECT_TRUE(WritePort(pPort, tail, 1000, &cbWritten));
    EXPECT_EQ(pPort->cbLine, 300u);
    munmap(map, 2 * pageSize);
    EXPECT_TRUE(EndJob());
}
