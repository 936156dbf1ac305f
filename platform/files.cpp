// Files of the native Win32 surface: CreateFileW and friends over real POSIX
// files, with Windows' dispositions, access and sharing rules and error
// codes, and the mapping of Windows paths into a root folder laid out like a
// Wine prefix ("C:\x\y" is <root>/drive_c/x/y).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "control.h"
#include "internal.h"

namespace fs = std::filesystem;
using namespace qvplat::detail;

namespace {

// ---------------------------------------------------------------- counters, the open hook
struct FileControls {
    std::mutex lock;  // for beforeOpen
    std::atomic<long> writes{0};
    std::atomic<long> seeks{0};
    std::function<void(const std::u16string &, DWORD)> beforeOpen;
};

// ---------------------------------------------------------------- root folder
struct RootState {
    std::mutex lock;
    std::string root;
    bool madeHere = false;  // the default root, made by this process
    pid_t owner = 0;
};

// The folders every prefix has, which the monitor expects to find.
void MakePrefixFolders(const fs::path &root) {
    std::error_code ec;
    fs::create_directories(root / "drive_c" / "windows", ec);
    fs::create_directories(root / "drive_c" / "users" / "Public" / "Documents", ec);
}

// Removes the default root when the process that made it ends (not in a
// forked child, which shares it).
struct DefaultRootCleanup {
    ~DefaultRootCleanup() {
        RootState &r = StateOf<RootState>();
        if (r.madeHere && r.owner == getpid()) {
            std::error_code ec;
            fs::remove_all(r.root, ec);
        }
    }
};

std::string RootLocked(RootState &r) {
    if (r.root.empty()) {
        std::error_code ec;
        fs::path tmp = fs::temp_directory_path(ec);
        if (ec) tmp = "/tmp";
        std::string pattern = (tmp / ("qvplat-" + std::to_string(getpid()) + "-XXXXXX")).string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) std::abort();
        r.root = buf.data();
        r.madeHere = true;
        r.owner = getpid();
        static DefaultRootCleanup cleanup;
        MakePrefixFolders(r.root);
    }
    return r.root;
}

// ---------------------------------------------------------------- path mapping
bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsInvalidNameChar(char16_t c) {
    return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' ||
           c == u'*';
}

// Host names are UTF-8, as in a Wine prefix: a name with a surrogate that is
// not half of a pair has no host name.
bool HasUnpairedSurrogate(const std::u16string &name) {
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

bool StartsWith(const std::u16string &s, const std::u16string &prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

const std::u16string kDevicePrefix = u"\\\\.\\";

// Maps a Windows path to a host path; 0 or the Win32 error that the name
// itself gives (a bad character, an unreachable form).
DWORD MapWindowsPath(const std::u16string &windowsPath, std::string *hostPath) {
    std::u16string path = windowsPath;
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    if (StartsWith(path, u"\\\\?\\")) path = path.substr(4);  // the long-path form
    if (StartsWith(path, kDevicePrefix)) return ERROR_FILE_NOT_FOUND;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        return ERROR_BAD_PATHNAME;  // no network shares here
    }

    bool absolute = false;
    char drive = 'c';
    size_t start = 0;
    if (path.size() >= 2 && path[1] == u':' &&
        ((path[0] >= u'a' && path[0] <= u'z') || (path[0] >= u'A' && path[0] <= u'Z'))) {
        drive = static_cast<char>(path[0] | 0x20);
        absolute = true;  // "C:name" is taken from the drive's root as well
        start = 2;
    } else if (IsSeparator(path[0])) {
        absolute = true;  // the root of the current drive, C:
    }

    std::vector<std::u16string> parts;
    std::u16string part;
    auto endPart = [&](bool last) -> DWORD {
        if (last && part != u"." && part != u"..") {
            // Windows drops trailing dots and blanks of the last name.
            while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.pop_back();
        }
        if (part.empty() || part == u".") {
        } else if (part == u"..") {
            if (!parts.empty() && parts.back() != u"..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);  // relative names may climb out of the cwd
            }                           // above a drive's root is its root
        } else {
            for (char16_t c : part) {
                if (IsInvalidNameChar(c)) return ERROR_INVALID_NAME;
            }
            if (HasUnpairedSurrogate(part)) return ERROR_INVALID_NAME;
            parts.push_back(part);
        }
        part.clear();
        return 0;
    };
    for (size_t i = start; i < path.size(); ++i) {
        if (IsSeparator(path[i])) {
            if (DWORD e = endPart(false)) return e;
        } else {
            part.push_back(path[i]);
        }
    }
    if (DWORD e = endPart(true)) return e;

    std::string host;
    if (absolute) {
        host = qvplat::Root() + "/drive_" + drive;
    } else {
        host = ".";
    }
    for (const std::u16string &p : parts) host += "/" + qvplat::U8(p);
    *hostPath = host;
    return 0;
}

// The error for a name that does not exist: its folder is missing, or it is.
DWORD NotFoundError(const std::string &host) {
    std::string parent = fs::path(host).parent_path().string();
    if (parent.empty()) parent = ".";
    struct stat st;
    if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

DWORD ErrnoToWin32(int err, const std::string &host) {
    switch (err) {
    case ENOENT:
        return NotFoundError(host);
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_INVALID_NAME;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_WRITE_FAULT;
    }
}

// ---------------------------------------------------------------- open files and sharing
// Access of a handle in the bit layout of the FILE_SHARE_ flags, so that a
// handle's access conflicts with another's share mode bit for bit.
constexpr DWORD kAccessRead = FILE_SHARE_READ;
constexpr DWORD kAccessWrite = FILE_SHARE_WRITE;
constexpr DWORD kAccessDelete = FILE_SHARE_DELETE;
constexpr DWORD kGenericAll = 0x10000000;

struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator<(const FileId &o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

struct OpenFile;

struct OpenFiles {
    std::mutex lock;
    std::map<FileId, std::vector<OpenFile *>> opens;
    std::map<FileId, std::string> deletePending;  // deleted when the last handle closes
};

// What a CreateFileW call asks for, in the terms of the sharing rules.
struct OpenRequest {
    DWORD access = 0;  // kAccess* bits
    DWORD share = 0;   // FILE_SHARE_* bits
    bool deleteOnClose = false;
    DWORD disposition = 0;
};

struct OpenFile : KernelObject {
    int fd = -1;
    OpenRequest request;
    std::string host;
    FileId id{};

    const char *Kind() const override { return "file"; }
    BOOL Close() override {
        Release();
        return TRUE;
    }
    ~OpenFile() override { Release(); }

    void Release() {
        if (fd < 0) return;
        ::close(fd);
        fd = -1;
        Locked<OpenFiles> o;
        auto &list = o->opens[id];
        list.erase(std::find(list.begin(), list.end(), this));
        if (request.deleteOnClose) o->deletePending[id] = host;
        if (list.empty()) {
            o->opens.erase(id);
            auto pending = o->deletePending.find(id);
            if (pending != o->deletePending.end()) {
                struct stat st;
                if (stat(pending->second.c_str(), &st) == 0 && st.st_dev == id.dev &&
                    st.st_ino == id.ino) {
                    ::unlink(pending->second.c_str());
                }
                o->deletePending.erase(pending);
            }
        }
    }
};

// A new opener with `access` and `share` against the handles open on the file,
// with the table's lock held.
DWORD SharingCheck(const OpenFiles &o, const FileId &id, DWORD access, DWORD share) {
    if (o.deletePending.count(id)) return ERROR_ACCESS_DENIED;
    // Handles without read, write or delete access take no part in sharing.
    if (access == 0) return 0;
    auto it = o.opens.find(id);
    if (it == o.opens.end()) return 0;
    for (const OpenFile *f : it->second) {
        if (f->request.access == 0) continue;
        if ((access & ~f->request.share) || (f->request.access & ~share))
            return ERROR_SHARING_VIOLATION;
    }
    return 0;
}

bool ReadOnly(const struct stat &st) { return (st.st_mode & S_IWUSR) == 0; }

HANDLE Fail(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

// The open file behind a handle, for a call that needs the kAccess* bits
// `access`; nullptr with the error set when there is none or it lacks them.
std::shared_ptr<OpenFile> FileFor(HANDLE h, DWORD access) {
    std::shared_ptr<OpenFile> file = Lookup<OpenFile>(h, "file");
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
    } else if ((file->request.access & access) != access) {
        SetLastError(ERROR_ACCESS_DENIED);
        file = nullptr;
    }
    return file;
}

// Reset keeps the root and the files; it forgets the hook and the counts.
ResetHook resetFiles([] {
    qvplat::SetBeforeFileOpen(nullptr);
    StateOf<FileControls>().writes = 0;
    StateOf<FileControls>().seeks = 0;
});

}  // namespace

// ---------------------------------------------------------------- controls
void qvplat::SetRoot(const std::string &hostFolder) {
    std::error_code ec;
    fs::path root = fs::absolute(hostFolder, ec);
    if (ec) root = hostFolder;
    fs::create_directories(root, ec);
    MakePrefixFolders(root);
    Locked<RootState> r;
    if (r->madeHere && r->owner == getpid() && r->root != root.string()) {
        fs::remove_all(r->root, ec);  // the default root made earlier is no longer used
    }
    r->root = root.lexically_normal().string();
    while (r->root.size() > 1 && r->root.back() == '/') r->root.pop_back();
    r->madeHere = false;
}

std::string qvplat::Root() { return RootLocked(*Locked<RootState>()); }

std::string qvplat::HostPath(const std::u16string &windowsPath) {
    std::string host;
    if (MapWindowsPath(windowsPath, &host) != 0) return std::string();
    return host;
}

DWORD qvplat::detail::CheckFileSharing(const std::string &hostPath, DWORD shareMode) {
    struct stat st;
    if (hostPath.empty() || stat(hostPath.c_str(), &st) != 0) return 0;
    return SharingCheck(*Locked<OpenFiles>(), FileId{st.st_dev, st.st_ino},
                        kAccessRead | kAccessWrite,
                        shareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
}

void qvplat::SetBeforeFileOpen(std::function<void(const std::u16string &, DWORD)> hook) {
    Locked<FileControls>()->beforeOpen = std::move(hook);
}

long qvplat::WriteCalls() { return StateOf<FileControls>().writes; }
long qvplat::SeekCalls() { return StateOf<FileControls>().seeks; }

// ---------------------------------------------------------------- CreateFileW, in steps
namespace {

// Another process's doings between two opens, when a test set them.
void RunBeforeOpen(const std::u16string &name, DWORD disposition) {
    std::function<void(const std::u16string &, DWORD)> beforeOpen =
        Locked<FileControls>()->beforeOpen;
    if (beforeOpen) beforeOpen(name, disposition);
}

OpenRequest ReadRequest(DWORD desiredAccess, DWORD shareMode, DWORD disposition, DWORD flags) {
    OpenRequest r;
    if (desiredAccess & (GENERIC_READ | kGenericAll)) r.access |= kAccessRead;
    if (desiredAccess & (GENERIC_WRITE | kGenericAll)) r.access |= kAccessWrite;
    r.deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    if (r.deleteOnClose) r.access |= kAccessDelete;
    r.share = shareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    r.disposition = disposition;
    return r;
}

// A disposition Windows knows; truncation needs write access.
bool ValidRequest(const OpenRequest &r) {
    if (r.disposition < CREATE_NEW || r.disposition > TRUNCATE_EXISTING) return false;
    return r.disposition != TRUNCATE_EXISTING || (r.access & kAccessWrite);
}

// What the disposition does with a file that exists or not: 0, or the error.
DWORD ApplyDisposition(const OpenRequest &r, bool exists, const std::string &host, bool *create,
                       bool *truncate) {
    switch (r.disposition) {
    case CREATE_NEW:
        if (exists) return ERROR_FILE_EXISTS;
        *create = true;
        break;
    case CREATE_ALWAYS:
        *create = !exists;
        *truncate = exists;
        break;
    case OPEN_EXISTING:
        if (!exists) return NotFoundError(host);
        break;
    case OPEN_ALWAYS:
        *create = !exists;
        break;
    case TRUNCATE_EXISTING:
        if (!exists) return NotFoundError(host);
        *truncate = true;
        break;
    }
    return 0;
}

// A file that exists: a folder opens only as a folder, which this surface
// has no use for; a read-only file refuses writing and truncation; then the
// sharing rules.
DWORD CheckExisting(const OpenFiles &o, const struct stat &st, const OpenRequest &r,
                    bool truncate) {
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (ReadOnly(st) && ((r.access & (kAccessWrite | kAccessDelete)) || truncate))
        return ERROR_ACCESS_DENIED;
    return SharingCheck(o, FileId{st.st_dev, st.st_ino}, r.access, r.share);
}

// The host descriptor, or -1 with *error set.
int OpenDescriptor(const std::string &host, const OpenRequest &r, bool create, bool truncate,
                   DWORD *error) {
    int oflags = O_CLOEXEC;
    if ((r.access & kAccessRead) && (r.access & kAccessWrite)) {
        oflags |= O_RDWR;
    } else if (r.access & kAccessWrite) {
        oflags |= O_WRONLY;
    } else {
        oflags |= O_RDONLY;
    }
    if (truncate) oflags |= O_TRUNC;
    if (create) oflags |= O_CREAT | O_EXCL;
    int fd;
    do {
        fd = ::open(host.c_str(), oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = ErrnoToWin32(errno, host);
        return -1;
    }
    if (truncate && !(oflags & (O_WRONLY | O_RDWR)) && ::truncate(host.c_str(), 0) != 0) {
        // O_TRUNC needs a writable descriptor; truncated by name instead.
        *error = ErrnoToWin32(errno, host);
        ::close(fd);
        return -1;
    }
    return fd;
}

HANDLE AddOpenFile(OpenFiles &o, int fd, const OpenRequest &r, const std::string &host) {
    struct stat now;
    fstat(fd, &now);
    auto file = std::make_shared<OpenFile>();
    file->fd = fd;
    file->request = r;
    file->host = host;
    file->id = FileId{now.st_dev, now.st_ino};
    o.opens[file->id].push_back(file.get());
    return NewHandle(file);
}

}  // namespace

// ---------------------------------------------------------------- Win32
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    (void)lpSecurityAttributes;
    (void)hTemplateFile;
    if (lpFileName == nullptr) return Fail(ERROR_PATH_NOT_FOUND);
    std::u16string name(lpFileName);
    if (StartsWith(name, kDevicePrefix)) {
        return OpenDevicePath(name.substr(kDevicePrefix.size()), dwDesiredAccess, dwShareMode,
                              dwCreationDisposition, dwFlagsAndAttributes);
    }
    RunBeforeOpen(name, dwCreationDisposition);
    OpenRequest request =
        ReadRequest(dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes);
    if (!ValidRequest(request)) return Fail(ERROR_INVALID_PARAMETER);
    std::string host;
    if (DWORD e = MapWindowsPath(name, &host)) return Fail(e);
    if (PlannedFailure(qvplat::Call::FileOpen)) return INVALID_HANDLE_VALUE;

    Locked<OpenFiles> opens;
    struct stat st;
    bool exists = stat(host.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return Fail(ErrnoToWin32(errno, host));
    bool create = false, truncate = false;
    if (DWORD e = ApplyDisposition(request, exists, host, &create, &truncate)) return Fail(e);
    if (exists) {
        if (DWORD e = CheckExisting(*opens, st, request, truncate)) return Fail(e);
    }
    DWORD error = 0;
    int fd = OpenDescriptor(host, request, create, truncate, &error);
    if (fd < 0) return Fail(error);
    HANDLE h = AddOpenFile(*opens, fd, request, host);
    bool always = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS;
    SetLastError(always && exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

namespace {

// The open file of a ReadFile or WriteFile call, or nullptr with the error set.
std::shared_ptr<OpenFile> TransferFile(HANDLE h, DWORD access, LPCVOID buffer, DWORD cb,
                                       LPOVERLAPPED overlapped, LPDWORD done) {
    if (done) *done = 0;
    std::shared_ptr<OpenFile> file = FileFor(h, access);
    if (file && (overlapped || (!buffer && cb))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        file = nullptr;
    }
    return file;
}

}  // namespace

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    ++StateOf<FileControls>().writes;
    std::shared_ptr<OpenFile> file = TransferFile(
        hFile, kAccessWrite, lpBuffer, nNumberOfBytesToWrite, lpOverlapped, lpNumberOfBytesWritten);
    if (!file || PlannedFailure(qvplat::Call::Write)) return FALSE;
    const char *p = static_cast<const char *>(lpBuffer);
    DWORD done;
    bool ok = Transfer(nNumberOfBytesToWrite, &done,
                       [&](DWORD at, DWORD n) { return ::write(file->fd, p + at, n); });
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
    if (!ok) SetLastError(errno == ENOENT ? ERROR_WRITE_FAULT : ErrnoToWin32(errno, file->host));
    return ok;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    std::shared_ptr<OpenFile> file = TransferFile(
        hFile, kAccessRead, lpBuffer, nNumberOfBytesToRead, lpOverlapped, lpNumberOfBytesRead);
    if (!file) return FALSE;
    char *p = static_cast<char *>(lpBuffer);
    DWORD done;
    bool ok = Transfer(nNumberOfBytesToRead, &done,
                       [&](DWORD at, DWORD n) { return ::read(file->fd, p + at, n); });
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
    if (!ok) SetLastError(ErrnoToWin32(errno, file->host));
    return ok;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
    ++StateOf<FileControls>().seeks;
    std::shared_ptr<OpenFile> file = FileFor(hFile, 0);
    if (!file || PlannedFailure(qvplat::Call::Seek)) return INVALID_SET_FILE_POINTER;
    // Without a high part the distance is a signed 32-bit number.
    int64_t distance =
        lpDistanceToMoveHigh
            ? static_cast<int64_t>(
                  (static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                  static_cast<uint32_t>(lDistanceToMove))
            : static_cast<int64_t>(lDistanceToMove);
    int64_t base;
    switch (dwMoveMethod) {
    case FILE_BEGIN:
        base = 0;
        break;
    case FILE_CURRENT:
        base = ::lseek(file->fd, 0, SEEK_CUR);
        break;
    case FILE_END: {
        struct stat st;
        base = fstat(file->fd, &st) == 0 ? st.st_size : -1;
        break;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) {
        SetLastError(ErrnoToWin32(errno, file->host));
        return INVALID_SET_FILE_POINTER;
    }
    int64_t pos = base + distance;
    if (pos < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (!lpDistanceToMoveHigh && pos > static_cast<int64_t>(0xFFFFFFFFu)) {
        SetLastError(ERROR_INVALID_PARAMETER);  // the result would not fit the return value
        return INVALID_SET_FILE_POINTER;
    }
    if (::lseek(file->fd, static_cast<off_t>(pos), SEEK_SET) < 0) {
        SetLastError(ErrnoToWin32(errno, file->host));
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(pos >> 32);
    DWORD low = static_cast<DWORD>(pos);
    // A position whose low part looks like the failure value is told apart
    // by a cleared error code, as on Windows.
    if (low == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
    return low;
}

BOOL SetEndOfFile(HANDLE hFile) {
    std::shared_ptr<OpenFile> file = FileFor(hFile, kAccessWrite);
    if (!file) return FALSE;
    off_t pos = ::lseek(file->fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(file->fd, pos) != 0) {
        SetLastError(ErrnoToWin32(errno, file->host));
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
    if (!FileFor(hFile, kAccessWrite)) return FALSE;
    // Every write already went to the system, where other readers see it;
    // forcing it to disk would only slow the tests down.
    return TRUE;
}

// Maps a Windows file name and reads what the host knows of it; on failure
// sets the Win32 error that the file calls report and gives false.
static bool StatWindowsName(LPCWSTR lpFileName, std::string *host, struct stat *st) {
    if (lpFileName == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (DWORD e = MapWindowsPath(lpFileName, host)) {
        SetLastError(e);
        return false;
    }
    if (stat(host->c_str(), st) != 0) {
        SetLastError(ErrnoToWin32(errno, *host));
        return false;
    }
    return true;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
    std::string host;
    struct stat st;
    Locked<OpenFiles> o;
    if (!StatWindowsName(lpFileName, &host, &st)) return FALSE;
    if (S_ISDIR(st.st_mode) || ReadOnly(st)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    FileId id{st.st_dev, st.st_ino};
    if (DWORD e = SharingCheck(*o, id, kAccessDelete,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
        SetLastError(e);
        return FALSE;
    }
    if (o->opens.count(id)) {
        // Open with FILE_SHARE_DELETE everywhere: the name goes with the last handle.
        o->deletePending[id] = host;
        return TRUE;
    }
    if (::unlink(host.c_str()) != 0) {
        SetLastError(ErrnoToWin32(errno, host));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
    std::string host;
    struct stat st;
    if (!StatWindowsName(lpFileName, &host, &st)) return INVALID_FILE_ATTRIBUTES;
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return FILE_ATTRIBUTE_ARCHIVE | (ReadOnly(st) ? FILE_ATTRIBUTE_READONLY : 0);
}
