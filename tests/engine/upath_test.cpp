// User paths: capture, painting under another CTM, the shape cache and what
// it is keyed by, hit tests, uappend, the area and the user-cache figures.
#include <gtest/gtest.h>

#include "engine/paint.h"
#include "engine/upath.h"
#include "raster_fixture.h"

namespace {

// Captures paths as user paths, then paints, measures and hit-tests them while the CTM, the clip
// or the line width changes between capture and use. The recording device `dev` logs what is
// painted, so a test can compare the spans with the geometry and count the calls, while `u->shape`
// and `u->kind` show what the cache holds. Painting a captured path goes through its mapping to
// the CTM in force at that moment, so the order of scaling, rect() and painting decides the
// expected numbers. Tests delete the user paths they capture.
class UpathTest : public RasterTest {
protected:
    // A w x h rectangle at (x, y) as the current path, captured.
    SPSuserpath* rect(double x, double y, double w, double h, int cache = 0)
    {
        // Clearing the current path before and after keeps the rectangle out of it, so what a test
        // later sees there was not left by the capture.
        SPSnewpath();
        SPSmoveto(x, y);
        SPSrlineto(w, 0);
        SPSrlineto(0, h);
        SPSrlineto(-w, 0);
        SPSclosepath();
        SPSuserpath* u = SPSupath(cache);
        SPSnewpath();
        return u;
    }
    int32_t max_x() const
    {
        // With no spans logged this stays at INT32_MIN, so a lower bound fails when nothing was
        // painted, while an upper bound alone would pass. Spans from earlier paints count too
        // until dev.clear() is called.
        int32_t m = INT32_MIN;
        for (const SPSspan& s : dev.all_spans())
            m = std::max(m, s.x1);
        return m;
    }
};

TEST_F(UpathTest, AnEmptyUserPathPaintsNothingAndHasNoArea)
{
    SPSuserpath* u = SPSupath(1);
    ASSERT_TRUE(u);
    // An empty capture gets a box of zeros, which later calls accept: the fill below returns 0
    // without reaching the device.
    EXPECT_EQ(u->path->bbox.xmin, 0.0);
    EXPECT_EQ(u->path->bbox.xmax, 0.0);
    EXPECT_EQ(SPSufill(u), 0);
    EXPECT_EQ(dev.count(kFillShape), 0);
    // No area is reported as -1, not as 0.
    EXPECT_EQ(SPSupatharea(u), -1);
    SPSdeleteupath(u);
    SPSdeleteupath(nullptr);
}

TEST_F(UpathTest, AUserPathIsPaintedThroughTheMappingToTheCurrentCtm)
{
    SPSscale(2, 2);
    SPSuserpath* u = rect(0, 0, 20, 20);
    SPSfill();
    SPSscale(0.5, 0.5);
    ASSERT_EQ(SPSufill(u), 0);
    // Captured 40 pixels wide under scale 2, painted 20 wide under scale 1.
    EXPECT_LE(max_x(), 21);
    EXPECT_GE(max_x(), 19);
    SPSdeleteupath(u);
}

TEST_F(UpathTest, ACachedShapeIsReusedOnlyUnderTheSameCtmAndClip)
{
    SPSuserpath* u = rect(10, 10, 20, 20, 1);
    ASSERT_EQ(SPSufill(u), 0);
    SPSshape* first = u->shape;
    ASSERT_TRUE(first);
    EXPECT_EQ(u->kind, SPS_UPATH_FILL);
    // The count is taken after the first fill, which has to allocate, so that it measures the
    // second fill alone.
    long calls = TestAlloc::calls;
    ASSERT_EQ(SPSufill(u), 0);
    EXPECT_EQ(TestAlloc::calls, calls);  // no copy, no scan conversion
    EXPECT_EQ(u->shape, first);
    EXPECT_EQ(dev.count(kFillShape), 2);
    // A clip changes what the fill covers: the shape is made again.
    ASSERT_EQ(SPS_rectclip(0, 0, 15, 100), 0);
    // The earlier fills reach about x = 30, so their spans must go before max_x() can show the
    // clip at 15.
    dev.clear();
    ASSERT_EQ(SPSufill(u), 0);
    EXPECT_LE(max_x(), 15);
    SPS_initclip();
    // And so does another CTM.
    SPStranslate(1, 0);
    ASSERT_EQ(SPSufill(u), 0);
    // Comparing with `first` would prove nothing here, since a new shape may be given the address
    // of a freed one.
    EXPECT_NE(u->shape, nullptr);
    // An even-odd fill is not the cached fill.
    dev.clear();
    ASSERT_EQ(SPSueofill(u), 0);
    // A rectangle covers the same pixels under both rules, so `kind` is what shows that the cached
    // fill was not taken for the even-odd one.
    EXPECT_EQ(u->kind, SPS_UPATH_EOFILL);
    SPSdeleteupath(u);
}

TEST_F(UpathTest, ACachedStrokeIsRenderedAgainForAnotherLineWidth)
{
    SPSuserpath* u = rect(20, 20, 30, 30, 1);
    SPS_setlinewidth(2);
    ASSERT_EQ(SPSustroke(u), 0);
    SPSshape* thin = u->shape;
    ASSERT_TRUE(thin);
    EXPECT_EQ(u->kind, SPS_UPATH_STROKE);
    // Measured now, because `thin` may no longer exist once the wider stroke has replaced it.
    uint64_t thin_area = SPS_shapearea(thin);
    ASSERT_EQ(SPSustroke(u), 0);
    EXPECT_EQ(u->shape, thin);
    SPS_setlinewidth(6);
    ASSERT_EQ(SPSustroke(u), 0);
    ASSERT_TRUE(u->shape);
    EXPECT_GT(SPS_shapearea(u->shape), thin_area);
    SPSdeleteupath(u);
}

TEST_F(UpathTest, StrokepathAndTheStrokeHitTestUseTheOutline)
{
    SPSuserpath* u = rect(20, 20, 30, 30);
    SPS_setlinewidth(4);
    // Width 4 puts the left edge's band at x = 18 to 22, so x = 21 hits it, while (35, 35) lies in
    // the hollow middle.
    EXPECT_EQ(SPSinustroke(21, 35, u), 1);
    EXPECT_EQ(SPSinustroke(35, 35, u), 0);
    ASSERT_EQ(SPSustrokepath(u), 0);
    double x0, y0, x1, y1;
    // SPSustrokepath leaves the outline as the current path, so its bounds are the rectangle's 20
    // to 50 widened by half the width: 18 to 52.
    ASSERT_EQ(SPSpathbbox(&x0, &y0, &x1, &y1), 0);
    EXPECT_NEAR(x0, 18, 0.01);
    EXPECT_NEAR(x1, 52, 0.01);
    SPSdeleteupath(u);
}

TEST_F(UpathTest, ADeviceWithAFillSlotAlwaysGetsTheWholeFill)
{
    RecordingDevice vec(100, 100, RecKind::kVector);
    ASSERT_EQ(SPS_setdevice(vec.device()), 0);
    SPSuserpath* u = rect(10, 10, 20, 20, 1);
    ASSERT_EQ(SPSufill(u), 0);
    ASSERT_EQ(SPSufill(u), 0);
    EXPECT_EQ(vec.count(kFill), 2);
    EXPECT_EQ(vec.count(kFillShape), 0);
    // The user path asked for caching, but this device takes paths, so both fills go out as kFill
    // and no shape is kept.
    EXPECT_EQ(u->shape, nullptr);
    const RecCall* fill = nullptr;
    for (const RecCall& c : vec.log)
        if (c.slot == kFill)
            fill = &c;
    ASSERT_GE(fill->path.size(), 3u);  // the rectangle, closed
    // Entry 0 is the moveto to (10, 10) and entry 1 the line to (30, 10), so entry 2 is the corner
    // (30, 30).
    EXPECT_DOUBLE_EQ(fill->path[2].x, 30.0);
    SPSdeleteupath(u);
    // `vec` dies at the end of the test, so the graphics state has to be pointed back at the
    // fixture's device first.
    SPS_setdevice(dev.device());
}

TEST_F(UpathTest, TheAreaCountsThePixelsAndLeavesTheFlag)
{
    SPSuserpath* u = rect(10, 10, 4, 4);
    int64_t area = SPSupatharea(u);
    // The true area is 16. The upper bound of 36 is a 6 x 6 block, which leaves room for one extra
    // pixel along each side.
    EXPECT_GT(area, 15);
    EXPECT_LE(area, 36);
    EXPECT_EQ(u->cache, 0);
    EXPECT_EQ(u->shape, nullptr);
    EXPECT_EQ(dev.count(kFillShape), 0);  // nothing reached the device
    SPSdeleteupath(u);
}

TEST_F(UpathTest, HitTestsUseTheMappedPath)
{
    SPSscale(2, 2);
    SPSuserpath* u = rect(0, 0, 10, 10);
    // Captured as 20 x 20 device pixels, the rectangle is 10 x 10 under the new CTM. The point
    // (15, 15) would be a hit only if the path were used unmapped.
    SPSscale(0.5, 0.5);
    EXPECT_EQ(SPSinufill(5, 5, u), 1);
    EXPECT_EQ(SPSinufill(15, 15, u), 0);
    EXPECT_EQ(SPSinueofill(5, 5, u), 1);
    EXPECT_EQ(SPSispathempty(), 1);  // the current path is as it was
    SPSdeleteupath(u);
}

TEST_F(UpathTest, UappendOfTheCapturedPathDoublesItsSegments)
{
    SPSmoveto(1, 1);
    SPSlineto(5, 1);
    SPSlineto(5, 5);
    SPSuserpath* u = SPSupath(0);
    uint32_t count = SPS_gstate.path->count;
    ASSERT_EQ(SPSuappend(u), 0);
    EXPECT_EQ(SPS_gstate.path->count, 2 * count);
    SPSdeleteupath(u);
}

TEST_F(UpathTest, CapturingASharedPathLeavesTheSavedCopyAlone)
{
    SPSmoveto(1, 1);
    SPSlineto(5, 5);
    // Set before the gsave so that both states share it. The capture must then compute a right box
    // on a copy of its own, giving xmax 5 there and leaving 1 here.
    SPS_gstate.path->bbox = SPSbbox{1, 1, 1, 1};  // a stale box
    ASSERT_EQ(SPS_gsave(), 0);
    SPSpath* shared = SPS_gstate.path;
    // If the path were not shared, the capture would have no reason to copy it and the checks
    // below would test nothing.
    ASSERT_GT(shared->refcount, 1);
    SPSuserpath* u = SPSupath(0);
    ASSERT_TRUE(u);
    EXPECT_NE(u->path, shared);
    EXPECT_DOUBLE_EQ(u->path->bbox.xmax, 5.0);
    EXPECT_DOUBLE_EQ(shared->bbox.xmax, 1.0);
    SPSdeleteupath(u);
    SPS_grestore();
}

TEST_F(UpathTest, AUserPathWithAnUncomputedBoxIsARangeError)
{
    SPSuserpath* u = SPS_newupath();
    ASSERT_TRUE(u);
    u->path = SPS_newpath();
    SPS_add_path_segment(u->path, SPS_MOVETO, 1, 1);
    SPS_add_path_segment(u->path, SPS_LINETO, 4, 4);
    // Put in by hand after the segments, with xmax below xmin, a box that no real set of points
    // can have.
    u->path->bbox = SPSbbox{1, 1, 0, 0};
    // The refused operations must undo any graphics state they pushed, so the depth is compared
    // after all of them.
    int depth = SPS_gstate_depth();
    const struct {
        int (*op)(SPSuserpath*);
    } ops[] = {{SPSufill}, {SPSustrokepath}, {SPSuappend}};
    for (const auto& o : ops) {
        SPS_errorcode = 0;
        EXPECT_EQ(o.op(u), -1);
        EXPECT_EQ(SPS_errorcode, SPS_ERANGECHECK);
    }
    EXPECT_EQ(SPSinufill(1, 1, u), -1);
    EXPECT_EQ(SPS_gstate_depth(), depth);
    SPSdeleteupath(u);
}

TEST_F(UpathTest, ASingularCtmIsRefusedWhenPainting)
{
    SPSuserpath* u = rect(1, 1, 3, 3);
    // This matrix sends every y to 0, so it has no inverse. The capture came before it and is not
    // what fails.
    SPSmatrix flat{1, 0, 0, 0, 0, 0};
    SPSsetmatrix(&flat);
    EXPECT_EQ(SPSufill(u), -1);
    EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
    SPSdeleteupath(u);
}

TEST_F(UpathTest, UserCacheFigures)
{
    int32_t v[5];
    SPSucachestatus(&v[0], &v[1], &v[2], &v[3], &v[4]);
    EXPECT_EQ((std::vector<int32_t>(v, v + 5)),
              (std::vector<int32_t>{0, 0x7fffffff, 0, 0x7fffffff, 0x7fffffff}));
    EXPECT_EQ(SPSsetucacheparams(-1), -1);
    EXPECT_EQ(SPS_errorcode, SPS_ERANGECHECK);
    ASSERT_EQ(SPSsetucacheparams(1000), 0);
    SPSucachestatus(&v[0], &v[1], &v[2], &v[3], &v[4]);
    EXPECT_EQ(v[4], 1000);
    // Puts back the value that the first check of this test expects to find.
    SPSsetucacheparams(0x7fffffff);
}

TEST_F(UpathTest, TheCollectingDeviceMergesShapesAtTheirOffset)
{
    SPScollectdevice d{};
    d.base.procs = &SPS_ucachedevice_procs;
    d.shape = SPSnewshape();
    SPSshape* s = SPSnewshape();
    SPS_addspan(s, 0, 0, 3);
    ASSERT_EQ(render_shape(&d.base, 5, 7, s), 0);
    // Added last although it lies higher up, so normalizing has to sort: row 0 comes first, then
    // row 7 with 0 to 3 moved by 5 to 5 to 8. The same shape serves twice, so rendering must leave
    // it unchanged.
    ASSERT_EQ(render_shape(&d.base, 0, 0, s), 0);
    SPS_normalizeshape(d.shape);
    ASSERT_EQ(d.shape->count, 2u);
    EXPECT_EQ(d.shape->spans[0], (SPSspan{0, 0, 3}));
    EXPECT_EQ(d.shape->spans[1], (SPSspan{7, 5, 8}));
    SPSdeleteshape(s);
    SPSdeleteshape(d.shape);
}

}  // namespace
