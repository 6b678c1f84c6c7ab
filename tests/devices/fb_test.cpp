// The frame-buffer devices: strides, clipped runs, colour conversions, the
// monochrome patterns and the paint bracket.
#include "devices/fb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/color.h"
#include "engine/shape.h"

namespace {

// Zeroed planes, a white page; red(i) and the others read sample values
// back from the complements the planes hold.
struct Planes {
    int w, h;
    std::vector<uint8_t> r, g, b;
    // One byte per pixel and no padding, so the tests pass the width as the stride and find pixel
    // (x, y) at y * w + x. The vectors own the memory and must outlive the device.
    Planes(int width, int height) : w(width), h(height), r(width * height), g(width * height), b(width * height) {}
    // The plane holds the complement, so an untouched 0 reads back as 255.
    int red(int i) const { return rgb_sample(r[i]); }
    int green(int i) const { return rgb_sample(g[i]); }
    int blue(int i) const { return rgb_sample(b[i]); }
};

// Gray and RGB are set independently and neither is derived from the other. Tests of the RGB
// device pass 0 for gray and give the colour in the last three.
SPSdevicecolor color_of(double gray, double r = 0, double g = 0, double b = 0)
{
    SPSdevicecolor c{};
    c.gray = gray;
    c.red = r;
    c.green = g;
    c.blue = b;
    return c;
}

// A span is {y, first x, last x} with both ends painted. The shape only points into the local
// vector, so its spans are valid just for the duration of the call.
void fill(SPSdevice* d, std::vector<SPSspan> spans, int dx = 0, int dy = 0)
{
    SPSshape s{};
    s.spans = spans.data();
    s.count = static_cast<uint32_t>(spans.size());
    s.end = s.spans + s.count;
    d->procs->fillshape(d, dx, dy, &s);
}

bool mono_bit(const MonoFrameDevice* m, int x, int y)
{
    // The leftmost pixel of a byte is its highest bit: x = 10 lies in byte 1, bit 5.
    return (m->buffer[y * m->stride + (x >> 3)] >> (7 - (x & 7))) & 1;
}

TEST(FrameBuffer, OwnBuffersArePaddedToFourBytes)
{
    // A null buffer with stride 0 makes the device allocate its own memory and choose the stride.
    GrayFrameDevice* g = gray_create_device(10, 2, 0, 75, nullptr, nullptr, nullptr);
    MonoFrameDevice* m = mono_create_device(10, 2, 0, 75, nullptr, nullptr, nullptr);
    ASSERT_TRUE(g && m);
    // Ten gray bytes round up to 12. Ten mono pixels need 2 bytes, which round up to 4.
    EXPECT_EQ(g->stride, 12);
    EXPECT_EQ(m->stride, 4);
    EXPECT_EQ(g->base.nativespace, SPS_DEVICEGRAY);
    // A new device holds a level outside the gray range of 0 to 255.
    EXPECT_EQ(m->level, -1);
    // Bounds are inclusive, so a width of 10 ends at 9.
    EXPECT_EQ(g->base.bounds.x1, 9);
    EXPECT_EQ(g->base.bounds.y1, 1);
    g->base.procs->destroy(&g->base);
    m->base.procs->destroy(&m->base);
}

TEST(FrameBuffer, LeftClippedRowsTakeTheVisibleSamples)
{
    Planes p(8, 2);
    RgbFrameDevice* d = rgb_create_device(8, 2, 8, 75, p.r.data(), p.g.data(), p.b.data(), nullptr, nullptr);
    const uint8_t r[] = {1, 2, 3, 4, 5, 6}, g[] = {11, 12, 13, 14, 15, 16}, b[] = {21, 22, 23, 24, 25, 26};
    // The run starts three pixels left of the page, so samples 0 to 2 are dropped and samples 3 to
    // 5 land at x = 0 to 2 of row 1. That row begins at index 8, hence red 4 there, and index 11
    // stays white.
    d->base.procs->rgbrow(&d->base, -3, 1, 6, r, g, b);
    EXPECT_EQ(p.red(8), 4);
    EXPECT_EQ(p.green(9), 15);
    EXPECT_EQ(p.blue(10), 26);
    EXPECT_EQ(p.red(11), 255);
    // A run wholly outside is ignored.
    d->base.procs->grayrow(&d->base, 0, 5, 6, r);
    // This run begins at x = 8, just past the right edge; the one before lies below the two-row
    // page. Writing either would spoil the planes or run past their end.
    d->base.procs->grayrow(&d->base, 8, 0, 6, r);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(p.red(i), 255);
    // Mask bits are skipped the same way: bits 3 and 4 of 0b00011000.
    SPSdevicecolor c = color_of(0, 200, 100, 50);
    d->base.procs->setcolor(&d->base, &c);
    const uint8_t mask[] = {0x18};
    // With the same shift, mask bits 3 and 4 paint x = 0 and 1. Bit 5 is clear, so x = 2 keeps the
    // page's white.
    d->base.procs->imagemaskrow(&d->base, -3, 0, 8, mask);
    EXPECT_EQ(p.red(0), 200);
    EXPECT_EQ(p.green(1), 100);
    EXPECT_EQ(p.red(2), 255);
    d->base.procs->destroy(&d->base);
}

// A new page is blank, white in zeroed planes: white paint leaves them
// untouched until something else is painted, after which white covers it.
TEST(FrameBuffer, WhiteOnABlankRgbPageWritesNothing)
{
    Planes p(4, 2);
    RgbFrameDevice* d = rgb_create_device(4, 2, 4, 75, p.r.data(), p.g.data(), p.b.data(), nullptr, nullptr);
    SPSdevicecolor white = color_of(0, 255, 255, 255), red = color_of(0, 255, 0, 0);
    d->base.procs->setcolor(&d->base, &white);
    fill(&d->base, {{0, 0, 3}, {1, 0, 3}});
    // The flag must survive white paint, as it is what tells the device that there is nothing to
    // cover.
    EXPECT_TRUE(d->blank);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(p.r[i] | p.g[i] | p.b[i], 0) << i;
    d->base.procs->setcolor(&d->base, &red);
    fill(&d->base, {{0, 1, 2}});
    EXPECT_FALSE(d->blank);
    EXPECT_EQ((std::vector<int>{p.red(1), p.green(1), p.blue(1), p.red(3)}), (std::vector<int>{255, 0, 0, 255}));
    d->base.procs->setcolor(&d->base, &white);
    // The page is no longer blank, so white has to be written now; skipping it would leave the red
    // pixels showing.
    fill(&d->base, {{0, 0, 3}});
    EXPECT_EQ((std::vector<int>{p.red(1), p.green(1), p.blue(1)}), (std::vector<int>{255, 255, 255}));
    d->base.procs->destroy(&d->base);
}

TEST(FrameBuffer, CmykSamplesInEachDevice)
{
    // The first pixel is pure black ink and the second pure cyan, one sample per array each.
    const uint8_t c[] = {0, 255}, m[] = {0, 0}, y[] = {0, 0}, k[] = {255, 0};
    Planes p(2, 1);
    RgbFrameDevice* d = rgb_create_device(2, 1, 2, 75, p.r.data(), p.g.data(), p.b.data(), nullptr, nullptr);
    d->base.procs->cmykrow(&d->base, 0, 0, 2, c, m, y, k);
    EXPECT_EQ((std::vector<int>{p.red(0), p.green(0), p.blue(0), p.red(1), p.green(1), p.blue(1)}),
              (std::vector<int>{0, 0, 0, 0, 255, 255}));
    d->base.procs->destroy(&d->base);

    GrayFrameDevice* g = gray_create_device(2, 1, 0, 75, nullptr, nullptr, nullptr);
    g->base.procs->cmykrow(&g->base, 0, 0, 2, c, m, y, k);
    EXPECT_EQ(g->buffer[0], 0);
    // Cyan lacks only red. Its 178 and the 76 of pure red below are the two parts of 255, each
    // without its fraction.
    EXPECT_EQ(g->buffer[1], 178);
    const uint8_t r[] = {255}, gg[] = {0}, b[] = {0};
    g->base.procs->rgbrow(&g->base, 0, 0, 1, r, gg, b);
    EXPECT_EQ(g->buffer[0], 76);
    g->base.procs->destroy(&g->base);

    MonoFrameDevice* mo = mono_create_device(2, 1, 0, 75, nullptr, nullptr, nullptr);
    mo->base.procs->cmykrow(&mo->base, 0, 0, 2, c, m, y, k);
    // Only the black pixel is checked, since the gray of the cyan one depends on the screen.
    EXPECT_TRUE(mono_bit(mo, 0, 0));
    mo->base.procs->destroy(&mo->base);
}

TEST(FrameBuffer, MonoLevelsFillBlackClearWhiteAndPatternOtherwise)
{
    for (int dpi : {75, 300, 600}) {
        MonoFrameDevice* m = mono_create_device(40, 20, 0, dpi, nullptr, nullptr, nullptr);
        SPSdevicecolor black = color_of(0), white = color_of(255), mid = color_of(128);
        m->base.procs->setcolor(&m->base, &black);
        // The second span starts and ends inside a byte, at x = 3 and x = 35, so it tests the
        // masks at both ends as well as the whole bytes between them.
        fill(&m->base, {{0, 0, 39}, {1, 3, 35}});
        for (int x = 0; x < 40; x++)
            EXPECT_TRUE(mono_bit(m, x, 0)) << dpi << " " << x;
        EXPECT_FALSE(mono_bit(m, 2, 1));
        EXPECT_TRUE(mono_bit(m, 3, 1));
        EXPECT_TRUE(mono_bit(m, 35, 1));
        EXPECT_FALSE(mono_bit(m, 36, 1));
        m->base.procs->setcolor(&m->base, &white);
        // Pixels 5 to 9 cross the border between bytes 0 and 1, so clearing must also mask both
        // ends.
        fill(&m->base, {{0, 5, 9}});
        for (int x = 5; x <= 9; x++)
            EXPECT_FALSE(mono_bit(m, x, 0));
        // Pixel x takes the pattern bit of column ((x mod 16) + 8) mod 16.
        m->base.procs->setcolor(&m->base, &mid);
        std::vector<SPSspan> rows;
        for (int y = 3; y < 19; y++)
            rows.push_back({y - 1, 0, 39});
        // The spans lie one row too high and dy = 1 moves them to rows 3 to 18. The pattern row
        // must follow the final y, not the span's, and 16 rows use each pattern row once.
        fill(&m->base, rows, 0, 1);
        int ones = 0;
        for (int y = 3; y < 19; y++)
            for (int x = 0; x < 40; x++) {
                // Pixel 0 takes pattern column 8 and pixel 8 takes column 0.
                int col = ((x % 16) + 8) % 16;
                EXPECT_EQ(mono_bit(m, x, y), ((m->pattern[y % 16] >> (15 - col)) & 1) != 0) << x;
                ones += mono_bit(m, x, y);
            }
        // A middle gray must leave both black and white pixels, so an empty or full pattern cannot
        // pass.
        EXPECT_GT(ones, 0);
        EXPECT_LT(ones, 16 * 40);
        m->base.procs->destroy(&m->base);
    }
}

TEST(FrameBuffer, SameGrayTwiceKeepsThePattern)
{
    MonoFrameDevice* m = mono_create_device(16, 16, 0, 75, nullptr, nullptr, nullptr);
    SPSdevicecolor mid = color_of(100);
    m->base.procs->setcolor(&m->base, &mid);
    // The flipped bit marks the pattern. If the second setcolor rebuilt it, the mark would be
    // gone, marked would hold the proper row, and the comparison at the end would find two equal
    // values.
    m->pattern[0] ^= 1;  // a rebuild would undo this
    m->base.procs->setcolor(&m->base, &mid);
    uint16_t marked = m->pattern[0];
    SPSdevicecolor other = color_of(101);
    // Another gray forces a rebuild, so coming back to 100 has to build its pattern afresh,
    // without the mark.
    m->base.procs->setcolor(&m->base, &other);
    m->base.procs->setcolor(&m->base, &mid);
    EXPECT_NE(m->pattern[0], marked);
    m->base.procs->destroy(&m->base);
}

// The device calls a plain function, which cannot carry state of its own, so the count and the
// last box are kept in globals that the test resets before painting.
int redraws;
int box[4];
void note_redraw(uint8_t*, int x0, int y0, int x1, int y1)
{
    redraws++;
    box[0] = x0, box[1] = y0, box[2] = x1, box[3] = y1;
}

TEST(FrameBuffer, OutermostPaintEndReportsTheDirtyBox)
{
    GrayFrameDevice* g = gray_create_device(20, 20, 0, 75, nullptr, nullptr, nullptr);
    g->redraw = note_redraw;
    redraws = 0;
    g->base.procs->beginpaint(&g->base);
    fill(&g->base, {{3, 2, 5}, {7, 1, 4}});
    // Inside the bracket painting only gathers the dirty area; the callback waits for the
    // outermost endpaint.
    EXPECT_EQ(redraws, 0);
    g->base.procs->endpaint(&g->base);
    EXPECT_EQ(redraws, 1);
    // The box encloses both spans, ends included: x from 1 to 5 and y from 3 to 7.
    EXPECT_EQ((std::vector<int>{box[0], box[1], box[2], box[3]}), (std::vector<int>{1, 3, 5, 7}));
    EXPECT_EQ(g->dirty, 0);
    EXPECT_EQ(g->nesting, 0);
    g->base.procs->destroy(&g->base);
}

SPSdevice* output_seen;
int output_arg;
int destroyed;
void note_output(SPSdevice* d, int arg) { output_seen = d, output_arg = arg; }
void note_destroy(SPSdevice*) { destroyed++; }

TEST(FrameBuffer, OutputAndDestroyReachTheOwner)
{
    Planes p(1, 1);
    // The planes belong to the caller. The two callbacks tell the owner when a page is shown and
    // when the device goes away.
    RgbFrameDevice* d = rgb_create_device(1, 1, 1, 75, p.r.data(), p.g.data(), p.b.data(), note_output, note_destroy);
    destroyed = 0;
    d->base.procs->showpage(&d->base, 2);
    EXPECT_EQ(output_seen, &d->base);
    EXPECT_EQ(output_arg, 2);
    // The device must not be used after this. The callback has to run exactly once, so an owner
    // can release its planes there.
    d->base.procs->destroy(&d->base);
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
