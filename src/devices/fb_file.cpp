// The page devices of the raster formats: record, sizing, naming, the
// selecting operator and the chain from one page to the next.
#include "devices/fb_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "api/options.h"
#include "devices/fb.h"
#include "devices/pagebox.h"
#include "engine/gstate.h"
#include "engine/paint.h"
#include "interp/diag.h"
#include "interp/object.h"
#include "interp/policy.h"
#include "interp/vm.h"

namespace {

// Pages wider or taller than this are refused: the file formats keep
// sizes in 16 bits.
constexpr int kMaxSide = 65535;

// trunc(v) as an int, out-of-range values pinned to the int range.
int trunc_pixels(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int>(v);
}

int stride_for(int kind, int width)
{
    if (kind == RASTER_MONO)
        return ((width + 31) / 8) & ~3;
    return ((width * 8 + 31) / 8) & ~3;
}

RasterFileDevice* record_of(SPSdevice* dev) { return static_cast<RasterFileDevice*>(dev->priv); }

// Frame memory comes straight from the system, so that its zeroed pages
// cost nothing until painted: a page's white rows stay unbacked. From the
// heap, a freed page's block would be handed back dirty and cleared whole.
uint8_t* map_frame(size_t bytes)
{
    void* p = mmap(nullptr, bytes ? bytes : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

void unmap_frame(uint8_t* buffer, size_t bytes)
{
    if (buffer)
        munmap(buffer, bytes ? bytes : 1);
}

void free_record(RasterFileDevice* rec)
{
    unmap_frame(rec->buffer, static_cast<size_t>(rec->buffer_bytes));
    std::free(rec);
}

// Writes the page the device holds; the planes of an RGB page as the
// device says they are to be read.
void write_page(const RasterFormat& f, SPSdevice* device, RasterFileDevice* rec)
{
    if (rec->kind >= RASTER_COLORMAP)
        rgb_page_planes(device, &rec->red, &rec->green, &rec->blue);
    f.write(rec);
}

// Installs a page's device and clears it to white.
void install(SPSdevice* dev)
{
    SPS_setdevice(dev);
    SPSerasepage();
}

SPSdevice* setup_page(const RasterFormat& f, int kind, const char* name, int page)
{
    int dpi = opt_get_tiff_dpi();
    RasterPageBox box = raster_page_box(page, dpi);
    return f.setup(kind, name, box.x0, box.y0, box.width, box.height, dpi);
}

// A page's frame buffer: one plane, or three one after another.
struct Frame {
    int width, height, stride;
    size_t plane, bytes;
    uint8_t* buffer;
};

// A zeroed frame of width x height pixels of the kind; false, with a
// warning, when the size is refused or memory runs out.
bool make_frame(const RasterFormat& f, int kind, int width, int height, Frame* out)
{
    if (width > kMaxSide || height > kMaxSide) {
        sable_warning("%s: a page of %d x %d pixels is too large.\n", f.setup_name, width, height);
        return false;
    }
    Frame fr{width, height, stride_for(kind, width), 0, 0, nullptr};
    fr.plane = static_cast<size_t>(fr.stride) * static_cast<size_t>(height);
    fr.bytes = kind >= RASTER_COLORMAP ? 3 * fr.plane : fr.plane;
    if (fr.bytes > INT32_MAX) {
        sable_warning("%s: a page of %d x %d pixels is too large.\n", f.setup_name, width, height);
        return false;
    }
    fr.buffer = map_frame(fr.bytes);
    if (!fr.buffer) {
        sable_warning("%s: not enough memory.\n", f.setup_name);
        return false;
    }
    *out = fr;
    return true;
}

// Hands the frame to the device, its corner at (x0, y0) of device space;
// false, the device as it was, when it cannot take it.
bool show_frame(SPSdevice* device, int kind, int x0, int y0, const Frame& fr)
{
    uint8_t* b = fr.buffer;
    if (kind >= RASTER_COLORMAP)
        return fb_set_frame(device, x0, y0, fr.width, fr.height, fr.stride, b, b + fr.plane,
                            b + 2 * fr.plane);
    return fb_set_frame(device, x0, y0, fr.width, fr.height, fr.stride, b, nullptr, nullptr);
}

// The record takes the frame, freeing the one it had.
void keep_frame(RasterFileDevice* rec, const Frame& fr)
{
    unmap_frame(rec->buffer, static_cast<size_t>(rec->buffer_bytes));
    rec->width = fr.width;
    rec->height = fr.height;
    rec->stride = fr.stride;
    rec->buffer_bytes = static_cast<int32_t>(fr.bytes);
    rec->buffer = fr.buffer;
    rec->red = rec->green = rec->blue = nullptr;
    if (rec->kind >= RASTER_COLORMAP) {
        rec->red = fr.buffer;
        rec->green = fr.buffer + fr.plane;
        rec->blue = fr.buffer + 2 * fr.plane;
    }
}

// Points of the default user space to device pixels, rows running down
// from the 11-inch line. Every page of a job has this one device space,
// so a graphics state saved on one page still fits the next; the device
// bounds place each page's box in it.
SPSmatrix page_matrix(int dpi)
{
    double s = dpi / 72.0;
    return {s, 0.0, 0.0, -s, 0.5, 11.0 * dpi - 0.5};
}

// Gives the device the frame of page n, cleared to white; when that
// frame cannot be made, an empty one, so that nothing is painted or
// written until the next page.
// A new frame of width x height handed to the device at (x0, y0); false,
// nothing kept, when it cannot be made or taken.
bool place_frame(const RasterFormat& f, SPSdevice* device, int kind, int x0, int y0, int width,
                 int height, Frame* fr)
{
    if (!make_frame(f, kind, width, height, fr))
        return false;
    if (show_frame(device, kind, x0, y0, *fr))
        return true;
    unmap_frame(fr->buffer, fr->bytes);
    return false;
}

void next_frame(const RasterFormat& f, SPSdevice* device, RasterFileDevice* rec, int page)
{
    RasterPageBox box = raster_page_box(page, rec->dpi);
    Frame fr{};
    if (!place_frame(f, device, rec->kind, box.x0, box.y0, box.width, box.height, &fr)) {
        std::fputs(f.create_failed, stderr);
        if (!place_frame(f, device, rec->kind, 0, 0, 0, 0, &fr)) {
            // Not even an empty frame: the device keeps drawing on its
            // last one, which is not written again.
            rec->width = rec->height = 0;
            return;
        }
    }
    keep_frame(rec, fr);
    SPSerasepage();
}

}  // namespace

RasterPageBox raster_page_box(int page, int dpi) noexcept
{
    if (page < 1 || page >= PAGE_BOX_ENTRIES)
        return {0, 0, 0, 0};
    const float* e = PageBoxTable[page];
    double d = dpi;
    RasterPageBox b{};
    b.x0 = trunc_pixels(d * e[0] / 25.4);
    b.y0 = trunc_pixels(d * e[1] / 25.4);
    b.width = std::max(0, trunc_pixels((static_cast<double>(e[2]) - e[0]) * d / 25.4));
    b.height = std::max(0, trunc_pixels((static_cast<double>(e[3]) - e[1]) * d / 25.4));
    return b;
}

bool raster_may_write_page(const char* name, int page) noexcept
{
    if (sable_policy_may_write_page(name, page))
        return true;
    sable_warning("Page %d: writing to %s is not allowed.\n", page, name);
    return false;
}

SPSdevice* raster_setup_device(const RasterFormat& f, int kind, const char* name, int x0px,
                               int y0px, int width, int height, int dpi,
                               void (*output)(SPSdevice*, int), void (*destroy)(SPSdevice*))
{
    // Not from the job's memory: the engine may drop the last page's
    // device after the job's memory is gone.
    auto* rec = static_cast<RasterFileDevice*>(std::calloc(1, sizeof(RasterFileDevice)));
    if (!rec)
        return nullptr;
    if (!f.accepts(kind) || width < 0 || height < 0) {
        std::free(rec);
        return nullptr;
    }
    rec->kind = kind;
    rec->dpi = dpi;
    rec->compression = opt_get_tiff_compress();
    rec->bits = kind == RASTER_MONO ? 1 : kind == RASTER_TRUECOLOR ? 24 : 8;
    Frame fr{};
    if (!make_frame(f, kind, width, height, &fr)) {
        std::free(rec);
        return nullptr;
    }
    keep_frame(rec, fr);
    std::snprintf(rec->name, sizeof rec->name, "%s", name);

    SPSdevice* dev = nullptr;
    if (kind == RASTER_MONO) {
        MonoFrameDevice* m =
            mono_create_device(width, height, rec->stride, dpi, rec->buffer, output, destroy);
        dev = m ? &m->base : nullptr;
    } else if (kind == RASTER_GRAY) {
        GrayFrameDevice* g =
            gray_create_device(width, height, rec->stride, dpi, rec->buffer, output, destroy);
        dev = g ? &g->base : nullptr;
    } else {
        RgbFrameDevice* c = rgb_create_device(width, height, rec->stride, dpi, rec->red, rec->green,
                                              rec->blue, output, destroy);
        dev = c ? &c->base : nullptr;
    }
    // The buffer's row 0 is the top of the page's box.
    if (dev && !show_frame(dev, kind, x0px, y0px, fr)) {
        dev->procs->destroy(dev);
        dev = nullptr;
    }
    if (!dev) {
        free_record(rec);
        return nullptr;
    }
    dev->defaultmatrix = page_matrix(dpi);
    dev->priv = rec;
    return dev;
}

void raster_device_op(const RasterFormat& f, int kind)
{
    sable_need(1);
    *f.counter = 1;
    SableObject s = sable_pop_type(SABLE_T_STRING);
    char name[1024];
    size_t n = std::min<size_t>(s.length, sizeof name - 1);
    std::memcpy(name, s.value.s, n);
    name[n] = '\0';
    SPSdevice* dev = setup_page(f, kind, name, 1);
    if (!dev) {
        std::fputs(f.create_failed, stderr);
        return;
    }
    install(dev);
}

void raster_output_page(const RasterFormat& f, SPSdevice* device)
{
    RasterFileDevice* rec = record_of(device);
    if (!rec)
        return;
    char kept[sizeof rec->name];
    std::memcpy(kept, rec->name, sizeof kept);
    int page = *f.counter;
    // A name cut short would be another file.
    bool whole = sable_page_name(kept, page, rec->name, sizeof rec->name);
    if (whole && rec->width >= 1 && rec->height >= 1 && raster_may_write_page(rec->name, page))
        write_page(f, device, rec);
    std::memcpy(rec->name, kept, sizeof kept);
    *f.counter = page + 1;
    // The device stays and takes the next page's frame: a showpage inside
    // gsave ... grestore gives the same device back, now on the next page.
    next_frame(f, device, rec, page + 1);
}

void raster_destroy(const RasterFormat& f, SPSdevice* device, bool write_first)
{
    RasterFileDevice* rec = record_of(device);
    if (!rec)
        return;
    // A page of no pixels would make a malformed file.
    if (write_first && *f.counter == 1 && rec->width >= 1 && rec->height >= 1 &&
        raster_may_write_page(rec->name, 1))
        write_page(f, device, rec);
    device->priv = nullptr;
    free_record(rec);
}
