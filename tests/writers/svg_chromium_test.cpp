// A written SVG page as a browser shows it: headless Chromium's screenshot
// matches rsvg-convert's rendering of the same file.
#include "writers/svg/svg.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "api/options.h"
#include "writers/svg_page.h"

using namespace svgtest;

namespace {

// Checks the SVG writer against two independent viewers. It builds one page of filled, curved,
// clipped and open shapes and writes it to a temporary directory. rsvg-convert then renders the
// file, and headless Chromium takes a screenshot of it at the size of that picture. Both PNG files
// are read back and compared pixel by pixel, with limits on the mean difference and on the share
// of strongly differing pixels.
const char* chromium_binary()
{
    for (const char* name : {"chromium", "chromium-browser"})
        if (have_tool(name))
            return name;
    return nullptr;
}

// A page with a filled triangle, a thick curved stroke, a clipped square
// and an open line.
MemHandle test_page()
{
    Shape tri;
    tri.points = {{20, 20}, {90, 25}, {40, 90}};
    tri.fill = 0x0000FF;
    Shape curve;
    curve.points = {{10, 60}, {60, 100}, {100, 40}};
    // An open contour of three points has two stretches, 0 to 1 and 1 to 2, and both are turned
    // into cubics below.
    curve.closed = false;
    curve.curves = {0, 1};
    curve.stroke = 0xFF0000;
    curve.half_width = 1.0;
    Shape square;
    square.points = {{55, 55}, {100, 55}, {100, 100}, {55, 100}};
    square.fill = 0x00A000;
    square.stroke = 0;
    square.half_width = 0.3;
    Shape line;
    line.points = {{5, 5}, {30, 10}, {50, 5}, {70, 12}, {105, 5}};
    line.closed = false;
    line.stroke = 0x008080;
    line.half_width = 0.5;
    // The clip rectangle cuts the square, which spans 55 to 100 both ways, down to x 60 to 100 and
    // y 55 to 80.
    return page({path_prim(tri), path_prim(curve),
                 clip_group({60, 50, 110, 80}, {path_prim(square)}), poly_prim(line)});
}

}  // namespace

TEST(SvgInBrowser, ChromiumScreenshotMatchesRsvg)
{
    const char* chromium = chromium_binary();
    if (!chromium)
        GTEST_FAIL() << "chromium is missing (scripts/deps.sh)";
    if (!have_tool("rsvg-convert"))
        GTEST_FAIL() << "rsvg-convert is missing (librsvg2-bin, scripts/deps.sh)";
    opt_reset_defaults();
    const std::string dir = temp_dir();
    const std::string svg = dir + "/page.svg";
    MemHandle list = test_page();
    ASSERT_EQ(svg_render_file(svg.c_str(), list, opt_get_options()), 1);
    dl_free(list);

    Picture ref;
    ASSERT_EQ(run("rsvg-convert -b white -o '" + dir + "/rsvg.png' '" + svg + "'"), 0);
    ASSERT_TRUE(read_png(dir + "/rsvg.png", &ref));
    // The reference size becomes Chromium's window size, so a degenerate picture must stop the
    // test here.
    ASSERT_GT(ref.width, 100u);

    // A fresh profile, no network, no updates; the sandbox cannot run as root.
    std::string cmd = std::string(chromium) +
                      " --headless --disable-gpu --no-first-run --disable-background-networking"
                      " --disable-component-update --disable-sync --hide-scrollbars"
                      " --force-device-scale-factor=1 --user-data-dir='" + dir + "/profile'" +
                      " --window-size=" + std::to_string(ref.width) + "," +
                      std::to_string(ref.height) + " --screenshot='" + dir + "/chromium.png'";
    if (geteuid() == 0)
        cmd += " --no-sandbox";
    cmd += " 'file://" + svg + "' >'" + dir + "/chromium.log' 2>&1";
    ASSERT_EQ(run(cmd), 0) << read_file(dir + "/chromium.log");
    Picture shot;
    ASSERT_TRUE(read_png(dir + "/chromium.png", &shot));

    // Edges are smoothed a little differently; the shapes must agree.
    const unsigned w = std::min(ref.width, shot.width), h = std::min(ref.height, shot.height);
    // The comparison covers only the common area, which must exceed nine tenths of the reference;
    // otherwise a small screenshot could pass by comparing little.
    ASSERT_GT(w * h, ref.width * ref.height * 9 / 10);
    double total = 0;
    std::size_t far = 0, inked = 0;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(ref.at(x, y)[c] - shot.at(x, y)[c]);
                total += d;
                worst = std::max(worst, d);
            }
            // One channel off by more than 96 marks the whole pixel, so a wrong hue counts even if
            // the other channels agree.
            far += worst > 96;
            inked += ref.at(x, y)[0] < 200 || ref.at(x, y)[1] < 200 || ref.at(x, y)[2] < 200;
        }
    const double mean = total / (3.0 * w * h);
    std::printf("mean difference %.3f, %zu of %u pixels far apart, %zu inked\n", mean, far, w * h,
                inked);
    EXPECT_GT(inked, static_cast<std::size_t>(w) * h / 10);  // the page is not blank
    EXPECT_LT(mean, 2.0);
    EXPECT_LT(static_cast<double>(far) / (static_cast<double>(w) * h), 0.01);
    // A failed ASSERT returns before this line, so the pictures and the log then stay in the
    // directory.
    if (!std::getenv("SABLEX_KEEP_TEMP"))
        run("rm -rf '" + dir + "'");
}
