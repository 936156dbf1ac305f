// The MONITOR2 table handed to the spooler: the size of the Windows 2000
// layout (the size field and 18 entry slots) and the entry points in slot
// order. OpenPortEx, AddPort, ConfigurePort and DeletePort are not offered.
#include <stddef.h>

#include "entry.h"

#include "deviceio.h"
#include "enumports.h"
#include "job.h"
#include "openport.h"
#include "portadmin.h"
#include "xcv.h"

// The size field and the 18 slots as they lie in memory: 76 bytes on i686.
// On x86_64 the size field is padded to 8 bytes, so the table is 152 bytes
// there; MONITOR2_SIZE_WIN2K (4 + 18 pointers = 148) would cut off the upper
// half of pfnShutdown for a spooler that copies cbSize bytes of the table.
#define MONITOR2_TABLE_SIZE ((DWORD)(offsetof(MONITOR2, pfnShutdown) + sizeof(PVOID)))

const MONITOR2 Monitor2 = {
    MONITOR2_TABLE_SIZE,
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
