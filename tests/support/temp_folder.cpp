/*
 * Makes uniquely named folders and removes whole trees; an empty path stands for a folder that
 * could not be made, and removal ignores it.
 */
#include "temp_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <vector>

std::string MakeTempFolder(const std::string &prefix) {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return std::string();
    return std::string(buffer.data());
}

void RemoveFolder(const std::string &path) {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}
