// The outline stroker: pieces per segment in user space, their joins, the
// caps, and the outline traced forward along the right side and back along
// the left.
#include "engine/strokeoutline.h"

#include <cmath>

#include "engine/frame.h"
#include "engine/gstate.h"
#include "engine/path.h"
#include "engine/strokepath.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegrees = 57.29577951308232;  // per radian
constexpr double kTiny = 1e-8;
// A join point farther out than this (a turn close to 180 degrees) is no
// use as an arc's corner: the round join is drawn as a whole circle.
constexpr double kFarJoin = 1e10;
constexpr size_t kNone = static_cast<size_t>(-1);

// ------------------------------------------------------------------ records

struct Pt {
    double x, y;
};

enum : int { kFirst = 1, kLast = 2, kClosed = 4 };

// One segment of non-zero length; points in user space. Left is the side at
// +0.5 along the second axis of the piece's frame, right the one at -0.5.
struct Piece {
    int flags;
    Pt er, el, sl, sr, sc, ec;  // end right, end left, start left, start right, centres
    Pt rj;                      // right join point
    int rover;                  // its overshoot flag
    Pt lj;
    int lover;
    int bevel;  // 0 none, 1 bevel (side 0), 2 bevel (side 1)
    int side;   // 1: the left side is outside the turn at the piece's end
    SPSmatrix startframe;  // of a first piece, for its start cap
    SPSmatrix endframe;    // of a last piece, for its end cap
};

// Valid during one call; the engine runs on one thread.
struct OutlineState {
    Piece* pieces;
    size_t count, capacity;
    size_t sub;    // the current subpath's first piece (count when it has none)
    bool pending;  // the next piece starts a subpath
    int linecap, linejoin;
    double h;      // half the line width, user units
    double limit;  // largest mitered turn, degrees
    SPSmatrix ctm, inverse;
    SPSpath* out;
};
OutlineState os;

// ----------------------------------------------------------------- helpers

double dist(const Pt& a, const Pt& b) noexcept { return std::hypot(a.x - b.x, a.y - b.y); }

// A point of the running frame in user space.
Pt user_point(const SPSmatrix& m, double p, double q) noexcept
{
    double dx, dy;
    Pt u;
    SPS_matrix_transform(&m, p, q, &dx, &dy);
    SPS_matrix_transform(&os.inverse, dx, dy, &u.x, &u.y);
    return u;
}

int move_to(const Pt& p) noexcept { return SPS_moveto(os.out, &os.ctm, p.x, p.y); }
int line_to(const Pt& p) noexcept { return SPS_lineto(os.out, &os.ctm, p.x, p.y); }

int circle(const SPSmatrix* m, double cx, double cy, double r) noexcept
{
    return SPS_arc(os.out, m, cx, cy, r, 0.0, kTwoPi);
}

bool grow() noexcept
{
    if (os.count < os.capacity)
        return true;
    size_t n = os.capacity ? 2 * os.capacity : 64;
    auto* p = static_cast<Piece*>(SPS_REALLOC(os.pieces, n * sizeof(Piece)));
    if (!p)
        return false;
    os.pieces = p;
    os.capacity = n;
    return true;
}

// -------------------------------------------------------------------- caps

// The start and end caps of an open subpath, each a closed figure.
int draw_caps(const Piece& a, const Piece& z) noexcept
{
    const SPSmatrix* s = &a.startframe;
    const SPSmatrix* e = &z.endframe;
    int rv = move_to(a.sl);
    switch (os.linecap) {
    case 1:
        rv = rv < 0 ? rv : SPS_arc(os.out, s, 0.0, 0.0, 0.5, kPi / 2.0, 3.0 * kPi / 2.0);
        break;
    case 2:
        rv = rv < 0 ? rv : SPS_lineto(os.out, s, -0.5, 0.5);
        rv = rv < 0 ? rv : SPS_lineto(os.out, s, -0.5, -0.5);
        break;
    default: break;
    }
    if (rv < 0 || line_to(a.sr) < 0 || SPS_closepath(os.out) < 0 || move_to(z.er) < 0)
        return -1;
    switch (os.linecap) {
    case 1:
        rv = SPS_arc(os.out, e, 0.0, 0.0, 0.5, 3.0 * kPi / 2.0, kPi / 2.0);
        break;
    case 2:
        rv = SPS_lineto(os.out, e, 0.5, -0.5);
        rv = rv < 0 ? rv : SPS_lineto(os.out, e, 0.5, 0.5);
        break;
    default: break;
    }
    if (rv < 0 || line_to(z.el) < 0)
        return -1;
    return SPS_closepath(os.out);
}

// A subpath that never made a piece stands at one point: round caps give a
// dot there; square caps (open subpaths only) a square along the frame.
int draw_dot(const SPSmatrix* m, bool square) noexcept
{
    int rv = 0;
    if (os.linecap == 1) {
        // Its own subpath: a line joining it to the current point would be
        // painted.
        rv = SPS_moveto(os.out, m, 0.5, 0.0);
        rv = rv < 0 ? rv : circle(m, 0.0, 0.0, 0.5);
    } else if (os.linecap == 2 && square) {
        rv = SPS_moveto(os.out, m, -0.5, -0.5);
        rv = rv < 0 ? rv : SPS_lineto(os.out, m, 0.5, -0.5);
        rv = rv < 0 ? rv : SPS_lineto(os.out, m, 0.5, 0.5);
        rv = rv < 0 ? rv : SPS_lineto(os.out, m, -0.5, 0.5);
    } else {
        return 0;
    }
    return rv < 0 ? rv : SPS_closepath(os.out);
}

// --------------------------------------------------------------- the walk

// A piece for the end point (x, y) given in the running frame m, which then
// turns along the segment and moves to its end.
void add_piece(SPSmatrix* m, double x, double y) noexcept
{
    if (std::fabs(x) <= kTiny && std::fabs(y) <= kTiny)
        return;
    double a = SPS_frame_turn(m, x, y);
    double ex = x * std::cos(a) + y * std::sin(a), ey = y * std::cos(a) - x * std::sin(a);
    if (!grow()) {
        SPS_seterror(SPS_EVMERROR);  // the segment is left out; the frame still moves
    } else {
        Piece& p = os.pieces[os.count++];
        p = Piece{};
        p.ec = user_point(*m, ex, ey);
        p.el = user_point(*m, ex, ey + 0.5);
        p.er = user_point(*m, ex, ey - 0.5);
        p.sc = user_point(*m, 0.0, 0.0);
        p.sr = user_point(*m, 0.0, -0.5);
        p.sl = user_point(*m, 0.0, 0.5);
        p.endframe = SPS_identity_matrix;
        if (os.pending) {
            p.flags = kFirst;
            p.startframe = *m;
            os.pending = false;
        }
    }
    SPS_matrix_translate(m, ex, ey);
}

bool subpath_has_piece() noexcept { return os.count > os.sub; }

// Ends an open subpath: its last piece keeps the frame for the end cap.
int finish_subpath(const SPSmatrix* m) noexcept
{
    if (!subpath_has_piece())
        return draw_dot(m, true);
    Piece& z = os.pieces[os.count - 1];
    z.flags |= kLast;
    z.endframe = *m;
    return draw_caps(os.pieces[os.sub], z);
}

int outline_walk(const SPSpath* path, SPSmatrix* m) noexcept
{
    bool open = false;
    for (const SPSsegment* s = path->first; s; s = s->next) {
        if (SPS_cancel_requested())
            return SPS_cancelled();
        double x, y;
        int rv = 0;
        switch (s->kind) {
        case SPS_MOVETO:
            if (open)
                rv = finish_subpath(m);
            open = false;
            SPS_matrix_itransform(m, s->x, s->y, &x, &y);
            SPS_matrix_translate(m, x, y);
            os.pending = true;
            os.sub = os.count;
            break;
        case SPS_LINETO:
            SPS_matrix_itransform(m, s->x, s->y, &x, &y);
            add_piece(m, x, y);
            open = true;
            break;
        case SPS_CLOSEPATH:
            if (subpath_has_piece()) {
                SPS_matrix_itransform(m, s->x, s->y, &x, &y);
                add_piece(m, x, y);
                os.pieces[os.sub].flags |= kClosed;
                os.pieces[os.count - 1].flags |= kClosed | kLast;
            } else {
                rv = draw_dot(m, false);
            }
            open = false;
            break;
        case SPS_CURVETO:
            SPS_warning("sps: SPS_strokeoutline_experimental: curveto in flattened path ignored.\n");
            break;
        default:
            SPS_warning("sps: strokeoutline_experimental: illegal segment in path ignored.\n");
            break;
        }
        if (rv < 0)
            return -1;
    }
    return open ? finish_subpath(m) : 0;
}

// ------------------------------------------------------------------- joins

// The join data of piece a before piece b (stored on a). For the first piece
// of a closed subpath a is the subpath's closing piece, searched forward
// from b. Returns a's index, kNone when there is no join, or kNone with
// code 2 when a closed subpath has lost its closing piece.
size_t CalcMiterJoin(size_t ai, size_t bi) noexcept
{
    const Piece& b = os.pieces[bi];
    if (b.flags & kFirst) {
        if (!(b.flags & kClosed))
            return kNone;
        ai = bi;
        while (ai < os.count && (os.pieces[ai].flags & (kLast | kClosed)) != (kLast | kClosed))
            ai++;
        if (ai == os.count) {
            SPS_warning("CalcMiterJoin: could not find close path segment in closed path!\n");
            SPS_seterror(SPS_EUNDEFINEDRESULT);
            return kNone;
        }
    }
    Piece& a = os.pieces[ai];
    double da = std::atan2(a.ec.y - a.sc.y, a.ec.x - a.sc.x) * kDegrees;
    double db = std::atan2(b.ec.y - a.ec.y, b.ec.x - a.ec.x) * kDegrees;
    double d = da - db, turn;
    if (d < -180.0)
        turn = d + 360.0, a.side = 1;
    else if (d < 0.0)
        turn = d, a.side = 0;
    else if (d <= 180.0)
        turn = d, a.side = 1;
    else
        turn = d - 360.0, a.side = 0;
    double r = da / kDegrees, h = os.h;
    Pt u = {std::cos(r), std::sin(r)}, n = {-u.y, u.x};
    Pt L = {a.ec.x + h * n.x, a.ec.y + h * n.y}, R = {a.ec.x - h * n.x, a.ec.y - h * n.y};
    double t = std::tan(std::fabs(turn) / 2.0 / kDegrees) * h;
    double sign = a.side == 1 ? 1.0 : -1.0;
    a.lj = {L.x + sign * t * u.x, L.y + sign * t * u.y};
    a.rj = {R.x - sign * t * u.x, R.y - sign * t * u.y};
    double at = std::fabs(turn);
    a.bevel = at > os.limit || at < 2.0 ? (a.side == 0 ? 1 : 2) : 0;
    double la = dist(a.sl, a.el), lb = dist(b.sl, b.el);
    a.lover = la <= dist(a.lj, a.el) || lb < dist(b.sl, a.lj);
    a.rover = la <= dist(a.rj, a.er) || lb < dist(b.sr, a.rj);
    return ai;
}

enum JoinKind { kMiter, kRound, kBevel };

// The kind on a piece's outer side follows the line join; on its inner
// side it meets the crossing of the inner edges, or bevels when that
// crossing lies beyond either piece.
JoinKind join_kind(bool outer, bool bevelled, bool over) noexcept
{
    if (!outer)
        return over ? kBevel : kMiter;
    if (os.linejoin == 1)
        return kRound;
    if (os.linejoin == 2 || bevelled)
        return kBevel;
    return kMiter;
}

// One side of a join: the pen comes along one piece's edge to `from`, turns
// at `tip` and leaves towards `to` on the other; `centre` is the vertex.
struct JoinSide {
    Pt from, tip, to, centre;
    bool over;
    JoinKind kind;
};

// In the outline (wedge false) or in a closing wedge, whose pen already
// stands at `from`.
int emit_join(const JoinSide& j, bool wedge) noexcept
{
    bool lead = !wedge && (j.over || j.kind == kBevel);
    if (lead && line_to(j.from) < 0)
        return -1;
    switch (j.kind) {
    case kBevel:
        return line_to(j.to);
    case kRound:
        if (std::fabs(j.tip.x) < kFarJoin && std::fabs(j.tip.y) < kFarJoin)
            return SPS_arct(os.out, &os.ctm, j.tip.x, j.tip.y, j.to.x, j.to.y, os.h, nullptr,
                            nullptr, nullptr, nullptr);
        return circle(&os.ctm, j.centre.x, j.centre.y, os.h);
    default:
        if (line_to(j.tip) < 0)
            return -1;
        return wedge || j.over ? line_to(j.to) : 0;
    }
}

// The right side of the join of a and b, walking forward.
JoinSide right_side(const Piece& a, const Piece& b) noexcept
{
    JoinSide j{a.er, a.rj, b.sr, a.ec, a.rover != 0, kMiter};
    j.kind = join_kind(a.side == 0, a.bevel == 1, j.over);
    return j;
}

// The left side of the join of p and its successor q, walking backward.
JoinSide left_side(const Piece& p, const Piece& q) noexcept
{
    JoinSide j{q.sl, p.lj, p.el, p.ec, p.lover != 0, kMiter};
    j.kind = join_kind(p.side == 1, p.bevel == 2, j.over);
    return j;
}

// ----------------------------------------------------------------- outline

// The wedges that close the join at a closed subpath's start vertex, between
// its closing piece a and first piece b.
int closing_wedges(const Piece& a, const Piece& b) noexcept
{
    JoinSide r = right_side(a, b), l = {a.el, a.lj, b.sl, a.ec, a.lover != 0, kMiter};
    l.kind = join_kind(a.side == 1, a.bevel == 2, l.over);
    if (move_to(a.ec) < 0 || line_to(a.er) < 0 || emit_join(r, true) < 0 ||
        SPS_closepath(os.out) < 0)
        return -1;
    if (move_to(a.ec) < 0 || line_to(a.el) < 0 || emit_join(l, true) < 0)
        return -1;
    return SPS_closepath(os.out);
}

// Pieces i .. k form one subpath: forward along the right side, back along
// the left.
int trace_subpath(size_t i, size_t k) noexcept
{
    Piece* p = os.pieces;
    size_t closer = kNone;
    for (size_t q = i; q <= k; q++) {
        if (q == i) {
            closer = CalcMiterJoin(kNone, i);
            if (move_to(p[i].sl) < 0 || line_to(p[i].sr) < 0)
                return -1;
        } else {
            CalcMiterJoin(q - 1, q);
            if (emit_join(right_side(p[q - 1], p[q]), false) < 0)
                return -1;
        }
    }
    if (line_to(p[k].er) < 0 || line_to(p[k].el) < 0)
        return -1;
    for (size_t q = k; q-- > i;)
        if (emit_join(left_side(p[q], p[q + 1]), false) < 0)
            return -1;
    if (line_to(p[i].sl) < 0 || SPS_closepath(os.out) < 0)
        return -1;
    return closer == kNone ? 0 : closing_wedges(p[closer], p[i]);
}

int trace_all() noexcept
{
    size_t i = 0;
    while (i < os.count) {
        if (SPS_cancel_requested())
            return SPS_cancelled();
        size_t k = i;
        while (k + 1 < os.count && !(os.pieces[k + 1].flags & kFirst))
            k++;
        if (trace_subpath(i, k) < 0)
            return -1;
        i = k + 1;
    }
    return 0;
}

void free_pieces() noexcept
{
    SPS_FREE(os.pieces);
    os = OutlineState{};
}

}  // namespace

// ------------------------------------------------------------ entry points

SPSpath* SPS_strokeoutline_experimental(SPSpath* path, SPSgstate* gs)
{
    free_pieces();
    double w = gs->linewidth;
    if (w == 0.0)
        return SPS_zero_strokepath(path);
    // Points go back to user space through the inverse CTM.
    SPSmatrix m;
    if (SPS_stroke_frame(gs, &m) < 0)
        return nullptr;
    if (SPS_matrix_invert(&os.inverse, &gs->ctm) < 0) {
        SPS_seterror(SPS_EUNDEFINEDRESULT);
        return nullptr;
    }
    SPSpath* out = SPS_newpath();
    if (!out || !path || path->count == 1)
        return out;
    os.out = out;
    os.ctm = gs->ctm;
    os.linecap = gs->linecap;
    os.linejoin = gs->linejoin;
    os.h = w / 2.0;
    os.limit = SPS_miter_angle(gs->miterlimit) * kDegrees;
    int rv = outline_walk(path, &m);
    if (rv == 0)
        rv = trace_all();
    free_pieces();
    if (rv < 0) {
        SPS_kill_path(out);
        return nullptr;
    }
    return out;
}

void SPS_init_strokeoutline() noexcept { os = OutlineState{}; }
