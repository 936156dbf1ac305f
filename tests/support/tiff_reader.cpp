/*
 * Decodes TIFF files through libtiff into plain structures that outlive the open file.
 * ReadTiffFile installs the process-wide handlers, points both message routes at one sink over the
 * result's own lists, then collects directory after directory through ReadPage. The thread-local
 * sink pointer is set just for the length of one read, so reads on several threads keep their
 * messages apart. FaxTestPages keeps the decoded rows of one data file for the whole process.
 */
#include "tiff_reader.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

struct Sink {
    std::vector<std::string> *warnings;
    std::vector<std::string> *errors;
};

// libtiff reports some messages through the per-file handlers and some
// through the process-wide ones; both lead to the sink of the read under way.
thread_local Sink *currentSink = nullptr;

std::string Format(const char *module, const char *fmt, va_list ap) {
    char buffer[1024];
    vsnprintf(buffer, sizeof(buffer), fmt, ap);
    return std::string(module ? module : "") + ": " + buffer;
}

// The return value 1 tells libtiff that the message is dealt with; 0 would pass it on to the
// process-wide handler as well, which would record it a second time.
int WarningExt(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
    static_cast<Sink *>(user)->warnings->push_back(Format(module, fmt, ap));
    return 1;
}

int ErrorExt(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
    static_cast<Sink *>(user)->errors->push_back(Format(module, fmt, ap));
    return 1;
}

void GlobalWarning(const char *module, const char *fmt, va_list ap) {
    if (currentSink) {
        currentSink->warnings->push_back(Format(module, fmt, ap));
    } else {
        vfprintf(stderr, fmt, ap);
    }
}

void GlobalError(const char *module, const char *fmt, va_list ap) {
    if (currentSink) {
        currentSink->errors->push_back(Format(module, fmt, ap));
    } else {
        vfprintf(stderr, fmt, ap);
    }
}

void InstallGlobalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(GlobalWarning);
        TIFFSetErrorHandler(GlobalError);
    });
}

TiffPageInfo ReadPage(TIFF *tif, bool bRows) {
    TiffPageInfo page;
    // TIFFGetField leaves its target alone when the tag is absent, so such a field stays at the 0
    // from TiffPageInfo.
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &page.subfileType);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.length);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &page.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &page.samplesPerPixel);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &page.compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &page.photometric);
    TIFFGetField(tif, TIFFTAG_FILLORDER, &page.fillOrder);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &page.resolutionUnit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &page.xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &page.yResolution);
    if (page.compression == COMPRESSION_CCITTFAX3) {
        TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &page.t4Options);
    }
    page.strips = TIFFNumberOfStrips(tif);
    // libtiff owns both arrays and they go with the directory, so the first entries are copied out
    // here.
    uint64_t *offsets = nullptr;
    uint64_t *counts = nullptr;
    if (page.strips > 0 && TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) && offsets) {
        page.stripOffset = offsets[0];
    }
    if (page.strips > 0 && TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts) {
        page.stripByteCount = counts[0];
    }
    if (bRows) {
        page.bRowsRead = true;
        tmsize_t cbRow = TIFFScanlineSize(tif);
        for (uint32_t y = 0; y < page.length; ++y) {
            FaxRow row(static_cast<size_t>(cbRow));
            // A failed row ends the page: rows decoded before it stay in page.rows, and bRowsRead
            // turns false.
            if (TIFFReadScanline(tif, row.data(), y, 0) < 0) {
                page.bRowsRead = false;
                break;
            }
            page.rows.push_back(std::move(row));
        }
    }
    return page;
}

}  // namespace

TiffFileInfo ReadTiffFile(const std::string &path, bool bRows) {
    InstallGlobalHandlers();
    TiffFileInfo info;
    Sink sink{&info.warnings, &info.errors};
    currentSink = &sink;

    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetWarningHandlerExtR(opts, WarningExt, &sink);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, ErrorExt, &sink);
    TIFF *tif = TIFFOpenExt(path.c_str(), "r", opts);
    TIFFOpenOptionsFree(opts);
    if (tif) {
        info.bOpened = true;
        // Opening has already loaded the first directory, so the loop reads a page before it asks
        // for the next one.
        do {
            info.pages.push_back(ReadPage(tif, bRows));
        } while (TIFFReadDirectory(tif));
        TIFFClose(tif);
    }
    // The sink is a local, so the pointer must not outlast this call.
    currentSink = nullptr;
    return info;
}

const std::vector<FaxRows> &FaxTestPages() {
    static const std::vector<FaxRows> pages = [] {
        std::vector<FaxRows> result;
        TiffFileInfo info = ReadTiffFile(std::string(QV_TEST_DATA_DIR) + "/fax-pages.tif");
        for (TiffPageInfo &page : info.pages) {
            // Pages with a row that failed to decode are left out, so an index here can differ
            // from the page number in the file.
            if (page.bRowsRead) result.push_back(std::move(page.rows));
        }
        return result;
    }();
    return pages;
}
