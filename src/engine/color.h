// Colour spaces and the current colour: the space descriptor and its
// objects, the colour value record, the converters that keep the gray, RGB
// and CMYK forms of the current colour side by side, and the hand-over of
// the colour to the device (PostScript Language Reference 4.8).
#ifndef SABLEX_ENGINE_COLOR_H
#define SABLEX_ENGINE_COLOR_H

#include <cstdint>

#include "engine/colorfn.h"

struct SPSgstate;
struct SPSprotocolor;
struct SPSindexed;
struct SPSseparation;
struct SPSpattern;
struct SPScie;

// The six-word colour-space descriptor; only the word of its own kind is
// meaningful, the others are null.
struct SPScolorspace {
    int32_t id;  // SPSspaceid
    SPScie* cie;
    SPSindexed* indexed;
    SPSseparation* separation;
    SPSpattern* pattern;
    SPSprotocolor* protocolor;
};

// A colour value: components in 0..1 (device values 0..255 when handed to
// a device as SPSdevicecolor).
struct SPScolor {
    int32_t index;
    double gray;
    double red, green, blue;
    double cyan, magenta, yellow, black;
    double tint;
    SPSprotocolor* protocolor;
    int32_t overprint;
};

// The space objects. Their counts are 32-bit (not the 16 bits of the
// original layout): one reference per saved graphics state, and a document
// can nest gsave far beyond 65535.
struct SPScie {
    uint32_t refcount;
    uint32_t size;  // bytes of the whole object, this header included
};

struct SPSindexed {
    uint32_t refcount;
    SPScolorspace base;  // id 3, 4 or 5
    int32_t hival;       // 0..255
    uint8_t* lookup;     // (hival + 1) x components bytes, owned
};

// Fills the alternate space's components of `out` for `tint`; the result is
// not used. May raise (it runs the PostScript tint transform).
using SPStintfn = int (*)(SPScolorspace* space, double tint, SPScolor* out);

struct SPSseparation {
    uint32_t refcount;
    char* name;               // colorant, owned
    SPScolorspace alternate;  // id 3, 4 or 5
    SPStintfn tinttransform;
};

// A Pattern colour paints black; the engine reads nothing but the count.
struct SPSpattern {
    uint32_t refcount;
};

struct SPSprotocolorprocs {
    void (*destroy)(SPSprotocolor*);          // 0: the count reached 0
    int (*compute)(SPSprotocolor*, SPScolor*);  // 1: fills cyan..black; -1 fails
};

struct SPSprotocolor {
    int32_t refcount;
    const SPSprotocolorprocs* procs;
    void* priv;  // its maker's
};

// Converter of the current space: sets the colour block from a value.
// Converters may raise through the colour functions and tint transforms.
using SPSconverter = int (*)(SPScolor*);

// The Separation space "All" (alternate DeviceCMYK, every ink the tint).
// Setting it copies the object, so this one is never released.
extern const SPScolorspace SPS_all_separation_space;
int SPS_separation_all(SPScolorspace* space, double tint, SPScolor* out);

// ---- Entry points: 0, or -1 with the engine code. Each may raise when a
// colour function, tint transform or protocolor method does. ----
int SPSsetcolorspace(const SPScolorspace* space);
// Copies the six words out; no references are added.
int SPScurrentcolorspace(SPScolorspace* space);
int SPSsetcolor(SPScolor* value);
// Every field but the index.
int SPScurrentcolor(SPScolor* value);
int SPSsetgray(double g);
int SPScurrentgray(double* g);
int SPSsetrgbcolor(double r, double g, double b);
int SPScurrentrgbcolor(double* r, double* g, double* b);
int SPSsethsbcolor(double h, double s, double b);
// A gray has hue 0 and saturation 0; the hue is in 0..1.
int SPScurrenthsbcolor(double* h, double* s, double* b);
int SPSsetcmykcolor(double c, double m, double y, double k);
int SPScurrentcmykcolor(double* c, double* m, double* y, double* k);
// The space becomes the protocolor space with `object`, which receives a
// reference of its own.
int SPSsetprotocolor(SPSprotocolor* object);
int SPSsetoverprint(int flag);
int SPScurrentoverprint(int* flag);
// A negative component turns its ink's paint flag off.
int SPSsetcmykoverprint(double c, double m, double y, double k);
// -1.0 for each ink whose paint flag is off.
int SPScurrentcmykoverprint(double* c, double* m, double* y, double* k);
// Stores v clamped to 0..1 and offers it to the device; -1 (code 9) when the
// device fails.
int SPS_setpaintvalue(double v);

// Pushes the current colour to an unsuspended device through the transfer
// functions: -1 (code 9) when the device fails. May raise.
int SPS_sync_color();

// Components of one colour in a space (an SPSspaceid): 3 for DeviceRGB, 4
// for DeviceCMYK, else 1.
int SPS_space_components(int space) noexcept;

// ---- Converters (installed by the set operations) ----
int SPS_convert_gray(SPScolor* value);
int SPS_convert_rgb(SPScolor* value);
int SPS_convert_cmyk(SPScolor* value);
int SPS_convert_separation(SPScolor* value);
int SPS_convert_pattern(SPScolor* value);
int SPS_convert_protocolor(SPScolor* value);

// Deep copy of a descriptor into `dst` (objects of kinds 1, 2, 6, 7 and 8
// are new, with count 1; the protocolor word is left null, since that
// object is shared by reference). -1 with code 3, and `dst` holding nothing
// to release, when memory runs out.
int copy_color_space(SPScolorspace* dst, const SPScolorspace* src);

// Drops the gstate's reference to its space object and clears the word; the
// id and converter stay for the caller to replace.
void SPS_freecolorspace(SPSgstate* gs);
// Adds one reference to each colour record of a state (gsave): the space
// object, the colour functions and the halftone.
void SPS_color_addref(SPSgstate* gs);

#endif
