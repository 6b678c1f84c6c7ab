// The vector font list: reading the families of the font list, the font and
// glyph hashes, and the lookups the vector device makes for every text run.
#include "fonts/vecfont.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/font.h"
#include "fonts/afm/afm_glyphsets.h"
#include "interp/diag.h"
#include "interp/glob.h"
#include "interp/memory.h"

// Turns a font list file into an in-memory list of families and answers, for the current font,
// which family, style and kind it belongs to. While vec_create_font_list reads, keyword callbacks
// gather values in module state and new_vec_font turns them into one linked family; the finished
// chain then passes to the list and is hashed. Lookups first rewrite the name by the list's scheme
// rules, then use the hashes, or walk the plain data when no hash exists. Results and work buffers
// are module-wide, so each vec_find_font call overwrites the answer of the one before.
const char* const vec_formula_fonts[] = {
    "CMBX10", "CMEX10", "CMMI10", "CMR10", "CMSY10", "CMTI10", "CMTT10",
    "MSAM10", "MSBM10", "PSOeqmbsmth", "PSOgrkdutchbs", nullptr,
};

namespace {

// ---------------------------------------------------------------- records

constexpr int kStandardTag = 0;
constexpr int kDingbatsTag = 1;
// Font tags run from 2 to 5, or 18 to 21 with the file bit, so they never equal the glyph tags 0
// and 1. The low four bits must stay free for kFontTag + style, because vec_font_key masks with 15
// to recover it.
constexpr int kFontTag = 2;      // + style: a family under its font name
constexpr int kFileTagBit = 16;  // with it: under its file name
constexpr int kMaxUnknown = 100;
// Keys from FONTSINI_USER_FONT upward have no slot in values, and vec_font_keyword refuses them.
constexpr int kValueCount = FONTSINI_USER_FONT;

// A static glyph table: the names' storage and the rows pointing into it.
struct GlyphTable {
    std::vector<std::string> names;
    std::vector<GlyphCode> rows;

    void add(std::string_view name, int code)
    {
        names.emplace_back(name);
        // The name stays null for now: when names grows its strings can move, and a short string
        // keeps its characters inside the object, so a pointer taken here could dangle.
        rows.push_back({nullptr, code});
    }
    // Points the rows at their names once the vector no longer moves.
    void finish()
    {
        for (size_t i = 0; i < names.size(); i++)
            rows[i].name = names[i].c_str();
        // The null name ends the table for walkers such as glyph_code. It is added once, after the
        // last add, and glyph_hash subtracts it from its row count.
        rows.push_back({nullptr, 0});
    }
};

// ---------------------------------------------------------------- module state

// Values given since the last DefineFont closed (empty: not given).
std::string values[kValueCount];
// Families under construction belong to this pointer until vec_create_font_list hands them to the
// list. It is null again after a build, whether that succeeded or failed.
VecFontHolder* holder = nullptr;
// Holds the last name rewritten by the scheme rules. Both lookup functions overwrite it, so its
// content must not be relied on across a lookup.
std::string scheme_buffer;
// Backs match.family_name, which therefore stays valid only until the next vec_find_font call.
std::string match_family;
VecFontMatch match;
char* vec_unknown_fonts[kMaxUnknown];
int unknown_count = 0;

// ---------------------------------------------------------------- static tables

// The Standard table: ".notdef" at the space, the Latin glyph set of the
// metrics, and "degree" beside "ring" (both 176).
void add_standard(std::string_view name, unsigned code, void* user)
{
    auto* t = static_cast<GlyphTable*>(user);
    if (name == "ring")
        t->add("degree", static_cast<int>(code));
    t->add(name, static_cast<int>(code));
}

// The Dingbats table: the dingbats glyph set's glyphs at their codes in the
// font's built-in encoding (the set's codes 147-160 hold unencoded glyphs).
void add_dingbat(std::string_view name, unsigned code, void* user)
{
    // Codes 127 to 160 are dropped, while 126 and 161 are still kept.
    if (code <= 126 || code >= 161)
        static_cast<GlyphTable*>(user)->add(name, static_cast<int>(code));
}

const GlyphTable& standard_table()
{
    static const GlyphTable t = [] {
        GlyphTable g;
        g.add(".notdef", 32);
        afm_for_each_glyph(0, add_standard, &g);
        g.finish();
        // Returning g by move or elision hands over the vector's storage, so the row pointers set
        // by finish stay good. A copy of the table would still point into the original's strings.
        return g;
    }();
    return t;
}

const GlyphTable& dingbats_table()
{
    static const GlyphTable t = [] {
        GlyphTable g;
        afm_for_each_glyph(2, add_dingbat, &g);
        g.finish();
        return g;
    }();
    return t;
}

// ---------------------------------------------------------------- helpers

void note(const char* text) { sable_warning("%s", text); }

// The first hit of `name` along SABLEPATH, then in ".".
bool search_font_file(const char* name, std::string& out)
{
    const char* found = path_search(std::getenv("SABLEPATH"), name);
    if (!found)
        found = path_search(".", name);
    if (!found)
        return false;
    // Written only on a hit, so vec_create_font_list can take a still empty path as the sign that
    // the chosen file was not found.
    out = found;
    return true;
}

const char* family_of(const VecFont* f)
{
    const char* n = f->value[FONTSINI_FAMILY_NAME];
    return n ? n : "";
}

bool equal(const char* a, const std::string& b) { return a && b == a; }

void free_holder(VecFontHolder* h)
{
    if (!h)
        return;
    for (VecFont* f = h->first; f;) {
        VecFont* next = f->next;
        vec_free_font(f);
        f = next;
    }
    sable_free(h);
}

void free_list(VecFontList* list)
{
    if (!list)
        return;
    // The families own the strings that the font hashes use as keys, so the hashes go first and
    // the families after them.
    fontname_free_rules(list->rules);
    open_hash_destroy(list->standard_glyphs);
    open_hash_destroy(list->dingbats_glyphs);
    for (OpenHash* h : list->font_hashes)
        open_hash_destroy(h);
    free_holder(list->fonts);
    sable_free(list);
}

// A failed build: the families read so far, then the list.
VecFontList* fail(VecFontList* list)
{
    // Until the hand-over the families hang on holder and not on the list, so both must be freed.
    // After the hand-over holder is null, so nothing is freed twice.
    free_holder(holder);
    holder = nullptr;
    free_list(list);
    return nullptr;
}

void empty_values()
{
    for (std::string& v : values)
        v.clear();
}

// A hash missing a row would answer -1 for a glyph the table has; without
// the hash the lookups walk the table and stay right.
OpenHash* glyph_hash(const GlyphTable& table, int tag)
{
    int rows = static_cast<int>(table.rows.size()) - 1;
    OpenHash* h = open_hash_create(rows / 2 > 0 ? rows / 2 : 1, vec_glyph_key, vec_glyph_hash,
                                   vec_name_compare, nullptr);
    for (int i = 0; h && i < rows; i++) {
        // One failed insert discards the whole hash, because glyph_code takes a miss in an
        // existing hash as final and does not go on to walk the table.
        if (open_hash_insert(h, const_cast<GlyphCode*>(&table.rows[i]), tag) < 0) {
            open_hash_destroy(h);
            h = nullptr;
        }
    }
    return h;
}

int glyph_code(const OpenHash* hash, const GlyphTable& table, int tag, const char* name)
{
    if (!name || !*name)
        return -1;
    if (hash) {
        auto* row = static_cast<const GlyphCode*>(open_hash_lookup(hash, name, tag));
        return row ? row->code : -1;
    }
    for (const GlyphCode* r = table.rows.data(); r->name; r++)
        if (std::strcmp(r->name, name) == 0)
            return r->code;
    return -1;
}

void lookup(const VecFontList* list, const char* name, VecLookup& out)
{
    // Testing the first hash is enough, since vec_build_font_hashes leaves either all of them or
    // none.
    if (list->font_hashes[0])
        vec_lookup_font_hashed(list, name, out);
    else
        vec_lookup_font_list(list, name, out);
}

bool is_formula(const std::string& name)
{
    for (const char* const* f = vec_formula_fonts; *f; f++)
        if (name == *f)
            return true;
    return false;
}

// The medium font or file name of a family equals `name`.
bool medium_of(const VecFont* f, const std::string& name)
{
    return f && (equal(f->value[FONTSINI_MEDIUM_FONT], name) ||
                 equal(f->value[FONTSINI_MEDIUM_FILE], name));
}

int kind_of_known(const VecFontList* list, const SPStypeface* tf, const std::string& schemed)
{
    const VecFontHolder* h = list ? list->fonts : nullptr;
    // The engine's Symbol and Dingbats code maps are one table; the glyph
    // columns tell the two encodings apart.
    if (tf->codemap == SPS_code_symbol && tf->glyphnames == SPS_glyphs_symbol)
        return VEC_SYMBOL_FONT;
    // A typeface that fails the engine table test can still count as Symbol, when its rewritten
    // name is the medium font or file name of the family new_vec_font recorded as Symbol.
    if (h && medium_of(h->symbol, schemed))
        return VEC_SYMBOL_FONT;
    if (tf->codemap == SPS_code_dingbats && tf->glyphnames == SPS_glyphs_dingbats)
        return VEC_DINGBATS_FONT;
    if (h && medium_of(h->zapf_dingbats, schemed))
        return VEC_DINGBATS_FONT;
    return VEC_TEXT_FONT;
}

// Reports a font the list does not know, once per remembered name.
void report_unknown(const char* name)
{
    for (int i = 0; i < unknown_count; i++)
        if (std::strcmp(vec_unknown_fonts[i], name) == 0)
            return;
    // With 100 names held, or when the copy fails, the name is not remembered. The warning still
    // goes out, but then again at each further use of that font.
    if (unknown_count < kMaxUnknown)
        if (char* copy = vec_dup_string(name))
            vec_unknown_fonts[unknown_count++] = copy;
    sable_warning("Unknown font '%s' used!\n", name);
}

const VecFontMatch* find_font(const VecFontList* list)
{
    SPSfontinstance* instance = SPS_currentfontinstance();
    const SPStypeface* tf = instance ? instance->typeface : nullptr;
    match = {"", VEC_TEXT_FONT, instance, VEC_MEDIUM};
    match_family.clear();
    if (!tf)
        return &match;
    const char* name = tf->fontname ? tf->fontname : "";
    VecLookup found;
    if (list) {
        lookup(list, name, found);
        // The second name is tried only after the first one misses; a miss on both leaves the
        // rewritten second name as the family.
        if (!found.found && tf->secondname && *tf->secondname)
            lookup(list, tf->secondname, found);
        // The lookup of the second name may have replaced scheme_buffer, so the first name is
        // rewritten again before the formula and kind tests read it.
        fontname_apply(list->rules, name, scheme_buffer);
    } else {
        found.family = name;
    }
    match_family = found.family;
    match.family_name = match_family.c_str();
    match.style = found.style;
    // The formula test comes before the lookup result, so a formula font missing from the list is
    // not reported as unknown. Without a list the test is skipped and the font goes to
    // report_unknown.
    if (list && is_formula(scheme_buffer))
        match.kind = VEC_FORMULA_FONT;
    else if (found.found)
        match.kind = kind_of_known(list, tf, scheme_buffer);
    else
        report_unknown(name);
    return &match;
}

}  // namespace

// ---------------------------------------------------------------- hash callbacks

int vec_glyph_hash(const void* key, int tag, int buckets)
{
    // Sums the characters and takes the remainder by the bucket count: "ring" gives 114 + 105 +
    // 110 + 103 = 432, so bucket 32 of 100. The font hashes use this function too.
    const auto* s = static_cast<const char*>(key);
    if (!s || !*s || buckets <= 0)
        return 0;
    int64_t sum = 0;
    size_t n = 0;
    for (; s[n]; n++)
        sum += static_cast<signed char>(s[n]);
    // Dingbats names such as "a12" and "a21" have the same sum, 196. Multiplying by the last
    // character separates them, as 196 * 50 = 9800 and 196 * 49 = 9604.
    if (tag == kDingbatsTag)
        sum *= static_cast<signed char>(s[n - 1]);
    return static_cast<int>(sum % buckets);
}

const void* vec_glyph_key(const void* row, int)
{
    return static_cast<const GlyphCode*>(row)->name;
}

const void* vec_font_key(const void* family, int tag)
{
    // Tag 19 gives (19 & 15) - 2 = style 1 and has the file bit, so the key is the value two
    // places after the medium file name. This needs the font and file keys to alternate, style by
    // style, in FontsIniKey. A glyph tag gives a negative style and so no key.
    int style = (tag & 15) - kFontTag;
    if (style < 0 || style > 3)
        return nullptr;
    int key = (tag & kFileTagBit) ? FONTSINI_MEDIUM_FILE : FONTSINI_MEDIUM_FONT;
    return static_cast<const VecFont*>(family)->value[key + 2 * style];
}

int vec_name_compare(const void* key1, int tag1, const void* key2, int tag2)
{
    // One style's hash holds font names and file names together, so equal text under tags 2 and 18
    // must not match. The -1 only means "different", not an order.
    if (tag1 != tag2 || !key1 || !key2)
        return -1;
    return std::strcmp(static_cast<const char*>(key1), static_cast<const char*>(key2));
}

// ---------------------------------------------------------------- families

char* vec_dup_string(const char* s) noexcept
{
    char* copy = fontname_dup(s);
    if (s && !copy)
        note("vec_dup_string(): Can't allocate memory!\n");
    return copy;
}

void vec_free_font(VecFont* font) noexcept
{
    if (!font)
        return;
    for (char* v : font->value)
        sable_free(v);
    sable_free(font);
}

int vec_font_keyword(FontsIniReader*, FontsIniKey key, int argc) noexcept
{
    const char* s = fontsini_single_string(argc);
    if (!s || key >= kValueCount)
        return -1;
    // The callback is noexcept, so a failed string allocation has to become an error code here or
    // it would end the program.
    try {
        values[key] = s;
    } catch (...) {
        return -1;
    }
    return 0;
}

int new_vec_font(FontsIniReader*) noexcept
{
    // The holder is made with the first family, so a file that defines none leaves list->fonts
    // null.
    if (!holder) {
        holder = static_cast<VecFontHolder*>(sable_malloc(sizeof(VecFontHolder)));
        if (!holder) {
            note("new_vec_font(): Can't allocate memory for vecFontList!\n");
            return -1;
        }
        *holder = {};
    }
    auto* f = static_cast<VecFont*>(sable_malloc(sizeof(VecFont)));
    if (!f) {
        note("new_vec_font(): Can't allocate memory for new vec font!\n");
        return -1;
    }
    *f = {};
    // Appending at the tail keeps the families in file order, which decides the first hit in
    // vec_lookup_font_list. Linking before the values are copied also puts a half-filled family
    // within reach of fail.
    if (holder->last)
        holder->last->next = f;
    else
        holder->first = f;
    holder->last = f;
    // A value given as an empty string counts as not given and leaves the field null.
    for (int k = 0; k < kValueCount; k++)
        if (!values[k].empty())
            f->value[k] = vec_dup_string(values[k].c_str());
    // These two pointers only refer to families that the chain owns, so free_holder must not free
    // them separately. If several families qualify, the last one read is kept.
    const char* medium = f->value[FONTSINI_MEDIUM_FONT];
    if (medium && std::strcmp(medium, "ZapfDingbats") == 0)
        holder->zapf_dingbats = f;
    else if (medium && std::strcmp(medium, "Symbol") == 0)
        holder->symbol = f;
    // Without this, the next family would inherit each value it does not set itself.
    empty_values();
    return 0;
}

// ---------------------------------------------------------------- font hashes

void vec_free_font_hashes(VecFontList* list) noexcept
{
    for (OpenHash*& h : list->font_hashes) {
        open_hash_destroy(h);
        h = nullptr;
    }
}

// Needs list->fonts to be set. Makes one hash per style and enters each family up to twice in it,
// by font name and by file name. On failure all the hashes are dropped and the lookups walk the
// list instead.
int vec_build_font_hashes(VecFontList* list) noexcept
{
    int count = 0;
    for (const VecFont* f = list->fonts ? list->fonts->first : nullptr; f; f = f->next)
        count++;
    for (OpenHash*& h : list->font_hashes) {
        h = open_hash_create(count, vec_font_key, vec_glyph_hash, vec_name_compare, nullptr);
        if (!h) {
            vec_free_font_hashes(list);
            return -1;
        }
    }
    for (VecFont* f = list->fonts->first; f; f = f->next) {
        for (int style = 0; style < 4; style++) {
            for (int tag : {kFontTag + style, kFontTag + style + kFileTagBit}) {
                if (vec_font_key(f, tag) && open_hash_insert(list->font_hashes[style], f, tag) < 0) {
                    vec_free_font_hashes(list);
                    return -1;
                }
            }
        }
    }
    return 0;
}

// ---------------------------------------------------------------- lookups

void vec_lookup_font_hashed(const VecFontList* list, const char* name, VecLookup& out)
{
    fontname_apply(list->rules, name, scheme_buffer);
    out = VecLookup{};
    // Style is the outer loop, so a medium name in a late family is found before an equal name of
    // another style in an early family. Within a style the font name is tried before the file
    // name.
    for (int style = 0; style < 4; style++) {
        for (int tag : {kFontTag + style, kFontTag + style + kFileTagBit}) {
            if (auto* f = static_cast<const VecFont*>(
                    open_hash_lookup(list->font_hashes[style], scheme_buffer.c_str(), tag))) {
                // The family name can be empty when the file gave none, so callers must test found
                // and not the name.
                out.family = family_of(f);
                out.style = style;
                out.found = true;
                return;
            }
        }
    }
    out.family = scheme_buffer;
}

void vec_lookup_font_list(const VecFontList* list, const char* name, VecLookup& out)
{
    fontname_apply(list->rules, name, scheme_buffer);
    out = VecLookup{};
    for (const VecFont* f = list->fonts ? list->fonts->first : nullptr; f; f = f->next) {
        // Relies on the eight font and file keys being consecutive in FontsIniKey; fontsini_style
        // then turns the matching key into its style.
        for (int k = FONTSINI_MEDIUM_FONT; k <= FONTSINI_BOLDITALIC_FILE; k++) {
            if (equal(f->value[k], scheme_buffer)) {
                out.family = family_of(f);
                out.style = fontsini_style(static_cast<FontsIniKey>(k));
                out.found = true;
                return;
            }
        }
    }
    out.family = scheme_buffer;
}

// ---------------------------------------------------------------- entry points

const GlyphCode* vec_standard_glyphs() noexcept { return standard_table().rows.data(); }
const GlyphCode* vec_dingbats_glyphs() noexcept { return dingbats_table().rows.data(); }

int vec_standard_glyph_code(const VecFontList* list, const char* name) noexcept
{
    return glyph_code(list ? list->standard_glyphs : nullptr, standard_table(), kStandardTag, name);
}

int vec_dingbats_glyph_code(const VecFontList* list, const char* name) noexcept
{
    return glyph_code(list ? list->dingbats_glyphs : nullptr, dingbats_table(), kDingbatsTag, name);
}

const VecFontMatch* vec_find_font(const VecFontList* list) noexcept
{
    try {
        return find_font(list);
    } catch (...) {
        // The family name is set back to a literal here, so the answer does not depend on the
        // buffer whose assignment may have failed.
        match = {"", VEC_TEXT_FONT, SPS_currentfontinstance(), VEC_MEDIUM};
        return &match;
    }
}

void vec_forget_unknown_fonts() noexcept
{
    for (int i = 0; i < unknown_count; i++)
        sable_free(vec_unknown_fonts[i]);
    // Resetting the count is what retires the freed pointers, as report_unknown reads only below
    // it. Fonts already reported can then be reported again.
    unknown_count = 0;
}

int vec_free_font_list(VecFontList* list) noexcept
{
    vec_forget_unknown_fonts();
    free_list(list);
    return 0;
}

VecFontList* vec_create_font_list() noexcept
{
    auto* list = static_cast<VecFontList*>(sable_malloc(sizeof(VecFontList)));
    if (!list)
        return nullptr;
    *list = {};
    try {
        const char* scheme = std::getenv("VECFONTNAMESCHEMEFILE");
        const char* scheme_path = path_search(std::getenv("SABLEPATH"),
                                              scheme && *scheme ? scheme : "FontNameScheme");
        // No result is tested here, so the build goes on whatever the scheme file yields.
        fontname_read_scheme(&list->rules, scheme_path);

        std::string path;
        const char* chosen = std::getenv("SABLEVECFILTERFONTFILE");
        if (chosen && *chosen && !search_font_file(chosen, path))
            sable_warning("Could not find file '%s'!\nWill use default file '%s'.\n", chosen,
                          "Fonts.ini");
        // Reached with an empty path both when no file was chosen and when the chosen one was not
        // found. Only a missing default file ends the build.
        if (path.empty() && !search_font_file("Fonts.ini", path)) {
            sable_warning("Can't find file %s!\n", "Fonts.ini");
            return fail(list);
        }
        FILE* f = std::fopen(path.c_str(), "r");
        if (!f) {
            sable_warning("Can't open file %s!\n", path.c_str());
            return fail(list);
        }
        // A read that stopped inside a family can leave values behind, and they would end up in
        // the first family of this list.
        empty_values();
        holder = nullptr;
        FontsIniReader reader{vec_font_keyword, new_vec_font, 1u << FONTSINI_USER_FONT};
        int r = fontsini_read(f, &reader);
        std::fclose(f);
        // Tested ahead of the general error so that this case gets its own message, with the path.
        if (r == FONTSINI_NO_PARSER) {
            sable_warning("Can't parse file %s!\n", path.c_str());
            return fail(list);
        }
        if (r < 0) {
            note("vec_create_font_list(): Failed to create font list!\n");
            return fail(list);
        }
        list->fonts = holder;
        // Ownership has passed to the list. Were holder kept, a later fail would free the same
        // families twice.
        holder = nullptr;
        // The result is ignored on purpose of the fallback: with no font hashes, lookup walks the
        // families.
        if (list->fonts)
            vec_build_font_hashes(list);
        list->standard_glyphs = glyph_hash(standard_table(), kStandardTag);
        list->dingbats_glyphs = glyph_hash(dingbats_table(), kDingbatsTag);
        return list;
    } catch (...) {
        return fail(list);
    }
}
