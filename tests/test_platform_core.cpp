// The kernel basics and string functions of the native Win32 surface, where
// the monitor depends on their Windows behaviour.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "control.h"
#include "internal.h"
#include "win32.h"

namespace {

class PlatformCoreTest : public ::testing::Test {
protected:
    void SetUp() override { qvplat::Reset(); }
    void TearDown() override { qvplat::Reset(); }
};

template <class... Args>
std::u16string Format(const char16_t *fmt, Args... args) {
    WCHAR buffer[1024];
    int n = wsprintfW(buffer, fmt, args...);
    std::u16string out(buffer);
    EXPECT_EQ(static_cast<size_t>(n), out.size()) << "result is not the length written";
    return out;
}

}  // namespace

// ---------------------------------------------------------------- wsprintfW
TEST_F(PlatformCoreTest, WsprintfConversions) {
    EXPECT_EQ(Format(u"ErrCode:%d \n Line Number:%d\n", 5, 42), u"ErrCode:5 \n Line Number:42\n");
    EXPECT_EQ(Format(u"%d|%i|%d", -5, 17, 0), u"-5|17|0");
    EXPECT_EQ(Format(u"%d", DWORD(0x80070005)), u"-2147024891");
    EXPECT_EQ(Format(u"%u", DWORD(0xFFFFFFFF)), u"4294967295");
    EXPECT_EQ(Format(u"%x %X %#x %#X %#x", 255u, 255u, 255u, 255u, 0u), u"ff FF 0xff 0XFF 0");
    EXPECT_EQ(Format(u"%08x|%08X", 0x1234u, 0xBEEFu), u"00001234|0000BEEF");
    EXPECT_EQ(Format(u"[%5d][%-5d][%05d][%-05d]", 42, 42, -42, 42),
              u"[   42][42   ][-0042][42   ]");
    EXPECT_EQ(Format(u"%.3d|%5.3d", 7, 7), u"007|  007");
    EXPECT_EQ(Format(u"%c%c", u'A', u'\u4e2d'), u"A\u4e2d");
    EXPECT_EQ(Format(u"%s|%s|%5s|%-5s|%.2s", u"abc", static_cast<const WCHAR *>(nullptr), u"ab",
                     u"ab", u"abc"),
              u"abc|(null)|   ab|ab   |ab");
    EXPECT_EQ(Format(u"%S|%hs", "narrow", "caf\xC3\xA9"), u"narrow|caf\u00e9");
    EXPECT_EQ(Format(u"100%% %y"), u"100% y");
    // Size prefixes: l is 32 bits as a Windows long, h 16 bits, ll and I64 64 bits.
    EXPECT_EQ(Format(u"%ld %lu %lx", LONG(-70000), ULONG(70000), ULONG(0xABCDEF)),
              u"-70000 70000 abcdef");
    EXPECT_EQ(Format(u"%hd %hu", 70000, 70000), u"4464 4464");
    EXPECT_EQ(Format(u"%lld %I64u %llx", -5000000000LL, 5000000000ULL, 0x123456789ULL),
              u"-5000000000 5000000000 123456789");
    EXPECT_EQ(Format(u"%d%%", 50), u"50%");
}

TEST_F(PlatformCoreTest, WsprintfIntegerEdges) {
    EXPECT_EQ(Format(u"%d|%i|%5d|%012d", INT_MIN, INT_MIN, INT_MIN, INT_MIN),
              u"-2147483648|-2147483648|-2147483648|-02147483648");
    EXPECT_EQ(Format(u"%d|%d", INT_MAX, -1), u"2147483647|-1");
    // The monitor's WritePort trace: a hexadecimal field as wide as its zero padding, and wider.
    EXPECT_EQ(Format(u"WritePort(%08x, %08x, %d)", 0x89ABCDEFu, 0u, 4096),
              u"WritePort(89abcdef, 00000000, 4096)");
    EXPECT_EQ(Format(u"%08X|%08x|%-8x|%8X", 0xFu, 0x123456789ull, 0xABu, 0xABu),
              u"0000000F|23456789|ab      |      AB");
}

TEST_F(PlatformCoreTest, WsprintfStopsAt1024CharactersWithTheTerminator) {
    std::u16string longText(3000, u'x');
    std::vector<WCHAR> buffer(1100, u'#');
    int n = wsprintfW(buffer.data(), u"%s%d", longText.c_str(), 7);
    EXPECT_EQ(n, 1023);
    EXPECT_EQ(buffer[1023], 0);
    EXPECT_EQ(std::u16string(buffer.data()), std::u16string(1023, u'x'));
    for (size_t i = 1024; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], u'#') << i;

    std::u16string longFormat(2000, u'f');
    n = wsprintfW(buffer.data(), longFormat.c_str());
    EXPECT_EQ(n, 1023);
    EXPECT_EQ(buffer[1024], u'#');

    // A number that reaches the limit keeps its sign and leading digits.
    for (size_t before = 1016; before <= 1023; ++before) {
        std::u16string head(before, u'y');
        n = wsprintfW(buffer.data(), (head + u"%d|").c_str(), -12345);
        EXPECT_EQ(n, 1023);
        EXPECT_EQ(std::u16string(buffer.data()), (head + u"-12345|").substr(0, 1023)) << before;
        EXPECT_EQ(buffer[1024], u'#');
    }

    n = wsprintfW(buffer.data(), u"%-5000d|", 1);
    EXPECT_EQ(n, 1023);
    EXPECT_EQ(buffer[0], u'1');
    EXPECT_EQ(buffer[1022], u' ');
    EXPECT_EQ(buffer[1024], u'#');
}

// ---------------------------------------------------------------- lstr*W and friends
TEST_F(PlatformCoreTest, Compares) {
    EXPECT_EQ(lstrlenW(u"KZPORT"), 6);
    EXPECT_EQ(lstrlenW(nullptr), 0);

    EXPECT_EQ(lstrcmpW(u"KZPORT", u"KZPORT"), 0);
    EXPECT_NE(lstrcmpW(u"kzport", u"KZPORT"), 0);
    EXPECT_LT(lstrcmpW(u"KZPOR", u"KZPORT"), 0);
    EXPECT_GT(lstrcmpW(u"KZPORT1", u"KZPORT"), 0);
    EXPECT_LT(lstrcmpW(nullptr, u"A"), 0);
    EXPECT_GT(lstrcmpW(u"A", nullptr), 0);
    EXPECT_EQ(lstrcmpW(nullptr, nullptr), 0);

    struct Case {
        const char16_t *a, *b;
        int sign;
    } cases[] = {
        {u"kzport", u"KZPORT", 0},       {u"KzPoRt", u"kZpOrT", 0},
        {u"caf\u00e9", u"CAF\u00c9", 0}, {u"\u0161", u"\u0160", 0},
        {u"\u0434", u"\u0414", 0},       {u"\u00ff", u"\u0178", 0},
        {u"KZPOR", u"kzport", -1},       {u"kzport1", u"KZPORT", 1},
        {u"COM1:", u"com2:", -1},        {u"", u"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qvplat::U8(c.a) + " vs " + qvplat::U8(c.b));
        auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
        EXPECT_EQ(sign(lstrcmpiW(c.a, c.b)), c.sign);
        EXPECT_EQ(sign(_wcsicmp(c.a, c.b)), c.sign);
        EXPECT_EQ(sign(lstrcmpiW(c.b, c.a)), -c.sign);
    }

    // lstrcmpW and lstrcmpiW are collations: some code points weigh nothing.
    EXPECT_EQ(lstrcmpW(u"KZ\u00ADPORT", u"KZPORT"), 0);
    EXPECT_EQ(lstrcmpW(u"KZPORT\uFEFF", u"KZPORT"), 0);
    EXPECT_EQ(lstrcmpiW(u"\u200Bkz\u2060port", u"KZPORT"), 0);
    EXPECT_GT(lstrcmpW(u"KZ\u00ADPORTS", u"KZPORT"), 0);
    // CompareStringOrdinal compares unit by unit.
    EXPECT_EQ(CompareStringOrdinal(u"KZ\u00ADPORT", -1, u"KZPORT", -1, FALSE), CSTR_GREATER_THAN);
    EXPECT_EQ(CompareStringOrdinal(u"kzport", -1, u"KZPORT", -1, FALSE), CSTR_GREATER_THAN);
    EXPECT_EQ(CompareStringOrdinal(u"kzport", -1, u"KZPORT", -1, TRUE), CSTR_EQUAL);
    EXPECT_EQ(CompareStringOrdinal(u"KZPOR", -1, u"kzport", -1, TRUE), CSTR_LESS_THAN);
    EXPECT_EQ(CompareStringOrdinal(u"KZPORTX", 6, u"KZPORT", 6, FALSE), CSTR_EQUAL);
    EXPECT_EQ(CompareStringOrdinal(u"caf\u00e9", -1, u"CAF\u00c9", -1, TRUE), CSTR_EQUAL);

    EXPECT_EQ(_wcsnicmp(u"com3:", u"COM", 3), 0);
    EXPECT_NE(_wcsnicmp(u"CO", u"COM", 3), 0);
    EXPECT_EQ(_wcsnicmp(u"LPT1:", u"lpt9:", 3), 0);
    EXPECT_EQ(_wcsnicmp(u"abc", u"xyz", 0), 0);
}

TEST_F(PlatformCoreTest, Copies) {
    WCHAR buffer[16];
    EXPECT_EQ(lstrcpyW(buffer, u"KZPORT"), buffer);
    EXPECT_EQ(std::u16string(buffer), u"KZPORT");
    EXPECT_EQ(lstrcatW(buffer, u":"), buffer);
    EXPECT_EQ(std::u16string(buffer), u"KZPORT:");

    for (WCHAR &c : buffer) c = u'#';
    EXPECT_EQ(lstrcpynW(buffer, u"ABCDEFG", 4), buffer);
    EXPECT_EQ(std::u16string(buffer), u"ABC");
    EXPECT_EQ(buffer[4], u'#');
    lstrcpynW(buffer, u"AB", 10);
    EXPECT_EQ(std::u16string(buffer), u"AB");
    lstrcpynW(buffer, u"XYZ", 0);  // no room: nothing written
    EXPECT_EQ(std::u16string(buffer), u"AB");
}

// ---------------------------------------------------------------- code page conversion
TEST_F(PlatformCoreTest, MultiByteToWideCharUtf8) {
    const char *text = "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80";  // déjà € 😀
    const std::u16string expected = u"d\u00e9j\u00e0 \u20ac \U0001F600";

    // Size queries: -1 counts the terminator, an explicit length does not.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), int(expected.size() + 1));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 3, nullptr, 0), 2);

    WCHAR buffer[32];
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, buffer, 32);
    EXPECT_EQ(n, int(expected.size() + 1));
    EXPECT_EQ(std::u16string(buffer), expected);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, buffer, 32), 3);

    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, buffer, 5), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    for (auto call :
         {+[](WCHAR *b) { return MultiByteToWideChar(CP_UTF8, 0, nullptr, 3, b, 8); },
          +[](WCHAR *b) { return MultiByteToWideChar(CP_UTF8, 0, "abc", 0, b, 8); },
          +[](WCHAR *b) { return MultiByteToWideChar(CP_UTF8, 0, "abc", -2, b, 8); },
          +[](WCHAR *) { return MultiByteToWideChar(CP_UTF8, 0, "abc", 3, nullptr, 8); },
          +[](WCHAR *b) { return MultiByteToWideChar(CP_UTF8, 0, "abc", 3, b, -1); }}) {
        SetLastError(0);
        EXPECT_EQ(call(buffer), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }

    // Ill-formed input becomes U+FFFD.
    n = MultiByteToWideChar(CP_UTF8, 0,
                            "a\xFF"
                            "b\xC3",
                            4, buffer, 32);
    EXPECT_EQ(std::u16string(buffer, n), u"a\uFFFDb\uFFFD");
}

TEST_F(PlatformCoreTest, WideCharToMultiByteUtf8AndRoundTrips) {
    const std::u16string text = u"Quorvan \u7aef\u53e3 \U0001F600";
    char buffer[64];
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(n, int(qvplat::U8(text).size() + 1));
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer, 64, nullptr, nullptr), n);
    EXPECT_EQ(std::string(buffer), qvplat::U8(text));
    EXPECT_EQ(qvplat::U16(qvplat::U8(text)), text);

    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    EXPECT_EQ(qvplat::U8(static_cast<const WCHAR *>(nullptr)), "");
    EXPECT_EQ(qvplat::U8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // lone surrogate
}

// ---------------------------------------------------------------- heap blocks
TEST_F(PlatformCoreTest, GlobalAllocZeroFillsAndCounts) {
    auto *p = static_cast<unsigned char *>(GlobalAlloc(GPTR, 64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
    void *q = GlobalAlloc(GPTR, 0);
    EXPECT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(qvplat::AllocationCalls(), 2);
    EXPECT_EQ(qvplat::LiveAllocations(), 2);
    EXPECT_EQ(GlobalFree(p), nullptr);
    EXPECT_EQ(GlobalFree(q), nullptr);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    EXPECT_EQ(qvplat::LiveAllocations(), 0);

    SetLastError(0);
    EXPECT_EQ(GlobalAlloc(GPTR, SIZE_T(-1)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(qvplat::LiveAllocations(), 0);
}

TEST_F(PlatformCoreTest, InjectedAllocationFailures) {
    qvplat::Fail(qvplat::Call::Allocation, 1, 2);
    std::vector<void *> got;
    std::vector<DWORD> errors;
    for (int i = 0; i < 4; ++i) {
        SetLastError(0);
        got.push_back(GlobalAlloc(GPTR, 8));
        errors.push_back(GetLastError());
    }
    EXPECT_NE(got[0], nullptr);
    EXPECT_EQ(got[1], nullptr);
    EXPECT_EQ(got[2], nullptr);
    EXPECT_NE(got[3], nullptr);
    EXPECT_EQ(errors[1], DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(errors[2], DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(qvplat::AllocationCalls(), 4);
    EXPECT_EQ(qvplat::LiveAllocations(), 2);

    qvplat::Fail(qvplat::Call::Allocation, 0, -1);  // every one from now on
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GlobalAlloc(GPTR, 8), nullptr);
    qvplat::ClearFailures();
    void *p = GlobalAlloc(GPTR, 8);
    EXPECT_NE(p, nullptr);
    for (void *block : {got[0], got[3], p}) GlobalFree(block);
}

TEST_F(PlatformCoreTest, DoubleFreeStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            void *p = GlobalAlloc(GPTR, 8);
            GlobalFree(p);
            GlobalFree(p);
        },
        "not a live GlobalAlloc block");
}

TEST_F(PlatformCoreTest, ResetClearsFailuresTracesAndCounters) {
    void *p = GlobalAlloc(GPTR, 8);
    OutputDebugStringW(u"before");
    qvplat::Fail(qvplat::Call::Allocation, 0, -1);
    SetLastError(99);
    qvplat::Reset();
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_TRUE(qvplat::Traces().empty());
    EXPECT_EQ(qvplat::AllocationCalls(), 0);
    EXPECT_EQ(qvplat::LiveAllocations(), 0);
    void *q = GlobalAlloc(GPTR, 8);
    EXPECT_NE(q, nullptr);
    // A block from before the reset can still be freed; it is not counted.
    GlobalFree(p);
    EXPECT_EQ(qvplat::LiveAllocations(), 1);
    GlobalFree(q);
}

// ---------------------------------------------------------------- threads
TEST_F(PlatformCoreTest, LastErrorIsPerThread) {
    SetLastError(5);
    DWORD seen = 1, afterSet = 1;
    std::thread other([&] {
        seen = GetLastError();
        SetLastError(123);
        afterSet = GetLastError();
    });
    other.join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(afterSet, 123u);
    EXPECT_EQ(GetLastError(), 5u);
}

TEST_F(PlatformCoreTest, CriticalSectionExcludesAndNests) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);  // the owner may enter again
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);

    long counter = 0;  // plain: only the section protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                EnterCriticalSection(&cs);
                ++counter;
                LeaveCriticalSection(&cs);
            }
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(counter, 40000);
    DeleteCriticalSection(&cs);
}

TEST_F(PlatformCoreTest, InterlockedOperations) {
    volatile LONG value = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) InterlockedIncrement(&value);
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(value, 40000);
    EXPECT_EQ(InterlockedDecrement(&value), 39999);
    EXPECT_EQ(InterlockedCompareExchange(&value, 7, 1), 39999);  // no match: unchanged
    EXPECT_EQ(value, 39999);
    EXPECT_EQ(InterlockedCompareExchange(&value, 7, 39999), 39999);
    EXPECT_EQ(value, 7);
}

// Each text whole and in order, the empty one and a long one included.
TEST_F(PlatformCoreTest, TracesKeepEveryTextWholeAndInOrder) {
    std::vector<std::u16string> texts;
    for (size_t length = 0; length < 10; ++length)
        texts.push_back(std::u16string(length, u'a' + length));
    texts.push_back(std::u16string(5000, u'L'));
    for (const auto &text : texts) OutputDebugStringW(text.c_str());
    EXPECT_EQ(qvplat::Traces(), texts);
    EXPECT_TRUE(qvplat::HasTrace(u""));
    EXPECT_TRUE(qvplat::HasTrace(u"ddd"));
    EXPECT_FALSE(qvplat::HasTrace(u"dd"));
}

TEST_F(PlatformCoreTest, TracesFromManyThreadsAreAllKept) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i)
                OutputDebugStringW(
                    qvplat::U16("t" + std::to_string(t) + "-" + std::to_string(i)).c_str());
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(qvplat::Traces().size(), 2000u);
    EXPECT_TRUE(qvplat::HasTrace(u"t3-499"));
    EXPECT_FALSE(qvplat::HasTrace(u"t3-"));  // whole lines only
    qvplat::ClearTraces();
    EXPECT_TRUE(qvplat::Traces().empty());
}

// ---------------------------------------------------------------- handles
namespace {
struct TestObject : qvplat::detail::KernelObject {
    BOOL result = TRUE;
    int *closes;
    explicit TestObject(int *c) : closes(c) {}
    BOOL Close() override {
        ++*closes;
        if (!result) SetLastError(ERROR_WRITE_FAULT);
        return result;
    }
    const char *Kind() const override { return "test"; }
};
}  // namespace

TEST_F(PlatformCoreTest, HandleTable) {
    int closes = 0;
    auto object = std::make_shared<TestObject>(&closes);
    HANDLE h = qvplat::detail::NewHandle(object);
    EXPECT_NE(h, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(qvplat::OpenHandles(), 1);
    EXPECT_EQ(qvplat::detail::LookupHandle(h), object);
    EXPECT_EQ(qvplat::detail::LookupHandle(h, "test"), object);
    EXPECT_EQ(qvplat::detail::LookupHandle(h, "file"), nullptr);

    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(qvplat::OpenHandles(), 0);
    EXPECT_EQ(qvplat::detail::LookupHandle(h), nullptr);
    for (HANDLE bad : {h, HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(bad));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
    EXPECT_EQ(closes, 1);

    // A failing Close() is CloseHandle's result; the handle is gone either way.
    auto failing = std::make_shared<TestObject>(&closes);
    failing->result = FALSE;
    HANDLE h2 = qvplat::detail::NewHandle(failing);
    EXPECT_NE(h2, h);  // handles are not reused
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h2));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_WRITE_FAULT));
    EXPECT_EQ(qvplat::OpenHandles(), 0);

    // Reset closes what is left open.
    qvplat::detail::NewHandle(std::make_shared<TestObject>(&closes));
    qvplat::Reset();
    EXPECT_EQ(closes, 3);
    EXPECT_EQ(qvplat::OpenHandles(), 0);
}

// ---------------------------------------------------------------- thread local storage
TEST_F(PlatformCoreTest, TlsSlotsHoldAValuePerThread) {
    long cUsed = qvplat::TlsSlotsInUse();
    DWORD dwSlot = TlsAlloc();
    ASSERT_NE(dwSlot, TLS_OUT_OF_INDEXES);
    EXPECT_EQ(qvplat::TlsSlotsInUse(), cUsed + 1);
    int a = 0, b = 0;
    SetLastError(77);
    EXPECT_EQ(TlsGetValue(dwSlot), nullptr);
    EXPECT_EQ(GetLastError(), 0u) << "a successful TlsGetValue clears the last error";
    EXPECT_TRUE(TlsSetValue(dwSlot, &a));
    std::thread([&] {
        EXPECT_EQ(TlsGetValue(dwSlot), nullptr);
        EXPECT_TRUE(TlsSetValue(dwSlot, &b));
        EXPECT_EQ(TlsGetValue(dwSlot), &b);
    }).join();
    EXPECT_EQ(TlsGetValue(dwSlot), &a);

    // A slot freed and taken again starts empty on every thread.
    EXPECT_TRUE(TlsFree(dwSlot));
    EXPECT_FALSE(TlsFree(dwSlot));
    EXPECT_EQ(TlsGetValue(dwSlot), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(TlsSetValue(dwSlot, &a));
    DWORD dwAgain = TlsAlloc();
    ASSERT_EQ(dwAgain, dwSlot) << "the lowest free slot";
    EXPECT_EQ(TlsGetValue(dwAgain), nullptr);
    EXPECT_TRUE(TlsFree(dwAgain));
    EXPECT_EQ(qvplat::TlsSlotsInUse(), cUsed);

    // They run out.
    std::vector<DWORD> slots;
    for (DWORD d; (d = TlsAlloc()) != TLS_OUT_OF_INDEXES;) slots.push_back(d);
    EXPECT_EQ(slots.size() + static_cast<size_t>(cUsed), 1088u);
    for (DWORD d : slots) TlsFree(d);
    EXPECT_EQ(qvplat::TlsSlotsInUse(), cUsed);
}

// ---------------------------------------------------------------- vectored exception handlers
namespace {
void *jumpBuffer[5];
EXCEPTION_RECORD seenRecord;
std::atomic<int> handlerCalls{0};

LONG JumpOut(PEXCEPTION_POINTERS pInfo) {
    ++handlerCalls;
    seenRecord = *pInfo->ExceptionRecord;
    __builtin_longjmp(jumpBuffer, 1);
}

LONG Decline(PEXCEPTION_POINTERS) {
    ++handlerCalls;
    return EXCEPTION_CONTINUE_SEARCH;
}

// An address that nothing maps, hidden from the optimiser.
volatile uintptr_t badAddress = 16;
__attribute__((noinline)) int ReadThrough(uintptr_t address) {
    return *reinterpret_cast<volatile int *>(address);
}
}  // namespace

TEST_F(PlatformCoreTest, AccessViolationReachesTheHandlersInOrder) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps treating the thread as inside the signal handler
    // after a long jump out of it, and the next fault kills the process.
    GTEST_SKIP() << "leaving a signal handler by a long jump is not supported under TSan";
#endif
    PVOID hJump = AddVectoredExceptionHandler(0, JumpOut);
    PVOID hDecline = AddVectoredExceptionHandler(1, Decline);  // called first
    ASSERT_NE(hJump, nullptr);
    ASSERT_NE(hDecline, nullptr);
    handlerCalls = 0;
    volatile bool faulted = false;
    for (volatile int round = 0; round < 2; ++round) {  // a second fault after the jump works too
        if (__builtin_setjmp(jumpBuffer) == 0) {
            ReadThrough(badAddress);
        } else {
            faulted = true;
        }
    }
    EXPECT_TRUE(faulted);
    EXPECT_EQ(handlerCalls, 4);
    EXPECT_EQ(seenRecord.ExceptionCode, EXCEPTION_ACCESS_VIOLATION);
    EXPECT_EQ(seenRecord.NumberParameters, 2u);
    EXPECT_EQ(seenRecord.ExceptionInformation[1], ULONG_PTR(16));
    EXPECT_EQ(RemoveVectoredExceptionHandler(hDecline), 1u);
    EXPECT_EQ(RemoveVectoredExceptionHandler(hJump), 1u);
    EXPECT_EQ(RemoveVectoredExceptionHandler(hJump), 0u);
}

#if defined(__x86_64__) || defined(__i386__)
namespace {
void *resumeBuffer[5];
ULONG_PTR seenIp = 0;
ULONG_PTR seenSp = 0;

__attribute__((noreturn, noinline)) void ResumeHere() { __builtin_longjmp(resumeBuffer, 1); }

// Resumes the thread in ResumeHere, on a stack below the faulting one.
LONG ContinueElsewhere(PEXCEPTION_POINTERS pInfo) {
    ++handlerCalls;
    seenRecord = *pInfo->ExceptionRecord;
    PCONTEXT pContext = pInfo->ContextRecord;
#if defined(__x86_64__)
    seenIp = pContext->Rip;
    seenSp = pContext->Rsp;
    pContext->Rsp = ((pContext->Rsp - 256) & ~ULONG_PTR(15)) - 8;
    pContext->Rip = reinterpret_cast<ULONG_PTR>(&ResumeHere);
#else
    seenIp = pContext->Eip;
    seenSp = pContext->Esp;
    pContext->Esp = ((pContext->Esp - 256) & ~ULONG_PTR(15)) - 4;
    pContext->Eip = reinterpret_cast<ULONG_PTR>(&ResumeHere);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

// A handler that jumps out of the dispatch and one that is removed from inside
// a dispatch that is still going on.
PVOID hRemovedInside = nullptr;
LONG RemoveSelfThenJump(PEXCEPTION_POINTERS pInfo) {
    ++handlerCalls;
    seenRecord = *pInfo->ExceptionRecord;
    RemoveVectoredExceptionHandler(hRemovedInside);
    __builtin_longjmp(jumpBuffer, 1);
}
}  // namespace

// The handlers see the thread's registers at the fault; a handler that
// returns EXCEPTION_CONTINUE_EXECUTION resumes it with the registers it set.
TEST_F(PlatformCoreTest, ContinueExecutionResumesWithTheHandlersContext) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer owns the fault signals";
#endif
    PVOID h = AddVectoredExceptionHandler(1, ContinueElsewhere);
    ASSERT_NE(h, nullptr);
    handlerCalls = 0;
    volatile int local = 0;
    volatile bool resumed = false;
    if (__builtin_setjmp(resumeBuffer) == 0) {
        local = ReadThrough(badAddress);
    } else {
        resumed = true;
    }
    EXPECT_TRUE(resumed);
    EXPECT_EQ(local, 0);
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(seenIp, reinterpret_cast<ULONG_PTR>(seenRecord.ExceptionAddress));
    // The stack pointer at the fault lies below this frame, not far.
    ULONG_PTR here = reinterpret_cast<ULONG_PTR>(&local);
    EXPECT_LT(seenSp, here);
    EXPECT_GT(seenSp, here - 65536);
    // The dispatch ended, so the handler goes at once.
    EXPECT_EQ(RemoveVectoredExceptionHandler(h), 1u);
    EXPECT_EQ(qvplat::VectoredHandlers(), 0);
}

// A handler that leaves a dispatch by a jump stays inside it for good: its
// removal only marks it, and it is called by every later fault.
TEST_F(PlatformCoreTest, AHandlerLeftByAJumpCannotBeRemoved) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "leaving a signal handler by a long jump is not supported under TSan";
#endif
    hRemovedInside = AddVectoredExceptionHandler(1, RemoveSelfThenJump);
    ASSERT_NE(hRemovedInside, nullptr);
    handlerCalls = 0;
    for (volatile int round = 0; round < 3; ++round) {
        if (__builtin_setjmp(jumpBuffer) == 0) ReadThrough(badAddress);
    }
    EXPECT_EQ(handlerCalls, 3);
    EXPECT_EQ(qvplat::VectoredHandlers(), 1);
    EXPECT_EQ(RemoveVectoredExceptionHandler(hRemovedInside), 0u);
}
#endif

TEST_F(PlatformCoreTest, UnhandledFaultStillCrashes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            AddVectoredExceptionHandler(1, Decline);
            ReadThrough(badAddress);
        },
        "");
}
