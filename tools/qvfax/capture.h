// Running print jobs from stream files through the monitor's entry points.
#pragma once

#include <string>
#include <vector>

struct CaptureOptions {
    std::vector<std::string> streams;
    std::string outDir = "out";
    bool bHasDoc = false;
    std::string doc;
    int yres = 196;
    size_t bufferBytes = 4096;
    bool bTrace = false;
};

struct CaptureResult {
    std::string tiffPath;   // host path of the TIFF file
    std::string groupPath;  // host path of the group file; "" when none was written
};

// Runs one job per stream, as the spooler would. Prints errors to stderr;
// returns false when a job failed (results holds the jobs that succeeded).
bool RunCapture(const CaptureOptions &options, std::vector<CaptureResult> *results);
