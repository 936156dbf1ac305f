// The stream parser behind WritePort: the driver's stream, its control codes
// and the routines that parse it.
#pragma once

#include "records.h"

// Control codes of the driver's stream: 0x7B 0x1B, the code digit, up to four
// parameter bytes, 0x7D.
#define FAXCODE_LINES 0
#define FAXCODE_START_DOC 1
#define FAXCODE_END_DOC 2
#define FAXCODE_START_PAGE 3
#define FAXCODE_END_PAGE 4
#define FAXCODE_ABORT 5
#define FAXCODE_CLEAR_WIDTH_6 6  // codes 6 and 7: the page's width goes to 0
#define FAXCODE_CLEAR_WIDTH_7 7
#define FAXCODE_NONE 0xFF  // an opener whose digit has not arrived yet

#define FAXCODE_OPEN 0x7B
#define FAXCODE_ESC 0x1B
#define FAXCODE_CLOSE 0x7D
#define FAXCODE_MAX_PARAMS 4

// Parses one buffer of the driver's stream; FinishStream settles a 0x7B that
// ended the job's last buffer.
void ParseStream(IniPort *pIniPort, const BYTE *pBuffer, DWORD cbBuf);
void FinishStream(IniPort *pIniPort);
void LineAction(IniPort *pIniPort);

// The stream parser's state at a job's start: no code open, none cut at the
// end of a buffer, no line count.
void ResetStreamParser(IniPort *pIniPort);
