// The image operators: operand and dictionary forms checked into an image
// description, the data sources parked in the graphics state while the
// engine pulls their data, and the engine's failures turned into errors.
#include "graphics_ops/psimage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

#include "engine/color.h"
#include "engine/device.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/image.h"
#include "engine/imagedesc.h"
#include "engine/imagemask.h"
#include "graphics_ops/engine_errors.h"
#include "graphics_ops/matrixops.h"
#include "graphics_ops/psgstate.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/fileops.h"
#include "interp/filter.h"
#include "interp/memory.h"
#include "interp/scanner.h"
#include "interp/vm.h"

namespace {

// ---------------------------------------------------------------- records

// One image operator in progress. Operators nest (a data procedure may
// draw an image of its own), so each run keeps the sources it displaced
// and the run it interrupted, and puts both back however it ends.
struct ImageRun {
    SableObject displaced[4];
    bool stop_passed = false;  // a data procedure was left by `stop`
    ImageRun* outer;

    ImageRun(const SableObject* sources, int n);
    ImageRun(const ImageRun&) = delete;
    ImageRun& operator=(const ImageRun&) = delete;
    ~ImageRun();
};

ImageRun* current_run = nullptr;

ImageRun::ImageRun(const SableObject* sources, int n) : outer(current_run)
{
    for (int i = 0; i < 4; i++) {
        displaced[i] = sable_gstate->image_source[i];
        sable_gstate->image_source[i] = i < n ? sources[i] : sable_null();
    }
    current_run = this;
}

ImageRun::~ImageRun()
{
    for (int i = 0; i < 4; i++)
        sable_gstate->image_source[i] = displaced[i];
    current_run = outer;
}

// The engine gsave around image and colorimage. The state is restored
// before an engine failure is raised; while an error unwinds, one raised by
// the grestore is dropped, as the first is on its way.
struct GsaveBracket {
    bool open = false;
    GsaveBracket() = default;
    GsaveBracket(const GsaveBracket&) = delete;
    GsaveBracket& operator=(const GsaveBracket&) = delete;
    ~GsaveBracket()
    {
        if (!open)
            return;
        try {
            SPS_grestore();
        } catch (...) {
        }
    }
    void begin();
    void end()
    {
        if (open) {
            open = false;
            SPS_grestore();
        }
    }
};

// What the operand or dictionary form says of an image.
struct ImageOperands {
    int32_t width = 0, height = 0;
    int32_t bits = 0;  // masks: 1
    bool polarity = false;
    SPSmatrix matrix{};
    SableObject sources[4];
    int nsources = 1;
    int components = 1;  // per source
    bool multi = false;
    SableObject decode = sable_null();  // a Decode array of the dictionary form
};

// ---------------------------------------------------------------- engine results

// Every code that names an error but deviceerror passes through.
constexpr unsigned kPassed = gops_code(SPS_ENOCURRENTPOINT) | gops_code(SPS_EVMERROR) |
                             gops_code(SPS_ELIMITCHECK) | gops_code(SPS_ERANGECHECK) |
                             gops_code(SPS_EINVALIDFONT) | gops_code(SPS_EUNDEFINED);

void check_engine(int rv)
{
    if (rv != 0)
        gops_raise_engine_error(SPS_errorcode, kPassed, SABLE_UNDEFINEDRESULT);
}

// The result of the engine's image or mask entry. A `stop` that passed
// through a data procedure has already unwound the stacks to its
// `stopped`; reporting the failed read on top of it would be a second,
// spurious error, so the operator just returns and lets the stop go on.
void check_image_result(int rv, const ImageRun& run)
{
    if (rv != 0 && !run.stop_passed)
        check_engine(rv);
}

void GsaveBracket::begin()
{
    check_engine(SPS_gsave());
    open = true;
}

// ---------------------------------------------------------------- sources

bool is_procedure(const SableObject& o)
{
    return (sable_is(o, SABLE_T_ARRAY) || sable_is(o, SABLE_T_PACKEDARRAY)) && sable_is_exec(o);
}

void check_source(const SableObject& o, bool files_allowed)
{
    if (is_procedure(o) || sable_is(o, SABLE_T_STRING))
        return;
    if (files_allowed && sable_is(o, SABLE_T_FILE))
        return;
    sable_error(SABLE_TYPECHECK);
}

// The string a source gives for one pass: itself, or what its procedure
// leaves. False when a `stop` passed through the procedure.
bool source_string(const SableObject& source, SableObject* out)
{
    if (!is_procedure(source)) {
        *out = source;
        return true;
    }
    SableObject proc = source;
    int flag = sable_execute(&proc);
    if (flag > 0)
        sable_error(SABLE_INVALIDEXIT);
    if (flag < 0) {
        if (current_run)
            current_run->stop_passed = true;
        return false;
    }
    if (sable_ostack.count == 0 || !sable_is(sable_operand(0), SABLE_T_STRING))
        sable_error(SABLE_TYPECHECK);
    *out = sable_pop();
    return true;
}

// Copies the sources out of the graphics state: a data procedure may grow
// the graphics-state stack, which moves the current record.
int running_sources(int nsources, SableObject* out)
{
    if (nsources < 1 || nsources > 4)
        return -1;
    std::copy_n(sable_gstate->image_source, nsources, out);
    return 0;
}

// One pass over the string and procedure sources: each string's bytes are
// appended at once (a later procedure may run the collector, and the
// string may be a temporary), up to `missing`. The common length, 0 at the
// end of the data; -1 when a stop passed. rangecheck for unequal lengths,
// after every source of the pass has run.
int64_t read_pass(const SableObject* sources, const bool* pending, int nsources,
                  uint8_t** buffers, int64_t filled, int64_t missing)
{
    int64_t length = -1;
    bool unequal = false;
    for (int i = 0; i < nsources; i++) {
        if (!pending[i])
            continue;
        SableObject s;
        if (!source_string(sources[i], &s))
            return -1;
        if (length >= 0 && s.length != length)
            unequal = true;
        length = s.length;
        std::memcpy(buffers[i] + filled, s.value.s, size_t(std::min<int64_t>(s.length, missing)));
    }
    if (unequal)
        sable_error(SABLE_RANGECHECK);
    return length;
}

// ---------------------------------------------------------------- descriptors

bool valid_bits(int32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

// Bytes per row of one source, in 64 bits: rangecheck for a negative size,
// limitcheck when the data of all the sources would pass what the engine
// holds for one image.
int32_t row_bytes(int64_t components, int32_t width, int32_t height, int32_t bits, int nsources)
{
    if (width < 0 || height < 0)
        sable_error(SABLE_RANGECHECK);
    const int64_t bytes = (components * width * std::max(bits, 0) + 7) / 8;
    if (bytes > SPS_MAX_IMAGE_BYTES || (height > 0 && bytes > SPS_MAX_IMAGE_BYTES / height) ||
        !SPS_image_size_allowed(bytes * height, nsources))
        sable_error(SABLE_LIMITCHECK);
    return static_cast<int32_t>(bytes);
}

// The description of sample data read through the callbacks.
void fill_sampled(SPSimagedesc* d, const ImageOperands& a)
{
    *d = SPSimagedesc{};
    d->sourcekind = 1;
    d->width = a.width;
    d->height = a.height;
    d->bitspercomponent = a.bits;
    d->multiplesources = a.multi ? 1 : 0;
    d->bytesperrow = row_bytes(a.components, a.width, a.height, a.bits, a.nsources);
    d->imagematrix = a.matrix;
    d->read = image_read_sources;
    d->fetch = image_fetch_sources;
}

// Every component's pair, not only the first: the RGB and CMYK renderers
// read three or four. An Indexed image's samples are indexes, so its
// default pair spans them (PostScript Language Reference 4.10.5).
void set_default_decode(SPSimagedesc* d)
{
    const double high = SPS_gstate.colorspace.id == SPS_INDEXED && valid_bits(d->bitspercomponent)
                            ? double((1 << d->bitspercomponent) - 1)
                            : 1.0;
    for (auto& pair : d->decode) {
        pair[0] = 0.0;
        pair[1] = high;
    }
}

// A Decode array of the dictionary form: `pairs` pairs of numbers.
void set_decode(SPSimagedesc* d, const SableObject& array, int pairs)
{
    if (!sable_is(array, SABLE_T_ARRAY) && !sable_is(array, SABLE_T_PACKEDARRAY))
        sable_error(SABLE_TYPECHECK);
    if (array.length != 2 * pairs)
        sable_error(SABLE_RANGECHECK);
    for (int i = 0; i < 2 * pairs; i++) {
        if (!sable_is_number(array.value.a[i]))
            sable_error(SABLE_TYPECHECK);
        d->decode[i / 2][i % 2] = sable_number(array.value.a[i]);
    }
}

void set_mask_decode(SPSimagedesc* d, bool polarity)
{
    d->decode[0][0] = polarity ? 1.0 : 0.0;
    d->decode[0][1] = polarity ? 0.0 : 1.0;
}

void set_device_space(int components)
{
    SPScolorspace space{};
    space.id = components == 4 ? SPS_DEVICECMYK : components == 3 ? SPS_DEVICERGB : SPS_DEVICEGRAY;
    check_engine(SPSsetcolorspace(&space));
}

void refuse_in_cached_glyph()
{
    if (sable_gstate->flags & SABLE_GS_CACHEDEVICE)
        sable_error(SABLE_UNDEFINED);
}

// ---------------------------------------------------------------- operands

SableObject pop_matrix(SPSmatrix* m)
{
    SableObject o = sable_pop();
    if (!sable_is(o, SABLE_T_ARRAY))
        sable_error(SABLE_TYPECHECK);
    sable_array_to_spsmatrix(m, &o);
    return o;
}

int32_t pop_int() { return sable_pop_type(SABLE_T_INTEGER).value.i; }

// width height bits-or-polarity matrix source, popped from the top.
void pop_operand_form(ImageOperands* a, bool mask)
{
    sable_need(5);
    a->sources[0] = sable_pop();
    pop_matrix(&a->matrix);
    if (mask)
        a->polarity = sable_pop_type(SABLE_T_BOOLEAN).value.i != 0;
    else
        a->bits = pop_int();
    a->height = pop_int();
    a->width = pop_int();
}

const SableObject& entry(const SableObject& dict, const char* key)
{
    SableObject* v = sable_dict_get_cstr(&dict, key);
    if (!v)
        sable_error(SABLE_UNDEFINED);
    return *v;
}

int32_t int_entry(const SableObject& dict, const char* key)
{
    const SableObject& v = entry(dict, key);
    if (!sable_is(v, SABLE_T_INTEGER))
        sable_error(SABLE_TYPECHECK);
    return v.value.i;
}

// The entries both dictionary forms read; a missing one is undefined, a
// wrongly typed one a typecheck.
void read_dictionary(ImageOperands* a, const SableObject& dict, bool mask)
{
    // Only the sampled image of type 1 is drawn; another type's entries
    // mean something else.
    if (int_entry(dict, "ImageType") != 1)
        sable_error(SABLE_RANGECHECK);
    a->sources[0] = entry(dict, "DataSource");
    check_source(a->sources[0], true);
    const SableObject& m = entry(dict, "ImageMatrix");
    if (!sable_is(m, SABLE_T_ARRAY))
        sable_error(SABLE_TYPECHECK);
    sable_array_to_spsmatrix(&a->matrix, &m);
    a->width = int_entry(dict, "Width");
    a->height = int_entry(dict, "Height");
    a->bits = mask ? 1 : int_entry(dict, "BitsPerComponent");
    if (const SableObject* decode = sable_dict_get_cstr(&dict, "Decode"))
        a->decode = *decode;
}

// The component count of a dictionary-form image: that of the current
// space. A Pattern, CIE or protocolor space gives images no meaning here.
int space_components()
{
    switch (SPS_gstate.colorspace.id) {
    case SPS_DEVICERGB: return 3;
    case SPS_DEVICECMYK: return 4;
    case SPS_DEVICEGRAY:
    case SPS_SEPARATION:
    case SPS_INDEXED: return 1;
    default: sable_error(SABLE_UNDEFINED);
    }
}

// ---------------------------------------------------------------- image

bool has_decode(const ImageOperands& a) { return !sable_is(a.decode, SABLE_T_NULL); }

void draw_image(const ImageOperands& a, bool set_space)
{
    SPSimagedesc d;
    fill_sampled(&d, a);
    ImageRun run(a.sources, a.nsources);
    GsaveBracket bracket;
    bracket.begin();
    if (set_space)
        set_device_space(a.multi ? a.nsources : a.components);
    set_default_decode(&d);
    if (has_decode(a))
        set_decode(&d, a.decode, a.components);
    int rv = SPSimage_op(&d);
    bracket.end();
    check_image_result(rv, run);
}

void op_image()
{
    refuse_in_cached_glyph();
    sable_need(1);
    ImageOperands a;
    if (sable_is(sable_operand(0), SABLE_T_DICT)) {
        SableObject dict = sable_pop();
        read_dictionary(&a, dict, false);
        if (!valid_bits(a.bits))
            sable_error(SABLE_RANGECHECK);
        a.components = space_components();
        draw_image(a, false);
        return;
    }
    pop_operand_form(&a, false);
    check_source(a.sources[0], true);
    if (!valid_bits(a.bits))
        sable_error(SABLE_RANGECHECK);
    draw_image(a, true);
}

// width height bits matrix source1 .. sourcen multi ncomp
void op_colorimage()
{
    refuse_in_cached_glyph();
    sable_need(6);
    int32_t ncomp = sable_pop_type(SABLE_T_INTEGER).value.i;
    if (ncomp != 1 && ncomp != 3 && ncomp != 4)
        sable_error(SABLE_RANGECHECK);
    ImageOperands a;
    a.multi = sable_pop_type(SABLE_T_BOOLEAN).value.i != 0;
    a.nsources = a.multi ? ncomp : 1;
    a.components = a.multi ? 1 : ncomp;
    sable_need(a.nsources + 4);
    for (int i = a.nsources - 1; i >= 0; i--)
        a.sources[i] = sable_pop();
    pop_matrix(&a.matrix);
    a.bits = pop_int();
    if (!valid_bits(a.bits))
        sable_error(SABLE_RANGECHECK);
    a.height = pop_int();
    a.width = pop_int();
    for (int i = 0; i < a.nsources; i++)
        check_source(a.sources[i], true);
    draw_image(a, true);
}

// ---------------------------------------------------------------- masks

// A mask's description: one bit per sample, one source.
void fill_mask(SPSimagedesc* d, ImageOperands* a)
{
    a->bits = 1;
    a->components = 1;
    fill_sampled(d, *a);
    set_mask_decode(d, a->polarity);
    if (has_decode(*a))
        set_decode(d, a->decode, 1);
}

// The dictionary form takes its polarity from Decode ([1 0] paints the 1
// bits); only without Decode does it fall back on Interpolate, which
// documents of this system's own once used for it.
void mask_dictionary(ImageOperands* a, const SableObject& dict)
{
    read_dictionary(a, dict, true);
    if (has_decode(*a))
        return;
    const SableObject* interpolate = sable_dict_get_cstr(&dict, "Interpolate");
    if (!interpolate)
        return;
    if (!sable_is(*interpolate, SABLE_T_BOOLEAN))
        sable_error(SABLE_TYPECHECK);
    a->polarity = interpolate->value.i != 0;
}

void op_imagemask()
{
    sable_need(1);
    ImageOperands a;
    if (sable_is(sable_operand(0), SABLE_T_DICT)) {
        SableObject dict = sable_pop();
        mask_dictionary(&a, dict);
    } else {
        pop_operand_form(&a, true);
        check_source(a.sources[0], true);
    }
    SPSimagedesc d;
    fill_mask(&d, &a);
    ImageRun run(a.sources, 1);
    check_image_result(SPSimagemask(&d), run);
}

void op_imagemaskclip()
{
    ImageOperands a;
    pop_operand_form(&a, true);
    check_source(a.sources[0], false);
    SPSimagedesc d;
    fill_mask(&d, &a);
    ImageRun run(a.sources, 1);
    check_image_result(SPSimagemaskclip(&d), run);
}

// ---------------------------------------------------------------- OPI placements

// The record's three strings, heap copies freed when the operator returns.
struct OpiStrings {
    char* text[3] = {};
    OpiStrings() = default;
    OpiStrings(const OpiStrings&) = delete;
    OpiStrings& operator=(const OpiStrings&) = delete;
    ~OpiStrings()
    {
        for (char* t : text)
            if (t)
                sable_xfree(t);
    }
};

// A NUL-terminated copy of a string; null for an empty one.
char* copy_text(const SableObject& s)
{
    if (s.length == 0)
        return nullptr;
    char* t = static_cast<char*>(sable_xalloc(unsigned(s.length) + 1));
    if (!t)
        sable_error(SABLE_VMERROR);
    std::memcpy(t, s.value.s, s.length);
    t[s.length] = '\0';
    return t;
}

struct OpiOperands {
    ImageOperands image;
    SableObject strings[3];  // file name, colour name, gray map
    SPSopirecord record{};
};

// The operands from graymap down to cropleft; every type failure is a
// typecheck.
void pop_placement(OpiOperands* o)
{
    for (int i = 2; i >= 0; i--)
        o->strings[i] = sable_pop_type(SABLE_T_STRING);
    SPSopirecord& r = o->record;
    r.yresolution = sable_pop_real();
    r.xresolution = sable_pop_real();
    r.transparency = pop_int();
    r.pixelheight = pop_int();
    r.pixelwidth = pop_int();
    r.croptop = pop_int();
    r.cropleft = pop_int();
}

// Copies the strings into the record and fills the description of a
// placement: no samples, no callbacks. An unknown bits per sample (-1)
// gives no bytes per row.
void fill_placement(SPSimagedesc* d, OpiOperands* o, OpiStrings* copies)
{
    for (int i = 0; i < 3; i++)
        copies->text[i] = copy_text(o->strings[i]);
    o->record.filename = copies->text[0];
    o->record.colorname = copies->text[1];
    o->record.graymap = copies->text[2];
    const ImageOperands& a = o->image;
    *d = SPSimagedesc{};
    d->sourcekind = 0;
    d->width = a.width;
    d->height = a.height;
    d->bitspercomponent = a.bits;
    d->bytesperrow = row_bytes(1, a.width, a.height, a.bits, 1);
    d->imagematrix = a.matrix;
    d->opi = &o->record;
}

// width height bits matrix samples cropleft croptop pixelwidth pixelheight
// transparency xres yres filename colorname graymap
void op_opiimage()
{
    refuse_in_cached_glyph();
    sable_need(15);
    OpiOperands o;
    pop_placement(&o);
    o.record.samplesperpixel = pop_int();
    ImageOperands& a = o.image;
    pop_matrix(&a.matrix);
    a.bits = pop_int();
    if (a.bits != -1 && !valid_bits(a.bits))
        sable_error(SABLE_RANGECHECK);
    a.height = pop_int();
    a.width = pop_int();
    if (o.strings[0].length == 0)
        return;
    OpiStrings copies;
    SPSimagedesc d;
    fill_placement(&d, &o, &copies);
    d.decode[0][1] = 1.0;
    ImageRun run(nullptr, 0);
    GsaveBracket bracket;
    bracket.begin();
    const int spp = o.record.samplesperpixel;
    if (spp == 1 || spp == 3 || spp == 4)
        set_device_space(spp);
    int rv = SPSimage_op(&d);
    bracket.end();
    check_image_result(rv, run);
}

// width height polarity matrix cropleft croptop pixelwidth pixelheight
// transparency xres yres filename colorname graymap
void op_opiimagemask()
{
    refuse_in_cached_glyph();
    sable_need(14);
    OpiOperands o;
    pop_placement(&o);
    ImageOperands& a = o.image;
    pop_matrix(&a.matrix);
    a.polarity = sable_pop_type(SABLE_T_BOOLEAN).value.i != 0;
    a.bits = 1;
    a.height = pop_int();
    a.width = pop_int();
    if (o.strings[0].length == 0)
        return;
    OpiStrings copies;
    SPSimagedesc d;
    fill_placement(&d, &o, &copies);
    set_mask_decode(&d, a.polarity);
    ImageRun run(nullptr, 0);
    check_image_result(SPSimagemask(&d), run);
}

// ---------------------------------------------------------------- table

struct ImageOp {
    SableOperator op;
    bool extension;
};

constexpr ImageOp row(void (*handler)(), const char* name, bool extension)
{
    return {{.handler = handler, .unwind = nullptr, .name = name}, extension};
}

const ImageOp image_ops[] = {
    row(op_imagemask, "imagemask", false),
    row(op_image, "image", false),
    row(op_colorimage, "colorimage", false),
    row(op_imagemaskclip, "imagemaskclip", true),
    row(op_opiimage, "opiimage", true),
    row(op_opiimagemask, "opiimagemask", true),
};
static_assert(std::size(image_ops) == 6, "the image operator table has 6 rows");

}  // namespace

// ---------------------------------------------------------------- entry points

int image_read_sources(int64_t count, int nsources, uint8_t** buffers)
{
    filter_ascii85_eod = filter_asciihex_eod = filter_runlength_eod = 0;
    SableObject sources[4];
    if (running_sources(nsources, sources) < 0 || count < 0)
        return -1;
    if (count > INT_MAX)
        sable_error(SABLE_LIMITCHECK);
    bool pending[4] = {};
    int npending = 0;
    for (int i = 0; i < nsources; i++) {
        if (sable_is(sources[i], SABLE_T_FILE)) {
            psfile_check_read_access(sources[i]);
            read_stream_bytes(sources[i].value.file, buffers[i], static_cast<int>(count));
        } else {
            pending[i] = true;
            npending++;
        }
    }
    for (int64_t filled = 0; npending > 0 && filled < count;) {
        int64_t length = read_pass(sources, pending, nsources, buffers, filled, count - filled);
        if (length <= 0)
            return static_cast<int>(length);
        filled += std::min(length, count - filled);
    }
    return 0;
}

int image_fetch_sources(int nsources, uint8_t** pointers)
{
    SableObject sources[4];
    if (running_sources(nsources, sources) < 0)
        return -1;
    int length = -1;
    bool unequal = false;
    for (int i = 0; i < nsources; i++) {
        SableObject s;
        if (sable_is(sources[i], SABLE_T_FILE) || !source_string(sources[i], &s))
            return -1;
        if (length >= 0 && s.length != length)
            unequal = true;
        length = s.length;
        pointers[i] = s.value.s;
    }
    if (unequal)
        sable_error(SABLE_RANGECHECK);
    return length;
}

void psimage_init()
{
    for (const ImageOp& r : image_ops)
        if (!r.extension || sable_extensions)
            add_op(&r.op);
}
