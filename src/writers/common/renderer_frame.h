// The part of a writer's renderer that every vector writer sets alike.
#ifndef SABLEX_WRITERS_COMMON_RENDERER_FRAME_H
#define SABLEX_WRITERS_COMMON_RENDERER_FRAME_H

#include <cstdint>
#include <cstdio>

#include "model/renderer.h"

// Sets the renderer's kind, file, options and page box (as given, in whole
// units and its far corner). The caller zeroes the record first, then sets
// its drawing slots and calls renderer_init.
void writer_renderer_frame(MrwRenderer* r, std::uint32_t kind, FILE* file, const MrwOptions* options,
                           const MrwRect* page_box) noexcept;

// A zeroed renderer from the model's heap with its frame set, for the
// caller's drawing slots and renderer_init; freed by CorvidFree. Null with
// the memory error raised when it cannot be had.
MrwRenderer* writer_renderer_new(std::uint32_t kind, FILE* file, const MrwOptions* options,
                                 const MrwRect* page_box) noexcept;

#endif
