// The Modified Huffman coder, the TIFF Class F writer and the output path
// beneath them. None of it calls the spooler: it only writes and seeks on
// the port record's hFile.
#pragma once

#include "localmon/localmon.h"

#define FAX_EOL 0xC001  // code word of EOL: 12 bits, value 1

extern const WORD TermCodes[2][64];
extern const WORD MakeupCodes[2][27];
extern const WORD ExtMakeupCodes[13];

// The whole code of a run of 0 to FAX_RUN_CODES - 1 pixels of each colour,
// make-up code and terminating code together: Bits holds the code's bits
// right-aligned (at most 25 of them), Lengths its length. Derived from the
// tables above at compile time.
#define FAX_RUN_CODES 1792
struct RUN_CODE_TABLE {
    DWORD Bits[2][FAX_RUN_CODES];    // [colour][run length]
    BYTE Lengths[2][FAX_RUN_CODES];  // [colour][run length]
};
extern const RUN_CODE_TABLE RunCodeTable;

DWORD PutCodeWord(IniPort *pIniPort, WORD wCode);
DWORD EncodeRun(IniPort *pIniPort, LONG lRun, BYTE bColour);
DWORD EncodeLine(IniPort *pIniPort, const BYTE *pData, LONG cbData);
// Codes cLines blank (all-white) lines of cbData bytes each, exactly as cLines
// calls of EncodeLine on cbData zero bytes would, and returns the bytes
// written. The lines are made from their count and width alone.
DWORD EncodeBlankLines(IniPort *pIniPort, LONG cbData, DWORD cLines);

// A job below 150 dpi (dwYRes compared signed, so a negative one too) is at
// the fax normal resolution: its pages are tagged YResolution 100/1 and its
// lines are halved. From 150 dpi up they are tagged 200/1 and kept.
inline BOOL IsNormalResolution(const IniPort *pIniPort) { return (LONG)pIniPort->dwYRes < 150; }

DWORD WriteTiffHeader(IniPort *pIniPort);
void WritePageDirectory(IniPort *pIniPort);
void BeginTiffPage(IniPort *pIniPort);
void EndTiffPage(IniPort *pIniPort);

// The page directory: 16 entries of 12 bytes, little-endian like every
// target. PageDirectoryTemplate holds the fixed tags, types, counts and
// values; WritePageDirectory copies it for each page into storage of its
// own call and fills in the page's values there, so that jobs on any number
// of ports and monitors at once never share a page's directory.
struct TIFF_DIR_ENTRY {
    WORD wTag;
    WORD wType;
    DWORD dwCount;
    DWORD dwValue;
};
#define TIFF_PAGE_ENTRIES 16
extern const TIFF_DIR_ENTRY PageDirectoryTemplate[TIFF_PAGE_ENTRIES];

// Output path: every byte of the job's file goes through these. FaxOutWrite
// appends at the current position and returns the bytes it took, FaxOutSeek
// moves the position to an absolute offset, FaxOutFlush hands whatever is
// held back to the file and moves the file to the position. Bytes wait in
// the port record's OutBuffer until a flush, until the buffer is full, or
// until a write lands outside the buffered range; the entry points flush
// before they return and before the named event is signalled. FaxOutWriteNow
// flushes, writes its bytes at once and returns what the file took. The
// first failed write or seek is kept in dwWriteError. A write that would
// carry the file past FAX_FILE_LIMIT takes nothing and fails with
// ERROR_FILE_TOO_LARGE, and so does every write of the job after it.
DWORD FaxOutWrite(IniPort *pIniPort, const void *pData, DWORD cbData);
DWORD FaxOutWriteNow(IniPort *pIniPort, const void *pData, DWORD cbData);
void FaxOutSeek(IniPort *pIniPort, DWORD dwPos);
void FaxOutFlush(IniPort *pIniPort);
// For tests: while TRUE, nothing is held back: every byte handed to
// FaxOutWrite goes to the file by itself at once (one WriteFile per byte, as
// the bit writer once wrote them), and every FaxOutSeek moves the file. Set
// it only between jobs.
extern BOOL FaxOutWriteThrough;
