// The Text primitive class: a text block placed on the page, drawn through
// the writer's text callback or, without one, as glyphs in its frame.
#include "model/prim.h"

#include "model/arrow.h"
#include "model/path_convert.h"
#include "model/renderer.h"
#include "model/text_block.h"
#include "model/text_glyph.h"

namespace {

MrwTextPlacement* placement_of(void* data) noexcept
{
    return static_cast<MrwTextPlacement*>(data);
}

// Glyphs of Text primitives are measured and cached, not painted.
int ignore_glyph(void*, const MrwGlyphDraw*) noexcept
{
    return 0;
}

// Draws the block's glyphs inside its frame, clipped to the frame unless
// the frame follows the text.
int draw_glyphs(MrwRenderer* renderer, MrwRenderAttrs* attrs, MrwTextPlacement* text) noexcept
{
    MrwTextFrame* frame = tiGetFrame(text->block);
    bool clipped = false;
    if (frame) {
        if (frame->draw)
            render_poly(renderer, attrs, &frame->corners, 1);
        if (frame->fit == 0) {
            MrwClipAttr clip = {};
            if (points_to_path(&clip.path, &frame->corners, 1) == 0) {
                renderer_clip(renderer, &clip, &attrs->stroke_bounds, &attrs->clip_rect);
                clipped = true;
            }
            path_free(&clip.path);
        }
    }
    MrwGlyphContext context = {ignore_glyph, nullptr, renderer, renderer->matrix};
    tiDrawBlock(text->block, &context);
    if (clipped)
        renderer_unclip(renderer);
    return 1;
}

}  // namespace

int text_render(MrwRenderer* renderer, MrwRenderAttrs* attrs, void* data, int closed) noexcept
{
    MrwTextPlacement* text = placement_of(data);
    if (!renderer->text)
        return draw_glyphs(renderer, attrs, text);
    if (MrwTextFrame* frame = tiGetFrame(text->block); frame && frame->draw && renderer->polygon)
        renderer->polygon(renderer, attrs, &frame->corners, 1);
    return renderer->text(renderer, attrs, text, closed, 0);
}

int text_bounds(void* data, MrwRect* out) noexcept
{
    MrwTextPlacement* text = placement_of(data);
    if (const MrwTextFrame* frame = tiGetFrame(text->block)) {
        if (frame->corners.count == 0 || !frame->corners.points)
            return -1;
        ptlist_bbox(frame->corners.count, frame->corners.points, out);
        return 0;
    }
    return tiBlockBox(text->block, out);
}

int text_stroke_bounds(void* data, MrwRect* bounds, double half_width, int join, int) noexcept
{
    const MrwTextFrame* frame = tiGetFrame(placement_of(data)->block);
    if (!frame)
        return 0;
    // A frame is a closed outline: arrow heads never reach it.
    rect_inflate(bounds, half_width);
    if (join == 0)
        return ptlist_miter_bounds(frame->corners.points, frame->corners.count, half_width, 1,
                                   bounds);
    return 0;
}

int text_destroy(void* data) noexcept
{
    MrwTextPlacement* text = placement_of(data);
    tiFreeBlock(text->block);
    text->block = nullptr;
    return 0;
}

int text_transform(void* data, const MrwMatrix* m, void*) noexcept
{
    MrwTextPlacement* text = placement_of(data);
    mat_transform_point(&text->origin, m, &text->origin);
    mat_transform_vector(&text->x_axis, m, &text->x_axis);
    mat_transform_vector(&text->y_axis, m, &text->y_axis);
    // A Text made without a block has only its placement to move.
    if (!text->block)
        return 0;
    return tiTransformBlock(text->block, m) < 0 ? -1 : 0;
}

const MrwPrimClass prim_text_class = {
    .flags = 0x7c0,
    .name = "Text",
    .private_size = sizeof(MrwTextPlacement),
    .render = text_render,
    .bounds = text_bounds,
    .stroke_bounds = text_stroke_bounds,
    .destroy = text_destroy,
    .transform = text_transform,
};
