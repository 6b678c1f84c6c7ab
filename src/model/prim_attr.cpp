// Primitive attributes: the block layout by mask bits, reading, writing,
// flattening for renderers and transforming.
#include "model/prim_attr.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "model/msgstr.h"
#include "model/prim.h"

namespace {

// ===========================================================================
// Records

// Which header word says that a record is present.
enum class Word { mask, text, ext };

// One record of the attribute block, in block order: where its presence
// bit is, its size, and where it lives in MrwAttrs.
struct Row {
    Word word;
    std::uint32_t bit;
    unsigned size;
    size_t field;
};

// The rows a caller reaches by name.
enum RowIndex : int {
    ROW_WIDTH,
    ROW_OUTLINE,
    ROW_CLIP,
    ROW_DASH,
    ROW_STROKE_COLOR2,
    ROW_STROKE_COLOR,
    ROW_STROKE_PATTERN,
    ROW_FILL_COLOR2,
    ROW_FILL_COLOR,
    ROW_FILL_PATTERN,
    ROW_TEXT,
    ROW_EXT_MATRIX,
    ROW_EXT_2,
    ROW_EXT_PATHS,
    ROW_EXT_8,
    ROW_EXT_16,
    ROW_COUNT
};

#define ROW(word, bit, member) {Word::word, bit, sizeof(MrwAttrs::member), offsetof(MrwAttrs, member)}
#define PAINT_ROW(bit, paint, member) \
    {Word::mask, bit, sizeof(MrwPaint::member), offsetof(MrwAttrs, paint) + offsetof(MrwPaint, member)}

const Row rows[] = {
    ROW(mask, ATTR_LINE_WIDTH, half_width),          // ROW_WIDTH
    ROW(mask, ATTR_OUTLINE, outline),                // ROW_OUTLINE
    ROW(mask, ATTR_CLIP, clip),                      // ROW_CLIP
    ROW(mask, ATTR_DASH, dash),                      // ROW_DASH
    PAINT_ROW(ATTR_STROKE_COLOR2, stroke, color2),   // ROW_STROKE_COLOR2
    PAINT_ROW(ATTR_STROKE_COLOR, stroke, color),     // ROW_STROKE_COLOR
    PAINT_ROW(ATTR_STROKE_PATTERN, stroke, pattern), // ROW_STROKE_PATTERN
    PAINT_ROW(ATTR_FILL_COLOR2, fill, color2),       // ROW_FILL_COLOR2
    PAINT_ROW(ATTR_FILL_COLOR, fill, color),         // ROW_FILL_COLOR
    PAINT_ROW(ATTR_FILL_PATTERN, fill, pattern),     // ROW_FILL_PATTERN
    ROW(text, 0, text),                              // ROW_TEXT
    ROW(ext, ATTR_EXT_MATRIX, ext_matrix),           // ROW_EXT_MATRIX
    ROW(ext, ATTR_EXT_2, ext2),                      // ROW_EXT_2
    ROW(ext, ATTR_EXT_PATHS, ext4),                  // ROW_EXT_PATHS
    ROW(ext, ATTR_EXT_8, ext8),                      // ROW_EXT_8
    ROW(ext, ATTR_EXT_16, ext16),                    // ROW_EXT_16
};
static_assert(std::size(rows) == ROW_COUNT);

#undef ROW
#undef PAINT_ROW

// The three mask bits of a stroke or fill block.
struct PaintBits {
    std::uint32_t color2, color, pattern;
};
constexpr PaintBits STROKE_BITS = {ATTR_STROKE_COLOR2, ATTR_STROKE_COLOR, ATTR_STROKE_PATTERN};
constexpr PaintBits FILL_BITS = {ATTR_FILL_COLOR2, ATTR_FILL_COLOR, ATTR_FILL_PATTERN};

// What an absent colour reads as: {-1, "transparent"} from the attribute
// record, only the packed -1 for a renderer.
enum class Absent { transparent, keep_name };

// Masks of the defaults. The set mask leaves the dash bit out so that it
// keeps what it was: a default primitive has no dash unless asked for one.
constexpr std::uint32_t DEFAULT_CLEAR = 0x1baf;
constexpr std::uint32_t DEFAULT_SET = 0xfe440 & ~ATTR_DASH;
constexpr std::uint32_t DEFAULT_EXT_CLEAR = 0x1e;

// ===========================================================================
// Helpers

bool present(const Row& row, const MrwAttrHeader& h) noexcept
{
    switch (row.word) {
    case Word::mask:
        return h.mask & row.bit;
    case Word::text:
        return h.has_text != 0;
    case Word::ext:
        return h.ext & row.bit;
    }
    return false;
}

// Offset of a row's record in the block, or -1 when it is absent.
long row_offset(const MrwAttrHeader& h, int index) noexcept
{
    if (!present(rows[index], h))
        return -1;
    long offset = 0;
    for (int i = 0; i < index; i++)
        if (present(rows[i], h))
            offset += rows[i].size;
    return offset;
}

// A primitive's record and the room its handle leaves for the block.
struct Located {
    MrwPrim* prim;
    char* block;
    unsigned room;
};

bool locate(MemHandle handle, Located* out) noexcept
{
    auto* prim = mem_lock_as<MrwPrim>(handle);
    if (!prim || mem_size(handle) < sizeof(MrwPrim) || !prim->cls)
        return false;
    unsigned offset = prim_attr_offset(prim->cls);
    unsigned size = mem_size(handle);
    *out = {prim, reinterpret_cast<char*>(prim) + offset, size > offset ? size - offset : 0};
    return true;
}

char* field_of(MrwAttrs* attrs, const Row& row) noexcept
{
    return reinterpret_cast<char*>(attrs) + row.field;
}

// Copies every present record out of the block into a zeroed record.
void load_block(const Located& at, MrwAttrs* attrs) noexcept
{
    *attrs = {};
    const MrwAttrHeader& h = at.prim->attr;
    unsigned offset = 0;
    for (const Row& row : rows) {
        if (!present(row, h))
            continue;
        std::memcpy(field_of(attrs, row), at.block + offset, row.size);
        offset += row.size;
    }
}

// Copies one record out of the block: 1, or 0 when absent (or no primitive).
int get_one(MemHandle handle, int index, void* out) noexcept
{
    Located at;
    if (!locate(handle, &at)) {
        mem_lock_error();
        return 0;
    }
    long offset = row_offset(at.prim->attr, index);
    if (offset < 0)
        return 0;
    std::memcpy(out, at.block + offset, rows[index].size);
    mem_unlock(handle);
    return 1;
}

// Fills a paint block's mode, absent colours and pattern from the mask; a
// present pattern record (already loaded) wins over the one implied.
void read_paint(std::uint32_t mask, const PaintBits& bits, MrwPaint* paint, Absent absent) noexcept
{
    auto absent_color = [absent](MrwColor* c) {
        c->packed = -1;
        if (absent == Absent::transparent)
            c->name = color_transparent();
    };
    MrwPattern implied = MRW_NO_PATTERN;
    paint->mode = MRW_PAINT_NONE;
    if (mask & bits.color2) {
        paint->mode = MRW_PAINT_COLOR;
        implied.kind = MrwPatternKind::second_color;
    } else {
        absent_color(&paint->color2);
    }
    if (mask & bits.color) {
        paint->mode = MRW_PAINT_COLOR;
        implied.kind = MrwPatternKind::color;
    } else {
        absent_color(&paint->color);
    }
    if (!(mask & bits.pattern))
        paint->pattern = implied;
}

bool is_graphic(const MrwPrimClass* cls) noexcept
{
    return cls->name && std::strcmp(cls->name, "Graphic") == 0;
}

void render_graphic(const MrwPrim* prim, MrwRenderAttrs* out) noexcept
{
    MrwGraphicData data;
    std::memcpy(&data, reinterpret_cast<const char*>(prim) + prim_private_offset(), sizeof data);
    out->flags &= ~MRW_RENDER_TEXT;
    out->stroke.mode = MRW_PAINT_NONE;
    out->fill.mode = MRW_PAINT_IMAGE;
    out->p0 = data.p0;
    out->p1 = data.p1;
    out->p2 = data.p2;
    out->image = data.image;
}

// Frees a path the attributes own and leaves it empty.
void free_path(MrwContour* path) noexcept
{
    path_free(path);
    path_init(path);
}

}  // namespace

// ===========================================================================
// Headers

void attr_header_clear(MrwAttrHeader* header) noexcept
{
    *header = {};
}

void prim_attrs_default(MrwAttrHeader* header) noexcept
{
    header->mask = (header->mask & ~DEFAULT_CLEAR) | DEFAULT_SET;
    header->has_text = 0;
    header->ext = (header->ext & ~DEFAULT_EXT_CLEAR) | ATTR_EXT_MATRIX;
    header->spare = 0;
}

unsigned prim_attr_size(const MrwAttrHeader* header) noexcept
{
    unsigned size = 0;
    for (const Row& row : rows)
        if (present(row, *header))
            size += row.size;
    return size;
}

// ===========================================================================
// A primitive's attributes

int prim_set_attrs(MemHandle handle, const MrwAttrHeader* header, const MrwAttrs* attrs) noexcept
{
    Located at;
    if (!header || !attrs || !locate(handle, &at))
        return mem_lock_error();
    // The block was sized by the header the primitive was made with; a
    // header asking for more would write past the handle.
    if (prim_attr_size(header) > at.room)
        return mem_lock_error();
    at.prim->attr = *header;
    unsigned offset = 0;
    for (const Row& row : rows) {
        if (!present(row, *header))
            continue;
        std::memcpy(at.block + offset, reinterpret_cast<const char*>(attrs) + row.field, row.size);
        offset += row.size;
    }
    mem_unlock(handle);
    return 0;
}

int prim_get_attrs(MemHandle handle, MrwAttrHeader* header, MrwAttrs* attrs) noexcept
{
    Located at;
    if (!header || !attrs || !locate(handle, &at))
        return mem_lock_error();
    *header = at.prim->attr;
    load_block(at, attrs);
    read_paint(header->mask, STROKE_BITS, &attrs->stroke, Absent::transparent);
    read_paint(header->mask, FILL_BITS, &attrs->fill, Absent::transparent);
    mem_unlock(handle);
    return 0;
}

void prim_render_attrs(MemHandle handle, MrwRenderAttrs* out) noexcept
{
    Located at;
    if (!out || !locate(handle, &at)) {
        mem_lock_error();
        return;
    }
    if (is_graphic(at.prim->cls)) {
        render_graphic(at.prim, out);
        mem_unlock(handle);
        return;
    }
    const std::uint32_t mask = at.prim->attr.mask;
    MrwAttrs attrs;
    load_block(at, &attrs);
    out->arrows = (mask & ATTR_ARROWS) >> ATTR_ARROWS_SHIFT;
    out->join = (mask & ATTR_JOIN) >> ATTR_JOIN_SHIFT;
    out->flags &= ~(MRW_RENDER_DASH | MRW_RENDER_TEXT);
    out->half_width = attrs.half_width;  // 0.0 when absent
    if (mask & ATTR_DASH) {
        out->dash = attrs.dash;
        out->flags |= MRW_RENDER_DASH;
    }
    // Present colours and patterns are copied; absent colours keep the
    // caller's name ids and read as packed -1 only.
    const struct {
        MrwPaint* to;
        const MrwPaint* from;
        const PaintBits& bits;
    } paints[] = {{&out->stroke, &attrs.stroke, STROKE_BITS}, {&out->fill, &attrs.fill, FILL_BITS}};
    for (const auto& p : paints) {
        if (mask & p.bits.color2)
            p.to->color2 = p.from->color2;
        if (mask & p.bits.color)
            p.to->color = p.from->color;
        if (mask & p.bits.pattern)
            p.to->pattern = p.from->pattern;
        read_paint(mask, p.bits, p.to, Absent::keep_name);
    }
    if (at.prim->attr.has_text) {
        out->text = attrs.text;
        out->flags |= MRW_RENDER_TEXT;
    }
    mem_unlock(handle);
}

int prim_get_line_width(MemHandle prim, double* half_width) noexcept
{
    return get_one(prim, ROW_WIDTH, half_width);
}

int prim_get_outline(MemHandle prim, MrwContour* path) noexcept
{
    return get_one(prim, ROW_OUTLINE, path);
}

int prim_get_clip(MemHandle prim, MrwClipAttr* clip) noexcept
{
    return get_one(prim, ROW_CLIP, clip);
}

int prim_set_outline(MemHandle handle, const MrwContour* path) noexcept
{
    Located at;
    if (!path || !locate(handle, &at)) {
        mem_lock_error();
        return 0;
    }
    long offset = row_offset(at.prim->attr, ROW_OUTLINE);
    if (offset < 0)
        return 0;
    std::memcpy(at.block + offset, path, sizeof *path);
    mem_unlock(handle);
    return 1;
}

int prim_attrs_transform(MemHandle prim, const MrwMatrix* m) noexcept
{
    MrwAttrHeader h = {};
    MrwAttrs attrs = {};
    if (!m || prim_get_attrs(prim, &h, &attrs) < 0)
        return -1;
    bool changed = false;
    int status = 0;
    auto transform = [&](MrwContour* path) {
        if (path_transform(path, m) < 0)
            status = -1;
        changed = true;
    };
    if (h.mask & ATTR_OUTLINE)
        transform(&attrs.outline);
    if (h.mask & ATTR_CLIP)
        transform(&attrs.clip.path);
    if (h.ext & ATTR_EXT_MATRIX) {
        mat_multiply(&attrs.ext_matrix, m, &attrs.ext_matrix);
        changed = true;
    }
    if (h.ext & ATTR_EXT_PATHS)
        for (MrwContour& path : attrs.ext4.paths)
            transform(&path);
    if (status < 0)
        return -1;
    return changed ? prim_set_attrs(prim, &h, &attrs) : 0;
}

int prim_attrs_free(const MrwAttrHeader* header, MrwAttrs* attrs) noexcept
{
    if (!header || !attrs)
        return 0;
    if (header->mask & ATTR_OUTLINE)
        free_path(&attrs->outline);
    if (header->mask & ATTR_DASH)
        dash_free(&attrs->dash);
    if (header->ext & ATTR_EXT_PATHS)
        for (MrwContour& path : attrs->ext4.paths)
            free_path(&path);
    return 0;
}

void dash_free(MrwDash* dash) noexcept
{
    if (dash && dash->text) {
        llist_free(dash->text);
        dash->text = nullptr;
    }
}
