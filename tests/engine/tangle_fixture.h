// Random tangles for the path algebra's tests: one subpath through random
// points, the kind of path that makes the most crossings.
#ifndef SABLEX_TESTS_ENGINE_TANGLE_FIXTURE_H
#define SABLEX_TESTS_ENGINE_TANGLE_FIXTURE_H

#include "engine/matrix.h"
#include "engine/path.h"
#include "interp/random.h"

// One subpath from (0, 0) through n random points of a size x size square,
// each coordinate a multiple of `step` (coarse steps give collinear
// overlaps, shared vertices and crossings at vertices).
inline SPSpath* tangle(unsigned seed, int n, int size, int step = 1)
{
    sable_srand(seed);
    SPSpath* p = SPS_newpath();
    SPS_moveto(p, &SPS_identity_matrix, 0, 0);
    for (int i = 0; i < n; i++) {
        double x = step * (sable_rand() % (size / step)), y = step * (sable_rand() % (size / step));
        SPS_lineto(p, &SPS_identity_matrix, x, y);
    }
    return p;
}

#endif
