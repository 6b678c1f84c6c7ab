// Pages for the CGM writer tests: a display list with the options the test
// wants, written to a temporary file and walked.
#ifndef SABLEX_TESTS_WRITERS_CGM_FIXTURE_H
#define SABLEX_TESTS_WRITERS_CGM_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "api/options.h"
#include "model/bitmap.h"
#include "model/displaylist.h"
#include "model/geom_array.h"
#include "model/mem.h"
#include "model/path_convert.h"
#include "model/prim.h"
#include "writers/cgm/cgm.h"

inline std::string cgm_temp_path(const std::string& name)
{
    const auto dir = std::filesystem::temp_directory_path() / "sablex_cgm_tests";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// Attributes painting `stroke` (or none for -1) with half width `half` and
// filling with `fill` (or none for -1).
inline MrwAttrs cgm_paint(std::int32_t stroke, std::int32_t fill, double half = 0.0)
{
    MrwAttrs a = {};
    a.half_width = half;
    a.stroke.color = {stroke, nullptr};
    a.stroke.color2 = {-1, nullptr};
    a.stroke.pattern = {stroke == -1 ? MrwPatternKind::none : MrwPatternKind::color, nullptr};
    a.fill.color = {fill, nullptr};
    a.fill.color2 = {-1, nullptr};
    a.fill.pattern = {fill == -1 ? MrwPatternKind::none : MrwPatternKind::color, nullptr};
    a.ext_matrix = {1, 0, 0, 1, 0, 0};
    return a;
}

inline MemHandle cgm_shape(const MrwPrimClass* cls, std::initializer_list<MrwPoint> pts,
                           const MrwAttrs& a)
{
    auto* p = geom_array_new<MrwPoint>(pts.size());
    std::uint32_t i = 0;
    for (const MrwPoint& q : pts)
        p[i++] = q;
    MrwPointList list = {static_cast<std::uint32_t>(pts.size()), p};
    MrwAttrHeader h = {};
    prim_attrs_default(&h);
    MemHandle prim = prim_create(cls, &h, &a, &list);
    EXPECT_NE(prim, nullptr);
    return prim;
}

// A filled, unstroked rectangle as a Path primitive.
inline MemHandle cgm_rect(double x0, double y0, double x1, double y1, std::int32_t fill)
{
    auto* p = geom_array_new<MrwPoint>(4);
    p[0] = {x0, y0};
    p[1] = {x1, y0};
    p[2] = {x1, y1};
    p[3] = {x0, y1};
    MrwPointList list = {4, p};
    MrwContour path = {};
    EXPECT_EQ(points_to_path(&path, &list, true), 0);
    geom_array_free(p);
    MrwAttrHeader h = {};
    prim_attrs_default(&h);
    const MrwAttrs a = cgm_paint(-1, fill);
    MemHandle prim = prim_create(&prim_path_class, &h, &a, &path);
    EXPECT_NE(prim, nullptr);
    return prim;
}

// An 8-bit image of width x height whose pixel value is its column (mod
// 256), decoded through tables `r`, `g`, `b` as given (v -> table[v]);
// placed with corners p0, p1, p2.
inline MemHandle cgm_image(std::uint32_t width, std::uint32_t height, MrwPoint p0, MrwPoint p1,
                           MrwPoint p2, std::uint8_t (*decode)(int channel, int v))
{
    const std::uint32_t row = width;
    auto* pixels = static_cast<std::uint8_t*>(CorvidMalloc(row * height));
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            pixels[y * row + x] = static_cast<std::uint8_t>(x & 0xff);
    MrwBitmap* bm = bitmap_new(width, height, 8, pixels);
    EXPECT_NE(bm, nullptr);
    auto* image = static_cast<MrwImageRecord*>(CorvidMalloc(sizeof(MrwImageRecord)));
    auto* dec = static_cast<MrwImageDecode*>(CorvidMalloc(sizeof(MrwImageDecode)));
    dec->one = 1;
    dec->max = 255;
    for (int c = 0; c < 3; ++c) {
        dec->tables[c] = static_cast<std::uint8_t*>(CorvidMalloc(256));
        for (int v = 0; v < 256; ++v)
            dec->tables[c][v] = decode(c, v);
    }
    *image = {width, height, 8, bm, dec};
    MrwGraphicData g = {p0, p1, p2, image};
    MrwAttrHeader h = {};
    prim_attrs_default(&h);
    const MrwAttrs a = cgm_paint(-1, 0);
    MemHandle prim = prim_create(&prim_graphic_class, &h, &a, &g);
    EXPECT_NE(prim, nullptr);
    return prim;
}

// Options for a page: LETTER, whole page unless `anchor`.
inline MrwOptions* cgm_options(int page_code = MRW_PAGE_LETTER, bool anchor = false)
{
    opt_reset_defaults();
    MrwOptions* o = opt_get_options();
    o->page_size.code = page_code;
    o->insert_as = anchor ? MRW_INSERT_ANCHOR : MRW_INSERT_PAGE;
    return o;
}

#endif
