// The test pages, decoded once with libtiff, and the driver's stream made
// from them.
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>

#include "bench_support.h"

namespace qvbench {

namespace {

// Supplies the input that the coders share: rows decoded once, the stream built from them, and
// counts derived from them. Pages and PageStreams fill function-local statics on first use, so
// calling them early keeps that work out of a timed region. StreamCutter then walks those streams
// without copying a whole job, moving from segment to segment as each runs out.
std::vector<qvstream::Page> LoadPages() {
    const std::string path = std::string(QV_TEST_DATA_DIR) + "/fax-pages.tif";
    TIFFSetWarningHandler(nullptr);
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (!tif) {
        std::fprintf(stderr, "qvbench: cannot open %s\n", path.c_str());
        std::exit(2);
    }
    std::vector<qvstream::Page> pages;
    do {
        uint32_t width = 0, length = 0;
        uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        if (width != qvstream::kLineWidth || TIFFScanlineSize(tif) != qvstream::kLineBytes) {
            std::fprintf(stderr, "qvbench: %s: a page is not 1728 pixels wide\n", path.c_str());
            std::exit(2);
        }
        qvstream::Page page;
        for (uint32_t y = 0; y < length; ++y) {
            qvstream::Row row(qvstream::kLineBytes);
            if (TIFFReadScanline(tif, row.data(), y, 0) < 0) {
                std::fprintf(stderr, "qvbench: %s: row %u does not decode\n", path.c_str(), y);
                std::exit(2);
            }
            // Rows use 0 for white, so a page stored with 0 as black is inverted. This comes
            // before BreakOpenerPairs, which must see the bytes that will be coded.
            if (photometric == PHOTOMETRIC_MINISBLACK) {
                for (uint8_t &b : row) b = static_cast<uint8_t>(~b);
            }
            qvstream::BreakOpenerPairs(row);
            page.rows.push_back(std::move(row));
        }
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

}  // namespace

const std::vector<qvstream::Page> &Pages() {
    static const std::vector<qvstream::Page> pages = LoadPages();
    return pages;
}

// Page indexes wrap around: with 11 pages loaded, a job of 12 counts the first page twice.
uint64_t RawBytes(size_t nPages) {
    const std::vector<qvstream::Page> &pages = Pages();
    uint64_t total = 0;
    for (size_t i = 0; i < nPages; ++i) {
        total += pages[i % pages.size()].rows.size() * uint64_t(qvstream::kLineBytes);
    }
    return total;
}

// Counting starts in white, so a row whose first pixel alone is black gives three runs: an empty
// white one, one black pixel and the white rest. The last run has no colour change after it and is
// added once the row ends.
uint64_t CodedRuns(size_t nPages) {
    const std::vector<qvstream::Page> &pages = Pages();
    uint64_t runs = 0;
    for (size_t i = 0; i < nPages; ++i) {
        for (const qvstream::Row &row : pages[i % pages.size()].rows) {
            int colour = 0;
            uint64_t run = 0;
            for (size_t x = 0; x < row.size() * 8; ++x) {
                int pixel = (row[x / 8] >> (7 - x % 8)) & 1;
                if (pixel == colour) {
                    ++run;
                } else {
                    ++runs;
                    colour = pixel;
                    run = 1;
                }
            }
            if (run > 0) ++runs;
        }
    }
    return runs;
}

const std::vector<qvstream::Bytes> &PageStreams() {
    static const std::vector<qvstream::Bytes> streams = [] {
        std::vector<qvstream::Bytes> result;
        for (const qvstream::Page &page : Pages()) {
            qvstream::Bytes bytes;
            qvstream::AppendPage(bytes, page);
            result.push_back(std::move(bytes));
        }
        return result;
    }();
    return streams;
}

// A buffer size of 0 becomes 1, since Next would otherwise copy nothing and report the end at
// once.
StreamCutter::StreamCutter(size_t nPages, size_t cbBuffer)
    : nPages_(nPages),
      cbBuffer_(cbBuffer ? cbBuffer : 1),
      startDoc_(qvstream::Code('1')),
      endDoc_(qvstream::Code('2')),
      buffer_(cbBuffer_) {
    pSegment_ = &startDoc_;
}

bool StreamCutter::NextSegment() {
    ++segment_;
    offset_ = 0;
    if (segment_ <= nPages_) {
        const std::vector<qvstream::Bytes> &streams = PageStreams();
        // Segment 1 is the first page, hence the minus one; with 11 streams, segment 12 takes
        // index 0 again.
        pSegment_ = &streams[(segment_ - 1) % streams.size()];
    } else if (segment_ == nPages_ + 1) {
        pSegment_ = &endDoc_;
    } else {
        pSegment_ = nullptr;
    }
    return pSegment_ != nullptr;
}

// A buffer may span segments: with 4096 bytes to fill and 10 left in the segment, it takes those
// 10 and goes on with the next. Only the last buffer can be short. The data stays valid until the
// next call, which overwrites it.
const uint8_t *StreamCutter::Next(size_t *pcb) {
    size_t filled = 0;
    while (filled < cbBuffer_ && pSegment_ != nullptr) {
        size_t n = std::min(cbBuffer_ - filled, pSegment_->size() - offset_);
        std::copy(pSegment_->begin() + static_cast<long>(offset_),
                  pSegment_->begin() + static_cast<long>(offset_ + n),
                  buffer_.begin() + static_cast<long>(filled));
        filled += n;
        offset_ += n;
        if (offset_ == pSegment_->size()) NextSegment();
    }
    *pcb = filled;
    return filled ? buffer_.data() : nullptr;
}

}  // namespace qvbench
