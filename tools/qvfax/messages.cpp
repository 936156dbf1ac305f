// Error words for qvfax's messages, and reading an input file in one go.
#include "messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace qvfax {

// Works on a copy of the C library's text, so the library's own buffer stays unchanged. The
// lower-case first letter lets callers put the phrase after a colon: "Permission denied" becomes
// "permission denied".
std::string ErrnoText(int error) {
    std::string text = std::strerror(error);
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// Several codes can share one phrase, so the number is appended in every case to keep them apart:
// both disk-full codes read "no space left on the device", but end in "(error 39)" or "(error
// 112)".
std::string Win32ErrorText(DWORD dwError) {
    const char *words;
    switch (dwError) {
    case ERROR_FILE_NOT_FOUND:
        words = "no such file";
        break;
    case ERROR_PATH_NOT_FOUND:
        words = "no such folder";
        break;
    case ERROR_ACCESS_DENIED:
        words = "permission denied";
        break;
    case ERROR_INVALID_HANDLE:
        words = "the file is not open";
        break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case 14:  // ERROR_OUTOFMEMORY
        words = "out of memory";
        break;
    case ERROR_WRITE_FAULT:
        words = "the device could not write";
        break;
    case ERROR_SHARING_VIOLATION:
        words = "the file is in use";
        break;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
        words = "no space left on the device";
        break;
    case ERROR_INVALID_PARAMETER:
        words = "invalid parameter";
        break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        words = "the file exists";
        break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        words = "the name is not a valid file name";
        break;
    case 206:
        words = "the name is too long";
        break;  // ERROR_FILENAME_EXCED_RANGE
    case ERROR_NEGATIVE_SEEK:
        words = "a seek before the start of the file";
        break;
    case ERROR_FILE_TOO_LARGE:
        words = "the file would pass 4 GiB";
        break;
    // Reached when a caller reports a failure but no error code was set; the words must not read
    // as success.
    case ERROR_SUCCESS:
        words = "no reason given";
        break;
    default:
        words = "failed";
        break;
    }
    return std::string(words) + " (error " + std::to_string(dwError) + ")";
}

// *data is empty after every failure return, and *error is written only on failure.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *data, std::string *error) {
    data->clear();
    int fd;
    // A signal can interrupt open before it finishes, for instance on a pipe; that is not a
    // failure, so the call is repeated.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = ErrnoText(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        *error = ErrnoText(errno);
        ::close(fd);
        return false;
    }
    // Opening a folder read-only succeeds, so it has to be caught here; otherwise the failure
    // would come only from read.
    if (S_ISDIR(st.st_mode)) {
        *error = "is a folder, not a file";
        ::close(fd);
        return false;
    }
    // A regular file is read into one buffer of its size; should it have
    // grown since, or be a pipe or device, the buffer grows as bytes come.
    data->resize(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 65536);
    size_t cbHave = 0;
    for (;;) {
        // There must be room before each read: asking for 0 bytes returns 0, which would look like
        // the end of the file. A 100-byte file fills its buffer, grows it to 65636, gets 0 from
        // the next read and is cut back to 100 below.
        if (cbHave == data->size()) data->resize(data->size() + 65536);
        ssize_t n = ::read(fd, data->data() + cbHave, data->size() - cbHave);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = ErrnoText(errno);
            ::close(fd);
            data->clear();
            return false;
        }
        if (n == 0) break;
        cbHave += static_cast<size_t>(n);
    }
    ::close(fd);
    data->resize(cbHave);
    return true;
}

}  // namespace qvfax
