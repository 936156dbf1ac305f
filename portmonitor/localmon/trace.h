// The monitor's traces, as debug output.
#pragma once

#include "sysapi.h"

// The longest text wsprintfW writes, terminator included: every formatted
// trace line has this size, and so has a buffer that must hold whatever a
// format makes of its arguments.
#define FORMAT_LINE_CHARS 1024

// Traces are made only while someone can read them (IsTraceReaderPresent):
// MonitorTrace and TraceError look for themselves; a caller that formats a
// trace looks first, so that nothing is formatted for nobody.
BOOL IsTraceReaderPresent(void);
void MonitorTrace(LPCWSTR pszText);
void TraceError(LPCWSTR pszMessage, DWORD dwError, DWORD dwLine, const char *pszFile);
