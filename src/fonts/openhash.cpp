// The chained hash table of the font lists: buckets of nodes in insertion
// order, keys and tags compared through the owner's callbacks.
#include "fonts/openhash.h"

#include "interp/memory.h"

namespace {

OpenHashNode** chain_of(const OpenHash* t, const void* key, int tag)
{
    int b = t->hash(key, tag, t->bucket_count);
    // A negative result becomes a large unsigned number: with 10 buckets, -1 turns into 4294967295
    // and lands in bucket 5.
    unsigned u = static_cast<unsigned>(b);
    if (u >= static_cast<unsigned>(t->bucket_count))
        u %= static_cast<unsigned>(t->bucket_count);
    return &t->buckets[u];
}

// The link that points at the entry with this key and tag, or null.
OpenHashNode** find_link(const OpenHash* t, const void* key, int tag)
{
    // Walks the links instead of the nodes, so a caller can unhook the first node of a chain like
    // any other.
    for (OpenHashNode** link = chain_of(t, key, tag); *link; link = &(*link)->next) {
        OpenHashNode* n = *link;
        if (t->compare(key, tag, t->key_of(n->item, n->tag), n->tag) == 0)
            return link;
    }
    return nullptr;
}

bool complete(const OpenHash* t)
{
    return t && t->buckets && t->key_of && t->hash && t->compare;
}

}  // namespace

OpenHash* open_hash_create(int bucket_count, OpenHashKeyFn key_of, OpenHashFn hash,
                           OpenHashCompareFn compare, OpenHashFreeFn free) noexcept
{
    if (bucket_count <= 0 || !key_of || !hash || !compare)
        return nullptr;
    // Keeps the byte size of the bucket array within 32 bits, because the product is narrowed to
    // unsigned below.
    if (static_cast<unsigned long>(bucket_count) > 0xFFFFFFFFul / sizeof(OpenHashNode*))
        return nullptr;
    auto* t = static_cast<OpenHash*>(sable_malloc(sizeof(OpenHash)));
    if (!t)
        return nullptr;
    unsigned size = static_cast<unsigned>(bucket_count * sizeof(OpenHashNode*));
    t->buckets = static_cast<OpenHashNode**>(sable_malloc(size));
    if (!t->buckets) {
        sable_free(t);
        return nullptr;
    }
    for (int i = 0; i < bucket_count; i++)
        t->buckets[i] = nullptr;
    t->bucket_count = bucket_count;
    t->key_of = key_of;
    t->hash = hash;
    t->compare = compare;
    t->free = free;
    return t;
}

int open_hash_insert(OpenHash* table, void* item, int tag) noexcept
{
    if (!table || !table->buckets || !table->key_of || !table->hash || !table->compare)
        return -1;
    // Allocated before the old entry is removed, so that running out of memory leaves that entry
    // in place.
    auto* n = static_cast<OpenHashNode*>(sable_malloc(sizeof(OpenHashNode)));
    if (!n)
        return -1;
    *n = {tag, item, nullptr};
    const void* key = table->key_of(item, tag);
    open_hash_remove(table, key, tag);
    // Looked up only after the removal, which may have changed the chain. The new node goes to the
    // end, so a replaced entry loses its earlier place.
    OpenHashNode** link = chain_of(table, key, tag);
    while (*link)
        link = &(*link)->next;
    *link = n;
    return 0;
}

void* open_hash_lookup(const OpenHash* table, const void* key, int tag) noexcept
{
    if (!complete(table))
        return nullptr;
    OpenHashNode** link = find_link(table, key, tag);
    return link ? (*link)->item : nullptr;
}

int open_hash_remove(OpenHash* table, const void* key, int tag) noexcept
{
    if (!complete(table))
        return 0;
    OpenHashNode** link = find_link(table, key, tag);
    if (!link)
        return 0;
    OpenHashNode* n = *link;
    *link = n->next;
    // The node is already unhooked when the callback runs. The key may lie inside the item, so it
    // is not read after this point.
    int r = table->free ? table->free(n->item, n->tag) : 0;
    sable_free(n);
    return r;
}

int open_hash_destroy(OpenHash* table) noexcept
{
    if (!table)
        return 0;
    if (table->buckets) {
        for (int i = 0; i < table->bucket_count; i++) {
            // Each head is unhooked before its item is released. The callback's result is ignored
            // here, unlike in open_hash_remove.
            while (OpenHashNode* n = table->buckets[i]) {
                table->buckets[i] = n->next;
                if (table->free)
                    table->free(n->item, n->tag);
                sable_free(n);
            }
        }
        sable_free(table->buckets);
    }
    sable_free(table);
    return 0;
}
