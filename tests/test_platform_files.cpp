// Files of the native Win32 surface: the path mapping, CreateFileW's
// dispositions, access and sharing, the file pointer, deletion, attributes
// and the failure controls.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "internal.h"
#include "monitor_fixture.h"

namespace fs = std::filesystem;

namespace {

// Drives the Win32 file calls against a root folder on the host and checks both sides of the
// surface. A test names a file by its Windows path. The fixture's helpers either send that path
// through CreateFileW and WriteFile, or map it with HostPath and look at the result with ordinary
// host streams, so the calls under test are not their own witness. Most expectations come in
// tables whose rows run in order, and some rows depend on the file or position left by the row
// before. GetLastError has to be read straight after the call it belongs to, before a close or
// another open can replace it.
class FilesTest : public PlatformTest {
protected:
    std::string Host(const std::u16string &path) { return qvplat::HostPath(path); }

    // Goes through the mapped host path rather than CreateFileW, so a fixture file does not depend
    // on the calls being tested. An existing file is replaced. The stream is a temporary that
    // closes at the end of the statement, so the bytes are written before the test goes on.
    void MakeFile(const std::u16string &path, const std::string &content) {
        std::ofstream(Host(path), std::ios::binary) << content;
    }
    // Reads the whole file in binary, so zero bytes and line ends come back as stored. A missing
    // file gives an empty string as well, which is why tests that must tell the two apart also
    // call Exists.
    std::string Content(const std::u16string &path) {
        std::ifstream in(Host(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::u16string &path) { return fs::exists(Host(path)); }

    HANDLE Open(const std::u16string &path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags = FILE_ATTRIBUTE_NORMAL) {
        return CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
    }
    // The count starts as 0xDEAD, so a caller that expects 0 after a failed or empty write proves
    // that WriteFile stored the 0 itself. Without that start value an untouched count could pass
    // for a correct one.
    BOOL Write(HANDLE h, const std::string &s, DWORD *pcb = nullptr) {
        DWORD cb = 0xDEAD;
        BOOL ok = WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &cb, nullptr);
        if (pcb) *pcb = cb;
        return ok;
    }
};

const DWORD kRW = GENERIC_READ | GENERIC_WRITE;
const DWORD kShareRW = FILE_SHARE_READ | FILE_SHARE_WRITE;
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

TEST_F(FilesTest, WindowsPathsMapIntoTheRoot) {
    struct Case {
        std::u16string windows;
        std::string host;  // below the root; "" when the name cannot map
    };
    // Covers separators, drives, dot names and refusals. For example, "C:\a\..\b" drops "a" when
    // it meets "..", giving /drive_c/b, while "C:\..\..\x" has nothing left to drop and stays at
    // /drive_c/x. A path without a drive, such as "\x", falls to drive C. Trailing dots and blanks
    // of the last name are cut, so "b. ." becomes "b".
    const Case cases[] = {
        {u"C:\\a\\b.tif", "/drive_c/a/b.tif"},
        {u"c:\\A\\b", "/drive_c/A/b"},  // drive letters in any case, names as written
        {u"D:/x/y", "/drive_d/x/y"},
        {u"\\x", "/drive_c/x"},
        {u"C:\\a\\\\b\\", "/drive_c/a/b"},
        {u"C:\\a\\..\\b", "/drive_c/b"},
        {u"C:\\..\\..\\x", "/drive_c/x"},  // never above the drive
        {u"C:\\a\\.\\b. .", "/drive_c/a/b"},
        {u"\\\\?\\C:\\a", "/drive_c/a"},
        {u"C:\\a<b", ""},
        {u"C:\\a\\b?", ""},
        {u"C:\\a:b", ""},
        {u"\\\\server\\share\\f", ""},
        {u"\\\\.\\COM1", ""},
        {u"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qvplat::U8(c.windows));
        // An empty host field means that HostPath must return an empty string, not the bare root.
        // Adding the root to it without this test would expect a refused name to map to the root
        // folder.
        EXPECT_EQ(Host(c.windows), c.host.empty() ? "" : qvplat::Root() + c.host);
    }
    EXPECT_EQ(Host(u"rel\\f.txt"), "./rel/f.txt");  // relative to the current folder
    // Both sides are made canonical because one folder can be spelled in several ways, for
    // instance through a symbolic link, and a plain string comparison would then fail.
    EXPECT_EQ(fs::canonical(qvplat::Root()), fs::canonical(root));
    // A new root holds the folders the monitor expects of a prefix.
    EXPECT_TRUE(fs::is_directory(Host(u"C:\\windows")));
    EXPECT_TRUE(fs::is_directory(Host(u"C:\\users\\Public\\Documents")));
}

TEST_F(FilesTest, Dispositions) {
    struct Case {
        DWORD disposition;
        bool bExisting;
        bool bOpens;
        DWORD dwError;
        const char *content;  // afterwards; nullptr: no file
    };
    // ERROR_ALREADY_EXISTS appears on rows that open: CREATE_ALWAYS and OPEN_ALWAYS succeed on an
    // existing file and use the last error to say that it was there. CREATE_NEW on the same file
    // fails with ERROR_FILE_EXISTS instead. The content column separates emptying "abc" from
    // keeping it.
    const Case cases[] = {
        {CREATE_NEW, false, true, 0, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "abc"},
        {CREATE_ALWAYS, false, true, 0, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, 0, "abc"},
        {OPEN_ALWAYS, false, true, 0, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "abc"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, 0, ""},
    };
    const std::u16string path = u"C:\\d.bin";
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "disposition " << c.disposition << " existing " << c.bExisting);
        std::error_code ec;
        // The row before may have left a file, so it is removed to let bExisting alone decide the
        // starting state. The error_code overload keeps a failed removal from throwing.
        fs::remove(Host(path), ec);
        if (c.bExisting) MakeFile(path, "abc");
        // A value that no row expects. Rows with dwError 0 therefore pass only if a successful
        // open really sets the last error to 0 rather than leaving it alone.
        SetLastError(4242);
        HANDLE h = Open(path, kRW, 0, c.disposition);
        EXPECT_EQ(GetLastError(), c.dwError);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.bOpens);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        EXPECT_EQ(Exists(path), c.content != nullptr);
        if (c.content) {
            EXPECT_EQ(Content(path), c.content);
        }
    }
}

TEST_F(FilesTest, OpenFailures) {
    MakeFile(u"C:\\ro.txt", "x");
    chmod(Host(u"C:\\ro.txt").c_str(), 0444);
    struct Case {
        const char16_t *path;
        DWORD access;
        DWORD disposition;
        DWORD dwError;
    };
    // A missing folder gives ERROR_PATH_NOT_FOUND whatever the disposition, unlike a missing file
    // in an existing folder. CREATE_ALWAYS on the read-only file is refused even with
    // GENERIC_READ, since it would empty the file. TRUNCATE_EXISTING without GENERIC_WRITE is a
    // bad parameter, and that is reported ahead of the file being read-only. Dispositions 0 and 6
    // lie just outside the defined values 1 to 5.
    const Case cases[] = {
        {u"C:\\missing\\f", kRW, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {u"C:\\missing\\f", kRW, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {u"C:\\missing\\f", kRW, CREATE_NEW, ERROR_PATH_NOT_FOUND},
        {u"C:\\windows", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {u"C:\\windows", kRW, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {u"C:\\ro.txt", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {u"C:\\ro.txt", GENERIC_READ, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {u"C:\\bad|name", kRW, CREATE_ALWAYS, ERROR_INVALID_NAME},
        {u"C:\\f", kRW, 0, ERROR_INVALID_PARAMETER},
        {u"C:\\f", kRW, 6, ERROR_INVALID_PARAMETER},
        {u"C:\\ro.txt", GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << qvplat::U8(c.path) << " disposition " << c.disposition);
        EXPECT_EQ(Open(c.path, c.access, kShareRW, c.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.dwError);
    }
    EXPECT_EQ(CreateFileW(nullptr, kRW, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // The read-only file still opens for reading, unchanged.
    HANDLE h = Open(u"C:\\ro.txt", GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(Content(u"C:\\ro.txt"), "x");
    // The refused opens must not leave a handle counted, and the one that succeeded has been
    // closed.
    EXPECT_EQ(qvplat::OpenHandles(), 0);
}

TEST_F(FilesTest, ReadWriteAndAccessChecks) {
    HANDLE h = Open(u"C:\\rw.bin", kRW, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD cb = 0;
    EXPECT_TRUE(Write(h, "hello world", &cb));
    EXPECT_EQ(cb, 11u);
    EXPECT_TRUE(Write(h, "", &cb));
    EXPECT_EQ(cb, 0u);
    // The writes left the pointer at 11. Offset 6 is the "w" of "hello world", so the read below
    // asks for 16 bytes and gets the remaining 5; a short read still returns TRUE.
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buf[16] = {};
    EXPECT_TRUE(ReadFile(h, buf, sizeof(buf), &cb, nullptr));
    EXPECT_EQ(std::string(buf, cb), "world");
    EXPECT_TRUE(ReadFile(h, buf, sizeof(buf), &cb, nullptr));  // at the end: TRUE, 0 bytes
    EXPECT_EQ(cb, 0u);
    EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
    // The file is cut at the current pointer, so the seek to 5 just before it decides that "hello"
    // remains.
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(Content(u"C:\\rw.bin"), "hello");

    HANDLE hRead = Open(u"C:\\rw.bin", GENERIC_READ, kShareRW, OPEN_EXISTING);
    EXPECT_FALSE(Write(hRead, "x", &cb));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(cb, 0u);
    EXPECT_FALSE(SetEndOfFile(hRead));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // hRead is still open here. The two handles can exist together because both were opened with
    // read and write sharing; with less sharing this open would fail before the access check could
    // be tested.
    HANDLE hWrite = Open(u"C:\\rw.bin", GENERIC_WRITE, kShareRW, OPEN_EXISTING);
    EXPECT_FALSE(ReadFile(hWrite, buf, 1, &cb, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(hRead);
    CloseHandle(hWrite);
    EXPECT_EQ(Content(u"C:\\rw.bin"), "hello");

    EXPECT_FALSE(Write(INVALID_HANDLE_VALUE, "x", &cb));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // The handles opened after h was closed are closed by now too, so h cannot name a live file
    // even if its value had been handed out again.
    EXPECT_FALSE(Write(h, "x", &cb));  // closed
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(FilesTest, Sharing) {
    struct Case {
        DWORD access1, share1, access2, share2;
        bool bSecondOpens;
    };
    // Sharing is checked in both directions: the second open's access against what the first
    // shares, and the first's access against what the second shares. In the third row the second
    // open asks only to read, which the first allows, but it does not share writing while the
    // first handle writes, so it is refused. The fourth row adds FILE_SHARE_WRITE to the second
    // open and succeeds.
    const Case cases[] = {
        {kRW, kShareRW, kRW, kShareRW, true},
        {kRW, 0, GENERIC_READ, kShareRW, false},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, kShareRW, true},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, kShareRW, false},
        {0, 0, kRW, kShareRW, true},  // a handle without access blocks nobody
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.access1 << " " << c.share1 << " / "
                                        << c.access2 << " " << c.share2);
        // OPEN_ALWAYS creates the file on the first row and reuses it afterwards. Both handles are
        // closed before the next row, since a leftover one would take part in that row's sharing
        // check.
        HANDLE h1 = Open(u"C:\\s.bin", c.access1, c.share1, OPEN_ALWAYS);
        ASSERT_NE(h1, INVALID_HANDLE_VALUE);
        HANDLE h2 = Open(u"C:\\s.bin", c.access2, c.share2, OPEN_EXISTING);
        EXPECT_EQ(h2 != INVALID_HANDLE_VALUE, c.bSecondOpens);
        if (h2 == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        } else {
            CloseHandle(h2);
        }
        CloseHandle(h1);
    }
    // Once the first handle is gone the file opens again.
    HANDLE h1 = Open(u"C:\\s.bin", kRW, 0, OPEN_EXISTING);
    EXPECT_NE(h1, INVALID_HANDLE_VALUE);
    CloseHandle(h1);
}

TEST_F(FilesTest, DeletingFiles) {
    EXPECT_FALSE(DeleteFileW(u"C:\\none"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(DeleteFileW(u"C:\\missing\\none"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(DeleteFileW(u"C:\\windows"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    MakeFile(u"C:\\a", "1");
    EXPECT_TRUE(DeleteFileW(u"C:\\a"));
    EXPECT_FALSE(Exists(u"C:\\a"));

    // Open without FILE_SHARE_DELETE: refused while it is open.
    HANDLE h = Open(u"C:\\b", kRW, kShareRW, CREATE_ALWAYS);
    EXPECT_FALSE(DeleteFileW(u"C:\\b"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    CloseHandle(h);
    EXPECT_TRUE(Exists(u"C:\\b"));

    // Open with it: the name goes with the last handle.
    h = Open(u"C:\\b", kRW, kShareAll, OPEN_EXISTING);
    // The deletion is accepted but only marked: the name is still there until the CloseHandle
    // below, when the last handle goes.
    EXPECT_TRUE(DeleteFileW(u"C:\\b"));
    EXPECT_TRUE(Exists(u"C:\\b"));
    CloseHandle(h);
    EXPECT_FALSE(Exists(u"C:\\b"));

    // FILE_FLAG_DELETE_ON_CLOSE, with a second handle that shares deletion.
    h = Open(u"C:\\c", kRW, kShareAll, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // With a delete-on-close handle open, a later open has to share deletion. kShareRW lacks
    // FILE_SHARE_DELETE and is refused; kShareAll below is accepted.
    EXPECT_EQ(Open(u"C:\\c", GENERIC_READ, kShareRW, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    HANDLE h2 = Open(u"C:\\c", GENERIC_READ, kShareAll, OPEN_EXISTING);
    ASSERT_NE(h2, INVALID_HANDLE_VALUE);
    // Closing the handle that carried the flag does not remove the file yet, because h2 still
    // holds it. The name goes when h2 is closed.
    CloseHandle(h);
    EXPECT_TRUE(Exists(u"C:\\c"));
    CloseHandle(h2);
    EXPECT_FALSE(Exists(u"C:\\c"));
}

TEST_F(FilesTest, Attributes) {
    MakeFile(u"C:\\f", "1");
    MakeFile(u"C:\\ro", "1");
    // Mode 0444 has no write bit, and the surface reports that as FILE_ATTRIBUTE_READONLY.
    chmod(Host(u"C:\\ro").c_str(), 0444);
    EXPECT_EQ(GetFileAttributesW(u"C:\\f"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesW(u"C:\\ro"),
              DWORD(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(u"C:\\windows"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(u"C:\\none"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(u"C:\\missing\\none"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    // On a POSIX host, unlinking depends on the folder's permissions and not the file's, so this
    // refusal has to come from the surface's own read-only check.
    EXPECT_FALSE(DeleteFileW(u"C:\\ro"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(FilesTest, FilePointer) {
    HANDLE h = Open(u"C:\\p.bin", kRW, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Write(h, "0123456789"));
    struct Case {
        LONG distance;
        bool bHigh;
        LONG high;
        DWORD method;
        DWORD result;
        LONG highAfter;
        DWORD dwError;  // checked on failure only
    };
    // The rows share one handle, so their order matters. The pointer goes from 3 to 7 to 5, then
    // to the end at 10, and failed rows leave it alone. With a high word the distance is 64 bits
    // wide: LONG(0x80000000) with high 0 means 2147483648, not a negative number. High 1 with low
    // 0 then gives 4 GB, and moving by -1 (both words -1) gives low word 0xFFFFFFFF with high word
    // 0.
    const Case cases[] = {
        {3, false, 0, FILE_BEGIN, 3, 0, 0},
        {4, false, 0, FILE_CURRENT, 7, 0, 0},
        {-2, false, 0, FILE_CURRENT, 5, 0, 0},
        {0, false, 0, FILE_END, 10, 0, 0},
        {-10, false, 0, FILE_END, 0, 0, 0},
        {-11, false, 0, FILE_END, INVALID_SET_FILE_POINTER, 0, ERROR_NEGATIVE_SEEK},
        {-1, false, 0, FILE_BEGIN, INVALID_SET_FILE_POINTER, 0, ERROR_NEGATIVE_SEEK},
        {20, false, 0, FILE_BEGIN, 20, 0, 0},  // past the end is allowed
        {LONG(0x80000000), true, 0, FILE_BEGIN, 0x80000000u, 0, 0},
        {0, true, 1, FILE_BEGIN, 0, 1, 0},
        {-1, true, -1, FILE_CURRENT, 0xFFFFFFFFu, 0, 0},  // 4 GB - 1, told apart by error 0
        {0, false, 0, 7, INVALID_SET_FILE_POINTER, 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.distance << " high " << c.high << " method " << c.method);
        // A copy, because the call takes the high half of the distance from it and writes the high
        // half of the new position back.
        LONG high = c.high;
        SetLastError(4242);
        DWORD result = SetFilePointer(h, c.distance, c.bHigh ? &high : nullptr, c.method);
        EXPECT_EQ(result, c.result);
        if (c.bHigh) {
            EXPECT_EQ(high, c.highAfter);
        }
        if (c.dwError) {
            EXPECT_EQ(GetLastError(), c.dwError);
        }
        // 0xFFFFFFFF is both the failure value and a valid low word. For the row that lands on 4
        // GB - 1, only the last error tells them apart, so a successful seek must replace the 4242
        // with 0.
        if (result == INVALID_SET_FILE_POINTER && !c.dwError) {
            EXPECT_EQ(GetLastError(), 0u);
        }
    }
    // A failed seek leaves the position where it was: 4 GB - 1.
    LONG high = 0;
    // Moving by 0 from FILE_CURRENT reads the position without changing it. The high word is
    // passed so that the complete 64-bit value can be checked.
    EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_CURRENT), 0xFFFFFFFFu);
    EXPECT_EQ(high, 0);
    // Writing past the end fills the gap with zeros.
    EXPECT_EQ(SetFilePointer(h, 12, nullptr, FILE_BEGIN), 12u);
    ASSERT_TRUE(Write(h, "x"));
    CloseHandle(h);
    // Ten digits, two zero bytes for offsets 10 and 11, and the "x" at 12 make 13 bytes. The
    // length is given because the literal would otherwise end at its first zero. The seeks far
    // past the end did not lengthen the file.
    EXPECT_EQ(Content(u"C:\\p.bin"), std::string("0123456789\0\0x", 13));
}

TEST_F(FilesTest, InjectedFailuresAndCounters) {
    HANDLE h = Open(u"C:\\i.bin", kRW, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(qvplat::WriteCalls(), 0);
    // Lets two calls pass, fails one, then lets calls pass again: "a" and "b" are written, "c"
    // fails, "d" is written.
    qvplat::Fail(qvplat::Call::Write, 2, 1, ERROR_DISK_FULL);
    DWORD cb = 0;
    EXPECT_TRUE(Write(h, "a"));
    EXPECT_TRUE(Write(h, "b"));
    EXPECT_FALSE(Write(h, "c", &cb));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    EXPECT_EQ(cb, 0u);
    EXPECT_TRUE(Write(h, "d"));
    // The failed write is counted as well, so four attempts give 4 although three reached the
    // file.
    EXPECT_EQ(qvplat::WriteCalls(), 4);

    qvplat::Fail(qvplat::Call::Write, 0, -1);  // every write from now on
    EXPECT_FALSE(Write(h, "e"));
    EXPECT_FALSE(Write(h, "f"));
    qvplat::ClearFailures();
    EXPECT_TRUE(Write(h, "g"));

    // The pass count starts here: the first seek works and the second fails. The FILE_CURRENT
    // query after them goes through the same call, which makes SeekCalls 3.
    qvplat::Fail(qvplat::Call::Seek, 1, 1, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
    EXPECT_EQ(SetFilePointer(h, 1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 0u);  // unmoved
    EXPECT_EQ(qvplat::SeekCalls(), 3);
    CloseHandle(h);
    // "c", "e" and "f" are missing without gaps, so an injected failure neither stores bytes nor
    // moves the pointer.
    EXPECT_EQ(Content(u"C:\\i.bin"), "abdg");

    // Reset forgets failures and counts, and keeps the root and its files.
    qvplat::Fail(qvplat::Call::Write, 0, -1);
    std::string rootBefore = qvplat::Root();
    qvplat::Reset();
    EXPECT_EQ(qvplat::WriteCalls(), 0);
    EXPECT_EQ(qvplat::SeekCalls(), 0);
    EXPECT_EQ(qvplat::Root(), rootBefore);
    h = Open(u"C:\\i.bin", kRW, 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Write(h, "z"));
    CloseHandle(h);
    // The new handle starts at offset 0, so "z" replaces only the "a" of "abdg".
    EXPECT_EQ(Content(u"C:\\i.bin"), "zbdg");
}

TEST_F(FilesTest, DevicePathsAreNotFiles) {
    // "\\.\NAME" goes to the DOS device table; a name it does not know opens nothing.
    EXPECT_EQ(Open(u"\\\\.\\NOSUCHDEV", kRW, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_NE(GetLastError(), 0u);
    // Looks for the device name on drive C, to show that the failed open did not fall back to
    // making an ordinary file there.
    EXPECT_FALSE(fs::exists(root + "/drive_c/NOSUCHDEV"));
}
