// The vector font list: the families of "Fonts.ini" with the font-name
// scheme, which tell the vector device under which family and style the
// current font is known, whether it is a symbol, dingbats or formula font,
// and which character code a glyph name stands for.
#ifndef SABLEX_FONTS_VECFONT_H
#define SABLEX_FONTS_VECFONT_H

#include <string>

#include "fonts/fontname.h"
#include "fonts/fontsini.h"
#include "fonts/openhash.h"

struct SPSfontinstance;

enum VecFontStyle { VEC_MEDIUM = 0, VEC_BOLD = 1, VEC_ITALIC = 2, VEC_BOLDITALIC = 3 };
enum VecFontKind { VEC_TEXT_FONT = 0, VEC_SYMBOL_FONT = 1, VEC_DINGBATS_FONT = 2, VEC_FORMULA_FONT = 3 };

// One family of the file: the nine values, indexed by FontsIniKey from
// FamilyName to BoldItalicFileName (owned, null when not given), in file
// order.
struct VecFont {
    char* value[FONTSINI_USER_FONT];
    VecFont* next;
};

struct VecFontHolder {
    VecFont* first;
    VecFont* last;
    VecFont* zapf_dingbats;  // the last family whose medium font is "ZapfDingbats"
    VecFont* symbol;         // the last family whose medium font is "Symbol"
};

struct VecFontList {
    FontNameRule* rules;
    VecFontHolder* fonts;  // null when the file defined no family
    OpenHash* standard_glyphs;  // tag 0, or null
    OpenHash* dingbats_glyphs;  // tag 1, or null
    // Families by the font name (tag 2 + style) and the file name (tag 18 +
    // style) of each style; all four or none.
    OpenHash* font_hashes[4];
};

// A row of the two static glyph tables; a table ends with a null name.
struct GlyphCode {
    const char* name;
    int code;
};

// The answer of vec_find_font, overwritten by the next call.
struct VecFontMatch {
    const char* family_name;  // the module's buffer
    int kind;                 // VecFontKind
    SPSfontinstance* instance;
    int style;                // VecFontStyle
};

// Builds the list from the font-name scheme (VECFONTNAMESCHEMEFILE, else
// "FontNameScheme", along SABLEPATH) and the font list (SABLEVECFILTERFONTFILE,
// else "Fonts.ini", along SABLEPATH, then "."). Null on failure, with the
// reason on the process's standard error. Memory comes from the
// interpreter's allocation hooks. Never raises.
VecFontList* vec_create_font_list() noexcept;
// Frees the list with everything it holds (null is accepted) and forgets the
// unknown fonts reported so far, whose names live in the job's memory. 0.
int vec_free_font_list(VecFontList* list) noexcept;
// Empties the table of reported unknown font names.
void vec_forget_unknown_fonts() noexcept;

// Family, style and kind of the current font of the graphics state. A font
// the list does not know is reported once ("Unknown font '%s' used!") and
// gets its own name after the scheme. `list` may be null. Never raises.
const VecFontMatch* vec_find_font(const VecFontList* list) noexcept;

// The character code of a glyph name in the Standard or the Dingbats table,
// or -1 for a null, empty or absent name. `list` may be null.
int vec_standard_glyph_code(const VecFontList* list, const char* name) noexcept;
int vec_dingbats_glyph_code(const VecFontList* list, const char* name) noexcept;

// The static tables (229 and 188 rows and the null row).
const GlyphCode* vec_standard_glyphs() noexcept;
const GlyphCode* vec_dingbats_glyphs() noexcept;
// The formula fonts, ending with null.
extern const char* const vec_formula_fonts[];

// The parts the list is built from.
int new_vec_font(FontsIniReader* reader) noexcept;
int vec_font_keyword(FontsIniReader* reader, FontsIniKey key, int argc) noexcept;
char* vec_dup_string(const char* s) noexcept;
void vec_free_font(VecFont* font) noexcept;
int vec_build_font_hashes(VecFontList* list) noexcept;
void vec_free_font_hashes(VecFontList* list) noexcept;
int vec_glyph_hash(const void* key, int tag, int buckets);
const void* vec_glyph_key(const void* row, int tag);
const void* vec_font_key(const void* family, int tag);
int vec_name_compare(const void* key1, int tag1, const void* key2, int tag2);

// A lookup's answer: the family name (the scheme's result when not found),
// the style and whether the name was found.
struct VecLookup {
    std::string family;
    int style = 0;
    bool found = false;
};
void vec_lookup_font_hashed(const VecFontList* list, const char* name, VecLookup& out);
void vec_lookup_font_list(const VecFontList* list, const char* name, VecLookup& out);

#endif
