// The PostScript-side graphics state, its stack and the graphics-state
// operators.
#include "graphics_ops/psgstate.h"

#include <cmath>
#include <cstdint>
#include <iterator>

#include "api/options.h"

#include "engine/cache.h"
#include "engine/dash.h"
#include "engine/device.h"
#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/paint.h"
#include "graphics_ops/gops_util.h"
#include "graphics_ops/matrixops.h"
#include "graphics_ops/psfont.h"
#include "interp/dict.h"
#include "interp/diag.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/gc.h"
#include "interp/memory.h"
#include "interp/save.h"
#include "interp/vm.h"

SableGstate* sable_gstate_stack = nullptr;
SableGstate* sable_gstate = nullptr;
int sable_gstate_depth = 0;
int sable_gstate_floor = 0;
int sable_gstate_capacity = 0;

namespace {

// ---------------------------------------------------------------- records

constexpr int kInitialCapacity = 32;
constexpr int kMaxDashElements = 11;

// ---------------------------------------------------------------- helpers

void clear_record(SableGstate* gs)
{
    const SableObject null = sable_null();
    gs->current_font = gs->root_font = null;
    gs->flags = 0;
    for (int i = 0; i < 4; i++) {
        gs->screen_frequency[i] = gs->screen_angle[i] = 0.0;
        gs->spot_function[i] = gs->transfer[i] = gs->image_source[i] = null;
    }
    gs->black_generation = gs->undercolor_removal = null;
    gs->color_space = gs->tint_transform = null;
    gs->color_index = 0;
}

// Job end: the engine has been stopped; hooks left behind would reach a
// freed stack if the engine ran again in this process.
void free_stack(void*)
{
    SPS_gsave_hook = SPS_grestore_hook = SPS_grestoreall_hook = nullptr;
    sable_free(sable_gstate_stack);
    sable_gstate_stack = sable_gstate = nullptr;
    sable_gstate_depth = sable_gstate_floor = sable_gstate_capacity = 0;
}

// Doubles the block before the push that would fill it. The size is
// computed in 64 bits: the allocator takes 32-bit sizes.
void grow_stack()
{
    int64_t cap = int64_t(sable_gstate_capacity) * 2;
    uint64_t bytes = uint64_t(cap) * sizeof(SableGstate);
    if (cap > INT32_MAX || bytes > UINT32_MAX)
        sable_error(SABLE_VMERROR);
    void* grown = sable_realloc(sable_gstate_stack, static_cast<unsigned>(bytes));
    if (!grown)
        sable_error(SABLE_VMERROR);
    sable_gstate_stack = static_cast<SableGstate*>(grown);
    sable_gstate = sable_gstate_stack;
    sable_gstate_capacity = static_cast<int>(cap);
}

[[noreturn]] void out_of_sync(const char* who)
{
    sable_fatal("%s: PS and SPS are out of sync.\n", who);
}

void mark_stack() { psgstate_for_each_object(mark_token); }

int pop_integer() { return sable_pop_type(SABLE_T_INTEGER).value.i; }

// ---------------------------------------------------------------- operators

// Far beyond what real documents nest (their gsaves pair up within a page
// or a procedure), and small enough that `{ gsave } loop` ends long before
// the job's memory does.
constexpr int kMaxGsaveNesting = 4096;

void op_gsave()
{
    if (sable_gstate_depth >= kMaxGsaveNesting)
        sable_error(SABLE_LIMITCHECK);
    if (SPS_gsave() == -1)
        sable_error(SABLE_MEMALLOCERROR);
}

void op_grestore() { SPS_grestore(); }
void op_grestoreall() { SPS_grestoreall(); }
void op_initgraphics() { SPS_initgraphics(); }

// The setters of the line parameters and the flatness take one number or,
// for cap and join, one integer; those whose engine setter refuses a
// value raise rangecheck, the others take any value.
template <int (*set)(double) noexcept, bool checked>
void op_set_real()
{
    sable_need(1);
    if (set(sable_pop_real()) == -1 && checked)
        sable_error(SABLE_RANGECHECK);
}

template <int (*set)(int) noexcept>
void op_set_style()
{
    sable_need(1);
    if (set(pop_integer()) == -1)
        sable_error(SABLE_RANGECHECK);
}

template <int (*get)(double*) noexcept>
void op_current_real()
{
    double v;
    get(&v);
    sable_push_real(v);
}

template <int (*get)(int*) noexcept>
void op_current_style()
{
    int v;
    get(&v);
    sable_opush(sable_int(v));
}

void op_setdash()
{
    sable_need(2);
    double offset = sable_pop_real();
    SableObject a = sable_pop_type(SABLE_T_ARRAY);
    if (a.length > kMaxDashElements)
        sable_error(SABLE_LIMITCHECK);
    double elements[kMaxDashElements];
    for (int i = 0; i < a.length; i++) {
        const SableObject& e = a.value.a[i];
        if (!sable_is_number(e))
            sable_error(SABLE_TYPECHECK);
        elements[i] = sable_real_value(e);
    }
    if (SPSsetdash(elements, a.length, offset) != 0)
        sable_error(SABLE_RANGECHECK);
}

void op_currentdash()
{
    double elements[kMaxDashElements];
    int n = 0;
    double offset = 0.0;
    SPScurrentdash(elements, &n, &offset);
    if (n < 0 || n > kMaxDashElements)
        n = 0;
    SableObject a;
    if (!sable_new_array(&a, n))
        sable_error(SABLE_VMERROR);
    for (int i = 0; i < n; i++)
        a.value.a[i] = sable_real(static_cast<float>(elements[i]));
    sable_opush(a);
    sable_push_real(offset);
}

// The null device with a clip made from a path of a single point, so
// nothing is painted.
void op_nulldevice()
{
    SPS_setdevice(&SPSnulldevice);
    SPSnewpath();
    SPSmoveto(0, 0);
    SPS_clip();
}

void op_showpage()
{
    const SableObject* copies = sable_load_cstr("#copies");
    if (!copies)
        sable_error(SABLE_UNDEFINED);
    if (!sable_is(*copies, SABLE_T_INTEGER))
        sable_error(SABLE_TYPECHECK);
    SPS_showpage(copies->value.i);
}

void op_copypage() {}

// Documents written for level 2 read the page size and the resolution
// from here before they ask for a page (poppler's and cairo's prologues
// compare the PageSize with their own). A new dictionary each time: what a
// document does to it changes no device. The page is the one the options
// name, in points; the resolution is the current device's default scale.
void op_currentpagedevice()
{
    double width_mm = 0.0, height_mm = 0.0;
    opt_get_page_mm(&width_mm, &height_mm);
    double width = width_mm * 72.0 / 25.4, height = height_mm * 72.0 / 25.4;
    // A custom size never set is no page: the vector device's letter page.
    if (!(width > 0.0 && height > 0.0 && std::isfinite(width) && std::isfinite(height))) {
        width = 612.0;
        height = 792.0;
    }
    SPSmatrix m;
    SPSdefaultmatrix(&m);
    double xres = 72.0 * std::hypot(m.a, m.b), yres = 72.0 * std::hypot(m.c, m.d);
    SableObject dict = gops_new_dict(2);
    SableObject size = gops_new_array(2);
    size.value.a[0] = sable_real(static_cast<float>(width));
    size.value.a[1] = sable_real(static_cast<float>(height));
    psfont_put(dict, "PageSize", size);
    SableObject resolution = gops_new_array(2);
    resolution.value.a[0] = sable_real(static_cast<float>(xres));
    resolution.value.a[1] = sable_real(static_cast<float>(yres));
    psfont_put(dict, "HWResolution", resolution);
    sable_opush(dict);
}

void op_setstrokeadjust()
{
    sable_need(1);
    SPS_setstrokeadjust(sable_pop_type(SABLE_T_BOOLEAN).value.i);
}

const SableOperator psgstate_ops[] = {
    {.handler = op_gsave, .unwind = nullptr, .name = "gsave"},
    {.handler = op_grestore, .unwind = nullptr, .name = "grestore"},
    {.handler = op_grestoreall, .unwind = nullptr, .name = "grestoreall"},
    {.handler = op_initgraphics, .unwind = nullptr, .name = "initgraphics"},
    {.handler = op_set_real<SPS_setlinewidth, false>, .unwind = nullptr, .name = "setlinewidth"},
    {.handler = op_current_real<SPS_currentlinewidth>, .unwind = nullptr,
     .name = "currentlinewidth"},
    {.handler = op_set_style<SPS_setlinecap>, .unwind = nullptr, .name = "setlinecap"},
    {.handler = op_current_style<SPS_currentlinecap>, .unwind = nullptr,
     .name = "currentlinecap"},
    {.handler = op_set_style<SPS_setlinejoin>, .unwind = nullptr, .name = "setlinejoin"},
    {.handler = op_current_style<SPS_currentlinejoin>, .unwind = nullptr,
     .name = "currentlinejoin"},
    {.handler = op_set_real<SPS_setmiterlimit, true>, .unwind = nullptr, .name = "setmiterlimit"},
    {.handler = op_current_real<SPS_currentmiterlimit>, .unwind = nullptr,
     .name = "currentmiterlimit"},
    {.handler = op_setdash, .unwind = nullptr, .name = "setdash"},
    {.handler = op_currentdash, .unwind = nullptr, .name = "currentdash"},
    {.handler = op_set_real<SPS_setflat, false>, .unwind = nullptr, .name = "setflat"},
    {.handler = op_current_real<SPS_currentflat>, .unwind = nullptr, .name = "currentflat"},
    {.handler = op_nulldevice, .unwind = nullptr, .name = "nulldevice"},
    {.handler = op_showpage, .unwind = nullptr, .name = "showpage"},
    {.handler = op_copypage, .unwind = nullptr, .name = "copypage"},
    {.handler = op_setstrokeadjust, .unwind = nullptr, .name = "setstrokeadjust"},
};
static_assert(std::size(psgstate_ops) == 20, "the twenty graphics-state operators");

const SableOperator pagedevice_op = {
    .handler = op_currentpagedevice, .unwind = nullptr, .name = "currentpagedevice"};

}  // namespace

// ---------------------------------------------------------------- job start

void psgstate_init()
{
    sable_gstate_depth = sable_gstate_floor = 0;
    sable_gstate_capacity = kInitialCapacity;
    sable_gstate_stack =
        static_cast<SableGstate*>(sable_malloc(kInitialCapacity * sizeof(SableGstate)));
    if (!sable_gstate_stack)
        sable_error(SABLE_VMERROR);
    if (!sable_push_cleanup(free_stack, nullptr)) {
        free_stack(nullptr);
        sable_error(SABLE_VMERROR);
    }
    sable_gstate = sable_gstate_stack;
    clear_record(sable_gstate);
    SPS_gsave_hook = psgstate_push;
    SPS_grestore_hook = psgstate_pop;
    SPS_grestoreall_hook = psgstate_popall;
    sable_gstack_save_hook = sable_gstack_save;
    sable_gstack_restore_hook = sable_gstack_restore;
    sable_add_gc_marker(mark_stack);
    sable_add_ops(psgstate_ops, static_cast<int>(std::size(psgstate_ops)));
    add_op(&pagedevice_op);
}

// ---------------------------------------------------------------- hooks

void psgstate_push()
{
    if (!sable_gstate_stack)
        return;
    if (sable_gstate_depth + 1 == sable_gstate_capacity)
        grow_stack();
    sable_gstate_depth++;
    sable_gstate_stack[sable_gstate_depth] = *sable_gstate;
}

void psgstate_pop()
{
    if (!sable_gstate_stack)
        return;
    *sable_gstate = sable_gstate_stack[sable_gstate_depth];
    if (sable_gstate_depth > sable_gstate_floor)
        sable_gstate_depth--;
}

void psgstate_popall()
{
    if (!sable_gstate_stack)
        return;
    sable_gstate_depth = sable_gstate_floor;
    *sable_gstate = sable_gstate_stack[sable_gstate_floor];
}

// ---------------------------------------------------------------- save and restore

void sable_gstack_save(SableSave* save)
{
    // Without a running engine (a start-up that failed, or a job of the VM
    // alone) there is no graphics state to save. Token 0 says so: a save's
    // own push makes every real token's depth at least 1.
    if (SPS_startcount() == 0) {
        save->graphics_token = 0;
        return;
    }
    SPSsavetoken token = SPS_gsave_level();
    // The engine could not grow its stack: neither side has changed.
    if (token == -1)
        sable_error(SABLE_VMERROR);
    save->graphics_token = token;
    if (token != SPS_make_token(sable_gstate_depth, sable_gstate_floor))
        out_of_sync("sable_gstack_save");
    int size = 0, lower = 0, upper = 0;
    SPScurrentcacheparams(&size, &lower, &upper);
    save->font_cache[0] = static_cast<uint32_t>(size);
    save->font_cache[1] = static_cast<uint32_t>(lower);
    save->font_cache[2] = static_cast<uint32_t>(upper);
    sable_gstate_floor = sable_gstate_depth;
}

void sable_gstack_restore(SableSave* save)
{
    SPSsavetoken token = save->graphics_token;
    if (token == 0)
        return;
    int level = SPS_token_depth(token);
    if (level < 1 || level > sable_gstate_depth)
        out_of_sync("sable_gstack_restore");
    sable_gstate_floor = level;
    if (SPS_grestore_level(token) != 0 && SPS_errorcode == SPS_EUNDEFINEDRESULT)
        out_of_sync("sable_gstack_restore");
    // The engine's grestoreall skips its hook when the save is the only
    // level (depth 1, save level 1) yet restores the saved record all the
    // same; copying it here keeps the two sides equal in that case too.
    *sable_gstate = sable_gstate_stack[level];
    sable_gstate_depth = level - 1;
    sable_gstate_floor = SPS_token_savelevel(token);
    SPSsetcacheparams(static_cast<int>(save->font_cache[0]), static_cast<int>(save->font_cache[1]),
                      static_cast<int>(save->font_cache[2]));
}

// ---------------------------------------------------------------- collector

void psgstate_for_each_object(void (*mark)(SableObject*))
{
    if (!sable_gstate_stack)
        return;
    for (int k = 0; k <= sable_gstate_depth; k++) {
        SableGstate& gs = sable_gstate_stack[k];
        mark(&gs.current_font);
        mark(&gs.root_font);
        for (int i = 0; i < 4; i++) {
            mark(&gs.spot_function[i]);
            mark(&gs.transfer[i]);
            mark(&gs.image_source[i]);
        }
        mark(&gs.black_generation);
        mark(&gs.undercolor_removal);
        mark(&gs.color_space);
        mark(&gs.tint_transform);
    }
}
