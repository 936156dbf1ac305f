// The transceive channel: handles and their list, the command table, the
// settings commands, the administer right, and the refusal of bad inputs.
#include <cstring>
#include <string>
#include <vector>

#include "xcv_fixture.h"
#include "traces.h"

namespace {

// Builds the smallest well-formed record: dwSize covers just the fixed structure and the provider
// size and offset stay zero. Tests that need a longer or an overstated record change dwSize on the
// copy they get. The baud rate is the mark by which a test later tells whether this record reached
// the platform's store, so each test picks one that differs from the 9600 the devices start with.
COMMCONFIG MakeCommConfig(DWORD baudRate) {
    COMMCONFIG cc{};
    cc.dwSize = sizeof(COMMCONFIG);
    cc.wVersion = 1;
    cc.dcb.DCBlength = sizeof(DCB);
    cc.dcb.BaudRate = baudRate;
    cc.dcb.ByteSize = 8;
    cc.dwProviderSubType = PST_RS232;
    return cc;
}

// ------------------------------------------------------------ handles

TEST_F(XcvTest, ThreeHandlesWithTheMiddleOneClosed) {
    HANDLE h1 = Open(u",XcvMonitor Quorvan", SERVER_ACCESS_ADMINISTER);
    HANDLE h2 = Open(u",XcvPort KZPORT", 0);
    // The extra bit 0x10 beside SERVER_ACCESS_ADMINISTER (1) shows that the mask is kept whole:
    // GrantedAccess must read 0x11 below, not just the administer bit.
    HANDLE h3 = Open(u"COM1:", SERVER_ACCESS_ADMINISTER | 0x10);
    ASSERT_TRUE(h1 && h2 && h3);

    auto *x1 = static_cast<IniXcvPort *>(h1);
    EXPECT_EQ(x1->dwSignature, (DWORD)XCV_SIGNATURE);
    // The name lies in the same block as the record, so cb counts both: ",XcvMonitor Quorvan" has
    // 19 characters, and with the terminator that makes 20 units, or 40 bytes, on top of the
    // structure.
    EXPECT_EQ(x1->cb, sizeof(IniXcvPort) + (19 + 1) * sizeof(WCHAR));
    EXPECT_EQ(std::u16string(x1->pName), u",XcvMonitor Quorvan");
    EXPECT_EQ(x1->pIniLocalMon, pIniLocalMon);
    EXPECT_EQ(static_cast<IniXcvPort *>(h3)->GrantedAccess, (ACCESS_MASK)0x11);
    EXPECT_TRUE(HasTrace(u"CreateXcvPortEntry"));
    EXPECT_TRUE(HasTrace(u"COM1:"));

    // Handles are listed in the order they were opened, h1, h2, h3. Taking out the middle one must
    // join its neighbours, so the head stays h1, h1 points to h3, and h3 still ends the list.
    Close(h2);
    ASSERT_EQ(pIniLocalMon->pIniXcvPort, h1);
    ASSERT_EQ(x1->pNext, h3);
    EXPECT_EQ(static_cast<IniXcvPort *>(h3)->pNext, nullptr);
    EXPECT_TRUE(HasTrace(u"DeleteXcvPortEntry"));

    // Both neighbours must still work as handles after the unlinking, not merely be linked
    // correctly. The buffer holds exactly the 9 characters of the module name and its terminator.
    for (HANDLE h : {h1, h3}) {
        WCHAR out[10];
        EXPECT_EQ(Data(h, u"MonitorUI", nullptr, 0, out, sizeof out), 0u);
        EXPECT_EQ(std::u16string(out), u"qvmui.dll");
    }
    // Closing the head moves the list's anchor to the next record, and closing the last one
    // empties it. With the middle case above, this covers each position a record can be unlinked
    // from.
    Close(h1);
    EXPECT_EQ(pIniLocalMon->pIniXcvPort, h3);
    Close(h3);
    EXPECT_EQ(pIniLocalMon->pIniXcvPort, nullptr);
}

TEST_F(XcvTest, ClosingARecordThatIsNotListedFreesNothing) {
    HANDLE h = Open(u"KZPORT");
    // The stray record lives on the stack and names the right monitor, so only its absence from
    // the list can keep it from being freed. Freeing it would hand a stack address to the
    // allocator.
    IniXcvPort stray{};
    stray.pIniLocalMon = pIniLocalMon;
    EXPECT_TRUE(pMonitor2->pfnXcvClosePort(&stray));
    EXPECT_EQ(pIniLocalMon->pIniXcvPort, h);
    EXPECT_TRUE(pMonitor2->pfnXcvClosePort(nullptr));
}

// A handle is found by its address before anything of it is read: a second
// close of the same handle, and a close after the monitor shut down (which
// freed the handles left open), answer TRUE and touch and free nothing
// (AddressSanitizer sees every access).
TEST_F(XcvTest, RepeatedClosesAndClosesAfterShutdownFreeNothing) {
    HANDLE h1 = Open(u"KZPORT");
    HANDLE h2 = Open(u",XcvMonitor Quorvan");
    // A handle is one allocation, because record and name share a block. The first close therefore
    // lowers the count by exactly one, and the repeated closes must leave it there.
    long live = qvplat::LiveAllocations();
    EXPECT_TRUE(pMonitor2->pfnXcvClosePort(h1));
    EXPECT_EQ(qvplat::LiveAllocations(), live - 1);
    EXPECT_TRUE(pMonitor2->pfnXcvClosePort(h1));
    EXPECT_TRUE(pMonitor2->pfnXcvClosePort(h1));
    EXPECT_EQ(qvplat::LiveAllocations(), live - 1);
    EXPECT_EQ(pIniLocalMon->pIniXcvPort, h2);
    EXPECT_EQ(pIniLocalMon->pIniXcvPort->pNext, nullptr);
    // The handle that stayed open must still answer a command after the repeated closes of its
    // neighbour.
    DWORD value = kUnset;
    EXPECT_EQ(Ask(h2, u"PortExists", u"KZPORT", &value), 0u);

    // The monitor shuts down with h2 open; closing it afterwards is harmless.
    const LPMONITOR2 pTable = pMonitor2;
    // The function table pointer was copied first, so the closes below do not depend on what the
    // shutdown leaves in the fixture's member. Shutdown frees h2 itself, and the later close must
    // recognise that the address is no longer listed.
    ShutdownMonitor();
    EXPECT_TRUE(pTable->pfnXcvClosePort(h2));
    EXPECT_TRUE(pTable->pfnXcvClosePort(h1));
    // Both handles are gone by now, so the fixture's own record of open handles is emptied rather
    // than left holding stale addresses.
    handles.clear();
}

TEST_F(XcvTest, OpenRefusalsLeaveNoHandle) {
    // The handle starts as a non-null dummy, so finding null afterwards proves that the failed
    // open wrote to it. The same is done again before the second refusal.
    HANDLE h = reinterpret_cast<HANDLE>(1);
    SetLastError(0);
    EXPECT_FALSE(pMonitor2->pfnXcvOpenPort(hMonitor, nullptr, SERVER_ACCESS_ADMINISTER, &h));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(h, nullptr);

    h = reinterpret_cast<HANDLE>(1);
    // The allocation is made to fail, with a valid name this time, so the refusal can only come
    // from memory. The list must stay empty, which rules out a half-made record being linked.
    qvplat::Fail(qvplat::Call::Allocation, 0, 1);
    EXPECT_FALSE(pMonitor2->pfnXcvOpenPort(hMonitor, u"KZPORT", SERVER_ACCESS_ADMINISTER, &h));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(pIniLocalMon->pIniXcvPort, nullptr);
}

// ------------------------------------------------------------ the command table

TEST_F(XcvTest, CommandNamesMatchOnlyAsWritten) {
    HANDLE h = Open(u"KZPORT");
    WCHAR out[16];
    // Each name is a near miss for a different kind of loose comparison: case folding, trimming, a
    // prefix match in either direction. The soft hyphen U+00AD catches a linguistic comparison,
    // which ignores that character and would take the name for MonitorUI.
    for (const char16_t *name : {u"monitorui", u"MONITORUI", u"MonitorUI ", u" MonitorUI",
                                 u"MonitorU", u"MonitorUIx", u"Monitor\u00ADUI", u"", u"Nothing"}) {
        EXPECT_EQ(Data(h, name, nullptr, 0, out, sizeof out), (DWORD)ERROR_INVALID_PARAMETER)
            << qvplat::U8(name);
        EXPECT_EQ(needed, kUnset);
    }
    // The table entry is called directly here to pass a null command name, which must get the same
    // answer as an unknown one.
    EXPECT_EQ(pMonitor2->pfnXcvDataPort(h, nullptr, nullptr, 0, nullptr, 0, &needed),
              (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(HasTrace(u"LcmXcvDataPort"));
    EXPECT_TRUE(HasTrace(u"Nothing"));
}

// A caller may first ask with too small a buffer and then allocate what was reported. That works
// only if the needed size is stored before the refusal. MonitorUI needs 20 bytes, ten 2-byte
// units, and the other two commands return a DWORD.
TEST_F(XcvTest, NeededSizesAreStoredBeforeTheSizeTest) {
    HANDLE h = Open(u"KZPORT", 0);
    std::vector<unsigned char> name = WideInput(u"KZPORT");
    qvplat::SetSpoolerPorts({u"KZPORT"});
    struct Case {
        const char16_t *command;
        const void *in;
        DWORD cbIn;
        DWORD cbNeeded;
    } cases[] = {
        {u"MonitorUI", nullptr, 0, 20},
        {u"PortExists", name.data(), static_cast<DWORD>(name.size()), 4},
        {u"GetTransmissionRetryTimeout", nullptr, 0, 4},
    };
    for (const Case &c : cases) {
        // The buffer really holds cbNeeded bytes while the call is told one less, such as 19 of
        // 20. A partial write would then show up as a changed fill byte.
        std::vector<unsigned char> out(c.cbNeeded, 0xA5);
        EXPECT_EQ(Data(h, c.command, c.in, c.cbIn, out.data(), c.cbNeeded - 1),
                  (DWORD)ERROR_INSUFFICIENT_BUFFER)
            << qvplat::U8(c.command);
        EXPECT_EQ(needed, c.cbNeeded) << qvplat::U8(c.command);
        EXPECT_EQ(out, std::vector<unsigned char>(c.cbNeeded, 0xA5)) << "output untouched";
        // No output buffer at all: the same answer.
        EXPECT_EQ(Data(h, c.command, c.in, c.cbIn, nullptr, 64), (DWORD)ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(needed, c.cbNeeded);

        // Exactly the needed size must be enough, so the size test refuses only what is smaller.
        EXPECT_EQ(Data(h, c.command, c.in, c.cbIn, out.data(), c.cbNeeded), 0u)
            << qvplat::U8(c.command);
        EXPECT_EQ(needed, c.cbNeeded);
    }
}

TEST_F(XcvTest, MonitorUINamesTheUIModule) {
    HANDLE h = Open(u"KZPORT", 0);
    // Four bytes more than the 20 announced to the command serve as a guard, and the first of them
    // is checked below for an overrun.
    std::vector<unsigned char> out(24, 0xA5);
    ASSERT_EQ(Data(h, u"MonitorUI", nullptr, 0, out.data(), 20), 0u);
    EXPECT_EQ(needed, 20u);
    std::vector<unsigned char> expected = WideInput(u"qvmui.dll");
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
    EXPECT_EQ(out[20], 0xA5);
    EXPECT_TRUE(HasTrace(u"GetMonitorUI"));
}

// ------------------------------------------------------------ the retry timeout

TEST_F(XcvTest, TheRetryTimeoutDefaultsTo45) {
    // The handle is opened without any right, since reading the timeout is open to everyone.
    HANDLE h = Open(u"KZPORT", 0);
    DWORD value = kUnset;
    ASSERT_EQ(Data(h, u"GetTransmissionRetryTimeout", nullptr, 0, &value, sizeof value), 0u);
    EXPECT_EQ(value, 45u);
}

TEST_F(XcvTest, ConfigureLPTPortCommandOKThenGetTransmissionRetryTimeout) {
    HANDLE h = Open(u"KZPORT");
    // This command returns no data, so the needed size keeps its preset value, as checked next.
    ASSERT_EQ(Send(h, u"ConfigureLPTPortCommandOK", u"120"), 0u);
    EXPECT_EQ(needed, kUnset);
    EXPECT_EQ(qvplat::ProfileSection(u"windows")[u"TransmissionRetryTimeout"], u"120");

    DWORD value = kUnset;
    ASSERT_EQ(Data(h, u"GetTransmissionRetryTimeout", nullptr, 0, &value, sizeof value), 0u);
    EXPECT_EQ(value, 120u);

    // The text is stored as given, neither parsed nor range-tested.
    ASSERT_EQ(Send(h, u"ConfigureLPTPortCommandOK", u"7 minutes"), 0u);
    EXPECT_EQ(qvplat::ProfileSection(u"windows")[u"TransmissionRetryTimeout"], u"7 minutes");
    ASSERT_EQ(Data(h, u"GetTransmissionRetryTimeout", nullptr, 0, &value, sizeof value), 0u);
    // The number is taken from the leading digits when the value is read, so "7 minutes" gives 7
    // although the whole text is stored.
    EXPECT_EQ(value, 7u);
}

TEST_F(XcvTest, AFailedProfileWriteIsReported) {
    HANDLE h = Open(u"KZPORT");
    // The injected code is a distinctive one, so getting it back shows that the platform's error
    // is handed on and not replaced by a general failure.
    qvplat::Fail(qvplat::Call::ProfileWrite, 0, -1, ERROR_WRITE_FAULT);
    EXPECT_EQ(Send(h, u"ConfigureLPTPortCommandOK", u"90"), (DWORD)ERROR_WRITE_FAULT);
    qvplat::ClearFailures();
    // The key is counted rather than read, which tells a key that was never written from one with
    // no text.
    EXPECT_EQ(qvplat::ProfileSection(u"windows").count(u"TransmissionRetryTimeout"), 0u);
}

// ------------------------------------------------------------ comm defaults

TEST_F(XcvTest, SetDefaultCommConfigNamesTheDeviceByTheHandle) {
    COMMCONFIG cc = MakeCommConfig(19200);
    struct Case {
        const char16_t *object;
        bool bNullName;
        const char16_t *device;
    } cases[] = {
        {u"COM1:", false, u"COM1"},
        {u"COM2::", false, u"COM2:"},
        {u"KZPORT", true, u""},
        {u"", true, u""},
    };
    // The device name is the handle's name less one trailing colon: "COM1:" becomes "COM1", and
    // "COM2::" keeps its first colon and becomes "COM2:". A name such as "KZPORT" that does not
    // end in a colon yields no device, and the platform is then called with a null name.
    for (const Case &c : cases) {
        HANDLE h = Open(c.object);
        // The call log grows over the passes, so the count is taken anew each time. Exactly one
        // more call is expected even where the platform refuses it.
        const size_t before = qvplat::CommConfigCalls().size();
        const DWORD result = Data(h, u"SetDefaultCommConfig", &cc, sizeof cc, nullptr, 0);
        auto calls = qvplat::CommConfigCalls();
        ASSERT_EQ(calls.size(), before + 1) << qvplat::U8(c.object);
        EXPECT_TRUE(calls.back().set);
        EXPECT_EQ(calls.back().nullName, c.bNullName) << qvplat::U8(c.object);
        EXPECT_EQ(calls.back().name, c.device);
        EXPECT_EQ(calls.back().dwSize, (DWORD)sizeof cc);
        if (c.bNullName) {
            // The platform refuses a missing device name; its code comes back.
            EXPECT_EQ(result, (DWORD)ERROR_INVALID_PARAMETER);
        } else {
            EXPECT_EQ(result, 0u);
            COMMCONFIG stored{};
            // The record is looked up under the shortened name, which shows that it was stored for
            // that device and not under the handle's full name.
            ASSERT_TRUE(qvplat::GetStoredCommConfig(c.device, &stored));
            EXPECT_EQ(stored.dcb.BaudRate, 19200u);
        }
        Close(h);
    }
}

// The size handed to the platform is the record's dwSize. Here that is larger than the plain
// structure and equal to the input size; WellFormedInputsWithSlackAreAccepted covers the opposite
// case, where the input is longer than dwSize. Only the two together rule out both other
// candidates.
TEST_F(XcvTest, SetDefaultCommConfigPassesTheRecordsOwnSize) {
    HANDLE h = Open(u"COM3:");
    std::vector<unsigned char> in(sizeof(COMMCONFIG) + 8, 0);
    COMMCONFIG cc = MakeCommConfig(2400);
    cc.dwSize = sizeof(COMMCONFIG) + 8;
    cc.dwProviderSize = 8;
    cc.dwProviderOffset = sizeof(COMMCONFIG);
    std::memcpy(in.data(), &cc, sizeof cc);
    ASSERT_EQ(
        Data(h, u"SetDefaultCommConfig", in.data(), static_cast<DWORD>(in.size()), nullptr, 0), 0u);
    EXPECT_EQ(qvplat::CommConfigCalls().back().dwSize, (DWORD)(sizeof(COMMCONFIG) + 8));
}

TEST_F(XcvTest, GetDefaultCommConfigAsksThePlatformWithTheOutputSize) {
    HANDLE h = Open(u"KZPORT", 0);
    std::vector<unsigned char> in = WideInput(u"COM2");
    std::vector<unsigned char> out(64, 0xA5);

    // One byte less than a COMMCONFIG is refused by the command itself, before the platform is
    // asked, as the empty call log shows. Unlike the commands in
    // NeededSizesAreStoredBeforeTheSizeTest, this one leaves the needed size alone in that case.
    EXPECT_EQ(Data(h, u"GetDefaultCommConfig", in.data(), static_cast<DWORD>(in.size()), out.data(),
                   sizeof(COMMCONFIG) - 1),
              (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, kUnset) << "the needed size is not written";
    EXPECT_EQ(out, std::vector<unsigned char>(64, 0xA5));
    EXPECT_TRUE(qvplat::CommConfigCalls().empty());

    // The second size is not the structure's own, so a command that passed on a fixed
    // sizeof(COMMCONFIG) would fail here.
    for (DWORD cbOut : {(DWORD)sizeof(COMMCONFIG), 60u}) {
        ASSERT_EQ(Data(h, u"GetDefaultCommConfig", in.data(), static_cast<DWORD>(in.size()),
                       out.data(), cbOut),
                  0u);
        auto call = qvplat::CommConfigCalls().back();
        EXPECT_FALSE(call.set);
        EXPECT_EQ(call.name, u"COM2");
        EXPECT_EQ(call.dwSize, cbOut) << "asked with exactly the output size";
        // The needed size goes in as the output size and comes back as the platform set it, so it
        // falls to the structure's size even when 60 was offered.
        EXPECT_EQ(needed, (DWORD)sizeof(COMMCONFIG)) << "what the platform left";
        COMMCONFIG got;
        // The bytes are copied into a real structure because the vector is only a byte buffer.
        std::memcpy(&got, out.data(), sizeof got);
        EXPECT_EQ(got.dwSize, (DWORD)sizeof(COMMCONFIG));
        EXPECT_EQ(got.dcb.BaudRate, 9600u);
    }
}

TEST_F(XcvTest, GetDefaultCommConfigHandsOnThePlatformsNeededSize) {
    // A stored record larger than a COMMCONFIG, with provider data behind it.
    HANDLE hSet = Open(u"COM3:");
    std::vector<unsigned char> rec(sizeof(COMMCONFIG) + 8, 0x11);
    COMMCONFIG cc = MakeCommConfig(4800);
    cc.dwSize = static_cast<DWORD>(rec.size());
    std::memcpy(rec.data(), &cc, sizeof cc);
    ASSERT_EQ(
        Data(hSet, u"SetDefaultCommConfig", rec.data(), static_cast<DWORD>(rec.size()), nullptr, 0),
        0u);

    HANDLE h = Open(u"KZPORT", 0);
    // The record was stored through "COM3:" and is asked for as "com3", so the lookup also depends
    // on the platform ignoring case in device names.
    std::vector<unsigned char> in = WideInput(u"com3");
    std::vector<unsigned char> out(rec.size(), 0xA5);
    // A buffer of one COMMCONFIG passes the command's own minimum, so this refusal is the
    // platform's. That is why the needed size is now written, with the stored record's full length
    // including its 8 bytes of provider data.
    EXPECT_EQ(Data(h, u"GetDefaultCommConfig", in.data(), static_cast<DWORD>(in.size()), out.data(),
                   sizeof(COMMCONFIG)),
              (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, (DWORD)rec.size());
    ASSERT_EQ(Data(h, u"GetDefaultCommConfig", in.data(), static_cast<DWORD>(in.size()), out.data(),
                   static_cast<DWORD>(out.size())),
              0u);
    EXPECT_EQ(needed, (DWORD)rec.size());
    // The comparison covers the provider bytes too, so nothing behind the fixed structure may be
    // lost on the way in or out.
    EXPECT_EQ(out, rec);
}

// An unknown device makes the platform fail without filling the record, which exposes what the
// command did beforehand: the subtype is already in the buffer, and the needed size still holds
// the 60 that went in.
TEST_F(XcvTest, GetDefaultCommConfigSetsTheSubTypeBeforeAsking) {
    HANDLE h = Open(u"KZPORT", 0);
    std::vector<unsigned char> in = WideInput(u"NOSUCHDEV");
    std::vector<unsigned char> out(60, 0xA5);
    // Cleared so that the code compared below must have been set during this call.
    SetLastError(0);
    const DWORD result =
        Data(h, u"GetDefaultCommConfig", in.data(), static_cast<DWORD>(in.size()), out.data(), 60);
    EXPECT_NE(result, 0u);
    EXPECT_EQ(result, GetLastError()) << "the platform's code comes back";
    EXPECT_EQ(needed, 60u);
    COMMCONFIG got;
    std::memcpy(&got, out.data(), sizeof got);
    EXPECT_EQ(got.dwProviderSubType, (DWORD)PST_RS232);
}

// ------------------------------------------------------------ rights

TEST_F(XcvTest, ChangingCommandsNeedTheAdministerRight) {
    HANDLE h = Open(u"COM1:", 0x10);  // some right, but not SERVER_ACCESS_ADMINISTER
    qvplat::SetSpoolerPorts({});
    COMMCONFIG cc = MakeCommConfig(300);
    std::vector<unsigned char> name = WideInput(u"KZPORT");
    std::vector<unsigned char> timeout = WideInput(u"77");
    struct Case {
        const char16_t *command;
        const void *in;
        DWORD cbIn;
    } cases[] = {
        {u"ConfigureLPTPortCommandOK", timeout.data(), static_cast<DWORD>(timeout.size())},
        {u"AddPort", name.data(), static_cast<DWORD>(name.size())},
        {u"DeletePort", name.data(), static_cast<DWORD>(name.size())},
        {u"SetDefaultCommConfig", &cc, sizeof cc},
        // The right is tested before the input: a bad input gets the same answer.
        {u"ConfigureLPTPortCommandOK", nullptr, 0},
        {u"AddPort", nullptr, 0},
        {u"DeletePort", nullptr, 0},
        {u"SetDefaultCommConfig", nullptr, 0},
    };
    // The needed size and the output are both preset, so a command that did any work before
    // testing the right would give itself away by changing one of them.
    for (const Case &c : cases) {
        DWORD out = kUnset;
        EXPECT_EQ(Data(h, c.command, c.in, c.cbIn, &out, sizeof out), (DWORD)ERROR_ACCESS_DENIED)
            << qvplat::U8(c.command);
        EXPECT_EQ(needed, kUnset);
        EXPECT_EQ(out, kUnset);
    }
    // The return code alone would not prove that nothing happened, so every place these commands
    // write to is checked: the timeout key, the ports section, the monitor's list and the
    // platform's device settings.
    EXPECT_EQ(qvplat::ProfileSection(u"windows").count(u"TransmissionRetryTimeout"), 0u);
    EXPECT_TRUE(qvplat::ProfileSection(u"ports").empty());
    EXPECT_EQ(PortCount(), 1u);
    EXPECT_TRUE(qvplat::CommConfigCalls().empty());
    COMMCONFIG stored{};
    // Read straight from the platform's store: COM1 must still have its 9600 and not the 300
    // offered above.
    ASSERT_TRUE(qvplat::GetStoredCommConfig(u"COM1", &stored));
    EXPECT_EQ(stored.dcb.BaudRate, 9600u);
}

// The counterpart of the test above: commands that only ask must work on a handle with no rights
// at all, so the administer test may not be applied to every command alike.
TEST_F(XcvTest, AHandleWithoutTheRightStillAnswersTheOtherCommands) {
    HANDLE h = Open(u"KZPORT", 0);
    qvplat::SetSpoolerPorts({u"KZPORT"});
    std::vector<unsigned char> port = WideInput(u"KZPORT");
    std::vector<unsigned char> path = WideInput(u"C:\\probe.out");
    std::vector<unsigned char> com = WideInput(u"COM1");
    std::vector<unsigned char> out(64);
    EXPECT_EQ(Data(h, u"MonitorUI", nullptr, 0, out.data(), 64), 0u);
    EXPECT_EQ(Data(h, u"PortExists", port.data(), static_cast<DWORD>(port.size()), out.data(), 4),
              0u);
    // PortIsValid answers through its return code alone, so it needs no output buffer.
    EXPECT_EQ(Data(h, u"PortIsValid", path.data(), static_cast<DWORD>(path.size()), nullptr, 0),
              0u);
    EXPECT_EQ(Data(h, u"GetTransmissionRetryTimeout", nullptr, 0, out.data(), 4), 0u);
    EXPECT_EQ(Data(h, u"GetDefaultCommConfig", com.data(), static_cast<DWORD>(com.size()),
                   out.data(), 64),
              0u);
}

// ------------------------------------------------------------ bad inputs

// Every command that reads its input refuses a missing, unterminated or
// short input with ERROR_INVALID_PARAMETER and does nothing. Inputs live in
// blocks of exactly cbIn bytes, so a read beyond them is caught by ASan.
TEST_F(XcvTest, BadInputsAreRefusedWithNoEffect) {
    // The name ends in a colon on purpose. A handle without a device name would get
    // ERROR_INVALID_PARAMETER from the platform for SetDefaultCommConfig, and a missing input test
    // would go unnoticed behind the same code.
    HANDLE h = Open(u"COM1:");
    qvplat::SetSpoolerPorts({});
    // The entry gives DeletePort something to lose: if it accepted the unterminated "KZPORT", the
    // count checked at the end would drop to 0.
    WriteProfileStringW(u"ports", u"KZPORT", u"");

    const std::u16string unterminated = u"KZPORT";
    // Six characters make 12 bytes with no terminator in them, so a search for the terminator must
    // stop at cbIn.
    std::vector<unsigned char> noTerminator(unterminated.size() * sizeof(WCHAR));
    std::memcpy(noTerminator.data(), unterminated.data(), noTerminator.size());
    // "KZPORT" and one byte of its terminator: the odd byte belongs to no unit.
    std::vector<unsigned char> halfTerminator = WideInput(unterminated);
    // From 14 bytes to 13, which still makes only six whole units. Rounding the odd byte up would
    // mean reading one byte past the block.
    halfTerminator.pop_back();
    // A terminated string with cbIn cut short of the terminator.
    std::vector<unsigned char> cutShort = WideInput(unterminated);

    COMMCONFIG cc = MakeCommConfig(110);
    std::vector<unsigned char> shortRecord(sizeof(COMMCONFIG) - 1);
    std::memcpy(shortRecord.data(), &cc, shortRecord.size());
    COMMCONFIG claimsMore = cc;
    // The block holds one plain structure while dwSize claims 16 bytes more. The platform goes by
    // dwSize, so the command has to compare it with cbIn before passing the record on.
    claimsMore.dwSize = sizeof(COMMCONFIG) + 16;
    std::vector<unsigned char> overstated(sizeof(COMMCONFIG));
    std::memcpy(overstated.data(), &claimsMore, sizeof claimsMore);

    struct Case {
        const char *what;
        const char16_t *command;
        const unsigned char *in;
        DWORD cbIn;
    } cases[] = {
        {"no input", u"ConfigureLPTPortCommandOK", nullptr, 0},
        {"no input, a size", u"ConfigureLPTPortCommandOK", nullptr, 16},
        {"no terminator", u"ConfigureLPTPortCommandOK", noTerminator.data(),
         (DWORD)noTerminator.size()},
        {"empty", u"ConfigureLPTPortCommandOK", noTerminator.data(), 0},
        {"no input", u"AddPort", nullptr, 0},
        {"no terminator", u"AddPort", noTerminator.data(), (DWORD)noTerminator.size()},
        {"half a terminator", u"AddPort", halfTerminator.data(), (DWORD)halfTerminator.size()},
        {"no input", u"DeletePort", nullptr, 0},
        {"no terminator", u"DeletePort", noTerminator.data(), (DWORD)noTerminator.size()},
        {"cut short", u"DeletePort", cutShort.data(), (DWORD)(cutShort.size() - 2)},
        {"no input", u"PortExists", nullptr, 0},
        {"no terminator", u"PortExists", noTerminator.data(), (DWORD)noTerminator.size()},
        {"no input", u"PortIsValid", nullptr, 0},
        {"no terminator", u"PortIsValid", noTerminator.data(), (DWORD)noTerminator.size()},
        {"no input", u"GetDefaultCommConfig", nullptr, 0},
        {"no terminator", u"GetDefaultCommConfig", noTerminator.data(), (DWORD)noTerminator.size()},
        {"no input", u"SetDefaultCommConfig", nullptr, 0},
        {"no input, a size", u"SetDefaultCommConfig", nullptr, sizeof(COMMCONFIG)},
        {"shorter than a record", u"SetDefaultCommConfig", shortRecord.data(),
         (DWORD)shortRecord.size()},
        {"shorter than its dwSize", u"SetDefaultCommConfig", overstated.data(),
         (DWORD)overstated.size()},
    };
    for (const Case &c : cases) {
        // A private copy of exactly cbIn bytes.
        std::vector<unsigned char> block(c.in ? c.in : nullptr, c.in ? c.in + c.cbIn : nullptr);
        // An empty vector may return a null data pointer, which would turn the "empty" case into
        // "no input". Another valid address is used there, so that a real pointer with a size of
        // zero is tested as well.
        const unsigned char *in =
            c.in ? (block.empty() ? noTerminator.data() : block.data()) : nullptr;
        // The output is large enough for each command, so a wrong order of tests cannot hide
        // behind ERROR_INSUFFICIENT_BUFFER.
        std::vector<unsigned char> out(sizeof(COMMCONFIG), 0xA5);
        EXPECT_EQ(Data(h, c.command, in, c.cbIn, out.data(), static_cast<DWORD>(out.size())),
                  (DWORD)ERROR_INVALID_PARAMETER)
            << qvplat::U8(c.command) << ": " << c.what;
        EXPECT_EQ(out, std::vector<unsigned char>(sizeof(COMMCONFIG), 0xA5))
            << qvplat::U8(c.command) << ": " << c.what;
    }

    EXPECT_EQ(qvplat::ProfileSection(u"windows").count(u"TransmissionRetryTimeout"), 0u);
    EXPECT_EQ(qvplat::ProfileSection(u"ports").count(u"KZPORT"), 1u);
    EXPECT_EQ(PortCount(), 1u);
    EXPECT_TRUE(qvplat::CommConfigCalls().empty());
    // No refused command may get as far as loading a library.
    EXPECT_EQ(qvplat::LoadLibraryCalls(), 0);
}

TEST_F(XcvTest, WellFormedInputsWithSlackAreAccepted) {
    HANDLE h = Open(u"COM4:");
    // Bytes after the terminator, and an odd byte count, are fine.
    std::vector<unsigned char> in = WideInput(u"33");
    // "33" with its terminator takes 6 bytes, and this makes 7. The odd byte is ignored, since the
    // terminator was already found in the whole units before it.
    in.push_back('x');
    EXPECT_EQ(
        Data(h, u"ConfigureLPTPortCommandOK", in.data(), static_cast<DWORD>(in.size()), nullptr, 0),
        0u);
    EXPECT_EQ(qvplat::ProfileSection(u"windows")[u"TransmissionRetryTimeout"], u"33");

    // A record with more bytes than it declares.
    std::vector<unsigned char> rec(sizeof(COMMCONFIG) + 3, 0);
    COMMCONFIG cc = MakeCommConfig(1200);
    std::memcpy(rec.data(), &cc, sizeof cc);
    EXPECT_EQ(
        Data(h, u"SetDefaultCommConfig", rec.data(), static_cast<DWORD>(rec.size()), nullptr, 0),
        0u);
    // The three surplus bytes are not announced to the platform: it gets the declared size, not
    // cbIn.
    EXPECT_EQ(qvplat::CommConfigCalls().back().dwSize, (DWORD)sizeof(COMMCONFIG));
}

}  // namespace
