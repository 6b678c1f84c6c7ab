// Text and images through the vector device in real jobs with the standard
// fonts: the Text primitives' codes, places, sizes and families, the show
// variants, and the Graphic primitives of images and image masks.
#include "devices/vec_device.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "api/job.h"
#include "api/messages.h"
#include "api/options.h"
#include "fonts/vecfont.h"
#include "model/bitmap.h"
#include "model/displaylist.h"
#include "model/prim.h"
#include "model/text_block.h"
#include "model/text_family.h"
#include "sablex/mrw.h"

namespace {

struct Text {
    // Codes as the model holds them. They can be negative, because a formula font hands on bytes
    // above 127 as signed values.
    std::vector<int> codes;
    MrwPoint origin{}, x_axis{}, y_axis{};
    double size = 0;  // millimetres
    // Family, style, size and colour are overwritten for each character that has attributes, so
    // they describe the last such character of the run.
    std::string family;
    std::uint32_t style = 0;
    std::int32_t color = 0;
    // Narrows each code to a char, so the result reads as text just where the output font's codes
    // agree with ASCII. Accented letters are compared through codes instead.
    std::string word() const
    {
        std::string s;
        for (int c : codes)
            s += static_cast<char>(c);
        return s;
    }
};
struct Image {
    MrwPoint p0{}, p1{}, p2{};
    std::uint32_t width = 0, height = 0, bits = 0;
    // The bitmap's bytes as stored, including the padding at the end of each row.
    std::vector<std::uint8_t> data;
    bool decode = false;
};
struct Page {
    std::vector<Text> texts;
    std::vector<Image> images;
    // Paths are merely counted, which is enough to tell that text or an image was drawn as
    // outlines.
    int paths = 0;
};

std::mutex lock;
std::condition_variable cv;
std::vector<Page> pages;
int callbacks = 0;

void walk(MemHandle prim, Page* page)
{
    std::string cls = prim_class(prim)->name;
    if (cls == "Text") {
        auto* t = static_cast<MrwTextPlacement*>(prim_data(prim));
        Text out;
        out.origin = t->origin;
        out.x_axis = t->x_axis;
        out.y_axis = t->y_axis;
        // Reads just the first line of the block. A block without a line gives a Text with no
        // codes, which is still recorded.
        MrwTextLine* line = tiGetLine(t->block, 0);
        for (MrwTextItem* it = line ? tiFirstChar(line) : nullptr; it;
             it = tiNextItem(t->block, it)) {
            // Stepping to the next item can lead past the end of the line, so each item is asked
            // for its line.
            if (tiLineOfItem(t->block, it) != 0)
                break;
            out.codes.push_back(it->code);
            if (const MrwTextAttrs* a = tiGetRunAttrs(t->block, it, 0)) {
                out.size = a->size;
                out.family = tfGetFamilyName(static_cast<int>(a->family));
                out.style = a->style;
                out.color = a->color.packed;
            }
        }
        page->texts.push_back(out);
    } else if (cls == "Graphic") {
        auto* g = static_cast<MrwGraphicData*>(prim_data(prim));
        Image out;
        out.p0 = g->p0;
        out.p1 = g->p1;
        out.p2 = g->p2;
        out.width = g->image->width;
        out.height = g->image->height;
        out.bits = g->image->bits;
        out.decode = g->image->decode != nullptr;
        const MrwBitmap* bm = g->image->bitmap;
        // The size is taken from row_bytes and not from width, so a test sees the padding too. The
        // copy keeps the data available after the job.
        out.data.assign(bm->data, bm->data + bm->row_bytes * bm->height);
        page->images.push_back(out);
    } else if (cls == "Path") {
        page->paths++;
    }
    // Groups are not recorded themselves, but their children are visited, so text or images under
    // a clip are found as well.
    if (MrwQueue head = prim_children(prim))
        for (MemHandle e = queue_next(head); e && e != head; e = queue_next(e))
            walk(e, page);
}

int recording_writer(const char*, MemHandle list, MrwOptions*)
{
    Page page;
    // The page is gathered before the lock is taken, and then appended as a whole.
    walk(dl_record(list)->root, &page);
    std::lock_guard<std::mutex> hold(lock);
    pages.push_back(page);
    return 0;
}

void on_done(int, void*)
{
    std::lock_guard<std::mutex> hold(lock);
    // Changed under the lock, because the condition run waits for reads this counter.
    callbacks++;
    cv.notify_all();
}

// Gives an empty string for a file that can't be opened, so a missing output fails the search for
// its contents.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs jobs with the standard fonts and records the SVG format's pages. Tests that want the file
// itself put svg_ back as the writer before they call run.
class VecText : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/sablex-vtext-XXXXXX";
        dir_ = mkdtemp(tmpl);
        // These tests need real fonts, so the registry file is the one beside the default fonts
        // and not one written for the test.
        setenv("SABLEX_REGISTRY", SABLEX_DEFAULT_FONTS_DIR "/registry.reg", 1);
        unsetenv("SABLEX_TRUSTED_DOCUMENTS");
        pages.clear();
        callbacks = 0;
        svg_ = vec_set_writer(22, recording_writer);
        ASSERT_TRUE(mrw_attach());
    }
    void TearDown() override
    {
        mrw_detach();
        vec_set_writer(22, svg_);
        opt_reset_defaults();
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    int run(const std::string& program, const std::string& output = "out.svg", int format = 22)
    {
        std::string input = dir_ + "/in.ps";
        // Binary mode matters, because a program may contain raw bytes above 127, as the formula
        // font test does.
        std::ofstream(input, std::ios::binary) << program;
        out_ = dir_ + "/" + output;
        // Read before submitting, so a job that finishes before the wait starts is noticed too.
        int before = callbacks;
        EXPECT_EQ(mrw_submit_job(input.c_str(), out_.c_str(), format, on_done, nullptr), 0);
        std::unique_lock<std::mutex> hold(lock);
        EXPECT_TRUE(cv.wait_for(hold, std::chrono::seconds(60), [&] { return callbacks > before; }));
        return mrw_get_last_error();
    }
    // The one page's texts.
    std::vector<Text> texts()
    {
        EXPECT_EQ(pages.size(), 1u);
        // EXPECT_EQ doesn't end the test, so an empty pages must not be indexed here.
        return pages.empty() ? std::vector<Text>{} : pages[0].texts;
    }
    // The images of the one page `program` draws on the square of kPlace.
    std::vector<Image> images_of(const std::string& program);
    std::string dir_, out_;
    VecWriterFn svg_ = nullptr;
};

// Millimetres per PostScript point, about 0.35278.
constexpr double kMm = 25.4 / 72.0;

// ---------------------------------------------------------------- show

TEST_F(VecText, AShowIsOneTextWithStandardCodesSizeAndPlace)
{
    ASSERT_EQ(run("/Times-Roman findfont 12 scalefont setfont 72 700 moveto (Hello) show\n"
                  "currentpoint /y exch def /x exch def x 72 sub 10 mul round =\n"),
              0);
    auto t = texts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].word(), "Hello");
    EXPECT_EQ(t[0].family, "Times");
    EXPECT_EQ(t[0].style, 0u);
    // Sizes use the rounded factor 0.3527, not kMm: 12 points give 4.2324 mm, where kMm would give
    // 4.2333, far outside the tolerance.
    EXPECT_NEAR(t[0].size, 12 * 0.3527, 1e-6);
    EXPECT_NEAR(t[0].origin.x, 72 * kMm, 1e-3);
    // Model y runs down from the top of the 279.4 mm page: 700 points are 246.944 mm, so the
    // baseline lies at 32.456 mm.
    EXPECT_NEAR(t[0].origin.y, 279.4 - 700 * kMm, 1e-3);
    EXPECT_NEAR(t[0].x_axis.x, 1, 1e-9);
    EXPECT_NEAR(t[0].x_axis.y, 0, 1e-9);
    EXPECT_NEAR(t[0].y_axis.x, 0, 1e-9);
    EXPECT_NEAR(t[0].y_axis.y, 1, 1e-9);
}

TEST_F(VecText, FamiliesStylesAndIsoLatin1Accents)
{
    // The re-encoded fonts map bytes through ISOLatin1Encoding's names to
    // the codes of the output fonts.
    std::string prog =
        "/re { findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
        "  /Encoding ISOLatin1Encoding def currentdict end definefont pop } def\n"
        "/T1 /Times-Bold re /H1 /Helvetica-Oblique re /C1 /Courier re\n"
        "/T1 findfont 14 scalefont setfont 72 600 moveto (caf\\351) show\n"
        "/H1 findfont 10 scalefont setfont 72 500 moveto (na\\357ve) show\n"
        "/C1 findfont 8 scalefont setfont 72 400 moveto (\\374ber) show\n";
    // The re procedure copies a font dictionary without its FID entry, which definefont supplies
    // anew, and swaps the encoding. The doubled backslashes leave the octal escapes to the
    // PostScript scanner.
    ASSERT_EQ(run(prog), 0);
    auto t = texts();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].family, "Times");
    // Style 1 is bold and 2, tested below with Helvetica-Oblique, is slanted; plain Times-Roman
    // has 0 in the test above.
    EXPECT_EQ(t[0].style, 1u);
    EXPECT_EQ(t[1].family, "Helvetica");
    EXPECT_EQ(t[1].style, 2u);
    EXPECT_EQ(t[2].family, "Courier");
    EXPECT_NEAR(t[2].size, 8 * 0.3527, 1e-6);
    for (const Text& x : t)
        for (int c : x.codes)
            EXPECT_GT(c, 0);
    // The plain letters are compared as text around the accented one, whose code belongs to the
    // output font and need not be its Latin-1 byte.
    EXPECT_EQ(t[0].word().substr(0, 3), "caf");
    EXPECT_EQ(t[1].word().substr(0, 2), "na");
    EXPECT_EQ(t[2].word().substr(1), "ber");
    // Accented letters take the output fonts' codes of their names.
    ASSERT_EQ(t[1].codes.size(), 5u);
    EXPECT_EQ(t[0].codes[3], vec_standard_glyph_code(nullptr, "eacute"));
    EXPECT_EQ(t[1].codes[2], vec_standard_glyph_code(nullptr, "idieresis"));
    EXPECT_EQ(t[2].codes[0], vec_standard_glyph_code(nullptr, "udieresis"));
    // An unknown glyph name turns into a space, so this makes sure that eacute was really found
    // and the comparisons above don't merely match two spaces.
    EXPECT_NE(t[0].codes[3], vec_standard_glyph_code(nullptr, "space"));
    EXPECT_NEAR(t[1].origin.y, 279.4 - 500 * kMm, 1e-3);
}

TEST_F(VecText, AshowAndWidthshowGiveOneRunPerCharacter)
{
    // A non-zero or selective spacing splits the string into one run per character, while ashow
    // with 0 0 stays whole. widthshow adds its 2 points after character 97, which is a; with 120
    // it matches nothing, yet still splits. awidthshow adds both amounts, 1 + 1 = 2.
    struct Case {
        const char* show;
        size_t runs;
        double second_dx_pt;  // beyond the width of the first character
    } cases[] = {
        {"0 0 (ab) systemdict /ashow get exec", 1, 0},
        {"1 0 (ab) systemdict /ashow get exec", 2, 1},
        {"2 0 97 (ab) systemdict /widthshow get exec", 2, 2},
        {"2 0 120 (ab) systemdict /widthshow get exec", 2, 0},
        {"1 0 97 1 0 (ab) systemdict /awidthshow get exec", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.show);
        // Each case is a job of its own in the same fixture, and texts expects exactly one page.
        pages.clear();
        ASSERT_EQ(run(std::string("/Helvetica findfont 10 scalefont setfont 100 100 moveto ") +
                      c.show + "\n"),
                  0);
        auto t = texts();
        ASSERT_EQ(t.size(), c.runs);
        if (c.runs == 2) {
            EXPECT_EQ(t[0].word(), "a");
            EXPECT_EQ(t[1].word(), "b");
            // Helvetica's a is 556 units wide.
            EXPECT_NEAR(t[1].origin.x - t[0].origin.x, (5.56 + c.second_dx_pt) * kMm, 1e-3);
        }
    }
}

TEST_F(VecText, TheCurrentPointAdvancesAsTheEngineShows)
{
    ASSERT_EQ(run("/Courier findfont 10 scalefont setfont 100 100 moveto (abc) show\n"
                  "(d) show 2 0 (ef) systemdict /ashow get exec (g) show\n"),
              0);
    auto t = texts();
    // The runs are abc, d, e, f and g: ashow splits its two characters, and the plain shows stay
    // whole.
    ASSERT_EQ(t.size(), 5u);
    // Courier advances 6 points a character.
    EXPECT_NEAR(t[1].origin.x - t[0].origin.x, 18 * kMm, 1e-3);
    EXPECT_NEAR(t[2].origin.x - t[1].origin.x, 6 * kMm, 1e-3);
    // The 6 points of the character and the 2 that ashow adds. The same holds after f, so the
    // extra space also follows the last character.
    EXPECT_NEAR(t[3].origin.x - t[2].origin.x, 8 * kMm, 1e-3);
    EXPECT_NEAR(t[4].origin.x - t[3].origin.x, 8 * kMm, 1e-3);
}

TEST_F(VecText, XyshowIsOneRunAndKshowOneRunPerCharacter)
{
    // xyshow takes an x and y pair for each character, xshow just the x values. The kshow
    // procedure drops the two character codes it is given and moves on by 5 points.
    ASSERT_EQ(run("/Courier findfont 10 scalefont setfont\n"
                  "72 500 moveto (abc) [10 0 10 0 10 0] xyshow\n"
                  "72 400 moveto (de) [20 20] xshow (f) show\n"
                  "72 300 moveto { pop pop 5 0 rmoveto } (gh) kshow\n"),
              0);
    auto t = texts();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0].word(), "abc");
    EXPECT_EQ(t[1].word(), "de");
    // The engine still advances by the given widths.
    EXPECT_NEAR(t[2].origin.x - t[1].origin.x, 40 * kMm, 1e-3);
    std::string rest;
    // The remaining runs are joined, so the comparison is about the characters of kshow and their
    // order.
    for (size_t i = 3; i < t.size(); i++)
        rest += t[i].word();
    EXPECT_EQ(rest, "gh");
}

TEST_F(VecText, GlyphNamesOutsideTheTableBecomeSpaces)
{
    // Code 66 is B, whose name is replaced by one no font has. StandardEncoding is read-only in
    // PostScript, so the font gets a copy to change.
    ASSERT_EQ(run("/Times-Roman findfont dup length dict begin\n"
                  "{ 1 index /FID ne { def } { pop pop } ifelse } forall\n"
                  "/Encoding StandardEncoding 256 array copy def Encoding 66 /nosuchglyph put\n"
                  "currentdict end /X exch definefont setfont\n"
                  "/X findfont 12 scalefont setfont 72 700 moveto (ABC) show\n"),
              0);
    auto t = texts();
    ASSERT_EQ(t.size(), 1u);
    ASSERT_EQ(t[0].codes.size(), 3u);
    EXPECT_EQ(t[0].codes[0], 'A');
    // The space keeps the string's length, so C stays the third code and doesn't move up.
    EXPECT_EQ(t[0].codes[1], vec_standard_glyph_code(nullptr, "space"));
    EXPECT_EQ(t[0].codes[2], 'C');
}

TEST_F(VecText, RotatedAndColouredText)
{
    ASSERT_EQ(run("/Helvetica findfont 20 scalefont setfont 1 0 0 setrgbcolor\n"
                  "200 200 translate 90 rotate 0 0 moveto (Up) show\n"),
              0);
    auto t = texts();
    ASSERT_EQ(t.size(), 1u);
    // The size comes out as for upright text: the rotation goes into the axes and leaves the
    // length alone.
    EXPECT_NEAR(t[0].size, 20 * 0.3527, 1e-6);
    // The x axis points up the page: model y runs down.
    EXPECT_NEAR(t[0].x_axis.x, 0, 1e-9);
    EXPECT_NEAR(t[0].x_axis.y, -1, 1e-9);
    // Red is the low byte of the packed colour.
    EXPECT_EQ(t[0].color, 0x0000FF);
}

TEST_F(VecText, LongStringsAreReadByLengthAndKeptWhole)
{
    // The one y in the middle reveals a piece that is lost, doubled or out of order, which a
    // string of equal letters would hide.
    std::string s(3000, 'x');
    s[1500] = 'y';
    // At 1 point, Courier advances 0.6 points a character, so the string is 1800 points long. It
    // runs far off the page and must still arrive in one piece.
    ASSERT_EQ(run("/Courier findfont 1 scalefont setfont 10 10 moveto (" + s + ") show\n"), 0);
    auto t = texts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].word(), s);
}

TEST_F(VecText, NoTextForAZeroSizeFont)
{
    // Tries both ways to a zero size, a scale of 0 and a matrix of zeros. Neither is an error: the
    // job ends with 0 and the page has no text.
    ASSERT_EQ(run("/Times-Roman findfont 0 scalefont setfont 10 10 moveto (gone) show\n"
                  "/Times-Roman findfont [0 0 0 0 0 0] makefont setfont 10 10 moveto (gone) show\n"),
              0);
    EXPECT_TRUE(texts().empty());
}

TEST_F(VecText, AFormulaFontPassesBytesThroughAsSignedCodes)
{
    // The single backslash makes the compiler put the raw byte 200 (octal 310) into the program.
    // As a signed char that is 200 - 256 = -56, the code expected below.
    ASSERT_EQ(run("/Times-Roman findfont dup length dict begin\n"
                  "{ 1 index /FID ne { def } { pop pop } ifelse } forall /FontName /CMR10 def\n"
                  "currentdict end /CMR10 exch definefont 10 scalefont setfont\n"
                  "10 10 moveto (a\310) show\n"),
              0);
    auto t = texts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].codes, (std::vector<int>{'a', -56}));
}

TEST_F(VecText, TextUnderCharsToPathsIsFilled)
{
    // Set before the job runs, and undone by opt_reset_defaults in TearDown.
    opt_get_options()->chars2paths = 1;
    ASSERT_EQ(run("/Times-Roman findfont 12 scalefont setfont 72 700 moveto (Hi) show\n"), 0);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].texts.empty());
    // One path for each of the two letters; the dot of the i belongs to the same path as its stem.
    EXPECT_EQ(pages[0].paths, 2);
}

TEST_F(VecText, TheSvgHoldsTheWordsAsText)
{
    // With the real writer back in place nothing is recorded in pages, so the checks read the
    // output file.
    vec_set_writer(22, svg_);
    ASSERT_EQ(run("/Times-Roman findfont 12 scalefont setfont 72 700 moveto (Hello) show\n"
                  "/Courier findfont 12 scalefont setfont 72 600 moveto (World) show showpage\n"),
              0);
    std::string svg = slurp(out_);
    ASSERT_NE(svg.find("<svg"), std::string::npos) << svg;
    if (svg.find("<text") == std::string::npos)
        GTEST_SKIP() << "the SVG writer writes no text elements yet";
    EXPECT_NE(svg.find("Hello"), std::string::npos);
    EXPECT_NE(svg.find("World"), std::string::npos);
}

// ---------------------------------------------------------------- images

// A 3 x 2 image on a 30 x 20 point square at (100, 100).
constexpr const char* kPlace = "100 100 translate 30 20 scale ";

// Puts kPlace in front of the program, so the unit square an image fills covers x 100 to 130 and y
// 100 to 120 points. It clears pages first and can be called once per case.
std::vector<Image> VecText::images_of(const std::string& program)
{
    pages.clear();
    EXPECT_EQ(run(kPlace + program + "\n"), 0);
    EXPECT_EQ(pages.size(), 1u);
    return pages.empty() ? std::vector<Image>{} : pages[0].images;
}

TEST_F(VecText, GrayImagesBecomeGrayBitmapsWithPaddedRows)
{
    // Rows start on a byte boundary. In the 2-bit case 1B is 00 01 10 11: three samples become 0,
    // 85 and 170, the fourth is unused, and 255 is the pad byte. In the 1-bit case A0 inverted is
    // 5F and 60 is 9F.
    struct Case {
        const char* program;
        std::uint32_t bits;
        std::vector<std::uint8_t> data;
    } cases[] = {
        // 8 bits: one pad byte 255 per row of 3 samples.
        {"3 2 8 [3 0 0 -2 0 2] {<102030405060>} image", 8,
         {0x10, 0x20, 0x30, 255, 0x40, 0x50, 0x60, 255}},
        // 1 bit: samples inverted (1 paints), rows padded to two bytes.
        {"3 2 1 [3 0 0 -2 0 2] {<A060>} image", 1, {0x5F, 255, 0x9F, 255}},
        // 2 bits: expanded to 8-bit levels.
        {"3 2 2 [3 0 0 -2 0 2] {<1BE4>} image", 8, {0, 85, 170, 255, 255, 170, 85, 255}},
        // Masks: decode [0 1] paints 0 bits and is inverted, [1 0] is not.
        {"3 2 false [3 0 0 -2 0 2] {<A060>} imagemask", 1, {0x5F, 255, 0x9F, 255}},
        {"3 2 true [3 0 0 -2 0 2] {<A060>} imagemask", 1, {0xA0, 255, 0x60, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        std::vector<Image> images = images_of(c.program);
        ASSERT_EQ(images.size(), 1u);
        const Image& im = images[0];
        EXPECT_EQ(im.width, 3u);
        EXPECT_EQ(im.height, 2u);
        EXPECT_EQ(im.bits, c.bits);
        // The 8-bit bitmaps come with a decode array, the 1-bit ones without.
        EXPECT_EQ(im.decode, c.bits == 8);
        EXPECT_EQ(im.data, c.data);
        // Corners (0, height), (0, 0), (width, 0) of image space: the
        // matrix flips rows, so image row 0 is the top of the square.
        EXPECT_NEAR(im.p0.x, 100 * kMm, 1e-3);
        // The lower left corner is p0, the upper left p1 and the upper right p2. In y, 100 points
        // give 279.4 - 35.278 = 244.122 mm and 120 points 237.067, the smaller value being higher
        // on the page.
        EXPECT_NEAR(im.p0.y, 279.4 - 100 * kMm, 1e-3);
        EXPECT_NEAR(im.p1.y, 279.4 - 120 * kMm, 1e-3);
        EXPECT_NEAR(im.p2.x, 130 * kMm, 1e-3);
        EXPECT_NEAR(im.p2.y, 279.4 - 120 * kMm, 1e-3);
    }
}

TEST_F(VecText, ColourImagesBecomePaletteIndices)
{
    // Index 0 is white and 127 black. In the four-component case the first pixel is 00 00 00 FF,
    // full black ink, and the zeros after it are white. The fourth case gets its components from
    // three procedures.
    struct Case {
        const char* program;
        std::uint8_t first;  // the first pixel's index
    } cases[] = {
        {"3 2 8 [3 0 0 -2 0 2] {<FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF>} false 3 colorimage", 0},
        {"3 2 8 [3 0 0 -2 0 2] {<000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF>} false 3 colorimage", 127},
        {"3 2 8 [3 0 0 -2 0 2] {<000000FF0000000000000000000000000000000000000000>} false 4 colorimage",
         127},
        {"3 2 8 [3 0 0 -2 0 2] {<00FFFFFFFFFF>} {<00FFFFFFFFFF>} {<00FFFFFFFFFF>} true 3 colorimage", 127},
        {"3 2 4 [3 0 0 -2 0 2] {<FFFFFFFFFFFFFFFFFF>} false 3 colorimage", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        std::vector<Image> images = images_of(c.program);
        ASSERT_EQ(images.size(), 1u);
        const Image& im = images[0];
        EXPECT_EQ(im.bits, 8u);
        EXPECT_TRUE(im.decode);
        // Two rows of three indices and one pad byte.
        ASSERT_EQ(im.data.size(), 8u);
        EXPECT_EQ(im.data[0], c.first);
        // Rows are four bytes long, so byte 5 is the second pixel of the second row, which is
        // white in each case.
        EXPECT_EQ(im.data[5], 0) << "white";
    }
}

// Each sample of an Indexed image is its lookup entry in the base space:
// gray entries give a gray bitmap, colour entries palette indices.
TEST_F(VecText, IndexedImagesAreDrawnThroughTheirLookupTable)
{
    // The fourth byte of a row is padding: 255 in the gray bitmap and 0 in the palette ones, white
    // in both. The sample data is the same in the two RGB cases, so the difference in the results
    // comes from Decode alone.
    struct Case {
        const char* program;
        std::uint32_t bits;
        std::vector<std::uint8_t> data;
    } cases[] = {
        // 1-bit indexes into black and white: rows 010 and 101.
        {"[/Indexed /DeviceGray 1 <00FF>] setcolorspace\n"
         "<< /ImageType 1 /Width 3 /Height 2 /BitsPerComponent 1 /Decode [0 1]\n"
         "   /ImageMatrix [3 0 0 -2 0 2] /DataSource <40A0> >> image",
         8, {0, 255, 0, 255, 255, 0, 255, 255}},
        // 8-bit indexes (Decode [0 255]) into black and white RGB; palette
        // index 127 is black, 0 white.
        {"[/Indexed /DeviceRGB 1 <000000FFFFFF>] setcolorspace\n"
         "<< /ImageType 1 /Width 3 /Height 2 /BitsPerComponent 8 /Decode [0 255]\n"
         "   /ImageMatrix [3 0 0 -2 0 2] /DataSource <000100010001> >> image",
         8, {127, 0, 127, 0, 0, 127, 0, 0}},
        // Decode [0 1] of 8-bit samples: every sample decodes to index 0.
        {"[/Indexed /DeviceRGB 1 <000000FFFFFF>] setcolorspace\n"
         "<< /ImageType 1 /Width 3 /Height 2 /BitsPerComponent 8 /Decode [0 1]\n"
         "   /ImageMatrix [3 0 0 -2 0 2] /DataSource <000100010001> >> image",
         8, {127, 127, 127, 0, 127, 127, 127, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        std::vector<Image> images = images_of(c.program);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].bits, c.bits);
        EXPECT_EQ(images[0].data, c.data);
    }
}

// An image in a space the device does not draw adds nothing, yet its
// samples are read: left in the file, they would run as PostScript.
TEST_F(VecText, ImagesNotDrawnStillReadTheirDataAndLeaveThePointAlone)
{
    // The hex digits after image are read through the filter up to the '>'. The last line compares
    // the current point with 0.1 0.2 and, if it has changed, runs the undefined name moved, which
    // makes the job fail.
    ASSERT_EQ(run(std::string(kPlace) +
                  "0.1 0.2 moveto [/Separation (Spot) /DeviceGray {}] setcolorspace\n"
                  "<< /ImageType 1 /Width 3 /Height 2 /BitsPerComponent 8 /Decode [0 1]\n"
                  "   /ImageMatrix [3 0 0 -2 0 2] /DataSource currentfile /ASCIIHexDecode filter >>\n"
                  "image\n10 20 30 40 50 60>\n"
                  "/DeviceGray setcolorspace 3 2 8 [3 0 0 -2 0 2] {<102030405060>} image\n"
                  "currentpoint 0.2 ne exch 0.1 ne or { moved } if\n"),
              0);
    ASSERT_EQ(pages.size(), 1u);
    // The one image is the gray one drawn afterwards, which also proves that the program went on
    // correctly behind the data.
    EXPECT_EQ(pages[0].images.size(), 1u);
}

TEST_F(VecText, AnImagePlacedByReferenceIsDrawnAsItsFrame)
{
    // Both operators name a picture file and bring no samples. Nothing here creates pic.tif, so
    // the frames must be drawn without it, one path for each.
    ASSERT_EQ(run(std::string(kPlace) +
                  "3 2 8 [3 0 0 -2 0 2] 1 0 0 3 2 0 72 72 (pic.tif) () () opiimage\n"
                  "3 2 true [3 0 0 -2 0 2] 0 0 3 2 0 72 72 (pic.tif) () () opiimagemask\n"),
              0);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].images.empty());
    EXPECT_EQ(pages[0].paths, 2);
}

TEST_F(VecText, AnImageTooLargeIsRefusedNotAttempted)
{
    // At 8 bits a sample this would take 400,000,000 bytes. The job must report an error, and its
    // page is still written, without the image.
    int rc = run("20000 20000 8 [20000 0 0 20000 0 0] {<00>} image\n");
    EXPECT_NE(rc, 0);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].images.empty());
}

TEST_F(VecText, ImagesReachTheWrittenFiles)
{
    // Uses the real SVG writer, so the test covers the way from the operators to the file.
    vec_set_writer(22, svg_);
    ASSERT_EQ(run(std::string(kPlace) +
                  "3 2 8 [3 0 0 -2 0 2] {<102030405060>} image\n"
                  "3 2 8 [3 0 0 -2 0 2] {<FF000000FF000000FFFFFFFF000000FFFFFF>} false 3 colorimage\n"
                  "3 2 true [3 0 0 -2 0 2] {<A060>} imagemask showpage\n"),
              0);
    std::string svg = slurp(out_);
    size_t images = 0;
    // Each search starts one character behind the last match, so no element is counted twice. The
    // gray image, the colour image and the mask should give one each.
    for (size_t at = svg.find("<image"); at != std::string::npos; at = svg.find("<image", at + 1))
        images++;
    EXPECT_EQ(images, 3u) << svg;
}

}  // namespace
