// The SVG writer's shapes: style selection, polygons, polylines, paths with
// their curves, and clip groups.
#include <cstring>

#include "api/options.h"
#include "model/displaylist.h"
#include "platform/c_locale.h"
#include "writers/svg/svg_impl.h"

namespace {

// ---------------------------------------------------------------------------
// Style selection

// The colour a stroke or fill paints with under its pattern word, or false
// for none. A pen with a bitmap pattern and no colour falls back to the
// second colour for hairlines.
bool paint_color(const MrwPaint& paint, bool pen, double half_width, std::int32_t* out) noexcept
{
    const bool has1 = paint.color.packed != -1;
    const bool has2 = paint.color2.packed != -1;
    if (!has1 && !has2)
        return false;
    switch (paint.pattern.kind) {
    case MrwPatternKind::none:
        return false;
    case MrwPatternKind::second_color:
        *out = paint.color2.packed;
        return has2;
    case MrwPatternKind::color:
        *out = paint.color.packed;
        return has1;
    default:  // a bitmap pattern
        if (!has1 && pen && half_width == 0.0) {
            *out = paint.color2.packed;
            return true;
        }
        *out = paint.color.packed;
        return has1;
    }
}

std::string dash_text(const MrwDash& dash)
{
    const char* text = dash.text ? static_cast<const char*>(mem_lock(dash.text)) : nullptr;
    std::string out = text ? text : "";
    if (text)
        mem_unlock(dash.text);
    return out;
}

// Sets the current stroke and fill from the render attributes.
void select_style(SvgRenderer* r, const MrwRenderAttrs* attrs) noexcept
{
    SvgStroke& s = r->stroke;
    std::int32_t color = -1;
    s.on = attrs->stroke.mode == MRW_PAINT_COLOR &&
           paint_color(attrs->stroke, true, attrs->half_width, &color);
    if (s.on)
        svg_color_bytes(color, s.rgb);
    s.width = 2 * attrs->half_width;
    if (s.width == 0.0)
        s.width = 0.1;
    s.dash.clear();
    if (attrs->flags & MRW_RENDER_DASH)
        s.dash = dash_text(attrs->dash);
    // A text block's frame keeps the fill of the shape before it.
    if (attrs->flags & MRW_RENDER_TEXT)
        return;
    SvgFill& f = r->fill;
    f.on = attrs->fill.mode == MRW_PAINT_COLOR &&
           paint_color(attrs->fill, false, attrs->half_width, &color);
    if (f.on)
        svg_color_bytes(color, f.rgb);
}

void put_style_ref(SvgRenderer* r)
{
    const std::size_t n = svg_shape_style_index(r->stroke, r->fill);
    c_fprintf(r->base.file, "style=\"&sto%zu;\"\n", n);
}

// ---------------------------------------------------------------------------
// Geometry

void put_curve(SvgRenderer* r, const MrwSegment& from, const MrwPoint& to)
{
    c_fprintf(r->base.file, " C %.2f %.2f %.2f %.2f %.2f %.2f", svg_x(r, from.ctrl1.x),
              svg_y(r, from.ctrl1.y), svg_x(r, from.ctrl2.x), svg_y(r, from.ctrl2.y),
              svg_x(r, to.x), svg_y(r, to.y));
}

// One contour's path data. A curved closing stretch is written as a curve
// back to the first point before the close.
void put_path_data(SvgRenderer* r, const MrwContour* c)
{
    FILE* f = r->base.file;
    if (c->count == 0 || !c->segs)
        return;
    c_fprintf(f, "M %.2f %.2f", svg_x(r, c->segs[0].point.x), svg_y(r, c->segs[0].point.y));
    for (std::uint32_t i = 1; i < c->count; ++i) {
        if (i % 3 == 0)
            c_fprintf(f, "\n\t");
        const MrwSegment& prev = c->segs[i - 1];
        const MrwPoint& p = c->segs[i].point;
        if (prev.flags & MRW_SEG_CURVE)
            put_curve(r, prev, p);
        else
            c_fprintf(f, " L %.2f %.2f", svg_x(r, p.x), svg_y(r, p.y));
    }
    if (c->flags & MRW_CONTOUR_CLOSED) {
        const MrwSegment& last = c->segs[c->count - 1];
        if (last.flags & MRW_SEG_CURVE)
            put_curve(r, last, c->segs[0].point);
        c_fprintf(f, " Z");
    }
}

void put_path_contours(SvgRenderer* r, const MrwContour* path)
{
    for (const MrwContour* c = path; c && c->segs; c = c->next) {
        put_path_data(r, c);
        if (c->next && c->next->segs)
            c_fprintf(r->base.file, "\n");
    }
}

// A polygon or polyline element over `count` points read by `point_at`.
template <typename PointAt>
void put_points_element(SvgRenderer* r, std::uint32_t count, bool closed, PointAt point_at)
{
    FILE* f = r->base.file;
    c_fprintf(f, closed ? "<polygon " : "<polyline ");
    put_style_ref(r);
    c_fprintf(f, "\tpoints=\"");
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i >= 4 && i % 4 == 0)
            c_fprintf(f, "\n\t");
        const MrwPoint& p = point_at(i);
        c_fprintf(f, "%.2f,%.2f ", svg_x(r, p.x), svg_y(r, p.y));
    }
    c_fprintf(f, "\"/>\n");
}

void render_contour(SvgRenderer* r, const MrwRenderAttrs* attrs, const MrwContour* c)
{
    const bool closed = (c->flags & MRW_CONTOUR_CLOSED) != 0;
    select_style(r, attrs);
    put_points_element(r, c->count, closed,
                       [c](std::uint32_t i) -> const MrwPoint& { return c->segs[i].point; });
}

}  // namespace

// ---------------------------------------------------------------------------
// Callbacks

int svg_render_path(MrwRenderer* renderer, MrwRenderAttrs* attrs, const MrwContour* path) noexcept
{
    SvgRenderer* r = svg_of(renderer);
    if (!path || !path->segs || path->count == 0)
        return 0;
    try {
        if (!(path->next && path->next->segs) && !contour_has_curves(path)) {
            render_contour(r, attrs, path);
            return 0;
        }
        select_style(r, attrs);
        c_fprintf(r->base.file, "<path ");
        put_style_ref(r);
        c_fprintf(r->base.file, "d=\"");
        put_path_contours(r, path);
        c_fprintf(r->base.file, "\"/>\n");
    } catch (...) {
        // Out of memory for a style entry: the element is left out.
    }
    return 0;
}

int svg_render_polygon(MrwRenderer* renderer, MrwRenderAttrs* attrs, const MrwPointList* points,
                       int closed) noexcept
{
    SvgRenderer* r = svg_of(renderer);
    if (!points || !points->points || points->count == 0)
        return 0;
    try {
        if (attrs->fill.mode == MRW_PAINT_IMAGE) {
            svg_put_image(r, attrs);
            return 0;
        }
        select_style(r, attrs);
        put_points_element(r, points->count, closed != 0,
                           [points](std::uint32_t i) -> const MrwPoint& {
                               return points->points[i];
                           });
    } catch (...) {
    }
    return 0;
}

int svg_render_clip(MrwRenderer* renderer, const MrwClipAttr* clip, const MrwRect*,
                    MrwRect*) noexcept
{
    SvgRenderer* r = svg_of(renderer);
    if (!r->base.options || !r->base.options->clipping)
        return 0;
    FILE* f = r->base.file;
    if (!clip) {
        c_fprintf(f, "</g>\n");
        return 0;
    }
    const int id = svg_styles().clip_id++;
    // The model's rule word: 0 is nonzero winding (PostScript clip), any
    // other value even-odd (eoclip).
    c_fprintf(f, "<g style=\"clip-rule:%s; clip-path:url(#ClipId%d)\">",
              clip->rule ? "evenodd" : "nonzero", id);
    c_fprintf(f, " <clipPath id=\"ClipId%d\">\n<path d=\"", id);
    put_path_contours(r, &clip->path);
    c_fprintf(f, "\"/>\n</clipPath>\n");
    return 0;
}
