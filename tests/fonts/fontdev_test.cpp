// The disk font device and the fonts of the default font directory as a
// program sees them: glyphs on the page against FreeType, charpath boxes
// and string widths against the AFM files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fonts/fontdev_fixture.h"
#include "fonts/t1_fixture.h"

namespace {

namespace fs = std::filesystem;

// How findfont reaches a font: the FontMap's .t1 program (eexec and
// definefont), or the disk font device through a font map entry that asks
// devicefindfont.
enum class Route { kFontMap, kDiskDevice };

std::string afm_of(const StandardFont& f) { return default_fonts_dir() + "/" + f.stem + ".afm"; }
std::string pfb_of(const StandardFont& f) { return default_fonts_dir() + "/" + f.stem + ".pfb"; }

// A directory of links "NAME.ps" to the default fonts' PFB files, which the
// disk font device finds along the font path.
struct DiskFonts {
    ScratchDir dir;
    DiskFonts()
    {
        for (const StandardFont& f : standard_fonts())
            fs::create_symlink(pfb_of(f), dir.file(f.name + ".ps"));
    }
};

std::string prologue(Route route, const std::string& dir)
{
    if (route == Route::kFontMap)
        return "";
    std::string map = "/FontFileMap <<\n";
    for (const StandardFont& f : standard_fonts())
        map += "/" + f.name + " {/" + f.name + " devicefindfont}\n";
    return "setpipelinefontdevice (" + dir + ") setfontpath\n" + map + ">> def\n";
}

// The box of the current path's drawn segments: a moveto counts only when
// a segment follows it, as a moveto after a moveto replaces it.
constexpr const char* kDrawnBox = R"PS(
/lx 1e9 def /ly 1e9 def /ux -1e9 def /uy -1e9 def /px null def /py null def
/pt { dup ly lt { dup /ly exch def } if dup uy gt { dup /uy exch def } if pop
      dup lx lt { dup /lx exch def } if dup ux gt { dup /ux exch def } if pop } def
/commit { px null ne { px py pt /px null def } if } def
{ /py exch def /px exch def } { commit pt } { commit pt pt pt } { } pathforall
lx ly ux uy
)PS";

struct Measured {
    PsResult result;
    Pixels ink;
};

Measured show_hag(Route route, const std::string& dir, const std::string& name)
{
    RecordingDevice page(400, 200, RecKind::kRaster);
    std::string program = prologue(route, dir) + "/" + name +
                          " findfont 24 scalefont setfont 72 72 moveto (Hag) show\n"
                          "newpath 72 72 moveto (H) false charpath pathbbox\n" +
                          std::string(kDrawnBox) + "(Hag) stringwidth\n";
    Measured m{run_on_device(program, page), {}};
    m.ink = device_ink(page);
    return m;
}

class StandardFonts : public ::testing::TestWithParam<Route> {
protected:
    static void SetUpTestSuite() { disk = new DiskFonts; }
    static void TearDownTestSuite()
    {
        delete disk;
        disk = nullptr;
    }
    static DiskFonts* disk;
};
DiskFonts* StandardFonts::disk = nullptr;

TEST_P(StandardFonts, DrawMeasureAndOutlineLikeTheRealFont)
{
    auto fonts = standard_fonts();
    ASSERT_EQ(fonts.size(), 35u);
    for (const StandardFont& f : fonts) {
        SCOPED_TRACE(f.name);
        Measured m = show_hag(GetParam(), disk->dir.path, f.name);
        ASSERT_EQ(m.result.error_name, "") << m.result.output;
        ASSERT_EQ(m.result.stack.size(), 10u) << m.result.stack_text();
        Pixels theirs = freetype_ink(pfb_of(f), afm_of(f), "Hag", 24, 72, 72);
        int far = far_pixels(m.ink, theirs);
        std::printf("%-30s %4zu ink pixels, %3d further than a pixel from FreeType's\n", f.name.c_str(),
                    m.ink.size(), far);
        EXPECT_GT(m.ink.size(), 50u);
        EXPECT_LE(far, static_cast<int>(theirs.size() / 25) + 2);

        AfmChar h = afm_char(afm_of(f), 'H');
        double box[4] = {72 + h.llx * 0.024, 72 + h.lly * 0.024, 72 + h.urx * 0.024, 72 + h.ury * 0.024};
        // pathbbox holds the glyph's origin as well: the moveto before it. The
        // outline is hinted at the size it is made, so edges may sit a few
        // font units from the AFM box.
        double with_origin[4] = {std::min(72.0, box[0]), std::min(72.0, box[1]), std::max(72.0, box[2]),
                                 std::max(72.0, box[3])};
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(std::stod(m.result.stack[i]), with_origin[i], 0.1) << "pathbbox " << i;
            EXPECT_NEAR(std::stod(m.result.stack[4 + i]), box[i], 0.1) << "drawn box " << i;
        }
        double width = 0;
        for (char c : std::string("Hag"))
            width += afm_char(afm_of(f), c).wx * 0.024;
        EXPECT_NEAR(std::stod(m.result.stack[8]), width, 1e-3);
        EXPECT_NEAR(std::stod(m.result.stack[9]), 0.0, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, StandardFonts, ::testing::Values(Route::kFontMap, Route::kDiskDevice),
                         [](const auto& info) {
                             return info.param == Route::kFontMap ? "FontMap" : "DiskDevice";
                         });

}  // namespace
