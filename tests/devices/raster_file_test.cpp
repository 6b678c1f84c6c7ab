// The BMP, GIF and TIFF page devices run from PostScript: every depth of
// every format written and read back by independent readers, pages sized
// and named from the page-box table, the picture where the page puts it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/options.h"
#include "devices/bmp_device.h"
#include "devices/dither.h"
#include "devices/fb_file.h"
#include "devices/gif_device.h"
#include "devices/pagebox.h"
#include "devices/tiff_device.h"
#include "engine/device.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "interp/policy.h"
#include "support/ps_harness.h"

namespace {

// The harness hooks take no arguments, so settings reach a job through these globals and its
// results come back the same way. RasterFiles::run sets this one; run_program alone leaves it as
// it was.
std::string g_allowed;  // the job's output path for the policy
// Becomes the tiff_dpi option, which sets the resolution of the BMP and GIF pages as well. A test
// must change it before the run, and SetUp puts it back to 72.
int g_dpi = 72;
// A shallow copy: its buffer pointer dangles once after_job has shut the engine down. Read the
// sizes, stride and kind here and the pixels from g_last_buffer.
RasterFileDevice g_last{};  // the record of the device current at the end
std::vector<uint8_t> g_last_buffer;
double g_last_resident = -1;  // the share of its frame's memory pages in memory

// The share of the frame's memory pages that are in memory, or -1.
double resident_share(const uint8_t* buffer, size_t bytes)
{
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    uintptr_t at = reinterpret_cast<uintptr_t>(buffer);
    // mincore takes only an address on a page boundary, so the start is rounded down; the mask
    // works because page sizes are powers of two. With 4096-byte pages, a buffer 100 bytes into a
    // page and 5000 long gives a span of 5100 and so 2 pages.
    uintptr_t start = at & ~(page - 1);
    size_t span = at - start + bytes;
    size_t pages = (span + page - 1) / page;
    std::vector<unsigned char> in(pages);
    // A null buffer, an empty one and a failed mincore give the same -1, so a caller must check
    // for a negative share before testing an upper bound.
    if (!buffer || bytes == 0 || mincore(reinterpret_cast<void*>(start), span, in.data()) != 0)
        return -1;
    size_t n = 0;
    // Only the lowest bit of each entry says whether the page is resident; the other bits are
    // reserved.
    for (unsigned char c : in)
        n += c & 1;
    return double(n) / double(pages);
}

// Runs before the PostScript program. The options and the policy are set here for each job, so a
// test changes them through g_dpi and g_allowed and not directly.
void before_job()
{
    // The harness starts the modules that come before the devices.
    init_tiff_device_ops();
    init_gif_device_ops();
    init_bmp_device_ops();
    SPSstartup();
    opt_get_options()->tiff_dpi = g_dpi;
    opt_get_options()->tiff_compress = 1;
    // The pointer leads into a global string, so it stays valid for the whole job as long as
    // nobody assigns g_allowed while it runs.
    sable_policy_set_job_files(nullptr, g_allowed.c_str());
}

// Keeps the final page's frame buffer, then stops the engine as the job
// end does, which releases the last device.
void after_job()
{
    SPSdevice* dev = nullptr;
    SPS_currentdevice(&dev);
    // Cleared first, so that a job ending without a device cannot pass off the frame of an earlier
    // job as its own. g_last is not cleared and then keeps the older record.
    g_last_buffer.clear();
    g_last_resident = -1;
    if (dev && dev->priv) {
        g_last = *static_cast<RasterFileDevice*>(dev->priv);
        // Before the copy below reads it all.
        g_last_resident = resident_share(g_last.buffer, static_cast<size_t>(g_last.buffer_bytes));
        // The pixels are copied out while the device still owns them; after SPSshutdown there is
        // nothing left to read.
        g_last_buffer.assign(g_last.buffer, g_last.buffer + g_last.buffer_bytes);
    }
    SPSshutdown();
}

std::string temp_dir()
{
    // mkdtemp replaces the six trailing X characters in place, which is why the name is copied
    // into a writable buffer with its own terminating zero.
    std::string t = testing::TempDir() + "rasterXXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    return mkdtemp(buf.data());
}

// Collects the standard output of a shell command, binary bytes included. A command that cannot
// start gives an empty string and the exit status is dropped, so callers judge by the text alone.
// Error output is seen only if the command itself redirects it.
std::string run_output(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// A file that cannot be opened gives an empty vector, so tests assert the size before they index
// into the result.
std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Tests by opening for reading, so a file that is there but unreadable counts as absent.
bool exists(const std::string& path) { return std::ifstream(path).good(); }

uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    // The bytes 68 01 00 00 (hex) give 0x168 = 360. The top byte is made unsigned before its
    // shift, since 24 places would push a value above 127 into the sign bit of an int. There is no
    // bounds check.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

// Gives a page its box in millimetres, x rightward and y downward from the top left corner of the
// sheet. Pages count from 1, as the row index does. At 72 dpi a width of 127 is 127 / 25.4 * 72 =
// 360 pixels.
void set_box(int page, float x0, float y0, float x1, float y1)
{
    PageBoxTable[page][0] = x0;
    PageBoxTable[page][1] = y0;
    PageBoxTable[page][2] = x1;
    PageBoxTable[page][3] = y1;
}

// A 5 x 2.5 inch page: a black bar at the left, a red one at the right.
const char* const kPage =
    "0 0 0 setrgbcolor 36 720 72 36 rectfill "
    "1 0 0 setrgbcolor 180 720 72 36 rectfill ";

struct Rgb {
    int r, g, b;
};

// A decoded picture as interleaved RGB bytes.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    // Row 0 is the top of the picture. The index is not checked against px, so compare its size
    // with w * h * 3 first.
    Rgb at(int x, int y) const
    {
        size_t i = (static_cast<size_t>(y) * w + x) * 3;
        return {px[i], px[i + 1], px[i + 2]};
    }
};

// The size is the caller's expectation and is not read from the file. Raw rgb output has no
// header, so a failed conversion or a picture with another pixel count shows up only as a px of
// the wrong length.
Picture decode_with_imagemagick(const std::string& path, int w, int h)
{
    Picture p;
    p.w = w;
    p.h = h;
    std::string raw = run_output("convert '" + path + "' -depth 8 rgb:- 2>/dev/null");
    p.px.assign(raw.begin(), raw.end());
    return p;
}

// The three colour tests leave slack, because colormap pages reach the file through a palette and
// a dither and need not hold pure values.
bool is_black(Rgb c) { return c.r < 40 && c.g < 40 && c.b < 40; }
bool is_white(Rgb c) { return c.r > 215 && c.g > 215 && c.b > 215; }
bool is_red(Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }

// The shapes of kPage where it puts them; colour pages show red as red,
// the others as a darker gray (monochrome as a dither with some ink).
void expect_page_picture(const Picture& p, bool colour, const std::string& what)
{
    // Keeps at() within the data when decoding failed. An ASSERT in a helper leaves only the
    // helper, so the calling test carries on after it.
    ASSERT_EQ(p.px.size(), static_cast<size_t>(p.w) * p.h * 3) << what;
    // PostScript y 720 to 756 on a sheet 792 high is rows 36 to 71 from the top, and the black bar
    // covers columns 36 to 107. These points are near two of its corners and at its middle.
    for (auto [x, y] : {std::pair{40, 40}, {100, 70}, {72, 54}})
        EXPECT_TRUE(is_black(p.at(x, y))) << what << " " << x << "," << y;
    // The points lie in the corner, between the bars, far below, just under the black bar and
    // above the red one, so a shifted or flipped picture hits ink or misses it.
    for (auto [x, y] : {std::pair{10, 10}, {140, 54}, {300, 150}, {72, 100}, {216, 20}})
        EXPECT_TRUE(is_white(p.at(x, y))) << what << " " << x << "," << y;
    if (colour) {
        EXPECT_TRUE(is_red(p.at(216, 54))) << what;
    } else {
        // One pixel proves nothing in a dithered area, as it may fall on white. The scan therefore
        // covers columns 184 to 247 of the middle row, inside the red bar at 180 to 251, and asks
        // for some ink.
        int ink = 0;
        for (int x = 184; x < 248; x++)
            ink += !is_white(p.at(x, 54));
        EXPECT_GT(ink, 0) << what;
    }
}

// Gives each test its own directory and a known page table, and runs jobs in which the hooks above
// start and stop the engine. Files stay on disk between runs of one test, so a loop that reuses a
// name must mind old output.
class RasterFiles : public testing::Test {
protected:
    void SetUp() override
    {
        dir = temp_dir();
        // The table is global and outlives a test. Zeroed rows are empty boxes, so pages a test
        // does not set up produce no file.
        std::memset(PageBoxTable, 0, sizeof PageBoxTable);
        // 5 x 2.5 inches, which is 360 x 180 pixels at 72 dpi, the size expected through most of
        // this file.
        set_box(1, 0, 0, 127, 63.5f);
        g_dpi = 72;
    }
    // Builds "(name) op body" and runs it. Left empty, allowed means that the policy admits the
    // output name itself; passing another path makes the policy refuse the write.
    PsResult run(const std::string& op, const std::string& name, const std::string& body,
                 const std::string& allowed = "")
    {
        g_allowed = allowed.empty() ? name : allowed;
        return run_program("(" + name + ") " + op + " " + body);
    }
    // Runs a program as it stands, with no output name put in front, which lets a test leave out
    // the operand or pass a wrong one.
    static PsResult run_program(const std::string& program)
    {
        PsOptions o;
        o.before = before_job;
        o.after = after_job;
        return ps_run("/#copies 1 def " + program, o);
    }
    std::string dir;
};

// ---------------------------------------------------------------- BMP

struct BmpCase {
    const char* op;
    int bits;
    // Where the pixels start: 14 bytes of file header, 40 of info header and 4 for each palette
    // entry. Two entries give 62, 256 give 1078 and none gives 54.
    uint32_t offset;
    uint32_t colours;
    bool colour;
};

TEST_F(RasterFiles, BmpEveryDepthReadsBack)
{
    const BmpCase cases[] = {
        {"setmonobmpdevice", 1, 62, 2, false},
        {"setgraybmpdevice", 8, 1078, 256, false},
        {"setcolormapbmpdevice", 8, 1078, 256, true},
        {"settruecolorbmpdevice", 24, 54, 0, true},
    };
    for (const BmpCase& c : cases) {
        std::string out = dir + "/" + c.op + ".bmp";
        PsResult r = run(c.op, out, std::string(kPage) + "showpage");
        ASSERT_EQ(r.error, 0) << c.op << r.error_name << r.offending << r.output;
        std::vector<uint8_t> b = read_bytes(out);
        ASSERT_GT(b.size(), 54u) << c.op;
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        // The size recorded in the header must be that of the file on disk, which also catches a
        // file cut short.
        EXPECT_EQ(le32(b, 2), b.size()) << c.op;
        EXPECT_EQ(le32(b, 10), c.offset) << c.op;
        EXPECT_EQ(le32(b, 14), 40u);
        EXPECT_EQ(le32(b, 18), 360u);
        // A positive height means that the rows are stored from the bottom up. The header alone
        // cannot show that the writer did so; the picture check at the end does.
        EXPECT_EQ(le32(b, 22), 180u);
        EXPECT_EQ(le16(b, 26), 1u);
        EXPECT_EQ(le16(b, 28), static_cast<uint32_t>(c.bits));
        EXPECT_EQ(le32(b, 38), 2834u);  // 72 dpi in pixels per metre
        EXPECT_EQ(le32(b, 46), c.colours);
        // Rows are filled up to a multiple of 4 bytes. For 360 pixels, 1 bit each needs 45 bytes
        // and takes 48, 8 bits take 360 and 24 bits take 1080.
        uint32_t row = ((360 * c.bits + 7) / 8 + 3) / 4 * 4;
        EXPECT_EQ(b.size(), c.offset + row * 180) << c.op;
        EXPECT_EQ(run_output("identify -format '%w %h %m' '" + out + "'"), "360 180 BMP3") << c.op;
        expect_page_picture(decode_with_imagemagick(out, 360, 180), c.colour, c.op);
    }
}

TEST_F(RasterFiles, BmpRowsArePaddedAndResolutionFollowsTheDpi)
{
    struct Case {
        const char* op;
        float mm_wide;  // at 254 dpi, 10 pixels a millimetre
        size_t row;
    } cases[] = {
        {"setmonobmpdevice", 1.0f, 4},       // 10 pixels: 2 bytes + 2 padding
        {"setmonobmpdevice", 3.35f, 8},      // 33 pixels
        {"settruecolorbmpdevice", 0.3f, 12}, // 3 pixels: 9 bytes + 3 padding
    };
    g_dpi = 254;
    for (const Case& c : cases) {
        // The box is 0.2 mm high, two rows at this resolution, and the narrow widths make padding
        // a large part of each row, so a wrong padding rule cannot hide.
        set_box(1, 0, 0, c.mm_wide, 0.2f);
        std::string out = dir + "/pad.bmp";
        ASSERT_EQ(run(c.op, out, "showpage").error, 0);
        std::vector<uint8_t> b = read_bytes(out);
        ASSERT_GT(b.size(), 54u);
        uint32_t w = le32(b, 18), h = le32(b, 22);
        // Compared with raster_page_box and not with a constant, so the header is held to the same
        // rounding of millimetres that sized the frame.
        EXPECT_EQ(w, static_cast<uint32_t>(raster_page_box(1, 254).width));
        EXPECT_EQ(b.size() - le32(b, 10), c.row * h) << c.op << " " << w;
        EXPECT_EQ(le32(b, 38), 10000u);
    }
    g_dpi = 75;
    set_box(1, 0, 0, 127, 63.5f);
    std::string out = dir + "/75.bmp";
    ASSERT_EQ(run("setgraybmpdevice", out, "showpage").error, 0);
    std::vector<uint8_t> gray = read_bytes(out);
    // 75 / 0.0254 is 2952.76, so the expected value shows that the conversion truncates and does
    // not round.
    EXPECT_EQ(le32(gray, 38), 2952u);
    for (int i = 0; i < 256; i++)  // the ramp palette, blue, green, red, 0
        ASSERT_EQ(le32(gray, 54 + 4 * i), uint32_t(i) * 0x010101u) << i;
}

TEST_F(RasterFiles, TwoPagesGiveTwoFilesSizedByTheirOwnBoxes)
{
    // Page 2 is upright where page 1 is wide, so a second file sized by the first page's box would
    // read 360 180 and fail.
    set_box(2, 0, 0, 63.5f, 127);
    const char* ops[] = {"settruecolorbmpdevice", "setcolormapgifdevice", "setgraytiffdevice"};
    const char* ext[] = {".bmp", ".gif", ".tif"};
    for (int i = 0; i < 3; i++) {
        std::string out = dir + "/two" + ext[i];
        std::string second = dir + "/two-2" + ext[i];
        ASSERT_EQ(run(ops[i], out, std::string(kPage) + "showpage " + kPage + "showpage").error, 0);
        EXPECT_EQ(run_output("identify -format '%w %h' '" + out + "'"), "360 180") << ops[i];
        EXPECT_EQ(run_output("identify -format '%w %h' '" + second + "'"), "180 360") << ops[i];
        // The device left for page 3 (an empty box) writes nothing.
        EXPECT_FALSE(exists(dir + "/two-3" + ext[i]));
    }
}

TEST_F(RasterFiles, AShowpageInsideGsaveStillNamesEveryPage)
{
    // grestore brings the page's own device back after each showpage.
    for (int page = 2; page <= 4; page++)
        set_box(page, 0, 0, 127, 63.5f);
    const std::string out = dir + "/kept.bmp";
    const std::string page = std::string("gsave ") + kPage + "showpage grestore ";
    ASSERT_EQ(run("settruecolorbmpdevice", out, page + page + page + page).error, 0);
    for (const char* name : {"/kept.bmp", "/kept-2.bmp", "/kept-3.bmp", "/kept-4.bmp"})
        EXPECT_TRUE(exists(dir + name)) << name;
    // The name that would result if a page number were put into the previous page's name instead
    // of the name given to the operator.
    EXPECT_FALSE(exists(dir + "/kept-2-3.bmp"));
}

// A page drawn after a showpage inside gsave ... grestore (or save ...
// restore, as enscript writes) is its own: sized by its own box, placed in
// it, and without the earlier pages' ink.
TEST_F(RasterFiles, PagesAfterAShowpageInsideGsaveKeepTheirOwnBoxes)
{
    // Page 2's box starts an inch right of and an inch below the page's
    // corner: 2 x 4 inches; a one-inch square two inches down and across.
    set_box(2, 25.5f, 25.5f, 76.4f, 127.2f);
    set_box(3, 0, 0, 127, 63.5f);
    // On the sheet the square covers 144 to 215 in both directions, counted from the top left.
    // Less the box corner at 72, it must appear at 72 to 143 in the file.
    const std::string square = "0 setgray 144 576 72 72 rectfill ";
    const struct {
        const char* op;
        const char* ext;
        bool colour;
    } devices[] = {{"settruecolorbmpdevice", ".bmp", true},
                   {"setgraytiffdevice", ".tif", false},
                   {"setcolormapgifdevice", ".gif", true}};
    // The first form calls showpage while the saved state is still open. The second paints inside
    // save and restore and shows the page afterwards, so the ink must outlive the restore.
    const struct {
        const char* open;
        const char* close;
    } wraps[] = {{"gsave ", "showpage grestore "}, {"save ", "restore gsave showpage grestore "}};
    for (const auto& d : devices) {
        for (const auto& w : wraps) {
            SCOPED_TRACE(std::string(d.op) + " " + w.open);
            std::string out = dir + "/own" + d.ext;
            std::string program;
            // Page 2 differs from its neighbours in size and in drawing, so settings or ink
            // carried over from page 1, or on to page 3, become visible.
            for (const std::string& body : {std::string(kPage), square, std::string(kPage)})
                program += w.open + body + w.close;
            ASSERT_EQ(run(d.op, out, program).error, 0);
            EXPECT_EQ(run_output("identify -format '%w %h' '" + out + "'"), "360 180");
            const std::string second = dir + "/own-2" + d.ext, third = dir + "/own-3" + d.ext;
            ASSERT_EQ(run_output("identify -format '%w %h' '" + second + "'"), "144 288");
            Picture p2 = decode_with_imagemagick(second, 144, 288);
            ASSERT_EQ(p2.px.size(), size_t{144} * 288 * 3);
            EXPECT_TRUE(is_black(p2.at(108, 108)));
            // The point 60,60 is where page 1's black bar would lie if its frame were reused. The
            // others are above and to the left of the square and near two corners.
            for (auto [x, y] : {std::pair{60, 60}, {108, 60}, {60, 108}, {140, 280}, {2, 2}})
                EXPECT_TRUE(is_white(p2.at(x, y))) << x << "," << y;
            ASSERT_EQ(run_output("identify -format '%w %h' '" + third + "'"), "360 180");
            expect_page_picture(decode_with_imagemagick(third, 360, 180), d.colour, third);
        }
    }
}

// Page 1 keeps the name as given. Later pages get a dash and their number before the extension, or
// the bare number at the end when there is none. A dot in a directory does not count: a.b/out
// becomes a.b/out2 and not a-2.b/out.
TEST_F(RasterFiles, PageNames)
{
    char name[64];
    const struct {
        const char* base;
        int page;
        const char* want;
    } cases[] = {
        {"out.bmp", 1, "out.bmp"},       {"out.bmp", 2, "out-2.bmp"},
        {"a.b/out.tif", 12, "a.b/out-12.tif"}, {"out", 3, "out3"},
        {"a.b/out", 2, "a.b/out2"},
    };
    for (const auto& c : cases) {
        sable_page_name(c.base, c.page, name, sizeof name);
        EXPECT_STREQ(name, c.want);
    }
}

TEST_F(RasterFiles, PagesPastTheTableAreEmptyAndAbsurdSizesRefused)
{
    RasterPageBox past = raster_page_box(PAGE_BOX_ENTRIES, 300);
    EXPECT_EQ(past.width, 0);
    EXPECT_EQ(past.height, 0);
    // 1.0e9 mm at 72 dpi is about 2.8e9 pixels a side, more than a signed 32-bit integer holds.
    // The page is dropped without a PostScript error.
    set_box(1, 0, 0, 1.0e9f, 1.0e9f);
    std::string out = dir + "/huge.tif";
    PsResult r = run("setmonotiffdevice", out, "showpage");
    EXPECT_EQ(r.error, 0);
    EXPECT_FALSE(exists(out));
}

// A page whose frame cannot be made is painted nowhere and not written;
// the pages after it are, each in its own frame.
TEST_F(RasterFiles, APageTooLargeForItsFrameLeavesTheNextPagesWhole)
{
    // Only the middle page is impossible, which tests both that page 1 is still written and that
    // page 3 gets a frame of its own again.
    set_box(2, 0, 0, 1.0e9f, 1.0e9f);
    set_box(3, 0, 0, 127, 63.5f);
    for (const char* op : {"setmonobmpdevice", "setgraybmpdevice", "settruecolorbmpdevice"}) {
        SCOPED_TRACE(op);
        std::string out = dir + "/big.bmp";
        const std::string page = std::string("gsave ") + kPage + "showpage grestore ";
        PsResult r = run(op, out, page + page + page);
        EXPECT_EQ(r.error, 0);
        EXPECT_TRUE(exists(out));
        EXPECT_FALSE(exists(dir + "/big-2.bmp"));
        ASSERT_TRUE(exists(dir + "/big-3.bmp"));
        EXPECT_EQ(run_output("identify -format '%w %h' '" + dir + "/big-3.bmp'"), "360 180");
        expect_page_picture(decode_with_imagemagick(dir + "/big-3.bmp", 360, 180),
                            std::string(op) == "settruecolorbmpdevice", op);
        // The three devices share one set of names, so files left from this round would satisfy
        // the existence checks of the next.
        std::remove(out.c_str());
        std::remove((dir + "/big-3.bmp").c_str());
    }
}

// A new page's frame costs memory only where it is painted: its erase
// to white touches nothing, nor do the frames of the pages before it.
TEST_F(RasterFiles, APageCostsMemoryOnlyWhereItIsPainted)
{
    // An A4 page at 300 dpi is about 2480 x 3507 pixels. Even at one bit a pixel that is more than
    // a million bytes, enough memory pages for a share to mean something.
    g_dpi = 300;
    for (int page = 1; page <= 3; page++)
        set_box(page, 0, 0, 210, 297);
    for (const char* op : {"setmonobmpdevice", "settruecolorbmpdevice", "setcolormapgifdevice"}) {
        SCOPED_TRACE(op);
        const std::string out = dir + "/sparse";
        const std::string full = "0 setgray 0 0 612 842 rectfill showpage ";
        // Two pages are painted in full and shown. The third gets an 18-point square, 75 pixels a
        // side, and no showpage, so its frame is the one that after_job measures.
        ASSERT_EQ(run(op, out, full + full + "0 setgray 72 72 18 18 rectfill").error, 0);
        ASSERT_GE(g_last.buffer_bytes, 1000000);
        // Rules out the -1 that resident_share returns on failure, which would otherwise pass the
        // upper bound below.
        EXPECT_GE(g_last_resident, 0.0);
        EXPECT_LT(g_last_resident, 0.1);
        // The painted square is there.
        ASSERT_FALSE(g_last_buffer.empty());
        bool inked = false;
        // Any byte other than zero counts as ink, which relies on white being stored as zero in
        // the frames of these three devices.
        for (uint8_t b : g_last_buffer)
            inked |= b != 0;
        EXPECT_TRUE(inked);
    }
}

TEST_F(RasterFiles, EmptyPagesWriteNoFile)
{
    set_box(1, 0, 0, 0, 0);
    for (const char* op : {"setcolormapgifdevice", "settruecolortiffdevice", "setgraybmpdevice"}) {
        std::string out = dir + "/empty-" + op;
        // Covers both ways a page can be finished, by the end of the job and by showpage. Neither
        // may create a file for an empty box.
        EXPECT_EQ(run(op, out, "").error, 0);
        EXPECT_EQ(run(op, out, "showpage").error, 0);
        EXPECT_FALSE(exists(out)) << op;
    }
}

TEST_F(RasterFiles, OperandErrorsAndThePolicy)
{
    // The first program gives the operator no operand and the second an integer where the file
    // name string belongs.
    EXPECT_EQ(run_program("setgraytiffdevice").error_name, "stackunderflow");
    EXPECT_EQ(run_program("12 setcolormapgifdevice").error_name, "typecheck");
    std::string out = dir + "/refused.bmp";
    testing::internal::CaptureStderr();
    // The policy admits only other.bmp. The refusal is looked for as a message on standard error,
    // so the capture has to start before the job does.
    run("setgraybmpdevice", out, "showpage", dir + "/other.bmp");
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(exists(out));
    EXPECT_NE(said.find("Page 1: writing to " + out + " is not allowed."), std::string::npos) << said;
}

TEST_F(RasterFiles, FirstPageWithoutShowpageIsWrittenAtTheEnd)
{
    for (const char* ext : {".gif", ".tif", ".bmp"}) {
        std::string out = dir + "/noshow" + ext;
        std::string op = ext == std::string(".gif")   ? "setcolormapgifdevice"
                         : ext == std::string(".tif") ? "setcolormaptiffdevice"
                                                      : "setcolormapbmpdevice";
        // The body has no showpage, so the file can come only from the end of the job. An
        // unfinished page with a real box is written there, unlike the empty page 3 of the
        // two-page test.
        ASSERT_EQ(run(op, out, kPage).error, 0);
        EXPECT_EQ(run_output("identify -format '%w %h' '" + out + "'"), "360 180") << ext;
    }
}

// ---------------------------------------------------------------- GIF

TEST_F(RasterFiles, GifDecodesToTheFrameBuffer)
{
    std::string out = dir + "/page.gif";
    // Left without showpage on purpose: the page 1 device is then still current in after_job, and
    // the kept frame is the one the file was made from.
    ASSERT_EQ(run("setcolormapgifdevice", out, kPage).error, 0);
    ASSERT_EQ(g_last.width, 360);
    ASSERT_EQ(g_last_buffer.size(), static_cast<size_t>(g_last.buffer_bytes));
    std::string text = run_output("giftext '" + out + "' 2>&1");
    EXPECT_NE(text.find("Screen Size - Width = 360, Height = 180"), std::string::npos) << text;
    EXPECT_NE(text.find("Has Global Color Map"), std::string::npos) << text;
    EXPECT_NE(text.find("Transparent Index: 0"), std::string::npos) << text;
    EXPECT_NE(text.find("terminated normally"), std::string::npos) << text;
    std::vector<uint8_t> b = read_bytes(out);
    // The fixed offsets used below reach byte 787, so the size is checked first.
    ASSERT_GT(b.size(), 800u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
    // Binary 1111 0111: a global colour table is present, with 8 bits per primary and 2 to the
    // power 7 + 1 = 256 entries.
    EXPECT_EQ(b[10], 0xF7);
    // 13 bytes of signature and screen descriptor, then 256 * 3 = 768 of palette, then byte 6 of
    // the graphic control extension, which holds the transparent index.
    EXPECT_EQ(b[13 + 768 + 6], 0);  // white, entry 0, is transparent
    EXPECT_EQ(b.back(), 0x3B);

    std::string rgb = dir + "/page.rgb";
    run_output("gif2rgb -1 -o '" + rgb + "' '" + out + "' 2>&1");
    std::vector<uint8_t> decoded = read_bytes(rgb);
    ASSERT_EQ(decoded.size(), 360u * 180 * 3);
    // The expected pixels: the kept planes through the palette's dither.
    uint8_t pr[256] = {}, pg[256] = {}, pb[256] = {};
    SPS_init_rgbdither(pr, pg, pb);
    // The frame holds its three colour planes one after the other, each of 180 rows of stride
    // bytes, so the same pixel in the next plane is one plane size further on.
    const int stride = g_last.stride, plane = stride * 180;
    std::vector<uint8_t> idx(360);
    int mismatches = 0;
    for (int y = 0; y < 180; y++) {
        const uint8_t* base = g_last_buffer.data() + y * stride;
        // The dither depends on the position in the page, so the row number is passed along; a
        // constant 0 would choose other indices than the device did.
        SPS_dither_rgbplanes(idx.data(), base, base + plane, base + 2 * plane, 0, y, 360);
        for (int x = 0; x < 360; x++) {
            const uint8_t* d = &decoded[(y * 360 + x) * 3];
            mismatches += d[0] != pr[idx[x]] || d[1] != pg[idx[x]] || d[2] != pb[idx[x]];
        }
    }
    EXPECT_EQ(mismatches, 0);
    Picture p{360, 180, decoded};
    expect_page_picture(p, true, "gif");
}

// Decodes GIF image data sub-blocks back to indices.
std::vector<int> lzw_decode(const std::vector<uint8_t>& blocks, int* max_block, int* clears)
{
    std::vector<uint8_t> data;
    size_t i = 0;
    *max_block = 0;
    // Each sub-block is a length byte followed by that many data bytes, and a length of zero ends
    // the chain. Joining them first lets codes run across block borders.
    while (i < blocks.size() && blocks[i]) {
        *max_block = std::max<int>(*max_block, blocks[i]);
        data.insert(data.end(), blocks.begin() + i + 1, blocks.begin() + i + 1 + blocks[i]);
        i += blocks[i] + 1;
    }
    std::vector<std::vector<int>> dict;
    auto reset = [&] {
        // Codes 0 to 255 stand for single pixels. 256 (clear) and 257 (end) get empty entries only
        // to hold their places, so that the first learned string becomes 258.
        dict.assign(258, {});
        for (int c = 0; c < 256; c++)
            dict[c] = {c};
    };
    reset();
    std::vector<int> out, prev;
    int width = 9;
    size_t bit = 0;
    *clears = 0;
    for (;;) {
        if (bit + width > data.size() * 8)
            break;
        int code = 0;
        // Codes are packed from the lowest bit upward, so the first bit read is the lowest of the
        // code.
        for (int k = 0; k < width; k++, bit++)
            code |= ((data[bit >> 3] >> (bit & 7)) & 1) << k;
        if (code == 256) {
            reset();
            prev.clear();
            width = 9;
            ++*clears;
            continue;
        }
        if (code == 257)
            break;
        std::vector<int> entry;
        if (code < static_cast<int>(dict.size())) {
            entry = dict[code];
        } else {
            // A code can name the very string about to be added, when the coder uses it at once.
            // It must then be the previous string plus its own first pixel: the pixels 7 7 7
            // arrive as 7, 258, and 258 is read as 7 7 before it is in the table.
            entry = prev;
            entry.push_back(prev[0]);
        }
        // The first code after a clear has nothing before it and adds no entry. At 4096 entries
        // the 12-bit code space is used up and the table stays as it is until the next clear.
        if (!prev.empty() && dict.size() < 4096) {
            std::vector<int> add = prev;
            add.push_back(entry[0]);
            dict.push_back(add);
        }
        out.insert(out.end(), entry.begin(), entry.end());
        prev = entry;
        // With 512 entries the codes 0 to 511 are known and the next one may already be 512, which
        // needs 10 bits. Growing one entry earlier or later would misread the rest of the stream.
        if (static_cast<int>(dict.size()) == (1 << width) && width < 12)
            width++;
    }
    return out;
}

TEST_F(RasterFiles, GifCoderFillsTheCodeSpaceThenClears)
{
    // Pseudo-random indices add a code for nearly every pixel.
    std::vector<uint8_t> pixels(20000);
    // A fixed seed gives the same pixels on every run, and the unsigned product wraps by
    // definition. The pixel is taken from bits 16 to 23, because the low bits of such a generator
    // repeat after short periods.
    uint32_t s = 12345;
    for (uint8_t& p : pixels) {
        s = s * 1103515245 + 12345;
        p = static_cast<uint8_t>(s >> 16);
    }
    std::string path = dir + "/lzw.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    gif_lzw_compress_array(9, f, pixels.data(), static_cast<int64_t>(pixels.size()));
    // The zero length byte that ends a chain of sub-blocks, at which lzw_decode stops.
    std::fputc(0, f);
    std::fclose(f);
    int max_block = 0, clears = 0;
    std::vector<int> back = lzw_decode(read_bytes(path), &max_block, &clears);
    EXPECT_EQ(back, std::vector<int>(pixels.begin(), pixels.end()));
    // The coder fills its blocks to 254 bytes, one less than a length byte could express.
    EXPECT_EQ(max_block, 254);
    // A single clear code may merely open the stream. A second one shows that the table filled up
    // and was started again; it has room for 4096 - 258 = 3838 strings, far fewer than 20000
    // random pixels call for.
    EXPECT_GE(clears, 2);
}

TEST_F(RasterFiles, OneWhitePixelIsTheTransparentIndex)
{
    g_dpi = 254;
    // 0.1 mm at 254 dpi is exactly one pixel, the smallest page that still has a picture to code.
    set_box(1, 0, 0, 0.1f, 0.1f);
    std::string out = dir + "/white.gif";
    ASSERT_EQ(run("setcolormapgifdevice", out, "showpage").error, 0);
    std::string text = run_output("giftext -r '" + out + "' 2>&1");
    EXPECT_EQ(gif_palette_index(255, 255, 255), 0);
    std::string rgb = dir + "/white.rgb";
    run_output("gif2rgb -1 -o '" + rgb + "' '" + out + "'");
    EXPECT_EQ(read_bytes(rgb), (std::vector<uint8_t>{255, 255, 255}));
}

// ---------------------------------------------------------------- TIFF

struct TiffCase {
    const char* op;
    uint16_t bits, samples, photometric;
    bool colour;
    // As many whole rows as fit in 8192 bytes: 22 at 360 bytes a row, 7 at 1080. The monochrome
    // page goes into one strip of its full height.
    uint32_t rows_per_strip;
};

TEST_F(RasterFiles, TiffEveryDepthReadsBack)
{
    const TiffCase cases[] = {
        {"setmonotiffdevice", 1, 1, PHOTOMETRIC_MINISWHITE, false, 180},
        {"setgraytiffdevice", 8, 1, PHOTOMETRIC_PALETTE, false, 8192 / 360},
        {"setcolormaptiffdevice", 8, 1, PHOTOMETRIC_PALETTE, true, 8192 / 360},
        {"settruecolortiffdevice", 8, 3, PHOTOMETRIC_RGB, true, 8192 / 1080},
    };
    for (const TiffCase& c : cases) {
        std::string out = dir + "/" + c.op + ".tif";
        // The device reports the file name on standard output. The capture is closed right after
        // the run, before an ASSERT could leave the test with it still open.
        testing::internal::CaptureStdout();
        PsResult r = run(c.op, out, std::string(kPage) + "showpage");
        std::string console = testing::internal::GetCapturedStdout();
        ASSERT_EQ(r.error, 0) << c.op;
        EXPECT_NE(console.find("name = " + out + " wl \n"), std::string::npos) << console;
        TIFF* t = TIFFOpen(out.c_str(), "r");
        ASSERT_TRUE(t) << c.op;
        uint32_t w = 0, h = 0, rps = 0;
        uint16_t bits = 0, spp = 0, photo = 0, planar = 0;
        float xres = 0;
        char* software = nullptr;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo);
        TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rps);
        TIFFGetField(t, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
        TIFFGetField(t, TIFFTAG_SOFTWARE, &software);
        EXPECT_EQ(w, 360u);
        EXPECT_EQ(h, 180u);
        EXPECT_EQ(bits, c.bits) << c.op;
        EXPECT_EQ(spp, c.samples) << c.op;
        EXPECT_EQ(photo, c.photometric) << c.op;
        EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
        EXPECT_FLOAT_EQ(xres, 72.0f);
        ASSERT_TRUE(software);
        EXPECT_STREQ(software, "The Marrowfield 2.20");
        EXPECT_EQ(rps, c.rows_per_strip) << c.op;
        if (c.bits == 1) {
            // The leftmost pixel of a monochrome byte sits in its lowest bit. A reader that
            // ignored this tag would mirror each group of eight pixels.
            uint16_t fill = 0;
            TIFFGetField(t, TIFFTAG_FILLORDER, &fill);
            EXPECT_EQ(fill, FILLORDER_LSB2MSB);
        }
        if (c.photometric == PHOTOMETRIC_PALETTE) {
            // The colour map arrays belong to libtiff, as the software string does, and are valid
            // only until TIFFClose.
            uint16_t *mr, *mg, *mb;
            ASSERT_TRUE(TIFFGetField(t, TIFFTAG_COLORMAP, &mr, &mg, &mb));
            if (!c.colour) {
                for (int i = 0; i < 256; i++)
                    ASSERT_EQ(mr[i], i * 256);
            } else {
                // A gray ramp would have 200 * 256 = 51200 here, so a zero tells the colour
                // palette from the gray one.
                EXPECT_EQ(mr[200], 0);
            }
        }
        TIFFClose(t);
        std::string info = run_output("tiffinfo '" + out + "' 2>&1");
        EXPECT_NE(info.find("Image Width: 360 Image Length: 180"), std::string::npos) << info;
        EXPECT_EQ(info.find("Error"), std::string::npos) << info;
        expect_page_picture(decode_with_imagemagick(out, 360, 180), c.colour, c.op);
    }
}

TEST_F(RasterFiles, TiffStripsAndAMissingDirectory)
{
    // A truecolor page 1000 pixels wide: 8192 / 3000 rows a strip.
    g_dpi = 254;
    set_box(1, 0, 0, 100, 0.5f);
    std::string out = dir + "/wide.tif";
    testing::internal::CaptureStdout();
    ASSERT_EQ(run("settruecolortiffdevice", out, "showpage").error, 0);
    testing::internal::GetCapturedStdout();
    TIFF* t = TIFFOpen(out.c_str(), "r");
    ASSERT_TRUE(t);
    uint32_t rps = 0, w = 0;
    TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rps);
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    EXPECT_EQ(w, 1000u);
    EXPECT_EQ(rps, 2u);
    TIFFClose(t);

    // A monochrome page 100 x 50: one strip of 13-byte rows.
    set_box(1, 0, 0, 10, 5);
    out = dir + "/mono.tif";
    testing::internal::CaptureStdout();
    ASSERT_EQ(run("setmonotiffdevice", out, "showpage").error, 0);
    testing::internal::GetCapturedStdout();
    t = TIFFOpen(out.c_str(), "r");
    ASSERT_TRUE(t);
    uint64_t* strip_bytes = nullptr;
    TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rps);
    TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &strip_bytes);
    EXPECT_EQ(rps, 50u);
    EXPECT_EQ(TIFFScanlineSize(t), 13);
    ASSERT_TRUE(strip_bytes);
    // 100 pixels need 12.5 bytes, rounded up to 13, and 50 such rows make 650. The equality also
    // shows that the strip is stored unpacked.
    EXPECT_EQ(strip_bytes[0], 13u * 50);
    TIFFClose(t);

    // Trusted, so that libtiff itself meets the missing directory.
    std::string missing = dir + "/no/such/dir/page.tif";
    setenv("SABLEX_TRUSTED_DOCUMENTS", "1", 1);
    testing::internal::CaptureStdout();
    // The arithmetic after showpage leaves 3 on the stack only if the job went on past the failed
    // write.
    PsResult r = run("setgraytiffdevice", missing, "showpage 1 2 add", missing);
    std::string console = testing::internal::GetCapturedStdout();
    // The variable belongs to the whole process, so it is removed at once; left set, it would
    // change the policy for tests that run later.
    unsetenv("SABLEX_TRUSTED_DOCUMENTS");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.stack_text(), "3");
    EXPECT_NE(console.find("Tiff Error: TIFFOpen "), std::string::npos) << console;
    EXPECT_FALSE(exists(missing));
}

}  // namespace

namespace {

// An image placed across the page's left edge shows, at each pixel, the
// sample under it.
TEST_F(RasterFiles, ImageAcrossTheLeftEdgeShowsTheSamplesUnderEachPixel)
{
    std::string out = dir + "/left.bmp";
    // The eight samples become 8 points wide and 10 high, from y 781 to 791, with the first one
    // partly off the page at the left. Without a showpage the frame is still page 1's in
    // after_job.
    PsResult r = run("setgraybmpdevice", out,
                     "-3 781 translate 8 10 scale "
                     "8 1 8 [1 0 0 -1 0 1] {<10305070 90b0d0f0>} image");
    ASSERT_EQ(r.error, 0) << r.error_name;
    ASSERT_EQ(g_last.kind, RASTER_GRAY);
    // Row 5 from the top is inside the image, which covers rows 1 to 10 of the sheet. A gray frame
    // has one byte a pixel, so the row can be indexed by x.
    const uint8_t* row = g_last_buffer.data() + 5 * g_last.stride;
    // Samples 8 pixels wide from x = -2.5: pixel p shows sample (p + 2.5) / 8.
    EXPECT_EQ(row[0], 0x10) << int(row[0]);
    // Pixels 6 and 14 are the first of their samples: (5 + 2.5) / 8 is still below 1 and (6 + 2.5)
    // / 8 above it. An image one pixel too far right would show the sample before.
    EXPECT_EQ(row[6], 0x30) << int(row[6]);
    EXPECT_EQ(row[14], 0x50) << int(row[14]);
}

}  // namespace

namespace {

// Ghostscript's rendering of the same PostScript, cut to the page's box:
// the same shapes in the same places, up to the edge pixels that the two
// scan converters round differently.
TEST_F(RasterFiles, TruecolorPageMatchesGhostscript)
{
    const std::string body = std::string(kPage) +
                             "0 0 1 setrgbcolor 300 750 25 0 360 arc fill "
                             "0 0.5 0 setrgbcolor 4 setlinewidth 20 630 moveto 340 700 lineto stroke ";
    std::string out = dir + "/gs.bmp";
    ASSERT_EQ(run("settruecolorbmpdevice", out, body).error, 0);
    Picture ours = decode_with_imagemagick(out, 360, 180);
    ASSERT_EQ(ours.px.size(), 360u * 180 * 3);

    std::string ps = dir + "/gs.ps", ppm = dir + "/gs.ppm";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Ghostscript opens it.
    std::ofstream(ps) << body << "showpage\n";
    run_output("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r72 -g612x792 -sOutputFile='" +
               ppm + "' '" + ps + "' 2>&1");
    std::vector<uint8_t> g = read_bytes(ppm);
    ASSERT_GT(g.size(), 612u * 792 * 3) << "ghostscript wrote no page";
    // The length of a PPM header varies, so it is taken as whatever comes before the pixels. This
    // holds because the file contains a single page.
    const size_t header = g.size() - 612u * 792 * 3;
    // Ghostscript draws the whole 612 x 792 sheet. The box starts at the sheet's top left corner,
    // so the same x and y address the same point in both pictures and only the row length differs.
    auto gs_at = [&](int x, int y) { return &g[header + (static_cast<size_t>(y) * 612 + x) * 3]; };
    auto close = [](const uint8_t* a, const uint8_t* b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) <= 96;
    };
    // A pixel that differs must be Ghostscript's colour one pixel away: an
    // edge rounded the other way, never a shape moved or missing.
    long differing = 0, unexplained = 0, inked = 0;
    // The outermost pixels are skipped so that the search one pixel around stays inside both
    // pictures.
    for (int y = 1; y < 179; y++)
        for (int x = 1; x < 359; x++) {
            const uint8_t* a = &ours.px[(y * 360 + x) * 3];
            const uint8_t* b = gs_at(x, y);
            inked += b[0] + b[1] + b[2] < 600;
            if (close(a, b))
                continue;
            differing++;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; dy++)
                for (int dx = -1; dx <= 1 && !near; dx++)
                    near = close(a, gs_at(x + dx, y + dy));
            unexplained += !near;
        }
    // The shapes should cover about 8400 pixels: two bars of 2592 each, a disc of some 1960 and a
    // line of some 1300. The bound keeps two blank pages from counting as a match.
    EXPECT_GT(inked, 5000);
    EXPECT_LT(differing, inked / 10) << differing << " of " << inked;
    EXPECT_EQ(unexplained, 0);
}

}  // namespace
