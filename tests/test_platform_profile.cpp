// The profile of the native Win32 surface against the rules of the Win32
// profile calls: win.ini and private files, case-insensitive names, deletion
// by NULL, the buffer contract of GetProfileStringW, GetProfileIntW's
// reading of numbers, the file encodings.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "monitor_fixture.h"

namespace {
// Checks the profile calls from two sides: through the Win32 readers, and through the raw bytes of
// the file on the host. The tests write keys with WriteProfileStringW or its private-file form,
// then read them with Get or GetPrivateProfileStringW, while ReadText shows the exact line ends,
// order and encoding that a parsed value would hide. WriteText goes the other way and plants
// hand-made files for the parser. Failures come from injected write errors, impossible paths, or a
// handle that holds the file open.
std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void WriteText(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}
// The result is built from the returned length and not from the terminator, so a wrong count shows
// up. Unwritten places hold '#', which would then appear in the string. The buffer has one element
// more than nSize tells the call.
std::u16string Get(const char16_t *section, const char16_t *key, const char16_t *def = u"",
                   DWORD nSize = 256, DWORD *pResult = nullptr) {
    std::vector<WCHAR> buffer(nSize + 1, u'#');
    DWORD n = GetProfileStringW(section, key, def, buffer.data(), nSize);
    if (pResult) *pResult = n;
    return std::u16string(buffer.data(), n);
}
}  // namespace

class ProfileTest : public PlatformTest {};

TEST_F(ProfileTest, WritesAndReadsWinIniWithoutRegardToCase) {
    EXPECT_TRUE(WriteProfileStringW(u"Quorvan,FAX:", u"Groupfile name", u"C:\\a.fax"));
    EXPECT_TRUE(WriteProfileStringW(u"QUORVAN,fax:", u"groupfile NAME", u"C:\\b.fax"));
    EXPECT_EQ(Get(u"quorvan,FAX:", u"GROUPFILE name"), u"C:\\b.fax");
    // One section, one key, the names as first written.
    EXPECT_EQ(ReadText(qvplat::WinIniPath()), "[Quorvan,FAX:]\r\nGroupfile name=C:\\b.fax\r\n");
    EXPECT_EQ(qvplat::ProfileSection(u"quorvan,fax:"),
              (std::map<std::u16string, std::u16string>{{u"Groupfile name", u"C:\\b.fax"}}));
}

TEST_F(ProfileTest, NullValueDeletesTheKeyAndNullKeyTheSection) {
    WriteProfileStringW(u"A", u"k1", u"1");
    WriteProfileStringW(u"A", u"k2", u"2");
    WriteProfileStringW(u"B", u"k", u"3");
    EXPECT_TRUE(WriteProfileStringW(u"a", u"K1", nullptr));
    EXPECT_EQ(qvplat::ProfileSection(u"A"),
              (std::map<std::u16string, std::u16string>{{u"k2", u"2"}}));
    EXPECT_TRUE(WriteProfileStringW(u"b", nullptr, nullptr));
    EXPECT_TRUE(qvplat::ProfileSection(u"B").empty());
    // Deleting section B removes its header as well as its keys; deleting k1 leaves the header of
    // A.
    EXPECT_EQ(ReadText(qvplat::WinIniPath()), "[A]\r\nk2=2\r\n");
    // Deleting what is not there succeeds.
    EXPECT_TRUE(WriteProfileStringW(u"A", u"none", nullptr));
    EXPECT_TRUE(WriteProfileStringW(u"None", nullptr, nullptr));
}

TEST_F(ProfileTest, GetProfileStringReturnsDefaultsAndCutsToTheBuffer) {
    WriteProfileStringW(u"S", u"key", u"hello world");
    DWORD n = 0;
    EXPECT_EQ(Get(u"S", u"key", u"", 256, &n), u"hello world");
    EXPECT_EQ(n, 11u);
    EXPECT_EQ(Get(u"S", u"key", u"", 6, &n), u"hello");  // nSize - 1 characters
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(Get(u"S", u"missing", u"0", 10), u"0");
    EXPECT_EQ(Get(u"S", u"missing", u"dflt   ", 10), u"dflt");  // trailing blanks go
    // A null default is read as an empty string.
    EXPECT_EQ(Get(u"Nope", u"key", nullptr, 10), u"");
    WCHAR one[1] = {u'x'};
    EXPECT_EQ(GetProfileStringW(u"S", u"key", u"", one, 0), 0u);
}

TEST_F(ProfileTest, ValuesLoseBlanksAndMatchingQuotes) {
    // An ofstream does not create folders, and WriteText would not report the failure, so the
    // folder is made sure of first.
    std::filesystem::create_directories(std::filesystem::path(qvplat::WinIniPath()).parent_path());
    // Blanks go around section names, keys and values, but those inside matching quotes stay, so b
    // reads as "1 " with its blank. The value of d has an opening quote alone and keeps it. The
    // second [S] holds another a, which must stay hidden behind the first.
    WriteText(qvplat::WinIniPath(),
              "; comment\n[ S ]\n  a =  spaced  \nb=\"1 "
              "\"\nc='x'\nd=\"unbalanced\nnovalue\n[S]\na=second\n");
    EXPECT_EQ(Get(u"S", u"a"), u"spaced");
    EXPECT_EQ(Get(u"S", u"b"), u"1 ");
    EXPECT_EQ(Get(u"S", u"c"), u"x");
    EXPECT_EQ(Get(u"S", u"d"), u"\"unbalanced");
    // A line without "=" still counts as a key with an empty value, so the default is not used.
    EXPECT_EQ(Get(u"S", u"novalue", u"def"), u"");
    // The first of duplicate sections wins; a write changes that one and
    // keeps the comment.
    EXPECT_TRUE(WriteProfileStringW(u"S", u"a", u"new"));
    EXPECT_EQ(Get(u"S", u"a"), u"new");
    // rfind from position 0 tests for a prefix. The file was planted with bare LF, so the CR LF
    // after the comment shows that a write gives kept lines new line ends.
    EXPECT_EQ(ReadText(qvplat::WinIniPath()).rfind("; comment\r\n", 0), 0u);
}

TEST_F(ProfileTest, ListsSectionsAndKeysDoubleTerminated) {
    WriteProfileStringW(u"One", u"a", u"1");
    WriteProfileStringW(u"One", u"bb", u"2");
    WriteProfileStringW(u"Two", u"c", u"3");
    WCHAR buffer[32];
    DWORD n = GetProfileStringW(u"One", nullptr, u"", buffer, 32);
    // The count takes in the terminator after each name but not the final one: "a", 0, "bb", 0 is
    // 5, so n + 1 = 6 characters include the closing zero.
    EXPECT_EQ(std::u16string(buffer, n + 1), std::u16string(u"a\0bb\0\0", 6));
    n = GetProfileStringW(nullptr, nullptr, u"", buffer, 32);
    EXPECT_EQ(std::u16string(buffer, n + 1), std::u16string(u"One\0Two\0\0", 9));
    // Too small: cut, still two terminators, nSize - 2.
    n = GetProfileStringW(nullptr, nullptr, u"", buffer, 5);
    // Of 5 characters, two are kept for the terminators, which leaves room for the 3 of "One".
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(buffer[4], 0);
}

TEST_F(ProfileTest, GetProfileIntReadsLeadingDigits) {
    struct Case {
        const char16_t *value;  // nullptr: no key
        // An empty value gives the default 77, but text without digits gives 0. A minus sign wraps
        // into the unsigned result, so "-5" is 4294967291. "4294967297" is 2^32 + 1 and keeps its
        // low 32 bits, 1. Reading stops at the first character that does not fit, as in "15s" and
        // "0X10z".
        UINT result;
    } cases[] = {{nullptr, 77},  {u"", 77},        {u"90", 90},       {u"  12", 12},
                 {u"15s", 15},   {u"-5", 0u - 5u}, {u"+7", 7},        {u"0x1F", 31},
                 {u"0X10z", 16}, {u"abc", 0},      {u"4294967297", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(qvplat::U8(c.value ? c.value : u"(none)"));
        // In the first row the null value deletes the key, which leaves none to read; later rows
        // replace the same key.
        WriteProfileStringW(u"windows", u"TransmissionRetryTimeout", c.value);
        EXPECT_EQ(GetProfileIntW(u"windows", u"TransmissionRetryTimeout", 77), c.result);
    }
}

TEST_F(ProfileTest, PrivateFilesByWindowsPathKeepTheirEncoding) {
    std::u16string file = u"C:\\users\\Public\\Documents\\9-5-7.fax";
    EXPECT_TRUE(WritePrivateProfileStringW(u"Quorvan", u"TotalPages", u"3", file.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringW(u"Quorvan", u"Name", u"传真", file.c_str()));
    EXPECT_EQ(ReadText(qvplat::HostPath(file)), "[Quorvan]\r\nTotalPages=3\r\nName=传真\r\n");
    WCHAR buffer[16];
    // The length counts UTF-16 units, so the two characters give 2 however many bytes they take in
    // the file.
    EXPECT_EQ(GetPrivateProfileStringW(u"quorvan", u"name", u"", buffer, 16, file.c_str()), 2u);
    EXPECT_EQ(std::u16string(buffer), u"传真");

    // A UTF-16 file stays UTF-16.
    std::u16string wide = u"C:\\wide.ini";
    // The length is explicit because the text is full of zero bytes: 2 for the byte order mark and
    // 10 characters of 2 bytes each make 22. The rewritten file below has the same size, with only
    // "v" changed to "w".
    WriteText(qvplat::HostPath(wide),
              std::string("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0", 22));
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"", buffer, 16, wide.c_str()), 1u);
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"w", wide.c_str()));
    EXPECT_EQ(ReadText(qvplat::HostPath(wide)),
              std::string("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0w\0\r\0\n\0", 22));

    // A folder that does not exist is not made.
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", u"C:\\no\\such\\x.ini"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);

    // A name that is a folder reads as no file and refuses writing.
    std::u16string folder = u"C:\\users\\Public\\Documents\\CP000123.fax";
    std::filesystem::create_directories(qvplat::HostPath(folder));
    // The returned 4 is the length of the default "none"; reading reports no failure, whereas the
    // write below does.
    EXPECT_EQ(
        GetPrivateProfileStringW(u"Quorvan", u"TotalPages", u"none", buffer, 16, folder.c_str()),
        4u);
    EXPECT_EQ(std::u16string(buffer), u"none");
    EXPECT_FALSE(WritePrivateProfileStringW(u"Quorvan", u"TotalPages", u"1", folder.c_str()));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
}

TEST_F(ProfileTest, InjectedWriteFailures) {
    qvplat::Fail(qvplat::Call::ProfileWrite, 0, -1, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(WriteProfileStringW(u"S", u"k", u"v"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    qvplat::ClearFailures();
    EXPECT_TRUE(WriteProfileStringW(u"S", u"k", u"v"));
    // A null section is refused when a key is given, but the call with three nulls succeeds.
    EXPECT_FALSE(WriteProfileStringW(nullptr, u"k", u"v"));
    EXPECT_TRUE(WriteProfileStringW(nullptr, nullptr, nullptr));
}

TEST_F(ProfileTest, InjectedFailuresAfterSomeWritesAndFilesHeldOpen) {
    // The first two writes succeed, then all fail.
    qvplat::Fail(qvplat::Call::ProfileWrite, 2, -1, ERROR_WRITE_FAULT);
    EXPECT_TRUE(WriteProfileStringW(u"S", u"a", u"1"));
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"b", u"2", u"C:\\p.ini"));
    EXPECT_FALSE(WriteProfileStringW(u"S", u"c", u"3"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_WRITE_FAULT);
    EXPECT_FALSE(WriteProfileStringW(u"S", u"d", u"4"));
    qvplat::ClearFailures();

    // A file that another handle holds without sharing writing is left as it
    // is; one held with sharing is written.
    for (DWORD share : {DWORD(0), DWORD(FILE_SHARE_READ)}) {
        HANDLE h = CreateFileW(u"C:\\p.ini", GENERIC_READ, share, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"b", u"changed", u"C:\\p.ini"));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
        CloseHandle(h);
    }
    HANDLE h = CreateFileW(u"C:\\p.ini", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"b", u"changed", u"C:\\p.ini"));
    CloseHandle(h);
    // Indexing the returned map yields an empty string when the key is missing, so a lost key
    // fails the comparison instead of throwing.
    EXPECT_EQ(qvplat::ProfileSection(u"S", u"C:\\p.ini")[u"b"], u"changed");
}
