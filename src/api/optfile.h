// The options-file reader.
#ifndef SABLEX_API_OPTFILE_H
#define SABLEX_API_OPTFILE_H

// Reads the options file at `path` into the options block and the font map.
// The parser's result: negative when the file cannot be opened or reading
// stopped at a syntax error, in which case the options read before the error
// keep their new values; 1 when unknown commands were skipped. Never raises.
int opt_load_file(const char* path) noexcept;

#endif
