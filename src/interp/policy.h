// The document file policy: which files a document's file operators, file
// searches and devices may reach. Documents are untrusted: they may read the
// job's input file and files in the font directories and the temporary
// directory, write only the standard streams, and a device may write only
// the job's output file and the page files named from it.
// SABLEX_TRUSTED_DOCUMENTS=1 lifts every limit.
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

// The name of page n of a job writing to `name`: the name itself for page
// 1; from page 2 on the part before the last '.' of the file name, "-", n and
// the rest ("out.svg" gives "out-2.svg"), or the name followed by n when
// the file name has no '.' ("out" gives "out2"). A '.' in a directory does
// not split the name. False when the result would not fit `size` bytes
// (nothing is then to be written) or n is below 1.
bool sable_page_name(const char* name, int n, char* out, unsigned size) noexcept;

// Whether a device may write `path` as page n of the job: when it resolves
// to the page name of the job's own output file for that page, or when
// documents are trusted.
bool sable_policy_may_write_page(const char* path, int n) noexcept;

#endif
