// The rasteriser's boundary: font records and their list, the current
// font, rendering a code, the glyph transform and its routines, matrix
// helpers, the error reporter, allocation hooks and the local job reset.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "fonts/type1/t1_impl.h"
#include "model/mem.h"
#include "platform/saturate.h"

// ---------------------------------------------------------------- records

T1CurrentFont t1_font;
// Written by pipe_set_transform_fixed and read by the map routines; the slot must match which of
// a, b, c and d are zero, because it alone picks the routine.
T1Transform t1_transform;
PipeOutlineProcs t1_outline_procs;
bool t1_outline_mode;

// Recognised by address, not by text: t1_free_program skips encoding entries that point here, so
// an own encoding table must use this very object for its undefined codes and not a copy of the
// string.
const char t1_notdef[] = ".notdef";

// StandardEncoding as this library knows it: codes 0-31, 127-160 and
// 209-220 hold accented and other Latin glyphs, so that those names reach
// a code map without re-encoding.
const char* const t1_standard_encoding[256] = {
    /*   0 */ "Aacute", "Acircumflex", "Adieresis", "Agrave", "Aring", "Atilde", "Ccedilla", "Eacute",
    /*   8 */ "Ecircumflex", "Edieresis", "Egrave", "Eth", "Iacute", "Icircumflex", "Idieresis", "Igrave",
    /*  16 */ "Ntilde", "Oacute", "Ocircumflex", "Odieresis", "Ograve", "Otilde", "Scaron", "Thorn",
    /*  24 */ "Uacute", "Ucircumflex", "Udieresis", "Ugrave", "Yacute", "Ydieresis", "Zcaron", "aacute",
    /*  32 */ "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",
    /*  40 */ "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    /*  48 */ "zero", "one", "two", "three", "four", "five", "six", "seven",
    /*  56 */ "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    /*  64 */ "at", "A", "B", "C", "D", "E", "F", "G",
    /*  72 */ "H", "I", "J", "K", "L", "M", "N", "O",
    /*  80 */ "P", "Q", "R", "S", "T", "U", "V", "W",
    /*  88 */ "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    /*  96 */ "quoteleft", "a", "b", "c", "d", "e", "f", "g",
    /* 104 */ "h", "i", "j", "k", "l", "m", "n", "o",
    /* 112 */ "p", "q", "r", "s", "t", "u", "v", "w",
    /* 120 */ "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "acircumflex",
    /* 128 */ "adieresis", "agrave", "aring", "atilde", "brokenbar", "ccedilla", "copyright", "divide",
    /* 136 */ "eacute", "ecircumflex", "edieresis", "egrave", "eth", "iacute", "icircumflex", "idieresis",
    /* 144 */ "igrave", "logicalnot", "minus", "mu", "multiply", "ntilde", "oacute", "ocircumflex",
    /* 152 */ "odieresis", "ograve", "onehalf", "onequarter", "onesuperior", "otilde", "plusminus", "registered",
    /* 160 */ "scaron", "exclamdown", "cent", "sterling", "fraction", "yen", "florin", "section",
    /* 168 */ "currency", "quotesingle", "quotedblleft", "guillemotleft", "guilsinglleft", "guilsinglright", "fi", "fl",
    /* 176 */ t1_notdef, "endash", "dagger", "daggerdbl", "periodcentered", t1_notdef, "paragraph", "bullet",
    /* 184 */ "quotesinglbase", "quotedblbase", "quotedblright", "guillemotright", "ellipsis", "perthousand", t1_notdef, "questiondown",
    /* 192 */ t1_notdef, "grave", "acute", "circumflex", "tilde", "macron", "breve", "dotaccent",
    /* 200 */ "dieresis", t1_notdef, "ring", "cedilla", t1_notdef, "hungarumlaut", "ogonek", "caron",
    /* 208 */ "emdash", "thorn", "threequarters", "threesuperior", "trademark", "twosuperior", "uacute", "ucircumflex",
    /* 216 */ "udieresis", "ugrave", "yacute", "ydieresis", "zcaron", t1_notdef, t1_notdef, t1_notdef,
    /* 224 */ t1_notdef, "AE", t1_notdef, "ordfeminine", t1_notdef, t1_notdef, t1_notdef, t1_notdef,
    /* 232 */ "Lslash", "Oslash", "OE", "ordmasculine", t1_notdef, t1_notdef, t1_notdef, t1_notdef,
    /* 240 */ t1_notdef, "ae", t1_notdef, t1_notdef, t1_notdef, "dotlessi", t1_notdef, t1_notdef,
    /* 248 */ "lslash", "oslash", "oe", "germandbls", t1_notdef, t1_notdef, t1_notdef, t1_notdef,
};

namespace {

// The transform entry limit: 30.0 times 32768, beyond which device units
// of large font coordinates no longer fit 16.16 arithmetic.
constexpr int32_t kTransformLimit = 983040;
// Entries below 8/32768 are noise from the matrix product; zero keeps the
// axis hintable.
constexpr int32_t kTransformNoise = 8;

// Head of the list of loaded fonts, newest first. The list owns its records; pipe_open_font adds
// to it, and pipe_close_font and pipe_free_all_fonts take records off it.
PipeFont* font_list;
// Stays set from the first type1_error until t1_take_error_flag reads it, so several errors in
// between look like one.
bool error_flag;

// The runtime heap through the model's allocator, which the text model
// installs as well: one allocator serves the library for the whole job.
void* runtime_alloc(size_t size)
{
    // CorvidMalloc takes an unsigned, so a larger size would be cut down and yield a block shorter
    // than asked for; such a request gets null instead.
    return size <= UINT_MAX ? CorvidMalloc(static_cast<unsigned>(size)) : nullptr;
}

void runtime_free(void* block)
{
    CorvidFree(block);
}

T1AllocHook alloc_hook = runtime_alloc;
T1FreeHook free_hook = runtime_free;

// The values a font program starts from before parsing overwrites them. BlueScale is held times
// 32768, so 1294 stands for about 0.0395, and the FontMatrix maps 1000 font units to one unit. All
// other fields start at zero.
PipeFontValues default_values()
{
    PipeFontValues v{};
    v.BlueShift = 7;
    v.BlueScale = 1294;
    v.BlueFuzz = 1;
    v.FontMatrix[0] = 0.001f;
    v.FontMatrix[3] = 0.001f;
    return v;
}

// Frees a record's own memory; it must already be off the list.
void free_record(PipeFont* font)
{
    t1_free(font->file_name);
    t1_free_program(&font->program);
    t1_free(font);
}

// Walks the addresses of the links rather than the records, so removing the head needs no special
// case. Returns false, changing nothing, when the record is not on the list.
bool unlink_record(PipeFont* font)
{
    for (PipeFont** p = &font_list; *p; p = &(*p)->next) {
        if (*p == font) {
            *p = font->next;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- transform routines

// The general mapping, each product rounded by itself.
inline int32_t general(int32_t e0, int32_t v0, int32_t e1, int32_t v1)
{
    // The sum is taken in 64 bits and then clamped, so two large products of the same sign
    // saturate instead of wrapping.
    return platform_clamp_i32(static_cast<int64_t>(t1_scale(v0, e0)) + t1_scale(v1, e1));
}

// Piecewise-linear lookup of a control table; with fewer than two control
// points the axis maps linearly through `scale`.
int32_t lookup(const T1ControlTable& table, int32_t v, int32_t scale)
{
    int n = table.count;
    if (n < 2)
        return t1_scale(v, scale);
    // Finds the segment whose upper end is the first control point at or above v; f must therefore
    // ascend. The search starts at 1 and stops at n - 1, so a value below the first point or
    // beyond the last one is extended along the first or last segment.
    int i = 1;
    while (i < n - 1 && table.f[i] < v)
        i++;
    // A value on a control point takes its target directly, without going through the slope and
    // its rounding.
    if (table.f[i] == v)
        return table.t[i];
    // Slopes carry 11 fraction bits, and adding 1024 rounds to nearest. With f = 0, t = 0 and s =
    // 4096 (a slope of 2), v = 10 gives (40960 + 1024) >> 11 = 20.
    return platform_clamp_i32(table.t[i - 1] +
                              (((static_cast<int64_t>(v) - table.f[i - 1]) * table.s[i - 1] + 1024) >> 11));
}

// Used when all four entries count, and also for slots 0 and 4, where both outputs depend on the
// same input axis. It never consults the control tables.
void map_general(int32_t x, int32_t y, int32_t* ox, int32_t* oy)
{
    const T1Transform& m = t1_transform;
    *ox = general(m.a, x, m.c, y);
    *oy = general(m.b, x, m.d, y);
}

// Slot 1: x' from font y, y' from font x (a quarter turn).
void map_slot1(int32_t x, int32_t y, int32_t* ox, int32_t* oy)
{
    *ox = lookup(t1_ytable, y, t1_transform.c);
    *oy = lookup(t1_xtable, x, t1_transform.b);
}

// With a = 0, x' depends on font y alone and can use the y table; y' mixes both axes, so no single
// table fits it.
void map_slot2(int32_t x, int32_t y, int32_t* ox, int32_t* oy)
{
    const T1Transform& m = t1_transform;
    *ox = lookup(t1_ytable, y, m.c);
    *oy = general(m.b, x, m.d, y);
}

// The upright case: each output depends on its own font axis only, so both go through the control
// tables.
void map_slot3(int32_t x, int32_t y, int32_t* ox, int32_t* oy)
{
    *ox = lookup(t1_xtable, x, t1_transform.a);
    *oy = lookup(t1_ytable, y, t1_transform.d);
}

// With c = 0 only x' depends on a single font axis, so the x table serves x' while y' takes the
// general mapping.
void map_slot5(int32_t x, int32_t y, int32_t* ox, int32_t* oy)
{
    const T1Transform& m = t1_transform;
    *ox = lookup(t1_xtable, x, m.a);
    *oy = general(m.b, x, m.d, y);
}

// With b = 0 only y' depends on a single font axis, as in a slanted but unrotated font; x' takes
// the general mapping.
void map_slot6(int32_t x, int32_t y, int32_t* ox, int32_t* oy)
{
    const T1Transform& m = t1_transform;
    *ox = general(m.a, x, m.c, y);
    *oy = lookup(t1_ytable, y, m.d);
}

// With d = 0, y' comes from font x alone and so uses the x table, scaled by b; x' takes the
// general mapping.
void map_slot7(int32_t x, int32_t y, int32_t* ox, int32_t* oy)
{
    const T1Transform& m = t1_transform;
    *ox = general(m.a, x, m.c, y);
    *oy = lookup(t1_xtable, x, m.b);
}

using MapRoutine = void (*)(int32_t, int32_t, int32_t*, int32_t*);
// Indexed by the transform slot.
constexpr MapRoutine kRoutines[] = {
    map_general,  // 0: a = 0, b = 0
    map_slot1,    // 1: a = 0, b != 0, d = 0
    map_slot2,    // 2: a = 0, b != 0, d != 0
    map_slot3,    // 3: a != 0, c = 0, b = 0
    map_general,  // 4: a != 0, c = 0, b != 0, d = 0
    map_slot5,    // 5: a != 0, c = 0, b != 0, d != 0
    map_slot6,    // 6: a != 0, c != 0, b = 0
    map_slot7,    // 7: a != 0, c != 0, b != 0, d = 0
    map_general,  // 8: all four non-zero
};
// The largest slot is 6 + 2 = 8, so the table needs nine entries; t1_map_point indexes it without
// a range check.
static_assert(std::size(kRoutines) == 9);

}  // namespace

// ---------------------------------------------------------------- services

void t1_message(int fd, const char* format, ...)
{
    char buffer[1024];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    // vsnprintf returns the length the full text would have had, so a message over 1023 characters
    // is cut to what the buffer really holds.
    size_t len = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
    // The text bypasses stdio, so what stdout still buffers has to go out first or the two would
    // appear in the wrong order.
    if (fd == 1)
        std::fflush(stdout);
    const char* p = buffer;
    // write may take only part of the text, so the rest is sent again from where it stopped; on an
    // error the remainder is dropped.
    while (len > 0) {
        ssize_t w = ::write(fd, p, len);
        if (w <= 0)
            return;
        p += w;
        len -= static_cast<size_t>(w);
    }
}

// Reporting does not stop anything: control returns to the caller, and the failure is remembered
// only in the flag, which code 14 sets as well.
int type1_error(int code)
{
    if (code != 14)
        t1_message(2, "type1: Error number %d occurred!\n", code);
    error_flag = true;
    return 0;
}

// The caller owns the copy and releases it with t1_free. Null means the allocation failed; text
// itself must not be null.
char* t1_copy_text(const char* text)
{
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(t1_alloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// Reading also clears the flag, so only the first caller after an error sees it.
bool t1_take_error_flag()
{
    bool was = error_flag;
    error_flag = false;
    return was;
}

// Returns to the caller rather than aborting. It prints two lines, its own and the one from
// type1_error, and leaves the error flag set.
void t1_assert_failed(const char* text)
{
    t1_message(2, "assertion failed: %s\n", text);
    type1_error(32);
}

// Each null hook falls back to the runtime one separately. Blocks carry no note of their origin:
// t1_free uses whichever hook is installed at that moment, so the hooks must be able to release
// what is still allocated.
void t1_set_allocator(T1AllocHook alloc, void*, void*, T1FreeHook release)
{
    alloc_hook = alloc ? alloc : runtime_alloc;
    free_hook = release ? release : runtime_free;
}

void* t1_alloc(size_t size)
{
    return alloc_hook(size);
}

// Null is filtered out here, so a release hook is never called with it.
void t1_free(void* block)
{
    if (block)
        free_hook(block);
}

// Releases everything the program owns and then zeroes it, so a second call on the same struct
// does nothing. Other copies of the struct share the same tables and are left dangling; callers
// must clear those or make sure that none are in use.
void t1_free_program(PipeFontProgram* program)
{
    if (program->pipe_charstrings) {
        for (int i = 0; i < program->charstring_count; i++) {
            t1_free(program->pipe_charstrings[i].name);
            t1_free(program->pipe_charstrings[i].data);
        }
        t1_free(program->pipe_charstrings);
    }
    if (program->pipe_subrs) {
        for (int i = 0; i < program->pipe_nsubs; i++)
            t1_free(program->pipe_subrs[i].data);
        t1_free(program->pipe_subrs);
    }
    // The built-in table is static and shared, so it is told apart by its address and never freed.
    // In an own table each name is a separate block except the shared ".notdef".
    if (program->encoding && program->encoding != t1_standard_encoding) {
        for (int i = 0; i < 256; i++)
            if (program->encoding[i] != t1_notdef)
                t1_free(const_cast<char*>(program->encoding[i]));
        t1_free(const_cast<const char**>(program->encoding));
    }
    *program = PipeFontProgram{};
}

// With the code map null, pipe_render_char reports each code as undefined until a font is made
// current. The current program and its ownership flag are not touched here.
void t1_local_reset()
{
    std::memset(t1_font.own_map, 0, sizeof t1_font.own_map);
    t1_font.bold = false;
    t1_font.code_map = nullptr;
    alloc_hook = runtime_alloc;
    free_hook = runtime_free;
}

void pipe_reset_library()
{
    // Runs before the fonts are freed, so that no current code map is left pointing into their
    // charstrings.
    t1_local_reset();
    t1_scan_reset();
    t1_bitmap_reset();
    pipe_forget_fonts();
    t1_decode_reset();
    t1_path_reset();
    t1_file_cache_reset();
    t1_unpack_reset();
}

// ---------------------------------------------------------------- fonts

PipeFont* pipe_open_font(const char* path, const char* const* encoding)
{
    // Fonts are matched by the exact path text, so two spellings of one file become two records.
    for (PipeFont* f = font_list; f; f = f->next) {
        if (std::strcmp(f->file_name, path) == 0) {
            f->reference_count++;
            return f;
        }
    }
    t1_file_cache_limit(0);
    int is_standard = 0;
    if (!t1_open_font_file(path, &is_standard, t1_font.force_bold, encoding))
        return nullptr;
    auto* font = static_cast<PipeFont*>(t1_alloc(sizeof(PipeFont)));
    // The name is only copied once the record exists, so a null name covers the failure of either
    // allocation.
    char* name = font ? t1_copy_text(path) : nullptr;
    if (!name) {
        // Nothing else holds the tables just read.
        t1_free(font);
        if (t1_font.owns_program)
            t1_free_program(&t1_font.program);
        t1_font.owns_program = false;
        return nullptr;
    }
    std::memset(font, 0, sizeof *font);
    font->reference_count = 1;
    font->file_name = name;
    // A shallow copy: the record takes over the charstrings, Subrs and encoding, and clearing
    // owns_program below stops the current-font state from freeing them as well.
    font->program = t1_font.program;
    font->values = t1_font.values;
    // The map's pointers lead into the charstring array, not into t1_font, so they stay valid in
    // the record after another font is loaded.
    std::memcpy(font->code_map, t1_font.code_map, sizeof font->code_map);
    t1_font.owns_program = false;
    font->next = font_list;
    font_list = font;
    return font;
}

int pipe_close_font(PipeFont* font)
{
    if (!font)
        return 0;
    // A font opened twice goes from 2 to 1 on the first close and stays loaded; only the second
    // close reaches the code below.
    if (--font->reference_count > 0)
        return 0;
    // A record that is not on the list is left alone and not freed, since the list does not own
    // it.
    if (!unlink_record(font))
        return -1;
    // The current-font state may still point at these tables.
    if (t1_font.program.pipe_charstrings == font->program.pipe_charstrings && !t1_font.owns_program) {
        // Pointing the map at the emptied own_map makes later renders report undefined codes
        // instead of reading freed charstrings.
        t1_font.program = PipeFontProgram{};
        t1_font.code_map = t1_font.own_map;
        std::memset(t1_font.own_map, 0, sizeof t1_font.own_map);
    }
    free_record(font);
    return 0;
}

int pipe_use_font(PipeFont* font)
{
    // A program owned by the current state has no record to free it, so it must be released before
    // its pointers are overwritten. If the font shares those tables they are kept.
    if (t1_font.owns_program && t1_font.program.pipe_charstrings != font->program.pipe_charstrings) {
        t1_free_program(&t1_font.program);
        t1_font.owns_program = false;
    }
    t1_font.program = font->program;
    t1_font.values = font->values;
    // The map is used in place, not copied, so the record must outlive its time as current font,
    // and changes to its code_map take effect at once.
    t1_font.code_map = font->code_map;
    return 0;
}

int pipe_reencode_font(PipeFont* font, const char* const* encoding)
{
    // The new map is built in own_map from the current program, not from the record's; if another
    // font were current, the record would receive pointers into that font's charstrings.
    pipe_build_code_map(encoding);
    std::memcpy(font->code_map, t1_font.own_map, sizeof font->code_map);
    t1_font.code_map = font->code_map;
    return 0;
}

int pipe_font_has_standard_encoding(const PipeFont* font)
{
    // Compares addresses, so an own table with the same names does not count. Re-encoding changes
    // only the code map, so the answer still describes the encoding of the font program.
    return font && font->program.encoding == t1_standard_encoding ? 1 : 0;
}

// Reference counts are ignored: each PipeFont pointer still held elsewhere is dangling afterwards.
void pipe_free_all_fonts()
{
    // A program the state does not own may belong to one of the records about to go, so it is
    // dropped first; an owned one has its own blocks and survives.
    if (!t1_font.owns_program) {
        t1_font.program = PipeFontProgram{};
        t1_font.code_map = nullptr;
    }
    while (font_list) {
        PipeFont* f = font_list;
        // The head moves on before the record is freed, because next lies in the freed memory.
        font_list = f->next;
        free_record(f);
    }
}

void pipe_forget_fonts()
{
    // Records of the previous job hold heap blocks: forgetting them without
    // freeing would grow the process by every font of every job.
    pipe_free_all_fonts();
}

int pipe_load_font(const char* path, int* is_standard, int bold, const char* const* encoding)
{
    // The bold argument alone decides for this load; an earlier pipe_set_force_bold request ends
    // here.
    t1_font.force_bold = false;
    t1_font.bold = bold != 0;
    // The previous owned program goes before the new file is even opened, so a failed load does
    // not bring it back.
    if (t1_font.owns_program)
        t1_free_program(&t1_font.program);
    // Values a program leaves out must not leak over from the last font.
    t1_font.program = PipeFontProgram{};
    // The Type 1 default for the number of leading random bytes in a charstring, which holds
    // unless the font gives its own lenIV.
    t1_font.program.lenIV = 4;
    t1_font.values = default_values();
    t1_font.owns_program = false;
    t1_scan_begin_load();
    if (!t1_scan_open(path))
        return 0;
    if (t1_fill_buffer() == 0) {
        t1_scan_close();
        return 0;
    }
    t1_parse_font_dict();
    t1_scan_close();
    // From here the state is responsible for the parsed tables, until pipe_open_font hands them to
    // a record or the next load frees them.
    t1_font.owns_program = true;
    // Without charstrings nothing could be rendered, so whatever was parsed is freed and the load
    // fails with a message giving the cause.
    if (t1_scan_saw_binary_eexec() || t1_font.program.charstring_count == 0) {
        if (t1_scan_saw_binary_eexec())
            t1_message(2, "type1: %s: the eexec section is binary; only hexadecimal sections are read\n", path);
        else
            t1_message(2, "type1: %s: no CharStrings in the font program\n", path);
        t1_free_program(&t1_font.program);
        t1_font.owns_program = false;
        return 0;
    }
    if (is_standard)
        *is_standard = t1_font.program.encoding == t1_standard_encoding;
    pipe_build_code_map(encoding);
    return 1;
}

void pipe_map_codes(PipeCharString* map[256], const char* const* names, const PipeFontProgram& p)
{
    // Each code takes the first glyph of its name. A font holds hundreds of
    // glyphs, so the names go into an open-addressed table of glyph indices
    // (at most half full) rather than being searched for each code.
    int count = p.pipe_charstrings ? std::max(p.charstring_count, 0) : 0;
    // The size stays a power of two so that a mask can replace the modulo. For 300 glyphs it
    // doubles from 16 up to 1024, the first power of two not below 600.
    size_t size = 16;
    while (size < 2 * size_t(count))
        size *= 2;
    std::vector<int32_t> slots(size, -1);
    // Returns the slot that already holds the name, or the empty slot where it would go. At least
    // half of the slots stay empty, so the probing always ends.
    auto slot_of = [&](const char* name) {
        size_t at = std::hash<std::string_view>{}(name) & (size - 1);
        while (slots[at] >= 0 && std::strcmp(p.pipe_charstrings[slots[at]].name, name) != 0)
            at = (at + 1) & (size - 1);
        return at;
    };
    for (int i = 0; i < count; i++) {
        const char* name = p.pipe_charstrings[i].name;
        if (!name)
            continue;
        size_t at = slot_of(name);
        // A later glyph with the same name finds the slot taken and is ignored, so the first
        // definition wins.
        if (slots[at] < 0)
            slots[at] = i;
    }
    for (int code = 0; code < 256; code++) {
        const char* name = names ? names[code] : nullptr;
        int32_t i = name ? slots[slot_of(name)] : -1;
        // The map borrows pointers into the program's array and is valid only as long as that
        // array lives.
        map[code] = i >= 0 ? &p.pipe_charstrings[i] : nullptr;
    }
}

void pipe_build_code_map(const char* const* encoding)
{
    // Switching to own_map first leaves the map inside a font record unchanged, even when that
    // font was current.
    t1_font.code_map = t1_font.own_map;
    pipe_map_codes(t1_font.own_map, encoding ? encoding : t1_font.program.encoding, t1_font.program);
}

void pipe_get_font_matrix(float out[6])
{
    std::memcpy(out, t1_font.values.FontMatrix, 6 * sizeof(float));
}

void pipe_get_font_bbox(int out[4])
{
    for (int i = 0; i < 4; i++)
        out[i] = t1_font.values.FontBBox[i];
}

// ---------------------------------------------------------------- rendering

void pipe_set_outline_procs(void (*moveto)(double, double), void (*lineto)(double, double),
                            void (*curveto)(double, double, double, double, double, double),
                            void (*closepath)())
{
    t1_outline_procs = {moveto, lineto, curveto, closepath};
}

void pipe_set_outline_mode(int on)
{
    t1_outline_mode = on != 0;
}

void pipe_set_force_bold(int on)
{
    t1_font.force_bold = on != 0;
}

int pipe_get_force_bold()
{
    return t1_font.force_bold ? 1 : 0;
}

int pipe_render_char(int code, PipeGlyphMetrics* metrics, int want_bitmap)
{
    if (code < 0 || code > 255) {
        t1_message(1, "pipeline: invalid character (%d)\n", code);
        return 0;
    }
    // The map may be null after a job reset, and an entry may exist without charstring bytes; both
    // count as an undefined character.
    const PipeCharString* entry = t1_font.code_map ? t1_font.code_map[code] : nullptr;
    if (!entry || !entry->data) {
        t1_message(1, "pipeline: undefined character (%d)\n", code);
        return 0;
    }
    // Stands in when the caller wants no metrics, so that pipe_type1_char is always handed a place
    // to write them.
    PipeGlyphMetrics scratch{};
    if (!pipe_type1_char(entry, want_bitmap, metrics ? metrics : &scratch)) {
        t1_message(1, "pipeline: pipe_type1_char error, character (%d)\n", code);
        return 0;
    }
    return 1;
}

void pipe_get_glyph_bitmap(PipeGlyphBitmap* out)
{
    *out = t1_bitmap;
}

int pipe_free_glyph_bitmap()
{
    t1_bitmap_free();
    return 0;
}

// ---------------------------------------------------------------- transforms

void pipe_to_fixed_matrix(float m[4])
{
    for (int i = 0; i < 4; i++)
        m[i] *= 32768.0f;
}

int pipe_set_transform(const float m[4])
{
    int32_t e[4];
    for (int i = 0; i < 4; i++) {
        // Out-of-range values must fail the limit check, not wrap.
        e[i] = m[i] == m[i] ? platform_saturate_i32(m[i]) : INT32_MAX;
    }
    // The float matrix is ordered a, b, c, d but the fixed call takes a, c, b, d, so the middle
    // two change places. NaN was turned into INT32_MAX above and is refused by the limit check
    // there.
    return pipe_set_transform_fixed(e[0], e[2], e[1], e[3]);
}

int pipe_set_transform_fixed(int32_t a, int32_t c, int32_t b, int32_t d)
{
    int32_t e[4] = {a, c, b, d};
    // All entries are tested before anything is stored, so a refused matrix leaves the previous
    // transform in force. The limit itself is refused too: 983039 passes and 983040 does not.
    for (int32_t v : e)
        if (v >= kTransformLimit || v <= -kTransformLimit)
            return 0;
    if (a == 0 && b == 0 && c == 0 && d == 0)
        type1_error(11);
    // An entry of 7 becomes 0 while 8 is kept. This must come before the slot is worked out, or
    // rounding noise in b or c would select a general mapping for an upright font.
    for (int32_t& v : e)
        if (v < kTransformNoise && v > -kTransformNoise)
            v = 0;
    T1Transform& m = t1_transform;
    m.a = e[0];
    m.c = e[1];
    m.b = e[2];
    m.d = e[3];
    // Numbers the pattern of zero entries for kRoutines. An upright matrix (b = c = 0) gives 3 + 0
    // = 3, a quarter turn (a = d = 0) gives 0 + 1 = 1, and four non-zero entries give 6 + 2 = 8.
    m.slot = (m.a ? (m.c ? 6 : 3) : 0) + (m.b ? (m.d ? 2 : 1) : 0);
    t1_prepare_transform();
    return 1;
}

void t1_map_point(int32_t x, int32_t y, int32_t* ox, int32_t* oy)
{
    kRoutines[t1_transform.slot](x, y, ox, oy);
}

int pipe_scale_matrix(double s, float m[6])
{
    const float scale[6] = {static_cast<float>(s), 0, 0, static_cast<float>(s), 0, 0};
    // The scale is applied before m, so it multiplies the four linear entries and leaves the
    // translation alone: scaling [0.001 0 0 0.001 5 5] by 12 gives [0.012 0 0 0.012 5 5].
    pipe_matrix_concat(scale, m, m);
    return 0;
}

// The result applies a first and then b, so the order of the arguments matters.
int pipe_matrix_concat(const float a[6], const float b[6], float out[6])
{
    // All inputs are read into locals before the first store, so out may be the same array as a or
    // b; pipe_scale_matrix relies on this. Working in double rounds each result only once.
    double a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5];
    double b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3], b4 = b[4], b5 = b[5];
    out[0] = static_cast<float>(a0 * b0 + a1 * b2);
    out[1] = static_cast<float>(a0 * b1 + a1 * b3);
    out[2] = static_cast<float>(a2 * b0 + a3 * b2);
    out[3] = static_cast<float>(a2 * b1 + a3 * b3);
    out[4] = static_cast<float>(a4 * b0 + a5 * b2 + b4);
    out[5] = static_cast<float>(a4 * b1 + a5 * b3 + b5);
    return 0;
}
