// Files of the native Win32 surface: CreateFileW and friends over real POSIX
// files, with Windows' dispositions, access and sharing rules and error
// codes, and the mapping of Windows paths into a root folder laid out like a
// Wine prefix ("C:\x\y" is <root>/drive_c/x/y).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// ---------------------------------------------------------------- injected failures, counters
struct FailurePlan {
    long skip = 0;
    long count = 0;  // 0: none planned; < 0: every call after the skipped ones
    DWORD dwError = 0;
};

struct Controls {
    std::mutex lock;
    FailurePlan opens;
    FailurePlan writes;
    FailurePlan seeks;
    std::atomic<long> cWrites{0};
    std::atomic<long> cSeeks{0};
    std::function<void(const std::u16string &, DWORD)> beforeOpen;
};

Controls &Ctl() {
    static Controls *p = new Controls;  // outlives every static destructor
    return *p;
}

// Whether this call is one of the planned failures; consumes the plan.
bool TakeFailure(FailurePlan &plan, DWORD *pdwError) {
    std::lock_guard<std::mutex> guard(Ctl().lock);
    if (plan.count == 0) return false;
    if (plan.skip > 0) {
        --plan.skip;
        return false;
    }
    if (plan.count > 0) --plan.count;
    *pdwError = plan.dwError;
    return true;
}

// ---------------------------------------------------------------- root folder
struct RootState {
    std::mutex lock;
    std::string root;
    bool bMadeHere = false;  // the default root, made by this process
    pid_t owner = 0;
};

RootState &Roots() {
    static RootState *p = new RootState;
    return *p;
}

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
        RootState &r = Roots();
        if (r.bMadeHere && r.owner == getpid()) {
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
        r.bMadeHere = true;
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
DWORD MapWindowsPath(const std::u16string &windowsPath, std::string *pHost) {
    std::u16string path = windowsPath;
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    if (StartsWith(path, u"\\\\?\\")) path = path.substr(4);  // the long-path form
    if (StartsWith(path, kDevicePrefix)) return ERROR_FILE_NOT_FOUND;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        return ERROR_BAD_PATHNAME;  // no network shares here
    }

    bool bAbsolute = false;
    char drive = 'c';
    size_t start = 0;
    if (path.size() >= 2 && path[1] == u':' &&
        ((path[0] >= u'a' && path[0] <= u'z') || (path[0] >= u'A' && path[0] <= u'Z'))) {
        drive = static_cast<char>(path[0] | 0x20);
        bAbsolute = true;  // "C:name" is taken from the drive's root as well
        start = 2;
    } else if (IsSeparator(path[0])) {
        bAbsolute = true;  // the root of the current drive, C:
    }

    std::vector<std::u16string> parts;
    std::u16string part;
    auto endPart = [&](bool bLast) -> DWORD {
        if (bLast && part != u"." && part != u"..") {
            // Windows drops trailing dots and blanks of the last name.
            while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.pop_back();
        }
        if (part.empty() || part == u".") {
        } else if (part == u"..") {
            if (!parts.empty() && parts.back() != u"..") {
                parts.pop_back();
            } else if (!bAbsolute) {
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
    if (bAbsolute) {
        host = qvplat::Root() + "/drive_" + drive;
    } else {
        host = ".";
    }
    for (const std::u16string &p : parts) host += "/" + qvplat::U8(p);
    *pHost = host;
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

OpenFiles &Opens() {
    static OpenFiles *p = new OpenFiles;
    return *p;
}

struct OpenFile : KernelObject {
    int fd = -1;
    DWORD access = 0;  // kAccess* bits
    DWORD share = 0;   // FILE_SHARE_* bits
    bool bDeleteOnClose = false;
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
        OpenFiles &o = Opens();
        std::lock_guard<std::mutex> guard(o.lock);
        auto &list = o.opens[id];
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it == this) {
                list.erase(it);
                break;
            }
        }
        if (bDeleteOnClose) o.deletePending[id] = host;
        if (list.empty()) {
            o.opens.erase(id);
            auto pending = o.deletePending.find(id);
            if (pending != o.deletePending.end()) {
                struct stat st;
                if (stat(pending->second.c_str(), &st) == 0 && st.st_dev == id.dev &&
                    st.st_ino == id.ino) {
                    ::unlink(pending->second.c_str());
                }
                o.deletePending.erase(pending);
            }
        }
    }
};

// A new opener with `access` and `share` against the handles open on the file.
// The caller holds Opens().lock.
DWORD SharingCheck(const FileId &id, DWORD access, DWORD share) {
    OpenFiles &o = Opens();
    if (o.deletePending.count(id)) return ERROR_ACCESS_DENIED;
    // Handles without read, write or delete access take no part in sharing.
    if (access == 0) return 0;
    auto it = o.opens.find(id);
    if (it == o.opens.end()) return 0;
    for (const OpenFile *f : it->second) {
        if (f->access == 0) continue;
        if ((access & ~f->share) || (f->access & ~share)) return ERROR_SHARING_VIOLATION;
    }
    return 0;
}

bool ReadOnly(const struct stat &st) { return (st.st_mode & S_IWUSR) == 0; }

HANDLE Fail(DWORD dwError) {
    SetLastError(dwError);
    return INVALID_HANDLE_VALUE;
}

std::shared_ptr<OpenFile> LookupFile(HANDLE h) { return Lookup<OpenFile>(h, "file"); }

// Reset keeps the root and the files; it forgets failures and counts.
ResetHook resetFiles([] {
    qvplat::ClearFileFailures();
    qvplat::SetBeforeFileOpen(nullptr);
    Ctl().cWrites = 0;
    Ctl().cSeeks = 0;
});

}  // namespace

// ---------------------------------------------------------------- controls
void qvplat::SetRoot(const std::string &hostFolder) {
    std::error_code ec;
    fs::path root = fs::absolute(hostFolder, ec);
    if (ec) root = hostFolder;
    fs::create_directories(root, ec);
    MakePrefixFolders(root);
    RootState &r = Roots();
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.bMadeHere && r.owner == getpid() && r.root != root.string()) {
        fs::remove_all(r.root, ec);  // the default root made earlier is no longer used
    }
    r.root = root.lexically_normal().string();
    while (r.root.size() > 1 && r.root.back() == '/') r.root.pop_back();
    r.bMadeHere = false;
}

std::string qvplat::Root() {
    RootState &r = Roots();
    std::lock_guard<std::mutex> guard(r.lock);
    return RootLocked(r);
}

std::string qvplat::HostPath(const std::u16string &windowsPath) {
    std::string host;
    if (MapWindowsPath(windowsPath, &host) != 0) return std::string();
    return host;
}

std::string qvplat::detail::MapPath(const std::u16string &windowsPath) {
    return qvplat::HostPath(windowsPath);
}

DWORD qvplat::detail::CheckFileSharing(const std::string &hostPath, DWORD dwShareMode) {
    struct stat st;
    if (hostPath.empty() || stat(hostPath.c_str(), &st) != 0) return 0;
    OpenFiles &o = Opens();
    std::lock_guard<std::mutex> guard(o.lock);
    return SharingCheck(FileId{st.st_dev, st.st_ino}, kAccessRead | kAccessWrite,
                        dwShareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
}

void qvplat::FailFileOpens(long skip, long count, DWORD dwError) {
    std::lock_guard<std::mutex> guard(Ctl().lock);
    Ctl().opens = FailurePlan{skip, count, dwError};
}

void qvplat::FailWrites(long skip, long count, DWORD dwError) {
    std::lock_guard<std::mutex> guard(Ctl().lock);
    Ctl().writes = FailurePlan{skip, count, dwError};
}

void qvplat::FailSeeks(long skip, long count, DWORD dwError) {
    std::lock_guard<std::mutex> guard(Ctl().lock);
    Ctl().seeks = FailurePlan{skip, count, dwError};
}

void qvplat::ClearFileFailures() {
    std::lock_guard<std::mutex> guard(Ctl().lock);
    Ctl().opens = FailurePlan{};
    Ctl().writes = FailurePlan{};
    Ctl().seeks = FailurePlan{};
}

void qvplat::SetBeforeFileOpen(std::function<void(const std::u16string &, DWORD)> hook) {
    std::lock_guard<std::mutex> guard(Ctl().lock);
    Ctl().beforeOpen = std::move(hook);
}

long qvplat::WriteCalls() { return Ctl().cWrites; }
long qvplat::SeekCalls() { return Ctl().cSeeks; }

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

    std::function<void(const std::u16string &, DWORD)> beforeOpen;
    {
        std::lock_guard<std::mutex> guard(Ctl().lock);
        beforeOpen = Ctl().beforeOpen;
    }
    if (beforeOpen) beforeOpen(name, dwCreationDisposition);

    DWORD access = 0;
    if (dwDesiredAccess & (GENERIC_READ | kGenericAll)) access |= kAccessRead;
    if (dwDesiredAccess & (GENERIC_WRITE | kGenericAll)) access |= kAccessWrite;
    bool bDeleteOnClose = (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    if (bDeleteOnClose) access |= kAccessDelete;
    DWORD share = dwShareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);

    if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (dwCreationDisposition == TRUNCATE_EXISTING && !(access & kAccessWrite)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }

    std::string host;
    if (DWORD e = MapWindowsPath(name, &host)) return Fail(e);
    DWORD dwPlanned;
    if (TakeFailure(Ctl().opens, &dwPlanned)) return Fail(dwPlanned);

    OpenFiles &o = Opens();
    std::lock_guard<std::mutex> guard(o.lock);

    struct stat st;
    bool bExists = stat(host.c_str(), &st) == 0;
    if (!bExists && errno != ENOENT) return Fail(ErrnoToWin32(errno, host));

    int oflags = O_CLOEXEC;
    if ((access & kAccessRead) && (access & kAccessWrite)) {
        oflags |= O_RDWR;
    } else if (access & kAccessWrite) {
        oflags |= O_WRONLY;
    } else {
        oflags |= O_RDONLY;
    }

    bool bTruncate = false;
    bool bCreate = false;
    switch (dwCreationDisposition) {
    case CREATE_NEW:
        if (bExists) return Fail(ERROR_FILE_EXISTS);
        bCreate = true;
        break;
    case CREATE_ALWAYS:
        bCreate = !bExists;
        bTruncate = bExists;
        break;
    case OPEN_EXISTING:
        if (!bExists) return Fail(NotFoundError(host));
        break;
    case OPEN_ALWAYS:
        bCreate = !bExists;
        break;
    case TRUNCATE_EXISTING:
        if (!bExists) return Fail(NotFoundError(host));
        bTruncate = true;
        break;
    }

    if (bExists) {
        // A folder opens only as a folder, which this surface has no use for;
        // a read-only file refuses writing and truncation.
        if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
        if (ReadOnly(st) && ((access & (kAccessWrite | kAccessDelete)) || bTruncate)) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        if (DWORD e = SharingCheck(FileId{st.st_dev, st.st_ino}, access, share)) return Fail(e);
        if (bTruncate) oflags |= O_TRUNC;
    } else if (bCreate) {
        oflags |= O_CREAT | O_EXCL;
    }

    int fd;
    do {
        fd = ::open(host.c_str(), oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Fail(ErrnoToWin32(errno, host));
    if (bTruncate && !(oflags & (O_WRONLY | O_RDWR))) {
        // O_TRUNC needs a writable descriptor; truncate by name instead.
        if (::truncate(host.c_str(), 0) != 0) {
            int err = errno;
            ::close(fd);
            return Fail(ErrnoToWin32(err, host));
        }
    }

    struct stat now;
    fstat(fd, &now);
    auto file = std::make_shared<OpenFile>();
    file->fd = fd;
    file->access = access;
    file->share = share;
    file->bDeleteOnClose = bDeleteOnClose;
    file->host = host;
    file->id = FileId{now.st_dev, now.st_ino};
    o.opens[file->id].push_back(file.get());

    HANDLE h = NewHandle(file);
    bool bAlways = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS;
    SetLastError(bAlways && bExists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    ++Ctl().cWrites;
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
    std::shared_ptr<OpenFile> file = LookupFile(hFile);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(file->access & kAccessWrite)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (lpOverlapped || (!lpBuffer && nNumberOfBytesToWrite)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD dwError;
    if (TakeFailure(Ctl().writes, &dwError)) {
        SetLastError(dwError);
        return FALSE;
    }
    const char *p = static_cast<const char *>(lpBuffer);
    DWORD done = 0;
    while (done < nNumberOfBytesToWrite) {
        ssize_t n = ::write(file->fd, p + done, nNumberOfBytesToWrite - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
            SetLastError(err == ENOENT ? ERROR_WRITE_FAULT : ErrnoToWin32(err, file->host));
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
    return TRUE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    std::shared_ptr<OpenFile> file = LookupFile(hFile);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(file->access & kAccessRead)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (lpOverlapped || (!lpBuffer && nNumberOfBytesToRead)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char *p = static_cast<char *>(lpBuffer);
    DWORD done = 0;
    while (done < nNumberOfBytesToRead) {
        ssize_t n = ::read(file->fd, p + done, nNumberOfBytesToRead - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
            SetLastError(ErrnoToWin32(err, file->host));
            return FALSE;
        }
        if (n == 0) break;  // end of file: success with what was there
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
    return TRUE;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
    ++Ctl().cSeeks;
    std::shared_ptr<OpenFile> file = LookupFile(hFile);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    DWORD dwError;
    if (TakeFailure(Ctl().seeks, &dwError)) {
        SetLastError(dwError);
        return INVALID_SET_FILE_POINTER;
    }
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
    std::shared_ptr<OpenFile> file = LookupFile(hFile);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(file->access & kAccessWrite)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    off_t pos = ::lseek(file->fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(file->fd, pos) != 0) {
        SetLastError(ErrnoToWin32(errno, file->host));
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
    std::shared_ptr<OpenFile> file = LookupFile(hFile);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(file->access & kAccessWrite)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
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
    OpenFiles &o = Opens();
    std::lock_guard<std::mutex> guard(o.lock);
    if (!StatWindowsName(lpFileName, &host, &st)) return FALSE;
    if (S_ISDIR(st.st_mode) || ReadOnly(st)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    FileId id{st.st_dev, st.st_ino};
    if (DWORD e = SharingCheck(id, kAccessDelete,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
        SetLastError(e);
        return FALSE;
    }
    if (o.opens.count(id)) {
        // Open with FILE_SHARE_DELETE everywhere: the name goes with the last handle.
        o.deletePending[id] = host;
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
