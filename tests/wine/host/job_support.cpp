/*
 * Builds printer data, feeds it to the monitor through its table and states what the results
 * should hold. A test gets an open KZPORT from SetUp, calls StartDoc, Write and EndDoc in that
 * order, then compares reports and group file keys. The hand-off profile sections outlive a test,
 * so they are cleared on both sides of it.
 */
#include "job_support.h"

namespace qvhost {

// The digit must be 0 to 9 to stay one character: Code(0, "4") gives the bytes 7B 1B 30 34 7D.
std::string Code(int digit, const std::string &params) {
    std::string code = "\x7B\x1B";
    code += static_cast<char>('0' + digit);
    code += params;
    code += '\x7D';
    return code;
}

std::string SmallDocument() {
    std::string doc = Code(1) + Code(3) + Code(0, "4");
    std::string row(216, '\0');
    // Bytes 40 to 79 are inked, which at one bit per pixel is pixels 320 to 639 of 1728.
    for (size_t i = 40; i < 80; ++i) row[i] = '\xFF';
    doc += row + Code(0, "1");
    doc += Code(4) + Code(2);
    return doc;
}

void ClearHandOffProfile() {
    DeleteProfileSection(L"Quorvan,FAX:");
    DeleteProfileSection(L"QuorvanPrinter");
    DeleteProfileSection(L"QuorvanFolderMonitorServer");
}

void JobTest::SetUp() {
    ASSERT_NE(s.table, nullptr);
    StubReset();
    ClearHandOffProfile();
    hPort = s.OpenPort(L"KZPORT");
    ASSERT_NE(hPort, nullptr) << "OpenPort: " << GetLastError();
}

void JobTest::TearDown() {
    // GoogleTest runs TearDown even after a failed SetUp, so the port may be null here.
    if (hPort) s.table->pfnClosePort(hPort);
    ClearHandOffProfile();
}

BOOL JobTest::StartDoc(DWORD jobId, const wchar_t *pPrinter) {
    // The table takes writable strings, hence the local copies; a null printer name is still
    // passed on as null.
    std::wstring printer = pPrinter ? pPrinter : L"";
    DOC_INFO_1W info{};
    std::wstring doc = L"ignored";
    info.pDocName = doc.data();
    return s.table->pfnStartDocPort(hPort, pPrinter ? printer.data() : nullptr, jobId, 1,
                                    reinterpret_cast<LPBYTE>(&info));
}

void JobTest::Write(const std::string &bytes, size_t cbChunk) {
    std::string copy = bytes;
    for (size_t pos = 0; pos < copy.size(); pos += cbChunk) {
        DWORD cb = static_cast<DWORD>(std::min(cbChunk, copy.size() - pos));
        // Preset so that a call that never sets the count fails the comparison below.
        DWORD written = 0xFFFFFFFF;
        ASSERT_TRUE(s.table->pfnWritePort(hPort, reinterpret_cast<LPBYTE>(copy.data() + pos), cb,
                                          &written));
        ASSERT_EQ(written, cb);
    }
}

std::string ReadReport(const std::wstring &path) {
    std::string text;
    ReadFileBytes(path, &text);
    return text;
}

std::string ListenerReport(const std::wstring &fax, int pages, const std::wstring &tif,
                           size_t cbTiff) {
    return "event set\ngroup " + Utf8(fax) + "\nTotalPages " + std::to_string(pages) + "\nfax " +
           Utf8(tif) + "\ntiffsize " + std::to_string(cbTiff) + "\n";
}

void ExpectGroupFileKeys(const std::wstring &fax, int pages) {
    struct Key {
        const wchar_t *pKey;
        std::wstring value;
    } keys[] = {{L"Planes", L"1"},
                {L"BitsPixel", L"1"},
                {L"Files", L"1"},
                {L"FirstPage", L"1"},
                {L"TotalPages", std::to_wstring(pages)}};
    // An absent key reads as "<missing>" and so fails too.
    for (const Key &k : keys)
        EXPECT_EQ(PrivateProfile(fax, L"Quorvan", k.pKey), k.value) << Utf8(k.pKey);
}

}  // namespace qvhost
