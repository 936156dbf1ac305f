// qvfax as a program: whole jobs from PBM pages through `qvfax stream` and
// `qvfax capture`, judged by libtiff; the same files for any buffer size;
// the code listing; clear errors with a non-zero exit.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "job_fixture.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exitCode;
    std::string out;
    std::string err;
};

std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

}  // namespace

class QvfaxTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvfax-test-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir = buf.data();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Runs qvfax with the arguments (a shell command line); stdout to `outFile`
    // when given.
    RunResult Qvfax(const std::string &args, const std::string &outFile = "") {
        std::string out = outFile.empty() ? dir + "/stdout" : outFile;
        std::string cmd = std::string("'") + QVFAX_PATH + "' " + args + " >'" + out + "' 2>'" + dir +
                          "/stderr' </dev/null";
        int status = std::system(cmd.c_str());
        RunResult r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = outFile.empty() ? Slurp(out) : "";
        r.err = Slurp(dir + "/stderr");
        return r;
    }
    std::string PageFile(size_t index, const qvstream::Page &page) {
        std::string path = dir + "/page" + std::to_string(index) + ".pbm";
        WriteBytes(path, qvstream::WritePbm(page));
        return path;
    }

    std::string dir;
};

TEST_F(QvfaxTest, WholeFaxOfTheTestPagesDecodesToItsRows) {
    const std::vector<FaxRows> &source = FaxTestPages();
    ASSERT_EQ(source.size(), 11u);
    std::string pbms;
    std::vector<qvstream::Page> pages;
    for (size_t i = 0; i < source.size(); ++i) {
        qvstream::Page page;
        page.rows = source[i];
        pbms += " '" + PageFile(i, page) + "'";
        pages.push_back(page);
    }
    RunResult made = Qvfax("stream" + pbms, dir + "/fax.stream");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.err, "");

    RunResult run = Qvfax("capture '" + dir + "/fax.stream' --out '" + dir + "/out'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> paths = Lines(run.out);
    ASSERT_EQ(paths.size(), 2u) << run.out;
    EXPECT_EQ(paths[0].substr(paths[0].size() - 4), ".tif");
    EXPECT_EQ(paths[1], paths[0].substr(0, paths[0].size() - 3) + "fax");
    EXPECT_EQ(fs::path(paths[0]).parent_path(), fs::path(dir + "/out"));

    TiffFileInfo info = ReadTiffFile(paths[0]);
    EXPECT_TRUE(info.errors.empty()) << info.errors[0];
    for (const auto &w : info.warnings) ADD_FAILURE() << w;
    ASSERT_EQ(info.pages.size(), 11u);
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        ASSERT_TRUE(info.pages[i].bRowsRead);
        // The rows that went in, behind a white line where the page begins
        // with ink (the stream needs a line code before the first row).
        EXPECT_EQ(info.pages[i].rows, qvstream::CodedRows(pages[i]));
        EXPECT_EQ(info.pages[i].yResolution, 200.0f);
    }
    EXPECT_NE(Slurp(paths[1]).find("TotalPages=11"), std::string::npos);
}

TEST_F(QvfaxTest, BufferSizeDoesNotChangeTheFile) {
    std::string sample = std::string(QV_TEST_DATA_DIR) + "/sample.stream";
    std::vector<std::string> files;
    for (const char *buffer : {"", " --buffer 1", " --buffer 7"}) {
        SCOPED_TRACE(buffer);
        std::string out = dir + "/out" + std::to_string(files.size());
        RunResult run = Qvfax("capture '" + sample + "' --out '" + out + "'" + buffer);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> paths = Lines(run.out);
        ASSERT_EQ(paths.size(), 2u);
        files.push_back(Slurp(paths[0]));
    }
    EXPECT_EQ(files[1], files[0]);
    EXPECT_EQ(files[2], files[0]);

    // The sample is pages 1 and 5 of the test pages, exactly.
    std::string path = dir + "/check.tif";
    WriteBytes(path, std::vector<uint8_t>(files[0].begin(), files[0].end()));
    TiffFileInfo info = ReadTiffFile(path);
    ASSERT_EQ(info.pages.size(), 2u);
    for (const auto &w : info.warnings) ADD_FAILURE() << w;
    EXPECT_EQ(info.pages[0].rows, FaxTestPages()[0]);
    EXPECT_EQ(info.pages[1].rows, FaxTestPages()[4]);
}

TEST_F(QvfaxTest, DocumentNameResolutionAndSeveralStreams) {
    qvstream::Page page = PageOf("wxxbxw");
    WriteBytes(dir + "/a.stream", qvstream::MakeStream({page}));
    WriteBytes(dir + "/b.stream", qvstream::MakeStream({page, page}));
    RunResult run = Qvfax("capture '" + dir + "/a.stream' --doc CP000123 --yres 100 --out '" + dir + "/o'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{dir + "/o/CP000123.tif", dir + "/o/CP000123.fax"}));
    TiffFileInfo info = ReadTiffFile(dir + "/o/CP000123.tif", false);
    ASSERT_EQ(info.pages.size(), 1u);
    EXPECT_EQ(info.pages[0].yResolution, 100.0f);
    EXPECT_EQ(info.pages[0].length, 3u);  // one-line codes coded and dropped in turn

    // Two streams in one run: two jobs, two pairs of files, none replaced.
    run = Qvfax("capture '" + dir + "/a.stream' '" + dir + "/b.stream' --out '" + dir + "/t'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> paths = Lines(run.out);
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_NE(paths[0], paths[2]);
    EXPECT_EQ(ReadTiffFile(paths[0], false).pages.size(), 1u);
    EXPECT_EQ(ReadTiffFile(paths[2], false).pages.size(), 2u);
}

TEST_F(QvfaxTest, StreamPadsNarrowPagesAndBreaksOpenerPairs) {
    // 1000 pixels wide, with the bytes 7B 1B in a row.
    std::string pbm = "P4\n# a comment\n1000 2\n";
    std::string rows(2 * 125, '\0');
    rows[10] = 0x7B;
    rows[11] = 0x1B;
    rows[124] = '\xFF';  // the last byte: all 8 pixels within the width
    std::string file = pbm + rows;
    WriteBytes(dir + "/narrow.pbm", std::vector<uint8_t>(file.begin(), file.end()));
    RunResult made = Qvfax("stream '" + dir + "/narrow.pbm'", dir + "/n.stream");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.err.find("padded from 1000 to 1728"), std::string::npos) << made.err;
    EXPECT_NE(made.err.find("1 pixel(s) made white"), std::string::npos) << made.err;
    RunResult run = Qvfax("capture '" + dir + "/n.stream' --out '" + dir + "/o'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    TiffFileInfo info = ReadTiffFile(Lines(run.out)[0]);
    ASSERT_EQ(info.pages.size(), 1u);
    FaxRow expect(216, 0);
    expect[10] = 0x7B;
    expect[11] = 0x1A;
    expect[124] = 0xFF;
    EXPECT_EQ(info.pages[0].rows, (FaxRows{FaxRow(216, 0), expect, FaxRow(216, 0)}));
}

TEST_F(QvfaxTest, CodesListsEveryCodeWithItsOffset) {
    qvstream::Bytes stream = qvstream::Code('1');
    for (const qvstream::Bytes &b :
         {qvstream::Code('3'), qvstream::Code('0', "12"), qvstream::Bytes{1, 2, 3},
          qvstream::Code('0', "123456"), qvstream::Code('0', "1x"), qvstream::Code('4')})
        stream.insert(stream.end(), b.begin(), b.end());
    stream.insert(stream.end(), {0x7B, 0x1B, '2'});
    WriteBytes(dir + "/s.stream", stream);
    RunResult run = Qvfax("codes '" + dir + "/s.stream'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 9u) << run.out;
    EXPECT_EQ(lines[1].substr(0, 22), "0x00000000  1     Star");
    EXPECT_EQ(lines[3], "0x00000008  0     Lines        12");
    EXPECT_NE(lines[4].find("over length: dropped"), std::string::npos) << lines[4];
    EXPECT_NE(lines[5].find("count not decimal: dropped"), std::string::npos) << lines[5];
    EXPECT_NE(lines[6].find("End page"), std::string::npos);
    EXPECT_NE(lines[7].find("not closed before the end"), std::string::npos) << lines[7];
    // 1 2 3, and the "6" and closer after the long code's fifth parameter.
    EXPECT_EQ(lines[8], "7 codes, 5 raster bytes");
}

TEST_F(QvfaxTest, BadArgumentsAndFilesGiveClearErrors) {
    struct Case {
        std::string args;
        int exitCode;
        std::string message;
    } cases[] = {
        {"", 2, "usage:"},
        {"fly", 2, "unknown command fly"},
        {"capture", 2, "at least one stream"},
        {"capture x --buffer 0", 2, "--buffer needs"},
        {"capture x --buffer", 2, "--buffer needs"},
        {"capture x --yres high", 2, "--yres needs"},
        {"capture x --colour", 2, "unknown option --colour"},
        {"capture '" + dir + "/missing.stream'", 1, "missing.stream: cannot be read"},
        {"capture '" + dir + "'", 1, "is a folder"},
        {"codes '" + dir + "/missing.stream'", 1, "cannot be read"},
        {"codes", 2, "exactly one"},
        {"stream '" + std::string(QV_TEST_DATA_DIR) + "/README.md'", 1, "not a raw PBM"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        RunResult run = Qvfax(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // A job that cannot start: the output folder is a file.
    WriteBytes(dir + "/file", {1});
    WriteBytes(dir + "/s.stream", qvstream::MakeStream({PageOf("w")}));
    RunResult run = Qvfax("capture '" + dir + "/s.stream' --out '" + dir + "/file'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("output folder"), std::string::npos) << run.err;
}
