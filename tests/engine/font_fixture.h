// A started engine on a 100 x 100 raster recording device with fonts built
// in the test: Type 3-like typefaces whose build procedure sets the cache
// device and fills a rectangle, with switches for the cases the tests need.
#ifndef SABLEX_TESTS_FONT_FIXTURE_H
#define SABLEX_TESTS_FONT_FIXTURE_H

#include <array>
#include <string>
#include <vector>

#include "engine/cache.h"
#include "engine/font.h"
#include "engine/paint.h"
#include "engine/show.h"
#include "interp/error.h"
#include "raster_fixture.h"

// What the glyph procedures do; reset by the fixture.
struct GlyphScript {
    static inline std::array<int, 256> builds{};  // build calls per code
    static inline int releases = 0;
    static inline int prepares = 0;
    static inline int throw_code = -1;   // build raises SableError for this code
    static inline bool charwidth = false;  // setcharwidth instead of setcachedevice
    static inline double width = 1.0;      // glyph width in glyph space
    static inline int nested_code = -1;    // this code's build shows "A" at half size
    static inline SPStypeface* nested_font = nullptr;
    static inline int open_gsaves = 0;  // gsaves the build leaves open
    static inline bool twice = false;   // sets the cache device twice
    static inline bool type1 = false;   // the Type 1 cache device, origin offset (1, 0)
    static inline bool vertical = false;  // metrics with w1 (0, -1) and v (0.25, 0.5)

    static void reset()
    {
        builds.fill(0);
        releases = prepares = 0;
        throw_code = nested_code = -1;
        charwidth = false;
        width = 1.0;
        nested_font = nullptr;
        open_gsaves = 0;
        twice = type1 = vertical = false;
    }
    // The glyph: a bar 0.5 wide and 1 high at the glyph origin.
    static int build(SPStypeface*, int code)
    {
        builds[code & 0xff]++;
        if (code == throw_code)
            sable_error(SABLE_RANGECHECK);
        int rv = charwidth ? SPSsetcharwidth(width, 0)
                 : type1    ? SPS_type1cachedevice(width, 0, 1, 0)
                 : vertical ? SPSsetcachedevice2(width, 0, 0, 0, 0.5, 1, 0, -1, 0.25, 0.5)
                            : SPSsetcachedevice(width, 0, 0, 0, 0.5, 1);
        if (rv < 0 || (twice && SPSsetcachedevice(width, 0, 0, 0, 0.5, 1) < 0))
            return -1;
        for (int i = 0; i < open_gsaves; i++)
            SPS_gsave();
        if (code == nested_code) {
            SPSmatrix half{5, 0, 0, 5, 0, 0};
            SPS_setfont(nested_font, &half, 0, 0.0);
            SPSmoveto(0, 0);
            static const uint8_t a[] = {'A', 0, 0};
            if (SPS_show(a, 1) < 0)
                return -1;
        }
        return SPSrectfill(0, 0, 0.5, 1);
    }
    static int outline(SPStypeface* t, int code)
    {
        builds[code & 0xff]++;
        (void)t;
        if (SPSsetcachedevice(width, 0, 0, 0, 0.5, 1) < 0)
            return -1;
        if (SPSmoveto(0, 0) || SPSlineto(0.5, 0) || SPSlineto(0.5, 1) || SPSclosepath())
            return -1;
        return 0;
    }
    static int prepare(SPStypeface*, const SPSmatrix*)
    {
        prepares++;
        return 0;
    }
    static int release(SPStypeface*)
    {
        releases++;
        return 0;
    }
};

inline const SPSfontprocs test_font_procs = {
    .prepare = GlyphScript::prepare,
    .build = GlyphScript::build,
    .outline = GlyphScript::outline,
    .release = GlyphScript::release,
};

// A base-font description: FontType 3 by default, identity font matrix.
inline SPSfontdesc test_desc(int fonttype = SPS_FONTTYPE_3, int uniqueid = -1)
{
    SPSfontdesc d{};
    d.fonttype = fonttype;
    d.fontmatrix = SPS_identity_matrix;
    d.uniqueid = uniqueid;
    d.fmaptype = 1;
    d.escchar = 255;
    d.procs = &test_font_procs;
    return d;
}

class FontEngineTest : public RasterTest {
protected:
    // Glyphs are 10 device pixels to the glyph-space unit.
    SPSmatrix scale10{10, 0, 0, 10, 0, 0};

    void SetUp() override
    {
        GlyphScript::reset();
        RasterTest::SetUp();
    }
    // Defines a typeface and makes it current at 10 pixels a unit.
    SPStypeface* use_font(int fonttype = SPS_FONTTYPE_3, int uniqueid = -1)
    {
        SPSfontdesc d = test_desc(fonttype, uniqueid);
        SPSfontinstance* i = SPSdefinefont(nullptr, &d);
        if (!i)
            return nullptr;
        SPS_setfont(i->typeface, &scale10, 0, 0.0);
        return i->typeface;
    }
    // A show string with the two zero bytes the interpreter appends.
    static std::vector<uint8_t> text(const std::string& s)
    {
        std::vector<uint8_t> v(s.begin(), s.end());
        v.push_back(0);
        v.push_back(0);
        return v;
    }
    int show(const std::string& s)
    {
        auto t = text(s);
        return SPS_show(t.data(), static_cast<int>(s.size()));
    }
    std::array<double, 2> point()
    {
        std::array<double, 2> p{};
        EXPECT_EQ(SPScurrentpoint(&p[0], &p[1]), 0);
        return p;
    }
    std::array<int32_t, 7> status()
    {
        std::array<int32_t, 7> v{};
        SPScachestatus(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
        return v;
    }
    // The fillshape calls' spans, one vector per call.
    std::vector<std::vector<SPSspan>> placed() const
    {
        std::vector<std::vector<SPSspan>> out;
        for (const RecCall& c : dev.log)
            if (c.slot == kFillShape)
                out.push_back(c.spans);
        return out;
    }
};

#endif
