// The process-wide colour-name table: colour names interned to ids that
// compare by pointer. None of these raises.
#ifndef SABLEX_MODEL_COLOR_NAME_H
#define SABLEX_MODEL_COLOR_NAME_H

// A colour name's id: the interned copy of its text, so that equal names
// have equal ids for the whole job and an id can be printed as the name.
// Null means no name. Ids are invalid after color_names_reset.
using MrwColorId = const char*;

// The id of `name`, entering it on first use. Null for a null name, and
// after "HashColorName: can't CorvidMalloc" has gone to standard error when
// the copy cannot be stored.
MrwColorId HashColorName(const char* name) noexcept;
// The ids of "black" and "transparent" (each translated, interned once and
// cached until the next reset).
MrwColorId color_black() noexcept;
MrwColorId color_transparent() noexcept;
// Empties the table and both caches and frees every stored name. The job
// runner calls it at every job start.
void color_names_reset() noexcept;

#endif
