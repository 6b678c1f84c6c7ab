// Temporary directories and directory existence.
#include "platform/paths.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A plain array: read by platform_temp_path from any thread, written only
// at attach and detach. "" while there is no private directory.
char private_dir[PATH_MAX];

std::string shared_temp_path()
{
    const char* t = std::getenv("TMPDIR");
    std::string dir = t && *t ? t : "/tmp";
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW* ftw)
{
    if (ftw->level > 0)
        ::remove(path);
    return 0;
}

// Depth first and without following links: a link the job left behind is
// removed, never what it points at.
void empty_dir(const char* dir)
{
    if (dir[0])
        ::nftw(dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

}  // namespace

std::string platform_temp_path()
{
    if (private_dir[0])
        return private_dir;
    return shared_temp_path();
}

bool platform_directory_exists(const char* path)
{
    struct stat st;
    return path && *path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool platform_make_private_temp() noexcept
{
    try {
        std::string pattern = shared_temp_path() + "sablex-XXXXXX";
        if (pattern.size() + 2 > sizeof private_dir || !::mkdtemp(pattern.data()))
            return false;
        pattern += '/';
        std::memcpy(private_dir, pattern.c_str(), pattern.size() + 1);
        return true;
    } catch (...) {
        return false;
    }
}

void platform_empty_private_temp() noexcept { empty_dir(private_dir); }

void platform_remove_private_temp() noexcept
{
    if (!private_dir[0])
        return;
    empty_dir(private_dir);
    ::rmdir(private_dir);
    private_dir[0] = '\0';
}
