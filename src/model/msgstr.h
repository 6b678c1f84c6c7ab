// Message-string translation: the texts the graphics model may show pass
// through a process-wide table of (key, translation) pairs.
//
// Nothing in the system fills the table, so every text passes through
// unchanged; the layer stays so that one table can translate the model's
// messages, colour names and font-list texts together. None of these raises.
#ifndef SABLEX_MODEL_MSGSTR_H
#define SABLEX_MODEL_MSGSTR_H

#include "model/mem.h"

// One row of the translation table.
struct MsgPair {
    const char* key;
    const char* translation;
};

// The translation of `text`: the first pair whose key equals it byte for
// byte, else the text itself (also when there is no table). Null for a null
// text. The result is borrowed from the table or the caller. `flags` is not
// interpreted.
const char* msgstr(const char* text, unsigned flags) noexcept;
// Replaces every entry of texts[0..count) by its translation, last to first,
// and returns `texts`. A count below 1 leaves the array alone.
const char** msgstr_array(const char** texts, int count, unsigned flags) noexcept;
// msgstr and msgstr_array with flags 0, as the model calls them.
const char* msg_translate(const char* text) noexcept;
const char** msg_translate_array(const char** texts, int count) noexcept;

// Frees a translated-text list (an array handle, such as a dash string);
// null is ignored. Always 0.
int llist_free(MrwArray list) noexcept;

#if SABLEX_CHECKS
// Test builds only: installs a translation table (borrowed; null for none).
void msgstr_test_set_table(const MsgPair* pairs, int count) noexcept;
#endif

#endif
