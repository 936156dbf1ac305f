// The Modified Huffman coder, the TIFF Class F writer and the output path
// beneath them. None of it calls the spooler, and none of it knows the port
// record: they work on the two records below and on the file handle that the
// caller passes, and only write and seek on that handle.
#pragma once

#include "sysapi.h"

#define FAX_EOL 0xC001        // code word of EOL: 12 bits, value 1
#define FAX_OUT_BUFFER 16384  // capacity of the output buffer in front of the file
// The largest output file: TIFF addresses its bytes with 32-bit offsets, and
// dwFilePos, the file's size, is a DWORD.
#define FAX_FILE_LIMIT 0xFFFFFFFFu

// ---------------------------------------------------------------- records

// The state of the fax file being written: where its bytes stand, its pages
// and the coder's bits not yet a whole byte. The port record holds one (Fax);
// job start zeroes every field but dwRowsPos.
struct FAX_FILE {
    DWORD dwFilePos;        // offset of the next output byte: the file's size so far
    DWORD cPages;           // pages begun in the file; the newest page's number
    DWORD dwNextIfdPos;     // offset of the newest page's next-directory field; 0 before a page
    DWORD dwStripBytesPos;  // offset of the newest page's StripByteCounts value
    DWORD cbStrip;          // coded bytes of the open page
    DWORD dwYRes;           // the job's vertical resolution (its DEVMODE's, widened with sign)
    DWORD dwWidth;          // the page's width in pixels: 1728 once a line code was acted on
    WORD cBitsPending;      // bits waiting in bBitAcc, 0 to 7
    BYTE bBitAcc;           // the coder's bits not yet written, right-aligned, earliest highest
    DWORD cLines;           // lines on the open page: its ImageLength and RowsPerStrip
    DWORD dwWidthPos;       // offset of the newest page's ImageWidth value
    DWORD dwRowsPos;        // offset of the newest page's RowsPerStrip value
};

// The output path's state: bytes held back in front of the file, where they
// belong, and what went wrong with the file.
struct FAX_OUT {
    DWORD dwOutBase;     // file offset of OutBuffer[0]; the file's own position while bytes wait
    DWORD cbOut;         // bytes held in OutBuffer
    DWORD dwOutPos;      // offset at which the next byte of output goes
    DWORD dwWriteError;  // first failed write or seek of the job; 0 while all succeed
    BOOL bFileTooLarge;  // a write would have passed FAX_FILE_LIMIT: nothing more is written
    BYTE OutBuffer[FAX_OUT_BUFFER];
};

// ---------------------------------------------------------------- the coder

// MhCodes: the one-dimensional code table of T.4, as packed code words.
//
//   code word (WORD)   bits 15-12: the code's length   bits 11-0: its bits, right-aligned
struct MH_CODE_TABLE {
    WORD Term[2][64];    // [colour][run length]: terminating codes, runs 0 to 63
    WORD Makeup[2][27];  // [colour][run / 64 - 1]: make-up codes, runs 64 to 1728
    WORD ExtMakeup[13];  // [(run - 1792) / 64]: both colours' codes, runs 1792 to 2560
};
extern const MH_CODE_TABLE MhCodes;

// RunCodeTable: a run's whole code, make-up code then terminating code,
// derived from MhCodes at compile time.
//
//   [colour][run], run 0 to FAX_RUN_CODES - 1
//   Bits      the code, right-aligned: at most 25 bits
//   Lengths   its length in bits
#define FAX_RUN_CODES 1792
#define FAX_RUN_ROW 2048  // a colour's row: its place found by a shift
struct RUN_CODE_TABLE {
    DWORD Bits[2][FAX_RUN_ROW];
    BYTE Lengths[2][FAX_RUN_ROW];
};
extern const RUN_CODE_TABLE RunCodeTable;

// ByteRunTable: the code of the runs that end in one raster byte, by the
// line's state before the byte.
//
//   line     ... | byte k-1 | byte k | ...
//                           ^ state s: the running run's colour and its pixels so far
//   s = colour * FAX_BYTE_RUN + pixels      white 0-15, black 16-31; kept times 256,
//                                           so that s * 256 + byte is an entry's index
//
//   entry [s * 256 + byte]        LEAVE: FAX_BYTE_LEAVE, APART: FAX_BYTE_CODE_APART
//   Bits, Lengths  Next             the byte
//   -------------  ---------------  -----------------------------------------------------
//   code, <= 16    s' * 256         ends runs: their code; s' is the state after it
//   0, 0           LEAVE + s * 256  is all of the running colour and carries the run to
//                                   FAX_BYTE_RUN pixels or more: a long run from here
//   0, 0           APART + s * 256  ends runs whose code passes 16 bits: coded run by run
//
//   Rest entry [colour * 256 + byte], for the byte that ends a long run of colour
//   (a byte of that colour alone has none)
//   RestBits, RestLengths   the code of the runs after the byte's first pixel of the
//                           other colour, up to 32 bits
//   RestNext                s' * 256, or APART where the code passes 32 bits
#define FAX_BYTE_RUN 16
#define FAX_BYTE_STATES (2 * FAX_BYTE_RUN)
#define FAX_BYTE_LEAVE (FAX_BYTE_STATES * 256)
#define FAX_BYTE_CODE_APART (2 * FAX_BYTE_STATES * 256)
struct BYTE_RUN_TABLE {
    WORD Bits[FAX_BYTE_STATES * 256];
    BYTE Lengths[FAX_BYTE_STATES * 256];
    WORD Next[FAX_BYTE_STATES * 256];
    DWORD RestBits[2 * 256];
    BYTE RestLengths[2 * 256];
    WORD RestNext[2 * 256];
};
extern const BYTE_RUN_TABLE ByteRunTable;

// Each appends code to the bits of pFax and hands the bytes they complete to
// the output path; each returns the bytes it wrote.
DWORD PutCodeWord(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile, WORD wCode);
DWORD EncodeLine(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile, const BYTE *pData, LONG cbData);
// Codes cLines blank (all-white) lines of cbData bytes each, exactly as cLines
// calls of EncodeLine on cbData zero bytes would, and returns the bytes
// written. The lines are made from their count and width alone.
DWORD EncodeBlankLines(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile, LONG cbData, DWORD cLines);

// A job below 150 dpi (dwYRes compared signed, so a negative one too) is at
// the fax normal resolution: its pages are tagged YResolution 100/1 and its
// lines are halved. From 150 dpi up they are tagged 200/1 and kept.
inline BOOL IsNormalResolution(const FAX_FILE *pFax) { return (LONG)pFax->dwYRes < 150; }

// ---------------------------------------------------------------- the TIFF writer

DWORD WriteTiffHeader(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile);
void WritePageDirectory(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile);
void BeginTiffPage(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile);
void EndTiffPage(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile);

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

// ---------------------------------------------------------------- the output path

// Every byte of the job's file goes through these. FaxOutWrite appends at the
// current position and returns the bytes it took, FaxOutSeek moves the
// position to an absolute offset, FaxOutFlush hands whatever is held back to
// the file and moves the file to the position. Bytes wait in OutBuffer until
// a flush, until the buffer is full, or until a write lands outside the
// buffered range; the entry points flush before they return and before the
// named event is signalled. FaxOutWriteNow flushes, writes its bytes at once
// and returns what the file took. The first failed write or seek is kept in
// dwWriteError. A write that would carry the file past FAX_FILE_LIMIT takes
// nothing and fails with ERROR_FILE_TOO_LARGE, and so does every write of
// the job after it. FaxOutStart sets the state for a new file, at offset 0.
//
// FaxOutWrite and FaxOutSeek have C names and are never inline: the test
// programs put the unbuffered form of the output path in front of them when
// they are linked.
void FaxOutStart(FAX_OUT *pOut);
extern "C" DWORD FaxOutWrite(FAX_OUT *pOut, HANDLE hFile, const void *pData, DWORD cbData);
DWORD FaxOutWriteNow(FAX_OUT *pOut, HANDLE hFile, const void *pData, DWORD cbData);
extern "C" void FaxOutSeek(FAX_OUT *pOut, HANDLE hFile, DWORD dwPos);
void FaxOutFlush(FAX_OUT *pOut, HANDLE hFile);
