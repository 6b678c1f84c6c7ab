// The font-name scheme: rules read from a small text file that map the
// font names documents use (driver prefixes, renamed copies) back to the
// names of the font list.
#ifndef SABLEX_FONTS_FONTNAME_H
#define SABLEX_FONTS_FONTNAME_H

#include <string>

enum FontNameRuleKind {
    FONTNAME_STRIP_PREFIX = 1,
    FONTNAME_STRIP_SUFFIX = 2,
    FONTNAME_REPLACE = 3,
};

struct FontNameRule {
    int kind;
    char* pattern;      // owned; null when its copy failed (the rule never matches)
    char* replacement;  // owned; replace rules only
    FontNameRule* next;
};

// Reads the scheme file at `path` into *rules: the file's rules in file
// order, then the built-in strip-prefix rules "|______" and "_" unless a
// line starting with "!" asks for none. A null or empty path, or a file
// that cannot be opened, gives the built-in rules alone. Malformed lines
// are ignored. Memory comes from the interpreter's allocation hooks; the
// caller frees the list with fontname_free_rules. 0; never raises.
int fontname_read_scheme(FontNameRule** rules, const char* path) noexcept;
// `out` becomes `name` after the first rule that matches (a copy of the
// name when none does). 0; never raises (out of memory leaves `out` empty).
int fontname_apply(const FontNameRule* rules, const char* name, std::string& out) noexcept;
// Frees every rule with its strings; null is accepted. 0.
int fontname_free_rules(FontNameRule* rules) noexcept;

// Building blocks of the reader.
FontNameRule* fontname_new_rule() noexcept;
// An owned copy of `s`, null for null or when out of memory.
char* fontname_dup(const char* s) noexcept;
// Appends a rule with copies of the non-empty strings: 0, or -1 when the
// rule cannot be allocated.
int fontname_add_rule(FontNameRule** rules, int kind, const char* pattern,
                      const char* replacement) noexcept;

#endif
