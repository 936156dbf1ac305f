// The names the monitor shares with its peers and tools: the spooler, the
// settings dialogs (qvmui.dll), the installer (qvmonctl), the hand-off helper
// (qvmhand.exe), the fax client and qvfax. They are the system's own texts,
// written here once as bare narrow literals; each user makes the form it
// needs: TEXT(QV_PORT_NAME) in the monitor (UTF-16 in both builds),
// QV_WIDE(QV_PORT_NAME) for wchar_t code on Windows.
#pragma once

#define QV_WIDE_(s) L##s
#define QV_WIDE(s) QV_WIDE_(s)

// ---------------------------------------------------------------- modules and port
#define QV_PORT_NAME "KZPORT"  // the one port the monitor serves
// The monitor's name as the spooler registers it; text 507 of the monitor's
// string table (res/qvmon.rc) is the same text.
#define QV_MONITOR_NAME "Quorvan 打印监视器"
#define QV_MONITOR_FILE "qvmon.dll"
#define QV_UI_FILE "qvmui.dll"        // the settings dialogs, named by "MonitorUI"
#define QV_HELPER_FILE "qvmhand.exe"  // the hand-off helper, beside the monitor
// The key of the spooler's monitors, each under its name.
#define QV_MONITORS_KEY "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\"
// A REG_DWORD value of the monitor's key: how the window hand-off goes.
#define QV_HANDOFF_ROUTE_VALUE "HandOffRoute"

// ---------------------------------------------------------------- transceive commands
#define QV_CMD_MONITOR_UI "MonitorUI"
#define QV_CMD_CONFIGURE_OK "ConfigureLPTPortCommandOK"
#define QV_CMD_ADD_PORT "AddPort"
#define QV_CMD_DELETE_PORT "DeletePort"
#define QV_CMD_PORT_EXISTS "PortExists"
#define QV_CMD_PORT_IS_VALID "PortIsValid"
#define QV_CMD_GET_TIMEOUT "GetTransmissionRetryTimeout"
#define QV_CMD_SET_COMM_CONFIG "SetDefaultCommConfig"
#define QV_CMD_GET_COMM_CONFIG "GetDefaultCommConfig"

// ---------------------------------------------------------------- the fax client
// The named event End doc signals once a fax is announced.
#define QV_FAX_EVENT_NAME "{5A1C7E92-4D0B-46f3-9E28-C3B6D15F0A47}"
// The client's window, which takes a fax file's path by WM_COPYDATA.
#define QV_CLIENT_WINDOW_CLASS "QuorvanConnector"
#define QV_CLIENT_WINDOW_TITLE "Quorvan Connector"

// ---------------------------------------------------------------- win.ini
#define QV_PORTS_SECTION "ports"  // the spooler's ports, each a key
// The transmission retry timeout, in seconds.
#define QV_RETRY_TIMEOUT_SECTION "windows"
#define QV_RETRY_TIMEOUT_KEY "TransmissionRetryTimeout"
// The client's section: its command line, and the latest fax's group file.
#define QV_CLIENT_SECTION "Quorvan,FAX:"
#define QV_CLIENT_PATH_KEY "Client pathname"
#define QV_GROUP_FILE_KEY "Groupfile name"
// The latest fax's TIFF file.
#define QV_FAX_FILE_SECTION "QuorvanPrinter"
#define QV_FAX_FILE_KEY "FaxFile"
// The client's folder-monitor server: its request ("1") for the next file,
// and the file it is given.
#define QV_FOLDER_SERVER_SECTION "QuorvanFolderMonitorServer"
#define QV_WANNA_SEND_KEY "WannaSendAdv"
#define QV_TIFF_FILE_KEY "TiffFile"

// ---------------------------------------------------------------- the group file
// The .fax file beside each TIFF file: one section of five keys.
#define QV_GROUP_SECTION "Quorvan"
#define QV_GROUP_PLANES_KEY "Planes"
#define QV_GROUP_BITS_PIXEL_KEY "BitsPixel"
#define QV_GROUP_FILES_KEY "Files"
#define QV_GROUP_FIRST_PAGE_KEY "FirstPage"
#define QV_GROUP_TOTAL_PAGES_KEY "TotalPages"
