/*
 * Fills the common fields of a renderer record, either in one the caller owns or in a new one from
 * the heap.
 */
#include "writers/common/renderer_frame.h"

#include <cstring>

#include "model/geom.h"
#include "model/mem.h"

void writer_renderer_frame(MrwRenderer* r, std::uint32_t kind, FILE* file, const MrwOptions* options,
                           const MrwRect* page_box) noexcept
{
    r->kind = kind;
    r->file = file;
    r->options = options;
    r->page_box = *page_box;
    rect_to_int_box(page_box, &r->x, &r->y, &r->width, &r->height);
    r->xmax = page_box->xmax;
    r->ymax = page_box->ymax;
}

MrwRenderer* writer_renderer_new(std::uint32_t kind, FILE* file, const MrwOptions* options,
                                 const MrwRect* page_box) noexcept
{
    auto* r = static_cast<MrwRenderer*>(CorvidMalloc(sizeof(MrwRenderer)));
    if (!r)
        return mem_alloc_error_null();
    // Zeroing has to come before the frame, whose fields it would wipe, and it leaves the drawing
    // slots empty until the caller sets them.
    std::memset(r, 0, sizeof *r);
    writer_renderer_frame(r, kind, file, options, page_box);
    return r;
}
