// Port administration against the scripted spooler's port list: "PortExists",
// "PortIsValid", "AddPort", "DeletePort" and the AddPortEx slot, with section
// "ports" of win.ini kept in step.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "streamfmt.h"
#include "xcv_fixture.h"
#include "traces.h"

namespace fs = std::filesystem;

namespace {

class PortAdminTest : public XcvTest {
protected:
    void SetUp() override {
        XcvTest::SetUp();
        if (HasFatalFailure()) return;
        qvplat::SetSpoolerPorts({u"LPT1:", u"KZPORT", u"FILE:"});
        h = Open(u",XcvMonitor Quorvan", SERVER_ACCESS_ADMINISTER);
    }

    std::map<std::u16string, std::u16string> Ports() { return qvplat::ProfileSection(u"ports"); }

    // Removes the monitor's record as the spooler's "DeletePort" would, and
    // lets the spooler forget the port.
    void DeleteThePort() {
        ASSERT_EQ(Send(h, u"DeletePort", u"KZPORT"), 0u);
        qvplat::SetSpoolerPorts({u"LPT1:", u"FILE:"});
    }

    BOOL AddPortEx(DWORD level, LPBYTE buffer) {
        return pMonitor2->pfnAddPortEx(hMonitor, nullptr, level, buffer, nullptr);
    }

    HANDLE h = nullptr;
};

// ------------------------------------------------------------ PortExists

TEST_F(PortAdminTest, PortExistsAsksTheSpoolerIgnoringCase) {
    struct Case {
        const char16_t *name;
        DWORD exists;
    } cases[] = {{u"KZPORT", 1}, {u"kzport", 1},  {u"file:", 1},
                 {u"LPT1", 0},   {u"KZPORT2", 0}, {u"", 0}};
    for (const Case &c : cases) {
        DWORD value;
        EXPECT_EQ(Ask(h, u"PortExists", c.name, &value), 0u) << qvplat::U8(c.name);
        EXPECT_EQ(value, c.exists) << qvplat::U8(c.name);
        EXPECT_EQ(needed, 4u);
    }
    EXPECT_TRUE(HasTrace(u"DoPortExists"));
}

TEST_F(PortAdminTest, AnEmptySpoolerListHasNoPort) {
    qvplat::SetSpoolerPorts({});
    DWORD value;
    EXPECT_EQ(Ask(h, u"PortExists", u"KZPORT", &value), 0u);
    EXPECT_EQ(value, 0u);
}

// Any failure of the enumeration itself makes the name count as present.
TEST_F(PortAdminTest, EnumerationFailuresCountTheNameAsPresent) {
    qvplat::SetSpoolerPorts({});
    struct Case {
        const char *what;
        int whichCall;  // 0: the size query, 1: the fetch, -1: the fetch's block
        DWORD dwError;
    } cases[] = {
        {"size query, access denied", 0, ERROR_ACCESS_DENIED},
        {"size query, invalid level", 0, ERROR_INVALID_LEVEL},
        {"fetch, insufficient buffer", 1, ERROR_INSUFFICIENT_BUFFER},
        {"fetch, access denied", 1, ERROR_ACCESS_DENIED},
        {"no memory for the block", -1, 0},
    };
    for (const Case &c : cases) {
        for (const char16_t *command : {u"PortExists", u"AddPort"}) {
            qvplat::SetSpoolerPorts({u"LPT1:"});
            if (c.whichCall >= 0)
                qvplat::Fail(qvplat::Call::EnumPorts, c.whichCall, 1, c.dwError);
            else
                qvplat::Fail(qvplat::Call::Allocation, 0, 1);
            DWORD value;
            const DWORD result = Ask(h, command, u"KZPORT", &value);
            qvplat::ClearFailures();
            if (std::u16string(command) == u"PortExists") {
                EXPECT_EQ(result, 0u) << c.what;
                EXPECT_EQ(value, 1u) << c.what;
            } else {
                EXPECT_EQ(result, (DWORD)ERROR_ALREADY_EXISTS) << c.what;
                EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
            }
        }
    }
    EXPECT_EQ(PortCount(), 1u);
    EXPECT_TRUE(Ports().empty());
}

// ------------------------------------------------------------ AddPort and DeletePort

TEST_F(PortAdminTest, AddPortRefusesANameTheSpoolerHas) {
    EXPECT_EQ(Send(h, u"AddPort", u"KZPORT"), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Send(h, u"AddPort", u"kzport"), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_EQ(PortCount(), 1u);
    EXPECT_TRUE(Ports().empty());
    EXPECT_TRUE(HasTrace(u"DoAddPort"));
}

TEST_F(PortAdminTest, DeleteThenAddAgain) {
    WriteProfileStringW(u"ports", u"KZPORT", u"");
    WriteProfileStringW(u"ports", u"LPT1:", u"");

    EXPECT_EQ(Send(h, u"DeletePort", u"kzport"), 0u);
    EXPECT_EQ(PortCount(), 0u);
    EXPECT_EQ(Ports().count(u"KZPORT"), 0u);
    EXPECT_EQ(Ports().count(u"LPT1:"), 1u) << "other keys stay";
    EXPECT_EQ(Send(h, u"DeletePort", u"KZPORT"), (DWORD)ERROR_FILE_NOT_FOUND);

    // While the spooler still lists it, it cannot come back.
    EXPECT_EQ(Send(h, u"AddPort", u"KZPORT"), (DWORD)ERROR_ALREADY_EXISTS);
    qvplat::SetSpoolerPorts({u"LPT1:"});
    EXPECT_EQ(Send(h, u"AddPort", u"KZPORT"), 0u);
    ASSERT_EQ(PortCount(), 1u);
    EXPECT_EQ(std::u16string(pIniLocalMon->pIniPort->pName), u"KZPORT");
    ASSERT_EQ(Ports().count(u"KZPORT"), 1u);
    EXPECT_EQ(Ports()[u"KZPORT"], u"");
}

TEST_F(PortAdminTest, AddPortTakesOnlyThePortsOwnName) {
    DeleteThePort();
    for (const char16_t *name :
         {u"kzport", u"KZPORT1", u"OTHER", u"", u"KZ\u00ADPORT", u"KZPORT\uFEFF"}) {
        EXPECT_EQ(Send(h, u"AddPort", name), (DWORD)ERROR_INVALID_NAME) << qvplat::U8(name);
    }
    EXPECT_EQ(PortCount(), 0u);
    EXPECT_TRUE(Ports().empty());
}

// A name that a collation would take for the port's is another name: it is
// not the port the spooler lists, and there is no record of it to delete.
TEST_F(PortAdminTest, NamesWithCodePointsACollationIgnoresAreOtherNames) {
    WriteProfileStringW(u"ports", u"KZPORT", u"");
    for (const char16_t *name : {u"KZ\u00ADPORT", u"kzport\uFEFF"}) {
        DWORD value = kUnset;
        EXPECT_EQ(Ask(h, u"PortExists", name, &value), 0u) << qvplat::U8(name);
        EXPECT_EQ(value, 0u) << qvplat::U8(name);
        EXPECT_EQ(Send(h, u"DeletePort", name), (DWORD)ERROR_FILE_NOT_FOUND) << qvplat::U8(name);
        EXPECT_EQ(PortCount(), 1u);
    }
    EXPECT_EQ(Ports().count(u"KZPORT"), 1u);
}

TEST_F(PortAdminTest, AFailedProfileWriteUndoesTheAdd) {
    DeleteThePort();
    qvplat::Fail(qvplat::Call::ProfileWrite, 0, -1, ERROR_WRITE_FAULT);
    EXPECT_EQ(Send(h, u"AddPort", u"KZPORT"), (DWORD)ERROR_WRITE_FAULT);
    EXPECT_EQ(PortCount(), 0u);
    qvplat::ClearFailures();
    EXPECT_TRUE(Ports().empty());
}

TEST_F(PortAdminTest, UndoingAnAddLeavesAnOlderRecordOfTheSameName) {
    // The monitor still has its record, the spooler does not list the port.
    qvplat::SetSpoolerPorts({});
    IniPort *pOld = pIniLocalMon->pIniPort;
    qvplat::Fail(qvplat::Call::ProfileWrite, 0, -1, ERROR_WRITE_FAULT);
    EXPECT_EQ(Send(h, u"AddPort", u"KZPORT"), (DWORD)ERROR_WRITE_FAULT);
    qvplat::ClearFailures();
    ASSERT_EQ(PortCount(), 1u);
    EXPECT_EQ(pIniLocalMon->pIniPort, pOld) << "the new record goes, not the old one";
}

// The deleted port comes back in its own record, with no allocation but the
// spooler's block; without a deleted record the add needs a new one.
TEST_F(PortAdminTest, ShortMemoryRefusesOnlyTheAddOfANewRecord) {
    DeleteThePort();
    // The spooler's block is the first allocation, the port record the second.
    qvplat::Fail(qvplat::Call::Allocation, 1, -1);
    EXPECT_EQ(Send(h, u"AddPort", u"KZPORT"), 0u);
    qvplat::ClearFailures();
    EXPECT_EQ(PortCount(), 1u);

    // No deleted record: the listed one freed as RemovePortEntryByName does.
    EnterMonitorLock();
    ASSERT_TRUE(RemovePortEntryByName(pIniLocalMon, u"KZPORT"));
    LeaveMonitorLock();
    WriteProfileStringW(u"ports", u"KZPORT", nullptr);
    qvplat::Fail(qvplat::Call::Allocation, 1, 1);
    EXPECT_EQ(Send(h, u"AddPort", u"KZPORT"), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(PortCount(), 0u);
    EXPECT_TRUE(Ports().empty());
}

TEST_F(PortAdminTest, DeletingAPortThatIsOpenIsRefusedUntilTheLastClose) {
    WriteProfileStringW(u"ports", u"KZPORT", u"");
    HANDLE hPort1 = nullptr, hPort2 = nullptr;
    ASSERT_TRUE(pMonitor2->pfnOpenPort(hMonitor, const_cast<LPWSTR>(u"KZPORT"), &hPort1));
    ASSERT_TRUE(pMonitor2->pfnOpenPort(hMonitor, const_cast<LPWSTR>(u"kzport"), &hPort2));
    ASSERT_EQ(hPort1, hPort2);

    EXPECT_EQ(Send(h, u"DeletePort", u"KZPORT"), (DWORD)ERROR_BUSY);
    EXPECT_TRUE(pMonitor2->pfnClosePort(hPort1));
    EXPECT_EQ(Send(h, u"DeletePort", u"KZPORT"), (DWORD)ERROR_BUSY);
    EXPECT_EQ(PortCount(), 1u);
    EXPECT_EQ(Ports().count(u"KZPORT"), 1u);

    EXPECT_TRUE(pMonitor2->pfnClosePort(hPort2));
    EXPECT_EQ(Send(h, u"DeletePort", u"KZPORT"), 0u);
    EXPECT_EQ(PortCount(), 0u);
    EXPECT_EQ(Ports().count(u"KZPORT"), 0u);
}

TEST_F(PortAdminTest, DeletingAPortWithADocumentOpenIsRefused) {
    pIniLocalMon->pIniPort->Status |= PORT_INDOC;
    EXPECT_EQ(Send(h, u"DeletePort", u"KZPORT"), (DWORD)ERROR_BUSY);
    EXPECT_EQ(PortCount(), 1u);
    pIniLocalMon->pIniPort->Status &= ~(DWORD)PORT_INDOC;
    EXPECT_EQ(Send(h, u"DeletePort", u"KZPORT"), 0u);
}

// A repeated close lowers the open count while another handle still refers
// to the record, so a delete then succeeds: the record leaves the list and
// the profile at once, but its memory stays, and the handle that the spooler
// still holds runs a whole job on it (AddressSanitizer sees every access).
// The port added again later is that record once more.
TEST_F(PortAdminTest, AHandleHeldAcrossRepeatedClosesAndADeleteStaysSound) {
    const std::u16string printer = u"Quorvan Fax";
    qvplat::AddPrinter(printer);
    WriteProfileStringW(u"ports", u"KZPORT", u"");
    HANDLE h1 = nullptr, h2 = nullptr;
    ASSERT_TRUE(pMonitor2->pfnOpenPort(hMonitor, const_cast<LPWSTR>(u"KZPORT"), &h1));
    ASSERT_TRUE(pMonitor2->pfnOpenPort(hMonitor, const_cast<LPWSTR>(u"KZPORT"), &h2));
    EXPECT_TRUE(pMonitor2->pfnClosePort(h1));
    EXPECT_TRUE(pMonitor2->pfnClosePort(h1));
    ASSERT_EQ(Send(h, u"DeletePort", u"KZPORT"), 0u);
    EXPECT_EQ(PortCount(), 0u);
    EXPECT_EQ(Ports().count(u"KZPORT"), 0u);
    HANDLE hOther = nullptr;
    EXPECT_FALSE(pMonitor2->pfnOpenPort(hMonitor, const_cast<LPWSTR>(u"KZPORT"), &hOther));

    // The port comes back in the record the handle refers to.
    qvplat::SetSpoolerPorts({u"LPT1:"});
    ASSERT_EQ(Send(h, u"AddPort", u"KZPORT"), 0u);
    ASSERT_EQ(PortCount(), 1u);
    EXPECT_EQ(static_cast<HANDLE>(pIniLocalMon->pIniPort), h2);
    EXPECT_EQ(pIniLocalMon->pRetiredPorts, nullptr);

    // A job on the deleted port's handle, from start to end.
    qvplat::JobScript job;
    job.document = u"CP000033";
    qvplat::SetJob(printer, 33, job);
    std::u16string name = printer;
    ASSERT_TRUE(pMonitor2->pfnStartDocPort(h2, name.data(), 33, 1, nullptr));
    qvstream::Page page;
    page.rows.assign(3, qvstream::Row(qvstream::kLineBytes, 0x0F));
    std::vector<uint8_t> stream = qvstream::MakeStream({page});
    DWORD cbWritten = 0;
    EXPECT_TRUE(
        pMonitor2->pfnWritePort(h2, stream.data(), static_cast<DWORD>(stream.size()), &cbWritten));
    EXPECT_EQ(cbWritten, stream.size());
    EXPECT_TRUE(pMonitor2->pfnEndDocPort(h2));
    EXPECT_TRUE(fs::exists(qvplat::HostPath(u"C:\\users\\Public\\Documents\\CP000033.tif")));
    EXPECT_TRUE(pMonitor2->pfnClosePort(h2));
    EXPECT_TRUE(pMonitor2->pfnClosePort(h2));
    EXPECT_EQ(qvplat::OpenHandles(), 0);
    // Shutdown (at TearDown) frees the deleted record with the others; the
    // leak check there counts it.
}

// Deleting and adding the port again and again holds no more memory than
// the first cycle: the deleted record is taken again, never a new one
// allocated beside it (nor freed while a handle may refer to it).
TEST_F(PortAdminTest, AHundredThousandDeletesAndAddsHoldNoMoreMemory) {
    const int kCycles = 100000;
    qvplat::SetSpoolerPorts({u"LPT1:"});
    long blocks = 0;
    size_t bytes = 0;
    for (int i = 0; i < kCycles; ++i) {
        ASSERT_EQ(Send(h, u"DeletePort", u"KZPORT"), 0u) << i;
        ASSERT_EQ(Send(h, u"AddPort", u"KZPORT"), 0u) << i;
        if (i == 0) {
            blocks = qvplat::LiveAllocations();
            bytes = qvplat::LiveAllocationBytes();
        }
        if (i % 1000 == 0) qvplat::ClearTraces();
    }
    EXPECT_EQ(qvplat::LiveAllocations(), blocks);
    EXPECT_EQ(qvplat::LiveAllocationBytes(), bytes);
    EXPECT_EQ(PortCount(), 1u);
    EXPECT_EQ(Ports().count(u"KZPORT"), 1u);
}

// A failed profile write after an add takes the record out again; the next
// add takes it once more.
TEST_F(PortAdminTest, AnAddWhoseKeyCannotBeWrittenLeavesTheRecordToTheNextAdd) {
    DeleteThePort();
    const long blocks = qvplat::LiveAllocations();
    qvplat::Fail(qvplat::Call::ProfileWrite, 0, 1, ERROR_ACCESS_DENIED);
    EXPECT_EQ(Send(h, u"AddPort", u"KZPORT"), (DWORD)ERROR_ACCESS_DENIED);
    qvplat::ClearFailures();
    EXPECT_EQ(PortCount(), 0u);
    EXPECT_EQ(Send(h, u"AddPort", u"KZPORT"), 0u);
    EXPECT_EQ(PortCount(), 1u);
    EXPECT_EQ(qvplat::LiveAllocations(), blocks);
}

TEST_F(PortAdminTest, DeleteSucceedsWhenTheKeyCannotBeRemoved) {
    WriteProfileStringW(u"ports", u"KZPORT", u"");
    qvplat::Fail(qvplat::Call::ProfileWrite, 0, -1);
    EXPECT_EQ(Send(h, u"DeletePort", u"KZPORT"), 0u);
    qvplat::ClearFailures();
    EXPECT_EQ(PortCount(), 0u);
}

TEST_F(PortAdminTest, DeleteWithTwoRecordsTakesTheFirst) {
    EnterMonitorLock();
    IniPort *pSecond = LcmCreatePortEntry(pIniLocalMon, u"KZPORT");
    LeaveMonitorLock();
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(Send(h, u"DeletePort", u"KZPORT"), 0u);
    ASSERT_EQ(PortCount(), 1u);
    EXPECT_EQ(pIniLocalMon->pIniPort, pSecond);
}

// ------------------------------------------------------------ AddPortEx

TEST_F(PortAdminTest, AddPortExAtLevel1AndAtTheLevelOfAllBits) {
    for (DWORD level : {1u, 0xFFFFFFFFu}) {
        DeleteThePort();
        // The level-all-bits record begins with the name pointer; nothing
        // else of it is read.
        struct {
            LPWSTR pName;
            DWORD garbage[3];
        } record{const_cast<LPWSTR>(u"KZPORT"), {1, 2, 3}};
        SetLastError(0);
        EXPECT_TRUE(AddPortEx(level, reinterpret_cast<LPBYTE>(&record))) << level;
        EXPECT_EQ(PortCount(), 1u);
        EXPECT_EQ(Ports().count(u"KZPORT"), 1u);
        qvplat::SetSpoolerPorts({u"LPT1:", u"KZPORT"});
    }
    EXPECT_TRUE(HasTrace(u"LcmAddPortEx"));
}

TEST_F(PortAdminTest, AddPortExRefusals) {
    PORT_INFO_1W port{const_cast<LPWSTR>(u"KZPORT")};
    PORT_INFO_1W noName{nullptr};
    PORT_INFO_1W other{const_cast<LPWSTR>(u"OTHER")};
    struct Case {
        const char *what;
        DWORD level;
        LPBYTE buffer;
        bool bSpoolerHasIt;
        DWORD dwError;
    } cases[] = {
        {"level 2", 2, reinterpret_cast<LPBYTE>(&port), false, ERROR_INVALID_LEVEL},
        {"level 0", 0, reinterpret_cast<LPBYTE>(&port), false, ERROR_INVALID_LEVEL},
        {"no buffer", 1, nullptr, false, ERROR_INVALID_PARAMETER},
        {"no name", 1, reinterpret_cast<LPBYTE>(&noName), false, ERROR_INVALID_PARAMETER},
        {"the spooler has it", 1, reinterpret_cast<LPBYTE>(&port), true, ERROR_INVALID_PARAMETER},
        {"another name", 1, reinterpret_cast<LPBYTE>(&other), false, ERROR_INVALID_NAME},
    };
    DeleteThePort();
    for (const Case &c : cases) {
        qvplat::SetSpoolerPorts(c.bSpoolerHasIt ? std::vector<std::u16string>{u"KZPORT"}
                                                : std::vector<std::u16string>{});
        SetLastError(0);
        EXPECT_FALSE(AddPortEx(c.level, c.buffer)) << c.what;
        EXPECT_EQ(GetLastError(), c.dwError) << c.what;
        EXPECT_EQ(PortCount(), 0u) << c.what;
    }
    // An enumeration that fails counts the name as present.
    qvplat::SetSpoolerPorts({});
    qvplat::Fail(qvplat::Call::EnumPorts, 0, 1, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(AddPortEx(1, reinterpret_cast<LPBYTE>(&port)));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);

    qvplat::Fail(qvplat::Call::ProfileWrite, 0, -1, ERROR_WRITE_FAULT);
    EXPECT_FALSE(AddPortEx(1, reinterpret_cast<LPBYTE>(&port)));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_WRITE_FAULT);
    qvplat::ClearFailures();
    EXPECT_EQ(PortCount(), 0u);
    EXPECT_TRUE(Ports().empty());
}

// ------------------------------------------------------------ PortIsValid

TEST_F(PortAdminTest, PortIsValidRefusesDeviceNames) {
    for (const char16_t *name :
         {u"FILE:", u"file:", u"File:", u"COM1:", u"com3:", u"COM:", u"LPT1:", u"lpt9:"}) {
        qvplat::ClearTraces();
        EXPECT_EQ(Send(h, u"PortIsValid", name), (DWORD)ERROR_INVALID_NAME) << qvplat::U8(name);
        EXPECT_TRUE(HasTrace(u"IS_LPT_PORT||IS_FILE_PORT||IS_COM_PORT"));
        EXPECT_TRUE(HasTrace(name));
    }
    EXPECT_TRUE(HasTrace(u"DoPortIsValid"));
}

TEST_F(PortAdminTest, PortIsValidLeavesNoFileBehind) {
    const std::string docs = qvplat::HostPath(u"C:\\users\\Public\\Documents");
    ASSERT_TRUE(fs::is_directory(docs));
    EXPECT_EQ(Send(h, u"PortIsValid", u"C:\\users\\Public\\Documents\\fax.out"), 0u);
    EXPECT_TRUE(fs::is_empty(docs)) << "the probe's file is gone again";
}

TEST_F(PortAdminTest, PortIsValidKeepsAnExistingFile) {
    const std::string path = qvplat::HostPath(u"C:\\users\\Public\\Documents\\keep.out");
    { std::ofstream(path) << "contents"; }
    EXPECT_EQ(Send(h, u"PortIsValid", u"C:\\users\\Public\\Documents\\keep.out"), 0u);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "contents");
}

// A file that another process makes between the probe's two opens is not
// the probe's: it is judged as an existing file (valid when it opens for
// writing) and left as it is.
TEST_F(PortAdminTest, PortIsValidLeavesAFileMadeBetweenItsOpensAlone) {
    const std::u16string name = u"C:\\users\\Public\\Documents\\late.out";
    const std::string path = qvplat::HostPath(name);
    std::vector<DWORD> dispositions;
    qvplat::SetBeforeFileOpen([&](const std::u16string &opened, DWORD dwDisposition) {
        if (opened != name) return;
        dispositions.push_back(dwDisposition);
        if (dispositions.size() == 2) std::ofstream(path) << "not the probe's";
    });
    EXPECT_EQ(Send(h, u"PortIsValid", name), 0u);
    qvplat::SetBeforeFileOpen(nullptr);
    EXPECT_EQ(dispositions, (std::vector<DWORD>{OPEN_EXISTING, CREATE_NEW, OPEN_EXISTING}));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "not the probe's");

    // Made read-only in between, it is refused as the first open refuses it.
    fs::remove(path);
    qvplat::SetBeforeFileOpen([&](const std::u16string &opened, DWORD dwDisposition) {
        if (opened != name || dwDisposition != CREATE_NEW) return;
        std::ofstream(path) << "read-only";
        fs::permissions(path, fs::perms::owner_read);
    });
    EXPECT_EQ(Send(h, u"PortIsValid", name), (DWORD)ERROR_ACCESS_DENIED);
    qvplat::SetBeforeFileOpen(nullptr);
    EXPECT_TRUE(fs::exists(path));
    fs::permissions(path, fs::perms::owner_all);
}

TEST_F(PortAdminTest, PortIsValidReportsTheSecondOpensError) {
    const DWORD result = Send(h, u"PortIsValid", u"C:\\no such folder\\fax.out");
    EXPECT_EQ(result, (DWORD)ERROR_PATH_NOT_FOUND);
}

TEST_F(PortAdminTest, AComNameWithoutTheColonIsLeftToTheOpens) {
    // A relative name is opened in the current folder: use the test's root.
    const fs::path before = fs::current_path();
    fs::current_path(root);
    EXPECT_EQ(Send(h, u"PortIsValid", u"COM7"), 0u);
    EXPECT_FALSE(fs::exists(fs::path(root) / "COM7"));
    fs::current_path(before);
}

}  // namespace
