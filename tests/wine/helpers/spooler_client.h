// The spooler client's commands and its output, shared by its two files.
#pragma once

#include <windows.h>

#include <string>

// One line of output, in UTF-8.
void Print(const std::wstring &line);
// Prints "error <call> <last error>" and gives the exit code 1.
int Error(const wchar_t *pCall);

// spooler_print.cpp
int PrintJobs(const std::wstring &printer, const std::wstring &streamPath,
              const std::wstring &document, int count, int traced);
int AddFaxPrinter(const std::wstring &printer, const std::wstring &port);
int DeleteFaxPrinter(const std::wstring &printer);
