// Colour spaces, the current colour and its hand-over to the device.
#include "engine/color.h"

#include <algorithm>
#include <cstring>

#include "engine/device.h"
#include "engine/frame.h"
#include "engine/gstate.h"

// Keeps the current colour in SPS_gstate in gray, RGB and CMYK form at once and passes it to the
// active device. A setter releases the old space, installs the new id with its converter, lets the
// converter clamp the values and derive the other forms, marks the inks as painted, and ends in
// SPS_sync_color, which applies the transfer functions and scales to 0..255. Space objects are
// reference counted: setting a space copies its descriptor, except for protocolor objects, which
// are shared. A descriptor is checked and copied before the old space is released, since the
// release can free the last reference.
int SPS_space_components(int space) noexcept
{
    switch (space) {
    case SPS_DEVICERGB: return 3;
    case SPS_DEVICECMYK: return 4;
    default: return 1;
    }
}

namespace {

// ------------------------------------------------------------------ helpers

double clamp01(double v) noexcept
{
    if (!(v > 0.0))  // NaN too
        return 0.0;
    return v > 1.0 ? 1.0 : v;
}

// Device values: the state keeps what was set, the device gets 0..255.
double device_value(double v) noexcept
{
    // Fractions are kept, so 0.5 becomes 127.5. Values outside the range, which a transfer
    // function or an unclamped gray can produce, are cut to 0 or 255, and NaN becomes 0.
    double d = v * 255.0;
    if (!(d > 0.0))
        return 0.0;
    return d > 255.0 ? 255.0 : d;
}

SPScolorfn function_or(SPScolorfn f, SPScolorfn fallback) noexcept { return f ? f : fallback; }

SPScolorfunctions* functions() noexcept { return SPS_gstate.colorfunctions; }

// An ordinary colour paints all its inks, so it cancels whatever SPSsetcmykoverprint had switched
// off.
void set_all_paintflags() noexcept
{
    for (auto& f : SPS_gstate.paintflags)
        f = 1;
}

bool device_space(int32_t id) noexcept
{
    return id == SPS_DEVICERGB || id == SPS_DEVICECMYK || id == SPS_DEVICEGRAY;
}

// Null means there is nothing to notify; callers still update the graphics state and succeed.
SPSdevice* active_device() noexcept
{
    return SPS_device_active() ? SPS_gstate.device : nullptr;
}

// The three representations from each kind of value; components clamped.
void gray_rules(double g) noexcept
{
    SPSgstate* gs = &SPS_gstate;
    g = clamp01(g);
    gs->gray = gs->red = gs->green = gs->blue = g;
    gs->cyan = gs->magenta = gs->yellow = 0.0;
    // Gray maps to black ink alone: 0.25 gives black 0.75 and no cyan, magenta or yellow.
    gs->black = 1.0 - g;
}

void rgb_rules(double r, double g, double b)
{
    SPSgstate* gs = &SPS_gstate;
    r = clamp01(r);
    g = clamp01(g);
    b = clamp01(b);
    gs->red = r;
    gs->green = g;
    gs->blue = b;
    gs->gray = clamp01(0.3 * r + 0.59 * g + 0.11 * b);
    // For RGB 0.2, 0.4, 0.6 the complements are 0.8, 0.6, 0.4 and k is 0.4, the part common to all
    // three. If both functions return 0.4, the inks become 0.4, 0.2, 0 and black 0.4; gray is
    // 0.362.
    double c = 1.0 - r, m = 1.0 - g, y = 1.0 - b;
    double k = std::min({c, m, y});
    SPScolorfunctions* fn = functions();
    // Undercolour removal runs before black generation (both may be
    // PostScript procedures, so the order is visible).
    double u = function_or(fn ? fn->undercolorremoval : nullptr, SPS_zero_function)(k);
    // Clamped after the subtraction because the removal function may return more than an ink
    // holds, or a negative amount that increases it.
    gs->cyan = clamp01(c - u);
    gs->magenta = clamp01(m - u);
    gs->yellow = clamp01(y - u);
    gs->black = function_or(fn ? fn->blackgeneration : nullptr, SPS_zero_function)(k);
}

void cmyk_rules(double c, double m, double y, double k) noexcept
{
    SPSgstate* gs = &SPS_gstate;
    c = clamp01(c);
    m = clamp01(m);
    y = clamp01(y);
    k = clamp01(k);
    gs->cyan = c;
    gs->magenta = m;
    gs->yellow = y;
    gs->black = k;
    // Not clamped: a rich black gives a negative gray, as readers expect.
    gs->gray = 1.0 - (0.3 * c + 0.59 * m + 0.11 * y + k);
    // Black adds to each ink before the complement. Inks 0.2, 0.4, 0.6 with black 0.5 give red
    // 0.3, green 0.1 and blue 0, the last sum of 1.1 being clamped; gray is 0.138.
    gs->red = 1.0 - clamp01(c + k);
    gs->green = 1.0 - clamp01(m + k);
    gs->blue = 1.0 - clamp01(y + k);
}

void paint_black() noexcept
{
    SPSgstate* gs = &SPS_gstate;
    gs->red = gs->green = gs->blue = 0.0;
    gs->cyan = gs->magenta = gs->yellow = 0.0;
    gs->black = 1.0;
}

// --------------------------------------------------------- space objects

void release_protocolor(SPSprotocolor* p)
{
    if (p && --p->refcount <= 0 && p->procs && p->procs->destroy)
        p->procs->destroy(p);
}

void release_cie(SPScie* o) noexcept
{
    if (o && --o->refcount == 0)
        SPS_FREE(o);
}

// Releases every object a descriptor holds and clears its words.
void release_space(SPScolorspace* s)
{
    switch (s->id) {
    case SPS_CIEBASEDABC:
    case SPS_CIEBASEDA:
        release_cie(s->cie);
        break;
    case SPS_PATTERN:
        if (s->pattern && --s->pattern->refcount == 0)
            SPS_FREE(s->pattern);
        break;
    case SPS_SEPARATION:
        if (SPSseparation* o = s->separation; o && --o->refcount == 0) {
            SPS_FREE(o->name);
            release_space(&o->alternate);
            SPS_FREE(o);
        }
        break;
    case SPS_INDEXED:
        if (SPSindexed* o = s->indexed; o && --o->refcount == 0) {
            SPS_FREE(o->lookup);
            release_space(&o->base);
            SPS_FREE(o);
        }
        break;
    case SPS_PROTOCOLOR:
        release_protocolor(s->protocolor);
        break;
    default:
        break;
    }
    s->cie = nullptr;
    s->indexed = nullptr;
    s->separation = nullptr;
    s->pattern = nullptr;
    s->protocolor = nullptr;
}

// The object is zeroed and starts with one reference, so one that is only partly filled can still
// go through release_space.
template <class T>
T* new_object() noexcept
{
    auto* o = static_cast<T*>(SPS_MALLOC(sizeof(T)));
    if (o) {
        std::memset(static_cast<void*>(o), 0, sizeof(T));
        o->refcount = 1;
    }
    return o;
}

// hival is the highest index, not the count: hival 255 over RGB takes 256 * 3 = 768 bytes.
size_t lookup_size(const SPSindexed* o) noexcept
{
    size_t n = static_cast<size_t>(o->hival) + 1;
    return n * static_cast<size_t>(SPS_space_components(o->base.id));
}

void* duplicate(const void* src, size_t n) noexcept
{
    // At least one byte is asked for, because an allocation of size 0 may return null and would
    // then look like a failure.
    void* p = SPS_MALLOC(n ? n : 1);
    if (p && src && n)
        std::memcpy(p, src, n);
    return p;
}

int copy_separation(SPScolorspace* dst, const SPSseparation* src)
{
    auto* o = new_object<SPSseparation>();
    if (!o)
        return -1;
    // Attached to the descriptor before its parts are filled in, so that on failure
    // copy_color_space can release the half-built object through it. copy_indexed does the same.
    dst->separation = o;
    const char* name = src->name ? src->name : "";
    o->name = static_cast<char*>(duplicate(name, std::strlen(name) + 1));
    o->tinttransform = src->tinttransform;
    if (!o->name || copy_color_space(&o->alternate, &src->alternate) < 0)
        return -1;
    return 0;
}

int copy_indexed(SPScolorspace* dst, const SPSindexed* src)
{
    auto* o = new_object<SPSindexed>();
    if (!o)
        return -1;
    dst->indexed = o;
    o->hival = src->hival;
    if (copy_color_space(&o->base, &src->base) < 0)
        return -1;
    o->lookup = static_cast<uint8_t*>(duplicate(src->lookup, lookup_size(src)));
    return o->lookup ? 0 : -1;
}

int copy_cie(SPScolorspace* dst, const SPScie* src)
{
    // The record's own size may be larger than the structure, so data following it is copied
    // along.
    size_t n = std::max<size_t>(src->size, sizeof(SPScie));
    auto* o = static_cast<SPScie*>(duplicate(src, n));
    if (!o)
        return -1;
    // The byte copy brought the source's reference count with it; the new object has a single
    // owner.
    o->refcount = 1;
    o->size = static_cast<uint32_t>(n);
    dst->cie = o;
    return 0;
}

int copy_objects(SPScolorspace* dst, const SPScolorspace* src)
{
    switch (src->id) {
    case SPS_SEPARATION:
        return src->separation ? copy_separation(dst, src->separation) : 0;
    case SPS_INDEXED:
        return src->indexed ? copy_indexed(dst, src->indexed) : 0;
    case SPS_PATTERN:
        // A Pattern space gets a new zeroed object; nothing is taken from the source's.
        dst->pattern = new_object<SPSpattern>();
        return dst->pattern ? 0 : -1;
    case SPS_CIEBASEDABC:
    case SPS_CIEBASEDA:
        return src->cie ? copy_cie(dst, src->cie) : 0;
    default:
        return 0;  // the protocolor object is shared, never copied
    }
}

// -------------------------------------------------------------- set paths

// Checks a descriptor before anything is released: 0, or the engine code.
int check_space(const SPScolorspace* d) noexcept
{
    switch (d->id) {
    case SPS_DEVICERGB:
    case SPS_DEVICECMYK:
    case SPS_DEVICEGRAY:
    case SPS_PATTERN:
        return 0;
    case SPS_SEPARATION:
        if (!d->separation)
            return SPS_EUNDEFINED;
        if (!device_space(d->separation->alternate.id))
            return SPS_ERANGECHECK;
        return d->separation->tinttransform ? 0 : SPS_EUNDEFINED;
    case SPS_INDEXED:
        if (!d->indexed || !d->indexed->lookup)
            return SPS_EUNDEFINED;
        // The limit of 255 matches one-byte sample values and bounds the size of the table that is
        // about to be copied.
        if (d->indexed->hival < 0 || d->indexed->hival > 255 || !device_space(d->indexed->base.id))
            return SPS_ERANGECHECK;
        return 0;
    case SPS_PROTOCOLOR:
        return d->protocolor && d->protocolor->procs && d->protocolor->procs->compute
                   ? 0
                   : SPS_EUNDEFINED;
    default:
        return SPS_EUNDEFINED;
    }
}

SPSconverter converter_of(int32_t id) noexcept;

// The space becomes current with `held` (already copied, ownership taken)
// and its converter runs on the space's initial colour; a protocolor space's
// object is taken by its converter.
int install_space(const SPScolorspace& held, SPSprotocolor* protocolor)
{
    SPSgstate* gs = &SPS_gstate;
    // The old space has to go first: its release depends on the id that the next assignment
    // overwrites.
    SPS_freecolorspace(gs);
    gs->colorspace = held;
    gs->converter = converter_of(held.id);
    SPScolor initial{};
    // Initial black for CMYK has to be asked for, since four zero inks would be white. Zero
    // already means black in gray and RGB, and entry 0 in Indexed; a tint of 1 is the full
    // colorant.
    if (held.id == SPS_DEVICECMYK)
        initial.black = 1.0;
    initial.tint = 1.0;
    // For a protocolor space the copied descriptor holds a null object word; the converter puts
    // the object there and counts the reference.
    initial.protocolor = protocolor;
    return gs->converter(&initial);
}

// The common tail of the device-space setters.
int set_device_color(int32_t id, const SPScolor& value)
{
    SPSgstate* gs = &SPS_gstate;
    SPS_freecolorspace(gs);
    gs->colorspace.id = id;
    gs->converter = converter_of(id);
    SPScolor v = value;
    gs->converter(&v);
    set_all_paintflags();
    return SPS_sync_color();
}

// Panics: only a broken descriptor inside the engine reaches it.
int set_indexed(SPScolor* value)
{
    const SPSindexed* o = SPS_gstate.colorspace.indexed;
    if (!o)
        panic("set_indexed: invalid indexed color space base name.\n");
    // An index outside the table is moved to the nearest end rather than refused: with hival 3,
    // index 9 reads entry 3.
    int i = std::clamp(value->index, 0, o->hival);
    switch (o->base.id) {
    case SPS_DEVICERGB: {
        // Entries are packed with no padding, so RGB entry 3 occupies bytes 9 to 11. Each byte
        // divided by 255 gives a component from 0 to 1.
        const uint8_t* e = o->lookup + 3 * static_cast<size_t>(i);
        rgb_rules(e[0] / 255.0, e[1] / 255.0, e[2] / 255.0);
        break;
    }
    case SPS_DEVICECMYK: {
        const uint8_t* e = o->lookup + 4 * static_cast<size_t>(i);
        cmyk_rules(e[0] / 255.0, e[1] / 255.0, e[2] / 255.0, e[3] / 255.0);
        break;
    }
    case SPS_DEVICEGRAY:
        gray_rules(o->lookup[i] / 255.0);
        break;
    default:
        panic("set_indexed: invalid indexed color space base name.\n");
    }
    return 0;
}

// Spaces without a converter of their own fall to gray.
SPSconverter converter_of(int32_t id) noexcept
{
    switch (id) {
    case SPS_DEVICERGB: return SPS_convert_rgb;
    case SPS_DEVICECMYK: return SPS_convert_cmyk;
    case SPS_SEPARATION: return SPS_convert_separation;
    case SPS_INDEXED: return set_indexed;
    case SPS_PATTERN: return SPS_convert_pattern;
    case SPS_PROTOCOLOR: return SPS_convert_protocolor;
    default: return SPS_convert_gray;
    }
}

// A caller's protocolor object held across the release of the current
// space, which may be the last reference to that same object.
struct ProtocolorHold {
    SPSprotocolor* object;
    explicit ProtocolorHold(SPSprotocolor* p) : object(p)
    {
        if (object)
            object->refcount++;
    }
    // Runs on a raised error too, so the extra reference is dropped on every way out.
    ~ProtocolorHold() { release_protocolor(object); }
    // A copy would release the same reference twice.
    ProtocolorHold(const ProtocolorHold&) = delete;
    ProtocolorHold& operator=(const ProtocolorHold&) = delete;
};

// Puts the Separation space back however the hand-over to its alternate
// ends, a raising tint transform or colour function included.
struct SeparationRestore {
    SPScolorspace saved;
    ~SeparationRestore()
    {
        // Overwritten without a release: the alternate is a device space and owns no objects,
        // while the saved descriptor still has its reference.
        SPS_gstate.colorspace = saved;
        SPS_gstate.converter = SPS_convert_separation;
    }
};

// ------------------------------------------------------------ device sync

// Transfer functions in force, the identity where a record or slot is empty.
struct Transfers {
    SPScolorfn red, green, blue, gray;
};

// Each slot falls back on its own, so a record with only some functions set still gives four
// callable ones.
Transfers transfers() noexcept
{
    const SPScolorfunctions* fn = functions();
    if (!fn)
        return {SPS_identity_transfer, SPS_identity_transfer, SPS_identity_transfer,
                SPS_identity_transfer};
    return {function_or(fn->redtransfer, SPS_identity_transfer),
            function_or(fn->greentransfer, SPS_identity_transfer),
            function_or(fn->bluetransfer, SPS_identity_transfer),
            function_or(fn->graytransfer, SPS_identity_transfer)};
}

void fill_cmyk(SPSdevicecolor* out, const Transfers* fn, bool inks)
{
    const SPSgstate* gs = &SPS_gstate;
    if (inks) {
        // Transfer functions work on additive values, so an ink is complemented, mapped and
        // complemented back. With a function that squares its input, cyan 0.25 becomes 1 - 0.75 *
        // 0.75 = 0.4375, sent as about 111.6. Red serves cyan, green magenta and blue yellow.
        out->cyan = device_value(1.0 - fn->red(1.0 - gs->cyan));
        out->magenta = device_value(1.0 - fn->green(1.0 - gs->magenta));
        out->yellow = device_value(1.0 - fn->blue(1.0 - gs->yellow));
    }
    out->black = device_value(1.0 - fn->gray(1.0 - gs->black));
}

// The device's native space decides which fields are filled; the rest keep the zeros
// SPS_sync_color put there. The tint is sent without a transfer function.
void fill_device_color(SPSdevicecolor* out, int32_t native, const Transfers* fn)
{
    const SPSgstate* gs = &SPS_gstate;
    int32_t space = gs->colorspace.id;
    switch (native) {
    case SPS_DEVICERGB:
        out->red = device_value(fn->red(gs->red));
        out->green = device_value(fn->green(gs->green));
        out->blue = device_value(fn->blue(gs->blue));
        break;
    case SPS_DEVICEGRAY:
        out->gray = device_value(fn->gray(gs->gray));
        break;
    case SPS_DEVICECMYK:
        // A Separation current on a CMYK device: the tint and the inks the
        // colour block holds (the alternate's, or black when the device
        // renders the separation itself).
        if (space == SPS_SEPARATION)
            out->tint = device_value(gs->tint);
        fill_cmyk(out, fn, space == SPS_DEVICECMYK || space == SPS_SEPARATION);
        break;
    case SPS_SEPARATION:
        out->tint = device_value(gs->tint);
        fill_cmyk(out, fn, true);
        break;
    case SPS_PROTOCOLOR:
        if (space == SPS_PROTOCOLOR) {
            out->protocolor = gs->protocolor;
        } else {
            // Another space is current, so the device gets a null object and the process inks to
            // paint with instead.
            out->protocolor = nullptr;
            fill_cmyk(out, fn, true);
        }
        break;
    default:
        panic("SPS_sync_color: invalid device native color space.\n");
    }
}

// Only the engine's constant data: never released, since setting it copies.
char all_name[] = "All";
SPSseparation all_separation = {
    .refcount = 1,
    .name = all_name,
    .alternate = {SPS_DEVICECMYK, nullptr, nullptr, nullptr, nullptr, nullptr},
    .tinttransform = SPS_separation_all,
};

}  // namespace

const SPScolorspace SPS_all_separation_space = {SPS_SEPARATION, nullptr, nullptr,
                                                &all_separation, nullptr, nullptr};

int SPS_separation_all(SPScolorspace*, double tint, SPScolor* out)
{
    // The tint goes to all four process inks: 0.3 gives 0.3 of each, as the All separation marks
    // every plate.
    out->cyan = out->magenta = out->yellow = out->black = tint;
    return 0;
}

// --------------------------------------------------------------- converters

int SPS_convert_gray(SPScolor* v)
{
    gray_rules(v->gray);
    return 0;
}

int SPS_convert_rgb(SPScolor* v)
{
    rgb_rules(v->red, v->green, v->blue);
    return 0;
}

int SPS_convert_cmyk(SPScolor* v)
{
    cmyk_rules(v->cyan, v->magenta, v->yellow, v->black);
    return 0;
}

int SPS_convert_pattern(SPScolor*)
{
    paint_black();
    return 0;
}

// Tries the device first and falls back on the alternate space. In the fallback the alternate is
// made current for a moment so that its converter and the device see an ordinary colour;
// afterwards the Separation space is current again, but the colour block keeps the alternate's
// inks. A tint of 0.5 through SPS_separation_all leaves each ink at 0.5.
int SPS_convert_separation(SPScolor* v)
{
    SPSgstate* gs = &SPS_gstate;
    SPScolorspace saved = gs->colorspace;
    gs->tint = clamp01(v->tint);
    // The colour used when the device takes over the separation, or when there is no device or
    // tint transform.
    paint_black();
    SPSseparation* sep = saved.separation;
    SPSdevice* dev = active_device();
    if (!sep || !sep->tinttransform || !dev)
        return 0;
    // Only a return of 0 means the device has accepted the colorant; any other answer leads to the
    // alternate space.
    if (dev->procs->setseparation && dev->procs->setseparation(dev, sep->name) == 0)
        return 0;  // the device renders the separation itself
    SPScolor alt{};
    sep->tinttransform(&saved, gs->tint, &alt);
    // Held while the alternate space is current, so that its release below
    // leaves the object alive for the restore.
    sep->refcount++;
    // Declared before the alternate is installed, so the Separation space comes back on leaving
    // this scope even if a later call raises.
    SeparationRestore restore{saved};
    // This also sends the alternate's initial colour; the converter and the sync below replace it
    // with the one from the tint transform.
    SPSsetcolorspace(&sep->alternate);
    if (gs->converter(&alt) == 0) {
        set_all_paintflags();
        SPS_sync_color();
    }
    return 0;
}

int SPS_convert_protocolor(SPScolor* v)
{
    SPSgstate* gs = &SPS_gstate;
    SPSprotocolor* obj = v->protocolor;
    if (!obj || !obj->procs || !obj->procs->compute) {
        SPS_seterror(SPS_EUNDEFINED);
        return -1;
    }
    // The new reference is taken before the old one is dropped, because both may be the same
    // object and the release could destroy it.
    obj->refcount++;
    release_protocolor(gs->colorspace.protocolor);
    gs->colorspace.protocolor = obj;
    // The colour block's pointer has no reference of its own; it stays valid as long as the space
    // holds the object.
    gs->protocolor = obj;
    SPScolor inks{};
    if (obj->procs->compute(obj, &inks) < 0)
        return -1;
    // The object only supplies CMYK inks; gray and RGB follow from them by the usual rules. If
    // compute fails, the earlier colour values remain.
    cmyk_rules(inks.cyan, inks.magenta, inks.yellow, inks.black);
    return 0;
}

// ----------------------------------------------------------- space objects

int copy_color_space(SPScolorspace* dst, const SPScolorspace* src)
{
    *dst = SPScolorspace{src->id, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (copy_objects(dst, src) < 0) {
        release_space(dst);
        SPS_seterror(SPS_EVMERROR);
        return -1;
    }
    return 0;
}

// Leaves the id as it was, so callers store a new id or a whole new descriptor straight
// afterwards.
void SPS_freecolorspace(SPSgstate* gs)
{
    // The colour block's protocolor word borrows the space's reference.
    if (gs->colorspace.id == SPS_PROTOCOLOR)
        gs->protocolor = nullptr;
    release_space(&gs->colorspace);
}

// Gives gs its own reference to each object it points to, so that its release doesn't free objects
// another graphics state still uses. Colour functions and halftone are counted by lockcount
// instead.
void SPS_color_addref(SPSgstate* gs)
{
    SPScolorspace& s = gs->colorspace;
    switch (s.id) {
    case SPS_CIEBASEDABC:
    case SPS_CIEBASEDA:
        if (s.cie) s.cie->refcount++;
        break;
    case SPS_SEPARATION:
        if (s.separation) s.separation->refcount++;
        break;
    case SPS_INDEXED:
        if (s.indexed) s.indexed->refcount++;
        break;
    case SPS_PATTERN:
        if (s.pattern) s.pattern->refcount++;
        break;
    case SPS_PROTOCOLOR:
        if (s.protocolor) s.protocolor->refcount++;
        break;
    default:
        break;
    }
    if (gs->colorfunctions)
        gs->colorfunctions->lockcount++;
    if (gs->halftone)
        gs->halftone->lockcount++;
}

// ------------------------------------------------------------ entry points

int SPSsetcolorspace(const SPScolorspace* d)
{
    // Everything that can be refused is refused here, while the current space is untouched.
    if (int code = check_space(d)) {
        SPS_seterror(code);
        return -1;
    }
    // Copied before the current space is released, so that running out of
    // memory leaves the current space as it was.
    SPScolorspace held;
    if (copy_color_space(&held, d) < 0)
        return -1;
    SPSprotocolor* object = d->id == SPS_PROTOCOLOR ? d->protocolor : nullptr;
    // d may be the engine's own current descriptor, or share its object, so the object is held
    // until the new space has its reference.
    ProtocolorHold hold(object);
    install_space(held, object);
    set_all_paintflags();
    SPS_sync_color();
    return 0;
}

// Hands out the pointers without counting references: they stay valid only while the space remains
// current. Setting the descriptor again works because it is copied before the release.
int SPScurrentcolorspace(SPScolorspace* d)
{
    *d = SPS_gstate.colorspace;
    return 0;
}

// Interprets the value in the current space by means of its converter. When that fails, neither
// the paint flags nor the device is touched.
int SPSsetcolor(SPScolor* v)
{
    SPSgstate* gs = &SPS_gstate;
    if (!gs->converter || gs->converter(v) < 0)
        return -1;
    set_all_paintflags();
    return SPS_sync_color();
}

// Every form is returned whatever the current space, so the caller picks the fields that suit it.
int SPScurrentcolor(SPScolor* v)
{
    const SPSgstate* gs = &SPS_gstate;
    v->gray = gs->gray;
    v->red = gs->red;
    v->green = gs->green;
    v->blue = gs->blue;
    v->cyan = gs->cyan;
    v->magenta = gs->magenta;
    v->yellow = gs->yellow;
    v->black = gs->black;
    v->tint = gs->tint;
    v->protocolor = gs->protocolor;
    v->overprint = gs->overprint;
    return 0;
}

int SPSsetgray(double g)
{
    SPScolor v{};
    v.gray = g;
    return set_device_color(SPS_DEVICEGRAY, v);
}

int SPScurrentgray(double* g)
{
    *g = SPS_gstate.gray;
    return 0;
}

int SPSsetrgbcolor(double r, double g, double b)
{
    SPScolor v{};
    v.red = r;
    v.green = g;
    v.blue = b;
    return set_device_color(SPS_DEVICERGB, v);
}

int SPScurrentrgbcolor(double* r, double* g, double* b)
{
    *r = SPS_gstate.red;
    *g = SPS_gstate.green;
    *b = SPS_gstate.blue;
    return 0;
}

int SPSsethsbcolor(double h, double s, double b)
{
    h = clamp01(h);
    s = clamp01(s);
    b = clamp01(b);
    double r = b, g = b, bl = b;
    if (s != 0.0) {
        // Hue is a circle, so 1 is the same red as 0; without this it would fall in the last
        // sector with a fraction of 1.
        if (h == 1.0)
            h = 0.0;
        // The integer part picks one of six sectors and f is the position within it. Hue 0.5,
        // saturation 0.5, brightness 0.8 gives i = 3, f = 0, p = 0.4, q = 0.8, so the colour is
        // 0.4, 0.8, 0.8.
        int i = std::min(static_cast<int>(6.0 * h), 5);  // h is below 1
        double f = 6.0 * h - i;
        double p = b * (1.0 - s), q = b * (1.0 - s * f), t = b * (1.0 - s * (1.0 - f));
        // The hexcone sectors (PostScript Language Reference 6.2.1).
        const double sectors[6][3] = {{b, t, p}, {q, b, p}, {p, b, t},
                                      {p, q, b}, {t, p, b}, {b, p, q}};
        r = sectors[i][0];
        g = sectors[i][1];
        bl = sectors[i][2];
    }
    SPSsetrgbcolor(r, g, bl);
    return 0;
}

// Works from the stored RGB values, so colours set in other spaces get an answer too, and a hue
// set along with zero saturation is not remembered.
int SPScurrenthsbcolor(double* h, double* s, double* b)
{
    double r = SPS_gstate.red, g = SPS_gstate.green, bl = SPS_gstate.blue;
    double max = std::max({r, g, bl}), min = std::min({r, g, bl});
    *b = max;
    *s = max > 0.0 ? (max - min) / max : 0.0;
    // A gray has no hue; PostScript answers 0 for it rather than an error.
    if (*s == 0.0) {
        *h = 0.0;
        return 0;
    }
    // The gray case has returned, so d is above zero. RGB 0.4, 0.8, 0.8 has green at the maximum:
    // 2 + 0.4 / 0.4 = 3, and divided by 6 that is hue 0.5.
    double d = max - min, hue;
    if (r == max)
        hue = (g - bl) / d;
    else if (g == max)
        hue = 2.0 + (bl - r) / d;
    else
        hue = 4.0 + (r - g) / d;
    hue /= 6.0;
    // Happens when red is largest and blue exceeds green: RGB 1, 0, 0.5 gives -0.083, which wraps
    // to 0.917.
    if (hue < 0.0)
        hue += 1.0;
    *h = hue;
    return 0;
}

int SPSsetcmykcolor(double c, double m, double y, double k)
{
    SPScolor v{};
    v.cyan = c;
    v.magenta = m;
    v.yellow = y;
    v.black = k;
    return set_device_color(SPS_DEVICECMYK, v);
}

int SPScurrentcmykcolor(double* c, double* m, double* y, double* k)
{
    *c = SPS_gstate.cyan;
    *m = SPS_gstate.magenta;
    *y = SPS_gstate.yellow;
    *k = SPS_gstate.black;
    return 0;
}

// Takes the caller's object itself, not a copy, and counts a reference to it. An object without a
// compute procedure is refused before the current space is released.
int SPSsetprotocolor(SPSprotocolor* object)
{
    SPSgstate* gs = &SPS_gstate;
    if (!object || !object->procs || !object->procs->compute) {
        SPS_seterror(SPS_EUNDEFINED);
        return -1;
    }
    ProtocolorHold hold(object);
    SPS_freecolorspace(gs);
    gs->colorspace.id = SPS_PROTOCOLOR;
    gs->converter = SPS_convert_protocolor;
    SPScolor v{};
    v.protocolor = object;
    if (SPS_convert_protocolor(&v) < 0)
        return -1;
    set_all_paintflags();
    return SPS_sync_color();
}

// Resends the colour because the overprint setting travels in the same record.
int SPSsetoverprint(int flag)
{
    SPS_gstate.overprint = static_cast<uint8_t>(flag);
    return SPS_sync_color();
}

int SPScurrentoverprint(int* flag)
{
    *flag = SPS_gstate.overprint;
    return 0;
}

int SPSsetcmykoverprint(double c, double m, double y, double k)
{
    // A negative component means the ink is left unpainted. With cyan -1 and magenta 0.5 the first
    // flags are 0 and 1, and cyan itself is clamped to 0. NaN also counts as unpainted.
    const uint8_t flags[4] = {c >= 0.0, m >= 0.0, y >= 0.0, k >= 0.0};
    SPSsetcmykcolor(c, m, y, k);
    // Has to follow the colour setter, which sets all four flags to 1.
    std::memcpy(SPS_gstate.paintflags, flags, sizeof flags);
    SPSdevice* dev = active_device();
    if (dev && dev->procs->setcmykoverprint &&
        dev->procs->setcmykoverprint(dev, flags[0], flags[1], flags[2], flags[3]) == -1)
        SPS_seterror(SPS_EDEVICEERROR);
    return 0;
}

int SPScurrentcmykoverprint(double* c, double* m, double* y, double* k)
{
    // Mirrors SPSsetcmykoverprint: an unpainted ink reads as -1, so the values can be passed back
    // to it unchanged.
    const SPSgstate* gs = &SPS_gstate;
    *c = gs->paintflags[0] ? gs->cyan : -1.0;
    *m = gs->paintflags[1] ? gs->magenta : -1.0;
    *y = gs->paintflags[2] ? gs->yellow : -1.0;
    *k = gs->paintflags[3] ? gs->black : -1.0;
    return 0;
}

// Stored even without a device; SPS_sync_color sends it again with the next colour.
int SPS_setpaintvalue(double v)
{
    SPS_gstate.paintvalue = clamp01(v);
    SPSdevice* dev = active_device();
    if (dev && dev->procs->setpaintvalue && dev->procs->setpaintvalue(dev, SPS_gstate.paintvalue) == -1)
        return SPS_device_failed();
    return 0;
}

// The last step of the setters. The paint value goes out before the colour, either slot may be
// absent, and only a return of -1 counts as a device failure.
int SPS_sync_color()
{
    SPSdevice* dev = active_device();
    if (!dev)
        return 0;
    if (dev->procs->setpaintvalue && dev->procs->setpaintvalue(dev, SPS_gstate.paintvalue) == -1)
        return SPS_device_failed();
    if (!dev->procs->setcolor)
        return 0;
    // Zeroed so that fields the native space doesn't use reach the device with defined values.
    SPSdevicecolor out{};
    out.overprint = SPS_gstate.overprint;
    Transfers fn = transfers();
    fill_device_color(&out, dev->nativespace, &fn);
    if (dev->procs->setcolor(dev, &out) == -1)
        return SPS_device_failed();
    return 0;
}
