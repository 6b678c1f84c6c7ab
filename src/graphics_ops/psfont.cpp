// Font dictionaries and definefont: composite, Type 3 and re-defined device
// fonts made into typefaces, device typefaces presented as dictionaries,
// scalefont, makefont, setfont and the font-device operators.
#include "graphics_ops/psfont.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/device.h"
#include "engine/frame.h"
#include "engine/show.h"
#include "graphics_ops/gops_util.h"
#include "graphics_ops/matrixops.h"
#include "graphics_ops/psgstate.h"
#include "graphics_ops/showops.h"
#include "graphics_ops/type1.h"
#include "interp/diag.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/gc.h"
#include "interp/memory.h"
#include "interp/name.h"
#include "interp/scanner.h"
#include "interp/stream.h"
#include "interp/vm.h"
#include "platform/saturate.h"

// ---------------------------------------------------------------- exported helpers

void psfont_put(const SableObject& dict, const char* key, const SableObject& value)
{
    // The dictionary is a const reference, but it is a handle: the entry goes into the storage it
    // shares with its other holders. A negative result from the put is raised as dictfull, so
    // callers need no check of their own.
    if (sable_dict_put_cstr(&dict, key, &value) < 0)
        sable_error(SABLE_DICTFULL);
}

SableObject psfont_fontid_obj(SPStypeface* typeface)
{
    // The object carries the bare typeface pointer. During a collection fontid_mark follows it,
    // which is how a dictionary holding the FID keeps its typeface marked.
    SableObject o = sable_obj(SABLE_T_FONTID);
    o.value.p = typeface;
    return o;
}

std::string psfont_name_string(const SableObject& n)
{
    // Built from the stored length rather than from a terminator, so a NUL inside the name
    // survives into the string. The caller must have checked that n is a name.
    return std::string(name_text(n.value.name), size_t(name_length(n.value.name)));
}

namespace {

// ---------------------------------------------------------------- records

// A composite nesting deeper than the show engine's font stack cannot be
// shown; the limit also ends a font that reaches itself.
constexpr int kMaxDescendantDepth = 5;

// A simple font maps one-byte codes, hence 256 entries in each code map and in each Encoding that
// definefont_internal accepts.
constexpr int kCodes = 256;
// device_font_to_dict stores at most 11 keys, so this leaves two entries spare. Raise it when
// adding more keys there than that.
constexpr int kFontDictSize = 13;
constexpr int kFontPathMax = 255;

// The mapping block of a re-defined device font: one allocation, linked
// into the job's list, freed at job end.
struct MappingBlock {
    // The typeface made by definefont_internal points into this block for its code map, its
    // private word and possibly its glyph table, so the block must stay allocated as long as that
    // typeface is in use.
    MappingBlock* next;
    SPSglyphname pairs[kCodes + 1];  // the last one ends the table
    int16_t codemap[kCodes];
    // The font dictionary object lives here so that interpprivate can point at it;
    // mark_typeface_dicts marks it through the block list.
    SableObject font;
    // Declared with one byte but allocated longer: new_mapping_block adds the total text size to
    // sizeof(MappingBlock).
    char names[1];  // the glyph-name texts, NUL-terminated, back to back
};

// Head of the list. psfont_init hands its address to the job cleanup, so blocks linked later are
// freed as well.
MappingBlock* mapping_blocks = nullptr;

// ---------------------------------------------------------------- helpers

SableObject* get(const SableObject& dict, const char* key) { return sable_dict_get_cstr(&dict, key); }

// Accepts a null pointer, so the result of get() can be passed straight in and an absent key
// counts as a wrong type.
bool is_int(const SableObject* o) { return o && sable_is(*o, SABLE_T_INTEGER); }

bool is_dict(const SableObject* o) { return o && sable_is(*o, SABLE_T_DICT); }

// A font matrix: an array of exactly six numbers.
bool is_font_matrix(const SableObject* o)
{
    // The length is tested before the loop, which reads six elements unconditionally.
    if (!o || !sable_is(*o, SABLE_T_ARRAY) || o->length != 6)
        return false;
    for (int i = 0; i < 6; i++)
        if (!sable_is_number(o->value.a[i]))
            return false;
    return true;
}

// What a Type 1 font program must have made before definefont: anything
// less would fail later, inside show, with the wrong error.
void check_type1_font(const SableObject& font)
{
    if (!is_font_matrix(get(font, "FontMatrix")) || !is_dict(get(font, "Private")) ||
        !is_dict(get(font, "CharStrings")))
        sable_error(SABLE_INVALIDFONT);
}

SPStypeface* fontid_of(const SableObject& font)
{
    // The FID is present once a font has been through definefont or came from the device. A
    // composite font's descendants therefore have to be defined before the composite itself, or
    // this raises invalidfont.
    const SableObject* fid = get(font, "FID");
    if (!fid || !sable_is(*fid, SABLE_T_FONTID) || !fid->value.p)
        sable_error(SABLE_INVALIDFONT);
    return static_cast<SPStypeface*>(fid->value.p);
}

void read_matrix(SPSmatrix* out, const SableObject& font)
{
    // Tests just for an array; its length and elements are left to the conversion.
    const SableObject* fm = get(font, "FontMatrix");
    if (!fm || !sable_is(*fm, SABLE_T_ARRAY))
        sable_error(SABLE_INVALIDFONT);
    sable_array_to_spsmatrix(out, fm);
}

int painttype_of(const SableObject& font)
{
    // A missing or non-integer PaintType counts as 0 instead of raising an error, and
    // strokewidth_of treats StrokeWidth in the same lenient way.
    const SableObject* p = get(font, "PaintType");
    return is_int(p) ? p->value.i : 0;
}

double strokewidth_of(const SableObject& font)
{
    const SableObject* s = get(font, "StrokeWidth");
    return s && sable_is_number(*s) ? sable_real_value(*s) : 0.0;
}

int wmode_of(const SableObject& font)
{
    // Absent or non-integer means writing mode 0, but an integer other than 0 or 1 is refused,
    // since the value goes into the font description unchanged.
    const SableObject* w = get(font, "WMode");
    if (!is_int(w))
        return 0;
    if (w->value.i != 0 && w->value.i != 1)
        sable_error(SABLE_INVALIDFONT);
    return w->value.i;
}

// A heap copy of the font object for a typeface's private word.
SableObject* private_copy(const SableObject& font)
{
    // The copy sits in malloc memory, outside what the collector finds by itself.
    // mark_typeface_dicts must therefore visit it, or the font's dictionary could be collected
    // while the typeface still uses it.
    auto* copy = static_cast<SableObject*>(sable_malloc(sizeof(SableObject)));
    if (!copy)
        sable_error(SABLE_VMERROR);
    *copy = font;
    return copy;
}

// Owns what a definition allocated until the engine takes it: at most the
// four buffers of a composite font.
struct Allocations {
    // Four slots match the largest user, definefont_composite: the SubsVector table, the
    // descendant array, the code map and the private copy. add() has no bounds check, so a fifth
    // buffer needs a larger array.
    void* blocks[4] = {};
    int count = 0;
    void* add(void* p)
    {
        // Turning null into VMerror here lets callers pass an allocation result in directly and
        // use the return value untested.
        if (!p)
            sable_error(SABLE_VMERROR);
        blocks[count++] = p;
        return p;
    }
    // Called once define() has succeeded. From then on the typeface holds the buffers, and freeing
    // them in the destructor as well would release them twice.
    void release() { count = 0; }
    ~Allocations()
    {
        for (int i = 0; i < count; i++)
            sable_free(blocks[i]);
    }
};

SPStypeface* define(const SPSfontdesc& desc)
{
    // The engine answers with a font instance, but only its typeface matters here: the FID stands
    // for the typeface, and scaled instances are looked up separately. A null answer becomes
    // invalidfont.
    SPSfontinstance* inst = SPSdefinefont(nullptr, &desc);
    if (!inst)
        sable_error(SABLE_INVALIDFONT);
    return inst->typeface;
}

int stub_zero_prepare(SPStypeface*, const SPSmatrix*) { return 0; }
int stub_zero_code(SPStypeface*, int) { return 0; }

// The address of this table also serves as a type tag: definefont_internal and mark_typeface_dicts
// compare procs with it. Building and outlining share one callback, because a Type 3 glyph is
// described by a procedure in either case.
const SPSfontprocs type3_procs = {
    .defined = nullptr,
    .prepare = stub_zero_prepare,
    .build = font_buildchar_cb,
    .outline = font_buildchar_cb,
    .release = type3_free_font,
};

// A composite font has no glyphs of its own, so the glyph procedures do nothing; the descendants
// supply the shapes. Like type3_procs, the table doubles as a type tag.
const SPSfontprocs composite_procs = {
    .defined = nullptr,
    .prepare = stub_zero_prepare,
    .build = stub_zero_code,
    .outline = stub_zero_code,
    .release = composite_font_free,
};

bool is_composite(const SableObject& e)
{
    // An element that is not a dictionary yields false rather than an error; fdep_instances is
    // where such elements are refused.
    const SableObject* ft = sable_is(e, SABLE_T_DICT) ? get(e, "FontType") : nullptr;
    return is_int(ft) && ft->value.i == SPS_FONTTYPE_COMPOSITE;
}

// A Type 0 descendant in place of the element: its copy with the matrix
// applied, and the parent's engine instance for it.
SableObject scaled_descendant(SPStypeface* parent, int i, const SableObject& e,
                              const SPSmatrix& matrix)
{
    // The work is done on a copy because the same descendant dictionary may be used by other
    // fonts, whose matrix must not change.
    SableObject child = gops_new_dict(sable_dict_maxlength(e));
    sable_copy_dictionary(&e, &child);
    SPSmatrix m;
    sable_array_to_spsmatrix(&m, get(e, "FontMatrix"));
    // The parent's matrix is applied after the child's own. With a child matrix scaling by 0.5 and
    // a parent matrix scaling by 12, the copy gets a scale of 6.
    SPS_matrix_postconcat(&m, &matrix);
    psfont_put(child, "FontMatrix", sable_new_matrix_array(&m));
    // The typeface's descendant array was sized when the font was defined, while FDepVector is
    // read from the dictionary now; the bound keeps a longer vector from writing past that array.
    if (i < parent->descendantcount) {
        SPSfontinstance* inst = SPS_findfontinstance(fontid_of(e), &m, painttype_of(e), strokewidth_of(e));
        if (!inst)
            sable_error(SABLE_VMERROR);
        parent->descendants[i] = inst;
    }
    return child;
}

void setup_descendants(const SableObject& font, const SPSmatrix& matrix, int depth)
{
    const SableObject* fdep = get(font, "FDepVector");
    if (!fdep || !sable_is(*fdep, SABLE_T_ARRAY))
        return;
    // Fonts whose descendants are all simple need no rewriting, so they keep their FDepVector
    // untouched.
    bool any = false;
    for (int i = 0; i < fdep->length; i++)
        any = any || is_composite(fdep->value.a[i]);
    if (!any)
        return;
    // Tested after the search for composite elements, so a font at depth 5 is still accepted when
    // its own descendants are simple. With the outermost font at depth 0, the error comes when a
    // font at depth 5 has a composite descendant.
    if (depth >= kMaxDescendantDepth)
        sable_error(SABLE_INVALIDFONT);
    SPStypeface* parent = fontid_of(font);
    // The vector is replaced by a copy before elements are changed. A scaled font starts out
    // sharing the array of the font it was copied from, and writing in place would alter that font
    // too.
    SableObject copy = gops_new_array(fdep->length);
    std::memcpy(copy.value.a, fdep->value.a, sizeof(SableObject) * fdep->length);
    psfont_put(font, "FDepVector", copy);
    for (int i = 0; i < copy.length; i++) {
        if (!is_composite(copy.value.a[i]))
            continue;
        copy.value.a[i] = scaled_descendant(parent, i, copy.value.a[i], matrix);
        // The recursion works on the fresh child, which still carries the FID of the original
        // element, so the next level finds its parent typeface through the same key.
        setup_descendants(copy.value.a[i], matrix, depth + 1);
    }
}

// ---------------------------------------------------------------- FontType 0

// One engine instance per FDepVector element.
SPSfontinstance** fdep_instances(const SableObject& fdep, Allocations& owned)
{
    // The extra slot keeps the request above zero bytes for an empty FDepVector, as add() would
    // treat a null result as running out of memory.
    auto** out = static_cast<SPSfontinstance**>(
        owned.add(sable_malloc(unsigned(sizeof(SPSfontinstance*) * (fdep.length + 1u)))));
    for (int i = 0; i < fdep.length; i++) {
        const SableObject& e = fdep.value.a[i];
        if (!sable_is(e, SABLE_T_DICT))
            sable_error(SABLE_INVALIDFONT);
        SPStypeface* t = fontid_of(e);
        SPSmatrix m;
        read_matrix(&m, e);
        // The instance combines the typeface with the matrix, paint type and stroke width of this
        // dictionary, so two descendants sharing an FID but scaled differently are looked up with
        // different matrices.
        out[i] = SPS_findfontinstance(t, &m, painttype_of(e), strokewidth_of(e));
        if (!out[i])
            sable_error(SABLE_VMERROR);
    }
    return out;
}

// The range table of FMapType 6: the code width, the running sums of the
// range sizes, then a sentinel.
int32_t* subsvector_table(const SableObject& subs, Allocations& owned)
{
    // The first byte gives the code width less one, so 0 means one-byte and 1 means two-byte range
    // sizes; larger values are refused.
    if (!sable_is(subs, SABLE_T_STRING) || subs.length < 1 || subs.value.s[0] > 1)
        sable_error(SABLE_INVALIDFONT);
    int width = subs.value.s[0] + 1;
    // Integer division drops an odd trailing byte when the sizes are two bytes wide.
    int n = (subs.length - 1) / width;
    // n + 2 entries: the width at the front, n sums and the sentinel. The bytes 00 40 40 give
    // width 1 and n = 2, hence the table 0, 64, 128, 0x7fffffff.
    auto* table = static_cast<int32_t*>(owned.add(sable_malloc(unsigned(sizeof(int32_t) * (n + 2)))));
    table[0] = subs.value.s[0];
    int32_t sum = 0;
    for (int i = 0; i < n; i++) {
        const unsigned char* p = subs.value.s + 1 + i * width;
        // Two-byte sizes are stored high byte first: 01 00 adds 256.
        sum += width == 1 ? p[0] : (p[0] << 8 | p[1]);
        table[i + 1] = sum;
    }
    // The largest int32_t ends the table, so a search for the first sum above a code stops here
    // even for codes beyond the last range.
    table[n + 1] = 0x7fffffff;
    return table;
}

int16_t* composite_encoding(const SableObject& enc, int count, Allocations& owned)
{
    auto* map = static_cast<int16_t*>(owned.add(sable_malloc(unsigned(sizeof(int16_t) * kCodes))));
    // Codes past the end of a short Encoding select descendant 0. Entries beyond the 256th are
    // ignored by the loop below.
    std::memset(map, 0, sizeof(int16_t) * kCodes);
    for (int i = 0; i < enc.length && i < kCodes; i++) {
        const SableObject& e = enc.value.a[i];
        if (!sable_is(e, SABLE_T_INTEGER))
            sable_error(SABLE_TYPECHECK);
        // Each entry indexes the descendant array, so it must lie in 0..count-1. With three
        // descendants, 2 is accepted and 3 raises invalidfont; with none, every integer fails.
        if (e.value.i < 0 || e.value.i >= count)
            sable_error(SABLE_INVALIDFONT);
        map[i] = static_cast<int16_t>(e.value.i);
    }
    return map;
}

// The font name of a composite font: a string is interned as a name.
const char* composite_name(const SableObject& font, std::string& text)
{
    // The returned pointer refers to the caller's string, which must stay alive and unchanged
    // until define() has run. A FontName of another type, or none, gives a null name.
    const SableObject* n = get(font, "FontName");
    if (n && sable_is(*n, SABLE_T_STRING)) {
        SableObject name = sable_name_obj(name_intern_n(reinterpret_cast<const char*>(n->value.s), n->length));
        text = psfont_name_string(name);
        return text.c_str();
    }
    if (n && sable_is(*n, SABLE_T_NAME)) {
        text = psfont_name_string(*n);
        return text.c_str();
    }
    return nullptr;
}

void read_bbox(int32_t out[4], const SableObject& font, bool required)
{
    const SableObject* b = get(font, "FontBBox");
    // An optional FontBBox that is absent or not an array becomes four zeros. An array still goes
    // through the conversion, so bad contents are not hidden.
    if (!required && (!b || !sable_is(*b, SABLE_T_ARRAY))) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    int box[4];
    get_bbox_ints(box, b);
    for (int i = 0; i < 4; i++)
        out[i] = box[i];
}

void definefont_composite(const SableObject& font)
{
    // Zero-initialised, so fields that are not set below, such as subsvector for the other mapping
    // types, reach the engine as null or 0.
    SPSfontdesc d{};
    d.fonttype = SPS_FONTTYPE_COMPOSITE;
    read_matrix(&d.fontmatrix, font);
    const SableObject* fmap = get(font, "FMapType");
    if (!is_int(fmap) || fmap->value.i < 0 || fmap->value.i > 8)
        sable_error(SABLE_INVALIDFONT);
    d.fmaptype = fmap->value.i;
    // Declared before the first buffer is made: an error raised by a later check then has an owner
    // for what is already allocated.
    Allocations owned;
    if (d.fmaptype == 6) {
        const SableObject* subs = get(font, "SubsVector");
        if (!subs)
            sable_error(SABLE_INVALIDFONT);
        d.subsvector = subsvector_table(*subs, owned);
    }
    const SableObject* fdep = get(font, "FDepVector");
    if (!fdep || !sable_is(*fdep, SABLE_T_ARRAY))
        sable_error(SABLE_INVALIDFONT);
    d.descendants = fdep_instances(*fdep, owned);
    d.descendantcount = fdep->length;
    const SableObject* enc = get(font, "Encoding");
    if (!enc || !sable_is(*enc, SABLE_T_ARRAY))
        sable_error(SABLE_INVALIDFONT);
    d.codemap = composite_encoding(*enc, fdep->length, owned);
    std::string name;
    d.fontname = composite_name(font, name);
    read_bbox(d.fontbbox, font, false);
    d.wmode = wmode_of(font);
    if (d.fmaptype == 3) {
        const SableObject* esc = get(font, "EscChar");
        // 255 is the escape code when the dictionary gives no integer EscChar.
        d.escchar = is_int(esc) ? esc->value.i : 255;
    }
    d.uniqueid = -1;
    d.procs = &composite_procs;
    d.interpprivate = owned.add(private_copy(font));
    // The FID must be stored before the descendants are set up, because setup_descendants finds
    // the parent typeface through it. Nested composite descendants then receive this font's matrix
    // on top of their own.
    SPStypeface* t = define(d);
    owned.release();
    psfont_put(font, "FID", psfont_fontid_obj(t));
    SPSmatrix m = d.fontmatrix;
    font_setup_descendants(&font, &m);
}

// ---------------------------------------------------------------- FontType 3

const char* type3_name(const SableObject& key, const SableObject& font, std::string& text)
{
    // A FontName that is a name wins, then a key that is a name; otherwise the typeface has no
    // name. The result points into the caller's string, which has to outlive the call to define().
    const SableObject* n = get(font, "FontName");
    if (n && sable_is(*n, SABLE_T_NAME))
        text = psfont_name_string(*n);
    else if (sable_is(key, SABLE_T_NAME))
        text = psfont_name_string(key);
    else
        return nullptr;
    return text.c_str();
}

SPSmetricsfn metrics_of(const SableObject& font)
{
    // Just an executable array or packed array counts as a metrics procedure. Another kind of
    // value is ignored, leaving the font with its ordinary metrics.
    const SableObject* p = get(font, "CDevProc");
    bool proc = p && sable_is_exec(*p) &&
                (sable_is(*p, SABLE_T_ARRAY) || sable_is(*p, SABLE_T_PACKEDARRAY));
    return proc ? font_cdevproc_cb : nullptr;
}

void definefont_type3(const SableObject& key, const SableObject& font)
{
    SPSfontdesc d{};
    d.fonttype = SPS_FONTTYPE_3;
    std::string name;
    d.fontname = type3_name(key, font, name);
    read_matrix(&d.fontmatrix, font);
    // FontBBox is required here, unlike in a composite font, so its value goes straight to the
    // conversion with no zero default.
    read_bbox(d.fontbbox, font, true);
    d.wmode = wmode_of(font);
    d.metrics = metrics_of(font);
    // Only the presence of Encoding is checked; its type and contents are not examined at this
    // point.
    if (!get(font, "Encoding"))
        sable_error(SABLE_INVALIDFONT);
    const SableObject* uid = get(font, "UniqueID");
    // -1 stands for no unique ID, as in the other definitions here.
    d.uniqueid = is_int(uid) ? uid->value.i : -1;
    d.fmaptype = 1;
    d.procs = &type3_procs;
    Allocations owned;
    d.interpprivate = owned.add(private_copy(font));
    SPStypeface* t = define(d);
    owned.release();
    psfont_put(font, "FID", psfont_fontid_obj(t));
}

// ---------------------------------------------------------------- FontType -1

// The glyph value CharStrings gives a name (its .notdef's when the name is
// absent, 0 without CharStrings or for a value that is not an integer).
int32_t charstring_value(const SableObject* charstrings, const SableObject* name)
{
    if (!charstrings)
        return 0;
    // A null name goes directly to the .notdef lookup, which is how definefont_internal obtains
    // its fallback value.
    const SableObject* v = name ? sable_dict_get(charstrings, name) : nullptr;
    if (!v)
        v = sable_dict_get_cstr(charstrings, ".notdef");
    return is_int(v) ? v->value.i : 0;
}

MappingBlock* new_mapping_block(const SableObject& enc)
{
    // First pass: add up the text space. The 7 is the length of .notdef, used for entries that are
    // not names, and the 1 is the terminator. It must count exactly as the copying loop below
    // does, or that loop would overrun the block.
    size_t texts = 0;
    for (int i = 0; i < kCodes; i++) {
        const SableObject& e = enc.value.a[i];
        texts += (sable_is(e, SABLE_T_NAME) ? size_t(name_length(e.value.name)) : 7) + 1;
    }
    auto* b = static_cast<MappingBlock*>(sable_malloc(unsigned(sizeof(MappingBlock) + texts)));
    if (!b)
        sable_error(SABLE_VMERROR);
    // Linked before it is filled, so the list owns the block from here on and an error later in
    // the definition leaves it to the job cleanup.
    b->next = mapping_blocks;
    mapping_blocks = b;
    // Every pair is named (from the Encoding, else .notdef), so that the
    // table can be walked by name as well as through the code map.
    char* p = b->names;
    for (int i = 0; i < kCodes; i++) {
        const SableObject& e = enc.value.a[i];
        std::string text = sable_is(e, SABLE_T_NAME) ? psfont_name_string(e) : std::string(".notdef");
        std::memcpy(p, text.c_str(), text.size() + 1);
        b->pairs[i] = {p, 0};
        // The map starts as the identity, code i selecting pair i. map_by_name replaces it when
        // the device's own glyph table stays in use.
        b->codemap[i] = static_cast<int16_t>(i);
        p += text.size() + 1;
    }
    b->pairs[kCodes] = {nullptr, 0};
    return b;
}

void map_by_name(SPSfontdesc& d, MappingBlock* b, const SableObject& enc, const SableObject* cs)
{
    // With a device glyph table the names are resolved to its rows and the table is kept. If code
    // 65 is encoded as A and row 34 is named A, codemap[65] becomes 34; a name found in no row
    // gets row 0.
    if (d.glyphnames) {
        for (int i = 0; i < kCodes; i++) {
            const char* want = b->pairs[i].name;
            int16_t index = 0;
            for (int k = 0; d.glyphnames[k].name; k++)
                if (std::strcmp(d.glyphnames[k].name, want) == 0) {
                    // The first matching row wins when a name occurs twice.
                    index = static_cast<int16_t>(k);
                    break;
                }
            b->codemap[i] = index;
        }
        return;
    }
    // Without a device table the block's own pairs become the glyph table: names from the
    // Encoding, values from CharStrings, reached through the identity map.
    for (int i = 0; i < kCodes; i++)
        b->pairs[i].code = charstring_value(cs, &enc.value.a[i]);
    d.glyphnames = b->pairs;
}

void definefont_internal(const SableObject& key, const SableObject& font)
{
    const SableObject* priv = get(font, "Private");
    if (!priv || !sable_is(*priv, SABLE_T_DICT))
        sable_error(SABLE_INVALIDFONT);
    // InternalFID is put into Private by device_font_to_dict. It names the typeface to build on,
    // whereas the FID in the dictionary is replaced at the end.
    const SableObject* internal = get(*priv, "InternalFID");
    if (!internal || !sable_is(*internal, SABLE_T_FONTID) || !internal->value.p)
        sable_error(SABLE_INVALIDFONT);
    auto* head = static_cast<SPStypeface*>(internal->value.p);
    // Only a font device's typeface can be re-defined: the tables of Type 3
    // and composite fonts free their own buffers, which a copy would share.
    if (head->procs == &type3_procs || head->procs == &composite_procs)
        sable_error(SABLE_INVALIDFONT);
    // Copies the description part of the typeface, so whatever is not overridden below, including
    // the device's procedures, carries over to the new one.
    SPSfontdesc d = *static_cast<const SPSfontdesc*>(head);
    std::string name;
    d.fontname = type3_name(key, font, name);
    const SableObject* pt = get(font, "PaintType");
    if (is_int(pt))
        d.painttype = pt->value.i;
    const SableObject* sw = get(font, "StrokeWidth");
    if (sw && sable_is_number(*sw))
        d.strokewidth = sable_real_value(*sw);
    sable_array_to_spsmatrix(&d.fontmatrix, get(font, "FontMatrix"));
    get_bbox_ints(reinterpret_cast<int*>(d.fontbbox), get(font, "FontBBox"));
    d.metrics = metrics_of(font);
    d.wmode = wmode_of(font);
    d.uniqueid = -1;
    const SableObject* enc = get(font, "Encoding");
    // Exactly 256 entries are required because the block constructor and the tests below index the
    // array without further checks.
    if (!enc || !sable_is(*enc, SABLE_T_ARRAY) || enc->length != kCodes)
        sable_error(SABLE_INVALIDFONT);
    const SableObject* cs = get(font, "CharStrings");
    if (cs && !sable_is(*cs, SABLE_T_DICT))
        cs = nullptr;
    // CharStrings may be absent, but a dictionary without .notdef is refused, since
    // charstring_value falls back on that entry for unknown names.
    if (cs && !sable_dict_get_cstr(cs, ".notdef"))
        sable_error(SABLE_INVALIDFONT);
    MappingBlock* b = new_mapping_block(*enc);
    b->font = font;
    d.codemap = b->codemap;
    d.interpprivate = &b->font;
    const SableObject* e = enc->value.a;
    // The Encoding is sampled at three positions rather than scanned. Stray entries that are not
    // names are still handled on the name path, as new_mapping_block calls them .notdef.
    bool by_name = sable_is(e[0], SABLE_T_NAME) && sable_is(e[1], SABLE_T_NAME) &&
                   sable_is(e[110], SABLE_T_NAME);
    if (by_name) {
        map_by_name(d, b, *enc, cs);
    } else {
        // Here each code gets the .notdef value, and the pairs replace the glyph table only if the
        // device font had one.
        int32_t notdef = charstring_value(cs, nullptr);
        for (int i = 0; i < kCodes; i++)
            b->pairs[i].code = notdef;
        if (d.glyphnames)
            d.glyphnames = b->pairs;
    }
    SPStypeface* t = define(d);
    SableObject fid = psfont_fontid_obj(t);
    psfont_put(font, "FID", fid);
    // Private is updated too, so a later definefont using the same Private dictionary builds on
    // this typeface instead of the earlier one.
    psfont_put(*priv, "InternalFID", fid);
}

// ---------------------------------------------------------------- device fonts

SableObject device_encoding(const SPStypeface* t)
{
    // The code maps are compared by address. A font using one of the two standard maps shares the
    // array in systemdict; if that is not found, the array is built below.
    if (t->codemap == SPS_code_standard || t->codemap == SPS_code_isolatin1) {
        const char* name = t->codemap == SPS_code_standard ? "StandardEncoding" : "ISOLatin1Encoding";
        const SableObject* enc = sable_dict_get_cstr(&sable_systemdict, name);
        if (enc)
            return *enc;
    }
    SableObject a = gops_new_array(kCodes);
    for (int i = 0; i < kCodes; i++) {
        // A negative entry means no glyph. Otherwise it is a row of the glyph-name table or, for a
        // font without such a table, the glyph number itself, stored as an integer.
        int entry = t->codemap[i];
        if (entry < 0)
            a.value.a[i] = sable_name_cstr(".notdef");
        else if (t->glyphnames)
            a.value.a[i] = sable_name_cstr(t->glyphnames[entry].name);
        else
            a.value.a[i] = sable_int(entry);
    }
    sable_set_access(a, SABLE_ACC_READONLY);
    return a;
}

// Whether a glyph-name table has a row for the index.
int glyphname_count(const SPSglyphname* names)
{
    // Counts the rows up to the one with a null name, which ends the table and is not included:
    // three named rows give 3.
    int n = 0;
    while (names[n].name)
        n++;
    return n;
}

SableObject device_charstrings(const SPStypeface* t)
{
    int n = glyphname_count(t->glyphnames);
    // An empty table still gets a dictionary with room for one entry.
    SableObject cs = gops_new_dict(n > 0 ? n : 1);
    for (int i = 0; i < n; i++) {
        SableObject key = sable_name_cstr(t->glyphnames[i].name);
        SableObject v = sable_int(t->glyphnames[i].code);
        if (sable_dict_put(&cs, &key, &v) < 0)
            sable_error(SABLE_DICTFULL);
    }
    return cs;
}

// ---------------------------------------------------------------- operators

void op_definefont()
{
    // Both operands are required before the first is popped.
    sable_need(2);
    SableObject font = sable_pop_type(SABLE_T_DICT);
    SableObject key = sable_pop();
    // FontType picks the builder; each one must leave a valid FID in the dictionary before
    // returning.
    const SableObject* type = get(font, "FontType");
    if (!is_int(type))
        sable_error(SABLE_INVALIDFONT);
    switch (type->value.i) {
    case SPS_FONTTYPE_COMPOSITE: definefont_composite(font); break;
    case SPS_FONTTYPE_1:
        check_type1_font(font);
        definefont_type1(&key, &font);
        break;
    case SPS_FONTTYPE_3: definefont_type3(key, font); break;
    case SPS_FONTTYPE_DEVICE: definefont_internal(key, font); break;
    default: sable_error(SABLE_INVALIDFONT);
    }
    // Entered in the directory after the builder has succeeded, so a font that is refused leaves
    // an earlier definition under the same key in place.
    if (sable_dict_put(psfont_directory(), &key, &font) < 0)
        sable_error(SABLE_DICTFULL);
    sable_opush(font);
}

// scalefont and makefont: a copy of the font with the matrix applied.
void transform_font(const SableObject& font, const SPSmatrix& by, const SableObject& scalematrix)
{
    // Two extra entries make room for OrigFont and ScaleMatrix, even when the source dictionary is
    // full.
    SableObject copy = gops_new_dict(sable_dict_maxlength(font) + 2);
    sable_copy_dictionary(&font, &copy);
    // A font that was already scaled passes its OrigFont on, so the entry refers to the unscaled
    // font however many times scaling is repeated. ScaleMatrix, in contrast, holds just the latest
    // matrix.
    const SableObject* orig = get(font, "OrigFont");
    psfont_put(copy, "OrigFont", orig ? *orig : font);
    psfont_put(copy, "ScaleMatrix", scalematrix);
    SPSmatrix m;
    sable_array_to_spsmatrix(&m, get(font, "FontMatrix"));
    // The new matrix acts after the font's own: a FontMatrix scaling by 0.001 with 12 scalefont
    // gives 0.012. The FID is copied unchanged, so the scaled font shares its typeface.
    SPS_matrix_postconcat(&m, &by);
    psfont_put(copy, "FontMatrix", sable_new_matrix_array(&m));
    const SableObject* type = get(copy, "FontType");
    // Nested descendants are scaled by the new factor alone, because their matrices already
    // contain the earlier ones.
    if (is_int(type) && type->value.i == SPS_FONTTYPE_COMPOSITE)
        font_setup_descendants(&copy, &by);
    sable_opush(copy);
}

void op_scalefont()
{
    sable_need(2);
    double s = sable_pop_real();
    SableObject font = sable_pop_type(SABLE_T_DICT);
    SPSmatrix by{s, 0, 0, s, 0, 0};
    transform_font(font, by, sable_new_matrix_array(&by));
}

void op_makefont()
{
    sable_need(2);
    SableObject matrix = sable_pop_type(SABLE_T_ARRAY);
    SableObject font = sable_pop_type(SABLE_T_DICT);
    SPSmatrix by;
    sable_array_to_spsmatrix(&by, &matrix);
    transform_font(font, by, matrix);
}

void op_setfont()
{
    SableObject font = sable_pop_type(SABLE_T_DICT);
    // Current and root font start out equal. The engine is not told here; setup_current_font
    // passes the font on and checks its FID and matrix.
    sable_gstate->current_font = font;
    sable_gstate->root_font = font;
}

void op_currentfont() { sable_opush(sable_gstate->current_font); }
void op_rootfont() { sable_opush(sable_gstate->root_font); }
void op_undefinefont()
{
    SableObject key = sable_pop_key();
    sable_dict_remove(psfont_directory(), &key);
}

void op_setfontpath()
{
    SableObject s = sable_pop_type(SABLE_T_STRING);
    // Longer paths are cut to 255 bytes without an error.
    std::string text(reinterpret_cast<const char*>(s.value.s), s.length < kFontPathMax ? s.length : kFontPathMax);
    if (SPS_setfontpath(text.c_str()) < 0)
        sable_error(SABLE_VMERROR);
}

// A font device gets a file's leaf name only: nothing that can leave the
// font directory.
bool leaf_name(const std::string& text)
{
    // The explicit length 3 puts the NUL character into the search set. It matters because the
    // name is passed on as a C string, which would end at an embedded NUL. Two dots in a row are
    // refused anywhere, so a..b fails as well.
    return !text.empty() && text.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
           text.find("..") == std::string::npos;
}

void op_devicefindfont()
{
    SableObject name = sable_pop_type(SABLE_T_NAME);
    // Fonts already in the directory come first, so a definition made by definefont takes
    // precedence over a device font of that name.
    if (const SableObject* found = sable_dict_get(psfont_directory(), &name)) {
        sable_opush(*found);
        return;
    }
    std::string text = psfont_name_string(name);
    SPSfontinstance* inst = leaf_name(text) ? SPS_devicefindfont(text.c_str()) : nullptr;
    if (!inst)
        sable_error(SABLE_INVALIDFONT);
    SableObject result;
    // This also enters the dictionary in the directory, so the next request for the name is
    // answered by the lookup above.
    device_font_to_dict(&name, inst->typeface, &inst->typeface->fontmatrix, &result);
    sable_opush(result);
}

void op_setnullfontdevice() { SPSsetnullfontdevice(); }

void op_dumpfont()
{
    setup_current_font();
    SPS_currentfontinstance();
}

// The collector's marker: the dictionaries typefaces keep for their
// glyph procedures, which no VM object needs to hold.
void mark_typeface_dicts()
{
    // The test on procs selects the typefaces whose private word is a private_copy object; other
    // private words may be something else. Re-defined device fonts are covered by the block list.
    for (SPStypeface* t = SPS_typefaces(); t; t = t->next)
        if (t->procs == &type3_procs || t->procs == &composite_procs)
            mark_token(static_cast<SableObject*>(t->interpprivate));
    for (MappingBlock* b = mapping_blocks; b; b = b->next)
        mark_token(&b->font);
}

enum When { kAlways, kLevel2, kExtension };

struct FontOp {
    const SableOperator* op;
    When when;
};

// The registration table refers to these rows by index, so inserting or moving a row here means
// renumbering it there.
const SableOperator font_ops[] = {
    {.handler = op_definefont, .unwind = nullptr, .name = "definefont"},
    {.handler = op_scalefont, .unwind = nullptr, .name = "scalefont"},
    {.handler = op_makefont, .unwind = nullptr, .name = "makefont"},
    {.handler = op_setfont, .unwind = nullptr, .name = "setfont"},
    {.handler = op_currentfont, .unwind = nullptr, .name = "currentfont"},
    {.handler = op_rootfont, .unwind = nullptr, .name = "rootfont"},
    {.handler = op_undefinefont, .unwind = nullptr, .name = "undefinefont"},
    {.handler = op_dumpfont, .unwind = nullptr, .name = "dumpfont"},
    {.handler = op_setnullfontdevice, .unwind = nullptr, .name = "setnullfontdevice"},
    {.handler = op_devicefindfont, .unwind = nullptr, .name = "devicefindfont"},
    {.handler = op_setfontpath, .unwind = nullptr, .name = "setfontpath"},
};

// In the order of registration.
const FontOp registered[] = {
    {&font_ops[0], kAlways},        {&font_ops[1], kAlways},
    {&font_ops[2], kAlways},        {&font_ops[3], kAlways},
    {&font_ops[4], kAlways},        {&showop_show, kAlways},
    {&showop_ashow, kAlways},       {&showop_widthshow, kAlways},
    {&showop_awidthshow, kAlways},  {&showop_kshow, kAlways},
    {&showop_stringwidth, kAlways}, {&showop_charpath, kAlways},
    {&showop_cshow, kLevel2},       {&showop_xyshow, kLevel2},
    {&font_ops[5], kLevel2},        {&showop_xshow, kLevel2},
    {&showop_yshow, kLevel2},       {&font_ops[6], kLevel2},
    {&font_ops[7], kExtension},     {&font_ops[8], kExtension},
    {&font_ops[9], kAlways},        {&font_ops[10], kAlways},
};

}  // namespace

// ---------------------------------------------------------------- entry points

void psfont_init()
{
    mapping_blocks = nullptr;
    // The level and extension flags are read here and in the loop below, so they must be set
    // before this call.
    showops_reset(sable_level2_ops != 0);
    SPS_fontselect_hook = font_device_selected_hook;
    SPS_fontrestore_hook = font_restore_root_hook;
    SPS_fontdump_writer = psfont_dump_writer;
    sable_fontid_mark_hook = fontid_mark;
    sable_add_gc_marker(mark_typeface_dicts);
    for (const FontOp& r : registered) {
        bool on = r.when == kAlways || (r.when == kLevel2 && sable_level2_ops) ||
                  (r.when == kExtension && sable_extensions);
        if (on)
            add_op(r.op);
    }
    // The address of the head is registered, not its value, because the list is still empty now
    // and grows with each re-defined font.
    if (!sable_push_cleanup(font_buffers_free, &mapping_blocks))
        sable_error(SABLE_VMERROR);
}

// The text goes through %s so that a percent sign in it is printed instead of being read as a
// format directive.
void psfont_dump_writer(const char* text) { psf_printf("%s", text); }

SableObject* psfont_directory()
{
    // Looked up on each call instead of being cached. Without the dictionary no font operator can
    // work, hence a fatal error and not a PostScript one.
    SableObject* dir = sable_dict_get_cstr(&sable_systemdict, "FontDirectory");
    if (!dir || !sable_is(*dir, SABLE_T_DICT))
        sable_fatal("FontDirectory not found in systemdict.\n");
    return dir;
}

void setup_current_font()
{
    const SableObject& font = sable_gstate->current_font;
    if (!sable_is(font, SABLE_T_DICT))
        sable_error(SABLE_INVALIDFONT);
    SPStypeface* t = fontid_of(font);
    const SableObject* fm = get(font, "FontMatrix");
    if (!fm)
        sable_error(SABLE_INVALIDFONT);
    SPSmatrix m;
    sable_array_to_spsmatrix(&m, fm);
    const SableObject* orig = get(font, "OrigFontName");
    // The second name is set once per typeface: when one is already present, a different
    // OrigFontName in another dictionary sharing the typeface has no effect.
    if (!t->secondname && orig && sable_is(*orig, SABLE_T_NAME) &&
        SPS_setsecondname(t, psfont_name_string(*orig).c_str()) < 0)
        sable_error(SABLE_VMERROR);
    int painttype = painttype_of(font);
    // Rounded to single precision before it reaches the engine, so 0.1 is passed on as about
    // 0.100000001.
    double strokewidth = static_cast<float>(strokewidth_of(font));
    SPS_setfont(t, &m, painttype, strokewidth);
    SPS_setrootfont(t, &m, painttype, strokewidth);
}

void device_font_to_dict(const SableObject* key, SPStypeface* t, const SPSmatrix* matrix,
                         SableObject* result)
{
    // A font other than Type 3 must have a code map, as its Encoding is derived from that map.
    if (!t->codemap && t->fonttype != SPS_FONTTYPE_3)
        sable_error(SABLE_INVALIDFONT);
    SableObject d = gops_new_dict(kFontDictSize);
    psfont_put(d, "FontType", sable_int(t->fonttype));
    psfont_put(d, "PaintType", sable_int(t->painttype));
    psfont_put(d, "UniqueID", sable_int(t->uniqueid));
    psfont_put(d, "FontName", *key);
    SableObject fid = psfont_fontid_obj(t);
    psfont_put(d, "FID", fid);
    // Private carries the typeface under InternalFID, where definefont_internal looks for it when
    // a program copies this dictionary and defines it again.
    SableObject priv = gops_new_dict(1);
    psfont_put(priv, "InternalFID", fid);
    sable_set_dict_access(priv, SABLE_ACC_NONE);
    psfont_put(d, "Private", priv);
    SableObject fm = sable_new_matrix_array(matrix);
    sable_set_access(fm, SABLE_ACC_READONLY);
    psfont_put(d, "FontMatrix", fm);
    SableObject bbox = gops_new_array(4);
    for (int i = 0; i < 4; i++)
        bbox.value.a[i] = sable_real(static_cast<float>(t->fontbbox[i]));
    sable_set_access(bbox, SABLE_ACC_READONLY);
    sable_set_exec(bbox, true);
    psfont_put(d, "FontBBox", bbox);
    if (t->metrics)
        psfont_put(d, "CDevProc", showops_device_cdevproc());
    if (t->glyphnames)
        psfont_put(d, "CharStrings", device_charstrings(t));
    if (t->codemap)
        psfont_put(d, "Encoding", device_encoding(t));
    // Access is restricted last, after all entries are in place.
    sable_set_dict_access(d, SABLE_ACC_READONLY);
    if (sable_dict_put(psfont_directory(), key, &d) < 0)
        sable_error(SABLE_DICTFULL);
    *result = d;
}

void get_bbox_ints(int out[4], const SableObject* array)
{
    double v[4];
    sable_array_to_reals(v, 4, array);
    // Fractions are dropped toward zero and large values are clamped: -12.7 becomes -12 and 1e12
    // becomes 2147483647. A plain cast of an out-of-range double would be undefined.
    for (int i = 0; i < 4; i++)
        out[i] = platform_saturate_i32(std::trunc(v[i]));
}

void font_setup_descendants(const SableObject* font, const SPSmatrix* matrix)
{
    setup_descendants(*font, *matrix, 0);
}

void fontid_mark(SableObject* fontid)
{
    // A FID object without a typeface is skipped.
    if (fontid->value.p)
        SPS_marktypeface(static_cast<SPStypeface*>(fontid->value.p));
}

void font_buffers_free(void* list_head)
{
    // Receives the address of the list head and leaves the list empty. The next pointer is saved
    // into the head before the block is freed, since it is stored inside that block.
    auto** head = static_cast<MappingBlock**>(list_head);
    while (MappingBlock* b = *head) {
        *head = b->next;
        sable_free(b);
    }
}

const SableObject* psfont_typeface_dict(const SPStypeface* typeface) noexcept
{
    // Meaningful for typefaces whose private word is a font dictionary object: Type 3, composite
    // and re-defined device fonts.
    return static_cast<const SableObject*>(typeface->interpprivate);
}

int psfont_execute(const SableObject* object)
{
    // When execution fails and the execution stack is at or below the depth recorded in the
    // current frame, the failure has gone past the level of that frame, so the frame is flagged to
    // stop. A failure that leaves the stack higher just returns its flag.
    int flag = sable_execute(object);
    SableErrorFrame* f = sable_current_frame;
    if (flag < 0 && f && sable_estack.count <= f->exec_depth)
        f->stop_flag = -1;
    return flag;
}
