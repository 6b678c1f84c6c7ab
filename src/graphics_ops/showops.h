// The show operators and the callbacks through which the show engine runs
// PostScript: kshow and cshow procedures, BuildChar, CDevProc, the release
// procedures of the interpreter's font tables and the two font hooks
// (PostScript Language Reference 5.4, 5.7, 5.10, 5.11).
#ifndef SABLEX_GRAPHICS_OPS_SHOWOPS_H
#define SABLEX_GRAPHICS_OPS_SHOWOPS_H

#include "engine/font.h"
#include "interp/dict.h"

// The show operators, registered by psfont_init under its switches.
extern const SableOperator showop_show, showop_ashow, showop_widthshow, showop_awidthshow,
    showop_kshow, showop_stringwidth, showop_charpath, showop_cshow, showop_xyshow,
    showop_xshow, showop_yshow;

// Job start (from psfont_init): the kshow slot, and with `level2` the
// cshow slot, become null collector roots; the device CDevProc is marked
// as not built.
void showops_reset(bool level2);

// ---- Callbacks handed to the engine; each may raise ----
int kshow_proc_cb(int previous, int next);
int cshow_proc_cb(int code, double wx, double wy);
// Slots 2 and 3 of the Type 3 table: runs the font's BuildChar (undefined
// when missing) with the font and the code; the executor's result.
int font_buildchar_cb(SPStypeface* typeface, int code);
// The metrics callback of fonts with a CDevProc: the ten metrics (w0x w0y
// llx lly urx ury w1x w1y vx vy) and the glyph name pass through the
// typeface's CDevProc (undefined when missing). stackunderflow when it
// leaves fewer than ten results, typecheck for one that is not a number.
// Returns 0.
int font_cdevproc_run(SPStypeface* typeface, double* metrics, const char* glyphname);
// The same in the engine's metrics slot, which carries neither: for the
// font being built (the engine's current font) and the name /.notdef.
int font_cdevproc_cb(double* metrics);
// Slot 4 of the Type 3 and composite tables: free what the definition
// allocated. Return 0.
int type3_free_font(SPStypeface* typeface);
int composite_font_free(SPStypeface* typeface);
// The engine's font hooks: the glyph's font becomes currentfont, then the
// root font comes back.
void font_device_selected_hook(SPStypeface* typeface, const SPSmatrix* matrix);
void font_restore_root_hook();

// The device CDevProc procedure as a fresh executable eleven-element array
// (built on first use in a job). Raises VMerror.
SableObject showops_device_cdevproc();

#endif
