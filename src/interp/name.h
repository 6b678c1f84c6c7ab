// The name table: interned PostScript names with their value caches.
#ifndef SABLEX_INTERP_NAME_H
#define SABLEX_INTERP_NAME_H

#include <cstdint>

#include "interp/object.h"

constexpr int SABLE_NAME_BUCKETS = 1024;
constexpr uint32_t SABLE_NAME_CACHED = 0x1;  // cached value is valid
constexpr uint32_t SABLE_NAME_MARK = 0x2;    // collector mark

struct SableName {
    SableName* next;      // next record in the same chain of the table
    SableObject text;     // string object with the name's bytes (NUL-terminated)
    SableObject cached;   // the value last found through the dictionary stack
    uint16_t bucket;      // hash modulo 1024; also the dictionary probe start
    uint32_t flags;
};

// The record for a text, made when new. Raises VMerror when a record or
// its text cannot be allocated.
SableName* name_intern(const char* text);
SableName* name_intern_n(const char* bytes, int length);
// Removes the record from the table (collector).
void name_unlink(SableName* name);
// The name's NUL-terminated text (borrowed from the VM).
const char* name_text(const SableName* name);
inline int name_length(const SableName* name) { return name->text.length; }
// Job start: the table empty, at its first size.
void name_table_clear();
// Writes the table's statistics to standard error (info).
void name_hash_stats() noexcept;
// The 10-bit bucket index of a text.
unsigned name_hash(const char* bytes, int length) noexcept;
// Calls fn for every name in the table; fn may unlink the name it is
// given, and no other.
void name_for_each(void (*fn)(SableName*, void*), void* arg);

// A name object for a text; raises VMerror.
inline SableObject sable_name_cstr(const char* text, bool exec = false)
{
    return sable_name_obj(name_intern(text), exec);
}

#endif
