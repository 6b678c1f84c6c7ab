// The VM: stacks, storage blocks with their free lists, string and name
// storage, file records, collector roots and copy on write.
#include "interp/vm.h"

#include <cstring>

#include "interp/diag.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/gc.h"
#include "interp/memory.h"
#include "interp/name.h"
#include "interp/save.h"
#include "interp/stream.h"
#include "interp/typeops.h"
#include "interp/vm_impl.h"

// Sets up, hands out and releases the interpreter's storage. sable_init_vm must run first: it
// resets the pools in sable_vm and builds the three stacks and systemdict, and sable_free_vm later
// walks the same lists to release them. Arrays and dictionaries both come from new_block, which
// stamps each block with the current save level; a later write compares that level with the
// current one to decide whether the old contents must be copied first. Strings are packed into
// shared blocks unless they are large. Array, dictionary, string and stream constructors report
// exhausted storage by returning null, while name records, stack growth and copy on write raise
// VMerror.
SableStack sable_estack;
SableStack sable_ostack;
SableStack sable_dstack;
SableObject sable_systemdict;
int sable_save_level = 0;
size_t sable_vm_counter = 0;
SableVmPools sable_vm;

namespace {

// ---------------------------------------------------------------- helpers

// Allocates and counts VM storage; null when the allocator refuses.
void* vm_alloc(size_t bytes)
{
    // The allocator takes an unsigned size, so a larger request would be cut short by the cast
    // below and yield too small a block.
    if (bytes > 0xFFFFFFF0u)
        return nullptr;
    void* p = sable_malloc(static_cast<unsigned>(bytes));
    if (p)
        sable_vm_counter += bytes;
    return p;
}

// The size is split because each header field holds 16 bits: a dictionary for 65535 entries needs
// 131073 objects, stored as offset 2 and length 1.
void set_block_size(SableObject* b, uint32_t size)
{
    b[0].offset = static_cast<uint16_t>(size >> 16);
    b[0].length = static_cast<uint16_t>(size & 0xFFFF);
}

// A block of `size` objects, from its free list or the allocator, at the
// current save level and on the composite list.
SableObject* new_block(uint32_t size)
{
    // The smallest block is an empty array's two header objects, so sizes 2 to 101 map to lists 0
    // to 99. Larger blocks go straight to the allocator.
    uint32_t index = size - 2;
    SableObject* b = nullptr;
    if (index < SABLE_FREE_LISTS && sable_vm.free_lists[index]) {
        b = sable_vm.free_lists[index];
        // The free lists and the composite list share the link in the header's value, so a block
        // must leave one before it joins the other. A reused block does not add to
        // sable_vm_counter.
        sable_vm.free_lists[index] = b[0].value.a;
    } else {
        b = static_cast<SableObject*>(vm_alloc(size_t(size) * sizeof(SableObject)));
        if (!b)
            return nullptr;
    }
    // Clearing the header drops flags left from an earlier use, so it has to come before the size,
    // level and link are set. From object 2 on, the block still holds old contents, which the
    // caller must fill.
    b[0] = sable_null();
    set_block_size(b, size);
    sable_set_block_level(b, sable_save_level);
    b[0].value.a = sable_vm.composite;
    sable_vm.composite = b;
    b[1] = sable_null();
    return b;
}

SableStringBlock* new_string_block()
{
    auto* blk = static_cast<SableStringBlock*>(vm_alloc(sizeof(SableStringBlock)));
    if (!blk)
        return nullptr;
    blk->next = nullptr;
    blk->used = 0;
    blk->pad = 0;
    return blk;
}

// Room for one string record of `size` bytes, in a block or alone.
unsigned char* string_record(uint32_t size)
{
    SableStringBlock* cur = sable_vm.current;
    // `used` never exceeds the room, so the unsigned subtraction cannot wrap. With 8100 bytes
    // used, 52 are left: a record of 52 fits, one of 56 starts a new block.
    if (size <= SABLE_LARGE_STRING_RECORD && cur && size <= SABLE_STRING_BLOCK_ROOM - cur->used) {
        unsigned char* r = cur->bytes + cur->used;
        cur->used += size;
        return r;
    }
    if (size <= SABLE_LARGE_STRING_RECORD) {
        SableStringBlock* blk = new_string_block();
        if (!blk)
            return nullptr;
        // The new block goes behind the current one, so `strings` keeps pointing at the first and
        // the release loop reaches both. Room left in the old block is not used by later calls
        // here.
        if (cur)
            cur->next = blk;
        else
            sable_vm.strings = blk;
        sable_vm.current = blk;
        blk->used = size;
        return blk->bytes;
    }
    auto* large = static_cast<SableLargeString*>(vm_alloc(sizeof(SableLargeString) + size));
    if (!large)
        return nullptr;
    large->next = sable_vm.large;
    large->record_size = size;
    large->flags = 0;
    sable_vm.large = large;
    // The record starts right behind the header, which is why the allocation above adds the two
    // sizes.
    return reinterpret_cast<unsigned char*>(large + 1);
}

void free_stack(SableStack& s)
{
    sable_free(s.base);
    s = SableStack{};
}

void make_stack(SableStack& s)
{
    s.base = static_cast<SableObject*>(sable_malloc(SABLE_STACK_START * sizeof(SableObject)));
    if (!s.base)
        sable_error(SABLE_VMERROR);
    s.count = 0;
    s.capacity = SABLE_STACK_START;
}

// Adapts sable_free_vm to the signature that cleanups have; the argument is unused.
void free_vm_cleanup(void*) { sable_free_vm(); }

// Set while the handler of execstackoverflow may use the reserve.
bool estack_reserve_open = false;

// The slots a stack may have, and the error for a push past them.
int32_t stack_max(const SableStack* s)
{
    // Stacks are told apart by address, so only the global stacks get their limits; any other is
    // bounded just by what its 32-bit count can hold.
    if (s == &sable_ostack)
        return SABLE_OSTACK_MAX;
    if (s == &sable_estack)
        return SABLE_ESTACK_MAX + (estack_reserve_open ? SABLE_ESTACK_RESERVE : 0);
    return 0x7FFFFFFF;
}

// The first execution stack overflow opens the reserve before raising, because sable_error does
// not return and the handler needs slots to run. A second overflow while the reserve is open is
// fatal, since no further room would be granted.
[[noreturn]] void overflow(const SableStack* s)
{
    if (s == &sable_estack) {
        if (estack_reserve_open)
            sable_fatal("sable_grow_stack: the execstackoverflow handler overflowed the execution stack.\n");
        estack_reserve_open = true;
        sable_error(SABLE_EXECSTACKOVERFLOW);
    }
    sable_error(s == &sable_ostack ? SABLE_STACKOVERFLOW : SABLE_DICTSTACKOVERFLOW);
}

// Base and capacity change only after the reallocation has succeeded, so a refused request leaves
// the stack's fields as they were.
bool resize_stack(SableStack* s, size_t slots)
{
    size_t bytes = slots * sizeof(SableObject);
    void* p = slots <= 0x7FFFFFFF && bytes <= 0xFFFFFFF0u
                  ? sable_realloc(s->base, static_cast<unsigned>(bytes))
                  : nullptr;
    if (!p)
        return false;
    s->base = static_cast<SableObject*>(p);
    s->capacity = static_cast<int32_t>(slots);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- stacks

void sable_grow_stack(SableStack* stack)
{
    int32_t max = stack_max(stack);
    if (stack->capacity >= max)
        overflow(stack);
    // From 1024 slots the sizes run 2068, 4156, 8332 and so on. The execution stack goes from
    // 66796 to 100000, not 133612, because the limit cuts the last step.
    size_t slots = size_t(stack->capacity) * 2 + 20;
    if (!resize_stack(stack, slots < size_t(max) ? slots : size_t(max)))
        sable_error(SABLE_VMERROR);
}

// The reserve is withdrawn only once the execution stack holds fewer than 99000 objects, which
// leaves a margin below the limit of 100000. If the stack had grown into the reserve it is shrunk
// first, and when that fails the reserve stays open for a later call to try again.
void sable_settle_stacks(int error)
{
    if (error == SABLE_STACKOVERFLOW) {
        for (int32_t i = 0; i < sable_ostack.count; i++)
            sable_ostack.base[i] = sable_null();
        sable_ostack.count = 0;
    }
    // Back to the plain limit, so that the next overflow has its reserve.
    if (estack_reserve_open && sable_estack.count + SABLE_ESTACK_RESERVE < SABLE_ESTACK_MAX &&
        (sable_estack.capacity <= SABLE_ESTACK_MAX || resize_stack(&sable_estack, SABLE_ESTACK_MAX)))
        estack_reserve_open = false;
}

void sable_raise_stackunderflow() { sable_error(SABLE_STACKUNDERFLOW); }

void sable_raise_typecheck() { sable_error(SABLE_TYPECHECK); }

void sable_stack_to_array(const SableStack& stack)
{
    SableObject a = sable_pop_type(SABLE_T_ARRAY);
    sable_need_writable(a);
    // Counted after the pop, so the array operand itself is not included should `stack` be the
    // operand stack.
    int n = stack.count;
    if (a.length < n)
        sable_error(SABLE_RANGECHECK);
    // All checks are done by now, so a failing call leaves the array's elements untouched. The
    // copy must precede the first store, or the contents belonging to an older save level would be
    // lost.
    sable_array_cow(&a);
    for (int i = 0; i < n; i++)
        a.value.a[i] = stack.base[i];
    a.length = static_cast<uint16_t>(n);
    sable_opush(a);
}

// ---------------------------------------------------------------- constructors

SableObject* sable_new_array(SableObject* out, int n)
{
    if (n < 0 || n > SABLE_MAX_ARRAY_LENGTH)
        return nullptr;
    // Two extra objects hold the header and the saved-copy link, hence the value pointing at b + 2
    // and the offset of 2, from which sable_array_block finds the header again. The elements are
    // not initialised here.
    SableObject* b = new_block(uint32_t(n) + 2);
    if (!b)
        return nullptr;
    *out = sable_obj(SABLE_T_ARRAY);
    out->value.a = b + 2;
    out->offset = 2;
    out->length = static_cast<uint16_t>(n);
    return out;
}

SableObject* sable_new_dict(SableObject* out, int n)
{
    if (n < 0 || n > SABLE_MAX_LENGTH)
        return nullptr;
    // Header, link and count object come before the pairs: a dictionary for 2 entries takes 7
    // objects, with keys at 3 and 5 and values at 4 and 6. Unlike an array, the object refers to
    // the header itself.
    SableObject* b = new_block(2 * uint32_t(n) + 3);
    if (!b)
        return nullptr;
    b[0].flags |= SABLE_BLK_DICT;
    b[2] = sable_null();
    b[2].offset = 0;
    b[2].length = static_cast<uint16_t>(n);
    for (int i = 0; i < 2 * n; i++)
        b[3 + i] = sable_null();
    *out = sable_obj(SABLE_T_DICT);
    out->value.a = b;
    return out;
}

SableObject* new_string(SableObject* out, int length)
{
    if (length < 0)
        sable_fatal("new_string: string length must not be negative.\n");
    if (length > SABLE_MAX_LENGTH)
        return nullptr;
    uint32_t n = static_cast<uint32_t>(length);
    // For 5 bytes the record is (5 + 8) rounded down to 12: the length word at 0 to 3, the text at
    // 4 to 8 and the NUL at 9.
    unsigned char* rec = string_record(sable_string_record_size(n));
    if (!rec)
        return nullptr;
    uint32_t len_word = n;
    std::memcpy(rec, &len_word, 4);
    rec[4 + n] = 0;
    *out = sable_obj(SABLE_T_STRING);
    out->value.s = rec + 4;
    out->length = static_cast<uint16_t>(n);
    return out;
}

SableStream* sable_new_stream_record()
{
    auto* s = static_cast<SableStream*>(vm_alloc(sizeof(SableStream)));
    if (!s)
        return nullptr;
    std::memset(s, 0, sizeof *s);
    // Zero is a valid file descriptor, so the cleared record needs -1 to mean that no file is
    // attached.
    s->fd = -1;
    s->next = sable_vm.streams;
    s->save_level = sable_save_level;
    sable_vm.streams = s;
    return s;
}

SableName* sable_new_name_record()
{
    SableName* n = sable_vm.free_names;
    if (n) {
        sable_vm.free_names = n->next;
    } else {
        // names_used counts only the newest block; after its 226 records are handed out, a new
        // block goes to the front and the count restarts. Released records are taken first,
        // through free_names.
        if (!sable_vm.names || sable_vm.names_used == SABLE_NAMES_PER_BLOCK) {
            auto* blk = static_cast<SableNameBlock*>(vm_alloc(sizeof(SableNameBlock)));
            if (!blk)
                sable_error(SABLE_VMERROR);
            blk->next = sable_vm.names;
            sable_vm.names = blk;
            sable_vm.names_used = 0;
        }
        n = &sable_vm.names->records[sable_vm.names_used++];
    }
    // Records arrive either with old contents or straight from the allocator, so each field set
    // here would otherwise be undefined.
    n->next = nullptr;
    n->text = sable_null();
    n->cached = sable_null();
    n->bucket = 0;
    n->flags = 0;
    return n;
}

// ---------------------------------------------------------------- copy on write

namespace {

// The copy on write of one block: a fresh block takes the old contents and
// the old level, and the old block (which every object refers to) links
// to it through its saved-copy link. Null when no copy is needed.
SableObject* cow_block(SableObject* old)
{
    int level = sable_block_level(old);
    // A block already at the current level was created or copied since the last save, so it can be
    // changed in place. For a block of level 0 written at level 2, the copy gets level 0 and the
    // old block level 2, and the next write at level 2 stops here.
    if (level >= sable_save_level)
        return nullptr;
    uint32_t size = sable_block_size(old);
    SableObject* fresh = new_block(size);
    if (!fresh)
        sable_error(SABLE_VMERROR);
    // The copy inherits the old link, so copies from still earlier levels stay reachable in a
    // chain once the caller points the old block at this one.
    fresh[1] = old[1];
    fresh[0].flags |= old[0].flags & SABLE_BLK_DICT;
    sable_set_block_level(fresh, level);
    sable_set_block_level(old, sable_save_level);
    std::memcpy(fresh + 2, old + 2, (size - 2) * sizeof(SableObject));
    return fresh;
}

}  // namespace

void sable_array_cow(SableObject* array)
{
    SableObject* old = sable_array_block(*array);
    SableObject* fresh = cow_block(old);
    if (!fresh)
        return;
    // The link covers the whole block even if `array` is only a part of it: writing through a
    // 3-element sub-array of a 10-element array saves all 10.
    SableObject link = sable_obj(SABLE_T_ARRAY, array->flags & (SABLE_F_EXEC | SABLE_F_ACCESS_MASK));
    link.value.a = fresh + 2;
    link.offset = 2;
    link.length = static_cast<uint16_t>(sable_block_size(old) - 2);
    old[1] = link;
}

void sable_dict_cow(SableObject* dict)
{
    SableObject* old = sable_dict_block(*dict);
    SableObject* fresh = cow_block(old);
    if (!fresh)
        return;
    SableObject link = sable_obj(SABLE_T_DICT, dict->flags & SABLE_F_EXEC);
    link.value.a = fresh;
    old[1] = link;
    // cow_block carries over only the dictionary flag, so the access, which lives in the block
    // header, is copied separately.
    fresh[0].flags = (fresh[0].flags & ~SABLE_F_ACCESS_MASK) | (old[0].flags & SABLE_F_ACCESS_MASK);
}

// ---------------------------------------------------------------- roots

void sable_add_gc_root(SableObject* root)
{
    if (sable_vm.root_count >= SABLE_MAX_ROOTS)
        sable_fatal("sable_add_gc_root: too many roots.\n");
    sable_vm.roots[sable_vm.root_count++] = root;
}

// ---------------------------------------------------------------- job start and end

void sable_init_vm()
{
    // The lists are overwritten, not released, so the previous job's sable_free_vm must have run.
    // The reset also comes before the cleanup is registered, so a failure in any later step leaves
    // it only null or valid pointers to walk.
    sable_vm = SableVmPools{};
    sable_save_level = 0;
    sable_vm_counter = 0;
    sable_gc_reset();
    sable_estack = sable_ostack = sable_dstack = SableStack{};
    estack_reserve_open = false;
    sable_systemdict = sable_null();
    // Released first-in, last-out with the other modules' cleanups, so a
    // half-built VM is still released at the end of the job.
    sable_push_cleanup(free_vm_cleanup, nullptr);
    sable_vm.names = static_cast<SableNameBlock*>(vm_alloc(sizeof(SableNameBlock)));
    if (!sable_vm.names)
        sable_error(SABLE_VMERROR);
    // Set at once, because the release loop follows this link even if the next allocation fails.
    sable_vm.names->next = nullptr;
    sable_vm.strings = sable_vm.current = new_string_block();
    if (!sable_vm.strings)
        sable_error(SABLE_VMERROR);
    make_stack(sable_estack);
    make_stack(sable_ostack);
    make_stack(sable_dstack);
    if (!sable_new_dict(&sable_systemdict, SABLE_SYSTEMDICT_SIZE))
        sable_error(SABLE_VMERROR);
    sable_add_gc_root(&sable_systemdict);
}

void sable_free_vm()
{
    free_stack(sable_estack);
    free_stack(sable_ostack);
    free_stack(sable_dstack);
    while (SableNameBlock* b = sable_vm.names) {
        sable_vm.names = b->next;
        sable_free(b);
    }
    while (SableObject* b = sable_vm.composite) {
        sable_vm.composite = b[0].value.a;
        sable_free(b);
    }
    // Blocks on the free lists are no longer on the composite list, so they need this pass of
    // their own.
    for (SableObject*& head : sable_vm.free_lists)
        while (SableObject* b = head) {
            head = b[0].value.a;
            sable_free(b);
        }
    while (SableStringBlock* b = sable_vm.strings) {
        sable_vm.strings = b->next;
        sable_free(b);
    }
    while (SableLargeString* b = sable_vm.large) {
        sable_vm.large = b->next;
        sable_free(b);
    }
    while (SableStream* s = sable_vm.streams) {
        // The stream is unlinked before it is closed, and its name and record are freed only after
        // psf_close has used them.
        sable_vm.streams = s->next;
        psf_close(s);
        sable_free(s->name);
        sable_free(s);
    }
    sable_free_save_records();
    // Leaves no pointers to freed storage behind in the pools.
    sable_vm = SableVmPools{};
    sable_systemdict = sable_null();
}
