// The Wine host program: GoogleTest over the real qvmon.dll, with the
// stand-in spoolss.dll beside it. A debug-output listener takes the traces
// from the first moment, before anything loads the monitor. Started with
// "--own-process CHECK [ARG]" it runs one check of own_process.h instead.
#include <gtest/gtest.h>

#include <cstring>

#include "host_support.h"
#include "own_process.h"

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--own-process") == 0)
        return qvhost::RunOwnProcessCheck(argv[2], argc >= 4 ? argv[3] : "");
    if (!qvhost::InstallTraceCapture()) return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
