// The profile of the native Win32 surface: win.ini and private INI files as
// real files under the root folder, read and written with the rules of the
// Win32 profile calls: sections and keys match without regard to case, the
// first of duplicates wins, a NULL value deletes a key and a NULL key a
// section, values lose surrounding blanks and one pair of matching quotes.
// Files are UTF-8 (a UTF-16LE file with its byte-order mark stays UTF-16).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "control.h"
#include "internal.h"
#include "win32.h"

using namespace qvplat::detail;

namespace {

const char16_t kWinIni[] = u"C:\\windows\\win.ini";

// One profile call at a time reads or rewrites a file.
struct Profiles {
    std::mutex lock;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

std::u16string Trim(const std::u16string &s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// One line of an INI file, as read, with what it means.
struct Line {
    enum Kind { Other, Section, Key } kind = Other;
    std::u16string text;   // the line as it stands in the file
    std::u16string name;   // section name or key
    std::u16string value;  // the key's value, trimmed, quotes not yet removed
};

Line ParseLine(const std::u16string &text) {
    Line line;
    line.text = text;
    std::u16string t = Trim(text);
    if (t.empty() || t[0] == u';') return line;
    if (t[0] == u'[') {
        size_t close = t.find(u']');
        line.kind = Line::Section;
        line.name =
            Trim(t.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
        return line;
    }
    line.kind = Line::Key;
    size_t eq = t.find(u'=');
    if (eq == std::u16string::npos) {
        line.name = t;
    } else {
        line.name = Trim(t.substr(0, eq));
        line.value = Trim(t.substr(eq + 1));
    }
    return line;
}

struct IniFile {
    std::string hostPath;
    bool exists = false;
    enum Encoding { Utf8, Utf8Bom, Utf16 } encoding = Utf8;
    std::vector<Line> lines;

    // Index of the first header of the section, or -1.
    long FindSection(const std::u16string &section) const {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind == Line::Section && EqualNoCase(lines[i].name, section))
                return static_cast<long>(i);
        }
        return -1;
    }
    // One past the section's last line.
    size_t SectionEnd(long header) const {
        size_t i = static_cast<size_t>(header) + 1;
        while (i < lines.size() && lines[i].kind != Line::Section) ++i;
        return i;
    }
    long FindKey(long header, const std::u16string &key) const {
        if (header < 0) return -1;
        size_t end = SectionEnd(header);
        for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
            if (lines[i].kind == Line::Key && EqualNoCase(lines[i].name, key))
                return static_cast<long>(i);
        }
        return -1;
    }
};

std::u16string DecodeUtf16(const std::string &bytes, size_t from) {
    std::u16string out;
    for (size_t i = from; i + 1 < bytes.size(); i += 2) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return out;
}

std::string EncodeUtf16(const std::u16string &text) {
    std::string out("\xFF\xFE", 2);
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// The host file of a profile name: win.ini for NULL, a bare file name in the
// Windows folder, anything else by the path mapping.
std::string HostFileFor(LPCWSTR lpFileName) {
    if (!lpFileName) return qvplat::HostPath(kWinIni);
    std::u16string name(lpFileName);
    if (name.find(u'\\') == std::u16string::npos && name.find(u'/') == std::u16string::npos &&
        name.find(u':') == std::u16string::npos)
        return qvplat::HostPath(u"C:\\windows\\" + name);
    return qvplat::HostPath(name);
}

// The whole content of a host file into *bytes; false when it cannot be
// opened or read, or is a folder (which holds no profile). Plain POSIX
// calls: a job's end reads and rewrites its profile files seven times.
bool ReadHostFile(const std::string &hostPath, std::string *bytes) {
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    char chunk[4096];
    while (ok) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes->append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

bool WriteAll(int fd, const std::string &bytes) {
    size_t done = 0;
    auto write = [&](size_t at, size_t count) { return ::write(fd, bytes.data() + at, count); };
    return Transfer(bytes.size(), &done, write) && done == bytes.size();
}

// Reads a profile file, with the profiles' lock held.
IniFile Load(const Profiles &, LPCWSTR lpFileName) {
    IniFile file;
    file.hostPath = HostFileFor(lpFileName);
    // A folder of that name holds no profile (and reading it as a stream
    // would throw); writing it fails in Store.
    std::string bytes;
    if (!ReadHostFile(file.hostPath, &bytes)) return file;
    file.exists = true;
    std::u16string text;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        file.encoding = IniFile::Utf16;
        text = DecodeUtf16(bytes, 2);
    } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        file.encoding = IniFile::Utf8Bom;
        text = qvplat::U16(bytes.substr(3));
    } else {
        text = qvplat::U16(bytes);
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find(u'\n', start);
        std::u16string raw =
            text.substr(start, nl == std::u16string::npos ? std::u16string::npos : nl - start);
        if (!raw.empty() && raw.back() == u'\r') raw.pop_back();
        file.lines.push_back(ParseLine(raw));
        if (nl == std::u16string::npos) break;
        start = nl + 1;
    }
    return file;
}

// Writes the file back; FALSE with the error set when that fails.
BOOL Store(const IniFile &file, bool isWinIni) {
    std::u16string text;
    for (const auto &line : file.lines) {
        text += line.text;
        text += u"\r\n";
    }
    std::string bytes;
    switch (file.encoding) {
    case IniFile::Utf16:
        bytes = EncodeUtf16(text);
        break;
    case IniFile::Utf8Bom:
        bytes = "\xEF\xBB\xBF" + qvplat::U8(text);
        break;
    case IniFile::Utf8:
        bytes = qvplat::U8(text);
        break;
    }
    // Another handle that denies writing keeps the file as it is.
    if (DWORD e = CheckFileSharing(file.hostPath, FILE_SHARE_READ | FILE_SHARE_WRITE)) {
        SetLastError(e);
        return FALSE;
    }
    std::error_code ec;
    std::filesystem::path path(file.hostPath);
    // The Windows folder always exists on Windows; other folders must.
    if (isWinIni) std::filesystem::create_directories(path.parent_path(), ec);
    if (!std::filesystem::is_directory(path.parent_path(), ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    int fd = ::open(file.hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    bool written = WriteAll(fd, bytes);
    if (::close(fd) != 0 || !written) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

std::u16string Unquote(const std::u16string &value) {
    if (value.size() >= 2 && (value[0] == u'"' || value[0] == u'\'') && value.back() == value[0])
        return value.substr(1, value.size() - 2);
    return value;
}

// Copies a string into the caller's buffer, cut to nSize - 1 characters.
DWORD CopyValue(const std::u16string &value, LPWSTR lpReturnedString, DWORD nSize) {
    if (!lpReturnedString || nSize == 0) return 0;
    size_t n = value.size() < nSize - 1 ? value.size() : nSize - 1;
    std::copy(value.begin(), value.begin() + static_cast<long>(n), lpReturnedString);
    lpReturnedString[n] = 0;
    return static_cast<DWORD>(n);
}

// Copies a list of names, each with its terminator and one more after the
// last. When it does not fit, the buffer still ends with two terminators and
// the result is nSize - 2.
DWORD CopyList(const std::vector<std::u16string> &names, LPWSTR lpReturnedString, DWORD nSize) {
    if (!lpReturnedString || nSize == 0) return 0;
    if (nSize == 1) {
        lpReturnedString[0] = 0;
        return 0;
    }
    std::u16string all;
    for (const auto &name : names) {
        all += name;
        all.push_back(0);
    }
    if (all.size() + 1 <= nSize) {
        std::copy(all.begin(), all.end(), lpReturnedString);
        lpReturnedString[all.size()] = 0;
        return static_cast<DWORD>(all.size());
    }
    std::copy(all.begin(), all.begin() + (nSize - 2), lpReturnedString);
    lpReturnedString[nSize - 2] = 0;
    lpReturnedString[nSize - 1] = 0;
    return nSize - 2;
}

DWORD GetString(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                DWORD nSize, LPCWSTR lpFileName) {
    IniFile file = Load(*Locked<Profiles>(), lpFileName);
    if (!lpAppName) {
        std::vector<std::u16string> names;
        for (const auto &line : file.lines) {
            if (line.kind == Line::Section) names.push_back(line.name);
        }
        return CopyList(names, lpReturnedString, nSize);
    }
    long header = file.FindSection(lpAppName);
    if (!lpKeyName) {
        std::vector<std::u16string> names;
        if (header >= 0) {
            size_t end = file.SectionEnd(header);
            for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
                if (file.lines[i].kind == Line::Key) names.push_back(file.lines[i].name);
            }
        }
        return CopyList(names, lpReturnedString, nSize);
    }
    long key = file.FindKey(header, lpKeyName);
    if (key >= 0) return CopyValue(Unquote(file.lines[key].value), lpReturnedString, nSize);
    // The default loses its trailing blanks.
    std::u16string def = lpDefault ? lpDefault : u"";
    while (!def.empty() && (def.back() == u' ' || def.back() == u'\t')) def.pop_back();
    if (!file.exists) SetLastError(ERROR_FILE_NOT_FOUND);
    return CopyValue(def, lpReturnedString, nSize);
}

BOOL WriteString(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
    Locked<Profiles> profiles;
    if (!lpAppName) {
        // All three NULL only asks for the cache to be flushed; there is none.
        if (!lpKeyName && !lpString) return TRUE;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (PlannedFailure(qvplat::Call::ProfileWrite)) return FALSE;
    IniFile file = Load(*profiles, lpFileName);
    long header = file.FindSection(lpAppName);
    if (!lpKeyName) {
        if (header < 0) return TRUE;
        size_t end = file.SectionEnd(header);
        file.lines.erase(file.lines.begin() + header, file.lines.begin() + static_cast<long>(end));
        return Store(file, lpFileName == nullptr);
    }
    long key = file.FindKey(header, lpKeyName);
    if (!lpString) {
        if (key < 0) return TRUE;
        file.lines.erase(file.lines.begin() + key);
        return Store(file, lpFileName == nullptr);
    }
    std::u16string value(lpString);
    if (key >= 0) {
        Line &line = file.lines[key];
        line.text = line.name + u"=" + value;
        line.value = Trim(value);
    } else {
        if (header < 0) {
            file.lines.push_back(ParseLine(u"[" + std::u16string(lpAppName) + u"]"));
            header = static_cast<long>(file.lines.size()) - 1;
        }
        // Behind the section's last key, before any blank lines that end it.
        size_t at = file.SectionEnd(header);
        while (at > static_cast<size_t>(header) + 1 && file.lines[at - 1].kind == Line::Other &&
               Trim(file.lines[at - 1].text).empty())
            --at;
        file.lines.insert(file.lines.begin() + static_cast<long>(at),
                          ParseLine(std::u16string(lpKeyName) + u"=" + value));
    }
    return Store(file, lpFileName == nullptr);
}

// GetProfileIntW's reading of a value: leading blanks, an optional sign, then
// decimal digits or "0x" and hex digits, up to the first other character.
UINT ParseProfileInt(const std::u16string &text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    uint32_t value = 0;
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        for (i += 2; i < text.size(); ++i) {
            char16_t c = text[i];
            int digit = (c >= u'0' && c <= u'9')   ? c - u'0'
                        : (c >= u'a' && c <= u'f') ? c - u'a' + 10
                        : (c >= u'A' && c <= u'F') ? c - u'A' + 10
                                                   : -1;
            if (digit < 0) break;
            value = value * 16 + static_cast<uint32_t>(digit);
        }
    } else {
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            value = value * 10 + static_cast<uint32_t>(text[i] - u'0');
    }
    return negative ? 0u - value : value;
}

}  // namespace

// ---------------------------------------------------------------- Win32
DWORD GetProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                        LPWSTR lpReturnedString, DWORD nSize) {
    return GetString(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, nullptr);
}

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                               LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
    return GetString(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize,
                     lpFileName ? lpFileName : kWinIni);
}

UINT GetProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault) {
    if (!lpAppName || !lpKeyName) return static_cast<UINT>(nDefault);
    WCHAR buffer[64];
    DWORD n = GetString(lpAppName, lpKeyName, u"", buffer, 64, nullptr);
    if (n == 0) return static_cast<UINT>(nDefault);
    return ParseProfileInt(std::u16string(buffer, n));
}

BOOL WriteProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString) {
    return WriteString(lpAppName, lpKeyName, lpString, nullptr);
}

BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                LPCWSTR lpFileName) {
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WriteString(lpAppName, lpKeyName, lpString, lpFileName);
}

// ---------------------------------------------------------------- controls
std::string qvplat::WinIniPath() { return qvplat::HostPath(kWinIni); }

std::map<std::u16string, std::u16string> qvplat::ProfileSection(const std::u16string &section,
                                                                const std::u16string &file) {
    IniFile ini = Load(*Locked<Profiles>(), file.empty() ? nullptr : file.c_str());
    std::map<std::u16string, std::u16string> keys;
    long header = ini.FindSection(section);
    if (header < 0) return keys;
    size_t end = ini.SectionEnd(header);
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
        if (ini.lines[i].kind == Line::Key)
            keys.emplace(ini.lines[i].name, Unquote(ini.lines[i].value));
    }
    return keys;
}
