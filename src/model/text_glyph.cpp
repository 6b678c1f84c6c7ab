// Measuring and drawing a text block's characters with the families' Type 1
// fonts through the rasteriser.
#include "model/text_glyph.h"

#include <cstring>
#include <string>

#include "fonts/afm/afm_glyphsets.h"
#include "fonts/type1/pipe.h"
#include "interp/diag.h"
#include "model/text_fontdir.h"

namespace {

// Glyph codes of the high Latin codes 128..255 in a font with the standard
// encoding names.
constexpr unsigned char kHighCodes[128] = {
    232, 234, 22,  29,  30,  248, 250, 160, 220, 198, 183, 207, 203, 195, 178, 179,
    199, 245, 188, 208, 177, 174, 175, 166, 164, 193, 172, 173, 205, 146, 206, 189,
    128, 161, 162, 163, 168, 165, 132, 167, 200, 134, 227, 171, 145, 45,  159, 197,
    202, 158, 213, 211, 194, 147, 182, 180, 184, 156, 235, 187, 155, 154, 210, 191,
    3,   0,   1,   5,   2,   4,   225, 6,   10,  7,   8,   9,   15,  12,  13,  14,
    11,  16,  20,  17,  18,  21,  19,  148, 233, 27,  24,  25,  26,  28,  23,  251,
    129, 31,  127, 131, 128, 130, 241, 133, 139, 136, 137, 138, 144, 141, 142, 143,
    140, 149, 153, 150, 151, 157, 152, 135, 249, 217, 214, 215, 216, 218, 209, 219,
};

// Codes 256-261 (quotedblbase, quotedblleft, quotedblright, quotesingle,
// tilde, trademark) lie past the high-code map: in a font with the
// standard encoding names they take slots the map leaves free (the
// standard encoding's own slots of the first five); in other fonts the
// ASCII characters that stand for them are measured and drawn.
constexpr int kFirstExtraCode = 256;
constexpr unsigned char kExtraSlots[TF_CODES - kFirstExtraCode] = {185, 170, 186, 169, 196, 255};
constexpr unsigned char kExtraStandIns[TF_CODES - kFirstExtraCode] = {',', '"', '"', '\'', '~', 'T'};

// The font in the rasteriser.
int loaded_family = -1;
// The slot is the style without its underline bit. Together with the family it tells make_current
// whether the font it is asked for is already loaded.
int loaded_slot = -1;
double last_size = 0;
// It starts as 1, so tiMapCode uses the model's encoding for text families even before a font has
// been loaded.
int loaded_standard = 1;
PipeFont* loaded_font;
// The code map this module gave the loaded font.
PipeCharString* loaded_map[256];
// Null means the font keeps its own encoding. It is remembered so that the same encoding can be
// applied again when the shared record has been changed.
const char* const* loaded_encoding;

// The transform last handed to the rasteriser.
MrwMatrix last_matrix;
double last_matrix_size;
bool matrix_changed = true;

// Millimetres in a point, the same factor as in font_units_to_mm; the two have to agree for
// measured and drawn sizes to match.
constexpr double kPointMm = 0.3527;

// Makes the font of a family and style the rasteriser's current one, either by selecting the
// loaded font again or by opening its file. When no file is known or it cannot be opened, the
// result is false and the record of the loaded font stays as it was.
bool make_current(int family, uint32_t style)
{
    int slot = static_cast<int>(style & 3);
    if (loaded_font && family == loaded_family && slot == loaded_slot) {
        // The font devices share the rasteriser: ours may no longer be the
        // current font.
        pipe_use_font(loaded_font);
        // The font record may have been re-encoded since it was last used here. Comparing it with
        // the saved map finds this out, and the model's encoding is put back before a character
        // code is looked up.
        if (std::memcmp(loaded_font->code_map, loaded_map, sizeof loaded_map) != 0) {
            pipe_reencode_font(loaded_font, loaded_encoding);
            std::memcpy(loaded_map, loaded_font->code_map, sizeof loaded_map);
        }
        return true;
    }
    const char* file = tfGetFamilyFile(family, slot);
    char path[MRW_FONT_PATH_SIZE];
    if (!file || !mrw_font_file_path(file, path))
        return false;
    // A style without its own file is emboldened from the borrowed one; a
    // real bold face is not made bolder still.
    pipe_set_force_bold((slot == 1 || slot == 3) && tfFamilyFileBorrowed(family, slot));
    PipeFont* font = pipe_open_font(path, nullptr);
    // Switched off before the result is checked, so that a failed open cannot leave emboldening on
    // for fonts opened elsewhere.
    pipe_set_force_bold(0);
    if (!font)
        return false;
    pipe_use_font(font);
    int kind = tfGetFamilyKind(family);
    loaded_standard = pipe_font_has_standard_encoding(font);
    // The font record is shared by path; its code map is set again for
    // this model's names every time it becomes current.
    loaded_encoding = loaded_standard && (kind < 1 || kind > 3) ? tiModelEncoding() : nullptr;
    pipe_reencode_font(font, loaded_encoding);
    std::memcpy(loaded_map, font->code_map, sizeof loaded_map);
    loaded_font = font;
    loaded_family = family;
    loaded_slot = slot;
    // The transform includes the font's own matrix, so a new font needs it computed again even
    // when size and placement are unchanged.
    matrix_changed = true;
    return true;
}

struct Run {
    int family;
    uint32_t style;
    double size;
    const MrwTextAttrs* attrs;
};

// Collects what is needed to select a font for an item. Without attributes the family is -1 and
// the size 0; a family set on the item itself takes precedence over the one in the attributes.
Run run_of(MrwTextBlock* block, MrwTextItem* item)
{
    const MrwTextAttrs* a = tiGetRunAttrs(block, item, -1);
    Run r{-1, 0, 0, a};
    if (a) {
        r.family = static_cast<int>(a->family);
        r.style = a->style;
        r.size = a->size;
    }
    if (item && item->family != -1)
        r.family = item->family;
    return r;
}

bool use_run(const Run& r)
{
    if (!make_current(r.family, r.style))
        return false;
    if (r.size != last_size)
        last_size = r.size;
    return true;
}

void page_point(const MrwTextBlock* block, double x, double y, MrwPoint* out)
{
    MrwPoint p = {x, y};
    mat_transform_point(&p, &block->placement, out);
}

}  // namespace

// Builds, once, the table from font slot to glyph name that make_current gives to fonts with
// standard encoding names. The entries point into the static strings, which must not change after
// the build, because fonts may be encoded from the table at any later time.
const char* const* tiModelEncoding() noexcept
{
    static const char* table[256];
    static std::string names[TF_CODES];
    static bool built = false;
    if (built)
        return table;
    afm_for_each_glyph(
        0,
        [](std::string_view name, unsigned code, void*) {
            if (code < TF_CODES)
                names[code].assign(name);
        },
        nullptr);
    // Slots that no model code claims keep this name.
    for (const char*& n : table)
        n = ".notdef";
    for (int c = 128; c < 256; c++)
        if (!names[c].empty())
            table[kHighCodes[c - 128]] = names[c].c_str();
    // This loop has to follow the one for the high codes: code 173 maps to slot 45, and ASCII code
    // 45 must have the last word there.
    for (int c = 32; c < 127; c++)
        if (!names[c].empty())
            table[c] = names[c].c_str();
    for (int c = kFirstExtraCode; c < TF_CODES; c++)
        if (!names[c].empty())
            table[kExtraSlots[c - kFirstExtraCode]] = names[c].c_str();
    built = true;
    return table;
}

// Turns a model code into the code to ask of the loaded font. The answer depends on
// loaded_standard, so the family's font must be current first. Code 192 becomes slot 3 in a text
// font with standard names but stays 192 in a symbol font; code 260 becomes slot 196 or a plain
// '~'. Codes below 128 and those from 262 up pass unchanged.
int tiMapCode(int family, int code) noexcept
{
    if (code < 128 || code >= TF_CODES)
        return code;
    int kind = tfGetFamilyKind(family);
    // This test must agree with the choice of loaded_encoding in make_current, or codes would be
    // looked up in slots that were never set for them.
    bool model_encoding = loaded_standard && !(kind >= 1 && kind <= 3);
    if (code >= kFirstExtraCode) {
        int i = code - kFirstExtraCode;
        return model_encoding ? kExtraSlots[i] : kExtraStandIns[i];
    }
    return model_encoding ? kHighCodes[code - 128] : code;
}

// Hands the rasteriser the product of the font's matrix, the size in points and the given matrix,
// with null standing for identity. A size of zero leaves the previous transform in force. An
// unchanged request is skipped, so code that suspects the transform was replaced elsewhere must
// set matrix_changed first.
void tiSetGlyphMatrix(const MrwMatrix* matrix, double size) noexcept
{
    if (size == 0)
        return;
    MrwMatrix m;
    if (matrix)
        m = *matrix;
    else
        mat_identity(&m);
    bool same = !matrix_changed && size == last_matrix_size && std::memcmp(&m, &last_matrix, sizeof m) == 0;
    if (same)
        return;
    float fm[6];
    pipe_get_font_matrix(fm);
    pipe_scale_matrix(size / kPointMm, fm);
    // The model's matrix in PostScript order.
    float ps[6] = {static_cast<float>(m.a), static_cast<float>(m.c), static_cast<float>(m.b),
                   static_cast<float>(m.d), 0, 0};
    float out[6];
    pipe_matrix_concat(fm, ps, out);
    pipe_to_fixed_matrix(out);
    // The request is remembered only when it was accepted, so after a failure the next call with
    // the same matrix tries again.
    if (pipe_set_transform(out)) {
        last_matrix = m;
        last_matrix_size = size;
        matrix_changed = false;
    }
}

// Has to be called when the loaded font is freed, since make_current would otherwise go on using
// the stale pointer. The saved map and encoding may stay, because they are read only while
// loaded_font is set.
void tiForgetFont() noexcept
{
    loaded_family = -1;
    loaded_slot = -1;
    loaded_font = nullptr;
    loaded_standard = 1;
    matrix_changed = true;
}

// Gives a character's advance in millimetres, before any block placement, from the cache or by
// measuring the glyph. On failure the result is 0, the output is untouched and nothing is cached.
int tiCodeAdvance(int family, uint32_t style, double size, int code, MrwPoint* advance) noexcept
{
    if (!advance)
        return 0;
    // Underlining does not change the width, so underlined and plain text share one record.
    style &= ~TF_STYLE_UNDERLINE;
    MrwGlyphMetric adv;
    // Keyed by the character's own code: the glyph it maps to depends on
    // the font, which is only loaded on a miss.
    if (!tfGetAdvance(family, style, size, code, &adv)) {
        if (!use_run(Run{family, style, size, nullptr}))
            return 0;
        tiSetGlyphMatrix(nullptr, size);
        PipeGlyphMetrics gm{};
        if (!pipe_render_char(tiMapCode(family, code), &gm, 0)) {
            sable_warning("No such symbol (%c).\n", code);
            return 0;
        }
        float fm[6];
        pipe_get_font_matrix(fm);
        // The font matrix turns the advance into units of a 1000-unit em. With the usual 0.001 the
        // factor is 1, so a width of 600 at size 3.527 gives about 2.117 mm. The second factor is
        // non-zero only for a font whose matrix tilts the baseline.
        double ux = gm.wx * (fm[0] * 1000.0);
        double uy = gm.wx * (fm[1] * 1000.0);
        adv = {font_units_to_mm_scaled(ux, 1.0, size), font_units_to_mm_scaled(uy, 1.0, size)};
        tfSetAdvance(family, style, size, code, &adv);
    }
    *advance = {adv.x, adv.y};
    return 1;
}

// Moves the pen past one item, from the item's own position when `store` is set and otherwise from
// where the pen stands. A header, or a character that cannot be measured, leaves the pen where it
// is.
void tiCharAdvance(MrwTextItem* item, MrwTextBlock* block, MrwPoint* pen, int store) noexcept
{
    if (!item || !pen)
        return;
    if (store)
        *pen = {item->x, item->y};
    if (item->code == TI_CODE_HEADER)
        return;
    if (item->code == TI_CODE_TAB) {
        // A tab has width only in left-aligned paragraphs; with any other alignment it adds
        // nothing.
        const MrwParaAttrs* p = tiGetParaAttrs(block, item, -1);
        if (p && p->align == TI_ALIGN_LEFT)
            pen->x = tiNextTabStop(pen->x, p->tab_width);
        return;
    }
    Run r = run_of(block, item);
    MrwPoint adv;
    if (!tiCodeAdvance(r.family, r.style, r.size, item->code, &adv))
        return;
    pen->x += adv.x;
    // The font's y axis points up and the block's points down, hence the subtraction.
    pen->y -= adv.y;
}

void tiCapHeight(int family, uint32_t style, double size, double* height) noexcept
{
    if (!height)
        return;
    // Callers read the height whether or not it was measured.
    *height = 0;
    if (!make_current(family, style & ~TF_STYLE_UNDERLINE))
        return;
    tiSetGlyphMatrix(nullptr, size);
    PipeGlyphMetrics gm{};
    // Code 73 is the letter 'I', whose box from bottom to top serves as the height of capitals.
    if (!pipe_render_char(tiMapCode(family, 73), &gm, 0))
        return;
    *height = font_units_to_mm(gm.ury - gm.lly, size);
}

void tiFontBox(MrwTextBlock* block, MrwTextItem* item, double out[4]) noexcept
{
    if (!out)
        return;
    // Zeros remain when the font cannot be loaded, so tiUnderlineMetrics then gives zero thickness
    // and position too.
    out[0] = out[1] = out[2] = out[3] = 0;
    Run r = run_of(block, item);
    if (!use_run(r))
        return;
    int box[4];
    pipe_get_font_bbox(box);
    for (int i = 0; i < 4; i++)
        out[i] = font_units_to_mm_scaled(box[i], 1.0, r.size);
}

void tiUnderlineMetrics(MrwTextBlock* block, MrwTextItem* item, double* thickness,
                        double* position) noexcept
{
    if (thickness)
        *thickness = 0;
    if (position)
        *position = 0;
    double box[4];
    tiFontBox(block, item, box);
    // The AFM values are scaled by the height of the font box and not by the type size. With a box
    // 4 mm high, a thickness of 50 gives 0.2 mm and a position of -100 gives 0.4 mm, positive
    // because y grows downwards in the block.
    double h = box[3] - box[1];
    Run r = run_of(block, item);
    int slot = static_cast<int>(r.style & 3);
    if (thickness)
        *thickness = tfUnderlineThickness(r.family, slot) * h / 1000.0;
    if (position)
        *position = -tfUnderlinePosition(r.family, slot) * h / 1000.0;
}

// Hands one character's bitmap and underline to the context's callback. The bitmap comes from the
// glyph cache, which is filled on a miss; the key includes the placement, so a turned or scaled
// block gets bitmaps of its own.
void tiDrawItem(MrwTextItem* item, MrwTextBlock* block, const MrwGlyphContext* context,
                const MrwPoint*) noexcept
{
    if (!item || !block || item->code == TI_CODE_HEADER || item->code == TI_CODE_TAB ||
        item->code == TI_CODE_SPACE)
        return;
    // Without a frame only items marked for drawing are drawn; in a framed block the mark is not
    // consulted.
    if (!block->frame && !item->draw)
        return;
    Run r = run_of(block, item);
    uint32_t style = r.style & ~TF_STYLE_UNDERLINE;
    void* data = nullptr;
    MrwGlyphMetric box{}, origin{}, dims{}, adv{};
    if (!tfGetGlyphMetrics(r.family, style, r.size, &block->placement, item->code, &data, &box, &origin,
                           &dims, &adv)) {
        if (!use_run(r))
            return;
        // Another user of the rasteriser may have set its own transform.
        matrix_changed = true;
        tiSetGlyphMatrix(&block->placement, r.size);
        PipeGlyphMetrics gm{};
        if (!pipe_render_char(tiMapCode(r.family, item->code), &gm, 1)) {
            sable_warning("No such symbol (%c).\n", item->code);
            return;
        }
        PipeGlyphBitmap bm{};
        pipe_get_glyph_bitmap(&bm);
        size_t bytes = static_cast<size_t>(bm.bytes_per_row > 0 ? bm.bytes_per_row : 0) *
                       static_cast<size_t>(bm.height > 0 ? bm.height : 0);
        // At least one byte is requested, so a glyph without pixels still has a block to cache and
        // null can only mean that memory ran out.
        data = CorvidMalloc(static_cast<unsigned>(bytes ? bytes : 1));
        if (data && bm.data && bytes)
            std::memcpy(data, bm.data, bytes);
        pipe_free_glyph_bitmap();
        if (!data)
            return;
        MrwPoint a = {0, 0};
        // This may render the character again with the identity matrix, so the bitmap has to be
        // copied before it. The transform it leaves behind does no harm, as the next miss sets it
        // anew.
        tiCharAdvance(item, block, &a, 0);
        box = {static_cast<double>(bm.x0), static_cast<double>(bm.y0)};
        // The width counts whole bytes of a row, padding included: 3 bytes per row give 24 bits.
        dims = {static_cast<double>(bm.bytes_per_row * 8), static_cast<double>(bm.height)};
        origin = {0, 0};
        adv = {a.x, -a.y};
        // From here on the cache owns the data; it must not be freed here, though it is still read
        // for the drawing below.
        tfSetGlyphMetrics(r.family, style, r.size, &block->placement, item->code, data, &box, &origin,
                          &dims, &adv);
    }
    MrwPoint at;
    page_point(block, item->x, item->y, &at);
    MrwGlyphDraw g{};
    // The bitmap's offset is counted in points and converted to millimetres: an offset of 2 moves
    // the bitmap 0.7054 mm to the right.
    g.at = {at.x + box.x * kPointMm, at.y - box.y * kPointMm};
    g.width_bits = static_cast<uint32_t>(dims.x);
    g.height = static_cast<uint32_t>(dims.y);
    g.bits = static_cast<const uint8_t*>(data);
    g.color = r.attrs ? r.attrs->color : MrwColor{};
    g.underline = (r.style & TF_STYLE_UNDERLINE) != 0;
    if (g.underline) {
        double thickness = 0, position = 0;
        tiUnderlineMetrics(block, item, &thickness, &position);
        // Both ends are worked out in block coordinates and then placed, so the line turns with
        // the text.
        page_point(block, item->x, item->y + position, &g.underline_from);
        page_point(block, item->x + adv.x, item->y + position, &g.underline_to);
        MrwPoint t = {0, thickness}, mt;
        // The thickness is transformed as a vector, without the block's translation, and its
        // length is taken: 0.2 mm in a block scaled by two becomes 0.4 mm.
        mat_transform_vector(&t, &block->placement, &mt);
        MrwPoint zero = {0, 0};
        g.underline_thickness = pt_distance(&zero, &mt);
    }
    if (context && context->glyph)
        context->glyph(context->user, &g);
    item->draw = 0;
}

int tiDrawBlock(MrwTextBlock* block, MrwGlyphContext* context) noexcept
{
    if (!block)
        return -1;
    // Layout comes first because drawing reads the positions it assigns to the items.
    tiLayoutBlock(block);
    for (int i = 0; i < tiLineCount(block); i++) {
        MrwTextLine* l = tiGetLine(block, i);
        MrwTextItem* header = tiHeaderItem(l);
        MrwPoint origin = {header ? header->x : 0, header ? header->y : 0};
        for (MrwTextItem* it = tiFirstChar(l); it; it = reinterpret_cast<MrwTextItem*>(it->node.next))
            tiDrawItem(it, block, context, &origin);
    }
    if (block->frame && block->frame->fit == 1)
        tiFitFrame(block, tiTextHeight(block));
    return 0;
}

// Gives the rectangle around the block on the page. An unturned block, or one without characters,
// returns its stored box; otherwise the lines are laid out, their boxes joined in block
// coordinates and the result placed.
int tiBlockBox(MrwTextBlock* block, MrwRect* out) noexcept
{
    if (!block || !out)
        return -1;
    if (block->orientation == 0) {
        *out = block->stored_box;
        return 0;
    }
    tiLayoutBlock(block);
    bool any = false;
    MrwRect u{};
    for (int i = 0; i < tiLineCount(block); i++) {
        MrwTextLine* l = tiGetLine(block, i);
        MrwTextItem* first = tiFirstChar(l);
        if (!first)
            continue;
        auto* last = reinterpret_cast<MrwTextItem*>(dlist_last(&first->node));
        Run fr = run_of(block, first);
        Run lr = run_of(block, last);
        MrwPoint pen = {0, 0};
        // Starting from zero, the pen ends up holding just the width of the last character.
        tiCharAdvance(last, block, &pen, 0);
        double fb[4];
        tiFontBox(block, first, fb);
        double y = tiHeaderItem(l)->y;
        // Each line is widened by a fifth of the type size at either end, 1 mm for a size of 5.
        // Upper and lower edges come from the font box of the first character, with the top
        // subtracted because y grows downwards.
        MrwRect r = {first->x - fr.size / 5, y - fb[3], last->x + pen.x + lr.size / 5, y - fb[1]};
        if (any)
            rect_union(&u, &r, &u);
        else
            u = r;
        any = true;
    }
    if (!any) {
        *out = block->stored_box;
        return 0;
    }
    // All four corners are placed, since after a rotation any of them can become an extreme of the
    // upright rectangle.
    MrwPoint c[4] = {{u.xmin, u.ymin}, {u.xmax, u.ymin}, {u.xmax, u.ymax}, {u.xmin, u.ymax}};
    for (int k = 0; k < 4; k++)
        mat_transform_point(&c[k], &block->placement, &c[k]);
    MrwRect b = {c[0].x, c[0].y, c[0].x, c[0].y};
    for (const MrwPoint& p : c) {
        b.xmin = p.x < b.xmin ? p.x : b.xmin;
        b.ymin = p.y < b.ymin ? p.y : b.ymin;
        b.xmax = p.x > b.xmax ? p.x : b.xmax;
        b.ymax = p.y > b.ymax ? p.y : b.ymax;
    }
    *out = b;
    return 0;
}

void tiFlipMatrix(const MrwMatrix* in, MrwMatrix* out) noexcept
{
    if (!in || !out)
        return;
    // Working from a copy lets `in` and `out` be the same matrix.
    MrwMatrix m = *in;
    *out = {m.a, -m.c, -m.b, m.d, m.tx, m.ty};
}

// Finds an item by number, where the first node of the list counts as -1. With `exact` zero the
// item after it is returned: n = 0 gives the second node when exact and the third otherwise. Null
// when the list is absent or too short.
MrwTextItem* tiLineItem(MrwListNode* list, int n, int exact) noexcept
{
    MrwListNode* node = list ? dlist_first(list) : nullptr;
    for (int i = -1; node && i < n; i++)
        node = node->next;
    if (node && !exact)
        node = node->next;
    // The cast relies on the list node being the first member of MrwTextItem.
    return reinterpret_cast<MrwTextItem*>(node);
}
