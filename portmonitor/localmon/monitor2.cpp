// The MONITOR2 table handed to the spooler: the size of the Windows 2000
// layout (the size field and 18 entry slots) and the entry points in slot
// order. OpenPortEx, AddPort, ConfigurePort and DeletePort are not offered.
#include "localmon.h"

const MONITOR2 Monitor2 = {
    MONITOR2_SIZE_WIN2K,
    LcmEnumPorts,               // pfnEnumPorts
    OpenPort,                   // pfnOpenPort
    NULL,                       // pfnOpenPortEx
    StartDocPort,               // pfnStartDocPort
    WritePort,                  // pfnWritePort
    LcmReadPort,                // pfnReadPort
    EndDocPort,                 // pfnEndDocPort
    LcmClosePort,               // pfnClosePort
    NULL,                       // pfnAddPort
    LcmAddPortEx,               // pfnAddPortEx
    NULL,                       // pfnConfigurePort
    NULL,                       // pfnDeletePort
    LcmGetPrinterDataFromPort,  // pfnGetPrinterDataFromPort
    LcmSetPortTimeOuts,         // pfnSetPortTimeOuts
    XcvOpenPort,                // pfnXcvOpenPort
    LcmXcvDataPort,             // pfnXcvDataPort
    XcvClosePort,               // pfnXcvClosePort
    LcmShutdown,                // pfnShutdown
};
