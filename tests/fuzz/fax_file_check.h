// Judges a job's TIFF file after an arbitrary stream: the page blocks are
// walked from the header by their links, and every block must agree with the
// file (its directory, the strip's offset and byte count, the link to the
// next block), and libtiff must read every page that is complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvfuzz {

struct FaxPage {
    uint32_t offset = 0;  // of the block
    uint32_t width = 0;
    uint32_t length = 0;
    uint32_t stripBytes = 0;  // 0 while the page was never ended
    uint32_t next = 0;
};

// "" when the file is sound, else what is wrong with it. `cPages` is the
// port's count of pages begun; `hostPath` names the same file for libtiff.
std::string CheckFaxFile(const std::vector<uint8_t> &file, const std::string &hostPath,
                         uint32_t cPages, std::vector<FaxPage> *pPages = nullptr);

}  // namespace qvfuzz
