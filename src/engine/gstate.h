// The graphics state: the one current record, the stack of saved copies with
// its save levels, the hooks that keep the interpreter's stack in step, the
// line parameters, the current device and clipping (PostScript Language
// Reference 4.2).
#ifndef SABLEX_ENGINE_GSTATE_H
#define SABLEX_ENGINE_GSTATE_H

#include <cstdint>

#include "engine/color.h"
#include "engine/device.h"
#include "engine/matrix.h"

struct SPSpath;
struct SPSshape;
struct SPSdashpattern;
struct SPStypeface;
struct SPSfontdevice;
struct SPScachechar;

struct SPSgstate {
    SPSmatrix ctm;
    int32_t linecap;
    int32_t linejoin;
    double linewidth;
    double miterlimit;
    double flatness;
    int32_t strokeadjust;
    SPSdashpattern* dash;  // null: solid
    SPSpath* path;         // never null once started
    SPSshape* clip;        // null: the whole device
    // Colour block.
    double gray, red, green, blue, cyan, magenta, yellow, black, tint;
    double paintvalue;
    SPSprotocolor* protocolor;
    uint8_t paintflags[4];
    uint8_t overprint;
    SPSconverter converter;
    SPScolorspace colorspace;
    SPScolorfunctions* colorfunctions;
    SPShalftone* halftone;
    // Fonts.
    SPStypeface* font;
    SPSmatrix fontmatrix;
    int32_t painttype;
    double strokewidth;
    SPStypeface* rootfont;
    SPSmatrix rootfontmatrix;
    int32_t rootpainttype;
    double rootstrokewidth;
    SPScachechar* glyph;  // under construction while a glyph procedure runs
    SPSdevice* device;
    SPSfontdevice* fontdevice;
};

// The current graphics state; every engine module reads it directly.
extern SPSgstate SPS_gstate;

// The interpreter's hooks, called first by gsave, grestore and grestoreall
// (a null hook is skipped). They may raise.
using SPSgstatehook = void (*)();
extern SPSgstatehook SPS_gsave_hook;
extern SPSgstatehook SPS_grestore_hook;
extern SPSgstatehook SPS_grestoreall_hook;

// The save token: the depth after the save's push in the high 32 bits, the
// previous save level in the low 32 bits. -1 means the save failed.
using SPSsavetoken = int64_t;
inline SPSsavetoken SPS_make_token(int depth, int savelevel) noexcept
{
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(depth)) << 32 |
                                static_cast<uint32_t>(savelevel));
}
inline int SPS_token_depth(SPSsavetoken t) noexcept { return static_cast<int>(t >> 32); }
inline int SPS_token_savelevel(SPSsavetoken t) noexcept
{
    return static_cast<int>(static_cast<uint32_t>(t));
}

// ---- Life cycle ----
int SPS_init_gstate();  // 0, or -1 (code 3)
void SPS_free_gstate();
// Stack depth, save level and capacity (for the interpreter's checks and tests).
int SPS_gstate_depth() noexcept;
int SPS_gstate_savelevel() noexcept;
int SPS_gstate_capacity() noexcept;

// Adds, respectively drops, one reference to every shared record of a state.
void SPS_gstate_addref(SPSgstate* gs);
void SPS_gstate_release(SPSgstate* gs);

// ---- Stack: 0, or -1 with the code; all may raise through the hooks ----
int SPS_gsave();
int SPS_grestore();
int SPS_grestoreall();
// The engine side of save: a gsave that makes its depth the save level.
// Returns the token, or -1 (code 3, nothing changed, no hook called) when
// the stack cannot grow.
SPSsavetoken SPS_gsave_level();
// The engine side of restore with a token of SPS_gsave_level; a token that
// does not match the stack fails with code 2 and changes nothing.
int SPS_grestore_level(SPSsavetoken token);
// grestores down to the depth (stopping at a save level): 0, or -1 when a
// grestore failed. Raises through the grestore hook.
int SPS_gstate_restoredepth(int depth);

// A gsave closed however the work ends: restore() grestores back to the depth
// open() found; left open, the destructor does it and drops an error raised
// by the grestore while another unwinds.
class SPSgstatebracket {
public:
    SPSgstatebracket() = default;
    SPSgstatebracket(const SPSgstatebracket&) = delete;
    SPSgstatebracket& operator=(const SPSgstatebracket&) = delete;
    ~SPSgstatebracket()
    {
        if (depth_ >= 0)
            try {
                restore();
            } catch (...) {
            }
    }
    int open()
    {
        depth_ = SPS_gstate_depth();
        return SPS_gsave();
    }
    int restore()
    {
        int depth = depth_;
        depth_ = -1;
        return depth < 0 ? 0 : SPS_gstate_restoredepth(depth);
    }

private:
    int depth_ = -1;
};

// ---- Parameters ----
int SPS_initgraphics();
int SPS_setlinewidth(double w) noexcept;
int SPS_currentlinewidth(double* w) noexcept;
int SPS_setlinecap(int c) noexcept;
int SPS_currentlinecap(int* c) noexcept;
int SPS_setlinejoin(int j) noexcept;
int SPS_currentlinejoin(int* j) noexcept;
int SPS_setmiterlimit(double m) noexcept;
int SPS_currentmiterlimit(double* m) noexcept;
int SPS_setflat(double f) noexcept;
int SPS_currentflat(double* f) noexcept;
int SPS_setstrokeadjust(int flag) noexcept;
int SPS_setdevice(SPSdevice* dev);
int SPS_currentdevice(SPSdevice** dev) noexcept;

// ---- Current path helpers shared by the path entry points ----
// Replaces the current path by a new empty one (the old reference is dropped
// once the new path exists); -1 with code 3 keeps the old one.
int SPS_gstate_newpath();
// The current path made private (a shared path is copied first); null with
// code 3 when the copy cannot be made (the shared path stays).
SPSpath* SPS_gstate_writable_path();
// Replaces the current path by the device's bounds as a closed rectangle in
// device space: 0, or -1 with code 3.
int SPS_gstate_devicepath();

// ---- Clipping ----
int SPS_initclip();
int SPS_clip();
int SPS_eoclip();
int SPS_rectclip(double x, double y, double w, double h);
// The same for n rectangles (x, y, width, height each) at once: the clip
// becomes its intersection with their union.
int SPS_rectclips(const double* rects, int n);
int SPS_clippath();

// Checked builds: 1 when the stack's depth, save level and references agree.
int SPS_gstate_validate() noexcept;

#endif
