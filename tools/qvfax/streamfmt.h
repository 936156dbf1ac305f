// The fax driver's stream format, as the monitor's parser reads it: raster
// bytes with in-band control codes 0x7B 0x1B <digit> [params] 0x7D. Makes
// streams from pages of rows, reads PBM pages, and lists a stream's codes.
// Shared by qvfax and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvstream {

constexpr int kLineBytes = 216;  // one 1728-pixel scan line
constexpr int kLineWidth = 1728;
constexpr unsigned kMaxCount = 9999;  // the largest count a line code holds

using Bytes = std::vector<uint8_t>;
using Row = std::vector<uint8_t>;  // kLineBytes bytes, 1 bits black, leftmost pixel in the MSB

struct Page {
    std::vector<Row> rows;
};

bool IsBlank(const Row &row);

// One control code: 0x7B 0x1B, the digit byte, the parameter bytes, 0x7D.
Bytes Code(uint8_t digit, const std::string &params = "");

// Below 150 lines per inch the monitor halves every line code's count (and
// drops every other one of count 1): a stream for such pages doubles each
// count, so that no count of 1 is sent.
constexpr int kHalvingBelow = 150;
inline bool IsHalved(int yres) { return yres < kHalvingBelow; }

// Line codes that code `count` lines (count >= 1): one code, or several when
// the count is larger than a code holds; halved, each count doubled.
Bytes LineCodes(unsigned count, bool bHalved = false);

// A page's part of the stream, exactly its rows at either resolution:
//   a line code of count 2 before the page (outside a page it codes nothing:
//   it clears the line buffer and starts collecting; halved it becomes 1,
//   and a code of 2 is never the one the halving drops), then the first
//   row's bytes when it has ink;
//   Start page; a line code that codes the first row and the blank rows
//   below it;
//   for every further row with ink its bytes and a line code for it and the
//   blank rows below it;
//   End page.
void AppendPage(Bytes &out, const Page &page, bool bHalved = false);
// Start doc, every page, End doc.
Bytes MakeStream(const std::vector<Page> &pages, bool bHalved = false);

// Raster data cannot hold the byte pair 0x7B 0x1B, which opens a code: each
// such 0x1B becomes 0x1A (one pixel turns white). Returns the pairs changed.
size_t BreakOpenerPairs(Row &row);

// PBM (P4, raw) images; a file may hold several, one after another.
struct PbmImage {
    int width = 0;
    int height = 0;
    std::vector<Bytes> rows;  // (width + 7) / 8 bytes each
};
bool ReadPbm(const Bytes &data, std::vector<PbmImage> *images, std::string *error);
// A page of kLineWidth pixels: narrower images are padded with white on the
// right, wider ones cropped. `note` says what was done ("" when nothing).
Page PageFromImage(const PbmImage &image, std::string *note);
Bytes WritePbm(const Page &page);

// The control codes of a stream, read as the monitor reads the whole stream
// in one buffer.
struct CodeInfo {
    size_t offset;       // of the opener
    int number;          // digit byte - '0', or -1 when the stream ended first
    std::string params;  // the parameter bytes read
    enum Status { Done, OverLength, BadCount, Unclosed } status;
};
struct CodeListing {
    std::vector<CodeInfo> codes;
    size_t rasterBytes = 0;  // bytes outside codes
};
CodeListing ListCodes(const Bytes &stream);
const char *CodeName(int number);

}  // namespace qvstream
