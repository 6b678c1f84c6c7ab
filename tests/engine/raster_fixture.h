// Helpers of the rasterisation tests: a started engine on a recording raster
// device, paths built in device space, and fills returning their spans.
#ifndef SABLEX_TESTS_RASTER_FIXTURE_H
#define SABLEX_TESTS_RASTER_FIXTURE_H

#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/path.h"
#include "engine/shape.h"
#include "engine/span.h"
#include "engine_fixture.h"
#include "support/recording_device.h"

using Pts = std::vector<std::pair<double, double>>;

class RasterTest : public EngineTest {
protected:
    RecordingDevice dev{100, 100, RecKind::kRaster};
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(SPS_setdevice(dev.device()), 0);
        dev.clear();
    }
    void TearDown() override
    {
        SPS_setdevice(&SPSnulldevice);
        EngineTest::TearDown();
    }
    // Adds a closed polygon to the current path (device space: identity CTM).
    static void polygon(const Pts& pts, bool close = true)
    {
        SPSpath* p = SPS_gstate_writable_path();
        SPS_moveto(p, &SPS_identity_matrix, pts[0].first, pts[0].second);
        for (size_t i = 1; i < pts.size(); i++)
            SPS_lineto(p, &SPS_identity_matrix, pts[i].first, pts[i].second);
        if (close)
            SPS_closepath(p);
    }
    // Fills the current path by the rule and returns the spans painted.
    std::vector<SPSspan> fill(int rule)
    {
        dev.clear();
        SPSshape* s = SPSnewshape();
        SPSshape* r = rule ? SPS_eofillpathshape(s) : SPS_fillpathshape(s);
        EXPECT_NE(r, nullptr);
        if (r) {
            EXPECT_EQ(SPS_shape_validate(r), 1);
            SPS_fillshape(r);
        }
        SPSdeleteshape(s);
        return dev.all_spans();
    }
    static std::vector<SPSspan> rows(int y0, int y1, int x0, int x1)
    {
        std::vector<SPSspan> out;
        for (int y = y0; y <= y1; y++)
            out.push_back({y, x0, x1});
        return out;
    }
};

#endif
