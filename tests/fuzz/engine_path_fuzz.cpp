// Fuzz target over the engine's path, matrix and graphics-state entry
// points: every operand comes from the input, infinities and NaN included.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/bezier.h"
#include "engine/frame.h"
#include "engine_fuzz_input.h"
#include "engine/gstate.h"
#include "engine/matrix.h"
#include "engine/path.h"

namespace {

// The braces in matrix() make the six numbers come from the input strictly left to right, so a
// saved input rebuilds the same matrix. One number takes from one to nine bytes.
struct Input : FuzzInput {
    SPSmatrix matrix() { return {num(), num(), num(), num(), num(), num()}; }
};

// Keeps one input's work bounded: flattening at flatness 0 makes 131072
// lines per curve by design.
constexpr uint32_t kMaxSegments = 20000;

// Runs one operation: a byte modulo 24 picks the case, and its operands come from the same reader.
// When the input ends inside a step, byte() yields 0 and num() turns that into NaN, so the last
// step simply finishes with NaN operands.
void step(Input& in)
{
    SPSgstate* gs = &SPS_gstate;
    // Fetched anew for each step, because cases 10 and 11 free gs->path and install another; a
    // pointer kept from an earlier step could dangle.
    SPSpath* path = SPS_gstate_writable_path();
    if (!path)
        return;
    // Points at the live matrix, so whatever cases 15 to 17 set applies to the points of later
    // steps.
    const SPSmatrix* m = &gs->ctm;
    double a, b, c, d;
    switch (in.byte() % 24) {
    case 0: SPS_moveto(path, m, in.num(), in.num()); break;
    case 1: SPS_lineto(path, m, in.num(), in.num()); break;
    case 2: SPS_rmoveto(path, m, in.num(), in.num()); break;
    case 3: SPS_rlineto(path, m, in.num(), in.num()); break;
    case 4: SPS_curveto(path, m, in.num(), in.num(), in.num(), in.num(), in.num(), in.num()); break;
    case 5: SPS_rcurveto(path, m, in.num(), in.num(), in.num(), in.num(), in.num(), in.num()); break;
    case 6: SPS_closepath(path); break;
    case 7: SPS_arc(path, m, in.num(), in.num(), in.num(), in.num(), in.num()); break;
    case 8: SPS_arcn(path, m, in.num(), in.num(), in.num(), in.num(), in.num()); break;
    case 9: SPS_arct(path, m, in.num(), in.num(), in.num(), in.num(), in.num(), &a, &b, &c, &d); break;
    case 10:
        // Two limits work together: a path of 64 or more elements is not flattened at all, and a
        // result of 20000 or more is freed instead of becoming the current path that later steps
        // copy and reverse.
        if (path->count < 64) {
            SPSpath* f = SPS_flattenpath(path, in.num());
            if (f && f->count < kMaxSegments) {
                SPS_kill_path(gs->path);
                gs->path = f;
            } else {
                SPS_kill_path(f);
            }
        }
        break;
    case 11: {
        SPSpath* r = SPS_reversepath(path);
        if (r) {
            SPS_kill_path(gs->path);
            gs->path = r;
        }
        break;
    }
    case 12:
        // Appending a copy doubles the path, so the limit is half: 9999 elements grow to 19998,
        // still under kMaxSegments.
        if (path->count < kMaxSegments / 2) {
            SPSpath* copy = SPS_copypath(path);
            if (copy) {
                SPS_appendpath(path, copy);
                SPS_kill_path(copy);
            }
        }
        break;
    case 13: SPS_pathbbox(path, &a, &b, &c, &d); SPS_currentpoint(path, &a, &b); break;
    case 14: {
        SPSpathforallrecord rec{};
        // The record is walked and released only after a successful init; the walk ends at the
        // first nonzero return.
        if (SPS_pathforall_init(&rec, path, m) == 0) {
            while (SPS_pathforall_next(&rec) == 0) {
            }
            SPS_pathforall_done(&rec);
        }
        break;
    }
    case 15: { SPSmatrix x = in.matrix(); SPSsetmatrix(&x); break; }
    case 16: { SPSmatrix x = in.matrix(); SPSconcat(&x); break; }
    case 17: SPSrotate(in.num()); SPSscale(in.num(), in.num()); SPStranslate(in.num(), in.num()); break;
    case 18: {
        SPSmatrix x = in.matrix(), y;
        SPSinvertmatrix(&x, &y);
        // x is both operands and the destination, so the multiplication must cope with aliased
        // arguments.
        SPS_matrix_multiply(&x, &x, &x);
        a = in.num(), b = in.num();
        SPSitransform(&a, &b);
        SPSidtransform(&a, &b);
        SPSmatrixrotate(&y, in.num());
        break;
    }
    case 19: SPS_gsave(); break;
    case 20: SPS_grestore(); break;
    case 21: SPS_setflat(in.num()); SPS_setlinewidth(in.num()); SPS_setmiterlimit(in.num()); break;
    case 22: SPS_clippath(); break;
    case 23: {
        double bx[4] = {in.num(), in.num(), in.num(), in.num()};
        double by[4] = {in.num(), in.num(), in.num(), in.num()};
        double lx[4], ly[4], rx[4], ry[4];
        SPSbeziersubdivide(bx, by, lx, ly, rx, ry, in.num(), in.num());
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (SPSstartup() != 0) {
        SPSshutdown();
        return 0;
    }
    Input in{{data, size}};
    // The count is needed besides the input test: step() returns before reading a byte when it
    // gets no writable path, and then the input would never run out.
    for (int i = 0; i < 256 && !in.empty(); i++)
        step(in);
    SPSshutdown();
    return 0;
}
