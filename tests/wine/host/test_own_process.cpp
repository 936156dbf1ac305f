// The checks that need a process of their own (own_process.h), each started
// as a child of the suite and judged by its exit code and findings.
#include <gtest/gtest.h>

#include "own_process.h"

using namespace qvhost;

namespace {

void ExpectCheckPasses(const std::wstring &check, const std::wstring &argument = L"",
                       unsigned long timeoutMs = 120000) {
    std::string output;
    int exitCode = RunInOwnProcess(check, argument, &output, timeoutMs);
    EXPECT_EQ(exitCode, 0) << "exit code 0x" << std::hex << exitCode << "; findings:\n" << output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
    EXPECT_NE(output.find("ok "), std::string::npos) << output;
    std::printf("%s", output.c_str());
}

}  // namespace

// Without a debugger and with no handler, every trace sets the thread's last
// error; the entry points that keep the error code keep it all the same.
TEST(OwnProcess, TracesKeepTheLastError) { ExpectCheckPasses(L"last-error"); }

// NULL handles are refused with ERROR_INVALID_PARAMETER, not faulted on.
TEST(OwnProcess, NullHandlesAreRefused) { ExpectCheckPasses(L"null-handles"); }

// A fault caught by WritePort's guard leaves no handler behind: after the
// library is gone, the process's own exceptions and traces are safe.
TEST(OwnProcess, OneFaultThenUnload) { ExpectCheckPasses(L"fault-then-unload", L"1"); }
TEST(OwnProcess, SeveralFaultsThenUnload) { ExpectCheckPasses(L"fault-then-unload", L"5"); }

// A spooler that loads the monitor for each job: 5,000 jobs' worth of loads
// with a WritePort each lose no TLS slot and no heap; nor do bare loads.
TEST(OwnProcess, FiveThousandLoadsWithAWrite) {
    ExpectCheckPasses(L"cycles", L"write:5000", 600000);
}
TEST(OwnProcess, BareLoadsLeaveNoHeap) { ExpectCheckPasses(L"cycles", L"bare:1000"); }
