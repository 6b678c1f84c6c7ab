// The CGM writer: the metafile frame, the VDC mapping, attribute elements
// and their cache, primitives, images in partitions, text runs, and files
// checked element by element.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/dl_clipstack.h"
#include "writers/common/binout.h"
#include "cgm_fixture.h"
#include "cgm_walker.h"

namespace {

// Writes a page of the given children and walks the file.
std::vector<CgmElement> write_page(const std::string& name, std::initializer_list<MemHandle> kids,
                                   const MrwOptions* o)
{
    // The list is always 215.9 x 279.4 mm whatever page the options name, so the expected
    // coordinates below start from a model height of 279.4.
    MemHandle list = dl_new(nullptr, 215.9, 279.4);
    EXPECT_NE(list, nullptr);
    // Children are appended in argument order, and their elements are expected in the file in that
    // order. The tests do not destroy a primitive after handing it over here.
    for (MemHandle k : kids)
        EXPECT_EQ(prim_append_child(dl_record(list)->root, k), 0);
    const std::string path = cgm_temp_path(name);
    EXPECT_EQ(cgm_render_file(path.c_str(), list, o), 1);
    // Only the list is freed. The VDC transform stays as the render left it, and some tests call
    // cgm_vdc_x and cgm_vdc_y after this returns.
    dl_free(list);
    return cgm_walk_file(path);
}

// A null element gives an empty vector, so a missing element fails the caller's comparison instead
// of crashing it.
std::vector<int> words_of(const CgmElement* e)
{
    std::vector<int> w;
    if (e)
        for (int i = 0; i < e->words(); ++i)
            w.push_back(e->word(i));
    return w;
}

// Pairs of class and element id in file order; comparing the whole list also catches elements that
// are extra or out of order.
std::vector<std::pair<int, int>> ids_of(const std::vector<CgmElement>& els)
{
    std::vector<std::pair<int, int>> ids;
    for (const CgmElement& e : els)
        ids.emplace_back(e.cls, e.id);
    return ids;
}

// A temporary stream for element writers, read back after the test.
struct Stream {
    FILE* f = std::tmpfile();
    ~Stream() { std::fclose(f); }
    // The length is the write position, which holds because the stream is only appended to. The
    // read leaves the position at the end again.
    std::vector<std::uint8_t> bytes()
    {
        std::fflush(f);
        std::vector<std::uint8_t> b(static_cast<std::size_t>(std::ftell(f)));
        std::rewind(f);
        EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
        return b;
    }
    // The written elements followed by an END METAFILE so the walker ends.
    std::vector<CgmElement> elements()
    {
        // Each call appends one more END METAFILE, so a test should call this once, after its last
        // write. The pop below removes the terminator, leaving just what the test wrote.
        cgm_put_end_metafile(f);
        auto els = cgm_walk(bytes());
        els.pop_back();
        return els;
    }
};

// Sizes and values here are exact on purpose: any change to the fixed elements around a page shows
// up in this test first.
TEST(CgmFile, EmptyPageHoldsTheWholeFrame)
{
    const auto els = write_page("empty.cgm", {}, cgm_options());
    const auto bytes = cgm_read_bytes(cgm_temp_path("empty.cgm"));
    EXPECT_EQ(bytes.size(), 1156u);
    // BEGIN METAFILE "METAFILE" with its pad, then METAFILE VERSION 1.
    const std::vector<std::uint8_t> head = {0x00, 0x29, 0x08, 'M', 'E', 'T', 'A', 'F', 'I', 'L',
                                            'E', 0x00, 0x10, 0x22, 0x00, 0x01};
    ASSERT_GE(bytes.size(), head.size());
    // A header word packs class, id and length into 4, 7 and 5 bits: 0x0029 is class 0, id 1, 9
    // bytes (a length byte and 8 letters). Nine is odd, so a zero pad byte follows that the length
    // does not count.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 16), head);
    EXPECT_EQ(els.size(), cgm_expected_prefix().size() + 2);

    const CgmElement* desc = cgm_find(els, 1, 2);
    ASSERT_NE(desc, nullptr);
    // One length byte and the 36 characters of the string.
    EXPECT_EQ(desc->params.size(), 37u);
    EXPECT_EQ(std::string(desc->params.begin() + 1, desc->params.end()),
              "ProfileId:ATA GRAPHICS.GREXCHANGE V2");
    EXPECT_EQ(words_of(cgm_find(els, 1, 10)), (std::vector<int>{0, 0, 0, 255, 255, 255}));

    const CgmElement* list = cgm_find(els, 1, 11);
    ASSERT_NE(list, nullptr);
    // A count word and 91 pairs of class and id: 2 + 91 * 4 = 366 bytes. Pair i therefore starts
    // at word 1 + 2 * i, and the count has to change together with the table.
    EXPECT_EQ(list->params.size(), 366u);
    EXPECT_EQ(list->word(0), 91);
    for (int i = 0; i < 91; ++i)
        EXPECT_EQ(list->word(1 + 2 * i), cgm_element_list[i][0]);
    EXPECT_EQ(list->word(1 + 2 * 90), 7);
    EXPECT_EQ(list->word(2 + 2 * 90), 2);

    const CgmElement* fonts = cgm_find(els, 1, 13);
    ASSERT_NE(fonts, nullptr);
    ASSERT_EQ(fonts->params.size(), 620u);
    // The names are stored back to back, each after its own length byte, so `at` steps by 1 +
    // length. Their order matters because text selects a font by its index in this list.
    std::size_t at = 0;
    for (const char* name : cgm_font_names) {
        ASSERT_EQ(fonts->params[at], std::strlen(name));
        EXPECT_EQ(std::string(fonts->params.begin() + at + 1,
                              fonts->params.begin() + at + 1 + fonts->params[at]),
                  name);
        at += 1 + fonts->params[at];
    }
    EXPECT_EQ(words_of(cgm_find(els, 2, 7)), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(words_of(cgm_find(els, 5, 30)), (std::vector<int>{1}));
    EXPECT_EQ(words_of(cgm_find(els, 3, 1)), (std::vector<int>{16}));
}

TEST(CgmFile, ScalingModeIsMetricOrAbstract)
{
    MrwOptions* o = cgm_options();
    auto els = write_page("metric.cgm", {}, o);
    const CgmElement* mode = cgm_find(els, 2, 1);
    ASSERT_NE(mode, nullptr);
    // The mode word 1 is metric, followed by the big-endian float 0x3D4CCCCD, which is 0.05: one
    // VDC unit is a twentieth of a millimetre. The abstract mode below has 0 for both.
    EXPECT_EQ(mode->params, (std::vector<std::uint8_t>{0, 1, 0x3D, 0x4C, 0xCC, 0xCD}));

    o = cgm_options();
    o->scaling_mode = MRW_SCALING_ABSTRACT;
    els = write_page("abstract.cgm", {}, o);
    mode = cgm_find(els, 2, 1);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->params, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0}));
}

struct ExtentCase {
    const char* name;
    int page;
    bool anchor;
    std::vector<int> extent;
    MrwPoint model;   // a model point...
    int vdc_x, vdc_y; // ...and where it lands
};

TEST(CgmFile, VdcExtentFollowsThePictureBox)
{
    const ExtentCase cases[] = {
        {"letter", MRW_PAGE_LETTER, false, {0, 0, 4318, 5588}, {215.9, 0}, 4318, 5588},
        {"a4", MRW_PAGE_A4, false, {0, 0, 4200, 5940}, {0, -17.6}, 0, 5940},
        {"anchor", MRW_PAGE_LETTER, true, {0, 0, 1200, 2200}, {5, 125}, 0, 0},
    };
    for (const ExtentCase& c : cases) {
        SCOPED_TRACE(c.name);
        MrwOptions* o = cgm_options(c.page, c.anchor);
        // The margin is set for every case, but the whole-page extents show no trace of it; only
        // the anchored box grows.
        o->bboxmargin = 5;
        const auto els = write_page(std::string(c.name) + ".cgm", {cgm_rect(10, 20, 60, 120, 0xff)}, o);
        EXPECT_EQ(words_of(cgm_find(els, 2, 6)), c.extent);
        // These conversions use the transform the render just left behind, so they have to run
        // before the next page is written.
        EXPECT_EQ(cgm_vdc_x(c.model.x), c.vdc_x);
        EXPECT_EQ(cgm_vdc_y(c.model.y), c.vdc_y);
    }
    // The letter page's bottom-left corner is the VDC origin.
    cgm_options();
    // Written again because the loop's last case left the anchored picture's transform in place.
    // Model y grows downwards and VDC y upwards, hence y = 279.4 maps to 0.
    write_page("letter_origin.cgm", {}, cgm_options());
    EXPECT_EQ(cgm_vdc_x(0), 0);
    EXPECT_EQ(cgm_vdc_y(279.4), 0);
}

TEST(CgmFile, VdcValuesAreClampedToSixteenBits)
{
    MrwOptions* o = cgm_options();
    o->scaling_factor = 1000.0;  // 215900 VDC units across: far past 32767
    const auto els = write_page("huge.cgm", {cgm_rect(10, 20, 60, 120, 0xff)}, o);
    EXPECT_EQ(words_of(cgm_find(els, 2, 6)), (std::vector<int>{0, 0, 32767, 32767}));
    // Out-of-range coordinates stop at the nearest 16-bit limit instead of wrapping to the other
    // side of the page; a NaN length becomes 0.
    EXPECT_EQ(cgm_vdc_x(-1e9), -32768);
    EXPECT_EQ(cgm_vdc_length(std::nan("")), 0);
}

TEST(CgmFile, UnopenableAndFailingFilesAreReported)
{
    MemHandle list = dl_new(nullptr, 215.9, 279.4);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(cgm_render_file("/nonexistent-dir/x.cgm", list, cgm_options()), -1);
    // /dev/full opens normally but refuses the data. An empty page is small enough to sit in the
    // stdio buffer, so the error may not appear until the flush or close, and the result has to
    // reflect that too. Systems without the device skip this part.
    if (FILE* full = std::fopen("/dev/full", "wb")) {
        std::fclose(full);
        EXPECT_EQ(cgm_render_file("/dev/full", list, cgm_options()), -1);
    }
    dl_free(list);
}

#if SABLEX_CHECKS
TEST(CgmFile, FailedRendererAllocationFailsThePage)
{
    MemHandle list = dl_new(nullptr, 215.9, 279.4);
    ASSERT_NE(list, nullptr);
    // Armed only after the list exists, so that the failure hits the render and not the setup.
    mem_test_fail_after(0);
    const int result = cgm_render_file(cgm_temp_path("noalloc.cgm").c_str(), list, cgm_options());
    // Disarmed before anything else runs, since the setting is global and would otherwise reach
    // the cleanup and later tests.
    mem_test_fail_after(-1);
    EXPECT_EQ(result, -1);
    dl_free(list);
}
#endif

TEST(CgmBody, FilledRectangleWritesFillAttributesAndPolygon)
{
    const auto els = write_page("rect.cgm", {cgm_rect(10, 20, 60, 120, 0x0000ff)}, cgm_options());
    const auto body = cgm_body(els);
    // No stroke: edges off; solid interior in red; the polygon.
    EXPECT_EQ(ids_of(body), (std::vector<std::pair<int, int>>{{5, 30}, {5, 22}, {5, 23}, {4, 7}}));
    EXPECT_EQ(words_of(cgm_find(body, 5, 30)), (std::vector<int>{0}));
    EXPECT_EQ(words_of(cgm_find(body, 5, 22)), (std::vector<int>{1}));
    // The colour value 0x0000ff comes out as 255, 0, 0: red is in the low byte of a model colour.
    EXPECT_EQ(words_of(cgm_find(body, 5, 23)), (std::vector<int>{255, 0, 0}));
    // x is 20 * model x, and y is 20 * (279.4 - model y): the corner (10, 20) gives 200 and 259.4
    // * 20 = 5188, and y = 120 gives 159.4 * 20 = 3188.
    EXPECT_EQ(words_of(cgm_find(body, 4, 7)),
              (std::vector<int>{200, 5188, 1200, 5188, 1200, 3188, 200, 3188}));
}

// Both contours have to end up in one element for the inner one to be a hole; two separate
// polygons would simply paint over each other.
TEST(CgmBody, FilledPathOfTwoContoursIsOnePolygonSet)
{
    auto contour = [](double x0, double y0, double x1, double y1) {
        auto* p = geom_array_new<MrwPoint>(4);
        p[0] = {x0, y0};
        p[1] = {x1, y0};
        p[2] = {x1, y1};
        p[3] = {x0, y1};
        MrwPointList list = {4, p};
        MrwContour c = {};
        EXPECT_EQ(points_to_path(&c, &list, true), 0);
        // The point array can go at once: the contour stays in use after this and does not refer
        // to it.
        geom_array_free(p);
        return c;
    };
    MrwContour path = contour(10, 20, 60, 120);
    MrwContour hole = contour(20, 30, 30, 40);
    ASSERT_EQ(path_append_contour(&path, &hole), 0);
    MrwAttrHeader h = {};
    prim_attrs_default(&h);
    const MrwAttrs a = cgm_paint(-1, 0xff);
    MemHandle prim = prim_create(&prim_path_class, &h, &a, &path);
    ASSERT_NE(prim, nullptr);
    const auto els = write_page("set.cgm", {prim}, cgm_options());
    const auto body = cgm_body(els);
    const CgmElement* set = cgm_find(body, 4, 8);
    ASSERT_NE(set, nullptr);
    // Each point takes three words, x, y and an edge flag, so 6 bytes.
    ASSERT_EQ(set->params.size() % 6, 0u);
    const int n = set->words() / 3;
    // Four corners for each of two contours is the minimum; a contour may also repeat its starting
    // point.
    EXPECT_GE(n, 8);
    // Every edge invisible; each contour's last point closes it.
    int closes = 0;
    for (int i = 0; i < n; ++i)
        closes += set->word(3 * i + 2) == 2;
    // Flag 2 closes the current contour with an invisible edge. One close per contour is what
    // keeps the outline and the hole apart, and the last point of the set has to be one of them.
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(set->word(3 * (n - 1) + 2), 2);
    EXPECT_EQ(set->word(0), 200);
    EXPECT_EQ(set->word(1), 5188);
}

TEST(CgmBody, StrokedPolylineAndClosedPolygon)
{
    const auto els = write_page(
        "lines.cgm",
        {cgm_shape(&prim_polyline_class, {{0, 279.4}, {10, 279.4}}, cgm_paint(0x00ff00, -1, 0.5)),
         cgm_shape(&prim_irpoly_class, {{0, 279.4}, {10, 279.4}}, cgm_paint(0x00ff00, 0xff, 0.01))},
        cgm_options());
    const auto body = cgm_body(els);
    // The polyline uses line attributes (class 5, ids 4 and 3), the closed shape edge attributes
    // (29 and 28) plus interior style and fill colour. No EDGE VISIBILITY appears because the
    // frame before the body already turned edges on.
    EXPECT_EQ(ids_of(body), (std::vector<std::pair<int, int>>{
                                {5, 4}, {5, 3}, {4, 1},            // colour, width 20, line
                                {5, 29}, {5, 28}, {5, 22}, {5, 23}, {4, 7}}));
    EXPECT_EQ(words_of(cgm_find(body, 5, 4)), (std::vector<int>{0, 255, 0}));
    // Half width 0.5 mm is a 1 mm line, 20 units.
    EXPECT_EQ(words_of(cgm_find(body, 5, 3)), (std::vector<int>{20}));
    EXPECT_EQ(words_of(cgm_find(body, 4, 1)), (std::vector<int>{0, 0, 200, 0}));
    // Half width 0.01 mm gives 0.02 * 20 = 0.4 units, which is raised to 1 so that the edge does
    // not vanish.
    EXPECT_EQ(words_of(cgm_find(body, 5, 28)), (std::vector<int>{1}));
    // Two points make a triangle with the second point twice.
    const CgmElement* poly = cgm_find(body, 4, 7);
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->params.size(), 12u);
    EXPECT_EQ(words_of(poly), (std::vector<int>{0, 0, 200, 0, 200, 0}));
}

TEST(CgmBody, ClipsWriteTheClipRectangleAndLiftIt)
{
    MrwOptions* o = cgm_options();
    o->clipping = 1;
    // This test calls the clip code without cgm_render_file, so it sets up the global state
    // itself: transform, page origin, attribute cache and clip stack, all before the renderer is
    // made.
    cgm_set_vdc_transform(0, 0, 4318, 5588, 20.0);
    cgm_set_page_origin(0, 0);
    cgm_cache_reset();
    clipstack_reset();
    Stream s;
    const MrwRect page = {0, 0, 215.9, 279.4};
    MrwRenderer* r = cgm_renderer_new(s.f, &page, nullptr, o);
    ASSERT_NE(r, nullptr);
    MemHandle box = cgm_rect(10, 20, 60, 120, 0);
    MrwClipAttr clip = {};
    // A shallow copy of the contour that still refers to the primitive's points, so `box` must
    // live until the last clip call.
    clip.path = static_cast<const MrwContour*>(prim_data(box))[0];
    EXPECT_EQ(cgm_render_clip(r, &clip, nullptr, nullptr), 0);
    // A null clip lifts the current one, which writes CLIP INDICATOR off.
    EXPECT_EQ(cgm_render_clip(r, nullptr, nullptr, nullptr), 0);
    // The renderer was given this same options object, so clearing the flag now affects the next
    // call.
    o->clipping = 0;
    EXPECT_EQ(cgm_render_clip(r, &clip, nullptr, nullptr), 0);  // nothing at all
    cgm_renderer_free(r);
    prim_destroy(box);
    clipstack_reset();
    const auto els = s.elements();
    // The indicator is still on from the reset: only the rectangle, then off.
    EXPECT_EQ(ids_of(els), (std::vector<std::pair<int, int>>{{3, 5}, {3, 6}}));
    // Two opposite corners of the 10..60 by 20..120 box: (200, 5188) and (1200, 3188).
    EXPECT_EQ(words_of(cgm_find(els, 3, 5)), (std::vector<int>{200, 5188, 1200, 3188}));
    EXPECT_EQ(words_of(cgm_find(els, 3, 6)), (std::vector<int>{0}));
}

// The cache is global, not per stream, so it has to be reset whenever a new file begins; otherwise
// an attribute left from the previous one would be taken as already written.
TEST(CgmBody, AttributeCacheKeepsRepeatsOut)
{
    Stream s;
    cgm_cache_reset();
    EXPECT_EQ(cgm_put_line_width(s.f, 20), 0);
    EXPECT_EQ(cgm_put_line_width(s.f, 20), 0);
    EXPECT_EQ(cgm_put_line_width(s.f, 33), 0);
    cgm_cache_reset();
    // Exactly two LINE WIDTH elements are expected, for 20 and for the first 33. After the reset
    // 33 counts as already in force, so this call succeeds without writing.
    EXPECT_EQ(cgm_put_line_width(s.f, 33), 0);  // the reset value: nothing
    const std::uint8_t white[3] = {255, 255, 255};
    EXPECT_EQ(cgm_put_fill_colour(s.f, white), 0);  // the first colour is always written
    EXPECT_EQ(cgm_put_fill_colour(s.f, white), 0);
    // Expected as two elements, EDGE VISIBILITY and then EDGE COLOUR. Within a whole page the
    // frame supplies the first of them.
    EXPECT_EQ(cgm_put_edge_colour(s.f, white), 0);  // turns edges on first
    const auto els = s.elements();
    EXPECT_EQ(ids_of(els), (std::vector<std::pair<int, int>>{
                               {5, 3}, {5, 3}, {5, 23}, {5, 30}, {5, 29}}));
}

TEST(CgmBody, LineWidthsAndTypes)
{
    cgm_set_vdc_transform(0, 0, 100, 100, 20.0);
    EXPECT_EQ(cgm_vdc_line_width(0.5), 20);
    EXPECT_EQ(cgm_vdc_line_width(0.01), 1);
    // Both strings use the same characters and differ only in run lengths: 120 marks with 120
    // blanks is dashed, 7 marks with 40 blanks is dotted. The lengths therefore count, not just
    // the characters.
    const std::string long_dash = std::string(120, '-') + std::string(120, ' ');
    const std::string dots = std::string(7, '-') + std::string(40, ' ');
    // The types are 1 solid, 2 dashed, 3 dotted and 4 dash-dot. An empty or null pattern is solid,
    // while one with unknown characters, such as "xyz", falls back to dashed.
    const struct {
        const char* dash;
        int type;
    } cases[] = {{"- - ", 2}, {"*  ", 3},  {"- * ", 4}, {"xyz", 2}, {"", 1}, {nullptr, 1},
                 {long_dash.c_str(), 2}, {dots.c_str(), 3}, {"---------*   * *   ", 4}};
    for (const auto& c : cases)
        EXPECT_EQ(cgm_dash_to_linetype(c.dash), c.type) << (c.dash ? c.dash : "(none)");
}

// Angles are in tenths of a degree. The matrix (0, -1, 1, 0) is a quarter turn, 900, and in the
// fixed-point form 1 << 26 is the same quarter turn.
TEST(CgmBody, Angles)
{
    EXPECT_EQ(text_angle_tenths(1, 0, 0, 1), 0);
    EXPECT_EQ(text_angle_tenths(0, -1, 1, 0), 900);
    EXPECT_EQ(cgm_fixed_angle_tenths(1 << 26), 900);
}

TEST(CgmBody, LongPolylinesAreWrittenInPartitions)
{
    cgm_set_vdc_transform(0, 0, 1000, 1000, 1.0);
    cgm_set_page_origin(0, 0);
    Stream s;
    std::vector<int> xy;
    for (int i = 0; i < 10000; ++i) {
        xy.push_back(i % 1000);
        xy.push_back(i / 1000);
    }
    EXPECT_EQ(cgm_put_polyline(s.f, xy.data(), 10000), 0);
    const auto els = s.elements();
    ASSERT_EQ(els.size(), 1u);
    // 10000 points of 4 bytes are 40000 bytes. A partition length has 15 bits, at most 32767, and
    // 32764 = 8191 * 4 is the largest that ends on a whole point. The other 7236 bytes go into the
    // second partition.
    EXPECT_EQ(els[0].partitions, (std::vector<int>{32764, 40000 - 32764}));
    // The walker joins the partitions, so the last point, i = 9999, is read at its plain index:
    // (999, 9).
    EXPECT_EQ(els[0].word(2 * 9999), 999);
    EXPECT_EQ(els[0].word(2 * 9999 + 1), 9);
}

TEST(CgmBody, LongContoursAreNotCutShort)
{
    // 40000 points: more than the old fixed buffer of 32767.
    auto* p = geom_array_new<MrwPoint>(40000);
    // 200 points to a row and 200 rows, the row coming from integer division. Neighbouring points
    // always differ, so none can be dropped as a repeat.
    for (int i = 0; i < 40000; ++i)
        p[i] = {static_cast<double>(i % 200), 279.4 - static_cast<double>(i / 200)};
    MrwPointList list = {40000, p};
    MrwContour path = {};
    ASSERT_EQ(points_to_path(&path, &list, false), 0);
    geom_array_free(p);
    MrwAttrHeader h = {};
    prim_attrs_default(&h);
    const MrwAttrs a = cgm_paint(0, -1, 0.1);
    MemHandle prim = prim_create(&prim_path_class, &h, &a, &path);
    ASSERT_NE(prim, nullptr);
    const auto els = write_page("long.cgm", {prim}, cgm_options());
    const auto body = cgm_body(els);
    const CgmElement* line = cgm_find(body, 4, 1);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->params.size(), 4u * 40000);
    // 160000 bytes at up to 32764 each: four full partitions hold 131056, and the fifth takes the
    // rest.
    EXPECT_EQ(line->partitions.size(), 5u);
}

// Red rises with the value, green falls and blue stays at 7, so swapped channels or an undecoded
// pixel would be noticed.
std::uint8_t ramp(int channel, int v)
{
    return static_cast<std::uint8_t>(channel == 0 ? v : channel == 1 ? 255 - v : 7);
}

TEST(CgmImage, CellArrayOf200By100TakesTwoPartitions)
{
    MemHandle img = cgm_image(200, 100, {10, 110}, {10, 10}, {210, 10}, ramp);
    const auto els = write_page("image.cgm", {img}, cgm_options());
    const auto body = cgm_body(els);
    const CgmElement* cells = cgm_find(body, 4, 9);
    ASSERT_NE(cells, nullptr);
    // Partitions end on whole rows. A row is 200 * 3 = 600 bytes after a 20-byte head, so the
    // first holds 20 + 54 * 600 = 32420; a 55th row would pass 32767. The remaining 46 rows make
    // 27600.
    EXPECT_EQ(cells->partitions, (std::vector<int>{32420, 27600}));
    EXPECT_EQ(cells->params.size(), 60020u);
    // P the second corner, Q the first moved to R's column, R the third.
    const std::vector<int> words = words_of(cells);
    ASSERT_EQ(words.size(), 30010u);
    const std::vector<int> head(words.begin(), words.begin() + 10);
    // P is (10, 10), giving 200 and 269.4 * 20 = 5388. Q takes y = 110 from the first corner,
    // 169.4 * 20 = 3388, and x = 210 from the third, 4200. Then come 200 by 100 cells, 8 bits per
    // component and mode 1, packed.
    EXPECT_EQ(head, (std::vector<int>{200, 5388, 4200, 3388, 4200, 5388, 200, 100, 8, 1}));
    // Row 1, pixel 3: value 3 decoded to (3, 252, 7).
    const std::size_t at = 20 + 600 + 3 * 3;
    EXPECT_EQ(cells->params[at], 3);
    EXPECT_EQ(cells->params[at + 1], 252);
    EXPECT_EQ(cells->params[at + 2], 7);
}

TEST(CgmImage, OneBitRowsArePaddedToEvenLength)
{
    auto* pixels = static_cast<std::uint8_t*>(CorvidMalloc(2));
    pixels[0] = 0xA0;  // 1 0 1 0 0
    pixels[1] = 0x50;  // 0 1 0 1 0
    MrwBitmap* bm = bitmap_new(5, 2, 1, pixels);
    ASSERT_NE(bm, nullptr);
    // There are no decode tables here, so the bits are used directly: 1 is written black and 0
    // white.
    MrwImageRecord image = {5, 2, 1, bm, nullptr};
    Stream s;
    const int pqr[6] = {0, 0, 5, 0, 5, 2};
    EXPECT_EQ(cgm_put_cell_array(s.f, pqr, &image), 0);
    bitmap_free(bm);
    const auto els = s.elements();
    ASSERT_EQ(els.size(), 1u);
    // Five pixels make 15 bytes, padded to 16, because each row has to start on a word boundary.
    EXPECT_EQ(els[0].params.size(), 20u + 2 * 16);
    const std::vector<std::uint8_t> row0(els[0].params.begin() + 20, els[0].params.begin() + 36);
    EXPECT_EQ(row0, (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255,
                                               255, 255, 255, 0}));
}

// ---------------------------------------------------------------------------
// Text

TEST(CgmText, FontIndexRules)
{
    // The offset from a family's plain face is not the style number: style 1 adds 2 and style 2
    // adds 1, as in Helvetica 13, 15, 14, while style 3 adds 3, as in Times 30 to 33. ZapfChancery
    // has its own face, 34, for style 2 only; in style 0 it gets 8, the same as an unknown family.
    const struct {
        const char* family;
        int style;
        int index;
    } cases[] = {{"Helvetica", 1, 15}, {"Helvetica", 0, 13}, {"Helvetica", 2, 14},
                 {"Times-Roman", 3, 33}, {"Times-Roman", 0, 30}, {"Times", 0, 30},
                 {"Times", 1, 32}, {"ZapfChancery", 0, 8},
                 {"ZapfChancery", 2, 34}, {"ZapfDingbats", 0, 35}, {"Symbol", 0, 29},
                 {"AvantGarde", 0, 1}, {"Palatino", 3, 28}, {"Unknown", 0, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(cgm_font_index(c.family, c.style), c.index) << c.family << " " << c.style;
    EXPECT_EQ(cgm_map_char(65), 65);
    // 147 and 148 both become a hyphen (45), and 259 an apostrophe (39); codes without a
    // replacement, such as 149, pass through unchanged.
    EXPECT_EQ(cgm_map_char(147), 45);
    EXPECT_EQ(cgm_map_char(148), 45);
    EXPECT_EQ(cgm_map_char(259), 39);
    EXPECT_EQ(cgm_map_char(149), 149);
}

// Text runs are collected in global state, not in the stream. The constructor therefore clears the
// options, transform, cache and pending run, so that nothing carries over from an earlier test.
struct TextRig {
    Stream s;
    MrwMatrix identity = {1, 0, 0, 1, 0, 0};
    std::uint8_t black[3] = {0, 0, 0};
    TextRig()
    {
        cgm_options();
        cgm_set_vdc_transform(0, 0, 4318, 5588, 20.0);
        cgm_set_page_origin(0, 0);
        cgm_cache_reset();
        cgm_text_reset();
    }
    // One horizontal piece of 4 mm text, from x to end_x. The end position is what the next
    // piece's start is compared with when deciding whether it continues the run.
    void piece(double x, double y, double end_x, const char* text)
    {
        cgm_render_text_run(s.f, x, y, end_x, y, 0, black, 4.0, 0, &identity, 0, 0, text);
    }
    std::vector<std::string> texts()
    {
        // The last run is still pending at this point and would be missing without the flush.
        cgm_flush_text(s.f);
        std::vector<std::string> out;
        for (const CgmElement& e : s.elements())
            if (e.cls == 4 && e.id == 4) {
                // The string follows x, y and the final flag, 6 bytes. Its length is one byte, or
                // the byte 255 and a two-byte word for longer strings, so the characters start at
                // 7 or 9.
                const std::size_t skip = e.params[6] == 255 ? 9 : 7;
                out.emplace_back(e.params.begin() + static_cast<long>(skip), e.params.end());
            }
        return out;
    }
};

// A small gap along the same baseline is bridged without inserting a space; the limit lies between
// 0.8 and 1.2 mm for this text.
TEST(CgmText, RunsMergeWhenTheyContinueEachOther)
{
    {
        TextRig t;
        t.piece(10, 50, 20, "ab");
        t.piece(20.8, 50, 30, "cd");  // 0.8 mm on: appended
        EXPECT_EQ(t.texts(), (std::vector<std::string>{"abcd"}));
    }
    {
        TextRig t;
        t.piece(10, 50, 20, "ab");
        t.piece(21.2, 50, 30, "cd");  // 1.2 mm: a new run
        EXPECT_EQ(t.texts(), (std::vector<std::string>{"ab", "cd"}));
    }
    {
        TextRig t;
        t.piece(10, 50, 20, "ab");
        // It starts exactly where the first piece ended, so the 0.2 mm shift in y alone has to
        // split the run.
        t.piece(20, 50.2, 30, "cd");  // another baseline
        EXPECT_EQ(t.texts(), (std::vector<std::string>{"ab", "cd"}));
    }
}

TEST(CgmText, FlushWritesTheTextElements)
{
    TextRig t;
    t.piece(10, 279.4, 20, "Hi");
    cgm_flush_text(t.s.f);
    const auto els = t.s.elements();
    // The order is orientation, alignment, colour, font index, character height and then the
    // string: attributes have to precede the TEXT they apply to.
    EXPECT_EQ(ids_of(els), (std::vector<std::pair<int, int>>{
                               {5, 16}, {5, 18}, {5, 14}, {5, 10}, {5, 15}, {4, 4}}));
    // The up vector (0, 20) and the base vector (20, 0): upright text running to the right.
    EXPECT_EQ(words_of(cgm_find(els, 5, 16)), (std::vector<int>{0, 20, 20, 0}));
    EXPECT_EQ(words_of(cgm_find(els, 5, 18)), (std::vector<int>{0, 4, 0, 0, 1, 0}));
    EXPECT_EQ(words_of(cgm_find(els, 5, 10)), (std::vector<int>{13}));  // Helvetica
    // The capitals' height: no font is open here, so 0.72 of the 4 mm size.
    EXPECT_EQ(words_of(cgm_find(els, 5, 15)), (std::vector<int>{57}));
    const CgmElement* text = cgm_find(els, 4, 4);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->word(0), 200);
    EXPECT_EQ(text->word(1), 5588 - 5588);
    // The final flag: the string is complete and no APPEND TEXT follows.
    EXPECT_EQ(text->word(2), 1);
}

TEST(CgmText, TextLengthsAndLongRunsAreFlushedNotOverrun)
{
    // 254 is the longest string with a one-byte length: 6 + 1 + 254 = 261. From 255 on the length
    // takes three bytes: 6 + 3 + 255 = 264.
    const struct {
        int chars;
        std::size_t length;
    } cases[] = {{254, 261}, {255, 264}};
    for (const auto& c : cases) {
        Stream s;
        const std::string text(static_cast<std::size_t>(c.chars), 'x');
        EXPECT_EQ(cgm_put_text(s.f, 1, 2, text.c_str()), 0);
        const auto els = s.elements();
        ASSERT_EQ(els.size(), 1u);
        EXPECT_EQ(els[0].params.size(), c.length);
    }
    TextRig t;
    const std::string chunk(600, 'y');
    // Each piece starts exactly where the last one ended, so position alone would merge all three;
    // only the run's capacity separates them. The size checks below show that a piece which does
    // not fit starts a new run whole, with nothing cut off.
    double x = 0;
    for (int i = 0; i < 3; ++i, x += 10)
        t.piece(x, 50, x + 10, chunk.c_str());
    const auto texts = t.texts();
    ASSERT_EQ(texts.size(), 3u);  // 1200 bytes do not fit one run of 1023
    for (const std::string& s : texts)
        EXPECT_EQ(s.size(), 600u);
}

}  // namespace
