// definefont by FontType, scalefont and makefont, the current font and the
// font-device operators.
#include <string>
#include <vector>

#include "engine/cache.h"
#include "fontops_fixture.h"
#include "interp/memory.h"

namespace {

using PsfontTest = FontopsTest;

TEST_F(PsfontTest, DefinefontChecksTheFontType)
{
    // The FontType must be an integer of a kind that definefont accepts: 1.0 is refused for being
    // a real, and a dictionary without the entry gives the same invalidfont.
    check({
        {"/X 2 dict dup /FontType 2 put definefont", "/X -dict-", SABLE_INVALIDFONT},
        {"/X 2 dict dup /FontType 1.0 put definefont", "/X -dict-", SABLE_INVALIDFONT},
        {"/X 2 dict definefont", "/X -dict-", SABLE_INVALIDFONT},
        {"/X 1 definefont", "/X 1", SABLE_TYPECHECK},
        {"2 dict definefont", "-dict-", SABLE_STACKUNDERFLOW},
    });
}

// A Type 3 font with the entries given after the FontType.
std::string type3(const std::string& entries)
{
    // The entries run inside the open dictionary after the defaults, so a test can override one or
    // remove it, as with /Encoding undef. /Y waits on the operand stack as the key.
    return "/Y 10 dict begin /FontType 3 def /Encoding [] def /BuildChar {pop pop} def " + entries +
           " currentdict end definefont ";
}

TEST_F(PsfontTest, Type3FontsNeedAMatrixABoxAndAnEncoding)
{
    // The errors differ by entry: a missing FontBBox is undefined and a short one a rangecheck,
    // while a missing FontMatrix or Encoding, or a WMode of 2, is invalidfont. The good font gains
    // a FID and is entered in FontDirectory.
    check({
        {(type3("/FontMatrix [1 0 0 1 0 0] def /FontBBox [0 0 1 1] def") +
          "dup /FID known exch /FontType get FontDirectory /Y known")
             .c_str(),
         "true 3 true", 0},
        {type3("/FontMatrix [1 0 0 1 0 0] def").c_str(), "/Y -dict-", SABLE_UNDEFINED},
        {type3("/FontMatrix [1 0 0 1 0 0] def /FontBBox [0 0 1] def").c_str(), "/Y -dict-",
         SABLE_RANGECHECK},
        {type3("/FontBBox [0 0 1 1] def").c_str(), "/Y -dict-", SABLE_INVALIDFONT},
        {type3("/FontMatrix [1 0 0 1 0 0] def /FontBBox [0 0 1 1] def /WMode 2 def").c_str(),
         "/Y -dict-", SABLE_INVALIDFONT},
        {type3("/FontMatrix [1 0 0 1 0 0] def /FontBBox [0 0 1 1] def currentdict /Encoding undef").c_str(),
         "/Y -dict-", SABLE_INVALIDFONT},
    });
}

TEST_F(PsfontTest, ScalefontRecordsTheOriginalFontAndTheLatestScale)
{
    // Scaling /F again by 2 records 2, not the product 20, and OrigFont still names /T3 rather
    // than /F. The FontMatrix does accumulate: 10/1024 = 0.009765625, doubled in y by makefont to
    // 0.01953125. M eq is true only for the same array, so ScaleMatrix holds the operand itself,
    // not a copy.
    check({
        {"F /FontMatrix get F /ScaleMatrix get F /OrigFont get FontDirectory /T3 get eq",
         "[0.009765625 0.0 0.0 0.009765625 0.0 0.0] [10.0 0.0 0.0 10.0 0.0 0.0] true", 0},
        {"F 2 scalefont dup /ScaleMatrix get exch /OrigFont get FontDirectory /T3 get eq",
         "[2.0 0.0 0.0 2.0 0.0 0.0] true", 0},
        {"/M [1 0 0 2 0 0] def F M makefont dup /ScaleMatrix get M eq exch /FontMatrix get",
         "true [0.009765625 0.0 0.0 0.01953125 0.0 0.0]", 0},
        {"F (x) scalefont", "-dict- (x)", SABLE_TYPECHECK},
        {"F [1 2] makefont", "-dict- [1 2]", SABLE_RANGECHECK},
        {"1 2 scalefont", "1 2", SABLE_TYPECHECK},
    }, kType3Font);
}

TEST_F(PsfontTest, SetfontSetsTheCurrentAndTheRootFont)
{
    // Until a font is set, currentfont gives null. The last case expects an empty stack, so each
    // of its operators has to consume its operands and push nothing.
    check({
        {"F setfont currentfont F eq rootfont F eq", "true true", 0},
        {"currentfont", "null", 0},
        {"setfont", "", SABLE_STACKUNDERFLOW},
        {"F setfont dumpfont setnullfontdevice (/fonts) setfontpath /x undefinefont", "", 0},
    }, kType3Font);
}

// A composite font over /T3 with the entries given.
std::string composite(const std::string& entries)
{
    // FDepVector holds /T3 twice, which makes 0 and 1 the valid Encoding values. Entries given by
    // the test come last and replace these defaults.
    return "/C 10 dict begin /FontType 0 def /FontMatrix [1 0 0 1 0 0] def "
           "/FDepVector [FontDirectory /T3 get dup] def /Encoding [0 1] def /FMapType 2 def " +
           entries + " currentdict end definefont ";
}

TEST_F(PsfontTest, CompositeFontsAreChecked)
{
    // Encoding [0 2] points past the two descendant fonts and is invalidfont, whereas 1.0 is a
    // typecheck because an index must be an integer.
    check({
        {(composite("") + "/FID known").c_str(), "true", 0},
        {(composite("/FontName (Comp) def") + "pop FontDirectory /C known").c_str(), "true", 0},
        {composite("/FMapType 9 def").c_str(), "/C -dict-", SABLE_INVALIDFONT},
        {composite("/FMapType 7 def").c_str(), "/C -dict-", SABLE_INVALIDFONT},
        {composite("/FMapType 2.0 def").c_str(), "/C -dict-", SABLE_INVALIDFONT},
        {composite("/Encoding [0 2] def").c_str(), "/C -dict-", SABLE_INVALIDFONT},
        {composite("/Encoding [0 1.0] def").c_str(), "/C -dict-", SABLE_TYPECHECK},
        {composite("/FDepVector [1] def").c_str(), "/C -dict-", SABLE_INVALIDFONT},
        {composite("/FMapType 6 def /SubsVector <02> def").c_str(), "/C -dict-",
         SABLE_INVALIDFONT},
        {composite("/WMode 3 def").c_str(), "/C -dict-", SABLE_INVALIDFONT},
    }, kType3Font);
}

// The `after` lambda captures nothing, so it hands its result to the test through this global.
std::vector<int32_t> subsvector;

TEST_F(PsfontTest, SubsVectorBecomesARangeTable)
{
    // This replaces the fixture's own hook, so it must call stop() itself, and only after copying
    // the table, which belongs to the running engine.
    after = [] {
        const int32_t* t = SPS_typefaces()->subsvector;
        subsvector.assign(t, t + 4);
        stop();
    };
    Outcome r = ps3(composite("/FMapType 6 def /SubsVector <0100800080> def"));
    EXPECT_EQ(0, r.error) << sable_error_name(r.error);
    // The first byte, 01, is kept as it is. The lengths 0080 and 0080 become running ends, 128 and
    // 128+128 = 256, and the largest 32-bit integer closes the table.
    EXPECT_EQ((std::vector<int32_t>{1, 128, 256, 0x7fffffff}), subsvector);
}

TEST_F(PsfontTest, OnlyADeviceFontCanBeRedefined)
{
    // The dictionary has the matrix, box and Encoding a device font needs, but its InternalFID is
    // the FID of /T3, a Type 3 font, so there is no device typeface behind it to redefine.
    check({{"/X 10 dict dup /FontType -1 put dup /Private 1 dict dup /InternalFID "
             "FontDirectory /T3 get /FID get put put dup /FontMatrix [1 0 0 1 0 0] put "
             "dup /FontBBox [0 0 1 1] put dup /Encoding 256 array put definefont",
             "/X -dict-", SABLE_INVALIDFONT}}, kType3Font);
}

TEST_F(PsfontTest, ACompositeFontThatReachesItselfEnds)
{
    // 2 index put stores the font in slot 0 of its own FDepVector. Defining it again must end with
    // invalidfont instead of descending into itself without end.
    Outcome r = ps3(composite("") +
                    "/C2 exch definefont dup /FDepVector get 0 2 index put "
                    "dup /FMapType 2 put /C3 exch definefont");
    EXPECT_EQ(SABLE_INVALIDFONT, r.error) << sable_error_name(r.error);
}

// ---- Device fonts: a typeface defined in the engine as a font device
// would, whose build procedure records the glyph names it is asked for.

std::vector<std::string> built;

int device_build(SPStypeface* t, int code)
{
    // The code goes through the typeface's codemap to a glyph index and from there to a name, so
    // the recorded names show the mapping in force, including a new Encoding.
    built.push_back(t->glyphnames[t->codemap[code & 0xff]].name);
    // Draws nothing and reports an advance of 1024, one em under the 1/1024 font matrix, so each
    // glyph moves 10 units at size 10.
    return SPSsetcachedevice(1024, 0, 0, 0, 1024, 1024);
}
int device_prepare(SPStypeface*, const SPSmatrix*) { return 0; }
int device_release(SPStypeface*) { return 0; }
const SPSfontprocs device_procs = {
    .defined = nullptr, .prepare = device_prepare, .build = device_build,
    .outline = device_build, .release = device_release};

class DeviceFontTest : public FontopsTest {
protected:
    void SetUp() override
    {
        FontopsTest::SetUp();
        built.clear();
        // Replaces the hook that the base SetUp installed, so this one has to start the font
        // modules itself before any typeface can be defined.
        extra = [] {
            start_font_modules();
            SPSfontdesc d{};
            d.fonttype = SPS_FONTTYPE_DEVICE;
            d.fontmatrix = {0.0009765625, 0, 0, 0.0009765625, 0, 0};
            d.fontname = "Dev";
            d.codemap = SPS_code_standard;
            d.fontbbox[2] = d.fontbbox[3] = 1000;
            d.uniqueid = 5;
            d.glyphnames = SPS_glyphs_standard;
            d.fmaptype = 1;
            d.procs = &device_procs;
            ASSERT_NE(nullptr, SPSdefinefont("Dev", &d));
            // The descriptor is used a second time with a new name and metrics. /Dev must be
            // defined before metrics is set, or it would get a CDevProc as well.
            d.fontname = "DevV";
            d.metrics = [](double*) { return 0; };
            ASSERT_NE(nullptr, SPSdefinefont("DevV", &d));
            // A font device that finds nothing else.
            static const SPSfontdeviceprocs none_procs = {
                .locate = [](const char*) { return 0; },
                .findfont = [](const char*) -> SPSfontinstance* { return nullptr; }};
            // Static, since the engine keeps using the device after this lambda returns. It finds
            // no font, so a name that is not already defined ends in invalidfont, whatever fonts
            // the machine has.
            static SPSfontdevice none = {0, &none_procs};
            SPS_setfontdevice(&none);
        };
    }
};

// Copies /Dev into R without its FID and gives it the Encoding E.
constexpr const char* kReencode = R"PS(
/D /Dev devicefindfont def
/R D length 1 add dict def
D { 1 index /FID ne { R 3 1 roll put } { pop pop } ifelse } forall
/E 256 array def 0 1 255 { E exch /A put } for E 66 /C put
)PS";

TEST_F(DeviceFontTest, DevicefindfontPresentsTheTypefaceAsADictionary)
{
    // The typeface appears with FontType -1, and a second lookup gives the very same dictionary,
    // now entered in FontDirectory.
    check({
        {"/Dev devicefindfont dup /FontType get exch dup /UniqueID get exch "
         "dup /FontName get exch dup /FontMatrix get exch dup /Encoding get 65 get "
         "exch /CharStrings get /A known",
         "-1 5 /Dev [0.0009765625 0.0 0.0 0.0009765625 0.0 0.0] /A true", 0},
        {"/Dev devicefindfont /Dev devicefindfont eq FontDirectory /Dev known", "true true", 0},
        {"/Nothing devicefindfont", "/Nothing", SABLE_INVALIDFONT},
        {"(Dev) devicefindfont", "(Dev)", SABLE_TYPECHECK},
        {"(../Dev) cvn devicefindfont", "/../Dev", SABLE_INVALIDFONT},
    });
}

// A device font with metrics gets the CDevProc of vertical writing: the
// advance (0, -1000) and the origin offset (w1x/2, 1000).
TEST_F(DeviceFontTest, ADeviceFontWithMetricsGetsTheVerticalCDevProc)
{
    // 12 -1 roll lifts the procedure over its eleven operands, the numbers 1 to 10 and the name.
    // It keeps the first six, drops the rest, and computes 7/2 = 3.5 from w1x.
    check({
        {"/DevV devicefindfont /CDevProc get dup length exch 1 2 3 4 5 6 7 8 9 10 /n "
         "12 -1 roll exec",
         "11 1 2 3 4 5 6 0.0 -1000.0 3.5 1000.0", 0},
        {"/Dev devicefindfont /CDevProc known", "false", 0},
    });
}

TEST_F(DeviceFontTest, ReencodingKeepsTheGlyphsAndChangesTheMapping)
{
    // Code 66 is mapped to /C, so (AB) builds A and C, and two advances of 10 end at 20 0.
    // Defining the resulting font again must be accepted and keep the new Encoding.
    Outcome r = ps(std::string(kReencode) +
                   "R /Encoding E put /Dev2 R definefont 10 scalefont setfont "
                   "0 0 moveto (AB) show currentpoint "
                   "/Dev2 FontDirectory /Dev2 get definefont /Encoding get 66 get");
    EXPECT_EQ(0, r.error) << sable_error_name(r.error) << r.output;
    EXPECT_EQ("20.0 0.0 /C", r.stack);
    EXPECT_EQ((std::vector<std::string>{"A", "C"}), built);
}

TEST_F(DeviceFontTest, AReencodingNeedsAFullEncoding)
{
    // An Encoding of 255 elements is one short. In the second case an empty Private replaces the
    // copied one, which removes the link to the device typeface.
    check({
        {(std::string(kReencode) + "R /Encoding 255 array put /Dev2 R definefont").c_str(),
         "/Dev2 -dict-", SABLE_INVALIDFONT},
        {(std::string(kReencode) + "R /Private 1 dict put R /Encoding E put /Dev2 R definefont")
             .c_str(),
         "/Dev2 -dict-", SABLE_INVALIDFONT},
    });
}

std::string glyph65;

// An Encoding of numbers maps no glyph by name: every glyph is .notdef, and
// the typeface still presents a full Encoding.
TEST_F(DeviceFontTest, AReencodingByNumbersNamesEveryGlyphNotdef)
{
    // The dictionary is rebuilt from the engine's typeface, not taken from the program, and turned
    // into text before stop() ends the engine.
    after = [] {
        SableObject key = sable_name_cstr("Dev3"), font;
        device_font_to_dict(&key, SPS_typefaces(), &SPS_identity_matrix, &font);
        const SableObject& e = sable_dict_get_cstr(&font, "Encoding")->value.a[65];
        glyph65 = show_object(e);
        stop();
    };
    Outcome r = ps(std::string(kReencode) +
                   "/N 256 array def 0 1 255 { N exch dup put } for "
                   "R /Encoding N put /Dev3 R definefont setfont 0 0 moveto "
                   "{pop pop pop currentfont /Encoding get 65 get} (A) cshow");
    EXPECT_EQ(0, r.error) << sable_error_name(r.error) << r.output;
    // The font dictionary keeps the number 65 that the program stored, while the typeface's own
    // Encoding says /.notdef for the same code.
    EXPECT_EQ("65", r.stack);
    EXPECT_EQ("/.notdef", glyph65);
    EXPECT_EQ((std::vector<std::string>{".notdef"}), built);
}

}  // namespace

namespace {

// Fails the n-th interpreter allocation after the modules have started.
struct FailingAllocations {
    // Only the call that brings this to exactly 0 fails; later ones go negative and succeed. A
    // value still above 0 after a job means that the chosen allocation was never reached.
    static inline long countdown = 0;
    static void* allocate(unsigned size) { return --countdown == 0 ? nullptr : sable_xalloc(size); }
    static void* reallocate(void* p, unsigned size)
    {
        return --countdown == 0 ? nullptr : sable_xrealloc(p, size);
    }
    static void install() { sable_install_allocators(allocate, nullptr, reallocate, sable_xfree); }
    static void remove() { sable_install_guarded_allocator(); }
};

// Global because the hooks below capture nothing; the test's loop sets it and `extra` copies it
// into the countdown for each job.
long fail_step = 0;

TEST_F(PsfontTest, EveryFailedAllocationOfAFontDefinitionIsVMerror)
{
    extra = [] {
        start_font_modules();
        // Set after the modules have started and just before the allocators are swapped, so that
        // step 1 is the first allocation of the program itself.
        FailingAllocations::countdown = fail_step;
        FailingAllocations::install();
    };
    after = [] {
        // The normal allocator returns before the engine stops, so shutting down cannot hit the
        // planned failure.
        FailingAllocations::remove();
        stop();
    };
    // FMapType 2 reads pairs of bytes, a font and a code: <00410142> is code 65 in descendant 0
    // and code 66 in descendant 1. The show extends the walk from the definitions to the building
    // of glyphs.
    const std::string program = std::string(kType3Font) +
                                "/C 10 dict begin /FontType 0 def /FontMatrix [1 0 0 1 0 0] def "
                                "/FDepVector [F F] def /Encoding [0 1] def /FMapType 2 def "
                                "currentdict end definefont setfont 0 0 moveto <00410142> show";
    bool completed = false;
    // Each round fails one allocation later. The loop ends with the first job that finishes with
    // its countdown unspent, which means that every earlier allocation has had its turn; 400 only
    // bounds the search.
    for (fail_step = 1; fail_step < 400 && !completed; fail_step++) {
        SCOPED_TRACE(fail_step);
        Outcome r = ps(program);
        completed = r.error == 0 && !r.job_ended && FailingAllocations::countdown > 0;
        // undefinedfilename: the harness could not open the program itself.
        if (r.error && r.error != SABLE_UNDEFINEDFILENAME) {
            EXPECT_EQ(SABLE_VMERROR, r.error) << sable_error_name(r.error) << " " << r.output;
        }
    }
    EXPECT_TRUE(completed);
    // Guards against a hook that is not in use: then the very first job would complete and the
    // loop would prove nothing.
    EXPECT_GT(fail_step, 20);
}

}  // namespace
