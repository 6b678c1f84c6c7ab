// A test renderer: fills every callback of the model's renderer record, logs
// each call with its render attributes and geometry, and returns results the
// test chooses. Primitive, traversal and writer tests assert on its log.
#ifndef SABLEX_TESTS_RECORDING_RENDERER_H
#define SABLEX_TESTS_RECORDING_RENDERER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/renderer.h"

enum class RenderCallKind : int { kClip, kUnclip, kPath, kPolygon, kEllipse, kText, kCount };

// "clip", "unclip", "path", "polygon", "ellipse", "text".
const char* rec_render_name(RenderCallKind kind);

// One contour of a logged path, copied out of the model's arrays.
struct RecContour {
    std::uint32_t flags = 0;
    std::vector<MrwSegment> segs;
};

struct RenderCall {
    RenderCallKind kind = RenderCallKind::kClip;
    MrwRenderAttrs attrs{};         // path, polygon, ellipse, text (a copy)
    std::vector<RecContour> path;   // path; clip: the clip path
    std::vector<MrwPoint> points;   // polygon
    int closed = 0;                 // polygon
    std::uint32_t rule = 0;         // clip: the clip attribute's rule word
    bool has_box = false;           // clip: a box was given
    MrwRect box{};                  // clip: the box; ellipse: its box
    MrwTextPlacement text{};        // text
    int extra = 0;                  // text: the extra word
};

struct RecordingRenderer {
    MrwRenderer base;  // first, so a callback reaches the recorder by a cast
    // What each kind of call returns (0 by default); unclip has its own.
    std::array<int, static_cast<int>(RenderCallKind::kCount)> result{};
    // When set, clips push and unclips pop the clip-rectangle stack, as the
    // writers' clip callbacks do.
    bool track_clips = false;
    std::vector<RenderCall> log;

    // Every callback filled, identity page matrix, kind SVG.
    RecordingRenderer();
    RecordingRenderer(const RecordingRenderer&) = delete;
    RecordingRenderer& operator=(const RecordingRenderer&) = delete;

    MrwRenderer* renderer() { return &base; }
    // Empties a callback slot (clip and unclip share one) or fills it again.
    void disable(RenderCallKind kind);
    void enable(RenderCallKind kind);
    int& result_of(RenderCallKind kind) { return result[static_cast<int>(kind)]; }
    int count(RenderCallKind kind) const;
    // The calls in order, as names (for compact assertions).
    std::vector<std::string> names() const;
    // The calls of one kind, in order.
    std::vector<const RenderCall*> calls(RenderCallKind kind) const;
    void clear() { log.clear(); }
};

#endif
