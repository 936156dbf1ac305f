// The one place that knows which build this is: the Windows build takes the
// system headers, the native build the Win32 surface in platform/.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winspool.h>
#include <winsplp.h>
#include <shlobj.h>
#include <userenv.h>
#include <wtsapi32.h>
#else
#include "win32.h"
// The native build serves the tests: the switches that only tests turn exist
// in it alone.
#define QV_TEST_SWITCHES 1
#endif
