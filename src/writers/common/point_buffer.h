// The growable buffer of x, y doubles into which the vector writers flatten
// one contour at a time (one page is written at a time, so one buffer serves
// every writer).
#ifndef SABLEX_WRITERS_COMMON_POINT_BUFFER_H
#define SABLEX_WRITERS_COMMON_POINT_BUFFER_H

#include <cstddef>

// A buffer of at least `doubles` doubles keeping what it held, or null when
// it cannot grow (the old contents are then still there). Borrowed until
// the next call.
double* point_buffer_reserve(std::size_t doubles) noexcept;
// Gives the memory back; the next reserve starts afresh.
void point_buffer_release() noexcept;

#endif
