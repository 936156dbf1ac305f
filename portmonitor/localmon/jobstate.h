// The state a job's start and its end share: whether a document is open, the
// job's printer, and the group file beside the job's TIFF file.
#pragma once

#include "records.h"

// Whether a document is open on the port. Status is shared with OpenPort's
// device check, which runs under the monitor lock on another thread while
// no document is open: it is read under the lock.
BOOL IsDocumentOpen(IniPort *pIniPort);
// Closes the job's printer and frees its name, where the job has them.
void ReleaseJobPrinter(IniPort *pIniPort);

// The group file that belongs to a TIFF path (shorter than MAX_PATH): the
// path with "fax" for its last three characters, into pszGroup, which holds
// MAX_PATH characters.
void GroupFileName(LPCWSTR pszTiff, LPWSTR pszGroup);
