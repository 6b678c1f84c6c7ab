// The matrix operators and the matrix array conversions.
#include "graphics_ops/matrixops.h"

#include <iterator>

#include "graphics_ops/gops_util.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/numconv.h"
#include "interp/vm.h"

namespace {

// ---------------------------------------------------------------- helpers

void to_doubles(const SPSmatrix& m, double out[6])
{
    // The order a b c d tx ty is the element order of a PostScript matrix array;
    // sable_array_to_spsmatrix fills the record in the same order, so the two must change
    // together.
    out[0] = m.a;
    out[1] = m.b;
    out[2] = m.c;
    out[3] = m.d;
    out[4] = m.tx;
    out[5] = m.ty;
}

// The pop rejects anything but an array, then the conversion tests the length and the elements, so
// a caller gets a matrix only when all six numbers were good.
SPSmatrix pop_matrix_value()
{
    SableObject a = sable_pop_type(SABLE_T_ARRAY);
    SPSmatrix m;
    sable_array_to_spsmatrix(&m, &a);
    return m;
}

// Writes `m` into the array operand and pushes it back.
void push_written(SableObject array, const SPSmatrix& m)
{
    // The write comes before the push: it takes the object by pointer and raises rangecheck for a
    // wrong length, so nothing is pushed for an array that could not be filled.
    sable_spsmatrix_to_array(&array, &m);
    sable_opush(array);
}

void push_point(double x, double y)
{
    sable_push_real(x);
    sable_push_real(y);
}

// ---------------------------------------------------------------- operators

void op_matrix()
{
    const SPSmatrix identity{1, 0, 0, 1, 0, 0};
    sable_opush(sable_new_matrix_array(&identity));
}

void op_initmatrix() { SPSinitmatrix(); }

// identmatrix, defaultmatrix and currentmatrix: one array operand that
// receives the matrix.
template <int (*fetch)(SPSmatrix*)>
void op_fetch_matrix()
{
    sable_need(1);
    SableObject a = sable_pop_type(SABLE_T_ARRAY);
    SPSmatrix m;
    fetch(&m);
    push_written(a, m);
}

int fetch_identity(SPSmatrix* m) { return SPSidentmatrix(m); }
int fetch_default(SPSmatrix* m) { return SPSdefaultmatrix(m); }
int fetch_current(SPSmatrix* m) { return SPScurrentmatrix(m); }

void op_setmatrix()
{
    sable_need(1);
    SPSmatrix m = pop_matrix_value();
    SPSsetmatrix(&m);
}

void op_concat()
{
    sable_need(1);
    SPSmatrix m = pop_matrix_value();
    SPSconcat(&m);
}

// translate and scale: tx ty on the CTM, or tx ty matrix into the matrix.
template <int (*on_ctm)(double, double), int (*on_matrix)(SPSmatrix*, double, double)>
void op_two_forms()
{
    // Two operands are the least either form takes. The top one then picks the form: in 10 20
    // translate it is the number 20, while anything that is not a number must be the matrix and
    // needs a third operand.
    sable_need(2);
    if (sable_is_number(sable_operand(0))) {
        double y = sable_pop_real();
        double x = sable_pop_real();
        on_ctm(x, y);
        return;
    }
    sable_need(3);
    SableObject a = sable_pop_type(SABLE_T_ARRAY);
    double y = sable_pop_real();
    double x = sable_pop_real();
    SPSmatrix m;
    on_matrix(&m, x, y);
    // The array's old elements are never read, only its length is tested, so any six-element array
    // will do as the destination.
    push_written(a, m);
}

void op_rotate()
{
    sable_need(1);
    if (sable_is_number(sable_operand(0))) {
        SPSrotate(sable_pop_real());
        return;
    }
    sable_need(2);
    SableObject a = sable_pop_type(SABLE_T_ARRAY);
    double angle = sable_pop_real();
    SPSmatrix m;
    SPSmatrixrotate(&m, angle);
    push_written(a, m);
}

void op_concatmatrix()
{
    sable_need(3);
    // Operands come off in reverse, the destination first. Its length is not tested until
    // push_written, so a fault in m1 or m2 is reported ahead of a destination of the wrong size.
    SableObject m3 = sable_pop_type(SABLE_T_ARRAY);
    SableObject m2 = sable_pop_type(SABLE_T_ARRAY);
    SableObject m1 = sable_pop_type(SABLE_T_ARRAY);
    SPSmatrix a, b, r;
    sable_array_to_spsmatrix(&a, &m1);
    sable_array_to_spsmatrix(&b, &m2);
    // The product is built in r before m3 is written, so m3 may be the same array as m1 or m2.
    SPSconcatmatrix(&a, &b, &r);
    push_written(m3, r);
}

void op_invertmatrix()
{
    sable_need(2);
    SableObject m2 = sable_pop_type(SABLE_T_ARRAY);
    SableObject m1 = sable_pop_type(SABLE_T_ARRAY);
    SPSmatrix a, r;
    sable_array_to_spsmatrix(&a, &m1);
    // This test stands before the write, so a matrix without an inverse leaves the elements of m2
    // as they were.
    if (SPSinvertmatrix(&a, &r) < 0)
        sable_error(SABLE_UNDEFINEDRESULT);
    push_written(m2, r);
}

// The transform family: x y through the CTM, or x y matrix through the
// matrix. The numbers are checked before the matrix is read; a singular
// matrix makes the inverse operations undefinedresult.
template <int (*on_ctm)(double*, double*), int (*on_matrix)(const SPSmatrix*, double*, double*)>
void op_transform()
{
    sable_need(2);
    double x, y;
    int rv;
    if (sable_is_number(sable_operand(0))) {
        // y lies above x and is popped first. The engine call then replaces both values in place,
        // and push_point puts them back in the order x y.
        y = sable_pop_real();
        x = sable_pop_real();
        rv = on_ctm(&x, &y);
    } else {
        sable_need(3);
        SableObject a = sable_pop_type(SABLE_T_ARRAY);
        y = sable_pop_real();
        x = sable_pop_real();
        SPSmatrix m;
        sable_array_to_spsmatrix(&m, &a);
        rv = on_matrix(&m, &x, &y);
    }
    if (rv < 0)
        sable_error(SABLE_UNDEFINEDRESULT);
    push_point(x, y);
}

// Registered in this order at every job start.
const SableOperator matrixops[] = {
    {.handler = op_matrix, .unwind = nullptr, .name = "matrix"},
    {.handler = op_initmatrix, .unwind = nullptr, .name = "initmatrix"},
    {.handler = op_fetch_matrix<fetch_identity>, .unwind = nullptr, .name = "identmatrix"},
    {.handler = op_fetch_matrix<fetch_default>, .unwind = nullptr, .name = "defaultmatrix"},
    {.handler = op_fetch_matrix<fetch_current>, .unwind = nullptr, .name = "currentmatrix"},
    {.handler = op_setmatrix, .unwind = nullptr, .name = "setmatrix"},
    {.handler = op_two_forms<SPStranslate, SPSmatrixtranslate>, .unwind = nullptr,
     .name = "translate"},
    {.handler = op_two_forms<SPSscale, SPSmatrixscale>, .unwind = nullptr, .name = "scale"},
    {.handler = op_rotate, .unwind = nullptr, .name = "rotate"},
    {.handler = op_concat, .unwind = nullptr, .name = "concat"},
    {.handler = op_concatmatrix, .unwind = nullptr, .name = "concatmatrix"},
    {.handler = op_transform<SPStransform, SPSmatrixtransform>, .unwind = nullptr,
     .name = "transform"},
    {.handler = op_transform<SPSdtransform, SPSmatrixdtransform>, .unwind = nullptr,
     .name = "dtransform"},
    {.handler = op_transform<SPSitransform, SPSmatrixitransform>, .unwind = nullptr,
     .name = "itransform"},
    {.handler = op_transform<SPSidtransform, SPSmatrixidtransform>, .unwind = nullptr,
     .name = "idtransform"},
    {.handler = op_invertmatrix, .unwind = nullptr, .name = "invertmatrix"},
};
// A row added to or taken from the table stops the build until this count is changed too.
static_assert(std::size(matrixops) == 16, "the sixteen matrix operators");

}  // namespace

// ---------------------------------------------------------------- entry points

void sable_array_to_reals(double* out, int n, const SableObject* array)
{
    if (!array)
        sable_error(SABLE_UNDEFINED);
    if (!sable_is(*array, SABLE_T_ARRAY))
        sable_error(SABLE_TYPECHECK);
    if (array->length != n)
        sable_error(SABLE_RANGECHECK);
    for (int i = 0; i < n; i++)
        if (!sable_is_number(array->value.a[i]))
            sable_error(SABLE_TYPECHECK);
    for (int i = 0; i < n; i++)
        out[i] = sable_real_value(array->value.a[i]);
}

void sable_array_to_matrix(double out[6], const SableObject* array) { sable_array_to_reals(out, 6, array); }

void sable_array_to_spsmatrix(SPSmatrix* out, const SableObject* array)
{
    // The numbers go through a local array, so an error raised while reading leaves *out
    // untouched.
    double m[6];
    sable_array_to_matrix(m, array);
    *out = SPSmatrix{m[0], m[1], m[2], m[3], m[4], m[5]};
}

void sable_matrix_to_array(SableObject* array, const double m[6])
{
    if (array->length != 6)
        sable_error(SABLE_RANGECHECK);
    // This must precede the first element write; otherwise the new numbers would land in storage
    // that an earlier save still has to restore. The loop reads array->value.a only afterwards.
    sable_array_cow(array);
    // Only the type, executable and access bits are replaced; an element's other flag bits survive
    // the write.
    constexpr uint32_t kReplaced = SABLE_F_TYPE_MASK | SABLE_F_EXEC | SABLE_F_ACCESS_MASK;
    for (int i = 0; i < 6; i++) {
        SableObject& e = array->value.a[i];
        e.flags = (e.flags & ~kReplaced) | (SABLE_T_REAL << SABLE_F_TYPE_SHIFT);
        e.offset = 0;
        e.length = 0;
        // The clearing comes before the real is stored, since bits and r are views of the same
        // value and the reverse order would wipe the number.
        e.value.bits = 0;
        e.value.r = sable_to_real(m[i]);
    }
}

void sable_spsmatrix_to_array(SableObject* array, const SPSmatrix* m)
{
    double v[6];
    to_doubles(*m, v);
    sable_matrix_to_array(array, v);
}

SableObject sable_new_matrix_array(const SPSmatrix* m)
{
    SableObject a = gops_new_array(6);
    double v[6];
    to_doubles(*m, v);
    for (int i = 0; i < 6; i++)
        a.value.a[i] = sable_real(sable_to_real(v[i]));
    return a;
}

double sable_real_value(const SableObject& o)
{
    // Going through float gives integers the precision of reals: 16777217 comes back as 16777216.
    // Any other type is read as a real, so callers test for a number first.
    if (sable_is(o, SABLE_T_INTEGER))
        return static_cast<double>(static_cast<float>(o.value.i));
    return static_cast<double>(o.value.r);
}

double sable_pop_real()
{
    SableObject o = sable_pop();
    if (!sable_is_number(o))
        sable_error(SABLE_TYPECHECK);
    return sable_real_value(o);
}

void sable_push_real(double v) { sable_opush(sable_real(sable_to_real(v))); }

void sable_pop_reals(double* out, int n)
{
    // Counting first makes a short stack stackunderflow, even when the operands that are there
    // have the wrong type.
    sable_need(n);
    // Filling from the end restores stack order: for 3 4 lineto the first pop stores 4 in out[1],
    // the second 3 in out[0].
    for (int i = n - 1; i >= 0; i--)
        out[i] = sable_pop_real();
}

void sable_push_reals(const double* values, int n)
{
    for (int i = 0; i < n; i++)
        sable_push_real(values[i]);
}

void matrixops_init() { sable_add_ops(matrixops, static_cast<int>(std::size(matrixops))); }
