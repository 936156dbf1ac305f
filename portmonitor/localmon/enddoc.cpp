// The end of a fax document. End doc in the stream announces it: the group
// file beside the TIFF file, the two win.ini keys and the named event.
// EndDocPort then closes the file, marks the job as sent and releases the
// printer (when the job has one), and hands the file to the fax client.
//
// A file that lost bytes (a write or seek of the job failed, dwWriteError)
// is a broken fax: End doc does not announce it and EndDocPort, which still
// closes the job, does not hand it off but fails with that error. So is a
// fax whose group file or profile keys End doc could not write
// (dwAnnounceError): the event is not signalled for it.
//
// A file that is no whole fax does not stay where a client scanning the
// folder would take it for one: EndDocPort removes it (and the group file,
// when End doc wrote one) and hands nothing over. That is a job with no page,
// which is no failure (nothing was sent, so nothing went wrong), and a job
// whose fax was not announced: bytes lost, End doc's writes failed, or a
// stream that ended without End doc (cut short), which fails.
#include "job.h"

#include "dosdevice.h"
#include "handoff.h"
#include "jobstate.h"
#include "lock.h"
#include "records.h"
#include "results.h"
#include "stream.h"
#include "trace.h"

static const char szThisFile[] = "enddoc.cpp";

// A write of End doc failed: it is traced and kept, and the fax is not
// announced.
static void AnnounceFailed(IniPort *pIniPort, LPCWSTR pszWhat) {
    DWORD dwError = LastErrorOr(ERROR_WRITE_FAULT);
    pIniPort->dwAnnounceError = dwError;
    TraceError(pszWhat, dwError, __LINE__, szThisFile);
}

void EndFaxDocument(IniPort *pIniPort) {
    WCHAR szGroupFile[MAX_PATH];
    WCHAR szPages[16];
    HANDLE hEvent;
    int i;

    // Only a document that is open has a file to announce.
    if (!(pIniPort->Status & PORT_INDOC)) return;

    // A listener woken by the event finds the TIFF data in the file; whether
    // all of it got there is known once it has been handed over.
    FaxOutFlush(&pIniPort->Out, pIniPort->hFile);
    if (pIniPort->Out.dwWriteError != 0) {
        TraceError(TEXT("Fax file not fully written: End doc not announced."),
                   pIniPort->Out.dwWriteError, __LINE__, szThisFile);
        return;
    }

    GroupFileName(pIniPort->szFileName, szGroupFile);
    wsprintfW(szPages, TEXT("%d"), pIniPort->Fax.cPages);

    // Every write is checked: a listener woken by the event must find the
    // group file whole and the keys naming this fax. The first that fails
    // ends the announcement.
    const LPCWSTR GroupKeys[5][2] = {{TEXT(QV_GROUP_PLANES_KEY), TEXT("1")},
                                     {TEXT(QV_GROUP_BITS_PIXEL_KEY), TEXT("1")},
                                     {TEXT(QV_GROUP_FILES_KEY), TEXT("1")},
                                     {TEXT(QV_GROUP_FIRST_PAGE_KEY), TEXT("1")},
                                     {TEXT(QV_GROUP_TOTAL_PAGES_KEY), szPages}};
    pIniPort->dwAnnounceError = 0;
    for (i = 0; i < 5; i++) {
        if (!WritePrivateProfileStringW(TEXT(QV_GROUP_SECTION), GroupKeys[i][0], GroupKeys[i][1],
                                        szGroupFile)) {
            AnnounceFailed(pIniPort, TEXT("Group file not written: End doc not announced."));
            return;
        }
    }
    if (!WriteProfileStringW(TEXT(QV_CLIENT_SECTION), TEXT(QV_GROUP_FILE_KEY), szGroupFile) ||
        !WriteProfileStringW(TEXT(QV_FAX_FILE_SECTION), TEXT(QV_FAX_FILE_KEY),
                             pIniPort->szFileName)) {
        AnnounceFailed(pIniPort, TEXT("Profile key not written: End doc not announced."));
        return;
    }

    pIniPort->bAnnounced = TRUE;
    hEvent = OpenEventW(EVENT_ALL_ACCESS, FALSE, TEXT(QV_FAX_EVENT_NAME));
    if (hEvent != NULL) {
        SetEvent(hEvent);
        CloseHandle(hEvent);
    }
}

// Removes the closed file of a job that made no whole fax, and the group
// file beside it: one that End doc wrote (or began to write) for this job,
// or the one of an earlier fax of the same document name, whose file this
// job replaced, so that it names no file any more.
static void RemoveFaxFiles(IniPort *pIniPort) {
    WCHAR szGroupFile[MAX_PATH];

    DeleteFileW(pIniPort->szFileName);
    GroupFileName(pIniPort->szFileName, szGroupFile);
    DeleteFileW(szGroupFile);
}

BOOL WINAPI EndDocPort(HANDLE hPort) {
    IniPort *pIniPort = (IniPort *)hPort;
    DWORD dwWriteError;

    MonitorTrace(TEXT("In EndDocPort"));
    if (pIniPort == NULL) return FailWith(ERROR_INVALID_PARAMETER);
    if (!IsDocumentOpen(pIniPort)) return TRUE;

    FinishStream(pIniPort);
    FaxOutFlush(&pIniPort->Out, pIniPort->hFile);
    dwWriteError = pIniPort->Out.dwWriteError;
    if (dwWriteError != 0) {
        TraceError(TEXT("Fax file not fully written."), dwWriteError, __LINE__, szThisFile);
    } else if (pIniPort->dwAnnounceError != 0) {
        dwWriteError = pIniPort->dwAnnounceError;
        TraceError(TEXT("Fax not announced."), dwWriteError, __LINE__, szThisFile);
    } else if (pIniPort->Fax.cPages != 0 && !pIniPort->bAnnounced) {
        dwWriteError = ERROR_INVALID_DATA;
        TraceError(TEXT("No End doc: the fax is not whole."), dwWriteError, __LINE__, szThisFile);
    }
    FlushFileBuffers(pIniPort->hFile);
    // A job started without a printer name has no printer to tell: it makes
    // no spooler call at all (a spooler that names no printer need not serve
    // any).
    if (pIniPort->hPrinter != NULL)
        SetJobW(pIniPort->hPrinter, pIniPort->JobId, 0, NULL, JOB_CONTROL_SENT_TO_PRINTER);
    CloseHandle(pIniPort->hFile);
    pIniPort->hFile = INVALID_HANDLE_VALUE;

    if (pIniPort->Status & PORT_DOSDEV) RemoveNonspooledDevice(pIniPort);

    ReleaseJobPrinter(pIniPort);
    EnterMonitorLock();
    pIniPort->Status &= ~PORT_INDOC;
    LeaveMonitorLock();

    if (dwWriteError != 0) {
        // The job is closed; a broken or unannounced fax is not handed to
        // the client, nor left for one.
        RemoveFaxFiles(pIniPort);
        MonitorTrace(TEXT("Fax file removed: nothing is handed over."));
        SetLastError(dwWriteError);
        return FALSE;
    }
    if (pIniPort->Fax.cPages == 0) {
        RemoveFaxFiles(pIniPort);
        MonitorTrace(TEXT("No page in the job: its file is removed and nothing is handed over."));
        return TRUE;
    }
    return HandOffFaxFile(pIniPort);
}
