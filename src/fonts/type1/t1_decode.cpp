// The charstring interpreter: deciphers a glyph's charstring on the fly,
// runs its commands on an integer operand stack, hands stems and flex to
// the hinting and points to the glyph path store, and emits the glyph at
// endchar.
#include <algorithm>
#include <cstring>

#include "fonts/type1/t1_cipher.h"
#include "fonts/type1/t1_impl.h"

namespace {

// ---------------------------------------------------------------- records

constexpr int kStackSize = 50;
constexpr int kReturnLevels = 11;
// Bytes one glyph may run in all, Subrs included: bounds what nested
// callsubr chains of a hostile font can cost.
constexpr int64_t kStepBudget = 1 << 20;

// Where reading goes on after a return.
struct Frame {
    const unsigned char* pos;
    const unsigned char* end;
    uint16_t key;
};

int32_t stack[kStackSize];
int sp;
Frame returns[kReturnLevels];
int rp;
Frame cur;
int32_t glyph_box[4];

// One glyph's variables.
struct Glyph {
    int32_t x, y;
    int32_t hx, hy;
    int32_t sbx;
    int32_t wx;
    bool flex;
    int32_t flex_x, flex_y;
    bool seac;
    int32_t adx, ady;
    int achar;
    bool accent_started;
    int32_t box[4];
    int64_t budget;
};

// ---------------------------------------------------------------- helpers

int32_t add(int32_t a, int32_t b)
{
    return platform_clamp_i32(static_cast<int64_t>(a) + b);
}

void extend_box(Glyph& g, int32_t x, int32_t y)
{
    g.box[0] = std::min(g.box[0], x);
    g.box[1] = std::min(g.box[1], y);
    g.box[2] = std::max(g.box[2], x);
    g.box[3] = std::max(g.box[3], y);
}

// Starts a charstring afresh: its own key, the lenIV leading bytes dropped.
void start(const unsigned char* data, int32_t length)
{
    cur.pos = data;
    cur.end = data ? data + (length > 0 ? length : 0) : nullptr;
    cur.key = t1_charstring_key;
    for (int32_t i = 0; i < t1_font.program.lenIV && cur.pos < cur.end; i++)
        t1_decipher(cur.key, *cur.pos++);
}

// The next plain byte, or -1 at the end of the charstring.
int next_byte()
{
    if (cur.pos >= cur.end)
        return -1;
    return t1_decipher(cur.key, *cur.pos++);
}

void push(int32_t v)
{
    if (sp >= kStackSize) {
        type1_error(14);
        return;
    }
    stack[sp++] = v;
}

// True when the stack holds n operands; otherwise the command is dropped.
bool need(int n)
{
    if (sp >= n)
        return true;
    type1_error(14);
    return false;
}

// The i-th of the top n operands, bottom first.
int32_t arg(int n, int i)
{
    return stack[sp - n + i];
}

void moveto(Glyph& g)
{
    if (g.flex)
        return;
    extend_box(g, g.x, g.y);
    t1_path_moveto(g.x, g.y);
}

void lineto(Glyph& g)
{
    extend_box(g, g.x, g.y);
    t1_path_lineto(g.x, g.y);
}

void curveto(Glyph& g, const int32_t p[6])
{
    for (int i = 0; i < 6; i += 2)
        extend_box(g, p[i], p[i + 1]);
    t1_path_curveto(p[0], p[1], p[2], p[3], p[4], p[5]);
    g.x = p[4];
    g.y = p[5];
}

void relative_curve(Glyph& g, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t dx3, int32_t dy3)
{
    int32_t p[6];
    p[0] = add(g.x, dx1);
    p[1] = add(g.y, dy1);
    p[2] = add(p[0], dx2);
    p[3] = add(p[1], dy2);
    p[4] = add(p[2], dx3);
    p[5] = add(p[3], dy3);
    curveto(g, p);
}

void call_subr()
{
    if (!need(1))
        return;
    int32_t n = stack[--sp];
    const PipeSubr* subr = t1_subr(n);
    if (!subr) {
        type1_error(14);
        return;
    }
    if (!subr->data || rp >= kReturnLevels) {
        type1_error(14);
        return;
    }
    returns[rp++] = cur;
    start(subr->data, subr->length);
}

void do_return()
{
    if (rp == 0) {
        type1_error(14);
        return;
    }
    cur = returns[--rp];
}

void flex_end(Glyph& g)
{
    g.flex = false;
    if (sp < 17) {
        type1_error(14);
        return;
    }
    const int32_t* v = stack + sp - 17;
    // v[0..1] the reference point, v[2..13] the six points, v[14] fd.
    sp -= 17;
    g.x = v[15];
    g.y = v[16];
    t1_flex(g.flex_x, g.flex_y, v + 2, v + 8, v[14]);
}

void call_othersubr(Glyph& g)
{
    if (!need(2))
        return;
    int32_t number = stack[--sp];
    int32_t n = stack[--sp];
    if (n < 0 || n > sp) {
        type1_error(14);
        n = n < 0 ? 0 : sp;
    }
    switch (number) {
    case 0:
        flex_end(g);
        break;
    case 1:
        g.flex = true;
        g.flex_x = g.x;
        g.flex_y = g.y;
        break;
    case 2:
        push(g.x);
        push(g.y);
        break;
    case 3:
        // The Subr number stays for the callsubr that follows.
        sp -= n > 0 ? n - 1 : 0;
        break;
    default:
        sp -= n;
        break;
    }
}

void hstem3_or_vstem3(Glyph& g, bool vertical)
{
    if (!need(6))
        return;
    int32_t e[6];
    int32_t off = vertical ? g.hx : g.hy;
    for (int i = 0; i < 6; i += 2) {
        e[i] = add(arg(6, i), off);
        e[i + 1] = add(e[i], arg(6, i + 1));
    }
    sp -= 6;
    if (vertical)
        t1_vstem3(e, t1_std_vw());
    else
        t1_hstem3(e, t1_std_hw());
}

// Continues with a seac component; a missing one has no bytes to run.
void start_component(int code)
{
    const PipeCharString* c = t1_seac_charstring(code);
    rp = 0;
    start(c ? c->data : nullptr, c ? c->length : 0);
}

void seac(Glyph& g)
{
    if (!need(5))
        return;
    if (g.seac) {
        // A component that is itself accented would recurse.
        type1_error(14);
        sp -= 5;
        return;
    }
    g.adx = arg(5, 1);
    g.ady = arg(5, 2);
    int bchar = arg(5, 3);
    g.achar = arg(5, 4);
    sp -= 5;
    g.seac = true;
    g.hx = g.sbx;
    g.hy = 0;
    g.x = g.sbx;
    g.y = 0;
    extend_box(g, g.x, g.y);
    t1_path_moveto(g.x, g.y);
    start_component(bchar);
}

void escape(Glyph& g, int op)
{
    switch (op) {
    case 1:
        hstem3_or_vstem3(g, true);
        break;
    case 2:
        hstem3_or_vstem3(g, false);
        break;
    case 6:
        seac(g);
        break;
    case 12: {
        if (!need(2))
            break;
        int64_t a = arg(2, 0), b = arg(2, 1);
        sp -= 2;
        push(b == 0 ? 0 : platform_clamp_i32(((a * 16) / b + 8) >> 4));
        break;
    }
    case 16:
        call_othersubr(g);
        break;
    default:
        // dotsection, pop, setcurrentpoint, sbw and the rest: ignored,
        // operands stay.
        break;
    }
}

// Returns true when the glyph is finished (or an accent was started).
bool endchar(Glyph& g, bool* accent)
{
    *accent = false;
    if (g.seac && !g.accent_started) {
        g.accent_started = true;
        g.hx = add(g.sbx, g.adx);
        g.hy = g.ady;
        g.x = g.hx;
        g.y = g.hy;
        extend_box(g, g.x, g.y);
        t1_path_moveto(g.x, g.y);
        start_component(g.achar);
        *accent = true;
    }
    return true;
}

// Runs commands to the glyph's end; false when it never began a path.
void run(Glyph& g)
{
    for (;;) {
        if (--g.budget < 0)
            return;
        int v = next_byte();
        if (v < 0) {
            // A charstring that runs out returns from its Subr, or ends
            // the glyph as endchar would.
            if (rp > 0) {
                do_return();
                continue;
            }
            bool accent;
            endchar(g, &accent);
            if (accent)
                continue;
            return;
        }
        if (v >= 32) {
            int32_t n;
            if (v <= 246) {
                n = v - 139;
            } else if (v <= 250) {
                n = (v - 247) * 256 + next_byte() + 108;
            } else if (v <= 254) {
                n = -(v - 251) * 256 - next_byte() - 108;
            } else {
                uint32_t u = 0;
                for (int i = 0; i < 4; i++)
                    u = u << 8 | static_cast<uint32_t>(next_byte() & 255);
                n = static_cast<int32_t>(u);
            }
            push(n);
            continue;
        }
        switch (v) {
        case 1:  // hstem
        case 3:  // vstem
            if (need(2)) {
                int32_t off = v == 1 ? g.hy : g.hx;
                int32_t e0 = add(arg(2, 0), off);
                int32_t e1 = add(e0, arg(2, 1));
                sp -= 2;
                if (v == 1)
                    t1_hstem(e0, e1, t1_std_hw());
                else
                    t1_vstem(e0, e1, t1_std_vw());
            }
            break;
        case 4:  // vmoveto
            if (need(1)) {
                g.y = add(g.y, stack[--sp]);
                moveto(g);
            }
            break;
        case 5:  // rlineto
            if (need(2)) {
                g.x = add(g.x, arg(2, 0));
                g.y = add(g.y, arg(2, 1));
                sp -= 2;
                lineto(g);
            }
            break;
        case 6:  // hlineto
            if (need(1)) {
                g.x = add(g.x, stack[--sp]);
                lineto(g);
            }
            break;
        case 7:  // vlineto
            if (need(1)) {
                g.y = add(g.y, stack[--sp]);
                lineto(g);
            }
            break;
        case 8:  // rrcurveto
            if (need(6)) {
                relative_curve(g, arg(6, 0), arg(6, 1), arg(6, 2), arg(6, 3), arg(6, 4), arg(6, 5));
                sp -= 6;
            }
            break;
        case 9:  // closepath
            t1_path_close();
            t1_path_moveto(g.x, g.y);
            break;
        case 10:
            call_subr();
            break;
        case 11:
            do_return();
            break;
        case 12: {
            int op = next_byte();
            if (op >= 0)
                escape(g, op);
            break;
        }
        case 13:  // hsbw
            if (need(2)) {
                int32_t sbx = arg(2, 0), wx = arg(2, 1);
                sp -= 2;
                if (g.seac)
                    break;
                g.wx = wx;
                g.sbx = sbx;
                g.hx = sbx;
                g.hy = 0;
                g.x = sbx;
                g.y = 0;
                t1_path_begin();
                extend_box(g, g.x, g.y);
                t1_path_moveto(g.x, g.y);
            }
            break;
        case 14: {  // endchar
            bool accent;
            endchar(g, &accent);
            if (accent)
                break;
            return;
        }
        case 15:  // moveto
        case 16:  // lineto
            if (need(2)) {
                g.x = arg(2, 0);
                g.y = arg(2, 1);
                sp -= 2;
                if (v == 15)
                    moveto(g);
                else
                    lineto(g);
            }
            break;
        case 17:  // curveto
            if (need(6)) {
                int32_t p[6];
                for (int i = 0; i < 6; i++)
                    p[i] = arg(6, i);
                sp -= 6;
                curveto(g, p);
            }
            break;
        case 21:  // rmoveto
            if (need(2)) {
                g.x = add(g.x, arg(2, 0));
                g.y = add(g.y, arg(2, 1));
                sp -= 2;
                moveto(g);
            }
            break;
        case 22:  // hmoveto
            if (need(1)) {
                g.x = add(g.x, stack[--sp]);
                moveto(g);
            }
            break;
        case 30:  // vhcurveto
            if (need(4)) {
                relative_curve(g, 0, arg(4, 0), arg(4, 1), arg(4, 2), arg(4, 3), 0);
                sp -= 4;
            }
            break;
        case 31:  // hvcurveto
            if (need(4)) {
                relative_curve(g, arg(4, 0), 0, arg(4, 1), arg(4, 2), 0, arg(4, 3));
                sp -= 4;
            }
            break;
        default:
            // 0, 2, 18-20 and 23-29 are not commands.
            type1_error(14);
            break;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- entry points

int pipe_type1_char(const PipeCharString* charstring, int want_bitmap, PipeGlyphMetrics* metrics)
{
    Glyph g{};
    g.budget = kStepBudget;
    rp = 0;
    sp = 0;
    // A charstring without hsbw still gets an empty, well-formed path.
    t1_path_begin();
    start(charstring->data, charstring->length);
    run(g);
    std::memcpy(glyph_box, g.box, sizeof glyph_box);
    metrics->llx = g.box[0];
    metrics->lly = g.box[1];
    metrics->urx = g.box[2];
    metrics->ury = g.box[3];
    metrics->wx = g.wx;
    metrics->wy = 0;
    t1_set_glyph_box(g.box);
    return t1_path_emit(want_bitmap);
}

const PipeSubr* t1_subr(int index)
{
    const PipeFontProgram& p = t1_font.program;
    if (!p.pipe_subrs || index < 0 || index >= p.pipe_nsubs)
        return nullptr;
    return &p.pipe_subrs[index];
}

const PipeCharString* t1_seac_charstring(int code)
{
    if (code < 0 || code >= 256) {
        t1_assert_failed("cc >= 0 && cc < 256");
        return nullptr;
    }
    const char* name = t1_standard_encoding[code];
    const PipeFontProgram& p = t1_font.program;
    for (int i = 0; p.pipe_charstrings && i < p.charstring_count; i++) {
        const char* n = p.pipe_charstrings[i].name;
        if (n && std::strcmp(n, name) == 0)
            return &p.pipe_charstrings[i];
    }
    t1_assert_failed("cptr != cend");
    return nullptr;
}

void t1_decode_reset()
{
    std::memset(glyph_box, 0, sizeof glyph_box);
    sp = 0;
    rp = 0;
    cur = Frame{};
    t1_hints_clear_widths();
}
