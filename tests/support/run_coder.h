// The run-by-run coder, the reference that the line coder is judged by: a
// run as its make-up and terminating codes, each appended with PutCodeWord.
// The monitor itself codes whole lines with EncodeLine; only tests code runs.
#pragma once

#include "fax/faxfile.h"

// Appends the code of a run of lRun pixels of colour bColour to the bits of
// pFax and returns the bytes written. A negative run is coded as an empty
// one and any colour but 0 as black, rather than indexing past a table.
DWORD EncodeRun(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile, LONG lRun, BYTE bColour);
