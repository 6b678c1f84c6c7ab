// User paths: a path captured with the CTM it was built under. Only the
// record and the three calls the path algebra needs exist yet; creation and
// re-expression are seams that refuse until user paths are built.
#ifndef SABLEX_ENGINE_UPATH_H
#define SABLEX_ENGINE_UPATH_H

#include <cstdint>

#include "engine/matrix.h"

struct SPSpath;
struct SPSshape;

struct SPSuserpath {
    int32_t cache;    // keep the shape made when painting
    SPSmatrix matrix; // the CTM at capture time
    SPSpath* path;    // one reference; device space under `matrix`
    SPSshape* shape;  // one reference, or null
    int32_t kind;     // paint kind of the shape: 0 fill, 1 eofill, 2 stroke
};

// Seam: a new empty user path; refuses (null, code 8) until user paths are
// built.
SPSuserpath* SPS_newupath() noexcept;
// Drops the path and shape references and frees the record; null ignored.
// May raise only through a broken reference count (panic).
void SPSdeleteupath(SPSuserpath* u);
// Seam: a user path valid under the current CTM; refuses (null, code 8)
// until user paths are built.
SPSuserpath* SPS_copyupath(const SPSuserpath* u) noexcept;

#endif
