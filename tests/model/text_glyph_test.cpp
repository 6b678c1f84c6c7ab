// Character advances, cap heights, font boxes, underline metrics and glyph
// drawing with URW Helvetica from the default font directory, checked
// against its AFM file.
#include "model/text_glyph.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/afm/afm_glyphsets.h"
#include "model/text_fixture.h"
#include "model/text_fontdir.h"

namespace {

// The initializer runs before main, so the environment is registered in time for GoogleTest to set
// up the fonts before the first test.
const bool fonts_env = text_fixture::use_default_fonts_for_all_tests();

const MrwPoint kZeroBox[2] = {{0, 0}, {0, 0}};

// Glyph name -> WX of an AFM file.
std::map<std::string, int> afm_widths(const std::string& path)
{
    std::map<std::string, int> widths;
    std::istringstream in(text_fixture::read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        // Only the character lines start with "C ". One such as "C 65 ; WX 667 ; N A ; B ..."
        // gives the pair A and 667.
        if (line.rfind("C ", 0) != 0)
            continue;
        size_t wx = line.find("WX "), n = line.find("; N ");
        if (wx == std::string::npos || n == std::string::npos)
            continue;
        // Skips the four characters of "; N " and then cuts the name at the next blank.
        std::string name = line.substr(n + 4);
        name = name.substr(0, name.find(' '));
        widths[name] = std::stoi(line.substr(wx + 3));
    }
    return widths;
}

// Latin glyph names by the model's character codes.
std::map<unsigned, std::string> latin_names()
{
    // The callback is a plain function pointer and cannot capture, so the map travels through the
    // user argument.
    std::map<unsigned, std::string> names;
    afm_for_each_glyph(
        0, [](std::string_view name, unsigned code, void* user) {
            (*static_cast<std::map<unsigned, std::string>*>(user))[code] = std::string(name);
        },
        &names);
    return names;
}

// Owns a text block with a single line holding the given characters, and frees it on destruction,
// so item pointers taken from it are good only while the Block lives.
struct Block {
    MrwTextBlock* b;
    explicit Block(const std::string& latin1, double size = 4.2324, uint32_t style = 0)
    {
        // The current attributes must be in place before characters are added, because new
        // characters take their family, size and style from them.
        tiResetParaAttrs();
        tfSetCurrentFamily(tfDefaultFamily());
        tfSetCurrentStyle(style, 0);
        tiCurrentAttrs()->size = size;
        b = tiNewBlock(kZeroBox, nullptr, 0);
        // Counts -1, 0, 1 and so on, so that each character goes in after the previous one and the
        // text keeps its order.
        int after = -1;
        for (unsigned char c : latin1)
            tiAddChar(b, 0, after++, c, -1);
        // Clears the style again so that underline does not leak into text made later; family and
        // size are set anew by every Block.
        tfSetCurrentStyle(0, 0);
    }
    ~Block() { tiFreeBlock(b); }
    std::vector<MrwTextItem*> items() const
    {
        std::vector<MrwTextItem*> out;
        // The list links point at nodes, and the cast back to an item relies on the node being at
        // the item's start.
        for (MrwTextItem* it = tiFirstChar(tiGetLine(b, 0)); it; it = reinterpret_cast<MrwTextItem*>(it->node.next))
            out.push_back(it);
        return out;
    }
};

// The text is split into adjacent literals because a hex escape takes in all hex digits after it:
// written in one piece, \xDC would swallow the "be" of "berm".
TEST(TextGlyph, AdvancesFollowTheAfmWidthsOfUrwHelvetica)
{
    auto widths = afm_widths(text_fixture::default_fonts() + "/NimbusSans-Regular.afm");
    ASSERT_FALSE(widths.empty());
    auto names = latin_names();
    // Latin-1: "Übermäßig schöne Çédille, naïve Ångström! ÿ £5 ©"
    const std::string sentence =
        "\xDC" "berm\xE4\xDF" "ig sch\xF6ne \xC7\xE9" "dille, na\xEF" "ve \xC5ngstr\xF6m! \xFF \xA3" "5 \xA9";
    const double size = 5.0;
    Block blk(sentence, size);
    const MrwAfmMetrics* metrics = tfLoadAfm(tfDefaultFamily(), 0);
    ASSERT_NE(metrics, nullptr);
    for (MrwTextItem* it : blk.items()) {
        unsigned code = static_cast<unsigned>(it->code);
        ASSERT_TRUE(names.count(code)) << code;
        ASSERT_TRUE(widths.count(names[code])) << names[code];
        int wx = widths[names[code]];
        // Starting away from zero shows that the advance is added to the pen and that y is left
        // alone.
        MrwPoint pen = {3, 1};
        tiCharAdvance(it, blk.b, &pen, 0);
        // The same conversion as font_units_to_mm, written out so that the test does not lean on
        // the code it checks. A width of 500 at size 5 gives about 2.5006.
        double expected = wx * size * 25.4 / 72 / 0.3527 / 1000;
        // The tolerance is relative; the small constant keeps it above zero for a width of 0.
        EXPECT_NEAR(pen.x - 3, expected, 1e-6 * expected + 1e-12) << names[code];
        EXPECT_EQ(pen.y, 1) << names[code];
        // The compiled metrics agree with the AFM file too.
        EXPECT_EQ(metrics->widths[code], wx) << names[code];
    }
}

TEST(TextGlyph, HighCodesFollowTheMapForStandardEncodedTextFonts)
{
    int helvetica = tfDefaultFamily();
    int symbol = -1;
    ASSERT_EQ(tfFindFamily("Symbol", &symbol), 1);
    // Helvetica is loaded by the measurements below (standard encoding).
    Block blk("A");
    MrwPoint pen = {0, 0};
    tiCharAdvance(blk.items()[0], blk.b, &pen, 0);
    // The ASCII cases map to themselves and the codes from 128 up are moved. 262 lies just past
    // the extra codes 256 to 261 and comes back unchanged.
    struct { int code, glyph; } cases[] = {
        {65, 65}, {127, 127}, {128, 232}, {192, 3}, {193, 0}, {196, 2}, {198, 225},
        {223, 251}, {233, 136}, {255, 219}, {256, 185}, {261, 255}, {262, 262},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tiMapCode(helvetica, c.code), c.glyph) << c.code;
    // The map does not apply to Symbol, so 196 stays 196, but the extra code 259 still turns into
    // a plain quote.
    EXPECT_EQ(tiMapCode(symbol, 196), 196);
    EXPECT_EQ(tiMapCode(symbol, 259), '\'');
    // The glyph names the fonts are opened with sit at the mapped codes.
    const char* const* enc = tiModelEncoding();
    // Ties in with the cases above: code 233 maps to 136, where the encoding holds eacute, and 196
    // maps to 2, which holds Adieresis.
    EXPECT_STREQ(enc[136], "eacute");
    EXPECT_STREQ(enc[2], "Adieresis");
    EXPECT_STREQ(enc[65], "A");
}

// Codes 256-261 are the model's own characters past Latin-1: each
// measures as its glyph, without a word on the error stream.
TEST(TextGlyph, TheExtraCodesMeasureAsTheirGlyphs)
{
    auto widths = afm_widths(text_fixture::default_fonts() + "/NimbusSans-Regular.afm");
    const char* const names[] = {"quotedblbase", "quotedblleft", "quotedblright",
                                 "quotesingle",  "tilde",        "trademark"};
    const double size = 5.0;
    Block blk("abcdef", size);
    std::vector<MrwTextItem*> items = blk.items();
    ASSERT_EQ(items.size(), 6u);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(names[i]);
        ASSERT_TRUE(widths.count(names[i]));
        // Block takes one byte per character and cannot hold codes above 255, so letters are
        // placed first and their codes replaced before measuring.
        items[size_t(i)]->code = 256 + i;
        MrwPoint pen = {0, 0};
        tiCharAdvance(items[size_t(i)], blk.b, &pen, 0);
        double expected = widths[names[i]] * size * 25.4 / 72 / 0.3527 / 1000;
        EXPECT_NEAR(pen.x, expected, 1e-6 * expected);
        EXPECT_STREQ(tiModelEncoding()[tiMapCode(tfDefaultFamily(), 256 + i)], names[i]);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TextGlyph, MeasuringTwiceUsesTheCache)
{
    tfFreeMetricCache();
    Block blk("W");
    MrwTextItem* w = blk.items()[0];
    MrwGlyphMetric adv{};
    // 4.2324 is Block's default size; the size is part of the cache key, so it must match for the
    // lookup after measuring to hit.
    EXPECT_EQ(tfGetAdvance(tfDefaultFamily(), 0, 4.2324, 'W', &adv), 0);
    MrwPoint a = {0, 0}, b = {0, 0};
    tiCharAdvance(w, blk.b, &a, 0);
    EXPECT_EQ(tfGetAdvance(tfDefaultFamily(), 0, 4.2324, 'W', &adv), 1);
    // Exact equality is right here, since the pen started at 0 and holds just the advance.
    EXPECT_EQ(adv.x, a.x);
    tiCharAdvance(w, blk.b, &b, 0);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(tfMetricCacheRecords(), 1);
}

TEST(TextGlyph, TabsMoveThePenOnlyInLeftParagraphs)
{
    Block blk("\t");
    blk.b->para.tab_width = 10;
    // The width is set in the line's own paragraph attributes as well as in the block's.
    mem_lock_as<MrwParaAttrs>(tiGetLine(blk.b, 0)->para)->tab_width = 10;
    MrwPoint pen = {12, 0};
    tiCharAdvance(blk.items()[0], blk.b, &pen, 0);
    // Tab stops lie at multiples of 10, so a pen at 12 goes to 20, the next stop, and not to 22.
    EXPECT_EQ(pen.x, 20);
    mem_lock_as<MrwParaAttrs>(tiGetLine(blk.b, 0)->para)->align = TI_ALIGN_CENTER;
    pen = {12, 0};
    tiCharAdvance(blk.items()[0], blk.b, &pen, 0);
    EXPECT_EQ(pen.x, 12);
}

TEST(TextGlyph, AMissingGlyphIsReportedAndLeavesThePen)
{
    Block blk("a");
    MrwTextItem* it = blk.items()[0];
    // No glyph exists for code 300; it is set afterwards because the constructor takes single
    // bytes only.
    it->code = 300;
    MrwPoint pen = {1, 2};
    testing::internal::CaptureStderr();
    tiCharAdvance(it, blk.b, &pen, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("No such symbol"), std::string::npos);
    EXPECT_EQ(pen.x, 1);
    EXPECT_EQ(pen.y, 2);
}

TEST(TextGlyph, CapHeightIsTheHeightOfI)
{
    double h = -1;
    tiCapHeight(tfDefaultFamily(), 0, 10.0, &h);
    // NimbusSans-Regular's I runs from 0 to 729 units.
    EXPECT_NEAR(h, font_units_to_mm(729, 10.0), 1e-9);
    double other = -1;
    tiCapHeight(-5, 0, 10.0, &other);  // the default family
    EXPECT_NEAR(other, h, 1e-9);
}

TEST(TextGlyph, UnderlineFollowsTheFontBoxHeight)
{
    Block blk("a", 10.0, TF_STYLE_UNDERLINE);
    MrwTextItem* it = blk.items()[0];
    double box[4];
    tiFontBox(blk.b, it, box);
    double h = box[3] - box[1];
    EXPECT_GT(h, 10.0);  // the font box is taller than the em
    double thickness = 0, position = 0;
    tiUnderlineMetrics(blk.b, it, &thickness, &position);
    int slot = 0;
    // Underline metrics are thousandths of the font box height, not of the font size: with a
    // height of 12, a thickness of 50 would give 0.6.
    EXPECT_NEAR(thickness, tfUnderlineThickness(tfDefaultFamily(), slot) * h / 1000, 1e-12);
    // The font counts upwards from the baseline and the page downwards, hence the change of sign.
    EXPECT_NEAR(position, -tfUnderlinePosition(tfDefaultFamily(), slot) * h / 1000, 1e-12);
    EXPECT_GT(position, 0);  // below the baseline, y grows downwards
}

struct Drawn {
    std::vector<MrwGlyphDraw> glyphs;
};

int collect(void* user, const MrwGlyphDraw* g)
{
    // Copies the record but not the bitmap behind its bits pointer, so the tests only look at
    // whether that pointer is null. Returning 0 lets drawing go on to the next glyph.
    static_cast<Drawn*>(user)->glyphs.push_back(*g);
    return 0;
}

TEST(TextGlyph, DrawingHandsEveryInkedCharacterOnceToTheCallback)
{
    Block blk("Hi there", 4.2324, TF_STYLE_UNDERLINE);
    MrwMatrix at = {1, 0, 0, 1, 20, 30};
    tiTransformBlock(blk.b, &at);
    Drawn drawn;
    MrwGlyphContext ctx = {collect, &drawn, nullptr, {1, 0, 0, 1, 0, 0}};
    EXPECT_EQ(tiDrawBlock(blk.b, &ctx), 0);
    ASSERT_EQ(drawn.glyphs.size(), 7u);  // the space draws nothing
    for (const MrwGlyphDraw& g : drawn.glyphs) {
        // Bitmap rows are padded to whole 32-bit words.
        EXPECT_EQ(g.width_bits % 32, 0u);
        EXPECT_GT(g.height, 0u);
        EXPECT_NE(g.bits, nullptr);
        EXPECT_EQ(g.underline, 1);
        EXPECT_GT(g.underline_thickness, 0);
        // The block starts at x 20; the limit of 19 leaves room for a bitmap that begins a little
        // left of its pen position.
        EXPECT_GE(g.at.x, 19.0);
    }
    EXPECT_NEAR(drawn.glyphs[0].underline_from.x, 20, 1e-9);
    // Drawn items are not drawn again until they move.
    drawn.glyphs.clear();
    tiDrawBlock(blk.b, &ctx);
    EXPECT_TRUE(drawn.glyphs.empty());
}

TEST(TextGlyph, AccentedCharactersDrawTheirOwnGlyphs)
{
    // e, e acute, E, A dieresis: the accented ones are taller than their bases.
    Block blk("e\xE9" "E\xC4", 10.0);
    Drawn drawn;
    MrwGlyphContext ctx = {collect, &drawn, nullptr, {1, 0, 0, 1, 0, 0}};
    // A new block is drawn even though it was never placed with tiTransformBlock.
    tiDrawBlock(blk.b, &ctx);
    ASSERT_EQ(drawn.glyphs.size(), 4u);
    EXPECT_GT(drawn.glyphs[1].height, drawn.glyphs[0].height);
    EXPECT_GT(drawn.glyphs[3].height, drawn.glyphs[2].height);
}

TEST(TextGlyph, BlockBoxGrowsByAFifthOfTheSizeAtBothEnds)
{
    Block blk("Hm");
    MrwRect unplaced{};
    tiBlockBox(blk.b, &unplaced);
    EXPECT_EQ(unplaced.xmax, 0);  // the stored box of an unplaced block
    MrwMatrix shift = {1, 0, 0, 1, 100, 50};
    tiTransformBlock(blk.b, &shift);
    MrwRect box{};
    tiBlockBox(blk.b, &box);
    auto items = blk.items();
    MrwPoint pen = {0, 0};
    // The final 1 makes the call start from the item's own position and not from the pen passed
    // in, so the pen ends at the right edge of the "m", which xmax below needs.
    tiCharAdvance(items[1], blk.b, &pen, 1);
    // A fifth of Block's default size, about 0.846, is added on the left and right only; top and
    // bottom come straight from the font box.
    double fifth = 4.2324 / 5;
    EXPECT_NEAR(box.xmin, 100 + items[0]->x - fifth, 1e-9);
    EXPECT_NEAR(box.xmax, 100 + pen.x + fifth, 1e-9);
    double fb[4];
    tiFontBox(blk.b, items[0], fb);
    // Font box values grow upwards and page values downwards, so the box's top, fb[3], gives ymin
    // and its bottom, fb[1], gives ymax.
    EXPECT_NEAR(box.ymin, 50 - fb[3], 1e-9);
    EXPECT_NEAR(box.ymax, 50 - fb[1], 1e-9);
}

}  // namespace
