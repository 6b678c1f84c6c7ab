// Colour functions with their sampled tables, and the halftone record.
#include "engine/colorfn.h"

#include <cstring>

#include "engine/color.h"
#include "engine/device.h"
#include "engine/frame.h"
#include "engine/gstate.h"

namespace {

// ------------------------------------------------------------------ helpers

// Slack below the truncation: 1 - x gives 255 - i although (1 - i / 255) x
// 255 lands a rounding error below the whole number; far too small to lift
// a real fraction such as 0.999 x 255.
constexpr double kSampleSlack = 1e-9;

uint8_t sample_entry(SPScolorfn f, int i)
{
    double v = f(i / 255.0) * 255.0 + kSampleSlack;
    if (!(v > 0.0))  // NaN too
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<uint8_t>(v);  // truncation, not rounding
}

// Samples f into `table`; returns 1 when every entry equals its index.
int sample(SPScolorfn f, uint8_t* table)
{
    int identity = 1;
    for (int i = 0; i < 256; i++) {
        table[i] = sample_entry(f, i);
        if (table[i] != i)
            identity = 0;
    }
    return identity;
}

SPScolorfn or_identity(SPScolorfn f) noexcept { return f ? f : SPS_identity_transfer; }

// The current device is suspended while a function is sampled: the
// functions are PostScript procedures, and whatever they paint is not part
// of the page. The device is resumed however sampling ends.
struct SampleSuspension {
    SPSdevice* dev;
    SampleSuspension() : dev(SPS_gstate.device)
    {
        if (dev) {
            dev->refcount++;
            SPS_suspend_device(dev);
        }
    }
    ~SampleSuspension()
    {
        if (dev) {
            SPS_resume_device(dev);
            SPS_release_device(dev);
        }
    }
    SampleSuspension(const SampleSuspension&) = delete;
    SampleSuspension& operator=(const SampleSuspension&) = delete;
};

SPScolorfunctions* new_functions() noexcept
{
    auto* fn = static_cast<SPScolorfunctions*>(SPS_MALLOC(sizeof(SPScolorfunctions)));
    if (!fn) {
        SPS_seterror(SPS_EVMERROR);
        return nullptr;
    }
    std::memset(fn, 0, sizeof *fn);
    fn->lockcount = 1;
    return fn;
}

// Makes the current record the gstate's own before it changes; null with
// code 3 (nothing changed) when the copy cannot be made.
SPScolorfunctions* copy_color_functions()
{
    SPScolorfunctions* fn = SPS_gstate.colorfunctions;
    if (!fn)
        panic("copy_color_functions: lockcount is nonpositive.\n");
    if (fn->lockcount < 1)
        panic("copy_color_functions: lockcount is nonpositive.\n");
    if (fn->lockcount == 1)
        return fn;
    SPScolorfunctions* copy = new_functions();
    if (!copy)
        return nullptr;
    std::memcpy(copy, fn, sizeof *copy);
    copy->lockcount = 1;
    fn->lockcount--;
    SPS_gstate.colorfunctions = copy;
    return copy;
}

// Black generation or undercolour removal: sampled first, stored after, so
// that a function that raises leaves the old one in force.
int set_ink_function(SPScolorfn f, SPScolorfn SPScolorfunctions::*slot, int table)
{
    f = f ? f : SPS_zero_function;
    uint8_t sampled[256];
    {
        SampleSuspension suspended;
        sample(f, sampled);
    }
    SPScolorfunctions* fn = copy_color_functions();
    if (!fn)
        return -1;
    fn->*slot = f;
    std::memcpy(fn->tables[table], sampled, sizeof sampled);
    return SPS_sync_color();
}

// A record shared by lock count: freed when the last state lets go.
template <class Record>
void kill_record(Record*& ref, const char* message)
{
    if (!ref || --ref->lockcount >= 1)
        return;
    if (ref->lockcount < 0)
        panic("%s", message);
    SPS_FREE(ref);
    ref = nullptr;
}

}  // namespace

double SPS_identity_transfer(double x) { return x; }
double SPS_zero_function(double) { return 0.0; }

// -------------------------------------------------------------- transfers

int SPSsetcolortransfer(SPScolorfn red, SPScolorfn green, SPScolorfn blue, SPScolorfn gray)
{
    const SPScolorfn f[4] = {or_identity(red), or_identity(green), or_identity(blue),
                             or_identity(gray)};
    // Sampled into a temporary and committed at the end: a procedure that
    // fails half-way leaves the previous functions, tables and flags.
    uint8_t sampled[4][256];
    int32_t identity = 0;
    {
        SampleSuspension suspended;
        for (int i = 0; i < 4; i++)
            if (sample(f[i], sampled[i]))
                identity |= 1 << i;
    }
    SPScolorfunctions* fn = copy_color_functions();
    if (!fn)
        return -1;
    fn->redtransfer = f[0];
    fn->greentransfer = f[1];
    fn->bluetransfer = f[2];
    fn->graytransfer = f[3];
    fn->identity = identity;
    std::memcpy(fn->tables, sampled, sizeof sampled);
    return SPS_sync_color();
}

int SPSsettransfer(SPScolorfn f) { return SPSsetcolortransfer(f, f, f, f); }

int SPScurrenttransfer(SPScolorfn* f)
{
    const SPScolorfunctions* fn = SPS_gstate.colorfunctions;
    *f = fn ? fn->graytransfer : SPS_identity_transfer;
    return 0;
}

int SPScurrentcolortransfer(SPScolorfn* red, SPScolorfn* green, SPScolorfn* blue,
                            SPScolorfn* gray)
{
    const SPScolorfunctions* fn = SPS_gstate.colorfunctions;
    *red = fn ? fn->redtransfer : SPS_identity_transfer;
    *green = fn ? fn->greentransfer : SPS_identity_transfer;
    *blue = fn ? fn->bluetransfer : SPS_identity_transfer;
    *gray = fn ? fn->graytransfer : SPS_identity_transfer;
    return 0;
}

int SPSsetblackgeneration(SPScolorfn f)
{
    return set_ink_function(f, &SPScolorfunctions::blackgeneration, SPS_TABLE_BLACKGENERATION);
}

int SPSsetundercolorremoval(SPScolorfn f)
{
    return set_ink_function(f, &SPScolorfunctions::undercolorremoval,
                            SPS_TABLE_UNDERCOLORREMOVAL);
}

// ---------------------------------------------------------------- release

void SPS_kill_color_functions(SPSgstate* gs)
{
    kill_record(gs->colorfunctions, "SPS_kill_color_functions: lockcount is negative.\n");
}

void SPS_kill_halftone_screens(SPSgstate* gs)
{
    kill_record(gs->halftone, "SPS_kill_halftone_screens: lockcount is negative.\n");
}

// --------------------------------------------------------------- start-up

int SPS_init_color()
{
    SPSgstate* gs = &SPS_gstate;
    for (auto& f : gs->paintflags)
        f = 1;
    gs->colorfunctions = new_functions();
    if (!gs->colorfunctions)
        return -1;
    gs->halftone = static_cast<SPShalftone*>(SPS_MALLOC(sizeof(SPShalftone)));
    if (!gs->halftone) {
        SPS_seterror(SPS_EVMERROR);
        return -1;
    }
    gs->halftone->lockcount = 1;
    SPSsetcolortransfer(SPS_identity_transfer, SPS_identity_transfer, SPS_identity_transfer,
                        SPS_identity_transfer);
    gs->colorfunctions->blackgeneration = SPS_zero_function;
    std::memset(gs->colorfunctions->tables[SPS_TABLE_BLACKGENERATION], 0, 256);
    if (SPS_sync_color() < 0)
        return -1;
    gs->colorfunctions->undercolorremoval = SPS_zero_function;
    std::memset(gs->colorfunctions->tables[SPS_TABLE_UNDERCOLORREMOVAL], 0, 256);
    if (SPS_sync_color() < 0)
        return -1;
    gs->paintvalue = 1.0;
    SPS_setpaintvalue(1.0);
    SPSsetgray(0.0);
    gs->overprint = 0;
    SPS_sync_color();
    return 0;
}
