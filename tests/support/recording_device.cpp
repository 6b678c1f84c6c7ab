// The recording device of the engine and operator tests.
#include "support/recording_device.h"

#include "engine/gstate.h"
#include "engine/imagedesc.h"
#include "engine/path.h"

namespace {

// Indexed by RecSlot, so the order must follow that enum: "fill" has to be entry 21 because kFill
// is 21. The reserved entries hold the later names in position.
const char* const kSlotNames[] = {
    "beginpaint", "endpaint", "fillshape", "imagemask", "beginimagemask", "imagemaskrow",
    "endimagemask", "image", "beginimage", "grayrow", "rgbrow", "cmykrow", "endimage",
    "setcolor", "setpaintvalue", "setseparation", "reserved16", "reserved17", "showpage",
    "destroy", "reserved20", "fill", "eofill", "stroke", "clip", "eoclip", "initclip", "show",
    "stringwidth", "xyshow", "gsave", "grestore", "image0", "imagemask0", "epsbbox", "kshow",
    "cshow", "setcmykoverprint", "reserved38",
};
// Catches a missing or extra name, but two swapped names would still pass.
static_assert(std::size(kSlotNames) == kSlotCount, "one name per slot");

// Works because base is the first member of RecordingDevice, so both start at the same address.
RecordingDevice* self(SPSdevice* d) { return reinterpret_cast<RecordingDevice*>(d); }

// The procedures below log through here before they look up their answer, so a call that returns a
// failure is in the log too. The reference points into the log vector and holds only until the
// next entry is added, so it must be filled in before anything else records.
RecCall& record(SPSdevice* d, int slot)
{
    self(d)->log.push_back(RecCall{});
    RecCall& c = self(d)->log.back();
    c.slot = slot;
    return c;
}

// Read at call time, so a test can change result between two calls.
int answer(SPSdevice* d, int slot) { return self(d)->result[slot]; }

// The path procedures get no path argument, so the path is read from the global graphics state
// during the call. It is copied point by point, which keeps later path changes out of the log.
// With no current path the entry's path stays empty.
void copy_path(RecCall& c)
{
    if (!SPS_gstate.path)
        return;
    for (SPSsegment* s = SPS_gstate.path->first; s; s = s->next)
        c.path.push_back({s->kind, s->x, s->y});
}

// The slot is a template argument because a procedure is not told which slot it was called
// through. One body can then serve the slots whose procedure takes only the device.
template <int Slot>
int plain(SPSdevice* d)
{
    RecCall& c = record(d, Slot);
    if (Slot == kFill || Slot == kEoFill || Slot == kStroke || Slot == kClip || Slot == kEoClip)
        copy_path(c);
    // Only a flag is set and nothing is released, so the log can still be read after the destroy
    // call.
    if (Slot == kDestroy)
        self(d)->destroyed = true;
    return answer(d, Slot);
}

template <int Slot>
int with_desc(SPSdevice* d, SPSimagedesc* desc)
{
    RecCall& c = record(d, Slot);
    c.ints = {desc->width, desc->height, desc->bitspercomponent};
    return answer(d, Slot);
}

// Logs space as a fourth integer after the three that with_desc logs. Both read desc unchecked, so
// it must not be null.
template <int Slot>
int with_desc_space(SPSdevice* d, SPSimagedesc* desc, int space)
{
    RecCall& c = record(d, Slot);
    c.ints = {desc->width, desc->height, desc->bitspercomponent, space};
    return answer(d, Slot);
}

int rec_fillshape(SPSdevice* d, int dx, int dy, SPSshape* s)
{
    RecCall& c = record(d, kFillShape);
    c.ints = {dx, dy};
    // With dx 10 and dy 2, a span at y 3 from 5 to 9 is logged at y 5 from 15 to 19. The shape
    // itself is left as it was, and a null spans pointer logs no spans.
    for (SPSspan* p = s->spans; p && p < s->spans + s->count; p++)
        c.spans.push_back({p->y + dy, p->x0 + dx, p->x1 + dx});
    return answer(d, kFillShape);
}

// Appends count bytes from each plane in turn: an RGB row of two pixels gives r0 r1 g0 g1 b0 b1. A
// null plane is skipped without filler, so the planes after it move forward in bytes.
void add_row(RecCall& c, int x0, int y, int count, std::initializer_list<const uint8_t*> planes)
{
    c.ints = {x0, y, count};
    for (const uint8_t* p : planes)
        if (p && count > 0)
            c.bytes.insert(c.bytes.end(), p, p + count);
}

// The byte count rounds up, so 10 pixels copy 2 bytes, including the unused bits of the last one.
int rec_maskrow(SPSdevice* d, int x0, int y, int count, const uint8_t* bits)
{
    RecCall& c = record(d, kImageMaskRow);
    c.ints = {x0, y, count};
    // A mask run carries one bit per pixel.
    if (bits && count > 0)
        c.bytes.assign(bits, bits + (count + 7) / 8);
    return answer(d, kImageMaskRow);
}

int rec_grayrow(SPSdevice* d, int x0, int y, int n, const uint8_t* g)
{
    add_row(record(d, kGrayRow), x0, y, n, {g});
    return answer(d, kGrayRow);
}

int rec_rgbrow(SPSdevice* d, int x0, int y, int n, const uint8_t* r, const uint8_t* g,
               const uint8_t* b)
{
    add_row(record(d, kRgbRow), x0, y, n, {r, g, b});
    return answer(d, kRgbRow);
}

int rec_cmykrow(SPSdevice* d, int x0, int y, int n, const uint8_t* c, const uint8_t* m,
                const uint8_t* yl, const uint8_t* k)
{
    add_row(record(d, kCmykRow), x0, y, n, {c, m, yl, k});
    return answer(d, kCmykRow);
}

int rec_setcolor(SPSdevice* d, SPSdevicecolor* color)
{
    record(d, kSetColor).color = *color;
    return answer(d, kSetColor);
}

int rec_setpaintvalue(SPSdevice* d, double v)
{
    record(d, kSetPaintValue).reals = {v};
    return answer(d, kSetPaintValue);
}

// A null name is logged as empty text, because a std::string cannot be built from a null pointer.
// The log therefore does not tell null from an empty name.
int rec_setseparation(SPSdevice* d, const char* name)
{
    record(d, kSetSeparation).text = name ? name : "";
    return answer(d, kSetSeparation);
}

int rec_showpage(SPSdevice* d, int copies)
{
    record(d, kShowPage).ints = {copies};
    return answer(d, kShowPage);
}

// Serves both show and stringwidth. The text is copied by length, so zero bytes inside the string
// are kept.
template <int Slot>
int rec_show(SPSdevice* d, double cx, double cy, int ch, double ax, double ay,
             const uint8_t* str, int len, double* dx, double* dy)
{
    RecCall& c = record(d, Slot);
    c.reals = {cx, cy, ax, ay};
    c.ints = {ch, len};
    if (str && len > 0)
        c.text.assign(reinterpret_cast<const char*>(str), static_cast<size_t>(len));
    // The caller gets a zero advance rather than whatever its variables held; either pointer may
    // be null.
    if (dx) *dx = 0.0;
    if (dy) *dy = 0.0;
    return answer(d, Slot);
}

// The array of doubles is not logged, only kind, the length and the string.
int rec_xyshow(SPSdevice* d, int kind, const double*, const uint8_t* str, int len)
{
    RecCall& c = record(d, kXyShow);
    c.ints = {kind, len};
    if (str && len > 0)
        c.text.assign(reinterpret_cast<const char*>(str), static_cast<size_t>(len));
    return answer(d, kXyShow);
}

int rec_epsbbox(SPSdevice* d, double a, double b, double c2, double e)
{
    record(d, kEpsBbox).reals = {a, b, c2, e};
    return answer(d, kEpsBbox);
}

int rec_kshow(SPSdevice* d, const void*, const uint8_t* str, int len, double* dx, double* dy)
{
    RecCall& c = record(d, kKshow);
    c.ints = {len};
    if (str && len > 0)
        c.text.assign(reinterpret_cast<const char*>(str), static_cast<size_t>(len));
    if (dx) *dx = 0.0;
    if (dy) *dy = 0.0;
    return answer(d, kKshow);
}

int rec_cshow(SPSdevice* d, const void*, const uint8_t* str, int len)
{
    RecCall& c = record(d, kCshow);
    c.ints = {len};
    if (str && len > 0)
        c.text.assign(reinterpret_cast<const char*>(str), static_cast<size_t>(len));
    return answer(d, kCshow);
}

int rec_overprint(SPSdevice* d, int c, int m, int y, int k)
{
    record(d, kSetCmykOverprint).ints = {c, m, y, k};
    return answer(d, kSetCmykOverprint);
}

// Slots not named here, the reserved ones, stay null. This table is the master copy: the
// constructor and enable() take procedures from it, and it is never changed.
const SPSdeviceprocs kAllProcs = {
    .beginpaint = plain<kBeginPaint>,
    .endpaint = plain<kEndPaint>,
    .fillshape = rec_fillshape,
    .imagemask = with_desc<kImageMask>,
    .beginimagemask = with_desc<kBeginImageMask>,
    .imagemaskrow = rec_maskrow,
    .endimagemask = with_desc<kEndImageMask>,
    .image = with_desc_space<kImage>,
    .beginimage = with_desc<kBeginImage>,
    .grayrow = rec_grayrow,
    .rgbrow = rec_rgbrow,
    .cmykrow = rec_cmykrow,
    .endimage = with_desc<kEndImage>,
    .setcolor = rec_setcolor,
    .setpaintvalue = rec_setpaintvalue,
    .setseparation = rec_setseparation,
    .showpage = rec_showpage,
    .destroy = plain<kDestroy>,
    .fill = plain<kFill>,
    .eofill = plain<kEoFill>,
    .stroke = plain<kStroke>,
    .clip = plain<kClip>,
    .eoclip = plain<kEoClip>,
    .initclip = plain<kInitClip>,
    .show = rec_show<kShow>,
    .stringwidth = rec_show<kStringWidth>,
    .xyshow = rec_xyshow,
    .gsave = plain<kGsave>,
    .grestore = plain<kGrestore>,
    .image0 = with_desc_space<kImage0>,
    .imagemask0 = with_desc<kImageMask0>,
    .epsbbox = rec_epsbbox,
    .kshow = rec_kshow,
    .cshow = rec_cshow,
    .setcmykoverprint = rec_overprint,
};

using SlotPtr = void*;
// Views the procedure record as an array of pointers, so that a slot number can pick a member.
// This relies on the record holding nothing but procedure pointers, in RecSlot order.
SlotPtr* slot_array(SPSdeviceprocs* p) { return reinterpret_cast<SlotPtr*>(p); }

}  // namespace

const char* rec_slot_name(int slot)
{
    return slot >= 0 && slot < kSlotCount ? kSlotNames[slot] : "?";
}

bool operator==(const SPSspan& a, const SPSspan& b)
{
    return a.y == b.y && a.x0 == b.x0 && a.x1 == b.x1;
}

// Each device gets its own copy of the procedures, so disabling a slot affects no other device.
// base.procs and base.priv point back into this object, which is why it must not be copied or
// moved.
RecordingDevice::RecordingDevice(int width, int height, RecKind kind)
{
    procs = kAllProcs;
    base = SPSdevice{};
    base.name = "recording";
    base.nativespace = SPS_DEVICEGRAY;
    // The bounds are inclusive: a width of 100 gives x from 0 to 99.
    base.bounds = {0, 0, width - 1, height - 1};
    base.defaultmatrix = SPS_identity_matrix;
    base.procs = &procs;
    base.priv = this;
    static const int raster[] = {0, 1, 2, 5, 9, 10, 11, 13, 18, 19};
    static const int vector[] = {2, 3, 7, 13, 18, 19, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31};
    if (kind == RecKind::kAll)
        return;
    // The full set is put aside and the record cleared, then only the listed slots are copied
    // back; those left out stay null.
    SPSdeviceprocs full = procs;
    procs = SPSdeviceprocs{};
    auto keep = [&](int slot) { slot_array(&procs)[slot] = slot_array(&full)[slot]; };
    if (kind == RecKind::kRaster)
        for (int s : raster) keep(s);
    else
        for (int s : vector) keep(s);
}

void RecordingDevice::disable(int slot) { slot_array(&procs)[slot] = nullptr; }

// The const_cast is there only to fit slot_array; kAllProcs is read, not written. Enabling a
// reserved slot leaves it null.
void RecordingDevice::enable(int slot) { slot_array(&procs)[slot] = slot_array(const_cast<SPSdeviceprocs*>(&kAllProcs))[slot]; }

int RecordingDevice::count(int slot) const
{
    int n = 0;
    for (const RecCall& c : log)
        n += c.slot == slot;
    return n;
}

std::vector<std::string> RecordingDevice::names() const
{
    std::vector<std::string> out;
    for (const RecCall& c : log)
        out.push_back(rec_slot_name(c.slot));
    return out;
}

// Joins the spans of separate calls, so the boundaries between calls are lost; use log when they
// matter.
std::vector<SPSspan> RecordingDevice::all_spans() const
{
    std::vector<SPSspan> out;
    for (const RecCall& c : log)
        if (c.slot == kFillShape)
            out.insert(out.end(), c.spans.begin(), c.spans.end());
    return out;
}
