// The parser takes raster bytes in runs (up to the next 0x7B, a page of the
// caller's buffer at most) rather than one by one. When reading the buffer
// faults, every raster byte before the fault must still have been stored,
// exactly as the byte-by-byte parse stores them.
#include <cstring>

#include "guard_page.h"
#include "job_fixture.h"

namespace {

class RasterRunTest : public JobTest {
protected:
    // A job with a page open and capture on.
    void StartCapturing() {
        ASSERT_TRUE(StartJob());
        Write(qvstream::Code('3'));
        Write(qvstream::Code('0', "1"));  // capture on
        ASSERT_TRUE(pPort->bCapture);
    }
};

}  // namespace

TEST_F(RasterRunTest, RasterBeforeAFaultIsStored) {
    QV_SKIP_UNDER_SANITIZERS();
    StartCapturing();
    if (HasFatalFailure()) return;

    // Raster across a page boundary up to the page that may not be read:
    // 100 bytes in the first page, all of the second.
    const size_t cbRaster = 100 + GuardedBuffer::PageSize();
    GuardedBuffer guarded(cbRaster);
    ASSERT_TRUE(guarded.Ok());
    uint8_t *buffer = guarded.Tail(cbRaster);
    for (size_t i = 0; i < cbRaster; ++i) buffer[i] = static_cast<uint8_t>(0x80 | (i % 61));

    DWORD cbWritten = 0;
    EXPECT_TRUE(WritePort(pPort, buffer, static_cast<DWORD>(cbRaster + 500), &cbWritten));
    EXPECT_EQ(cbWritten, cbRaster + 500);
    // The line buffer holds the first 2048 bytes that came before the fault.
    EXPECT_EQ(pPort->cbLine, DWORD(FAX_LINE_BUFFER));
    EXPECT_EQ(std::memcmp(pPort->LineBuffer, buffer, FAX_LINE_BUFFER), 0);
    EXPECT_FALSE(EndJob());  // a page and no End doc: no whole fax
}

TEST_F(RasterRunTest, AFaultRightAfterRasterWithRoomLeftStoresAllOfIt) {
    // With room in the line buffer, a fault right after a page of raster
    // leaves that whole page stored.
    QV_SKIP_UNDER_SANITIZERS();
    StartCapturing();
    if (HasFatalFailure()) return;
    Write(qvstream::Code('0', "1"));
    ASSERT_EQ(pPort->cbLine, 0u);
    GuardedBuffer guarded(300);
    ASSERT_TRUE(guarded.Ok());
    uint8_t *tail = guarded.Tail(300);
    std::memset(tail, 0x0F, 300);
    DWORD cbWritten = 0;
    EXPECT_TRUE(WritePort(pPort, tail, 1000, &cbWritten));
    EXPECT_EQ(pPort->cbLine, 300u);
    EXPECT_FALSE(EndJob());  // a page and no End doc: no whole fax
}

TEST_F(RasterRunTest, ACodeAtTheLastReadableBytesActsAsReadByteByByte) {
    // A control code whose bytes reach the page that may not be read: what
    // the parse has reached at the fault is what a byte-by-byte read reaches,
    // both for a code cut by the fault and for one whose closer is the last
    // readable byte.
    QV_SKIP_UNDER_SANITIZERS();
    struct {
        const char *params;
        bool closed;
        BOOL bInCode;
        DWORD dwLines;
        DWORD cbLine;
    } cases[] = {
        {"12", false, TRUE, 12, 3},  // the raster before the code stays
        {"1", true, FALSE, 1, 0},    // coded: the line taken
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params);
        StartCapturing();
        if (HasFatalFailure()) return;
        Write(qvstream::Bytes{1, 2, 3});
        qvstream::Bytes code = qvstream::Code('0', c.params);
        if (!c.closed) code.pop_back();
        GuardedBuffer guarded(code.size());
        ASSERT_TRUE(guarded.Ok());
        uint8_t *tail = guarded.Tail(code.size());
        std::memcpy(tail, code.data(), code.size());
        DWORD cbWritten = 0;
        EXPECT_TRUE(WritePort(pPort, tail, static_cast<DWORD>(code.size() + 16), &cbWritten));
        EXPECT_EQ(pPort->bInCode, c.bInCode);
        EXPECT_EQ(pPort->dwLines, c.dwLines);
        EXPECT_EQ(pPort->cbLine, c.cbLine);
        EXPECT_FALSE(EndJob());  // a page and no End doc: no whole fax
    }
}
