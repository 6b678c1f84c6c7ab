// The vector device: the output device of every vector conversion and of
// the bounding-box pass. It hands fills, strokes and clips whole to the
// builder of the graphics model and, at each showpage, runs the writer of
// the job's format over the finished page.
//
// State is process-wide and belongs to the job's worker thread.
#ifndef SABLEX_DEVICES_VEC_DEVICE_H
#define SABLEX_DEVICES_VEC_DEVICE_H

#include "devices/pagebox.h"
#include <cstdint>

#include "api/options.h"
#include "devices/dither.h"
#include "engine/device.h"
#include "model/mem.h"

struct VecFontList;

// ---------------------------------------------------------------- records

// The device's own record, after the engine's.
struct VecDevicePrivate {
    const char* name;      // output file name (the device's copy)
    int paint_op;          // 0 fill, 1 eofill, 2 stroke, 4 eoclip, 19 clip; -1 at creation
    SPSmatrix saved_ctm;   // the job's CTM while a path goes to the model
    SPSmatrix model_matrix;
    SPSmatrix text_field;
    SPSmatrix image_matrix;
    int clip_level;        // index into counts; -1 until the array exists
    int capacity;          // of counts
    int* counts;           // clip groups opened per graphics-state level
    VecFontList* fonts;
};

// The device as the engine sees it: the engine's record first.
struct VecDevice {
    SPSdevice base;
    VecDevicePrivate priv;
};

// Paint operations recorded in paint_op.
enum VecPaintOp : int {
    VEC_PAINT_FILL = 0,
    VEC_PAINT_EOFILL = 1,
    VEC_PAINT_STROKE = 2,
    VEC_PAINT_EOCLIP = 4,
    VEC_PAINT_CLIP = 19,
};

// The bounding-box pass records each page's box in PageBoxTable
// (devices/pagebox.h); pages past its last entry are not recorded.

// Points per millimetre, wherever the device converts lengths.
constexpr double VEC_POINTS_PER_MM = 2.83465;
// Model y runs down from a line this many millimetres above the bottom of
// the default user space.
constexpr double VEC_PAGE_TOP_MM = 279.4;

// A page writer: the page file's name, the finished page and the options.
// Negative on failure.
using VecWriterFn = int (*)(const char* file, MemHandle list, MrwOptions* options);

// ---------------------------------------------------------------- set-up

// Job start: clears the palette, sets the format to 5 and the last page
// written to 0, and registers setvecdevice.
void VEC_initOps();
// A new device of `size` (two doubles: width and height in points) writing
// to `name` (kept by pointer; the device frees it). Opens model page 1.
// Null after a message when memory runs out.
SPSdevice* VEC_newDevice(const double* size, const char* name) noexcept;

// ---------------------------------------------------------------- slots

int VEC_deleteDevice(SPSdevice* device);
int VEC_showpage(SPSdevice* device, int copies);
int VEC_gsave(SPSdevice* device) noexcept;
int VEC_grestore(SPSdevice* device) noexcept;
int VEC_initclip(SPSdevice* device) noexcept;
int VEC_fill(SPSdevice* device);
int VEC_eofill(SPSdevice* device);
// Raises undefinedresult for a line width that is not finite.
int VEC_stroke(SPSdevice* device);
int VEC_clip(SPSdevice* device);
int VEC_eoclip(SPSdevice* device);

// The dash of a stroke as the model's dash text: per dash element e,
// e / 2 '-' and a '*' when e is odd; per gap g, g rounded up spaces (an odd
// count repeats the last element). At most 1023 characters. Nothing is set
// for no elements or a negative offset.
void VEC_dashString(SPSdevice* device, const double* elements, int count, double offset);

// Text through the font list (vec_text.cpp): slot 27 records the string
// as one Text run (one run per character when ashow or widthshow spacing
// applies) and returns 1 so that the engine then walks it with the device
// suspended; slot 29 records one run. Both read the string by length.
int VEC_show(SPSdevice* device, double cx, double cy, int ch, double ax, double ay,
             const std::uint8_t* str, int len, double* dx, double* dy);
int VEC_xyshow(SPSdevice* device, int kind, const double* advances, const std::uint8_t* str,
               int len);

// Images as Graphic primitives (vec_image.cpp): 0 when done, -1 when the
// samples cannot be read or the sources do not fit the colour space.
int VEC_imagemask(SPSdevice* device, SPSimagedesc* desc);
int VEC_image(SPSdevice* device, SPSimagedesc* desc, int space);
// Job start and device release: forget (and with `release` free) the
// image being built.
void vec_image_reset(bool release) noexcept;

// A message on the standard error stream (printf format; at most 1400
// bytes).
void vec_say(const char* format, ...) noexcept;
// The colour passed through the red, green and blue transfer functions.
void VEC_applyTransfer(double* r, double* g, double* b);
// Makes the model mapping (millimetres times the unit scale, y down) the
// CTM and stores it in `out`.
void vec_set_model_matrix(SPSmatrix* out) noexcept;
// The vector palette (filled by setvecdevice).
const std::uint8_t* vec_palette(int component) noexcept;

// ---------------------------------------------------------------- pages

// Writes page n once: closes the open clip groups, finishes the page, names
// its file and runs the format's writer (or records its box for the
// bounding-box pass). A page file the document policy refuses is not
// written; a writer that fails sets the job's I/O error.
void VEC_flushPage(SPSdevice* device, int n);
// Index of the last '.' of the file name (after the last '/'), or -1.
int VEC_lastDot(const char* name) noexcept;
// Job end, before the model's text goes: writes what the live vector device
// would write when destroyed (page 1 of a job without showpage).
void vec_flush_open_page();
// Replaces the writer (not null) of a format code (rows exist for 2, 3, 5,
// 12, 16, 22 and every other code, which is WMF). Returns the row's
// previous writer.
VecWriterFn vec_set_writer(int format, VecWriterFn writer) noexcept;

// Module state readers (the painting procedures and tests).
int vec_format() noexcept;
double vec_unit_scale() noexcept;
int vec_last_page_written() noexcept;

// Resets the painting procedures' contour collector; with `release` its
// array is freed too.
void vec_paint_reset(bool release) noexcept;

#endif
