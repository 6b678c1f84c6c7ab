// Typefaces and instances: the glyph sets, the checks of a description,
// lookup by name and through the font device, instances, the font path,
// marks, deletion and the dump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "font_fixture.h"

namespace {

// The typefaces here are built from test_desc(), whose procedures count their calls in
// GlyphScript. SetUp resets those counters before the engine starts, so a test can compare them
// with plain numbers, and TearDown checks that the definitions gave all their memory back.
class FontTest : public FontEngineTest {};

// Counts up to the row with a null name, so a table without that end mark would be overrun.
int rows(const SPSglyphname* t)
{
    int n = 0;
    while (t[n].name)
        n++;
    return n;
}

TEST(GlyphSets, TablesHoldTheirRowsInOrder)
{
    EXPECT_EQ(rows(SPS_glyphs_standard), 230);
    EXPECT_EQ(rows(SPS_glyphs_symbol), 189);
    EXPECT_EQ(rows(SPS_glyphs_dingbats), 203);
    EXPECT_EQ(rows(SPS_glyphs_coded), 230);
    const struct {
        const SPSglyphname* table;
        int row;
        const char* name;
    } cases[] = {
        {SPS_glyphs_standard, 0, ".notdef"},     {SPS_glyphs_standard, 1, "space"},
        {SPS_glyphs_standard, 149, "germandbls"}, {SPS_glyphs_standard, 150, "Aacute"},
        {SPS_glyphs_standard, 228, "zcaron"},     {SPS_glyphs_standard, 229, "apple"},
        {SPS_glyphs_symbol, 1, "space"},          {SPS_glyphs_symbol, 188, "bracerightbt"},
        {SPS_glyphs_dingbats, 2, "a1"},           {SPS_glyphs_dingbats, 188, "a191"},
        {SPS_glyphs_dingbats, 189, "a205"},       {SPS_glyphs_dingbats, 202, "a96"},
        {SPS_glyphs_coded, 1, "C0032"},           {SPS_glyphs_coded, 229, "apple"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.table[c.row].name, c.name);
        // A row's code is its own index, so a row inserted in the middle must renumber those after
        // it.
        EXPECT_EQ(c.table[c.row].code, c.row);
    }
    // Only rows 150 to 228, "Aacute" to "zcaron", are in strcmp order; "apple" at 229 stands
    // outside it.
    for (int i = 151; i < 229; i++)
        EXPECT_LT(std::strcmp(SPS_glyphs_standard[i - 1].name, SPS_glyphs_standard[i].name), 0);
}

// A code is looked up in two steps: the map gives a row number, and the table gives the name in
// that row. Codes without a glyph still lead to a real row, ".notdef", so the result can be used
// as an index unchecked.
TEST(GlyphSets, CodeMapsIndexTheirTables)
{
    const struct {
        const int16_t* map;
        const SPSglyphname* table;
        int code;
        const char* name;
    } cases[] = {
        {SPS_code_standard, SPS_glyphs_standard, 'A', "A"},
        {SPS_code_standard, SPS_glyphs_standard, 0x27, "quoteright"},
        {SPS_code_standard, SPS_glyphs_standard, 0xFB, "germandbls"},
        {SPS_code_standard, SPS_glyphs_standard, 0x80, ".notdef"},
        {SPS_code_isolatin1, SPS_glyphs_standard, 0x2D, "minus"},
        {SPS_code_isolatin1, SPS_glyphs_standard, 0xAD, "hyphen"},
        {SPS_code_isolatin1, SPS_glyphs_standard, 0xE9, "eacute"},
        {SPS_code_isolatin1, SPS_glyphs_standard, 0x90, "dotlessi"},
        {SPS_code_symbol, SPS_glyphs_symbol, 'a', "alpha"},
        {SPS_code_symbol, SPS_glyphs_symbol, 0xF0, ".notdef"},
        {SPS_code_dingbats, SPS_glyphs_dingbats, 0x21, "a1"},
        {SPS_code_dingbats, SPS_glyphs_dingbats, 0x80, ".notdef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.table[c.map[c.code]].name, c.name);
    }
}

TEST_F(FontTest, InvalidDescriptionsAreRefusedWithInvalidFont)
{
    SPSfontinstance* base = SPSdefinefont(nullptr, [] {
        // Static because the lambda returns its address; a plain local would be gone before
        // SPSdefinefont reads it.
        static SPSfontdesc d = test_desc();
        return &d;
    }());
    ASSERT_TRUE(base);
    // Leaves build and outline null. It is static so that the lambda below can name it without a
    // capture.
    static const SPSfontprocs no_build = {.prepare = GlyphScript::prepare,
                                          .release = GlyphScript::release};
    // Starts from a valid description and applies one change, so a refusal can only come from that
    // change.
    auto with = [&](auto change) {
        SPSfontdesc d = test_desc();
        change(d);
        return d;
    };
    const SPSfontdesc cases[] = {
        with([](SPSfontdesc& d) { d.painttype = 1; }),
        with([](SPSfontdesc& d) { d.wmode = 2; }),
        with([](SPSfontdesc& d) { d.procs = &no_build; }),
        with([&](SPSfontdesc& d) {
            d.fonttype = SPS_FONTTYPE_COMPOSITE, d.fmaptype = 7, d.descendants = &base;
        }),
        with([&](SPSfontdesc& d) {
            d.fonttype = SPS_FONTTYPE_COMPOSITE, d.fmaptype = 8, d.descendants = &base;
        }),
        with([](SPSfontdesc& d) { d.fonttype = SPS_FONTTYPE_COMPOSITE, d.fmaptype = 2; }),
    };
    // Measured after the base font is defined, so the later comparison shows only what the refused
    // definitions left behind.
    long live = TestAlloc::live;
    for (const SPSfontdesc& d : cases) {
        // Cleared on each pass; otherwise the code left by the previous case would satisfy the
        // check.
        SPS_errorcode = 0;
        EXPECT_EQ(SPSdefinefont("X", &d), nullptr);
        EXPECT_EQ(SPS_errorcode, SPS_EINVALIDFONT);
    }
    EXPECT_EQ(TestAlloc::live, live);
    // A refused description is not taken over: its release procedure does not run, and its data
    // stays with the caller.
    EXPECT_EQ(GlyphScript::releases, 0);
}

TEST_F(FontTest, AnUnknownFontTypeEndsTheJob)
{
    SPSfontdesc d = test_desc(2);
    // Unlike the faults above, which return null with an error code, an unknown type raises an
    // exception.
    EXPECT_ANY_THROW(SPSdefinefont(nullptr, &d));
}

TEST_F(FontTest, TheNewerOfTwoEqualDefinitionsIsFoundByName)
{
    SPSfontdesc d = test_desc();
    d.fontname = "Own";
    SPSfontinstance* first = SPSdefinefont("F", &d);
    // Using a name again is no error and replaces nothing: both typefaces exist, and the lookup
    // meets the newer one first. The lookup name "F" is separate from the description's own
    // fontname.
    SPSfontinstance* second = SPSdefinefont("F", &d);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->typeface, second->typeface);
    EXPECT_EQ(SPS_devicefindfont("F"), second);
    EXPECT_STREQ(second->typeface->fontname, "Own");
    EXPECT_NE(second->typeface->fontname, d.fontname);  // its own copy
}

// A font device that knows no fonts, so a lookup that reaches it has to fail.
SPSfontinstance* find_none(const char*) { return nullptr; }

TEST_F(FontTest, NamesNotDefinedGoToTheFontDevice)
{
    // The null font device defines a device font for any name.
    SPSfontinstance* i = SPS_devicefindfont("Symbol");
    ASSERT_TRUE(i);
    EXPECT_EQ(i->typeface->glyphnames, SPS_glyphs_symbol);
    // The first lookup defined the font; the second finds that same instance instead of defining
    // another.
    EXPECT_EQ(SPS_devicefindfont("Symbol"), i);
    static const SPSfontdeviceprocs procs = {nullptr, find_none};
    static SPSfontdevice none = {0, &procs};
    SPS_setfontdevice(&none);
    EXPECT_EQ(SPS_devicefindfont("Other"), nullptr);
    EXPECT_EQ(SPS_errorcode, SPS_EINVALIDFONT);
    // Puts the null font device back, because the device installed above would make lookups fail
    // in later tests.
    SPSsetnullfontdevice();
}

TEST_F(FontTest, InstancesMatchOnAllSixValuesAndEqualStrokeWidths)
{
    SPStypeface* t = use_font();
    ASSERT_TRUE(t);
    SPSmatrix m = scale10;
    SPSfontinstance* a = SPS_findfontinstance(t, &m, 0, 0.0);
    // Stroke widths are compared as numbers, not as bytes, so -0.0 matches 0.0.
    EXPECT_EQ(SPS_findfontinstance(t, &m, 0, -0.0), a);
    // A shift alone is enough for a separate instance, although the scale is the same.
    m.tx = 1;
    EXPECT_NE(SPS_findfontinstance(t, &m, 0, 0.0), a);
    EXPECT_NE(SPS_findfontinstance(t, &scale10, 2, 0.0), a);
    // Looking instances up does not select them: the current one is still the one use_font() set,
    // which is also the first match.
    EXPECT_EQ(SPS_currentfontinstance(), a);
}

TEST_F(FontTest, TheFontPathIsCopiedAndCanBeCleared)
{
    char text[] = "/fonts;/more";
    ASSERT_EQ(SPS_setfontpath(text), 0);
    // Changing the caller's array afterwards shows that the engine holds its own copy.
    text[0] = 'x';
    EXPECT_STREQ(SPS_currentfontpath(), "/fonts;/more");
    ASSERT_EQ(SPS_setfontpath(nullptr), 0);
    EXPECT_EQ(SPS_currentfontpath(), nullptr);
}

TEST_F(FontTest, MarksReachTheDefaultInstanceAndTheDescendants)
{
    SPSfontinstance* base = SPSdefinefont(nullptr, [] {
        static SPSfontdesc d = test_desc();
        return &d;
    }());
    // The same instance appears twice, so marking has to cope with a descendant it has already
    // marked.
    SPSfontinstance* kids[] = {base, base};
    SPSfontdesc c = test_desc(SPS_FONTTYPE_COMPOSITE);
    c.fmaptype = 2;
    c.descendants = kids;
    c.descendantcount = 2;
    SPSfontinstance* comp = SPSdefinefont(nullptr, &c);
    ASSERT_TRUE(comp);
    SPS_marktypeface(comp->typeface);
    EXPECT_EQ(comp->typeface->flags & 1, 1u);
    EXPECT_EQ(comp->flags & 1, 1u);
    EXPECT_EQ(base->flags & 1, 1u);
    // Marking stops at the descendant instances; their typefaces are not marked along with them.
    EXPECT_EQ(base->typeface->flags & 1, 0u);
}

TEST_F(FontTest, EveryTypefaceIsReleasedAtShutDown)
{
    ASSERT_TRUE(use_font());
    ASSERT_TRUE(use_font(SPS_FONTTYPE_3, 4));
    ASSERT_EQ(SPSmoveto(0, 0), 0);
    // Showing a glyph puts one of the two typefaces to use, so the release count covers a used and
    // an unused one.
    ASSERT_EQ(show("A"), 0);
    SPS_setdevice(&SPSnulldevice);
    SPSshutdown();
    EXPECT_EQ(GlyphScript::releases, 2);
    // Started again so that TearDown finds the engine running, as SetUp left it.
    ASSERT_EQ(SPSstartup(), 0);
}

TEST_F(FontTest, ADefinitionThatRunsOutOfMemoryIsReleasedAndLeavesNothing)
{
    SPSfontdesc d = test_desc();
    d.fontname = "Name";
    long live = TestAlloc::live;
    // Fails the first allocation, then the second, and so on, until a definition succeeds because
    // it needs fewer than n.
    for (int n = 1; n <= 5; n++) {
        SCOPED_TRACE(n);
        GlyphScript::releases = 0;
        TestAlloc::fail_from_now(n);
        SPSfontinstance* i = SPSdefinefont("Lookup", &d);
        TestAlloc::stop_failing();
        if (i)
            break;
        EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
        EXPECT_EQ(TestAlloc::live, live);
        // If the first allocation fails there is no typeface yet, so nothing is released. From the
        // second on, the failed definition must call release exactly once.
        EXPECT_EQ(GlyphScript::releases, n == 1 ? 0 : 1);
    }
}

TEST_F(FontTest, TheSecondNameIsKeptOnce)
{
    SPStypeface* t = use_font();
    ASSERT_EQ(SPS_setsecondname(t, "Times-Roman"), 0);
    // The second call reports success but changes nothing: the first name stays.
    ASSERT_EQ(SPS_setsecondname(t, "Other"), 0);
    EXPECT_STREQ(t->secondname, "Times-Roman");
}

std::string dumped;
// The writer is a plain function pointer, so the text has to be gathered in a global.
void capture(const char* text) { dumped += text; }

TEST_F(FontTest, DumpfontPrintsTypefacesAndInstances)
{
    dumped.clear();
    SPS_fontdump_writer = capture;
    SPS_dumpfont();
    EXPECT_EQ(dumped, "");
    SPSfontdesc d = test_desc();
    d.fontmatrix = {0.001, 0, 0, 0.001, 0, 0};
    ASSERT_TRUE(SPSdefinefont("Dumped", &d));
    // The dump has two outputs: typefaces and instances go to the writer, the cache part to
    // stderr, so each is captured in its own way.
    testing::internal::CaptureStderr();
    SPS_dumpfont();
    std::string cache = testing::internal::GetCapturedStderr();
    // Unhooked before the checks, so that later dumps do not end up in this string.
    SPS_fontdump_writer = nullptr;
    EXPECT_EQ(dumped,
              "Typeface: Dumped\n    Font: FTM: [ 0.001 0 0 0.001 0 0 ]\n"
              "          PaintType: 0\n          StrokeWidth: 0\n");
    // No glyph was shown from the font, so it has no cache to list.
    EXPECT_EQ(cache, "  UniqueID: -1\n    (no cache)\n");
}

}  // namespace
