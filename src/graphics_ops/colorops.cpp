// The colour operators, the classification of colour-space operands, the
// Separation tint callbacks and the protocolor test space.
#include "graphics_ops/colorops.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

#include "engine/color.h"
#include "engine/device.h"
#include "graphics_ops/matrixops.h"
#include "graphics_ops/psgstate.h"
#include "graphics_ops/transfer.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/memory.h"
#include "interp/name.h"
#include "interp/scanner.h"
#include "interp/vm.h"
#include "platform/saturate.h"

namespace {

// ---------------------------------------------------------------- records

// The colour-space families, in the order their names are interned.
enum Family : int {
    kDeviceGray,
    kDeviceRGB,
    kDeviceCMYK,
    kCIEBasedABC,
    kCIEBasedA,
    kIndexed,
    kSeparation,
    kPattern,
    // Also the answer of family_of_name for a name that is no family.
    kFamilyCount
};

struct FamilyRow {
    const char* name;
    int32_t id;  // the engine's space id
};

const FamilyRow kFamilies[] = {
    {"DeviceGray", SPS_DEVICEGRAY},    // kDeviceGray
    {"DeviceRGB", SPS_DEVICERGB},      // kDeviceRGB
    {"DeviceCMYK", SPS_DEVICECMYK},    // kDeviceCMYK
    {"CIEBasedABC", SPS_CIEBASEDABC},  // kCIEBasedABC
    {"CIEBasedA", SPS_CIEBASEDA},      // kCIEBasedA
    {"Indexed", SPS_INDEXED},          // kIndexed
    {"Separation", SPS_SEPARATION},    // kSeparation
    {"Pattern", SPS_PATTERN},          // kPattern
};
// Catches a missing or extra row only. Two rows in the wrong order would still compile and give a
// family the wrong engine id, so keep the rows in step with the enum.
static_assert(std::size(kFamilies) == kFamilyCount, "one row per family");

// The interned family names, collector roots for the job: classification
// compares a name's record with them.
SableObject family_names[kFamilyCount];

// Clears the whole descriptor before setting the id, so the separation and indexed pointers are
// null until a caller fills in the one its space needs.
constexpr SPScolorspace space_of(int32_t id)
{
    SPScolorspace s{};
    s.id = id;
    return s;
}

// The descriptors of the spaces that need no object.
const SPScolorspace kGraySpace = space_of(SPS_DEVICEGRAY);
const SPScolorspace kRgbSpace = space_of(SPS_DEVICERGB);
const SPScolorspace kCmykSpace = space_of(SPS_DEVICECMYK);
const SPScolorspace kPatternSpace = space_of(SPS_PATTERN);

// The protocolor test space: six inks with their CMYK recipes.
struct ProtocolorInk {
    const char* name;
    double cyan, magenta, yellow, black;
    // The number reported to callers, not the ink's position. Tints are looked up by position:
    // blue is row 5 and uses tints[5], yet reports index 4.
    int32_t index;
};

const ProtocolorInk kInks[] = {
    {"cyan", 1, 0, 0, 0, 0},
    {"magenta", 0, 1, 0, 0, 1},
    {"yellow", 0, 0, 1, 0, 2},
    {"black", 0, 0, 0, 1, 3},
    {"red", 0, 1, 1, 0, 4},
    {"blue", 1, 1, 0, 0, 4},  // shares red's index
};
constexpr int kInkCount = static_cast<int>(std::size(kInks));

struct ProtocolorSpace {
    int32_t ink_count;
    const ProtocolorInk* inks;
};

const ProtocolorSpace kProtocolorSpace = {kInkCount, kInks};

// One tint per ink for each successive protocolor of a job.
constexpr int kTintRows = 4;
// Each row tints a single ink: the first protocolor of a job is 0.3 cyan, the second 0.4 magenta,
// the fourth 0.6 black. Red and blue have no tint in any row.
const double kTints[kTintRows][kInkCount] = {
    {0.3, 0, 0, 0, 0, 0},
    {0, 0.4, 0, 0, 0, 0},
    {0, 0, 0.5, 0, 0, 0},
    {0, 0, 0, 0.6, 0, 0},
};

constexpr int kMaxTints = 16;

// The private part of an engine protocolor, allocated by op_protocolor and released by
// protocolor_free. The space is shared static data and must not be freed with it.
struct ProtocolorColor {
    int32_t zero;
    const ProtocolorSpace* space;
    double tints[kMaxTints];  // the first ink_count are used
};

// The tint row the next protocolor takes.
int protocolor_row = 0;

// ---------------------------------------------------------------- helpers

// Checks n numbers from the top down and reads them deepest first.
void read_numbers(int n, double* v)
{
    // The depth is checked before any operand is looked at. For 0.1 0.2 0.3, i = 0 reads 0.3 into
    // v[2] and i = 2 reads 0.1 into v[0]. Nothing is popped: the callers drop the operands after
    // the engine call, so a typecheck here leaves them on the stack.
    sable_need(n);
    for (int i = 0; i < n; i++)
        v[n - 1 - i] = color_number_at(i);
}

// Compares interned records by identity, not by spelling, so color_init must have filled
// family_names first. The caller must have checked that the object is a name.
int family_of_name(const SableObject& name)
{
    for (int f = 0; f < kFamilyCount; f++)
        if (family_names[f].value.name == name.value.name)
            return f;
    return kFamilyCount;
}

// Null for anything but the three device spaces; set_indexed relies on that to refuse other base
// spaces.
const SPScolorspace* device_space(int32_t id)
{
    switch (id) {
    case SPS_DEVICEGRAY: return &kGraySpace;
    case SPS_DEVICERGB: return &kRgbSpace;
    case SPS_DEVICECMYK: return &kCmykSpace;
    default: return nullptr;
    }
}

// Every id other than RGB and CMYK counts as one component, so the answer is meaningful only for
// an id that device_space accepts.
int component_count(int32_t id) { return id == SPS_DEVICERGB ? 3 : id == SPS_DEVICECMYK ? 4 : 1; }

// Builds a new one-element array on each call, so a program that writes into the result does not
// change what a later call returns.
void push_family(int family)
{
    SableObject a;
    if (!sable_new_array(&a, 1))
        sable_error(SABLE_VMERROR);
    a.value.a[0] = family_names[family];
    sable_opush(a);
}

// ---------------------------------------------------------------- Separation tints

const SableObject& tint_transform() { return sable_gstate->tint_transform; }

// The three tint callbacks ignore the space argument and take the procedure from the graphics
// state, so set_separation must store it there before the engine can call them. They return 0
// throughout, because a failing procedure raises a PostScript error inside color_call.
int separation_tint_gray(SPScolorspace*, double tint, SPScolor* out)
{
    double r[1];
    color_call(tint_transform(), &tint, 1, r, 1);
    out->gray = r[0];
    return 0;
}

int separation_tint_rgb(SPScolorspace*, double tint, SPScolor* out)
{
    double r[3];
    color_call(tint_transform(), &tint, 1, r, 3);
    // color_call delivers the topmost result first, so the components arrive in reverse. A
    // procedure that leaves 1 0 0 for red gives r = {0, 0, 1}, and r[2] is the red component.
    out->blue = r[0];
    out->green = r[1];
    out->red = r[2];
    return 0;
}

int separation_tint_cmyk(SPScolorspace*, double tint, SPScolor* out)
{
    double r[4];
    color_call(tint_transform(), &tint, 1, r, 4);
    // Reversed as for RGB: black was pushed last and is therefore r[0].
    out->black = r[0];
    out->yellow = r[1];
    out->magenta = r[2];
    out->cyan = r[3];
    return 0;
}

// ---------------------------------------------------------------- protocolor methods

const ProtocolorColor* protocolor_instance(SPSprotocolor* object)
{
    return static_cast<const ProtocolorColor*>(object->priv);
}

// The order of the tests matters: the object and its private part must be known to exist before
// the ink count is read through them. The accessors below answer -1 or null when this fails.
bool valid_ink(SPSprotocolor* object, int i)
{
    return object && object->priv && i >= 0 && i < protocolor_instance(object)->space->ink_count;
}

// Accepts null and an object without a private part. The private part goes first, since its
// address is read from the object.
void protocolor_free(SPSprotocolor* object)
{
    if (!object)
        return;
    if (object->priv)
        sable_free(object->priv);
    sable_free(object);
}

// Adds up each ink's recipe weighted by its tint, then caps each sum at 1. Magenta at 0.5 with red
// at 0.7 would give 1.2 magenta, stored as 1, and 0.7 yellow. Unlike the accessors, it does not
// test for null: the object and its private part must exist.
int protocolor_to_cmyk(SPSprotocolor* object, SPScolor* out)
{
    const ProtocolorColor* color = protocolor_instance(object);
    double c = 0, m = 0, y = 0, k = 0;
    for (int i = 0; i < color->space->ink_count; i++) {
        const ProtocolorInk& ink = color->space->inks[i];
        c += ink.cyan * color->tints[i];
        m += ink.magenta * color->tints[i];
        y += ink.yellow * color->tints[i];
        k += ink.black * color->tints[i];
    }
    out->cyan = std::min(c, 1.0);
    out->magenta = std::min(m, 1.0);
    out->yellow = std::min(y, 1.0);
    out->black = std::min(k, 1.0);
    return 0;
}

int protocolor_ink_count(SPSprotocolor* object)
{
    return object && object->priv ? protocolor_instance(object)->space->ink_count : 0;
}

int protocolor_get_tint(SPSprotocolor* object, int i, double* tint)
{
    if (!valid_ink(object, i))
        return -1;
    *tint = protocolor_instance(object)->tints[i];
    return 0;
}

const char* protocolor_get_ink(SPSprotocolor* object, int i)
{
    return valid_ink(object, i) ? protocolor_instance(object)->space->inks[i].name : nullptr;
}

int protocolor_ink_cmyk(SPSprotocolor* object, int i, double* c, double* m, double* y, double* k)
{
    if (!valid_ink(object, i))
        return -1;
    const ProtocolorInk& ink = protocolor_instance(object)->space->inks[i];
    *c = ink.cyan;
    *m = ink.magenta;
    *y = ink.yellow;
    *k = ink.black;
    return 0;
}

int protocolor_ink_index(SPSprotocolor* object, int i, int* index)
{
    if (!valid_ink(object, i))
        return -1;
    *index = protocolor_instance(object)->space->inks[i].index;
    return 0;
}

}  // namespace

// The engine sees only the first part: op_protocolor stores the address of .engine as the object's
// procs. The remaining methods answer questions about single inks.
const ProtocolorMethods protocolor_methods = {
    .engine = {.destroy = protocolor_free, .compute = protocolor_to_cmyk},
    .ink_count = protocolor_ink_count,
    .get_tint = protocolor_get_tint,
    .get_ink = protocolor_get_ink,
    .ink_cmyk = protocolor_ink_cmyk,
    .ink_index = protocolor_ink_index,
};

namespace {

// ---------------------------------------------------------------- setcolorspace

void set_separation(const SableObject& space)
{
    // The elements are family, colorant string, alternate name and tint procedure.
    // colorspace_family has already checked the length of four and these types, so they are read
    // here without further tests.
    const SableObject* e = space.value.a;
    // This record and the name buffer below are locals and stay valid only until this function
    // returns.
    SPSseparation sep{};
    sep.refcount = 1;
    // The alternate is a bare name, so the CIE, Indexed and Separation names already fail in this
    // call, as they need an array. Pattern gets through it and is refused by the switch.
    int32_t alternate = colorspace_family(e[2]);
    switch (alternate) {
    case SPS_DEVICEGRAY: sep.tinttransform = separation_tint_gray; break;
    case SPS_DEVICERGB: sep.tinttransform = separation_tint_rgb; break;
    case SPS_DEVICECMYK: sep.tinttransform = separation_tint_cmyk; break;
    default: sable_error(SABLE_TYPECHECK);
    }
    sep.alternate = *device_space(alternate);
    // The engine keeps a colorant name of at most 255 bytes.
    char name[256];
    // Clipping to 255 leaves room for the terminating null in the 256 bytes. An empty string skips
    // the copy and yields an empty name.
    size_t n = std::min<size_t>(e[1].length, 255);
    if (n > 0)
        std::memcpy(name, e[1].value.s, n);
    name[n] = '\0';
    sep.name = name;
    // Before the engine call: installing the space runs the tint transform.
    sable_gstate->tint_transform = e[3];
    sable_gstate->color_space = space;
    SPScolorspace d = space_of(SPS_SEPARATION);
    d.separation = &sep;
    SPSsetcolorspace(&d);
}

void set_indexed(const SableObject& space)
{
    const SableObject* e = space.value.a;
    // The base may be a bare name or a one-element array such as [/DeviceRGB], since
    // colorspace_family takes both. Any base that is not a device space ends in typecheck.
    const SPScolorspace* base = device_space(colorspace_family(e[1]));
    if (!base)
        sable_error(SABLE_TYPECHECK);
    int hival = e[2].value.i;
    if (hival < 0 || hival > 255)
        sable_error(SABLE_RANGECHECK);
    if (!sable_is(e[3], SABLE_T_STRING))
        sable_error(SABLE_TYPECHECK);
    // The table must have exactly one entry for each index from 0 to hival: hival 3 over DeviceRGB
    // needs (3 + 1) * 3 = 12 bytes. The range test on hival has to come first, as it keeps this
    // product small.
    if (e[3].length != (hival + 1) * component_count(base->id))
        sable_error(SABLE_RANGECHECK);
    SPSindexed indexed{};
    indexed.refcount = 1;
    indexed.base = *base;
    indexed.hival = hival;
    // Points straight at the string's bytes; no copy is made here.
    indexed.lookup = e[3].value.s;
    SPScolorspace d = space_of(SPS_INDEXED);
    d.indexed = &indexed;
    sable_gstate->color_index = 0;  // the space's initial colour
    SPSsetcolorspace(&d);
    // The array is kept because currentcolorspace hands this same object back for an Indexed
    // space.
    sable_gstate->color_space = space;
}

// ---------------------------------------------------------------- operators

void op_setgray()
{
    // The setters share one order: refuse inside a cached glyph, check the operands, call the
    // engine, and only then pop. An error in the first two steps therefore changes neither the
    // colour nor the operands.
    color_refuse_in_glyph();
    double v[1];
    read_numbers(1, v);
    SPSsetgray(v[0]);
    color_drop(1);
}

void op_currentgray()
{
    double g;
    SPScurrentgray(&g);
    sable_push_real(g);
}

void op_sethsbcolor()
{
    color_refuse_in_glyph();
    double v[3];
    read_numbers(3, v);
    SPSsethsbcolor(v[0], v[1], v[2]);
    color_drop(3);
}

void op_currenthsbcolor()
{
    double h, s, b;
    // A negative answer becomes undefinedresult before anything is pushed.
    if (SPScurrenthsbcolor(&h, &s, &b) < 0)
        sable_error(SABLE_UNDEFINEDRESULT);
    sable_push_reals({h, s, b});
}

void op_setrgbcolor()
{
    color_refuse_in_glyph();
    double v[3];
    read_numbers(3, v);
    SPSsetrgbcolor(v[0], v[1], v[2]);
    color_drop(3);
}

void op_currentrgbcolor()
{
    double r, g, b;
    SPScurrentrgbcolor(&r, &g, &b);
    sable_push_reals({r, g, b});
}

void op_setcmykcolor()
{
    color_refuse_in_glyph();
    double v[4];
    read_numbers(4, v);
    SPSsetcmykcolor(v[0], v[1], v[2], v[3]);
    color_drop(4);
}

void op_currentcmykcolor()
{
    double c, m, y, k;
    SPScurrentcmykcolor(&c, &m, &y, &k);
    sable_push_reals({c, m, y, k});
}

void op_setcolorspace()
{
    color_refuse_in_glyph();
    sable_need(1);
    // A copy and not a reference into the operand stack, because installing a Separation space
    // runs the tint transform, which uses that stack.
    SableObject space = sable_operand(0);
    int32_t id = colorspace_family(space);
    switch (id) {
    case SPS_SEPARATION: set_separation(space); break;
    case SPS_INDEXED: set_indexed(space); break;
    case SPS_DEVICEGRAY:
    case SPS_DEVICERGB:
    case SPS_DEVICECMYK:
    case SPS_PATTERN:
        // A Pattern space's base space is not used: patterns paint black.
        sable_gstate->color_space = sable_null();
        SPSsetcolorspace(id == SPS_PATTERN ? &kPatternSpace : device_space(id));
        break;
    default:  // CIE spaces are not built
        sable_error(SABLE_TYPECHECK);
    }
    color_drop(1);
}

void op_currentcolorspace()
{
    SPScolorspace cs;
    SPScurrentcolorspace(&cs);
    // The engine's id decides, not the stored object, because setgray and its like change the
    // engine's colour without touching color_space. Device and Pattern spaces get a new
    // one-element array, so a Pattern space set with a base comes back without it. The others
    // return the array that setcolorspace stored.
    switch (cs.id) {
    case SPS_DEVICERGB: push_family(kDeviceRGB); break;
    case SPS_DEVICECMYK: push_family(kDeviceCMYK); break;
    case SPS_DEVICEGRAY: push_family(kDeviceGray); break;
    case SPS_PATTERN: push_family(kPattern); break;
    default: sable_opush(sable_gstate->color_space); break;
    }
}

// The index of an Indexed colour, truncated and brought into the range
// the engine paints.
int32_t indexed_value(const SPScolorspace& cs)
{
    sable_need(1);
    const SableObject& o = sable_operand(0);
    if (!sable_is_number(o))
        sable_error(SABLE_TYPECHECK);
    // With hival 3, an operand of 7.9 becomes 3, 1.9 becomes 1 and -2 becomes 0. The conversion
    // saturates, so a number beyond the integer range also ends at one of the limits. Without an
    // indexed record the index is 0.
    int hival = cs.indexed ? cs.indexed->hival : 0;
    return std::clamp(platform_saturate_i32(sable_number(o)), 0, hival);
}

void op_setcolor()
{
    color_refuse_in_glyph();
    SPScolorspace cs;
    SPScurrentcolorspace(&cs);
    SPScolor v{};
    double x[4];
    // The number of operands to drop at the end. Only RGB and CMYK change it, inside their
    // read_numbers calls.
    int n = 1;
    switch (cs.id) {
    case SPS_DEVICEGRAY:
        read_numbers(1, x);
        v.gray = x[0];
        break;
    case SPS_DEVICERGB:
        read_numbers(n = 3, x);
        v.red = x[0];
        v.green = x[1];
        v.blue = x[2];
        break;
    case SPS_DEVICECMYK:
        read_numbers(n = 4, x);
        v.cyan = x[0];
        v.magenta = x[1];
        v.yellow = x[2];
        v.black = x[3];
        break;
    case SPS_SEPARATION:
        read_numbers(1, x);
        v.tint = x[0];
        break;
    case SPS_INDEXED:
        v.index = indexed_value(cs);
        // Remembered because currentcolor answers from this field for an Indexed space and does
        // not use the index in the engine's colour.
        sable_gstate->color_index = v.index;
        break;
    case SPS_PATTERN:  // the pattern dictionary is not used
        // One operand of whatever type is required and later dropped; the engine receives the
        // all-zero colour.
        sable_need(1);
        break;
    default:
        sable_error(SABLE_TYPECHECK);
    }
    SPSsetcolor(&v);
    color_drop(n);
}

void op_currentcolor()
{
    SPScolor v{};
    SPScurrentcolor(&v);
    SPScolorspace cs;
    SPScurrentcolorspace(&cs);
    // The space tells which fields of the colour are meaningful, so it is fetched along with the
    // value and only the matching components are pushed.
    switch (cs.id) {
    case SPS_DEVICERGB:
        sable_push_reals({v.red, v.green, v.blue});
        break;
    case SPS_DEVICECMYK:
        sable_push_reals({v.cyan, v.magenta, v.yellow, v.black});
        break;
    case SPS_DEVICEGRAY: sable_push_real(v.gray); break;
    case SPS_SEPARATION: sable_push_real(v.tint); break;
    case SPS_INDEXED: sable_opush(sable_int(sable_gstate->color_index)); break;
    // setcolor keeps no pattern dictionary, so the family name is pushed in its place.
    case SPS_PATTERN: sable_opush(family_names[kPattern]); break;
    default: sable_error(SABLE_TYPECHECK);
    }
}

// Unlike the colour setters, the overprint operators do not call color_refuse_in_glyph and so stay
// allowed after setcachedevice.
void op_setoverprint()
{
    sable_need(1);
    const SableObject& o = sable_operand(0);
    if (!sable_is(o, SABLE_T_BOOLEAN))
        sable_error(SABLE_TYPECHECK);
    SPSsetoverprint(o.value.i);
    color_drop(1);
}

void op_currentoverprint()
{
    int flag = 0;
    SPScurrentoverprint(&flag);
    sable_opush(sable_bool(flag != 0));
}

void op_setcmykoverprint()
{
    double v[4];
    read_numbers(4, v);
    SPSsetcmykoverprint(v[0], v[1], v[2], v[3]);
    color_drop(4);
}

void op_currentcmykoverprint()
{
    double c, m, y, k;
    SPScurrentcmykoverprint(&c, &m, &y, &k);
    sable_push_reals({c, m, y, k});
}

// Each call of a job takes the next tint row; past the last row the last
// one is used again.
void op_protocolor()
{
    auto* color = static_cast<ProtocolorColor*>(sable_malloc(sizeof(ProtocolorColor)));
    if (!color)
        sable_error(SABLE_VMERROR);
    color->zero = 0;
    color->space = &kProtocolorSpace;
    // The fifth call finds protocolor_row at 4 and takes min(4, 3) = 3, the black row again.
    int row = std::min(protocolor_row, kTintRows - 1);
    // All 16 slots are filled although only six inks exist, so the unused ones hold 0 and not
    // leftover memory.
    for (int i = 0; i < kMaxTints; i++)
        color->tints[i] = i < kInkCount ? kTints[row][i] : 0.0;
    // Stops at INT_MAX, as one more increment would overflow a signed int.
    if (protocolor_row < INT_MAX)
        protocolor_row++;
    auto* object = static_cast<SPSprotocolor*>(sable_malloc(sizeof(SPSprotocolor)));
    if (!object) {
        // The object does not own the tints yet, so they must be freed here before the error
        // leaves the function.
        sable_free(color);
        sable_error(SABLE_VMERROR);
    }
    object->refcount = 0;
    object->procs = &protocolor_methods.engine;
    object->priv = color;
    // The engine takes its own reference, and frees the object through
    // slot 0 when it could not.
    SPSsetprotocolor(object);
}

// ---------------------------------------------------------------- tables

const SableOperator color_ops[] = {
    {.handler = op_setgray, .unwind = nullptr, .name = "setgray"},
    {.handler = op_currentgray, .unwind = nullptr, .name = "currentgray"},
    {.handler = op_sethsbcolor, .unwind = nullptr, .name = "sethsbcolor"},
    {.handler = op_currenthsbcolor, .unwind = nullptr, .name = "currenthsbcolor"},
    {.handler = op_setrgbcolor, .unwind = nullptr, .name = "setrgbcolor"},
    {.handler = op_currentrgbcolor, .unwind = nullptr, .name = "currentrgbcolor"},
};

const SableOperator cmyk_ops[] = {
    {.handler = op_setcmykcolor, .unwind = nullptr, .name = "setcmykcolor"},
    {.handler = op_currentcmykcolor, .unwind = nullptr, .name = "currentcmykcolor"},
};

const SableOperator space_ops[] = {
    {.handler = op_setcolorspace, .unwind = nullptr, .name = "setcolorspace"},
    {.handler = op_currentcolorspace, .unwind = nullptr, .name = "currentcolorspace"},
    {.handler = op_setcolor, .unwind = nullptr, .name = "setcolor"},
    {.handler = op_currentcolor, .unwind = nullptr, .name = "currentcolor"},
};

const SableOperator overprint_ops[] = {
    {.handler = op_setoverprint, .unwind = nullptr, .name = "setoverprint"},
    {.handler = op_currentoverprint, .unwind = nullptr, .name = "currentoverprint"},
    {.handler = op_setcmykoverprint, .unwind = nullptr, .name = "setcmykoverprint"},
    {.handler = op_currentcmykoverprint, .unwind = nullptr, .name = "currentcmykoverprint"},
};

const SableOperator protocolor_ops[] = {
    {.handler = op_protocolor, .unwind = nullptr, .name = "protocolor"},
};

// Takes the row count from the array's type, so a table can grow without a count to update. It
// accepts real arrays only, not pointers.
template <size_t N>
void add_table(const SableOperator (&table)[N])
{
    sable_add_ops(table, static_cast<int>(N));
}

}  // namespace

// ---------------------------------------------------------------- entry points

void color_init()
{
    transfer_reset();
    add_table(color_ops);
    transfer_add_ops();
    if (sable_level2_syntax) {
        add_table(cmyk_ops);
        transfer_add_level2_ops();
    }
    // Outside the Level 2 branch, as the colour-space operators below are registered in either
    // case and classification needs these names. Each record is also made a collector root, since
    // the static array is what holds it for the whole job.
    for (int f = 0; f < kFamilyCount; f++) {
        family_names[f] = sable_name_cstr(kFamilies[f].name);
        sable_add_gc_root(&family_names[f]);
    }
    add_table(space_ops);
    if (sable_extensions)
        add_table(overprint_ops);
    add_table(protocolor_ops);
}

// Makes the next protocolor start at the first tint row again. color_init does not do this, so it
// has to be called separately.
void protocolor_reset() { protocolor_row = 0; }

// Checks the shape of a colour-space operand and returns the engine's id. Only the outer form is
// tested: the base, range and table of an Indexed space are left to set_indexed, and a CIE space
// passes here although op_setcolorspace refuses it. Installs nothing.
int colorspace_family(const SableObject& space)
{
    bool is_array = sable_is(space, SABLE_T_ARRAY);
    if (is_array && space.length == 0)
        sable_error(SABLE_RANGECHECK);
    const SableObject& name = is_array ? space.value.a[0] : space;
    // A bare name counts as an array of length one, so /DeviceGray and [/DeviceGray] pass the same
    // test.
    int n = is_array ? space.length : 1;
    if (!sable_is(name, SABLE_T_NAME))
        sable_error(SABLE_TYPECHECK);
    const SableObject* e = is_array ? space.value.a : nullptr;
    int family = family_of_name(name);
    switch (family) {
    case kDeviceGray:
    case kDeviceRGB:
    case kDeviceCMYK:
        if (n != 1)
            sable_error(SABLE_RANGECHECK);
        break;
    case kPattern:
        if (n != 1 && n != 2)
            sable_error(SABLE_RANGECHECK);
        break;
    case kCIEBasedABC:
    case kCIEBasedA:
        // These families need parameters, so a bare name is a typecheck. This test and the length
        // test must come before e[1] is read, because e is null for a bare name.
        if (!is_array)
            sable_error(SABLE_TYPECHECK);
        if (n != 2)
            sable_error(SABLE_RANGECHECK);
        if (!sable_is(e[1], SABLE_T_DICT))
            sable_error(SABLE_TYPECHECK);
        break;
    case kIndexed:
        if (!is_array)
            sable_error(SABLE_TYPECHECK);
        if (n != 4)
            sable_error(SABLE_RANGECHECK);
        if (!sable_is(e[2], SABLE_T_INTEGER))
            sable_error(SABLE_TYPECHECK);
        break;
    case kSeparation:
        if (!is_array)
            sable_error(SABLE_TYPECHECK);
        if (n != 4)
            sable_error(SABLE_RANGECHECK);
        // The alternate must be a name here: [/DeviceRGB] in its place is a typecheck, although an
        // Indexed base may be written that way.
        if (!sable_is(e[1], SABLE_T_STRING) || !sable_is(e[2], SABLE_T_NAME) ||
            !color_is_proc(e[3]))
            sable_error(SABLE_TYPECHECK);
        break;
    // An unknown name arrives here as kFamilyCount, so the row lookup below is reached only with a
    // valid family.
    default:
        sable_error(SABLE_TYPECHECK);
    }
    return kFamilies[family].id;
}

// Index 0 is the top of the stack. Integers and reals are both accepted, and the operand is not
// popped.
double color_number_at(int i)
{
    const SableObject& o = sable_operand(i);
    if (!sable_is_number(o))
        sable_error(SABLE_TYPECHECK);
    return sable_real_value(o);
}

// Tests the flag that setcachedevice sets. Without a graphics state there is nothing to refuse.
void color_refuse_in_glyph()
{
    if (sable_gstate && (sable_gstate->flags & SABLE_GS_CACHEDEVICE))
        sable_error(SABLE_UNDEFINED);
}

void color_call(const SableObject& proc, const double* args, int nargs, double* results,
                int nresults)
{
    // Back at the entry depth however the call ends.
    struct DepthRestore {
        // With five operands on the stack, one argument and a procedure that leaves three numbers,
        // the depth is 8 when the results are read and 5 again on return. The destructor runs
        // after the results are copied out, so they are not lost.
        int depth;
        ~DepthRestore() { sable_ostack.count = depth; }
    } restore{sable_ostack.count};
    for (int i = 0; i < nargs; i++)
        sable_push_real(args[i]);
    SableObject run = proc;  // the procedure may replace the record it came from
    if (sable_execute(&run) != 0)
        sable_error(SABLE_INVALIDEXIT);
    // Measured from the entry depth, so the caller's own operands are not mistaken for results.
    // Surplus values below the wanted ones are not an error; they are dropped with the rest.
    if (sable_ostack.count - restore.depth < nresults)
        sable_error(SABLE_STACKUNDERFLOW);
    // results[0] is the topmost value, the opposite of the order read_numbers uses: a procedure
    // that leaves 0.1 0.2 0.3 gives {0.3, 0.2, 0.1}. The tint callbacks depend on this.
    for (int i = 0; i < nresults; i++) {
        const SableObject& o = sable_operand(i);
        if (!sable_is_number(o))
            sable_error(SABLE_TYPECHECK);
        results[i] = sable_real_value(o);
    }
}
