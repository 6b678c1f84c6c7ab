// The show operators over a Type 3 font defined by the program.
#include "fontops_fixture.h"
#include "graphics_ops/showops.h"

namespace {

// Test operators: the cache-device flag of the graphics state, and the
// current font's CDevProc run on the metrics 1 to 10 (results pushed).
class ShowopsTest : public FontopsTest {
protected:
    void SetUp() override
    {
        FontopsTest::SetUp();
        extra = [] {
            start_font_modules();
            // Static, because add_op is given only the addresses of these records and the lambda's
            // locals end when it returns.
            static const SableOperator flags_op = {
                .handler = [] { sable_opush(sable_int(int(sable_gstate->flags & SABLE_GS_CACHEDEVICE))); },
                .unwind = nullptr,
                .name = "cacheflag"};
            static const SableOperator cdev_op = {
                .handler =
                    [] {
                        // Comes before SPS_gstate.font is read in the call below.
                        setup_current_font();
                        double m[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
                        // The procedure's results come back in m, which is then pushed with m[0]
                        // deepest. If the procedure fails, the loop must not run: the failing
                        // cases expect only what the procedure itself left.
                        font_cdevproc_run(SPS_gstate.font, m, "g");
                        for (double v : m)
                            sable_push_real(v);
                    },
                .unwind = nullptr,
                .name = "runcdevproc"};
            add_op(&flags_op);
            add_op(&cdev_op);
        };
    }
};

TEST_F(ShowopsTest, ShowRunsBuildCharForEachGlyphAndAdvances)
{
    // Glyphs of F are 5 wide. So ashow moves 2 * (5 + 1) = 12 across and 2 * 2 = 4 up, and
    // widthshow adds 3 for both b's, 15 + 6 = 21. The xshow family replaces the widths instead of
    // adding to them: xyshow with [1 2 3 4] ends at 1 + 3 = 4 and 2 + 4 = 6.
    check({
        {"F setfont 0 0 moveto (abc) show currentpoint codes", "15.0 0.0 [97 98 99]", 0},
        {"F setfont 0 0 moveto 1 2 (ab) ashow currentpoint", "12.0 4.0", 0},
        {"F setfont 0 0 moveto 3 1 98 (abb) widthshow currentpoint", "21.0 2.0", 0},
        {"F setfont 0 0 moveto 3 0 98 1 0 (ab) awidthshow currentpoint", "15.0 0.0", 0},
        {"F setfont 0 0 moveto (ab) [1 2] xshow currentpoint", "3.0 0.0", 0},
        {"F setfont 0 0 moveto (ab) [1 2] yshow currentpoint", "0.0 3.0", 0},
        {"F setfont 0 0 moveto (ab) [1 2 3 4] xyshow currentpoint", "4.0 6.0", 0},
        {"F setfont (abcd) stringwidth", "20.0 0.0", 0},
    }, kType3Font);
}

TEST_F(ShowopsTest, OperandsAreCheckedInOrder)
{
    // The first row has neither a string nor a current point and must report the missing operand,
    // so operands are checked before the current point. The last row has a good string and gets as
    // far as nocurrentpoint.
    check({
        {"F setfont show", "", SABLE_STACKUNDERFLOW},
        {"F setfont 0 0 moveto 1 show", "1", SABLE_TYPECHECK},
        {"F setfont 0 0 moveto 1 (a) ashow", "1 (a)", SABLE_STACKUNDERFLOW},
        {"F setfont 0 0 moveto 1 2 1.5 (a) widthshow", "1 2 1.5 (a)", SABLE_TYPECHECK},
        {"F setfont 0 0 moveto (a) 1 charpath", "(a) 1", SABLE_TYPECHECK},
        {"F setfont 0 0 moveto (ab) (xy) xshow", "(ab) (xy)", SABLE_TYPECHECK},
        {"F setfont 0 0 moveto [1] (a) kshow", "[1] (a)", SABLE_TYPECHECK},
        {"F setfont 0 0 moveto (a) noaccess show", "(a)", SABLE_INVALIDACCESS},
        {"F setfont (a) show", "(a)", SABLE_NOCURRENTPOINT},
    }, kType3Font);
}

TEST_F(ShowopsTest, PositionedShowsNeedANumberForEveryByte)
{
    // Three bytes need three numbers for xshow and six for xyshow, so five are refused. With six,
    // the x values 1, 3 and 5 add up to 9 and the y values 2, 4 and 6 to 12.
    check({
        {"F setfont 0 0 moveto (abc) [1 2] xshow", "(abc) [1 2]", SABLE_RANGECHECK},
        {"F setfont 0 0 moveto (abc) [1 2 3 4 5] xyshow", "(abc) [1 2 3 4 5]", SABLE_RANGECHECK},
        {"F setfont 0 0 moveto (abc) [1 2 3 4 5 6] xyshow currentpoint", "9.0 12.0", 0},
        {"F setfont 0 0 moveto (ab) [1 (x)] xshow", "(ab) [1 (x)]", SABLE_TYPECHECK},
    }, kType3Font);
}

TEST_F(ShowopsTest, LongStringsAndNumberListsAreShownWhole)
{
    // The strings are zero bytes, each shown as a glyph 5 wide: 2000 * 5 = 10000. In the second
    // row 1200 ones make 600 pairs. A show that stopped part way through would end at a smaller
    // current point.
    check({
        {"F setfont 0 0 moveto 2000 string show currentpoint", "10000.0 0.0", 0},
        {"F setfont 0 0 moveto 600 string [1200 {1} repeat] xyshow currentpoint",
         "600.0 600.0", 0},
    }, kType3Font);
}

TEST_F(ShowopsTest, KshowRunsItsProcedureBetweenGlyphs)
{
    // The procedure runs between neighbours with both codes pushed, and not after the last glyph:
    // abc gives 97 98 and then 98 99. The rmoveto adds 1 to the two widths, 5 + 1 + 5 = 11. When
    // exit fails, the string and procedure are already consumed, so the two codes are all that is
    // left.
    check({
        {"F setfont 0 0 moveto {} (abc) kshow currentpoint", "97 98 98 99 15.0 0.0", 0},
        {"F setfont 0 0 moveto {pop pop 1 0 rmoveto} (ab) kshow currentpoint", "11.0 0.0", 0},
        {"F setfont 0 0 moveto {exit} (ab) kshow", "97 98", SABLE_INVALIDEXIT},
    }, kType3Font);
}

TEST_F(ShowopsTest, CshowGivesEachCodeItsWidthAndTheGlyphFont)
{
    // Each call gets the code and the two width components. currentpoint stays at 0 0 for the
    // second glyph because cshow does not advance. The matrix entry 0.009765625 is 10 / 1024, and
    // the current font is F again afterwards.
    check({
        {"F setfont 0 0 moveto {currentpoint} (ab) cshow", "97 5.0 0.0 0.0 0.0 98 5.0 0.0 0.0 0.0", 0},
        {"F setfont 0 0 moveto {pop pop pop currentfont /FontMatrix get 0 get} (a) cshow "
         "currentfont F eq",
         "0.009765625 true", 0},
        {"F setfont 0 0 moveto {pop pop pop currentfont /FontType get} (a) cshow", "3", 0},
    }, kType3Font);
}

TEST_F(ShowopsTest, StringwidthNeedsNoCurrentPoint)
{
    // There is no moveto here, where show would fail with nocurrentpoint; the result is two widths
    // of 5.
    check({{"F setfont (ab) stringwidth", "10.0 0.0", 0}}, kType3Font);
}

TEST_F(ShowopsTest, CharpathAppendsGlyphOutlines)
{
    // The box is 10 wide because the second glyph's outline is placed after the first one's width
    // of 5.
    check({{"F setfont 0 0 moveto (ab) false charpath pathbbox", "0.0 0.0 10.0 10.0", 0}}, kType3Font);
}

TEST_F(ShowopsTest, AShowWithoutAUsableFontIsInvalidfont)
{
    // setfont checks only that it gets a dictionary, so an empty one is accepted there and refused
    // at the first show, with the string left on the stack.
    check({
        {"0 0 moveto (a) show", "(a)", SABLE_INVALIDFONT},
        {"5 dict setfont 0 0 moveto (a) show", "(a)", SABLE_INVALIDFONT},
        {"1 setfont", "1", SABLE_TYPECHECK},
    }, kType3Font);
}

TEST_F(ShowopsTest, AFontWithoutBuildCharFailsAtItsFirstGlyph)
{
    // definefont and setfont both accept N although it has no BuildChar; the missing key is
    // reported by show, with its string back.
    check({{"/N 8 dict begin /FontType 3 def /FontMatrix [1 0 0 1 0 0] def "
             "/FontBBox [0 0 1 1] def /Encoding [] def currentdict end definefont "
             "setfont 0 0 moveto (a) show",
             "(a)", SABLE_UNDEFINED}}, kType3Font);
}

TEST_F(ShowopsTest, AStopInBuildCharEndsTheShowAtItsStopped)
{
    // The stop passes through show to the enclosing stopped, which pushes true. This is not an
    // error, so the string is not put back.
    check({{"/S 8 dict begin /FontType 3 def /FontMatrix [1 0 0 1 0 0] def "
             "/FontBBox [0 0 1 1] def /Encoding [] def /BuildChar { pop pop stop } def "
             "currentdict end definefont setfont 0 0 moveto { (ab) show } stopped",
             "true", 0}}, kType3Font);
}

// A composite font of FMapType 2 (8/8 mapping): each pair of bytes picks a
// descendant and a code in it.
constexpr const char* kComposite = R"PS(
/G FontDirectory /T3 get 20 scalefont def
/C /C 8 dict begin
  /FontType 0 def
  /FontMatrix [1 0 0 1 0 0] def
  /FMapType 2 def
  /Encoding [0 1] def
  /FDepVector [FontDirectory /T3 get 10 scalefont G] def
  currentdict
end definefont def
)PS";

TEST_F(ShowopsTest, ACompositeFontPicksDescendantsByFMapType2)
{
    // Bytes 00 41 pick descendant 0, scaled by 10, and 01 41 pick descendant 1, scaled by 20. The
    // widths are 5 and 10, hence 15, and both glyphs see code 65. Inside cshow the current font is
    // the descendant, whose matrix entry is 10 / 1024, not the composite's 1.
    std::string program = std::string(kComposite) +
        "C setfont 0 0 moveto <00410141> show currentpoint codes "
        "0 0 moveto {pop pop pop currentfont /FontMatrix get 0 get} <0042> cshow";
    Outcome r = ps3(program);
    EXPECT_EQ(0, r.error) << sable_error_name(r.error) << r.output;
    EXPECT_EQ("15.0 0.0 [65 65] 0.009765625", r.stack);
}

TEST_F(ShowopsTest, KshowOverACompositeFontShowsNothingQuietly)
{
    // show would move 5 for this glyph. kshow takes both operands, raises no error and leaves the
    // current point where it was.
    Outcome r = ps3(std::string(kComposite) + "C setfont 0 0 moveto {} <0041> kshow currentpoint");
    EXPECT_EQ(0, r.error) << sable_error_name(r.error);
    EXPECT_EQ("0.0 0.0", r.stack);
}

}  // namespace

namespace {

TEST_F(ShowopsTest, SetcachedeviceMarksTheGlyphsGraphicsStateOnly)
{
    // BuildChar reads the flag before and after setcachedevice, giving 0 and 1. The final 0 is
    // read after show, when the glyph's own graphics state is gone.
    check({{"/K 8 dict begin /FontType 3 def /FontMatrix [1 0 0 1 0 0] def "
             "/FontBBox [0 0 1 1] def /Encoding [] def "
             "/BuildChar { pop pop cacheflag 1 0 0 0 1 1 setcachedevice cacheflag } def "
             "currentdict end definefont setfont 0 0 moveto (a) show cacheflag",
             "0 1 0", 0}}, kType3Font);
}

// A CDevProc font: the procedure's ten results replace the metrics.
std::string cdevproc_font(const std::string& proc)
{
    return "/V 8 dict begin /FontType 3 def /FontMatrix [1 0 0 1 0 0] def "
           "/FontBBox [0 0 1 1] def /Encoding [] def /BuildChar { pop pop } def /CDevProc " +
           proc + " def currentdict end definefont setfont ";
}

TEST_F(ShowopsTest, CDevProcReplacesTheTenMetrics)
{
    // The procedure gets the ten metrics with the glyph name on top. In the first case each round
    // doubles the top number and rolls it to the bottom, so ten rounds restore the order. The
    // second leaves three numbers where ten are needed, and the third puts a string in the tenth
    // place.
    check({
        {(cdevproc_font("{ pop 10 { 2 mul 10 1 roll } repeat }") + "runcdevproc").c_str(),
         "2.0 4.0 6.0 8.0 10.0 12.0 14.0 16.0 18.0 20.0", 0},
        {(cdevproc_font("{ 11 { pop } repeat 1 2 3 }") + "(below) runcdevproc").c_str(),
         "(below) 1 2 3", SABLE_STACKUNDERFLOW},
        {(cdevproc_font("{ pop pop (x) }") + "runcdevproc").c_str(),
         "1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0 9.0 (x)", SABLE_TYPECHECK},
    });
}

// The engine keeps only the typeface; the dictionary its BuildChar lives
// in must survive a collection when no PostScript object holds it.
TEST_F(ShowopsTest, AFontDictionaryHeldOnlyByItsTypefaceSurvivesACollection)
{
    // Undefining OrigFont and the FontDirectory entry drops the program's references to the
    // original K before vmreclaim forces a collection. The show then still has to run its
    // BuildChar to get the width of 3.
    check({{"/K 8 dict begin /FontType 3 def /FontMatrix [1 0 0 1 0 0] def "
             "/FontBBox [0 0 1 1] def /Encoding [] def "
             "/BuildChar { pop pop 3 0 setcharwidth } def "
             "currentdict end definefont 1 scalefont dup /OrigFont undef setfont "
             "FontDirectory /K undef 1 vmreclaim 0 0 moveto (a) show currentpoint",
             "3.0 0.0", 0}}, kType3Font);
}

}  // namespace

namespace {

// An engine code left from before the show is not this show's failure.
TEST_F(ShowopsTest, AFailedGlyphReportsItsOwnFailure)
{
    // This replaces the fixture's hook, so the font modules must be started here again. The error
    // is set last, to be still pending when the program's show runs.
    extra = [] {
        start_font_modules();
        SPS_seterror(SPS_ENOCURRENTPOINT);
    };
    std::string font = "/E 8 dict begin /FontType 3 def /FontMatrix [1 0 0 1 0 0] def "
                       "/FontBBox [0 0 1 1] def /Encoding [] def /BuildChar { pop pop exit } def "
                       "currentdict end definefont setfont 0 0 moveto ";
    // An exit in BuildChar ends show without an error, its string consumed, while ashow reports
    // undefinedresult. The pending nocurrentpoint must appear in neither.
    check({{(font + "(a) show 1").c_str(), "1", 0}});
    EXPECT_EQ(SABLE_UNDEFINEDRESULT, ps(font + "1 1 (a) ashow").error);
}

}  // namespace

namespace {

// restore takes back a font defined after the save; the engine keeps its
// typeface to the end of the job, and collections after that are safe.
TEST_F(ShowopsTest, AFontDefinedInsideASaveOutlivesItsRestoreSafely)
{
    // The dictionaries made between the two collections can take over storage freed by the first,
    // so a stale reference to K would have something wrong to find. F must still show two glyphs
    // of 5.
    check({{"save /K 8 dict begin /FontType 3 def /FontMatrix [1 0 0 1 0 0] def "
             "/FontBBox [0 0 1 1] def /Encoding [] def /BuildChar { pop pop 3 0 setcharwidth } def "
             "currentdict end definefont setfont 0 0 moveto (a) show restore "
             "1 vmreclaim 100 { 10 dict pop } repeat 1 vmreclaim "
             "F setfont 0 0 moveto (ab) show currentpoint",
             "10.0 0.0", 0}}, kType3Font);
}

}  // namespace
