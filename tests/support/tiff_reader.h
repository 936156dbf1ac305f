// Reading TIFF files with libtiff, the oracle of the fax tests: the pages'
// directory values, their decoded rows, and every warning and error libtiff
// reported while it read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using FaxRow = std::vector<uint8_t>;  // one scan line, 8 pixels a byte, 0 = white
using FaxRows = std::vector<FaxRow>;

struct TiffPageInfo {
    uint32_t subfileType = 0;
    uint32_t width = 0;
    uint32_t length = 0;
    uint32_t rowsPerStrip = 0;
    uint16_t bitsPerSample = 0;
    uint16_t samplesPerPixel = 0;
    uint16_t compression = 0;
    uint16_t photometric = 0;
    uint16_t fillOrder = 0;
    uint16_t resolutionUnit = 0;
    uint32_t t4Options = 0;
    float xResolution = 0;
    float yResolution = 0;
    uint32_t strips = 0;
    uint64_t stripOffset = 0;     // of the first strip
    uint64_t stripByteCount = 0;  // of the first strip
    bool bRowsRead = false;       // every row decoded without an error
    FaxRows rows;
};

struct TiffFileInfo {
    bool bOpened = false;
    std::vector<TiffPageInfo> pages;
    std::vector<std::string> warnings;  // "module: message"
    std::vector<std::string> errors;
};

// Reads every page of a TIFF file; with bRows the rows are decoded too
// (TIFFReadScanline, one strip at a time in order).
TiffFileInfo ReadTiffFile(const std::string &path, bool bRows = true);

// The realistic fax pages of tests/data/fax-pages.tif, decoded once per process.
const std::vector<FaxRows> &FaxTestPages();
