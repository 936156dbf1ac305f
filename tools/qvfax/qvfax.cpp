// qvfax: the command-line front end of the monitor's native build.
//
//   qvfax capture STREAM... [--out DIR] [--doc NAME] [--yres N] [--buffer BYTES] [--trace]
//   qvfax stream [--yres N] PBM... > STREAM
//   qvfax codes STREAM
//   qvfax --version
// Usage errors exit 2, failures 1.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture.h"
#include "messages.h"
#include "qvversion.h"
#include "streamfmt.h"

namespace {

// Turns the command line into one of three jobs: running stream files through the port monitor,
// building a stream from PBM pages, or listing the control codes in a stream. main drops the
// program and command names and hands the rest to Capture, Stream or Codes, whose return value
// becomes the exit code. These check their arguments and leave the stream format to qvstream, file
// reading to qvfax::ReadWholeFile and the print jobs to RunCapture. Error messages go to stderr,
// which matters most for Stream, whose stdout is the binary stream itself.
const char kCaptureUsage[] =
    "usage: qvfax capture STREAM... [--out DIR] [--doc NAME] [--yres N] [--buffer BYTES] "
    "[--trace]\n"
    "\n"
    "Runs one print job per stream file through the port monitor and prints for\n"
    "each job one line: the TIFF file, its pages and size, the group file.\n"
    "Exits 1 when a stream has no page or no End doc (the fax not announced).\n"
    "  --out DIR       folder the files land in (default ./out)\n"
    "  --doc NAME      the job's document name (default none)\n"
    "  --yres N        the vertical resolution of the job's DEVMODE in dpi, 1 to 32767\n"
    "                  (default 196); below 150 the job is at the fax normal\n"
    "                  resolution: its pages are tagged 100 dpi and their lines halved\n"
    "  --buffer BYTES  size of the buffers handed to WritePort (default 4096)\n"
    "  --trace         print the monitor's traces to stderr\n";

const char kStreamUsage[] =
    "usage: qvfax stream [--yres N] PBM... > STREAM\n"
    "\n"
    "Writes the driver stream for the pages of raw PBM (P4) files, 1728 pixels\n"
    "wide (narrower pages are padded with white, wider ones cropped).\n"
    "  --yres N   the resolution the job will have in dpi, 1 to 32767 (default\n"
    "             196): below 150 the monitor halves the lines, and the stream\n"
    "             allows for it\n"
    "Other netpbm images are converted first:\n"
    "  plain PBM (P1):       pnmtopnm page.pbm > raw.pbm\n"
    "  greyscale (P2, P5):   pamditherbw page.pgm | pamtopnm > page.pbm\n"
    "  colour (P3, P6):      ppmtopgm page.ppm | pamditherbw | pamtopnm > page.pbm\n";

const char kCodesUsage[] =
    "usage: qvfax codes STREAM\n"
    "\n"
    "Lists the control codes of a stream with their offsets, and says what a cut\n"
    "stream lacks (End page, End doc).\n";

const char kUsage[] =
    "usage: qvfax capture STREAM... [--out DIR] [--doc NAME] [--yres N] [--buffer BYTES] "
    "[--trace]\n"
    "       qvfax stream [--yres N] PBM... > STREAM\n"
    "       qvfax codes STREAM\n"
    "       qvfax --version\n"
    "\n"
    "capture  runs one print job per stream file through the port monitor\n"
    "stream   writes the driver stream for the pages of raw PBM (P4) files\n"
    "codes    lists the control codes of a stream with their offsets\n"
    "\n"
    "qvfax COMMAND --help shows a command's options. Exit codes: 0 done, 1 failed,\n"
    "2 usage.\n";

// Returns the exit code, so a caller can report and leave in one statement. A null message prints
// the usage text alone, as when main gets no command.
int Usage(const char *message, const char *usage = kUsage) {
    if (message) std::fprintf(stderr, "qvfax: %s\n", message);
    std::fputs(usage, stderr);
    return 2;
}

// A command's usage on stdout when its arguments ask for it (-h, --help).
bool AskedForHelp(int argc, char **argv, const char *usage) {
    // The scan runs before any argument is parsed, so help wins over a bad option beside it. It
    // also wins where -h stands as an option's value: --doc -h prints the usage and runs no job.
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            return true;
        }
    }
    return false;
}

// How to make a raw PBM of another netpbm image ("" when the data is not one).
std::string ConversionHint(const qvstream::Bytes &data) {
    // Both bytes must exist before data[1] is read. P4 falls through to the default and gets no
    // hint, since it is already the wanted format.
    if (data.size() < 2 || data[0] != 'P') return "";
    switch (data[1]) {
    case '1':
        return "a plain PBM (P1): make it raw with pnmtopnm FILE > PAGE.pbm";
    case '2':
    case '5':
        return "a greyscale PGM: make it black and white with "
               "pamditherbw FILE | pamtopnm > PAGE.pbm";
    case '3':
    case '6':
        return "a colour PPM: make it black and white with "
               "ppmtopgm FILE | pamditherbw | pamtopnm > PAGE.pbm";
    case '7':
        return "a PAM: make it a PBM with pamtopnm FILE > PAGE.pbm (pamditherbw first when it "
               "is not black and white)";
    default:
        return "";
    }
}

// A whole decimal number within [lo, hi].
bool ParseNumber(const char *text, long lo, long hi, long *value) {
    // Null stands for an option whose value is missing, so callers can pass a lookup's result
    // straight in. The empty string needs its own test because strtol would turn it into 0 without
    // complaint.
    if (!text || !*text) return false;
    // strtol signals overflow through errno but does not clear it on success, so a value left by
    // an earlier call would make a good number fail.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    // *end must be the terminator, which turns down "196dpi". On failure *value is left as it was.
    if (errno || *end || v < lo || v > hi) return false;
    *value = v;
    return true;
}

int Capture(int argc, char **argv) {
    if (AskedForHelp(argc, argv, kCaptureUsage)) return 0;
    CaptureOptions options;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char *what) -> const char * {
            // Null when the option is the last argument. Otherwise the next argument is taken
            // whatever it looks like: --out --trace makes --trace the folder.
            if (i + 1 >= argc) return nullptr;
            (void)what;
            // Moves the loop's own i on, so the value is not parsed again as an option or a
            // stream.
            return argv[++i];
        };
        long n = 0;
        if (arg == "--out") {
            const char *v = value("DIR");
            if (!v || !*v) return Usage("--out needs a folder", kCaptureUsage);
            options.outDir = v;
        } else if (arg == "--doc") {
            const char *v = value("NAME");
            // Only a missing name is an error here; an empty one is accepted, and bHasDoc keeps it
            // apart from no name at all.
            if (!v) return Usage("--doc needs a document name", kCaptureUsage);
            options.bHasDoc = true;
            options.doc = v;
        } else if (arg == "--yres") {
            // The DEVMODE's field is signed; 0 and below mean no resolution.
            if (!ParseNumber(value("N"), 1, 32767, &n))
                return Usage("--yres needs a resolution from 1 to 32767 dpi", kCaptureUsage);
            options.yres = static_cast<int>(n);
        } else if (arg == "--buffer") {
            if (!ParseNumber(value("BYTES"), 1, 1L << 30, &n))
                return Usage("--buffer needs a size from 1 to 1073741824 bytes", kCaptureUsage);
            options.bufferBytes = static_cast<size_t>(n);
        } else if (arg == "--trace") {
            options.bTrace = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage(("unknown option " + arg).c_str(), kCaptureUsage);
        } else {
            // A lone "-" lands here too, because the option test wants more than one character.
            options.streams.push_back(arg);
        }
    }
    if (options.streams.empty())
        return Usage("capture needs at least one stream file", kCaptureUsage);

    // Nothing is printed here, as RunCapture has already named each failure; one failed job among
    // several is enough for exit code 1.
    return RunCapture(options) ? 0 : 1;
}

int Stream(int argc, char **argv) {
    if (AskedForHelp(argc, argv, kStreamUsage)) return 0;
    if (argc == 0) return Usage("stream needs at least one PBM file", kStreamUsage);
    // Tested before any page is read, but after the help and the missing-file checks, so those
    // still answer on a terminal.
    if (isatty(STDOUT_FILENO)) {
        std::fprintf(
            stderr, "qvfax: the stream is binary; send it to a file: qvfax stream PBM... > FILE\n");
        return 2;
    }
    int yres = 196;
    // --yres is recognised only as the first argument; further on it would be opened as a PBM
    // file. Once parsed, it and its value are stepped over so that the loop below sees file names
    // alone.
    if (std::string(argv[0]) == "--yres") {
        long n = 0;
        if (!ParseNumber(argc > 1 ? argv[1] : nullptr, 1, 32767, &n))
            return Usage("--yres needs a resolution from 1 to 32767 dpi", kStreamUsage);
        yres = static_cast<int>(n);
        argc -= 2;
        argv += 2;
        if (argc == 0) return Usage("stream needs at least one PBM file", kStreamUsage);
    }
    // All pages are gathered before the first byte is written, so a bad file anywhere in the list
    // ends the command with nothing sent to stdout.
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
            std::string hint = ConversionHint(data);
            if (!hint.empty()) error += "; it is " + hint;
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
            // Has to follow PageFromImage, which settles the bytes a row finally holds. Looking
            // inside single rows is enough, because MakeStream puts a line code after each row's
            // bytes: a 7B at a row's end is followed by that code's own 7B 1B, which reads as one
            // raster byte and then an opener.
            for (auto &row : page.rows) changed += qvstream::BreakOpenerPairs(row);
            if (changed)
                std::fprintf(stderr,
                             "qvfax: %s: image %zu: %zu pixel(s) made white, where the bytes "
                             "7B 1B would open a control code\n",
                             argv[i], k + 1, changed);
            pages.push_back(std::move(page));
        }
    }
    // The stream must be run at a resolution on the same side of 150. Made with --yres 100, a
    // single line is sent as a count of 2, which a job at 196 would take as two lines.
    qvstream::Bytes stream = qvstream::MakeStream(pages, qvstream::IsHalved(yres));
    // fwrite may leave bytes in stdio's buffer, so a full disk can show only at the flush; without
    // it a truncated stream could still exit 0.
    if (std::fwrite(stream.data(), 1, stream.size(), stdout) != stream.size() ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "qvfax: standard output: cannot write the stream: %s\n",
                     qvfax::ErrnoText(errno).c_str());
        return 1;
    }
    return 0;
}

// What a cut stream lacks: the End page of a page it started, the End doc
// after its last page ("" when nothing). Dropped codes count for nothing.
std::string MissingCodes(const qvstream::CodeListing &listing) {
    bool bPageOpen = false, bEndDoc = false;
    size_t pageOffset = 0;
    for (const auto &code : listing.codes) {
        // An End page or End doc cut off before its closer is Unclosed, so it is still reported as
        // lacking.
        if (code.status != qvstream::CodeInfo::Done) continue;
        if (code.number == 3) {
            // A new page takes back an earlier End doc, which must come after the last page. Done
            // codes 1, 3, 4, 2, 3 therefore report both an open page and no End doc.
            bPageOpen = true;
            bEndDoc = false;
            pageOffset = code.offset;
        } else if (code.number == 4) {
            bPageOpen = false;
        } else if (code.number == 2) {
            bEndDoc = true;
        }
    }
    std::string missing;
    if (bPageOpen) {
        char at[32];
        // The same form as the offset column Codes prints, so the page can be found in the
        // listing. A 64-bit offset needs 19 bytes with its terminator.
        std::snprintf(at, sizeof at, "0x%08zX", pageOffset);
        missing = std::string("no End page for the page that starts at ") + at;
    }
    if (!bEndDoc) missing += std::string(missing.empty() ? "" : "; ") + "no End doc";
    if (!missing.empty()) missing += " (the stream ends before them)";
    return missing;
}

int Codes(int argc, char **argv) {
    if (AskedForHelp(argc, argv, kCodesUsage)) return 0;
    if (argc != 1) return Usage("codes needs exactly one stream file", kCodesUsage);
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
            // Parameters can hold any byte but the closer, so those outside printable ASCII are
            // escaped: 0x0A shows as \x0A instead of breaking the table's line. The unsigned copy
            // keeps bytes from 0x80 up from turning negative where char is signed.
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
            // ListCodes leaves the number at -1 only when the stream ends right after an opener,
            // and marks that code Unclosed. status then starts with two spaces for + 2 to skip;
            // with the empty text of Done the pointer would run past its end.
            std::printf("0x%08zX  %-4s  %-11s  %s\n", code.offset, "-", "-", status + 2);
        } else {
            std::printf("0x%08zX  %-4d  %-11s  %s%s\n", code.offset, code.number,
                        qvstream::CodeName(code.number), params.c_str(), status);
        }
    }
    std::printf("%zu codes, %zu raster bytes\n", listing.codes.size(), listing.rasterBytes);
    std::string missing = MissingCodes(listing);
    if (!missing.empty()) std::printf("cut: %s\n", missing.c_str());
    // A cut stream or a dropped code does not change the exit code: the listing itself succeeded.
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return Usage(nullptr);
    std::string command = argv[1];
    if (command == "--version" || command == "version") {
        std::printf("qvfax %s\n", QV_VERSION_TEXT);
        return 0;
    }
    if (command == "capture") return Capture(argc - 2, argv + 2);
    if (command == "stream") return Stream(argc - 2, argv + 2);
    if (command == "codes") return Codes(argc - 2, argv + 2);
    // Help that was asked for goes to stdout with exit code 0; the same text after a mistake goes
    // to stderr with 2.
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return Usage(("unknown command " + command).c_str());
}
