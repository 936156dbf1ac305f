// Reading the monitor's traces (qvplat::Traces) in the tests. The checks
// return a testing::AssertionResult: EXPECT_TRUE(HasTrace(u"...")) that fails
// prints the traces it searched, and EXPECT_FALSE one that fails the trace
// that matched.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Some trace line is exactly `text` (as qvplat::HasTrace).
testing::AssertionResult HasTrace(const std::u16string &text);

// Some trace line holds `text` anywhere in it.
testing::AssertionResult HasTraceContaining(const std::u16string &text);

// The traces hold these lines one right after another.
testing::AssertionResult HasTraceLines(const std::vector<std::u16string> &lines);

// The traces without WritePort's entry traces ("WritePort(...)", "In WritePort",
// "pBuffer:..."), which name the caller's buffers and so differ from call to call.
std::vector<std::u16string> TracesWithoutWritePortEntry();
