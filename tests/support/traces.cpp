/*
 * Searches and filters the recorded traces line by line, keeping their order.
 */
#include "traces.h"

#include "control.h"

bool HasTraceContaining(const std::u16string &text) {
    for (const auto &t : qvplat::Traces())
        if (t.find(text) != std::u16string::npos) return true;
    return false;
}

std::vector<std::u16string> TracesWithoutWritePortEntry() {
    std::vector<std::u16string> out;
    for (const auto &t : qvplat::Traces()) {
        // rfind from position 0 can match only at the start, which makes it a prefix test.
        if (t.rfind(u"WritePort(", 0) == 0 || t == u"In WritePort" || t.rfind(u"pBuffer:", 0) == 0)
            continue;
        out.push_back(t);
    }
    return out;
}
