// Traces only while someone can read them: with no debugger attached and no
// debug-output listener running the monitor neither formats nor sends any
// trace, while its job still makes the same file; a debugger alone, or a
// listener alone, gets every trace of the job in the same order; a listener
// that starts or stops in the middle of a job counts from the next look, at
// most one second later, and the monitor looks for it at most once a second.
#include "job_fixture.h"

using qvstream::Bytes;

namespace {

Bytes SmallJobStream() { return qvstream::MakeStream({PageOf("wbxxw"), PageOf("xw")}); }

// WritePort's four traces of one buffer, as made for a buffer at `data` of
// cbBuf bytes.
std::vector<std::u16string> WritePortTraces(HANDLE hPort, const void *data, DWORD cbBuf) {
    WCHAR head[FORMAT_LINE_CHARS], tail[FORMAT_LINE_CHARS];
    wsprintfW(head, u"WritePort(%08x, %08x, %d)", (DWORD)(ULONG_PTR)hPort, (DWORD)(ULONG_PTR)data,
              cbBuf);
    wsprintfW(tail, u"pBuffer:%d cbBuf:%d \r", (INT)(LONG_PTR)data, cbBuf);
    return {head, u"In WritePort", tail, tail};
}

}  // namespace

class TraceReaderTest : public JobTest {
protected:
    // The traces and the file of one whole job, in buffers of 100 bytes,
    // from StartDocPort on (the port is opened by the first job only), with
    // the buffers' addresses left out (each job has its own stream).
    std::vector<std::u16string> JobTraces(std::vector<uint8_t> *pFile) {
        if (!pPort) OpenKzPort();
        qvplat::ClearTraces();
        *pFile = RunJob(SmallJobStream(), 100);
        std::vector<std::u16string> traces;
        for (std::u16string t : qvplat::Traces()) {
            if (t.rfind(u"WritePort(", 0) == 0) t = u"WritePort(" + t.substr(t.rfind(u','));
            if (t.rfind(u"pBuffer:", 0) == 0) t = u"pBuffer:" + t.substr(t.find(u' '));
            traces.push_back(t);
        }
        return traces;
    }
};

TEST_F(TraceReaderTest, NobodyReadingGetsNoTracesAndTheSameFile) {
    std::vector<uint8_t> heard, unheard;
    std::vector<std::u16string> traces = JobTraces(&heard);
    ASSERT_GT(traces.size(), 50u);

    qvplat::SetDebugOutputListener(false);
    qvplat::AdvanceTickCount(1000);
    long looksBefore = qvplat::ListenerLooks();
    EXPECT_TRUE(JobTraces(&unheard).empty());
    TraceError(u"message", 5, 1, "entry.cpp");
    EXPECT_TRUE(qvplat::Traces().empty());
    EXPECT_EQ(unheard, heard);
    // Hundreds of traces in the same second: one look for the listener.
    EXPECT_EQ(qvplat::ListenerLooks() - looksBefore, 1);
}

// A debugger, a listener, or both: the same traces in the same order.
TEST_F(TraceReaderTest, ADebuggerOrAListenerGetsEveryTrace) {
    std::vector<uint8_t> file;
    std::vector<std::u16string> byListener = JobTraces(&file);
    ASSERT_GT(byListener.size(), 50u);

    qvplat::SetDebugOutputListener(false);
    qvplat::SetDebuggerPresent(true);
    qvplat::AdvanceTickCount(1000);
    EXPECT_EQ(JobTraces(&file), byListener);

    qvplat::SetDebugOutputListener(true);
    EXPECT_EQ(JobTraces(&file), byListener);
}

// The listener is looked for again once a second has gone by since the last
// look, not before: one that starts gets every trace from the first call
// after that, and one that stops gets none after it.
TEST_F(TraceReaderTest, AListenerCountsFromTheNextLookAtMostASecondLater) {
    ASSERT_TRUE(StartJob());
    uint8_t data[3] = {0, 0, 0};
    DWORD cbWritten = 0;
    qvplat::SetDebugOutputListener(false);
    qvplat::AdvanceTickCount(1000);
    qvplat::ClearTraces();
    ASSERT_TRUE(WritePort(pPort, data, 3, &cbWritten));
    EXPECT_TRUE(qvplat::Traces().empty());

    qvplat::SetDebugOutputListener(true);
    qvplat::AdvanceTickCount(999);
    ASSERT_TRUE(WritePort(pPort, data, 3, &cbWritten));
    EXPECT_TRUE(qvplat::Traces().empty()) << "looked again before a second went by";

    qvplat::AdvanceTickCount(1);
    ASSERT_TRUE(WritePort(pPort, data, 3, &cbWritten));
    EXPECT_EQ(qvplat::Traces(), WritePortTraces(pPort, data, 3));

    qvplat::SetDebugOutputListener(false);
    qvplat::ClearTraces();
    ASSERT_TRUE(WritePort(pPort, data, 3, &cbWritten));
    EXPECT_EQ(qvplat::Traces(), WritePortTraces(pPort, data, 3)) << "within the second";
    qvplat::AdvanceTickCount(1000);
    qvplat::ClearTraces();
    ASSERT_TRUE(WritePort(pPort, data, 3, &cbWritten));
    EXPECT_TRUE(qvplat::Traces().empty());
    // The tick count wraps after 49.7 days; the second is measured across it.
    qvplat::SetDebugOutputListener(true);
    qvplat::AdvanceTickCount(0u - GetTickCount() - 500);
    ASSERT_TRUE(WritePort(pPort, data, 3, &cbWritten));
    EXPECT_EQ(qvplat::Traces(), WritePortTraces(pPort, data, 3));
    qvplat::SetDebugOutputListener(false);
    qvplat::AdvanceTickCount(999);
    qvplat::ClearTraces();
    ASSERT_TRUE(WritePort(pPort, data, 3, &cbWritten));
    EXPECT_EQ(qvplat::Traces(), WritePortTraces(pPort, data, 3)) << "within the second";
    qvplat::AdvanceTickCount(1);
    qvplat::ClearTraces();
    ASSERT_TRUE(WritePort(pPort, data, 3, &cbWritten));
    EXPECT_TRUE(qvplat::Traces().empty());
    EXPECT_TRUE(EndJob());
}

// Looking for the listener leaves the thread's last error as it was: the
// entry points leave their reason there.
TEST_F(TraceReaderTest, TheLookKeepsTheLastError) {
    for (bool running : {false, true}) {
        qvplat::SetDebugOutputListener(running);
        qvplat::AdvanceTickCount(1000);
        long looksBefore = qvplat::ListenerLooks();
        SetLastError(1234);
        MonitorTrace(u"x");
        EXPECT_EQ(GetLastError(), 1234u) << running;
        EXPECT_EQ(qvplat::ListenerLooks() - looksBefore, 1) << running;
        EXPECT_EQ(qvplat::OpenHandles(), 0) << "the mapping's handle is closed";
    }
}
