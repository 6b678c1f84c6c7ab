// The show engine: strings to placed glyphs, outlines or widths for the
// show family, kshow, cshow, stringwidth and charpath (PostScript Language
// Reference 5.1, 5.4), over base and composite fonts.
//
// Every entry returns 0, or -1 with the engine code (1 no current point,
// 2 singular CTM, 7 invalid font, 9 device, or the failing part's code).
// Font procedures and the kshow and cshow callbacks may raise; the engine
// state (gstate depth, nesting and charpath levels, suspend count, paint
// bracket, cshow flag) is restored however a walk ends.
#ifndef SABLEX_ENGINE_SHOW_H
#define SABLEX_ENGINE_SHOW_H

#include <cstdint>

#include "engine/font.h"
#include "engine/matrix.h"

struct SPSshowcontext;

using SPSglyphproc = int (*)(SPSshowcontext* ctx, SPStypeface* typeface,
                             const SPSmatrix* glyphmatrix, int code);
using SPSadvanceproc = void (*)(SPSshowcontext* ctx, int code, double dx, double dy);
// kshow: (previous code, next code); cshow: (code, width in user space).
// Their results are ignored; they may raise.
using SPSkshowproc = int (*)(int previous, int next);
using SPScshowproc = int (*)(int code, double wx, double wy);

// The font stack: entry 1 is the root, entries 2 to 5 the selected
// descendants (a deeper hierarchy is refused).
constexpr int SPS_FONTSTACK_DEPTH = 5;

struct SPSshowcontext {
    int32_t wmode;
    int32_t markchar;
    double ax, ay;  // device space
    double cx, cy;  // device space
    int32_t count;
    int32_t remaining;
    SPSglyphproc glyphproc;
    SPSadvanceproc advance;
    const uint8_t* string;
    int32_t pushback[4];
    int32_t npushback;
    SPSfontinstance* fontstack[SPS_FONTSTACK_DEPTH + 1];
    int32_t depth;
    int32_t escape;  // -1: none
    const double* advances;
    int32_t nadvances;  // numbers left at `advances`
    SPSmatrix ctm;
    SPSkshowproc kshow;
    SPScshowproc cshow;
    SPSfontinstance root;
    bool ended;  // a read went past the string
};

// The interpreter's font hooks (null: skipped); they may raise.
using SPSfontselecthook = void (*)(SPStypeface* typeface, const SPSmatrix* fontmatrix);
using SPSfontrestorehook = void (*)();
extern SPSfontselecthook SPS_fontselect_hook;
extern SPSfontrestorehook SPS_fontrestore_hook;

// Above 0 while glyph outlines are collected into the current path
// (newpath then keeps the path and the painting entries paint nothing).
extern int32_t SPS_charpathlevel;
// The number of glyph build or outline procedures running.
int SPS_show_nesting() noexcept;
// The glyph origin saved for the level that is building (the current point
// in the glyph's coordinates).
void SPS_show_glyphorigin(double* x, double* y) noexcept;

// The writing mode of the glyph being placed.
int SPS_show_wmode() noexcept;

// Start-up reset of the show state (called by SPS_init_font).
void SPS_init_show() noexcept;

// ---- Entries ----
int SPS_show(const uint8_t* str, int len);
int SPS_ashow(double ax, double ay, const uint8_t* str, int len);
int SPS_widthshow(double cx, double cy, int ch, const uint8_t* str, int len);
int SPS_awidthshow(double cx, double cy, int ch, double ax, double ay, const uint8_t* str,
                   int len);
// `nadvances` numbers at `advances` (x only, y only or pairs); a walk that
// needs more takes 0.
int SPS_xshow(const double* advances, int nadvances, const uint8_t* str, int len);
int SPS_yshow(const double* advances, int nadvances, const uint8_t* str, int len);
int SPS_xyshow_op(const double* advances, int nadvances, const uint8_t* str, int len);
int SPS_xyshow(const double* advances, int nadvances, SPSadvanceproc proc,
               const uint8_t* str, int len);
int SPS_kshow(const uint8_t* str, int len, SPSkshowproc proc);
int SPS_cshow(const uint8_t* str, int len, SPScshowproc proc);
int SPS_stringwidth(const uint8_t* str, int len, double* wx, double* wy);
int SPS_stringwidth_core(double cx, double cy, int ch, double ax, double ay,
                         const uint8_t* str, int len, double* wx, double* wy);
int SPS_charpath(const uint8_t* str, int len);

// ---- Glyph and advance procedures ----
int SPS_showglyph(SPSshowcontext* ctx, SPStypeface* typeface, const SPSmatrix* glyphmatrix,
                  int code);
int SPS_charpathglyph(SPSshowcontext* ctx, SPStypeface* typeface,
                      const SPSmatrix* glyphmatrix, int code);
void SPS_awidthshow_advance(SPSshowcontext* ctx, int code, double dx, double dy);
void SPS_xshow_advance(SPSshowcontext* ctx, int code, double dx, double dy);
void SPS_yshow_advance(SPSshowcontext* ctx, int code, double dx, double dy);
void SPS_xyshow_advance(SPSshowcontext* ctx, int code, double dx, double dy);
void SPS_kshow_advance(SPSshowcontext* ctx, int code, double dx, double dy);

// Moves the current point by a user-space, respectively device-space,
// distance: 0, or -1 with the code.
int SPS_show_rmove(double dx, double dy) noexcept;
int SPS_show_dmove(double dx, double dy) noexcept;

#endif
