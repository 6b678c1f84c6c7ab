// The disk font device and the fonts of the default font directory as a
// program sees them: glyphs on the page against FreeType, charpath boxes
// and string widths against the AFM files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fonts/fontdev.h"
#include "fonts/fontdev_fixture.h"
#include "fonts/t1_fixture.h"
#include "interp/dict.h"
#include "interp/glob.h"
#include "interp/vm.h"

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

// A string measured first fills the cache under stringwidth, with the page
// device suspended; the glyphs a later show takes from the cache still ink.
TEST_P(StandardFonts, AStringMeasuredFirstIsStillDrawn)
{
    const std::string name = "Helvetica";
    const std::string show = " findfont 24 scalefont setfont 72 72 moveto (-1Hag) show\n";
    RecordingDevice plain(400, 200, RecKind::kRaster), measured(400, 200, RecKind::kRaster);
    PsResult a = run_on_device(prologue(GetParam(), disk->dir.path) + "/" + name + show, plain);
    PsResult b = run_on_device(prologue(GetParam(), disk->dir.path) + "/" + name +
                                   " findfont 24 scalefont setfont (-1Hag) stringwidth pop pop\n/" +
                                   name + show,
                               measured);
    ASSERT_EQ(a.error_name, "") << a.output;
    ASSERT_EQ(b.error_name, "") << b.output;
    EXPECT_GT(device_ink(plain).size(), 50u);
    EXPECT_EQ(device_ink(measured), device_ink(plain));
}

INSTANTIATE_TEST_SUITE_P(Routes, StandardFonts, ::testing::Values(Route::kFontMap, Route::kDiskDevice),
                         [](const auto& info) {
                             return info.param == Route::kFontMap ? "FontMap" : "DiskDevice";
                         });

// ---------------------------------------------------------------- the disk device

TEST(DiskFontDevice, ChoosesTheEncodingByTheBeginningOfTheName)
{
    ScratchDir dir;
    std::string times = default_fonts_dir() + "/NimbusRoman-Regular.pfb";
    for (const char* name : {"Symbolic.ps", "ZapfDingbatsAlike.ps", "Times-Roman.ps", "Plain", "MySymbol.ps"})
        fs::create_symlink(times, dir.file(name));
    RecordingDevice page(100, 100, RecKind::kRaster);
    PsResult r = run_on_device("setpipelinefontdevice (" + dir.path + ") setfontpath\n"
                               "/Symbolic devicefindfont /Encoding get 72 get\n"
                               "/ZapfDingbatsAlike devicefindfont /Encoding get 33 get\n"
                               "/Times-Roman devicefindfont /Encoding get 72 get\n"
                               "/MySymbol devicefindfont /Encoding get 72 get\n"
                               "/Plain devicefindfont /FontType get\n"
                               "/Missing devicefindfont",
                               page);
    EXPECT_EQ(r.stack_text(), "/Eta /a1 /H /H -1 /Missing -devicefindfont-");
    EXPECT_EQ(r.error_name, "invalidfont");
}

// One more reference and its release leave the font open for the
// reference the engine holds.
TEST(DiskFontDevice, AFontReferencedTwiceOutlivesTheFirstRelease)
{
    static const SableOperator extra_reference = {
        .handler =
            [] {
                SableObject font = sable_pop_type(SABLE_T_DICT);
                auto* t = static_cast<SPStypeface*>(sable_dict_get_cstr(&font, "FID")->value.p);
                t->procs->defined(t);
                t->procs->release(t);
            },
        .unwind = nullptr,
        .name = "extrareference"};
    ScratchDir dir;
    fs::create_symlink(default_fonts_dir() + "/NimbusSans-Regular.pfb", dir.file("Sans.ps"));
    RecordingDevice page(200, 100, RecKind::kRaster);
    PsResult r = run_on_device("setpipelinefontdevice (" + dir.path + ") setfontpath\n"
                               "/Sans devicefindfont dup extrareference 24 scalefont setfont\n"
                               "10 10 moveto (Hag) show",
                               page, {&extra_reference});
    EXPECT_EQ(r.error_name, "") << r.output;
    std::string stem = default_fonts_dir() + "/NimbusSans-Regular";
    Pixels theirs = freetype_ink(stem + ".pfb", stem + ".afm", "Hag", 24, 10, 10);
    EXPECT_LE(far_pixels(device_ink(page), theirs), 2);
}

TEST(DiskFontDevice, IsOnlyAskedForLeafNames)
{
    set_font_file_locator(path_search);
    EXPECT_EQ(diskfont_locate("../fonts/x"), 0);
    EXPECT_EQ(diskfont_locate("/etc/passwd"), 0);
    EXPECT_EQ(diskfont_locate(std::string(2000, 'a').c_str()), 0);
    EXPECT_EQ(pipeline_load_font_file("a/b"), nullptr);
}

// ---------------------------------------------------------------- transforms

TEST(GlyphTransforms, SmallGlyphsAreOutlinedLargerAndScaledBack)
{
    const float quarter[6] = {0.25f * 32768, 0, 0, 0.25f * 32768, 0, 0};
    float path[6];
    EXPECT_DOUBLE_EQ(pipeline_inverse_transform(quarter, path), 2.0);
    EXPECT_FLOAT_EQ(path[0], 0.5f * 32768);
    EXPECT_FLOAT_EQ(path[3], 0.5f * 32768);
    const float large[6] = {2.0f * 32768, 0, 0, 2.0f * 32768, 0, 0};
    EXPECT_DOUBLE_EQ(pipeline_inverse_transform(large, path), 1.0);
}

TEST(GlyphTransforms, TinyInstancesAreEnlarged)
{
    SPSmatrix m{0.0001, 0, 0, 0.0001, 3, 4};
    pipeline_normalize_matrix(&m);
    EXPECT_NEAR(m.a, 0.0005, 1e-12);
    EXPECT_NEAR(m.d, 0.0005, 1e-12);
    double scales[2];
    SPSmatrix skew{3, 4, 0, 2, 0, 0};
    pipe_matrix_scales(&skew, scales);
    EXPECT_DOUBLE_EQ(scales[0], 5.0);
    EXPECT_DOUBLE_EQ(scales[1], 6.0 / 5.0);
}

TEST(GlyphTransforms, GlyphsOfMoreThanAHundredPixelsAreOutlines)
{
    const SPSmatrix font{0.001, 0, 0, 0.001, 0, 0};
    struct Case {
        SPSmatrix m;
        bool large;
    } cases[] = {
        {{0.1, 0, 0, 0.1, 0, 0}, false},
        {{0.1005, 0, 0, 0.1, 0, 0}, true},
        {{0.1, 0, 0, -0.1005, 0, 0}, true},
        {{0.024, 0, 0, 0.024, 0, 0}, false},
    };
    for (const Case& k : cases) {
        PipeInstance in{};
        pipe_make_instance(&in, &k.m, &font);
        EXPECT_EQ(in.large, k.large) << k.m.a << " " << k.m.d;
    }
    // A unit font matrix: the rasteriser's transform limit comes first.
    const SPSmatrix unit{1, 0, 0, 1, 0, 0};
    const SPSmatrix big{40, 0, 0, 40, 0, 0};
    PipeInstance in{};
    pipe_make_instance(&in, &big, &unit);
    EXPECT_TRUE(in.large);
    EXPECT_LT(in.path[0] / 32768.0, 30.0);
    EXPECT_NEAR(in.path[0] / 32768.0 / in.device_scale, 40.0, 1e-3);
}

// The outline callbacks in a job: points divided by the device scale, and
// a closepath right after a moveto appends nothing.
TEST(OutlineCallbacks, AppendScaledSegmentsAndSkipEmptyClosepaths)
{
    static const SableOperator trace = {
        .handler =
            [] {
                PipeInstance in{{32768, 0, 0, 32768, 0, 0}, {65536, 0, 0, 65536, 0, 0}, 2.0, false};
                pipe_apply_instance(&in);
                pipe_path_moveto(2, 4);
                pipe_path_closepath();
                pipe_path_moveto(6, 8);
                pipe_path_lineto(10, 12);
                pipe_path_curveto(12, 12, 14, 14, 16, 16);
                pipe_path_closepath();
            },
        .unwind = nullptr,
        .name = "trace"};
    RecordingDevice page(100, 100, RecKind::kRaster);
    PsResult r = run_on_device("newpath trace { (m) 3 1 roll } { (l) 3 1 roll } { (c) 7 1 roll } { (z) }\n"
                               "pathforall",
                               page, {&trace});
    EXPECT_EQ(r.stack_text(), "(m) 3.00000 4.00000 (l) 5.00000 6.00000 (c) 6.00000 6.00000 7.00000 "
                              "7.00000 8.00000 8.00000 (z)");
}

}  // namespace
