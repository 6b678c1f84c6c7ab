// Font dictionaries made into typefaces: what the typeface and its
// rasteriser font take from the dictionary, the refusals, CDevProc, stroked
// fonts, large and huge sizes, the font-device operators and fonts that
// outlive a collection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gstate.h"
#include "fonts/fontdev.h"
#include "fonts/fontdev_fixture.h"
#include "fonts/pipeline.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/vm.h"

namespace {

// name -> a writable copy of the font without its FID, ready to be changed
// and defined again.
constexpr const char* kCopyFont = R"PS(
/copyfont { findfont dup length 4 add dict begin
  { 1 index /FID ne { def } { pop pop } ifelse } forall currentdict end } def
/unprivately { null privately } def
)PS";

// font key value privately -> font: the font's Private replaced by a copy
// in which key is value (null: key removed). Fonts keep Private out of a
// program's reach, so the copy is made here.
void op_privately()
{
    // The operands come off in reverse order. The font is only read from the stack and stays there
    // as the operator's result.
    SableObject value = sable_pop();
    SableObject key = sable_pop();
    SableObject font = sable_ostack.base[sable_ostack.count - 1];
    const SableObject* priv = sable_dict_get_cstr(&font, "Private");
    // The lines below use priv without another check, so they count on sable_error not coming
    // back.
    if (!priv)
        sable_error(SABLE_INVALIDFONT);
    SableObject copy;
    // The spare entries leave room for a key that the original Private lacks.
    sable_new_dict(&copy, sable_dict_maxlength(*priv) + 4);
    sable_copy_dictionary(priv, &copy);
    if (sable_is(value, SABLE_T_NULL))
        sable_dict_remove(&copy, &key);
    else
        sable_dict_put(&copy, &key, &value);
    // The local object and the one on the stack refer to the same dictionary, so the change shows
    // in the font the program goes on with.
    sable_dict_put_cstr(&font, "Private", &copy);
}
// Handed to a run through its list of operators. The prologue names it only inside a procedure,
// where PostScript looks names up on execution, so a run that never gets there can do without it.
const SableOperator privately = {.handler = op_privately, .unwind = nullptr, .name = "privately"};

// What the typeface of the font dictionary on top of the stack holds.
struct Captured {
    // The values are copied out of the typeface, since the tests look at them after the run has
    // returned.
    bool found = false;
    int uniqueid = 0;
    bool standard_map = false;
    std::vector<int> codes;
    PipeFontValues values{};
    bool has_font = false;
    std::string secondname;
} captured;

// Runs as the after hook of a job, which takes no arguments, so the result goes into the global
// captured. The program has to leave its font on top of the stack.
void capture_top()
{
    // Cleared first, so that a run that leaves no font cannot pass with the values of the run
    // before.
    captured = Captured{};
    if (sable_ostack.count == 0)
        return;
    const SableObject& top = sable_ostack.base[sable_ostack.count - 1];
    if (!sable_is(top, SABLE_T_DICT))
        return;
    // The FID entry leads from the dictionary to the typeface; a dictionary that was never defined
    // as a font has none and leaves found false.
    const SableObject* fid = sable_dict_get_cstr(&top, "FID");
    if (!fid || !sable_is(*fid, SABLE_T_FONTID))
        return;
    auto* t = static_cast<SPStypeface*>(fid->value.p);
    captured.found = true;
    captured.uniqueid = t->uniqueid;
    captured.secondname = t->secondname ? t->secondname : "";
    // Compares addresses, not contents: a separate table with the same 256 indexes would not count
    // as the engine's own.
    captured.standard_map = t->codemap == SPS_code_standard;
    // A typeface without a code map leaves codes empty instead of reading through null.
    for (int i = 0; t->codemap && i < 256; i++)
        captured.codes.push_back(t->codemap[i]);
    if (const PipeFont* f = pipeline_typeface_font(t)) {
        captured.has_font = true;
        captured.values = f->values;
    }
}

// The prologue goes in front of every program, and the search path is set first so that findfont
// reaches the default fonts.
PsResult run_capturing(const std::string& program)
{
    setenv("SABLEPATH", default_fonts_dir().c_str(), 1);
    PsOptions options;
    options.whole_job = true;
    options.after = capture_top;
    options.operators = {&privately};
    return ps_run(std::string(kCopyFont) + program, options);
}

TEST(DictionaryFonts, TheStandardEncodingKeepsTheEnginesCodeMapAndTheUniqueID)
{
    // The copy keeps StandardEncoding untouched, so the typeface can point to the shared code map,
    // and the UniqueID comes through unchanged.
    PsResult r = run_capturing("/T /Times-Roman copyfont dup /UniqueID 4711 put definefont");
    ASSERT_EQ(r.error_name, "") << r.output;
    ASSERT_TRUE(captured.found);
    EXPECT_TRUE(captured.standard_map);
    EXPECT_EQ(captured.uniqueid, 4711);
}

TEST(DictionaryFonts, NamesTheColumnLacksGetNegativeIndexesAndDropTheUniqueID)
{
    // The encoding is copied into a fresh array before the change, as StandardEncoding itself must
    // not be altered. The two unknown names get -1 and -2 in the order of their codes, while code
    // 67 keeps an ordinary index for A. The typeface then holds -1 as its UniqueID in spite of the
    // 4711 in the dictionary.
    PsResult r = run_capturing("/T /Times-Roman copyfont dup /UniqueID 4711 put\n"
                               "dup /Encoding StandardEncoding 256 array copy\n"
                               "dup 65 /nosuchglyph put dup 66 /another put dup 67 /A put put definefont");
    ASSERT_EQ(r.error_name, "") << r.output;
    ASSERT_TRUE(captured.found);
    EXPECT_FALSE(captured.standard_map);
    ASSERT_EQ(captured.codes.size(), 256u);
    EXPECT_EQ(captured.codes[65], -1);
    EXPECT_EQ(captured.codes[66], -2);
    EXPECT_GE(captured.codes[67], 0);
    EXPECT_EQ(captured.uniqueid, -1);
}

TEST(DictionaryFonts, AStandardFontGainsItsOrigFontNameAndOthersDoNot)
{
    struct Case {
        const char* fontname;
        const char* shows;
    } cases[] = {{"/Times-Roman", "/Times-Roman"}, {"/MyFont", "false"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fontname);
        // OrigFontName is removed before definefont, so that a value found afterwards can only
        // have been put there by definefont. The last line leaves either that value or false on
        // the stack.
        PsResult r = run_capturing(std::string("/T /Times-Roman copyfont dup /FontName ") + k.fontname +
                                   " put dup /OrigFontName undef definefont\n"
                                   "dup /OrigFontName known { /OrigFontName get } { pop false } ifelse");
        ASSERT_EQ(r.error_name, "") << r.output;
        EXPECT_EQ(r.stack_text(), k.shows);
    }
}

// groff re-encodes fonts into copies with a FontName of their own: such a
// copy shares its glyph programs with the font it came from, whose name
// it goes by as its second name; the dictionary is left as it was.
TEST(DictionaryFonts, ACopyUnderANameOfItsOwnGoesByItsBaseFontsName)
{
    const std::string copy0 = "/Times-Roman@0 /Times-Roman copyfont dup /FontName /Times-Roman@0 put\n"
                              "dup /Encoding ISOLatin1Encoding put definefont pop\n";
    // The second case goes through two copies and still ends at the base font, not at the name of
    // the copy between. The third has the same glyph programs in a new CharStrings dictionary, and
    // equal contents do not count as shared.
    struct Case {
        const char* what;
        std::string program;
        const char* secondname;
    } cases[] = {
        {"a copy", copy0 + "/Times-Roman@0 findfont", "NimbusRoman-Regular"},
        {"a copy of the copy", copy0 + "/T1 /Times-Roman@0 copyfont dup /FontName /T1 put definefont",
         "NimbusRoman-Regular"},
        {"its own glyph programs",
         "/T2 /Times-Roman copyfont dup /FontName /T2 put\n"
         "dup /CharStrings get dup length dict copy 1 index exch /CharStrings exch put definefont",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The exch puts the answer of known below the font, because capture_top needs the font on
        // top; the answer is then the bottom entry, stack[0].
        PsResult r = run_capturing(c.program + "\ndup /OrigFontName known exch");
        ASSERT_EQ(r.error_name, "") << r.output;
        ASSERT_TRUE(captured.found);
        EXPECT_EQ(captured.secondname, c.secondname);
        ASSERT_FALSE(r.stack.empty());
        EXPECT_EQ(r.stack[0], "false");
    }
}

TEST(DictionaryFonts, BlueValuesBecomeZonesWidenedByBlueFuzz)
{
    // The first pair of BlueValues is the bottom zone and the rest are top zones. With a BlueFuzz
    // of 1 each zone grows by one at both ends: -15 and 0 become -16 and 1, 700 and 715 become 699
    // and 716. OtherBlues is emptied because its zones would add to the bottom count.
    PsResult r = run_capturing("/T /Times-Roman copyfont /BlueValues [-15 0 700 715] privately\n"
                               "/OtherBlues [] privately /BlueFuzz 1 privately /BlueScale 0.039625 privately\n"
                               "definefont");
    ASSERT_EQ(r.error_name, "") << r.output;
    ASSERT_TRUE(captured.has_font);
    const PipeFontValues& v = captured.values;
    ASSERT_EQ(v.bottom_count, 2);
    ASSERT_EQ(v.top_count, 2);
    EXPECT_EQ(v.bottom_zones[0], -16);
    EXPECT_EQ(v.bottom_zones[1], 1);
    EXPECT_EQ(v.top_zones[0], 699);
    EXPECT_EQ(v.top_zones[1], 716);
    // BlueScale is held in units of 1/32768: 0.039625 * 32768 is about 1298.4, kept as 1298.
    EXPECT_EQ(v.BlueScale, 1298);
}

TEST(DictionaryFonts, MissingHintValuesTakeTheirDefaults)
{
    // The keys are removed from a copy of Private, so the values below cannot come from the font.
    // In units of 1/32768 the 1294 is about 0.0395.
    PsResult r = run_capturing("/T /Times-Roman copyfont /BlueScale unprivately /BlueShift unprivately\n"
                               "/BlueFuzz unprivately definefont");
    ASSERT_EQ(r.error_name, "") << r.output;
    ASSERT_TRUE(captured.has_font);
    EXPECT_EQ(captured.values.BlueScale, 1294);
    EXPECT_EQ(captured.values.BlueShift, 7);
    EXPECT_EQ(captured.values.BlueFuzz, 1);
}

TEST(DictionaryFonts, BlueValuesBeyondTheTablesAreDropped)
{
    // Each table ends at 12 entries. Of the 20 BlueValues two go to the bottom and 2 to 13 fill
    // the top; the bottom then takes 0 to 9 from OtherBlues, so its last entry is 9. A BlueFuzz of
    // 0 keeps the numbers unwidened.
    PsResult r = run_capturing(
        "/T /Times-Roman copyfont /BlueValues [0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19] privately\n"
        "/OtherBlues [0 1 2 3 4 5 6 7 8 9 10 11 12 13] privately /BlueFuzz 0 privately definefont");
    ASSERT_EQ(r.error_name, "") << r.output;
    ASSERT_TRUE(captured.has_font);
    EXPECT_EQ(captured.values.bottom_count, 12);
    EXPECT_EQ(captured.values.top_count, 12);
    EXPECT_EQ(captured.values.top_zones[11], 13);
    EXPECT_EQ(captured.values.bottom_zones[11], 9);
}

TEST(DictionaryFonts, AnUnusableDictionaryIsAnInvalidFont)
{
    // Every change is made alone on a fresh copy of a good font, so each fault has to be enough
    // for the refusal: entries missing, of the wrong type, of the wrong length or out of range.
    const char* changes[] = {
        "dup /FontMatrix undef",          "dup /FontMatrix [1 0 0 1 0] put",
        "dup /FontMatrix [1 0 0 1 0 /x] put", "dup /Encoding /StandardEncoding put",
        "dup /CharStrings 1 put",          "dup /Private undef",
        "dup /FontBBox [0 0 1] put",       "dup /WMode 2 put",
    };
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        PsResult r = run_capturing(std::string("/T /Times-Roman copyfont ") + change + " definefont");
        EXPECT_EQ(r.error_name, "invalidfont") << r.output;
    }
}

// ---------------------------------------------------------------- glyphs

struct Page {
    PsResult result;
    Pixels ink;
};

// Runs the program on a raster device of 400 by 300 and takes the ink after the run. The device is
// local, so the page keeps a set of pixels and no reference to it.
Page draw(const std::string& program)
{
    RecordingDevice device(400, 300, RecKind::kRaster);
    Page p;
    p.result = run_on_device(std::string(kCopyFont) + program, device, {&privately});
    p.ink = device_ink(device);
    return p;
}

// The outline and metrics files behind Times-Roman, from which the tests work out the expected
// shapes without the engine.
std::string times(const char* file) { return default_fonts_dir() + "/NimbusRoman-Regular." + file; }

// The procedure finds the glyph name on top of ten numbers, the first of which is the width. At 10
// points 2000 units are 20 points, so three glyphs move the point from 10 to 70. The name seen
// last is that of g.
TEST(DictionaryFonts, CDevProcChangesTheMetricsAndSeesTheGlyphName)
{
    // w0x becomes 2000 units; the glyph name is kept in /seen.
    Page p = draw("/T /Times-Roman copyfont dup /CDevProc\n"
                  "{ /seen exch def 10 array astore dup 0 2000 put aload pop } put definefont\n"
                  "10 scalefont setfont 10 10 moveto (Hag) show currentpoint seen");
    ASSERT_EQ(p.result.error_name, "") << p.result.output;
    EXPECT_EQ(p.result.stack_text(), "70.0000 10.0000 /g");
    EXPECT_GT(p.ink.size(), 20u);
}

TEST(DictionaryFonts, ACDevProcResultThatIsNoNumberIsATypecheck)
{
    // The first procedure drops the name and one number and pushes a name, so the count is right
    // but one result has the wrong type. The second leaves three numbers where ten are due.
    struct Case {
        const char* proc;
        const char* error;
    } cases[] = {{"{ pop pop /x }", "typecheck"}, {"{ clear 1 2 3 }", "stackunderflow"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.proc);
        Page p = draw(std::string("/T /Times-Roman copyfont dup /CDevProc ") + k.proc +
                      " put definefont 10 scalefont setfont 10 10 moveto (H) show");
        EXPECT_EQ(p.result.error_name, k.error) << p.result.output;
    }
}

TEST(DictionaryFonts, AStrokedFontDrawsTheOutlineNotTheFilledGlyph)
{
    // The same text and position serve both pages, so their pixels can be compared one by one. A
    // StrokeWidth of 20 units is 1.6 pixels at this size, thin enough to leave the stems open.
    const char* show = " 80 scalefont setfont 20 100 moveto (H) show";
    Page filled = draw(std::string("/Times-Roman findfont") + show);
    Page stroked = draw(std::string("/T /Times-Roman copyfont dup /PaintType 2 put dup /StrokeWidth 20 put\n"
                                    "definefont") + show);
    ASSERT_EQ(stroked.result.error_name, "") << stroked.result.output;
    int inside_only = 0, outside_only = 0;
    for (const auto& px : filled.ink)
        inside_only += !stroked.ink.count(px);
    for (const auto& px : stroked.ink)
        outside_only += !filled.ink.count(px);
    // The stems' middles stay empty; the line reaches past the edges.
    EXPECT_GT(inside_only, 50);
    EXPECT_GT(outside_only, 50);
}

TEST(DictionaryFonts, AGlyphWithoutAColumnIndexDrawsNothing)
{
    // Code 72 is H. Its unknown name has a negative index, which has to be harmless when shown: no
    // ink, no error and no advance, so the current point stays at 72 72.
    Page p = draw("/T /Times-Roman copyfont dup /Encoding StandardEncoding 256 array copy\n"
                  "dup 72 /nosuchglyph put put definefont 24 scalefont setfont\n"
                  "72 72 moveto (H) show currentpoint");
    ASSERT_EQ(p.result.error_name, "") << p.result.output;
    EXPECT_TRUE(p.ink.empty());
    EXPECT_EQ(p.result.stack_text(), "72.0000 72.0000");
}

// Large glyphs are filled outlines; huge ones keep their shape although
// the rasteriser refuses their transform.
TEST(DictionaryFonts, LargeAndHugeGlyphsStillHaveTheirShape)
{
    Page large = draw("/Times-Roman findfont 200 scalefont setfont 20 50 moveto (H) show");
    ASSERT_EQ(large.result.error_name, "") << large.result.output;
    // FreeType draws the same outline at the same size and origin as a reference. The match allows
    // stray pixels up to a fiftieth of its area, and the size check before it keeps a blank page
    // from passing.
    Pixels theirs = freetype_ink(times("pfb"), times("afm"), "H", 200, 20, 50);
    EXPECT_GT(large.ink.size(), 2000u);
    EXPECT_LE(far_pixels(large.ink, theirs), static_cast<int>(theirs.size() / 50));

    // The glyph is far larger than the page, so its path is measured instead of its ink. At 50000
    // points one unit is 50 points, hence the factor for the metrics, and the tolerance is two
    // units.
    Page huge = draw("/Times-Roman findfont 50000 scalefont setfont 0 0 moveto (H) false charpath pathbbox");
    ASSERT_EQ(huge.result.error_name, "") << huge.result.output;
    ASSERT_EQ(huge.result.stack.size(), 4u);
    AfmChar h = afm_char(times("afm"), 'H');
    // pathbbox leaves the lower left corner first, so entries 2 and 3 are the right and top edges.
    EXPECT_NEAR(std::stod(huge.result.stack[2]), h.urx * 50, 50 * 2.0);
    EXPECT_NEAR(std::stod(huge.result.stack[3]), h.ury * 50, 50 * 2.0);
}

TEST(FontDeviceOperators, SelectTheDiskDeviceAndTheQuernDeviceChangesNothing)
{
    struct Case {
        const char* program;
        // Whether the disk device is selected when the job ends. The fourth case shows that
        // setquernfontdevice does not undo an earlier setpipelinefontdevice.
        bool disk;
    } cases[] = {
        {"", false},
        {"setpipelinefontdevice", true},
        {"setpipelinefontdevice setpipelinefontdevice", true},
        {"setpipelinefontdevice setquernfontdevice", true},
        {"setquernfontdevice", false},
    };
    // Static so that the hook, a lambda without captures, can write to it. It is set in each run
    // before the check reads it.
    static bool disk;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.program);
        PsOptions options;
        options.whole_job = true;
        options.after = [] { disk = SPS_gstate.fontdevice == &pipeline_disk_font_device; };
        PsResult r = ps_run(k.program, options);
        EXPECT_EQ(r.error_name, "");
        EXPECT_EQ(disk, k.disk);
    }
}

// A collection in the middle of a page: a font whose dictionary only its
// typeface still holds keeps its CDevProc, and every font draws as before.
TEST(DictionaryFonts, FontsStayUsableAcrossACollection)
{
    // Takes a font out of FontDirectory. Together with the pop after definefont this leaves the
    // typeface as the one holder of the dictionary, which is the state the collection has to
    // survive.
    static const SableOperator forget = {
        .handler =
            [] {
                SableObject key = sable_pop();
                sable_dict_remove(sable_dict_get_cstr(&sable_systemdict, "FontDirectory"), &key);
            },
        .unwind = nullptr,
        .name = "forgetfont"};
    RecordingDevice page(400, 300, RecKind::kRaster);
    std::string program = std::string(kCopyFont) +
                          "/C /Helvetica copyfont dup /CDevProc { pop 10 array astore dup 0 2000 put aload pop }\n"
                          "put definefont pop /C forgetfont\n"
                          "20 200 moveto /Times-Roman findfont 24 scalefont setfont (Hag) show\n"
                          "/Courier findfont 24 scalefont setfont (Hag) show\n"
                          "2 vmreclaim\n"
                          "20 100 moveto /Times-Roman findfont 30 scalefont setfont (Hag) show\n"
                          "20 250 moveto /C devicefindfont 10 scalefont setfont (Hag) show currentpoint\n"
                          "20 150 moveto /Courier findfont 24 scalefont setfont (Hag) show\n";
    setenv("SABLEPATH", default_fonts_dir().c_str(), 1);
    // Only forgetfont is registered: the prologue's unprivately is defined but never run here, so
    // privately is not needed.
    PsResult r = run_on_device(program, page, {&forget});
    ASSERT_EQ(r.error_name, "") << r.output;
    // 20 plus three glyphs of 20 points each. The widths of 2000 units come from the CDevProc, so
    // the 80 shows that it still works after the collection.
    EXPECT_EQ(r.stack_text(), "80.0000 250.000");
    Pixels ink = device_ink(page), times_line;
    // Keeps the Times line with its baseline at 100; the lines at 150, 200 and 250 lie above the
    // cut at 130.
    for (const auto& px : ink)
        if (px.second < 130)
            times_line.insert(px);
    Pixels theirs = freetype_ink(times("pfb"), times("afm"), "Hag", 30, 20, 100);
    // The line was drawn after the collection, so a damaged font would show as pixels away from
    // the reference; a twenty-fifth of its area and two more are allowed.
    EXPECT_LE(far_pixels(times_line, theirs), static_cast<int>(theirs.size() / 25) + 2);
}

// Documents define fonts per page inside save and restore; the typeface
// outlives the restore, and later collections and fonts go on working.
TEST(DictionaryFonts, AFontDefinedInsideSaveAndRestoreLeavesTheCollectorSound)
{
    // The first restore takes back the dictionary of a font that has already drawn, and the second
    // that of one without Subrs, each with a collection after it. The Courier text is then shown
    // before and after the last collection.
    Page p = draw("save /T /Times-Roman copyfont\n"
                  "definefont 24 scalefont setfont 10 10 moveto (Hag) show restore\n"
                  "2 vmreclaim save /U /Helvetica copyfont /Subrs unprivately definefont pop restore 2 vmreclaim\n"
                  "/Courier findfont 24 scalefont setfont 10 100 moveto (Hag) show 2 vmreclaim\n"
                  "10 200 moveto (Hag) show currentpoint");
    EXPECT_EQ(p.result.error_name, "") << p.result.output;
    // Each Courier glyph is 600 units wide, 14.4 points at size 24, so three of them move the
    // point from 10 to 53.2.
    EXPECT_EQ(p.result.stack_text(), "53.2000 200.000");
}

}  // namespace
