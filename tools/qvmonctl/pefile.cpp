// Reading a Windows program file's headers, export names and version. Every
// offset taken from the file is checked against its size before use.
#include "pefile.h"

#include <cstring>
#include <vector>

namespace {

// InspectPeFile sets bMonitor only when this exact, case-sensitive name is among the DLL's
// exported names; an export by ordinal alone does not count.
const char kMonitorEntry[] = "InitializePrintMonitor2";

// Reads the file, at most its first 64 MB; *pcbFile is its whole size.
bool ReadWhole(const std::wstring &path, std::vector<BYTE> *pData, ULONGLONG *pcbFile) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool bOk = GetFileSizeEx(h, &size) != FALSE;
    *pcbFile = static_cast<ULONGLONG>(size.QuadPart);
    if (bOk && size.QuadPart > (64LL << 20)) {
        // No monitor is that large; its headers are all that matter.
        size.QuadPart = 64LL << 20;
    }
    if (bOk) {
        pData->resize(static_cast<size_t>(size.QuadPart));
        DWORD cbRead = 0;
        bOk = pData->empty() ||
              (ReadFile(h, pData->data(), static_cast<DWORD>(pData->size()), &cbRead, nullptr) &&
               cbRead == pData->size());
    }
    DWORD dwError = GetLastError();
    CloseHandle(h);
    SetLastError(dwError);
    return bOk;
}

// A view of the file's bytes that refuses reads outside them.
struct Image {
    // Only a reference: the vector must outlive the Image and not be resized meanwhile.
    const std::vector<BYTE> &data;

    template <typename T>
    bool Get(size_t offset, T *pValue) const {
        // Subtracting after the first test avoids the wraparound that offset + sizeof(T) could
        // have. In 100 bytes, a DWORD at 96 passes, but at 98 only 2 bytes remain and it is
        // refused.
        if (offset > data.size() || sizeof(T) > data.size() - offset) return false;
        // Copied, not cast, because an offset from the file need not be aligned for T.
        std::memcpy(pValue, data.data() + offset, sizeof(T));
        return true;
    }
    // The zero-terminated name at offset equals text.
    bool NameIs(size_t offset, const char *text) const {
        // Counting the terminator makes a longer name that merely begins with text fail to match.
        size_t n = std::strlen(text) + 1;
        return offset <= data.size() && n <= data.size() - offset &&
               std::memcmp(data.data() + offset, text, n) == 0;
    }
};

// The file offset of a relative virtual address, through the section table.
bool RvaToOffset(const Image &image, size_t sections, WORD cSections, DWORD rva, size_t *pOffset) {
    for (WORD i = 0; i < cSections; ++i) {
        IMAGE_SECTION_HEADER section;
        if (!image.Get(sections + i * sizeof(section), &section)) return false;
        // The smaller of the two sizes, or the raw size when the virtual one is 0. Memory beyond
        // the raw data has no bytes in the file, and raw data beyond the virtual size is padding.
        DWORD size = section.SizeOfRawData > section.Misc.VirtualSize && section.Misc.VirtualSize
                         ? section.Misc.VirtualSize
                         : section.SizeOfRawData;
        // With VirtualAddress 0x1000 and PointerToRawData 0x400, rva 0x1234 gives offset 0x634.
        // The result may still lie past the end of the file; Get and NameIs catch that.
        if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size) {
            *pOffset =
                static_cast<size_t>(section.PointerToRawData) + (rva - section.VirtualAddress);
            return true;
        }
    }
    return false;
}

bool ExportsMonitorEntry(const Image &image, size_t sections, WORD cSections, DWORD exportRva) {
    size_t dirOffset = 0;
    IMAGE_EXPORT_DIRECTORY dir;
    if (!exportRva || !RvaToOffset(image, sections, cSections, exportRva, &dirOffset) ||
        !image.Get(dirOffset, &dir))
        return false;
    size_t names = 0;
    if (!dir.NumberOfNames || !RvaToOffset(image, sections, cSections, dir.AddressOfNames, &names))
        return false;
    // The limit bounds the work when a damaged file claims a huge count. A name that maps to no
    // section is skipped, but an unreadable pointer table ends the search.
    for (DWORD i = 0; i < dir.NumberOfNames && i < 65536; ++i) {
        DWORD nameRva = 0;
        size_t name = 0;
        if (!image.Get(names + i * sizeof(DWORD), &nameRva)) return false;
        if (RvaToOffset(image, sections, cSections, nameRva, &name) &&
            image.NameIs(name, kMonitorEntry))
            return true;
    }
    return false;
}

}  // namespace

bool InspectPeFile(const std::wstring &path, PeFacts *pFacts) {
    *pFacts = PeFacts{};
    DWORD dwAttributes = GetFileAttributesW(path.c_str());
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        pFacts->bFolder = true;
        return true;
    }
    std::vector<BYTE> data;
    ULONGLONG cbFile = 0;
    if (!ReadWhole(path, &data, &cbFile)) return false;
    Image image{data};

    IMAGE_DOS_HEADER dos;
    DWORD signature = 0;
    IMAGE_FILE_HEADER file;
    if (!image.Get(0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return true;
    size_t ntHeaders = static_cast<size_t>(dos.e_lfanew);
    if (ntHeaders + sizeof(signature) + sizeof(file) > cbFile) {
        // The start of a program file whose headers are not there.
        pFacts->bPe = pFacts->bCutShort = cbFile > sizeof(dos);
        return true;
    }
    if (!image.Get(ntHeaders, &signature) || signature != IMAGE_NT_SIGNATURE ||
        !image.Get(ntHeaders + sizeof(signature), &file))
        return true;
    pFacts->bPe = true;
    pFacts->bDll = (file.Characteristics & IMAGE_FILE_DLL) != 0;
    pFacts->wMachine = file.Machine;

    // The export directory's address, from the optional header of either width.
    size_t optional = static_cast<size_t>(dos.e_lfanew) + sizeof(signature) + sizeof(file);
    size_t sections = optional + file.SizeOfOptionalHeader;
    WORD magic = 0;
    DWORD exportRva = 0, cbHeaders = 0;
    bool bHeader = false;
    image.Get(optional, &magic);
    if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        IMAGE_OPTIONAL_HEADER32 header;
        bHeader = image.Get(optional, &header);
        cbHeaders = bHeader ? header.SizeOfHeaders : 0;
        if (bHeader && header.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_EXPORT)
            exportRva = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress;
    } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        IMAGE_OPTIONAL_HEADER64 header;
        bHeader = image.Get(optional, &header);
        cbHeaders = bHeader ? header.SizeOfHeaders : 0;
        if (bHeader && header.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_EXPORT)
            exportRva = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress;
    }
    // A file whose headers, section table or sections' data reach past its
    // end was cut short (or damaged): a loader cannot map it.
    bool bCutShort = optional + file.SizeOfOptionalHeader > cbFile ||
                     sections + file.NumberOfSections * sizeof(IMAGE_SECTION_HEADER) > cbFile ||
                     (bHeader && cbHeaders > cbFile);
    for (WORD i = 0; i < file.NumberOfSections && !bCutShort; ++i) {
        IMAGE_SECTION_HEADER section;
        if (!image.Get(sections + i * sizeof(section), &section)) break;
        bCutShort =
            section.SizeOfRawData &&
            static_cast<ULONGLONG>(section.PointerToRawData) + section.SizeOfRawData > cbFile;
    }
    pFacts->bCutShort = bCutShort;
    pFacts->bMonitor = ExportsMonitorEntry(image, sections, file.NumberOfSections, exportRva);
    return true;
}

namespace {

const VS_FIXEDFILEINFO *FixedVersion(const std::wstring &path, std::vector<BYTE> *pBlock) {
    DWORD dwHandle = 0;
    DWORD cb = GetFileVersionInfoSizeW(path.c_str(), &dwHandle);
    if (!cb) return nullptr;
    pBlock->resize(cb);
    VS_FIXEDFILEINFO *pInfo = nullptr;
    UINT cbInfo = 0;
    if (!GetFileVersionInfoW(path.c_str(), 0, cb, pBlock->data()) ||
        !VerQueryValueW(pBlock->data(), L"\\", reinterpret_cast<void **>(&pInfo), &cbInfo) ||
        !pInfo || cbInfo < sizeof(VS_FIXEDFILEINFO) || pInfo->dwSignature != VS_FFI_SIGNATURE)
        return nullptr;
    return pInfo;
}

}  // namespace

bool FileVersionNumber(const std::wstring &path, ULONGLONG *pVersion) {
    std::vector<BYTE> block;
    const VS_FIXEDFILEINFO *pInfo = FixedVersion(path, &block);
    if (!pInfo) return false;
    *pVersion = (static_cast<ULONGLONG>(pInfo->dwFileVersionMS) << 32) | pInfo->dwFileVersionLS;
    return true;
}

std::wstring FileVersionText(const std::wstring &path) {
    std::vector<BYTE> block;
    const VS_FIXEDFILEINFO *pInfo = FixedVersion(path, &block);
    if (!pInfo) return L"";
    return std::to_wstring(HIWORD(pInfo->dwFileVersionMS)) + L"." +
           std::to_wstring(LOWORD(pInfo->dwFileVersionMS)) + L"." +
           std::to_wstring(HIWORD(pInfo->dwFileVersionLS)) + L"." +
           std::to_wstring(LOWORD(pInfo->dwFileVersionLS));
}
