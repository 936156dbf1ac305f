// A print job driven through the table as the spooler drives it, with the
// stand-in spooler's job and the real files, profile and processes of the
// prefix.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host_support.h"

namespace qvhost {

// The driver's control code: 0x7B 0x1B, the digit, the parameters, 0x7D.
std::string Code(int digit, const std::string &params = "");
// A one-page document: a few white lines and one inked line.
std::string SmallDocument();

class JobTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    BOOL StartDoc(DWORD jobId, const wchar_t *pPrinter = L"Fax");
    // Hands the bytes to WritePort in buffers of at most cbChunk bytes;
    // every call must report the whole buffer written.
    void Write(const std::string &bytes, size_t cbChunk = 4096);
    BOOL EndDoc() { return s.table->pfnEndDocPort(hPort); }

    // The path of the job's TIFF file as win.ini's "FaxFile" names it.
    std::wstring FaxFile() {
        return Profile(QV_WIDE(QV_FAX_FILE_SECTION), QV_WIDE(QV_FAX_FILE_KEY), L"");
    }

    MonitorSession s;
    HANDLE hPort = nullptr;
};

// Clears the sections through which the monitor and the fax client talk.
void ClearHandOffProfile();

// A report file of a helper program ("" when there is none).
std::string ReadReport(const std::wstring &path);
// What the listener of the named event reports when it woke for the fax
// `tif` of `pages` pages with the group file `fax`, the TIFF file being
// cbTiff bytes.
std::string ListenerReport(const std::wstring &fax, int pages, const std::wstring &tif,
                           size_t cbTiff);
// The group file `fax` holds the keys of a fax of `pages` pages.
void ExpectGroupFileKeys(const std::wstring &fax, int pages);

}  // namespace qvhost
