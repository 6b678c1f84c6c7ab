// The "C" locale shared by everything that reads or writes numbers as text
// (the scanner, the command-file parser, the text-format writers), so that
// a host thread's locale never turns a decimal point into a comma.
#ifndef SABLEX_PLATFORM_C_LOCALE_H
#define SABLEX_PLATFORM_C_LOCALE_H

#include <clocale>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <locale.h>

// The process's one "C" locale object, made on first use; (locale_t)0 when
// it cannot be made (then callers fall back to the thread's locale).
// Borrowed for the life of the process. Never raises.
locale_t platform_c_locale() noexcept;

// Makes the "C" locale the calling thread's locale (the worker thread does
// this once, when its scanner starts). Returns 0, -1 without the locale.
int platform_use_c_locale() noexcept;

// strtod in the "C" locale.
double c_strtod(const char* text, char** end) noexcept;

// printf-style formatting in the "C" locale, whatever the thread's locale;
// the results are those of vsnprintf and vfprintf.
int c_vsnprintf(char* buffer, std::size_t size, const char* format, va_list args) noexcept;
[[gnu::format(printf, 3, 4)]] int c_snprintf(char* buffer, std::size_t size, const char* format,
                                             ...) noexcept;
[[gnu::format(printf, 2, 3)]] int c_fprintf(FILE* file, const char* format, ...) noexcept;

// A value fit to be written as a number: NaN becomes 0, and anything beyond
// +-1e9 (infinities included) is held at that bound, so no text format ever
// receives "nan", "inf" or a three-hundred-digit figure.
double c_finite(double value) noexcept;

#endif
