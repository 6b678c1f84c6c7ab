// The transfer, black-generation, undercolour-removal and screen operators,
// their engine callbacks and the negative-print step.
#include "graphics_ops/transfer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/colorfn.h"
#include "engine/frame.h"
#include "engine/matrix.h"
#include "graphics_ops/colorops.h"
#include "graphics_ops/matrixops.h"
#include "graphics_ops/psgstate.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/vm.h"
#include "platform/saturate.h"

namespace {

// ---------------------------------------------------------------- records

// Channels of the screen and transfer arrays.
enum Channel : int { kGray, kRed, kGreen, kBlue, kChannelCount };

// The procedure slots of the PostScript-side state that colour functions
// run: the four transfers, then black generation and undercolour removal.
enum Slot : int {
    kTransferGray,
    kTransferRed,
    kTransferGreen,
    kTransferBlue,
    kBlackGeneration,
    kUndercolorRemoval,
};

// Set while statusdict's inverting procedure runs: it calls the operator
// again, which must not invert once more. Cleared at job start and
// whenever the procedure ends, an error included.
int transfer_invert_busy = 0;
int colortransfer_invert_busy = 0;

// A spot function is sampled on at most this many cells a side. Its
// results are not kept, so the grid only has to show the procedure
// works; without a bound a frequency of 1e-6 would run it 10^16 times.
constexpr int kMaxSpotCells = 64;

// ---------------------------------------------------------------- helpers

SableObject* slot_object(int slot)
{
    SableGstate* gs = sable_gstate;
    if (slot <= kTransferBlue)
        return &gs->transfer[slot - kTransferGray];
    return slot == kBlackGeneration ? &gs->black_generation : &gs->undercolor_removal;
}

double run_slot(int slot, double x)
{
    double r;
    color_call(*slot_object(slot), &x, 1, &r, 1);
    return r;
}

// The engine's colour functions: each runs its procedure of the current
// PostScript-side state.
double transfer_gray_cb(double x) { return run_slot(kTransferGray, x); }
double transfer_red_cb(double x) { return run_slot(kTransferRed, x); }
double transfer_green_cb(double x) { return run_slot(kTransferGreen, x); }
double transfer_blue_cb(double x) { return run_slot(kTransferBlue, x); }
double blackgeneration_cb(double x) { return run_slot(kBlackGeneration, x); }
double undercolorremoval_cb(double x) { return run_slot(kUndercolorRemoval, x); }

// Procedure slots changed ahead of an engine setter, put back unless the
// engine took the new functions. The engine keeps its old functions when a
// procedure fails during sampling, and those are these same callbacks: left
// changed, the slots would make every later colour run the failing
// procedure.
class SlotChange {
public:
    SlotChange(int first, int count) : first_(first), count_(count)
    {
        for (int i = 0; i < count_; i++)
            saved_[i] = *slot_object(first_ + i);
    }
    ~SlotChange()
    {
        if (kept_)
            return;
        for (int i = 0; i < count_; i++)
            *slot_object(first_ + i) = saved_[i];
    }
    SlotChange(const SlotChange&) = delete;
    SlotChange& operator=(const SlotChange&) = delete;

    void set(int slot, const SableObject& proc) { *slot_object(slot) = proc; }
    // The engine's result: on success, or a failure after the functions
    // were stored (the device sync), the new slots stay.
    void settle(int result)
    {
        kept_ = result == 0 || SPS_errorcode != SPS_EVMERROR;
        if (result == -1)
            sable_error(SABLE_MEMALLOCERROR);
    }

private:
    int first_, count_;
    SableObject saved_[kChannelCount];
    bool kept_ = false;
};

SableObject proc_at(int i)
{
    const SableObject& o = sable_operand(i);
    if (!color_is_proc(o))
        sable_error(SABLE_TYPECHECK);
    return o;
}

// statusdict's negativeprint: a boolean true or the integer 1.
bool negative_print_on()
{
    const SableObject* status = sable_dict_get_cstr(&sable_systemdict, "statusdict");
    if (!status || !sable_is(*status, SABLE_T_DICT))
        return false;
    const SableObject* on = sable_dict_get_cstr(status, "negativeprint");
    if (!on)
        return false;
    return (sable_is(*on, SABLE_T_BOOLEAN) || sable_is(*on, SABLE_T_INTEGER)) && on->value.i == 1;
}

// After settransfer and setcolortransfer: with negative print on, runs
// statusdict's inverting procedure, which wraps each transfer procedure in
// one returning 1 minus its result and sets them again.
void negative_print(int* busy, const char* inverter)
{
    if (*busy || !negative_print_on())
        return;
    const SableObject* status = sable_dict_get_cstr(&sable_systemdict, "statusdict");
    const SableObject* found = sable_dict_get_cstr(status, inverter);
    if (!found)
        return;
    SableObject proc = *found;
    struct Busy {
        int* flag;
        ~Busy() { *flag = 0; }
    } guard{busy};
    *busy = 1;
    int stopped = sable_execute(&proc);
    if (stopped != 0)
        sable_error(SABLE_INVALIDEXIT);
}

// Runs a spot function over the centres of the screen's cells, one inch of
// device space divided by the frequency on a side, row by row; the results
// are checked and dropped. The angle takes no part.
void screen_sample_spot(double frequency, const SableObject& proc)
{
    if (!(frequency > 0.0))
        return;
    SPSmatrix m;
    SPSdefaultmatrix(&m);
    double dx = 72.0, dy = 0.0;
    SPSmatrixdtransform(&m, &dx, &dy);
    double cells = std::sqrt(dx * dx + dy * dy) / frequency;
    int n = platform_saturate_i32(std::min(cells, double(kMaxSpotCells)));
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            double xy[2] = {(2.0 * i + 1.0) / n - 1.0, (2.0 * j + 1.0) / n - 1.0};
            double result;
            color_call(proc, xy, 2, &result, 1);
        }
    }
}

struct Screen {
    double frequency, angle;
    SableObject spot;
};

// frequency angle proc at `depth` from the top, checked proc first.
Screen screen_at(int depth)
{
    Screen s;
    s.spot = proc_at(depth);
    s.angle = color_number_at(depth + 1);
    s.frequency = color_number_at(depth + 2);
    return s;
}

void store_screen(int channel, const Screen& s)
{
    sable_gstate->screen_frequency[channel] = s.frequency;
    sable_gstate->screen_angle[channel] = s.angle;
    sable_gstate->spot_function[channel] = s.spot;
}

void push_screen(int channel)
{
    sable_push_real(sable_gstate->screen_frequency[channel]);
    sable_push_real(sable_gstate->screen_angle[channel]);
    sable_opush(sable_gstate->spot_function[channel]);
}

// ---------------------------------------------------------------- operators

void op_settransfer()
{
    color_refuse_in_glyph();
    sable_need(1);
    SableObject proc = proc_at(0);
    {
        SlotChange change(kTransferGray, kChannelCount);
        for (int c = 0; c < kChannelCount; c++)
            change.set(kTransferGray + c, proc);
        change.settle(SPSsettransfer(transfer_gray_cb));
    }
    negative_print(&transfer_invert_busy, "sableinvert");
    color_drop(1);
}

void op_currenttransfer() { sable_opush(sable_gstate->transfer[kGray]); }

void op_setcolortransfer()
{
    color_refuse_in_glyph();
    sable_need(4);
    // red green blue gray, checked from the top
    SableObject gray = proc_at(0), blue = proc_at(1), green = proc_at(2), red = proc_at(3);
    {
        SlotChange change(kTransferGray, kChannelCount);
        change.set(kTransferGray, gray);
        change.set(kTransferRed, red);
        change.set(kTransferGreen, green);
        change.set(kTransferBlue, blue);
        change.settle(SPSsetcolortransfer(transfer_red_cb, transfer_green_cb, transfer_blue_cb,
                                          transfer_gray_cb));
    }
    negative_print(&colortransfer_invert_busy, "sablecolorinvert");
    color_drop(4);
}

void op_currentcolortransfer()
{
    for (int c : {kRed, kGreen, kBlue, kGray})
        sable_opush(sable_gstate->transfer[c]);
}

void set_ink_function(int slot, int (*setter)(SPScolorfn), SPScolorfn callback)
{
    color_refuse_in_glyph();
    sable_need(1);
    SableObject proc = proc_at(0);
    {
        SlotChange change(slot, 1);
        change.set(slot, proc);
        change.settle(setter(callback));
    }
    color_drop(1);
}

void op_setblackgeneration()
{
    set_ink_function(kBlackGeneration, SPSsetblackgeneration, blackgeneration_cb);
}

void op_currentblackgeneration() { sable_opush(sable_gstate->black_generation); }

void op_setundercolorremoval()
{
    set_ink_function(kUndercolorRemoval, SPSsetundercolorremoval, undercolorremoval_cb);
}

void op_currentundercolorremoval() { sable_opush(sable_gstate->undercolor_removal); }

void op_setscreen()
{
    color_refuse_in_glyph();
    sable_need(3);
    Screen s = screen_at(0);
    for (int c = 0; c < kChannelCount; c++)
        store_screen(c, s);
    screen_sample_spot(s.frequency, s.spot);
    color_drop(3);
}

void op_currentscreen() { push_screen(kGray); }

void op_setcolorscreen()
{
    color_refuse_in_glyph();
    sable_need(12);
    // The triples from the top: gray, blue, green, red. Each is stored
    // before the next is looked at, so an error keeps the ones before it.
    const int order[kChannelCount] = {kGray, kBlue, kGreen, kRed};
    Screen s[kChannelCount];
    for (int k = 0; k < kChannelCount; k++) {
        s[k] = screen_at(3 * k);
        store_screen(order[k], s[k]);
    }
    for (const Screen& screen : s)
        screen_sample_spot(screen.frequency, screen.spot);
    color_drop(12);
}

void op_currentcolorscreen()
{
    for (int c : {kRed, kGreen, kBlue, kGray})
        push_screen(c);
}

const SableOperator transfer_ops[] = {
    {.handler = op_setscreen, .unwind = nullptr, .name = "setscreen"},
    {.handler = op_currentscreen, .unwind = nullptr, .name = "currentscreen"},
    {.handler = op_settransfer, .unwind = nullptr, .name = "settransfer"},
    {.handler = op_currenttransfer, .unwind = nullptr, .name = "currenttransfer"},
};

const SableOperator transfer_level2_ops[] = {
    {.handler = op_setcolortransfer, .unwind = nullptr, .name = "setcolortransfer"},
    {.handler = op_currentcolortransfer, .unwind = nullptr, .name = "currentcolortransfer"},
    {.handler = op_setblackgeneration, .unwind = nullptr, .name = "setblackgeneration"},
    {.handler = op_currentblackgeneration, .unwind = nullptr, .name = "currentblackgeneration"},
    {.handler = op_setundercolorremoval, .unwind = nullptr, .name = "setundercolorremoval"},
    {.handler = op_currentundercolorremoval, .unwind = nullptr,
     .name = "currentundercolorremoval"},
    {.handler = op_setcolorscreen, .unwind = nullptr, .name = "setcolorscreen"},
    {.handler = op_currentcolorscreen, .unwind = nullptr, .name = "currentcolorscreen"},
};

}  // namespace

// ---------------------------------------------------------------- entry points

void transfer_add_ops()
{
    sable_add_ops(transfer_ops, static_cast<int>(std::size(transfer_ops)));
}

void transfer_add_level2_ops()
{
    sable_add_ops(transfer_level2_ops, static_cast<int>(std::size(transfer_level2_ops)));
}

void transfer_reset() { transfer_invert_busy = colortransfer_invert_busy = 0; }
