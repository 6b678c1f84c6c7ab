// The show operators, the engine's callbacks into PostScript during a show
// and the release procedures of the interpreter's font tables.
#include "graphics_ops/showops.h"

#include <cstring>
#include <vector>

#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/paint.h"
#include "engine/show.h"
#include "graphics_ops/engine_errors.h"
#include "graphics_ops/matrixops.h"
#include "graphics_ops/psfont.h"
#include "graphics_ops/psgstate.h"
#include "interp/control.h"
#include "interp/error.h"
#include "interp/memory.h"
#include "interp/name.h"
#include "interp/typeops.h"
#include "interp/vm.h"

namespace {

// ---------------------------------------------------------------- records

SableObject kshow_slot;
// A procedure leaves the operand stack when its operator starts, so from then until the engine
// calls back, the slot is what holds it. Both slots are registered as collector roots in
// showops_reset for that reason.
SableObject cshow_slot;

// pop pop pop pop 0.0 exch -1000.0 exch 2.0 div 1000.0: vertical metrics
// with the advance (0, -1000) and the origin offset (w1x/2, 1000).
constexpr int kCdevprocLength = 11;
// Filled on first use by build_device_cdevproc and only copied from after that; no font receives
// this storage itself.
SableObject device_cdevproc[kCdevprocLength];
bool device_cdevproc_unbuilt = true;

// Set when a procedure run from a callback was stopped: the engine then
// fails the show, and the operator leaves the stop to unwind to its
// stopped instead of reporting an error of its own.
bool callback_stopped = false;

// A CDevProc takes this many numbers with the glyph name on top, eleven operands in all, and must
// leave the same number of numbers.
constexpr int kMetrics = 10;

// ---------------------------------------------------------------- helpers

// The bytes of a string with two zero bytes after them (composite decoding
// may look one code ahead), whole whatever the length.
class ShowBytes {
public:
    // The copy also separates the engine from the interpreter's string: a kshow or BuildChar
    // procedure that writes into the string during the show doesn't change the bytes being shown.
    explicit ShowBytes(const SableObject& s) : length_(s.length)
    {
        unsigned char* out = small_;
        // The two extra bytes count against the buffer: a string of 1022 bytes still fits small_,
        // one of 1023 goes to the vector.
        if (size_t(length_) + 2 > sizeof small_) {
            big_.resize(size_t(length_) + 2);
            out = big_.data();
        }
        if (length_ > 0)
            std::memcpy(out, s.value.s, size_t(length_));
        out[length_] = out[length_ + 1] = 0;
        bytes_ = out;
    }
    const uint8_t* bytes() const { return bytes_; }
    int length() const { return length_; }

private:
    uint8_t small_[1024];
    std::vector<uint8_t> big_;
    // Points into small_ or big_ of this same object, so the object must stay in place and outlive
    // the engine call that reads from it.
    const uint8_t* bytes_;
    int length_;
};

// What one engine show starts from: no stop mark (an enclosing show's is
// kept) and no engine code, which the engine never clears itself, so a
// failure reports its own code or none.
struct ShowScope {
    bool outer = callback_stopped;
    ShowScope()
    {
        callback_stopped = false;
        SPS_errorcode = 0;
    }
    // Runs after the operator has checked the engine's result, so that check sees this show's mark
    // alone; an enclosing show's mark is then put back, and a new one is kept.
    ~ShowScope() { callback_stopped = callback_stopped || outer; }
};

enum EngineRule {
    kAnyFailure,  // nocurrentpoint, deviceerror, else undefinedresult
    kPointOrDevice,  // nocurrentpoint or deviceerror, else nothing
    kIgnored,
};

// Turns a failed engine result into a PostScript error. The rule picks only the fallback for codes
// other than the two in the mask: undefinedresult, or 0 for staying silent.
void check_engine(int rv, EngineRule rule)
{
    if (rv == 0 || rule == kIgnored || callback_stopped)
        return;
    gops_raise_engine_error(SPS_errorcode, gops_code(SPS_ENOCURRENTPOINT) | gops_code(SPS_EDEVICEERROR),
                            rule == kAnyFailure ? SABLE_UNDEFINEDRESULT : 0);
}

void check_readable(const SableObject& o)
{
    if (!sable_readable(o))
        sable_error(SABLE_INVALIDACCESS);
}

SableObject pop_string() { return sable_pop_type(SABLE_T_STRING); }

SableObject pop_proc()
{
    SableObject p = sable_pop_type(SABLE_T_ARRAY);
    if (!sable_is_exec(p))
        sable_error(SABLE_TYPECHECK);
    return p;
}

// Under superexec a procedure without access rights is accepted; otherwise it is an invalidaccess
// before the engine starts.
void check_proc(const SableObject& p)
{
    if (!sable_superexec_active && sable_access(p) == SABLE_ACC_NONE)
        sable_error(SABLE_INVALIDACCESS);
}

void need_current_point()
{
    if (SPSispathempty())
        sable_error(SABLE_NOCURRENTPOINT);
}

// The advances of xshow, yshow and xyshow: rangecheck unless there are
// `per_byte` numbers for every byte, typecheck for one that is not a number.
std::vector<double> advances(const SableObject& numbers, int bytes, int per_byte)
{
    // Whole groups are counted. For xyshow (2 per byte) and a string of 2 bytes, 5 numbers pass
    // since 5 / 2 is 2, while 3 numbers give 1 and raise rangecheck.
    if (numbers.length / per_byte < bytes)
        sable_error(SABLE_RANGECHECK);
    std::vector<double> out(numbers.length);
    // Every element is converted, including surplus ones beyond the string, so a non-number at the
    // end of an overlong array is a typecheck too.
    for (int i = 0; i < numbers.length; i++) {
        const SableObject& n = numbers.value.a[i];
        if (!sable_is_number(n))
            sable_error(SABLE_TYPECHECK);
        out[i] = sable_real_value(n);
    }
    return out;
}

using PositionedShow = int (*)(const double*, int, const uint8_t*, int);

// Shared body of xshow, yshow and xyshow, which differ in the engine entry, the numbers needed per
// byte and the failures reported. The array lies on top of the string, so it is popped first.
void positioned_show(PositionedShow entry, int per_byte, EngineRule rule)
{
    sable_need(2);
    SableObject numbers = sable_pop_type(SABLE_T_ARRAY);
    check_readable(numbers);
    SableObject string = pop_string();
    check_readable(string);
    need_current_point();
    std::vector<double> adv = advances(numbers, string.length, per_byte);
    setup_current_font();
    ShowBytes s(string);
    ShowScope scope;
    check_engine(entry(adv.data(), int(adv.size()), s.bytes(), s.length()), rule);
}

// Runs a procedure of a callback; exit in it is invalidexit.
int run_callback(const SableObject& proc)
{
    SableObject p = proc;
    // The flag is 0 for a normal end, positive for an exit and negative for a stop. As exit raises
    // here, the engine gets either 0 to go on or 1 to fail the show after a stop.
    int flag = psfont_execute(&p);
    if (flag > 0)
        sable_error(SABLE_INVALIDEXIT);
    if (flag < 0)
        callback_stopped = true;
    return flag != 0;
}

const SableObject& font_dict(const SPStypeface* t)
{
    const SableObject* d = psfont_typeface_dict(t);
    if (!d)
        sable_error(SABLE_INVALIDFONT);
    return *d;
}

// Takes the operators' values from systemdict instead of storing names, so a program's own
// definition of pop, exch or div in another dictionary has no effect on the procedure.
void build_device_cdevproc()
{
    const char* ops[] = {"pop", "exch", "div"};
    SableObject o[3];
    for (int i = 0; i < 3; i++) {
        const SableObject* v = sable_dict_get_cstr(&sable_systemdict, ops[i]);
        if (!v)
            sable_error(SABLE_UNDEFINED);
        o[i] = *v;
    }
    // Of the eleven operands, the four pops remove the name and the top three numbers, which
    // leaves seven with w1x on top. With w1x = 600 the rest turns it into 0 -1000 300 1000, so ten
    // numbers remain, as font_cdevproc_run demands.
    const SableObject proc[kCdevprocLength] = {
        o[0], o[0], o[0], o[0], sable_real(0.0f), o[1], sable_real(-1000.0f), o[1],
        sable_real(2.0f), o[2], sable_real(1000.0f)};
    std::memcpy(device_cdevproc, proc, sizeof proc);
    device_cdevproc_unbuilt = false;
}

// ---------------------------------------------------------------- operators

void op_show()
{
    SableObject string = pop_string();
    check_readable(string);
    need_current_point();
    setup_current_font();
    ShowBytes s(string);
    // Declared last before the engine call, so the error code is cleared after font setup and
    // whatever is left in it belongs to this show.
    ShowScope scope;
    check_engine(SPS_show(s.bytes(), s.length()), kPointOrDevice);
}

void op_ashow()
{
    sable_need(3);
    SableObject string = pop_string();
    // The y value lies above the x value, so it must be popped first; the declarators run left to
    // right, which fixes that order.
    double ay = sable_pop_real(), ax = sable_pop_real();
    check_readable(string);
    need_current_point();
    setup_current_font();
    ShowBytes s(string);
    ShowScope scope;
    check_engine(SPS_ashow(ax, ay, s.bytes(), s.length()), kAnyFailure);
}

void op_widthshow()
{
    sable_need(4);
    SableObject string = pop_string();
    int ch = sable_pop_type(SABLE_T_INTEGER).value.i;
    double cy = sable_pop_real(), cx = sable_pop_real();
    check_readable(string);
    need_current_point();
    setup_current_font();
    ShowBytes s(string);
    ShowScope scope;
    check_engine(SPS_widthshow(cx, cy, ch, s.bytes(), s.length()), kAnyFailure);
}

void op_awidthshow()
{
    sable_need(6);
    SableObject string = pop_string();
    // Operands come off from the top: string, the ay and ax added to each glyph, the character
    // code, then cy and cx. The engine takes them in the opposite grouping, with cx, cy and the
    // code first.
    double ay = sable_pop_real(), ax = sable_pop_real();
    int ch = sable_pop_type(SABLE_T_INTEGER).value.i;
    double cy = sable_pop_real(), cx = sable_pop_real();
    check_readable(string);
    need_current_point();
    setup_current_font();
    ShowBytes s(string);
    ShowScope scope;
    check_engine(SPS_awidthshow(cx, cy, ch, ax, ay, s.bytes(), s.length()), kAnyFailure);
}

void op_xshow() { positioned_show(SPS_xshow, 1, kPointOrDevice); }
void op_yshow() { positioned_show(SPS_yshow, 1, kPointOrDevice); }
void op_xyshow() { positioned_show(SPS_xyshow_op, 2, kAnyFailure); }

// kshow and cshow: the procedure goes to its slot, the engine's result is
// not looked at.
template <int (*Entry)(const uint8_t*, int, SableObject*)>
void procedure_show(SableObject* slot)
{
    sable_need(2);
    SableObject string = pop_string();
    *slot = pop_proc();
    // The access checks follow both pops, so an operand of the wrong type is reported before an
    // unreadable one.
    check_readable(string);
    check_proc(*slot);
    need_current_point();
    setup_current_font();
    ShowBytes s(string);
    ShowScope scope;
    Entry(s.bytes(), s.length(), slot);
}

// Fits the engine call to the template's signature. The slot argument goes unused because
// kshow_proc_cb reads kshow_slot directly.
int kshow_entry(const uint8_t* bytes, int length, SableObject*)
{
    return SPS_kshow(bytes, length, kshow_proc_cb);
}

int cshow_entry(const uint8_t* bytes, int length, SableObject*)
{
    return SPS_cshow(bytes, length, cshow_proc_cb);
}

void op_kshow() { procedure_show<kshow_entry>(&kshow_slot); }
void op_cshow() { procedure_show<cshow_entry>(&cshow_slot); }

// Needs no current point, unlike the show operators, because it only measures.
void op_stringwidth()
{
    SableObject string = pop_string();
    check_readable(string);
    setup_current_font();
    ShowBytes s(string);
    double wx = 0.0, wy = 0.0;
    {
        ShowScope scope;
        SPS_stringwidth(s.bytes(), s.length(), &wx, &wy);
        // Tested inside the scope: once the destructor has run, the mark may be an enclosing
        // show's. After a stop no widths are pushed, and the stop unwinds with the stack as the
        // procedure left it.
        if (callback_stopped)
            return;
    }
    sable_push_real(wx);
    sable_push_real(wy);
}

void op_charpath()
{
    sable_need(2);
    bool stroke = sable_pop_type(SABLE_T_BOOLEAN).value.i != 0;
    SableObject string = pop_string();
    check_readable(string);
    need_current_point();
    setup_current_font();
    ShowBytes s(string);
    ShowScope scope;
    check_engine(SPS_charpath(s.bytes(), s.length()), kAnyFailure);
    (void)stroke;
}

}  // namespace

// ---------------------------------------------------------------- entry points

const SableOperator showop_show = {.handler = op_show, .unwind = nullptr, .name = "show"};
const SableOperator showop_ashow = {.handler = op_ashow, .unwind = nullptr, .name = "ashow"};
const SableOperator showop_widthshow = {.handler = op_widthshow, .unwind = nullptr, .name = "widthshow"};
const SableOperator showop_awidthshow = {.handler = op_awidthshow, .unwind = nullptr, .name = "awidthshow"};
const SableOperator showop_kshow = {.handler = op_kshow, .unwind = nullptr, .name = "kshow"};
const SableOperator showop_stringwidth = {.handler = op_stringwidth, .unwind = nullptr, .name = "stringwidth"};
const SableOperator showop_charpath = {.handler = op_charpath, .unwind = nullptr, .name = "charpath"};
const SableOperator showop_cshow = {.handler = op_cshow, .unwind = nullptr, .name = "cshow"};
const SableOperator showop_xyshow = {.handler = op_xyshow, .unwind = nullptr, .name = "xyshow"};
const SableOperator showop_xshow = {.handler = op_xshow, .unwind = nullptr, .name = "xshow"};
const SableOperator showop_yshow = {.handler = op_yshow, .unwind = nullptr, .name = "yshow"};

void showops_reset(bool level2)
{
    // Nulled before it is registered, so the collector can't follow a procedure left from an
    // earlier job.
    kshow_slot = sable_null();
    sable_add_gc_root(&kshow_slot);
    if (level2) {
        cshow_slot = sable_null();
        sable_add_gc_root(&cshow_slot);
    }
    for (SableObject& o : device_cdevproc)
        o = sable_null();
    // Makes the next showops_device_cdevproc look the operators up again in the current
    // systemdict.
    device_cdevproc_unbuilt = true;
    callback_stopped = false;
}

// Leaves the two codes for the procedure with the next one on top. Nothing is popped afterwards:
// whatever the procedure leaves stays on the operand stack.
int kshow_proc_cb(int previous, int next)
{
    sable_opush(sable_int(previous));
    sable_opush(sable_int(next));
    return run_callback(kshow_slot);
}

int cshow_proc_cb(int code, double wx, double wy)
{
    sable_opush(sable_int(code));
    sable_push_real(wx);
    sable_push_real(wy);
    return run_callback(cshow_slot);
}

// Runs the font's BuildChar with the font dictionary and the code as operands. Unlike run_callback
// it raises nothing for an exit, but hands the flag back to the engine unchanged.
int font_buildchar_cb(SPStypeface* typeface, int code)
{
    const SableObject& font = font_dict(typeface);
    const SableObject* build = sable_dict_get_cstr(&font, "BuildChar");
    if (!build)
        sable_error(SABLE_UNDEFINED);
    SableObject proc = *build;
    sable_opush(font);
    sable_opush(sable_int(code));
    int flag = psfont_execute(&proc);
    if (flag < 0)
        callback_stopped = true;
    return flag;
}

int font_cdevproc_run(SPStypeface* typeface, double* metrics, const char* glyphname)
{
    const SableObject* proc = sable_dict_get_cstr(&font_dict(typeface), "CDevProc");
    if (!proc)
        sable_error(SABLE_UNDEFINED);
    SableObject p = *proc;
    // Taken before the metrics are pushed, so the later count measures only what lies above the
    // caller's operands. With 3 operands below, the procedure must leave the stack at 13 or more.
    int base = sable_ostack.count;
    for (int i = 0; i < kMetrics; i++)
        sable_push_real(metrics[i]);
    sable_opush(sable_name_cstr(glyphname));
    int flag = psfont_execute(&p);
    // An exit fails the call without setting the mark, so the operator may still report an error;
    // only a stop silences it.
    if (flag != 0) {
        callback_stopped = callback_stopped || flag < 0;
        return -1;
    }
    // The results must be the procedure's own, not what lay below.
    if (sable_ostack.count - base < kMetrics)
        sable_error(SABLE_STACKUNDERFLOW);
    // The last metric is on top, so metrics[9] is operand 0 and metrics[0] is operand 9. All are
    // checked before the first pop, so a typecheck leaves both the stack and the metrics array
    // untouched.
    for (int i = kMetrics - 1; i >= 0; i--) {
        const SableObject& r = sable_operand(kMetrics - 1 - i);
        if (!sable_is_number(r))
            sable_error(SABLE_TYPECHECK);
    }
    for (int i = kMetrics - 1; i >= 0; i--)
        metrics[i] = sable_real_value(sable_pop());
    return 0;
}

int font_cdevproc_cb(double* metrics)
{
    return font_cdevproc_run(SPS_gstate.font, metrics, ".notdef");
}

int type3_free_font(SPStypeface* typeface)
{
    sable_free(typeface->interpprivate);
    typeface->interpprivate = nullptr;
    return 0;
}

// Releases the tables hung on the typeface, not the typeface itself or the fonts its descendants
// table refers to. The pointers are cleared so that none is left dangling.
int composite_font_free(SPStypeface* typeface)
{
    sable_free(typeface->descendants);
    sable_free(const_cast<int16_t*>(typeface->codemap));
    sable_free(typeface->interpprivate);
    if (typeface->subsvector)
        sable_free(const_cast<int32_t*>(typeface->subsvector));
    typeface->descendants = nullptr;
    typeface->codemap = nullptr;
    typeface->interpprivate = nullptr;
    typeface->subsvector = nullptr;
    return 0;
}

void font_device_selected_hook(SPStypeface* typeface, const SPSmatrix* matrix)
{
    SableObject font;
    // The extra entry leaves room for FontMatrix when the font's dictionary is full and has none
    // yet.
    if (const SableObject* own = psfont_typeface_dict(typeface)) {
        // A font with its own dictionary answers a copy of it at this
        // matrix; its FontDirectory entry stays the program's.
        if (!sable_new_dict(&font, sable_dict_maxlength(*own) + 1))
            sable_error(SABLE_VMERROR);
        sable_copy_dictionary(own, &font);
        SableObject fm = sable_new_matrix_array(matrix);
        if (sable_dict_put_cstr(&font, "FontMatrix", &fm) < 0)
            sable_error(SABLE_DICTFULL);
    } else {
        SableObject key = sable_name_cstr(typeface->fontname ? typeface->fontname : "");
        device_font_to_dict(&key, typeface, matrix, &font);
    }
    sable_gstate->current_font = font;
}

// Undoes the assignment made by font_device_selected_hook: the graphics state's current font is
// its root font again.
void font_restore_root_hook() { sable_gstate->current_font = sable_gstate->root_font; }

SableObject showops_device_cdevproc()
{
    if (device_cdevproc_unbuilt)
        build_device_cdevproc();
    SableObject a;
    if (!sable_new_array(&a, kCdevprocLength))
        sable_error(SABLE_VMERROR);
    // Each caller gets an array of its own, so a program that alters one font's CDevProc changes
    // neither the template nor another font's procedure.
    std::memcpy(a.value.a, device_cdevproc, sizeof device_cdevproc);
    sable_set_exec(a, true);
    return a;
}
