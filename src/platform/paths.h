// Stand-ins for the temporary-path and short-path calls.
#ifndef SABLEX_PLATFORM_PATHS_H
#define SABLEX_PLATFORM_PATHS_H

#include <string>

// The temporary directory with a trailing "/": $TMPDIR, else "/tmp".
std::string platform_temp_path();
// True when `path` names an existing directory (the short-path test).
bool platform_directory_exists(const char* path);

#endif
