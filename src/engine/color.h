// Colour spaces and the current colour: the records the graphics state
// holds by value or by reference. The colour module itself is not built yet:
// the functions below are seams that keep the start-up state (DeviceGray,
// black) and hand nothing to the device.
#ifndef SABLEX_ENGINE_COLOR_H
#define SABLEX_ENGINE_COLOR_H

#include <cstdint>

struct SPSgstate;
struct SPSprotocolor;
struct SPScolorfunctions;
struct SPShalftone;

// The six-word colour-space descriptor; only the word of its own kind is
// meaningful.
struct SPScolorspace {
    int32_t id;  // SPSspaceid
    void* cie;
    void* indexed;
    void* separation;
    void* pattern;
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

// Converter of the current space: sets the colour block from a value.
using SPSconverter = int (*)(SPScolor*);

// Seam: the start-up colour state (DeviceGray, gray 0, paint value 1.0, all
// paint flags on). Returns 0.
int SPS_init_color();
// Seam: accepted and ignored until colour is built. Returns 0.
int SPSsetgray(double g);
// Seam: hands nothing to the device until colour is built. Returns 0.
int SPS_sync_color();
// Seams: drop a state's references to its colour-space object, colour
// functions and halftone, and add one to each (gsave). The seams hold no
// records, so they only clear or keep the pointers.
void SPS_freecolorspace(SPSgstate* gs);
void SPS_kill_color_functions(SPSgstate* gs);
void SPS_kill_halftone_screens(SPSgstate* gs);
void SPS_color_addref(SPSgstate* gs);

#endif
