#include "writers/common/renderer_frame.h"

#include "model/geom.h"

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
