// A page of text blocks made through the text model with the default font
// directory, written by the SVG, WMF and ASCII text writers and read back:
// SVG by xmllint and rsvg-convert, WMF record by record and by wmf2svg,
// the text file line by line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/options.h"
#include "model/displaylist.h"
#include "model/prim.h"
#include "model/text_block.h"
#include "model/text_family.h"
#include "model/text_fixture.h"
#include "writers/text_prim.h"
#include "writers/ascii/ascii.h"
#include "writers/cgm/cgm.h"
#include "writers/cgm_walker.h"
#include "writers/common/text_angle.h"
#include "writers/emf/emf.h"
#include "writers/svg/svg.h"
#include "writers/svg_page.h"
#include "writers/wmf/wmf.h"
#include "writers/wpg/wpg.h"

namespace {

// Being a global's initialiser, this call runs before gtest starts the first test body, so every
// page here is laid out with the same fonts.
const bool fonts_env = text_fixture::use_default_fonts_for_all_tests();

// Text in a family at a size in points, starting at origin; each "\n"
// starts a paragraph on a line of its own.
struct Words {
    const char* latin1;
    const char* family;
    double points;
    MrwPoint origin;
};

// "Café" with its accented letter as the model's Latin-1 code.
const char kCafe[] = "Caf\xE9";

MemHandle text_prim(const Words& w, const MrwMatrix* turn = nullptr)
{
    // The leading :: names the header's function instead of this overload of the same name.
    return ::text_prim(w.latin1, w.family, w.points, w.origin, turn);
}

// A page's display list, freed at the end of the statement that made it.
struct Page {
    MemHandle list;
    explicit Page(MemHandle l) : list(l) {}
    // The destructor frees the list, so a second copy of the same handle would free it twice.
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    ~Page() { dl_free(list); }
    // This conversion lets page(...) stand directly as a writer's argument; the temporary outlives
    // the call, so the list is still there while the file is written.
    operator MemHandle() const { return list; }
};

Page page(const std::vector<Words>& words, const MrwMatrix* turn = nullptr)
{
    // The page is US Letter in millimetres: 8.5 x 25.4 = 215.9 and 11 x 25.4 = 279.4.
    MemHandle list = dl_new(nullptr, 215.9, 279.4);
    // Blocks join the root in the order given, and the tests that compare whole lists of strings
    // rely on that order.
    for (const Words& w : words)
        prim_append_child(dl_record(list)->root, text_prim(w, turn));
    // The Page is built in place in the caller, which is why this compiles although copying is
    // deleted.
    return Page{list};
}

// Many expectations below are tied to these values: the names and sizes in the SVG, the two CGM
// heights, and the columns of the text file, which follow from x = 20 and each size.
const std::vector<Words> kPage = {
    {"Hello, World", "Helvetica", 12, {20, 30}},
    {kCafe, "Times", 10, {20, 50}},
};

bool have_tool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

int run(const std::string& cmd)
{
    const int rc = std::system(cmd.c_str());
    // system() gives a wait status, not an exit code. A command killed by a signal, or a shell
    // that could not be started, comes back as -1, which no exit code from 0 to 255 can equal.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class TextWriters : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Options, SVG styles and the pending text run are shared by the whole program, so each
        // test starts by clearing what the one before it may have left.
        opt_reset_defaults();
        svg_styles_reset();
        textrun_clear();
        dir_ = text_fixture::make_temp_dir("text_writers");
        // A fatal failure here keeps the test body from running; with an empty dir_, path() would
        // name files in the root directory.
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { run("rm -rf '" + dir_ + "'"); }
    std::string path(const char* name) const { return dir_ + "/" + name; }

    std::string dir_;
};

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // The search resumes one character on, not after the match, so overlapping matches count too:
    // "aa" is found twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// ---------------------------------------------------------------------------
// SVG

TEST_F(TextWriters, SvgHasATextElementPerLineInItsFamily)
{
    // Both passes must give the same result: the two blocks differ in font and stand 20 mm apart,
    // so merging has nothing to join.
    for (int merge : {0, 1}) {
        SCOPED_TRACE(merge);
        opt_reset_defaults();
        opt_get_options()->chars2string = merge;
        const std::string file = path("text.svg");
        ASSERT_EQ(svg_render_file(file.c_str(), page(kPage), opt_get_options()), 1);
        const std::string svg = text_fixture::read_file(file);
        EXPECT_EQ(count(svg, "<text "), 2u) << svg;
        EXPECT_NE(svg.find(">Hello, World\n</text>"), std::string::npos) << svg;
        // The Latin-1 byte E9 has to come out as UTF-8: C0 | E9 >> 6 is C3, and 80 | (E9 & 3F) is
        // A9.
        EXPECT_NE(svg.find(">Caf\xC3\xA9\n</text>"), std::string::npos) << svg;
        EXPECT_NE(svg.find("font-family:Helvetica; font-size:12.00;"), std::string::npos) << svg;
        EXPECT_NE(svg.find("font-family:Times; font-size:10.00;"), std::string::npos) << svg;
        // A missing tool fails the test instead of skipping it, so a machine without the readers
        // cannot pass unnoticed.
        if (!have_tool("xmllint"))
            GTEST_FAIL() << "xmllint is missing (libxml2-utils, scripts/deps.sh)";
        EXPECT_EQ(run("xmllint --noout --noent '" + file + "'"), 0);
    }
    if (!have_tool("rsvg-convert"))
        GTEST_FAIL() << "rsvg-convert is missing (librsvg2-bin, scripts/deps.sh)";
    // Each pass above overwrote text.svg, so the file drawn here is the one written with merging
    // on.
    EXPECT_EQ(run("rsvg-convert -b white -o '" + path("text.png") + "' '" + path("text.svg") + "'"),
              0);
    svgtest::Picture pic;
    ASSERT_TRUE(svgtest::read_png(path("text.png"), &pic));
    // The glyphs leave dark pixels on the white page.
    std::size_t dark = 0;
    // Only the first channel of each pixel is looked at, which is enough for black text on white.
    // The low threshold below asks that something was drawn, not that the shapes are right.
    for (unsigned y = 0; y < pic.height; ++y)
        for (unsigned x = 0; x < pic.width; ++x)
            dark += pic.at(x, y)[0] < 128;
    EXPECT_GT(dark, 20u);
}

TEST_F(TextWriters, SvgRotatedBlockIsPlacedThroughItsMatrix)
{
    // text_prim keeps the four turning terms and puts the block's origin, here (40, 40), in place
    // of the two zero offsets.
    const MrwMatrix turn = {0, 1, -1, 0, 0, 0};
    const std::string file = path("turn.svg");
    ASSERT_EQ(svg_render_file(file.c_str(), page({{"up", "Helvetica", 12, {40, 40}}}, &turn),
                              opt_get_options()),
              1);
    const std::string svg = text_fixture::read_file(file);
    // The two off-diagonal terms change sign on the way to SVG: 1 and -1 become -1 and 1. The
    // searched string stops before the offsets, so their values are not checked here.
    EXPECT_NE(svg.find("transform=\"matrix(0.000000 -1.000000 1.000000 0.000000"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find(">up\n</text>"), std::string::npos) << svg;
}

TEST(TextAngle, QuarterTurnsInTenthsOfADegree)
{
    const struct {
        MrwMatrix m;
        // The half turn is expected as -1800, not 1800, and the offsets of 5 in the first case
        // must not affect its angle.
        int tenths;
    } cases[] = {
        {{1, 0, 0, 1, 5, 5}, 0},
        {{0, 1, -1, 0, 0, 0}, 900},
        {{-1, 0, 0, -1, 0, 0}, -1800},
        {{0, -1, 1, 0, 0, 0}, -900},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_angle_tenths(c.m), c.tenths) << c.m.a << " " << c.m.c;
}

// ---------------------------------------------------------------------------
// WMF

struct Record {
    int function;
    std::string body;  // the words after the function, as bytes
};

std::vector<Record> records(const std::string& wmf)
{
    std::vector<Record> out;
    auto le16 = [&](std::size_t i) {
        // The casts matter where char is signed: a byte such as E9 would otherwise extend its sign
        // over the high byte.
        return int(static_cast<unsigned char>(wmf[i]) | static_cast<unsigned char>(wmf[i + 1]) << 8);
    };
    std::size_t at = 22 + 18;  // placeable header, then the metafile header
    // Six bytes are the smallest record: a 32-bit size and a 16-bit function.
    while (at + 6 <= wmf.size()) {
        // The size counts 16-bit words and includes the record's own three-word head. A text
        // record for "Hello, World" has 3 + 1 + 6 + 2 = 12 words, so its body is 2 x 12 - 6 = 18
        // bytes.
        const std::size_t words = std::size_t(le16(at)) | std::size_t(le16(at + 2)) << 16;
        // A size under 3 would make the body length wrap below zero, and zero would never advance;
        // a size past the end would read outside the file. The walk then ends with the records
        // found so far.
        if (words < 3 || at + 2 * words > wmf.size())
            break;
        out.push_back({le16(at + 4), wmf.substr(at + 6, 2 * words - 6)});
        at += 2 * words;
    }
    return out;
}

constexpr int kCreateFont = 0x02FB;
constexpr int kTextOut = 0x0521;

TEST_F(TextWriters, WmfHasAFontAndATextOutPerLine)
{
    for (int merge : {0, 1}) {
        SCOPED_TRACE(merge);
        opt_reset_defaults();
        opt_get_options()->chars2string = merge;
        const std::string file = path("text.wmf");
        ASSERT_EQ(wmf_render_file(file.c_str(), page(kPage), 1, opt_get_options()), 1);
        std::vector<std::string> faces, texts;
        for (const Record& r : records(text_fixture::read_file(file))) {
            // The face name follows five words and eight single bytes, 18 bytes in all. Taking it
            // through c_str() cuts it at the first NUL and so drops the field's padding.
            if (r.function == kCreateFont)
                faces.push_back(r.body.substr(18).c_str());
            if (r.function == kTextOut) {
                // The count is a 16-bit word whose low byte is enough for these short strings; the
                // characters start right after it, at byte 2.
                const int n = static_cast<unsigned char>(r.body[0]);
                texts.push_back(r.body.substr(2, std::size_t(n)));
            }
        }
        EXPECT_EQ(faces, (std::vector<std::string>{"Helvetica", "Times"}));
        EXPECT_EQ(texts, (std::vector<std::string>{"Hello, World", "Caf\xE9"}));
    }
    if (!have_tool("wmf2svg"))
        GTEST_FAIL() << "wmf2svg is missing (libwmf-bin, scripts/deps.sh)";
    ASSERT_EQ(run("wmf2svg -o '" + path("wmf.svg") + "' '" + path("text.wmf") + "'"), 0);
    const std::string svg = text_fixture::read_file(path("wmf.svg"));
    EXPECT_NE(svg.find("Hello, World"), std::string::npos) << svg;
    // Only the plain letters are looked for, so the test does not depend on how wmf2svg spells the
    // accented one.
    EXPECT_NE(svg.find("Caf"), std::string::npos) << svg;
}

// ---------------------------------------------------------------------------
// EMF

// The UTF-16 strings of a file's EXTTEXTOUTW records, as UTF-8 for Latin-1.
std::vector<std::string> emf_texts(const std::string& emf)
{
    auto le32 = [&](std::size_t i) {
        std::uint32_t v = 0;
        // Bytes are taken from the highest address down, so the most significant one is shifted in
        // first.
        for (int k = 3; k >= 0; k--)
            v = v << 8 | static_cast<unsigned char>(emf[i + std::size_t(k)]);
        return v;
    };
    std::vector<std::string> out;
    for (std::size_t at = 0; at + 8 <= emf.size();) {
        const std::uint32_t type = le32(at), size = le32(at + 4);
        // Unlike WMF, sizes here are in bytes and include the 8-byte head; a smaller value could
        // stop the walk from advancing.
        if (size < 8 || at + size > emf.size())
            break;
        if (type == 84) {  // EXTTEXTOUTW: the text record starts at byte 36
            // The count and the string's offset lie 8 and 12 bytes into the text record, hence 36
            // + 8 and 36 + 12. The offset is measured from the start of the whole record.
            const std::uint32_t n = le32(at + 44), offset = le32(at + 48);
            std::string text;
            for (std::uint32_t i = 0; i < n; i++) {
                const unsigned u = static_cast<unsigned char>(emf[at + offset + 2 * i]) |
                                   static_cast<unsigned char>(emf[at + offset + 2 * i + 1]) << 8;
                // Two bytes are enough up to 7FF, well beyond Latin-1; a code unit above that
                // would be encoded wrongly.
                text += u < 0x80 ? std::string(1, char(u))
                                 : std::string{char(0xC0 | u >> 6), char(0x80 | (u & 0x3F))};
            }
            out.push_back(text);
        }
        at += size;
    }
    return out;
}

TEST_F(TextWriters, EmfWritesEachLineAsUnicodeText)
{
    const std::string file = path("text.emf");
    ASSERT_EQ(emf_render_file(file.c_str(), page(kPage), opt_get_options()), 1);
    EXPECT_EQ(emf_texts(text_fixture::read_file(file)),
              (std::vector<std::string>{"Hello, World", "Caf\xC3\xA9"}));
    if (!have_tool("emf2svg-conv"))
        GTEST_FAIL() << "emf2svg-conv is missing (emf2svg, scripts/deps.sh)";
    ASSERT_EQ(run("emf2svg-conv -i '" + file + "' -o '" + path("emf.svg") + "'"), 0);
    const std::string svg = text_fixture::read_file(path("emf.svg"));
    EXPECT_NE(svg.find("Hello, World"), std::string::npos) << svg;
}

TEST_F(TextWriters, WpgWritesEachLineAsATextRecord)
{
    const std::string file = path("text.wpg");
    ASSERT_EQ(wpg_render_file(file.c_str(), page(kPage), opt_get_options()), 1);
    const std::string wpg = text_fixture::read_file(file);
    EXPECT_NE(wpg.find("Hello, World"), std::string::npos);
    // The accented letter is expected as its single Latin-1 byte, not as UTF-8 as in the SVG.
    EXPECT_NE(wpg.find("Caf\xE9"), std::string::npos);
}

TEST_F(TextWriters, CgmWritesEachLineAsText)
{
    const std::string file = path("text.cgm");
    ASSERT_EQ(cgm_render_file(file.c_str(), page(kPage), opt_get_options()), 1);
    const std::string cgm = text_fixture::read_file(file);
    EXPECT_NE(cgm.find("Hello, World"), std::string::npos);
    EXPECT_NE(cgm.find("Caf\xE9"), std::string::npos);
}

// CHARACTER HEIGHT is the capitals' height: that of the face's "I" (Nimbus
// Sans 729, Nimbus Roman 662 of 1000), in VDC at 20 units a millimetre.
// The Times family takes the font list's Times faces.
TEST_F(TextWriters, CgmCharacterHeightIsTheCapHeight)
{
    // One point in millimetres, about 0.353.
    const double mm = 25.4 / 72;
    const struct {
        const char* family;
        int font_index;
        double cap;  // of the size
    } cases[] = {{"Helvetica", 13, 0.729}, {"Times", 30, 0.662}};
    for (const auto& c : cases) {
        const std::string file = path("cap.cgm");
        ASSERT_EQ(cgm_render_file(file.c_str(), page({{"HIH", c.family, 36, {20, 30}}}),
                                  opt_get_options()),
                  1);
        const auto els = cgm_walk_file(file);
        const CgmElement* height = cgm_find(els, 5, 15);
        const CgmElement* font = cgm_find(els, 5, 10);
        ASSERT_NE(height, nullptr) << c.family;
        ASSERT_NE(font, nullptr) << c.family;
        // 36 points are 12.7 mm, or 254 units, so the heights come to about 185.2 for Helvetica
        // and 168.1 for Times; the tolerance leaves room for rounding to a whole number.
        EXPECT_NEAR(height->word(0), 20 * 36 * mm * c.cap, 1.0) << c.family;
        EXPECT_EQ(font->word(0), c.font_index) << c.family;
    }
}

// With chars2string off every line is a TEXT of its own, with its own
// attributes; on, the lines stay apart too (they do not continue each other).
TEST_F(TextWriters, CgmWithoutMergingWritesEveryLine)
{
    opt_get_options()->chars2string = 0;
    const std::string file = path("lines.cgm");
    ASSERT_EQ(cgm_render_file(file.c_str(), page(kPage), opt_get_options()), 1);
    std::vector<std::string> texts;
    int heights = 0;
    for (const CgmElement& e : cgm_walk_file(file)) {
        // Class 4, element 4 is TEXT. Its string starts at byte 7, after two 16-bit coordinates,
        // the 16-bit final flag and one length byte.
        if (e.cls == 4 && e.id == 4)
            texts.emplace_back(e.params.begin() + 7, e.params.end());
        heights += e.cls == 5 && e.id == 15;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Hello, World", kCafe}));
    EXPECT_EQ(heights, 2);  // 12 and 10 points
}

TEST_F(TextWriters, WmfFontHeightFollowsTheBlockScale)
{
    const MrwMatrix twice = {2, 0, 0, 2, 0, 0};
    opt_get_options()->chars2string = 0;
    const std::string file = path("big.wmf");
    ASSERT_EQ(wmf_render_file(file.c_str(), page({{"Big", "Helvetica", 12, {20, 30}}}, &twice), 1,
                              opt_get_options()),
              1);
    for (const Record& r : records(text_fixture::read_file(file))) {
        if (r.function != kCreateFont)
            continue;
        const int height = static_cast<unsigned char>(r.body[0]) |
                           static_cast<unsigned char>(r.body[1]) << 8;
        // Twice 12 points: (24 + 0.5) x 20 twips, give or take the rounding.
        EXPECT_NEAR(height, 490, 1);
        // The first font record settles the test. Reaching the end of the loop means there was
        // none, which has to be reported or the test would pass without checking anything.
        return;
    }
    ADD_FAILURE() << "no font record";
}

// ---------------------------------------------------------------------------
// ASCII

TEST_F(TextWriters, AsciiWritesTheWordsAtTheirLinesAndColumns)
{
    const std::string file = path("text.txt");
    std::vector<Words> words = kPage;
    // This block comes last in the list but shares y = 30 with the first, so the writer has to
    // order words by position to put it on the first line.
    words.push_back({"again", "Helvetica", 12, {60, 30}});
    ASSERT_EQ(ascii_render_file(file.c_str(), page(words)), 1);
    // 12 points: 1.4788732 mm a column, so 20 mm is 13 spaces in; 10
    // points: 1.06598 mm a column, 18 spaces. "again" follows the real end
    // of "Hello, World" (5445 units of 12 points: 43.05 mm) by 16.95 mm,
    // 14 of Helvetica's 278-unit spaces.
    const std::string expected = std::string(13, ' ') + "Hello, World" + std::string(14, ' ') +
                                 "again\n" + std::string(18, ' ') + "Caf\xE9\n\f\n";
    // Fractions of a column are dropped: 20 / 1.4789 = 13.5 gives 13 spaces, 20 / 1.066 = 18.8
    // gives 18, and 16.95 / 1.177 = 14.4 gives 14.
    EXPECT_EQ(text_fixture::read_file(file), expected);
}

// ---------------------------------------------------------------------------
// All three

// The y of each text element, in order.
std::vector<double> element_ys(const std::string& svg)
{
    std::vector<double> ys;
    for (std::size_t at = svg.find("<text x=\""); at != std::string::npos;
         at = svg.find("<text x=\"", at + 1))
        ys.push_back(std::atof(svg.c_str() + svg.find("y=\"", at) + 3));
    return ys;
}

const Words kTwoLines = {"first\nsecond", "Helvetica", 12, {20, 30}};

TEST_F(TextWriters, EveryLineOfABlockIsWrittenBelowTheOneBefore)
{
    const std::string svg_file = path("lines.svg");
    ASSERT_EQ(svg_render_file(svg_file.c_str(), page({kTwoLines}), opt_get_options()), 1);
    const std::string svg = text_fixture::read_file(svg_file);
    const std::vector<double> ys = element_ys(svg);
    // This has to be fatal, since both elements are indexed next.
    ASSERT_EQ(ys.size(), 2u) << svg;
    // SVG's y grows downwards, so a larger value is lower on the page.
    EXPECT_GT(ys[1], ys[0]) << svg;
    EXPECT_LT(svg.find(">first\n"), svg.find(">second\n")) << svg;

    const std::string wmf_file = path("lines.wmf");
    ASSERT_EQ(wmf_render_file(wmf_file.c_str(), page({kTwoLines}), 1, opt_get_options()), 1);
    std::vector<std::string> texts;
    for (const Record& r : records(text_fixture::read_file(wmf_file)))
        if (r.function == kTextOut)
            texts.push_back(r.body.substr(2, static_cast<unsigned char>(r.body[0])));
    // WMF strings fill whole 16-bit words, so the five letters of "first" gain a space that is
    // counted in the length; "second" has six and needs none.
    EXPECT_EQ(texts, (std::vector<std::string>{"first ", "second"}));

    const std::string txt_file = path("lines.txt");
    ASSERT_EQ(ascii_render_file(txt_file.c_str(), page({kTwoLines})), 1);
    EXPECT_EQ(text_fixture::read_file(txt_file),
              std::string(13, ' ') + "first\n" + std::string(13, ' ') + "second\n\f\n");
}

}  // namespace
