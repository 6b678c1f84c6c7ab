// The name table: 1024 buckets of interned names.
#include "interp/name.h"

#include <cstring>

#include "interp/diag.h"
#include "interp/error.h"
#include "interp/vm.h"
#include "interp/vm_impl.h"

namespace {
SableName* buckets[SABLE_NAME_BUCKETS];
}  // namespace

unsigned name_hash(const char* bytes, int length) noexcept
{
    uint32_t h = 0;
    for (int i = 0; i < length; i++)
        h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(bytes[i])));
    return h % SABLE_NAME_BUCKETS;
}

SableName* name_intern_n(const char* bytes, int length)
{
    unsigned b = name_hash(bytes, length);
    for (SableName* n = buckets[b]; n; n = n->next)
        if (n->text.length == length && std::memcmp(n->text.value.s, bytes, size_t(length)) == 0)
            return n;
    SableName* n = sable_new_name_record();
    if (!new_string(&n->text, length)) {
        n->next = sable_vm.free_names;
        sable_vm.free_names = n;
        sable_error(SABLE_VMERROR);
    }
    if (length > 0)
        std::memcpy(n->text.value.s, bytes, size_t(length));
    n->bucket = static_cast<uint16_t>(b);
    n->next = buckets[b];
    buckets[b] = n;
    return n;
}

SableName* name_intern(const char* text)
{
    return name_intern_n(text, static_cast<int>(std::strlen(text)));
}

void name_unlink(SableName* name)
{
    for (SableName** p = &buckets[name->bucket]; *p; p = &(*p)->next)
        if (*p == name) {
            *p = name->next;
            name->next = nullptr;
            return;
        }
}

const char* name_text(const SableName* name)
{
    return reinterpret_cast<const char*>(name->text.value.s);
}

void name_table_clear()
{
    for (SableName*& b : buckets)
        b = nullptr;
}

void name_for_each(void (*fn)(SableName*, void*), void* arg)
{
    for (SableName* b : buckets)
        for (SableName* n = b; n;) {
            SableName* next = n->next;  // fn may unlink n
            fn(n, arg);
            n = next;
        }
}

void name_hash_stats() noexcept
{
    int empty = 0, names = 0, longest = 0;
    for (SableName* b : buckets) {
        int chain = 0;
        for (SableName* n = b; n; n = n->next)
            chain++;
        if (chain == 0)
            empty++;
        names += chain;
        if (chain > longest)
            longest = chain;
    }
    int used = SABLE_NAME_BUCKETS - empty;
    sable_eprintf("Name hash: %d buckets\n", SABLE_NAME_BUCKETS);
    sable_eprintf("  empty buckets: %d (%.1f%%)\n", empty, 100.0 * empty / SABLE_NAME_BUCKETS);
    sable_eprintf("  average chain length: %.2f\n", used ? double(names) / used : 0.0);
    sable_eprintf("  max chain length: %d\n", longest);
    sable_eprintf("  number of names: %d\n", names);
}
