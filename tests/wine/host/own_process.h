// Checks that need a process of their own: the suite's program started again
// as "qvmon_wine_tests.exe --own-process CHECK [ARG]". Such a process has no
// trace handler of the suite's and holds nothing but what the check loads,
// so the last error of a trace, the handlers the monitor leaves behind and
// the heap and TLS slots that its loads cost show as they are. A check prints
// one line per finding ("ok ..." or "FAIL ...") and exits with the number of
// failures; a process that dies shows by its exit code.
#pragma once

#include <string>

namespace qvhost {

// Runs the named check in this process; its exit code.
int RunOwnProcessCheck(const std::string &check, const std::string &argument);

// Starts this program with the check and returns its exit code (or -1 when it
// did not end within timeoutMs); its output goes to *pOutput.
int RunInOwnProcess(const std::wstring &check, const std::wstring &argument, std::string *pOutput,
                    unsigned long timeoutMs = 120000);

}  // namespace qvhost
