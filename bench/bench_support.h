// What the benchmarks and the callgrind drivers share: the 11 realistic fax
// pages decoded once, the driver's stream made from them, whole jobs run
// through the monitor's entry points, the line coder alone on a port's file,
// libtiff's encoder on the same rows, and the process's memory figures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "streamfmt.h"

namespace qvbench {

// The pages of tests/data/fax-pages.tif, decoded with libtiff (216 bytes a
// row, 0 = white). A raster byte pair 0x7B 0x1B would open a control code in
// the driver's stream, so such pairs are broken in the rows (one pixel each)
// before anything codes them: every coder here codes exactly these rows.
const std::vector<qvstream::Page> &Pages();
// Raw raster of a job of nPages (pages cycle through the 11): rows x 216.
uint64_t RawBytes(size_t nPages);
// The runs that the line coder codes for the rows of a job of nPages: runs
// alternate from white, a row that begins black begins with an empty white
// run, and the last run of a row is coded in its own colour.
uint64_t CodedRuns(size_t nPages);
// The stream part of each page (Start page .. End page), made once.
const std::vector<qvstream::Bytes> &PageStreams();

// Cuts the stream of a job of nPages (Start doc, the pages in turn, End doc)
// into buffers of cbBuffer bytes, copying each into one fixed buffer, the
// way a spooler hands a job over. The stream is never held whole, so a long
// job needs no more memory than a short one.
class StreamCutter {
public:
    StreamCutter(size_t nPages, size_t cbBuffer);
    // The next buffer, or nullptr after the last; *pcb gets its length.
    const uint8_t *Next(size_t *pcb);

private:
    bool NextSegment();
    size_t nPages_, cbBuffer_;
    size_t segment_ = 0;  // 0: Start doc, 1..nPages: pages, nPages + 1: End doc
    const qvstream::Bytes *pSegment_ = nullptr;
    size_t offset_ = 0;
    qvstream::Bytes startDoc_, endDoc_;
    std::vector<uint8_t> buffer_;
};

// A started monitor over a private root folder, made once per process.
void StartMonitor();
void StopMonitor();
// The root folder's host path (output files land below it).
std::string RootFolder();

struct JobStats {
    uint64_t rawBytes = 0;
    size_t pages = 0;
    long writePortCalls = 0;
    long writeCalls = 0;         // WriteFile calls of the whole job
    long seekCalls = 0;          // SetFilePointer calls of the whole job
    uint64_t fileBytes = 0;      // dwFilePos at the end
    long peakLiveBlocks = 0;     // heap blocks live at any entry point's return
    uint64_t peakHeapBytes = 0;  // bytes in use in the C heap, likewise
    bool bOk = false;
};
// One whole job as the spooler runs it: OpenPort, StartDocPort, WritePort over
// the stream in cbBuffer-byte buffers, EndDocPort, ClosePort. With bPeaks the
// heap is sampled after every entry point (costs time; off when timing).
JobStats RunJob(size_t nPages, size_t cbBuffer, bool bPeaks);

// The line coder alone: every row of the pages through EncodeLine into the
// file of a port record made by hand, then the output flushed. Returns the
// coded bytes.
uint64_t RunCoder();

// libtiff's encoder on the same rows: one file, a directory per page,
// COMPRESSION_CCITTFAX3 with GROUP3OPT 0 (one-dimensional), one strip per
// page, TIFFWriteScanline per row. Returns the file's size.
uint64_t RunLibtiff(const std::string &path);

// Process memory (Linux): the resident set now and its peak, in kB; the peak
// can be reset to the current size.
long CurrentRssKb();
long PeakRssKb();
bool ResetPeakRss();

}  // namespace qvbench
