// Affine matrix arithmetic and the CTM entry points.
#include "engine/matrix.h"

#include <cmath>

#include "engine/frame.h"
#include "engine/gstate.h"

// Computes with affine matrices and applies the results to the current transformation matrix, the
// CTM in SPS_gstate. The arithmetic functions work on explicit records and signal a singular
// matrix only through their return value. The entry points after them reuse that arithmetic,
// convert angles from degrees and turn a singular matrix into a recorded error code. Those on the
// CTM hand its address to the same routines, so a change to it affects later conversions but no
// coordinates already computed.
const SPSmatrix SPS_identity_matrix = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};

// ---------------------------------------------------------------- arithmetic

int SPS_matrix_equal(const SPSmatrix* m, const SPSmatrix* n) noexcept
{
    // Exact comparison without tolerance: matrices that differ only by rounding are unequal, and
    // one holding a NaN does not even equal itself.
    return m->a == n->a && m->b == n->b && m->c == n->c && m->d == n->d &&
           m->tx == n->tx && m->ty == n->ty;
}

int SPS_matrix_equal2x2(const SPSmatrix* m, const SPSmatrix* n) noexcept
{
    return m->a == n->a && m->b == n->b && m->c == n->c && m->d == n->d;
}

void SPS_matrix_identity(SPSmatrix* m) noexcept { *m = SPS_identity_matrix; }

void SPS_matrix_multiply(const SPSmatrix* m1, const SPSmatrix* m2, SPSmatrix* result) noexcept
{
    // The product is built in a local record because result may be m1 or m2, as in SPSconcat;
    // writing the fields directly would feed new values into the later lines.
    SPSmatrix t;
    t.a = m1->a * m2->a + m1->b * m2->c;
    t.b = m1->a * m2->b + m1->b * m2->d;
    t.c = m1->c * m2->a + m1->d * m2->c;
    t.d = m1->c * m2->b + m1->d * m2->d;
    // The translation of m1 passes through m2 before that of m2 is added: a move by (10, 0) times
    // a scale by 2 gives tx = 20, the reverse product tx = 10.
    t.tx = m1->tx * m2->a + m1->ty * m2->c + m2->tx;
    t.ty = m1->tx * m2->b + m1->ty * m2->d + m2->ty;
    *result = t;
}

void SPS_matrix_postconcat(SPSmatrix* m, const SPSmatrix* n) noexcept { SPS_matrix_multiply(m, n, m); }
void SPS_matrix_concat(SPSmatrix* m, const SPSmatrix* n) noexcept { SPS_matrix_multiply(n, m, m); }

void SPS_matrix_posttranslate(SPSmatrix* m, double tx, double ty) noexcept
{
    // Works on the mapped side: with a scale by 2 in m, an offset of 5 adds 5 to tx, where
    // SPS_matrix_translate would add 10.
    m->tx += tx;
    m->ty += ty;
}

void SPS_matrix_postscale(SPSmatrix* m, double sx, double sy) noexcept
{
    // Scaling the output touches the translation too; SPS_matrix_scale scales the input instead
    // and so leaves tx and ty.
    m->a *= sx;
    m->c *= sx;
    m->tx *= sx;
    m->b *= sy;
    m->d *= sy;
    m->ty *= sy;
}

void SPS_matrix_postrotate(SPSmatrix* m, double r) noexcept
{
    double cs = std::cos(r), sn = std::sin(r);
    double x, y;
    // Both new values need both old ones, so each pair is saved before it is overwritten.
    x = m->a, y = m->b;
    m->a = x * cs - y * sn, m->b = x * sn + y * cs;
    x = m->c, y = m->d;
    m->c = x * cs - y * sn, m->d = x * sn + y * cs;
    x = m->tx, y = m->ty;
    m->tx = x * cs - y * sn, m->ty = x * sn + y * cs;
}

void SPS_matrix_translate(SPSmatrix* m, double tx, double ty) noexcept
{
    m->tx += tx * m->a + ty * m->c;
    m->ty += tx * m->b + ty * m->d;
}

void SPS_matrix_scale(SPSmatrix* m, double sx, double sy) noexcept
{
    m->a *= sx;
    m->b *= sx;
    m->c *= sy;
    m->d *= sy;
}

void SPS_matrix_rotate(SPSmatrix* m, double r) noexcept
{
    double cs = std::cos(r), sn = std::sin(r);
    // All four values are computed from the old matrix before any is stored. The translation
    // stays, since the rotation happens about the origin of the input space.
    double a = cs * m->a + sn * m->c, b = cs * m->b + sn * m->d;
    double c = cs * m->c - sn * m->a, d = cs * m->d - sn * m->b;
    m->a = a, m->b = b, m->c = c, m->d = d;
}

void SPS_matrix_transform(const SPSmatrix* m, double x, double y, double* ox, double* oy) noexcept
{
    *ox = m->a * x + m->c * y + m->tx;
    *oy = m->b * x + m->d * y + m->ty;
}

void SPS_matrix_dtransform(const SPSmatrix* m, double dx, double dy, double* ox, double* oy) noexcept
{
    *ox = m->a * dx + m->c * dy;
    *oy = m->b * dx + m->d * dy;
}

int SPS_matrix_singular(const SPSmatrix* m) noexcept
{
    double det = m->a * m->d - m->b * m->c;
    // Neither below nor above zero: exactly 0, or NaN.
    return !(det < 0.0 || det > 0.0);
}

int SPS_matrix_itransform(const SPSmatrix* m, double x, double y, double* ox, double* oy) noexcept
{
    if (SPS_matrix_singular(m))
        return -1;
    double det = m->a * m->d - m->b * m->c;
    // Undoes the translation first; the 2x2 part is then solved by dividing by the determinant,
    // which the check above has shown to be non-zero.
    double rx = x - m->tx, ry = y - m->ty;
    *ox = (rx * m->d - ry * m->c) / det;
    *oy = (ry * m->a - rx * m->b) / det;
    return 0;
}

int SPS_matrix_idtransform(const SPSmatrix* m, double dx, double dy, double* ox, double* oy) noexcept
{
    if (SPS_matrix_singular(m))
        return -1;
    double det = m->a * m->d - m->b * m->c;
    *ox = (dx * m->d - dy * m->c) / det;
    *oy = (dy * m->a - dx * m->b) / det;
    return 0;
}

int SPS_matrix_invert(SPSmatrix* result, const SPSmatrix* m) noexcept
{
    if (SPS_matrix_singular(m))
        return -1;
    double det = m->a * m->d - m->b * m->c;
    SPSmatrix t;
    t.a = m->d / det;
    t.b = -(m->b / det);
    t.c = -(m->c / det);
    t.d = m->a / det;
    t.tx = (m->ty * m->c - m->tx * m->d) / det;
    t.ty = (m->b * m->tx - m->ty * m->a) / det;
    *result = t;
    return 0;
}

// ------------------------------------------------- entry points on matrices

namespace {
int singular_result() noexcept
{
    SPS_seterror(SPS_EUNDEFINEDRESULT);
    return -1;
}
}  // namespace

int SPSidentmatrix(SPSmatrix* m) noexcept
{
    *m = SPS_identity_matrix;
    return 0;
}

int SPSinvertmatrix(const SPSmatrix* m, SPSmatrix* result) noexcept
{
    return SPS_matrix_invert(result, m) < 0 ? singular_result() : 0;
}

int SPSconcatmatrix(const SPSmatrix* m1, const SPSmatrix* m2, SPSmatrix* result) noexcept
{
    SPS_matrix_multiply(m1, m2, result);
    return 0;
}

int SPSmatrixtranslate(SPSmatrix* m, double tx, double ty) noexcept
{
    *m = SPS_identity_matrix;
    SPS_matrix_posttranslate(m, tx, ty);
    return 0;
}

int SPSmatrixscale(SPSmatrix* m, double sx, double sy) noexcept
{
    *m = SPS_identity_matrix;
    SPS_matrix_postscale(m, sx, sy);
    return 0;
}

int SPSmatrixrotate(SPSmatrix* m, double angle) noexcept
{
    *m = SPS_identity_matrix;
    SPS_matrix_postrotate(m, SPS_radians(angle));
    return 0;
}

int SPSmatrixtransform(const SPSmatrix* m, double* x, double* y) noexcept
{
    // The coordinates are passed by value, so the outputs can overwrite the same variables.
    SPS_matrix_transform(m, *x, *y, x, y);
    return 0;
}

int SPSmatrixdtransform(const SPSmatrix* m, double* x, double* y) noexcept
{
    SPS_matrix_dtransform(m, *x, *y, x, y);
    return 0;
}

int SPSmatrixitransform(const SPSmatrix* m, double* x, double* y) noexcept
{
    return SPS_matrix_itransform(m, *x, *y, x, y) < 0 ? singular_result() : 0;
}

int SPSmatrixidtransform(const SPSmatrix* m, double* x, double* y) noexcept
{
    return SPS_matrix_idtransform(m, *x, *y, x, y) < 0 ? singular_result() : 0;
}

// ------------------------------------------------------ entry points on CTM

int SPSinitmatrix() noexcept
{
    SPSgstate* gs = &SPS_gstate;
    gs->ctm = gs->device ? gs->device->defaultmatrix : SPS_identity_matrix;
    return 0;
}

int SPSdefaultmatrix(SPSmatrix* m) noexcept
{
    *m = SPS_gstate.device ? SPS_gstate.device->defaultmatrix : SPS_identity_matrix;
    return 0;
}

int SPScurrentmatrix(SPSmatrix* m) noexcept
{
    *m = SPS_gstate.ctm;
    return 0;
}

int SPSsetmatrix(const SPSmatrix* m) noexcept
{
    SPS_gstate.ctm = *m;
    return 0;
}

int SPSconcat(const SPSmatrix* m) noexcept
{
    // The new matrix goes on the left: points pass through m first and then through the old CTM.
    SPS_matrix_multiply(m, &SPS_gstate.ctm, &SPS_gstate.ctm);
    return 0;
}

int SPStranslate(double tx, double ty) noexcept
{
    SPS_matrix_translate(&SPS_gstate.ctm, tx, ty);
    return 0;
}

int SPSscale(double sx, double sy) noexcept
{
    SPS_matrix_scale(&SPS_gstate.ctm, sx, sy);
    return 0;
}

int SPSrotate(double angle) noexcept
{
    SPS_matrix_rotate(&SPS_gstate.ctm, SPS_radians(angle));
    return 0;
}

int SPStransform(double* x, double* y) noexcept { return SPSmatrixtransform(&SPS_gstate.ctm, x, y); }
int SPSdtransform(double* x, double* y) noexcept { return SPSmatrixdtransform(&SPS_gstate.ctm, x, y); }
int SPSitransform(double* x, double* y) noexcept { return SPSmatrixitransform(&SPS_gstate.ctm, x, y); }
int SPSidtransform(double* x, double* y) noexcept { return SPSmatrixidtransform(&SPS_gstate.ctm, x, y); }
