// Helpers of the stroking tests: a started engine on a 100 x 100 raster
// device, device-space paths from point lists, and the pixels that a
// stroke or a filled path covers.
#ifndef SABLEX_TESTS_STROKE_FIXTURE_H
#define SABLEX_TESTS_STROKE_FIXTURE_H

#include <set>
#include <utility>
#include <vector>

#include "engine/shape.h"
#include "engine/stroke.h"
#include "raster_fixture.h"

using Pixel = std::pair<int, int>;  // x, y
using Pixels = std::set<Pixel>;

using PathStroker = SPSpath* (*)(SPSpath*, SPSgstate*);

class StrokeTest : public RasterTest {
protected:
    SPSpath* in = nullptr;   // the input of the path function under test
    SPSpath* out = nullptr;  // its result
    void TearDown() override
    {
        SPS_kill_path(out);
        SPS_kill_path(in);
        out = in = nullptr;
        RasterTest::TearDown();
    }
    // Takes p as the input and keeps fn's result of it as the output.
    SPSpath* run(PathStroker fn, SPSpath* p)
    {
        SPS_kill_path(out);
        SPS_kill_path(in);
        in = p;
        out = fn(in, &SPS_gstate);
        EXPECT_NE(out, nullptr);
        return out;
    }
    // Under the zero CTM fn refuses a line with code 2: no inverse exists
    // to map its points back.
    void expect_singular_ctm_refused(PathStroker fn)
    {
        SPSmatrix zero = {0, 0, 0, 0, 0, 0};
        SPSsetmatrix(&zero);
        SPS_kill_path(in);
        in = make_path({{0, 0}, {10, 0}});
        SPS_errorcode = 0;
        EXPECT_EQ(fn(in, &SPS_gstate), nullptr);
        EXPECT_EQ(SPS_errorcode, SPS_EUNDEFINEDRESULT);
    }
    // Fails every allocation from the n-th on around fn of the input, for n
    // up to `limit`: a result is a path or null with code 3. Returns how
    // many calls failed.
    int sweep_failures(PathStroker fn, long limit)
    {
        int failed = 0;
        for (long n = 1; n < limit; n++) {
            TestAlloc::fail_from_now(n, true);
            SPSpath* r = fn(in, &SPS_gstate);
            TestAlloc::stop_failing();
            if (!r) {
                failed++;
                EXPECT_EQ(SPS_errorcode, SPS_EVMERROR);
            }
            SPS_kill_path(r);
        }
        return failed;
    }
    // Sets the line parameters of the current state.
    static void line(double width, int cap, int join, double miterlimit = 10.0)
    {
        SPS_setlinewidth(width);
        SPS_setlinecap(cap);
        SPS_setlinejoin(join);
        SPS_setmiterlimit(miterlimit);
    }
    // A new device-space path of one subpath (closed on request); the caller
    // owns it.
    static SPSpath* make_path(const Pts& pts, bool close = false)
    {
        SPSpath* p = SPS_newpath();
        SPS_moveto(p, &SPS_identity_matrix, pts[0].first, pts[0].second);
        for (size_t i = 1; i < pts.size(); i++)
            SPS_lineto(p, &SPS_identity_matrix, pts[i].first, pts[i].second);
        if (close)
            SPS_closepath(p);
        return p;
    }
    static Pixels pixels_of(const SPSshape* s)
    {
        Pixels out;
        for (const SPSspan* sp = s->spans; sp < s->end; sp++)
            for (int x = sp->x0; x <= sp->x1; x++)
                out.insert({x, sp->y});
        return out;
    }
    // The pixels of the path stroked by the shape stroker under the state.
    static Pixels stroked(SPSpath* p)
    {
        SPSshape* s = SPSnewshape();
        SPSshape* r = SPS_stroke_shape(s, p, &SPS_gstate);
        EXPECT_NE(r, nullptr);
        Pixels out = r ? pixels_of(r) : Pixels{};
        SPSdeleteshape(s);
        return out;
    }
    // The pixels of the path filled by the nonzero rule.
    static Pixels filled(SPSpath* p)
    {
        SPSshape* s = SPSnewshape();
        EXPECT_EQ(SPS_pathtoshape(s, p, &SPS_gstate, 0), 0);
        Pixels out = pixels_of(s);
        SPSdeleteshape(s);
        return out;
    }
    // Pixels in one set and not the other.
    static size_t difference(const Pixels& a, const Pixels& b)
    {
        size_t n = 0;
        for (const Pixel& p : a)
            n += !b.count(p);
        for (const Pixel& p : b)
            n += !a.count(p);
        return n;
    }
    // Subpaths of a path that hold more than their moveto.
    static int figures(const SPSpath* p)
    {
        int n = 0;
        for (const SPSsegment* s = p->first; s; s = s->next)
            n += s->kind == SPS_MOVETO && s->next && s->next->kind != SPS_MOVETO;
        return n;
    }
    static SPSbbox box(const SPSpath* p)
    {
        SPSbbox b;
        SPS_path_points_bbox(p, &b);
        return b;
    }
};

#endif
