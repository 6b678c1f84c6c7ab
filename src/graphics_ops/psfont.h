// The interpreter's side of fonts: font dictionaries made into the engine's
// typefaces and back, the font-changing operators and the font-device
// operators (PostScript Language Reference 5.2-5.4, 5.10).
#ifndef SABLEX_GRAPHICS_OPS_PSFONT_H
#define SABLEX_GRAPHICS_OPS_PSFONT_H

#include <string>

#include "engine/font.h"
#include "interp/object.h"

// Job start: empties the mapping-block list (and pushes its cleanup),
// resets the show operators' procedure slots and device CDevProc, installs
// the engine's font hooks and dump writer and the collector's font hooks,
// and registers the font and show operators. Raises VMerror.
void psfont_init();

// Hands the current font to the engine as its current and root font.
// Raises invalidfont when the current font is not a dictionary with a font
// id and a FontMatrix, and the errors of reading the FontMatrix.
void setup_current_font();

// Builds the read-only font dictionary of a typeface (FontMatrix :=
// matrix), enters it in FontDirectory under key and stores it in `result`.
// Raises VMerror, invalidfont (a typeface without code map that is not
// FontType 3) and dictfull.
void device_font_to_dict(const SableObject* key, SPStypeface* typeface,
                         const SPSmatrix* matrix, SableObject* result);

// Reads a FontBBox: undefined for a null pointer, typecheck for a
// non-array or a non-number element, rangecheck unless four elements.
// Values pass through a 32-bit real and are truncated toward zero.
void get_bbox_ints(int out[4], const SableObject* array);

// Replaces the composite descendants of a Type 0 font by copies whose
// FontMatrix is multiplied by `matrix`, and points the engine's
// descendant instances at them. Raises invalidfont (also past a nesting
// depth of 5), VMerror, dictfull.
void font_setup_descendants(const SableObject* font, const SPSmatrix* matrix);

// A fontID object for the typeface (FID entries).
SableObject psfont_fontid_obj(SPStypeface* typeface);
// Stores value under key in a font dictionary; raises dictfull.
void psfont_put(const SableObject& dict, const char* key, const SableObject& value);
// The text of a name object.
std::string psfont_name_string(const SableObject& name);

// The collector's hook for font id objects: marks the typeface.
void fontid_mark(SableObject* fontid);

// The job-end cleanup of the mapping blocks of re-defined device fonts.
void font_buffers_free(void* list_head);

// The engine's font dump writer (SPS_fontdump_writer): the text to %stdout.
void psfont_dump_writer(const char* text);

// The FontDirectory dictionary of systemdict; ends the job when missing.
SableObject* psfont_directory();

// The font dictionary held by a typeface's interpreter's private word, or
// null for a typeface made elsewhere.
const SableObject* psfont_typeface_dict(const SPStypeface* typeface) noexcept;

// Runs an object through a nested executor call (sable_execute); a stop
// that passed this call passes on to the executor call around it. Returns
// the stop flag: 0, 1 after exit, -1 after stop. Raises what sable_execute
// raises.
int psfont_execute(const SableObject* object);

#endif
