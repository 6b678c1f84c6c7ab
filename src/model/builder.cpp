// The builder: pages, the clip-group stack, the current attributes and
// path, and the rules that merge a fill with its stroke and turn tiled
// images into one grey fill.
#include "model/builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>
#include <vector>

#include "api/options.h"
#include "model/bitmap.h"
#include "model/displaylist.h"
#include "model/path.h"
#include "model/path_convert.h"
#include "model/prim.h"
#include "model/text_block.h"
#include "model/text_family.h"

namespace {

// ---------------------------------------------------------------- records

// The first page table and group stack hold this many slots; both grow
// beyond them, so a long job or deep clip nesting never writes past the end.
constexpr std::size_t kPageSlots = 5000;
constexpr std::size_t kGroupSlots = 500;

// Format codes the builder looks at.
constexpr int kFormatCgm = 2;
constexpr int kFormatWpg = 3;
constexpr int kFormatWmf = 11;
constexpr int kFormatEmf = 16;
constexpr int kFormatSvg = 22;

// One instance holds all state between calls. The contour in path is owned here until mrw_end_path
// hands it on, while the handles in groups and last are borrowed from the page's display list.
struct Builder {
    std::vector<MemHandle> pages;   // slot n: page n; slot 0 stays empty
    int page_count;
    int format;
    // A packed colour of -1 in stroke or fill means "not set"; mrw_merge_attrs relies on it to see
    // which half of a path is still lacking.
    MrwAttrs attrs;
    MrwAttrHeader header;
    // Set by mrw_mark_clip and used up by the next mrw_end_path, whatever that call makes of the
    // path.
    bool clip_mark;
    MrwContour path;                // the path being built
    MrwContour* tail;               // its last contour (null: not known)
    std::vector<MemHandle> groups;  // the open groups, root at the bottom
    MemHandle last;                 // the primitive most recently linked
    // While true, mrw_add_image discards what it is given. A popped group, a new page or a model
    // reset clears it.
    bool image_repeat;
    // Byte size of the last image that was not folded into a tile fill; repeated_tile compares the
    // next image with it.
    std::uint32_t last_image_size;
};
Builder builder;

// mrw_add_prim indexes this table with its class number, so the rows must keep the order of
// MrwBuilderClass, and a new class also needs the upper bound checked there raised.
const MrwPrimClass* const builder_classes[] = {
    &prim_path_class,     // MRW_BUILD_PATH
    &prim_text_class,     // MRW_BUILD_TEXT
    &prim_irpoly_class,   // MRW_BUILD_IRPOLY
    &prim_group_class,    // MRW_BUILD_GROUP
    &prim_graphic_class,  // MRW_BUILD_GRAPHIC
};

// ---------------------------------------------------------------- helpers

void say(const char* text) noexcept
{
    ssize_t rc = ::write(2, text, std::strlen(text));
    (void)rc;
}

// Red goes into the low byte and the top byte stays 0, so a packed colour can't be mistaken for
// the -1 of "not set". For example (1, 0.5, 0) scales to 255, 127 and 0 and gives 0x00007FFF.
std::int32_t pack_rgb(double r, double g, double b) noexcept
{
    auto channel = [](double v) -> std::uint32_t {
        double scaled = v * 255.0;
        // Written as a negated test so that a NaN lands here too; converting a NaN or a negative
        // value to unsigned would be undefined.
        if (!(scaled >= 0.0))
            return 0;
        if (scaled >= 255.0)
            return 255;
        return static_cast<std::uint32_t>(scaled) & 0xFFu;
    };
    return static_cast<std::int32_t>(channel(b) << 16 | channel(g) << 8 | channel(r));
}

MemHandle current_group() noexcept
{
    return builder.groups.empty() ? nullptr : builder.groups.back();
}

// Null before the first page and after the current page was freed, which makes target_group and so
// every addition fail.
MemHandle page_root() noexcept
{
    MemHandle list = mrw_page_display_list(builder.page_count);
    MrwDisplayList* dl = list ? dl_record(list) : nullptr;
    return dl ? dl->root : nullptr;
}

bool push_group(MemHandle group) noexcept
{
    // The callers are noexcept, so an allocation failure that left this function would end the
    // process.
    try {
        if (builder.groups.capacity() == 0)
            builder.groups.reserve(kGroupSlots);
        builder.groups.push_back(group);
        return true;
    } catch (const std::bad_alloc&) {
        say("Can't enlarge the group stack.\n");
        return false;
    }
}

// The group new primitives go into: the page's root is pushed first when
// no group is open.
MemHandle target_group() noexcept
{
    if (MemHandle g = current_group())
        return g;
    // The root is pushed only when the first primitive needs it, so a page with nothing on it has
    // group depth 0.
    MemHandle root = page_root();
    if (!root || !push_group(root))
        return nullptr;
    return root;
}

// Links a new primitive at the end of the target group; on failure the
// primitive is destroyed, since nobody else owns it.
bool link(MemHandle prim) noexcept
{
    // After a false result the handle is dead: callers may only reset the attributes, not destroy
    // it again or keep it as builder.last.
    MemHandle group = target_group();
    if (!group || prim_append_child(group, prim) != 0) {
        prim_destroy(prim);
        return false;
    }
    return true;
}

// Groups and IRPOLY primitives have no ignore option, so they pass whatever the settings are.
bool ignored(int cls) noexcept
{
    return (cls == MRW_BUILD_TEXT && opt_get_ignore_textobjects()) ||
           (cls == MRW_BUILD_PATH && opt_get_ignore_pathobjects()) ||
           (cls == MRW_BUILD_GRAPHIC && opt_get_ignore_imageobjects());
}

// Only empties the record and frees nothing, because freeing here would release the Group's
// segments a second time.
void forget_clip() noexcept
{
    // The clip path belongs to the Group made from it: once that Group is
    // closed or its page freed, the record must not name it any more.
    path_init(&builder.attrs.clip.path);
    builder.attrs.clip.path.flags = 0;
}

// Frees the segments, so code that gives the path away must call path_init on builder.path first,
// as mrw_end_path does.
void drop_path() noexcept
{
    path_free(&builder.path);
    path_init(&builder.path);
    builder.tail = nullptr;
    builder.path.flags = 0;
}

// The grey standing for a tiled image: its data bytes averaged and inverted.
std::int32_t mean_grey(const std::uint8_t* data, std::uint32_t size) noexcept
{
    // Empty data counts as black, and the early return keeps the division below from dividing by
    // zero.
    if (!data || size == 0)
        return 0;
    double sum = 0.0;
    for (std::uint32_t i = 0; i < size; i++)
        sum += data[i];
    // For the bytes 0 and 255 the sum is 255, so 1 - 255 / 510 is 0.5, scaled to 127 and repeated
    // as 0x7F7F7F. Bytes that are all 255 give black, all 0 give white.
    auto g = static_cast<std::uint32_t>((1.0 - sum / (size * 255.0)) * 255.0) & 0xFFu;
    return static_cast<std::int32_t>(g | g << 8 | g << 16);
}

// An 8 x 8 1-bit pattern from a tile image's first bytes; the pattern owns
// its eight rows (two bytes each, 16-bit aligned).
MrwBitmap* tile_pattern(const std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                        std::uint32_t size) noexcept
{
    auto* rows = static_cast<std::uint8_t*>(CorvidMalloc(16));
    if (!rows)
        return nullptr;
    // Rows the data doesn't reach keep this zero.
    std::uint8_t row_byte[8] = {};
    if (width == 8 && height == 8) {
        for (std::uint32_t r = 0; r < 8 && r < size; r++)
            row_byte[r] = data[r];
    } else if (width == 16 && height == 16) {
        // Two bytes a row: each pattern row takes the first byte of every
        // other image row, so the 16 rows fold into 8.
        for (std::uint32_t r = 0; r < 8; r++) {
            // Pattern row 3 reads offset 12, the first byte of image row 6.
            std::uint32_t at = r * 4;
            if (at < size)
                row_byte[r] = data[at];
        }
    } else {
        // Takes the leftmost 8 pixels of the first 8 rows. A tile 20 pixels wide has (20 + 7) / 8
        // = 3 bytes a row, so pattern row 5 reads offset 15.
        std::uint32_t row_bytes = (width * 1 + 7) / 8;
        for (std::uint32_t r = 0; r < 8 && r < height; r++) {
            // Computed in 64 bits so that a huge width can't wrap the offset round to a value that
            // passes the size test.
            std::uint64_t at = static_cast<std::uint64_t>(r) * row_bytes;
            if (at < size)
                row_byte[r] = data[at];
        }
    }
    for (int r = 0; r < 8; r++)
        rows[r * 2] = row_byte[r];
    MrwBitmap* bm = bitmap_new(8, 8, 1, rows);
    if (!bm) {
        CorvidFree(rows);
        return nullptr;
    }
    // The rows were laid out two bytes apart above, so the stride is set to match.
    bm->row_bytes = 2;
    bm->row_align = 16;
    return bm;
}

// An image counts as a repeated tile when it directly follows another image of the same byte size,
// a clip path is current and the size is within the minimum-size option. The pixels themselves are
// not compared.
bool repeated_tile(std::uint32_t size) noexcept
{
    if (!builder.last || prim_class(builder.last) != &prim_graphic_class)
        return false;
    // The option is clamped at 0 before the cast; a negative value would turn into a huge unsigned
    // limit and let every size through.
    return size == builder.last_image_size && builder.attrs.clip.path.segs &&
           builder.attrs.clip.path.count > 0 &&
           size <= static_cast<std::uint32_t>(std::max(0, opt_get_minsize_image()));
}

// Runs on the second tile of a series: it hides the first one and fills the clip path once in
// place of them all. Later tiles are then dropped through image_repeat.
void apply_repeat_rule(const std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                       std::uint32_t size) noexcept
{
    builder.image_repeat = true;
    // The first tile is already linked into its group, so it is hidden, not destroyed.
    prim_set_hidden(builder.last, 1);
    builder.attrs.fill.mode = MRW_PAINT_COLOR;
    if (builder.format == kFormatWmf) {
        // Black, but also a set colour, unlike -1. If the pattern can't be allocated, the fill is
        // this colour alone.
        builder.attrs.fill.color.packed = 0;
        if (MrwBitmap* bm = tile_pattern(data, width, height, size)) {
            builder.attrs.fill.pattern = {MrwPatternKind::bitmap, bm};
        }
    } else {
        builder.attrs.fill.color.packed = mean_grey(data, size);
    }
    // A deep copy is needed because the clip path belongs to its Group and the new Path takes over
    // its own segments; sharing them would free them twice.
    MrwContour copy{};
    if (path_copy(&copy, &builder.attrs.clip.path) != 0) {
        path_free(&copy);
        mrw_reset_current();
        return;
    }
    mrw_add_prim(MRW_BUILD_PATH, &copy);
}

}  // namespace

// ---------------------------------------------------------------- pages and groups

void mrw_model_init() noexcept
{
    MemErrInit();
    mrw_text_init();
}

void mrw_reset_model() noexcept
{
    // Slots emptied by mrw_free_page are null and are skipped.
    for (MemHandle list : builder.pages)
        if (list)
            dl_free(list);
    builder.pages.clear();
    // Must come before attrs is overwritten, since that would lose the only handle to the dash
    // text.
    dash_free(&builder.attrs.dash);
    builder.page_count = 0;
    builder.format = 0;
    builder.attrs = MrwAttrs{};
    // No second colours until a device sets them.
    builder.attrs.stroke.color2.packed = -1;
    builder.attrs.fill.color2.packed = -1;
    attr_header_clear(&builder.header);
    builder.clip_mark = false;
    drop_path();
    builder.groups.clear();
    builder.last = nullptr;
    builder.image_repeat = false;
    builder.last_image_size = 0;
}

void mrw_begin_page(int format) noexcept
{
    builder.format = format;
    prim_attrs_default(&builder.header);
    builder.attrs.ext_matrix = MrwMatrix{1, 0, 0, 1, 0, 0};
    mrw_reset_current();
    double width = 0, height = 0;
    opt_get_page_mm(&width, &height);
    MemHandle list = dl_new(nullptr, width, height);
    try {
        if (builder.pages.capacity() == 0)
            builder.pages.reserve(kPageSlots);
        // With page_count 0 the first page goes to slot 1, so the table needs two entries.
        std::size_t slot = static_cast<std::size_t>(builder.page_count) + 1;
        if (builder.pages.size() < slot + 1)
            builder.pages.resize(slot + 1, nullptr);
        builder.pages[slot] = list;
        // Counted only after the table has grown, so a failed allocation leaves the page number as
        // it was.
        builder.page_count++;
    } catch (const std::bad_alloc&) {
        say("Can't enlarge the page table: page not opened.\n");
        // No slot holds the list yet, so it has to be freed here.
        if (list)
            dl_free(list);
        return;
    }
    builder.clip_mark = false;
    builder.image_repeat = false;
    // These handles belong to the previous page; with the stack empty, target_group starts again
    // from the new page's root.
    builder.groups.clear();
    builder.last = nullptr;
    forget_clip();
    drop_path();

    if (const double* c = opt_get_setclipping()) {
        double offset = 0;
        opt_get_page_yoffset(&offset);
        // Both y values move down by the page offset. With {0, 10, 100, 60} and an offset of 10
        // the rectangle runs from (0, 0) to (100, 50).
        double x1 = c[0], y1 = c[1] - offset, x2 = c[2], y2 = c[3] - offset;
        MrwContourRecord rec[3] = {{1, 0, {{x2, y1}, {}, {}}},
                                   {1, 0, {{x2, y2}, {}, {}}},
                                   {1, 0, {{x1, y2}, {}, {}}}};
        // The mark has to be set before mrw_end_path, which would otherwise draw the rectangle as
        // an ordinary Path.
        mrw_mark_clip();
        mrw_add_contour(rec, x1, y1, 3, 1);
        mrw_end_path();
    }
}

int mrw_page_count() noexcept { return builder.page_count; }

MemHandle mrw_page_display_list(int n) noexcept
{
    if (n < 1 || static_cast<std::size_t>(n) >= builder.pages.size())
        return nullptr;
    return builder.pages[static_cast<std::size_t>(n)];
}

// page_count is not lowered, so the other pages keep their numbers and the next page gets a fresh
// one.
void mrw_free_page(int n) noexcept
{
    if (n < 1 || static_cast<std::size_t>(n) >= builder.pages.size())
        return;
    MemHandle& slot = builder.pages[static_cast<std::size_t>(n)];
    if (slot)
        dl_free(slot);
    // The null entry keeps mrw_reset_model from freeing the same list again.
    slot = nullptr;
    if (n == builder.page_count) {
        // The page being built is gone: nothing may go into its groups.
        builder.groups.clear();
        builder.last = nullptr;
        forget_clip();
    }
}

int mrw_page_bbox(MemHandle list, MrwRect* out) noexcept
{
    MrwDisplayList* dl = list ? dl_record(list) : nullptr;
    if (!dl || !out)
        return -1;
    double size[2] = {dl->width, dl->height};
    return dl_bbox(dl->root, out, size);
}

void mrw_mark_clip() noexcept { builder.clip_mark = true; }

void mrw_pop_group() noexcept
{
    // If this was the root, target_group pushes it again for the next primitive.
    if (!builder.groups.empty())
        builder.groups.pop_back();
    builder.image_repeat = false;
    // The record is left empty; an enclosing group's clip path is not loaded back into it.
    forget_clip();
}

int mrw_group_depth() noexcept { return static_cast<int>(builder.groups.size()); }
int mrw_current_format() noexcept { return builder.format; }

// ---------------------------------------------------------------- attributes

void mrw_set_stroke_rgb(double r, double g, double b) noexcept
{
    builder.attrs.stroke.mode = MRW_PAINT_COLOR;
    builder.attrs.stroke.color.packed = pack_rgb(r, g, b);
}

void mrw_set_fill_rgb(double r, double g, double b) noexcept
{
    builder.attrs.fill.mode = MRW_PAINT_COLOR;
    builder.attrs.fill.color.packed = pack_rgb(r, g, b);
}

void mrw_set_line_width(double width) noexcept { builder.attrs.half_width = width / 2.0; }

int mrw_set_dash(const char* text) noexcept
{
    // A null text leaves the current dash in place.
    if (!text)
        return 0;
    // The old dash goes first, so when the copy below fails the old one is lost as well.
    dash_free(&builder.attrs.dash);
    MemHandle copy = mem_strdup(text);
    if (!copy)
        return 0;
    builder.attrs.dash = {MRW_DASH_TEXT, copy};
    // Counts the terminating zero: "3 1" gives 4.
    return static_cast<int>(std::strlen(text)) + 1;
}

void mrw_set_font(const char* name, std::uint32_t style, double size) noexcept
{
    // The id starts as the default family, which stays in force when the name is not found.
    int id = tfDefaultFamily();
    tfFindFamily(name, &id);
    tfSetCurrentFamily(id);
    tfSetCurrentStyle(style, 0);
    tfSetCurrentSize(size);
}

void mrw_set_text_rgb(double r, double g, double b) noexcept
{
    // The text colour is kept by the text module, not in builder.attrs, so mrw_reset_current
    // doesn't touch it.
    tfSetCurrentColor(MrwColor{pack_rgb(r, g, b), nullptr});
}

// Paint modes, line width and clip record survive this call; only the dash, the two main colours
// and the fill pattern are cleared.
void mrw_reset_current() noexcept
{
    // No primitive carries the dash, so the copy is the builder's to free.
    dash_free(&builder.attrs.dash);
    builder.attrs.stroke.color.packed = -1;
    builder.attrs.fill.color.packed = -1;
    builder.attrs.fill.pattern = {MrwPatternKind::color, nullptr};
}

const MrwAttrs* mrw_current_attrs() noexcept { return &builder.attrs; }
const MrwAttrHeader* mrw_current_header() noexcept { return &builder.header; }

// ---------------------------------------------------------------- geometry

int mrw_add_contour(const MrwContourRecord* records, double start_x, double start_y, int n,
                    int closed) noexcept
{
    // No records at all is valid and gives a contour of just the start point.
    if (n < 0 || (n > 0 && !records))
        return mem_lock_error();
    auto count = static_cast<unsigned>(n) + 1;
    MrwArray array = array_new(count, sizeof(MrwSegment));
    auto* segs = mem_lock_as<MrwSegment>(array);
    if (!segs)
        return -1;
    // Each entry stores where its piece starts, plus the controls of a curve; the piece's end
    // becomes the next entry's start. Lines from (0, 0) to (5, 0) and (5, 5) give three entries
    // with those points.
    MrwPoint current = {start_x, start_y};
    for (int i = 0; i < n; i++) {
        const MrwContourRecord& r = records[i];
        MrwSegment& s = segs[i];
        s.point = current;
        if (r.type == 1) {
            current = r.p[0];
        } else {
            s.flags = MRW_SEG_CURVE;
            s.ctrl1 = r.p[0];
            s.ctrl2 = r.p[1];
            current = r.p[2];
        }
    }
    // The last entry only carries the end point of the last piece.
    segs[n].point = current;
    MrwContour contour{};
    contour.flags = static_cast<std::uint32_t>(closed) & MRW_CONTOUR_CLOSED;
    contour.count = count;
    contour.segs = segs;
    int rc = path_append_contour(&builder.path, &contour, &builder.tail);
    // A negative result means the path did not take the segments, so they are still ours to free.
    if (rc < 0)
        array_free(array);
    return rc;
}

void mrw_end_path() noexcept
{
    bool has_points = builder.path.segs && builder.path.count > 0;
    if (!builder.clip_mark) {
        if (has_points) {
            // The record is copied and builder.path emptied, so that drop_path below finds nothing
            // to free. mrw_add_prim owns the segments from here, even when it fails.
            MrwContour copy = builder.path;  // the Path takes the segments over
            path_init(&builder.path);
            builder.tail = nullptr;
            mrw_add_prim(MRW_BUILD_PATH, &copy);
        } else {
            // A path without points still uses up the current colours and dash, so they can't leak
            // into the next one.
            mrw_reset_current();
        }
    } else if (opt_get_clipping() && has_points) {
        // The segments go to the Group, but builder.attrs keeps naming them while the Group is
        // open; repeated_tile and apply_repeat_rule need them there.
        builder.attrs.clip.path = builder.path;
        path_init(&builder.path);
        builder.tail = nullptr;
        // Set only while the Group is created and cleared again at the end, so that later
        // primitives get a header without it.
        builder.header.mask |= ATTR_CLIP;
        MemHandle group = prim_create(&prim_group_class, &builder.header, &builder.attrs, nullptr);
        if (!group) {
            // Nobody took the clip path: free it here.
            path_free(&builder.attrs.clip.path);
            forget_clip();
        } else if (link(group) && push_group(group)) {
            builder.last = group;
        } else {
            // The clip path is not freed here: it went with the Group, which link has either
            // destroyed or put on the page.
            forget_clip();
        }
        mrw_reset_current();
    }
    // This is also where a marked path ends when clipping is switched off: it is freed and no
    // Group is made.
    drop_path();
    builder.header.mask &= ~ATTR_CLIP;
    builder.clip_mark = false;
}

int mrw_merge_format() noexcept
{
    // For these formats a fill and a stroke of the same outline become one Path; for others they
    // stay two.
    switch (builder.format) {
    case kFormatWmf:
    case kFormatCgm:
    case kFormatWpg:
    case kFormatEmf:
    case kFormatSvg:
        return 1;
    default:
        return 0;
    }
}

int mrw_merge_attrs(MemHandle previous, const MrwAttrs* current) noexcept
{
    MrwAttrHeader header{};
    MrwAttrs attrs{};
    if (!current || prim_get_attrs(previous, &header, &attrs) != 0)
        return 0;
    int merged = 0;
    // Only an empty half is filled in. A previous Path with a red fill and no stroke takes the
    // current blue stroke and returns 1; if it already had both, nothing changes and the caller
    // adds a new Path.
    if (attrs.stroke.color.packed == -1 && current->stroke.color.packed != -1) {
        attrs.stroke = current->stroke;
        // The line width means something only with its stroke, so the two move together.
        attrs.half_width = current->half_width;
        merged = 1;
    }
    if (attrs.fill.color.packed == -1 && current->fill.color.packed != -1) {
        attrs.fill = current->fill;
        merged = 1;
    }
    // Reported as not merged, so that the caller still adds the new path as its own primitive.
    if (merged && prim_set_attrs(previous, &header, &attrs) != 0)
        return 0;
    return merged;
}

// Tries a merge with the last primitive, then creates, checks and links a new one. Every exit past
// the range check resets the current attributes, so each primitive starts from unset colours.
int mrw_add_prim(int cls, const void* data) noexcept
{
    if (cls < 0 || cls > MRW_BUILD_GRAPHIC)
        return mem_lock_error();
    if (cls == MRW_BUILD_PATH && mrw_merge_format() && builder.last &&
        prim_class(builder.last) == &prim_path_class) {
        auto* prev = static_cast<const MrwContour*>(prim_data(builder.last));
        auto* next = static_cast<const MrwContour*>(data);
        // Only the primitive directly before is looked at, so anything drawn between a fill and
        // its stroke keeps them apart.
        if (prev && next && path_equal(prev, next, builder.format == kFormatSvg) &&
            mrw_merge_attrs(builder.last, &builder.attrs)) {
            // The new path's segments are not needed: the previous Path has them.
            MrwContour dropped = *next;
            path_free(&dropped);
            mrw_reset_current();
            // Success although nothing was linked: builder.last stays the earlier Path, which now
            // has both paints.
            return 0;
        }
    }
    const MrwPrimClass* klass = builder_classes[cls];
    MemHandle prim = prim_create(klass, &builder.header, &builder.attrs, data);
    if (!prim) {
        // The caller has given its segments up, so a Path that could not be created must free them
        // here.
        if (cls == MRW_BUILD_PATH && data) {
            MrwContour dropped = *static_cast<const MrwContour*>(data);
            path_free(&dropped);
        }
        mrw_reset_current();
        return -1;
    }
    // Tested after creation, so that prim_destroy releases the private data together with the
    // primitive.
    if (!target_group() || ignored(cls)) {
        prim_destroy(prim);
        mrw_reset_current();
        return -1;
    }
    // link has already destroyed the primitive.
    if (!link(prim)) {
        mrw_reset_current();
        return -1;
    }
    // From here on new primitives go into this Group until mrw_pop_group.
    if (cls == MRW_BUILD_GROUP)
        push_group(prim);
    builder.last = prim;
    mrw_reset_current();
    return 0;
}

void mrw_add_image(double x0, double y0, double x1, double y1, double x2, double y2,
                   std::uint32_t width, std::uint32_t height, std::uint32_t bits,
                   std::uint8_t* decode_r, std::uint8_t* decode_g, std::uint8_t* decode_b,
                   std::uint8_t* data, std::uint32_t size) noexcept
{
    // For the exits where no image record is built; the buffers were taken over and have no other
    // owner.
    auto drop = [&] {
        CorvidFree(data);
        CorvidFree(decode_r);
        CorvidFree(decode_g);
        CorvidFree(decode_b);
    };
    if (builder.image_repeat) {
        drop();
        return;
    }
    if (repeated_tile(size)) {
        // Has to run before drop, since the pattern or grey is computed from the data.
        apply_repeat_rule(data, width, height, size);
        drop();
        return;
    }
    builder.last_image_size = size;
    MrwImageDecode* decode = nullptr;
    // Only 8-bit images keep the three decode tables.
    if (bits == 8) {
        decode = static_cast<MrwImageDecode*>(CorvidMalloc(sizeof(MrwImageDecode)));
        if (decode)
            *decode = {1, 255, {decode_r, decode_g, decode_b}};
    }
    // Covers other depths and a failed allocation alike; in the second case the image goes on
    // without its tables.
    if (!decode) {
        CorvidFree(decode_r);
        CorvidFree(decode_g);
        CorvidFree(decode_b);
    }
    MrwBitmap* bm = bitmap_new(width, height, bits, data);
    auto* image = static_cast<MrwImageRecord*>(CorvidMalloc(sizeof(MrwImageRecord)));
    // Both allocations are tried before this test so that one branch can undo either. The data is
    // released once: with the bitmap if there is one, directly if not.
    if (!bm || !image) {
        if (bm)
            bitmap_free(bm);
        else
            CorvidFree(data);
        if (decode) {
            for (std::uint8_t* t : decode->tables)
                CorvidFree(t);
            CorvidFree(decode);
        }
        CorvidFree(image);
        mem_alloc_error();
        mrw_reset_current();
        return;
    }
    // Rows are rounded up to whole 16-bit words: 3 pixels of 8 bits are 24 bits, (24 + 15) / 16 =
    // 2 words, 4 bytes. The 64-bit product keeps a wide image from overflowing.
    bm->row_bytes = static_cast<std::uint32_t>(
        ((static_cast<std::uint64_t>(width) * bits + 15) / 16) * 2);
    bm->row_align = 16;
    *image = {width, height, bits, bm, decode};
    MrwGraphicData graphic = {{x0, y0}, {x1, y1}, {x2, y2}, image};
    MemHandle prim = prim_create(&prim_graphic_class, &builder.header, &builder.attrs, &graphic);
    if (!prim) {
        // Without a primitive the image record still belongs to this function; once created, the
        // primitive owns it and prim_destroy is enough.
        image_record_free(image);
    } else if (opt_get_ignore_imageobjects()) {
        prim_destroy(prim);
    } else if (link(prim)) {
        builder.last = prim;
    }
    mrw_reset_current();
}

int mrw_add_text(double x, double y, double a, double b, double c, double d,
                 const std::uint32_t* codes) noexcept
{
    const MrwPoint box[2] = {};
    MrwTextBlock* block = codes ? tiNewBlock(box, nullptr, 0) : nullptr;
    if (!block) {
        mrw_reset_current();
        return -1;
    }
    tiBlockBegin(block);
    // b and c change places here: 1, 2, 3, 4 gives {1, 3, 2, 4, x, y}. The placement record below
    // keeps the pairs (a, b) and (c, d).
    const MrwMatrix placement = {a, c, b, d, x, y};
    tiTransformBlock(block, &placement);
    tiMarkForLayout(block);
    // k - 1 is the index of the character before, -1 for the first. When one can't be added the
    // loop stops and the text so far is kept.
    for (int k = 0; codes[k] != 0; k++)
        if (!tiAddChar(block, 0, k - 1, static_cast<int>(codes[k]), -1))
            break;
    MrwTextPlacement text = {block, {x, y}, {a, b}, {c, d}};
    MemHandle prim = prim_create(&prim_text_class, &builder.header, &builder.attrs, &text);
    // Stays -1 for an ignored text as well as for a failure; only a linked one gives 0.
    int result = -1;
    if (!prim) {
        // No primitive took the block, so it is freed here.
        tiFreeBlock(block);
    } else if (opt_get_ignore_textobjects()) {
        prim_destroy(prim);
    } else if (link(prim)) {
        builder.last = prim;
        result = 0;
    }
    mrw_reset_current();
    return result;
}
