// Dictionaries, lookup through the dictionary stack and the dictionary
// operators.
#include "interp/dict.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "api/options.h"
#include "interp/arrayops.h"
#include "interp/control.h"
#include "interp/diag.h"
#include "interp/dict_index.h"
#include "interp/error.h"
#include "interp/name.h"
#include "interp/relops.h"
#include "interp/typeops.h"
#include "interp/vm.h"

namespace {

// ---------------------------------------------------------------- helpers

// A name key for a name or string key; other keys come back unchanged.
SableObject name_key(const SableObject& key)
{
    // Turning a string into its interned name makes (abc) and /abc the same key. Functions below
    // that expect "a name or a non-string" rely on this having been done first.
    if (sable_is(key, SABLE_T_STRING)) {
        SableObject n = sable_name_obj(
            name_intern_n(reinterpret_cast<const char*>(key.value.s), key.length));
        return n;
    }
    return key;
}

// Interned names with the same spelling share one record, so comparing pointers is enough, and a
// name never matches a key of another type. Other keys are left to tokens_equal.
bool keys_match(const SableObject& slot, const SableObject& key)
{
    if (sable_is(key, SABLE_T_NAME))
        return sable_is(slot, SABLE_T_NAME) && slot.value.name == key.value.name;
    return tokens_equal(&slot, &key);
}

// Where probing starts: a name's bucket, entry 0 for every other key.
int probe_start(const SableObject& key, int m)
{
    // Only names have a bucket to spread them; other keys are found by scanning from the front.
    // With m = 8 a name in bucket 14 starts at entry 6. The remainder needs m > 0, which find_slot
    // checks beforehand.
    return sable_is(key, SABLE_T_NAME) ? key.value.name->bucket % m : 0;
}

// Probes for a key that is already a name or a non-string.
SableObject* find_slot(const SableObject& dict, const SableObject& key)
{
    int m = sable_dict_maxlength(dict);
    if (m == 0)
        return nullptr;
    SableObject* e = sable_dict_entries(dict);
    int i = probe_start(key, m);
    // Large dictionaries answer for names from their index: the same slot
    // the probing below would reach.
    if (m >= SABLE_DICT_INDEX_MIN && sable_is(key, SABLE_T_NAME))
        if (const SableDictIndex* ix = dict_index_get(sable_dict_block(dict))) {
            // On a miss the index supplies the first free entry from the name's probe start. A
            // full dictionary has none, and null then tells the caller there is no room.
            int slot = dict_index_find(ix, key.value.name);
            if (slot < 0)
                slot = sable_dict_length(dict) < m ? dict_index_next_free(ix, i) : -1;
            return slot < 0 ? nullptr : e + 2 * slot;
        }
    // There are three outcomes: the entry holding the key, the empty entry where the key would go,
    // or null when all m entries hold other keys. A caller that only looks something up must
    // therefore also test the returned slot for a null key. With m = 4 and bucket 7 the order is
    // 3, 0, 1, 2.
    for (int probes = 0; probes < m; probes++) {
        SableObject* slot = e + 2 * i;
        if (sable_is(*slot, SABLE_T_NULL) || keys_match(*slot, key))
            return slot;
        if (++i == m)
            i = 0;
    }
    return nullptr;
}

// While SABLE_NAME_CACHED is set, the name's cached value must equal what a walk down the
// dictionary stack would find. Clearing the flag is the way out wherever that may have changed:
// the next sable_load walks the stack and fills the cache again.
void clear_cache(const SableObject& key)
{
    if (sable_is(key, SABLE_T_NAME))
        key.value.name->flags &= ~SABLE_NAME_CACHED;
}

// Correct only for a value that comes from the topmost dictionary on the stack holding the key; a
// hidden value cached here would be returned by sable_load in place of the visible one.
void set_cache(const SableObject& key, const SableObject& value)
{
    if (sable_is(key, SABLE_T_NAME)) {
        key.value.name->cached = value;
        key.value.name->flags |= SABLE_NAME_CACHED;
    }
}

// Keeps a large dictionary's index in step with its key slots.
void note_added(const SableObject& dict, const SableObject* slot)
{
    if (sable_dict_maxlength(dict) >= SABLE_DICT_INDEX_MIN)
        dict_index_added(sable_dict_block(dict), int((slot - sable_dict_entries(dict)) / 2));
}

// Callers have emptied the slot by now, so the key has to be passed separately. Entries are pairs
// of objects, hence the halved pointer distance as entry number.
void note_removed(const SableObject& dict, const SableObject* slot, const SableObject& key)
{
    if (sable_dict_maxlength(dict) >= SABLE_DICT_INDEX_MIN)
        dict_index_removed(sable_dict_block(dict), int((slot - sable_dict_entries(dict)) / 2), key);
}

// Stores into a slot found for `key` (a name or non-string key).
void store_slot(const SableObject& dict, SableObject* slot, const SableObject& key,
                const SableObject& value)
{
    // The count of entries in use and the index change only for a new key; overwriting touches the
    // value alone. The key is written before note_added, which hands the index just an entry
    // number.
    if (sable_is(*slot, SABLE_T_NULL)) {
        slot[0] = key;
        sable_dict_block(dict)[2].offset++;
        note_added(dict, slot);
    }
    slot[1] = value;
}

// Level 2 programs count on a full dictionary taking new keys: its entries
// move to a block about twice the size, at the old block's save level and
// with its saved copies, so that a restore brings back the dictionary as
// it was saved; the old block refers on to the new one. The empty entry
// for `key` then, or null at level 1 and at the largest size. Raises
// VMerror. Out of line, so that the common put stays small.
[[gnu::noinline]] SableObject* grow_for(const SableObject& dict, const SableObject& key)
{
    SableObject* old = sable_dict_block(dict);
    int m = old[2].length;
    if (opt_get_language_level() != 2 || m >= SABLE_MAX_LENGTH)
        return nullptr;
    // Sizes 0 and 3 both grow to 8, and 10 grows to 20. The allocation comes before any change to
    // the old block, so a VMerror leaves the dictionary as it was.
    SableObject bigger;
    if (!sable_new_dict(&bigger, std::min(SABLE_MAX_LENGTH, std::max(2 * m, 8))))
        sable_error(SABLE_VMERROR);
    SableObject* b = sable_dict_block(bigger);
    b[1] = old[1];
    sable_set_block_level(b, sable_block_level(old));
    sable_set_dict_access(bigger, sable_dict_access(dict));
    // Entries are probed for afresh instead of copied across, because the starting entry depends
    // on the size: bucket 13 starts at 3 among 10 entries but at 13 among 20. The new block has
    // more entries than the old one, so find_slot has room for each.
    const SableObject* e = old + 3;
    for (int i = 0; i < m; i++)
        if (!sable_is(e[2 * i], SABLE_T_NULL))
            store_slot(bigger, find_slot(bigger, e[2 * i]), e[2 * i], e[2 * i + 1]);
    // Objects elsewhere still refer to the old block, so the forward is what keeps them all on one
    // dictionary. It is set only once the new block is filled.
    old[2] = bigger;
    old[0].flags |= SABLE_BLK_MOVED;
    return find_slot(bigger, key);
}

// sable_dict_put for a key that is already a name or a non-string; kept
// inline in def, which programs run more than any other store.
[[gnu::always_inline]] inline int put(const SableObject& dict, const SableObject& key,
                                      const SableObject& value)
{
    // Copy-on-write runs before the search, so that the slot is found in the block about to be
    // written. Access is not checked here; operators such as def do that themselves. The result is
    // -1 when the key is new and there is no room for it.
    SableObject d = dict;
    sable_dict_cow(&d);
    SableObject* slot = find_slot(d, key);
    if (!slot && !(slot = grow_for(d, key)))
        return -1;
    store_slot(d, slot, key, value);
    // This dictionary may be off the stack or hidden by a higher one that holds the same key, so
    // the new value cannot be cached here, only the old one dropped.
    clear_cache(key);
    return 0;
}

// Calls fn for every name key of a dictionary, with its value.
template <typename Fn> void for_each_name_key(const SableObject& dict, Fn fn)
{
    SableObject* e = sable_dict_entries(dict);
    int m = sable_dict_maxlength(dict);
    for (int i = 0; i < m; i++)
        if (sable_is(e[2 * i], SABLE_T_NAME))
            fn(e[2 * i], e[2 * i + 1]);
}

// For a dictionary that has just left the stack: its names may now resolve to a lower dictionary
// or to nothing. Names it did not hold keep their cached values, which its removal cannot affect.
void clear_dict_caches(const SableObject& dict)
{
    for_each_name_key(dict, [](const SableObject& k, const SableObject&) { clear_cache(k); });
}

// The topmost dictionary on the stack holding `key`, or -1.
int dict_holding(const SableObject& key)
{
    // The name cache is no help here, since it keeps a value but not which dictionary it came
    // from.
    SableObject k = name_key(key);
    for (int i = sable_dstack.count - 1; i >= 0; i--) {
        const SableObject& d = sable_dstack.base[i];
        if (sable_dict_length(d) == 0)
            continue;
        SableObject* slot = find_slot(d, k);
        if (slot && !sable_is(*slot, SABLE_T_NULL))
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------- binding

// Binds a procedure and the procedures inside it in place. Each block is
// visited once, so a procedure that contains itself terminates, and an
// explicit work list keeps deep nesting off the native stack.
void bind_procedure(SableObject proc)
{
    std::vector<SableObject> work{proc};
    std::unordered_set<const SableObject*> seen{proc.value.a};
    while (!work.empty()) {
        SableObject a = work.back();
        work.pop_back();
        sable_array_cow(&a);
        for (int i = 0; i < a.length; i++) {
            SableObject& el = a.value.a[i];
            if (!sable_is_exec(el))
                continue;
            if (sable_is(el, SABLE_T_NAME)) {
                SableObject* v = sable_load(&el);
                // Only names that mean an operator at this moment are replaced. With foo defined
                // as a procedure, {dup foo} gets the operator for dup but keeps the name foo,
                // which is still looked up at run time; undefined names stay too.
                if (v && sable_is(*v, SABLE_T_OPERATOR))
                    el = *v;
            } else if (sable_is(el, SABLE_T_ARRAY) && seen.insert(el.value.a).second) {
                work.push_back(el);
            }
        }
    }
}

// ---------------------------------------------------------------- operators

void op_dict()
{
    int n = sable_pop_type(SABLE_T_INTEGER).value.i;
    if (n < 0)
        sable_error(SABLE_RANGECHECK);
    if (n > SABLE_MAX_LENGTH)  // maxlength is a 16-bit field
        sable_error(SABLE_LIMITCHECK);
    SableObject d;
    if (!sable_new_dict(&d, n))
        sable_error(SABLE_VMERROR);
    sable_opush(d);
}

// Reports entries available, not entries used. At level 2 the answer can rise: a 10-entry
// dictionary that takes an eleventh key reports 20.
void op_maxlength()
{
    SableObject d = sable_pop_type(SABLE_T_DICT);
    sable_need_readable(d);
    sable_opush(sable_int(sable_dict_maxlength(d)));
}

void op_begin()
{
    SableObject d = sable_pop_type(SABLE_T_DICT);
    sable_dict_begin(&d);
}

void op_end() { sable_dict_end(); }

void op_def()
{
    sable_need(2);
    SableObject value = sable_pop();
    SableObject key = name_key(sable_pop_key());
    const SableObject& top = sable_dstack.base[sable_dstack.count - 1];
    sable_need_writable(top);
    if (put(top, key, value) < 0)
        sable_error(SABLE_DICTFULL);
    // The value went into the top dictionary, so nothing can hide it and it may be cached at once.
    // This has to follow put, which clears the flag.
    set_cache(key, value);
}

void op_load()
{
    SableObject key = sable_pop_key();
    SableObject* v = sable_load(&key);
    if (!v)
        sable_error(SABLE_UNDEFINED);
    sable_opush(*v);
}

// Overwrites the key where it is already visible; when no dictionary on the stack holds it, the
// entry is made in the current dictionary, as def would.
void op_store()
{
    sable_need(2);
    SableObject value = sable_pop();
    SableObject key = sable_pop_key();
    int i = dict_holding(key);
    const SableObject& d = sable_dstack.base[i >= 0 ? i : sable_dstack.count - 1];
    sable_need_writable(d);
    if (sable_dict_put(&d, &key, &value) < 0)
        sable_error(SABLE_DICTFULL);
}

void op_known()
{
    sable_need(2);
    SableObject key = sable_pop_key();
    SableObject d = sable_pop_type(SABLE_T_DICT);
    sable_need_readable(d);
    sable_opush(sable_bool(sable_dict_get(&d, &key) != nullptr));
}

void op_where()
{
    SableObject key = sable_pop_key();
    int i = dict_holding(key);
    if (i < 0) {
        sable_opush(sable_bool(false));
        return;
    }
    SableObject d = sable_dstack.base[i];
    // A dictionary that holds the key but may not be read raises an error here; it is not reported
    // as false.
    sable_need_readable(d);
    sable_opush(d);
    sable_opush(sable_bool(true));
}

void op_bind()
{
    SableObject proc = sable_pop_type(SABLE_T_ARRAY);
    bind_procedure(proc);
    sable_opush(proc);
}

void op_currentdict() { sable_opush(sable_dstack.base[sable_dstack.count - 1]); }

void op_countdictstack() { sable_opush(sable_int(sable_dstack.count)); }

void op_dictstack()
{
    sable_stack_to_array(sable_dstack);
}

// Leaves the two bottom dictionaries, the same floor that sable_dict_end keeps.
void op_cleardictstack()
{
    while (sable_dstack.count > 2)
        clear_dict_caches(sable_dstack.base[--sable_dstack.count]);
}

void op_undef()
{
    sable_need(2);
    SableObject key = sable_pop();
    SableObject d = sable_pop_type(SABLE_T_DICT);
    sable_need_writable(d);
    sable_dict_remove(&d, &key);
}


// Finds the topmost mark and checks the number of objects above it before popping anything. With
// the mark at index 1 and six objects on the stack, four lie above it, which makes two pairs.
void op_build_dict()
{
    int mark = sable_ostack.count - 1;
    while (mark >= 0 && !sable_is(sable_ostack.base[mark], SABLE_T_MARK))
        mark--;
    if (mark < 0)
        sable_error(SABLE_UNMATCHEDMARK);
    int above = sable_ostack.count - 1 - mark;
    if (above % 2)
        sable_error(SABLE_RANGECHECK);
    if (above / 2 > SABLE_MAX_LENGTH)
        sable_error(SABLE_LIMITCHECK);
    SableObject d;
    if (!sable_new_dict(&d, above / 2))
        sable_error(SABLE_VMERROR);
    // Pairs come off from the top, so the last one written is stored first. With a repeated key
    // the earliest pair is stored last and stays: << /a 1 /a 2 >> leaves a as 1.
    for (int i = 0; i < above / 2; i++) {
        SableObject value = sable_pop();
        SableObject key = sable_pop_key();
        if (sable_dict_put(&d, &key, &value) < 0)
            sable_error(SABLE_DICTFULL);
    }
    // The pairs are gone, so the mark is now the top object, and the dictionary takes its place
    // without a push.
    sable_ostack.base[mark] = d;
}

// Each name is also the key under which the operator enters systemdict. The << entry borrows the
// array code's mark operator, and >> searches for that mark.
const SableOperator dictops[] = {
    {.handler = op_dict, .unwind = nullptr, .name = "dict"},
    {.handler = op_maxlength, .unwind = nullptr, .name = "maxlength"},
    {.handler = op_begin, .unwind = nullptr, .name = "begin"},
    {.handler = op_end, .unwind = nullptr, .name = "end"},
    {.handler = op_def, .unwind = nullptr, .name = "def"},
    {.handler = op_load, .unwind = nullptr, .name = "load"},
    {.handler = op_store, .unwind = nullptr, .name = "store"},
    {.handler = op_known, .unwind = nullptr, .name = "known"},
    {.handler = op_where, .unwind = nullptr, .name = "where"},
    {.handler = op_bind, .unwind = nullptr, .name = "bind"},
    {.handler = op_currentdict, .unwind = nullptr, .name = "currentdict"},
    {.handler = op_countdictstack, .unwind = nullptr, .name = "countdictstack"},
    {.handler = op_dictstack, .unwind = nullptr, .name = "dictstack"},
    {.handler = op_cleardictstack, .unwind = nullptr, .name = "cleardictstack"},
    {.handler = op_undef, .unwind = nullptr, .name = "undef"},
    {.handler = arrayops_mark, .unwind = nullptr, .name = "<<"},
    {.handler = op_build_dict, .unwind = nullptr, .name = ">>"},
};

}  // namespace

// ---------------------------------------------------------------- dictionary services

SableObject* sable_dict_find_slot(const SableObject* dict, const SableObject* key)
{
    // May return an empty entry as well as a matching one, or null when the dictionary is full
    // without the key. sable_dict_get does the extra test for callers that want a value.
    return find_slot(*dict, name_key(*key));
}

// The result points at the value inside the dictionary itself, not at a copy, so it should not be
// kept across a put, which can move the entries to a larger block.
SableObject* sable_dict_get(const SableObject* dict, const SableObject* key)
{
    if (sable_dict_length(*dict) == 0)
        return nullptr;
    SableObject* slot = sable_dict_find_slot(dict, key);
    return slot && !sable_is(*slot, SABLE_T_NULL) ? slot + 1 : nullptr;
}

SableObject* sable_dict_get_cstr(const SableObject* dict, const char* name)
{
    SableObject key = sable_name_cstr(name);
    return sable_dict_get(dict, &key);
}

int sable_dict_put(const SableObject* dict, const SableObject* key, const SableObject* value)
{
    return put(*dict, name_key(*key), *value);
}

int sable_dict_put_cstr(const SableObject* dict, const char* name, const SableObject* value)
{
    SableObject key = sable_name_cstr(name);
    return sable_dict_put(dict, &key, value);
}

int sable_dict_put_int(const SableObject* dict, const char* name, int value)
{
    SableObject v = sable_int(value);
    return sable_dict_put_cstr(dict, name, &v);
}

int sable_dict_put_bool(const SableObject* dict, const char* name, int value)
{
    SableObject v = sable_bool(value != 0);
    return sable_dict_put_cstr(dict, name, &v);
}

int sable_dict_put_op(const SableObject* dict, const SableOperator* op)
{
    SableObject v = sable_op_obj(op);
    return sable_dict_put_cstr(dict, op->name, &v);
}

// Returns 1 if the key was there and 0 otherwise. An absent key returns before the copy-on-write,
// so it costs no saved copy. Access is the caller's concern.
int sable_dict_remove(const SableObject* dict, const SableObject* key)
{
    SableObject k = name_key(*key);
    if (sable_dict_length(*dict) == 0)
        return 0;
    SableObject* slot = find_slot(*dict, k);
    if (!slot || sable_is(*slot, SABLE_T_NULL))
        return 0;
    SableObject d = *dict;
    sable_dict_cow(&d);
    SableObject* e = sable_dict_entries(d);
    int m = sable_dict_maxlength(d);
    int i = static_cast<int>((slot - e) / 2);
    SableObject gone = e[2 * i];
    e[2 * i] = sable_null();
    note_removed(d, e + 2 * i, gone);
    sable_dict_block(d)[2].offset--;
    clear_cache(k);
    // Linear probing: the keys after the hole up to the next empty entry
    // may have probed past it, so they are placed again.
    for (int j = (i + 1) % m; !sable_is(e[2 * j], SABLE_T_NULL); j = (j + 1) % m) {
        // Suppose three names all start at entry 2 of 8 and fill 2, 3 and 4. Removing the first
        // moves the second from 3 to 2 and the third from 4 to 3; entry 5 is empty and ends the
        // loop. Without this, a search would stop at the hole and miss both.
        SableObject moved_key = e[2 * j], moved_value = e[2 * j + 1];
        e[2 * j] = sable_null();
        // The index must forget the old position before find_slot runs, or it would answer with
        // the entry just vacated. The count in use is left alone, since the key goes straight back
        // in.
        note_removed(d, e + 2 * j, moved_key);
        SableObject* to = find_slot(d, moved_key);
        to[0] = moved_key;
        to[1] = moved_value;
        note_added(d, to);
    }
    return 1;
}

SableObject* sable_copy_dictionary(const SableObject* source, SableObject* destination)
{
    // The destination must be empty, but needs room only for the entries in use: 3 entries held in
    // a dictionary of 10 fit into one of 3. Null means nothing was changed.
    if (sable_dict_length(*destination) != 0 ||
        sable_dict_maxlength(*destination) < sable_dict_length(*source))
        return nullptr;
    // Access can be copied ahead of the entries because sable_dict_put does not check it; a
    // read-only source still copies fully.
    sable_set_dict_access(*destination, sable_dict_access(*source));
    SableObject* e = sable_dict_entries(*source);
    int m = sable_dict_maxlength(*source);
    for (int i = 0; i < m; i++)
        if (!sable_is(e[2 * i], SABLE_T_NULL) &&
            sable_dict_put(destination, &e[2 * i], &e[2 * i + 1]) < 0)
            sable_fatal("sable_copy_dictionary: can't store into dictionary.\n");
    return destination;
}

// ---------------------------------------------------------------- the dictionary stack

SableObject* sable_load(const SableObject* key)
{
    SableObject k = name_key(*key);
    bool is_name = sable_is(k, SABLE_T_NAME);
    // A hit returns the copy kept in the name record, not the dictionary's entry, so writing
    // through the pointer would not change the dictionary. Keys other than names have no cache and
    // get a pointer to the entry.
    if (is_name && (k.value.name->flags & SABLE_NAME_CACHED))
        return &k.value.name->cached;
    for (int i = sable_dstack.count - 1; i >= 0; i--) {
        const SableObject& d = sable_dstack.base[i];
        if (sable_dict_length(d) == 0)
            continue;
        SableObject* slot = find_slot(d, k);
        if (slot && !sable_is(*slot, SABLE_T_NULL)) {
            if (!is_name)
                return slot + 1;
            set_cache(k, slot[1]);
            return &k.value.name->cached;
        }
    }
    clear_cache(k);
    return nullptr;
}

SableObject* sable_load_cstr(const char* name)
{
    SableObject key = sable_name_cstr(name);
    return sable_load(&key);
}

// Returns -1 and leaves `*out` alone if the key is missing or not a number. Integers pass through
// single precision, as reals do, so 16777217 comes out as 16777216.
int sable_dict_get_number_cstr(const SableObject* dict, const char* name, double* out)
{
    SableObject* v = sable_dict_get_cstr(dict, name);
    if (!v || !sable_is_number(*v))
        return -1;
    *out = sable_is(*v, SABLE_T_INTEGER) ? static_cast<double>(static_cast<float>(v->value.i))
                                         : static_cast<double>(v->value.r);
    return 0;
}

// Strict about type: a real is refused with -1 even when its value is whole, and `*out` is then
// left alone.
int sable_dict_get_int_cstr(const SableObject* dict, const char* name, int* out)
{
    SableObject* v = sable_dict_get_cstr(dict, name);
    if (!v || !sable_is(*v, SABLE_T_INTEGER))
        return -1;
    *out = v->value.i;
    return 0;
}

void sable_dict_begin(const SableObject* dict)
{
    if (!sable_superexec_active && sable_dict_access(*dict) == SABLE_ACC_NONE)
        sable_error(SABLE_INVALIDACCESS);
    if (sable_dstack.count >= SABLE_DSTACK_MAX)
        sable_error(SABLE_DICTSTACKOVERFLOW);
    sable_push(sable_dstack, *dict);
    // Names in the new top dictionary may still have values cached from lower ones. Overwriting
    // them all here keeps sable_load right, at a cost that grows with the dictionary's size.
    for_each_name_key(*dict, set_cache);
}

void sable_dict_end()
{
    // With fewer than three dictionaries the pop is refused, so the bottom two stay and code that
    // reads the top entry, such as def, has one to read.
    if (sable_dstack.count < 3)
        sable_error(SABLE_DICTSTACKUNDERFLOW);
    clear_dict_caches(sable_dstack.base[--sable_dstack.count]);
}

SableObject sable_pop_key()
{
    SableObject key = sable_pop();
    // A null key marks an empty entry, so storing under one would corrupt the probing and the
    // count.
    if (sable_is(key, SABLE_T_NULL))
        sable_error(SABLE_TYPECHECK);
    return key;
}

// ---------------------------------------------------------------- registration

void add_op(const SableOperator* op)
{
    SableObject key = sable_name_cstr(op->name);
    // The first registration of a name wins; a second is reported and dropped, so the order in
    // which operator tables are added matters.
    if (sable_dict_get(&sable_systemdict, &key)) {
        sable_eprintf("add_op: %s already defined in systemdict!\n", op->name);
        sable_eprintf("        Later definition ignored!\n");
        return;
    }
    if (sable_dict_put_op(&sable_systemdict, op) < 0)
        sable_fatal("add_op: systemdict is sated!\n");
}

void sable_add_ops(const SableOperator* ops, int count)
{
    for (int i = 0; i < count; i++)
        add_op(&ops[i]);
}

void dictops_init()
{
    dict_index_reset();
    sable_add_ops(dictops, static_cast<int>(std::size(dictops)));
    // Begun after its operators are stored, so that sable_dict_begin caches them and their names
    // resolve without a walk down the stack.
    sable_dict_begin(&sable_systemdict);
}
