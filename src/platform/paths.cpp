// Temporary directory and directory existence.
#include "platform/paths.h"

#include <cstdlib>
#include <sys/stat.h>

std::string platform_temp_path()
{
    const char* t = std::getenv("TMPDIR");
    std::string dir = t && *t ? t : "/tmp";
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

bool platform_directory_exists(const char* path)
{
    struct stat st;
    return path && *path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
