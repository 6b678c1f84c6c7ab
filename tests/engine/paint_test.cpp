// The path and paint entry points: copy on write, device take-over of fill,
// eofill and stroke, the rectangle and erasepage brackets, boxes, pathforall
// and the dumps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "engine/colorfn.h"
#include "engine/paint.h"
#include "engine/shape.h"
#include "engine/show.h"
#include "interp/error.h"
#include "raster_fixture.h"

namespace {

using Segs = std::vector<RecSegment>;

// Copies the linked segments into values that can be compared whole and that do not depend on the
// path staying alive.
Segs segments(const SPSpath* p)
{
    Segs out;
    for (const SPSsegment* s = p->first; s; s = s->next)
        out.push_back({s->kind, s->x, s->y});
    return out;
}

// The interpreter's side of gsave and grestore, to see that brackets close.
int hook_depth;

// Counts the hook calls, so a test can require that every bracket the engine opened was closed:
// hook_depth must be back at 0, also after an error.
class PaintTest : public DeviceEngineTest {
protected:
    void SetUp() override
    {
        DeviceEngineTest::SetUp();
        hook_depth = 0;
        // The hooks are plain function pointers, so the lambdas cannot capture and the counter has
        // to be a global.
        SPS_gsave_hook = [] { hook_depth++; };
        SPS_grestore_hook = [] { hook_depth--; };
    }
    void TearDown() override
    {
        // The hooks and the charpath level are globals too, and would otherwise carry over into
        // the next test.
        SPS_gsave_hook = SPS_grestore_hook = nullptr;
        SPS_charpathlevel = 0;
        DeviceEngineTest::TearDown();
    }
    // Three corners, closed, so in fact a triangle. The path counts five segments, because
    // closepath is followed by a moveto back to (1, 1).
    void square()
    {
        ASSERT_EQ(SPSmoveto(1, 1), 0);
        ASSERT_EQ(SPSlineto(5, 1), 0);
        ASSERT_EQ(SPSlineto(5, 5), 0);
        ASSERT_EQ(SPSclosepath(), 0);
    }
};

class VectorPaintTest : public PaintTest {
protected:
    void SetUp() override
    {
        PaintTest::SetUp();
        // The vector device's slots: it takes fills, strokes and clips whole.
        for (int slot : {kBeginPaint, kEndPaint, kSetPaintValue, kSetSeparation, kImage0,
                         kImageMask0, kSetCmykOverprint})
            dev.disable(slot);
    }
};

// ------------------------------------------------------------- construction

TEST_F(PaintTest, ConstructionCopiesASharedPathFirst)
{
    SPSmoveto(1, 2);
    SPSpath* saved = path();
    // After the save both graphics states share one path, so the next construction call has to
    // copy it before adding a segment.
    ASSERT_EQ(SPS_gsave(), 0);
    ASSERT_EQ(SPSlineto(3, 4), 0);
    EXPECT_NE(path(), saved);
    EXPECT_EQ(saved->count, 1u);
    EXPECT_EQ(path()->count, 2u);
    // A copy that cannot be made: code 3, the shared path stays.
    SPS_grestore();
    // Saving again shares the restored path once more, so the next call needs a copy too, this
    // time without memory to make one.
    SPS_gsave();
    TestAlloc::fail_from_now(1, true);
    EXPECT_EQ(SPSrlineto(1, 1), -1);
    TestAlloc::stop_failing();
    EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
    EXPECT_EQ(path(), saved);
    // The relative line must not have been added to the shared path when the copy failed, or the
    // saved state would change as well.
    EXPECT_EQ(saved->count, 1u);
    SPS_grestore();
}

TEST_F(PaintTest, NewpathKeepsTheGlyphOutlineWhileCharpathRuns)
{
    SPSmoveto(1, 1);
    SPS_charpathlevel = 1;
    // While the level is above zero the call succeeds without doing anything, so a glyph procedure
    // cannot throw away the outline being collected.
    EXPECT_EQ(SPSnewpath(), 0);
    EXPECT_EQ(path()->count, 1u);
    SPS_charpathlevel = 0;
    EXPECT_EQ(SPSnewpath(), 0);
    EXPECT_EQ(path()->count, 0u);
}

TEST_F(PaintTest, CurrentpointIsInUserSpace)
{
    double x, y;
    EXPECT_EQ(SPScurrentpoint(&x, &y), -1);
    EXPECT_EQ(SPS_errorcode, SPS_ENOCURRENTPOINT);
    SPSscale(2, 4);
    SPSmoveto(3, 5);
    // Segments are stored in device space: x = 3 under a scale of 2 is kept as 6. Reading the
    // point maps it back through the CTM.
    EXPECT_EQ(path()->first->x, 6.0);
    EXPECT_EQ(SPScurrentpoint(&x, &y), 0);
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(y, 5.0);
    // With x scaled to zero the current point still exists but cannot be mapped back, hence a
    // different code from the one for an empty path.
    SPSscale(0, 1);
    EXPECT_EQ(SPScurrentpoint(&x, &y), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
}

TEST_F(PaintTest, ArcAnglesAreDegrees)
{
    ASSERT_EQ(SPSarc(0, 0, 10, 0, 90), 0);
    EXPECT_NEAR(path()->first->x, 10.0, 1e-9);
    EXPECT_NEAR(path()->last->x, 0.0, 1e-9);
    EXPECT_NEAR(path()->last->y, 10.0, 1e-9);
    double x1, y1, x2, y2;
    SPSnewpath();
    SPSmoveto(0, 0);
    // The two sides meet at a right angle in (10, 0), so each tangent point lies one radius, 2,
    // away from that corner.
    ASSERT_EQ(SPSarcto(10, 0, 10, 10, 2, &x1, &y1, &x2, &y2), 0);
    EXPECT_NEAR(x1, 8, 1e-9);
    EXPECT_NEAR(y1, 0, 1e-9);
    EXPECT_NEAR(x2, 10, 1e-9);
    EXPECT_NEAR(y2, 2, 1e-9);
}

// -------------------------------------------------------------- replacement

TEST_F(PaintTest, FlattenAndReverseReplaceTheCurrentPath)
{
    SPSmoveto(0, 0);
    SPScurveto(0, 10, 10, 10, 10, 0);
    ASSERT_EQ(SPSflattenpath(), 0);
    EXPECT_TRUE(path()->flat);
    // The curve alone was two segments, a moveto and a curveto, so a count above 4 shows that it
    // was really split into lines.
    EXPECT_GT(path()->count, 4u);
    SPSnewpath();
    SPSmoveto(0, 0);
    SPSlineto(1, 0);
    SPSlineto(1, 1);
    ASSERT_EQ(SPSreversepath(), 0);
    // The path now starts at the old end point, and the segments stay lines between the same
    // neighbours.
    EXPECT_EQ(segments(path()), (Segs{{SPS_MOVETO, 1, 1}, {SPS_LINETO, 1, 0}, {SPS_LINETO, 0, 0}}));
}

TEST_F(PaintTest, DashpathOfACurveFlattensFirst)
{
    SPSmoveto(0, 0);
    SPScurveto(0, 10, 10, 10, 10, 0);
    ASSERT_EQ(SPSdashpath(), 0);
    EXPECT_TRUE(path()->flat);
    for (const RecSegment& s : segments(path()))
        EXPECT_NE(s.kind, SPS_CURVETO);
}

// ------------------------------------------------------------ boxes, tests

TEST_F(PaintTest, PathbboxMapsTheDeviceBoxBack)
{
    double llx, lly, urx, ury;
    EXPECT_EQ(SPSpathbbox(&llx, &lly, &urx, &ury), -1);
    EXPECT_EQ(SPS_errorcode, SPS_ENOCURRENTPOINT);
    // In device space the points are (-2, 1) and (-7, 3). Mapping the corners of that box back
    // swaps which one is lower and which is upper in y, so the minimum and maximum must be taken
    // again.
    SPSrotate(90);
    SPSmoveto(1, 2);
    SPSlineto(3, 7);
    ASSERT_EQ(SPSpathbbox(&llx, &lly, &urx, &ury), 0);
    EXPECT_NEAR(llx, 1, 1e-9);
    EXPECT_NEAR(lly, 2, 1e-9);
    EXPECT_NEAR(urx, 3, 1e-9);
    EXPECT_NEAR(ury, 7, 1e-9);
}

TEST_F(PaintTest, SetbboxUnitesAndBelongsToTheCurrentPath)
{
    // The point lies outside both boxes set below and does not show in the result: the stored box
    // is reported in place of the path's own extent.
    SPSmoveto(100, 100);
    ASSERT_EQ(SPSsetbbox(0, 0, 10, 10), 0);
    // A second call widens the box: (0, 0, 10, 10) and (5, 5, 20, 20) unite to (0, 0, 20, 20).
    ASSERT_EQ(SPSsetbbox(5, 5, 20, 20), 0);
    double llx, lly, urx, ury;
    SPSlineto(500, 500);  // later points do not change the stored box
    SPSpathbbox(&llx, &lly, &urx, &ury);
    EXPECT_EQ(std::vector<double>({llx, lly, urx, ury}), std::vector<double>({0, 0, 20, 20}));
    SPS_gsave();
    // The box is stored with the path, so this call must work on a private copy; otherwise the -5
    // would still be there after the restore.
    ASSERT_EQ(SPSsetbbox(-5, -5, 1, 1), 0);
    SPS_grestore();
    SPSpathbbox(&llx, &lly, &urx, &ury);
    EXPECT_EQ(std::vector<double>({llx, lly, urx, ury}), std::vector<double>({0, 0, 20, 20}));
    // Reversed in x, reversed in y, and a NaN, which compares false with everything and so needs a
    // check that does not let it pass.
    for (auto box : {std::vector<double>{1, 0, 0, 1}, std::vector<double>{0, 1, 1, 0},
                     std::vector<double>{NAN, 0, 1, 1}}) {
        SPS_errorcode = 0;
        EXPECT_EQ(SPSsetbbox(box[0], box[1], box[2], box[3]), -1);
        EXPECT_EQ(SPS_errorcode, SPS_ERANGECHECK);
    }
}

TEST_F(PaintTest, EmptyAndDegenerateTests)
{
    EXPECT_EQ(SPSispathempty(), 1);
    // An empty path and a single point both count as degenerate; a line with any length does not.
    EXPECT_EQ(SPSispathdegenerate(), 1);
    SPSmoveto(3, 3);
    EXPECT_EQ(SPSispathempty(), 0);
    EXPECT_EQ(SPSispathdegenerate(), 1);
    SPSlineto(3, 4);
    EXPECT_EQ(SPSispathdegenerate(), 0);
    SPSscale(0, 0);
    // The answer has three values: with a singular CTM it is -1, an error, and must not be read as
    // true.
    EXPECT_EQ(SPSispathdegenerate(), -1);
}

// --------------------------------------------------------------- iteration

struct Walk {
    std::vector<std::string> log;
    // The number of entries logged before add throws. The default of -1 never equals a size, so
    // nothing is thrown.
    int raise_at = -1;
    void add(std::string s)
    {
        // Thrown before the entry is stored, so raise_at = 2 leaves exactly two entries in the
        // log.
        if (static_cast<int>(log.size()) == raise_at)
            throw SableError{SABLE_INTERRUPT};
        log.push_back(std::move(s));
    }
};

// The coordinates are cut to integers to keep the log short, which is exact for the whole numbers
// used in these tests.
void w_move(void* u, double x, double y)
{
    static_cast<Walk*>(u)->add("m " + std::to_string(int(x)) + " " + std::to_string(int(y)));
}
void w_line(void* u, double x, double y)
{
    static_cast<Walk*>(u)->add("l " + std::to_string(int(x)) + " " + std::to_string(int(y)));
}
// Only the end point is logged; the control points are left out.
void w_curve(void* u, double, double, double, double, double x, double y)
{
    static_cast<Walk*>(u)->add("c " + std::to_string(int(x)) + " " + std::to_string(int(y)));
}
void w_close(void* u) { static_cast<Walk*>(u)->add("h"); }

TEST_F(PaintTest, PathforallWalksInUserSpace)
{
    SPSscale(2, 2);
    SPSmoveto(1, 2);
    SPSlineto(3, 4);
    SPScurveto(5, 5, 6, 6, 7, 8);
    SPSclosepath();
    Walk w;
    ASSERT_EQ(SPSpathforall(&w, w_move, w_line, w_curve, w_close), 0);
    // The coordinates come back as they were given, although the path holds them doubled. The
    // moveto that follows a closepath in the stored path is not reported.
    EXPECT_EQ(w.log, (std::vector<std::string>{"m 1 2", "l 3 4", "c 7 8", "h"}));
    // Null callbacks skip their elements.
    Walk only_lines;
    EXPECT_EQ(SPSpathforall_entry(&only_lines, nullptr, w_line, nullptr, nullptr), 0);
    EXPECT_EQ(only_lines.log, (std::vector<std::string>{"l 3 4"}));
}

TEST_F(PaintTest, PathforallReleasesItsIteratorWhenACallbackRaises)
{
    square();
    // Taken before the walk. The iterator holds a reference of its own, which has to be given back
    // even when an exception passes through.
    int refs = path()->refcount;
    Walk w;
    w.raise_at = 2;
    EXPECT_THROW(SPSpathforall(&w, w_move, w_line, w_curve, w_close), SableError);
    EXPECT_EQ(path()->refcount, refs);
    EXPECT_EQ(w.log.size(), 2u);
}

TEST_F(PaintTest, PathforallRefusesASingularCtm)
{
    square();
    SPSscale(0, 1);
    Walk w;
    EXPECT_EQ(SPSpathforall(&w, w_move, w_line, w_curve, w_close), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
    // The matrix is checked before the walk starts, so no callback sees a part of the path.
    EXPECT_TRUE(w.log.empty());
}

TEST_F(PaintTest, DumpsDescribeThePath)
{
    EXPECT_EQ(SPSdumppath(), -1);
    EXPECT_EQ(SPS_errorcode, SPS_ENOCURRENTPOINT);
    SPSscale(2, 2);
    SPSmoveto(1, 2);
    SPSlineto(3, 4.5);
    testing::internal::CaptureStderr();
    SPSdumppath();
    // The first dump shows the segments in device space, (2,4), while this one maps them back to
    // user space and prints them as operators, 1 2 moveto.
    SPSenumeratepath();
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out,
              "PATHSTATE:  CONSTRUCTING\n"
              "PATH flat\n"
              "2 segments\n"
              "\nSEGMENT #1:  moveto (2,4)\n"
              "\nSEGMENT #2:  lineto (6,9)\n"
              "1 2 moveto\n"
              "3 4.5 lineto\n");
}

// ---------------------------------------------------------------- painting

TEST_F(VectorPaintTest, DeviceTakesFillsWholeAndOnce)
{
    struct Case {
        const char* what;
        int (*paint)();
        int slot;
    };
    const Case cases[] = {
        {"fill", SPSfill, kFill},
        {"eofill", SPSeofill, kEoFill},
        {"stroke", SPSstroke, kStroke},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For this device the answers 0 and 1 both finish the paint: one call, no further
        // rendering, and the path is used up.
        for (int answer : {0, 1}) {
            dev.clear();
            dev.result[c.slot] = answer;
            square();
            EXPECT_EQ(c.paint(), 0);
            EXPECT_EQ(dev.names(), (std::vector<std::string>{rec_slot_name(c.slot)}));
            // The device receives the path in device space, with the moveto that closepath leaves
            // behind.
            EXPECT_EQ(dev.log[0].path, (Segs{{SPS_MOVETO, 1, 1}, {SPS_LINETO, 5, 1},
                                             {SPS_LINETO, 5, 5}, {SPS_CLOSEPATH, 1, 1},
                                             {SPS_MOVETO, 1, 1}}));
            EXPECT_EQ(path()->count, 0u);
        }
        // A failing device: code 9 and the path kept.
        dev.result[c.slot] = -1;
        square();
        EXPECT_EQ(c.paint(), -1);
        EXPECT_EQ(SPS_errorcode, SPS_EDEVICEERROR);
        EXPECT_EQ(path()->count, 5u);
        dev.result[c.slot] = 0;
        // The failed call kept its path, which would otherwise be joined to the next case's
        // triangle.
        SPSnewpath();
    }
}

TEST_F(VectorPaintTest, NothingIsPaintedForAnEmptyPathOrWhileCharpathRuns)
{
    EXPECT_EQ(SPSfill(), 0);
    EXPECT_EQ(SPSstroke(), 0);
    square();
    // While charpath runs the paint operators succeed without reaching the device, and they keep
    // the path that is being collected.
    SPS_charpathlevel = 1;
    EXPECT_EQ(SPSfill(), 0);
    EXPECT_EQ(SPSeofill(), 0);
    EXPECT_EQ(SPSstroke(), 0);
    EXPECT_TRUE(dev.log.empty());
    EXPECT_EQ(path()->count, 5u);
}

TEST_F(VectorPaintTest, SingularCtmDiscardsAFillButKeepsAnEofill)
{
    square();
    SPSmatrix zero{0, 0, 0, 0, 0, 0};
    SPSsetmatrix(&zero);
    // The eofill and the stroke come first because they fail and keep the path, which the fill
    // below then uses up.
    EXPECT_EQ(SPSeofill(), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
    EXPECT_EQ(path()->count, 5u);
    EXPECT_EQ(SPSstroke(), -1);
    EXPECT_EQ(path()->count, 5u);
    SPS_errorcode = 0;
    // The fill reports success, yet it sets the error code and drops the path. Callers that look
    // only at the return value do not see the difference.
    EXPECT_EQ(SPSfill(), 0);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
    EXPECT_EQ(path()->count, 0u);
    EXPECT_EQ(SPSrectfill(0, 0, 1, 1), -1);
    EXPECT_EQ(SPSrectstroke(0, 0, 1, 1, nullptr), -1);
    EXPECT_TRUE(dev.log.empty());
}

TEST_F(VectorPaintTest, StrokeAdjustSnapsAPrivateCopy)
{
    SPSmoveto(10.3, 20.9);
    SPSlineto(10.75, 0);
    SPSpath* saved = path();
    SPS_setstrokeadjust(1);
    SPS_gsave();
    ASSERT_EQ(SPSstroke(), 0);
    ASSERT_EQ(dev.count(kStroke), 1);
    const RecCall& c = dev.log[dev.log.size() - 1];
    // Each coordinate goes to the nearest whole number plus a quarter: 10.3 becomes 10.25, 20.9
    // becomes 21.25, 0 becomes 0.25, and the tie at 10.75 goes up to 11.25.
    EXPECT_EQ(c.path, (Segs{{SPS_MOVETO, 10.25, 21.25}, {SPS_LINETO, 11.25, 0.25}}));
    SPS_grestore();
    EXPECT_EQ(path(), saved);
    // The saved state still shares this path, so the snapping must have been done on a copy.
    EXPECT_EQ(segments(saved), (Segs{{SPS_MOVETO, 10.3, 20.9}, {SPS_LINETO, 10.75, 0}}));
}

TEST_F(VectorPaintTest, RectfillGoesThroughTheDeviceFillAndRestoresThePath)
{
    SPStranslate(10, 20);
    SPSmoveto(0, 0);
    SPSpath* before = path();
    ASSERT_EQ(SPSrectfill(1, 2, 3, 4), 0);
    // The fill runs inside a save and restore pair, and the colour is sent to the device again
    // after the restore.
    EXPECT_EQ(dev.names(), (std::vector<std::string>{"gsave", "fill", "grestore", "setcolor"}));
    // The corner (1, 2) moved by (10, 20) is (11, 22); a width of 3 and a height of 4 reach (14,
    // 26).
    EXPECT_EQ(dev.log[1].path, (Segs{{SPS_MOVETO, 11, 22}, {SPS_LINETO, 14, 22},
                                     {SPS_LINETO, 14, 26}, {SPS_LINETO, 11, 26},
                                     {SPS_CLOSEPATH, 11, 22}, {SPS_MOVETO, 11, 22}}));
    // The very same path object has to come back, not an equal copy.
    EXPECT_EQ(path(), before);
    EXPECT_EQ(path()->count, 1u);
    EXPECT_EQ(hook_depth, 0);
    // A failing fill is reported, and the bracket still closes.
    dev.result[kFill] = -1;
    EXPECT_EQ(SPSrectfill(1, 2, 3, 4), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EDEVICEERROR);
    EXPECT_EQ(hook_depth, 0);
    EXPECT_EQ(SPS_gstate_depth(), 0);
}

TEST_F(VectorPaintTest, RectstrokeConcatenatesTheMatrixForTheStrokeOnly)
{
    double lw = 0;
    SPS_setlinewidth(2);
    SPSmatrix m{2, 0, 0, 2, 0, 0};
    ASSERT_EQ(SPSrectstroke(1, 1, 2, 2, &m), 0);
    ASSERT_EQ(dev.count(kStroke), 1);
    const RecCall* c = nullptr;
    for (const RecCall& r : dev.log)
        if (r.slot == kStroke)
            c = &r;
    // The rectangle through the CTM, not through m.
    EXPECT_EQ(c->path[2], (RecSegment{SPS_LINETO, 3, 3}));
    EXPECT_EQ(SPS_gstate.ctm.a, 1.0);
    SPS_currentlinewidth(&lw);
    EXPECT_EQ(lw, 2.0);
    EXPECT_EQ(hook_depth, 0);
}

TEST_F(VectorPaintTest, ErasepageFillsTheDeviceInWhiteUnderTheOldClip)
{
    // An empty shape admits no pixels, so the erasing fill must first lift the clip. That is why
    // initclip comes before fill below.
    SPSshape* clip = SPSnewshape();
    SPS_gstate.clip = clip;  // a clip in force
    SPSsetgray(0.5);
    SPSmoveto(1, 1);
    dev.clear();
    ASSERT_EQ(SPSerasepage(), 0);
    EXPECT_EQ(dev.names(), (std::vector<std::string>{"gsave", "initclip", "setcolor", "fill",
                                                      "grestore", "setcolor"}));
    // The device gets gray on a scale of 0 to 255, so white is 255 and the 0.5 restored at the end
    // is 127.5.
    EXPECT_EQ(dev.log[2].color.gray, 255.0);
    EXPECT_EQ(dev.log[3].path, (Segs{{SPS_MOVETO, 0, 0}, {SPS_LINETO, 0, 9}, {SPS_LINETO, 9, 9},
                                     {SPS_LINETO, 9, 0}, {SPS_CLOSEPATH, 0, 0},
                                     {SPS_MOVETO, 0, 0}}));
    EXPECT_DOUBLE_EQ(dev.log[5].color.gray, 127.5);
    // The old clip returns with the restore as the same object.
    EXPECT_EQ(SPS_gstate.clip, clip);
    EXPECT_EQ(path()->count, 1u);
}

// Turns tint 0 into gray 1, so no ink means white. Returning 0 reports success.
int separation_to_gray(SPScolorspace*, double tint, SPScolor* out)
{
    out->gray = 1.0 - tint;
    return 0;
}

TEST_F(PaintTest, ErasepageInASeparationPaintsTintZeroOfAll)
{
    char name[] = "Spot";
    SPSseparation sep{1, name, {SPS_DEVICEGRAY, nullptr, nullptr, nullptr, nullptr, nullptr},
                      separation_to_gray};
    SPScolorspace d{SPS_SEPARATION, nullptr, nullptr, &sep, nullptr, nullptr};
    ASSERT_EQ(SPSsetcolorspace(&d), 0);
    dev.clear();
    ASSERT_EQ(SPSerasepage(), 0);
    // The names are collected in call order. The first must be All, set for the erasing itself;
    // later ones may belong to the colour space that is put back afterwards.
    std::vector<std::string> separations;
    for (const RecCall& c : dev.log)
        if (c.slot == kSetSeparation)
            separations.push_back(c.text);
    ASSERT_FALSE(separations.empty());
    EXPECT_EQ(separations.front(), "All");
    // The page's own separation has to be current again once the bracket has closed.
    EXPECT_EQ(SPS_gstate.colorspace.separation->name, std::string("Spot"));
    EXPECT_EQ(hook_depth, 0);
}

// A transfer procedure that fails when armed, as a PostScript one can.
bool armed;
double failing_transfer(double x)
{
    if (armed)
        throw SableError{SABLE_UNDEFINED};
    return x;
}

TEST_F(VectorPaintTest, ErrorInsideErasepageClosesItsBracket)
{
    ASSERT_EQ(SPSsettransfer(failing_transfer), 0);
    SPSmoveto(1, 1);
    SPSpath* before = path();
    // Armed only around the erase, so that installing the procedure and the calls after the test
    // do not throw.
    armed = true;
    EXPECT_THROW(SPSerasepage(), SableError);
    armed = false;
    EXPECT_EQ(hook_depth, 0);
    // The exception leaves through the middle of the bracket, so the saved graphics state, the
    // path, the device's suspend count and its gsave calls all have to be unwound on the way out.
    EXPECT_EQ(SPS_gstate_depth(), 0);
    EXPECT_EQ(path(), before);
    EXPECT_EQ(dev.base.suspendcount, 0u);
    EXPECT_EQ(dev.count(kGsave), dev.count(kGrestore));
    // Replaces the test's procedure, so that later colour changes do not run it.
    SPSsettransfer(SPS_identity_transfer);
}

// ---------------------------------------------------------- raster device

class RasterPaintTest : public RasterTest {
protected:
    void TearDown() override
    {
        SPS_charpathlevel = 0;
        RasterTest::TearDown();
    }
    // One closed rectangle, always drawn in the same direction. Calling it twice adds both to one
    // path.
    void rect(double x0, double y0, double x1, double y1)
    {
        SPSmoveto(x0, y0);
        SPSlineto(x1, y0);
        SPSlineto(x1, y1);
        SPSlineto(x0, y1);
        SPSclosepath();
    }
};

TEST_F(RasterPaintTest, FillPaintsTheShapeInsideAPaintBracket)
{
    SPSsetgray(0.5);
    // Drops what setting the gray sent to the device, so the names below belong to the fill alone.
    dev.clear();
    rect(10, 10, 20, 20);
    ASSERT_EQ(SPSfill(), 0);
    EXPECT_EQ(dev.names(), (std::vector<std::string>{"beginpaint", "fillshape", "endpaint"}));
    // Every pixel an edge passes through is painted.
    EXPECT_EQ(dev.all_spans(), rows(10, 20, 10, 20));
    EXPECT_EQ(SPS_gstate.path->count, 0u);
}

TEST_F(RasterPaintTest, RectfillPaintsDirectlyAndKeepsThePath)
{
    SPSscale(2, 1);
    SPSmoveto(1, 1);
    ASSERT_EQ(SPSrectfill(5, 10, 5, 10), 0);
    // This device gets the shape straight away: no save, no restore and no change to the current
    // path.
    EXPECT_EQ(dev.names(), (std::vector<std::string>{"beginpaint", "fillshape", "endpaint"}));
    // The scale turns the corner (5, 10) and the size 5 by 10 into device (10, 10) to (20, 20).
    // One range ends at 19 here, while a fill of a path with these same corners gives 10 to 20 in
    // both.
    EXPECT_EQ(dev.all_spans(), rows(10, 19, 10, 20));
    EXPECT_EQ(SPS_gstate.path->count, 1u);
}

TEST_F(RasterPaintTest, EofillLeavesTheHoleThatFillCovers)
{
    for (int evenodd : {0, 1}) {
        SCOPED_TRACE(evenodd);
        dev.clear();
        rect(0, 0, 30, 30);
        // Drawn in the same direction as the outer one, so the inner area has winding number 2:
        // nonzero for fill, even for eofill.
        rect(10, 10, 20, 20);
        ASSERT_EQ(evenodd ? SPSeofill() : SPSfill(), 0);
        std::vector<SPSspan> row15;
        for (const SPSspan& s : dev.all_spans())
            if (s.y == 15)
                row15.push_back(s);
        if (evenodd)
            EXPECT_EQ(row15, (std::vector<SPSspan>{{15, 0, 10}, {15, 20, 30}}));
        else
            EXPECT_EQ(row15, (std::vector<SPSspan>{{15, 0, 30}}));
    }
}

TEST_F(RasterPaintTest, FillIsRestrictedToTheClip)
{
    ASSERT_EQ(SPS_rectclip(10, 10, 5, 5), 0);
    dev.clear();
    rect(0, 0, 50, 50);
    ASSERT_EQ(SPSfill(), 0);
    // The clip from 10 to 15 includes the pixels its far edges touch, so six columns and six rows
    // remain of the large square.
    EXPECT_EQ(dev.all_spans(), rows(10, 15, 10, 15));
}

TEST_F(RasterPaintTest, ErasepagePaintsTheWholeDeviceWhiteAndKeepsTheClip)
{
    ASSERT_EQ(SPS_rectclip(10, 10, 5, 5), 0);
    SPSshape* clip = SPS_gstate.clip;
    ASSERT_NE(clip, nullptr);
    SPSsetgray(0);
    dev.clear();
    ASSERT_EQ(SPSerasepage(), 0);
    // No gsave, clip or grestore call reaches this device; the colour is set to white for the
    // erase and back to the old one afterwards.
    EXPECT_EQ(dev.names(), (std::vector<std::string>{"setcolor", "beginpaint", "fillshape",
                                                      "endpaint", "setcolor"}));
    EXPECT_EQ(dev.log[0].color.gray, 255.0);
    // The whole device, 100 by 100 pixels, although the clip in force covers only a small square.
    EXPECT_EQ(dev.all_spans(), rows(0, 99, 0, 99));
    EXPECT_EQ(dev.log[4].color.gray, 0.0);
    EXPECT_EQ(SPS_gstate.clip, clip);
}

TEST_F(RasterPaintTest, SuspendedDeviceGetsNothingFromAFill)
{
    rect(10, 10, 20, 20);
    // Has to be paired with the resume below, since the device counts its suspensions.
    SPS_suspend_device(dev.device());
    EXPECT_EQ(SPSfill(), 0);
    EXPECT_EQ(SPSrectfill(0, 0, 5, 5), 0);
    SPS_resume_device(dev.device());
    EXPECT_TRUE(dev.log.empty());
    // Although nothing was drawn, the fill counts as done and uses up its path.
    EXPECT_EQ(SPS_gstate.path->count, 0u);
}

}  // namespace
