// The vector device's set-up, procedure table, clip levels, page flush with
// the page files and the writer per format, and the bounding-box pass.
#include "devices/vec_device.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unistd.h>

#include "api/messages.h"
#include "engine/gstate.h"
#include "fonts/vecfont.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/memory.h"
#include "interp/policy.h"
#include "interp/vm.h"
#include "model/builder.h"
#include "model/displaylist.h"
#include "sablex/mrw.h"
#include "writers/ascii/ascii.h"
#include "writers/cgm/cgm.h"
#include "writers/emf/emf.h"
#include "writers/mif/mif.h"
#include "writers/svg/svg.h"
#include "writers/wmf/wmf.h"
#include "writers/wpg/wpg.h"


namespace {

// ---------------------------------------------------------------- records

// Page file names hold this many bytes, the terminator included; longer
// names are refused rather than cut, so no page lands on a shorter name.
constexpr unsigned kNameSize = 1024;
// The clip levels a new device has room for; VEC_gsave doubles the array when they run out.
constexpr int kFirstCapacity = 32;

constexpr int kFormatMif = 5;
constexpr int kFormatAscii = 12;
constexpr int kFormatBbox = 17;
constexpr int kFormatSingleFile = 19;

// State shared by the operator, the device and the accessors at the end. op_setvecdevice sets
// format and scale before it creates a device, because VEC_newDevice reads both. last_page is the
// page flushed last and keeps it from being written twice in a row.
struct VecState {
    int format;
    int last_page;
    double scale;
    std::uint8_t red[256], green[256], blue[256];
    std::uint8_t gray[256];
    VecDevice* live;  // the device whose pages the job writes
};
VecState vec;

// The writer of each format.
struct WriterRow {
    int format;  // -1: every code without a row of its own
    VecWriterFn writer;
};
// The writers' entry points as the page flush calls them.
int write_ascii(const char* file, MemHandle list, MrwOptions*)
{
    return ascii_render_file(file, list);
}

int write_cgm(const char* file, MemHandle list, MrwOptions* options)
{
    return cgm_render_file(file, list, options);
}

int write_emf(const char* file, MemHandle list, MrwOptions* options)
{
    return emf_render_file(file, list, options);
}

int write_mif(const char* file, MemHandle list, MrwOptions* options)
{
    return mif_render_file(file, list, options);
}

int write_svg(const char* file, MemHandle list, MrwOptions* options)
{
    return svg_render_file(file, list, options);
}

int write_wpg(const char* file, MemHandle list, MrwOptions* options)
{
    return wpg_render_file(file, list, options);
}

int write_wmf(const char* file, MemHandle list, MrwOptions* options)
{
    return wmf_render_file(file, list, 1, options);
}

// Not const, since vec_set_writer swaps entries. The -1 row must stay last: writer_for falls back
// to the last row, and vec_set_writer stops at -1, so it would not reach a row behind it.
WriterRow writer_rows[] = {
    {2, write_cgm},
    {3, write_wpg},
    {kFormatMif, write_mif},
    {kFormatAscii, write_ascii},
    {16, write_emf},
    {22, write_svg},
    {-1, write_wmf},
};

// These two slots accept the call and record nothing; painting is handled by the fill, eofill and
// stroke slots of VecDeviceProcs.
int fill_shape_noop(SPSdevice*, int, int, SPSshape*) { return 0; }
int set_color_noop(SPSdevice*, SPSdevicecolor*) { return 0; }

const SPSdeviceprocs VecDeviceProcs = {
    .fillshape = fill_shape_noop,
    .imagemask = VEC_imagemask,
    .image = VEC_image,
    .setcolor = set_color_noop,
    .showpage = VEC_showpage,
    .destroy = VEC_deleteDevice,
    .fill = VEC_fill,
    .eofill = VEC_eofill,
    .stroke = VEC_stroke,
    .clip = VEC_clip,
    .eoclip = VEC_eoclip,
    .initclip = VEC_initclip,
    .show = VEC_show,
    .xyshow = VEC_xyshow,
    .gsave = VEC_gsave,
    .grestore = VEC_grestore,
};

// ---------------------------------------------------------------- helpers


void report_error(const char* where, int line, const char* message) noexcept
{
    vec_say("Error in %s in file %s at line %d\n", where, __FILE__, line);
    vec_say("Error msg: %s\n", message);
}

VecDevicePrivate* priv_of(SPSdevice* device) noexcept
{
    // The cast relies on base lying at the start of VecDevice, since VEC_newDevice hands out
    // &dev->base.
    return &reinterpret_cast<VecDevice*>(device)->priv;
}

const WriterRow& writer_for(int format) noexcept
{
    for (const WriterRow& row : writer_rows)
        if (row.format == format)
            return row;
    return writer_rows[std::size(writer_rows) - 1];
}

// Pops the groups of all open levels at once: counts of 2, 0 and 1 at levels 0 to 2 give three
// mrw_pop_group calls. Level 0 is then current and empty. Without a counts array nothing is
// popped.
void close_all_clips(VecDevicePrivate* p) noexcept
{
    if (!p->counts)
        return;
    long groups = 0;
    for (int level = 0; level <= p->clip_level; level++)
        groups += p->counts[level];
    for (long i = 0; i < groups; i++)
        mrw_pop_group();
    p->clip_level = 0;
    p->counts[0] = 0;
}

// Records the extent of page n instead of writing a file. A failed measurement gives an all-zero
// box. Pages past 1000 still set the TIFF clipping but get no PageBoxTable entry.
void bbox_pass(int n) noexcept
{
    MrwRect box{};
    if (mrw_page_bbox(mrw_page_display_list(n), &box) != 0)
        box = MrwRect{};
    mrw_free_page(n);
    float x0 = static_cast<float>(box.xmin), y0 = static_cast<float>(box.ymin);
    float x1 = static_cast<float>(box.xmax), y1 = static_cast<float>(box.ymax);
    mrw_set_tiff_clipping(x0, y0, x1, y1);
    if (n >= 1 && n < PAGE_BOX_ENTRIES) {
        PageBoxTable[n][0] = x0;
        PageBoxTable[n][1] = y0;
        PageBoxTable[n][2] = x1;
        PageBoxTable[n][3] = y1;
    }
}

void write_page(const char* name, int n) noexcept
{
    // ASCII text collects every page in one file; the other formats write
    // one file per page.
    bool one_file = n == 1 || vec.format == kFormatAscii || vec.format == kFormatSingleFile;
    int name_n = one_file ? 1 : n;
    MemHandle list = mrw_page_display_list(n);
    char file[kNameSize];
    const WriterRow& row = writer_for(vec.format);
    // The name must be built before the policy is asked, because the decision is about the final
    // file name. A page without a display list writes nothing and sets no error.
    if (!sable_page_name(name, name_n, file, sizeof file)) {
        vec_say("sablex: the name of page %d is too long; the page is not written\n", n);
        mrw_set_last_error(MRW_ERR_IO);
    } else if (!sable_policy_may_write_page(file, name_n)) {
        vec_say("sablex: a document may not write the file %s\n", file);
        mrw_set_last_error(MRW_ERR_FILE_ACCESS);
    } else if (list && row.writer(file, list, opt_get_options()) < 0) {
        mrw_set_last_error(MRW_ERR_IO);
    }
    // Nothing reads a page after its writer, so every format frees it here.
    mrw_free_page(n);
}

// output-name format-code setvecdevice
void op_setvecdevice()
{
    sable_need(2);
    // The code lies on top of the stack, so it comes off first. It is stored before VEC_newDevice
    // runs, because that opens a page in this format.
    SableObject code = sable_pop_type(SABLE_T_INTEGER);
    vec.format = code.value.i;
    SableObject name = sable_pop_type(SABLE_T_STRING);
    // The string object carries a length, so the copy gets a terminator of its own. A created
    // device keeps the copy until VEC_deleteDevice frees it; if creation fails, it is freed below.
    auto* copy = static_cast<char*>(sable_xalloc(name.length + 1u));
    if (!copy) {
        vec_say("Could not create vec device!\n");
        return;
    }
    if (name.length)
        std::memcpy(copy, name.value.s, name.length);
    copy[name.length] = '\0';

    mrw_model_init();
    double s = 1.0;
    opt_get_ctm_scale(&s);
    // A scale the device could not divide by means the default.
    vec.scale = s > 0.0 && s < 1e6 ? s : 1.0;
    const double size[2] = {612.0, 792.0};
    SPSdevice* device = VEC_newDevice(size, copy);
    SPS_init_rgbdither(vec.red, vec.green, vec.blue);
    for (int i = 0; i < 256; i++)
        vec.gray[i] = static_cast<std::uint8_t>(i);
    vec_paint_reset(false);
    vec_image_reset(false);
    if (!device) {
        sable_xfree(copy);
        vec_say("Could not create vec device!\n");
        return;
    }
    SPS_setdevice(device);
}

const SableOperator vec_ops[] = {
    {.handler = op_setvecdevice, .unwind = nullptr, .name = "setvecdevice"},
};

}  // namespace

// ---------------------------------------------------------------- set-up

void vec_say(const char* format, ...) noexcept
{
    // vsnprintf cuts longer text but returns the uncut length, so the byte count must come from
    // strlen.
    char text[1400];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0) {
        ssize_t rc = ::write(2, text, std::strlen(text));
        (void)rc;
    }
}

// Gives the shared state its starting values and registers the operator. Until setvecdevice runs,
// the format is kFormatMif and the palettes are zero. The scale is not set here; the tests for a
// positive scale in VEC_newDevice and vec_unit_scale cover that.
void VEC_initOps()
{
    std::memset(vec.red, 0, sizeof vec.red);
    std::memset(vec.green, 0, sizeof vec.green);
    std::memset(vec.blue, 0, sizeof vec.blue);
    std::memset(vec.gray, 0, sizeof vec.gray);
    vec.format = kFormatMif;
    vec.last_page = 0;
    vec.live = nullptr;
    sable_add_ops(vec_ops, static_cast<int>(std::size(vec_ops)));
}

// Builds the device and opens its first page. On null the name still belongs to the caller; on
// success it passes to the device. The font list is created once both allocations have succeeded,
// so the failure path has just those two blocks to release.
SPSdevice* VEC_newDevice(const double* size, const char* name) noexcept
{
    auto* dev = static_cast<VecDevice*>(sable_xalloc(sizeof(VecDevice)));
    int* counts = static_cast<int*>(sable_xalloc(kFirstCapacity * sizeof(int)));
    VecFontList* fonts = dev && counts ? vec_create_font_list() : nullptr;
    if (!dev || !counts) {
        report_error("VEC_newDevice", __LINE__, "Can't allocate space for VEC device structure");
        if (dev)
            sable_xfree(dev);
        if (counts)
            sable_xfree(counts);
        return nullptr;
    }
    // A missing font list leaves text without families; the device still
    // takes its paths.
    std::memset(dev, 0, sizeof *dev);
    double s = vec.scale > 0.0 ? vec.scale : 1.0;
    dev->base.refcount = 0;
    dev->base.suspendcount = 0;
    dev->base.name = "vec";
    dev->base.nativespace = SPS_DEVICERGB;
    dev->base.threshold = const_cast<std::int32_t(*)[16]>(SPS_threshold_screen(72));
    // The size less one gives the far corner: 612 by 792 ends at 611, 791.
    dev->base.bounds = {0, 0, static_cast<std::int32_t>(size[0] - 1.0),
                        static_cast<std::int32_t>(size[1] - 1.0)};
    dev->base.defaultmatrix = {s, 0, 0, s, 0, 0};
    dev->base.procs = &VecDeviceProcs;
    dev->base.priv = &dev->priv;
    VecDevicePrivate& p = dev->priv;
    p.name = name;
    p.paint_op = -1;
    SPS_matrix_identity(&p.saved_ctm);
    SPS_matrix_identity(&p.model_matrix);
    SPS_matrix_identity(&p.text_field);
    SPS_matrix_identity(&p.image_matrix);
    p.capacity = kFirstCapacity;
    p.counts = counts;
    p.counts[0] = 0;
    p.clip_level = 0;
    p.fonts = fonts;
    // From here on vec_flush_open_page acts on this device.
    vec.live = dev;
    mrw_begin_page(vec.format);
    return &dev->base;
}

// ---------------------------------------------------------------- slots

int VEC_deleteDevice(SPSdevice* device)
{
    if (!device) {
        report_error("VEC_deleteDevice", __LINE__, "Pointer to SPS device is NULL");
        return 0;
    }
    VecDevicePrivate* p = priv_of(device);
    // Fields are cleared as they are freed because VEC_flushPage below still uses p: with counts
    // null, close_all_clips returns instead of reading freed memory. The name must outlive the
    // flush, which builds the file name from it.
    vec_free_font_list(p->fonts);
    p->fonts = nullptr;
    if (p->counts)
        sable_xfree(p->counts);
    p->counts = nullptr;
    p->capacity = 0;
    // VEC_showpage opens a further page after each flush, so the last finished page is count - 1.
    // After three showpages count is 4, and page 3, already flushed, is skipped. With no showpage
    // count is 1, and page 1 is written now.
    int count = mrw_page_count();
    VEC_flushPage(device, count >= 2 ? count - 1 : 1);
    // The page opened by the last showpage is never written: it goes now,
    // unless a newer device is drawing on it.
    if (count >= 2 && vec.live == reinterpret_cast<VecDevice*>(device))
        mrw_free_page(count);
    vec_paint_reset(true);
    vec_image_reset(true);
    if (vec.live == reinterpret_cast<VecDevice*>(device))
        vec.live = nullptr;
    sable_xfree(const_cast<char*>(p->name));
    sable_xfree(device);
    return 0;
}

// The flush must come first, while the page count still names the page just drawn.
int VEC_showpage(SPSdevice* device, int)
{
    VEC_flushPage(device, mrw_page_count());
    mrw_begin_page(vec.format);
    return 0;
}

// Opens a clip level that has no groups yet. With room for 32 levels, reaching level 32 doubles
// the array to 64. If it cannot grow, the array is dropped and -1 returned; later grestores then
// pop nothing.
int VEC_gsave(SPSdevice* device) noexcept
{
    VecDevicePrivate* p = priv_of(device);
    p->clip_level++;
    if (p->counts && p->clip_level >= p->capacity) {
        void* grown = nullptr;
        // The bound keeps the doubled array's byte count within unsigned.
        if (p->capacity < (1 << 28))
            grown = sable_xrealloc(p->counts, static_cast<unsigned>(p->capacity) * 2u * sizeof(int));
        if (!grown) {
            vec_say("Can't reallocate clip count array.\n");
            sable_xfree(p->counts);
            p->counts = nullptr;
            p->capacity = 0;
            return -1;
        }
        p->counts = static_cast<int*>(grown);
        p->capacity *= 2;
    }
    if (p->counts)
        p->counts[p->clip_level] = 0;
    return 0;
}

int VEC_grestore(SPSdevice* device) noexcept
{
    VecDevicePrivate* p = priv_of(device);
    // VEC_initclip can put the level back to 0 inside nested gsaves, so the grestores that follow
    // may take it below 0. This test keeps the index valid.
    if (p->clip_level < 0 || !p->counts)
        return 0;
    for (int i = 0; i < p->counts[p->clip_level]; i++)
        mrw_pop_group();
    p->clip_level--;
    return 0;
}

int VEC_initclip(SPSdevice* device) noexcept
{
    close_all_clips(priv_of(device));
    return 0;
}

// ---------------------------------------------------------------- pages

void VEC_flushPage(SPSdevice* device, int n)
{
    // A showpage, the device's destruction and vec_flush_open_page can ask for the same page. A
    // repeated request ends here, before it touches a page that has already been freed.
    if (n == vec.last_page)
        return;
    VecDevicePrivate* p = priv_of(device);
    // Open groups must be closed before dl_finish completes the list and a writer reads it.
    close_all_clips(p);
    if (MemHandle list = mrw_page_display_list(n))
        dl_finish(list);
    if (vec.format == kFormatBbox)
        bbox_pass(n);
    else
        write_page(p->name, n);
    vec.last_page = n;
}

// Gives the index, from the start of name, of the last dot in the file part, or -1. Dots in
// directories do not count: "a/b.mif" gives 3 and "out.d/page" gives -1.
int VEC_lastDot(const char* name) noexcept
{
    if (!name)
        return -1;
    const char* slash = std::strrchr(name, '/');
    const char* dot = std::strrchr(slash ? slash + 1 : name, '.');
    return dot ? static_cast<int>(dot - name) : -1;
}

// Writes the last finished page while the device stays alive, choosing it as VEC_deleteDevice
// does. A destruction right afterwards finds that page in last_page and skips it.
void vec_flush_open_page()
{
    if (!vec.live)
        return;
    int count = mrw_page_count();
    VEC_flushPage(&vec.live->base, count >= 2 ? count - 1 : 1);
}

// Swaps a format's writer and returns the former one, so a second call can put it back. A format
// without a row of its own, such as 7, replaces the -1 row and so changes the other unlisted
// formats too.
VecWriterFn vec_set_writer(int format, VecWriterFn writer) noexcept
{
    for (WriterRow& row : writer_rows) {
        if (row.format == format || row.format == -1) {
            VecWriterFn old = row.writer;
            row.writer = writer;
            return old;
        }
    }
    return nullptr;
}

int vec_format() noexcept { return vec.format; }
// Component 0 is red, 1 is green and any other value gives blue. The pointer leads to shared
// storage of 256 entries, which op_setvecdevice refills.
const std::uint8_t* vec_palette(int component) noexcept
{
    return component == 0 ? vec.red : component == 1 ? vec.green : vec.blue;
}
double vec_unit_scale() noexcept { return vec.scale > 0.0 ? vec.scale : 1.0; }
int vec_last_page_written() noexcept { return vec.last_page; }
