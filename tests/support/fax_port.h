// A port record made by hand for the tests of the coder and the TIFF writer:
// zero-filled, as job start leaves it, with hFile a file made by CreateFileW
// in the test's root folder. The helpers code lines and pages the way the
// stream parser does and read back what reached the file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fax/faxfile.h"
#include "monitor_fixture.h"
#include "tiff_reader.h"
#include "write_through.h"

class FaxPortTest : public PlatformTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A new world and file within a test, for a table of cases that each
    // start from nothing: what TearDown and SetUp do between two tests.
    void FreshFile();

    // The bytes of the file now, read from the host side.
    std::vector<uint8_t> FileBytes() const;
    // The file's bits followed by the bits still pending in the accumulator,
    // as a string of '0' and '1'.
    std::string CodedBits() const;

    // One line as the stream parser codes it: EncodeLine, its bytes added to
    // dwFilePos and cbStrip, one more line on the page, the width set.
    DWORD CodeLine(const FaxRow &row);
    // A whole page: BeginTiffPage, every row, EndTiffPage.
    void CodePage(const FaxRows &rows);
    void CloseFile();

    std::unique_ptr<IniPort> port;
    IniPort *pPort = nullptr;
    std::string hostPath;  // of C:\fax.tif
};

// A row of `cbRow` bytes made of alternating runs, the first one white; the
// rest of the row continues the colour of the last run given.
FaxRow RowFromRuns(const std::vector<int> &runs, size_t cbRow = FAX_LINE_BYTES);

// The whole bytes of a bit string, most significant bit first.
std::vector<uint8_t> BitsToBytes(const std::string &bits);

// The bit string of a packed code word.
std::string CodeWordBits(WORD wCode);
