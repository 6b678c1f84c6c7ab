// Glyphs: outlines traced against the tests' own reading of t1disasm's
// charstring text, bitmaps against FreeType and golden PBM files, and
// charstring fixtures assembled by t1asm (flex, seac, vstem3, hostile).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "fonts/t1_fixture.h"
#include "fonts/t1_glyph_fixture.h"
#include "fonts/type1/t1_impl.h"

namespace {

std::string urw(const char* name)
{
    return std::string(urw_pfb_dir) + "/" + name + ".pfb";
}

// The library keeps the current font, transform, outline mode and last glyph bitmap outside this
// object, so SetUp resets the library and TearDown undoes what a test left behind. GoogleTest runs
// TearDown even when an ASSERT ends the body early, so tests need no clean-up of their own for
// these.
class Glyphs : public ::testing::Test {
protected:
    void SetUp() override { pipe_reset_library(); }
    void TearDown() override
    {
        pipe_free_glyph_bitmap();
        pipe_set_outline_mode(0);
        pipe_free_all_fonts();
    }
    // Rendering works on the current font, so a successful open also selects it. On failure
    // nothing is selected here and the caller sees null.
    PipeFont* open(const std::string& path)
    {
        PipeFont* f = pipe_open_font(path.c_str(), nullptr);
        if (f)
            pipe_use_font(f);
        return f;
    }
    // The code of a glyph name in the current font's encoding.
    int code_of(PipeFont* f, const char* name)
    {
        // Codes without a glyph have a null entry and are skipped. The lowest matching code wins,
        // and -1 means the encoding does not reach the glyph.
        for (int c = 0; c < 256; c++)
            if (f->code_map[c] && std::strcmp(f->code_map[c]->name, name) == 0)
                return c;
        return -1;
    }
    // Re-encodes so that code 1 is the named glyph.
    int encode_as_one(PipeFont* f, const char* name)
    {
        // Static, so the pointers stay readable after the return. All calls share the array, so it
        // is refilled with .notdef first; otherwise a name from an earlier call could linger.
        static const char* names[256];
        for (auto& n : names)
            n = ".notdef";
        names[1] = name;
        pipe_reencode_font(f, names);
        return 1;
    }
    // Assembles a fixture font with t1asm and makes it current; null when
    // t1asm is missing or fails.
    PipeFont* assemble(const std::string& charstrings, const std::string& subrs = "")
    {
        // Null has several causes here, so tests check have_tool themselves and skip before they
        // assert that the font is not null.
        if (!have_tool("t1asm"))
            return nullptr;
        // Kept as a member so that a test can hand the very source that was assembled to
        // parse_disassembly and compare both readings of it.
        text = t1_font_text(charstrings, subrs);
        std::string path = dir.file("fixture.pfb");
        if (!t1asm(text, path, true))
            return nullptr;
        return open(path);
    }
    // Sets an upright transform for a font of 1000 units per em. At 62.5 ppem the scale is 0.0625
    // pixel per font unit; with 16 device units to the pixel, one font unit is then exactly one
    // device unit, and the tests that use this size can state their numbers directly.
    void set_size(double ppem)
    {
        float fm[4] = {static_cast<float>(ppem / 1000), 0, 0, static_cast<float>(ppem / 1000)};
        pipe_to_fixed_matrix(fm);
        // An ASSERT in a helper leaves only the helper: the failure is recorded, but the calling
        // test goes on.
        ASSERT_EQ(pipe_set_transform(fm), 1);
    }
    ScratchDir dir;
    std::string text;
};

// Pixels per em and a skew that keeps every transform entry non-zero, so
// that no axis is hinted and the mapping is the plain linear one.
void unhinted_transform(double ppem, double m[4])
{
    // At 40 ppem this gives 0.04, 0.002, 0.004 and 0.04. The caller gets the doubles for
    // trace_glyph while the library gets the same values as floats, so both sides map with one
    // matrix.
    m[0] = ppem / 1000;
    m[1] = ppem / 1000 * 0.05;
    m[2] = ppem / 1000 * 0.1;
    m[3] = ppem / 1000;
    float f[4];
    for (int i = 0; i < 4; i++)
        f[i] = static_cast<float>(m[i]);
    pipe_to_fixed_matrix(f);
    ASSERT_EQ(pipe_set_transform(f), 1);
    // Guards the premise of the callers: the upright matrix of the hinted test gives slot 3, and a
    // skew too small to count would bring hinting back and spoil the exact comparison.
    ASSERT_EQ(t1_transform.slot, 8);
}

// Compares two outlines op by op. The order, the kinds and the number of ops must be equal; only
// the coordinates have a tolerance, in pixels.
void expect_same_trace(const std::vector<TraceOp>& got, const std::vector<TraceOp>& want, double tolerance)
{
    // Must be fatal, as the loop indexes want by the size of got.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(testing::Message() << "op " << i);
        ASSERT_EQ(got[i].kind, want[i].kind);
        // A moveto or lineto fills just the first two of the six numbers; the other four carry no
        // meaning and are left out.
        int n = got[i].kind == 'c' ? 6 : 2;
        for (int k = 0; k < n; k++)
            EXPECT_NEAR(got[i].p[k], want[i].p[k], tolerance) << k;
    }
}

TEST_F(Glyphs, UrwOutlinesMatchTheirCharstringText)
{
    if (!have_tool("t1disasm"))
        GTEST_SKIP() << "t1disasm (Debian t1utils) is not installed";
    struct Case {
        const char* font;
        const char* glyph;
    } cases[] = {{"NimbusSans-Regular", "a"}, {"NimbusSans-Regular", "g"}, {"NimbusRoman-Regular", "Q"},
                 {"NimbusRoman-Regular", "ampersand"}, {"NimbusSans-Bold", "Aring"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.font << " " << k.glyph);
        // The expected outline comes from the same font file, but through t1disasm and the tests'
        // own interpreter, so a mistake in the library's parser or interpreter cannot hide on both
        // sides.
        DisassembledFont text = parse_disassembly(run_output("t1disasm '" + urw(k.font) + "'"));
        PipeFont* f = open(urw(k.font));
        ASSERT_NE(f, nullptr);
        for (double ppem : {40.0, 300.0}) {
            double m[4];
            unhinted_transform(ppem, m);
            // Placing the glyph at code 1 makes the test independent of the font's own encoding,
            // which need not give a code to a glyph such as Aring.
            int code = encode_as_one(f, k.glyph);
            // Recording has to start before the render, since the outline reaches the tests only
            // through callbacks made while the glyph is drawn.
            begin_recording();
            PipeGlyphMetrics metrics{};
            ASSERT_EQ(pipe_render_char(code, &metrics, 0), 1);
            // Each product is rounded to 1/16 pixel by itself.
            expect_same_trace(recorded(), trace_glyph(text, k.glyph, m), 2.0 / 16);
        }
    }
}

TEST_F(Glyphs, HintedOutlinesStayWithinAPixelAndAHalfOfTheUnhintedOnes)
{
    if (!have_tool("t1disasm"))
        GTEST_SKIP() << "t1disasm (Debian t1utils) is not installed";
    DisassembledFont text = parse_disassembly(run_output("t1disasm '" + urw("NimbusSans-Regular") + "'"));
    PipeFont* f = open(urw("NimbusSans-Regular"));
    ASSERT_NE(f, nullptr);
    for (double ppem : {12.0, 20.0, 40.0}) {
        SCOPED_TRACE(ppem);
        float fm[4] = {static_cast<float>(ppem / 1000), 0, 0, static_cast<float>(ppem / 1000)};
        pipe_to_fixed_matrix(fm);
        ASSERT_EQ(pipe_set_transform(fm), 1);
        // Confirms that this matrix takes another path than the skewed one, which gives 8; without
        // hinting the comparison below would prove nothing.
        ASSERT_EQ(t1_transform.slot, 3);
        const double m[4] = {ppem / 1000, 0, 0, ppem / 1000};
        for (const char* glyph : {"a", "g", "H", "o"}) {
            SCOPED_TRACE(glyph);
            int code = code_of(f, glyph);
            begin_recording();
            PipeGlyphMetrics metrics{};
            ASSERT_EQ(pipe_render_char(code, &metrics, 0), 1);
            // Hinting may move points but not add, drop or change ops, since the kinds and the
            // count must still match. The 1.5 pixels are 125 font units at 12 ppem but 37.5 at 40
            // ppem, so the check tightens as the size grows.
            expect_same_trace(recorded(), trace_glyph(text, glyph, m), 1.5);
        }
    }
}

TEST_F(Glyphs, ARectangleGivesTheBoxWidthAndCallbacksInOrder)
{
    if (!have_tool("t1asm"))
        GTEST_SKIP() << "t1asm (Debian t1utils) is not installed";
    // The left sidebearing 50 and the move of 10 start the square at x = 60, and its right edge is
    // at 160.
    PipeFont* f = assemble("/A {\n 50 500 hsbw\n 10 0 rmoveto\n 100 0 rlineto\n 0 100 rlineto\n -100 0 rlineto\n "
                           "closepath\n endchar\n} ND\n");
    ASSERT_NE(f, nullptr);
    set_size(1000.0 / 16);
    std::vector<char> calls;
    // The procs are lambdas without captures so that they convert to plain function pointers. Such
    // a lambda can still reach a static, hence this pointer; it refers to a local vector and holds
    // only while this test runs.
    static std::vector<char>* log;
    log = &calls;
    pipe_set_outline_procs([](double, double) { log->push_back('m'); }, [](double, double) { log->push_back('l'); },
                           [](double, double, double, double, double, double) { log->push_back('c'); },
                           [] { log->push_back('z'); });
    pipe_set_outline_mode(1);
    PipeGlyphMetrics m{};
    ASSERT_EQ(pipe_render_char(65, &m, 0), 1);
    // The box reaches back to the origin: llx is 0 although the square starts at 60. The width 500
    // comes from hsbw.
    EXPECT_EQ(std::vector<int>({m.llx, m.lly, m.urx, m.ury, m.wx, m.wy}), std::vector<int>({0, 0, 160, 100, 500, 0}));
    // closepath before every moveto and once at the end; the subpath's
    // closing line comes from the charstring's closepath.
    EXPECT_EQ(std::string(calls.begin(), calls.end()), "zmzmllllzmz");
}

// The glyph's ink as rows of '#' and '.', top row first.
std::vector<std::string> ink_rows(const PipeGlyphBitmap& b)
{
    std::vector<std::string> rows;
    for (int r = 0; r < b.height; r++) {
        std::string s;
        // The leftmost pixel is the top bit of its byte: column 10 is byte 1, bit 5. Rows are
        // bytes_per_row apart, which can be more than the width needs.
        for (int c = 0; c < b.width; c++)
            s += (b.data[r * b.bytes_per_row + c / 8] >> (7 - c % 8)) & 1 ? '#' : '.';
        rows.push_back(s);
    }
    return rows;
}

TEST_F(Glyphs, BitmapLayoutFollowsTheDeviceBox)
{
    if (!have_tool("t1asm"))
        GTEST_SKIP() << "t1asm (Debian t1utils) is not installed";
    // A square from (0, 0) to (160, 160) device units: ten pixels.
    PipeFont* f = assemble("/A {\n 0 500 hsbw\n 160 0 rlineto\n 0 160 rlineto\n -160 0 rlineto\n closepath\n "
                           "endchar\n} ND\n/B {\n 0 500 hsbw\n 16 0 rlineto\n 0 1200 rlineto\n -16 0 rlineto\n "
                           "closepath\n endchar\n} ND\n");
    ASSERT_NE(f, nullptr);
    set_size(1000.0 / 16);
    PipeGlyphMetrics m{};
    ASSERT_EQ(pipe_render_char(65, &m, 1), 1);
    PipeGlyphBitmap b{};
    pipe_get_glyph_bitmap(&b);
    // The ink covers pixels 0 to 9 on both axes, and the box runs from -1 to 11: one blank pixel
    // before the ink and two after it, 13 in all. The 13 bits would fit in two bytes, but a row
    // takes four.
    EXPECT_EQ(b.x0, -1);
    EXPECT_EQ(b.y0, -1);
    EXPECT_EQ(b.width, 13);
    EXPECT_EQ(b.height, 13);
    EXPECT_EQ(b.bytes_per_row, 4);
    auto rows = ink_rows(b);
    for (int r = 0; r < 13; r++) {
        // Rows are stored from the top while y0 names the bottom one, so row r shows pixel row 11
        // - r: row 2 is pixel row 9, the first with ink, and row 11 is pixel row 0.
        int pixel_row = b.y0 + b.height - 1 - r;
        bool inked_row = pixel_row >= 0 && pixel_row <= 9;
        EXPECT_EQ(rows[r], inked_row ? ".##########.." : ".............") << r;
    }
    pipe_free_glyph_bitmap();
    // A stroke one pixel wide, 75 pixels tall; with emboldening requested
    // it spreads one pixel to the left.
    ASSERT_EQ(pipe_render_char(66, &m, 1), 1);
    pipe_get_glyph_bitmap(&b);
    // Row 10 lies well inside the tall stroke, away from its ends, so it shows the stroke's width
    // alone.
    EXPECT_EQ(ink_rows(b)[10], ".#..");
    pipe_free_glyph_bitmap();
    // Requested after set_size on purpose: setting a transform for a glyph this large drops an
    // emboldening request, and the last two renders would then look the same.
    pipe_set_force_bold(1);
    ASSERT_EQ(pipe_render_char(66, &m, 1), 1);
    pipe_get_glyph_bitmap(&b);
    EXPECT_EQ(ink_rows(b)[10], "##..");
    pipe_set_force_bold(0);
}

// FreeType's monochrome rendering of the same glyph, as '#'/'.' rows in
// the same pixel frame as `b`.
std::vector<std::string> freetype_rows(FT_Face face, const char* glyph, int ppem, const PipeGlyphBitmap& b)
{
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
    FT_UInt index = FT_Get_Name_Index(face, const_cast<char*>(glyph));
    // The grid starts blank and has the size of b, so even a failed load returns rows that can be
    // compared index by index with ours.
    std::vector<std::string> rows(static_cast<size_t>(b.height), std::string(static_cast<size_t>(b.width), '.'));
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
        return rows;
    FT_Bitmap& fb = face->glyph->bitmap;
    int left = face->glyph->bitmap_left, top = face->glyph->bitmap_top;
    for (unsigned r = 0; r < fb.rows; r++) {
        for (unsigned c = 0; c < fb.width; c++) {
            if (!((fb.buffer[r * fb.pitch + c / 8] >> (7 - c % 8)) & 1))
                continue;
            // FreeType's bitmap_top counts from the baseline to the upper edge of the first row,
            // so that row's pixel is top - 1. With top 9, y0 -1 and height 13, the first row is
            // pixel 8 and lands in row 3.
            int px = left + static_cast<int>(c), py = top - 1 - static_cast<int>(r);
            int col = px - b.x0, row = b.y0 + b.height - 1 - py;
            // FreeType's box can differ from ours, so pixels outside the frame of b are passed
            // over instead of written out of range.
            if (col >= 0 && col < b.width && row >= 0 && row < b.height)
                rows[static_cast<size_t>(row)][static_cast<size_t>(col)] = '#';
        }
    }
    return rows;
}

// Writes the plain-text PBM form, where 1 is black: the rows "#." and "##" become the header "P1",
// the size "2 2" and the lines "10" and "11". An empty list gives the size 0 0.
std::string to_pbm(const std::vector<std::string>& rows)
{
    std::string s = "P1\n" + std::to_string(rows.empty() ? 0 : rows[0].size()) + " " + std::to_string(rows.size()) + "\n";
    for (const auto& r : rows) {
        for (char c : r)
            s += c == '#' ? '1' : '0';
        s += '\n';
    }
    return s;
}

TEST_F(Glyphs, BitmapsAgreeWithFreeTypeAndTheGoldenFiles)
{
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    struct Case {
        const char* font;
        const char* glyph;
    } cases[] = {{"NimbusSans-Regular", "a"}, {"NimbusSans-Regular", "g"}, {"NimbusRoman-Regular", "Q"},
                 {"NimbusRoman-Regular", "e"}, {"NimbusSans-Bold", "R"}};
    // Without the variable the golden files are looked up from the working directory, which must
    // then be the root of the source tree.
    const char* source = std::getenv("SABLEX_SOURCE_DIR");
    std::string golden_dir = std::string(source ? source : ".") + "/tests/data/fonts";
    // The variable only has to exist; its value is not looked at, so even an empty one turns
    // updating on.
    bool update = std::getenv("SABLEX_UPDATE_GOLDEN") != nullptr;
    for (const Case& k : cases) {
        FT_Face face;
        ASSERT_EQ(FT_New_Face(library, urw(k.font).c_str(), 0, &face), 0);
        PipeFont* f = open(urw(k.font));
        ASSERT_NE(f, nullptr);
        int code = encode_as_one(f, k.glyph);
        for (int ppem : {12, 20, 40}) {
            SCOPED_TRACE(testing::Message() << k.font << " " << k.glyph << " " << ppem);
            float fm[4] = {ppem / 1000.0f, 0, 0, ppem / 1000.0f};
            pipe_to_fixed_matrix(fm);
            ASSERT_EQ(pipe_set_transform(fm), 1);
            PipeGlyphMetrics m{};
            ASSERT_EQ(pipe_render_char(code, &m, 1), 1);
            PipeGlyphBitmap b{};
            pipe_get_glyph_bitmap(&b);
            auto ours = ink_rows(b);
            auto theirs = freetype_rows(face, k.glyph, ppem, b);
            // Two hinters place edges a pixel apart here and there: a pixel
            // counts as different only when the other rendering has no ink
            // within one pixel of it.
            auto near = [](const std::vector<std::string>& rows, int r, int c) {
                for (int dr = -1; dr <= 1; dr++)
                    for (int dc = -1; dc <= 1; dc++) {
                        int rr = r + dr, cc = c + dc;
                        if (rr >= 0 && rr < static_cast<int>(rows.size()) && cc >= 0 &&
                            cc < static_cast<int>(rows[0].size()) && rows[rr][cc] == '#')
                            return true;
                    }
                return false;
            };
            int differ = 0, ink = 0;
            for (int r = 0; r < static_cast<int>(ours.size()); r++)
                for (int c = 0; c < static_cast<int>(ours[r].size()); c++) {
                    ink += ours[r][c] == '#';
                    // Checked in both directions, as ink we add and ink we lack are both
                    // differences. A pixel inked on both sides is its own neighbour and never
                    // counts.
                    differ += ours[r][c] == '#' && !near(theirs, r, c);
                    differ += theirs[r][c] == '#' && !near(ours, r, c);
                }
            EXPECT_GT(ink, 0);
            // Allows two percent of our ink plus one pixel, in whole numbers: 120 ink pixels allow
            // 3, and fewer than 50 allow 1. Both bitmaps are printed when the limit is passed.
            EXPECT_LE(differ, ink / 50 + 1) << to_pbm(ours) << to_pbm(theirs);
            std::printf("%s %s %d: %d of %d ink pixels further than a pixel from FreeType's\n", k.font, k.glyph,
                        ppem, differ, ink);
            std::string golden = golden_dir + "/" + k.font + "-" + k.glyph + "-" + std::to_string(ppem) + ".pbm";
            // In update mode the comparison below reads back what was just written, so it checks
            // the writing and not the rendering; the FreeType limit above still applies.
            if (update)
                write_file(golden, to_pbm(ours));
            EXPECT_EQ(to_pbm(ours), read_file(golden)) << golden;
            pipe_free_glyph_bitmap();
        }
        // Each face must go before the library, because FT_Done_FreeType also destroys the faces
        // that are still open.
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
}

}  // namespace

namespace {

// The standard flex and hint-replacement Subrs 0 to 3.
const char* const kStandardSubrs = "dup 0 {\n 3 0 callothersubr\n pop\n pop\n setcurrentpoint\n return\n} NP\n"
                                   "dup 1 {\n 0 1 callothersubr\n return\n} NP\n"
                                   "dup 2 {\n 0 2 callothersubr\n return\n} NP\n"
                                   "dup 3 {\n return\n} NP\n";

// A horizontal flex 20 units deep along a bar's top edge.
const char* const kFlexGlyph = "/A {\n 0 1000 hsbw\n 100 0 rmoveto\n 600 0 rlineto\n 0 300 rlineto\n"
                               " 1 callsubr\n -300 0 rmoveto\n 2 callsubr\n 150 0 rmoveto\n 2 callsubr\n"
                               " -100 -20 rmoveto\n 2 callsubr\n -50 0 rmoveto\n 2 callsubr\n -50 0 rmoveto\n"
                               " 2 callsubr\n -100 0 rmoveto\n 2 callsubr\n -150 20 rmoveto\n 2 callsubr\n"
                               " 50 100 300 0 callsubr\n closepath\n endchar\n} ND\n";

// The seac operands end in the base and accent codes. B puts acute (194) on A (65), a asks for
// 200, which this font lacks, and b takes B (66) as its base, which is a seac glyph itself.
const char* const kAccentGlyphs = "/A {\n 20 600 hsbw\n 0 0 rmoveto\n 300 700 rlineto\n 300 -700 rlineto\n closepath\n"
                                  " endchar\n} ND\n"
                                  "/acute {\n 100 300 hsbw\n 0 750 rmoveto\n 100 100 rlineto\n -20 20 rlineto\n"
                                  " closepath\n endchar\n} ND\n"
                                  "/B {\n 20 600 hsbw\n 20 200 0 65 194 seac\n} ND\n"
                                  "/a {\n 20 600 hsbw\n 20 200 0 65 200 seac\n} ND\n"
                                  "/b {\n 20 600 hsbw\n 20 0 0 66 194 seac\n} ND\n";

// Adds the capture of error messages to the Glyphs fixture, for fonts whose charstrings are
// written out in the test.
class Fixtures : public Glyphs {
protected:
    // Renders a code; the recorded outline and what went to stderr.
    std::vector<TraceOp> render(int code, PipeGlyphMetrics* m = nullptr, int* result = nullptr)
    {
        PipeGlyphMetrics scratch{};
        // Order matters: recording and the capture of stderr both start before the render. The
        // bitmap is released here because the callers look only at the outline, the metrics and
        // the messages. Each call replaces err, so it must be read before the next render.
        begin_recording();
        testing::internal::CaptureStderr();
        int r = pipe_render_char(code, m ? m : &scratch, 1);
        err = testing::internal::GetCapturedStderr();
        if (result)
            *result = r;
        pipe_free_glyph_bitmap();
        return recorded();
    }
    static int curves(const std::vector<TraceOp>& ops)
    {
        int n = 0;
        for (const auto& op : ops)
            n += op.kind == 'c';
        return n;
    }
    std::string err;
};

TEST_F(Fixtures, FlexIsTwoCurvesWhenDeepEnoughAndOneLineWhenNot)
{
    PipeFont* f = assemble(kFlexGlyph, kStandardSubrs);
    // Comes after assemble but before the null check: a missing tool also gives null and has to
    // skip the test, not fail it.
    if (!have_tool("t1asm"))
        GTEST_SKIP() << "t1asm (Debian t1utils) is not installed";
    ASSERT_NE(f, nullptr);
    double m[4];
    unhinted_transform(100, m);
    expect_same_trace(render(65), trace_glyph(parse_disassembly(text), "A", m), 2.0 / 16);
    // 20 units at 100 ppem is 2 pixels deep, above the 50/100 pixel fd.
    set_size(100);
    EXPECT_EQ(curves(render(65)), 2);
    // At 12 ppem the flex is a quarter pixel deep: a straight line.
    set_size(12);
    auto ops = render(65);
    EXPECT_EQ(curves(ops), 0);
    // Having no curves would also be true of an empty outline; this makes sure that the bar was
    // still drawn.
    ASSERT_GE(ops.size(), 5u);
}

TEST_F(Fixtures, SeacPlacesTheAccentAndReportsMissingComponents)
{
    PipeFont* f = assemble(kAccentGlyphs);
    if (!have_tool("t1asm"))
        GTEST_SKIP() << "t1asm (Debian t1utils) is not installed";
    ASSERT_NE(f, nullptr);
    double m[4];
    unhinted_transform(50, m);
    DisassembledFont parsed = parse_disassembly(text);
    PipeGlyphMetrics metrics{};
    expect_same_trace(render(66, &metrics), trace_glyph(parsed, "B", m), 2.0 / 16);
    // The width is that of B's own hsbw, not the accent's 300.
    EXPECT_EQ(metrics.wx, 600);
    // The acute starts at 750 and climbs 100 and then 20, and seac raises it by 0. The metrics are
    // in font units, so the 50 ppem size does not enter.
    EXPECT_EQ(metrics.ury, 870) << "the accent's top counts in the box";
    EXPECT_EQ(err, "");
    // Code 97 is /a: its accent, dieresis (200), is not in the font.
    int result = 0;
    // The render still returns 1: a missing accent is reported on stderr and costs only the
    // accent.
    auto ops = render(97, nullptr, &result);
    EXPECT_EQ(result, 1);
    EXPECT_NE(err.find("assertion failed: cptr != cend"), std::string::npos) << err;
    EXPECT_NE(err.find("type1: Error number 32 occurred!"), std::string::npos) << err;
    EXPECT_EQ(ops.size(), trace_glyph(parsed, "A", m).size()) << "the base is still drawn";
    // /b's base is itself accented: the inner seac is refused.
    render(encode_as_one(f, "b"), nullptr, &result);
    EXPECT_EQ(result, 1);
}

TEST_F(Fixtures, Vstem3GivesThreeEqualStemsAtEqualGaps)
{
    PipeFont* f = assemble("/A {\n 0 1000 hsbw\n 100 90 400 90 700 90 vstem3\n 0 0 rmoveto\n 10 0 rlineto\n"
                           " closepath\n endchar\n} ND\n");
    if (!have_tool("t1asm"))
        GTEST_SKIP() << "t1asm (Debian t1utils) is not installed";
    ASSERT_NE(f, nullptr);
    // At 11 ppem the stems start at 1.1, 4.4 and 7.7 pixels. Rounded one by one they would land on
    // 1, 4 and 8 with unequal steps, so equal gaps show that the three stems were placed together.
    for (double ppem : {11.0, 13.0, 17.0}) {
        SCOPED_TRACE(ppem);
        set_size(ppem);
        render(65);
        // The checks below read the table as start and end of each stem from left to right, which
        // needs the entries in ascending order.
        t1_sort_hints();
        ASSERT_EQ(t1_xtable.count, 6);
        const int32_t* t = t1_xtable.t;
        EXPECT_EQ(t[1] - t[0], t[3] - t[2]);
        EXPECT_EQ(t[3] - t[2], t[5] - t[4]);
        EXPECT_EQ(t[2] - t[1], t[4] - t[3]);
        EXPECT_EQ(t[0] % 16, 0) << "stems start on pixel boundaries";
    }
}

TEST_F(Fixtures, ArithmeticAndHostileCharstringsStayBounded)
{
    // Seventy operands before one rlineto are meant to overfill the operand stack; the box of 1 by
    // 1 shows that the command still ran with two of them.
    std::string many;
    for (int i = 0; i < 70; i++)
        many += " 1";
    // Most bodies end in a line whose end point tells whether interpretation went on after the bad
    // part. The two div cases show that halves round upward: 7/2 = 3.5 gives 4, while -7/2 = -3.5
    // gives -3, and the following 10 units up end at 7.
    struct Case {
        const char* what;
        std::string body;
        int urx, ury;  // the glyph box's upper corner
    } cases[] = {
        // what, charstring after "0 500 hsbw", box upper corner
        {"div rounds", "7 2 div 0 rlineto", 4, 0},
        {"div rounds negative", "0 -7 2 div rlineto 0 10 rlineto", 0, 7},
        {"div by zero gives 0", "100 0 div 50 rlineto", 0, 50},
        {"sbw leaves its operands", "1 2 3 4 sbw rlineto", 3, 4},
        {"operand stack overflow", many + " rlineto", 1, 1},
        {"runaway Subrs", "0 callsubr 30 30 rlineto", 30, 30},
        {"Subr index out of range", "7 callsubr -1 callsubr 5 5 rlineto", 5, 5},
        {"callothersubr abuse", "-5 100 callothersubr 1000 0 callothersubr 3 2 1 callothersubr 9 9 rlineto", 9, 9},
        {"return without callsubr", "return 2 2 rlineto", 2, 2},
        {"underflow", "rlineto rrcurveto 3 3 rlineto", 3, 3},
        {"no endchar", "6 6 rlineto", 6, 6},
    };
    std::string charstrings;
    const char* names[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"};
    // names and cases are paired by index, so a new case needs a new glyph name too.
    static_assert(std::size(names) == std::size(cases));
    // The case without endchar is picked by its label, so renaming that label would give it the
    // endchar back.
    for (size_t i = 0; i < std::size(cases); i++)
        charstrings += std::string("/") + names[i] + " {\n 0 500 hsbw\n " + cases[i].body +
                       (std::string(cases[i].what) == "no endchar" ? "\n} ND\n" : "\n endchar\n} ND\n");
    // Subr 0 calls itself without end. The runaway case passes only if the interpreter cuts the
    // recursion off and then carries on with the glyph.
    PipeFont* f = assemble(charstrings, "dup 0 {\n 0 callsubr\n return\n} NP\n");
    if (!have_tool("t1asm"))
        GTEST_SKIP() << "t1asm (Debian t1utils) is not installed";
    ASSERT_NE(f, nullptr);
    set_size(12);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].what);
        int code = encode_as_one(f, names[i]);
        PipeGlyphMetrics m{};
        int result = 0;
        render(code, &m, &result);
        // Bad commands do not fail the render: every case must return 1 and still give the right
        // box, in font units although the size is 12 ppem.
        EXPECT_EQ(result, 1);
        EXPECT_EQ(m.urx, cases[i].urx);
        EXPECT_EQ(m.ury, cases[i].ury);
    }
}

}  // namespace
