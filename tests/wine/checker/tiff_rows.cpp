// Linux side of the Wine suite's whole-job check: decodes the TIFF file that
// the DLL wrote under Wine with libtiff and compares every page, row by row,
// with the rows that went into the job's stream (the PBM pages, as the stream
// maker turns them into the driver's stream).
//   qvmon_tiff_rows TIFF PBM...
// Prints "N pages, M rows match" and exits 0, or names the first difference
// and exits 1. A warning of libtiff's while it reads the file is a difference
// too: every page must read cleanly.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "streamfmt.h"

namespace {

int warnings = 0;

void CountWarning(const char *module, const char *fmt, va_list ap) {
    ++warnings;
    std::fprintf(stderr, "libtiff warning: %s: ", module ? module : "");
    std::vfprintf(stderr, fmt, ap);
    std::fprintf(stderr, "\n");
}

}  // namespace

int main(int argc, char **argv) {
    TIFFSetWarningHandler(CountWarning);
    if (argc < 3) {
        std::fprintf(stderr, "usage: qvmon_tiff_rows TIFF PBM...\n");
        return 2;
    }
    std::vector<std::vector<qvstream::Row>> expected;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        qvstream::Bytes data((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
        std::vector<qvstream::PbmImage> images;
        std::string error, note;
        if (!qvstream::ReadPbm(data, &images, &error)) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
            return 2;
        }
        for (const auto &image : images) {
            qvstream::Page page = qvstream::PageFromImage(image, &note);
            for (auto &row : page.rows) qvstream::BreakOpenerPairs(row);
            expected.push_back(page.rows);
        }
    }

    TIFF *tif = TIFFOpen(argv[1], "r");
    if (!tif) {
        std::fprintf(stderr, "%s: libtiff cannot open it\n", argv[1]);
        return 1;
    }
    size_t page = 0, rows = 0;
    int result = 0;
    do {
        if (page >= expected.size()) {
            std::fprintf(stderr, "more pages than the %zu that went in\n", expected.size());
            result = 1;
            break;
        }
        uint32_t width = 0, length = 0;
        uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        const auto &want = expected[page];
        if (width != qvstream::kLineWidth || length != want.size()) {
            std::fprintf(stderr, "page %zu: %u x %u, expected %d x %zu\n", page + 1, width, length,
                         qvstream::kLineWidth, want.size());
            result = 1;
            break;
        }
        std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
        for (uint32_t y = 0; y < length && !result; ++y) {
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
                std::fprintf(stderr, "page %zu row %u: libtiff cannot decode it\n", page + 1, y);
                result = 1;
                break;
            }
            for (int x = 0; x < qvstream::kLineBytes; ++x) {
                uint8_t got = photometric == PHOTOMETRIC_MINISBLACK ? ~line[x] : line[x];
                if (got != want[y][x]) {
                    std::fprintf(stderr, "page %zu row %u byte %d: %02x, expected %02x\n", page + 1,
                                 y, x, got, want[y][x]);
                    result = 1;
                    break;
                }
            }
            ++rows;
        }
        ++page;
    } while (!result && TIFFReadDirectory(tif));
    TIFFClose(tif);
    if (!result && page != expected.size()) {
        std::fprintf(stderr, "%zu pages, expected %zu\n", page, expected.size());
        result = 1;
    }
    if (!result && warnings != 0) {
        std::fprintf(stderr, "%d warnings of libtiff's\n", warnings);
        result = 1;
    }
    if (!result) std::printf("%zu pages, %zu rows match\n", page, rows);
    return result;
}
