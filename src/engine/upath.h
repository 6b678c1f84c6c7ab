// User paths: a path captured with the CTM it was built under, painted,
// hit-tested, stroked or appended under the CTM current later, with the
// painted shape kept for reuse (PostScript Language Reference 4.6); the
// user-cache parameters; the shape-collecting devices.
//
// Results are 0, or -1 with the engine code (2 singular CTM, 3 memory,
// 5 a user path whose box was never computed, 9 device) unless said
// otherwise. Painting may raise through colour procedures.
#ifndef SABLEX_ENGINE_UPATH_H
#define SABLEX_ENGINE_UPATH_H

#include <cstdint>

#include "engine/device.h"
#include "engine/matrix.h"

struct SPSpath;
struct SPSshape;
struct SPScachechar;

enum : int32_t {
    SPS_UPATH_FILL = 0,
    SPS_UPATH_EOFILL = 1,
    SPS_UPATH_STROKE = 2,
};

// The conditions a cached shape was made under besides the CTM: it is
// reused only when all of them hold again. The key holds a reference to the
// clip shape, so the pointer is a generation that no later clip can take.
struct SPSupathkey {
    SPSshape* clip;  // one reference, or null for the whole device
    const SPSdevice* device;
    SPSdevbounds bounds;
    double linewidth, miterlimit, flatness;
    int32_t linecap, linejoin, strokeadjust;
};

struct SPSuserpath {
    int32_t cache;      // keep the shape made when painting
    SPSmatrix matrix;   // the CTM at capture
    SPSpath* path;      // device space under `matrix`; one reference
    SPSshape* shape;    // cached shape or null; one reference
    int32_t kind;       // paint kind of the cached shape
    SPSupathkey key;    // what else the cached shape depends on
};

// ---- Records ----
// A user path of the current path (one more reference) and the CTM, its box
// recomputed; null when there is no current path or with code 3.
SPSuserpath* SPSupath(int cache) noexcept;
// An empty user path; null with code 3.
SPSuserpath* SPS_newupath() noexcept;
// Null is ignored. Raises only on a broken reference count (panic).
void SPSdeleteupath(SPSuserpath* u);
// A user path valid under the current CTM; null with code 3 (or 2 when u's
// matrix is singular and the CTM differs).
SPSuserpath* SPS_copyupath(const SPSuserpath* u) noexcept;

// ---- Painting and tests ----
int SPSufill(SPSuserpath* u);
int SPSueofill(SPSuserpath* u);
int SPSustroke(SPSuserpath* u);
// 1 inside, 0 outside, -1 with the code.
int SPSinufill(double x, double y, SPSuserpath* u);
int SPSinueofill(double x, double y, SPSuserpath* u);
int SPSinustroke(double x, double y, SPSuserpath* u);
// The current path becomes the stroke outline of the user path.
int SPSustrokepath(SPSuserpath* u);
// Appends the user path, mapped to the current CTM, to the current path.
int SPSuappend(SPSuserpath* u);
// Pixel area of the painted user path; -1 when no shape results.
int64_t SPSupatharea(SPSuserpath* u);

// ---- User-cache parameters (process-wide) ----
// There is no shared user-path cache: a cached user path keeps its shape in
// its own record, and no figure counts those. blimit is only stored (a
// negative one fails with code 5) and reported back; the status always gives
// bsize and rsize 0 and bmax and rmax 0x7fffffff.
int SPSsetucacheparams(int32_t blimit) noexcept;
int SPSucachestatus(int32_t* bsize, int32_t* bmax, int32_t* rsize, int32_t* rmax,
                    int32_t* blimit) noexcept;

// ---- Shape-collecting devices ----
// A device whose slot 2 merges every shape it is given into `shape`. The
// character cache's device also points `record` at the glyph under
// construction; a collecting device let go of by its glyph has neither.
struct SPScollectdevice {
    SPSdevice base;
    SPSshape* shape;
    SPScachechar* record;
    SPScollectdevice* nextlive;  // the cache's list of devices in use
};
// Slot 2 of both tables: appends the shape moved by (dx, dy). Returns 0, or
// -1 with code 3.
int render_shape(SPSdevice* device, int dx, int dy, SPSshape* shape) noexcept;
// Normalises a collected shape and sets its rectangle flag (null ignored).
void SPS_finishcollected(SPSshape* shape) noexcept;
// Slot 19 of the user-path table: normalises the collected shape and frees
// the device record.
int SPS_ucachedevice_destroy(SPSdevice* device) noexcept;
extern const SPSdeviceprocs SPS_ucachedevice_procs;

#endif
