// Colour functions and halftones: the shared record of transfer,
// black-generation and undercolour-removal functions with their sampled
// tables, and the halftone record (PostScript Language Reference 7.1-7.4).
#ifndef SABLEX_ENGINE_COLORFN_H
#define SABLEX_ENGINE_COLORFN_H

#include <cstdint>

struct SPSgstate;

// A colour function maps 0..1 to a number. The interpreter's functions run
// PostScript procedures and may raise.
using SPScolorfn = double (*)(double);

enum SPScolortable : int {
    SPS_TABLE_RED,
    SPS_TABLE_GREEN,
    SPS_TABLE_BLUE,
    SPS_TABLE_GRAY,
    SPS_TABLE_BLACKGENERATION,
    SPS_TABLE_UNDERCOLORREMOVAL,
    SPS_TABLE_COUNT
};

// Identity bits: set when the sampled transfer table is the identity.
enum : int32_t {
    SPS_IDENTITY_RED = 1 << 0,
    SPS_IDENTITY_GREEN = 1 << 1,
    SPS_IDENTITY_BLUE = 1 << 2,
    SPS_IDENTITY_GRAY = 1 << 3,
};

struct SPScolorfunctions {
    int32_t lockcount;  // graphics states referring to the record
    SPScolorfn redtransfer, greentransfer, bluetransfer, graytransfer;
    SPScolorfn blackgeneration, undercolorremoval;
    int32_t identity;
    uint8_t tables[SPS_TABLE_COUNT][256];  // entry i: trunc(f(i / 255) x 255), 0..255
};

// Shared so that every gstate refers to one; screens are the interpreter's.
struct SPShalftone {
    int32_t lockcount;
};

double SPS_identity_transfer(double x);
double SPS_zero_function(double x);

// ---- Setters: copy on write, store, sample, sync. 0, or -1 with code 3
// (nothing changed) or 9 (the sync failed). They raise when a function
// does; the functions and tables in force are then those from before. ----
int SPSsetcolortransfer(SPScolorfn red, SPScolorfn green, SPScolorfn blue, SPScolorfn gray);
int SPSsettransfer(SPScolorfn f);
int SPScurrenttransfer(SPScolorfn* f);
int SPScurrentcolortransfer(SPScolorfn* red, SPScolorfn* green, SPScolorfn* blue,
                            SPScolorfn* gray);
int SPSsetblackgeneration(SPScolorfn f);
int SPSsetundercolorremoval(SPScolorfn f);

// Drop a state's reference to its colour functions or halftone record.
void SPS_kill_color_functions(SPSgstate* gs);
void SPS_kill_halftone_screens(SPSgstate* gs);

// The start-up colour state: identity transfers, zero black generation and
// undercolour removal, paint value 1, DeviceGray black, no overprint.
// 0, or -1 with code 3.
int SPS_init_color();

#endif
