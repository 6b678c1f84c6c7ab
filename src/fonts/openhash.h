// A small hash table with separate chaining over items it does not own;
// every entry carries an integer tag that takes part in hashing and
// comparing, so one table can hold the same key under several tags.
#ifndef SABLEX_FONTS_OPENHASH_H
#define SABLEX_FONTS_OPENHASH_H

// The item's key under a tag (usually a string).
using OpenHashKeyFn = const void* (*)(const void* item, int tag);
// A bucket number; values not below the bucket count (taken as unsigned,
// so negative ones too) are reduced modulo the bucket count.
using OpenHashFn = int (*)(const void* key, int tag, int buckets);
// 0 when the two keys with their tags are equal.
using OpenHashCompareFn = int (*)(const void* key1, int tag1, const void* key2, int tag2);
// Releases an item when its entry is removed or the table destroyed.
using OpenHashFreeFn = int (*)(void* item, int tag);

struct OpenHashNode {
    int tag;
    void* item;
    OpenHashNode* next;
};

struct OpenHash {
    int bucket_count;
    OpenHashNode** buckets;
    OpenHashKeyFn key_of;
    OpenHashFn hash;
    OpenHashCompareFn compare;
    OpenHashFreeFn free;  // may be null
};

// A new empty table, or null when `bucket_count` is not positive, key_of,
// hash or compare is null, or memory runs out. Memory comes from the
// interpreter's allocation hooks. Nothing here prints or raises.
OpenHash* open_hash_create(int bucket_count, OpenHashKeyFn key_of, OpenHashFn hash,
                           OpenHashCompareFn compare, OpenHashFreeFn free) noexcept;
// Enters `item` under its key and `tag`, replacing (and freeing through the
// free callback) an entry with an equal key and tag. 0, or -1 when the table
// is incomplete or the node cannot be allocated (the table is then unchanged).
int open_hash_insert(OpenHash* table, void* item, int tag) noexcept;
// The item whose key and tag equal `key` and `tag`, or null. Borrowed.
void* open_hash_lookup(const OpenHash* table, const void* key, int tag) noexcept;
// Removes that entry; the free callback's result, or 0 when there is no
// callback, no such entry or the table is incomplete.
int open_hash_remove(OpenHash* table, const void* key, int tag) noexcept;
// Removes every entry (through the free callback) and frees the table;
// null is accepted. 0.
int open_hash_destroy(OpenHash* table) noexcept;

#endif
