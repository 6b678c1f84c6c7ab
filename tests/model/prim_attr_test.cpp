// Primitive attributes: the block laid out by mask bits, read back with the
// modes and absent colours filled in, flattened for renderers, transformed
// and freed.
#include "model/prim_attr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "model/prim.h"

namespace {

// Classes as the primitive layer would have them; only the private size and
// the name matter to attributes.
const MrwPrimClass path_class = {.flags = 0x3c1, .name = "Path", .private_size = sizeof(MrwContour)};
const MrwPrimClass graphic_class = {
    .flags = 0xa, .name = "Graphic", .private_size = sizeof(MrwGraphicData)};
// Five private bytes are not a multiple of the alignment of a double or a pointer, so tests with
// this class cover an attribute block that follows an awkwardly sized private part.
const MrwPrimClass odd_class = {.flags = 0, .name = "Odd", .private_size = 5};

// A primitive whose handle holds exactly its record, private data and the
// block the header asks for, so that the sanitizer sees any overrun.
MemHandle make_prim(const MrwPrimClass* cls, const MrwAttrHeader& h, const MrwAttrs& a)
{
    // The size comes from the same header that is stored below, so the block has room for the
    // records h names and no others. A later call with a larger header therefore has nowhere to
    // put the extra data.
    MemHandle handle = mem_alloc(prim_attr_offset(cls) + prim_attr_size(&h));
    auto* prim = mem_lock_as<MrwPrim>(handle);
    prim->self = prim->self_again = handle;
    // prim_set_attrs receives just the handle, and the block's offset depends on the class, so the
    // class must be in the record before that call.
    prim->cls = cls;
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns a handle.
    EXPECT_EQ(prim_set_attrs(handle, &h, &a), 0);
    return handle;
}

// The name goes through HashColorName because same_color compares names by address, not by text.
MrwColor color(std::int32_t packed, const char* name)
{
    return {packed, HashColorName(name)};
}

// A record in which every field differs from the zero an absent record
// reads as.
MrwAttrs full_attrs()
{
    MrwAttrs a = {};
    a.half_width = 0.35;
    // The segment, dash and bitmap addresses in this record are invented numbers. They may be
    // stored, copied and compared, but a test using them must not transform the paths or call
    // prim_attrs_free on them.
    a.outline = {1, 4, reinterpret_cast<MrwSegment*>(0x1000), nullptr};
    a.clip = {{0, 3, reinterpret_cast<MrwSegment*>(0x2000), nullptr}, 1};
    a.dash = {MRW_DASH_TEXT, reinterpret_cast<MemHandle>(0x3000)};
    // Mode 7 here and mode 9 in the fill are values that a read must not return: expect_paint
    // wants the mode worked out from the colour bits, whatever was stored.
    a.stroke = {7, color(0x0000ff, "red"), color(0x00ff00, "green"),
                {MrwPatternKind::bitmap, reinterpret_cast<MrwBitmap*>(0x4000)}};
    // The stored pattern is second_color although a first colour is present too, where the implied
    // pattern would be color. The two answers differ, so a test can tell whether the stored
    // pattern was used.
    a.fill = {9, color(0xff0000, "blue"), color(0x808080, "grey"),
              {MrwPatternKind::second_color, nullptr}};
    a.text = {{11, 12, 13, 14}};
    a.ext_matrix = {2, 0, 0, 3, 10, 20};
    a.ext2 = 21;
    a.ext4.word = 22;
    a.ext4.paths[1] = {0, 2, reinterpret_cast<MrwSegment*>(0x5000), nullptr};
    a.ext8 = 23;
    a.ext16 = 24;
    return a;
}

// Compares object bytes, padding included, so it suits records copied whole. Colours and patterns
// can be filled in field by field on reading, and are compared by their members below.
bool same(const void* a, const void* b, size_t n)
{
    return std::memcmp(a, b, n) == 0;
}

bool same_color(const MrwColor& a, const MrwColor& b)
{
    return a.packed == b.packed && a.name == b.name;
}

bool same_pattern(const MrwPattern& a, const MrwPattern& b)
{
    return a.kind == b.kind && a.bitmap == b.bitmap;
}

// What a paint block must read back as, worked out from its three bits.
void expect_paint(const MrwPaint& got, const MrwPaint& stored, bool has2, bool has1, bool hasp)
{
    // An absent colour does not read as zero, which would be a valid packed value, but as -1 with
    // the interned name for transparent.
    const MrwColor absent = {-1, color_transparent()};
    // The pattern bit has no say in the mode: a block with a pattern but neither colour reads as
    // no paint, yet still returns its stored pattern.
    EXPECT_EQ(got.mode, has2 || has1 ? MRW_PAINT_COLOR : MRW_PAINT_NONE);
    EXPECT_TRUE(same_color(got.color2, has2 ? stored.color2 : absent));
    EXPECT_TRUE(same_color(got.color, has1 ? stored.color : absent));
    // The first colour is tested last so that it wins: both colours imply color, the second alone
    // implies second_color, and neither implies no pattern. A stored pattern replaces whatever is
    // implied.
    MrwPattern implied = MRW_NO_PATTERN;
    if (has2)
        implied.kind = MrwPatternKind::second_color;
    if (has1)
        implied.kind = MrwPatternKind::color;
    EXPECT_TRUE(same_pattern(got.pattern, hasp ? stored.pattern : implied));
}

// Walks 1024 subsets of the mask records, 32 extension masks and text on or off: 65536 primitives,
// each written, read back and freed. A record placed at a wrong offset shows up as a neighbour's
// bytes.
TEST(PrimAttrs, EveryMaskRoundTrips)
{
    const MrwAttrs in = full_attrs();
    const MrwAttrs zero = {};
    const std::uint32_t record_bits[] = {
        ATTR_LINE_WIDTH,    ATTR_OUTLINE,      ATTR_CLIP,       ATTR_DASH,
        ATTR_STROKE_COLOR2, ATTR_STROKE_COLOR, ATTR_STROKE_PATTERN,
        ATTR_FILL_COLOR2,   ATTR_FILL_COLOR,   ATTR_FILL_PATTERN};
    for (unsigned subset = 0; subset < 1u << 10; subset++) {
        std::uint32_t mask = 0x25;  // flags, hidden and a join travel with the header
        // Bit i of subset selects record_bits[i]. Subset 3, for example, adds the line width and
        // the outline to 0x25.
        for (unsigned i = 0; i < 10; i++)
            if (subset & (1u << i))
                mask |= record_bits[i];
        for (std::uint32_t ext = 0; ext < 32; ext++) {
            for (std::uint32_t text : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << std::hex << mask << " ext " << ext << " text " << text);
                // The spare word gets a nonzero value so that the comparison of whole headers
                // below also proves that it is carried through.
                const MrwAttrHeader h = {mask, text, ext, 0x77};
                MemHandle prim = make_prim(&path_class, h, in);
                MrwAttrHeader got_h;
                MrwAttrs got;
                ASSERT_EQ(prim_get_attrs(prim, &got_h, &got), 0);
                ASSERT_TRUE(same(&got_h, &h, sizeof h));
                // Columns: present, field read back, field stored.
                const struct {
                    bool present;
                    const void* got;
                    const void* want;
                    size_t size;
                } records[] = {
                    {bool(mask & ATTR_LINE_WIDTH), &got.half_width, &in.half_width, sizeof(double)},
                    {bool(mask & ATTR_OUTLINE), &got.outline, &in.outline, sizeof(MrwContour)},
                    {bool(mask & ATTR_CLIP), &got.clip, &in.clip, sizeof(MrwClipAttr)},
                    {bool(mask & ATTR_DASH), &got.dash, &in.dash, sizeof(MrwDash)},
                    {text != 0, &got.text, &in.text, sizeof(MrwTextAttr)},
                    {bool(ext & 1), &got.ext_matrix, &in.ext_matrix, sizeof(MrwMatrix)},
                    {bool(ext & 2), &got.ext2, &in.ext2, sizeof(std::uintptr_t)},
                    {bool(ext & 4), &got.ext4, &in.ext4, sizeof(MrwAttrExtPaths)},
                    {bool(ext & 8), &got.ext8, &in.ext8, sizeof(std::uintptr_t)},
                    {bool(ext & 16), &got.ext16, &in.ext16, sizeof(std::uintptr_t)},
                };
                for (const auto& r : records) {
                    // An absent record must read as zeros. The field's byte distance from the
                    // start of in is applied to zero, which has the same type, giving the matching
                    // zeroed field without a third pointer in the table.
                    const void* want = r.present ? r.want
                                                 : reinterpret_cast<const char*>(&zero) +
                                                       (static_cast<const char*>(r.want) -
                                                        reinterpret_cast<const char*>(&in));
                    ASSERT_TRUE(same(r.got, want, r.size));
                }
                // The masked bits convert to bool as arguments, so any nonzero result counts as
                // present, wherever the bit lies.
                expect_paint(got.stroke, in.stroke, mask & ATTR_STROKE_COLOR2,
                             mask & ATTR_STROKE_COLOR, mask & ATTR_STROKE_PATTERN);
                expect_paint(got.fill, in.fill, mask & ATTR_FILL_COLOR2, mask & ATTR_FILL_COLOR,
                             mask & ATTR_FILL_PATTERN);
                // Releases the block alone. The paths, dash and bitmap inside are invented
                // addresses and must not be released with it.
                mem_free(prim);
                // The checks in expect_paint are not fatal and would let the loops run on, so the
                // first bad combination ends the test here instead of flooding the log.
                if (HasFatalFailure() || HasFailure())
                    return;
            }
        }
    }
}

TEST(PrimAttrs, OnlyAStrokeColourReadsBackAsPlainStroke)
{
    MrwAttrs in = full_attrs();
    MemHandle prim = make_prim(&path_class, {ATTR_STROKE_COLOR, 0, 0, 0}, in);
    MrwAttrHeader h;
    MrwAttrs a;
    ASSERT_EQ(prim_get_attrs(prim, &h, &a), 0);
    // The record was stored with mode 7; the 3 comes from the presence of a stroke colour.
    EXPECT_EQ(a.stroke.mode, 3u);
    EXPECT_EQ(a.stroke.pattern.kind, MrwPatternKind::color);
    EXPECT_EQ(a.stroke.color2.packed, -1);
    EXPECT_STREQ(a.stroke.color2.name, "transparent");
    EXPECT_EQ(a.fill.mode, 0u);
    EXPECT_EQ(a.fill.pattern.kind, MrwPatternKind::none);
    EXPECT_EQ(a.fill.color.packed, -1);
    // Compared by address, unlike the stroke's name above: an absent colour must carry the
    // interned string itself, since same_color relies on that.
    EXPECT_EQ(a.fill.color.name, color_transparent());
    mem_free(prim);
}

TEST(PrimAttrs, DefaultHeaderCarriesWidthColoursAndTheMatrix)
{
    // Columns: mask before, mask after.
    const struct {
        std::uint32_t before, after;
    } cases[] = {
        {0, 0xfc440},                       // no dash
        {ATTR_DASH, 0xfe440},               // the dash bit is kept
        {0xffffffff, (0xffffffffu & ~0x1bafu) | 0xfc440u},
        {ATTR_HIDDEN | ATTR_ARROWS | ATTR_OUTLINE | ATTR_CLIP | 0xb, 0xfc440},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        MrwAttrHeader h = {c.before, 1, 0, 0};
        // The call clears the bits 0x1baf, sets 0xfc440 and leaves the rest. From 0xffffffff that
        // gives 0xffffe450, so bits outside both masks, the dash bit among them, pass through.
        prim_attrs_default(&h);
        EXPECT_EQ(h.mask, c.after);
    }
    MrwAttrHeader h = {0xffffffff, 5, 0xff, 9};
    prim_attrs_default(&h);
    EXPECT_EQ(h.has_text, 0u);
    // The low five extension bits are replaced by the matrix bit alone and the upper three
    // survive: 0xff without 0x1f is 0xe0, plus 1 is 0xe1.
    EXPECT_EQ(h.ext, 0xe1u);
    EXPECT_EQ(h.spare, 0u);

    // Clearing first means that the size measured below comes from the defaults alone, not from
    // bits left by the previous call.
    attr_header_clear(&h);
    EXPECT_EQ(prim_attr_size(&h), 0u);
    prim_attrs_default(&h);
    EXPECT_EQ((h.mask & ATTR_JOIN) >> ATTR_JOIN_SHIFT, 2u);
    // The sum has no term for the paint modes: they take no room in the block, which is why
    // reading has to derive them from the colour bits.
    EXPECT_EQ(prim_attr_size(&h),
              sizeof(double) + 4 * sizeof(MrwColor) + 2 * sizeof(MrwPattern) + sizeof(MrwMatrix));
}

TEST(PrimAttrs, RenderAttrsFlattenTheBlock)
{
    MrwAttrs in = full_attrs();
    // Line width, first stroke colour and stroke pattern are left out on purpose, so the flattened
    // result shows stored values beside filled-in ones.
    const std::uint32_t mask = ATTR_ARROW_END | (3u << ATTR_JOIN_SHIFT) | ATTR_DASH |
                               ATTR_STROKE_COLOR2 | ATTR_FILL_COLOR | ATTR_FILL_PATTERN;
    MemHandle prim = make_prim(&path_class, {mask, 1, 0, 0}, in);
    MrwRenderAttrs r;
    std::memset(&r, 0, sizeof r);
    // Flags and a colour name are set beforehand to show that the call adds to the caller's record
    // and does not wipe it.
    r.flags = 0xf0;
    r.stroke.color.name = HashColorName("kept");
    prim_render_attrs(prim, &r);
    EXPECT_EQ(r.flags, 0xf0u | MRW_RENDER_DASH | MRW_RENDER_TEXT);
    EXPECT_EQ(r.arrows, 2u);
    EXPECT_EQ(r.join, 3u);
    EXPECT_EQ(r.half_width, 0.0);  // no line width
    EXPECT_EQ(r.dash.text, in.dash.text);
    EXPECT_EQ(r.text.words[3], 14u);
    EXPECT_EQ(r.stroke.mode, 3u);
    // No stroke pattern is stored and only the second colour is present, so second_color is the
    // implied kind.
    EXPECT_EQ(r.stroke.pattern.kind, MrwPatternKind::second_color);
    EXPECT_TRUE(same_color(r.stroke.color2, in.stroke.color2));
    EXPECT_EQ(r.stroke.color.packed, -1);
    EXPECT_STREQ(r.stroke.color.name, "kept");  // an absent colour keeps its name
    EXPECT_EQ(r.fill.mode, 3u);
    // The fill has only its first colour, which would imply color, but the pattern bit is set and
    // the stored second_color takes precedence.
    EXPECT_TRUE(same_pattern(r.fill.pattern, in.fill.pattern));
    mem_free(prim);
}

TEST(PrimAttrs, GraphicRendersAsAnImageFillWhateverItsMask)
{
    MrwAttrHeader h = {};
    prim_attrs_default(&h);
    MrwAttrs in = full_attrs();
    MemHandle prim = make_prim(&graphic_class, h, in);
    // The private data lies inside the primitive's own block, after the common record, so it is
    // filled in through the locked address once the primitive exists.
    auto* data = reinterpret_cast<MrwGraphicData*>(mem_lock_as<char>(prim) + prim_private_offset());
    *data = {{1, 2}, {3, 4}, {5, 6}, reinterpret_cast<MrwImageRecord*>(0x6000)};
    MrwRenderAttrs r = {};
    // Both flags are set on entry to show that they are treated differently: an image drops the
    // text flag and leaves the dash flag as it was.
    r.flags = MRW_RENDER_TEXT | MRW_RENDER_DASH;
    r.stroke.mode = 3;
    prim_render_attrs(prim, &r);
    EXPECT_EQ(r.flags, MRW_RENDER_DASH);
    EXPECT_EQ(r.stroke.mode, 0u);
    EXPECT_EQ(r.fill.mode, 4u);
    EXPECT_EQ(r.p1.x, 3);
    EXPECT_EQ(r.p2.y, 6);
    EXPECT_EQ(r.image, data->image);
    // The default header has a line width and 0.35 was stored for it, so a zero here shows that
    // the attribute block is not consulted for this class.
    EXPECT_EQ(r.half_width, 0.0);  // nothing else is set
    mem_free(prim);
}

TEST(PrimAttrs, SingleRecordsComeOutOnlyWhenPresent)
{
    MrwAttrs in = full_attrs();
    MemHandle prim = make_prim(&odd_class, {ATTR_CLIP | ATTR_OUTLINE, 0, 0, 0}, in);
    // The value -1 is a marker: a getter that returns 0 must leave the caller's variable alone.
    double w = -1;
    MrwContour path = {};
    MrwClipAttr clip = {};
    EXPECT_EQ(prim_get_line_width(prim, &w), 0);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(prim_get_outline(prim, &path), 1);
    EXPECT_EQ(path.count, 4u);
    EXPECT_EQ(prim_get_clip(prim, &clip), 1);
    EXPECT_EQ(clip.rule, 1u);
    MrwContour other = {0, 9, nullptr, nullptr};
    // Overwrites the record in place. The old segment address is invented, so the call must not
    // try to release it; that remains the caller's concern.
    EXPECT_EQ(prim_set_outline(prim, &other), 1);
    EXPECT_EQ(prim_get_outline(prim, &path), 1);
    EXPECT_EQ(path.count, 9u);
    EXPECT_EQ(prim_get_clip(prim, &clip), 1);  // the next record is untouched
    EXPECT_EQ(clip.path.count, 3u);
    mem_free(prim);

    prim = make_prim(&odd_class, {ATTR_LINE_WIDTH, 0, 0, 0}, in);
    // A setter cannot add a record that the header lacks, as the block has no room for it. It
    // returns 0 and must not write over the line width that is there.
    EXPECT_EQ(prim_set_outline(prim, &other), 0);
    EXPECT_EQ(prim_get_line_width(prim, &w), 1);
    EXPECT_EQ(w, 0.35);
    mem_free(prim);
}

TEST(PrimAttrs, AHeaderTheBlockCannotHoldIsRefused)
{
    MrwAttrs in = full_attrs();
    MemHandle prim = make_prim(&path_class, {ATTR_FILL_COLOR, 0, 0, 0}, in);
    // The block was sized for one colour and this header needs two, so accepting it would write
    // past the end.
    const MrwAttrHeader bigger = {ATTR_FILL_COLOR | ATTR_STROKE_COLOR, 0, 0, 0};
    EXPECT_EQ(prim_set_attrs(prim, &bigger, &in), -1);
    MrwAttrHeader h;
    MrwAttrs a;
    ASSERT_EQ(prim_get_attrs(prim, &h, &a), 0);
    // A refused call must leave the old header in place, or later reads would look for a record
    // that was never stored.
    EXPECT_EQ(h.mask, ATTR_FILL_COLOR);
    mem_free(prim);
}

TEST(PrimAttrs, NullPrimitivesAreRefused)
{
    MrwAttrHeader h = {};
    MrwAttrs a = {};
    double w;
    MrwRenderAttrs r = {};
    const MrwMatrix m = {1, 0, 0, 1, 0, 0};
    EXPECT_EQ(prim_set_attrs(nullptr, &h, &a), -1);
    EXPECT_EQ(prim_get_attrs(nullptr, &h, &a), -1);
    // Returns 0, the same answer as for an absent record, so a caller of this getter cannot tell a
    // null primitive from one without a line width.
    EXPECT_EQ(prim_get_line_width(nullptr, &w), 0);
    EXPECT_EQ(prim_attrs_transform(nullptr, &m), -1);
    prim_render_attrs(nullptr, &r);
    EXPECT_EQ(r.fill.mode, 0u);
}

// A one-contour path of the given points, straight stretches only, its
// segments in a model array.
MrwContour path_of(std::initializer_list<MrwPoint> points)
{
    MrwArray segs = nullptr;
    std::uint32_t count = 0;
    for (MrwPoint p : points) {
        MrwSegment s = {p, {}, {}, 0};
        // The array is reassigned on each append because growing may move it, and count is passed
        // before it is increased, as the index of the new segment.
        segs = array_append(segs, &s, sizeof s, count++, 1, 32);
    }
    return {0, count, mem_lock_as<MrwSegment>(segs), nullptr};
}

TEST(PrimAttrs, TransformAccumulatesTheMatrixAndMovesOwnedPaths)
{
    MrwAttrs in = {};
    in.ext_matrix = {2, 0, 0, 2, 0, 0};
    in.outline = path_of({{1, 1}, {2, 3}});
    in.ext4.paths[2] = path_of({{0, 5}});
    const MrwAttrHeader h = {ATTR_OUTLINE | ATTR_LINE_WIDTH, 0, ATTR_EXT_MATRIX | ATTR_EXT_PATHS, 0};
    MemHandle prim = make_prim(&path_class, h, in);
    // Scaling and then shifting gives a translation of (10, 20). Joined the other way round, the
    // scale would reach the shift and give (20, 40), so the expected matrix fixes the order.
    const MrwMatrix shift = {1, 0, 0, 1, 10, 20};
    ASSERT_EQ(prim_attrs_transform(prim, &shift), 0);
    MrwAttrHeader got_h;
    MrwAttrs got;
    ASSERT_EQ(prim_get_attrs(prim, &got_h, &got), 0);
    // The stored matrix scales first, then the new one shifts.
    const MrwMatrix want = {2, 0, 0, 2, 10, 20};
    EXPECT_TRUE(same(&got.ext_matrix, &want, sizeof want));
    // Points move by the new matrix only: (2, 3) becomes (12, 23). The stored scale is a record of
    // earlier transforms and is not applied to them again.
    EXPECT_EQ(got.outline.segs[1].point.x, 12);
    EXPECT_EQ(got.outline.segs[1].point.y, 23);
    EXPECT_EQ(got.ext4.paths[2].segs[0].point.y, 25);
    EXPECT_EQ(got.half_width, 0.0);  // widths are not scaled

    // Freeing releases what the primitive owns and leaves empty records.
    EXPECT_EQ(prim_attrs_free(&got_h, &got), 0);
    EXPECT_EQ(got.outline.segs, nullptr);
    EXPECT_EQ(got.ext4.paths[2].segs, nullptr);
    mem_free(prim);
}

TEST(PrimAttrs, FreeingReleasesTheDashString)
{
    MrwAttrs a = {};
    a.dash = {MRW_DASH_TEXT, mem_strdup("[3 1] 0")};
    a.outline = path_of({{0, 0}, {1, 0}, {1, 1}});
    const MrwAttrHeader h = {ATTR_DASH | ATTR_OUTLINE, 0, 0, 0};
#if SABLEX_CHECKS
    // Counted after the string and the path are allocated, so freeing must lower it by two: one
    // block for the dash text and one for the array that holds all three segments.
    const long before = mem_test_live_blocks();
#endif
    EXPECT_EQ(prim_attrs_free(&h, &a), 0);
    EXPECT_EQ(a.dash.text, nullptr);
#if SABLEX_CHECKS
    EXPECT_EQ(mem_test_live_blocks(), before - 2);
#endif
    dash_free(&a.dash);  // already freed: nothing to do
}

}  // namespace
