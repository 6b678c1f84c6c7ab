// Composite font decoding for every FMapType, with the glyphs recorded by a
// glyph procedure of the test: stops at the end of the string, escapes,
// missing descendants, reads past the string and hierarchies too deep.
#include <gtest/gtest.h>

#include <memory>

#include "engine/composite.h"
#include "font_fixture.h"

namespace {

struct Placed {
    SPStypeface* font;
    int code;
    bool operator==(const Placed&) const = default;
};
std::vector<Placed> glyphs;

int record_glyph(SPSshowcontext*, SPStypeface* t, const SPSmatrix*, int code)
{
    glyphs.push_back({t, code});
    return 0;
}

class CompositeTest : public FontEngineTest {
protected:
    std::vector<SPSfontinstance*> bases;
    // Kept alive for the fonts that point at them.
    std::vector<std::unique_ptr<int16_t[]>> maps;
    std::vector<std::unique_ptr<SPSfontinstance*[]>> kids;

    void SetUp() override
    {
        FontEngineTest::SetUp();
        glyphs.clear();
        for (int i = 0; i < 4; i++) {
            SPSfontdesc d = test_desc();
            bases.push_back(SPSdefinefont(nullptr, &d));
        }
        ASSERT_EQ(SPSmoveto(0, 0), 0);
    }
    // A composite font over `desc` whose font number n is descendant n.
    SPSfontinstance* composite(int fmaptype, std::vector<SPSfontinstance*> desc,
                               const int32_t* subs = nullptr)
    {
        maps.emplace_back(new int16_t[256]);
        for (int i = 0; i < 256; i++)
            maps.back()[i] = static_cast<int16_t>(i < static_cast<int>(desc.size()) ? i : -1);
        kids.emplace_back(new SPSfontinstance*[desc.size()]);
        std::copy(desc.begin(), desc.end(), kids.back().get());
        SPSfontdesc d = test_desc(SPS_FONTTYPE_COMPOSITE);
        d.fmaptype = fmaptype;
        d.codemap = maps.back().get();
        d.descendants = kids.back().get();
        d.descendantcount = static_cast<int32_t>(desc.size());
        d.subsvector = subs;
        return SPSdefinefont(nullptr, &d);
    }
    int walk(SPSfontinstance* root, const std::string& s)
    {
        SPS_setfont(root->typeface, &scale10, 0, 0.0);
        SPSshowcontext ctx{};
        auto t = text(s);
        ctx.string = t.data();
        ctx.count = ctx.remaining = static_cast<int32_t>(s.size());
        ctx.glyphproc = record_glyph;
        return SPS_compositewalk(&ctx);
    }
    Placed g(int base, int code) { return {bases[base]->typeface, code}; }
};

TEST_F(CompositeTest, EachMappingDecodesItsCases)
{
    const int32_t subs[] = {0, 64, 128, 0x7fffffff};
    SPSfontinstance* all[] = {
        composite(2, {bases[0], bases[1], bases[2]}),
        composite(3, {bases[0], bases[1], bases[2]}),
        composite(4, {bases[0], bases[1]}),
        composite(5, {bases[0], bases[1], bases[2], bases[3]}),
        composite(6, {bases[0], bases[1], bases[2]}, subs),
    };
    const struct {
        int root;  // index into all
        std::string text;
        std::vector<Placed> want;
    } cases[] = {
        {0, std::string("\x01" "A\x02" "B", 4), {g(1, 'A'), g(2, 'B')}},
        {0, std::string("\x01" "A\x00\x00\x01" "B", 6), {g(1, 'A')}},  // stops at (0, 0)
        {0, std::string("\x01" "A\x02", 3), {g(1, 'A')}},              // odd length
        {1, "AB", {g(0, 'A'), g(0, 'B')}},                             // not the escape
        {1, std::string("\xff\x02" "C", 3), {g(2, 'C')}},
        {2, "\x85", {g(1, 5)}},
        {2, "\x05\x81", {g(0, 5), g(1, 1)}},
        {3, "\x01\x82", {g(3, 2)}},
        {4, "\x50\x10", {g(1, 0x10), g(0, 0x10)}},
        {4, "\x05", {g(0, 5)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        glyphs.clear();
        EXPECT_EQ(walk(all[c.root], c.text), 1);
        EXPECT_EQ(glyphs, c.want);
    }
}

TEST_F(CompositeTest, TwoEscapesReturnToTheEscapeFontAboveOrFailAtTheRoot)
{
    SPSfontinstance* inner = composite(3, {bases[0], bases[1]});
    SPSfontinstance* root = composite(3, {inner, bases[2]});
    // Into `inner`, then two escapes there: back to the root, which reads
    // the escape again and selects its font 1.
    EXPECT_EQ(walk(root, std::string("\xff\x00\xff\xff\x01" "B", 6)), 1);
    EXPECT_EQ(glyphs, (std::vector<Placed>{g(2, 'B')}));
    SPSfontinstance* flat = composite(3, {bases[0]});
    EXPECT_NE(walk(flat, "\xff\xff"), 1);
}

TEST_F(CompositeTest, AMissingDescendantIsReported)
{
    SPSfontinstance* root = composite(2, {bases[0]});
    testing::internal::CaptureStderr();
    EXPECT_EQ(walk(root, "\x07" "A"), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not get descendant font\n");
    EXPECT_TRUE(glyphs.empty());
}

TEST_F(CompositeTest, ABadSubsVectorWidthFails)
{
    const int32_t subs[] = {2, 0x7fffffff};
    SPSfontinstance* root = composite(6, {bases[0]}, subs);
    EXPECT_EQ(walk(root, "AB"), 3);
}

TEST_F(CompositeTest, FiveLevelsDecodeAndASixthIsRefused)
{
    // Escape fonts selecting font 0 all the way down to a base font.
    auto chain = [&](int levels) {
        SPSfontinstance* f = bases[0];
        for (int i = 0; i < levels; i++)
            f = composite(3, {f});
        return f;
    };
    EXPECT_EQ(walk(chain(4), "A"), 1);  // the root, three composites and the base
    EXPECT_EQ(glyphs, (std::vector<Placed>{g(0, 'A')}));
    glyphs.clear();
    EXPECT_NE(walk(chain(5), "A"), 1);  // six deep
    EXPECT_EQ(SPS_errorcode, SPS_ELIMITCHECK);
    EXPECT_TRUE(glyphs.empty());
}

TEST_F(CompositeTest, ShowOverACompositeFontBuildsTheDescendantsGlyphs)
{
    SPSfontinstance* root = composite(2, {bases[0], bases[1]});
    SPS_setfont(root->typeface, &scale10, 0, 0.0);
    ASSERT_EQ(show(std::string("\x00" "A\x01" "B", 4)), 0);
    EXPECT_EQ(GlyphScript::builds['A'], 1);
    EXPECT_EQ(GlyphScript::builds['B'], 1);
    EXPECT_EQ(dev.count(kFillShape), 2);
    EXPECT_EQ(point(), (std::array<double, 2>{20, 0}));
}

int selects, restores;
SPSmatrix selected_matrix;

TEST_F(CompositeTest, ATypeThreeDescendantIsMadeTheCurrentFontWhileItBuilds)
{
    selects = restores = 0;
    SPS_fontselect_hook = [](SPStypeface*, const SPSmatrix* m) {
        selects++;
        selected_matrix = *m;
    };
    SPS_fontrestore_hook = [] { restores++; };
    SPSfontinstance* root = composite(2, {bases[0], bases[1]});
    SPS_setfont(root->typeface, &scale10, 0, 0.0);
    int rv = show(std::string("\x00" "A\x00" "A\x01" "B", 6));
    SPS_fontselect_hook = nullptr;
    SPS_fontrestore_hook = nullptr;
    ASSERT_EQ(rv, 0);
    EXPECT_EQ(selects, 2);  // A once (then cached), B once
    EXPECT_EQ(restores, 2);
    EXPECT_DOUBLE_EQ(selected_matrix.a, 10.0);  // the glyph matrix in user space
    EXPECT_EQ(SPS_gstate.font, root->typeface);
}

}  // namespace
