// The fax driver's stream format: making streams from pages, PBM pages, and
// listing a stream's control codes.
#include "streamfmt.h"

#include <algorithm>
#include <cctype>

namespace qvstream {

namespace {
// Builds and takes apart byte streams that mix raster bytes with control codes. On the way in,
// ReadPbm splits a file into images, PageFromImage fits each to rows of kLineBytes, and MakeStream
// joins the pages through AppendPage, LineCodes and Code. BreakOpenerPairs has to run on the rows
// before MakeStream, because AppendPage copies raster bytes unchecked and an opener among them
// would be read as a code. ListCodes goes the other way and reports codes and a raster byte count.
constexpr uint8_t kOpen = 0x7B;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kClose = 0x7D;
constexpr size_t kMaxParams = 4;
}  // namespace

bool IsBlank(const Row &row) {
    return std::all_of(row.begin(), row.end(), [](uint8_t b) { return b == 0; });
}

Bytes Code(uint8_t digit, const std::string &params) {
    Bytes out;
    // The extra four bytes are the opener pair, the digit and the closer. The length of params is
    // not checked here; callers keep it within kMaxParams.
    out.reserve(params.size() + 4);
    out.push_back(kOpen);
    out.push_back(kEsc);
    out.push_back(digit);
    for (char c : params) out.push_back(static_cast<uint8_t>(c));
    out.push_back(kClose);
    return out;
}

Bytes LineCodes(unsigned count, bool bHalved) {
    Bytes out;
    // After a coded line code the line buffer is all white, so a further
    // code with no raster bytes before it codes white lines only.
    const unsigned nMax = bHalved ? kMaxCount / 2 : kMaxCount;
    // A count of 12000 becomes 9999 and 2001. Halved, nMax is 4999 and the codes carry 9998, 9998
    // and 4004, so doubling never needs a fifth digit. A count of 0 yields no code.
    while (count > 0) {
        unsigned n = std::min(count, nMax);
        Bytes code = Code('0', std::to_string(bHalved ? 2 * n : n));
        out.insert(out.end(), code.begin(), code.end());
        count -= n;
    }
    return out;
}

void AppendPage(Bytes &out, const Page &page, bool bHalved) {
    auto append = [&out](const Bytes &b) { out.insert(out.end(), b.begin(), b.end()); };
    const size_t n = page.rows.size();
    // The first row is collected before the page begins: Start page stops
    // collecting but keeps what was collected, and the page's first line
    // code codes it.
    append(Code('0', "2"));
    if (n > 0 && !IsBlank(page.rows[0])) append(page.rows[0]);
    append(Code('3'));
    for (size_t i = 0; i < n;) {
        // Row 0 went out before Start page. A later row reached here has ink, because blank rows
        // were counted with the row above them. Rows of ink, blank, blank, ink give a code of 3,
        // the last row's bytes and a code of 1; halved, the counts are 6 and 2.
        if (i > 0) append(page.rows[i]);
        size_t below = 0;
        while (i + 1 + below < n && IsBlank(page.rows[i + 1 + below])) ++below;
        append(LineCodes(static_cast<unsigned>(1 + below), bHalved));
        i += 1 + below;
    }
    append(Code('4'));
}

Bytes MakeStream(const std::vector<Page> &pages, bool bHalved) {
    Bytes out = Code('1');
    for (const Page &page : pages) AppendPage(out, page, bHalved);
    Bytes end = Code('2');
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

size_t BreakOpenerPairs(Row &row) {
    size_t changed = 0;
    // Written as i + 1 < size because size() - 1 would wrap on an empty row.
    for (size_t i = 0; i + 1 < row.size(); ++i) {
        if (row[i] == kOpen && row[i + 1] == kEsc) {
            // 0x1B and 0x1A differ in the lowest bit, so the pixel lost is the rightmost of its
            // byte. The new value is neither half of an opener, so no new pair can arise.
            row[i + 1] = 0x1A;
            ++changed;
        }
    }
    return changed;
}

// ---------------------------------------------------------------- PBM
namespace {

// Reads the next header number, passing blanks and # comments.
bool ReadNumber(const Bytes &data, size_t &pos, int *value) {
    // Loops because a comment may be followed by more blanks or by another comment.
    for (;;) {
        while (pos < data.size() && std::isspace(data[pos])) ++pos;
        if (pos < data.size() && data[pos] == '#') {
            while (pos < data.size() && data[pos] != '\n') ++pos;
            continue;
        }
        break;
    }
    if (pos >= data.size() || !std::isdigit(data[pos])) return false;
    long v = 0;
    while (pos < data.size() && std::isdigit(data[pos])) {
        v = v * 10 + (data[pos++] - '0');
        // Checked at each digit, so v stays near ten million at most and cannot overflow even a
        // 32-bit long.
        if (v > 1000000) return false;
    }
    *value = static_cast<int>(v);
    return true;
}

}  // namespace

bool ReadPbm(const Bytes &data, std::vector<PbmImage> *images, std::string *error) {
    size_t pos = 0;
    images->clear();
    while (true) {
        while (pos < data.size() && std::isspace(data[pos])) ++pos;
        // The end of the data is accepted only between images, after any blanks, so a trailing
        // newline does no harm.
        if (pos >= data.size()) break;
        if (pos + 1 >= data.size() || data[pos] != 'P' || data[pos + 1] != '4') {
            *error = images->empty()
                         ? "not a raw PBM (P4) file"
                         : "unexpected data after image " + std::to_string(images->size());
            return false;
        }
        pos += 2;
        PbmImage image;
        if (!ReadNumber(data, pos, &image.width) || !ReadNumber(data, pos, &image.height) ||
            image.width <= 0) {
            *error = "bad PBM header in image " + std::to_string(images->size() + 1);
            return false;
        }
        if (pos >= data.size() || !std::isspace(data[pos])) {
            *error = "bad PBM header in image " + std::to_string(images->size() + 1);
            return false;
        }
        // Only one blank is skipped, as the raster may itself begin with a byte such as 0x20 that
        // isspace accepts. The check above guarantees pos was inside the data, so the subtraction
        // below cannot wrap.
        ++pos;  // the single blank before the raster
        // Rows fill whole bytes: 1001 pixels take 126. A height of 0 needs no bytes and passes as
        // an image without rows, which the caller must be ready for.
        size_t rowBytes = (static_cast<size_t>(image.width) + 7) / 8;
        size_t need = rowBytes * static_cast<size_t>(image.height);
        if (data.size() - pos < need) {
            *error = "PBM image " + std::to_string(images->size() + 1) + " is cut short";
            return false;
        }
        for (int r = 0; r < image.height; ++r) {
            image.rows.emplace_back(data.begin() + static_cast<long>(pos),
                                    data.begin() + static_cast<long>(pos + rowBytes));
            pos += rowBytes;
        }
        images->push_back(std::move(image));
    }
    if (images->empty()) {
        *error = "no PBM image in the file";
        return false;
    }
    return true;
}

Page PageFromImage(const PbmImage &image, std::string *note) {
    Page page;
    note->clear();
    if (image.width < kLineWidth) {
        *note = "padded from " + std::to_string(image.width) + " to " + std::to_string(kLineWidth) +
                " pixels with white";
    } else if (image.width > kLineWidth) {
        *note = "cropped from " + std::to_string(image.width) + " to " +
                std::to_string(kLineWidth) + " pixels";
    }
    for (const Bytes &src : image.rows) {
        Row row(kLineBytes, 0);
        // A wider image loses its right side. 1728 pixels are exactly 216 bytes, so the cut falls
        // between bytes and needs no mask.
        size_t n = std::min(src.size(), static_cast<size_t>(kLineBytes));
        std::copy(src.begin(), src.begin() + static_cast<long>(n), row.begin());
        if (image.width < kLineWidth) {
            // Bits past the image's width are padding: white.
            int fullBytes = image.width / 8;
            int rest = image.width % 8;
            // The unused low bits of a PBM row's last byte may hold anything and would show as
            // black pixels. For 1725 pixels fullBytes is 215 and rest is 5, so the mask 0xF8
            // clears the last three bits.
            if (rest) row[fullBytes] &= static_cast<uint8_t>(0xFF << (8 - rest));
            for (int b = fullBytes + (rest ? 1 : 0); b < kLineBytes; ++b) row[b] = 0;
        }
        page.rows.push_back(std::move(row));
    }
    return page;
}

Bytes WritePbm(const Page &page) {
    // The width is fixed at kLineWidth, so each row must hold kLineBytes bytes; a shorter one
    // would shift all rows after it when read back.
    std::string header =
        "P4\n" + std::to_string(kLineWidth) + " " + std::to_string(page.rows.size()) + "\n";
    Bytes out(header.begin(), header.end());
    for (const Row &row : page.rows) out.insert(out.end(), row.begin(), row.end());
    return out;
}

// ---------------------------------------------------------------- code listing
const char *CodeName(int number) {
    switch (number) {
    case 0:
        return "Lines";
    case 1:
        return "Start doc";
    case 2:
        return "End doc";
    case 3:
        return "Start page";
    case 4:
        return "End page";
    case 5:
        return "Abort";
    case 6:
    case 7:
        return "Width reset";
    default:
        return "Other";
    }
}

CodeListing ListCodes(const Bytes &stream) {
    CodeListing listing;
    size_t p = 0;
    const size_t end = stream.size();
    while (p < end) {
        // A lone 0x7B as the stream's last byte fails the p + 1 test and counts as raster.
        if (!(stream[p] == kOpen && p + 1 < end && stream[p + 1] == kEsc)) {
            ++listing.rasterBytes;
            ++p;
            continue;
        }
        CodeInfo code{p, -1, "", CodeInfo::Unclosed};
        p += 2;
        if (p == end) {
            listing.codes.push_back(code);
            break;
        }
        // Any byte is taken as the digit. The cast wraps it into 0 to 255, so '/' gives 255 and -1
        // stays free to mean that no digit byte came.
        uint8_t number = static_cast<uint8_t>(stream[p++] - '0');
        code.number = number;
        bool bBadCount = false;
        // Reads up to five bytes, one more than allowed, which is how an over-long code shows. For
        // code 0, "1234" and 7D give Done; "12345" and 7D give OverLength, and that 7D is then
        // counted as raster.
        while (p < end && stream[p] != kClose && code.params.size() <= kMaxParams) {
            if (code.number == 0 && !std::isdigit(stream[p])) bBadCount = true;
            code.params.push_back(static_cast<char>(stream[p++]));
        }
        if (code.params.size() > kMaxParams) {
            // Dropped; what follows its fifth parameter byte is data again.
            code.status = p < end ? CodeInfo::OverLength : CodeInfo::Unclosed;
        } else if (p == end) {
            code.status = CodeInfo::Unclosed;
        } else {
            ++p;  // the closer
            code.status = bBadCount ? CodeInfo::BadCount : CodeInfo::Done;
        }
        listing.codes.push_back(code);
    }
    return listing;
}

}  // namespace qvstream
