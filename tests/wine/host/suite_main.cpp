// The Wine host program: GoogleTest over the real qvmon.dll, with the
// stand-in spoolss.dll beside it. Traces are caught from the first moment,
// before anything loads the monitor.
#include <gtest/gtest.h>

#include "host_support.h"

int main(int argc, char **argv)
{
    qvhost::InstallTraceCapture();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
