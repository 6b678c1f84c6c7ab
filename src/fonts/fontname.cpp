// The font-name scheme: reading its rule file and applying the first rule
// that matches a font name.
#include "fonts/fontname.h"

#include <cstdio>
#include <cstring>

#include "interp/memory.h"

namespace {

// Turns scheme text into a singly linked list of rules and rewrites font names with it. The reader
// parses each line into a rule and appends it at the tail, so list order is priority, with the
// built-ins last. Applying walks the list from the head and stops at the first match, so one call
// makes at most one change. Nodes and strings come from sable_malloc, so the list has to go back
// through fontname_free_rules.
constexpr int kLineSize = 256;  // 255 characters and the NUL

// The next double-quoted string at or after *p (no escapes): true with its
// text, false when there is no quote, no closing quote or it is empty.
bool quoted(const char*& p, std::string& out)
{
    const char* open = std::strchr(p, '"');
    if (!open)
        return false;
    const char* close = std::strchr(open + 1, '"');
    if (!close || close == open + 1)
        return false;
    out.assign(open + 1, static_cast<size_t>(close - open - 1));
    // Moving past the closing quote lets a second call find the next string: from * "A" "B" the
    // first call yields A, the second B.
    p = close + 1;
    return true;
}

// One line of the scheme file; sets *no_builtins on a "!" line.
void read_line(FontNameRule** rules, const char* text, bool* no_builtins)
{
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == '\f' ||
           *text == '\v')
        text++;
    int kind;
    switch (*text) {
    case '!': *no_builtins = true; return;
    case '^': kind = FONTNAME_STRIP_PREFIX; break;
    case '$': kind = FONTNAME_STRIP_SUFFIX; break;
    case '*': kind = FONTNAME_REPLACE; break;
    default: return;
    }
    const char* p = text + 1;
    std::string pattern, replacement;
    if (!quoted(p, pattern))
        return;
    if (kind == FONTNAME_REPLACE && !quoted(p, replacement))
        return;
    fontname_add_rule(rules, kind, pattern.c_str(),
                      kind == FONTNAME_REPLACE ? replacement.c_str() : nullptr);
}

void add_builtins(FontNameRule** rules)
{
    // One rule fires per name: "|______Foo" becomes "Foo", but "__Foo" loses a single underscore
    // and becomes "_Foo".
    fontname_add_rule(rules, FONTNAME_STRIP_PREFIX, "|______", nullptr);
    fontname_add_rule(rules, FONTNAME_STRIP_PREFIX, "_", nullptr);
}

bool starts_with(const char* name, size_t n, const char* pattern, size_t pn)
{
    // The length test comes first so that memcmp stays inside a name shorter than the pattern.
    return n >= pn && std::memcmp(name, pattern, pn) == 0;
}

}  // namespace

FontNameRule* fontname_new_rule() noexcept
{
    auto* r = static_cast<FontNameRule*>(sable_malloc(sizeof(FontNameRule)));
    if (r)
        *r = {0, nullptr, nullptr, nullptr};
    return r;
}

char* fontname_dup(const char* s) noexcept
{
    if (!s)
        return nullptr;
    size_t n = std::strlen(s);
    // The allocator takes an unsigned size, so n + 1 must not exceed 0xFFFFFFFF.
    if (n >= 0xFFFFFFFFu)
        return nullptr;
    auto* d = static_cast<char*>(sable_malloc(static_cast<unsigned>(n + 1)));
    if (d)
        std::memcpy(d, s, n + 1);
    return d;
}

int fontname_add_rule(FontNameRule** rules, int kind, const char* pattern,
                      const char* replacement) noexcept
{
    FontNameRule* r = fontname_new_rule();
    if (!r)
        return -1;
    r->kind = kind;
    // An empty pattern is stored as null, which fontname_apply skips; as an empty prefix it would
    // match every name and hide the rules after it.
    r->pattern = pattern && *pattern ? fontname_dup(pattern) : nullptr;
    r->replacement = replacement && *replacement ? fontname_dup(replacement) : nullptr;
    // `tail` addresses the link to fill, so an empty list needs no special case.
    FontNameRule** tail = rules;
    while (*tail)
        tail = &(*tail)->next;
    *tail = r;
    return 0;
}

int fontname_read_scheme(FontNameRule** rules, const char* path) noexcept
{
    *rules = nullptr;
    bool no_builtins = false;
    if (FILE* f = path && *path ? std::fopen(path, "r") : nullptr) {
        char line[kLineSize];
        // The strings in read_line can throw; catching here keeps the exception inside this
        // noexcept function and lets the file be closed.
        try {
            while (std::fgets(line, sizeof line, f))
                read_line(rules, line, &no_builtins);
        } catch (...) {
            // Out of memory for a rule's text: the rules so far stand.
        }
        std::fclose(f);
    }
    // Tested after the whole file is read, so a "!" line counts wherever it stands.
    if (!no_builtins)
        add_builtins(rules);
    return 0;
}

int fontname_apply(const FontNameRule* rules, const char* name, std::string& out) noexcept
{
    try {
        size_t n = std::strlen(name);
        for (const FontNameRule* r = rules; r; r = r->next) {
            if (!r->pattern)
                continue;
            size_t pn = std::strlen(r->pattern);
            switch (r->kind) {
            case FONTNAME_STRIP_PREFIX:
                if (starts_with(name, n, r->pattern, pn)) {
                    out.assign(name + pn, n - pn);
                    return 0;
                }
                break;
            case FONTNAME_STRIP_SUFFIX:
                // For "Abc-X" and suffix "-X" the comparison starts at offset 5 - 2 = 3 and "Abc"
                // is kept.
                if (n >= pn && std::memcmp(name + n - pn, r->pattern, pn) == 0) {
                    out.assign(name, n - pn);
                    return 0;
                }
                break;
            case FONTNAME_REPLACE:
                // The whole name must match; a rule without a replacement is passed over and the
                // search goes on.
                if (r->replacement && std::strcmp(name, r->pattern) == 0) {
                    out.assign(r->replacement);
                    return 0;
                }
                break;
            default:
                break;
            }
        }
        out.assign(name, n);
    } catch (...) {
        out.clear();
    }
    return 0;
}

int fontname_free_rules(FontNameRule* rules) noexcept
{
    while (rules) {
        // The link is read before its node is freed.
        FontNameRule* next = rules->next;
        sable_free(rules->pattern);
        sable_free(rules->replacement);
        sable_free(rules);
        rules = next;
    }
    return 0;
}
