/*
 * Judges the file in two passes. The first walks the chain of page blocks from offset 8:
 * CheckBlock compares one directory with the exact layout and fills a FaxPage, and CheckFaxFile
 * then ties the strip and the link to the next block or the file's end. Only when that walk and
 * the page count hold does libtiff read the file by its path and decode the pages that have lines.
 * The first problem found ends the check and becomes the returned text.
 */
#include "fax_file_check.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstring>

namespace qvfuzz {

namespace {

// 2 bytes of entry count, 16 entries of 12 bytes, the 4-byte link at 194 and two 8-byte rationals
// at 198 and 206: 2 + 192 + 4 + 16 = 214.
constexpr uint32_t kBlockStrip = 214;  // the strip's start within a block
constexpr uint32_t kWidth = 1728;

// Little-endian, without a bounds check: the caller must know that the bytes at `at` and `at + 1`
// exist.
uint16_t Get16(const std::vector<uint8_t> &f, size_t at) {
    return static_cast<uint16_t>(f[at] | (f[at + 1] << 8));
}
uint32_t Get32(const std::vector<uint8_t> &f, size_t at) {
    return static_cast<uint32_t>(f[at]) | (static_cast<uint32_t>(f[at + 1]) << 8) |
           (static_cast<uint32_t>(f[at + 2]) << 16) | (static_cast<uint32_t>(f[at + 3]) << 24);
}

struct Entry {
    uint16_t tag, type;
};
// The directory's tags and field types, in file order; every count is 1 but
// PageNumber's, which is 2 (the page's number, then 0).
const Entry kEntries[16] = {{254, 4}, {256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3},
                            {266, 3}, {273, 4}, {277, 3}, {278, 4}, {279, 4}, {282, 5},
                            {283, 5}, {292, 4}, {296, 3}, {297, 3}};

std::string At(uint32_t offset) { return " (block at " + std::to_string(offset) + ")"; }

// One block's directory; "" or what is wrong.
std::string CheckBlock(const std::vector<uint8_t> &f, uint32_t p, uint32_t number, FaxPage *page) {
    // Must come first, since the reads below check no bounds. The sum is taken in 64 bits because
    // a link near 0xFFFFFFFF would wrap in 32 and pass.
    if (static_cast<uint64_t>(p) + kBlockStrip > f.size())
        return "a page block runs past the end of the file" + At(p);
    if (Get16(f, p) != 16) return "a page directory without 16 entries" + At(p);
    uint32_t values[16];
    for (int i = 0; i < 16; ++i) {
        size_t e = p + 2 + 12 * static_cast<size_t>(i);
        if (Get16(f, e) != kEntries[i].tag || Get16(f, e + 2) != kEntries[i].type ||
            Get32(f, e + 4) != (kEntries[i].tag == 297 ? 2u : 1u))
            return "directory entry " + std::to_string(i) + " has the wrong tag, type or count" +
                   At(p);
        values[i] = Get32(f, e + 8);
    }
    // Indexes into kEntries and the value each must hold. The whole 4-byte field is compared, so a
    // single SHORT must have its two unused bytes 0, and PageNumber on page 3 reads as the shorts
    // 3, 0.
    const struct {
        int entry;
        uint32_t value;
    } fixed[] = {{0, 2}, {3, 1},        {4, 3},        {5, 0},  {6, 1},  {7, p + kBlockStrip},
                 {8, 1}, {11, p + 198}, {12, p + 206}, {13, 0}, {14, 2}, {15, number}};
    for (const auto &fx : fixed) {
        if (values[fx.entry] != fx.value)
            return "directory entry " + std::to_string(fx.entry) + " holds " +
                   std::to_string(values[fx.entry]) + ", not " + std::to_string(fx.value) + At(p);
    }
    if (Get32(f, p + 198) != 200 || Get32(f, p + 202) != 1)
        return "XResolution is not 200/1" + At(p);
    uint32_t yres = Get32(f, p + 206);
    if ((yres != 200 && yres != 100) || Get32(f, p + 210) != 1)
        return "YResolution is not 200/1 or 100/1" + At(p);
    page->offset = p;
    page->width = values[1];
    page->length = values[2];
    page->stripBytes = values[10];
    page->next = Get32(f, p + 194);
    if (values[9] != page->length) return "RowsPerStrip differs from ImageLength" + At(p);
    if (page->width != 0 && page->width != kWidth)
        return "ImageWidth is neither 0 nor 1728" + At(p);
    return "";
}

// libtiff's messages are collected, not printed.
void Quiet(const char *, const char *, va_list) {}

}  // namespace

std::string CheckFaxFile(const std::vector<uint8_t> &f, const std::string &hostPath,
                         uint32_t cPages, std::vector<FaxPage> *pPages) {
    static const uint8_t kHeader[8] = {0x49, 0x49, 42, 0, 8, 0, 0, 0};
    if (f.size() < 8 || std::memcmp(f.data(), kHeader, 8) != 0) return "the file lacks its header";

    std::vector<FaxPage> pages;
    if (f.size() > 8) {
        uint32_t p = 8;
        for (uint32_t number = 1;; ++number) {
            FaxPage page;
            std::string error = CheckBlock(f, p, number, &page);
            if (!error.empty()) return error;
            // A block at 8 with 100 strip bytes ends at 8 + 214 + 100 = 322, so its link must be
            // 322 or, when the link is 0, the file must be 322 bytes long.
            uint64_t stripEnd = static_cast<uint64_t>(p) + kBlockStrip + page.stripBytes;
            uint64_t blockEnd = page.next != 0 ? page.next : f.size();
            // Offsets must rise strictly, which also keeps a looping chain from running this walk
            // forever.
            if (page.next != 0 && page.next <= p)
                return "a page links back to an earlier offset" + At(p);
            if (page.stripBytes != 0 && stripEnd != blockEnd)
                return "StripByteCounts " + std::to_string(page.stripBytes) + " does not reach " +
                       (page.next ? "the next block" : "the end of the file") + At(p);
            if (page.stripBytes == 0 && (page.length != 0 || page.width != 0))
                return "a page that was never ended has a length or width" + At(p);
            pages.push_back(page);
            if (page.next == 0) break;
            p = page.next;
        }
    }
    if (pages.size() != cPages)
        return "the file holds " + std::to_string(pages.size()) + " pages, the port began " +
               std::to_string(cPages);

    // libtiff reads every ended page of width 1728 with lines, each from its
    // own offset, and decodes all its rows.
    TIFFSetErrorHandler(Quiet);
    TIFFSetWarningHandler(Quiet);
    // Starts false for a file without pages, which has no first directory for the second open
    // below to read.
    bool bAllComplete = !pages.empty();
    for (const FaxPage &page : pages)
        bAllComplete =
            bAllComplete && page.stripBytes != 0 && page.width == kWidth && page.length != 0;
    std::string error;
    // The "h" flag reads just the header, so opening does not depend on the first page, which may
    // be absent or never ended.
    if (TIFF *tif = TIFFOpen(hostPath.c_str(), "rh")) {
        for (const FaxPage &page : pages) {
            // The walk accepts a page with strip bytes but no lines or a width of 0; such a page
            // is not given to libtiff.
            if (page.stripBytes == 0 || page.width != kWidth || page.length == 0) continue;
            if (!TIFFSetSubDirectory(tif, page.offset)) {
                error = "libtiff cannot read the page" + At(page.offset);
                break;
            }
            uint32_t width = 0, length = 0;
            uint64_t *offsets = nullptr, *counts = nullptr;
            TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
            if (width != page.width || length != page.length || TIFFNumberOfStrips(tif) != 1 ||
                !TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) ||
                !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) ||
                offsets[0] != page.offset + kBlockStrip || counts[0] != page.stripBytes) {
                error = "libtiff reads other values for the page" + At(page.offset);
                break;
            }
            std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tif)));
            // The rows are read in ascending order, as compressed data needs. The break leaves
            // this loop alone; the test after it ends the page loop, so TIFFClose still runs.
            for (uint32_t y = 0; y < length; ++y) {
                if (TIFFReadScanline(tif, row.data(), y, 0) < 0) {
                    error = "libtiff cannot decode row " + std::to_string(y) + At(page.offset);
                    break;
                }
            }
            if (!error.empty()) break;
        }
        TIFFClose(tif);
    } else {
        error = "libtiff cannot open the file";
    }
    if (error.empty() && bAllComplete) {
        // With every page complete, libtiff follows the links itself.
        if (TIFF *tif = TIFFOpen(hostPath.c_str(), "r")) {
            // Opening with "r" has already read the first directory, so the count starts at 1:
            // with 3 pages TIFFReadDirectory succeeds twice, then returns 0.
            size_t n = 1;
            while (TIFFReadDirectory(tif)) ++n;
            if (n != pages.size()) error = "libtiff finds " + std::to_string(n) + " pages";
            TIFFClose(tif);
        } else {
            error = "libtiff cannot open the file at its first page";
        }
    }
    // Reached after libtiff errors too, whereas the returns above leave *pPages as it was.
    if (pPages) *pPages = pages;
    return error;
}

}  // namespace qvfuzz
