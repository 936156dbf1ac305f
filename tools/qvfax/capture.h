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

// Runs one job per stream, as the spooler would. For each job that made a
// whole, announced fax it prints one line to stdout: the TIFF file, its
// pages and size, and the group file. Every failure goes to stderr, naming
// the file or folder and the cause. Returns false when any job failed: a
// job that could not run, a file that lost bytes, a stream without a page
// or without End doc (the fax made but not announced).
bool RunCapture(const CaptureOptions &options);
