// The VM: the three object stacks and the storage of arrays, dictionaries,
// strings, names and file records, with copy on write per save level.
#ifndef SABLEX_INTERP_VM_H
#define SABLEX_INTERP_VM_H

#include <cstddef>
#include <cstdint>

#include "interp/object.h"

// A growable stack; it always has a free slot at `count`.
struct SableStack {
    int32_t count;
    SableObject* base;
    int32_t capacity;
};

extern SableStack sable_estack;  // execution stack
extern SableStack sable_ostack;  // operand stack
extern SableStack sable_dstack;  // dictionary stack
extern SableObject sable_systemdict;
extern int sable_save_level;     // 0 at job start
// Bytes of VM storage allocated since the last collection.
extern size_t sable_vm_counter;

constexpr int SABLE_STACK_START = 1024;
constexpr int SABLE_DSTACK_MAX = 1024;
// The operand and execution stacks stop growing here, so that a runaway
// program gets stackoverflow or execstackoverflow (which stopped catches)
// in a fraction of a second instead of taking the host's memory.
constexpr int SABLE_OSTACK_MAX = 250000;
constexpr int SABLE_ESTACK_MAX = 100000;
// Slots the execution stack may grow by past its limit while the handler
// of execstackoverflow runs.
constexpr int SABLE_ESTACK_RESERVE = 1000;
constexpr int SABLE_SYSTEMDICT_SIZE = 700;
// The object's length and offset fields hold 16 bits. An array's offset
// counts the block's two header objects too, so an array has at most
// 65533 elements (a sub-array's offset must fit when it starts at the end).
constexpr int SABLE_MAX_LENGTH = 65535;
constexpr int SABLE_MAX_ARRAY_LENGTH = 65533;

// Job start and end of the VM. sable_init_vm raises VMerror when the heap
// refuses the first blocks.
void sable_init_vm();
void sable_free_vm();

// Grows a stack of n slots to 2n + 20, no further than its limit; raises
// stackoverflow or execstackoverflow at the limit and VMerror when the
// allocator refuses (the stack keeps its slots either way).
void sable_grow_stack(SableStack* stack);
// Error dispatch, before the handler runs: after stackoverflow the operand
// stack is emptied (its slots nulled, so that no frame can bring stale
// objects back); once the execution stack is back under its limit, the
// reserve its overflow handler had is withdrawn.
void sable_settle_stacks(int error);

// Pushes onto a stack, growing it first when the push would fill it, so a
// stack always keeps a free slot. Raises VMerror when it cannot grow; the
// object is then not pushed.
inline void sable_push(SableStack& s, const SableObject& o)
{
    SableObject copy = o;  // `o` may live in the stack that grows
    if (s.count + 1 == s.capacity)
        sable_grow_stack(&s);
    s.base[s.count++] = copy;
}
inline void sable_opush(const SableObject& o) { sable_push(sable_ostack, o); }

// Raise stackunderflow and typecheck, out of the operators' inline paths.
[[noreturn]] void sable_raise_stackunderflow();
[[noreturn]] void sable_raise_typecheck();

// Operand access for operator handlers: raises stackunderflow when fewer
// than n operands are on the stack.
inline void sable_need(int n)
{
    if (sable_ostack.count < n) [[unlikely]]
        sable_raise_stackunderflow();
}
// The i-th operand from the top (0 is the top); no check.
inline SableObject& sable_operand(int i) { return sable_ostack.base[sable_ostack.count - 1 - i]; }
// Pops one operand; raises stackunderflow on an empty stack. Popping only
// lowers the count, so the executor can put popped operands back.
inline SableObject sable_pop()
{
    if (sable_ostack.count < 1) [[unlikely]]
        sable_raise_stackunderflow();
    return sable_ostack.base[--sable_ostack.count];
}
// Pops one operand of the given type: stackunderflow, then typecheck.
inline SableObject sable_pop_type(uint32_t type)
{
    SableObject o = sable_pop();
    if (!sable_is(o, type)) [[unlikely]]
        sable_raise_typecheck();
    return o;
}
// execstack and dictstack: pops a writable array, copies the whole of
// `stack` (bottom first) into its start and pushes that subarray.
// Raises typecheck, invalidaccess, then rangecheck when it is too short.
void sable_stack_to_array(const SableStack& stack);

// ---------------------------------------------------------------- constructors
// Each returns `out`, or null when no storage can be had (callers raise
// VMerror).

SableObject* sable_new_array(SableObject* out, int n);
SableObject* sable_new_dict(SableObject* out, int n);
// A literal string of `length` bytes followed by a NUL; the bytes are
// undefined. A negative length is fatal.
SableObject* new_string(SableObject* out, int length);
SableStream* sable_new_stream_record();

// Copy on write: called before changing the elements of an array or the
// entries of a dictionary. Raises VMerror when the copy cannot be made.
void sable_array_cow(SableObject* array);
void sable_dict_cow(SableObject* dict);

// Registers a collector root (at most 20 per job; more is fatal).
void sable_add_gc_root(SableObject* root);

// ---------------------------------------------------------------- storage blocks
// Object 0 of an array or dictionary block is its header: flags (bit 0
// collector mark, bit 1 waiting to be scanned by the collector, bits 2-3 a
// dictionary's access, bits 4-8 save level, bit 9 a dictionary's block,
// bit 10 a dictionary's block that moved), the link of the composite list
// in the value and the block size in objects in offset (high half) and
// length (low half). Object 1 is the saved-copy link. A dictionary's
// object 2 holds length (offset field) and maxlength (length field); its
// entries follow as key, value pairs.

constexpr uint32_t SABLE_BLK_MARK = 0x1;
constexpr uint32_t SABLE_BLK_PENDING = 0x2;
constexpr uint32_t SABLE_BLK_DICT = 0x200;
// A dictionary block whose entries moved to a larger block when it grew:
// its object 2 refers to that block, and the collector sends every
// reference on to it.
constexpr uint32_t SABLE_BLK_MOVED = 0x400;
constexpr uint32_t SABLE_BLK_LEVEL_SHIFT = 4;
constexpr uint32_t SABLE_BLK_LEVEL_MASK = 0x1Fu << SABLE_BLK_LEVEL_SHIFT;

inline SableObject* sable_array_block(const SableObject& a) { return a.value.a - a.offset; }
inline SableObject* sable_dict_block(const SableObject& d)
{
    SableObject* b = d.value.a;
    while (b[0].flags & SABLE_BLK_MOVED) [[unlikely]]
        b = b[2].value.a;
    return b;
}
inline uint32_t sable_block_size(const SableObject* b) { return uint32_t(b[0].offset) << 16 | b[0].length; }
inline int sable_block_level(const SableObject* b) { return (b[0].flags & SABLE_BLK_LEVEL_MASK) >> SABLE_BLK_LEVEL_SHIFT; }
inline void sable_set_block_level(SableObject* b, int level)
{
    b[0].flags = (b[0].flags & ~SABLE_BLK_LEVEL_MASK) | (uint32_t(level) << SABLE_BLK_LEVEL_SHIFT);
}

inline int sable_dict_length(const SableObject& d) { return sable_dict_block(d)[2].offset; }
inline int sable_dict_maxlength(const SableObject& d) { return sable_dict_block(d)[2].length; }
inline SableObject* sable_dict_entries(const SableObject& d) { return sable_dict_block(d) + 3; }
inline uint32_t sable_dict_access(const SableObject& d)
{
    return (sable_dict_block(d)[0].flags & SABLE_F_ACCESS_MASK) >> SABLE_F_ACCESS_SHIFT;
}
inline void sable_set_dict_access(const SableObject& d, uint32_t acc)
{
    SableObject* b = sable_dict_block(d);
    b[0].flags = (b[0].flags & ~SABLE_F_ACCESS_MASK) | (acc << SABLE_F_ACCESS_SHIFT);
}
// An object's effective access: a dictionary's lives in its block.
inline uint32_t sable_access(const SableObject& o)
{
    return sable_is(o, SABLE_T_DICT) ? sable_dict_access(o) : sable_access_bits(o);
}

// A string record's length word sits just before its first byte.
inline uint32_t* sable_string_length_word(const SableObject& s)
{
    return reinterpret_cast<uint32_t*>(s.value.s - s.offset) - 1;
}

#endif
