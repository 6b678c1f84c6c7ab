// The disk font device and the glyph code both font devices share: font
// files found along the font path, glyphs built into the engine's character
// cache as bitmap shapes or outlines, and the rasteriser's outline callbacks
// that turn outlines into engine path segments.
#ifndef SABLEX_FONTS_FONTDEV_H
#define SABLEX_FONTS_FONTDEV_H

#include <cstddef>

#include "engine/font.h"

// ---------------------------------------------------------------- records

// One font instance as the rasteriser renders it: the glyph transform (the
// instance's linear part times 32768 and two zeros), the path transform
// (the glyph transform times the device scale), the device scale by which
// outline points are divided on the way back, and whether glyphs are drawn
// as filled outlines rather than bitmaps.
struct PipeInstance {
    float glyph[6];
    float path[6];
    double device_scale;
    bool large;
};

// ---------------------------------------------------------------- allocator

using PipeAllocFn = void* (*)(unsigned size);
using PipeReallocFn = void* (*)(void* block, unsigned size);
using PipeFreeFn = void (*)(void* block);

// Installs the allocator of the font-device modules; returns 0.
int pipeline_set_allocator(PipeAllocFn allocate, PipeAllocFn allocate_zeroed,
                           PipeReallocFn reallocate, PipeFreeFn release);
// Allocation through it: null when it fails or none is installed. Freeing
// null does nothing. Never raise.
void* pipe_alloc(size_t size, const char* file = __builtin_FILE(), int line = __builtin_LINE());
void pipe_free(void* block, const char* file = __builtin_FILE(), int line = __builtin_LINE());
// An owned copy of a text (null when out of memory).
char* pipe_copy_text(const char* text, size_t length);

// ---------------------------------------------------------------- disk font device

// On the first call in the process installs the outline callbacks in the
// rasteriser and fills the device's glyph-name tables; on every call makes
// the disk font device current (when the engine has started). Returns 0.
int pipeline_select_font_device();
// Only the outline callbacks, as every set-up of a dictionary font needs.
void pipe_install_outline_procs();
// The font device itself (for tests and the font operators).
extern SPSfontdevice pipeline_disk_font_device;

// The locator finds a font file along a ";"-separated path (borrowed result
// or null); set_font_file_locator stores it and returns 0.
using FontFileLocator = const char* (*)(const char* path, const char* name);
int set_font_file_locator(FontFileLocator locator);

// Slot 1 of the device: the default instance of a new typeface for the
// font's file, or null when it cannot be found or loaded. Raises only what
// SPSdefinefont raises.
SPSfontinstance* pipeline_load_font_file(const char* name);
// Slot 0: 1 when the font's file can be located.
int diskfont_locate(const char* name);

// ---------------------------------------------------------------- shared glyph code

// Builds one glyph of the current font: metrics through the typeface's
// CDevProc (dictionary fonts), the cache device, and with `want_glyph` the
// glyph's ink (a bitmap shape, or the filled outline for large sizes). 0, or
// -1 when the rasteriser or the CDevProc fails. Raises what CDevProc raises.
int pipe_common_build_glyph(SPStypeface* typeface, int code, const char* glyphname,
                            int want_glyph);
// Makes the instance's transforms and flags the rasteriser's and the
// callbacks' (the engine may skip slot 1 when its memo matches).
void pipe_apply_instance(const PipeInstance* instance);
// Computes an instance from the matrix handed to slot 1 and the typeface's
// own FontMatrix.
void pipe_make_instance(PipeInstance* instance, const SPSmatrix* matrix,
                        const SPSmatrix* fontmatrix);
// Appends the outline of a code of the current font to the current path,
// through the path transform: 0, or -1 when rendering fails.
int pipe_append_outline(const PipeInstance* instance, int code);
// The stroked form of a glyph (PaintType 2): metrics, outline, then a
// stroke with round joins and caps at the typeface's StrokeWidth. Returns 0.
int pipe_stroke_glyph(SPStypeface* typeface, const PipeInstance* instance, int code,
                      const char* glyphname);

// Outline callbacks: device-pixel offsets from the glyph origin.
void pipe_path_moveto(double x, double y);
void pipe_path_lineto(double x, double y);
void pipe_path_curveto(double x1, double y1, double x2, double y2, double x3, double y3);
void pipe_path_closepath();
void pipe_path_clear_flag();

// ---------------------------------------------------------------- matrices

// x scale = sqrt(m0² + m1²), y scale = |m0·m3 − m2·m1| / x scale.
void pipe_matrix_scales(const SPSmatrix* m, double out[2]);
// Enlarges a matrix whose scales are below 0.0005 to that size.
void pipeline_normalize_matrix(SPSmatrix* m);
// The path transform of a glyph transform; returns the device scale.
double pipeline_inverse_transform(const float glyph[6], float out[6]);
// The 256 encoding names of a typeface's code map through its glyph-name
// table (".notdef" for a negative index); borrowed from the tables.
void pipeline_encoding_names(const SPStypeface* typeface, const char* names[256]);

// The device's glyph-name tables (filled on the first selection).
extern SPSglyphname pipe_names_standard[];
extern SPSglyphname pipe_names_symbol[];
extern SPSglyphname pipe_names_dingbats[];

// The large-size limit: glyphs of more pixels to the em are outlines.
constexpr double pipe_large_em = 100.0;

#endif
