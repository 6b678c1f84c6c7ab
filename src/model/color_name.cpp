// The colour-name table: 101 chained buckets of interned names.
#include "model/color_name.h"

#include <cstring>

#include "interp/diag.h"
#include "model/mem.h"
#include "model/msgstr.h"

namespace {

// Stores one heap copy of each distinct colour name in a chained hash table and hands out that
// copy's address as the id. HashColorName picks a chain, walks it and appends a node when no text
// matches; cached keeps two such addresses to save the repeated lookup. All of them point into the
// same storage, so color_names_reset must drop table and caches together.
constexpr unsigned BUCKETS = 101;

// The first node of each chain lives in the table; the rest on the heap.
struct Node {
    char* name;
    Node* next;
};

Node table[BUCKETS];
MrwColorId black_id;
MrwColorId transparent_id;

// The bytes are summed, so order does not count: "red" gives 114 + 101 + 100 = 315, and 315 % 101
// = bucket 12, as for any reordering of its letters.
unsigned bucket_of(const char* name) noexcept
{
    unsigned sum = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++)
        sum += *p;
    return sum % BUCKETS;
}

char* copy_name(const char* name) noexcept
{
    size_t length = std::strlen(name);
    // Keeps length + 1 within the 32-bit size passed to the allocator.
    if (length >= 0xFFFFFFFFu)
        return nullptr;
    auto* copy = static_cast<char*>(CorvidMalloc(static_cast<unsigned>(length + 1)));
    if (copy)
        std::memcpy(copy, name, length + 1);
    return copy;
}

MrwColorId cannot_store(Node* node) noexcept
{
    CorvidFree(node);
    sable_eprintf("HashColorName: can't CorvidMalloc\n");
    return nullptr;
}

MrwColorId cached(MrwColorId* id, const char* name) noexcept
{
    // A failed store leaves the cache null, so the next call tries again.
    if (!*id)
        *id = HashColorName(msg_translate(name));
    return *id;
}

}  // namespace

MrwColorId HashColorName(const char* name) noexcept
{
    if (!name)
        return nullptr;
    Node* node = &table[bucket_of(name)];
    // An unnamed head means an empty chain; a failed copy leaves it that way.
    if (!node->name) {
        node->name = copy_name(name);
        return node->name ? node->name : cannot_store(nullptr);
    }
    for (;; node = node->next) {
        if (std::strcmp(node->name, name) == 0)
            return node->name;
        if (!node->next)
            break;
    }
    auto* added = static_cast<Node*>(CorvidMalloc(sizeof(Node)));
    if (!added)
        return cannot_store(nullptr);
    added->name = copy_name(name);
    if (!added->name)
        return cannot_store(added);
    // Linked only once its name is stored, so the strcmp above never meets a null name.
    node->next = added;
    return added->name;
}

MrwColorId color_black() noexcept
{
    return cached(&black_id, "black");
}

MrwColorId color_transparent() noexcept
{
    return cached(&transparent_id, "transparent");
}

void color_names_reset() noexcept
{
    for (Node& head : table) {
        for (Node* node = head.next; node;) {
            // Read before the node holding it is freed.
            Node* next = node->next;
            CorvidFree(node->name);
            CorvidFree(node);
            node = next;
        }
        CorvidFree(head.name);
        head = {};
    }
    black_id = nullptr;
    transparent_id = nullptr;
}
