// The library entry, the monitor's start and shutdown, the MONITOR2 table and
// the trace routines.
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "monitor_fixture.h"

using qvplat::Traces;

namespace {

// A recognisable non-NULL pattern to preload into output handles: if it is still there after a
// refused call, the call wrote neither a handle nor NULL. The constant goes through uintptr_t so
// that it has the width of a pointer before it becomes a HANDLE.
const HANDLE kUntouched = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5A5A5A5A));

// The library is loaded but no monitor is started, so these tests call InitializePrintMonitor2
// themselves. Their exact trace lists and zero allocation counts rely on nothing from the load
// being left in Traces() or AllocationCalls().
class EntryTest : public PlatformTest {};
// Each test begins with a monitor already started, its table in pMonitor2 and its record in
// pIniLocalMon, and with two live allocations.
class StartedMonitorTest : public MonitorTest {};

}  // namespace

// The load's traces are read through AttachTraces(), because Traces() holds only what the test
// itself causes.
TEST_F(EntryTest, ProcessAttachKeepsTheModuleAndMakesTheLock) {
    EXPECT_EQ(AttachTraces(), (std::vector<std::u16string>{u"Load Lib", u"LocalMonInit"}));
    EXPECT_EQ(hInst, TestModule());
    // The lock exists and can be taken.
    EnterMonitorLock();
    LeaveMonitorLock();
}

// Thread notifications, other reasons, and the process detach of a process
// that ends (lpRes not NULL) only trace.
TEST_F(EntryTest, OtherReasonsOnlyTraceLoadLib) {
    // The load has already taken some of both resources, so the counts are compared with these
    // starting values and not with fixed numbers.
    long cSections = qvplat::LiveCriticalSections();
    long cSlots = qvplat::TlsSlotsInUse();
    // Only the address of this variable matters: a non-NULL lpRes on process detach means that the
    // process is ending, not that the library is being unloaded.
    int processEnds = 0;
    struct Case {
        DWORD dwReason;
        LPVOID lpRes;
    } cases[] = {{DLL_PROCESS_DETACH, &processEnds},
                 {DLL_THREAD_ATTACH, nullptr},
                 {DLL_THREAD_DETACH, nullptr},
                 {77, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dwReason);
        qvplat::ClearTraces();
        EXPECT_EQ(DllEntryPoint(TestModule(), c.dwReason, c.lpRes), TRUE);
        EXPECT_EQ(Traces(), (std::vector<std::u16string>{u"Load Lib"}));
        EXPECT_EQ(hInst, TestModule());
        EXPECT_EQ(qvplat::AllocationCalls(), 0);
        EXPECT_EQ(qvplat::LiveCriticalSections(), cSections);
        EXPECT_EQ(qvplat::TlsSlotsInUse(), cSlots);
    }
    // The process-ending detach ran first in the table, so this also shows that the lock outlives
    // it and is still usable.
    EnterMonitorLock();
    LeaveMonitorLock();
}

// The load takes the monitor lock and one TLS slot (the fault guard's); an
// unload (process detach with lpRes NULL) gives both back, and the next load
// takes them anew.
TEST_F(EntryTest, UnloadGivesBackWhatTheLoadTook) {
    long cSections = qvplat::LiveCriticalSections();
    long cSlots = qvplat::TlsSlotsInUse();
    // The loop expects one less of each after an unload. That means something only if the load
    // holds at least one of each to begin with.
    ASSERT_GE(cSections, 1);
    ASSERT_GE(cSlots, 1);
    // Repeating the pair shows up drift: a resource kept by an unload, or taken twice by a load,
    // would move the counts away from the starting values.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        qvplat::ClearTraces();
        EXPECT_EQ(DllEntryPoint(TestModule(), DLL_PROCESS_DETACH, nullptr), TRUE);
        EXPECT_EQ(Traces(), (std::vector<std::u16string>{u"Load Lib"}));
        EXPECT_EQ(qvplat::LiveCriticalSections(), cSections - 1);
        EXPECT_EQ(qvplat::TlsSlotsInUse(), cSlots - 1);

        qvplat::ClearTraces();
        EXPECT_EQ(DllEntryPoint(TestModule(), DLL_PROCESS_ATTACH, nullptr), TRUE);
        EXPECT_EQ(Traces(), (std::vector<std::u16string>{u"Load Lib", u"LocalMonInit"}));
        EXPECT_EQ(qvplat::LiveCriticalSections(), cSections);
        EXPECT_EQ(qvplat::TlsSlotsInUse(), cSlots);
    }
    EXPECT_EQ(qvplat::AllocationCalls(), 0);
    EnterMonitorLock();
    LeaveMonitorLock();
}

// Being remote is no error of the caller's: the result is NULL, but the last error stays at the
// 4242 set before, unlike the refusal of missing arguments. Only the first start trace appears, so
// the refusal comes before the "bLocal = 1" line that a local start writes next.
TEST_F(EntryTest, RemoteSpoolerIsRefused) {
    MONITORINIT init{};
    init.cbSize = sizeof(init);
    init.bLocal = FALSE;
    HANDLE hMonitor = kUntouched;
    SetLastError(4242);
    EXPECT_EQ(InitializePrintMonitor2(&init, &hMonitor), nullptr);
    EXPECT_EQ(hMonitor, kUntouched);
    EXPECT_EQ(GetLastError(), 4242u);
    EXPECT_EQ(qvplat::AllocationCalls(), 0);
    EXPECT_EQ(Traces(), (std::vector<std::u16string>{u"Start LocalMonInitializePrintMonitor2"}));
}

TEST_F(EntryTest, MissingArgumentsAreRefused) {
    MONITORINIT init{};
    // With a local spooler set, the second call can be refused only for its missing handle
    // pointer.
    init.bLocal = TRUE;
    HANDLE hMonitor = kUntouched;
    EXPECT_EQ(InitializePrintMonitor2(nullptr, &hMonitor), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(hMonitor, kUntouched);
    EXPECT_EQ(InitializePrintMonitor2(&init, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(qvplat::AllocationCalls(), 0);
}

TEST_F(EntryTest, StartAndShutdownTraceTheirSteps) {
    MONITORINIT init{};
    init.bLocal = TRUE;
    HANDLE hMonitor = nullptr;
    ASSERT_NE(InitializePrintMonitor2(&init, &hMonitor), nullptr);
    LcmShutdown(hMonitor);
    // The whole list is compared, so order, wording and number of lines all count. The port's name
    // is traced twice during a start, and both lines belong here.
    EXPECT_EQ(Traces(), (std::vector<std::u16string>{
                            u"Start LocalMonInitializePrintMonitor2",
                            u"Start LocalMonInitializePrintMonitor2 bLocal = 1",
                            u"LcmCreatePortEntry", u"KZPORT", u"KZPORT", u"LcmShutdown"}));
}

TEST_F(EntryTest, MonitorRecordAllocationFailureRefusesTheStart) {
    MONITORINIT init{};
    init.bLocal = TRUE;
    HANDLE hMonitor = kUntouched;
    // The monitor record is a start's first allocation: none are let through and one fails, so the
    // failure hits that record.
    qvplat::Fail(qvplat::Call::Allocation, 0, 1);
    EXPECT_EQ(InitializePrintMonitor2(&init, &hMonitor), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(hMonitor, kUntouched);
}

// Losing the port record does not refuse the start, unlike losing the monitor record: the caller
// still gets a table and a handle, and the port list is simply empty.
TEST_F(EntryTest, PortRecordAllocationFailureStartsWithAnEmptyList) {
    MONITORINIT init{};
    init.bLocal = TRUE;
    HANDLE hMonitor = nullptr;
    qvplat::Fail(qvplat::Call::Allocation, 1,
                 1);  // the monitor record is made, the port record is not
    LPMONITOR2 pMonitor2 = InitializePrintMonitor2(&init, &hMonitor);
    ASSERT_NE(pMonitor2, nullptr);
    ASSERT_NE(hMonitor, nullptr);
    // The handle given to the spooler is the address of the monitor record itself, which is why it
    // can be cast back.
    IniLocalMon *pIniLocalMon = static_cast<IniLocalMon *>(hMonitor);
    EXPECT_EQ(pIniLocalMon->pIniPort, nullptr);
    EXPECT_EQ(pIniLocalMon->dwSignature, DWORD(ILM_SIGNATURE));
    EXPECT_EQ(qvplat::LiveAllocations(), 1);
    // Shutting down a monitor without ports frees the monitor record alone.
    LcmShutdown(hMonitor);
    EXPECT_EQ(qvplat::LiveAllocations(), 0);
}

TEST_F(StartedMonitorTest, MonitorRecordHoldsTheOnePort) {
    ASSERT_NE(pIniLocalMon, nullptr);
    // Written out as a number, so that a change to the value of ILM_SIGNATURE is noticed here; a
    // comparison with the name alone would follow the change.
    EXPECT_EQ(pIniLocalMon->dwSignature, DWORD(0x004D4C48));
    // The record keeps the caller's pointer and not a copy, so the MONITORINIT has to live as long
    // as the monitor uses it.
    EXPECT_EQ(pIniLocalMon->pMonitorInit, &init);
    EXPECT_EQ(pIniLocalMon->pIniXcvPort, nullptr);
    ASSERT_NE(pIniLocalMon->pIniPort, nullptr);
    EXPECT_EQ(std::u16string(pIniLocalMon->pIniPort->pName), u"KZPORT");
    EXPECT_EQ(pIniLocalMon->pIniPort->pNext, nullptr);
    // One allocation for the monitor record and one for the port record; the port's name takes
    // none of its own.
    EXPECT_EQ(qvplat::LiveAllocations(), 2);
}

TEST_F(StartedMonitorTest, TableHasTheWindows2000SizeAndTheSlotsInOrder) {
    ASSERT_EQ(pMonitor2, &Monitor2);
    // The size field and 18 entry slots as laid out (the size field padded
    // to a pointer's alignment); 76 bytes in the 32-bit DLL.
    EXPECT_EQ(pMonitor2->cbSize, DWORD(offsetof(MONITOR2, pfnShutdown) + sizeof(void *)));
    // One 4-byte size field and 18 pointers of 4 bytes make 76. With 8-byte pointers the padded
    // layout comes to 8 + 18 * 8 = 152, so the literal is checked only in a 32-bit build.
    if (sizeof(void *) == 4) {
        EXPECT_EQ(pMonitor2->cbSize, 76u);
    }

    // The order is the contract: the spooler finds an entry by its position, so an entry that is
    // not offered must stay as a nullptr and cannot be left out.
    const void *const expected[18] = {
        reinterpret_cast<const void *>(&LcmEnumPorts),
        reinterpret_cast<const void *>(&OpenPort),
        nullptr,  // OpenPortEx
        reinterpret_cast<const void *>(&StartDocPort),
        reinterpret_cast<const void *>(&WritePort),
        reinterpret_cast<const void *>(&LcmReadPort),
        reinterpret_cast<const void *>(&EndDocPort),
        reinterpret_cast<const void *>(&LcmClosePort),
        nullptr,  // AddPort
        reinterpret_cast<const void *>(&LcmAddPortEx),
        nullptr,  // ConfigurePort
        nullptr,  // DeletePort
        reinterpret_cast<const void *>(&LcmGetPrinterDataFromPort),
        reinterpret_cast<const void *>(&LcmSetPortTimeOuts),
        reinterpret_cast<const void *>(&XcvOpenPort),
        reinterpret_cast<const void *>(&LcmXcvDataPort),
        reinterpret_cast<const void *>(&XcvClosePort),
        reinterpret_cast<const void *>(&LcmShutdown),
    };
    // The slots follow the size field, one pointer each, in the table's order.
    const unsigned char *pSlots =
        reinterpret_cast<const unsigned char *>(pMonitor2) + offsetof(MONITOR2, pfnEnumPorts);
    for (int i = 0; i < 18; ++i) {
        SCOPED_TRACE("slot " + std::to_string(i + 1));
        const void *slot;
        // Copying the bytes reads each slot by position alone, without naming its member or its
        // function type, so two swapped members are caught. Index 2 is reported as slot 3, the
        // empty OpenPortEx.
        std::memcpy(&slot, pSlots + i * sizeof(void *), sizeof slot);
        EXPECT_EQ(slot, expected[i]);
    }
    // The last slot lies 17 pointers after the first, which leaves no room for a gap or an
    // additional member between them.
    EXPECT_EQ(offsetof(MONITOR2, pfnShutdown),
              offsetof(MONITOR2, pfnEnumPorts) + 17 * sizeof(void *));
}

// Entry points that the spooler calls with a NULL handle, or a NULL place for
// one, refuse it: FALSE with ERROR_INVALID_PARAMETER, nothing changed.
TEST_F(StartedMonitorTest, NullHandlesAreRefused) {
    std::u16string name = u"KZPORT";
    HANDLE hPort = kUntouched;
    struct Case {
        const char *call;
        std::function<BOOL()> fn;
    } cases[] = {
        {"ClosePort(NULL)", [&] { return pMonitor2->pfnClosePort(nullptr); }},
        {"OpenPort(NULL monitor)",
         [&] { return pMonitor2->pfnOpenPort(nullptr, name.data(), &hPort); }},
        {"OpenPort(NULL handle pointer)",
         [&] { return pMonitor2->pfnOpenPort(hMonitor, name.data(), nullptr); }},
        {"StartDocPort(NULL)",
         [&] { return pMonitor2->pfnStartDocPort(nullptr, name.data(), 1, 1, nullptr); }},
        {"WritePort(NULL)",
         [&] {
             BYTE data[4] = {1, 2, 3, 4};
             // Starts at a value other than zero, so the check below proves that WritePort sets
             // the count to 0 even when it refuses the handle.
             DWORD cbWritten = 99;
             BOOL bResult = pMonitor2->pfnWritePort(nullptr, data, sizeof data, &cbWritten);
             EXPECT_EQ(cbWritten, 0u);
             return bResult;
         }},
        {"EndDocPort(NULL)", [&] { return pMonitor2->pfnEndDocPort(nullptr); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        // Every case ends with the same error code, so without this reset a call that sets no
        // error would pass on the code left by the one before.
        SetLastError(0);
        EXPECT_FALSE(c.fn());
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(hPort, kUntouched);
        // A refused OpenPort must not count as an open of the port.
        EXPECT_EQ(pIniLocalMon->pIniPort->cOpens, 0);
    }
}

TEST_F(StartedMonitorTest, ShutdownFreesEveryPortRecord) {
    // The monitor lock is held around LcmCreatePortEntry, which adds to the port list. A second
    // record under an existing name is accepted, which makes three allocations: the monitor and
    // two ports.
    EnterMonitorLock();
    ASSERT_NE(LcmCreatePortEntry(pIniLocalMon, u"KZPORT"), nullptr);
    LeaveMonitorLock();
    EXPECT_EQ(qvplat::LiveAllocations(), 3);
    ShutdownMonitor();
    EXPECT_EQ(qvplat::LiveAllocations(), 0);
    EXPECT_EQ(Traces().back(), u"LcmShutdown");
}

TEST_F(EntryTest, ShutdownWithoutAMonitorOnlyTraces) {
    LcmShutdown(nullptr);
    EXPECT_EQ(Traces(), (std::vector<std::u16string>{u"LcmShutdown"}));
}

// ---------------------------------------------------------------- traces
TEST_F(EntryTest, MonitorTraceWritesOneDebuggerLine) {
    MonitorTrace(u"In OpenPort");
    EXPECT_EQ(Traces(), (std::vector<std::u16string>{u"In OpenPort"}));
}

// The debugger output changes the last error, as the system's does without a
// debugger; the monitor's traces keep it.
TEST_F(EntryTest, TracesKeepTheLastError) {
    SetLastError(0x4321);
    // Proves the premise first: if plain debugger output left the last error alone, the checks
    // below would pass without the traces doing anything to keep it.
    OutputDebugStringW(u"plain");
    EXPECT_NE(GetLastError(), 0x4321u);
    SetLastError(0x4321);
    MonitorTrace(u"In OpenPort");
    EXPECT_EQ(GetLastError(), 0x4321u);
    TraceError(u"message", 5, 1, "entry.cpp");
    EXPECT_EQ(GetLastError(), 0x4321u);
    LcmShutdown(nullptr);
    EXPECT_EQ(GetLastError(), 0x4321u);
}

// The message is followed directly by the file name, with no separator, as in "Open
// failedopenport.cpp". A null message prints like an empty one, and so does a null file name.
TEST_F(EntryTest, TraceErrorFormatsCodeLineMessageAndFile) {
    struct Case {
        const char16_t *message;
        DWORD dwError;
        DWORD dwLine;
        const char *file;
        std::u16string expected;
    } cases[] = {
        {nullptr, 5, 42, "portlist.cpp", u"ErrCode:5 \n Line Number:42\nportlist.cpp"},
        {u"Open failed", 123, 7, "openport.cpp",
         u"ErrCode:123 \n Line Number:7\nOpen failedopenport.cpp"},
        {u"", 0, 0, "a.cpp", u"ErrCode:0 \n Line Number:0\na.cpp"},
        // The file name is cut after its first 34 bytes.
        {nullptr, 2, 100, "portmonitor/localmon/startdocport.cpp",
         u"ErrCode:2 \n Line Number:100\nportmonitor/localmon/startdocport."},
        {nullptr, 2, 100, "exactly-thirty-four-bytes-long.cpp",
         u"ErrCode:2 \n Line Number:100\nexactly-thirty-four-bytes-long.cpp"},
        // UTF-8 names are converted; a character cut by the 34th byte becomes U+FFFD.
        {nullptr, 1, 1, "d\xC3\xA9p\xC3\xB4t.cpp",
         u"ErrCode:1 \n Line Number:1\nd\u00e9p\u00f4t.cpp"},
        {nullptr, 1, 1, "0123456789012345678901234567890123\xC3\xA9",
         u"ErrCode:1 \n Line Number:1\n0123456789012345678901234567890123"},
        {nullptr, 1, 1, "012345678901234567890123456789012\xC3\xA9",
         u"ErrCode:1 \n Line Number:1\n012345678901234567890123456789012\uFFFD"},
        {nullptr, 1, 1, nullptr, u"ErrCode:1 \n Line Number:1\n"},
        {nullptr, 1, 1, "", u"ErrCode:1 \n Line Number:1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(null file)");
        qvplat::ClearTraces();
        TraceError(c.message, c.dwError, c.dwLine, c.file);
        EXPECT_EQ(Traces(), (std::vector<std::u16string>{c.expected}));
    }
}

TEST_F(EntryTest, TraceErrorPrintsTheErrorCodeAsSigned) {
    // 0x80070005 is 2147942405 unsigned; less 2^32 it prints as -2147024891.
    TraceError(nullptr, 0x80070005u, 3, "x.cpp");
    EXPECT_EQ(Traces(),
              (std::vector<std::u16string>{u"ErrCode:-2147024891 \n Line Number:3\nx.cpp"}));
}

TEST_F(EntryTest, TraceErrorLineIsCutAtTheTraceLimit) {
    std::u16string message(2000, u'm');
    TraceError(message.c_str(), 5, 9, "file.cpp");
    std::vector<std::u16string> traces = Traces();
    ASSERT_EQ(traces.size(), 1u);
    std::u16string prefix = u"ErrCode:5 \n Line Number:9\n";
    EXPECT_EQ(traces[0].size(), 1023u);
    EXPECT_EQ(traces[0].substr(0, prefix.size()), prefix);
    // The prefix takes 26 characters, which leaves 1023 - 26 = 997 of the 2000 message characters.
    // The file name comes last and is lost entirely.
    EXPECT_EQ(traces[0].substr(prefix.size()), std::u16string(1023 - prefix.size(), u'm'));
}
