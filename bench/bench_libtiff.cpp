// libtiff's Modified Huffman encoder on the rows the monitor codes: the
// reference the coder is measured against.
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench_support.h"

namespace qvbench {

// Encodes the shared decoded pages into a multi-page TIFF, so that its time and size can be set
// against the monitor's coder. Each page gets its tags first, then its rows from top to bottom,
// then its directory. A failure to create the file or write a row ends the process, so no partial
// run yields a figure.
uint64_t RunLibtiff(const std::string &path) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (!tif) {
        std::fprintf(stderr, "qvbench: libtiff cannot create %s\n", path.c_str());
        std::exit(2);
    }
    const std::vector<qvstream::Page> &pages = Pages();
    for (size_t p = 0; p < pages.size(); ++p) {
        const qvstream::Page &page = pages[p];
        const uint32_t rows = static_cast<uint32_t>(page.rows.size());
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(qvstream::kLineWidth));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, uint32_t(0));  // one-dimensional
        // The rows hold 0 for white, which is what this tag declares, so they go in without
        // inversion.
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);  // one strip, as the monitor writes
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0f);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(p + 1), uint16_t(pages.size()));
        for (uint32_t y = 0; y < rows; ++y) {
            // The fax encoder only reads the row.
            if (TIFFWriteScanline(tif, const_cast<uint8_t *>(page.rows[y].data()), y, 0) < 0) {
                std::fprintf(stderr, "qvbench: libtiff failed on page %zu row %u\n", p + 1, y);
                std::exit(2);
            }
        }
        // This finishes the page and leaves an empty directory behind, which is why the tags are
        // set anew in each round.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    std::error_code ec;
    // The size is read after TIFFClose, when all buffered output is in the file.
    return std::filesystem::file_size(path, ec);
}

}  // namespace qvbench
