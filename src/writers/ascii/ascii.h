// The plain-text writer: a page's text laid out as lines by baseline,
// columns approximated with spaces, pages separated by form feeds.
#ifndef SABLEX_WRITERS_ASCII_ASCII_H
#define SABLEX_WRITERS_ASCII_ASCII_H

#include <cstdio>
#include <limits>

#include "model/renderer.h"

// Appends the text of the page of `list` (a display-list handle) to
// `file_name`, followed by "\f\n". 1 when the page was appended; -1 when
// the file cannot be opened for appending or a write failed (the vector
// device reports that as an I/O error, code 5). Never raises.
int ascii_render_file(const char* file_name, MemHandle list) noexcept;

// The renderer of a page: kind 11 on `page_box`, only the clip and text
// callbacks doing work (`matrix` is not used).
MrwRenderer ascii_renderer_new(FILE* file, const MrwRect* page_box, const MrwMatrix* matrix) noexcept;

// The text callback: collects the lines of a Text primitive. 0.
int ascii_text_run(MrwRenderer* renderer, MrwRenderAttrs* attrs, const MrwTextPlacement* text,
                   int extra, int zero) noexcept;

// Files one piece of text starting at (x, y) millimetres, `points` its size
// after the point-size options, on the line of its baseline (within the
// basedelta option), in x order. Lines and their text grow as needed.
// `end` is where the text really ends and `space` its font's space width
// (mm): a piece that follows one whose end is known is set off by the gap
// between them (none within a word, one space for a word space, one per
// space width beyond), not by the width table.
void ascii_add_piece(double points, double x, double y, const char* text,
                     double end = std::numeric_limits<double>::quiet_NaN(),
                     double space = 0) noexcept;

// The size in points a piece of `size` millimetres is written at: the
// abs_pointsize option when set, else the size plus decr_pointsize.
double ascii_piece_points(double size) noexcept;

// Millimetres per character at `points`, the kerning option included.
double ascii_char_width(double points) noexcept;

// Writes the collected lines, top first, and empties the table. 0, or -1
// when a write failed.
int ascii_write_lines(FILE* file) noexcept;

#endif
