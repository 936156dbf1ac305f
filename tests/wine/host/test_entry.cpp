// The library's entry, the start with the MONITOR2 table, the traces and the
// shutdown, as the loader and a spooler drive them.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>

#include "host_support.h"

using namespace qvhost;

namespace {

// The names in the export directory of a loaded module.
std::set<std::string> ExportNames(HMODULE h) {
    std::set<std::string> names;
    auto *base = reinterpret_cast<const BYTE *>(h);
    auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!dir.VirtualAddress) return names;
    auto *exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + dir.VirtualAddress);
    auto *rva = reinterpret_cast<const DWORD *>(base + exp->AddressOfNames);
    for (DWORD i = 0; i < exp->NumberOfNames; ++i)
        names.insert(reinterpret_cast<const char *>(base + rva[i]));
    if (exp->NumberOfFunctions != exp->NumberOfNames) names.insert("<unnamed export>");
    return names;
}

DWORD WINAPI DoNothing(LPVOID) { return 0; }

bool InsideModule(HMODULE h, const void *p) {
    auto *base = reinterpret_cast<const BYTE *>(h);
    auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER *>(base)->e_lfanew);
    auto *q = static_cast<const BYTE *>(p);
    return q >= base && q < base + nt->OptionalHeader.SizeOfImage;
}

}  // namespace

TEST(Entry, ExportsExactlyTheTwoPlainNames) {
    HMODULE h = Monitor();
    ASSERT_NE(h, nullptr) << "LoadLibraryW(qvmon.dll) failed: " << GetLastError();
    EXPECT_EQ(ExportNames(h), (std::set<std::string>{"DllEntryPoint", "InitializePrintMonitor2"}));
}

// Each notification of the loader reaches DllEntryPoint exactly once: the
// load traces "Load Lib" and "LocalMonInit" and nothing more, a thread's
// start and its end one "Load Lib" each (the C runtime gives the DLL static
// TLS, so the system keeps reporting threads after DisableThreadLibraryCalls),
// and the unload one "Load Lib".
TEST(Entry, EachLoaderNotificationReachesDllEntryPointOnce) {
    UnloadMonitor();
    ASSERT_EQ(GetModuleHandleW(L"qvmon.dll"), nullptr);
    ClearTraces();
    ASSERT_NE(Monitor(), nullptr);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"Load Lib", "LocalMonInit"}));

    ClearTraces();
    HANDLE hThread = CreateThread(nullptr, 0, DoNothing, nullptr, 0, nullptr);
    ASSERT_NE(hThread, nullptr);
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"Load Lib", "Load Lib"}));

    ClearTraces();
    UnloadMonitor();
    EXPECT_EQ(Traces(), (std::vector<std::string>{"Load Lib"}));

    // A second load begins afresh, once.
    ClearTraces();
    ASSERT_NE(Monitor(), nullptr);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"Load Lib", "LocalMonInit"}));
}

TEST(Entry, RefusesARemoteSpooler) {
    InitializeFn pfn = Initialize();
    ASSERT_NE(pfn, nullptr);
    MONITORINIT init{};
    init.cbSize = sizeof init;
    init.bLocal = FALSE;
    HANDLE hMonitor = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x1234));
    ClearTraces();
    SetLastError(0xABCD);
    EXPECT_EQ(pfn(&init, &hMonitor), nullptr);
    EXPECT_EQ(hMonitor, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x1234)));
    EXPECT_EQ(GetLastError(), 0xABCDu);
    EXPECT_TRUE(HasTrace("Start LocalMonInitializePrintMonitor2"));
    EXPECT_FALSE(HasTrace("Start LocalMonInitializePrintMonitor2 bLocal = 1"));
}

TEST(Entry, TableAndMonitorHandle) {
    ClearTraces();
    MonitorSession s;
    ASSERT_NE(s.table, nullptr);
    // The size field and the 18 slots as they lie in memory, so that a
    // spooler copying cbSize bytes gets all of pfnShutdown: 76 on i686 (the
    // Windows 2000 size), 152 on x86_64.
    EXPECT_EQ(s.table->cbSize, offsetof(MONITOR2, pfnShutdown) + sizeof(void *));
    EXPECT_GE(s.table->cbSize, MONITOR2_SIZE_WIN2K);
    if (sizeof(void *) == 4) {
        EXPECT_EQ(s.table->cbSize, 76u);
    }
    EXPECT_TRUE(InsideModule(Monitor(), s.table)) << "the table is the library's own";

    // The 18 slots in order; 3, 9, 11 and 12 are empty.
    const void *const *slots = reinterpret_cast<const void *const *>(&s.table->pfnEnumPorts);
    for (int i = 1; i <= 18; ++i) {
        bool empty = i == 3 || i == 9 || i == 11 || i == 12;
        if (empty) {
            EXPECT_EQ(slots[i - 1], nullptr) << "slot " << i;
        } else if (slots[i - 1]) {
            EXPECT_TRUE(InsideModule(Monitor(), slots[i - 1])) << "slot " << i;
        } else {
            ADD_FAILURE() << "slot " << i << " is empty";
        }
    }

    ASSERT_NE(s.hMonitor, nullptr);
    IniLocalMon *pMon = s.Mon();
    EXPECT_EQ(pMon->dwSignature, 0x004D4C48u);
    EXPECT_EQ(pMon->pMonitorInit, &s.init);
    ASSERT_NE(pMon->pIniPort, nullptr);
    EXPECT_STREQ(pMon->pIniPort->pName, L"KZPORT");
    EXPECT_EQ(pMon->pIniPort->pNext, nullptr);
    EXPECT_EQ(pMon->pIniPort->hFile, INVALID_HANDLE_VALUE);

    EXPECT_TRUE(HasTrace("Start LocalMonInitializePrintMonitor2"));
    EXPECT_TRUE(HasTrace("Start LocalMonInitializePrintMonitor2 bLocal = 1"));
}

TEST(Entry, ShutdownThroughTheTable) {
    InitializeFn pfn = Initialize();
    ASSERT_NE(pfn, nullptr);
    MONITORINIT init{};
    init.cbSize = sizeof init;
    init.bLocal = TRUE;
    HANDLE hMonitor = nullptr;
    LPMONITOR2 pTable = pfn(&init, &hMonitor);
    ASSERT_NE(pTable, nullptr);
    ClearTraces();
    pTable->pfnShutdown(hMonitor);
    EXPECT_TRUE(HasTrace("LcmShutdown"));

    // A second start after a shutdown begins afresh with its one port.
    MonitorSession again;
    ASSERT_NE(again.table, nullptr);
    ASSERT_NE(again.Mon()->pIniPort, nullptr);
    EXPECT_EQ(again.Mon()->pIniPort->pNext, nullptr);
}

TEST(Entry, StringTableInChinese) {
    HMODULE h = Monitor();
    ASSERT_NE(h, nullptr);
    EXPECT_NE(FindResourceExW(h, RT_STRING, MAKEINTRESOURCEW(500 / 16 + 1),
                              MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)),
              nullptr);
    wchar_t text[521] = {};
    EXPECT_EQ(LoadStringW(h, 500, text, 521), 10);
    EXPECT_STREQ(text, L"Quorvan 端口");
    EXPECT_EQ(LoadStringW(h, 507, text, 521), 13);
    EXPECT_STREQ(text, L"Quorvan 打印监视器");
}
