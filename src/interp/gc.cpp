// The mark-and-sweep collector: marking with redirection to saved copies,
// then the sweeps of saves, names, strings (compacted in place), large
// strings, streams and composites.
//
// Strings are threaded while marking: every object that refers to a string
// record is linked into a chain that starts in the record's first eight
// bytes, and the bytes it displaced wait in the last object's value. The
// compaction then moves each reached record down and walks its chain once
// to set every object to the new place, so it needs no memory of its own.
#include "interp/gc.h"

#include <cstdint>
#include <cstring>

#include "interp/diag.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/memory.h"
#include "interp/name.h"
#include "interp/save.h"
#include "interp/scanner.h"
#include "interp/stream.h"
#include "interp/vm.h"
#include "interp/vm_impl.h"

size_t sable_vm_threshold = SABLE_VM_THRESHOLD_DEFAULT;
int sable_auto_collect = 0;
size_t sable_vm_pressure = size_t(64) << 20;
void (*sable_fontid_mark_hook)(SableObject*) = nullptr;

namespace {

// ---------------------------------------------------------------- records

// A record's length word is at most 65535 outside a collection. While one
// runs, a block record's first word holds kThread and the high half of the
// address of the chain's first object (its second word the low half); a
// large record's holds kLarge, and kMarked once reached.
constexpr uint32_t kThread = 0x80000000u;
constexpr uint32_t kLarge = 0x40000000u;
constexpr uint32_t kMarked = 0x20000000u;
// User-space addresses fit in 56 bits on every platform we build for.
constexpr uint64_t kAddressLimit = uint64_t(1) << 56;

constexpr uint32_t kSaveMark = 0x1;

// Blocks waiting to have their elements marked. A fixed stack keeps the
// collector free of allocation; when it is full a block is flagged pending
// and found again by a walk of the composite list.
constexpr int kMarkStackSize = 4096;
SableObject* mark_stack[kMarkStackSize];
int mark_top = 0;
bool mark_overflow = false;

constexpr int kMaxMarkers = 16;
void (*markers[kMaxMarkers])();
int marker_count = 0;

bool collecting = false;

// ---------------------------------------------------------------- threading

inline uint32_t word_at(const unsigned char* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

inline void set_word(unsigned char* p, uint32_t w) { std::memcpy(p, &w, 4); }

inline unsigned char* record_of(const SableObject& s) { return s.value.s - s.offset - 4; }

// The chain's first object, from a record head or an object's value.
inline SableObject* chain_link(const unsigned char* bytes)
{
    uint64_t hi = word_at(bytes) & ~kThread;
    uint64_t lo = word_at(bytes + 4);
    return reinterpret_cast<SableObject*>(static_cast<uintptr_t>(hi << 32 | lo));
}

inline const unsigned char* value_bytes(const SableObject* o)
{
    return reinterpret_cast<const unsigned char*>(&o->value.bits);
}

// Links the object into its record's chain.
void thread_string(SableObject* o, unsigned char* record)
{
    auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(o));
    if (address >= kAddressLimit)
        sable_fatal("mark_token: object address out of range.\n");
    std::memcpy(&o->value.bits, record, 8);
    set_word(record, kThread | static_cast<uint32_t>(address >> 32));
    set_word(record + 4, static_cast<uint32_t>(address));
}

// ---------------------------------------------------------------- mark

void mark_string(SableObject* o)
{
    unsigned char* record = record_of(*o);
    uint32_t w = word_at(record);
    if (!(w & kThread) && (w & kLarge)) {
        set_word(record, w | kMarked);
        return;
    }
    thread_string(o, record);
}

// A stream, the stream it is tied to and, for a filter, the stream it
// reads from: nothing else may hold those, and a stream used after it was
// freed would be freed memory. A callback's first argument is a stream
// only by convention, so it is followed only when it is on the list.
SableStream* listed_stream(void* p)
{
    for (SableStream* s = sable_vm.streams; p && s; s = s->next)
        if (s == p)
            return s;
    return nullptr;
}

void mark_stream(SableStream* s)
{
    while (s && !(s->flags & PSF_MARK)) {
        s->flags |= PSF_MARK;
        mark_stream(listed_stream(s->tied));
        s = (s->flags & PSF_CALLBACK) ? listed_stream(s->arg1) : nullptr;
    }
}

void push_block(SableObject* block)
{
    if (mark_top < kMarkStackSize) {
        mark_stack[mark_top++] = block;
    } else {
        block[0].flags |= SABLE_BLK_PENDING;
        mark_overflow = true;
    }
}

inline SableObject* block_of(const SableObject& o)
{
    return sable_is(o, SABLE_T_DICT) ? sable_dict_block(o) : sable_array_block(o);
}

// A block newer than the current level is replaced by its saved copy. The
// object keeps its own offset, length and attributes, so a sub-array still
// sees its part of the older contents.
void mark_composite(SableObject* o)
{
    SableObject* block = block_of(*o);
    // A dictionary that grew is referred to at its larger block from now on.
    if (sable_is(*o, SABLE_T_DICT))
        o->value.a = block;
    while (sable_block_level(block) > sable_save_level) {
        const SableObject& link = block[1];
        if (sable_is(link, SABLE_T_NULL)) {
            *o = sable_null();
            return;
        }
        SableObject* older = block_of(link);
        o->value.a = sable_is(*o, SABLE_T_DICT) ? older : older + o->offset;
        block = older;
    }
    if (block[0].flags & SABLE_BLK_MARK)
        return;
    block[0].flags |= SABLE_BLK_MARK;
    push_block(block);
}

void mark_block_elements(SableObject* block)
{
    uint32_t size = sable_block_size(block);
    if (block[0].flags & SABLE_BLK_DICT) {
        for (uint32_t i = 3; i + 1 < size; i += 2)
            if (!sable_is(block[i], SABLE_T_NULL)) {
                mark_token(&block[i]);
                mark_token(&block[i + 1]);
            }
    } else {
        for (uint32_t i = 2; i < size; i++)
            mark_token(&block[i]);
    }
    // Every older copy still chained stays alive with it.
    mark_token(&block[1]);
}

void drain_mark_stack()
{
    for (;;) {
        while (mark_top > 0)
            mark_block_elements(mark_stack[--mark_top]);
        if (!mark_overflow)
            return;
        mark_overflow = false;
        for (SableObject* b = sable_vm.composite; b; b = b[0].value.a)
            if (b[0].flags & SABLE_BLK_PENDING) {
                b[0].flags &= ~SABLE_BLK_PENDING;
                mark_block_elements(b);
                while (mark_top > 0)
                    mark_block_elements(mark_stack[--mark_top]);
            }
    }
}

void mark_range(SableObject* objects, int count)
{
    for (int i = 0; i < count; i++)
        mark_token(&objects[i]);
}

// Operands an operator has popped are still in their slots and come back
// if it fails (the executor raises the count to the frame's depth), so
// they stay reached up to the deepest frame's operand depth.
int live_operands()
{
    int n = sable_ostack.count;
    for (SableErrorFrame* f = sable_current_frame; f; f = f->previous)
        if (f->operand_depth > n && f->operand_depth < sable_ostack.capacity)
            n = f->operand_depth;
    return n;
}

void mark_phase()
{
    for (SableLargeString* l = sable_vm.large; l; l = l->next) {
        auto* record = reinterpret_cast<unsigned char*>(l + 1);
        set_word(record, word_at(record) | kLarge);
    }
    mark_stream(sable_stdin);
    mark_stream(sable_stdout);
    mark_stream(sable_stderr);
    mark_stream(dsc_output_stream);
    for (int i = 0; i < sable_vm.root_count; i++)
        mark_token(sable_vm.roots[i]);
    for (int i = 0; i < marker_count; i++)
        markers[i]();
    mark_range(sable_ostack.base, live_operands());
    mark_range(sable_dstack.base, sable_dstack.count);
    mark_range(sable_estack.base, sable_estack.count);
    for (SableErrorFrame* f = sable_current_frame; f; f = f->previous)
        mark_token(&f->offending);
    mark_token(&sable_token);
    drain_mark_stack();
}

// ---------------------------------------------------------------- sweep

void sweep_saves()
{
    SableSave** link = &sable_save_list;
    while (SableSave* s = *link) {
        if (s->flags & kSaveMark) {
            s->flags &= ~kSaveMark;
            link = &s->next;
        } else {
            *link = s->next;
            sable_free(s);
        }
    }
}

void sweep_name(SableName* n, void*)
{
    if (n->flags & SABLE_NAME_MARK) {
        n->flags &= ~(SABLE_NAME_MARK | SABLE_NAME_CACHED);
        return;
    }
    name_unlink(n);
    n->flags = 0;
    n->next = sable_vm.free_names;
    sable_vm.free_names = n;
}

// Sets every object of a moved record's chain to the record's new place
// and returns the bytes the chain displaced.
uint64_t unthread(SableObject* first, unsigned char* moved)
{
    SableObject* o = first;
    for (;;) {
        uint64_t value = o->value.bits;
        o->value.s = moved + 4 + o->offset;
        auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        if (!(word_at(bytes) & kThread))
            return value;
        o = chain_link(bytes);
    }
}

// The original first word of a threaded record, found at its chain's end.
uint32_t threaded_length(const unsigned char* record)
{
    const SableObject* o = chain_link(record);
    while (word_at(value_bytes(o)) & kThread)
        o = chain_link(value_bytes(o));
    return word_at(value_bytes(o));
}

void check_block(const SableStringBlock* b)
{
    if (b->used > SABLE_STRING_BLOCK_ROOM)
        sable_fatal("compact_strings: string block is too big.\n");
}

// Moves every reached record down over the unreached ones, block by block
// in order; the write position never passes the read position, so moving
// never overwrites a record not yet read.
void compact_strings()
{
    SableStringBlock* target = sable_vm.strings;
    uint32_t write = 0;
    for (SableStringBlock* b = sable_vm.strings; b; b = b->next) {
        uint32_t read = 0;
        while (read < b->used) {
            unsigned char* record = b->bytes + read;
            uint32_t w = word_at(record);
            bool reached = w & kThread;
            uint32_t size = sable_string_record_size(reached ? threaded_length(record) : w);
            if (reached) {
                if (write + size > SABLE_STRING_BLOCK_ROOM) {
                    target->used = write;
                    target = target->next;
                    write = 0;
                }
                SableObject* first = chain_link(record);
                unsigned char* to = target->bytes + write;
                std::memmove(to, record, size);
                uint64_t head = unthread(first, to);
                std::memcpy(to, &head, 8);
                write += size;
            }
            read += size;
        }
    }
    target->used = write;
    check_block(target);
    SableStringBlock* rest = target->next;
    target->next = nullptr;
    sable_vm.current = target;
    while (rest) {
        SableStringBlock* next = rest->next;
        sable_free(rest);
        rest = next;
    }
}

void sweep_large_strings()
{
    SableLargeString** link = &sable_vm.large;
    while (SableLargeString* l = *link) {
        auto* record = reinterpret_cast<unsigned char*>(l + 1);
        uint32_t w = word_at(record);
        if (w & kMarked) {
            set_word(record, w & ~(kMarked | kLarge));
            link = &l->next;
        } else {
            *link = l->next;
            sable_free(l);
        }
    }
}

// A close callback that fails must not leave the rest of the sweep undone.
void close_quietly(SableStream* s)
{
    try {
        psf_close(s);
    } catch (const SableError&) {
    }
}

// After the strings are in place again, so that a close callback finds
// the VM whole.
void sweep_streams()
{
    SableStream** link = &sable_vm.streams;
    while (SableStream* s = *link) {
        if (s->flags & PSF_MARK) {
            s->flags &= ~PSF_MARK;
            if (s->save_level > sable_save_level)
                close_quietly(s);
            link = &s->next;
        } else {
            *link = s->next;
            close_quietly(s);
            sable_free(s->name);
            sable_free(s);
        }
    }
}

void sweep_composites()
{
    SableObject** link = &sable_vm.composite;
    while (SableObject* b = *link) {
        if (b[0].flags & SABLE_BLK_MARK) {
            b[0].flags &= ~SABLE_BLK_MARK;
            link = &b[0].value.a;
            continue;
        }
        *link = b[0].value.a;
        uint32_t index = sable_block_size(b) - 2;
        if (index < SABLE_FREE_LISTS) {
            b[0].value.a = sable_vm.free_lists[index];
            sable_vm.free_lists[index] = b;
        } else {
            sable_free(b);
        }
    }
}

void collect()
{
    mark_phase();
    sweep_saves();
    name_for_each(sweep_name, nullptr);
    compact_strings();
    sweep_large_strings();
    sweep_streams();
    sweep_composites();
    sable_vm_counter = 0;
}

}  // namespace

// ---------------------------------------------------------------- entry points

void mark_token(SableObject* o)
{
    // A name's cached value is taken as the next object rather than by
    // recursion, so a long chain of names cached as each other's values
    // cannot exhaust the stack; composites wait on the mark stack.
    for (;;) {
        switch (sable_type(*o)) {
        case SABLE_T_NULL:
        case SABLE_T_MARK:
        case SABLE_T_BOOLEAN:
        case SABLE_T_INTEGER:
        case SABLE_T_REAL:
        case SABLE_T_OPERATOR:
        case SABLE_T_USERPATH:
        case SABLE_T_PGRAPH:
            return;
        case SABLE_T_NAME: {
            SableName* n = o->value.name;
            if (n->flags & SABLE_NAME_MARK)
                return;
            n->flags |= SABLE_NAME_MARK;
            mark_string(&n->text);
            if (!(n->flags & SABLE_NAME_CACHED))
                return;
            o = &n->cached;
            continue;
        }
        case SABLE_T_FONTID:
            if (sable_fontid_mark_hook)
                sable_fontid_mark_hook(o);
            return;
        case SABLE_T_SAVE: {
            SableSave* s = o->value.save;
            if (s->level >= sable_save_level)
                s->level = SABLE_SAVE_RESTORED;
            s->flags |= kSaveMark;
            return;
        }
        case SABLE_T_STRING:
            mark_string(o);
            return;
        case SABLE_T_ARRAY:
        case SABLE_T_DICT:
            mark_composite(o);
            return;
        case SABLE_T_FILE:
            mark_stream(o->value.file);
            return;
        default:
            sable_fatal("mark_token: bogus token type.\n");
        }
    }
}

void sable_collect_garbage(int forced)
{
    if ((!forced && !sable_auto_collect) || collecting)
        return;
    collecting = true;
    struct Done {
        ~Done() { collecting = false; }
    } done;
    collect();
}

void sable_collect_when_due()
{
    if (sable_collection_due())
        sable_collect_garbage(1);
}

void sable_add_gc_marker(void (*mark)())
{
    if (marker_count >= kMaxMarkers)
        sable_fatal("sable_add_gc_marker: too many markers.\n");
    markers[marker_count++] = mark;
}

void sable_gc_reset()
{
    sable_save_list = nullptr;
    // The last job's token referred to its VM, which is gone.
    sable_token = sable_null();
    sable_auto_collect = 0;
    sable_fontid_mark_hook = nullptr;
    sable_gstack_save_hook = nullptr;
    sable_gstack_restore_hook = nullptr;
    marker_count = 0;
    mark_top = 0;
    mark_overflow = false;
    collecting = false;
}
