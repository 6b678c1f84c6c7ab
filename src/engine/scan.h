// Scan conversion: flattened paths filled by the nonzero or even-odd rule,
// and convex quadrilaterals and triangles, all through one integer line DDA
// at 1/32 pixel. Every pixel an edge passes through is covered. Spans go to
// the span output (span.h).
#ifndef SABLEX_ENGINE_SCAN_H
#define SABLEX_ENGINE_SCAN_H

#include <cstddef>
#include <cstdint>

struct SPSpath;

// The leftmost and rightmost pixel column of one row.
struct SPSrowpair {
    int32_t left, right;
    bool operator==(const SPSrowpair&) const = default;
};

// Pixel index of a device coordinate: floor(trunc(v * 4096) / 4096), with
// the truncation saturated.
int64_t SPS_pixel_index(double v) noexcept;
// DDA units: floor(trunc(v * 4096) / 128), 1/32 pixel.
int64_t SPS_dda_units(double v) noexcept;

// Fills a flattened device-space path by the rule (0 nonzero, else even-odd)
// into the span output. 0, or -1 with code 3 when edge storage cannot be had
// or an edge would run past the row limit. Raises only on a broken
// invariant (checked builds).
int SPS_pathtoshape_fill(const SPSpath* path, int rule);
// Rows with at least this many active edges, and a quarter of the clip's
// width, are emitted from counts per column instead of sorted edges; tests
// raise it to compare the two.
extern size_t SPS_fill_column_edges;
// Checked builds: 1 when every edge of the last fill has a pair per row.
int SPS_edges_validate() noexcept;

// The line DDA between two points in DDA units: out[k] is the pair of row
// min(y0, y1) / 32 + k for k = 0 .. rows - 1; returns the pointer to the
// last row's pair. The caller provides |y1 - y0| / 32 + 1 pairs.
SPSrowpair* SPS_edge_dda(int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                         SPSrowpair* out) noexcept;

// Limits the DDA's column stepping to lo..hi (pixel columns) for segments
// far wider: outside it the pairs only keep their side. Each conversion sets
// it from the clip box and clears it; tests set it directly.
void SPS_set_dda_window(int64_t lo, int64_t hi) noexcept;

// A convex quadrilateral (x, y pairs in order): rows from the top vertex's
// row up to, not including, ceil(bottom y). A triangle: rows through the
// bottom vertex's row. Both return 0, or -1 with code 3.
int SPS_quad_render(const double* xy) noexcept;
int SPS_triangle_render(const double* xy) noexcept;

// Engine stop: frees the converter's scratch storage.
void SPS_free_scan() noexcept;

#endif
