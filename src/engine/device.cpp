// The device wrappers, the null device and the null font device.
#include "engine/device.h"

#include <cstring>

#include "engine/color.h"
#include "engine/font.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/image_impl.h"
#include "engine/imagedesc.h"

// --------------------------------------------------------------- null device

namespace {

// The nesting count shares SPS_nulldevice_state with null_color: begin and end move it by one,
// while a colour call overwrites it with the gray value, whatever the depth.
int null_beginpaint(SPSdevice*)
{
    SPS_nulldevice_state++;
    return 0;
}

int null_endpaint(SPSdevice*)
{
    SPS_nulldevice_state--;
    return 0;
}

int stub_fillshape(SPSdevice*, int, int, SPSshape*) { return 0; }
int stub_showpage(SPSdevice*, int) { return 0; }
int stub_destroy(SPSdevice*) { return 0; }

// Consumes the data source of an image the null device does not draw, so
// that the program reads on from the right place: one read of the whole
// image, each buffer height x bytes-per-row bytes. What the read returns
// does not matter here.
int consume_source(SPSimagedesc* desc, int nsources)
{
    // Only source kind 1 with nothing in data[0] still has data to read; other images return 0 and
    // leave the source untouched.
    if (desc->sourcekind != 1 || desc->data[0])
        return 0;
    if (!desc->read)
        return -1;
    int64_t size = SPS_image_source_bytes(desc);
    // A size of zero or less leaves nothing to consume and counts as success, before any buffer is
    // allocated.
    if (size <= 0)
        return 0;
    // The buffers are freed even when the data procedure raises.
    SPSimagedata held;
    if (SPS_image_alloc(desc, nsources, &held) < 0)
        return -1;
    desc->read(size, nsources, held.buffers);
    return 0;
}

int null_imagemask(SPSdevice*, SPSimagedesc* desc) { return consume_source(desc, 1); }

int null_image(SPSdevice*, SPSimagedesc* desc, int space)
{
    // A negative count is passed on as failure before it can reach the buffer allocation; a mask
    // needs no count, since it is read as one source.
    int n = SPS_image_source_count(desc, space);
    return n < 0 ? -1 : consume_source(desc, n);
}

int null_color(SPSdevice*, SPSdevicecolor* color)
{
    // Already scaled to 0..255, so the conversion cannot overflow.
    SPS_nulldevice_state = static_cast<int>(color->gray);
    return 0;
}

// Slots not named here stay null through the initialisers in SPSdeviceprocs. Slots 2 and 19 have
// to be filled because the engine calls them untested. The row slots are left null, so images must
// arrive whole through slots 3 and 7.
const SPSdeviceprocs null_procs = {
    .beginpaint = null_beginpaint,
    .endpaint = null_endpaint,
    .fillshape = stub_fillshape,
    .imagemask = null_imagemask,
    .image = null_image,
    .setcolor = null_color,
    .showpage = stub_showpage,
    .destroy = stub_destroy,
};

// ---------------------------------------------------------- null font device

int null_locate(const char*) { return 1; }
int null_font_zero1(SPStypeface*, const SPSmatrix*) { return 0; }
int null_font_zero2(SPStypeface*, int) { return 0; }
int null_font_zero4(SPStypeface*) { return 0; }

// Build and outline share one stub because their signatures agree. The null first entry has to be
// tested before a call.
const SPSfontprocs null_font_procs = {
    .defined = nullptr,
    .prepare = null_font_zero1,
    .build = null_font_zero2,
    .outline = null_font_zero2,
    .release = null_font_zero4,
};

// The name only selects the code map and glyph names; the rest of the descriptor is the same for
// every font. A null name is logged as an empty string, gets the standard tables and is handed on
// as null.
SPSfontinstance* find_font(const char* name)
{
    SPS_warning("find_font %s \n", name ? name : "");
    SPSfontdesc desc{};
    desc.fonttype = -1;
    // Scales 1000 glyph units to 1, so a width of 500 becomes 500 x 0.001 = 0.5.
    desc.fontmatrix = {0.001, 0.0, 0.0, 0.001, 0.0, 0.0};
    desc.uniqueid = -1;
    desc.fmaptype = 1;
    desc.escchar = 255;
    desc.procs = &null_font_procs;
    if (name && std::strcmp(name, "Symbol") == 0) {
        desc.codemap = SPS_code_symbol;
        desc.glyphnames = SPS_glyphs_symbol;
    } else if (name && std::strcmp(name, "ZapfDingbats") == 0) {
        desc.codemap = SPS_code_dingbats;
        desc.glyphnames = SPS_glyphs_dingbats;
    } else {
        desc.codemap = SPS_code_standard;
        desc.glyphnames = SPS_glyphs_standard;
    }
    return SPSdefinefont(name, &desc);
}

const SPSfontdeviceprocs null_fontdevice_procs = {
    .locate = null_locate,
    .findfont = find_font,
};
SPSfontdevice null_fontdevice = {0, &null_fontdevice_procs};

}  // namespace

int SPS_nulldevice_state;

// Static storage: the destroy slot is a stub that frees nothing, so a count of 0 would not release
// this record. The identity matrix makes one user unit one pixel.
SPSdevice SPSnulldevice = {
    .refcount = 1,
    .suspendcount = 0,
    .name = "nulldevice",
    .nativespace = SPS_DEVICEGRAY,
    .threshold = nullptr,
    .bounds = {0, 0, 612, 792},
    .defaultmatrix = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0},
    .procs = &null_procs,
    .priv = &SPS_nulldevice_state,
};

// ------------------------------------------------------------------ wrappers

int SPS_device_active() noexcept
{
    SPSdevice* dev = SPS_gstate.device;
    return dev && dev->suspendcount == 0;
}

int SPS_begin_paint() noexcept
{
    SPSdevice* dev = SPS_gstate.device;
    // The procedure's result is dropped. A device that counts nesting needs begin and end to see
    // the same suspend state, because a suspension in between skips the end call.
    if (SPS_device_active() && dev->procs->beginpaint)
        dev->procs->beginpaint(dev);
    return 0;
}

int SPS_end_paint() noexcept
{
    SPSdevice* dev = SPS_gstate.device;
    if (SPS_device_active() && dev->procs->endpaint)
        dev->procs->endpaint(dev);
    return 0;
}

int SPS_suspend_device(SPSdevice* dev) noexcept
{
    dev->suspendcount++;
    return 0;
}

int SPS_resume_device(SPSdevice* dev) noexcept
{
    // The count is unsigned: without this test one resume too many would wrap 0 to 4294967295 and
    // leave the device suspended.
    if (dev->suspendcount > 0)
        dev->suspendcount--;
    return 0;
}

int SPS_release_device(SPSdevice* dev)
{
    // Tested before the decrement because an unsigned count cannot go below 0; a surplus release
    // would wrap to a huge value unnoticed.
    if (dev->refcount == 0)
        panic("SPS_release_device: device has already been released.\n");
    // Every device must fill the destroy slot, which is called untested. The device may be gone
    // afterwards, so it is not touched again.
    if (--dev->refcount == 0)
        dev->procs->destroy(dev);
    return 0;
}

int SPSepsbbox(double llx, double lly, double urx, double ury)
{
    SPSdevice* dev = SPS_gstate.device;
    // Only -1 from the slot counts as failure; an empty slot, a suspended device or no device at
    // all gives 0.
    if (SPS_device_active() && dev->procs->epsbbox &&
        dev->procs->epsbbox(dev, llx, lly, urx, ury) == -1)
        return SPS_device_failed();
    return 0;
}

int SPSsetnullfontdevice() noexcept
{
    SPS_setfontdevice(&null_fontdevice);
    return 0;
}

// Returns -1 itself so that a caller can report and return in one statement, as SPSepsbbox does.
int SPS_device_failed() noexcept
{
    SPS_seterror(SPS_EDEVICEERROR);
    return -1;
}
