// The test command's counting: a stage's closing line holds the cases that
// GoogleTest itself counted in its programs' reports, and scripts/run-tests.sh
// closes with the sum of the stages' lines, names every skipped case with its
// reason, and counts a stage that failed without saying so.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

bool HasLine(const std::string &text, const std::string &line) {
    for (const std::string &l : Lines(text))
        if (l == line) return true;
    return false;
}

// The number in a GoogleTest summary line such as "[  PASSED  ] 3 tests.";
// tag is the word in the brackets with its blanks.
unsigned long SummaryCount(const std::string &out, const std::string &tag) {
    std::smatch m;
    std::regex form("\\[" + tag + "\\] ([0-9]+) tests?[.,]");
    if (!std::regex_search(out, m, form)) return 0;
    return std::stoul(m[1]);
}

struct Shell {
    int status;
    std::string out;
};

// Runs a bash script, written into `dir`, in the repository's folder; stdout
// and stderr together.
Shell Bash(const std::string &dir, const std::string &script, const std::string &env = "") {
    WriteText(dir + "/script.sh", script);
    std::string cmd = "cd '" + std::string(QV_REPO_DIR) + "' && " + env + " bash '" + dir +
                      "/script.sh' >'" + dir + "/out' 2>&1 </dev/null";
    int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir + "/out")};
}

class TestCommandTest : public TempFolderTest {
protected:
    TestCommandTest() : TempFolderTest("qv-test-command") {}
    Shell Bash(const std::string &script, const std::string &env = "") {
        return ::Bash(dir, script, env);
    }
};

// The sample's report and its console output, from one run of it, with
// GoogleTest's own summary of that run.
class SampleRunTest : public TestCommandTest {
protected:
    void SetUp() override {
        TestCommandTest::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(dir + "/reports");
        std::string run = "GTEST_OUTPUT='xml:" + dir + "/reports/' '" + GTEST_SAMPLE_PATH + "' >'" +
                          dir + "/sample.out' 2>&1";
        ASSERT_NE(std::system(run.c_str()), 0);  // one case fails on purpose
        own = Slurp(dir + "/sample.out");
        ownPassed = SummaryCount(own, "  PASSED  ");
        ownFailed = SummaryCount(own, "  FAILED  ");
        ownSkipped = SummaryCount(own, "  SKIPPED ");
        ASSERT_EQ(ownPassed, 3u) << own;
        ASSERT_EQ(ownFailed, 1u) << own;
        ASSERT_EQ(ownSkipped, 1u) << own;
        ASSERT_NE(own.find("YOU HAVE 1 DISABLED TEST"), std::string::npos) << own;
    }

    // The stage's count of the reports beside ctest's verdicts: the sample
    // failed; "leaky" passed its cases and then failed (a sanitizer's leak
    // report); "dead" left no report at all.
    Shell CountReports() {
        fs::copy_file(dir + "/reports/gtest_sample.xml", dir + "/reports/leaky.xml");
        std::string leaky = Slurp(dir + "/reports/leaky.xml");
        leaky = std::regex_replace(leaky, std::regex("<failure [^>]*>[^]*?</failure>"), "");
        WriteText(dir + "/reports/leaky.xml", leaky);
        WriteText(dir + "/ctest.log",
                  "67% tests passed, 3 tests failed out of 9\n\nTotal Test time (real) = 1.00 "
                  "sec\n\n"
                  "The following tests FAILED:\n"
                  "\t  1 - gtest_sample (Failed)\n"
                  "\t  4 - leaky (Failed)\n"
                  "\t  7 - dead (SEGFAULT)\n\n");
        return Bash(
            ". scripts/lib/test-counts.sh\n"
            "count_gtest_reports '" +
            dir + "/reports' '" + dir +
            "/ctest.log'\n"
            "stage_summary sample\n");
    }

    // The cases read from a program's console output, as the Wine stage reads
    // the suite's: one "<verdict> <case>" line each.
    std::vector<std::string> OutputCases(const std::string &file) {
        Shell read = Bash(". scripts/lib/test-counts.sh\ngtest_output_cases '" + file + "'\n");
        EXPECT_EQ(read.status, 0) << read.out;
        return Lines(read.out);
    }

    static unsigned long Count(const std::vector<std::string> &lines, const std::string &verdict) {
        return static_cast<unsigned long>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string &l) { return l.rfind(verdict + " ", 0) == 0; }));
    }

    std::string own;  // the sample's console output
    unsigned long ownPassed = 0, ownFailed = 0, ownSkipped = 0;
};

}  // namespace

TEST_F(SampleRunTest, StageCountsAreTheProgramsOwn) {
    Shell counted = CountReports();
    ASSERT_EQ(counted.status, 0) << counted.out;
    // The sample twice: its own report, and leaky's copy in which the failed
    // case passed; the disabled case counts as skipped in both; leaky and
    // dead add one failed case each.
    unsigned long wantPassed = 2 * ownPassed + ownFailed;
    unsigned long wantFailed = ownFailed + 2;
    unsigned long wantSkipped = 2 * (ownSkipped + 1);
    std::vector<std::string> lines = Lines(counted.out);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines.back(), "sample: " + std::to_string(wantPassed) + " passed, " +
                                std::to_string(wantFailed) + " failed, " +
                                std::to_string(wantSkipped) + " skipped");
    // Before it, where the count came from: each report with its share, and
    // ctest's verdicts.
    std::string reports = dir + "/reports/";
    EXPECT_EQ(lines[lines.size() - 5], "Cases counted: " + std::to_string(wantPassed) +
                                           " passed, " + std::to_string(wantFailed) + " failed, " +
                                           std::to_string(wantSkipped) + " skipped; from:")
        << counted.out;
    EXPECT_EQ(lines[lines.size() - 4],
              "  " + reports + "gtest_sample.xml: 3 passed, 1 failed, 2 skipped");
    EXPECT_EQ(lines[lines.size() - 3], "  " + reports + "leaky.xml: 4 passed, 0 failed, 2 skipped");
    // ctest's verdicts: the programs that failed outside their cases.
    EXPECT_EQ(lines[lines.size() - 2], "  " + dir + "/ctest.log: 0 passed, 2 failed, 0 skipped");
}

TEST_F(SampleRunTest, StageNamesEveryFailedAndSkippedCase) {
    Shell counted = CountReports();
    ASSERT_EQ(counted.status, 0) << counted.out;
    EXPECT_TRUE(HasLine(counted.out, "FAILED: Outcomes.Fails")) << counted.out;
    EXPECT_TRUE(
        HasLine(counted.out, "SKIPPED: Outcomes.SkipsWithAReason (no \"printer\" <here> & now)"))
        << counted.out;
    EXPECT_TRUE(HasLine(counted.out, "SKIPPED: Outcomes.DISABLED_NotRun (disabled)"))
        << counted.out;
    EXPECT_TRUE(
        HasLine(counted.out, "FAILED: leaky (the program ended with Failed outside its cases)"))
        << counted.out;
    EXPECT_TRUE(
        HasLine(counted.out, "FAILED: dead (the program ended with SEGFAULT outside its cases)"))
        << counted.out;
}

TEST_F(SampleRunTest, ConsoleOutputCountsAsTheReport) {
    std::vector<std::string> whole = OutputCases(dir + "/sample.out");
    std::string read;
    for (const std::string &l : whole) read += l + "\n";
    EXPECT_EQ(Count(whole, "PASSED"), ownPassed) << read;
    EXPECT_EQ(Count(whole, "FAILED"), ownFailed) << read;
    EXPECT_EQ(Count(whole, "SKIPPED"), ownSkipped) << read;
    EXPECT_TRUE(HasLine(read, "FAILED Outcomes.Fails")) << read;
    EXPECT_TRUE(HasLine(read, "SKIPPED Outcomes.SkipsWithAReason (no \"printer\" <here> & now)"))
        << read;
}

TEST_F(SampleRunTest, AProgramThatDiesInItsLastCaseFailsThatCase) {
    std::string died =
        own.substr(0, own.find("[ RUN      ] MoreOutcomes.PassesThree") +
                          std::string("[ RUN      ] MoreOutcomes.PassesThree\n").size());
    WriteText(dir + "/died.out", died);
    std::vector<std::string> cut = OutputCases(dir + "/died.out");
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(Count(cut, "PASSED"), ownPassed - 1);
    EXPECT_EQ(cut.back(), "FAILED MoreOutcomes.PassesThree (the program died)");
}

namespace {

// scripts/run-tests.sh over stages of its own, run once for each way of
// running them (two lanes, or one after another with QV_SERIAL=1); each test
// reads the same run.
class RunTestsTest : public ::testing::TestWithParam<const char *> {
protected:
    static void SetUpTestSuite() {
        dir = MakeTempFolder("qv-test-command");
        if (dir.empty()) return;  // SetUp fails each test
        fs::create_directories(dir + "/stages");
        const std::string &d = dir;
        struct Stage {
            const char *file;
            std::string body;
        } stages[] = {
            {"10-a.sh",
             "echo building\necho 'SKIPPED: Suite.Case (no device here)'\n"
             "echo 'a: 5 passed, 0 failed, 1 skipped'\n"},
            // The Windows lane runs in name order: 60-b-win sees what 30-win left.
            {"30-win.sh", "sleep 1; touch '" + d +
                              "/win-built'\n"
                              "echo 'FAILED: win32: X.Y'\necho 'windows: 7 passed, 2 failed, 0 "
                              "skipped'\nexit 1\n"},
            // A stage that says what it does: a notice at once, progress lines
            // while it runs.
            {"20-p.sh", ". '" + std::string(QV_REPO_DIR) +
                            "/scripts/lib/test-counts.sh'\nnotice 'making a big thing'\n"
                            "progress 'counting sheep' '" +
                            d + "/sheep.log'\necho 'sheep 41' >'" + d +
                            "/sheep.log'\nsleep 3\npassed=1\nstage_summary p\n"},
            {"40-c.sh", "echo 'crashed before its closing line'\nexit 0\n"},
            {"50-d.sh", "echo 'd: 1 passed, 0 failed, 0 skipped'\nexit 3\n"},
            {"60-b-win.sh", "if [ -f '" + d +
                                "/win-built' ]; then\n"
                                "  echo 'SKIPPED: wine10: Print.Job (no Debian 13 root)'\n"
                                "  echo 'wine10: 4 passed, 0 failed, 1 skipped'\n"
                                "else echo 'wine10: 0 passed, 1 failed, 0 skipped'; exit 1; fi\n"},
        };
        for (const Stage &s : stages) WriteText(d + "/stages/" + s.file, "#!/bin/bash\n" + s.body);
        runs.clear();
    }
    static void TearDownTestSuite() { RemoveFolder(dir); }
    void SetUp() override {
        ASSERT_FALSE(dir.empty()) << "cannot make a temporary folder";
        std::string serial = GetParam();
        if (!runs.count(serial)) {
            fs::remove(dir + "/win-built");
            runs[serial] = ::Bash(dir, "exec scripts/run-tests.sh\n",
                                  serial + " QV_PROGRESS_SECONDS=1 QV_SKIP_DEPS=1 QV_STAGES_DIR='" +
                                      dir + "/stages' QV_LOG_DIR='" + LogDir() + "'");
        }
        run = runs[serial];
        lines = Lines(run.out);
        ASSERT_FALSE(lines.empty());
    }
    // The run's own folder of stage logs.
    std::string LogDir() const { return dir + "/logs" + (*GetParam() ? "-serial" : ""); }
    // "<stage padded to 12> <what>", as the stage starts and ends.
    static std::string Note(const std::string &name, const std::string &what) {
        return name + std::string(12 - name.size(), ' ') + " " + what;
    }

    static inline std::string dir;
    static inline std::map<std::string, Shell> runs;  // by the QV_SERIAL setting
    Shell run;
    std::vector<std::string> lines;
};

}  // namespace

TEST_P(RunTestsTest, ClosingLineAddsUpTheStages) {
    EXPECT_NE(run.status, 0);
    // 5 + 1 + 7 + 1 + 4 passed; 2 counted, and one each for 40-c (no
    // closing line) and 50-d (failed while its line counts no failure).
    EXPECT_EQ(lines.back(), "qvmon tests: 18 passed, 4 failed, 2 skipped") << run.out;
}

TEST_P(RunTestsTest, SkippedCasesAreListedWithTheirStage) {
    EXPECT_TRUE(HasLine(run.out, "  10-a: Suite.Case (no device here)")) << run.out;
    EXPECT_TRUE(HasLine(run.out, "  60-b-win: wine10: Print.Job (no Debian 13 root)")) << run.out;
}

// Each stage's start and end, with its number of the whole.
TEST_P(RunTestsTest, EachStageSaysWhenItStartsAndEnds) {
    const char *names[] = {"10-a", "20-p", "30-win", "40-c", "50-d", "60-b-win"};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_TRUE(HasLine(run.out, Note(names[i], std::to_string(i + 1) + "/6 started")))
            << names[i] << "\n"
            << run.out;
    EXPECT_NE(run.out.find(Note("10-a", "1/6 passed in ")), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(Note("40-c", "4/6 FAILED in ")), std::string::npos) << run.out;
}

TEST_P(RunTestsTest, AStageSaysWhatItDoesWhileItRuns) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), Note("20-p", "2/6 making a big thing")), 1)
        << run.out;
    EXPECT_TRUE(std::regex_search(
        run.out, std::regex("\n20-p         2/6 running for [0-9]+ s: counting sheep \\[" + dir +
                            "/sheep.log: sheep 41\\]\n")))
        << run.out;
}

TEST_P(RunTestsTest, AStageThatFailsWithoutSayingSoIsCounted) {
    EXPECT_NE(run.out.find("no closing count line"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("=== stage 50-d failed"), std::string::npos) << run.out;
}

TEST_P(RunTestsTest, TheWindowsLaneRunsInNameOrder) {
    EXPECT_NE(run.out.find("PASS  60-b-win"), std::string::npos) << run.out;
}

TEST_P(RunTestsTest, EachStageHasItsLog) {
    EXPECT_EQ(Slurp(LogDir() + "/10-a.log"),
              "building\nSKIPPED: Suite.Case (no device here)\n"
              "a: 5 passed, 0 failed, 1 skipped\n");
}

INSTANTIATE_TEST_SUITE_P(Lanes, RunTestsTest, ::testing::Values("", "QV_SERIAL=1"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(*info.param ? "Serial" : "TwoLanes");
                         });

namespace {

// One way of stopping the run: the signal, and whether the Wine stage is to
// keep its prefixes (QV_KEEP_WINE_PREFIX=1).
struct StopCase {
    const char *signal;
    bool bKeep;
};

void PrintTo(const StopCase &c, std::ostream *os) {
    *os << "SIG" << c.signal << (c.bKeep ? ", prefixes kept" : "");
}

class StopTest : public TestCommandTest, public ::testing::WithParamInterface<StopCase> {};

}  // namespace

// Ctrl-C (SIGINT to the command's process group) and SIGTERM while a stage
// of each lane runs: every process that the stages started ends, those that
// left the stage's session and process group too (as Wine's server does),
// the Wine stage undoes what it started and removes its prefixes unless
// QV_KEEP_WINE_PREFIX=1, and the command names the stages that did not
// finish. tests/stop/interrupt_run.py interrupts the run and checks it; the
// stage scripts/stages/80-win-stop.sh does the same with the real Windows
// and Wine 10 stages.
TEST_P(StopTest, StopEndsEveryProcessOfTheRun) {
    const StopCase &c = GetParam();
    fs::create_directories(dir + "/stages");
    std::string lib = std::string(QV_REPO_DIR) + "/scripts/lib";
    struct Stage {
        const char *file;
        std::string body;
    } stages[] = {
        {"10-a.sh",
         ". '" + lib +
             "/test-counts.sh'\n"
             "progress 'waiting'\n"
             "( sleep 300 ) &\n"
             "setsid sleep 301 &\n"
             "touch '" +
             dir + "/ready-a'\ntimeout 600 sleep 302\necho 'a: 1 passed, 0 failed, 0 skipped'\n"},
        {"20-b.sh", "echo 'b: 1 passed, 0 failed, 0 skipped'\n"},
        {"30-win.sh", "WORK='" + dir +
                          "/work'\nmkdir -p \"$WORK/prefix-x\" \"$WORK/template-y\"\n. '" + lib +
                          "/wine-stage.sh'\non_stop \"touch '" + dir +
                          "/undone'\"\nsetsid sleep 303 &\ntouch '" + dir +
                          "/ready-b'\nsleep 304\nclose_stage win\n"},
        {"60-c-win.sh", "echo 'c: 1 passed, 0 failed, 0 skipped'\n"},
    };
    for (const Stage &s : stages) WriteText(dir + "/stages/" + s.file, "#!/bin/bash\n" + s.body);

    std::string label = std::string(c.signal) + (c.bKeep ? "-keep" : "");
    std::string gone = c.bKeep ? "" : " --gone '" + dir + "/work/*'";
    Shell run = Bash("exec python3 tests/stop/interrupt_run.py --label " + label + " --signal " +
                     c.signal + " --when-file '" + dir + "/ready-a' --when-file '" + dir +
                     "/ready-b' --wait 30 --limit 10 --unfinished 10-a --unfinished 20-b "
                     "--unfinished 30-win --unfinished 60-c-win" +
                     gone + (c.bKeep ? " --env QV_KEEP_WINE_PREFIX=1" : "") + " '" + dir +
                     "/stages' '" + dir + "/logs'\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("POINT " + label + ": the point was reached"), std::string::npos)
        << run.out;
    std::string out = Slurp(dir + "/logs/interrupt-" + label + ".out");
    EXPECT_NE(out.find("10-a 30-win (stopped), 20-b 60-c-win (not started)"), std::string::npos)
        << out;
    EXPECT_TRUE(fs::exists(dir + "/undone")) << "the Wine stage's on_stop did not run";
    EXPECT_EQ(fs::exists(dir + "/work/prefix-x"), c.bKeep);
    EXPECT_EQ(fs::exists(dir + "/work/template-y"), c.bKeep);
    std::string log = Slurp(dir + "/logs/30-win.log");
    EXPECT_NE(log.find("30-win: stopped; undoing what it started"), std::string::npos) << log;
    EXPECT_NE(log.find("30-win: stopped by the test command (SIG" + std::string(c.signal)),
              std::string::npos)
        << log;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopTest,
                         ::testing::Values(StopCase{"INT", false}, StopCase{"TERM", false},
                                           StopCase{"TERM", true}),
                         [](const ::testing::TestParamInfo<StopCase> &info) {
                             return std::string(info.param.signal) +
                                    (info.param.bKeep ? "Keep" : "");
                         });
