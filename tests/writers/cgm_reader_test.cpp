// LibreOffice, an independent CGM reader, opens the metafiles that whole
// conversions wrote from PostScript pages of line art, text and an image,
// and the PNG it renders is compared with Ghostscript's rendering of the
// same PostScript: colours where they belong, text present at about its
// place and size, the image's pixels.
//
// Every page carries two red squares at its top corners. In both renderings
// they give the origin and the pixels per millimetre, so that boxes are
// compared in page millimetres from the left square's corner. The pages are
// wide rather than tall: LibreOffice fits a picture into a 4:3 page but
// shows the 16:9 slide, which cuts the bottom off tall pictures.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cgm_walker.h"
#include "api/job.h"
#include "api/messages.h"
#include "sablex/mrw.h"

namespace {

struct Raster {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const
    {
        return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    }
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

int run(const std::string& cmd)
{
    return std::system(cmd.c_str());
}

bool have(const char* tool)
{
    return run(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0;
}

bool png_raster(const std::string& png, Raster* out)
{
    const std::string ppm = png + ".ppm";
    return run("pngtopnm '" + png + "' > '" + ppm + "' 2>/dev/null") == 0 && read_ppm(ppm, out);
}

struct Rgb {
    int r, g, b;
};

bool near(const std::uint8_t* px, Rgb c, int tolerance = 60)
{
    return std::abs(px[0] - c.r) < tolerance && std::abs(px[1] - c.g) < tolerance &&
           std::abs(px[2] - c.b) < tolerance;
}

// A box in pixels or, after `Frame::mm`, in millimetres.
struct Box {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    double area = 0;  // pixels, or square millimetres
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    double cx() const { return (x0 + x1) / 2; }
};

Box find(const Raster& r, Rgb c)
{
    Box b;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if (near(r.at(x, y), c)) {
                b.x0 = std::min<double>(b.x0, x);
                b.y0 = std::min<double>(b.y0, y);
                b.x1 = std::max<double>(b.x1, x + 1);
                b.y1 = std::max<double>(b.y1, y + 1);
                b.area += 1;
            }
    return b;
}

constexpr Rgb kRed = {255, 0, 0};

// Page millimetres from the top left corner of the left one of two red
// squares, whose left edges stand kSquaresMm apart.
constexpr double kSquaresMm = 443.31 * 25.4 / 72;

struct Frame {
    double x = 0, y = 0, px_per_mm = 0;
    static bool of(const Raster& r, Frame* f)
    {
        const Box both = find(r, kRed);
        if (both.area < 200)
            return false;
        // The left square's left edge is the red box's; the right one's is
        // the first red column right of the middle.
        const int middle = static_cast<int>(both.cx());
        int right = -1;
        for (int x = middle; x < r.width && right < 0; ++x)
            for (int y = static_cast<int>(both.y0); y < both.y1; ++y)
                if (near(r.at(x, y), kRed)) {
                    right = x;
                    break;
                }
        if (right < 0)
            return false;
        f->x = both.x0;
        f->y = both.y0;
        f->px_per_mm = (right - both.x0) / kSquaresMm;
        return f->px_per_mm > 0;
    }
    Box mm(const Box& b) const
    {
        Box m;
        m.x0 = (b.x0 - x) / px_per_mm;
        m.x1 = (b.x1 - x) / px_per_mm;
        m.y0 = (b.y0 - y) / px_per_mm;
        m.y1 = (b.y1 - y) / px_per_mm;
        m.area = b.area / (px_per_mm * px_per_mm);
        return m;
    }
    const std::uint8_t* pixel(const Raster& r, double mm_x, double mm_y) const
    {
        const int px = static_cast<int>(x + mm_x * px_per_mm);
        const int py = static_cast<int>(y + mm_y * px_per_mm);
        return r.at(std::clamp(px, 0, r.width - 1), std::clamp(py, 0, r.height - 1));
    }
};

// The top corners of every page: red squares of 20 mm (56.69 points).
const char kSquares[] = "1 0 0 setrgbcolor 50 643.31 56.69 56.69 rectfill\n"
                        "493.31 643.31 56.69 56.69 rectfill\n";

std::mutex g_lock;
std::condition_variable g_done_cv;
int g_done = 0;

void on_done(int, void*)
{
    std::lock_guard<std::mutex> hold(g_lock);
    ++g_done;
    g_done_cv.notify_all();
}

class CgmReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have("soffice") || !have("gs") || !have("pngtopnm"))
            GTEST_SKIP() << "soffice, gs or pngtopnm missing: run scripts/deps.sh";
        char tmpl[] = "/tmp/sablex-cgm-reader-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("SABLEX_REGISTRY", SABLEX_DEFAULT_FONTS_DIR "/registry.reg", 1);
        setenv("ITEMPDIR", dir_.c_str(), 1);
        ASSERT_TRUE(mrw_attach());
        attached_ = true;
    }
    void TearDown() override
    {
        if (attached_)
            mrw_detach();
        // A failing test keeps its files to be looked at.
        if (!dir_.empty() && !HasFailure())
            run("rm -rf '" + dir_ + "'");
    }

    // Converts the page to CGM with the library, lets `patch` change the
    // file, and renders it with LibreOffice and the PostScript with
    // Ghostscript.
    void render(const std::string& name, const std::string& program,
                void (*patch)(std::vector<std::uint8_t>&) = nullptr)
    {
        const std::string ps = dir_ + "/" + name + ".ps", cgm = dir_ + "/" + name + ".cgm";
        std::ofstream(ps) << "%!PS\n" << kSquares << program << "showpage\n";
        int before;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            before = g_done;
        }
        ASSERT_EQ(mrw_submit_job(ps.c_str(), cgm.c_str(), 2, on_done, nullptr), 0);
        {
            std::unique_lock<std::mutex> hold(g_lock);
            ASSERT_TRUE(g_done_cv.wait_for(hold, std::chrono::seconds(60),
                                           [&] { return g_done > before; }));
        }
        ASSERT_EQ(mrw_get_last_error(), 0);
        std::vector<std::uint8_t> bytes = cgm_read_bytes(cgm);
        cgm_walk(bytes);
        if (patch) {
            patch(bytes);
            std::ofstream(cgm, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<long>(bytes.size()));
        }
        ASSERT_EQ(run("timeout 180 soffice --headless -env:UserInstallation=file://" + dir_ +
                      "/profile --convert-to png --outdir '" + dir_ + "' '" + cgm +
                      "' >/dev/null 2>&1"),
                  0);
        ASSERT_TRUE(png_raster(dir_ + "/" + name + ".png", &lo_)) << "LibreOffice drew nothing";
        ASSERT_EQ(run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r100 -sOutputFile='" +
                      dir_ + "/" + name + ".gs.png' '" + ps + "' >/dev/null 2>&1"),
                  0);
        ASSERT_TRUE(png_raster(dir_ + "/" + name + ".gs.png", &gs_));
        ASSERT_TRUE(Frame::of(lo_, &lo_frame_)) << "no red squares in LibreOffice's picture";
        ASSERT_TRUE(Frame::of(gs_, &gs_frame_));
    }
    Box lo_mm(Rgb c) const { return lo_frame_.mm(find(lo_, c)); }
    Box gs_mm(Rgb c) const { return gs_frame_.mm(find(gs_, c)); }

    std::string dir_;
    bool attached_ = false;
    Raster lo_, gs_;
    Frame lo_frame_, gs_frame_;
};

TEST_F(CgmReader, LineArtPageShowsItsColoursInPlace)
{
    // A blue rectangle, a magenta triangle, a wide green line and a black
    // circle drawn as curves.
    ASSERT_NO_FATAL_FAILURE(render("lineart",
                                   "0 0 1 setrgbcolor 200 520 120 80 rectfill\n"
                                   "1 0 1 setrgbcolor 130 520 moveto 190 520 lineto 160 600 "
                                   "lineto closepath fill\n"
                                   "0 1 0 setrgbcolor 6 setlinewidth 50 505 moveto 550 505 "
                                   "lineto stroke\n"
                                   "0 setgray 4 setlinewidth 450 620 60 0 360 arc closepath "
                                   "stroke\n"));
    const struct {
        const char* what;
        Rgb colour;
    } shapes[] = {{"blue rectangle", {0, 0, 255}},
                  {"magenta triangle", {255, 0, 255}},
                  {"green line", {0, 255, 0}},
                  {"black circle", {0, 0, 0}}};
    for (const auto& s : shapes) {
        const Box lo = lo_mm(s.colour), gs = gs_mm(s.colour);
        ASSERT_GT(gs.area, 5) << s.what;
        ASSERT_GT(lo.area, 0.5 * gs.area) << s.what << " is missing";
        EXPECT_LT(lo.area, 1.5 * gs.area) << s.what;
        EXPECT_NEAR(lo.x0, gs.x0, 1.0) << s.what;
        EXPECT_NEAR(lo.x1, gs.x1, 1.0) << s.what;
        EXPECT_NEAR(lo.y0, gs.y0, 1.0) << s.what;
        EXPECT_NEAR(lo.y1, gs.y1, 1.0) << s.what;
    }
}

// Text is drawn where the page has it, or where LibreOffice puts a TEXT:
// it ignores TEXT ALIGNMENT and centres the string on its position with the
// top of its line there (the capitals start a little lower), where a normal
// alignment puts the start of the baseline there. `h` is the capitals'
// height on the page.
bool placed(const Box& lo, const Box& gs, double h)
{
    const bool as_written = std::abs(lo.x0 - gs.x0) < 0.25 * h &&
                            std::abs(lo.y1 - gs.y1) < 0.25 * h;
    const bool as_libreoffice = std::abs(lo.cx() - gs.x0) < 0.25 * h &&
                                lo.y0 > gs.y1 - 0.1 * h && lo.y0 < gs.y1 + 0.5 * h;
    return as_written || as_libreoffice;
}

TEST_F(CgmReader, TextIsShownInItsColourAtItsSize)
{
    ASSERT_NO_FATAL_FAILURE(render("textpage",
                                   "/Helvetica findfont 36 scalefont setfont 0 0 1 setrgbcolor\n"
                                   "200 650 moveto (HHHH) show\n"
                                   "/Times-Roman findfont 30 scalefont setfont 0 1 0 "
                                   "setrgbcolor\n"
                                   "200 560 moveto (THEME) show\n"));
    const struct {
        const char* what;
        Rgb colour;
    } texts[] = {{"blue Helvetica", {0, 0, 255}}, {"green Times", {0, 255, 0}}};
    for (const auto& t : texts) {
        const Box lo = lo_mm(t.colour), gs = gs_mm(t.colour);
        ASSERT_GT(gs.area, 20) << t.what;
        ASSERT_GT(lo.area, 0.3 * gs.area) << t.what << ": no text drawn";
        // LibreOffice draws capitals about 1.2 times the CHARACTER HEIGHT,
        // which is their height; as tall as the font size they would be
        // 1.4 times taller still.
        EXPECT_GT(lo.height(), 0.9 * gs.height()) << t.what;
        EXPECT_LT(lo.height(), 1.35 * gs.height()) << t.what;
        EXPECT_GT(lo.width(), 0.9 * gs.width()) << t.what;
        EXPECT_LT(lo.width(), 1.35 * gs.width()) << t.what;
        EXPECT_TRUE(placed(lo, gs, gs.height()))
            << t.what << ": LibreOffice (" << lo.x0 << ", " << lo.y0 << ")-(" << lo.x1 << ", "
            << lo.y1 << ") mm, Ghostscript (" << gs.x0 << ", " << gs.y0 << ")-(" << gs.x1
            << ", " << gs.y1 << ")";
    }
}

// LibreOffice reads a cell array's local colour precision as the bits of a
// whole cell, where the standard gives the bits of one component (8: three
// bytes a cell). The precision is rewritten to its reading, 24, before it
// reads the file; what is checked is where the cells land and their colours.
void precision_for_reader(std::vector<std::uint8_t>& bytes)
{
    int patched = 0;
    for (const CgmElement& e : cgm_walk(bytes))
        if (e.cls == 4 && e.id == 9) {
            // P, Q, R, nx, ny, then the precision word, after the header.
            const std::size_t header = (bytes[e.offset + 1] & 31) == 31 ? 4 : 2;
            const std::size_t at = e.offset + header + 16;
            ASSERT_EQ(bytes[at + 1], 8);
            bytes[at + 1] = 24;
            ++patched;
        }
    EXPECT_EQ(patched, 1);
}

TEST_F(CgmReader, ImagePageShowsItsPixels)
{
    // A 32 x 16 image of eight colours in blocks of 8 x 8 pixels, over 288 x
    // 144 points (no red: red marks the squares). Blocks, not single
    // pixels: LibreOffice smooths an image it scales up.
    const char* const colours[2][4] = {{"ff8000", "00ff00", "0000ff", "ffff00"},
                                       {"00ffff", "ff00ff", "000000", "808080"}};
    std::string data;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            data += colours[y / 8][x / 8];
    ASSERT_NO_FATAL_FAILURE(render("imagepage",
                                   "gsave 200 500 translate 288 144 scale\n"
                                   "32 16 8 [32 0 0 -16 0 16] <" + data +
                                       "> false 3 colorimage\ngrestore\n",
                                   precision_for_reader));
    const Rgb cells[2][4] = {{{255, 128, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}},
                             {{0, 255, 255}, {255, 0, 255}, {0, 0, 0}, {128, 128, 128}}};
    // The image's top left corner from the square's, in millimetres; a cell
    // is 72 points wide and tall.
    const double pt = 25.4 / 72, left = (200 - 50) * pt, top = (700 - 644) * pt, cell = 72 * pt;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col) {
            const Rgb want = cells[row][col];
            // Four points inside each cell, clear of its edges.
            for (double fx : {0.3, 0.7})
                for (double fy : {0.3, 0.7}) {
                    const double x = left + (col + fx) * cell, y = top + (row + fy) * cell;
                    const std::uint8_t* l = lo_frame_.pixel(lo_, x, y);
                    EXPECT_TRUE(near(gs_frame_.pixel(gs_, x, y), want, 40))
                        << "Ghostscript, cell " << row << ", " << col;
                    EXPECT_TRUE(near(l, want, 40))
                        << "cell " << row << ", " << col << " at (" << x << ", " << y
                        << ") mm is " << int(l[0]) << " " << int(l[1]) << " " << int(l[2]);
                }
        }
}

}  // namespace
