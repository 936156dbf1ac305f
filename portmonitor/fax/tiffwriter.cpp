// The TIFF Class F writer: a little-endian file of 8-byte header and one
// block per page, each block a 16-entry directory, the next-directory link,
// the two resolutions and the page's single strip of Modified Huffman code.
//
// The writer streams: dwFilePos always holds the offset of the next byte,
// which is also the size of the file, and the file is never asked for either.
// It seeks only to patch a value written earlier, and goes back to dwFilePos.
//
// Page block at offset P (blocks are not aligned, P may be odd):
//   P      entry count 16             P+194  next-directory offset
//   P+2    16 entries of 12 bytes     P+198  XResolution 200/1
//                                     P+206  YResolution 200/1 or 100/1
//                                     P+214  the strip
#include <cstring>

#include "fax/faxfile.h"

#define TIFF_SHORT 3
#define TIFF_LONG 4
#define TIFF_RATIONAL 5

// Places in the page block, from its start P.
#define BLOCK_WIDTH_VALUE 22         // ImageWidth's value
#define BLOCK_LENGTH_VALUE 34        // ImageLength's value
#define BLOCK_ROWS_VALUE 118         // RowsPerStrip's value
#define BLOCK_STRIP_BYTES_VALUE 130  // StripByteCounts' value
#define BLOCK_NEXT_IFD 194
#define BLOCK_XRES 198
#define BLOCK_YRES 206
#define BLOCK_STRIP 214

// Entries whose values WritePageDirectory sets for each page.
#define ENTRY_STRIP_OFFSETS 7
#define ENTRY_XRES 11
#define ENTRY_YRES 12
#define ENTRY_PAGE_NUMBER 15

static_assert(sizeof(TIFF_DIR_ENTRY) == 12, "a directory entry is 12 bytes");
static_assert(sizeof(PageDirectoryTemplate) == 192, "a page directory is 192 bytes");

// SHORT values sit in the low half of the value field, so the two bytes after
// them are 0. PageNumber is its two SHORTs: the page number, then 0 for a
// total that a file written as a stream does not know.
const TIFF_DIR_ENTRY PageDirectoryTemplate[TIFF_PAGE_ENTRIES] = {
    {254, TIFF_LONG, 1, 2},      // NewSubfileType: one page of a multi-page image
    {256, TIFF_LONG, 1, 0},      // ImageWidth, patched at End page
    {257, TIFF_LONG, 1, 0},      // ImageLength, patched at End page
    {258, TIFF_SHORT, 1, 1},     // BitsPerSample
    {259, TIFF_SHORT, 1, 3},     // Compression: T.4
    {262, TIFF_SHORT, 1, 0},     // PhotometricInterpretation: WhiteIsZero
    {266, TIFF_SHORT, 1, 1},     // FillOrder: most significant bit first
    {273, TIFF_LONG, 1, 0},      // StripOffsets: P+214
    {277, TIFF_SHORT, 1, 1},     // SamplesPerPixel
    {278, TIFF_LONG, 1, 0},      // RowsPerStrip, patched at End page
    {279, TIFF_LONG, 1, 0},      // StripByteCounts, patched at End page
    {282, TIFF_RATIONAL, 1, 0},  // XResolution: P+198
    {283, TIFF_RATIONAL, 1, 0},  // YResolution: P+206
    {292, TIFF_LONG, 1, 0},      // T4Options: one-dimensional, no fill before EOL
    {296, TIFF_SHORT, 1, 2},     // ResolutionUnit: inch
    {297, TIFF_SHORT, 2, 0},     // PageNumber: this page's number, from 1, and 0
};

static void WriteDword(FAX_OUT *pOut, HANDLE hFile, DWORD dwValue) {
    FaxOutWrite(pOut, hFile, &dwValue, sizeof(dwValue));
}

// Writes a value at an offset written earlier; the position is then just
// after it.
static void PatchDword(FAX_OUT *pOut, HANDLE hFile, DWORD dwPos, DWORD dwValue) {
    FaxOutSeek(pOut, hFile, dwPos);
    WriteDword(pOut, hFile, dwValue);
}

// One code word of the open page's strip: its bytes count in the file and in
// the strip.
static void PutStripCode(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile, WORD wCode) {
    DWORD cb = PutCodeWord(pFax, pOut, hFile, wCode);
    pFax->dwFilePos += cb;
    pFax->cbStrip += cb;
}

DWORD WriteTiffHeader(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile) {
    static const BYTE Header[8] = {0x49, 0x49, 42, 0, 8, 0, 0, 0};
    FaxOutSeek(pOut, hFile, 0);
    // The file now holds what the write took: all 8 bytes, or none if it
    // failed, so dwFilePos keeps mirroring the file. The header is written
    // at once, since that count is only known from the file.
    pFax->dwFilePos = FaxOutWriteNow(pOut, hFile, Header, sizeof(Header));
    return pFax->dwFilePos;
}

void WritePageDirectory(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile) {
    DWORD dwBlock = pFax->dwFilePos;
    TIFF_DIR_ENTRY Dir[TIFF_PAGE_ENTRIES];

    if (pFax->dwNextIfdPos != 0) {
        // Link the previous page to this one.
        PatchDword(pOut, hFile, pFax->dwNextIfdPos, dwBlock);
        FaxOutSeek(pOut, hFile, dwBlock);
    }

    WORD wEntries = TIFF_PAGE_ENTRIES;
    FaxOutWrite(pOut, hFile, &wEntries, sizeof(wEntries));
    pFax->dwFilePos = dwBlock + 2;

    // XResolution is 200 dpi for every job; YResolution 100 dpi at the
    // normal resolution, whose lines the line action halves, else 200 dpi.
    DWORD dwYRes = IsNormalResolution(pFax) ? 100 : 200;

    // This page's directory: the template with the page's own values. The
    // four values patched at End page are 0 until then.
    memcpy(Dir, PageDirectoryTemplate, sizeof(Dir));
    Dir[ENTRY_STRIP_OFFSETS].dwValue = dwBlock + BLOCK_STRIP;
    Dir[ENTRY_XRES].dwValue = dwBlock + BLOCK_XRES;
    Dir[ENTRY_YRES].dwValue = dwBlock + BLOCK_YRES;
    pFax->cPages += 1;
    Dir[ENTRY_PAGE_NUMBER].dwValue = (WORD)pFax->cPages;

    pFax->dwStripBytesPos = dwBlock + BLOCK_STRIP_BYTES_VALUE;
    pFax->cbStrip = 0;
    pFax->dwWidthPos = dwBlock + BLOCK_WIDTH_VALUE;
    pFax->dwRowsPos = dwBlock + BLOCK_ROWS_VALUE;
    pFax->cLines = 0;

    FaxOutWrite(pOut, hFile, Dir, sizeof(Dir));
    pFax->dwFilePos = dwBlock + BLOCK_NEXT_IFD;

    WriteDword(pOut, hFile, 0);
    pFax->dwNextIfdPos = dwBlock + BLOCK_NEXT_IFD;
    pFax->dwFilePos = dwBlock + BLOCK_XRES;

    DWORD Resolutions[4] = {200, 1, dwYRes, 1};
    FaxOutWrite(pOut, hFile, Resolutions, sizeof(Resolutions));
    pFax->dwFilePos = dwBlock + BLOCK_STRIP;
}

void BeginTiffPage(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile) {
    WritePageDirectory(pFax, pOut, hFile);
    // The strip, empty until now, opens with an EOL.
    PutStripCode(pFax, pOut, hFile, FAX_EOL);
}

void EndTiffPage(FAX_FILE *pFax, FAX_OUT *pOut, HANDLE hFile) {
    // Without a directory of this job's there is nothing to close, and the
    // patch offsets would point into the header: leave the file alone.
    if (pFax->dwNextIfdPos == 0) {
        return;
    }

    // With the EOL that ends the last line these make five in a row.
    for (int i = 0; i < 4; ++i) PutStripCode(pFax, pOut, hFile, FAX_EOL);
    // Zero bits up to the byte boundary.
    if (pFax->cBitsPending > 0) {
        PutStripCode(pFax, pOut, hFile, (WORD)((8 - pFax->cBitsPending) << 12));
    }

    // Patch the values only known now. ImageLength's value lies 8 bytes past
    // the end of ImageWidth's, in the next entry.
    PatchDword(pOut, hFile, pFax->dwStripBytesPos, pFax->cbStrip);
    PatchDword(pOut, hFile, pFax->dwWidthPos, pFax->dwWidth);
    PatchDword(pOut, hFile, pFax->dwWidthPos + (BLOCK_LENGTH_VALUE - BLOCK_WIDTH_VALUE),
               pFax->cLines);
    PatchDword(pOut, hFile, pFax->dwRowsPos, pFax->cLines);

    FaxOutSeek(pOut, hFile, pFax->dwFilePos);
}
