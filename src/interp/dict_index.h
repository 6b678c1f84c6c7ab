// The look-up index beside the slots of a large dictionary: where each
// name key sits and which slots are in use, so that finding a name or the
// empty slot a new one takes costs the same at any size while the keys
// keep the slots the probing gives them.
#ifndef SABLEX_INTERP_DICT_INDEX_H
#define SABLEX_INTERP_DICT_INDEX_H

#include <cstdint>

#include "interp/object.h"

// Dictionaries with fewer slots are probed as they are.
constexpr int SABLE_DICT_INDEX_MIN = 256;

struct SableDictIndex;

// The index of a dictionary block (SABLE_DICT_INDEX_MIN slots or more),
// built from its slots when it has none or when its slots changed behind
// the index's back (a restore, a reused block). Null when no memory.
SableDictIndex* dict_index_get(SableObject* block);
// The slot holding the name, or -1.
int dict_index_find(const SableDictIndex* index, const SableName* name);
// The first slot not in use at or after `start`, wrapping; -1 when none.
int dict_index_next_free(const SableDictIndex* index, int start);
// Keeps a valid index in step when a key is stored into or taken out of a
// slot of its block.
void dict_index_added(SableObject* block, int slot);
void dict_index_removed(SableObject* block, int slot, const SableObject& key);
// Job start: every index dropped.
void dict_index_reset();

#endif
