// The monitor's records: the monitor, a port and a transceive handle, with
// the constants of their fields.
#pragma once

#include "fax/faxfile.h"
#include "protocol.h"
#include "sysapi.h"

#define ILM_SIGNATURE 0x004D4C48  // IniLocalMon
#define IPO_SIGNATURE 0x5459      // IniPort
#define XCV_SIGNATURE 0x5849      // IniXcvPort

#define PORT_DOSDEV 0x00000001  // the open redirected the port's DOS device name
#define PORT_INDOC 0x00000008   // a document is open on the port

#define FAX_LINE_BYTES 216    // one 1728-pixel scan line
#define FAX_LINE_BUFFER 2048  // capacity of LineBuffer

#define PORT_NAME TEXT(QV_PORT_NAME)

// A job owner's name: a domain (15), a backslash, a user name (256), the
// terminator.
#define JOB_USER_CHARS 273

// The "HandOffRoute" value of the monitor's registry key: how the window
// hand-off goes. Any other value counts as HANDOFF_ROUTE_AUTO.
#define HANDOFF_ROUTE_AUTO 0          // by the monitor's session: the helper from session 0
#define HANDOFF_ROUTE_USER_SESSION 1  // through the helper, in the job's user's session
#define HANDOFF_ROUTE_OWN_SESSION 2   // through the helper, in the monitor process's session

struct IniPort;
struct IniXcvPort;

struct IniLocalMon {
    DWORD dwSignature;          // record tag ILM_SIGNATURE
    PMONITORINIT pMonitorInit;  // what InitializePrintMonitor2 was given; kept for life
    IniPort *pIniPort;          // head of the port list; NULL when empty
    IniXcvPort *pIniXcvPort;    // head of the transceive handle list; NULL when empty

    // Port records that "DeletePort" took out of the list. A port handle
    // that the spooler still holds may refer to one (the open count cannot
    // tell handles apart, and a repeated close lowers it), so they are not
    // freed before the monitor shuts down; linked through pNext, they are
    // taken again when the port is added again.
    IniPort *pRetiredPorts;
    // The next started monitor of this module (pIniLocalMonList).
    IniLocalMon *pNext;
    // How the window hand-off goes (HANDOFF_ROUTE_...), read from the
    // monitor's registry key when it starts.
    DWORD dwHandOffRoute;
};

// The stream parser's state of a control code cut by a buffer boundary.
struct OPEN_CODE {
    BYTE bCodeNum;       // number of the open code; FAXCODE_NONE before its digit
    BYTE bOpenPending;   // the previous buffer ended with 0x7B outside a code
    BYTE bBadCount;      // the open line code has a count byte that is not a digit
    BYTE bOverLength;    // the open code reached its fifth parameter byte
    DWORD cbCodeParams;  // parameter bytes of the open code read so far
};

struct IniPort {
    DWORD dwSignature;  // record tag IPO_SIGNATURE
    DWORD cb;           // size of the block: the fixed fields and the name copy
    IniPort *pNext;     // next record of the port list; NULL at the tail
    LPWSTR pName;       // the port name: the copy at the block's tail
    // The job's output file; the device during the open's device check;
    // INVALID_HANDLE_VALUE while neither is open.
    HANDLE hFile;
    DWORD Status;         // PORT_DOSDEV, PORT_INDOC
    LPWSTR pPrinterName;  // copy of the printer name given to StartDocPort
    LPWSTR pDeviceName;   // first target of the port's DOS device name at the last check
    HANDLE hPrinter;      // the job's printer, opened by StartDocPort
    DWORD JobId;          // the spooler's job
    // Raster bytes of the scan line being collected.
    BYTE LineBuffer[FAX_LINE_BUFFER];
    DWORD cbLine;    // where the next collected byte goes; FAX_LINE_BYTES while coding
    DWORD dwLines;   // count of the line code being read
    BOOL bInCode;    // a control code has begun and not ended
    BOOL bInCount;   // the open code is a line code whose count is being read
    BOOL bCapture;   // bytes outside codes go into LineBuffer
    BOOL bHalfSkip;  // at the normal resolution, the next one-line code is dropped
    // The fax file's state, which the coder and the TIFF writer work on.
    FAX_FILE Fax;
    WCHAR szFileName[MAX_PATH];  // full path of the job's .tif file
    BOOL bTimeName;              // the file is named after the time of day, not the document
    IniLocalMon *pIniLocalMon;   // the owning monitor record

    OPEN_CODE Code;  // the stream parser's code cut by a buffer boundary
    // Port handles handed out by OpenPort and not yet closed (interlocked).
    LONG cOpens;
    // The latest End doc could not write the group file or a profile key
    // (its error), so it did not announce the fax; 0 when it did.
    DWORD dwAnnounceError;
    // End doc announced this job's fax (its group file, the keys, the event).
    BOOL bAnnounced;
    // A page is begun and not yet ended: coded lines go into its strip.
    BOOL bInPage;
    // LineBuffer holds only zeros from this index on, so that clearing it
    // need not touch the rest. Outlives jobs, as LineBuffer does.
    DWORD cbLineDirty;
    // The job's owner as the spooler's job record names it; empty when the
    // job has no record (no printer) or names none.
    WCHAR szJobUser[JOB_USER_CHARS];
    // The output path in front of hFile: the bytes held back and the job's
    // write errors. Last, as the largest.
    FAX_OUT Out;
};

struct IniXcvPort {
    DWORD dwSignature;          // record tag XCV_SIGNATURE
    DWORD cb;                   // size of the block: the fixed fields and the name copy
    IniXcvPort *pNext;          // next record of the monitor's transceive list; NULL at the tail
    LPWSTR pName;               // the object name: the copy at the block's tail
    ACCESS_MASK GrantedAccess;  // as given to XcvOpenPort; SERVER_ACCESS_ADMINISTER is consulted
    IniLocalMon *pIniLocalMon;  // the owning monitor record
};
