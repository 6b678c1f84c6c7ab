// The PostScript matrix operators, the conversions between a matrix array
// and the engine's matrix, and the operand readers every graphics operator
// shares (PostScript Language Reference 4.3, 8.2).
#ifndef SABLEX_GRAPHICS_OPS_MATRIXOPS_H
#define SABLEX_GRAPHICS_OPS_MATRIXOPS_H

#include <initializer_list>

#include "engine/matrix.h"
#include "interp/object.h"

// Reads an n-element array of numbers into out[0..n). Raises undefined
// for a null pointer (a dictionary lookup that found nothing), typecheck
// for anything but an array (packed arrays too), rangecheck for a length
// other than n, then typecheck for the first element that is not a
// number; `out` is written only once every element passed. Every element
// passes through a 32-bit real.
void sable_array_to_reals(double* out, int n, const SableObject* array);
// Reads a six-element matrix array into `out` (a b c d tx ty), as
// sable_array_to_reals does.
void sable_array_to_matrix(double out[6], const SableObject* array);
// The same into the engine's record.
void sable_array_to_spsmatrix(SPSmatrix* out, const SableObject* array);

// Writes a matrix into an existing array: rangecheck unless it has six
// elements; otherwise the array is made private to the save level (raises
// VMerror when it cannot be) and each element becomes a literal real of
// unlimited access. The array's own access is not tested.
void sable_matrix_to_array(SableObject* array, const double m[6]);
void sable_spsmatrix_to_array(SableObject* array, const SPSmatrix* m);
// A new six-element array of literal reals holding `m`; raises VMerror.
SableObject sable_new_matrix_array(const SPSmatrix* m);

// A number object's value as a 32-bit real, widened to a double: an
// integer above 2^24 loses its low bits. No type check.
double sable_real_value(const SableObject& number);
// Pops a number (stackunderflow, then typecheck) as its 32-bit real value.
double sable_pop_real();
// Pushes a value rounded to a 32-bit real; raises VMerror when the stack
// cannot grow.
void sable_push_real(double v);
// Pops n numbers (stackunderflow when fewer, then typecheck) into
// out[0..n) in stack order, bottom first.
void sable_pop_reals(double* out, int n);
// Pushes values[0..n) in order, each as sable_push_real does.
void sable_push_reals(const double* values, int n);
inline void sable_push_reals(std::initializer_list<double> values)
{
    sable_push_reals(values.begin(), static_cast<int>(values.size()));
}

// Job start: registers the sixteen matrix operators.
void matrixops_init();

#endif
