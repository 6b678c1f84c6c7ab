// The file operators: opening files and the special files, reading and
// writing bytes, strings, hexadecimal and lines, status, run, printing to
// the standard streams, and deleting, renaming and finding files.
#ifndef SABLEX_INTERP_FILEOPS_H
#define SABLEX_INTERP_FILEOPS_H

#include "interp/object.h"

struct SableStream;

// Job start: registers the file operators and filter (deletefile,
// renamefile and filenameforall with the Level 2 switch; which, findfile,
// pipe, eprint and eflush with the extensions switch).
void psfile_init();

// Opens a file for `file` and `run`: access must be "r" or "w"; the
// special files %stdin, %stdout, %stderr, %lineedit and %statementedit;
// otherwise the name without a leading "%os%", as the document file policy
// allows. Returns the stream (the standard streams themselves, not
// copies). Raises invalidfileaccess (also for a name the policy refuses),
// undefinedfilename, unimplemented, limitcheck (no descriptors left),
// VMerror and ioerror.
SableStream* open_file_by_name(const char* name, const char* access);

// Whether a stream is open for reading (writing) and has neither ended nor
// failed.
bool psfile_stream_readable(const SableStream* stream) noexcept;
bool psfile_stream_writable(const SableStream* stream) noexcept;

// The access-attribute check of an operand that is read: invalidaccess
// unless it has unlimited or read-only access or superexec is running.
void psfile_check_read_access(const SableObject& object);
// The stream of a file operand that is read: the attribute check, then
// invalidaccess unless the stream is open for reading and neither ended
// nor failed.
SableStream* psfile_read_stream(const SableObject& file);

#endif
