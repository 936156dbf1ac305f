// The hand-off helper's work, in the session it runs in: the fax file that
// its one argument names goes to the fax client's window (the window
// hand-off of clientwindow.h). Written against the system's API as the
// monitor is, so that the native build tests it on the stand-in.
#pragma once

#include "sysapi.h"

// TRUE when pszPath names an existing .tif file directly in the machine's
// common documents folder: a full path (shorter than MAX_PATH) of that
// folder, a backslash and a file name ending in ".tif" (case ignored) that
// holds no further path, stream or wildcard character.
BOOL IsFaxFileOfTheFolder(LPCWSTR pszPath);

// The helper's run for its arguments (without the program's name): the
// process's exit code, HELPER_EXIT_CODE of the window hand-off's outcome,
// or of HELPER_REFUSED (with ERROR_INVALID_PARAMETER) for anything but one
// argument that names a fax file of the folder.
DWORD RunHandOffHelper(int cArgs, LPCWSTR const *ppArgs);
