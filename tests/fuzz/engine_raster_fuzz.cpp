// Fuzz target over rasterisation: fills by both rules, clips, rectangles,
// quadrilaterals and triangles, hit tests, shape operations and the edge map,
// with coordinates from the input (infinities and NaN included) on a small
// recording raster device.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/boundpath.h"
#include "engine/edgemap.h"
#include "engine/frame.h"
#include "engine_fuzz_input.h"
#include "engine/gstate.h"
#include "engine/path.h"
#include "engine/scan.h"
#include "engine/shape.h"
#include "engine/span.h"
// The fuzz targets link only the library; the recording device is compiled in.
#include "support/recording_device.h"

namespace {

using Input = FuzzInput;

// Bitmap samples, one per byte, row after row. They live at file scope because the bit_row
// callback takes no argument through which to receive them.
std::vector<uint8_t> bits;
int bit_width, bit_rows_left;
// Hands out the front row and drops it from bits. The last row is never dropped, so the copy stays
// in range however often this is called: with width 4 and 3 rows, bits shrinks from 12 to 8 to 4,
// and further calls repeat the final row. The returned pointer holds only until the next call,
// which overwrites the same buffer.
const uint8_t* bit_row()
{
    static std::vector<uint8_t> row;
    row.assign(bits.begin(), bits.begin() + bit_width);
    if (bit_rows_left-- > 0 && bits.size() > static_cast<size_t>(bit_width))
        bits.erase(bits.begin(), bits.begin() + bit_width);
    return row.data();
}

// Adds one subpath of 1 to 12 segments to the current path, which keeps growing over the steps
// until the 2000 limit stops further additions. A segment is a curve when its byte is a multiple
// of 5.
void polygon(Input& in)
{
    SPSpath* p = SPS_gstate_writable_path();
    if (!p || p->count > 2000)
        return;
    int n = 1 + in.byte() % 12;
    SPS_moveto(p, &SPS_gstate.ctm, in.num(), in.num());
    for (int i = 0; i < n; i++) {
        if (in.byte() % 5 == 0)
            SPS_curveto(p, &SPS_gstate.ctm, in.num(), in.num(), in.num(), in.num(), in.num(),
                        in.num());
        else
            SPS_lineto(p, &SPS_gstate.ctm, in.num(), in.num());
    }
    if (in.byte() & 1)
        SPS_closepath(p);
}

// Converts the current path to a shape by the even-odd rule if rule is nonzero, then paints it. A
// null result skips the painting, but s is deleted either way. Clearing the log keeps the
// recording from piling up over 200 steps.
void fill(RecordingDevice& dev, int rule)
{
    SPSshape* s = SPSnewshape();
    SPSshape* r = rule ? SPS_eofillpathshape(s) : SPS_fillpathshape(s);
    if (r)
        SPS_fillshape(r);
    SPSdeleteshape(s);
    dev.log.clear();
}

void step(Input& in, RecordingDevice& dev)
{
    switch (in.byte() % 16) {
    case 0: polygon(in); break;
    case 1: fill(dev, 0); break;
    case 2: fill(dev, 1); break;
    case 3: SPS_clip(); break;
    case 4: SPS_eoclip(); SPS_gstate_newpath(); break;
    case 5: SPS_rectclip(in.num(), in.num(), in.num(), in.num()); break;
    case 6: SPS_clippath(); break;
    case 7: SPS_initclip(); break;
    case 8: SPS_gsave(); break;
    case 9: SPS_grestore(); break;
    case 10: SPSinfill(in.num(), in.num()); SPSineofill(in.num(), in.num()); break;
    case 11: {
        SPSshape* s = SPSnewshape();
        SPS_recttoshape(s, &SPS_gstate.ctm, in.num(), in.num(), in.num(), in.num());
        SPSshape* t = SPSnewshape();
        // The offsets run from -128 to 127, so the shape can land partly or wholly outside the 64
        // by 48 device.
        SPS_placeshape(in.byte() - 128, in.byte() - 128, s, t);
        if (SPS_gstate.clip)
            SPS_intersectshapes(SPS_gstate.clip, t, s);
        // With a clip set, s has by now been reused for the intersection; without one it is still
        // the unplaced rectangle.
        SPS_fillshape(s);
        SPSdeleteshape(s);
        SPSdeleteshape(t);
        dev.log.clear();
        break;
    }
    case 12: {
        double q[8];
        for (double& v : q)
            v = in.num();
        SPSshape* s = SPSnewshape();
        SPS_setspanoutput(s);
        if (in.byte() & 1)
            SPS_quad_render(q);
        else
            SPS_triangle_render(q);
        SPSdeleteshape(s);
        break;
    }
    case 13: {
        SPSmatrix m = {in.num(), in.num(), in.num(), in.num(), in.num(), in.num()};
        SPSsetmatrix(&m);
        SPS_setlinewidth(in.num());
        break;
    }
    case 14: {
        // Width and height are each 1 to 16. Both globals and the samples must be in place before
        // SPSedgemap, which gets its rows through bit_row.
        bit_width = 1 + in.byte() % 16;
        int h = 1 + in.byte() % 16;
        bits.clear();
        for (int i = 0; i < bit_width * h; i++)
            bits.push_back(in.byte() & 1);
        bits.resize(static_cast<size_t>(bit_width) * h);
        bit_rows_left = h;
        SPSedgemap(bit_row, bit_width, h, in.byte() & 1);
        // Flips the bitmap and moves it onto the device: (x, y) goes to (x + 3, 20 - y), so even a
        // 16 by 16 map lies within x 3 to 19 and y 4 to 20.
        SPSmatrix m = {1, 0, 0, -1, 3, 20};
        SPSedgemap_merge(&m);
        break;
    }
    case 15: {
        SPSpath* b = SPSboundpath(SPS_gstate.path);
        SPS_kill_path(b);
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Declared ahead of the engine's startup so that it outlives the shutdown; the null device
    // takes its place before the engine closes.
    RecordingDevice dev(64, 48, RecKind::kRaster);
    if (SPSstartup() == 0) {
        SPS_setdevice(dev.device());
        Input in{data, size};
        for (int i = 0; i < 200 && in.n; i++)
            step(in, dev);
        SPS_setdevice(&SPSnulldevice);
    }
    SPSshutdown();
    return 0;
}
