// qvfax as a program: whole jobs from PBM pages through `qvfax stream` and
// `qvfax capture`, judged by libtiff; the same files for any buffer size;
// the code listing; clear errors with a non-zero exit.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "job_fixture.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// What one run of the program leaves behind. The out field stays empty when the caller sent stdout
// to a file of its own, so an empty out does not by itself mean that nothing was written.
struct RunResult {
    int exitCode;
    std::string out;
    std::string err;
};

// Reads in binary so that TIFF and stream bytes arrive unchanged. A file that cannot be opened
// gives the same empty string as an empty file, so callers check the exit code or the content, not
// whether the read worked.
std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A closing newline adds no empty last line: "a\nb\n" gives 2 lines, and so does "a\nb". Empty
// text gives 0 lines, which is what lets the error cases count job lines with size().
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

// Replaces a file that is already there. The bytes are written as they are, so data may hold
// zeros, and an empty vector makes an empty file.
void WriteBytes(const std::string &path, const std::vector<uint8_t> &data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

// The line `capture` prints for a job:
// "<tiff>: <n> page(s), <n> byte(s); group file <group>".
struct JobLine {
    std::string tiff;
    unsigned long pages = 0;
    unsigned long bytes = 0;
    std::string group;
};

// The pattern must fit the whole line, so extra text before or after it is a mismatch. The plural
// s is optional for both counts, which means that a test of the exact wording has to look at the
// line itself. On a mismatch job is left as it was.
bool ParseJobLine(const std::string &line, JobLine *job) {
    static const std::regex form("(.+): ([0-9]+) pages?, ([0-9]+) bytes?; group file (.+)");
    std::smatch m;
    if (!std::regex_match(line, m, form)) return false;
    job->tiff = m[1];
    job->pages = std::stoul(m[2]);
    job->bytes = std::stoul(m[3]);
    job->group = m[4];
    return true;
}

// Treats all of stdout as job lines. A line of another form fails the test but still adds a
// default JobLine, so the size is the number of lines printed and later indexes keep their places.
// The check is an EXPECT because gtest's ASSERT macros need a function that returns void.
std::vector<JobLine> JobLines(const std::string &out) {
    std::vector<JobLine> jobs;
    for (const std::string &line : Lines(out)) {
        JobLine job;
        EXPECT_TRUE(ParseJobLine(line, &job)) << line;
        jobs.push_back(job);
    }
    return jobs;
}

}  // namespace

// Runs the built program as a child process through the shell, so the tests see what a user sees:
// exit code, stdout, stderr and files. Inputs and outputs live under dir, and paths are put in
// single quotes for the shell.
class QvfaxTest : public TempFolderTest {
protected:
    QvfaxTest() : TempFolderTest("qvfax-test") {}
    // Runs qvfax with the arguments (a shell command line); stdout to `outFile`
    // when given.
    RunResult Qvfax(const std::string &args, const std::string &outFile = "") {
        // Without outFile every run writes to the same stdout file, and stderr goes to one shared
        // file too. Their text must be read into the result before the next run replaces it.
        std::string out = outFile.empty() ? dir + "/stdout" : outFile;
        // The program's path and the redirections are quoted here, but args goes in as it is, so
        // callers quote their own paths. Input from /dev/null means that a run which reads stdin
        // meets its end at once instead of waiting.
        std::string cmd = std::string("'") + QVFAX_PATH + "' " + args + " >'" + out + "' 2>'" +
                          dir + "/stderr' </dev/null";
        int status = std::system(cmd.c_str());
        RunResult r;
        // WEXITSTATUS has a meaning only after a normal exit. Any other end becomes -1, which no
        // test expects and no exit status can equal, so it cannot pass for an orderly failure.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Output sent to outFile can be a binary stream. It is left on disk for the next command
        // rather than loaded here.
        r.out = outFile.empty() ? Slurp(out) : "";
        r.err = Slurp(dir + "/stderr");
        return r;
    }
    // The index is the whole difference between file names, so using an index again within a test
    // replaces the earlier page. The path comes back without quotes.
    std::string PageFile(size_t index, const qvstream::Page &page) {
        std::string path = dir + "/page" + std::to_string(index) + ".pbm";
        WriteBytes(path, qvstream::WritePbm(page));
        return path;
    }
};

TEST_F(QvfaxTest, WholeFaxOfTheTestPagesDecodesToItsRows) {
    const std::vector<FaxRows> &source = FaxTestPages();
    // Guards the counts of 11 further down: if the set of test pages changes, the test stops here
    // and not at a less clear mismatch.
    ASSERT_EQ(source.size(), 11u);
    std::string pbms;
    std::vector<qvstream::Page> pages;
    for (size_t i = 0; i < source.size(); ++i) {
        qvstream::Page page;
        page.rows = source[i];
        // Each name brings its own leading space, so the list can follow the word "stream"
        // directly.
        pbms += " '" + PageFile(i, page) + "'";
        pages.push_back(page);
    }
    RunResult made = Qvfax("stream" + pbms, dir + "/fax.stream");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The stream command reports changes to a page, such as padding, on stderr. Silence here means
    // that the pages went in unaltered, which the comparison of rows below relies on.
    EXPECT_EQ(made.err, "");

    RunResult run = Qvfax("capture '" + dir + "/fax.stream' --out '" + dir + "/out'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<JobLine> jobs = JobLines(run.out);
    ASSERT_EQ(jobs.size(), 1u) << run.out;
    const std::string &tiff = jobs[0].tiff;
    EXPECT_EQ(tiff.substr(tiff.size() - 4), ".tif");
    // Dropping 3 characters keeps the dot: "x.tif" becomes "x." and then "x.fax". The two files of
    // a job must share a folder and a base name.
    EXPECT_EQ(jobs[0].group, tiff.substr(0, tiff.size() - 3) + "fax");
    EXPECT_EQ(fs::path(tiff).parent_path(), fs::path(dir + "/out"));
    EXPECT_EQ(jobs[0].pages, 11u);
    EXPECT_EQ(jobs[0].bytes, fs::file_size(tiff));

    TiffFileInfo info = ReadTiffFile(tiff);
    // Streaming errors[0] is harmless when the list is empty, because gtest evaluates the message
    // only after the check has failed.
    EXPECT_TRUE(info.errors.empty()) << info.errors[0];
    for (const auto &w : info.warnings) ADD_FAILURE() << w;
    ASSERT_EQ(info.pages.size(), 11u);
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        // Rows are compared only once libtiff has read them. An ASSERT ends the test here, so
        // unread rows do not add a second, misleading mismatch.
        ASSERT_TRUE(info.pages[i].bRowsRead);
        EXPECT_EQ(info.pages[i].rows, pages[i].rows);
        // Neither command was given --yres, so this also pins the default resolution.
        EXPECT_EQ(info.pages[i].yResolution, 200.0f);
    }
    EXPECT_NE(Slurp(jobs[0].group).find("TotalPages=11"), std::string::npos);
}

TEST_F(QvfaxTest, BufferSizeDoesNotChangeTheFile) {
    std::string sample = std::string(QV_TEST_DATA_DIR) + "/sample.stream";
    std::vector<std::string> files;
    // The empty string is the run with the default buffer size, and its file is the reference for
    // the other two.
    for (const char *buffer : {"", " --buffer 1", " --buffer 7"}) {
        SCOPED_TRACE(buffer);
        // The number of files collected so far names the folder, giving out0, out1 and out2. With
        // separate folders no run can meet the output of an earlier one.
        std::string out = dir + "/out" + std::to_string(files.size());
        RunResult run = Qvfax("capture '" + sample + "' --out '" + out + "'" + buffer);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<JobLine> jobs = JobLines(run.out);
        ASSERT_EQ(jobs.size(), 1u);
        files.push_back(Slurp(jobs[0].tiff));
    }
    EXPECT_EQ(files[1], files[0]);
    EXPECT_EQ(files[2], files[0]);

    // The sample is pages 1 and 5 of the test pages, exactly.
    std::string path = dir + "/check.tif";
    // The loop kept the contents of the files and not their paths, so the reference is written out
    // again for libtiff to open. The other two files equal it byte for byte and need no decoding
    // of their own.
    WriteBytes(path, std::vector<uint8_t>(files[0].begin(), files[0].end()));
    TiffFileInfo info = ReadTiffFile(path);
    ASSERT_EQ(info.pages.size(), 2u);
    for (const auto &w : info.warnings) ADD_FAILURE() << w;
    EXPECT_EQ(info.pages[0].rows, FaxTestPages()[0]);
    EXPECT_EQ(info.pages[1].rows, FaxTestPages()[4]);
}

TEST_F(QvfaxTest, DocumentNameAndResolutionOfTheJob) {
    WriteBytes(dir + "/a.stream", qvstream::MakeStream({PageOf("wxxbxw")}));
    RunResult run =
        Qvfax("capture '" + dir + "/a.stream' --doc CP000123 --yres 100 --out '" + dir + "/o'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<JobLine> jobs = JobLines(run.out);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].tiff, dir + "/o/CP000123.tif");
    EXPECT_EQ(jobs[0].group, dir + "/o/CP000123.fax");
    // The text after the path must start exactly where the path ends, and it must say "1 page" in
    // the singular. ParseJobLine would accept "1 pages" as well, so the raw line is checked.
    EXPECT_EQ(Lines(run.out)[0].find(": 1 page, "), jobs[0].tiff.size()) << run.out;
    TiffFileInfo info = ReadTiffFile(dir + "/o/CP000123.tif", false);
    ASSERT_EQ(info.pages.size(), 1u);
    EXPECT_EQ(info.pages[0].yResolution, 100.0f);
    EXPECT_EQ(info.pages[0].length, 3u);  // one-line codes coded and dropped in turn
}

// Two streams in one run: two jobs, two pairs of files, none replaced.
TEST_F(QvfaxTest, SeveralStreamsAreSeveralJobs) {
    qvstream::Page page = PageOf("wxxbxw");
    WriteBytes(dir + "/a.stream", qvstream::MakeStream({page}));
    // The second stream has two pages and the first has one, so the page counts below show which
    // job came from which stream and that the jobs keep the order of the arguments.
    WriteBytes(dir + "/b.stream", qvstream::MakeStream({page, page}));
    RunResult run =
        Qvfax("capture '" + dir + "/a.stream' '" + dir + "/b.stream' --out '" + dir + "/t'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<JobLine> jobs = JobLines(run.out);
    ASSERT_EQ(jobs.size(), 2u);
    // No --doc is given, so the program picks the names itself and must not pick the same one
    // twice.
    EXPECT_NE(jobs[0].tiff, jobs[1].tiff);
    EXPECT_EQ(ReadTiffFile(jobs[0].tiff, false).pages.size(), 1u);
    EXPECT_EQ(ReadTiffFile(jobs[1].tiff, false).pages.size(), 2u);
    EXPECT_EQ(jobs[1].pages, 2u);
}

TEST_F(QvfaxTest, StreamPadsNarrowPagesAndBreaksOpenerPairs) {
    // 1000 pixels wide, with the bytes 7B 1B in a row.
    std::string pbm = "P4\n# a comment\n1000 2\n";
    // A row of 1000 pixels takes 1000 / 8 = 125 bytes, so the two rows take 250. Indexes 10, 11
    // and 124 below all fall in the first row.
    std::string rows(2 * 125, '\0');
    rows[10] = 0x7B;
    rows[11] = 0x1B;
    rows[124] = '\xFF';  // the last byte: all 8 pixels within the width
    std::string file = pbm + rows;
    WriteBytes(dir + "/narrow.pbm", std::vector<uint8_t>(file.begin(), file.end()));
    RunResult made = Qvfax("stream '" + dir + "/narrow.pbm'", dir + "/n.stream");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // A changed page is still a success: the exit code is 0 and the changes are told on stderr.
    EXPECT_NE(made.err.find("padded from 1000 to 1728"), std::string::npos) << made.err;
    EXPECT_NE(made.err.find("1 pixel(s) made white"), std::string::npos) << made.err;
    RunResult run = Qvfax("capture '" + dir + "/n.stream' --out '" + dir + "/o'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<JobLine> jobs = JobLines(run.out);
    ASSERT_EQ(jobs.size(), 1u);
    TiffFileInfo info = ReadTiffFile(jobs[0].tiff);
    ASSERT_EQ(info.pages.size(), 1u);
    // 1728 pixels are 216 bytes: the 125 from the file and then 91 white ones. The pair 7B 1B
    // would read as the start of a control code, so 1B loses its lowest bit and becomes 1A, the
    // one pixel reported. Byte 124 stays FF, which shows that padding starts after it.
    FaxRow expect(216, 0);
    expect[10] = 0x7B;
    expect[11] = 0x1A;
    expect[124] = 0xFF;
    EXPECT_EQ(info.pages[0].rows, (FaxRows{expect, FaxRow(216, 0)}));
}

TEST_F(QvfaxTest, CodesListsEveryCodeWithItsOffset) {
    // A code is four bytes plus its parameters. The codes therefore start at offsets 0, 4, 8, 17,
    // 27, 33 and 37, with the three raster bytes at 14 to 16 between the third code and the
    // fourth.
    qvstream::Bytes stream = qvstream::Code('1');
    for (const qvstream::Bytes &b :
         {qvstream::Code('3'), qvstream::Code('0', "12"), qvstream::Bytes{1, 2, 3},
          qvstream::Code('0', "123456"), qvstream::Code('0', "1x"), qvstream::Code('4')})
        stream.insert(stream.end(), b.begin(), b.end());
    // An opener and a letter without the closer, so the stream ends inside a code.
    stream.insert(stream.end(), {0x7B, 0x1B, '2'});
    WriteBytes(dir + "/s.stream", stream);
    RunResult run = Qvfax("codes '" + dir + "/s.stream'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 10u) << run.out;
    // Compares the offset, the code and the start of its name, 22 characters in all. The rest of
    // the line is left open.
    EXPECT_EQ(lines[1].substr(0, 22), "0x00000000  1     Star");
    EXPECT_EQ(lines[3], "0x00000008  0     Lines        12");
    EXPECT_NE(lines[4].find("over length: dropped"), std::string::npos) << lines[4];
    EXPECT_NE(lines[5].find("count not decimal: dropped"), std::string::npos) << lines[5];
    EXPECT_NE(lines[6].find("End page"), std::string::npos);
    EXPECT_NE(lines[7].find("not closed before the end"), std::string::npos) << lines[7];
    // 1 2 3, and the "6" and closer after the long code's fifth parameter.
    EXPECT_EQ(lines[8], "7 codes, 5 raster bytes");
    // End doc's code is not closed: it counts for nothing.
    EXPECT_EQ(lines[9], "cut: no End doc (the stream ends before them)");
}

// A stream cut inside a page lacks both End page and End doc; a whole one
// nothing.
TEST_F(QvfaxTest, CodesSaysWhatACutStreamLacks) {
    std::string sample = std::string(QV_TEST_DATA_DIR) + "/sample.stream";
    std::string whole = Slurp(sample);
    // The start code takes bytes 0 to 3, so the page starts at offset 4, the address in the
    // expected message. The sample must be longer than 300 bytes, with its first page still open
    // at that point.
    WriteBytes(dir + "/cut.stream", qvstream::Bytes(whole.begin(), whole.begin() + 300));
    RunResult run = Qvfax("codes '" + dir + "/cut.stream'");
    // A cut stream is a finding and not a failure of this command: the exit code stays 0.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out).back(),
              "cut: no End page for the page that starts at 0x00000004; no End doc (the stream "
              "ends before them)");
    run = Qvfax("codes '" + sample + "'");
    EXPECT_EQ(run.out.find("cut:"), std::string::npos) << run.out;
}

TEST_F(QvfaxTest, HelpOfEachCommand) {
    struct Case {
        std::string args;
        std::string first;  // stdout's first line
    } cases[] = {
        {"--help", "usage: qvfax capture STREAM..."},
        {"capture --help", "usage: qvfax capture STREAM..."},
        {"capture x --out o -h", "usage: qvfax capture STREAM..."},
        {"stream --help", "usage: qvfax stream [--yres N] PBM... > STREAM"},
        {"codes --help", "usage: qvfax codes STREAM"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        RunResult run = Qvfax(c.args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        // Compares just the start of stdout, so the help text below the usage line may change
        // freely.
        EXPECT_EQ(run.out.substr(0, c.first.size()), c.first) << run.out;
    }
}

TEST_F(QvfaxTest, Version) {
    RunResult run = Qvfax("--version");
    EXPECT_EQ(run.exitCode, 0);
    // The pattern must match all of stdout, including one newline at the end. "qvfax 2" and "qvfax
    // 2.0.1" fit; "qvfax 2." does not.
    EXPECT_TRUE(std::regex_match(run.out, std::regex("qvfax [0-9]+(\\.[0-9]+)*\n"))) << run.out;
}

// One run of qvfax that should fail, and what it should say.
struct ErrorCase {
    std::string args;
    int exitCode;
    std::string message;  // part of stderr ("" : stderr empty)
    size_t jobLines;      // lines on stdout
};

// Streams that make no whole, announced fax, and files that are not what
// they should be, in the test's folder.
class QvfaxErrorTest : public QvfaxTest {
protected:
    void SetUp() override {
        QvfaxTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the files below would be written even though the folder may not exist.
        if (HasFatalFailure()) return;
        qvstream::Bytes page = qvstream::MakeStream({PageOf("wbxw")});
        qvstream::Bytes noEndDoc(page.begin(), page.end() - 4);  // End doc's four bytes cut off
        qvstream::Bytes cutInPage(page.begin(), page.begin() + 300);
        qvstream::Bytes noPage = qvstream::Code('1');
        qvstream::Bytes endDoc = qvstream::Code('2');
        // A start code and an End doc with nothing between them: a complete document that never
        // opens a page.
        noPage.insert(noPage.end(), endDoc.begin(), endDoc.end());
        qvstream::Bytes noise(5000);
        // Each byte is the one before plus 131, modulo 256. A 7B is thus followed by FE (123 + 131
        // = 254) and never by 1B, so the noise holds no opener and cannot start a page by chance.
        for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
        WriteBytes(dir + "/good.stream", page);
        WriteBytes(dir + "/noend.stream", noEndDoc);
        WriteBytes(dir + "/cut.stream", cutInPage);
        WriteBytes(dir + "/nopage.stream", noPage);
        WriteBytes(dir + "/noise.stream", noise);
        WriteBytes(dir + "/empty.stream", {});
        // An ordinary file, used where the program expects an output folder or the parent of one.
        WriteBytes(dir + "/file", {1});
        for (const auto &[name, text] :
             {std::pair<std::string, std::string>{"plain.pbm", "P1\n2 1\n0 1\n"},
              {"grey.pgm", "P5\n1 1\n255\n\x80"}})
            WriteBytes(dir + "/" + name, std::vector<uint8_t>(text.begin(), text.end()));
        // A raw PBM header of full width but height 0, with no pixel data after it.
        std::string tall = "P4\n1728 0\n";
        WriteBytes(dir + "/flat.pbm", std::vector<uint8_t>(tall.begin(), tall.end()));
        d = "'" + dir;
        // A folder where End doc writes the group file.
        fs::create_directories(dir + "/blocked/CP000123.fax");
    }
    // Runs the cases in order in one folder, so files made by one case are there for the next.
    // SCOPED_TRACE puts the arguments into each failure message, and the EXPECT checks let the
    // remaining cases run.
    void ExpectRuns(const std::vector<ErrorCase> &cases) {
        for (const ErrorCase &c : cases) {
            SCOPED_TRACE(c.args);
            RunResult run =
                Qvfax(c.args, c.args.rfind("stream", 0) == 0 ? dir + "/made.stream" : "");
            EXPECT_EQ(run.exitCode, c.exitCode);
            // Searching for an empty string would succeed in any text, so an empty message is
            // handled apart and demands an empty stderr.
            if (c.message.empty()) {
                EXPECT_EQ(run.err, "");
            } else {
                EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            }
            EXPECT_EQ(Lines(run.out).size(), c.jobLines) << run.out;
        }
    }
    std::string d;  // the test's folder with an opening quote, for arguments
};

TEST_F(QvfaxErrorTest, BadArgumentsGiveTheUsageError) {
    // Exit code 2 stands for a wrong command line, 1 for a job that failed. The stream x does not
    // exist, so getting 2 also shows that the options are judged before any stream is opened.
    ExpectRuns({
        {"", 2, "usage:", 0},
        {"fly", 2, "unknown command fly", 0},
        {"capture", 2, "at least one stream", 0},
        {"capture x --buffer 0", 2, "--buffer needs", 0},
        {"capture x --buffer", 2, "--buffer needs", 0},
        {"capture x --yres high", 2, "--yres needs", 0},
        {"capture x --yres 0", 2, "--yres needs a resolution from 1 to 32767 dpi", 0},
        {"capture x --yres -1", 2, "--yres needs a resolution from 1 to 32767 dpi", 0},
        {"capture x --colour", 2, "unknown option --colour", 0},
        {"codes", 2, "exactly one", 0},
    });
}

TEST_F(QvfaxErrorTest, AStreamOrFolderThatCannotBeUsedIsNamed) {
    // Each message must begin with the path as the user gave it. The second case passes the test's
    // own folder as the stream, and "/file/sub" asks for a folder beneath an ordinary file.
    ExpectRuns({
        {"capture " + d + "/missing.stream'", 1,
         dir + "/missing.stream: cannot read the stream: no such file or directory", 0},
        {"capture " + d + "'", 1, dir + ": cannot read the stream: is a folder", 0},
        {"capture " + d + "/good.stream' --out " + d + "/file'", 1,
         dir + "/file: the output folder is a file, not a folder", 0},
        {"capture " + d + "/good.stream' --out " + d + "/file/sub'", 1,
         dir + "/file/sub: cannot make the output folder: not a directory", 0},
        {"codes " + d + "/missing.stream'", 1,
         dir + "/missing.stream: cannot read the stream: no such file or directory", 0},
    });
}

TEST_F(QvfaxErrorTest, AStreamWithoutAWholeFaxSaysWhatItLacks) {
    // The first case is the control: the same page makes a fax when its End doc is present. The
    // noend stream runs twice because a case holds one message and the path between the two parts
    // contains a name chosen by the program. In the last case one stream fails and one succeeds,
    // so a job line is printed and the exit code is still 1.
    ExpectRuns({
        {"capture " + d + "/good.stream' --out " + d + "/o'", 0, "", 1},
        {"capture " + d + "/empty.stream' --out " + d + "/o'", 1,
         "empty.stream: no page in the stream (no Start page code), so no fax was made (" + dir +
             "/o/",
         0},
        {"capture " + d + "/noise.stream' --out " + d + "/o'", 1, "noise.stream: no page", 0},
        {"capture " + d + "/nopage.stream' --out " + d + "/o'", 1, "nopage.stream: no page", 0},
        {"capture " + d + "/noend.stream' --out " + d + "/o'", 1,
         "noend.stream: no End doc in the stream: the fax " + dir + "/o/", 0},
        {"capture " + d + "/noend.stream' --out " + d + "/o'", 1,
         " (1 page) was not announced and was removed (not a whole fax)\n", 0},
        {"capture " + d + "/cut.stream' --out " + d + "/o'", 1,
         "was not announced and was removed (not a whole fax); its last page has no End "
         "page either",
         0},
        {"capture " + d + "/good.stream' --doc CP000123 --out " + d + "/blocked'", 1,
         "good.stream: the fax " + dir +
             "/blocked/CP000123.tif (1 page) was not announced and was removed: "
             "End doc could not write its group file or win.ini: permission denied (error 5)",
         0},
        // A stream that fails does not keep the others from their jobs.
        {"capture " + d + "/noend.stream' " + d + "/good.stream' --out " + d + "/o'", 1,
         "noend.stream: no End doc", 1},
    });
}

TEST_F(QvfaxErrorTest, StreamSaysWhyItCannotReadAPage) {
    // Nearly right formats get advice on how to convert them, while a file of another kind gets
    // just the general message.
    ExpectRuns({
        {"stream '" + std::string(QV_TEST_DATA_DIR) + "/README.md'", 1, "not a raw PBM", 0},
        {"stream " + d + "/plain.pbm'", 1,
         dir + "/plain.pbm: not a raw PBM (P4) file; it is a plain PBM (P1): make it raw with "
               "pnmtopnm",
         0},
        {"stream " + d + "/grey.pgm'", 1, "greyscale PGM: make it black and white with pamditherbw",
         0},
        {"stream " + d + "/flat.pbm'", 1,
         dir + "/flat.pbm: image 1 has a height of 0: a page needs at least one line", 0},
        {"stream " + d + "/missing.pbm'", 1,
         dir + "/missing.pbm: cannot read the page: no such file or directory", 0},
    });
}

// A stream that makes no whole fax (no page; a page and no End doc) leaves
// nothing in the output folder.
TEST_F(QvfaxErrorTest, AStreamWithoutAWholeFaxLeavesNoFile) {
    for (const char *name : {"empty", "nopage", "noend"}) {
        SCOPED_TRACE(name);
        RunResult run = Qvfax("capture '" + dir + "/" + name + ".stream' --out '" + dir + "/none'");
        EXPECT_EQ(run.exitCode, 1);
        // is_empty throws when the folder is missing, so this also requires capture to have made
        // the folder. The three runs share it, and a file left by one would show in the next as
        // well.
        EXPECT_TRUE(fs::is_empty(dir + "/none")) << run.err;
    }
}

// Pages with ink on their first and last lines, on their first line only,
// one line of ink, white pages and runs of blank lines longer than a code
// holds: the stream that `qvfax stream` makes for the job's resolution comes
// back from the monitor, through libtiff, as exactly those pages, at the fine
// and at the normal resolution alike.
TEST_F(QvfaxTest, PagesComeBackExactlyAtEitherResolution) {
    auto row = [](uint8_t b) { return qvstream::Row(qvstream::kLineBytes, b); };
    const qvstream::Row white = row(0), ink = row(0x3C), bar = row(0xF0);
    std::vector<qvstream::Page> pages(6);
    pages[0].rows = {ink, white, bar, white, white, ink};
    pages[1].rows = {ink};
    pages[2].rows = {bar, ink, bar};
    pages[3].rows = {white, white, ink};
    pages[4].rows.assign(3, white);
    pages[5].rows = {ink};
    // With the ink line before and the bar after, the page has 10502 lines. The bar at the end
    // proves that the blank lines were counted exactly, since one too many or too few would move
    // it.
    pages[5].rows.insert(pages[5].rows.end(), 10500, white);
    pages[5].rows.push_back(bar);
    std::string pbms;
    for (size_t i = 0; i < pages.size(); ++i) pbms += " '" + PageFile(i, pages[i]) + "'";

    for (int yres : {196, 98}) {
        SCOPED_TRACE(yres);
        // Both commands get the same value. At the normal resolution capture drops some one-line
        // codes, as the job at 100 dpi above shows, so the stream has to be made for the
        // resolution it will be captured at.
        const std::string yresArg = " --yres " + std::to_string(yres);
        RunResult made = Qvfax("stream" + yresArg + pbms, dir + "/fax.stream");
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const std::string out = dir + "/out" + std::to_string(yres);
        RunResult run = Qvfax("capture '" + dir + "/fax.stream' --out '" + out + "'" + yresArg);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<JobLine> jobs = JobLines(run.out);
        ASSERT_EQ(jobs.size(), 1u) << run.out;
        TiffFileInfo info = ReadTiffFile(jobs[0].tiff);
        for (const auto &w : info.warnings) ADD_FAILURE() << w;
        ASSERT_EQ(info.pages.size(), pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            ASSERT_TRUE(info.pages[i].bRowsRead);
            EXPECT_EQ(info.pages[i].rows, pages[i].rows);
            // The file carries a rounded resolution: 196 is stored as 200 and 98 as 100.
            EXPECT_EQ(info.pages[i].yResolution, yres < 150 ? 100.0f : 200.0f);
        }
    }
}

// A folder or file that the user may not write or read: the cause in words.
// Root may write anywhere, so as root qvfax runs as the user nobody.
TEST_F(QvfaxTest, PermissionDeniedIsSaidInWords) {
    // Permission bits do not hold root back, so as root the refusals tested here would not occur.
    // The trailing space lets the prefix stand directly before the program's path, and it is empty
    // for other users.
    std::string runAs = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    if (!runAs.empty() && std::system("setpriv --help >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "running as root and setpriv is missing";
    // The other user must be able to pass through the test's folder to reach the files. Otherwise
    // every case would fail at the folder and not at the file or folder it names.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    WriteBytes(dir + "/good.stream", qvstream::MakeStream({PageOf("wbw")}));
    WriteBytes(dir + "/secret.stream", qvstream::MakeStream({PageOf("wbw")}));
    // Sets the mode outright, so that the umask of whoever runs the tests has no say in it.
    ASSERT_EQ(chmod((dir + "/good.stream").c_str(), 0644), 0);
    ASSERT_EQ(chmod((dir + "/secret.stream").c_str(), 0600), 0);
    fs::create_directories(dir + "/shut");
    // The folder can be entered and listed but nothing can be created in it, not even by its
    // owner.
    ASSERT_EQ(chmod((dir + "/shut").c_str(), 0555), 0);

    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"capture '" + dir + "/good.stream' --out '" + dir + "/shut'",
         dir + "/shut: cannot write into the output folder: permission denied"},
        {"capture '" + dir + "/good.stream' --out '" + dir + "/shut/new'",
         dir + "/shut/new: cannot make the output folder: permission denied"},
        {"capture '" + dir + "/secret.stream' --out '" + dir + "/shut'",
         dir + "/secret.stream: cannot read the stream: permission denied"},
        {"codes '" + dir + "/secret.stream'",
         dir + "/secret.stream: cannot read the stream: permission denied"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        // Built by hand because the prefix has to come before the program. The outer shell opens
        // the redirections as the original user, so stdout and stderr can be written in a folder
        // where the other user may create nothing.
        std::string cmd = runAs + "'" + QVFAX_PATH + "' " + c.args + " >'" + dir + "/stdout' 2>'" +
                          dir + "/stderr' </dev/null";
        int status = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
        std::string err = Slurp(dir + "/stderr");
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}
