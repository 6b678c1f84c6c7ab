// Stand-in for OLE Automation strings: length-prefixed UTF-16 strings.
#ifndef SABLEX_PLATFORM_OLESTR_H
#define SABLEX_PLATFORM_OLESTR_H

#include "sablex/mrw.h"

// A BSTR of the text, or null when out of memory. `text` is a NUL-ended
// UTF-16 string (null gives an empty BSTR).
BSTR SysAllocString(const MrwOleChar* text);
// The number of UTF-16 code units in s (0 for null).
unsigned SysStringLen(BSTR s);
// The text converted from the library's 8-bit code page (Latin-1 here) to a
// BSTR of at most max_chars code units; null when out of memory.
BSTR ole_string_from_ansi(const char* text, unsigned max_chars);

#endif
