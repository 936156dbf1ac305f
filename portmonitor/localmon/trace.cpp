// Diagnostics: every trace goes to the debugger output and nowhere else, and
// only while someone can read it there (IsTraceReaderPresent).
#include "trace.h"

#define TRACE_FILE_BYTES 34  // bytes of the source file name that are traced

// The system's debugger output may change the thread's last error (without a
// debugger it does); a trace keeps it, since the entry points leave their
// reason there.
void MonitorTrace(LPCWSTR pszText) {
    if (!IsTraceReaderPresent()) return;
    DWORD dwError = GetLastError();
    OutputDebugStringW(pszText);
    SetLastError(dwError);
}

// Traces "ErrCode:<code> \n Line Number:<line>\n", the message (when there is
// one) and the first 34 bytes of the source file name, in one line that is
// cut at the trace line's capacity.
void TraceError(LPCWSTR pszMessage, DWORD dwError, DWORD dwLine, const char *pszFile) {
    WCHAR szFile[TRACE_FILE_BYTES + 1];
    WCHAR szLine[FORMAT_LINE_CHARS];
    int cbFile = 0;
    int cchFile = 0;

    if (!IsTraceReaderPresent()) return;
    if (pszFile != NULL) {
        while (cbFile < TRACE_FILE_BYTES && pszFile[cbFile] != '\0') cbFile++;
    }
    if (cbFile > 0) {
        cchFile = MultiByteToWideChar(CP_UTF8, 0, pszFile, cbFile, szFile, TRACE_FILE_BYTES);
    }
    szFile[cchFile] = 0;

    int cchLine = wsprintfW(szLine, TEXT("ErrCode:%d \n Line Number:%d\n"), dwError, dwLine);
    if (pszMessage != NULL) {
        lstrcpynW(szLine + cchLine, pszMessage, FORMAT_LINE_CHARS - cchLine);
        cchLine += lstrlenW(szLine + cchLine);
    }
    lstrcpynW(szLine + cchLine, szFile, FORMAT_LINE_CHARS - cchLine);

    MonitorTrace(szLine);
}
