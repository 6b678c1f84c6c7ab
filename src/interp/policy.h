// The document file policy: which files a document's file operators, file
// searches and devices may reach. Documents are untrusted: they may read the
// job's input file and files in the font directories and the temporary
// directory, write only the standard streams, and a device may write only
// the job's output file. SABLEX_TRUSTED_DOCUMENTS=1 lifts every limit.
#ifndef SABLEX_INTERP_POLICY_H
#define SABLEX_INTERP_POLICY_H

// Job start: records the job's input and output files (either may be
// null) and takes the font directories from SABLEPATH (";"-separated) and
// the temporary directory from ITEMPDIR (else the platform's). Before the
// first call the policy holds no job files. Never raises.
void sable_policy_set_job_files(const char* input, const char* output) noexcept;

// The path to open when a document reads `path`: `path` itself for
// trusted documents, else its resolved form (symbolic links and ".."
// followed) when that is the job's input file or lies, by whole
// components, in a font directory or the temporary directory; null when
// refused. Borrowed until the next call.
const char* sable_policy_read_path(const char* path) noexcept;

// Opens `path` for a document's read (open(2) `flags`, e.g. O_RDONLY or
// O_PATH) and checks what was opened, not the name: the descriptor, or -1
// with errno set and *refused true when the policy refuses the file.
// Never raises.
int sable_policy_open_read(const char* path, int flags, bool* refused) noexcept;

// Whether a document may create, change, delete or rename the file
// `path`: only when documents are trusted.
bool sable_policy_may_write(const char* path) noexcept;

// Whether a device may write `path`: when it resolves to the job's output
// file, or when documents are trusted.
bool sable_policy_may_write_output(const char* path) noexcept;

#endif
