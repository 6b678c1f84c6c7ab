// The one reader of the font list's commands: registers FONTS, DefineFont
// and the ten value commands and hands each to the client's callbacks.
#include "fonts/fontsini.h"

#include <cstring>

#include "parser/parser.h"

// Feeds a parsed font list to a client. fontsini_read creates the parser context, register_all
// ties each keyword to a ValueCommand, and pars_parse_file then calls on_value or on_define_font,
// which forward to the reader's callbacks. The index in this table is the FontsIniKey, so its
// order must match the enum.
const char* const fontsini_keywords[FONTSINI_KEY_COUNT] = {
    "FamilyName",
    "MediumFontName", "MediumFileName",
    "BoldFontName", "BoldFileName",
    "ItalicFontName", "ItalicFileName",
    "BoldItalicFontName", "BoldItalicFileName",
    "user_font",
};

namespace {

// A value command's user word: the reader and the key.
struct ValueCommand {
    FontsIniReader* reader;
    FontsIniKey key;
};

// Is any string argument broken over a line?
bool line_end_in_strings(int argc)
{
    // Arguments count from 1, and those that are not strings pass unchecked.
    for (int n = 1; n <= argc; n++) {
        const char* s;
        if (pars_get_string_arg(n, &s) && std::strpbrk(s, "\r\n"))
            return true;
    }
    return false;
}

int on_value(int argc, void* user) noexcept
{
    auto* c = static_cast<ValueCommand*>(user);
    // Tested before the client's callback, so a refused value never reaches it.
    if (line_end_in_strings(argc))
        return -PARS_ERR_STRING_END;
    return c->reader->value ? c->reader->value(c->reader, c->key, argc) : 0;
}

int on_define_font(int, void* user) noexcept
{
    auto* r = static_cast<FontsIniReader*>(user);
    return r->define_font ? r->define_font(r) : 0;
}

int on_fonts(int, void*) noexcept { return 0; }

bool register_all(FontsIniReader* reader, ValueCommand (&values)[FONTSINI_KEY_COUNT])
{
    for (int k = 0; k < FONTSINI_KEY_COUNT; k++) {
        values[k] = {reader, static_cast<FontsIniKey>(k)};
        bool skip = reader->skipped & (1u << k);
        // A skipped key is still registered, but with a null handler.
        if (pars_add_command(fontsini_keywords[k], skip ? nullptr : on_value, &values[k]) < 0)
            return false;
    }
    return pars_add_command("FONTS", on_fonts, nullptr) == 0 &&
           pars_add_command("DefineFont", on_define_font, reader) == 0;
}

}  // namespace

int fontsini_style(FontsIniKey key) noexcept
{
    // The keys come in font and file pairs: FONTSINI_BOLD_FILE is 4, and (4 - 1) / 2 gives style
    // 1.
    return key >= FONTSINI_MEDIUM_FONT && key <= FONTSINI_BOLDITALIC_FILE
        ? (key - FONTSINI_MEDIUM_FONT) / 2 : -1;
}

const char* fontsini_single_string(int argc) noexcept
{
    const char* s;
    return argc == 1 && pars_get_string_arg(1, &s) ? s : nullptr;
}

int fontsini_read(FILE* file, FontsIniReader* reader) noexcept
{
    ParserContext* cx = pars_new(0, 1, nullptr);
    if (!cx)
        return FONTSINI_NO_PARSER;
    // The parser holds pointers into this array, so it must live until parsing ends.
    ValueCommand values[FONTSINI_KEY_COUNT];
    int r = register_all(reader, values) ? pars_parse_file(file, cx) : PARS_FAIL_MEMORY;
    pars_delete(cx);
    return r;
}
