// What a file is, as the installer needs to know before it registers a
// monitor: a Windows DLL at all, for which machine, whether it exports the
// monitor's entry, and the version in its version resource.
#pragma once

#include <windows.h>

#include <string>

struct PeFacts {
    bool bPe = false;        // a Windows program file (MZ and PE headers)
    bool bDll = false;       // ... marked as a DLL
    WORD wMachine = 0;       // IMAGE_FILE_MACHINE_*
    bool bMonitor = false;   // exports InitializePrintMonitor2 by name
    bool bCutShort = false;  // its headers or sections run past the file's end
    bool bFolder = false;    // the path names a folder, not a file
};

// Reads the file's headers and export names. FALSE when the file cannot be
// read (GetLastError tells why); TRUE otherwise, with what was found (a
// folder is found, not read).
bool InspectPeFile(const std::wstring &path, PeFacts *pFacts);

// The fixed file version of the file's version resource as "1.2.3.4";
// "" when it has none.
std::wstring FileVersionText(const std::wstring &path);

// The fixed file version of the file's version resource, the most
// significant part highest; false when it has none.
bool FileVersionNumber(const std::wstring &path, ULONGLONG *pVersion);
