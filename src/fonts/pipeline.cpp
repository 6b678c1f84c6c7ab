// The pipeline font device: Type 1 font dictionaries made into rasteriser
// fonts built straight from their values, defined as engine typefaces, and
// the start-up of the font-device modules.
#include "fonts/pipeline.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/frame.h"
#include "graphics_ops/matrixops.h"
#include "graphics_ops/psfont.h"
#include "graphics_ops/showops.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/gc.h"
#include "interp/name.h"
#include "interp/vm.h"
#include "fonts/type1/pipe.h"
#include "platform/saturate.h"

namespace {

// ---------------------------------------------------------------- records

constexpr int kCodes = 256;
// The Type 1 format's limits: two bottom and twelve top values, and ten
// more bottom values; the rasteriser's tables hold twelve of each.
constexpr int kMaxBlueValues = 14;
constexpr int kMaxOtherBlues = 10;

// What one typeface keeps between definition and release. It owns codemap and pipefont, while the
// SableObject fields refer to interpreter data that mark_pipeline_fonts must keep alive. It comes
// from pipe_alloc and is zeroed, not constructed, so new fields must make sense as zero bytes.
struct PipelineFontPrivate {
    int reference_count;
    double FontBBox[4];
    // Holds the FontMatrix while the rasteriser font is built. pipeline_font_setup later
    // overwrites it with the instance's glyph matrix.
    float transform[6];
    int32_t UniqueID;
    int32_t BlueValues[kMaxBlueValues];
    uint16_t blue_count;
    int32_t OtherBlues[kMaxOtherBlues];
    uint16_t other_count;
    // Negative here, as in BlueShift and BlueFuzz, means that set_values puts in its default.
    double BlueScale;
    int32_t BlueShift, BlueFuzz;
    double StdHW, StdVW;
    // Null when the font uses the interpreter's StandardEncoding, since the engine's shared map
    // then serves and must not be freed with the record.
    int16_t* codemap;
    int32_t lenIV;
    SableObject Encoding, CharStrings, Subrs;
    // The typeface's interpprivate points at this field, so the record must stay at its address
    // while the typeface uses it.
    SableObject font;
    PipeFont* pipefont;
    float path_transform[6];
    PipeInstance instance;
    PipelineFontPrivate* next;  // the live records, for the collector
};

// The 35 standard font names.
const char* const standard_names[] = {
    "AvantGarde-Book", "AvantGarde-Demi", "AvantGarde-BookOblique", "AvantGarde-DemiOblique",
    "Bookman-Light", "Bookman-Demi", "Bookman-LightItalic", "Bookman-DemiItalic",
    "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
    "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Helvetica-Narrow", "Helvetica-Narrow-Bold", "Helvetica-Narrow-Oblique",
    "Helvetica-Narrow-BoldOblique", "NewCenturySchlbk-Roman", "NewCenturySchlbk-Bold",
    "NewCenturySchlbk-Italic", "NewCenturySchlbk-BoldItalic", "Palatino-Roman",
    "Palatino-Bold", "Palatino-Italic", "Palatino-BoldItalic", "Symbol", "Times-Roman",
    "Times-Bold", "Times-Italic", "Times-BoldItalic", "ZapfChancery-MediumItalic",
    "ZapfDingbats",
};

// New records go in at the head, so the list runs from newest to oldest. base_font_name relies on
// that order.
PipelineFontPrivate* live_records = nullptr;
bool outline_procs_installed = false;  // per job
// Not reset between jobs, unlike the flag above.
int startups = 0;                      // per process
// The rasteriser's current font when this module made it current last.
const PipeFont* current_font = nullptr;
// Current-font state that points at no tables, for when ours go.
PipeFont no_font{};

// ---------------------------------------------------------------- helpers

SableObject* get(const SableObject& dict, const char* key) { return sable_dict_get_cstr(&dict, key); }

// These three tests accept null, so the result of get can be passed straight in for a key that may
// be absent.
bool is_int(const SableObject* o) { return o && sable_is(*o, SABLE_T_INTEGER); }
bool is_number(const SableObject* o) { return o && sable_is_number(*o); }
bool is_array(const SableObject* o) { return o && sable_is(*o, SABLE_T_ARRAY); }

PipelineFontPrivate* record_of(const SPStypeface* t)
{
    return static_cast<PipelineFontPrivate*>(t->makerprivate);
}

// Compares by the stored length of the name, so its text is not assumed to end in a zero byte.
bool same_name(const SableObject& o, const char* text)
{
    if (!sable_is(o, SABLE_T_NAME))
        return false;
    size_t n = size_t(name_length(o.value.name));
    return std::strlen(text) == n && std::memcmp(name_text(o.value.name), text, n) == 0;
}

// The module switches fonts through this function so that current_font stays in step with the
// rasteriser. free_pipefont depends on that.
void use_font(PipeFont* f)
{
    pipe_use_font(f);
    current_font = f;
}

// Also takes a font that was only partly built: build_pipefont zeroes it first, so tables not yet
// made are null and their loops do not run.
void free_pipefont(PipeFont* f)
{
    if (!f)
        return;
    // The rasteriser must be moved to the empty font before the tables go, or it would keep
    // pointers into freed memory.
    if (current_font == f) {
        use_font(&no_font);
    }
    if (f->program.encoding) {
        for (int i = 0; i < kCodes; i++)
            pipe_free(const_cast<char*>(f->program.encoding[i]));
        pipe_free(const_cast<const char**>(f->program.encoding));
    }
    for (int i = 0; f->program.pipe_charstrings && i < f->program.charstring_count; i++) {
        pipe_free(f->program.pipe_charstrings[i].name);
        pipe_free(f->program.pipe_charstrings[i].data);
    }
    pipe_free(f->program.pipe_charstrings);
    // copy_subrs allocates one zeroed entry even when there are no Subrs, so the loop covers at
    // least that one.
    int subrs = f->program.pipe_nsubs > 0 ? f->program.pipe_nsubs : 1;
    for (int i = 0; f->program.pipe_subrs && i < subrs; i++)
        pipe_free(f->program.pipe_subrs[i].data);
    pipe_free(f->program.pipe_subrs);
    pipe_free(f);
}

// Does nothing when the record is not in the list.
void unlink_record(PipelineFontPrivate* r)
{
    for (PipelineFontPrivate** p = &live_records; *p; p = &(*p)->next)
        if (*p == r) {
            *p = r->next;
            return;
        }
}

void free_record(PipelineFontPrivate* r)
{
    // Unhooked first, so that neither the collector nor base_font_name can reach a record that is
    // being taken apart.
    unlink_record(r);
    pipe_free(r->codemap);
    free_pipefont(r->pipefont);
    pipe_free(r);
}

// Frees the record unless the definition completes.
struct RecordGuard {
    // Set to null once the typeface owns the record, which turns the destructor into a no-op. For
    // refuse() to release the record, sable_error has to leave by unwinding the stack.
    PipelineFontPrivate* r;
    ~RecordGuard()
    {
        if (r)
            free_record(r);
    }
};

[[noreturn]] void refuse() { sable_error(SABLE_INVALIDFONT); }

// ---------------------------------------------------------------- the code map

// A column's names to their first rows. Every definition with its own
// Encoding asks for each of 256 codes in five columns of some 200 rows:
// looked up, not searched.
using ColumnRows = std::unordered_map<std::string_view, int>;

// emplace keeps the first row of a repeated name, which is the row a search from the top would
// find. The keys are views into the rows' own text, so the rows must outlive the index.
ColumnRows index_rows(const SPSglyphname* rows)
{
    ColumnRows index;
    for (int k = 0; rows[k].name; k++)
        index.emplace(rows[k].name, k);
    return index;
}

// The four indexes are built together on the first call and kept. A column is recognised by its
// address, and any other table gives null, which sends column_index to its linear search.
const ColumnRows* column_rows(const SPSglyphname* rows)
{
    static const struct {
        const SPSglyphname* rows;
        ColumnRows index;
    } columns[] = {
        {SPS_glyphs_standard, index_rows(SPS_glyphs_standard)},
        {SPS_glyphs_symbol, index_rows(SPS_glyphs_symbol)},
        {SPS_glyphs_dingbats, index_rows(SPS_glyphs_dingbats)},
        {SPS_glyphs_coded, index_rows(SPS_glyphs_coded)},
    };
    for (const auto& c : columns)
        if (c.rows == rows)
            return &c.index;
    return nullptr;
}

// The row of the glyph name in the column, or -1 when the element is not a name or the column
// lacks it.
int column_index(const SPSglyphname* rows, const SableObject& e)
{
    if (!sable_is(e, SABLE_T_NAME))
        return -1;
    if (const ColumnRows* index = column_rows(rows)) {
        auto at = index->find(std::string_view(name_text(e.value.name), size_t(name_length(e.value.name))));
        return at == index->end() ? -1 : at->second;
    }
    for (int k = 0; rows[k].name; k++)
        if (same_name(e, rows[k].name))
            return k;
    return -1;
}

// Codes are one byte, so elements past 256 are ignored. A shorter Encoding is allowed, and callers
// treat the codes beyond its end as having no glyph.
int element_count(const SableObject& enc) { return enc.length < kCodes ? enc.length : kCodes; }

int column_hits(const SPSglyphname* rows, const SableObject& enc)
{
    int hits = 0;
    for (int i = 0; i < element_count(enc); i++)
        hits += column_index(rows, enc.value.a[i]) >= 0;
    return hits;
}

// The column the font's name suggests.
const SPSglyphname* column_by_name(const std::string& name)
{
    // The first match wins, so a name holding both "Symbo" and "PS" counts as a symbol font.
    if (name.find("ZapfDin") != std::string::npos)
        return SPS_glyphs_dingbats;
    if (name.find("Symbo") != std::string::npos)
        return SPS_glyphs_symbol;
    if (name.find("PS") != std::string::npos)
        return SPS_glyphs_coded;
    return SPS_glyphs_standard;
}

// The column that names most of the Encoding's glyphs, the one the name
// suggests on a tie: font names alone mislead (URW's NimbusMonoPS is no
// coded font, its D050000L is a dingbats font).
const SPSglyphname* choose_column(const std::string& name, const SableObject& enc)
{
    const SPSglyphname* chosen = column_by_name(name);
    // The suggested column sets the mark to beat. If it names 200 glyphs, another column with 200
    // does not replace it but one with 201 does, and later columns must then beat 201.
    int best = column_hits(chosen, enc);
    for (const SPSglyphname* c : {SPS_glyphs_standard, SPS_glyphs_symbol, SPS_glyphs_dingbats,
                                  SPS_glyphs_coded}) {
        int hits = column_hits(c, enc);
        if (hits > best)
            best = hits, chosen = c;
    }
    return chosen;
}

// Maps each code to its row in the chosen column. Codes without a row get negative numbers of
// their own, and a single such code also clears the caller's unique ID to -1. The caller owns the
// map, which the record frees later.
int16_t* build_codemap(const std::string& name, const SableObject& enc, int32_t* uniqueid)
{
    auto* map = static_cast<int16_t*>(pipe_alloc(kCodes * sizeof(int16_t)));
    if (!map)
        sable_error(SABLE_VMERROR);
    const SPSglyphname* rows = choose_column(name, enc);
    int missing = 0;
    for (int i = 0; i < kCodes; i++) {
        int index = i < element_count(enc) ? column_index(rows, enc.value.a[i]) : -1;
        if (index < 0) {
            // Counts downwards so that no two missing codes share a value: the first gets -1, the
            // second -2. The lowest possible value, -256, fits in the 16-bit entry.
            index = --missing;
            *uniqueid = -1;
        }
        map[i] = static_cast<int16_t>(index);
    }
    return map;
}

// ---------------------------------------------------------------- Private values

int32_t truncated(double v) { return platform_saturate_i32(v); }

// Reads up to `limit` numbers of a Private array; values past the limit
// are dropped.
uint16_t read_blues(const SableObject& priv, const char* key, int32_t* out, int limit)
{
    // Elements that are not numbers are left out and the later ones move up: [-15 0 (x) 700] is
    // read as three values, with 700 at index 2. The parity of the index decides the direction of
    // the fuzz in set_zones.
    const SableObject* a = get(priv, key);
    if (!is_array(a))
        return 0;
    int n = 0;
    for (int i = 0; i < a->length && n < limit; i++)
        if (sable_is_number(a->value.a[i]))
            out[n++] = truncated(sable_real_value(a->value.a[i]));
    return static_cast<uint16_t>(n);
}

// StdHW and StdVW are arrays of which just the first element is used. A missing or empty array, or
// a first element that is not a number, gives 0.
double first_number(const SableObject& priv, const char* key)
{
    const SableObject* a = get(priv, key);
    if (is_array(a) && a->length > 0 && sable_is_number(a->value.a[0]))
        return sable_real_value(a->value.a[0]);
    return 0.0;
}

void read_private(PipelineFontPrivate* r, const SableObject& priv)
{
    const SableObject* v = get(priv, "lenIV");
    // 4 is the Type 1 default for the number of leading bytes to discard in a decrypted
    // charstring.
    r->lenIV = is_int(v) ? v->value.i : 4;
    const SableObject* subrs = get(priv, "Subrs");
    // Absent Subrs are kept as null: the rasteriser font gets an empty table.
    r->Subrs = is_array(subrs) ? *subrs : sable_null();
    r->blue_count = read_blues(priv, "BlueValues", r->BlueValues, kMaxBlueValues);
    r->other_count = read_blues(priv, "OtherBlues", r->OtherBlues, kMaxOtherBlues);
    v = get(priv, "BlueScale");
    // -1 marks an absent value. A negative value in the dictionary is treated the same way by
    // set_values.
    r->BlueScale = is_number(v) ? sable_real_value(*v) : -1.0;
    v = get(priv, "BlueShift");
    r->BlueShift = is_number(v) ? truncated(sable_real_value(*v)) : -1;
    v = get(priv, "BlueFuzz");
    r->BlueFuzz = is_number(v) ? truncated(sable_real_value(*v)) : -1;
    r->StdHW = first_number(priv, "StdHW");
    r->StdVW = first_number(priv, "StdVW");
}

// ---------------------------------------------------------------- the rasteriser font

bool copy_encoding(PipeFont* f, const SableObject& enc)
{
    // The table is attached to the font only when all 256 names are copied. On failure the names
    // made so far are freed here, and program.encoding stays null.
    auto** names = static_cast<char**>(pipe_alloc(kCodes * sizeof(char*)));
    if (!names)
        return false;
    std::memset(names, 0, kCodes * sizeof(char*));
    for (int i = 0; i < kCodes; i++) {
        const SableObject* e = i < element_count(enc) ? &enc.value.a[i] : nullptr;
        if (e && sable_is(*e, SABLE_T_NAME))
            names[i] = pipe_copy_text(name_text(e->value.name), size_t(name_length(e->value.name)));
        else
            names[i] = pipe_copy_text(".notdef", 7);
        if (!names[i]) {
            for (int k = 0; k < i; k++)
                pipe_free(names[k]);
            pipe_free(names);
            return false;
        }
    }
    f->program.encoding = names;
    return true;
}

// Allocates at least one byte, so an empty string still gives a non-null pointer and null can mean
// only that memory ran out.
unsigned char* copy_bytes(const SableObject& s)
{
    auto* data = static_cast<unsigned char*>(pipe_alloc(s.length > 0 ? s.length : 1));
    if (data && s.length > 0)
        std::memcpy(data, s.value.s, s.length);
    return data;
}

bool copy_charstrings(PipeFont* f, const SableObject& cs)
{
    // A first pass counts the usable entries so that the table can be allocated at once. Its test
    // must match the one in the filling loop, or that loop could run past the end.
    int max = sable_dict_maxlength(cs), count = 0;
    // Entries lie in pairs, the key at 2 * i and the value at 2 * i + 1, over the dictionary's
    // full capacity and not just its used length.
    const SableObject* e = sable_dict_entries(cs);
    for (int i = 0; i < max; i++)
        count += sable_is(e[2 * i], SABLE_T_NAME) && sable_is(e[2 * i + 1], SABLE_T_STRING);
    auto* table = static_cast<PipeCharString*>(pipe_alloc(size_t(count > 0 ? count : 1) * sizeof(PipeCharString)));
    if (!table)
        return false;
    std::memset(table, 0, size_t(count > 0 ? count : 1) * sizeof(PipeCharString));
    f->program.pipe_charstrings = table;
    f->program.charstring_count = 0;
    for (int i = 0; i < max; i++) {
        const SableObject& key = e[2 * i];
        const SableObject& value = e[2 * i + 1];
        if (!sable_is(key, SABLE_T_NAME) || !sable_is(value, SABLE_T_STRING))
            continue;
        // The count goes up before the copies are made, so free_pipefont also releases an entry of
        // which only one half could be allocated.
        PipeCharString& c = table[f->program.charstring_count++];
        c.name = pipe_copy_text(name_text(key.value.name), size_t(name_length(key.value.name)));
        c.data = copy_bytes(value);
        c.length = value.length;
        if (!c.name || !c.data)
            return false;
    }
    return true;
}

bool copy_subrs(PipeFont* f, const SableObject& subrs)
{
    int n = sable_is(subrs, SABLE_T_ARRAY) ? subrs.length : 0;
    auto* table = static_cast<PipeSubr*>(pipe_alloc(size_t(n > 0 ? n : 1) * sizeof(PipeSubr)));
    if (!table)
        return false;
    std::memset(table, 0, size_t(n > 0 ? n : 1) * sizeof(PipeSubr));
    f->program.pipe_subrs = table;
    // Set before the loop so that free_pipefont visits the whole table after a failure. Entries
    // not yet filled are zero.
    f->program.pipe_nsubs = n;
    for (int i = 0; i < n; i++) {
        const SableObject& s = subrs.value.a[i];
        // An element that is not a string keeps its empty slot, because charstrings call Subrs by
        // index and dropping one would renumber the rest.
        if (!sable_is(s, SABLE_T_STRING))
            continue;
        table[i].data = copy_bytes(s);
        table[i].length = s.length;
        if (!table[i].data)
            return false;
    }
    return true;
}

// Sorts the alignment values into bottom and top zones and widens each pair by the fuzz. With
// BlueFuzz 1, BlueValues [-15 0 700 715] gives the bottom zone -16 to 1 and the top zone 699 to
// 716.
void set_zones(PipeFontValues& v, const PipelineFontPrivate* r)
{
    // Taken from v and not from the record, so the default is already in place. set_values must
    // therefore fill BlueFuzz before it calls this.
    int f = v.BlueFuzz;
    v.bottom_count = v.top_count = 0;
    for (int i = 0; i < r->blue_count; i++) {
        int32_t value = r->BlueValues[i] + (i % 2 == 0 ? -f : f);
        if (i < 2)
            v.bottom_zones[v.bottom_count++] = value;
        else if (v.top_count < pipe_zone_values)
            v.top_zones[v.top_count++] = value;
    }
    // OtherBlues are bottom zones too and follow the baseline pair: with fuzz 1, [-250 -240] adds
    // -251 and -239.
    for (int i = 0; i < r->other_count && v.bottom_count < pipe_zone_values; i++)
        v.bottom_zones[v.bottom_count++] = r->OtherBlues[i] + (i % 2 == 0 ? -f : f);
}

void set_values(PipeFont* f, const PipelineFontPrivate* r)
{
    PipeFontValues& v = f->values;
    v.BlueShift = r->BlueShift < 0 ? 7 : r->BlueShift;
    // The rasteriser takes BlueScale as a fraction of 32768, so 0.5 becomes 16384.
    v.BlueScale = r->BlueScale < 0 ? 1294 : truncated(r->BlueScale * 32768.0);
    v.BlueFuzz = r->BlueFuzz < 0 ? 1 : r->BlueFuzz;
    v.StdHW = truncated(r->StdHW);
    v.StdVW = truncated(r->StdVW);
    for (int i = 0; i < 6; i++)
        v.FontMatrix[i] = r->transform[i];
    for (int i = 0; i < 4; i++)
        v.FontBBox[i] = truncated(r->FontBBox[i]);
    set_zones(v, r);
}

// The rasteriser font of the record's values, or null when memory runs out.
PipeFont* build_pipefont(const PipelineFontPrivate* r)
{
    auto* f = static_cast<PipeFont*>(pipe_alloc(sizeof(PipeFont)));
    if (!f)
        return nullptr;
    // The cleanup in free_pipefont needs every table pointer to start as null.
    std::memset(f, 0, sizeof *f);
    f->reference_count = 1;
    // Failing to copy the names is not fatal: the font is built without them, its code map stays
    // zero and glyph_name answers ".notdef" for every code.
    bool have_names = copy_encoding(f, r->Encoding);
    if (!copy_charstrings(f, r->CharStrings) || !copy_subrs(f, r->Subrs)) {
        free_pipefont(f);
        return nullptr;
    }
    f->program.lenIV = r->lenIV;
    // Needs the names and the charstrings together, so it runs only after both have been copied.
    if (have_names)
        pipe_map_codes(f->code_map, f->program.encoding, f->program);
    set_values(f, r);
    return f;
}

// ---------------------------------------------------------------- slots

const char* glyph_name(const PipelineFontPrivate* r, int code)
{
    const PipeFont* f = r->pipefont;
    // The mask keeps any code within the 256 names.
    return f && f->program.encoding ? f->program.encoding[code & 0xff] : ".notdef";
}

// Slots 2 and 3 may run without slot 1 (the engine's memo), so each makes
// its own font and transform current.
bool reselect(PipelineFontPrivate* r)
{
    if (!r->pipefont)
        return false;
    use_font(r->pipefont);
    pipe_apply_instance(&r->instance);
    return true;
}

int metrics_marker(double*) { return 0; }

// Records live outside the interpreter's memory, so the collector learns of their objects only
// through this walk. A new SableObject field in the record needs a line here as well.
void mark_pipeline_fonts()
{
    for (PipelineFontPrivate* r = live_records; r; r = r->next) {
        mark_token(&r->Encoding);
        mark_token(&r->CharStrings);
        mark_token(&r->Subrs);
        mark_token(&r->font);
    }
}

// The address of this table also identifies the module's typefaces: pipeline_reselect and
// pipeline_typeface_font compare against it before they touch makerprivate.
const SPSfontprocs pipeline_typeface_procs = {
    .defined = nullptr,
    .prepare = pipeline_font_setup,
    .build = pipeline_build_glyph,
    .outline = pipeline_glyph_path,
    .release = pipeline_font_release,
};

// ---------------------------------------------------------------- definition steps

std::string font_name_of(const SableObject& key, const SableObject& font)
{
    // FontName comes first, then the key if it is a name or a string. Any other key gives an empty
    // name.
    const SableObject* n = get(font, "FontName");
    if (n && sable_is(*n, SABLE_T_NAME))
        return psfont_name_string(*n);
    if (sable_is(key, SABLE_T_NAME))
        return psfont_name_string(key);
    if (sable_is(key, SABLE_T_STRING))
        return std::string(reinterpret_cast<const char*>(key.value.s), key.length);
    return std::string();
}

bool is_standard_name(const std::string& name)
{
    for (const char* s : standard_names)
        if (name == s)
            return true;
    return false;
}

// The FontName (or OrigFontName) of the oldest other live font whose
// CharStrings this dictionary shares: a copy made to re-encode a font
// under a name of its own ("Times-Roman@0") is still that font. Empty
// when there is none.
std::string base_font_name(const PipelineFontPrivate* self, const SableObject& charstrings)
{
    std::string base;
    for (const PipelineFontPrivate* r = live_records; r; r = r->next) {
        // Sharing is decided by the identity of the dictionary's storage. Two CharStrings
        // dictionaries with equal contents but separate storage do not count as one font.
        if (r == self || !sable_is(r->CharStrings, SABLE_T_DICT) ||
            sable_dict_block(r->CharStrings) != sable_dict_block(charstrings))
            continue;
        const SableObject* n = get(r->font, "OrigFontName");
        if (!n || !sable_is(*n, SABLE_T_NAME))
            n = get(r->font, "FontName");
        // Overwritten at each match. As the list runs from newest to oldest, the value left at the
        // end comes from the oldest font that has a name.
        if (n && sable_is(*n, SABLE_T_NAME))
            base = psfont_name_string(*n);
    }
    return base;
}

// A numeric array of exactly n elements.
bool numbers(const SableObject* a, int n)
{
    if (!is_array(a) || a->length != n)
        return false;
    for (int i = 0; i < n; i++)
        if (!sable_is_number(a->value.a[i]))
            return false;
    return true;
}

// True only for the very array in systemdict, compared by storage and length. A copy with the same
// names is not recognised and gets a code map of its own.
bool standard_encoding(const SableObject& enc)
{
    const SableObject* std_enc = sable_dict_get_cstr(&sable_systemdict, "StandardEncoding");
    return std_enc && sable_is(*std_enc, SABLE_T_ARRAY) && std_enc->value.a == enc.value.a &&
           std_enc->length == enc.length;
}

}  // namespace

// ---------------------------------------------------------------- entry points

void pipeline_define_type1_font(const SableObject* key, const SableObject* fontp)
{
    const SableObject& font = *fontp;
    // Done at the first Type 1 definition of a job and not repeated until init_pipeline_font_ops
    // clears the flag.
    if (!outline_procs_installed) {
        pipe_install_outline_procs();
        outline_procs_installed = true;
    }
    auto* r = static_cast<PipelineFontPrivate*>(pipe_alloc(sizeof(PipelineFontPrivate)));
    if (!r)
        sable_error(SABLE_VMERROR);
    // Must come before the record is linked: the collector and free_record both read its fields,
    // some of which are filled much later.
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->reference_count = 1;
    r->next = live_records;
    // Linked ahead of the steps that can raise an error. From here on the guard takes the record
    // out of the list again if the definition fails.
    live_records = r;
    RecordGuard guard{r};

    std::string name = font_name_of(*key, font);
    const SableObject* fontname = get(font, "FontName");
    const SableObject* orig = get(font, "OrigFontName");
    // Records the standard name while FontName still has it, so that a later copy under another
    // name can be traced back. An OrigFontName that is already a name is left alone.
    if (!(orig && sable_is(*orig, SABLE_T_NAME)) && fontname && sable_is(*fontname, SABLE_T_NAME) &&
        is_standard_name(name))
        psfont_put(font, "OrigFontName", *fontname);

    SPSfontdesc d{};
    d.fonttype = SPS_FONTTYPE_1;
    const SableObject* fm = get(font, "FontMatrix");
    if (!numbers(fm, 6))
        refuse();
    sable_array_to_spsmatrix(&d.fontmatrix, fm);
    const SableObject* wm = get(font, "WMode");
    // WMode may be absent, which means 0, but a value that is neither 0 nor 1 refuses the font.
    if (wm && (!is_int(wm) || (wm->value.i != 0 && wm->value.i != 1)))
        refuse();
    d.wmode = wm ? wm->value.i : 0;
    const SableObject* cdev = get(font, "CDevProc");
    bool has_cdevproc = cdev && sable_is_exec(*cdev) &&
                        (sable_is(*cdev, SABLE_T_ARRAY) || sable_is(*cdev, SABLE_T_PACKEDARRAY));
    // The engine's metrics slot carries no typeface; the glyph builder calls
    // pipeline_apply_cdevproc itself when the slot is filled.
    d.metrics = has_cdevproc ? metrics_marker : nullptr;
    const SableObject* uid = get(font, "UniqueID");
    // -1 stands for no unique ID.
    d.uniqueid = is_int(uid) ? uid->value.i : -1;
    const SableObject* pt = get(font, "PaintType");
    d.painttype = is_int(pt) ? pt->value.i : 0;
    const SableObject* sw = get(font, "StrokeWidth");
    d.strokewidth = is_number(sw) ? sable_real_value(*sw) : 0.0;

    const SableObject* enc = get(font, "Encoding");
    if (!is_array(enc))
        refuse();
    if (standard_encoding(*enc)) {
        // r->codemap stays null here, so free_record does not touch the engine's shared table.
        d.codemap = SPS_code_standard;
    } else {
        r->codemap = build_codemap(name, *enc, &d.uniqueid);
        d.codemap = r->codemap;
    }
    const SableObject* cs = get(font, "CharStrings");
    if (!cs || !sable_is(*cs, SABLE_T_DICT))
        refuse();
    const SableObject* bbox = get(font, "FontBBox");
    if (!numbers(bbox, 4))
        refuse();
    for (int i = 0; i < 4; i++)
        r->FontBBox[i] = sable_real_value(bbox->value.a[i]);
    // Has to be filled before build_pipefont, which copies it as the rasteriser font's FontMatrix.
    for (int i = 0; i < 6; i++)
        r->transform[i] = static_cast<float>(sable_real_value(fm->value.a[i]));
    const SableObject* priv = get(font, "Private");
    if (!priv || !sable_is(*priv, SABLE_T_DICT))
        refuse();
    read_private(r, *priv);
    // Copied after the code map is built, because build_codemap may have reset the ID to -1.
    r->UniqueID = d.uniqueid;
    r->Encoding = *enc;
    r->CharStrings = *cs;
    r->font = font;
    // Reads the record only, so every value above must already be stored. A null result does not
    // stop the definition: the typeface is made, and its build and outline slots then answer -1.
    r->pipefont = build_pipefont(r);

    // Borrows the text of the local string, which lasts until this function returns.
    d.fontname = name.c_str();
    d.fontbbox[0] = truncated(r->FontBBox[0]), d.fontbbox[1] = truncated(r->FontBBox[1]);
    d.fontbbox[2] = truncated(r->FontBBox[2]), d.fontbbox[3] = truncated(r->FontBBox[3]);
    d.procs = &pipeline_typeface_procs;
    d.makerprivate = r;
    // The font dictionary, for CDevProc and the font operators.
    d.interpprivate = &r->font;
    // Only a key that is a name gives a lookup name. For other keys, or an empty name, the engine
    // is passed null.
    std::string lookup = sable_is(*key, SABLE_T_NAME) ? psfont_name_string(*key) : std::string();
    SPSfontinstance* inst = SPSdefinefont(lookup.empty() ? nullptr : lookup.c_str(), &d);
    if (!inst)
        refuse();
    guard.r = nullptr;  // the typeface owns it now
    // A font known by a name of its own goes out under its base font's
    // name; the dictionary itself is not touched (it may have no room).
    orig = get(font, "OrigFontName");
    // Read again because the step near the top may have added it. A second name the typeface
    // already has is kept.
    if (!(orig && sable_is(*orig, SABLE_T_NAME)) && !inst->typeface->secondname) {
        std::string base = base_font_name(r, *cs);
        if (!base.empty() && base != name)
            SPS_setsecondname(inst->typeface, base.c_str());
    }
    // Written last, so a font refused earlier on does not receive an FID.
    psfont_put(font, "FID", psfont_fontid_obj(inst->typeface));
}

int pipeline_font_setup(SPStypeface* t, const SPSmatrix* matrix)
{
    PipelineFontPrivate* r = record_of(t);
    // Combines the requested matrix with the typeface's own. The result is kept in the record
    // because the later slots apply it again without a new setup.
    pipe_make_instance(&r->instance, matrix, &t->fontmatrix);
    std::memcpy(r->transform, r->instance.glyph, sizeof r->transform);
    std::memcpy(r->path_transform, r->instance.path, sizeof r->path_transform);
    // The result is dropped on purpose of the flow here: without a rasteriser font this slot still
    // returns 0, and the failure shows when a glyph is requested.
    reselect(r);
    return 0;
}

int pipeline_build_glyph(SPStypeface* t, int code)
{
    PipelineFontPrivate* r = record_of(t);
    if (!reselect(r))
        return -1;
    // Stroked fonts leave before the code map is consulted, so a negative entry does not affect
    // them.
    if (t->painttype != 0)
        return pipe_stroke_glyph(t, &r->instance, code, glyph_name(r, code));
    // build_codemap gives negative entries to codes its column cannot name. They end here with 0
    // and nothing is built.
    if (t->codemap && t->codemap[code & 0xff] < 0)
        return 0;
    return pipe_common_build_glyph(t, code, glyph_name(r, code), 1);
}

int pipeline_glyph_path(SPStypeface* t, int code)
{
    PipelineFontPrivate* r = record_of(t);
    if (!reselect(r))
        return -1;
    // The flag is cleared first, then the glyph is built, and only then is its outline appended.
    // The append works on what the build has just left behind, so the order matters.
    pipe_path_clear_flag();
    if (pipe_common_build_glyph(t, code, glyph_name(r, code), 0) < 0)
        return -1;
    return pipe_append_outline(&r->instance, code);
}

int pipeline_font_release(SPStypeface* t)
{
    PipelineFontPrivate* r = record_of(t);
    // A typeface whose record is already gone is accepted. Otherwise the record is freed only when
    // the last reference is dropped.
    if (!r || --r->reference_count > 0)
        return 0;
    free_record(r);
    // Both pointers led into the freed record, interpprivate to its font field, so both are
    // cleared.
    t->makerprivate = nullptr;
    t->interpprivate = nullptr;
    return 0;
}

int pipeline_apply_cdevproc(SPStypeface* t, double* w0x, double* w0y, double* llx, double* lly,
                            double* urx, double* ury, double* w1x, double* w1y, double* vx,
                            double* vy, const char* glyphname)
{
    // The order of this list is the order in which the procedure's ten metrics are passed and
    // returned.
    double* out[10] = {w0x, w0y, llx, lly, urx, ury, w1x, w1y, vx, vy};
    double m[10];
    // Works on a copy, so the caller's metrics are unchanged when the procedure fails.
    for (int i = 0; i < 10; i++)
        m[i] = *out[i];
    if (font_cdevproc_run(t, m, glyphname) < 0)
        return -1;
    for (int i = 0; i < 10; i++)
        *out[i] = m[i];
    return 0;
}

int pipeline_reselect(SPStypeface* t, const PipeInstance* instance)
{
    // A typeface of another maker has a different kind of makerprivate, so it is left alone and
    // reported as success.
    if (t->procs != &pipeline_typeface_procs)
        return 0;
    PipelineFontPrivate* r = record_of(t);
    if (!r->pipefont)
        return -1;
    use_font(r->pipefont);
    // Applies the caller's instance, not the one stored in the record, which stays as the last
    // setup left it.
    pipe_apply_instance(instance);
    return 0;
}

const PipeFont* pipeline_typeface_font(const SPStypeface* t)
{
    // Null for a typeface of another maker, for one already released and for one whose rasteriser
    // font could not be built.
    return t->procs == &pipeline_typeface_procs && record_of(t) ? record_of(t)->pipefont : nullptr;
}

// ---------------------------------------------------------------- module start-up

namespace {

// Done once per process by whichever init runs first. The engine starts
// after the device modules, so its font path and device are written only
// when it is already running.
void one_time_setup()
{
    // The old value is tested, so only the first call sees 0 and goes on.
    if (startups++ > 0)
        return;
    if (SPS_startcount() > 0)
        SPS_setfontpath("");
    pipeline_select_font_device();
}

void op_setpipelinefontdevice() { pipeline_select_font_device(); }
void op_setquernfontdevice() {}

const SableOperator setpipelinefontdevice_op = {
    .handler = op_setpipelinefontdevice, .unwind = nullptr, .name = "setpipelinefontdevice"};
const SableOperator setquernfontdevice_op = {
    .handler = op_setquernfontdevice, .unwind = nullptr, .name = "setquernfontdevice"};

}  // namespace

// Runs at the start of each job and forgets the state of the one before. The old records are
// dropped from the list without being freed here.
void init_pipeline_font_ops()
{
    outline_procs_installed = false;
    // Records of an earlier job went with its engine.
    live_records = nullptr;
    // A stale address could equal that of a newly allocated font, and free_pipefont would then
    // take the new font for the current one.
    current_font = nullptr;
    sable_add_gc_marker(mark_pipeline_fonts);
    add_op(&setpipelinefontdevice_op);
    one_time_setup();
}

// Needs no reset of its own, and it may run before or after init_pipeline_font_ops because the
// shared setup happens only once.
void init_quern_font_ops()
{
    add_op(&setquernfontdevice_op);
    one_time_setup();
}
