// Port enumeration through the table's EnumPorts slot: the sizes at levels 1
// and 2, the layout of entries and strings, and the refusals.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "monitor_fixture.h"
#include "protocol.h"
#include "traces.h"

namespace {

const std::u16string kMonitorName = TEXT(QV_MONITOR_NAME);  // text 507
const std::u16string kDescription = u"Quorvan 端口";        // text 500
const std::u16string kPort = TEXT(QV_PORT_NAME);

// Size of a string as stored in the buffer, terminator included: u"KZPORT" has 6 units, so (6 + 1)
// * 2 = 14 bytes.
DWORD Bytes(const std::u16string &s) { return static_cast<DWORD>((s.size() + 1) * sizeof(WCHAR)); }

// With 8-byte pointers this is 8 + 14 = 22.
const DWORD kLevel1Size = sizeof(PORT_INFO_1W) + Bytes(kPort);
// With 8-byte pointers this is 32 + 14 + 28 + 22 = 96. The strings are packed without padding, so
// a plain sum is exact.
const DWORD kLevel2Size =
    sizeof(PORT_INFO_2W) + Bytes(kPort) + Bytes(kMonitorName) + Bytes(kDescription);

class EnumPortsTest : public MonitorTest {
protected:
    // Snapshot of one call. The bytes it wrote stay in `buffer`, not here.
    struct Result {
        BOOL bOk;
        DWORD dwError;
        DWORD cbNeeded;
        DWORD cReturned;
    };

    // Calls the slot with a buffer of `cb` bytes pre-filled with 0xA5.
    Result Enum(DWORD level, DWORD cb) {
        // Refilling may move the storage and overwrites the old content, so entry pointers taken
        // from an earlier call must not be used after this.
        buffer.assign(cb, 0xA5);
        Result r{};
        // Neither marker is a plausible result, so a test can tell a value left alone from one set
        // to zero.
        r.cbNeeded = 0xDEAD;
        r.cReturned = 0xBEEF;
        SetLastError(0);
        // A size query passes a real null pointer, because data() of an empty vector need not be
        // null.
        r.bOk = pMonitor2->pfnEnumPorts(hMonitor, nullptr, level, cb ? buffer.data() : nullptr, cb,
                                        &r.cbNeeded, &r.cReturned);
        r.dwError = GetLastError();
        return r;
    }

    // The second port has the same name as the first, so both records need equal space and the
    // expected sizes simply double.
    void AddSecondPort() {
        EnterMonitorLock();
        ASSERT_NE(LcmCreatePortEntry(pIniLocalMon, u"KZPORT"), nullptr);
        LeaveMonitorLock();
    }

    // True for an empty buffer as well, so it says something only after a call with a nonzero
    // size.
    bool Untouched() const {
        for (unsigned char b : buffer)
            if (b != 0xA5) return false;
        return true;
    }

    // Reads the buffer as an array of T. Valid for i below the returned count, and until the next
    // Enum call.
    template <class T>
    const T *Entry(size_t i) const {
        return reinterpret_cast<const T *>(buffer.data()) + i;
    }
    // One past the last byte; the expected string positions are counted down from here.
    const BYTE *End() const { return buffer.data() + buffer.size(); }

    std::vector<unsigned char> buffer;
};

TEST_F(EnumPortsTest, SizesFollowTheBuildsRecordsAndTexts) {
    // The 32-bit figures (18 and 84) are checked by the Wine suite.
    Result r1 = Enum(1, 0);
    EXPECT_FALSE(r1.bOk);
    EXPECT_EQ(r1.dwError, (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(r1.cbNeeded, kLevel1Size);
    EXPECT_EQ(r1.cReturned, 0xBEEFu) << "the count is not written on a size failure";

    Result r2 = Enum(2, 0);
    EXPECT_FALSE(r2.bOk);
    EXPECT_EQ(r2.dwError, (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(r2.cbNeeded, kLevel2Size);
    EXPECT_TRUE(HasTrace(u"LcmEnumPorts"));
    EXPECT_TRUE(HasTrace(kMonitorName));
    EXPECT_TRUE(HasTrace(kDescription));
}

TEST_F(EnumPortsTest, ABufferOneByteShortIsLeftAlone) {
    for (DWORD level : {1u, 2u}) {
        const DWORD cbNeeded = level == 1 ? kLevel1Size : kLevel2Size;
        Result r = Enum(level, cbNeeded - 1);
        EXPECT_FALSE(r.bOk) << "level " << level;
        EXPECT_EQ(r.dwError, (DWORD)ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(r.cbNeeded, cbNeeded);
        // At level 1 the 8-byte entry alone would fit into the 21 bytes offered. Nothing may be
        // stored until the whole size is known to fit.
        EXPECT_TRUE(Untouched()) << "level " << level;
    }
}

TEST_F(EnumPortsTest, Level1FillsABufferOfTheReportedSize) {
    Result r = Enum(1, kLevel1Size);
    // An assertion, because the lines below follow pointers that exist only after a success.
    ASSERT_TRUE(r.bOk);
    EXPECT_EQ(r.cReturned, 1u);
    EXPECT_EQ(r.cbNeeded, kLevel1Size);
    const PORT_INFO_1W *p = Entry<PORT_INFO_1W>(0);
    EXPECT_EQ(reinterpret_cast<const BYTE *>(p->pName), End() - Bytes(kPort));
    EXPECT_EQ(std::u16string(p->pName), kPort);
}

TEST_F(EnumPortsTest, Level2FillsABufferOfTheReportedSizeToItsLastByte) {
    Result r = Enum(2, kLevel2Size);
    ASSERT_TRUE(r.bOk);
    EXPECT_EQ(r.cReturned, 1u);
    const PORT_INFO_2W *p = Entry<PORT_INFO_2W>(0);
    EXPECT_EQ(std::u16string(p->pPortName), kPort);
    EXPECT_EQ(std::u16string(p->pMonitorName), kMonitorName);
    EXPECT_EQ(std::u16string(p->pDescription), kDescription);
    EXPECT_EQ(p->fPortType, (DWORD)PORT_TYPE_WRITE);
    EXPECT_EQ(p->Reserved, 0u);
    // The name at the very end, text 507 below it, text 500 below that, and
    // text 500 starting right behind the entry.
    EXPECT_EQ(reinterpret_cast<const BYTE *>(p->pPortName), End() - Bytes(kPort));
    // With 8-byte pointers the 96 bytes divide into the entry at 0, the description at 32, the
    // monitor name at 54 and the port name at 82.
    EXPECT_EQ(reinterpret_cast<const BYTE *>(p->pMonitorName),
              reinterpret_cast<const BYTE *>(p->pPortName) - Bytes(kMonitorName));
    EXPECT_EQ(reinterpret_cast<const BYTE *>(p->pDescription),
              reinterpret_cast<const BYTE *>(p->pMonitorName) - Bytes(kDescription));
    // Counting down from the end meets counting up from the entry, which shows that the reported
    // size has no slack.
    EXPECT_EQ(reinterpret_cast<const BYTE *>(p->pDescription),
              buffer.data() + sizeof(PORT_INFO_2W));
    // The last two bytes are the port name's terminator; the 0xA5 fill would show here if it were
    // not stored.
    EXPECT_EQ(End()[-1], 0);
    EXPECT_EQ(End()[-2], 0);
}

TEST_F(EnumPortsTest, ALargerBufferKeepsEntriesAtTheStartAndStringsAtTheEnd) {
    // An odd size puts the strings at odd addresses; they are still whole.
    Result r = Enum(1, kLevel1Size + 7);
    ASSERT_TRUE(r.bOk);
    // The size needed does not depend on the size offered.
    EXPECT_EQ(r.cbNeeded, kLevel1Size);
    const PORT_INFO_1W *p = Entry<PORT_INFO_1W>(0);
    const BYTE *pName = reinterpret_cast<const BYTE *>(p->pName);
    EXPECT_EQ(pName, End() - Bytes(kPort));
    std::u16string name(kPort.size(), u'\0');
    // With 8-byte pointers the name starts at 29 - 14 = 15, an odd offset, so it is copied as
    // bytes instead of being read through a WCHAR pointer.
    std::memcpy(&name[0], pName, kPort.size() * sizeof(WCHAR));
    EXPECT_EQ(name, kPort);
    EXPECT_EQ(buffer[sizeof(PORT_INFO_1W)], 0xA5) << "the gap between entries and strings stays";
}

// A caller's buffer at any address: entries and strings at every
// misalignment, two ports, both levels. Every store into it is defined
// (UndefinedBehaviorSanitizer checks), and the entries read back byte by
// byte hold what an aligned buffer holds.
TEST_F(EnumPortsTest, ABufferAtAnyAlignmentIsFilledAlike) {
    AddSecondPort();
    for (DWORD level : {1u, 2u}) {
        const DWORD cbEntry = level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
        const DWORD cbNeeded = 2 * (level == 1 ? kLevel1Size : kLevel2Size);
        // Shifts 1 to 7 cover the nonzero remainders modulo 8; the other tests use the start of
        // the vector.
        for (size_t shift = 1; shift < 8; ++shift) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", address + " << shift);
            // The 8 spare bytes leave `shift` guard bytes in front and 8 - shift behind, so at
            // least one on either side.
            std::vector<BYTE> storage(cbNeeded + 8, 0xA5);
            BYTE *pBuffer = storage.data() + shift;
            DWORD needed = 0, returned = 0;
            // Called directly, since Enum can pass only the start of its own buffer.
            ASSERT_TRUE(pMonitor2->pfnEnumPorts(hMonitor, nullptr, level, pBuffer, cbNeeded,
                                                &needed, &returned));
            EXPECT_EQ(returned, 2u);
            for (DWORD i = 0; i < 2; ++i) {
                const BYTE *pEntry = pBuffer + i * cbEntry;
                LPWSTR pName = nullptr;
                std::memcpy(&pName, pEntry, sizeof(pName));  // pName / pPortName first
                std::u16string name(kPort.size(), u'\0');
                std::memcpy(&name[0], pName, kPort.size() * sizeof(WCHAR));
                EXPECT_EQ(name, kPort);
                if (level == 2) {
                    // Starts at 1 so that the zero expected below has to come from the entry.
                    DWORD fPortType = 0, reserved = 1;
                    std::memcpy(&fPortType, pEntry + offsetof(PORT_INFO_2W, fPortType), 4);
                    std::memcpy(&reserved, pEntry + offsetof(PORT_INFO_2W, Reserved), 4);
                    EXPECT_EQ(fPortType, (DWORD)PORT_TYPE_WRITE);
                    EXPECT_EQ(reserved, 0u);
                }
            }
            // Nothing outside the buffer was touched.
            for (size_t b = 0; b < shift; ++b) EXPECT_EQ(storage[b], 0xA5);
            for (size_t b = shift + cbNeeded; b < storage.size(); ++b) EXPECT_EQ(storage[b], 0xA5);
        }
    }
}

TEST_F(EnumPortsTest, Level3IsRefusedAtTheFirstRecord) {
    Result r = Enum(3, 64);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.dwError, (DWORD)ERROR_INVALID_LEVEL);
    // Both results are zeroed here, unlike the size failure, which leaves the count unwritten.
    EXPECT_EQ(r.cbNeeded, 0u);
    EXPECT_EQ(r.cReturned, 0u);
    EXPECT_TRUE(Untouched());

    // Without a buffer the error is still the level, not the size, so the level is judged first.
    r = Enum(3, 0);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.dwError, (DWORD)ERROR_INVALID_LEVEL);
}

TEST_F(EnumPortsTest, AnEmptyListSucceedsAtEveryLevel) {
    // The list is changed under the monitor lock, which is released before enumerating.
    EnterMonitorLock();
    ASSERT_TRUE(RemovePortEntryByName(pIniLocalMon, u"KZPORT"));
    LeaveMonitorLock();
    // Level 3 succeeds too: the level is judged at a record, and there is none to reach.
    for (DWORD level : {1u, 2u, 3u}) {
        Result r = Enum(level, 0);
        EXPECT_TRUE(r.bOk) << "level " << level;
        EXPECT_EQ(r.cbNeeded, 0u);
        EXPECT_EQ(r.cReturned, 0u);
    }
}

TEST_F(EnumPortsTest, TheSecondRecordsStringsLieBelowTheFirsts) {
    AddSecondPort();
    Result r = Enum(1, 2 * kLevel1Size);
    ASSERT_TRUE(r.bOk);
    EXPECT_EQ(r.cReturned, 2u);
    EXPECT_EQ(reinterpret_cast<const BYTE *>(Entry<PORT_INFO_1W>(0)->pName), End() - Bytes(kPort));
    // With 8-byte pointers and 44 bytes, the first name lies at 30 and the second at 16, right
    // behind two 8-byte entries.
    EXPECT_EQ(reinterpret_cast<const BYTE *>(Entry<PORT_INFO_1W>(1)->pName),
              End() - 2 * Bytes(kPort));
    // The lowest string ends where the second entry ends.
    EXPECT_EQ(reinterpret_cast<const BYTE *>(Entry<PORT_INFO_1W>(1)->pName),
              buffer.data() + 2 * sizeof(PORT_INFO_1W));

    r = Enum(2, 2 * kLevel2Size);
    ASSERT_TRUE(r.bOk);
    ASSERT_EQ(r.cReturned, 2u);
    const PORT_INFO_2W *first = Entry<PORT_INFO_2W>(0);
    const PORT_INFO_2W *second = Entry<PORT_INFO_2W>(1);
    // The second record's highest string is below the first's lowest: 114 against 128 in a
    // 192-byte buffer with 8-byte pointers.
    EXPECT_LT(reinterpret_cast<const BYTE *>(second->pPortName),
              reinterpret_cast<const BYTE *>(first->pDescription));
    EXPECT_EQ(std::u16string(second->pPortName), kPort);
    EXPECT_EQ(std::u16string(second->pDescription), kDescription);
    EXPECT_EQ(reinterpret_cast<const BYTE *>(second->pDescription),
              buffer.data() + 2 * sizeof(PORT_INFO_2W));
}

TEST_F(EnumPortsTest, TextsThatCannotBeLoadedCountAsEmpty) {
    // Skips no call and fails all that follow, so both texts are missing.
    qvplat::Fail(qvplat::Call::LoadString, 0, -1);
    // An empty text still takes its 2-byte terminator: 32 + 14 + 4 = 50 with 8-byte pointers.
    const DWORD cbNeeded = sizeof(PORT_INFO_2W) + Bytes(kPort) + 2 * sizeof(WCHAR);
    Result r = Enum(2, cbNeeded);
    ASSERT_TRUE(r.bOk);
    EXPECT_EQ(r.cbNeeded, cbNeeded);
    const PORT_INFO_2W *p = Entry<PORT_INFO_2W>(0);
    EXPECT_EQ(std::u16string(p->pMonitorName), u"");
    EXPECT_EQ(std::u16string(p->pDescription), u"");
    EXPECT_EQ(reinterpret_cast<const BYTE *>(p->pDescription),
              buffer.data() + sizeof(PORT_INFO_2W));
}

TEST_F(EnumPortsTest, ShortMemoryStopsTheWalkAndCountsWhatWasWritten) {
    AddSecondPort();
    // The first record's pointer array succeeds, the second's fails.
    qvplat::Fail(qvplat::Call::Allocation, 1, 1);
    // The buffer has room for both records, so size cannot be what stops the walk.
    Result r = Enum(1, 2 * kLevel1Size);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.dwError, (DWORD)ERROR_NOT_ENOUGH_MEMORY);
    // The count stays at 1 although the call fails, and the entry it covers remains readable.
    EXPECT_EQ(r.cReturned, 1u);
    EXPECT_EQ(std::u16string(Entry<PORT_INFO_1W>(0)->pName), kPort);
}

TEST_F(EnumPortsTest, MissingResultPointersAreRefused) {
    DWORD cb = 0, c = 0;
    std::vector<BYTE> buf(256);
    SetLastError(0);
    // Level, buffer and size are good, which leaves the null pointer as the cause of the refusal.
    EXPECT_FALSE(pMonitor2->pfnEnumPorts(hMonitor, nullptr, 1, buf.data(), 256, nullptr, &c));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(pMonitor2->pfnEnumPorts(hMonitor, nullptr, 1, buf.data(), 256, &cb, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    // A missing buffer holds nothing, whatever size comes with it.
    EXPECT_FALSE(pMonitor2->pfnEnumPorts(hMonitor, nullptr, 1, nullptr, 256, &cb, &c));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    // The needed size is still reported, so the caller can allocate and call again.
    EXPECT_EQ(cb, kLevel1Size);
}

}  // namespace
