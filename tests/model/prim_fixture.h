// Small builders of primitives for the primitive and renderer tests.
#ifndef SABLEX_TESTS_MODEL_PRIM_FIXTURE_H
#define SABLEX_TESTS_MODEL_PRIM_FIXTURE_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "model/geom_array.h"
#include "model/path_convert.h"
#include "model/prim.h"

// A point list in a geometry array block (as the classes own them).
inline MrwPointList fixture_points(std::initializer_list<MrwPoint> pts)
{
    auto* p = geom_array_new<MrwPoint>(pts.size());
    uint32_t i = 0;
    for (const MrwPoint& q : pts)
        p[i++] = q;
    return {static_cast<uint32_t>(pts.size()), p};
}

// A one-contour straight path through the points.
inline MrwContour fixture_contour(std::initializer_list<MrwPoint> pts, bool closed)
{
    MrwPointList list = fixture_points(pts);
    MrwContour path = {};
    EXPECT_EQ(points_to_path(&path, &list, closed), 0);
    geom_array_free(list.points);
    return path;
}

// The default header (line width, every colour record, join 2) with extra
// mask bits, and attributes that stroke in red with half width 0.5 and
// fill in blue.
inline MrwAttrHeader fixture_header(std::uint32_t more_mask = 0)
{
    MrwAttrHeader h = {};
    prim_attrs_default(&h);
    h.mask |= more_mask;
    return h;
}

inline MrwAttrs fixture_attrs()
{
    MrwAttrs a = {};
    a.half_width = 0.5;
    a.stroke.color = {0x0000ff, nullptr};
    a.stroke.color2 = {-1, nullptr};
    a.stroke.pattern = {MrwPatternKind::color, nullptr};
    a.fill.color = {0xff0000, nullptr};
    a.fill.color2 = {-1, nullptr};
    a.fill.pattern = {MrwPatternKind::color, nullptr};
    a.ext_matrix = {1, 0, 0, 1, 0, 0};
    return a;
}

inline MemHandle fixture_group()
{
    MemHandle g = prim_create(&prim_group_class, nullptr, nullptr, nullptr);
    EXPECT_NE(g, nullptr);
    return g;
}

inline MemHandle fixture_path(std::initializer_list<MrwPoint> pts, bool closed,
                              const MrwAttrHeader& h = fixture_header(),
                              const MrwAttrs& a = fixture_attrs())
{
    MrwContour path = fixture_contour(pts, closed);
    MemHandle p = prim_create(&prim_path_class, &h, &a, &path);
    EXPECT_NE(p, nullptr);
    return p;
}

inline MemHandle fixture_poly(const MrwPrimClass* cls, std::initializer_list<MrwPoint> pts,
                              const MrwAttrHeader& h = fixture_header(),
                              const MrwAttrs& a = fixture_attrs())
{
    MrwPointList list = fixture_points(pts);
    MemHandle p = prim_create(cls, &h, &a, &list);
    EXPECT_NE(p, nullptr);
    return p;
}

// A Curves primitive from (0, 0) to (0, 10) through the control points
// (10, 0) and (10, 10).
inline MemHandle fixture_curves()
{
    auto* pts = geom_array_new<MrwCurvePoint>(2);
    pts[0] = {0, 0, 0, 10, 0, -10, 0};
    pts[1] = {0, 0, 10, 0, 0, 0, 0};
    MrwCurvesData c = {0, 2, pts, {}};
    const MrwAttrHeader h = fixture_header();
    const MrwAttrs a = fixture_attrs();
    MemHandle curves = prim_create(&prim_curves_class, &h, &a, &c);
    EXPECT_NE(curves, nullptr);
    return curves;
}

inline MrwRect fixture_bounds(MemHandle prim)
{
    MrwRect r = {};
    EXPECT_EQ(prim_bounds(prim, &r), 0);
    return r;
}

inline MrwRect fixture_stroke_bounds(MemHandle prim)
{
    MrwRect r = {};
    EXPECT_EQ(prim_stroke_bounds(prim, &r), 0);
    return r;
}

inline void expect_rect(const MrwRect& r, double xmin, double ymin, double xmax, double ymax)
{
    EXPECT_DOUBLE_EQ(r.xmin, xmin);
    EXPECT_DOUBLE_EQ(r.ymin, ymin);
    EXPECT_DOUBLE_EQ(r.xmax, xmax);
    EXPECT_DOUBLE_EQ(r.ymax, ymax);
}

#endif
