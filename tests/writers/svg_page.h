// Test pages for the SVG writer built from primitives, the file and tool
// helpers its tests share, and a reader for the PNG files rsvg-convert and
// Chromium write.
#ifndef SABLEX_TESTS_WRITERS_SVG_PAGE_H
#define SABLEX_TESTS_WRITERS_SVG_PAGE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "model/displaylist.h"
#include "model/geom_array.h"
#include "model/path_convert.h"
#include "model/prim.h"

namespace svgtest {

// Turns plain point lists with paint settings into the primitives and display lists that the SVG
// tests render, then helps inspect the results. A Shape goes through paint_header and paint_attrs
// for its colours and, for paths and clips, through contour_of for its geometry; page gathers the
// finished primitives under the root of a new list, which the caller frees. The remaining helpers
// run external tools through the shell and decode the PNG files they write into a Picture.
struct Shape {
    std::vector<MrwPoint> points;
    bool closed = true;
    std::int32_t fill = -1;    // packed 0x00BBGGRR
    std::int32_t stroke = -1;
    double half_width = 0.0;
    std::vector<int> curves;   // indexes of points whose stretch is a cubic
};

inline MrwAttrs paint_attrs(const Shape& s)
{
    MrwAttrs a = {};
    a.half_width = s.half_width;
    a.fill.color = {s.fill, nullptr};
    a.fill.color2 = {-1, nullptr};
    a.stroke.color = {s.stroke, nullptr};
    a.stroke.color2 = {-1, nullptr};
    return a;
}

inline MrwAttrHeader paint_header(const Shape& s)
{
    MrwAttrHeader h = {};
    prim_attrs_default(&h);
    // A colour of -1 means unpainted. Clearing the mask bit as well keeps the header in step with
    // the -1 that paint_attrs stores.
    if (s.fill == -1)
        h.mask &= ~ATTR_FILL_COLOR;
    if (s.stroke == -1)
        h.mask &= ~ATTR_STROKE_COLOR;
    h.mask &= ~(ATTR_FILL_COLOR2 | ATTR_STROKE_COLOR2 | ATTR_FILL_PATTERN | ATTR_STROKE_PATTERN);
    return h;
}

// A Path primitive of one contour; curved stretches get control points at
// one and two thirds pushed out sideways so that they bulge.
inline MrwContour contour_of(const Shape& s)
{
    MrwPoint* p = geom_array_new<MrwPoint>(s.points.size());
    for (std::size_t i = 0; i < s.points.size(); ++i)
        p[i] = s.points[i];
    MrwPointList list = {static_cast<std::uint32_t>(s.points.size()), p};
    MrwContour path = {};
    points_to_path(&path, &list, s.closed);
    geom_array_free(p);
    // Index i names the stretch from point i to the next one, so it must be below the contour's
    // point count.
    for (int i : s.curves) {
        MrwSegment& seg = path.segs[i];
        const MrwPoint a = seg.point;
        // The modulo closes the ring: in a triangle, index 2 gives the stretch from the last point
        // back to point 0.
        const MrwPoint b = path.segs[(i + 1) % path.count].point;
        seg.flags |= MRW_SEG_CURVE;
        // The sideways push is the stretch turned by a right angle and divided by three. From
        // (0,0) to (30,0) the control points become (10,10) and (20,10), both on the same side.
        seg.ctrl1 = {a.x + (b.x - a.x) / 3 - (b.y - a.y) / 3, a.y + (b.y - a.y) / 3 + (b.x - a.x) / 3};
        seg.ctrl2 = {a.x + 2 * (b.x - a.x) / 3 - (b.y - a.y) / 3,
                     a.y + 2 * (b.y - a.y) / 3 + (b.x - a.x) / 3};
    }
    return path;
}

// The contour is built on the stack and passed by address to prim_create along with the paint;
// nothing is released here afterwards.
inline MemHandle path_prim(const Shape& s)
{
    MrwContour path = contour_of(s);
    MrwAttrHeader h = paint_header(s);
    MrwAttrs a = paint_attrs(s);
    return prim_create(&prim_path_class, &h, &a, &path);
}

// An Irpoly (closed) or Polyline (open) primitive.
inline MemHandle poly_prim(const Shape& s)
{
    MrwPoint* p = geom_array_new<MrwPoint>(s.points.size());
    for (std::size_t i = 0; i < s.points.size(); ++i)
        p[i] = s.points[i];
    MrwPointList list = {static_cast<std::uint32_t>(s.points.size()), p};
    MrwAttrHeader h = paint_header(s);
    MrwAttrs a = paint_attrs(s);
    return prim_create(s.closed ? &prim_irpoly_class : &prim_polyline_class, &h, &a, &list);
}

// A Group clipped to a rectangle, holding `children`.
inline MemHandle clip_group(const MrwRect& r, const std::vector<MemHandle>& children)
{
    Shape box;
    box.points = {{r.xmin, r.ymin}, {r.xmax, r.ymin}, {r.xmax, r.ymax}, {r.xmin, r.ymax}};
    MrwAttrHeader h = {};
    // Only the clip bit is set, so the box contributes its outline and no paint of its own.
    h.mask = ATTR_CLIP;
    MrwAttrs a = {};
    a.clip.path = contour_of(box);
    MemHandle g = prim_create(&prim_group_class, &h, &a, nullptr);
    for (MemHandle c : children)
        prim_append_child(g, c);
    return g;
}

// The page is US letter size in millimetres. Primitives are appended in the order given, so later
// ones are drawn over earlier ones.
inline MemHandle page(const std::vector<MemHandle>& prims)
{
    MemHandle list = dl_new(nullptr, 215.9, 279.4);
    for (MemHandle p : prims)
        prim_append_child(dl_record(list)->root, p);
    return list;
}

// A file that cannot be opened yields an empty string, which read_png then rejects by its size
// check.
inline std::string read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string temp_dir()
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/sablex-svg-XXXXXX";
    const char* d = mkdtemp(templ);
    return d ? d : "/tmp";
}

// The shell's own lookup decides, so the tool is searched for on the same PATH that run uses
// later.
inline bool have_tool(const char* name)
{
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs a command line; its exit status.
inline int run(const std::string& cmd)
{
    const int rc = std::system(cmd.c_str());
    // A command ended by a signal has no exit status and gives -1, which cannot be mistaken for
    // success.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// An 8-bit RGB or RGBA picture.
struct Picture {
    unsigned width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> pixels;
    // Pixels are stored row by row with interleaved channels. There is no bounds check, so callers
    // must stay within width and height.
    const std::uint8_t* at(unsigned x, unsigned y) const
    {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
    }
};

// The bytes go through an unsigned type first, since a signed char of 0x80 or more would extend
// its sign over the higher bytes. The bytes 0, 0, 1, 2 give 258.
inline std::uint32_t be32(const std::string& s, std::size_t i)
{
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[i])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[i + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[i + 2])) << 8 |
           static_cast<std::uint8_t>(s[i + 3]);
}

// Picks the neighbour closest to a + b - c, with ties going to a, then b. For a = 50, b = 60, c =
// 50 the estimate is 60 and the result is b.
inline int paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Reads a non-interlaced 8-bit RGB or RGBA PNG; false for anything else.
inline bool read_png(const std::string& name, Picture* out)
{
    const std::string s = read_file(name);
    if (s.size() < 8 || s.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0)
        return false;
    std::string idat;
    unsigned bit_depth = 0, color_type = 0, interlace = 0;
    for (std::size_t i = 8; i + 8 <= s.size();) {
        const std::uint32_t len = be32(s, i);
        const std::string type = s.substr(i + 4, 4);
        if (type == "IHDR") {
            out->width = be32(s, i + 8);
            out->height = be32(s, i + 12);
            bit_depth = static_cast<std::uint8_t>(s[i + 16]);
            color_type = static_cast<std::uint8_t>(s[i + 17]);
            interlace = static_cast<std::uint8_t>(s[i + 20]);
        } else if (type == "IDAT") {
            // One compressed stream may be split over several IDAT chunks, so they are joined
            // before unpacking.
            idat += s.substr(i + 8, len);
        }
        // A chunk is a length, a type, the data and a checksum, so 12 bytes surround the data. The
        // 13-byte IHDR at offset 8 leads to the next chunk at 33.
        i += 12 + len;
    }
    if (bit_depth != 8 || interlace != 0 || (color_type != 2 && color_type != 6))
        return false;
    out->channels = color_type == 6 ? 4 : 3;
    const std::size_t stride = static_cast<std::size_t>(out->width) * out->channels;
    // Each row is preceded by one filter byte, hence stride + 1.
    std::vector<std::uint8_t> raw((stride + 1) * out->height);
    uLongf raw_len = raw.size();
    if (uncompress(raw.data(), &raw_len, reinterpret_cast<const Bytef*>(idat.data()),
                   idat.size()) != Z_OK || raw_len != raw.size())
        return false;
    out->pixels.assign(stride * out->height, 0);
    const unsigned bpp = out->channels;
    for (unsigned y = 0; y < out->height; ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* src = &raw[y * (stride + 1) + 1];
        std::uint8_t* row = &out->pixels[y * stride];
        const std::uint8_t* up = y ? row - stride : nullptr;
        // Neighbours are taken from the bytes already restored in the output, so rows and bytes
        // must be handled in this order. Neighbours outside the picture count as 0.
        for (std::size_t x = 0; x < stride; ++x) {
            const int a = x >= bpp ? row[x - bpp] : 0;
            const int b = up ? up[x] : 0;
            const int c = up && x >= bpp ? up[x - bpp] : 0;
            int v = src[x];
            switch (filter) {
            case 1: v += a; break;
            case 2: v += b; break;
            case 3: v += (a + b) / 2; break;
            case 4: v += paeth(a, b, c); break;
            default: break;
            }
            // Filter sums wrap modulo 256: 250 + 10 is stored as 4.
            row[x] = static_cast<std::uint8_t>(v);
        }
    }
    return true;
}

}  // namespace svgtest

#endif
