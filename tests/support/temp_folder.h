// Temporary folders for the tests: made under TMPDIR (or /tmp) with a name of
// the given prefix, removed with all they hold.
#pragma once

#include <gtest/gtest.h>

#include <string>

// A new folder "<TMPDIR>/<prefix>-XXXXXX"; "" when it cannot be made.
std::string MakeTempFolder(const std::string &prefix);
// Removes the folder and everything in it; nothing for "".
void RemoveFolder(const std::string &path);

// A fresh temporary folder, `dir`, for each test.
class TempFolderTest : public ::testing::Test {
protected:
    explicit TempFolderTest(const char *prefix) : prefix_(prefix) {}
    void SetUp() override {
        dir = MakeTempFolder(prefix_);
        ASSERT_FALSE(dir.empty()) << "cannot make a temporary folder";
    }
    void TearDown() override { RemoveFolder(dir); }

    std::string dir;

private:
    std::string prefix_;
};
