// The monochrome, gray and RGB frame-buffer devices and their slots.
#include "devices/fb.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/color.h"
#include "engine/frame.h"
#include "engine/shape.h"
#include "engine/span.h"

namespace {

// Turns spans, mask rows and sample rows given in device space into bytes of a memory frame, for
// RGB, gray and one-bit devices. A paint slot first clips to the device bounds and rebases its
// coordinates to the buffer, then converts samples or picks the current colour, then stores. The
// RGB and monochrome devices treat zeroed memory as white, and their blank and one-plane flags let
// them skip writes, so those flags must change before the bytes do. Gray and monochrome slots also
// grow a dirty box, which the outermost paint end reports and resets. Moving a device to a new
// frame resets this state.
constexpr int kOutOfMemory = 3;

// The buffer holds the device bounds: its first pixel is the bounds'
// corner, which a page device may place anywhere in device space.

// Clips a run of one row to the device and moves it into the buffer; -1
// when nothing is left, else the number of samples cut on the left, which
// the caller skips in its data.
int clip_run(SPSdevice* d, int& x, int& y, int& n)
{
    // The clip works on copies, so x, y and n keep their values when nothing is left.
    int32_t cx = x, cy = y, cn = n, rows = 1;
    if (n <= 0 || !SPS_clipspanrect(&d->bounds.x0, &cx, &cy, &cn, &rows) || cn <= 0)
        return -1;
    // The cut is measured in device space, so it must be taken before x is rebased. With bounds
    // starting at x 10 and wide enough, a run of 8 at x 7 is clipped to 5 samples at 10: skip is 3
    // and x becomes 0.
    int skip = cx - x;
    x = cx - d->bounds.x0;
    y = cy - d->bounds.y0;
    n = cn;
    return skip;
}

// Clips a span to the device bounds and moves it into the buffer; false
// when nothing is left.
bool clip_span(const SPSdevice* d, int& y, int& x0, int& x1)
{
    const SPSdevbounds& b = d->bounds;
    if (y < b.y0 || y > b.y1)
        return false;
    // Both ends are inclusive. With bounds 10 to 19, a span 5 to 12 becomes 0 to 2; a span wholly
    // outside ends with x0 above x1 and is rejected below. The arguments may have changed even
    // then.
    x0 = std::max(x0, b.x0) - b.x0;
    x1 = std::min(x1, b.x1) - b.x0;
    y -= b.y0;
    return x0 <= x1;
}

// Colour components arrive on a 0 to 255 scale; fractions are dropped, so 127.9 gives 127.
uint8_t to_byte(double v)
{
    // Written as a negated test so that a NaN also gives 0 instead of reaching the cast, where it
    // would be undefined.
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<uint8_t>(v);
}

// The weights add up to 1024, so equal components come back unchanged and white stays 255. Pure
// red gives 306 * 255 / 1024, which is 76.
uint8_t luminance(int r, int g, int b) { return static_cast<uint8_t>((306 * r + 601 * g + 117 * b) / 1024); }

// Black is taken off first and each ink after it, clamped at zero. With k 200 the remainder is 55,
// so an ink of 20 leaves 35 and an ink of 100 leaves 0.
void cmyk_to_rgb(int c, int m, int y, int k, uint8_t& r, uint8_t& g, uint8_t& b)
{
    int kk = 255 - k;
    r = static_cast<uint8_t>(std::max(0, kk - c));
    g = static_cast<uint8_t>(std::max(0, kk - m));
    b = static_cast<uint8_t>(std::max(0, kk - y));
}

// Gray values of n RGB or CMYK samples starting at sample `skip`.
void rgb_to_gray(uint8_t* out, const uint8_t* r, const uint8_t* g, const uint8_t* b, int skip, int n)
{
    for (int i = 0; i < n; i++)
        out[i] = luminance(r[i + skip], g[i + skip], b[i + skip]);
}

// Goes through RGB for each pixel, so a CMYK image and its RGB equivalent get the same gray.
void cmyk_to_gray(uint8_t* out, const uint8_t* c, const uint8_t* m, const uint8_t* y,
                  const uint8_t* k, int skip, int n)
{
    for (int i = 0; i < n; i++) {
        int s = i + skip;
        uint8_t rr, gg, bb;
        cmyk_to_rgb(c[s], m[s], y[s], k[s], rr, gg, bb);
        out[i] = luminance(rr, gg, bb);
    }
}

// Bits run from the high end of each byte: index 10 is byte 1, shifted right by 5. The monochrome
// buffer uses the same order.
bool mask_bit(const uint8_t* bits, int i) { return (bits[i >> 3] >> (7 - (i & 7))) & 1; }

// Each device owns a separate copy of its slot table, which destroy_device deletes. Null when
// memory runs out, which the creators must check.
SPSdeviceprocs* copy_procs(const SPSdeviceprocs& templ)
{
    return new (std::nothrow) SPSdeviceprocs(templ);
}

void init_base(SPSdevice& base, const char* name, int space, int dpi, int width, int height,
               const SPSdeviceprocs* procs)
{
    base.refcount = 0;
    base.suspendcount = 0;
    base.name = name;
    base.nativespace = space;
    base.threshold = const_cast<int32_t (*)[16]>(SPS_threshold_screen(dpi));
    // Bounds are inclusive, so a width or height of 0 gives an upper bound of -1 and every span is
    // clipped away.
    base.bounds = {0, 0, width - 1, height - 1};
    base.defaultmatrix = SPS_identity_matrix;
    base.procs = procs;
    base.priv = nullptr;
}

// ---------------------------------------------------------------- paint bracket

// Gray and monochrome devices track what painting touched and tell a
// redraw callback when the outermost paint ends.
template <class Dev>
void touch(Dev* d, int x0, int y0, int x1, int y1)
{
    // Coordinates are buffer coordinates, already clipped, with inclusive ends.
    d->dirty = 1;
    d->dx0 = std::min(d->dx0, x0);
    d->dy0 = std::min(d->dy0, y0);
    d->dx1 = std::max(d->dx1, x1);
    d->dy1 = std::max(d->dy1, y1);
}

template <class Dev>
void reset_box(Dev* d)
{
    d->dirty = 0;
    // An inside-out box: the first touch replaces all four values through min and max without a
    // special case.
    d->dx0 = d->dy0 = INT32_MAX;
    d->dx1 = d->dy1 = INT32_MIN;
}

// The slot and PaintScope share this counter, so a paint procedure called between beginpaint and
// endpaint only goes from 1 to 2 and back, and the redraw waits for endpaint.
template <class Dev>
int paint_begin(SPSdevice* dev)
{
    reinterpret_cast<Dev*>(dev)->nesting++;
    return 0;
}

template <class Dev>
int paint_end(SPSdevice* dev)
{
    Dev* d = reinterpret_cast<Dev*>(dev);
    d->nesting--;
    // While the device is suspended the dirty box is kept and goes on growing, so a later
    // outermost paint end reports all of it in one call.
    if (d->nesting == 0 && d->base.suspendcount == 0 && d->dirty) {
        if (d->redraw)
            d->redraw(d->buffer, d->dx0, d->dy0, d->dx1, d->dy1);
        // Cleared even when there is no callback, so the box covers only painting since the last
        // report.
        reset_box(d);
    }
    return 0;
}

// Raises the nesting for the life of a painting procedure.
template <class Dev>
struct PaintScope {
    // Using a destructor means that the early returns for fully clipped rows still lower the
    // nesting; a missed decrement would stop redraws for good.
    SPSdevice* dev;
    explicit PaintScope(SPSdevice* d) : dev(d) { paint_begin<Dev>(d); }
    ~PaintScope() { paint_end<Dev>(dev); }
};

int no_paint(SPSdevice*) { return 0; }

template <class Dev>
int output_page(SPSdevice* dev, int argument)
{
    Dev* d = reinterpret_cast<Dev*>(dev);
    if (d->output)
        d->output(dev, argument);
    return 0;
}

// The RGB device never allocates its planes, so it has nothing of its own to release.
void free_extras(RgbFrameDevice*) {}
void free_extras(GrayFrameDevice* d)
{
    if (d->owns_buffer)
        std::free(d->buffer);
}
void free_extras(MonoFrameDevice* d)
{
    if (d->owns_buffer)
        std::free(d->buffer);
    std::free(d->scratch);
}

// Tells the owner, then frees what the device allocated; a buffer the
// owner gave stays the owner's.
template <class Dev>
int destroy_device(SPSdevice* dev)
{
    Dev* d = reinterpret_cast<Dev*>(dev);
    // The owner is called first, while the device, its priv pointer and its buffer can still be
    // read. raster_destroy may write the page from here and then unmap the frame, so nothing below
    // may touch a buffer the device does not own.
    if (d->destroy)
        d->destroy(dev);
    free_extras(d);
    // The table came from new and the record from calloc, so each needs its own way of being
    // released. The table goes first because its pointer lies in the record.
    delete d->base.procs;
    std::free(d);
    return 0;
}

// ---------------------------------------------------------------- RGB

RgbFrameDevice* rgb(SPSdevice* d) { return reinterpret_cast<RgbFrameDevice*>(d); }

// n samples into a plane, as stored.
void store_samples(uint8_t* plane, const uint8_t* samples, int n)
{
    for (int i = 0; i < n; i++)
        plane[i] = rgb_sample(samples[i]);
}

// The page's first colour: the green and blue planes take the red
// plane's ink, block by block, so that their white blocks stay unbacked.
void rgb_split(RgbFrameDevice* d)
{
    // Must run before the new colour reaches the red plane, or that ink would be copied into green
    // and blue as well. It also relies on those two planes still being zero, since blocks without
    // ink are skipped.
    d->one_plane = false;
    constexpr size_t kBlock = 4096;
    size_t bytes = static_cast<size_t>(d->height) * static_cast<size_t>(d->stride);
    for (size_t at = 0; at < bytes; at += kBlock) {
        size_t n = std::min(kBlock, bytes - at);
        const uint8_t* r = d->rplane + at;
        // Stored zero is white, so a block of zeros already matches in the other planes. Reading
        // it is enough; writing it would make the system supply real memory for it.
        if (std::any_of(r, r + n, [](uint8_t v) { return v != 0; })) {
            std::memcpy(d->gplane + at, r, n);
            std::memcpy(d->bplane + at, r, n);
        }
    }
}

// Before painting the colour (as stored) on the page.
void rgb_need_colour(RgbFrameDevice* d, uint8_t r, uint8_t g, uint8_t b)
{
    // Comparing stored values is as good as comparing real ones, since the complement maps each
    // value to just one other.
    if (d->one_plane && (r != g || g != b))
        rgb_split(d);
}

// Before storing n samples of each of three components.
void rgb_need_samples(RgbFrameDevice* d, const uint8_t* r, const uint8_t* g, const uint8_t* b, int n)
{
    // One unequal pixel is enough to split the page. The callers pass pointers already advanced by
    // skip, so samples that were clipped off cannot cause a split.
    if (d->one_plane && (!std::equal(r, r + n, g) || !std::equal(g, g + n, b)))
        rgb_split(d);
}

// Expects clipped buffer coordinates and a prior rgb_need_colour: while one plane stands for all,
// g and b are ignored here, which is right only if they equal r.
void rgb_fill(RgbFrameDevice* d, int y, int x0, int x1, uint8_t r, uint8_t g, uint8_t b)
{
    size_t at = static_cast<size_t>(y) * d->stride + x0;
    size_t n = static_cast<size_t>(x1 - x0 + 1);
    std::fill_n(d->rplane + at, n, r);
    if (d->one_plane)
        return;
    std::fill_n(d->gplane + at, n, g);
    std::fill_n(d->bplane + at, n, b);
}

int rgb_render_shape(SPSdevice* dev, int dx, int dy, SPSshape* s)
{
    RgbFrameDevice* d = rgb(dev);
    // White on a blank page changes nothing: the erase of each new page
    // leaves its memory untouched.
    if (d->blank && (d->red | d->green | d->blue) == 0)
        return 0;
    // From here on white must really be written, because it may cover earlier ink.
    d->blank = false;
    rgb_need_colour(d, d->red, d->green, d->blue);
    for (const SPSspan* p = s->spans; p < s->spans + s->count; p++) {
        int y = p->y + dy, x0 = p->x0 + dx, x1 = p->x1 + dx;
        if (clip_span(dev, y, x0, x1))
            rgb_fill(d, y, x0, x1, d->red, d->green, d->blue);
    }
    return 0;
}

// Set bits take the current colour and clear bits leave the page as it is. The blank flag falls
// even for white, which costs only later shortcuts.
int rgb_mask_row(SPSdevice* dev, int x, int y, int n, const uint8_t* bits)
{
    RgbFrameDevice* d = rgb(dev);
    int skip = clip_run(dev, x, y, n);
    if (skip < 0)
        return 0;
    d->blank = false;
    rgb_need_colour(d, d->red, d->green, d->blue);
    size_t at = static_cast<size_t>(y) * d->stride + x;
    for (int i = 0; i < n; i++)
        if (mask_bit(bits, i + skip)) {
            d->rplane[at + i] = d->red;
            if (!d->one_plane) {
                d->gplane[at + i] = d->green;
                d->bplane[at + i] = d->blue;
            }
        }
    return 0;
}

// Gray samples never force a split. Once the page has colour, the same values must go into all
// three planes, or old green and blue would show through.
int rgb_gray_run(SPSdevice* dev, int x, int y, int n, const uint8_t* gray)
{
    RgbFrameDevice* d = rgb(dev);
    int skip = clip_run(dev, x, y, n);
    if (skip < 0)
        return 0;
    d->blank = false;
    size_t at = static_cast<size_t>(y) * d->stride + x;
    store_samples(d->rplane + at, gray + skip, n);
    if (d->one_plane)
        return 0;
    // The red plane already holds the complemented samples, so they are copied as they are;
    // another rgb_sample would turn them back.
    std::copy_n(d->rplane + at, n, d->gplane + at);
    std::copy_n(d->rplane + at, n, d->bplane + at);
    return 0;
}

int rgb_rgb_run(SPSdevice* dev, int x, int y, int n, const uint8_t* r, const uint8_t* g,
                const uint8_t* b)
{
    RgbFrameDevice* d = rgb(dev);
    int skip = clip_run(dev, x, y, n);
    if (skip < 0)
        return 0;
    d->blank = false;
    // The split has to come before the red samples are stored, while the red plane still holds
    // only the old gray page.
    rgb_need_samples(d, r + skip, g + skip, b + skip, n);
    size_t at = static_cast<size_t>(y) * d->stride + x;
    store_samples(d->rplane + at, r + skip, n);
    if (d->one_plane)
        return 0;
    store_samples(d->gplane + at, g + skip, n);
    store_samples(d->bplane + at, b + skip, n);
    return 0;
}

// Black does not matter for the one-plane test, since it lowers all three components alike: inks
// 20, 20, 20 with black 200 give 35, 35, 35.
int rgb_cmyk_run(SPSdevice* dev, int x, int y, int n, const uint8_t* c, const uint8_t* m,
                 const uint8_t* yl, const uint8_t* k)
{
    RgbFrameDevice* d = rgb(dev);
    int skip = clip_run(dev, x, y, n);
    if (skip < 0)
        return 0;
    d->blank = false;
    // Equal cyan, magenta and yellow make a gray.
    rgb_need_samples(d, c + skip, m + skip, yl + skip, n);
    size_t at = static_cast<size_t>(y) * d->stride + x;
    for (int i = 0; i < n; i++) {
        int s = i + skip;
        uint8_t rr, gg, bb;
        cmyk_to_rgb(c[s], m[s], yl[s], k[s], rr, gg, bb);
        d->rplane[at + i] = rgb_sample(rr);
        if (!d->one_plane) {
            d->gplane[at + i] = rgb_sample(gg);
            d->bplane[at + i] = rgb_sample(bb);
        }
    }
    return 0;
}

int rgb_set_color(SPSdevice* dev, SPSdevicecolor* color)
{
    RgbFrameDevice* d = rgb(dev);
    // Kept in stored form so that fills copy it directly; white becomes 0, which is what the blank
    // test in rgb_render_shape looks for.
    d->red = rgb_sample(to_byte(color->red));
    d->green = rgb_sample(to_byte(color->green));
    d->blue = rgb_sample(to_byte(color->blue));
    return 0;
}

constexpr auto rgb_destroy_device = destroy_device<RgbFrameDevice>;

// The paint bracket is empty because this device keeps no dirty box. The fillshape entry also
// identifies the device kind to fb_set_frame, so replacing it in a device would make that call
// fail.
constexpr SPSdeviceprocs kRgbProcs = {
    .beginpaint = no_paint,
    .endpaint = no_paint,
    .fillshape = rgb_render_shape,
    .imagemaskrow = rgb_mask_row,
    .grayrow = rgb_gray_run,
    .rgbrow = rgb_rgb_run,
    .cmykrow = rgb_cmyk_run,
    .setcolor = rgb_set_color,
    .showpage = output_page<RgbFrameDevice>,
    .destroy = rgb_destroy_device,
};

// ---------------------------------------------------------------- gray

GrayFrameDevice* gray(SPSdevice* d) { return reinterpret_cast<GrayFrameDevice*>(d); }
using GrayPaint = PaintScope<GrayFrameDevice>;

// Samples are stored as they are, so zeroed memory is black here, unlike in the other two devices.
// White therefore has to be written and there is no blank shortcut.
int gray_render_shape(SPSdevice* dev, int dx, int dy, SPSshape* s)
{
    GrayPaint scope(dev);
    GrayFrameDevice* d = gray(dev);
    for (const SPSspan* p = s->spans; p < s->spans + s->count; p++) {
        int y = p->y + dy, x0 = p->x0 + dx, x1 = p->x1 + dx;
        if (!clip_span(dev, y, x0, x1))
            continue;
        std::fill_n(d->buffer + static_cast<size_t>(y) * d->stride + x0, x1 - x0 + 1, d->gray);
        touch(d, x0, y, x1, y);
    }
    return 0;
}

int gray_mask_row(SPSdevice* dev, int x, int y, int n, const uint8_t* bits)
{
    GrayPaint scope(dev);
    GrayFrameDevice* d = gray(dev);
    int skip = clip_run(dev, x, y, n);
    if (skip < 0)
        return 0;
    uint8_t* row = d->buffer + static_cast<size_t>(y) * d->stride + x;
    for (int i = 0; i < n; i++)
        if (mask_bit(bits, i + skip))
            row[i] = d->gray;
    // The whole clipped run is reported, including pixels whose mask bit was clear; the box may be
    // larger than the change but not smaller.
    touch(d, x, y, x + n - 1, y);
    return 0;
}

int gray_gray_run(SPSdevice* dev, int x, int y, int n, const uint8_t* g)
{
    GrayPaint scope(dev);
    GrayFrameDevice* d = gray(dev);
    int skip = clip_run(dev, x, y, n);
    if (skip < 0)
        return 0;
    // The samples need no conversion. The data pointer is advanced by the left cut so that the
    // first visible sample lands on the first visible pixel.
    std::copy_n(g + skip, n, d->buffer + static_cast<size_t>(y) * d->stride + x);
    touch(d, x, y, x + n - 1, y);
    return 0;
}

int gray_rgb_run(SPSdevice* dev, int x, int y, int n, const uint8_t* r, const uint8_t* g,
                 const uint8_t* b)
{
    GrayPaint scope(dev);
    GrayFrameDevice* d = gray(dev);
    int skip = clip_run(dev, x, y, n);
    if (skip < 0)
        return 0;
    rgb_to_gray(d->buffer + static_cast<size_t>(y) * d->stride + x, r, g, b, skip, n);
    touch(d, x, y, x + n - 1, y);
    return 0;
}

int gray_cmyk_run(SPSdevice* dev, int x, int y, int n, const uint8_t* c, const uint8_t* m,
                  const uint8_t* yl, const uint8_t* k)
{
    GrayPaint scope(dev);
    GrayFrameDevice* d = gray(dev);
    int skip = clip_run(dev, x, y, n);
    if (skip < 0)
        return 0;
    cmyk_to_gray(d->buffer + static_cast<size_t>(y) * d->stride + x, c, m, yl, k, skip, n);
    touch(d, x, y, x + n - 1, y);
    return 0;
}

int gray_set_color(SPSdevice* dev, SPSdevicecolor* color)
{
    gray(dev)->gray = to_byte(color->gray);
    return 0;
}

constexpr auto gray_destroy_device = destroy_device<GrayFrameDevice>;

constexpr SPSdeviceprocs kGrayProcs = {
    .beginpaint = paint_begin<GrayFrameDevice>,
    .endpaint = paint_end<GrayFrameDevice>,
    .fillshape = gray_render_shape,
    .imagemaskrow = gray_mask_row,
    .grayrow = gray_gray_run,
    .rgbrow = gray_rgb_run,
    .cmykrow = gray_cmyk_run,
    .setcolor = gray_set_color,
    .showpage = output_page<GrayFrameDevice>,
    .destroy = gray_destroy_device,
};

// ---------------------------------------------------------------- monochrome

MonoFrameDevice* mono(SPSdevice* d) { return reinterpret_cast<MonoFrameDevice*>(d); }
using MonoPaint = PaintScope<MonoFrameDevice>;

// The pattern row's bytes as they lie in a buffer row: each 16-pixel group
// takes the low byte first.
void set_pattern(MonoFrameDevice* d, int level)
{
    d->level = level;
    if (level <= 0 || level >= 255) {
        // A set bit is black. The two ends are made solid directly, and only levels 1 to 254 go
        // through the dither pattern.
        uint16_t solid = level <= 0 ? 0xFFFF : 0;
        std::fill_n(d->pattern, 16, solid);
    } else {
        SPS_dither_pattern(level, d->pattern, d->screen);
    }
    for (int r = 0; r < 16; r++) {
        // A pattern row of 0x1234 becomes bytes 0x34, 0x12, so mono_fill can pick a byte by the
        // parity of its column without swapping.
        d->patbytes[r][0] = static_cast<uint8_t>(d->pattern[r] & 0xFF);
        d->patbytes[r][1] = static_cast<uint8_t>(d->pattern[r] >> 8);
    }
}

// Pixels x0..x1 of row y take the current pattern.
void mono_fill(MonoFrameDevice* d, int y, int x0, int x1)
{
    uint8_t* row = d->buffer + static_cast<size_t>(y) * d->stride;
    // The pattern is anchored to the buffer's corner and repeats every 16 rows and 16 pixels, so
    // neighbouring spans join without a seam.
    const uint8_t* pat = d->patbytes[y & 15];
    int b0 = x0 >> 3, b1 = x1 >> 3;
    // The masks cover the pixels from x0 to the byte's end and from the byte's start to x1. For 3
    // to 12 they are 0x1F in byte 0 and 0xF8 in byte 1.
    uint8_t first = static_cast<uint8_t>(0xFF >> (x0 & 7));
    uint8_t last = static_cast<uint8_t>(0xFF << (7 - (x1 & 7)));
    // When both ends share a byte the masks must be combined, or pixels outside the span would
    // change. For 2 to 5, 0x3F and 0xFC give 0x3C.
    if (b0 == b1) {
        uint8_t m = first & last;
        row[b0] = static_cast<uint8_t>((row[b0] & ~m) | (pat[b0 & 1] & m));
        return;
    }
    row[b0] = static_cast<uint8_t>((row[b0] & ~first) | (pat[b0 & 1] & first));
    for (int b = b0 + 1; b < b1; b++)
        row[b] = pat[b & 1];
    row[b1] = static_cast<uint8_t>((row[b1] & ~last) | (pat[b1 & 1] & last));
}

// Clears as well as sets, so the white pixels of an image cover what was there before.
void put_bit(uint8_t* row, int x, bool on)
{
    uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
    if (on)
        row[x >> 3] |= m;
    else
        row[x >> 3] &= static_cast<uint8_t>(~m);
}

int mono_render_shape(SPSdevice* dev, int dx, int dy, SPSshape* s)
{
    MonoPaint scope(dev);
    MonoFrameDevice* d = mono(dev);
    // White on a blank page changes nothing: the erase of each new page
    // leaves its memory untouched.
    bool paints = !d->blank || d->level < 255;
    // Only white over a blank page leaves the flag up. The starting level of -1 counts as
    // painting, since the pattern is black then.
    d->blank = !paints;
    for (const SPSspan* p = s->spans; p < s->spans + s->count; p++) {
        int y = p->y + dy, x0 = p->x0 + dx, x1 = p->x1 + dx;
        if (!clip_span(dev, y, x0, x1))
            continue;
        if (paints)
            mono_fill(d, y, x0, x1);
        // Touched even when the white fill was skipped, so a redraw callback still hears of an
        // erased blank page.
        touch(d, x0, y, x1, y);
    }
    return 0;
}

int mono_mask_row(SPSdevice* dev, int x, int y, int n, const uint8_t* bits)
{
    MonoPaint scope(dev);
    MonoFrameDevice* d = mono(dev);
    int skip = clip_run(dev, x, y, n);
    if (skip < 0)
        return 0;
    d->blank = false;
    uint8_t* row = d->buffer + static_cast<size_t>(y) * d->stride;
    const uint8_t* pat = d->patbytes[y & 15];
    for (int i = 0; i < n; i++)
        if (mask_bit(bits, i + skip)) {
            int px = x + i;
            // Picks the pattern bit for this very pixel, so a mask painted in a gray shows the
            // same dither as a filled shape. At pixel 10 it is bit 5 of the second byte.
            put_bit(row, px, (pat[(px >> 3) & 1] >> (7 - (px & 7))) & 1);
        }
    touch(d, x, y, x + n - 1, y);
    return 0;
}

// Dithers n gray samples placed at (x, y) into the row; the samples are
// in the device's scratch row, which the dither overwrites.
void mono_put_gray(MonoFrameDevice* d, int x, int y, int n)
{
    // The position goes along with the samples, so rows handed over in separate pieces can keep to
    // one screen. The result is read back below as packed bits, sample 0 in the high bit of byte
    // 0.
    SPS_dither_row(d->scratch, d->scratch, n, x, y, d->screen);
    d->blank = false;
    uint8_t* row = d->buffer + static_cast<size_t>(y) * d->stride;
    for (int i = 0; i < n; i++)
        put_bit(row, x + i, mask_bit(d->scratch, i));
    touch(d, x, y, x + n - 1, y);
}

int mono_gray_run(SPSdevice* dev, int x, int y, int n, const uint8_t* g)
{
    MonoPaint scope(dev);
    MonoFrameDevice* d = mono(dev);
    int skip = clip_run(dev, x, y, n);
    if (skip < 0)
        return 0;
    // Scratch holds one device row, so the copy must use the clipped count, which cannot exceed
    // the width.
    std::copy_n(g + skip, n, d->scratch);
    mono_put_gray(d, x, y, n);
    return 0;
}

int mono_rgb_run(SPSdevice* dev, int x, int y, int n, const uint8_t* r, const uint8_t* g,
                 const uint8_t* b)
{
    MonoPaint scope(dev);
    MonoFrameDevice* d = mono(dev);
    int skip = clip_run(dev, x, y, n);
    if (skip < 0)
        return 0;
    // Only the visible samples are converted, starting at scratch index 0, which is where
    // mono_put_gray expects them.
    rgb_to_gray(d->scratch, r, g, b, skip, n);
    mono_put_gray(d, x, y, n);
    return 0;
}

int mono_cmyk_run(SPSdevice* dev, int x, int y, int n, const uint8_t* c, const uint8_t* m,
                  const uint8_t* yl, const uint8_t* k)
{
    MonoPaint scope(dev);
    MonoFrameDevice* d = mono(dev);
    int skip = clip_run(dev, x, y, n);
    if (skip < 0)
        return 0;
    cmyk_to_gray(d->scratch, c, m, yl, k, skip, n);
    mono_put_gray(d, x, y, n);
    return 0;
}

int mono_set_color(SPSdevice* dev, SPSdevicecolor* color)
{
    MonoFrameDevice* d = mono(dev);
    int level = to_byte(color->gray);
    // Rebuilding the pattern is skipped when the rounded-down level is the same, as when text
    // repeats one gray.
    if (level != d->level)
        set_pattern(d, level);
    return 0;
}

constexpr auto mono_destroy_device = destroy_device<MonoFrameDevice>;

constexpr SPSdeviceprocs kMonoProcs = {
    .beginpaint = paint_begin<MonoFrameDevice>,
    .endpaint = paint_end<MonoFrameDevice>,
    .fillshape = mono_render_shape,
    .imagemaskrow = mono_mask_row,
    .grayrow = mono_gray_run,
    .rgbrow = mono_rgb_run,
    .cmykrow = mono_cmyk_run,
    .setcolor = mono_set_color,
    .showpage = output_page<MonoFrameDevice>,
    .destroy = mono_destroy_device,
};

// Height x stride bytes, or null when that does not fit in memory sizes.
uint8_t* alloc_rows(int height, int stride)
{
    // A negative height counts as no rows. An empty buffer still asks for one byte, so that a null
    // result can only mean failure.
    size_t bytes = static_cast<size_t>(std::max(height, 0)) * static_cast<size_t>(stride);
    return static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
}

}  // namespace

RgbFrameDevice* rgb_create_device(int width, int height, int stride, int dpi, uint8_t* red,
                                  uint8_t* green, uint8_t* blue, FbOutputFn output,
                                  FbDestroyFn destroy)
{
    auto* d = static_cast<RgbFrameDevice*>(std::calloc(1, sizeof(RgbFrameDevice)));
    if (!d) {
        SPS_seterror(kOutOfMemory);
        return nullptr;
    }
    SPSdeviceprocs* procs = copy_procs(kRgbProcs);
    if (!procs) {
        std::free(d);
        return nullptr;
    }
    init_base(d->base, "rgbframe", SPS_DEVICERGB, dpi, width, height, procs);
    d->width = width;
    d->height = height;
    d->stride = stride;
    d->rplane = red;
    d->gplane = green;
    d->bplane = blue;
    d->red = d->green = d->blue = rgb_sample(0);  // black until the first colour, as stored
    d->output = output;
    d->destroy = destroy;
    // Both flags are promises about the planes given: they must be all zero, or old contents would
    // survive a white erase and stay hidden in green and blue until the page turns to colour.
    d->blank = true;
    d->one_plane = true;
    return d;
}

GrayFrameDevice* gray_create_device(int width, int height, int stride, int dpi, uint8_t* buffer,
                                    FbOutputFn output, FbDestroyFn destroy)
{
    auto* d = static_cast<GrayFrameDevice*>(std::calloc(1, sizeof(GrayFrameDevice)));
    if (!d)
        return nullptr;
    SPSdeviceprocs* procs = copy_procs(kGrayProcs);
    if (!procs) {
        std::free(d);
        return nullptr;
    }
    // Rounds up to a multiple of 4: a width of 10 gives 12.
    if (stride == 0)
        stride = (width + 3) & ~3;
    if (!buffer) {
        buffer = alloc_rows(height, stride);
        if (!buffer) {
            delete procs;
            std::free(d);
            return nullptr;
        }
        // Set only for memory allocated here; it decides whether free_extras releases the buffer.
        d->owns_buffer = true;
    }
    init_base(d->base, "grayframe", SPS_DEVICEGRAY, dpi, width, height, procs);
    d->width = width;
    d->height = height;
    d->stride = stride;
    d->buffer = buffer;
    reset_box(d);
    d->output = output;
    d->destroy = destroy;
    return d;
}

MonoFrameDevice* mono_create_device(int width, int height, int stride, int dpi, uint8_t* buffer,
                                    FbOutputFn output, FbDestroyFn destroy)
{
    auto* d = static_cast<MonoFrameDevice*>(std::calloc(1, sizeof(MonoFrameDevice)));
    if (!d) {
        SPS_seterror(kOutOfMemory);
        return nullptr;
    }
    SPSdeviceprocs* procs = copy_procs(kMonoProcs);
    d->scratch = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(std::max(width, 0)) + 8));
    if (!procs || !d->scratch) {
        // One path serves both failures, since delete and free accept null.
        delete procs;
        std::free(d->scratch);
        std::free(d);
        SPS_seterror(kOutOfMemory);
        return nullptr;
    }
    // Whole 32-pixel groups in bytes: a width of 32 gives 4 and 33 gives 8.
    if (stride == 0)
        stride = ((width + 31) / 8) & ~3;
    if (!buffer) {
        buffer = alloc_rows(height, stride);
        if (!buffer) {
            delete procs;
            std::free(d->scratch);
            std::free(d);
            SPS_seterror(kOutOfMemory);
            return nullptr;
        }
        d->owns_buffer = true;
    }
    init_base(d->base, "monoframe", SPS_DEVICEGRAY, dpi, width, height, procs);
    d->screen = SPS_threshold_screen(dpi);
    d->width = width;
    d->height = height;
    d->stride = stride;
    d->buffer = buffer;
    reset_box(d);
    d->output = output;
    d->destroy = destroy;
    set_pattern(d, 0);
    // The pattern is black, but no converted colour can equal -1, so the first setcolor always
    // builds its pattern.
    d->level = -1;
    d->blank = true;
    return d;
}

void rgb_page_planes(const SPSdevice* device, uint8_t** red, uint8_t** green, uint8_t** blue) noexcept
{
    // While one_plane holds, green and blue are still zero and would read as full intensity. Since
    // the first colour changes the answer, ask again for each page written.
    const RgbFrameDevice* d = reinterpret_cast<const RgbFrameDevice*>(device);
    *red = d->rplane;
    *green = d->one_plane ? d->rplane : d->gplane;
    *blue = d->one_plane ? d->rplane : d->bplane;
}

// The output needs 3 * n bytes and must not overlap the planes, as the restrict qualifiers
// promise. A count of 20 takes two blocks of eight and four single pixels; zero or less writes
// nothing.
void rgb_pack_row(uint8_t* __restrict out, const uint8_t* __restrict p0, const uint8_t* __restrict p1,
                  const uint8_t* __restrict p2, int n) noexcept
{
    // Most of a page is white, stored as zero: eight white pixels at a time.
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        // Loaded through memcpy because the row pointers need not be aligned to 8 bytes.
        uint64_t a, b, c;
        std::memcpy(&a, p0 + x, 8);
        std::memcpy(&b, p1 + x, 8);
        std::memcpy(&c, p2 + x, 8);
        if ((a | b | c) == 0) {
            // Stored zero means 255, so eight white pixels are 24 bytes of 0xFF.
            std::memset(out + 3 * x, 0xFF, 24);
            continue;
        }
        for (int i = x; i < x + 8; i++) {
            out[3 * i] = rgb_sample(p0[i]);
            out[3 * i + 1] = rgb_sample(p1[i]);
            out[3 * i + 2] = rgb_sample(p2[i]);
        }
    }
    for (; x < n; x++) {
        out[3 * x] = rgb_sample(p0[x]);
        out[3 * x + 1] = rgb_sample(p1[x]);
        out[3 * x + 2] = rgb_sample(p2[x]);
    }
}

bool fb_set_frame(SPSdevice* device, int x0, int y0, int width, int height, int stride,
                  uint8_t* buffer, uint8_t* green, uint8_t* blue)
{
    // The far edge is worked out in 64 bits, so a corner at 2147483600 with width 100 is refused
    // instead of wrapping. A width or height of 0 is allowed and gives empty bounds.
    if (!device || width < 0 || height < 0 || int64_t{x0} + width - 1 > INT32_MAX ||
        int64_t{y0} + height - 1 > INT32_MAX)
        return false;
    const SPSdeviceprocs* procs = device->procs;
    // The fillshape slot tells which record lies behind the base, and so which cast is valid.
    if (procs->fillshape == rgb_render_shape) {
        RgbFrameDevice* d = rgb(device);
        d->rplane = buffer;
        d->gplane = green;
        d->bplane = blue;
        d->width = width, d->height = height, d->stride = stride;
        d->blank = true;  // the frames are zeroed: a white page
        d->one_plane = true;
    } else if (procs->fillshape == gray_render_shape) {
        GrayFrameDevice* d = gray(device);
        // Releases the old buffer only if the device had allocated it. The flag is then cleared,
        // or destroying the device would free the caller's new frame.
        free_extras(d);
        d->owns_buffer = false;
        d->buffer = buffer;
        d->width = width, d->height = height, d->stride = stride;
        reset_box(d);
    } else if (procs->fillshape == mono_render_shape) {
        MonoFrameDevice* d = mono(device);
        // The dither row must fit the new width. It is allocated before anything is changed, so a
        // failure leaves the device with its old frame intact.
        auto* scratch = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) + 8));
        if (!scratch)
            return false;
        free_extras(d);
        d->scratch = scratch;
        d->owns_buffer = false;
        d->buffer = buffer;
        d->width = width, d->height = height, d->stride = stride;
        // Lets the erase that follows skip its writes, so the caller must hand over zeroed memory.
        // The current pattern and level carry over to the new frame.
        d->blank = true;
        // The old box was in coordinates of the previous frame and must not be reported against
        // this buffer.
        reset_box(d);
    } else {
        return false;
    }
    // Shared by all three kinds and reached only on success. From here clipping subtracts the new
    // corner, so the pixel at (x0, y0) lands on the first byte of the buffer.
    device->bounds = {x0, y0, x0 + width - 1, y0 + height - 1};
    return true;
}
