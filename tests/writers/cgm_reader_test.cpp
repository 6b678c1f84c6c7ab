// LibreOffice, an independent CGM reader, opens written metafiles of a
// line-art page and an image page; the PNG it renders shows the page's
// colours where the page has them.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cgm_fixture.h"
#include "cgm_walker.h"

namespace {

// An RGB raster read from a binary PPM (P6, maxval 255).
struct Raster {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

bool read_ppm(const std::string& path, Raster* out)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> out->width >> out->height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || out->width <= 0 || out->height <= 0)
        return false;
    out->rgb.resize(static_cast<std::size_t>(out->width) * out->height * 3);
    in.read(reinterpret_cast<char*>(out->rgb.data()), static_cast<long>(out->rgb.size()));
    return static_cast<bool>(in);
}

bool have(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Writes the page, lets `patch` change the bytes, has LibreOffice render
// the file to PNG and reads the result back.
bool render(const std::string& name, MemHandle list, Raster* out,
            void (*patch)(std::vector<std::uint8_t>&) = nullptr)
{
    const std::string cgm = cgm_temp_path(name + ".cgm");
    EXPECT_EQ(cgm_render_file(cgm.c_str(), list, opt_get_options()), 1);
    cgm_walk_file(cgm);
    if (patch) {
        std::vector<std::uint8_t> bytes = cgm_read_bytes(cgm);
        patch(bytes);
        std::ofstream(cgm, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }
    const std::string dir = cgm_temp_path("lo_" + name);
    const std::string cmd = "timeout 180 soffice --headless -env:UserInstallation=file://" + dir +
                            "/profile --convert-to png --outdir '" + dir + "' '" + cgm +
                            "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return false;
    const std::string png = dir + "/" + name + ".png", ppm = dir + "/" + name + ".ppm";
    if (std::system(("pngtopnm '" + png + "' > '" + ppm + "' 2>/dev/null").c_str()) != 0)
        return false;
    return read_ppm(ppm, out);
}

// The box of the pixels near a colour, in pixels.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    long count = 0;
};

bool near(const std::uint8_t* px, int r, int g, int b)
{
    return std::abs(px[0] - r) < 40 && std::abs(px[1] - g) < 40 && std::abs(px[2] - b) < 40;
}

Box find(const Raster& r, int red, int green, int blue)
{
    Box b;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if (near(&r.rgb[(static_cast<std::size_t>(y) * r.width + x) * 3], red, green, blue)) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
                ++b.count;
            }
    return b;
}

class CgmReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have("soffice") || !have("pngtopnm"))
            GTEST_SKIP() << "soffice or pngtopnm missing: run scripts/deps.sh";
        // A whole-page letter picture: the PNG then covers the page.
        cgm_options(MRW_PAGE_LETTER, false);
    }
};

TEST_F(CgmReader, LineArtPageShowsItsColoursInPlace)
{
    MemHandle list = dl_new(nullptr, 215.9, 279.4);
    ASSERT_NE(list, nullptr);
    MemHandle root = dl_record(list)->root;
    // A red square (40 mm) at (20, 20), a blue one at (100, 60) and a
    // green line (2 mm wide) at y = 120 from x = 20 to 140.
    prim_append_child(root, cgm_rect(20, 20, 60, 60, 0x0000ff));
    prim_append_child(root, cgm_rect(100, 60, 140, 100, 0xff0000));
    prim_append_child(root, cgm_shape(&prim_polyline_class, {{20, 120}, {140, 120}},
                                      cgm_paint(0x00ff00, -1, 1.0)));
    Raster r;
    const bool ok = render("lineart", list, &r);
    dl_free(list);
    ASSERT_TRUE(ok);
    // The red square gives the scale and origin; the others must sit where
    // the page has them.
    const Box red = find(r, 255, 0, 0), blue = find(r, 0, 0, 255), green = find(r, 0, 255, 0);
    ASSERT_GT(red.count, 100);
    ASSERT_GT(blue.count, 100);
    ASSERT_GT(green.count, 10);
    const double px = (red.x1 - red.x0) / 40.0;  // pixels per millimetre
    auto at_x = [&](double mm) { return red.x0 + (mm - 20) * px; };
    auto at_y = [&](double mm) { return red.y0 + (mm - 20) * px; };
    EXPECT_NEAR(red.y1 - red.y0, 40 * px, 2 * px);  // square: y not squeezed
    EXPECT_NEAR(blue.x0, at_x(100), 2 * px);
    EXPECT_NEAR(blue.y0, at_y(60), 2 * px);
    EXPECT_NEAR(blue.x1, at_x(140), 2 * px);
    EXPECT_NEAR(green.x0, at_x(20), 2 * px);
    EXPECT_NEAR(green.x1, at_x(140), 2 * px);
    EXPECT_NEAR((green.y0 + green.y1) / 2.0, at_y(120), 2 * px);
}

std::uint8_t halves(int channel, int v)
{
    // Columns below 50 red, from 50 on blue.
    return static_cast<std::uint8_t>(v < 50 ? (channel == 0 ? 255 : 0)
                                            : (channel == 2 ? 255 : 0));
}

// LibreOffice reads a cell array's local colour precision as the bits of a
// whole cell, where the writer gives the bits of one component (8), and
// does not read elements in several partitions. So the image page holds
// one partition and its precision is rewritten to LibreOffice's 24 before
// reading: what is checked is where the cells land and which is which.
void precision_for_reader(std::vector<std::uint8_t>& bytes)
{
    // The cell array's nx, ny, precision, mode: 100, 50, 8, 1.
    const std::uint8_t key[] = {0, 100, 0, 50, 0, 8, 0, 1};
    for (std::size_t i = 0; i + sizeof key <= bytes.size(); ++i)
        if (std::equal(key, key + sizeof key, bytes.begin() + static_cast<long>(i))) {
            bytes[i + 5] = 24;
            return;
        }
    ADD_FAILURE() << "no cell array of 100 x 50";
}

TEST_F(CgmReader, ImagePageShowsItsPixels)
{
    MemHandle list = dl_new(nullptr, 215.9, 279.4);
    ASSERT_NE(list, nullptr);
    // 100 x 50 pixels over (20, 20)-(120, 70): its left half red, right blue.
    prim_append_child(dl_record(list)->root,
                      cgm_image(100, 50, {20, 70}, {20, 20}, {120, 20}, halves));
    Raster r;
    const bool ok = render("imagepage", list, &r, precision_for_reader);
    dl_free(list);
    ASSERT_TRUE(ok);
    const Box red = find(r, 255, 0, 0), blue = find(r, 0, 0, 255);
    ASSERT_GT(red.count, 100);
    ASSERT_GT(blue.count, 100);
    const double px = (red.x1 - red.x0) / 50.0;
    EXPECT_NEAR(blue.x0, red.x1, 2 * px);         // blue right of red
    EXPECT_NEAR(blue.x1 - blue.x0, 50 * px, 2 * px);
    EXPECT_NEAR(red.y1 - red.y0, 50 * px, 2 * px);  // one pixel per millimetre
    EXPECT_NEAR(blue.y0, red.y0, 2 * px);
}

// The text elements as the page's text callback will write them once the
// text model gives lines: a file framed by hand around one text run.
TEST_F(CgmReader, TextRunIsShownInItsColourAndSize)
{
    const std::string name = "textpage";
    const std::string cgm = cgm_temp_path(name + ".cgm");
    FILE* f = std::fopen(cgm.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const double s = opt_get_options()->scaling_factor;
    EXPECT_EQ(cgm_write_metafile_header(f), 0);
    cgm_set_vdc_transform(0, 0, s * 215.9, s * 279.4, s);
    cgm_set_page_origin(0, 0);
    EXPECT_EQ(cgm_begin_picture(f, cgm_vdc_x0(), cgm_vdc_y0(), cgm_vdc_x1(), cgm_vdc_y1(),
                                cgm_font_names, CGM_FONT_COUNT, opt_get_options()), 0);
    // A red square marks the scale; the text stands 20 mm below it.
    const std::uint8_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
    const int square[8] = {cgm_vdc_x(20), cgm_vdc_y(20), cgm_vdc_x(60), cgm_vdc_y(20),
                           cgm_vdc_x(60), cgm_vdc_y(60), cgm_vdc_x(20), cgm_vdc_y(60)};
    cgm_put_interior_style(f, 1);
    cgm_put_fill_colour(f, red);
    cgm_put_polygon(f, square, 4);
    const MrwMatrix identity = {1, 0, 0, 1, 0, 0};
    cgm_text_reset();
    cgm_render_text_run(f, 20, 80, 60, 80, 0, blue, 10.0, 0, &identity, 0, 0, "HHHH");
    cgm_render_text_run(f, 60, 80, 100, 80, 0, blue, 10.0, 0, &identity, 0, 0, "HHHH");
    EXPECT_EQ(cgm_flush_text(f), 0);
    EXPECT_EQ(cgm_put_end_picture(f), 0);
    cgm_end_picture_state();
    EXPECT_EQ(cgm_put_end_metafile(f), 0);
    ASSERT_EQ(std::fclose(f), 0);
    const auto els = cgm_walk_file(cgm);
    EXPECT_NE(cgm_find(els, 4, 4), nullptr);

    const std::string dir = cgm_temp_path("lo_" + name);
    ASSERT_EQ(std::system(("timeout 180 soffice --headless -env:UserInstallation=file://" + dir +
                           "/profile --convert-to png --outdir '" + dir + "' '" + cgm +
                           "' >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system(("pngtopnm '" + dir + "/" + name + ".png' > '" + dir + "/" + name +
                           ".ppm' 2>/dev/null").c_str()), 0);
    Raster r;
    ASSERT_TRUE(read_ppm(dir + "/" + name + ".ppm", &r));
    const Box square_px = find(r, 255, 0, 0), text = find(r, 0, 0, 255);
    ASSERT_GT(square_px.count, 100);
    ASSERT_GT(text.count, 50) << "no text drawn";
    // Blue text below the square, about as tall as its 10 mm size and wider
    // than the square (both pieces merged into one run). LibreOffice's
    // horizontal placement of a normal-aligned text is its own, so x is not
    // pinned down.
    const double px = (square_px.x1 - square_px.x0) / 40.0;
    EXPECT_GT(text.y0, square_px.y1);
    EXPECT_LT(text.y1 - text.y0, 12 * px);
    EXPECT_GT(text.y1 - text.y0, 4 * px);
    EXPECT_GT(text.x1 - text.x0, 40 * px);
}

}  // namespace
