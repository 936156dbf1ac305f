// Resource numbers of qvmui.dll: its two dialogs, their controls and its
// string table. Included by the resource script, the module and its tests.
#pragma once

// ---------------------------------------------------------------- dialogs
#define IDD_CONFIGURE 100
#define IDD_ADDPORT 101

// Configure dialog.
#define IDC_PORT_LABEL 1001
#define IDC_PORT_NAME 1002
#define IDC_TIMEOUT_LABEL 1003
#define IDC_TIMEOUT 1004
#define IDC_SECONDS 1005
#define IDC_TIMEOUT_HINT 1006

// Add dialog.
#define IDC_ADD_PROMPT 1011
#define IDC_NEW_PORT_LABEL 1012
#define IDC_NEW_PORT 1013

// ---------------------------------------------------------------- strings
// Dialog texts.
#define IDS_CONFIGURE_CAPTION 100
#define IDS_PORT_LABEL 101
#define IDS_TIMEOUT_LABEL 102
#define IDS_SECONDS 103
#define IDS_TIMEOUT_HINT 104
#define IDS_OK 105
#define IDS_CANCEL 106
#define IDS_ADD_CAPTION 107
#define IDS_ADD_PROMPT 108
#define IDS_DELETE_CAPTION 109
#define IDS_DELETE_CONFIRM 110  // %s: the port
#define IDS_NEW_PORT_LABEL 111

// Refused entries; nothing is sent.
#define IDS_TIMEOUT_EMPTY 120
#define IDS_TIMEOUT_NOT_NUMBER 121
#define IDS_TIMEOUT_OUT_OF_RANGE 122
#define IDS_PORT_NAME_EMPTY 123

// The monitor's and the spooler's answers in words.
#define IDS_ERR_ACCESS_DENIED 130
#define IDS_ERR_PORT_EXISTS 131   // %s: the port
#define IDS_ERR_INVALID_NAME 132  // %s: the name
#define IDS_ERR_PORT_BUSY 133     // %s: the port
#define IDS_ERR_NO_SUCH_PORT 134  // %s: the port
#define IDS_ERR_OTHER 135         // %u: the code, %s: the system's text for it
#define IDS_ERR_CANNOT_OPEN 136   // %s: the port or monitor, %u: the code, %s: the system's text

// The bounds of the transmission retry timeout that the dialog accepts, in
// seconds; the hint and the range message name the same figures.
#define TIMEOUT_MIN 1
#define TIMEOUT_MAX 999999
