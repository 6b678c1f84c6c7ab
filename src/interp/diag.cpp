// Diagnostic writers: one bounded write to descriptor 2 per message.
#include "interp/diag.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

#include "interp/error.h"

namespace {
void write_diag(const char* format, va_list ap) noexcept
{
    char buf[1024];
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    if (n < 0)
        return;
    size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n)
                                                     : sizeof buf - 1;
    // A failed write of a diagnostic has nowhere to be reported.
    ssize_t r = ::write(2, buf, len);
    (void)r;
}
}  // namespace

void sable_eprintf(const char* format, ...) noexcept
{
    va_list ap;
    va_start(ap, format);
    write_diag(format, ap);
    va_end(ap);
}

void sable_warning(const char* format, ...) noexcept
{
    va_list ap;
    va_start(ap, format);
    write_diag(format, ap);
    va_end(ap);
}

void sable_fatal(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    write_diag(format, ap);
    va_end(ap);
    sable_end_job(1);
}
