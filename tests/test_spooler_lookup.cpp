// How the monitor finds the spooler's EnumPortsW: SPOOLSS.DLL is loaded on
// first use and kept; a failed load or lookup is reported and tried again
// next time. The monitor keeps what it found for the life of the process, so
// this program holds a single test that walks the states in order.
#include <atomic>
#include <thread>
#include <vector>

#include "xcv_fixture.h"

namespace {

class SpoolerLookupTest : public XcvTest {};

TEST_F(SpoolerLookupTest, LoadedOnceAndTriedAgainAfterAFailure) {
    HANDLE h = Open(u",XcvMonitor Quorvan");
    qvplat::SetSpoolerPorts({u"KZPORT"});
    PORT_INFO_1W port{const_cast<LPWSTR>(u"KZPORT")};
    DWORD value;

    // The library cannot be loaded: every check reports the load's error.
    qvplat::Fail(qvplat::Call::LoadLibrary, 0, -1, ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(Ask(h, u"PortExists", u"KZPORT", &value), (DWORD)ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(value, kUnset) << "the output is not written";
    EXPECT_EQ(Send(h, u"AddPort", u"KZPORT"), (DWORD)ERROR_MOD_NOT_FOUND);
    SetLastError(0);
    EXPECT_FALSE(
        pMonitor2->pfnAddPortEx(hMonitor, nullptr, 1, reinterpret_cast<LPBYTE>(&port), nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(qvplat::LoadLibraryCalls(), 3);
    EXPECT_EQ(qvplat::LiveLibraries(), 0);
    EXPECT_EQ(PortCount(), 1u);
    qvplat::ClearFailures();

    // It loads, but the lookup fails: the library is released again.
    qvplat::Fail(qvplat::Call::GetProcAddress, 0, -1, ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(Ask(h, u"PortExists", u"KZPORT", &value), (DWORD)ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(value, kUnset);
    EXPECT_EQ(qvplat::LoadLibraryCalls(), 4);
    EXPECT_EQ(qvplat::LiveLibraries(), 0);
    EXPECT_EQ(Send(h, u"AddPort", u"KZPORT"), (DWORD)ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(qvplat::LoadLibraryCalls(), 5) << "tried again";
    qvplat::ClearFailures();

    // Found: loaded once and kept, whatever the number of checks, from
    // however many threads.
    EXPECT_EQ(Ask(h, u"PortExists", u"KZPORT", &value), 0u);
    EXPECT_EQ(value, 1u);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                DWORD dwError = 1;
                if (!SpoolerPortExists(nullptr, u"KZPORT", &dwError) || dwError != 0) ++wrong;
            }
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(qvplat::LoadLibraryCalls(), 6);
    EXPECT_EQ(qvplat::LiveLibraries(), 1);

    // Once found, a failing load no longer matters.
    qvplat::Fail(qvplat::Call::LoadLibrary, 0, -1);
    EXPECT_EQ(Ask(h, u"PortExists", u"KZPORT", &value), 0u);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(qvplat::LoadLibraryCalls(), 6);
}

}  // namespace
