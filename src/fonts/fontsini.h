// The font list "Fonts.ini": one reader of its commands for every client
// (the vector font list, the font enumeration of the API, the graphics
// model's font registration). A client says what each value command does
// and what happens when a DefineFont block closes.
#ifndef SABLEX_FONTS_FONTSINI_H
#define SABLEX_FONTS_FONTSINI_H

#include <cstdio>

// The value commands of a DefineFont block, in the order of the family
// record's fields; each takes one double-quoted string.
enum FontsIniKey {
    FONTSINI_FAMILY_NAME,
    FONTSINI_MEDIUM_FONT, FONTSINI_MEDIUM_FILE,
    FONTSINI_BOLD_FONT, FONTSINI_BOLD_FILE,
    FONTSINI_ITALIC_FONT, FONTSINI_ITALIC_FILE,
    FONTSINI_BOLDITALIC_FONT, FONTSINI_BOLDITALIC_FILE,
    FONTSINI_USER_FONT,
    FONTSINI_KEY_COUNT,
};

// fontsini_read's result when no parser context can be made.
constexpr int FONTSINI_NO_PARSER = -1000;

// The keyword of each key ("FamilyName" ... "user_font").
extern const char* const fontsini_keywords[FONTSINI_KEY_COUNT];

// The style (0 medium, 1 bold, 2 italic, 3 bold italic) of a face key
// (font or file name); -1 for FamilyName and user_font.
int fontsini_style(FontsIniKey key) noexcept;

struct FontsIniReader {
    // A value command closed with `argc` arguments; a negative result ends
    // the reading with a failure.
    int (*value)(FontsIniReader* reader, FontsIniKey key, int argc) noexcept;
    // A DefineFont block closed; a negative result ends the reading.
    int (*define_font)(FontsIniReader* reader) noexcept;
    // Keys whose commands are skipped like unknown ones (bit 1 << key).
    unsigned skipped;
};

// Inside a value callback: the command's string when it has exactly one
// argument and that is a string, else null.
const char* fontsini_single_string(int argc) noexcept;

// Reads an open Fonts.ini with a parser context that stops at the first
// syntax error and skips unknown commands. A string holding a line end is
// refused as a syntax error: font and file names never span lines, and an
// unclosed quote would otherwise swallow the commands that follow it. The
// parser's result (negative on failure), or FONTSINI_NO_PARSER when no
// context can be made. Never raises.
int fontsini_read(FILE* file, FontsIniReader* reader) noexcept;

#endif
