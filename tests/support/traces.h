// Reading the monitor's traces (qvplat::Traces) in the tests.
#pragma once

#include <string>
#include <vector>

// Some trace line holds `text` anywhere in it (qvplat::HasTrace matches whole lines).
bool HasTraceContaining(const std::u16string &text);

// The traces without WritePort's entry traces ("WritePort(...)", "In WritePort",
// "pBuffer:..."), which name the caller's buffers and so differ from call to call.
std::vector<std::u16string> TracesWithoutWritePortEntry();
