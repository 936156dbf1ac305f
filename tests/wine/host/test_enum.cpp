// Enumeration of the port at levels 1 and 2 with the library's real string
// table, on this target's structure sizes (18 and 84 bytes on i686).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host_support.h"

using namespace qvhost;

namespace {

// Both texts are arrays, not pointers, so that sizeof gives their bytes with the terminating null.
const wchar_t kDescription[] = L"Quorvan 端口";           // text 500
const wchar_t kMonitorName[] = QV_WIDE(QV_MONITOR_NAME);  // text 507

DWORD Level1Size() { return sizeof(PORT_INFO_1W) + sizeof(L"KZPORT"); }
// The structure and its three strings, terminators included: on i686 20 + 14 + 28 + 22 = 84 bytes.
DWORD Level2Size() {
    return sizeof(PORT_INFO_2W) + sizeof(L"KZPORT") + sizeof(kMonitorName) + sizeof(kDescription);
}

struct EnumResult {
    BOOL bOk;
    DWORD dwError, cbNeeded, cReturned;
};

// Makes one pfnEnumPorts call and keeps the result, the last error and both counts together; an
// empty buf asks with a null pointer and size 0.
EnumResult Enumerate(MonitorSession &s, DWORD level, std::vector<BYTE> &buf) {
    EnumResult r{};
    // Marks that tell a count the call left alone from one it set to 0.
    r.cbNeeded = 0xDEADBEEF;
    r.cReturned = 0xDEADBEEF;
    SetLastError(0);
    r.bOk = s.table->pfnEnumPorts(s.hMonitor, nullptr, level, buf.empty() ? nullptr : buf.data(),
                                  static_cast<DWORD>(buf.size()), &r.cbNeeded, &r.cReturned);
    // Read straight after the call, before another API call can change it.
    r.dwError = GetLastError();
    return r;
}

}  // namespace

// Pins the size helpers to plain numbers, since the other cases measure the library against them.
TEST(Enum, TheFiguresOfThisTarget) {
    if (sizeof(void *) == 4) {
        EXPECT_EQ(Level1Size(), 18u);
        EXPECT_EQ(Level2Size(), 84u);
    } else {
        EXPECT_EQ(Level1Size(), 8u + 14u);
        EXPECT_EQ(Level2Size(), 32u + 64u);
    }
}

// A buffer one byte short is refused with the size needed and left alone;
// the exact size is filled to its last byte.
TEST(Enum, Level1ExactAndOneByteShort) {
    MonitorSession s;
    ASSERT_NE(s.table, nullptr);
    std::vector<BYTE> buf(Level1Size() - 1, 0xCD);
    EnumResult r = Enumerate(s, 1, buf);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.dwError, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(r.cbNeeded, Level1Size());
    EXPECT_EQ(r.cReturned, 0xDEADBEEFu) << "entries returned is not written";
    // The fill pattern would show even a single byte written into the short buffer.
    EXPECT_EQ(buf, std::vector<BYTE>(Level1Size() - 1, 0xCD));

    buf.assign(Level1Size(), 0xCD);
    r = Enumerate(s, 1, buf);
    // Must stop the test on failure: pName would still hold fill bytes and not be a pointer to
    // read.
    ASSERT_TRUE(r.bOk) << r.dwError;
    EXPECT_EQ(r.cReturned, 1u);
    EXPECT_EQ(r.cbNeeded, Level1Size());
    auto *pInfo = reinterpret_cast<PORT_INFO_1W *>(buf.data());
    EXPECT_STREQ(pInfo->pName, L"KZPORT");
    // On i686 the name starts at 18 - 14 = 4, directly behind the structure.
    EXPECT_EQ(reinterpret_cast<BYTE *>(pInfo->pName), buf.data() + buf.size() - sizeof(L"KZPORT"));
}

TEST(Enum, Level2WithTheChineseTexts) {
    MonitorSession s;
    ASSERT_NE(s.table, nullptr);
    std::vector<BYTE> buf;
    EnumResult r = Enumerate(s, 2, buf);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.dwError, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(r.cbNeeded, Level2Size());

    buf.assign(Level2Size() - 1, 0xCD);
    r = Enumerate(s, 2, buf);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.dwError, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(r.cbNeeded, Level2Size());
    EXPECT_EQ(buf, std::vector<BYTE>(Level2Size() - 1, 0xCD));

    buf.assign(Level2Size(), 0xCD);
    r = Enumerate(s, 2, buf);
    ASSERT_TRUE(r.bOk) << r.dwError;
    EXPECT_EQ(r.cReturned, 1u);
    auto *pInfo = reinterpret_cast<PORT_INFO_2W *>(buf.data());
    EXPECT_STREQ(pInfo->pPortName, L"KZPORT");
    EXPECT_STREQ(pInfo->pMonitorName, kMonitorName);
    EXPECT_STREQ(pInfo->pDescription, kDescription);
    EXPECT_EQ(pInfo->fPortType, static_cast<DWORD>(PORT_TYPE_WRITE));
    // The buffer was filled with 0xCD, so a zero here was written by the call.
    EXPECT_EQ(pInfo->Reserved, 0u);
    // The name at the very end, text 507 below it, text 500 below that.
    BYTE *pEnd = buf.data() + buf.size();
    // On i686 the name starts at 70, the monitor name at 42 and the description at 20, where the
    // structure ends, so no gap is left.
    EXPECT_EQ(reinterpret_cast<BYTE *>(pInfo->pPortName), pEnd - sizeof(L"KZPORT"));
    EXPECT_EQ(reinterpret_cast<BYTE *>(pInfo->pMonitorName),
              pEnd - sizeof(L"KZPORT") - sizeof(kMonitorName));
    EXPECT_EQ(reinterpret_cast<BYTE *>(pInfo->pDescription),
              pEnd - sizeof(L"KZPORT") - sizeof(kMonitorName) - sizeof(kDescription));
    EXPECT_EQ(buf[buf.size() - 1], 0);
    EXPECT_EQ(buf[buf.size() - 2], 0);
}

TEST(Enum, Level3IsRefused) {
    MonitorSession s;
    ASSERT_NE(s.table, nullptr);
    // Larger than either level needs, so the refusal can only come from the level.
    std::vector<BYTE> buf(256, 0);
    EnumResult r = Enumerate(s, 3, buf);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.dwError, static_cast<DWORD>(ERROR_INVALID_LEVEL));
    // Here both counts are set to 0, whereas a short buffer leaves cReturned untouched.
    EXPECT_EQ(r.cbNeeded, 0u);
    EXPECT_EQ(r.cReturned, 0u);
}
