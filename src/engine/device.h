// The device interface: the record every output device presents to the
// engine with its table of 39 procedures, the wrappers through which the
// engine calls the common slots, the null device and the null font device.
#ifndef SABLEX_ENGINE_DEVICE_H
#define SABLEX_ENGINE_DEVICE_H

#include <cstdint>

#include "engine/matrix.h"

struct SPSshape;
struct SPSimagedesc;
struct SPScolor;
using SPSdevicecolor = SPScolor;
struct SPSdeviceprocs;

// Colour space ids a device may ask for (shared with the colour module).
enum SPSspaceid : int32_t {
    SPS_CIEBASEDABC = 1,
    SPS_CIEBASEDA = 2,
    SPS_DEVICERGB = 3,
    SPS_DEVICECMYK = 4,
    SPS_DEVICEGRAY = 5,
    SPS_SEPARATION = 6,
    SPS_INDEXED = 7,
    SPS_PATTERN = 8,
    SPS_PROTOCOLOR = 9,
};

// Pixel rectangle with inclusive upper corner.
struct SPSdevbounds {
    int32_t x0, y0, x1, y1;
};

// Devices append fields of their own after these. The counts are 32-bit so
// that no nesting depth a document can reach wraps them.
struct SPSdevice {
    uint32_t refcount;     // graphics states (current and saved) holding it
    uint32_t suspendcount; // while non-zero no painting or colour calls
    const char* name;
    int32_t nativespace;
    void* threshold;  // the device's halftone record; never read here
    SPSdevbounds bounds;
    SPSmatrix defaultmatrix;
    const SPSdeviceprocs* procs;
    void* priv;  // owned by the device
};

// Every slot takes the device first; -1 is failure (engine code 9) wherever
// the engine reads the result. Slots 2, 5, 9, 10, 11 and 19 are called
// without a null test by the engine paths that need them.
struct SPSdeviceprocs {
    int (*beginpaint)(SPSdevice*) = nullptr;                                         // 0
    int (*endpaint)(SPSdevice*) = nullptr;                                           // 1
    int (*fillshape)(SPSdevice*, int dx, int dy, SPSshape*) = nullptr;               // 2
    int (*imagemask)(SPSdevice*, SPSimagedesc*) = nullptr;                           // 3
    int (*beginimagemask)(SPSdevice*, SPSimagedesc*) = nullptr;                      // 4
    int (*imagemaskrow)(SPSdevice*, int x0, int y, int count, const uint8_t* bits) = nullptr;  // 5
    int (*endimagemask)(SPSdevice*, SPSimagedesc*) = nullptr;                        // 6
    int (*image)(SPSdevice*, SPSimagedesc*, int space) = nullptr;                    // 7
    int (*beginimage)(SPSdevice*, SPSimagedesc*) = nullptr;                          // 8
    int (*grayrow)(SPSdevice*, int x0, int y, int count, const uint8_t* gray) = nullptr;  // 9
    int (*rgbrow)(SPSdevice*, int x0, int y, int count, const uint8_t* r, const uint8_t* g,
                  const uint8_t* b) = nullptr;                                       // 10
    int (*cmykrow)(SPSdevice*, int x0, int y, int count, const uint8_t* c, const uint8_t* m,
                   const uint8_t* yl, const uint8_t* k) = nullptr;                   // 11
    int (*endimage)(SPSdevice*, SPSimagedesc*) = nullptr;                            // 12
    int (*setcolor)(SPSdevice*, SPSdevicecolor*) = nullptr;                          // 13
    int (*setpaintvalue)(SPSdevice*, double v) = nullptr;                            // 14
    int (*setseparation)(SPSdevice*, const char* colorant) = nullptr;                // 15
    int (*reserved16)(SPSdevice*) = nullptr;                                         // 16
    int (*reserved17)(SPSdevice*) = nullptr;                                         // 17
    int (*showpage)(SPSdevice*, int copies) = nullptr;                               // 18
    int (*destroy)(SPSdevice*) = nullptr;                                            // 19
    int (*reserved20)(SPSdevice*) = nullptr;                                         // 20
    int (*fill)(SPSdevice*) = nullptr;                                               // 21
    int (*eofill)(SPSdevice*) = nullptr;                                             // 22
    int (*stroke)(SPSdevice*) = nullptr;                                             // 23
    int (*clip)(SPSdevice*) = nullptr;                                               // 24
    int (*eoclip)(SPSdevice*) = nullptr;                                             // 25
    int (*initclip)(SPSdevice*) = nullptr;                                           // 26
    int (*show)(SPSdevice*, double cx, double cy, int ch, double ax, double ay,
                const uint8_t* str, int len, double* dx, double* dy) = nullptr;      // 27
    int (*stringwidth)(SPSdevice*, double cx, double cy, int ch, double ax, double ay,
                       const uint8_t* str, int len, double* wx, double* wy) = nullptr;  // 28
    int (*xyshow)(SPSdevice*, int kind, const double* advances, const uint8_t* str,
                  int len) = nullptr;                                                // 29
    int (*gsave)(SPSdevice*) = nullptr;                                              // 30
    int (*grestore)(SPSdevice*) = nullptr;                                           // 31
    int (*image0)(SPSdevice*, SPSimagedesc*, int space) = nullptr;                   // 32
    int (*imagemask0)(SPSdevice*, SPSimagedesc*) = nullptr;                          // 33
    int (*epsbbox)(SPSdevice*, double llx, double lly, double urx, double ury) = nullptr;  // 34
    int (*kshow)(SPSdevice*, const void* proc, const uint8_t* str, int len, double* dx,
                 double* dy) = nullptr;                                              // 35
    int (*cshow)(SPSdevice*, const void* proc, const uint8_t* str, int len) = nullptr;  // 36
    int (*setcmykoverprint)(SPSdevice*, int c, int m, int y, int k) = nullptr;       // 37
    int (*reserved38)(SPSdevice*) = nullptr;                                         // 38
};
static_assert(sizeof(SPSdeviceprocs) == 39 * sizeof(void (*)()), "39 device slots");

// The static device that is current when nothing else is.
extern SPSdevice SPSnulldevice;
// Its private int: paint nesting while painting, the last gray after setcolor.
extern int SPS_nulldevice_state;

// ---- Wrappers (on the current device); none raises ----
// Slots 0 and 1, for an unsuspended current device that fills them.
int SPS_begin_paint() noexcept;
int SPS_end_paint() noexcept;
int SPS_suspend_device(SPSdevice* dev) noexcept;
int SPS_resume_device(SPSdevice* dev) noexcept;
// 1 when there is a current device and it is not suspended.
int SPS_device_active() noexcept;
// Drops a reference; slot 19 destroys the device at 0. Raises only if the
// device's destroy procedure does.
int SPS_release_device(SPSdevice* dev);
// Slot 34 of an unsuspended current device; -1 with code 9 when it fails.
int SPSepsbbox(double llx, double lly, double urx, double ury);
// Makes the null font device current. Returns 0.
int SPSsetnullfontdevice() noexcept;

// Records a failing device procedure: code 9, -1.
int SPS_device_failed() noexcept;

#endif
