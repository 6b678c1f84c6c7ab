// Character-code remapping of model text for writers that emit one-byte
// strings: one code for one (WMF, EMF) or up to two bytes (ASCII text).
#ifndef SABLEX_WRITERS_COMMON_CHARMAP_H
#define SABLEX_WRITERS_COMMON_CHARMAP_H

// A code below 128 unchanged; else its single-code replacement, or the
// code itself when the table has none. The caller keeps the low byte.
int mrw_mapchar(int code) noexcept;

// Writes the bytes standing for `code` at buffer[position] (the multi-byte
// replacement of a code of 128 or more, else the code's low byte) and
// returns the position after them. No terminator is written; the caller
// leaves room for two bytes.
int mrw_mapchar_multi(int code, char* buffer, int position) noexcept;

#endif
