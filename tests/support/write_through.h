// The output path in its unbuffered form, the reference that the buffered
// one is judged by. While FaxOutWriteThrough is TRUE nothing is held back:
// every byte handed to FaxOutWrite goes to the file by itself at once, one
// WriteFile per byte, and every FaxOutSeek moves the file. Set it only
// between jobs.
//
// Every test program is linked with FaxOutWrite and FaxOutSeek wrapped
// (tests/CMakeLists.txt), so the monitor's own calls of them come here
// first; with the switch off they go on to the monitor's functions.
#pragma once

#include "fax/faxfile.h"

extern BOOL FaxOutWriteThrough;
