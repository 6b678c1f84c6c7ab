// Temporary directory and directory existence.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/paths.h"

namespace {

TEST(TempPath, FollowsTmpdirAndEndsWithASlash)
{
    const char* old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(platform_temp_path(), "/var/tmp/");
    setenv("TMPDIR", "/var/tmp/", 1);
    EXPECT_EQ(platform_temp_path(), "/var/tmp/");
    unsetenv("TMPDIR");
    EXPECT_EQ(platform_temp_path(), "/tmp/");
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
}

TEST(DirectoryExists, OnlyForDirectories)
{
    EXPECT_TRUE(platform_directory_exists("/tmp"));
    EXPECT_FALSE(platform_directory_exists("/etc/passwd"));
    EXPECT_FALSE(platform_directory_exists("/no/such/dir"));
    EXPECT_FALSE(platform_directory_exists(""));
    EXPECT_FALSE(platform_directory_exists(nullptr));
}

}  // namespace
