// Temporary directory and directory existence.
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/paths.h"

namespace {

// Checks the temporary path with and without TMPDIR, the life of the private temporary directory,
// and the test for directories. The tests work on the real environment and file system, so TMPDIR
// is put back if it was set. While the private directory exists, platform_temp_path returns it
// instead of the shared one.
TEST(TempPath, FollowsTmpdirAndEndsWithASlash)
{
    const char* old = std::getenv("TMPDIR");
    // Copied, because the setenv calls below may invalidate the pointer from getenv.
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

TEST(PrivateTemp, IsMadeUnderTheSharedOneEmptiedAndRemoved)
{
    std::string shared = platform_temp_path();
    ASSERT_TRUE(platform_make_private_temp());
    std::string dir = platform_temp_path();
    EXPECT_EQ(dir.rfind(shared + "sablex-", 0), 0u) << dir;
    EXPECT_EQ(dir.back(), '/');
    struct stat st;
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::mkdir((dir + "sub").c_str(), 0700);
    // A file inside sub makes a plain rmdir of it fail, so emptying has to descend into
    // subdirectories.
    std::ofstream(dir + "sub/file") << "x";
    ::symlink("/etc/passwd", (dir + "link").c_str());
    platform_empty_private_temp();
    EXPECT_TRUE(platform_directory_exists(dir.c_str()));
    EXPECT_NE(::lstat((dir + "sub").c_str(), &st), 0);
    // lstat examines the link itself, where stat would follow it to its target.
    EXPECT_NE(::lstat((dir + "link").c_str(), &st), 0);
    EXPECT_EQ(::stat("/etc/passwd", &st), 0);  // the link went, not its target
    platform_remove_private_temp();
    EXPECT_FALSE(platform_directory_exists(dir.c_str()));
    EXPECT_EQ(platform_temp_path(), shared);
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
