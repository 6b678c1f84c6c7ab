// The path construction, query and painting operators.
#include <algorithm>
#include <cmath>

#include "engine/span.h"
#include "gops_fixture.h"
#include "interp/scanner.h"

namespace {

// Adds the operator estackdepth to each job. It pushes the number of entries on the execution
// stack, which lets the pathforall tests see what a walk puts there and whether it is taken off
// again.
class PathopsTest : public GopsProgramTest {
protected:
    void SetUp() override
    {
        // The base SetUp installs the start and stop hooks; start() then calls `extra` once the
        // graphics modules are registered.
        GopsProgramTest::SetUp();
        extra = [] {
            // Static, because add_op is handed its address and the operator is used long after
            // this lambda has returned.
            static const SableOperator depth_op = {
                .handler = [] { sable_opush(sable_int(sable_estack.count)); },
                .unwind = nullptr,
                .name = "estackdepth"};
            add_op(&depth_op);
        };
    }
};

// The trailing space lets a test append an operator name directly, as in sq + "fill".
constexpr const char* kSquare = "0 0 moveto 10 0 lineto 10 10 lineto 0 10 lineto closepath ";

// The smallest box holding every span the device was given: x0 y0 x1 y1.
std::array<int, 4> span_box(const RecordingDevice& dev)
{
    // The box starts inside out, so the first span replaces all four values. With no spans it is
    // returned that way, and a lower bound on x0 or an upper bound on x1 then holds for nothing
    // painted.
    std::array<int, 4> b = {1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    for (const SPSspan& s : dev.all_spans()) {
        b[0] = std::min(b[0], s.x0);
        // A span lies on one row, so its y serves as both top and bottom; b[3] is the last painted
        // row itself, not one past it.
        b[1] = std::min(b[1], s.y);
        b[2] = std::max(b[2], s.x1);
        b[3] = std::max(b[3], s.y);
    }
    return b;
}

TEST_F(PathopsTest, ConstructionAndTheCurrentPoint)
{
    // The current point is reported in user space, so 2 2 scale does not show in it. All three
    // pairs of rcurveto are relative to the starting point: from 3 3 it ends at 4 4, not at 6 6.
    // arcto pushes the two tangent points, for the corner 10 0 and radius 5 these are 5 0 and 10
    // 5, while arct builds the same path and pushes nothing. The arc ends are rounded because sine
    // and cosine need not come out exact.
    check({
        {"1 2 moveto currentpoint", "1.0 2.0", 0},
        {"1 2 moveto 3 4 rmoveto 1 1 rlineto currentpoint", "5.0 7.0", 0},
        {"2 2 scale 1 2 moveto currentpoint", "1.0 2.0", 0},
        {"0 0 moveto 1 1 2 2 3 3 curveto 1 1 1 1 1 1 rcurveto currentpoint", "4.0 4.0", 0},
        {"1 1 moveto 5 5 lineto closepath currentpoint", "1.0 1.0", 0},
        {"1 1 moveto newpath currentpoint", "", SABLE_NOCURRENTPOINT},
        {"0 0 10 0 90 arc currentpoint round exch round exch", "0.0 10.0", 0},
        {"0 0 10 90 0 arcn currentpoint round exch round exch", "10.0 0.0", 0},
        {"0 0 moveto 10 0 10 10 5 arcto", "5.0 0.0 10.0 5.0", 0},
        {"0 0 moveto 10 0 10 10 5 arct currentpoint", "10.0 5.0", 0},
        {"0 0 moveto 10 5 lineto -2 8 lineto pathbbox", "-2.0 0.0 10.0 8.0", 0},
    });
}

TEST_F(PathopsTest, OperandsAreCheckedBeforeTheEngineIsCalled)
{
    // The count comes before the types: (a) moveto has a wrong type too, but is reported as
    // stackunderflow. The operands are on the stack again after each error.
    check({
        {"1 moveto", "1", SABLE_STACKUNDERFLOW},
        {"(a) moveto", "(a)", SABLE_STACKUNDERFLOW},
        {"(a) 1 moveto", "(a) 1", SABLE_TYPECHECK},
        {"1 (a) moveto", "1 (a)", SABLE_TYPECHECK},
        {"1 2 3 4 curveto", "1 2 3 4", SABLE_STACKUNDERFLOW},
        {"1 2 3 4 5 /x arc", "1 2 3 4 5 /x", SABLE_TYPECHECK},
        {"0 0 moveto 1 2 3 (x) 5 arcto", "1 2 3 (x) 5", SABLE_TYPECHECK},
    });
}

TEST_F(PathopsTest, EngineFailuresBecomeErrorsByTheirRule)
{
    // Engine code 1 becomes nocurrentpoint and other failures undefinedresult, except in the
    // operators of the last group, which drop the code. The paths in the singular cases are built
    // before 0 0 scale, so it is the conversion under that CTM that fails. 1e38 dup mul overflows,
    // which hands arc and arcn an angle that is not finite; they must still return without an
    // error.
    check({
        // No current point: code 1.
        {"currentpoint", "", SABLE_NOCURRENTPOINT},
        {"pathbbox", "", SABLE_NOCURRENTPOINT},
        {"1 1 2 2 1 arcto", "1 1 2 2 1", SABLE_NOCURRENTPOINT},
        {"1 1 2 2 1 arct", "1 1 2 2 1", SABLE_NOCURRENTPOINT},
        {"1 1 lineto", "1 1", SABLE_NOCURRENTPOINT},
        {"1 1 rlineto", "1 1", SABLE_NOCURRENTPOINT},
        {"1 1 rmoveto", "1 1", SABLE_NOCURRENTPOINT},
        {"1 2 3 4 5 6 curveto", "1 2 3 4 5 6", SABLE_NOCURRENTPOINT},
        {"1 2 3 4 5 6 rcurveto", "1 2 3 4 5 6", SABLE_NOCURRENTPOINT},
        // A singular CTM: any other code.
        {"1 1 moveto 0 0 scale currentpoint", "", SABLE_UNDEFINEDRESULT},
        {"1 1 moveto 2 2 lineto 0 0 scale pathbbox", "", SABLE_UNDEFINEDRESULT},
        {"0 0 moveto 1 0 lineto 0 1 lineto 0 0 scale clip", "", SABLE_UNDEFINEDRESULT},
        // Never reported.
        {"0 0 scale 1 1 moveto 0 0 1 0 90 arc 0 0 1 90 0 arcn strokepath", "", 0},
        {"0 0 1 0 1e38 dup mul arc 0 0 1 1e38 dup mul 0 arcn", "", 0},
    });
}

TEST_F(PathopsTest, DeviceFailuresInPaintingAreUndefinedresult)
{
    RecordingDevice dev;
    // start() reads this pointer at the beginning of each job, so it has to be set before check(),
    // and the device has to outlive the jobs. TearDown clears it for the next test.
    recorder = &dev;
    dev.result[kFill] = -1;
    dev.result[kEoFill] = -1;
    dev.result[kClip] = -1;
    dev.result[kStroke] = -1;
    std::string sq = kSquare;
    // The strings behind c_str() are temporaries that live until the whole check() call ends, so
    // the list must stay inside the call. The rect operators put their operands back when the
    // device fails; the others had none to restore.
    check({
        {(sq + "fill").c_str(), "", SABLE_UNDEFINEDRESULT},
        {(sq + "eofill").c_str(), "", SABLE_UNDEFINEDRESULT},
        {(sq + "clip").c_str(), "", SABLE_UNDEFINEDRESULT},
        {(sq + "stroke").c_str(), "", SABLE_UNDEFINEDRESULT},
        {"0 0 5 5 rectfill", "0 0 5 5", SABLE_UNDEFINEDRESULT},
        {"0 0 5 5 rectstroke", "0 0 5 5", SABLE_UNDEFINEDRESULT},
        {"[0 0 5 5] rectclip", "[0 0 5 5]", SABLE_UNDEFINEDRESULT},
    });
}

TEST_F(PathopsTest, PathforallRunsOneProcedurePerSegmentInOrder)
{
    // Coordinates come back in user space, two for a move or line and six for a curve. The depth
    // case reads 2, 7, 2: five more entries while a procedure runs, and none left after exit. exit
    // ends only the walk, so (after) is still pushed. In the last case the first walk sees only
    // the line to 1 1, while the second also finds the lines to 5 5 and 6 6 that the procedures
    // appended.
    check({
        {"0 0 moveto 10 0 lineto 10 10 20 20 30 30 curveto closepath "
         "{(m)} {(l)} {(c)} {(z)} pathforall",
         "0.0 0.0 (m) 10.0 0.0 (l) 10.0 10.0 20.0 20.0 30.0 30.0 (c) (z)", 0},
        {"2 2 scale 1 2 moveto {(m)} {} {} {} pathforall", "1.0 2.0 (m)", 0},
        {"{(m)} {(l)} {(c)} {(z)} pathforall (done)", "(done)", 0},
        {"0 0 moveto 1 0 lineto 2 0 lineto 3 0 lineto {pop pop (m)} {pop pop (l) exit} {} {} "
         "pathforall (after)",
         "(m) (l) (after)", 0},
        // The procedures wait on the execution stack while the walk runs.
        {"estackdepth 0 0 moveto 1 0 lineto {pop pop estackdepth} {pop pop exit} {} {} "
         "pathforall estackdepth",
         "2 7 2", 0},
        // stop takes the waiting procedures off with the rest it unwinds.
        {"estackdepth { 0 0 moveto 1 1 lineto {pop pop stop} {(l)} {} {} pathforall } stopped "
         "estackdepth",
         "2 true 2", 0},
        {"0 0 moveto {} {} {} [] pathforall", "{} {} {} []", SABLE_TYPECHECK},
        {"0 0 moveto [] {} {} {} pathforall", "[] {} {} {}", SABLE_TYPECHECK},
        {"0 0 moveto {} {} {} /x cvx pathforall", "{} {} {} x", SABLE_TYPECHECK},
        {"{} {} {} pathforall", "{} {} {}", SABLE_STACKUNDERFLOW},
        // The procedures may change the path they walk: the walk goes on
        // over the path as it was, and the changes stay.
        {"0 0 moveto 1 1 lineto {pop pop newpath (m)} {(l)} {} {} pathforall", "(m) 1.0 1.0 (l)",
         0},
        {"0 0 moveto 1 1 lineto {pop pop 5 5 lineto (m)} {pop pop 6 6 lineto (l)} {} {} "
         "pathforall {pop pop} {} {} {} pathforall",
         "(m) (l) 1.0 1.0 5.0 5.0 6.0 6.0", 0},
    });
}

TEST_F(PathopsTest, ErrorsInsidePathforallEndTheWalk)
{
    // Adding 1 to a string fails inside the move procedure. Only the error code is compared here,
    // not the stack it leaves.
    Outcome r = ps("0 0 moveto 1 1 lineto {pop pop (x) 1 add} {} {} {} pathforall");
    EXPECT_EQ(SABLE_TYPECHECK, r.error);
}

TEST_F(PathopsTest, SplineSegmentsAreBezierControlPoints)
{
    // The operands are the points, the segment index and a tension; the result is three points,
    // ready for curveto. For segment 0 at tension 0 the tangent at 1 1 is half of P2 - P0, which
    // is 1 0, and a third of it taken back from 1 1 gives 0.667 1. At tension 1 the tangents
    // vanish, so the control points fall on the ends 1 1 and 2 0. Three points have segments 0 and
    // 1, which makes index 2 a rangecheck, and the index must be an integer.
    check({
        {"[0 0 1 1 2 0] 0 0 splinesegment",
         "0.333333343 0.333333343 0.666666687 1.0 1.0 1.0", 0},
        {"[0 0 1 1 2 0] 1 1 splinesegment", "1.0 1.0 2.0 0.0 2.0 0.0", 0},
        // An odd last element is left out: P3 is the reflection of P1.
        {"[0 0 1 1 2 0 7] 1 0 splinesegment",
         "1.33333337 1.0 1.66666663 0.333333343 2.0 0.0", 0},
        {"[0 0 0 0 0 0] 0 0 splinesegment", "0.0 0.0 0.0 0.0 0.0 0.0", 0},
        {"[0 0 1 1 2 0] 2 0 splinesegment", "[0 0 1 1 2 0] 2 0", SABLE_RANGECHECK},
        {"[0 0 1 1 2 0] -1 0 splinesegment", "[0 0 1 1 2 0] -1 0", SABLE_RANGECHECK},
        {"[0 0 1 1 2 0] 1.0 0 splinesegment", "[0 0 1 1 2 0] 1.0 0", SABLE_TYPECHECK},
        {"[0 0] 0 0 splinesegment", "[0 0] 0 0", SABLE_RANGECHECK},
        {"[0 0 (a) 1] 0 0 splinesegment", "[0 0 (a) 1] 0 0", SABLE_TYPECHECK},
        {"[0 0 1 1 (a) 0] 0 0 splinesegment", "[0 0 1 1 (a) 0] 0 0", SABLE_TYPECHECK},
        {"(abcd) 0 0 splinesegment", "(abcd) 0 0", SABLE_TYPECHECK},
        {"0 0 splinesegment", "0 0", SABLE_STACKUNDERFLOW},
    });
}

TEST_F(PathopsTest, FillInsideAClipPaintsOnlyTheClip)
{
    // The raster kind is used because the test needs spans: they show which pixels were painted,
    // whereas a whole path would not show the effect of the clip.
    RecordingDevice dev(100, 100, RecKind::kRaster);
    recorder = &dev;
    check({{"10 10 moveto 20 10 lineto 20 20 lineto 10 20 lineto closepath clip newpath "
            "0 0 moveto 50 0 lineto 50 50 lineto 0 50 lineto closepath fill",
            "", 0}});
    // Needed before the bounds below, since the inside-out box that span_box returns for no spans
    // would satisfy the first and third of them.
    ASSERT_FALSE(dev.all_spans().empty());
    std::array<int, 4> box = span_box(dev);
    EXPECT_GE(box[0], 10);
    EXPECT_GE(box[1], 10);
    EXPECT_LE(box[2], 20);
    EXPECT_LE(box[3], 20);
}

TEST_F(PathopsTest, RectclipTakesFourNumbersOrAnArray)
{
    // Each check() runs its programs as new jobs, so a clip set in one does not narrow the next;
    // only the device's log carries over, hence the clear() calls.
    RecordingDevice dev(100, 100, RecKind::kRaster);
    recorder = &dev;
    // Every rectangle of the array form clips: the union of both.
    check({{"[0 0 10 10 50 50 10 10] rectclip 0 0 80 80 rectfill ispathempty", "true", 0}});
    std::array<int, 4> box = span_box(dev);
    EXPECT_EQ(0, box[0]);
    // The right edge near 60 proves that the second rectangle, from 50 to 50+10, was used as well;
    // with the first alone it would be near 10.
    EXPECT_GE(box[2], 55);
    EXPECT_LE(box[2], 60);
    EXPECT_LE(box[3], 60);
    dev.clear();
    // The square from 20 to 40 lies in the gap between the rectangles 0 to 10 and 50 to 60. A clip
    // to their common bounding box would let it through.
    check({{"[0 0 10 10 50 50 10 10] rectclip 20 20 20 20 rectfill", "", 0}});
    EXPECT_TRUE(dev.all_spans().empty());
    dev.clear();
    check({{"5 5 10 10 rectclip 0 0 80 80 rectfill", "", 0}});
    box = span_box(dev);
    EXPECT_GE(box[0], 5);
    EXPECT_LE(box[2], 15);
    // An array on top is taken as the whole operand: 0 0 1 [1 2 3 4] rectfill succeeds and leaves
    // the three numbers below it. An array whose length is not a multiple of four is a rangecheck.
    check({
        {"rectclip", "", SABLE_STACKUNDERFLOW},
        {"1 2 3 rectclip", "1 2 3", SABLE_STACKUNDERFLOW},
        {"[0 0 10] rectclip", "[0 0 10]", SABLE_RANGECHECK},
        {"[0 0 10 (a)] rectclip", "[0 0 10 (a)]", SABLE_TYPECHECK},
        {"(abcd) rectclip", "(abcd)", SABLE_TYPECHECK},
        {"0 0 (a) 1 rectclip", "0 0 (a) 1", SABLE_TYPECHECK},
        {"0 0 1 [1 2 3 4] rectfill", "0 0 1", 0},
        {"[1 2 3 4 5] rectfill", "[1 2 3 4 5]", SABLE_RANGECHECK},
    });
}

// The encoded number string form: 16-bit integers high byte first, and
// IEEE reals low byte first.
TEST_F(PathopsTest, RectanglesComeAsAnEncodedNumberString)
{
    RecordingDevice dev(100, 100, RecKind::kRaster);
    recorder = &dev;
    // After the two leading bytes come the count 0004 and the integers 5 5 10 10, so the painted
    // square runs from 5 to 15.
    check({{"<95 20 0004 0005 0005 000a 000a> rectfill", "", 0}});
    std::array<int, 4> box = span_box(dev);
    EXPECT_GE(box[0], 5);
    EXPECT_LE(box[2], 15);
    dev.clear();
    // The same rectangle as reals: the count 4 is written 0400, and 0000a040 read low byte first
    // is 40a00000, which is 5.0; 00002041 is 41200000, which is 10.0.
    check({{"<95 b0 0400 0000a040 0000a040 00002041 00002041> rectclip 0 0 80 80 rectfill", "", 0}});
    box = span_box(dev);
    EXPECT_GE(box[0], 5);
    EXPECT_LE(box[2], 15);
    // Shorter than its count says, and not an encoded number string.
    EXPECT_EQ(SABLE_RANGECHECK, ps("<95 20 0008 0005 0005 000a 000a> rectfill").error);
    // The first byte is what marks the string as encoded numbers; with 96 in its place the operand
    // counts as a plain string.
    EXPECT_EQ(SABLE_TYPECHECK, ps("<96 20 0004 0005 0005 000a 000a> rectfill").error);
}

TEST_F(PathopsTest, RectstrokeStrokesThroughItsMatrix)
{
    RecordingDevice dev;
    recorder = &dev;
    // The matrix applies to the stroke alone: the line width read afterwards is still 3.0.
    check({{"3 setlinewidth 0 0 10 10 [2 0 0 2 0 0] rectstroke currentlinewidth", "3.0", 0}});
    ASSERT_EQ(1, dev.count(kStroke));
    // An array on top is taken for the matrix, so 0 0 10 [1 0 0 1 0 0] has only three numbers left
    // and underflows.
    check({
        {"0 0 10 10 [1 0 0 1 0] rectstroke", "0 0 10 10 [1 0 0 1 0]", SABLE_RANGECHECK},
        {"0 0 10 10 [1 0 0 1 0 (a)] rectstroke", "0 0 10 10 [1 0 0 1 0 (a)]", SABLE_TYPECHECK},
        {"0 0 (a) 10 [1 0 0 1 0 0] rectstroke", "0 0 (a) 10 [1 0 0 1 0 0]", SABLE_TYPECHECK},
        {"0 0 10 [1 0 0 1 0 0] rectstroke", "0 0 10 [1 0 0 1 0 0]", SABLE_STACKUNDERFLOW},
        {"0 0 10 rectstroke", "0 0 10", SABLE_STACKUNDERFLOW},
        {"0 0 10 10 (a) rectstroke", "0 0 10 10 (a)", SABLE_TYPECHECK},
    });
}

TEST_F(PathopsTest, WholePaintingGoesToADeviceThatTakesIt)
{
    RecordingDevice dev;
    recorder = &dev;
    std::string sq = kSquare;
    // Each painting operator uses up the path, so the square is built again before each one, and
    // the path is empty at the end.
    check({{(sq + "fill " + sq + "eofill " + sq + "stroke ispathempty").c_str(), "true", 0}});
    // The log also holds calls other than painting, so the names are filtered first; comparing the
    // whole list checks the order and that each operator painted exactly once.
    EXPECT_EQ((std::vector<std::string>{"fill", "eofill", "stroke"}),
              [&] {
                  std::vector<std::string> painted;
                  for (const std::string& n : dev.names())
                      if (n == "fill" || n == "eofill" || n == "stroke")
                          painted.push_back(n);
                  return painted;
              }());
}

TEST_F(PathopsTest, InsidenessAndPathPredicates)
{
    std::string sq = kSquare;
    check({
        {(sq + "5 5 infill 20 20 infill 5 5 ineofill").c_str(), "true false true", 0},
        {"ispathempty 0 0 moveto ispathempty", "true false", 0},
        {"0 0 moveto ispathdegenerate 10 10 lineto ispathdegenerate", "true false", 0},
        {"0 0 moveto 10 0 lineto 4 setlinewidth 5 1 instroke 5 3 instroke", "true false", 0},
        {"1 infill", "1", SABLE_STACKUNDERFLOW},
        {"(a) 1 infill", "(a) 1", SABLE_TYPECHECK},
    });
}

TEST_F(PathopsTest, StrokepathThenPathbboxGivesTheOutline)
{
    // Width 4 gives y from -2 to 2, and the butt caps add nothing to x. Under 2 2 scale the
    // outline doubles in device space, but pathbbox converts it back, so the numbers are the same.
    // An empty path is not an error.
    check({
        {"0 0 moveto 10 0 lineto 4 setlinewidth strokepath pathbbox", "0.0 -2.0 10.0 2.0", 0},
        {"2 2 scale 0 0 moveto 10 0 lineto 4 setlinewidth strokepath pathbbox",
         "0.0 -2.0 10.0 2.0", 0},
        {"strokepath ispathempty", "true", 0},
    });
}

TEST_F(PathopsTest, RectstrokeWidensItsLinesByTheMatrix)
{
    RecordingDevice dev(100, 100, RecKind::kRaster);
    recorder = &dev;
    check({{"20 20 10 10 rectstroke", "", 0}});
    std::array<int, 4> plain = span_box(dev);
    dev.clear();
    check({{"20 20 10 10 [4 0 0 4 0 0] rectstroke", "", 0}});
    std::array<int, 4> wide = span_box(dev);
    // At the default width of 1 the lines reach 0.5 beyond the rectangle, under the matrix 4 times
    // as far, so the box must grow on all four sides. Scaling the rectangle as well would move its
    // left edge to 80 and fail here.
    EXPECT_LT(wide[0], plain[0]);
    EXPECT_GT(wide[2], plain[2]);
    EXPECT_LT(wide[1], plain[1]);
    EXPECT_GT(wide[3], plain[3]);
}

TEST_F(PathopsTest, PathReplacementsKeepAPath)
{
    // After flattenpath the curve procedure must not run, so no (c) is left. A reversed path ends
    // where it began, which makes the current point 0 0.
    check({
        {"0 0 moveto 10 0 10 10 0 10 curveto flattenpath {pop pop} {pop pop} {(c)} {} pathforall",
         "", 0},
        {"0 0 moveto 1 0 lineto 2 2 lineto reversepath currentpoint", "0.0 0.0", 0},
        {"clippath pathbbox", "0.0 0.0 612.0 792.0", 0},
    });
}

TEST_F(PathopsTest, ExtensionOperatorsReplaceTheCurrentPath)
{
    // Dashes of 2 with gaps of 2 along 10 units cover 0 to 2, 4 to 6 and 8 to 10; each begins with
    // its own moveto, hence three (m).
    check({
        {"[2 2] 0 setdash 0 0 moveto 10 0 lineto dashpath {pop pop (m)} {pop pop} {} {} "
         "pathforall",
         "(m) (m) (m)", 0},
        {"0 0 moveto 10 0 lineto 10 10 lineto 0 10 lineto closepath 5 5 moveto 15 5 lineto "
         "15 15 lineto 5 15 lineto closepath unionpath pathbbox",
         "0.0 0.0 15.0 15.0", 0},
        {"0 0 moveto 10 0 lineto 4 setlinewidth strokeoutline pathbbox", "0.0 -2.0 10.0 2.0", 0},
        {"-1e6 -1e6 moveto 1e6 1e6 lineto boundpath ispathempty", "false", 0},
    });
}

// The switches decide at job start which operators exist.
TEST_F(PathopsTest, SwitchesLeaveTheirOperatorsUndefined)
{
    // The switches are globals shared by all tests. The members save them on construction, so this
    // must stand before the first assignment, and the destructor restores them however the test
    // ends.
    struct Restore {
        int l2 = sable_level2_ops, ext = sable_extensions;
        ~Restore()
        {
            sable_level2_ops = l2;
            sable_extensions = ext;
        }
    } restore;
    // With the extensions off, splinesegment and dashpath are gone while arct remains; the second
    // half turns the switches round and expects the reverse.
    sable_extensions = 0;
    check({
        {"[0 0 1 1] 0 0 splinesegment", "[0 0 1 1] 0 0", SABLE_UNDEFINED},
        {"dashpath", "", SABLE_UNDEFINED},
        {"0 0 moveto 1 0 1 1 0.5 arct currentpoint", "1.0 0.5", 0},
    });
    sable_extensions = 1;
    sable_level2_ops = 0;
    check({
        {"0 0 1 1 2 arct", "0 0 1 1 2", SABLE_UNDEFINED},
        {"0 0 1 1 rectfill", "0 0 1 1", SABLE_UNDEFINED},
        {"[0 0 1 1] 0 0 splinesegment",
         "0.333333343 0.333333343 0.666666687 0.666666687 1.0 1.0", 0},
    });
}

}  // namespace

namespace {

// Whether every number the device was given is finite.
std::string first_non_finite(const RecordingDevice& dev)
{
    // Arguments, path points and colour are searched for each logged call. The result names the
    // call and the kind of number that failed, so a mismatch with the empty string explains
    // itself.
    for (const RecCall& c : dev.log) {
        for (double r : c.reals)
            if (!std::isfinite(r))
                return std::string(rec_slot_name(c.slot)) + " argument";
        for (const RecSegment& s : c.path)
            if (!std::isfinite(s.x) || !std::isfinite(s.y))
                return std::string(rec_slot_name(c.slot)) + " path";
        const SPScolor& k = c.color;
        for (double v : {k.gray, k.red, k.green, k.blue, k.cyan, k.magenta, k.yellow, k.black, k.tint})
            if (!std::isfinite(v))
                return std::string(rec_slot_name(c.slot)) + " colour";
    }
    return "";
}

}  // namespace

// Arithmetic gives NaN and infinity where it has no domain check, but what
// reaches a device is always finite: the paint is refused or the number
// clamped first.
TEST_F(PathopsTest, NonFiniteNumbersNeverReachTheDevice)
{
    // Each program brings NaN or infinity in by a different way: coordinates, widths, radii,
    // angles, flatness, colours, the CTM or an image matrix.
    const char* programs[] = {
        "-4 sqrt 0 moveto 10 10 lineto stroke",
        "0 0 moveto -4 sqrt 10 lineto fill",
        "0 0 moveto 1e38 1e38 mul 10 lineto 10 0 lineto fill",
        "0 0 moveto 10 10 lineto -4 sqrt setlinewidth stroke",
        "[1 0 0 1 0 -4 sqrt] concat 0 0 moveto 10 10 lineto stroke",
        "[1 0 0 1 0 -4 sqrt] setmatrix 0 0 10 10 rectfill",
        "-4 sqrt setgray 0 0 10 10 rectfill",
        "-4 sqrt 0 0 setrgbcolor 0 0 10 10 rectfill",
        "1 1e38 1e38 mul 0 setrgbcolor 0 0 10 10 rectfill",
        "0 0 -4 sqrt 10 rectfill",
        "0 0 -4 sqrt 10 rectclip 0 0 10 10 rectfill",
        "0 0 10 -4 sqrt 0 360 arc fill",
        "0 0 moveto -4 sqrt 0 10 10 20 20 curveto fill",
        "-4 sqrt setflat 0 0 10 0 360 arc fill",
        "1 1 8 [1 0 0 1 -4 sqrt 0] {(x)} image",
        "0 0 moveto -4 sqrt 0 rmoveto 10 10 lineto stroke",
        "-4 sqrt 0 translate 0 0 moveto 10 10 lineto stroke",
        "-4 sqrt rotate 0 0 moveto 10 10 lineto stroke",
        "-4 sqrt 0 0 10 10 rectstroke",
        "-4 sqrt 0 moveto 10 0 lineto 10 10 lineto clip newpath 0 0 10 10 rectfill",
        "0 0 moveto 10 10 lineto -4 sqrt 0 rlineto stroke",
        "1e38 1e38 mul dup scale 0 0 moveto 10 10 lineto stroke",
    };
    // Both kinds are tried because the engine can hand a painting over in different forms, whole
    // or as spans, and each has to be free of such numbers.
    for (RecKind kind : {RecKind::kVector, RecKind::kRaster}) {
        for (const char* program : programs) {
            SCOPED_TRACE(program);
            RecordingDevice dev(100, 100, kind);
            recorder = &dev;
            // stopped catches a refusal, so a program that raises an error and one whose numbers
            // are clamped both pass; what counts is the log.
            ps(std::string("{ ") + program + " } stopped pop");
            EXPECT_EQ("", first_non_finite(dev));
        }
    }
}
