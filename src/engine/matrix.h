// Affine matrices: the record used throughout the engine, arithmetic on
// explicit matrices, and the entry points behind the PostScript matrix
// operators that work on the CTM (PostScript Language Reference 4.3).
#ifndef SABLEX_ENGINE_MATRIX_H
#define SABLEX_ENGINE_MATRIX_H

// A point (x, y) maps to (a x + c y + tx, b x + d y + ty). A product m1 x m2
// applies m1 first.
struct SPSmatrix {
    double a, b, c, d, tx, ty;
};

extern const SPSmatrix SPS_identity_matrix;

// ---- Arithmetic (no error word; never raise) ----
// Every result may alias an operand.
int SPS_matrix_equal(const SPSmatrix* m, const SPSmatrix* n) noexcept;
int SPS_matrix_equal2x2(const SPSmatrix* m, const SPSmatrix* n) noexcept;
void SPS_matrix_identity(SPSmatrix* m) noexcept;
void SPS_matrix_multiply(const SPSmatrix* m1, const SPSmatrix* m2, SPSmatrix* result) noexcept;
void SPS_matrix_postconcat(SPSmatrix* m, const SPSmatrix* n) noexcept;  // m := m x n
void SPS_matrix_concat(SPSmatrix* m, const SPSmatrix* n) noexcept;      // m := n x m
void SPS_matrix_posttranslate(SPSmatrix* m, double tx, double ty) noexcept;
void SPS_matrix_postscale(SPSmatrix* m, double sx, double sy) noexcept;
void SPS_matrix_postrotate(SPSmatrix* m, double r) noexcept;  // radians
void SPS_matrix_translate(SPSmatrix* m, double tx, double ty) noexcept;
void SPS_matrix_scale(SPSmatrix* m, double sx, double sy) noexcept;
void SPS_matrix_rotate(SPSmatrix* m, double r) noexcept;  // radians
void SPS_matrix_transform(const SPSmatrix* m, double x, double y, double* ox, double* oy) noexcept;
void SPS_matrix_dtransform(const SPSmatrix* m, double dx, double dy, double* ox, double* oy) noexcept;
// The inverse operations return -1 for a singular matrix (determinant 0 or
// NaN) and leave their outputs; else 0.
int SPS_matrix_itransform(const SPSmatrix* m, double x, double y, double* ox, double* oy) noexcept;
int SPS_matrix_idtransform(const SPSmatrix* m, double dx, double dy, double* ox, double* oy) noexcept;
int SPS_matrix_invert(SPSmatrix* result, const SPSmatrix* m) noexcept;
// 1 when a d - b c is 0 or NaN.
int SPS_matrix_singular(const SPSmatrix* m) noexcept;

// ---- Entry points: 0, or -1 with code 2 for a singular matrix ----
int SPSidentmatrix(SPSmatrix* m) noexcept;
int SPSinvertmatrix(const SPSmatrix* m, SPSmatrix* result) noexcept;
int SPSconcatmatrix(const SPSmatrix* m1, const SPSmatrix* m2, SPSmatrix* result) noexcept;
int SPSmatrixtranslate(SPSmatrix* m, double tx, double ty) noexcept;
int SPSmatrixscale(SPSmatrix* m, double sx, double sy) noexcept;
int SPSmatrixrotate(SPSmatrix* m, double angle) noexcept;  // degrees
int SPSmatrixtransform(const SPSmatrix* m, double* x, double* y) noexcept;
int SPSmatrixdtransform(const SPSmatrix* m, double* x, double* y) noexcept;
int SPSmatrixitransform(const SPSmatrix* m, double* x, double* y) noexcept;
int SPSmatrixidtransform(const SPSmatrix* m, double* x, double* y) noexcept;

// On the CTM of the current graphics state.
int SPSinitmatrix() noexcept;
int SPSdefaultmatrix(SPSmatrix* m) noexcept;
int SPScurrentmatrix(SPSmatrix* m) noexcept;
int SPSsetmatrix(const SPSmatrix* m) noexcept;
int SPSconcat(const SPSmatrix* m) noexcept;
int SPStranslate(double tx, double ty) noexcept;
int SPSscale(double sx, double sy) noexcept;
int SPSrotate(double angle) noexcept;  // degrees
int SPStransform(double* x, double* y) noexcept;
int SPSdtransform(double* x, double* y) noexcept;
int SPSitransform(double* x, double* y) noexcept;
int SPSidtransform(double* x, double* y) noexcept;

// Degrees to radians as every angle entry converts them (multiplication first).
inline double SPS_radians(double degrees) noexcept
{
    return degrees * 3.141592653589793 / 180.0;
}

#endif
