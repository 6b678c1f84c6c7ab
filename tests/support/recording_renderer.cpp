// The recording renderer: logs every callback of the model's renderer
// record with a copy of what it was given.
#include "support/recording_renderer.h"

#include <iterator>

#include "model/dl_clipstack.h"

namespace {

// Indexed by RenderCallKind, so the order must match the enum; the assertion below checks only the
// number of names.
const char* const kNames[] = {"clip", "unclip", "path", "polygon", "ellipse", "text"};
static_assert(std::size(kNames) == static_cast<size_t>(RenderCallKind::kCount));

// The cast depends on base being the first member of RecordingRenderer.
RecordingRenderer* rec(MrwRenderer* r)
{
    return reinterpret_cast<RecordingRenderer*>(r);
}

// Copies the segments themselves, so the log does not depend on the caller's arrays after the
// callback returns. The walk ends at the first contour without segments, even if others follow it;
// a null path gives an empty list.
std::vector<RecContour> copy_path(const MrwContour* path)
{
    std::vector<RecContour> out;
    for (const MrwContour* c = path; c && c->segs; c = c->next)
        out.push_back({c->flags, std::vector<MrwSegment>(c->segs, c->segs + c->count)});
    return out;
}

// Clip calls pass no attributes and keep the zeroed ones.
RenderCall make_call(RenderCallKind kind, const MrwRenderAttrs* attrs = nullptr)
{
    RenderCall call;
    call.kind = kind;
    if (attrs)
        call.attrs = *attrs;
    return call;
}

// The result is looked up by kind before the call is moved into the log. Clip and unclip can thus
// answer differently although they share one callback.
int log_call(MrwRenderer* r, RenderCall call)
{
    RecordingRenderer* self = rec(r);
    const int result = self->result_of(call.kind);
    self->log.push_back(std::move(call));
    return result;
}

int rec_clip(MrwRenderer* r, const MrwClipAttr* clip, const MrwRect* box, MrwRect*)
{
    // A null clip is how the renderer is told to unclip; the same test fills the path and rule
    // only for a real clip.
    RenderCall call = make_call(clip ? RenderCallKind::kClip : RenderCallKind::kUnclip);
    if (clip) {
        call.path = copy_path(&clip->path);
        call.rule = clip->rule;
    }
    if (box) {
        call.has_box = true;
        call.box = *box;
    }
    // Passing the null clip on is what makes an unclip pop the stack. The box is logged but not
    // given to the stack.
    if (rec(r)->track_clips)
        clipstack_push(clip, nullptr);
    return log_call(r, std::move(call));
}

int rec_path(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwContour* path)
{
    RenderCall call = make_call(RenderCallKind::kPath, attrs);
    call.path = copy_path(path);
    return log_call(r, std::move(call));
}

// The list must not be null, but its points may be; the entry then has no points.
int rec_polygon(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwPointList* list, int closed)
{
    RenderCall call = make_call(RenderCallKind::kPolygon, attrs);
    if (list->points)
        call.points.assign(list->points, list->points + list->count);
    call.closed = closed;
    return log_call(r, std::move(call));
}

// Only box is filled in; has_box stays false here, since it is set for clip calls alone.
int rec_ellipse(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwRect* box)
{
    RenderCall call = make_call(RenderCallKind::kEllipse, attrs);
    call.box = *box;
    return log_call(r, std::move(call));
}

// The placement is copied by value, and the last integer argument is not logged.
int rec_text(MrwRenderer* r, MrwRenderAttrs* attrs, const MrwTextPlacement* text, int extra, int)
{
    RenderCall call = make_call(RenderCallKind::kText, attrs);
    call.text = *text;
    call.extra = extra;
    return log_call(r, std::move(call));
}

}  // namespace

const char* rec_render_name(RenderCallKind kind)
{
    const int i = static_cast<int>(kind);
    return i >= 0 && i < static_cast<int>(RenderCallKind::kCount) ? kNames[i] : "?";
}

RecordingRenderer::RecordingRenderer() : base{}
{
    base.kind = MRW_RENDER_SVG;
    // Runs before the enable loop, so the recording callbacks replace whatever it leaves in those
    // slots.
    renderer_init(&base, nullptr);
    for (int k = 0; k < static_cast<int>(RenderCallKind::kCount); k++)
        enable(static_cast<RenderCallKind>(k));
}

// Disabling either clip or unclip empties the slot for both, and enabling either brings both back.
void RecordingRenderer::disable(RenderCallKind kind)
{
    switch (kind) {
    case RenderCallKind::kClip:
    case RenderCallKind::kUnclip: base.clip = nullptr; break;
    case RenderCallKind::kPath: base.path = nullptr; break;
    case RenderCallKind::kPolygon: base.polygon = nullptr; break;
    case RenderCallKind::kEllipse: base.ellipse = nullptr; break;
    case RenderCallKind::kText: base.text = nullptr; break;
    case RenderCallKind::kCount: break;
    }
}

void RecordingRenderer::enable(RenderCallKind kind)
{
    switch (kind) {
    case RenderCallKind::kClip:
    case RenderCallKind::kUnclip: base.clip = rec_clip; break;
    case RenderCallKind::kPath: base.path = rec_path; break;
    case RenderCallKind::kPolygon: base.polygon = rec_polygon; break;
    case RenderCallKind::kEllipse: base.ellipse = rec_ellipse; break;
    case RenderCallKind::kText: base.text = rec_text; break;
    case RenderCallKind::kCount: break;
    }
}

int RecordingRenderer::count(RenderCallKind kind) const
{
    int n = 0;
    for (const RenderCall& c : log)
        n += c.kind == kind;
    return n;
}

std::vector<std::string> RecordingRenderer::names() const
{
    std::vector<std::string> out;
    for (const RenderCall& c : log)
        out.push_back(rec_render_name(c.kind));
    return out;
}

// The pointers lead into log, so they are valid only until another call is logged or clear() is
// used. Fetch them after the rendering is done.
std::vector<const RenderCall*> RecordingRenderer::calls(RenderCallKind kind) const
{
    std::vector<const RenderCall*> out;
    for (const RenderCall& c : log)
        if (c.kind == kind)
            out.push_back(&c);
    return out;
}
