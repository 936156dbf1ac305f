// qvmonctl trace as an administrator uses it: while it runs, a job printed
// through Wine's spooler (which runs the monitor in the printing process)
// shows its traces, each with the time and the printing process's id, in the
// order made.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host_support.h"
#include "job_support.h"

using namespace qvhost;

namespace {

std::wstring Ctl() { return Quote(SuiteDir() + L"\\..\\qvmonctl.exe"); }
std::wstring Client() { return Quote(SuiteDir() + L"\\qvmon_spooler_client.exe"); }

struct TraceLine {
    std::string time, pid, text;
};

// "hh:mm:ss.mmm PID text" lines.
std::vector<TraceLine> ReadTraceLines(const std::wstring &path) {
    std::string data;
    std::vector<TraceLine> lines;
    if (!ReadFileBytes(path, &data)) return lines;
    std::istringstream in(data);
    std::string line;
    while (std::getline(in, line)) {
        size_t a = line.find(' '), b = a == std::string::npos ? a : line.find(' ', a + 1);
        if (b == std::string::npos) continue;
        lines.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return lines;
}

size_t Find(const std::vector<TraceLine> &lines, const std::string &text) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].text == text) return i;
    return std::string::npos;
}

}  // namespace

TEST(TraceCommand, ShowsTheTracesOfAJobThroughTheSpooler) {
    wchar_t szStream[MAX_PATH * 2] = {};
    GetEnvironmentVariableW(L"QV_JOB_STREAM", szStream, MAX_PATH * 2);
    ASSERT_NE(szStream[0], 0)
        << "QV_JOB_STREAM names no stream: scripts/stages/30-windows.sh makes it";
    std::string out;
    ASSERT_EQ(qvhost::Run(Ctl() + L" install", &out), 0) << out;

    // qvmonctl trace is the one listener while it runs.
    TraceCapturePause pause;
    const std::wstring report = SuiteDir() + L"\\trace-command.txt";
    DeleteFileW(report.c_str());
    Child ctl = Start(Ctl() + L" trace --seconds 300 --out " + Quote(report));
    ASSERT_NE(ctl.hProcess, nullptr);
    HANDLE hMapping = nullptr;
    for (int i = 0; i < 400 && !hMapping; ++i) {
        hMapping = OpenFileMappingW(FILE_MAP_READ, FALSE, L"DBWIN_BUFFER");
        if (!hMapping) Sleep(50);
    }
    ASSERT_NE(hMapping, nullptr) << "qvmonctl trace does not listen";
    CloseHandle(hMapping);

    // A document named like "CP000126" names the fax after itself and sends
    // no message to a client window.
    int rc = qvhost::Run(
        Client() + L" print " + Quote(L"KZPORT, Port") + L" " + Quote(szStream) + L" CP000126",
        &out, {}, 300000);
    Sleep(500);  // the last trace taken from the buffer and written
    TerminateProcess(ctl.hProcess, 0);
    WaitExit(ctl, 5000);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("job 1 ok\n"), std::string::npos) << out;
    EXPECT_NE(out.find("traces 1 elsewhere\n"), std::string::npos) << out;

    std::vector<TraceLine> lines = ReadTraceLines(report);
    size_t start = Find(lines, "In StartDocPort"), end = Find(lines, "In EndDocPort");
    ASSERT_NE(start, std::string::npos) << lines.size() << " lines";
    ASSERT_NE(end, std::string::npos) << lines.size() << " lines";
    EXPECT_LT(start, end);
    EXPECT_NE(Find(lines, "pDocInfo->pDocName:CP000126 \\r"), std::string::npos);
    size_t cLines = 0;
    for (size_t i = start; i < end; ++i) {
        EXPECT_EQ(lines[i].pid, lines[start].pid) << lines[i].text;
        EXPECT_EQ(lines[i].time.size(), 12u) << lines[i].time;
        cLines += lines[i].text.rfind("pIniPort->dwLines:", 0) == 0;
    }
    EXPECT_GT(cLines, 100u) << "the traces of the job's lines";
    // Only the printing process has the monitor loaded; nothing else shows.
    for (const TraceLine &line : lines) EXPECT_EQ(line.pid, lines[start].pid) << line.text;

    EXPECT_EQ(qvhost::Run(Ctl() + L" uninstall", &out), 0) << out;
}
