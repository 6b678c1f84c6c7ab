// The SVG writer: documents that xmllint and rsvg-convert accept, shared
// style entities, polygons and paths, clip groups, text elements, UTF-8,
// the "C" locale and failures reported as such.
#include "writers/svg/svg.h"

#include "api/fontmap.h"
#include "writers/svg/svg_impl.h"

#include <clocale>
#include <cstring>
#include <limits>
#include <locale.h>

#include <gtest/gtest.h>

#include "api/options.h"
#include "model/displaylist.h"
#include "model/bitmap.h"
#include "model/mem.h"
#include "writers/common/unicode_char.h"
#include "writers/comma_locale.h"
#include "writers/svg_page.h"

using namespace svgtest;

namespace {

// Exercises the SVG writer at two levels. Page tests build a display list, render it to a file in
// the fixture's own directory, and check the text, its well-formedness and sometimes the rendered
// pixels. Text tests drive a renderer that writes into memory, so that a single element can be
// checked without a page around it. Options, style tables, the font map and the pending text run
// are shared between tests, which is why the fixture and the tests reset them before use.
constexpr std::int32_t RED = 0x0000FF;
// Red sits in the low byte, so this value comes out as #0000FF in the SVG.
constexpr std::int32_t BLUE = 0xFF0000;
constexpr std::int32_t BLACK = 0;

class SvgWriter : public ::testing::Test {
protected:
    // A test may change options or register styles, and the entity numbers checked below start at
    // 0 only with an empty style table.
    void SetUp() override
    {
        opt_reset_defaults();
        svg_styles_reset();
        dir_ = temp_dir();
    }
    void TearDown() override { run("rm -rf '" + dir_ + "'"); }

    // Writes the page and frees it; the file's text.
    std::string write(MemHandle list, const std::string& name = "page.svg")
    {
        const std::string file = path(name);
        // EXPECT rather than ASSERT lets the list be freed after a failed render too. The handle
        // must not be used once write returns.
        EXPECT_EQ(svg_render_file(file.c_str(), list, opt_get_options()), 1);
        dl_free(list);
        return read_file(file);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    void expect_well_formed(const std::string& name)
    {
        if (!have_tool("xmllint"))
            GTEST_FAIL() << "xmllint is missing (libxml2-utils, scripts/deps.sh)";
        // The --noent option makes xmllint substitute entities, so a reference such as &sto0; has
        // to be declared in the file's own DOCTYPE.
        EXPECT_EQ(run("xmllint --noout --noent '" + path(name) + "'"), 0) << read_file(path(name));
    }

    // When the tool is missing or the PNG is unreadable the failure is recorded but the test goes
    // on. Callers therefore assert that the width is above 0 before they call at().
    Picture rasterise(const std::string& name)
    {
        Picture pic;
        if (!have_tool("rsvg-convert")) {
            // GTEST_FAIL returns without a value, which a function returning a Picture does not
            // allow, so the failure is added and the return written out.
            ADD_FAILURE() << "rsvg-convert is missing (librsvg2-bin, scripts/deps.sh)";
            return pic;
        }
        const std::string png = path(name + ".png");
        EXPECT_EQ(run("rsvg-convert -b white -o '" + png + "' '" + path(name) + "'"), 0);
        EXPECT_TRUE(read_png(png, &pic));
        return pic;
    }

    std::string dir_;
};

// The triangle fills a box of 100 by 100 mm whose corner is at (30,40). The SVG starts at that
// corner and uses 72/25.4 units per mm, so 100 mm become 283.46 and the apex lies at x = 141.73.
Shape triangle(std::int32_t fill)
{
    Shape s;
    s.points = {{30, 40}, {130, 40}, {80, 140}};
    s.fill = fill;
    return s;
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A renderer writing into memory, for the text element on its own.
struct MemoryRenderer {
    // Members are initialised in the order of declaration: open_memstream needs data and size, and
    // the renderer needs the stream and the box, so these lines must keep their order.
    char* data = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&data, &size);
    // The box corner (10,20) is the origin of the output, so text placed there is written at 0.00,
    // 0.00.
    MrwRect box = {10, 20, 110, 220};
    MrwRenderer* r = svg_renderer_new(file, &box, nullptr, opt_get_options());
    // The renderer goes before the stream it writes to, and the buffer last, because fclose still
    // updates it.
    ~MemoryRenderer()
    {
        svg_renderer_free(r);
        if (file)
            std::fclose(file);
        std::free(data);
    }
    std::string text()
    {
        // data and size are only valid for an open_memstream after a flush, and further writing
        // may move the buffer, so a copy is returned.
        std::fflush(file);
        return std::string(data, size);
    }
};

}  // namespace

TEST_F(SvgWriter, RedTriangleIsWellFormedAndRendersRed)
{
    const std::string svg = write(page({path_prim(triangle(RED))}));
    EXPECT_NE(svg.find("xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    // rfind limited to position 0 tests that the file begins with this text.
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" standalone=\"yes\"?>\n", 0), 0u);
    EXPECT_NE(svg.find("<polygon style=\"&sto0;\"\n\tpoints=\"0.00,0.00 283.46,0.00 141.73,283.46 \"/>"),
              std::string::npos)
        << svg;
    // The shape has no stroke and a width of 0, yet the entity carries 0.28, the same width
    // HairlineGetsAVisibleWidth expects for a zero-width line.
    EXPECT_NE(svg.find("<!ENTITY sto0 \"fill:#FF0000; stroke:none; stroke-width:0.28\">"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("width=\"100.00mm\" height=\"100.00mm\" viewBox=\"0 0 283.46 283.46\""),
              std::string::npos);
    expect_well_formed("page.svg");
    const Picture pic = rasterise("page.svg");
    ASSERT_GT(pic.width, 0u);
    // Inside the triangle red, beside it (upper right corner) white.
    const std::uint8_t* in = pic.at(pic.width / 2, pic.height / 3);
    EXPECT_GT(in[0], 200);
    EXPECT_LT(in[1], 60);
    EXPECT_LT(in[2], 60);
    // The apex points to the bottom of the picture, so this pixel near the right and bottom edges
    // lies outside. Green tells the two apart, being high in white and low in red.
    const std::uint8_t* out = pic.at(pic.width - 3, pic.height - 3);
    EXPECT_GT(out[1], 200);
}

TEST_F(SvgWriter, EqualStylesShareOneEntity)
{
    // Columns: the two stroke widths (full widths, mm), the entities expected.
    const struct {
        // Widths of 0.2 and 0.2005 count as equal, 0.2 and 0.202 do not. In output units the
        // latter are 0.567 and 0.573, which both round to 0.57, so styles are told apart more
        // finely than two decimals show.
        double w1, w2;
        std::size_t entities;
    } cases[] = {{0.2, 0.2005, 1}, {0.2, 0.202, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w2);
        Shape a = triangle(-1), b = triangle(-1);
        a.stroke = b.stroke = BLUE;
        a.half_width = c.w1 / 2;
        b.half_width = c.w2 / 2;
        // The second triangle is only shifted by 10 mm: position is no part of a style and must
        // not cause a new entity.
        b.points = {{40, 40}, {140, 40}, {90, 140}};
        const std::string svg = write(page({path_prim(a), path_prim(b)}));
        EXPECT_EQ(count(svg, "<!ENTITY sto"), c.entities) << svg;
    }
}

TEST_F(SvgWriter, HairlineGetsAVisibleWidth)
{
    Shape line;
    line.points = {{10, 10}, {60, 30}};
    line.closed = false;
    // half_width stays at its default of 0, which is the case under test.
    line.stroke = BLACK;
    const std::string svg = write(page({path_prim(line)}));
    EXPECT_NE(svg.find("fill:none; stroke:#000000; stroke-width:0.28\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("<polyline "), std::string::npos);
    expect_well_formed("page.svg");
}

TEST_F(SvgWriter, StraightContourIsAPolygonAndACurvedOneAPath)
{
    Shape curved = triangle(RED);
    // Only the first stretch is curved, so one path has to hold both a C and an L command.
    curved.curves = {0};
    const std::string svg = write(page({path_prim(curved)}));
    EXPECT_EQ(svg.find("<polygon"), std::string::npos);
    const std::size_t d = svg.find("<path style=\"&sto0;\"\nd=\"M 0.00 0.00 C ");
    EXPECT_NE(d, std::string::npos) << svg;
    EXPECT_NE(svg.find(" L 141.73 ", d), std::string::npos);
    EXPECT_NE(svg.find(" Z\"/>", d), std::string::npos);
    expect_well_formed("page.svg");
    const Picture pic = rasterise("page.svg");
    ASSERT_GT(pic.width, 0u);
}

TEST_F(SvgWriter, CurvedClosingStretchStaysCurved)
{
    Shape s = triangle(RED);
    s.curves = {2};
    const std::string svg = write(page({path_prim(s)}));
    // The last point's stretch back to the first is a cubic ending at 0,0.
    EXPECT_NE(svg.find(" C ", svg.find("L 141.73 283.46")), std::string::npos) << svg;
    // The cubic must end on the starting point before Z; a bare Z would close the outline with a
    // straight line.
    EXPECT_NE(svg.find(" 0.00 0.00 Z\"/>"), std::string::npos) << svg;
}

TEST_F(SvgWriter, PointListsAreDrawnAsPolygonsAndPolylines)
{
    Shape poly = triangle(BLUE);
    Shape open;
    // Six points are more than fit on one output line, so the break after the fourth must show up.
    open.points = {{30, 150}, {80, 160}, {130, 150}, {140, 170}, {150, 150}, {160, 175}};
    open.closed = false;
    open.stroke = RED;
    open.half_width = 0.5;
    const std::string svg = write(page({poly_prim(poly), poly_prim(open)}));
    EXPECT_EQ(count(svg, "<polygon "), 1u) << svg;
    EXPECT_EQ(count(svg, "<polyline "), 1u);
    // Four points a line.
    EXPECT_NE(svg.find(" \n\t"), std::string::npos);
    expect_well_formed("page.svg");
}

TEST_F(SvgWriter, ClipGroupClipsItsChildren)
{
    Shape big;
    // Unclipped, this square would cover the whole drawing box, so white pixels on the right can
    // only come from the clip.
    big.points = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    big.fill = RED;
    Shape mark = triangle(BLUE);
    mark.points = {{98, 98}, {100, 98}, {100, 100}};  // holds the drawing box open
    const std::string svg =
        write(page({poly_prim(mark), clip_group({-10, 10, 50, 90}, {path_prim(big)})}));
    EXPECT_NE(svg.find("<g style=\"clip-rule:nonzero; clip-path:url(#ClipId0)\"> <clipPath "
                       "id=\"ClipId0\">\n<path d=\"M "),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("</clipPath>\n"), std::string::npos);
    // Every group opened must also be closed, or the elements that follow would end up inside the
    // clip.
    EXPECT_EQ(count(svg, "<g "), count(svg, "</g>"));
    expect_well_formed("page.svg");
    const Picture pic = rasterise("page.svg");
    ASSERT_GT(pic.width, 0u);
    // The box spans 0 to 100 mm, so the samples lie near (25,50) and (75,50), on either side of
    // the clip edge at x = 50. The blue mark in the corner is far from both.
    const std::uint8_t* left = pic.at(pic.width / 4, pic.height / 2);
    const std::uint8_t* right = pic.at(pic.width * 3 / 4, pic.height / 2);
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[1], 60);
    EXPECT_GT(right[1], 200);  // clipped away: white
}

TEST_F(SvgWriter, ClippingOptionOffWritesNoGroups)
{
    // The options are global, so this setting lasts until the next SetUp. The child must still be
    // drawn, unclipped.
    opt_get_options()->clipping = 0;
    Shape big = triangle(RED);
    const std::string svg = write(page({clip_group({0, 0, 50, 100}, {path_prim(big)})}));
    EXPECT_EQ(svg.find("<g "), std::string::npos);
    EXPECT_EQ(svg.find("</g>"), std::string::npos);
    EXPECT_NE(svg.find("<polygon "), std::string::npos);
}

TEST_F(SvgWriter, TextIsEscapedAndPlaced)
{
    MemoryRenderer m;
    ASSERT_NE(m.r, nullptr);
    std::string s;
    // Text is passed to svg_put_text already escaped: svg_append_char turns markup characters into
    // numeric references, such as &#60; for the less-than sign.
    for (const char* p = "a<b&c>\"'"; *p; ++p)
        svg_append_char(s, *p);
    svg_append_char(s, 7);  // control codes are dropped
    svg_put_text(m.r, 10, 20, s, 0, 1, 4.2324, RED, nullptr);
    const std::string text = m.text();
    EXPECT_NE(text.find("<text x=\"0.00\" y=\"0.00\"\n\tstyle=\"&stt0;\"\n>"
                        "a&#60;b&#38;c&#62;&#34;&#39;\n</text>\n"),
              std::string::npos)
        << text;
}

TEST_F(SvgWriter, RotatedTextUsesATransform)
{
    MemoryRenderer m;
    // The off-diagonal signs come out reversed in the transform. The position moves into the
    // matrix: (60 - 10) and (120 - 20) mm give 141.732283 and 283.464567, while x and y stay 0.
    const MrwMatrix turn = {0, -1, 1, 0, 0, 0};
    svg_put_text(m.r, 60, 120, "up", 0, 0, 4, BLACK, &turn);
    const std::string text = m.text();
    EXPECT_NE(text.find("x=\"0.0\" y=\"0.0\" transform=\"matrix(0.000000 1.000000 -1.000000 "
                        "0.000000 141.732283 283.464567)\""),
              std::string::npos)
        << text;
}

TEST(SvgChars, ExtraLatinCodesAreTheirUnicodeCharacters)
{
    // Columns: model code, the UTF-8 written.
    const struct {
        // Codes 65 and 233 keep their values as Unicode, while codes such as 138 and 256 map to
        // other characters. An unassigned code still writes a replacement character, but a control
        // code writes nothing.
        int code;
        const char* utf8;
    } cases[] = {
        {65, "A"},        {138, "\xE2\x80\xA2"},  // bullet
        {149, "\xEF\xAC\x81"},                    // fi
        {128, "\xC5\x81"},                        // Lslash
        {159, "\xE2\x80\xB0"},                    // perthousand
        {233, "\xC3\xA9"},                        // eacute
        {256, "\xE2\x80\x9E"},                    // quotedblbase
        {257, "\xE2\x80\x9C"},                    // quotedblleft
        {261, "\xE2\x84\xA2"},                    // trademark
        {300, "\xEF\xBF\xBD"},                    // no character: U+FFFD
        {31, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::string s;
        svg_append_char(s, c.code);
        EXPECT_EQ(s, c.utf8);
    }
    // The lookup reports "no character" as -1, and 150 is the fl ligature that follows fi at 149.
    EXPECT_EQ(mrw_char_unicode(-1), -1);
    EXPECT_EQ(mrw_char_unicode(150), 0xFB02);
}

TEST_F(SvgWriter, PendingRunBecomesOneWellFormedTextElement)
{
    MemoryRenderer m;
    std::string s;
    for (int code : std::initializer_list<int>{'C', 'a', 'f', 233, ' ', 149, 'x', ' ', '&', ' ', 257, 'q', 258})
        svg_append_char(s, code);
    TextRunAttrs run = {};
    run.x = 20;
    run.y = 30;
    run.end_x = 40;
    run.end_y = 30;
    run.size = 4;
    // The pending run is shared by all renderers, so text left over from an earlier test would
    // otherwise join this one.
    textrun_clear();
    ASSERT_EQ(textrun_add_char(&run, s.c_str(), nullptr), nullptr);
    svg_flush_text(m.r);
    // The flush must also empty the pending run, or the same text would be written again by the
    // next flush.
    EXPECT_EQ(textrun_get(nullptr, nullptr), nullptr);
    const std::string text = m.text();
    EXPECT_NE(text.find(">Caf\xC3\xA9 \xEF\xAC\x81x &#38; \xE2\x80\x9Cq\xE2\x80\x9D\n</text>"),
              std::string::npos)
        << text;
    // A lone text element is no document, so it is wrapped in a minimal one. The DOCTYPE has to
    // declare stt0 because the element refers to it.
    const std::string doc =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY stt0 \"font-size:4\">\n]>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\">\n" +
        text + "</svg>\n";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // xmllint reads it.
    std::ofstream(path("doc.svg")) << doc;
    expect_well_formed("doc.svg");
}

TEST_F(SvgWriter, RunCutInsideACharacterStaysWellFormed)
{
    // A run fills its buffer mid-character: the cut character is dropped.
    MemoryRenderer m;
    std::string s(TEXTRUN_MAX - 1, 'x');
    svg_append_char(s, 149);  // three bytes, only one fits
    TextRunAttrs run = {};
    run.size = 4;
    textrun_clear();
    ASSERT_EQ(textrun_add_char(&run, s.c_str(), nullptr), nullptr);
    svg_flush_text(m.r);
    const std::string text = m.text();
    // The text must end straight after the last x, since even one leading byte of the ligature
    // would make the UTF-8 invalid.
    EXPECT_NE(text.find(std::string(TEXTRUN_MAX - 1, 'x') + "\n</text>"), std::string::npos);
}

TEST_F(SvgWriter, StylesStartAfreshInEveryFile)
{
    Shape blue = triangle(BLUE);
    // The first file uses two styles, with red taking the first number. If the table survived, the
    // second file would carry red's entity too and blue would not be sto0.
    write(page({path_prim(triangle(RED)), path_prim(blue)}), "one.svg");
    const std::string second = write(page({path_prim(blue)}), "two.svg");
    EXPECT_EQ(count(second, "<!ENTITY sto"), 1u) << second;
    EXPECT_NE(second.find("<!ENTITY sto0 \"fill:#0000FF;"), std::string::npos);
}

TEST_F(SvgWriter, NumbersIgnoreTheThreadLocale)
{
    locale_t comma = testlocale::comma_locale();
    if (!comma)
        GTEST_FAIL() << "no locale with a decimal comma (localedef, locales in scripts/deps.sh)";
    // uselocale affects the calling thread only. The old locale is put back before the checks, and
    // the comma locale is freed only once it is no longer in use.
    locale_t old = uselocale(comma);
    const std::string svg = write(page({path_prim(triangle(RED))}));
    uselocale(old);
    freelocale(comma);
    // With a decimal comma the pair would read 283,46,0,00, which a viewer would take for four
    // numbers.
    EXPECT_NE(svg.find("283.46,0.00"), std::string::npos) << svg;
}

TEST_F(SvgWriter, NoNumberIsNanOrInfinite)
{
    // write still expects a result of 1, so a scale that is not a number must neither fail the
    // render nor reach the file.
    opt_get_options()->viewport_scale = std::numeric_limits<double>::quiet_NaN();
    const std::string svg = write(page({path_prim(triangle(RED))}));
    EXPECT_EQ(svg.find("nan"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    opt_get_options()->viewport_scale = std::numeric_limits<double>::infinity();
    const std::string big = write(page({path_prim(triangle(RED))}));
    EXPECT_EQ(big.find("inf"), std::string::npos) << big;
}

TEST_F(SvgWriter, FailuresAreReported)
{
    // The list is built once and rendered twice. A failed render leaves it with the caller, so it
    // is freed here.
    MemHandle list = page({path_prim(triangle(RED))});
    // The output cannot be opened.
    EXPECT_EQ(svg_render_file(path("no/such/dir.svg").c_str(), list, opt_get_options()), -1);
    // The output cannot be written: a full device.
    EXPECT_EQ(svg_render_file("/dev/full", list, opt_get_options()), -1);
    dl_free(list);
}

TEST_F(SvgWriter, EmptyPageIsWellFormed)
{
    // Without primitives there is nothing to derive a drawing box from, yet write still expects
    // success and the file must parse.
    write(page({}));
    expect_well_formed("page.svg");
}

TEST_F(SvgWriter, ImagesAreEmbeddedWithTheirColours)
{
    // A 2 x 2 picture through a colour table: red, green / blue, white.
    auto table = [](std::initializer_list<int> v) {
        // A table covers all 256 values of an 8-bit pixel. Entries beyond those given stay 0
        // through the zeroed allocation.
        auto* t = static_cast<std::uint8_t*>(CorvidCalloc(256, 1));
        int i = 0;
        for (int x : v)
            t[i++] = static_cast<std::uint8_t>(x);
        return t;
    };
    auto* decode = static_cast<MrwImageDecode*>(CorvidMalloc(sizeof(MrwImageDecode)));
    *decode = {1, 255, {table({255, 0, 0, 255}), table({0, 255, 0, 255}), table({0, 0, 255, 255})}};
    auto* pixels = static_cast<std::uint8_t*>(CorvidMalloc(4));
    // Each index selects the same entry in all three tables: index 1 reads 0, 255, 0 and is green,
    // index 3 reads 255 three times and is white.
    const std::uint8_t indexes[4] = {0, 1, 2, 3};
    std::memcpy(pixels, indexes, 4);
    auto* image = static_cast<MrwImageRecord*>(CorvidMalloc(sizeof(MrwImageRecord)));
    *image = {2, 2, 8, bitmap_new(2, 2, 8, pixels), decode};
    // Pixel (0, 0) at P1, rows towards P2, columns towards P0.
    MrwGraphicData data = {{10, 50}, {10, 10}, {50, 10}, image};
    MrwAttrHeader h = {};
    prim_attrs_default(&h);
    MemHandle graphic = prim_create(&prim_graphic_class, &h, nullptr, &data);
    ASSERT_NE(graphic, nullptr);
    const std::string svg = write(page({graphic}));
    EXPECT_NE(svg.find("<image width=\"2\" height=\"2\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("xlink:href=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);
    expect_well_formed("page.svg");
    const Picture pic = rasterise("page.svg");
    ASSERT_GT(pic.width, 0u);
    // Columns: where (quarters of the picture), the colour expected.
    const struct {
        // One and three quarters hit the centres of the four enlarged pixels. (3,1) is the upper
        // right one, index 1, so a swap of rows and columns would show blue there.
        unsigned qx, qy;
        std::uint8_t rgb[3];
    } cases[] = {{1, 1, {255, 0, 0}}, {3, 1, {0, 255, 0}}, {1, 3, {0, 0, 255}},
                 {3, 3, {255, 255, 255}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.qx << "," << c.qy);
        const std::uint8_t* p = pic.at(pic.width * c.qx / 4, pic.height * c.qy / 4);
        // The tolerance leaves room for smoothing when two pixels are enlarged to the full
        // drawing, but not for a wrong colour.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p[k], c.rgb[k], 40);
    }
}

TEST_F(SvgWriter, TextStylesNameTheirFontThroughTheFontMap)
{
    // Columns: font-map entry (or none), style, the entity expected.
    const struct {
        bool mapped;
        std::uint32_t style;
        const char* entity;
    } cases[] = {
        {false, 3,
         "<!ENTITY stt0 \"font-family:Helvetica; font-size:11.34; font-weight:bold; "
         "font-style:italic; fill:#FF0000\">\n"},
        {true, 0, "<!ENTITY stt0 \"font-family:Nimbus Sans; font-size:11.34; fill:#FF0000\">\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        // The font map is global: an entry from the previous case would change the family name
        // expected here.
        fontmap_clear();
        if (c.mapped)
            fontmap_add("Helvetica", 0, "Nimbus Sans", 0);
        svg_styles_reset();
        MemoryRenderer m;
        svg_put_text(m.r, 20, 30, "x", 0, c.style, 4, RED, nullptr);
        // Sizes 4 and 4.0005 both come to 11.34 units and must share a style. The exact comparison
        // below fails if a second entity appears.
        svg_put_text(m.r, 20, 40, "y", 0, c.style, 4.0005, RED, nullptr);  // same style
        // The doctype goes into a second memory stream so that it can be compared alone. It gets
        // only a stream and a scale, so the styles come from the shared table, which the text
        // calls above must have filled first.
        MemoryRenderer head;
        svg_put_doctype(head.file, svg_of(m.r)->scale);
        EXPECT_EQ(head.text(), c.entity);
    }
    fontmap_clear();
}

TEST_F(SvgWriter, ContoursOfOnePathShareOneElement)
{
    Shape outer;
    outer.points = {{10, 10}, {90, 10}, {90, 90}, {10, 90}};
    Shape inner;
    inner.points = {{30, 30}, {70, 30}, {70, 70}, {30, 70}};
    MrwContour path = contour_of(outer);
    MrwContour hole = contour_of(inner);
    // The hole becomes a further contour of the same path. Afterwards only the joined path is
    // passed on, so both squares belong to one primitive.
    ASSERT_EQ(path_append_contour(&path, &hole), 0);
    outer.fill = RED;
    MrwAttrHeader h = paint_header(outer);
    MrwAttrs a = paint_attrs(outer);
    const std::string svg = write(page({prim_create(&prim_path_class, &h, &a, &path)}));
    EXPECT_EQ(count(svg, "<path "), 1u) << svg;
    // Two M commands within one path element make the inner square a subpath, rather than a shape
    // drawn on top.
    EXPECT_EQ(count(svg, "M "), 2u);
    EXPECT_NE(svg.find(" Z\nM "), std::string::npos);
    expect_well_formed("page.svg");
}

TEST_F(SvgWriter, LinesThatContinueEachOtherBecomeOneTextElement)
{
    // Columns: chars2string, the text elements expected.
    const struct {
        int chars2string;
        const char* elements[3];
    } cases[] = {
        {1, {">ab\n</text>", ">far\n</text>", nullptr}},
        {0, {">a\n</text>", ">b\n</text>", ">far\n</text>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chars2string);
        opt_get_options()->chars2string = c.chars2string;
        textrun_clear();
        MemoryRenderer m;
        MrwRenderAttrs attrs = {};
        SvgTextBlockInfo info = {{1, 0, 0, 1, 0, 0}, 0};
        // Three one-character blocks: b follows a within a quarter of the
        // size, "far" starts 20 mm on.
        const struct {
            // With 2 mm per character, a ends at 22 and b starts at 22.2; the gap of 0.2 is below
            // 4 / 4 = 1. After b ends at 24.2, the gap to 45 is 20.8, so a new element starts.
            double x;
            std::vector<int> codes;
        } blocks[] = {{20, {'a'}}, {22.2, {'b'}}, {45, {'f', 'a', 'r'}}};
        for (const auto& b : blocks) {
            MrwTextPlacement placement = {nullptr, {b.x, 50}, {1, 0}, {0, 1}};
            SvgTextLine line = {b.codes, 0, {2.0 * b.codes.size(), 0}, 0, 0, 4, BLACK};
            svg_write_text_line(m.r, &attrs, &placement, info, line);
        }
        // The last run stays pending until something forces it out, so without this flush "far"
        // would be missing.
        svg_flush_text(m.r);
        const std::string text = m.text();
        std::size_t at = 0;
        for (const char* e : c.elements) {
            if (!e)
                break;
            // Each search starts where the previous element was found, so the elements must also
            // appear in this order. The null entry ends the shorter list.
            at = text.find(e, at);
            EXPECT_NE(at, std::string::npos) << e << "\n" << text;
        }
        EXPECT_EQ(count(text, "<text "), c.chars2string ? 2u : 3u);
    }
}
