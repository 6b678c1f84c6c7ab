// A page's display list (its root Group and size), the page box of the
// visible primitives, and the run accumulator that merges single characters
// into strings for the writers' text callbacks.
//
// The finishing pass (cropping, editing, rotation) completes this module.
// Nothing here raises: failures are internal errors (mem.h).
#ifndef SABLEX_MODEL_DISPLAYLIST_H
#define SABLEX_MODEL_DISPLAYLIST_H

#include <cstdint>

#include "model/geom.h"
#include "model/mem.h"
#include "model/path.h"

// One page of the model. It owns its root Group.
struct MrwDisplayList {
    MemHandle root;
    MemHandle current;  // the group new primitives go into (the root)
    double width;       // page size, millimetres
    double height;
    std::uint32_t word;
};

// A new display list holding `root`, or a new empty Group when root is 0.
// The list's handle, or 0 after a kind-101 report (a root given stays the
// caller's then).
MemHandle dl_new(MemHandle root, double width, double height) noexcept;
// Destroys the root and everything under it, then the record. The destroy
// result; -1 after kind 102 for a null list.
int dl_free(MemHandle list) noexcept;
// The record of a list (borrowed), or null after a kind-103 report.
MrwDisplayList* dl_record(MemHandle list) noexcept;

// ---------------------------------------------------------------------------
// The finishing pass (edit.cpp)

// Runs before a page's writer: cropping (when the option is on), the
// editing rules over every primitive in drawing order, and the rotation
// option about the centre of the page box. 0, or -1 for a null list.
int dl_finish(MemHandle list) noexcept;
// The editing walk's action: white background paths hidden while they
// start the page (up to the ignore_whiterects count per job), paths that
// draw nothing hidden, and with their options contours joined, tiny paths
// hidden, hairline rectangles turned into lines. Always 0.
int edit_prim(MemHandle prim, void* context, void* extra) noexcept;
// Cropping of the root's children when the cropping option is on. 0, or
// -1 on failure.
int dl_crop(MemHandle list) noexcept;
// Rotates every child of the root by `degrees` about the page box centre;
// the walk's result.
int dl_rotate(MemHandle root, int degrees) noexcept;
// 1 when any segment of the contour has the curve bit.
int contour_has_curves(const MrwContour* contour) noexcept;
// Clears the clipper buffers, the clip-rectangle stack, the pending text
// run and the editing counters; the job runner calls it at every job start.
void edit_reset() noexcept;

// The box of the visible primitives under `root`, each cut to the clip
// rectangles of the Groups above it (when the clipping option is on). A
// primitive covering the whole current clip rectangle, or outside it,
// counts for nothing. (0, 0, 0, 0) for an empty page. 0, or -1 when the
// walk failed. `extra` is passed through.
int dl_bbox(MemHandle root, MrwRect* out, void* extra) noexcept;

// ---------------------------------------------------------------------------
// Text runs

// Room of a run: 1023 characters and the terminator; per-character
// records past it are not kept.
constexpr int TEXTRUN_MAX = 1023;

// One character record as the caller gives it, carried unchanged.
struct TextRunChar {
    std::uint8_t bytes[8];
};

// The attributes of a run, as textrun_add_char takes them and textrun_get
// gives them back.
struct TextRunAttrs {
    double x, y;                 // start of the run (textrun_get) or of the text
    double end_x, end_y;         // end of the text's last character
    std::uint32_t alignment;
    std::uint32_t style;
    std::uint8_t rgb[3];
    double size;
    std::int32_t angle;          // degrees
    std::uint32_t family;
    std::uintptr_t caller_word;  // carried along unchanged
    MrwRect box;
};

// Offers a text to the pending run. Null when the text was taken (it
// continued the run, or started one); otherwise the pending run's text
// (borrowed), which the caller writes (textrun_get), then textrun_clear,
// then offers the same text again. `chars` may be null; else it holds one
// record per byte of text.
const char* textrun_add_char(const TextRunAttrs* attrs, const char* text,
                             const TextRunChar* chars) noexcept;
// The pending run's text and attributes (start point, end point, box...),
// or null when there is none. `chars` receives the records when not null.
const char* textrun_get(TextRunAttrs* attrs, const TextRunChar** chars) noexcept;
// Drops the pending text.
void textrun_clear() noexcept;

#endif
