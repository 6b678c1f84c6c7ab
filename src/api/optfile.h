// The options-file reader.
#ifndef SABLEX_API_OPTFILE_H
#define SABLEX_API_OPTFILE_H

// Reads the options file at `path` into the options block; negative when it
// could not be read or parsed.
int opt_load_file(const char* path) noexcept;

#endif
