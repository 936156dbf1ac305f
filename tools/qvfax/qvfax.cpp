// qvfax: the command-line front end of the monitor's native build.
//
//   qvfax capture STREAM... [--out DIR] [--doc NAME] [--yres N] [--buffer BYTES] [--trace]
//   qvfax stream PBM... > STREAM
//   qvfax codes STREAM
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture.h"
#include "messages.h"
#include "streamfmt.h"

namespace {

const char kUsage[] =
    "usage: qvfax capture STREAM... [--out DIR] [--doc NAME] [--yres N] [--buffer BYTES] "
    "[--trace]\n"
    "       qvfax stream [--yres N] PBM... > STREAM\n"
    "       qvfax codes STREAM\n"
    "\n"
    "capture  runs one print job per stream file through the port monitor and prints\n"
    "         for each job one line: the TIFF file, its pages and size, the group file;\n"
    "         exits 1 when a stream has no page or no End doc (the fax not announced)\n"
    "         --out DIR       folder the files land in (default ./out)\n"
    "         --doc NAME      the job's document name (default none)\n"
    "         --yres N        the vertical resolution of the job's DEVMODE (default 196)\n"
    "         --buffer BYTES  size of the buffers handed to WritePort (default 4096)\n"
    "         --trace         print the monitor's traces to stderr\n"
    "stream   writes the driver stream for the pages of raw PBM (P4) files, 1728 pixels\n"
    "         wide (narrower pages are padded with white, wider ones cropped)\n"
    "         --yres N        the resolution the job will have (default 196): below 150\n"
    "                         the monitor halves the lines, and the stream allows for it\n"
    "codes    lists the control codes of a stream with their offsets\n";

int Usage(const char *message) {
    if (message) std::fprintf(stderr, "qvfax: %s\n", message);
    std::fputs(kUsage, stderr);
    return 2;
}

// A whole decimal number within [lo, hi].
bool ParseNumber(const char *text, long lo, long hi, long *value) {
    if (!text || !*text) return false;
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    *value = v;
    return true;
}

int Capture(int argc, char **argv) {
    CaptureOptions options;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char *what) -> const char * {
            if (i + 1 >= argc) return nullptr;
            (void)what;
            return argv[++i];
        };
        long n = 0;
        if (arg == "--out") {
            const char *v = value("DIR");
            if (!v || !*v) return Usage("--out needs a folder");
            options.outDir = v;
        } else if (arg == "--doc") {
            const char *v = value("NAME");
            if (!v) return Usage("--doc needs a document name");
            options.bHasDoc = true;
            options.doc = v;
        } else if (arg == "--yres") {
            if (!ParseNumber(value("N"), -32768, 32767, &n))
                return Usage("--yres needs a number from -32768 to 32767");
            options.yres = static_cast<int>(n);
        } else if (arg == "--buffer") {
            if (!ParseNumber(value("BYTES"), 1, 1L << 30, &n))
                return Usage("--buffer needs a size from 1 to 1073741824 bytes");
            options.bufferBytes = static_cast<size_t>(n);
        } else if (arg == "--trace") {
            options.bTrace = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage(("unknown option " + arg).c_str());
        } else {
            options.streams.push_back(arg);
        }
    }
    if (options.streams.empty()) return Usage("capture needs at least one stream file");

    return RunCapture(options) ? 0 : 1;
}

int Stream(int argc, char **argv) {
    if (argc == 0) return Usage("stream needs at least one PBM file");
    if (isatty(STDOUT_FILENO)) {
        std::fprintf(
            stderr, "qvfax: the stream is binary; send it to a file: qvfax stream PBM... > FILE\n");
        return 2;
    }
    int yres = 196;
    if (std::string(argv[0]) == "--yres") {
        long n = 0;
        if (!ParseNumber(argc > 1 ? argv[1] : nullptr, -32768, 32767, &n))
            return Usage("--yres needs a number from -32768 to 32767");
        yres = static_cast<int>(n);
        argc -= 2;
        argv += 2;
        if (argc == 0) return Usage("stream needs at least one PBM file");
    }
    std::vector<qvstream::Page> pages;
    for (int i = 0; i < argc; ++i) {
        qvstream::Bytes data;
        std::string error;
        if (!qvfax::ReadWholeFile(argv[i], &data, &error)) {
            std::fprintf(stderr, "qvfax: %s: cannot read the page: %s\n", argv[i], error.c_str());
            return 1;
        }
        std::vector<qvstream::PbmImage> images;
        if (!qvstream::ReadPbm(data, &images, &error)) {
            std::fprintf(stderr, "qvfax: %s: %s\n", argv[i], error.c_str());
            return 1;
        }
        for (size_t k = 0; k < images.size(); ++k) {
            if (images[k].height == 0) {
                // A page without lines would make a page the TIFF file
                // cannot describe.
                std::fprintf(stderr,
                             "qvfax: %s: image %zu has a height of 0: a page needs at "
                             "least one line\n",
                             argv[i], k + 1);
                return 1;
            }
            std::string note;
            qvstream::Page page = qvstream::PageFromImage(images[k], &note);
            if (!note.empty())
                std::fprintf(stderr, "qvfax: %s: image %zu %s\n", argv[i], k + 1, note.c_str());
            size_t changed = 0;
            for (auto &row : page.rows) changed += qvstream::BreakOpenerPairs(row);
            if (changed)
                std::fprintf(stderr,
                             "qvfax: %s: image %zu: %zu pixel(s) made white, where the bytes "
                             "7B 1B would open a control code\n",
                             argv[i], k + 1, changed);
            pages.push_back(std::move(page));
        }
    }
    qvstream::Bytes stream = qvstream::MakeStream(pages, qvstream::IsHalved(yres));
    if (std::fwrite(stream.data(), 1, stream.size(), stdout) != stream.size() ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "qvfax: standard output: cannot write the stream: %s\n",
                     qvfax::ErrnoText(errno).c_str());
        return 1;
    }
    return 0;
}

int Codes(int argc, char **argv) {
    if (argc != 1) return Usage("codes needs exactly one stream file");
    qvstream::Bytes data;
    std::string error;
    if (!qvfax::ReadWholeFile(argv[0], &data, &error)) {
        std::fprintf(stderr, "qvfax: %s: cannot read the stream: %s\n", argv[0], error.c_str());
        return 1;
    }
    qvstream::CodeListing listing = qvstream::ListCodes(data);
    std::printf("%-10s  %-4s  %-11s  %s\n", "offset", "code", "name", "parameters");
    for (const auto &code : listing.codes) {
        std::string params;
        for (char c : code.params) {
            unsigned char u = static_cast<unsigned char>(c);
            if (u >= 0x20 && u < 0x7F) {
                params.push_back(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", u);
                params += hex;
            }
        }
        const char *status = "";
        switch (code.status) {
        case qvstream::CodeInfo::Done:
            break;
        case qvstream::CodeInfo::OverLength:
            status = "  (over length: dropped)";
            break;
        case qvstream::CodeInfo::BadCount:
            status = "  (count not decimal: dropped)";
            break;
        case qvstream::CodeInfo::Unclosed:
            status = "  (not closed before the end)";
            break;
        }
        if (code.number < 0) {
            std::printf("0x%08zX  %-4s  %-11s  %s\n", code.offset, "-", "-", status + 2);
        } else {
            std::printf("0x%08zX  %-4d  %-11s  %s%s\n", code.offset, code.number,
                        qvstream::CodeName(code.number), params.c_str(), status);
        }
    }
    std::printf("%zu codes, %zu raster bytes\n", listing.codes.size(), listing.rasterBytes);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return Usage(nullptr);
    std::string command = argv[1];
    if (command == "capture") return Capture(argc - 2, argv + 2);
    if (command == "stream") return Stream(argc - 2, argv + 2);
    if (command == "codes") return Codes(argc - 2, argv + 2);
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return Usage(("unknown command " + command).c_str());
}
