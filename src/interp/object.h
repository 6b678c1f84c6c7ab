// The interpreter's value: a 16-byte object {flags, offset, length, value}
// copied by value everywhere, with its types, attribute bits and the small
// constructors and accessors every module uses.
#ifndef SABLEX_INTERP_OBJECT_H
#define SABLEX_INTERP_OBJECT_H

#include <cstdint>
#include <cstring>

// The number is stored in the five type bits of an object's flags, so values must stay below 32.
// SABLE_T_COUNT is the number of types, not a type.
enum SableType : uint32_t {
    SABLE_T_NULL = 0,
    SABLE_T_MARK = 1,
    SABLE_T_BOOLEAN = 2,
    SABLE_T_INTEGER = 3,
    SABLE_T_REAL = 4,
    SABLE_T_NAME = 5,
    SABLE_T_OPERATOR = 6,
    SABLE_T_FONTID = 7,
    SABLE_T_SAVE = 8,
    SABLE_T_STRING = 9,
    SABLE_T_ARRAY = 10,
    SABLE_T_PACKEDARRAY = 11,
    SABLE_T_DICT = 12,
    SABLE_T_FILE = 13,
    SABLE_T_USERPATH = 14,
    SABLE_T_GSTATE = 15,
    SABLE_T_PGRAPH = 16,
    SABLE_T_COUNT
};

// Access values (flags bits 2-3).
enum SableAccess : uint32_t {
    SABLE_ACC_UNLIMITED = 0,
    SABLE_ACC_READONLY = 1,
    SABLE_ACC_EXECUTEONLY = 2,
    SABLE_ACC_NONE = 3,
};

// Layout of the flags word: bit 1 executable, bits 2-3 access, bits 4-8 type. An executable
// read-only string is 9 << 4 | 1 << 2 | 2 = 0x96.
constexpr uint32_t SABLE_F_EXEC = 0x2;
constexpr uint32_t SABLE_F_ACCESS_SHIFT = 2;
constexpr uint32_t SABLE_F_ACCESS_MASK = 0x3u << SABLE_F_ACCESS_SHIFT;
constexpr uint32_t SABLE_F_TYPE_SHIFT = 4;
constexpr uint32_t SABLE_F_TYPE_MASK = 0x1Fu << SABLE_F_TYPE_SHIFT;

// Declared but not defined: objects hold just pointers to these, so their headers can include this
// one without a cycle.
struct SableName;
struct SableOperator;
struct SableStream;
struct SableSave;

// On 64-bit the value word must hold a pointer, so the object is 16 bytes;
// every field keeps its 32-bit meaning.
struct SableObject {
    uint32_t flags;
    uint16_t offset;  // array: index of the first element in its block; string: byte offset
    // Sixteen bits limit a string or array object to 65535 bytes or elements.
    uint16_t length;  // array and string: elements or bytes
    // The type in flags tells which member is meaningful; nothing in the union itself records it.
    union {
        int32_t i;
        float r;
        uint32_t u;
        void* p;
        unsigned char* s;
        SableObject* a;
        SableName* name;
        const SableOperator* op;
        SableStream* file;
        SableSave* save;
        uint64_t bits;
    } value;
};
// Four, two, two and eight bytes leave no padding; a new field would break this size.
static_assert(sizeof(SableObject) == 16);

// ---------------------------------------------------------------- accessors

inline uint32_t sable_type(const SableObject& o) { return (o.flags & SABLE_F_TYPE_MASK) >> SABLE_F_TYPE_SHIFT; }
inline bool sable_is(const SableObject& o, uint32_t t) { return sable_type(o) == t; }
inline bool sable_is_exec(const SableObject& o) { return o.flags & SABLE_F_EXEC; }
inline uint32_t sable_access_bits(const SableObject& o) { return (o.flags & SABLE_F_ACCESS_MASK) >> SABLE_F_ACCESS_SHIFT; }
inline bool sable_is_number(const SableObject& o)
{
    uint32_t t = sable_type(o);
    return t == SABLE_T_INTEGER || t == SABLE_T_REAL;
}
inline double sable_number(const SableObject& o)
{
    // Call it after sable_is_number: any type other than integer is read as a float. Both kinds
    // convert to double exactly.
    return sable_is(o, SABLE_T_INTEGER) ? o.value.i : static_cast<double>(o.value.r);
}

inline void sable_set_exec(SableObject& o, bool on)
{
    o.flags = on ? (o.flags | SABLE_F_EXEC) : (o.flags & ~SABLE_F_EXEC);
}
inline void sable_set_access(SableObject& o, uint32_t acc)
{
    // The old bits must be cleared first, or going from 3 to 1 would leave 3. acc is not masked,
    // so a value above 3 would spill into the type bits.
    o.flags = (o.flags & ~SABLE_F_ACCESS_MASK) | (acc << SABLE_F_ACCESS_SHIFT);
}

// ---------------------------------------------------------------- constructors

inline SableObject sable_obj(uint32_t type, uint32_t extra_flags = 0)
{
    SableObject o;
    // extra_flags is or-ed in unmasked, so it must keep clear of the type bits.
    o.flags = (type << SABLE_F_TYPE_SHIFT) | extra_flags;
    o.offset = 0;
    o.length = 0;
    // Clears the whole 64-bit word, so a constructor that then stores a 32-bit value leaves no
    // indeterminate bytes beside it.
    o.value.bits = 0;
    return o;
}
inline SableObject sable_null() { return sable_obj(SABLE_T_NULL); }
inline SableObject sable_mark() { return sable_obj(SABLE_T_MARK); }
inline SableObject sable_int(int32_t v)
{
    SableObject o = sable_obj(SABLE_T_INTEGER);
    o.value.i = v;
    return o;
}
inline SableObject sable_real(float v)
{
    SableObject o = sable_obj(SABLE_T_REAL);
    o.value.r = v;
    return o;
}
inline SableObject sable_bool(bool v)
{
    SableObject o = sable_obj(SABLE_T_BOOLEAN);
    // Stored as exactly 1 or 0 in the integer member, which is where op_sabletrace reads it.
    o.value.i = v ? 1 : 0;
    return o;
}
inline SableObject sable_name_obj(SableName* n, bool exec = false)
{
    SableObject o = sable_obj(SABLE_T_NAME, exec ? SABLE_F_EXEC : 0);
    o.value.name = n;
    return o;
}
inline SableObject sable_op_obj(const SableOperator* op)
{
    // Operators are made executable without a choice, while names and files are literal unless
    // exec is passed.
    SableObject o = sable_obj(SABLE_T_OPERATOR, SABLE_F_EXEC);
    o.value.op = op;
    return o;
}
inline SableObject sable_file_obj(SableStream* s, bool exec = false)
{
    SableObject o = sable_obj(SABLE_T_FILE, exec ? SABLE_F_EXEC : 0);
    o.value.file = s;
    return o;
}

#endif
