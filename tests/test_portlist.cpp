// Port records, the port list, and the monitor's string and memory helpers.
#include <cstring>
#include <string>
#include <vector>

#include "monitor_fixture.h"

namespace {

// Each test starts with the monitor running and one record, for KZPORT, in its list. That makes
// two live allocations, the monitor record and the port record, and the LiveAllocations checks
// below count from there.
class PortListTest : public MonitorTest {
protected:
    // Walks pNext from the head and returns the record pointers in list order. They point at the
    // live records, so after a removal the pointer may be compared but no longer followed.
    std::vector<IniPort *> List() const {
        std::vector<IniPort *> records;
        for (IniPort *p = pIniLocalMon->pIniPort; p; p = p->pNext) records.push_back(p);
        return records;
    }

    // Holds the monitor lock around the call, as the code under test expects of its callers. The
    // tests read GetLastError after this returns, so leaving the lock must not disturb the error
    // that LcmCreatePortEntry set.
    IniPort *Create(const char16_t *pName) {
        EnterMonitorLock();
        IniPort *pIniPort = LcmCreatePortEntry(pIniLocalMon, pName);
        LeaveMonitorLock();
        return pIniPort;
    }
};

// No monitor is started here, so the allocation count is still zero when a test body begins.
class HelperTest : public PlatformTest {};

}  // namespace

TEST_F(PortListTest, TheStartedPortRecord) {
    std::vector<IniPort *> records = List();
    ASSERT_EQ(records.size(), 1u);
    IniPort *pIniPort = records[0];

    EXPECT_EQ(pIniPort->dwSignature, DWORD(0x5459));
    // The 14 bytes are the name: six letters and the terminator make seven UTF-16 units of two
    // bytes each.
    EXPECT_EQ(pIniPort->cb, DWORD(sizeof(IniPort) + 14));
    // The name lies directly behind the fixed part, in the same block. Freeing the record
    // therefore frees the name too, and pName must not be freed by itself.
    EXPECT_EQ(reinterpret_cast<unsigned char *>(pIniPort->pName),
              reinterpret_cast<unsigned char *>(pIniPort) + sizeof(IniPort));
    EXPECT_EQ(std::memcmp(pIniPort->pName, u"KZPORT", 14), 0);  // name and terminator
    EXPECT_EQ(pIniPort->hFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(pIniPort->pIniLocalMon, pIniLocalMon);
    EXPECT_EQ(pIniPort->Status, 0u);

    // Every other byte of the fixed part, job state included, is zero.
    IniPort expected;
    // A memset clears the padding as well, which the memcmp below also compares. The fields copied
    // next are those that may be nonzero and were checked above.
    std::memset(&expected, 0, sizeof expected);
    expected.dwSignature = pIniPort->dwSignature;
    expected.cb = pIniPort->cb;
    expected.pName = pIniPort->pName;
    expected.hFile = pIniPort->hFile;
    expected.pIniLocalMon = pIniPort->pIniLocalMon;
    EXPECT_EQ(std::memcmp(pIniPort, &expected, sizeof expected), 0);
}

TEST_F(PortListTest, OnlyKzportExactInCaseIsAccepted) {
    IniPort *pHead = pIniLocalMon->pIniPort;
    // Taken before the loop so that a refused name which still left a block allocated would show
    // up as a higher count.
    long live = qvplat::LiveAllocations();
    for (const char16_t *pName :
         {u"kzport", u"KzPort", u"KZPORT1", u"KZPOR", u"KZPORT ", u" KZPORT", u"", u"COM1:",
          // Code points that a collation passes over make other names.
          u"KZ\u00ADPORT", u"KZPORT\uFEFF", u"\u200BKZPORT",
          static_cast<const char16_t *>(nullptr)}) {
        SCOPED_TRACE(qvplat::U8(pName));
        SetLastError(0);
        EXPECT_EQ(Create(pName), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
        EXPECT_EQ(List(), std::vector<IniPort *>{pHead});
        EXPECT_EQ(qvplat::LiveAllocations(), live);
    }
}

// The whole trace is compared, so its order and repetitions count. An accepted name is traced
// twice and is followed by the line for the list; a refused one is traced once, and nothing
// follows it.
TEST_F(PortListTest, CreationTraces) {
    ASSERT_NE(Create(u"KZPORT"), nullptr);
    EXPECT_EQ(qvplat::Traces(),
              (std::vector<std::u16string>{u"LcmCreatePortEntry", u"KZPORT", u"KZPORT",
                                           u"if (pPort = pIniLocalMon->pIniPort) "}));
    qvplat::ClearTraces();
    EXPECT_EQ(Create(u"LPT1:"), nullptr);
    EXPECT_EQ(qvplat::Traces(), (std::vector<std::u16string>{u"LcmCreatePortEntry", u"LPT1:"}));
}

TEST_F(PortListTest, MemoryExhaustedLeavesTheListUnchanged) {
    IniPort *pHead = pIniLocalMon->pIniPort;
    // Fails just the next allocation, which is the one for the port record.
    qvplat::Fail(qvplat::Call::Allocation, 0, 1);
    SetLastError(0);
    EXPECT_EQ(Create(u"KZPORT"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(List(), std::vector<IniPort *>{pHead});
}

// LcmCreatePortEntry does not look for duplicates, so a second KZPORT record is possible and goes
// to the tail. Callers that want unique names have to check before they create.
TEST_F(PortListTest, TwoRecordsInCreationOrderFoundAndRemovedIgnoringCase) {
    IniPort *pFirst = pIniLocalMon->pIniPort;
    IniPort *pSecond = Create(u"KZPORT");
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(List(), (std::vector<IniPort *>{pFirst, pSecond}));

    EnterMonitorLock();
    EXPECT_EQ(FindPortEntry(pIniLocalMon->pIniPort, u"kzport"), pFirst);
    // The search begins at the record it is given, not at the head of the list, so starting from
    // pSecond passes over pFirst although its name matches too.
    EXPECT_EQ(FindPortEntry(pSecond, u"KzPoRt"), pSecond);
    EXPECT_EQ(FindPortEntry(pIniLocalMon->pIniPort, u"KZPORT1"), nullptr);
    EXPECT_EQ(FindPortEntry(pIniLocalMon->pIniPort, u"KZ\u00ADPORT"), nullptr);
    EXPECT_EQ(FindPortEntry(pIniLocalMon->pIniPort, u"kzport\uFEFF"), nullptr);
    EXPECT_EQ(FindPortEntry(pIniLocalMon->pIniPort, nullptr), nullptr);
    EXPECT_EQ(FindPortEntry(nullptr, u"KZPORT"), nullptr);

    EXPECT_FALSE(RemovePortEntryByName(pIniLocalMon, u"COM1:"));
    EXPECT_FALSE(RemovePortEntryByName(pIniLocalMon, u"KZ\u00ADPORT"));
    EXPECT_FALSE(RemovePortEntryByName(pIniLocalMon, nullptr));
    EXPECT_EQ(List(), (std::vector<IniPort *>{pFirst, pSecond}));

    // With two matching records the earlier one goes, and the next call takes the other.
    EXPECT_TRUE(RemovePortEntryByName(pIniLocalMon, u"kzport"));
    EXPECT_EQ(List(), std::vector<IniPort *>{pSecond});
    // The monitor record and pSecond remain, so the removed record's memory was released at once.
    EXPECT_EQ(qvplat::LiveAllocations(), 2);
    EXPECT_TRUE(RemovePortEntryByName(pIniLocalMon, u"KZPORT"));
    EXPECT_EQ(pIniLocalMon->pIniPort, nullptr);
    EXPECT_FALSE(RemovePortEntryByName(pIniLocalMon, u"KZPORT"));
    LeaveMonitorLock();
    EXPECT_EQ(qvplat::LiveAllocations(), 1);  // the monitor record

    // A record made after the list emptied becomes its head again.
    IniPort *pThird = Create(u"KZPORT");
    ASSERT_NE(pThird, nullptr);
    EXPECT_EQ(List(), std::vector<IniPort *>{pThird});
}

TEST_F(PortListTest, RemovalFreesTheRecordOnly) {
    IniPort *pIniPort = pIniLocalMon->pIniPort;
    LPWSTR pPrinterName = AllocStringCopy(u"Quorvan Fax");
    ASSERT_NE(pPrinterName, nullptr);
    // Removal does not free the strings a record points to. This one stays readable afterwards and
    // belongs to the test, which has to free it.
    pIniPort->pPrinterName = pPrinterName;
    EnterMonitorLock();
    EXPECT_TRUE(RemovePortEntryByName(pIniLocalMon, u"KZPORT"));
    LeaveMonitorLock();
    EXPECT_EQ(std::u16string(pPrinterName), u"Quorvan Fax");
    EXPECT_EQ(qvplat::LiveAllocations(), 2);  // monitor record and the string
    GlobalFree(pPrinterName);
}

// ---------------------------------------------------------------- memory helpers
TEST_F(HelperTest, AllocZeroedGivesZeroedBlocksOrTheAllocatorsError) {
    unsigned char *p = static_cast<unsigned char *>(AllocZeroed(300));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(p[i], 0) << i;
    GlobalFree(p);

    qvplat::Fail(qvplat::Call::Allocation, 0, 1);
    SetLastError(0);
    EXPECT_EQ(AllocZeroed(16), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
}

TEST_F(HelperTest, AllocStringCopy) {
    EXPECT_EQ(AllocStringCopy(nullptr), nullptr);
    // A null source returns before the allocator is called, so that null result is not a memory
    // failure.
    EXPECT_EQ(qvplat::AllocationCalls(), 0);

    // The empty string differs from null: it gets a block of its own that holds just the
    // terminator.
    for (const char16_t *pText : {u"KZPORT", u"", u"\u4e2d\u6587 port"}) {
        LPWSTR pCopy = AllocStringCopy(pText);
        ASSERT_NE(pCopy, nullptr);
        EXPECT_NE(pCopy, pText);
        EXPECT_EQ(std::u16string(pCopy), std::u16string(pText));
        GlobalFree(pCopy);
    }

    qvplat::Fail(qvplat::Call::Allocation, 0, 1);
    EXPECT_EQ(AllocStringCopy(u"KZPORT"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
}

// ---------------------------------------------------------------- string helpers
TEST_F(HelperTest, ConcatStringsBounded) {
    // Up to three sources; the list passed ends with NULL after the used ones.
    struct Case {
        // Capacity in characters, terminator included: with 5, "AB" and "CD" fill four places and
        // the terminator the fifth, while "AB" and "CDE" need six.
        DWORD cchDest;
        std::vector<const char16_t *> sources;
        DWORD dwResult;
        // An overflow leaves an empty string, not a truncated one. With "ABCD" and "E" in 5 the
        // first source fits, yet nothing of it remains.
        std::u16string expected;
    } cases[] = {
        {5, {u"AB", u"CD"}, 0, u"ABCD"},  // exactly N - 1 characters fit
        {5, {u"AB", u"CDE"}, ERROR_BUFFER_OVERFLOW, u""},
        {5, {u"ABCD", u""}, 0, u"ABCD"},  // an empty source always fits
        {5, {u"ABCDE"}, ERROR_BUFFER_OVERFLOW, u""},
        {5, {u"ABCD", u"E"}, ERROR_BUFFER_OVERFLOW, u""},
        {5, {}, 0, u""},  // no sources
        {1, {u""}, 0, u""},
        {1, {u"A"}, ERROR_BUFFER_OVERFLOW, u""},
        {8, {u"C:\\", u"dir", u"\\"}, 0, u"C:\\dir\\"},  // three sources, exact fit
        {260, {u"\\\\.\\", u"NONSPOOLED_", u"KZPORT"}, 0, u"\\\\.\\NONSPOOLED_KZPORT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qvplat::U8(c.expected) + " in " + std::to_string(c.cchDest));
        // Four guard characters follow the stated capacity. For a capacity of 5 the buffer has 9
        // places, and indexes 5 to 8 must still hold '#' afterwards.
        std::vector<WCHAR> buffer(c.cchDest + 4, u'#');
        const char16_t *s[3] = {nullptr, nullptr, nullptr};
        // Unused places stay null and end the list early; with no sources the first argument is
        // already the end. The extra null in the call ends a list of three.
        for (size_t i = 0; i < c.sources.size(); ++i) s[i] = c.sources[i];
        // An arbitrary earlier error: success must leave it as it is, and failure must replace it
        // with the returned code.
        SetLastError(4242);
        DWORD dwResult =
            ConcatStringsBounded(buffer.data(), c.cchDest, s[0], s[1], s[2], (LPCWSTR) nullptr);
        EXPECT_EQ(dwResult, c.dwResult);
        EXPECT_EQ(GetLastError(), c.dwResult ? c.dwResult : 4242u);
        // Reads up to the terminator, so it also relies on one being written when the call
        // overflows.
        EXPECT_EQ(std::u16string(buffer.data()), c.expected);
        for (size_t i = c.cchDest; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], u'#') << "written past the capacity at " << i;
    }
}

// With capacity 0 there is no room even for a terminator, so the buffer must stay untouched,
// unlike an overflow, which empties it.
TEST_F(HelperTest, ConcatStringsBoundedWithoutABuffer) {
    WCHAR buffer[4] = {u'#', u'#', u'#', u'#'};
    SetLastError(0);
    EXPECT_EQ(ConcatStringsBounded(buffer, 0, u"A", (LPCWSTR) nullptr),
              DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(buffer[0], u'#');
    SetLastError(0);
    EXPECT_EQ(ConcatStringsBounded(nullptr, 10, u"A", (LPCWSTR) nullptr),
              DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// At most one colon is removed, and only at the very end: "COM1::" keeps its first one and "a:b"
// is unchanged.
TEST_F(HelperTest, StripTrailingColon) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"COM1:", u"COM1"}, {u"COM1::", u"COM1:"}, {u"", u""},
        {u"COM1", u"COM1"},  {u":", u""},           {u"a:b", u"a:b"},
    };
    for (const Case &c : cases) {
        std::u16string text = c.in;
        StripTrailingColon(text.data());
        // The helper shortens the text in place, but the string object keeps its old length. Going
        // through c_str() compares only up to the new terminator; comparing text itself would
        // still count the removed place.
        EXPECT_EQ(std::u16string(text.c_str()), c.out) << qvplat::U8(c.in);
    }
    StripTrailingColon(nullptr);
}

// Names are the same only unit by unit: exactly, or with case as the one
// difference.
TEST_F(HelperTest, NameComparison) {
    struct Case {
        const char16_t *a, *b;
        // A null name equals nothing, not even another null, whereas two empty names are equal.
        // Ignoring case reaches beyond ASCII, as the accented pair shows.
        BOOL same, sameNoCase;
    } cases[] = {
        {u"KZPORT", u"KZPORT", TRUE, TRUE},         {u"kzport", u"KZPORT", FALSE, TRUE},
        {u"KZ\u00ADPORT", u"KZPORT", FALSE, FALSE}, {u"KZPORT\uFEFF", u"KZPORT", FALSE, FALSE},
        {u"KZPORT", u"KZPORT1", FALSE, FALSE},      {u"", u"", TRUE, TRUE},
        {u"caf\u00e9", u"CAF\u00c9", FALSE, TRUE},  {u"KZPORT", nullptr, FALSE, FALSE},
        {nullptr, nullptr, FALSE, FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qvplat::U8(c.a) + " / " + qvplat::U8(c.b));
        EXPECT_EQ(IsSameName(c.a, c.b), c.same);
        // Each pair is also tried the other way round, since the result must not depend on which
        // name comes first.
        EXPECT_EQ(IsSameName(c.b, c.a), c.same);
        EXPECT_EQ(IsSameNameNoCase(c.a, c.b), c.sameNoCase);
        EXPECT_EQ(IsSameNameNoCase(c.b, c.a), c.sameNoCase);
    }
    // The collations would take the odd names for the port's.
    EXPECT_EQ(lstrcmpW(u"KZ\u00ADPORT", u"KZPORT"), 0);
    // Putting lstrcmpW or lstrcmpiW in place of the helpers would therefore let such a name pass
    // as KZPORT.
    EXPECT_EQ(lstrcmpiW(u"kzport\uFEFF", u"KZPORT"), 0);
}

TEST_F(HelperTest, PortNamePredicates) {
    struct Case {
        const char16_t *name;
        // COM and LPT names need the prefix and a closing colon, with anything or nothing between,
        // so "COM:" and "COM10:" count and "COM3" does not. FILE: must match as a whole, so
        // "FILE::" fails. Case is ignored, and null is none of the three.
        BOOL com, lpt, file;
    } cases[] = {
        {u"COM1:", TRUE, FALSE, FALSE},   {u"com3:", TRUE, FALSE, FALSE},
        {u"COM:", TRUE, FALSE, FALSE},    {u"COM10:", TRUE, FALSE, FALSE},
        {u"COM3", FALSE, FALSE, FALSE},   {u"CO", FALSE, FALSE, FALSE},
        {u"CO:", FALSE, FALSE, FALSE},    {u"", FALSE, FALSE, FALSE},
        {u"lpt1:", FALSE, TRUE, FALSE},   {u"LPT1", FALSE, FALSE, FALSE},
        {u"file:", FALSE, FALSE, TRUE},   {u"FILE:", FALSE, FALSE, TRUE},
        {u"FILE", FALSE, FALSE, FALSE},   {u"FILE::", FALSE, FALSE, FALSE},
        {u"KZPORT", FALSE, FALSE, FALSE}, {nullptr, FALSE, FALSE, FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? qvplat::U8(c.name) : "(null)");
        EXPECT_EQ(IS_COM_PORT(c.name), c.com);
        EXPECT_EQ(IS_LPT_PORT(c.name), c.lpt);
        EXPECT_EQ(IS_FILE_PORT(c.name), c.file);
    }
}
