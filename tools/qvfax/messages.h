// The words qvfax uses for what went wrong: a POSIX errno or a Win32 error
// code as a short lower-case phrase ("permission denied"), and whole input
// files read in one go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32.h"

namespace qvfax {

// The C library's text for errno, first letter in lower case.
std::string ErrnoText(int error);
// The cause of a Win32 error in words, the code in brackets:
// "permission denied (error 5)".
std::string Win32ErrorText(DWORD dwError);

// Reads the whole file into *data with one buffer of its size. On failure
// *error says why ("no such file or directory", "is a folder").
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *data, std::string *error);

}  // namespace qvfax
