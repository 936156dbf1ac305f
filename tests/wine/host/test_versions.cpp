// The binaries that ship carry the project's version in a version resource,
// and qvmonctl.exe a manifest that asks for administrator rights: read back
// through the system's own version and resource calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_support.h"
#include "qvversion.h"

using namespace qvhost;

namespace {

// A string of the version resource's U.S. English, Unicode block.
std::wstring VersionString(const std::vector<BYTE> &block, const wchar_t *pName) {
    // VerQueryValueW hands back a pointer into block instead of a copy, so the text has to be
    // copied out while block is alive; the returned wstring does that.
    void *pValue = nullptr;
    UINT cch = 0;
    // In 040904B0, 0409 is the language and 04B0 is code page 1200. A block stored under another
    // pair is not found and reads as "<missing>".
    std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + pName;
    if (!VerQueryValueW(block.data(), key.c_str(), &pValue, &cch) || !pValue) return L"<missing>";
    return static_cast<const wchar_t *>(pValue);
}

}  // namespace

TEST(Versions, ShippedBinariesCarryTheProjectVersion) {
    struct Binary {
        const wchar_t *pName;
        DWORD dwFileType;
    } binaries[] = {{L"qvmon.dll", VFT_DLL}, {L"qvmui.dll", VFT_DLL}, {L"qvmonctl.exe", VFT_APP}};
    for (const Binary &b : binaries) {
        SCOPED_TRACE(Utf8(b.pName));
        std::wstring path = SuiteDir() + L"\\..\\" + b.pName;
        DWORD dwHandle = 0;
        DWORD cb = GetFileVersionInfoSizeW(path.c_str(), &dwHandle);
        ASSERT_NE(cb, 0u) << "no version resource, error " << GetLastError();
        std::vector<BYTE> block(cb);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, cb, block.data()));
        VS_FIXEDFILEINFO *pInfo = nullptr;
        UINT cbInfo = 0;
        ASSERT_TRUE(
            VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&pInfo), &cbInfo));
        ASSERT_GE(cbInfo, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(pInfo->dwSignature, VS_FFI_SIGNATURE);
        // MAKELONG takes the low word first, so the major number lands in the high half: 2.5 would
        // give 0x00020005. The LS half packs patch above tweak in the same way.
        EXPECT_EQ(pInfo->dwFileVersionMS,
                  static_cast<DWORD>(MAKELONG(QV_VERSION_MINOR, QV_VERSION_MAJOR)));
        EXPECT_EQ(pInfo->dwFileVersionLS,
                  static_cast<DWORD>(MAKELONG(QV_VERSION_TWEAK, QV_VERSION_PATCH)));
        EXPECT_EQ(pInfo->dwProductVersionMS, pInfo->dwFileVersionMS);
        EXPECT_EQ(pInfo->dwProductVersionLS, pInfo->dwFileVersionLS);
        EXPECT_EQ(pInfo->dwFileType, b.dwFileType);
        EXPECT_EQ(Utf8(VersionString(block, L"FileVersion")), QV_VERSION_TEXT);
        EXPECT_EQ(Utf8(VersionString(block, L"ProductVersion")), QV_VERSION_TEXT);
        EXPECT_EQ(VersionString(block, L"OriginalFilename"), b.pName);
    }
}

TEST(Versions, InstallerAsksForAdministratorRights) {
    std::wstring path = SuiteDir() + L"\\..\\qvmonctl.exe";
    // Mapped as a data file, the program is neither run nor has its imports resolved, so its
    // resources can be read without the rights it asks for.
    HMODULE hExe = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(hExe, nullptr) << GetLastError();
    // Number 1 is the manifest the system uses when it starts a program; a manifest under another
    // number would not set the execution level.
    HRSRC hRes = FindResourceW(hExe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(hRes, nullptr) << "no manifest";
    HGLOBAL hData = LoadResource(hExe, hRes);
    ASSERT_NE(hData, nullptr);
    // Resource data carries no terminating null, so the length must come from SizeofResource.
    std::string manifest(static_cast<const char *>(LockResource(hData)),
                         SizeofResource(hExe, hRes));
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"requireAdministrator\""),
              std::string::npos)
        << manifest;
    FreeLibrary(hExe);
}
