// The fault guard of WritePort on the real platform: a buffer in a page the
// process may not read ends the call with TRUE and the whole buffer counted,
// and the job goes on.
#include <gtest/gtest.h>

#include "job_support.h"

using namespace qvhost;

using FaultGuard = JobTest;

TEST_F(FaultGuard, BufferInAPageWithNoAccess) {
    StubSetJob(nullptr, TRUE, 196, 1, 0);
    ASSERT_TRUE(StartDoc(70));
    Write(Code(1) + Code(3) + Code(0, "2"));

    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const DWORD cbPage = si.dwPageSize;
    auto *p = static_cast<BYTE *>(
        VirtualAlloc(nullptr, 2 * cbPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    DWORD dwOld = 0;
    ASSERT_TRUE(VirtualProtect(p + cbPage, cbPage, PAGE_NOACCESS, &dwOld));

    // Wholly inside the page, and running into it from a readable one.
    struct Case {
        BYTE *pBuffer;
        DWORD cbBuf;
    } cases[] = {{p + cbPage, cbPage}, {p + cbPage - 100, 300}};
    for (const Case &c : cases) {
        ClearTraces();
        DWORD written = 0;
        EXPECT_TRUE(s.table->pfnWritePort(hPort, c.pBuffer, c.cbBuf, &written));
        EXPECT_EQ(written, c.cbBuf);
        EXPECT_EQ(CountTrace("Error in write port."), 1);
    }

    // The job goes on: later buffers are parsed and the document ends.
    ClearTraces();
    Write(Code(4) + Code(2));
    EXPECT_FALSE(HasTrace("Error in write port."));
    EXPECT_TRUE(HasTrace("End page"));
    EXPECT_TRUE(HasTrace("End doc"));
    EXPECT_TRUE(EndDoc());
    std::wstring fax = Profile(L"QuorvanPrinter", L"FaxFile", L"");
    EXPECT_FALSE(fax.empty());
    VirtualFree(p, 0, MEM_RELEASE);
}
