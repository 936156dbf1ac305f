/*
 * Gives each test a port record with an open output file, codes rows into it and reads the result
 * back as bytes or as a string of bits. SetUp has to run first, because the other members work
 * through pPort. Coded data passes through the output buffer and a bit accumulator, so FileBytes
 * flushes the buffer before it reads, and CodedBits then adds the bits that do not yet fill a
 * byte.
 */
#include "fax_port.h"

#include <fstream>
#include <iterator>

void FaxPortTest::SetUp() {
    PlatformTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so the failure is checked
    // for here.
    if (HasFatalFailure()) return;
    port.reset(new IniPort());
    pPort = port.get();
    pPort->Fax.dwYRes = 196;
    pPort->hFile = CreateFileW(u"C:\\fax.tif", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(pPort->hFile, INVALID_HANDLE_VALUE) << GetLastError();
    hostPath = qvplat::HostPath(u"C:\\fax.tif");
}

void FaxPortTest::TearDown() {
    CloseFile();
    FaxOutWriteThrough = FALSE;
    PlatformTest::TearDown();
}

void FaxPortTest::FreshFile() {
    // The qualified calls run this class's own versions, even when a derived fixture overrides
    // them.
    FaxPortTest::TearDown();
    FaxPortTest::SetUp();
}

void FaxPortTest::CloseFile() {
    if (pPort && pPort->hFile != INVALID_HANDLE_VALUE) {
        FaxOutFlush(&pPort->Out, pPort->hFile);
        CloseHandle(pPort->hFile);
        // Marks the file as closed, so a second call, such as TearDown after a test that closed
        // it, does nothing.
        pPort->hFile = INVALID_HANDLE_VALUE;
    }
}

std::vector<uint8_t> FaxPortTest::FileBytes() const {
    // What is held in the output buffer goes to the file, as every entry
    // point does before it returns.
    if (pPort && pPort->hFile != INVALID_HANDLE_VALUE) FaxOutFlush(&pPort->Out, pPort->hFile);
    std::ifstream in(hostPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

std::string FaxPortTest::CodedBits() const {
    std::string bits;
    for (uint8_t b : FileBytes()) {
        for (int i = 7; i >= 0; --i) bits += ((b >> i) & 1) ? '1' : '0';
    }
    for (int i = pPort->Fax.cBitsPending - 1; i >= 0; --i) {
        bits += ((pPort->Fax.bBitAcc >> i) & 1) ? '1' : '0';
    }
    return bits;
}

DWORD FaxPortTest::CodeLine(const FaxRow &row) {
    DWORD cb = EncodeLine(&pPort->Fax, &pPort->Out, pPort->hFile, row.data(),
                          static_cast<LONG>(row.size()));
    pPort->Fax.dwFilePos += cb;
    pPort->Fax.cbStrip += cb;
    pPort->Fax.cLines += 1;
    pPort->Fax.dwWidth = static_cast<DWORD>(row.size() * 8);
    return cb;
}

void FaxPortTest::CodePage(const FaxRows &rows) {
    BeginTiffPage(&pPort->Fax, &pPort->Out, pPort->hFile);
    for (const FaxRow &row : rows) CodeLine(row);
    EndTiffPage(&pPort->Fax, &pPort->Out, pPort->hFile);
}

FaxRow RowFromRuns(const std::vector<int> &runs, size_t cbRow) {
    FaxRow row(cbRow, 0);
    size_t x = 0;
    int colour = 0;
    int last = 0;
    for (int run : runs) {
        for (int i = 0; i < run && x < cbRow * 8; ++i, ++x) {
            if (colour) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        last = colour;
        colour ^= 1;
    }
    // The loop has already flipped colour past the last run, so the fill goes back to last. Runs
    // {4, 2} in a one-byte row set 0x0C, and the black fill makes it 0x0F.
    colour = last;
    for (; x < cbRow * 8; ++x) {
        if (colour) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    return row;
}

std::vector<uint8_t> BitsToBytes(const std::string &bits) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 8 <= bits.size(); i += 8) {
        uint8_t b = 0;
        for (size_t j = 0; j < 8; ++j) b = static_cast<uint8_t>((b << 1) | (bits[i + j] == '1'));
        bytes.push_back(b);
    }
    return bytes;
}

std::string CodeWordBits(WORD wCode) {
    // The top four bits hold the length and the low twelve the code: 0x3005 gives "101". Positions
    // from 12 up come out as '0', so the length bits are not taken for code.
    int length = wCode >> 12;
    std::string bits;
    for (int i = length - 1; i >= 0; --i) {
        bits += (i < 12 && ((wCode >> i) & 1)) ? '1' : '0';
    }
    return bits;
}
