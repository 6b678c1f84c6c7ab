// Stand-ins for the temporary-path and short-path calls, and the library's
// private temporary directory.
#ifndef SABLEX_PLATFORM_PATHS_H
#define SABLEX_PLATFORM_PATHS_H

#include <string>

// The library's temporary directory with a trailing "/": the private one
// while it exists, else the shared one ($TMPDIR, else "/tmp").
std::string platform_temp_path();
// True when `path` names an existing directory (the short-path test).
bool platform_directory_exists(const char* path);

// Makes a private directory (mode 0700, "sablex-XXXXXX" under the shared
// temporary directory) that platform_temp_path names from then on; true
// when made. Documents and the library's own temporary files use it, so a
// job never sees what other users or processes left in the shared one.
bool platform_make_private_temp() noexcept;
// Removes everything inside the private directory (between jobs).
void platform_empty_private_temp() noexcept;
// Removes the private directory and what it holds; platform_temp_path
// names the shared one again.
void platform_remove_private_temp() noexcept;

#endif
