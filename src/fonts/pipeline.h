// The pipeline font device: FontType 1 dictionaries a program defines made
// into rasteriser fonts and engine typefaces, and the start-up of the
// font-device modules with their two operators.
#ifndef SABLEX_FONTS_PIPELINE_H
#define SABLEX_FONTS_PIPELINE_H

#include "engine/font.h"
#include "fonts/fontdev.h"
#include "fonts/type1/pipe.h"
#include "interp/object.h"

// Builds the typeface of a FontType 1 dictionary and enters its FID.
// Raises invalidfont when the dictionary is not a usable Type 1 font (and
// VMerror when its record cannot be allocated).
void pipeline_define_type1_font(const SableObject* key, const SableObject* font);

// The slots of a dictionary font's typeface; each returns 0 or -1 and may
// raise what its CDevProc raises.
int pipeline_font_setup(SPStypeface* typeface, const SPSmatrix* matrix);
int pipeline_build_glyph(SPStypeface* typeface, int code);
int pipeline_glyph_path(SPStypeface* typeface, int code);
int pipeline_font_release(SPStypeface* typeface);

// Runs the font dictionary's CDevProc over the ten metrics and the glyph
// name; the values are replaced by its results. 0, or -1 when the procedure
// stopped. Raises undefined (no CDevProc), stackunderflow (fewer than ten
// results), typecheck (a result that is not a number).
int pipeline_apply_cdevproc(SPStypeface* typeface, double* w0x, double* w0y, double* llx,
                            double* lly, double* urx, double* ury, double* w1x, double* w1y,
                            double* vx, double* vy, const char* glyphname);
// Makes a dictionary font's rasteriser font and the instance current
// again, after PostScript ran in the middle of its glyph. 0, or -1 when the
// font has no rasteriser font.
int pipeline_reselect(SPStypeface* typeface, const PipeInstance* instance);

// The values a dictionary font's rasteriser font was built with, for
// tests: the bottom and top alignment zones and BlueScale (times 32768).
const PipeFont* pipeline_typeface_font(const SPStypeface* typeface);

// Module inits of the device registration, in this order. Each registers
// its operator (setpipelinefontdevice, setquernfontdevice); the first in
// the process also does the one-time set-up. Raise only what add_op does.
void init_pipeline_font_ops();
void init_quern_font_ops();

#endif
