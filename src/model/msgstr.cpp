// Message-string translation over the process-wide pair table.
#include "model/msgstr.h"

#include <cstring>

namespace {

// Borrowed, not copied, so the pairs must outlive their use here. While it is null, msgstr hands
// every text back unchanged.
const MsgPair* table_pairs = nullptr;
int table_count = 0;

}  // namespace

const char* msgstr(const char* text, unsigned) noexcept
{
    if (!text || !table_pairs)
        return text;
    // Rows with a null key are skipped before strcmp sees them, and the first match wins over
    // later duplicates.
    for (int i = 0; i < table_count; i++)
        if (table_pairs[i].key && std::strcmp(table_pairs[i].key, text) == 0)
            return table_pairs[i].translation;
    return text;
}

const char** msgstr_array(const char** texts, int count, unsigned flags) noexcept
{
    for (int i = count - 1; i >= 0; i--)
        texts[i] = msgstr(texts[i], flags);
    return texts;
}

const char* msg_translate(const char* text) noexcept
{
    return msgstr(text, 0);
}

const char** msg_translate_array(const char** texts, int count) noexcept
{
    return msgstr_array(texts, count, 0);
}

int llist_free(MrwArray list) noexcept
{
    return array_free(list);
}

#if SABLEX_CHECKS
void msgstr_test_set_table(const MsgPair* pairs, int count) noexcept
{
    // A count of 0 or less also drops the pointer, so both variables say "no table" together.
    table_pairs = count > 0 ? pairs : nullptr;
    table_count = count > 0 ? count : 0;
}
#endif
