// The interpreter's diagnostic writers: formatted text of at most 1024 bytes
// written with one write(2) to the process's descriptor 2. They do not reach
// the API's message buffer.
#ifndef SABLEX_INTERP_DIAG_H
#define SABLEX_INTERP_DIAG_H

// Writes a diagnostic; never raises.
void sable_eprintf(const char* format, ...) noexcept
    __attribute__((format(printf, 1, 2)));
// The same, for recoverable conditions.
void sable_warning(const char* format, ...) noexcept
    __attribute__((format(printf, 1, 2)));
// Writes the diagnostic, then ends the current job (not the process) by
// returning to the job's top-level catch point. Raises; never returns.
[[noreturn]] void sable_fatal(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

#endif
