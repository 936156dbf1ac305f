/*
 * Searches the recorded traces and answers with assertion results that explain themselves in a
 * test's output. The two single-trace checks pass a predicate to one shared search, which stops at
 * the first match; the sequence check looks for a block of neighbouring traces instead. Each check
 * works on its own copy of the log, and a failure lists the end of that copy.
 */
#include "traces.h"

#include <algorithm>
#include <functional>

#include "control.h"

namespace {

// At most this many traces in a message: the last ones, where a test's own
// calls are.
constexpr size_t kShown = 80;

// A trace as one readable line: its carriage returns and line feeds shown.
std::string Shown(const std::u16string &trace) {
    std::string out;
    for (char c : qvplat::U8(trace)) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string Listing(const std::vector<std::u16string> &traces) {
    std::string out = "the " + std::to_string(traces.size()) + " traces searched";
    if (traces.empty()) return out + ": none";
    // With 100 traces first is 20, so the list shows numbers 21 to 100, counted from the start of
    // the whole log.
    size_t first = traces.size() > kShown ? traces.size() - kShown : 0;
    if (first) out += " (the last " + std::to_string(kShown) + ")";
    out += ":";
    for (size_t i = first; i < traces.size(); ++i)
        out += "\n  " + std::to_string(i + 1) + ": \"" + Shown(traces[i]) + "\"";
    return out;
}

testing::AssertionResult Find(const std::u16string &text, const char *how,
                              const std::function<bool(const std::u16string &)> &match) {
    std::vector<std::u16string> traces = qvplat::Traces();
    for (size_t i = 0; i < traces.size(); ++i)
        if (match(traces[i]))
            return testing::AssertionSuccess()
                   << "trace " << i + 1 << " " << how << " \"" << Shown(text) << "\": \""
                   << Shown(traces[i]) << "\"";
    return testing::AssertionFailure()
           << "no trace " << how << " \"" << Shown(text) << "\"; " << Listing(traces);
}

}  // namespace

testing::AssertionResult HasTrace(const std::u16string &text) {
    return Find(text, "is", [&](const std::u16string &t) { return t == text; });
}

// An empty text is found in the first trace, so it fails only when there are no traces.
testing::AssertionResult HasTraceContaining(const std::u16string &text) {
    return Find(text, "holds",
                [&](const std::u16string &t) { return t.find(text) != std::u16string::npos; });
}

testing::AssertionResult HasTraceLines(const std::vector<std::u16string> &lines) {
    std::vector<std::u16string> traces = qvplat::Traces();
    // Whole traces must be equal, adjacent and in order; another trace between two wanted lines
    // breaks the match.
    auto at = std::search(traces.begin(), traces.end(), lines.begin(), lines.end());
    std::string wanted;
    for (const auto &l : lines) wanted += "\n  \"" + Shown(l) + "\"";
    if (at != traces.end())
        return testing::AssertionSuccess()
               << "traces " << (at - traces.begin()) + 1 << " on are the lines" << wanted;
    return testing::AssertionFailure()
           << "the traces do not hold, one after another, the lines" << wanted << "\n"
           << Listing(traces);
}

std::vector<std::u16string> TracesWithoutWritePortEntry() {
    std::vector<std::u16string> out;
    for (const auto &t : qvplat::Traces()) {
        // rfind from position 0 can match only at the start, so it is a prefix test; "In
        // WritePort" must be the entire trace to be dropped.
        if (t.rfind(u"WritePort(", 0) == 0 || t == u"In WritePort" || t.rfind(u"pBuffer:", 0) == 0)
            continue;
        out.push_back(t);
    }
    return out;
}
