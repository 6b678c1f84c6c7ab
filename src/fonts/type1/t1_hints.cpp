// Hinting: the blue zones and standard stem widths of the current font,
// and the control tables that bend the glyph transform along each axis.
#include <algorithm>
#include <cstring>

#include "fonts/type1/t1_impl.h"

// Stem hints become pairs of font coordinate and device position, one table per axis, which
// sorting turns into a piecewise linear map with a slope per segment. Zones and standard widths
// are set first, then t1_prepare_transform derives scales, zone rows and the overshoot threshold
// from them and the matrix. t1_hints_begin_glyph then empties the tables for a glyph, the stem and
// flex calls fill them, and t1_sort_hints must run before the slopes are used. All of this is
// shared global state, so one glyph is handled at a time.
T1ControlTable t1_xtable;
T1ControlTable t1_ytable;

namespace {

// ---------------------------------------------------------------- records

// Scales of the hinted font axes (0: not hinted), the zones' device rows,
// the standard widths for this transform, and the thresholds, in 1/16 px.
int32_t x_scale;
int32_t y_scale;
// One row per zone pair, so the pair at values 2i and 2i + 1 has its row at index i.
int32_t bottom_positions[pipe_zone_values / 2];
int32_t top_positions[pipe_zone_values / 2];
int32_t std_hw;
int32_t std_vw;
int32_t overshoot = 8;
int32_t snap_threshold = 16;
int32_t min_stem = 16;
bool tables_changed;
// Set when a point found no room, and cleared for each glyph; t1_control_overflow reports it.
bool table_dropped;

// ---------------------------------------------------------------- helpers

int32_t pixel_round(int32_t v)
{
    // Rounds to a multiple of 16, halves upwards: 23 gives 16, 24 gives 32, -8 gives 0 and -9
    // gives -16.
    return static_cast<int32_t>((static_cast<int64_t>(v) + 8) & ~int64_t{15});
}

int32_t abs32(int32_t v)
{
    // The lowest value has no positive counterpart in 32 bits, so it gives INT32_MAX.
    return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v;
}

int32_t diff(int32_t a, int32_t b)
{
    return platform_clamp_i32(static_cast<int64_t>(a) - b);
}

int32_t sum(int32_t a, int32_t b)
{
    return platform_clamp_i32(static_cast<int64_t>(a) + b);
}

// A stem's device width: whole pixels, snapped to the standard width when
// within a pixel of it, never thinner than the minimum.
int32_t stem_width(int32_t e0, int32_t e1, int32_t k, int32_t sw)
{
    // The sign is kept for the result, so edges given from high to low yield a negative width that
    // can be added just the same.
    int32_t raw = t1_scale(diff(e1, e0), k);
    int32_t r = abs32(raw);
    int32_t s = abs32(t1_scale(sw, k));
    // With a standard width of 32 sixteenths, 37 is within 16 of it and becomes 32, while 50 stays
    // and rounds to 48. A standard width of 0 draws only widths below a pixel to 0, which the
    // minimum then lifts to 16.
    int32_t w = abs32(diff(r, s)) < snap_threshold ? s : r;
    w = static_cast<int32_t>((static_cast<int64_t>(w) + 8) & ~int64_t{15});
    if (w < min_stem)
        w = min_stem;
    return raw < 0 ? -w : w;
}

// Entries are unique by font coordinate; a full table drops new points.
void put(T1ControlTable& table, int32_t f, int32_t t)
{
    tables_changed = true;
    for (int i = 0; i < table.count; i++) {
        // A later hint for the same coordinate replaces the device position of the earlier one.
        if (table.f[i] == f) {
            table.t[i] = t;
            return;
        }
    }
    if (table.count >= t1_control_max) {
        table_dropped = true;
        return;
    }
    table.f[table.count] = f;
    table.t[table.count] = t;
    table.s[table.count] = 0;
    table.count++;
}

bool find(const T1ControlTable& table, int32_t f, int32_t* t)
{
    for (int i = 0; i < table.count; i++) {
        if (table.f[i] == f) {
            *t = table.t[i];
            return true;
        }
    }
    return false;
}

void sort_table(T1ControlTable& table)
{
    int n = table.count;
    // A shell sort on the font coordinate. The slopes are not swapped along, as they are computed
    // afresh below.
    for (int gap = n / 2; gap > 0; gap /= 2) {
        for (int i = gap; i < n; i++) {
            for (int j = i - gap; j >= 0 && table.f[j] > table.f[j + gap]; j -= gap) {
                std::swap(table.f[j], table.f[j + gap]);
                std::swap(table.t[j], table.t[j + gap]);
            }
        }
    }
    for (int i = 0; i + 1 < n; i++) {
        int64_t df = static_cast<int64_t>(table.f[i + 1]) - table.f[i];
        int64_t dt = static_cast<int64_t>(table.t[i + 1]) - table.t[i];
        // Slope of the segment up to the next entry, scaled by 2048: 64 sixteenths over 100 font
        // units give 64 * 2048 / 100 = 1310. The last entry has no segment after it and is not
        // computed.
        table.s[i] = df ? platform_clamp_i32(dt * 2048 / df) : 0;
    }
}

// The zone pair of `table` that holds v: its index, or -1.
int zone_of(const int32_t* table, int count, int32_t v)
{
    // Both ends belong to the zone, the first match wins, and a value left without a partner is
    // ignored.
    for (int i = 0; i + 1 < count; i += 2)
        if (table[i] <= v && v <= table[i + 1])
            return i / 2;
    return -1;
}

void sort_edges(const int32_t in[6], int32_t out[6])
{
    std::copy(in, in + 6, out);
    std::sort(out, out + 6);
}

// Adds BlueFuzz below even-numbered and above odd-numbered values, so that
// a zone catches edges just outside it.
void append_zones(int32_t* table, int32_t* count, const int32_t* values, int n)
{
    // BlueFuzz is added at this moment, so it must be set before the zones. With a fuzz of 1, the
    // values -15 and 0 are stored as -16 and 1.
    const int32_t fuzz = t1_font.values.BlueFuzz;
    for (int i = 0; i < n && *count < pipe_zone_values; i++)
        table[(*count)++] = i % 2 == 0 ? values[i] - fuzz : values[i] + fuzz;
}

}  // namespace

// ---------------------------------------------------------------- font values

void t1_set_bluevalues(const int32_t* values, int n)
{
    PipeFontValues& v = t1_font.values;
    // Both lists start over, so OtherBlues, which are appended to the bottom zones, must be set
    // after BlueValues or they are lost.
    v.bottom_count = 0;
    v.top_count = 0;
    // The first pair is the bottom zone and the rest are top zones: -15 0 700 715 gives bottom
    // -15..0 and top 700..715, before the fuzz.
    append_zones(v.bottom_zones, &v.bottom_count, values, n < 2 ? n : 2);
    if (n > 2) {
        // Parity continues from the whole list: value 2 is a bottom edge.
        append_zones(v.top_zones, &v.top_count, values + 2, n - 2);
    }
}

void t1_set_otherblues(const int32_t* values, int n)
{
    PipeFontValues& v = t1_font.values;
    append_zones(v.bottom_zones, &v.bottom_count, values, n);
}

void t1_set_stdhw(int32_t w16)
{
    // The argument is in sixteenths and is rounded to whole units: 1208 gives 1216 >> 4 = 76.
    t1_font.values.StdHW = static_cast<int32_t>((static_cast<int64_t>(w16) + 8) >> 4);
}

void t1_set_stdvw(int32_t w16)
{
    t1_font.values.StdVW = static_cast<int32_t>((static_cast<int64_t>(w16) + 8) >> 4);
}

void t1_set_blueshift(int32_t v)
{
    t1_font.values.BlueShift = v;
}

void t1_set_bluescale(int32_t scaled)
{
    t1_font.values.BlueScale = scaled;
}

// ---------------------------------------------------------------- per transform

void t1_prepare_transform()
{
    const T1Transform& m = t1_transform;
    const PipeFontValues& v = t1_font.values;
    int slot = m.slot;
    // The slot tells which matrix entry carries each font axis. Slots 1 and 3 hint both axes, 5
    // and 7 only x, 2 and 6 only y, and other slots leave both scales 0, which makes the stem
    // calls return at once.
    x_scale = slot == 3 || slot == 5 ? m.a : slot == 1 || slot == 7 ? m.b : 0;
    y_scale = slot == 3 || slot == 6 ? m.d : slot == 1 || slot == 2 ? m.c : 0;
    if (y_scale) {
        // A bottom zone is placed by its upper edge and a top zone by its lower edge, the sides
        // that overshoots start from. These rows hold for this transform and these zones only, so
        // a change of either calls for a new run.
        for (int i = 0; i + 1 < v.bottom_count; i += 2)
            bottom_positions[i / 2] = pixel_round(t1_scale(v.bottom_zones[i + 1], y_scale));
        for (int i = 0; i + 1 < v.top_count; i += 2)
            top_positions[i / 2] = pixel_round(t1_scale(v.top_zones[i], y_scale));
    }
    int64_t big = std::max({abs32(m.a), abs32(m.b), abs32(m.c), abs32(m.d)});
    int64_t width_gap = std::abs(static_cast<int64_t>(v.StdHW) - v.StdVW);
    // The two standard widths stay apart only if they differ by more than 8 sixteenths, half a
    // pixel, at this size. With big 1000, a gap of 20 gives 10 and keeps both, while a gap of 4
    // gives 2 and both take the average.
    if (((big * width_gap + 1024) >> 11) > 8) {
        std_hw = v.StdHW;
        std_vw = v.StdVW;
    } else {
        std_hw = std_vw = platform_clamp_i32((static_cast<int64_t>(v.StdHW) + v.StdVW) / 2);
    }
    if (t1_font.bold)
        std_vw = platform_saturate_i32(std_vw * 1.05);
    int64_t wide = std::max(std_hw, std_vw);
    // The first test is true once the wider standard stem reaches 24 sixteenths, since 49152 is 24
    // * 2048. The flag is only ever cleared here.
    if (big * wide + 1024 >= 49152 || big >= 491)
        t1_font.force_bold = false;
    // An all-zero matrix would divide by zero below; the overshoot threshold keeps its former
    // value.
    if (big == 0)
        return;
    // Below BlueScale the threshold is at least a full pixel and grows as the size shrinks: at
    // half of BlueScale it is 32 sixteenths, so smaller overshoots are flattened.
    if (big < v.BlueScale) {
        overshoot = platform_clamp_i32(static_cast<int64_t>(v.BlueScale) * 16 / big);
    } else {
        // From BlueScale on, the threshold is BlueShift in device units, at most half a pixel:
        // BlueShift 7 with big 1000 gives 8024 >> 11 = 3.
        int64_t t = static_cast<int64_t>(v.BlueShift) * big + 1024;
        overshoot = t < 16384 ? static_cast<int32_t>(t >> 11) : 8;
    }
}

int32_t t1_std_hw()
{
    return std_hw;
}

int32_t t1_std_vw()
{
    return std_vw;
}

int32_t t1_top_zone_position(int pair)
{
    // The index counts zone pairs, not values, and is not checked, so it must lie below half of
    // top_count.
    return top_positions[pair];
}

bool t1_control_overflow()
{
    // A table that is exactly full counts as overflow too, even if no point was dropped.
    return table_dropped || t1_xtable.count >= t1_control_max || t1_ytable.count >= t1_control_max;
}

// ---------------------------------------------------------------- stems

void t1_vstem(int32_t x0, int32_t x1, int32_t standard_width)
{
    int32_t k = x_scale;
    if (!k)
        return;
    tables_changed = true;
    int32_t d0 = pixel_round(t1_scale(x0, k));
    put(t1_xtable, x0, d0);
    // The second edge is placed from the rounded first one, not from its own scaled position, so
    // the stem is a whole number of pixels wide wherever it lies.
    put(t1_xtable, x1, sum(d0, stem_width(x0, x1, k, standard_width)));
}

void t1_hstem(int32_t y0, int32_t y1, int32_t sw)
{
    int32_t k = y_scale;
    if (!k)
        return;
    tables_changed = true;
    // The zone tests need y0 as the lower edge and y1 as the upper one.
    if (y0 > y1)
        std::swap(y0, y1);
    const PipeFontValues& v = t1_font.values;
    T1ControlTable& y = t1_ytable;
    // The bottom zones are tried first with the lower edge, then the top zones with the upper
    // edge; a stem in neither is placed like a vertical one.
    int zone = zone_of(v.bottom_zones, v.bottom_count, y0);
    if (zone >= 0) {
        int32_t bottom = v.bottom_zones[2 * zone], top = v.bottom_zones[2 * zone + 1];
        int32_t z = bottom_positions[zone];
        int32_t e0 = t1_scale(y0, k);
        // With the zone at 0 and a threshold of 8, an edge at -10 is kept and rounds to -16, while
        // one at -5 takes the other branch and lies on 0.
        if (diff(e0, z) <= -overshoot) {
            // An overshoot large enough to keep.
            put(y, top, z);
            int32_t d0 = pixel_round(e0);
            put(y, y0, d0);
            put(y, y1, sum(d0, stem_width(y0, y1, k, sw)));
        } else {
            // Both ends of the zone get the same row, so everything between them, y0 included, is
            // flattened onto it.
            put(y, bottom, z);
            put(y, top, z);
            // An upper edge inside a bottom zone gets no point of its own, as that would pull part
            // of a flattened zone off its row.
            if (zone_of(v.bottom_zones, v.bottom_count, y1) < 0)
                put(y, y1, sum(z, stem_width(y0, y1, k, sw)));
        }
        return;
    }
    zone = zone_of(v.top_zones, v.top_count, y1);
    if (zone >= 0) {
        int32_t bottom = v.top_zones[2 * zone], top = v.top_zones[2 * zone + 1];
        int32_t z = top_positions[zone];
        int32_t e1 = t1_scale(y1, k);
        // The mirror of the bottom case: an upper edge far enough above the row keeps its
        // overshoot, and the stem is then placed from its lower edge.
        if (diff(e1, z) >= overshoot) {
            put(y, bottom, z);
            int32_t d0 = pixel_round(t1_scale(y0, k));
            put(y, y0, d0);
            put(y, y1, sum(d0, stem_width(y0, y1, k, sw)));
        } else {
            put(y, bottom, z);
            put(y, top, z);
            // The edges are passed from high to low, so the width is negative and y0 lands below
            // the row: 160 and a width of -32 give 128.
            if (zone_of(v.top_zones, v.top_count, y0) < 0)
                put(y, y0, sum(z, stem_width(y1, y0, k, sw)));
        }
        return;
    }
    int32_t d0 = pixel_round(t1_scale(y0, k));
    put(y, y0, d0);
    put(y, y1, sum(d0, stem_width(y0, y1, k, sw)));
}

void t1_vstem3(const int32_t edges[6], int32_t standard_width)
{
    if (!x_scale)
        return;
    int32_t e[6];
    sort_edges(edges, e);
    // Starts the x table over, which also drops earlier vertical stems and the outermost points
    // from t1_hints_begin_glyph.
    t1_xtable.count = 0;
    t1_vstem(e[0], e[1], standard_width);
    t1_vstem(e[2], e[3], standard_width);
    int32_t t[4];
    bool known = true;
    for (int i = 0; i < 4; i++)
        known = find(t1_xtable, e[i], &t[i]) && known;
    int64_t w0 = static_cast<int64_t>(e[1]) - e[0], w1 = static_cast<int64_t>(e[3]) - e[2];
    int64_t w2 = static_cast<int64_t>(e[5]) - e[4];
    // True when the outer stems are equally wide and the distances between neighbouring centres
    // match, as for edges 100 150, 300 350 and 500 550, with 200 on both sides.
    bool even = w0 == w2 && w1 / 2 - w0 / 2 - e[0] + e[2] == w2 / 2 - w1 / 2 - e[2] + e[4];
    if (known && even) {
        // The third stem copies the first's width and the first gap, so
        // that the three come out alike.
        int32_t start = sum(t[3], diff(t[2], t[1]));
        // If the first two stems landed on 16..32 and 80..96, the gap is 48, so the third starts
        // at 96 + 48 = 144 and ends at 160.
        put(t1_xtable, e[4], start);
        put(t1_xtable, e[5], sum(start, diff(t[1], t[0])));
    } else {
        t1_vstem(e[4], e[5], standard_width);
    }
}

void t1_hstem3(const int32_t edges[6], int32_t standard_width)
{
    if (!y_scale)
        return;
    int32_t e[6];
    sort_edges(edges, e);
    // Unlike t1_vstem3 this keeps the earlier entries and does not even out the gaps, so each stem
    // can still settle on its zone.
    t1_hstem(e[0], e[1], standard_width);
    t1_hstem(e[2], e[3], standard_width);
    t1_hstem(e[4], e[5], standard_width);
}

void t1_flex(int32_t sx, int32_t sy, const int32_t first[6], const int32_t second[6], int32_t fd)
{
    // fd is in hundredths of a pixel and the depths below are in 1/64 pixel, so 50 becomes 32.
    int64_t h = static_cast<int64_t>(fd) * 64 / 100;
    int64_t dx = std::abs(static_cast<int64_t>(second[4]) - sx);
    int64_t dy = std::abs(static_cast<int64_t>(second[5]) - sy);
    bool curves = true;
    // A flex wider than high is judged by its depth in y, one higher than wide by its depth in x.
    // If the two are equal, or that axis is not hinted, the curves are drawn without a test.
    if (y_scale && dx > dy) {
        int64_t depth = std::abs(((static_cast<int64_t>(second[5]) - first[5]) * y_scale * 4 + 1024) >> 11);
        if (depth >= h)
            t1_hstem(first[5], sy, 0);
        else
            curves = false;
    } else if (x_scale && dx < dy) {
        int64_t depth = std::abs(((static_cast<int64_t>(second[4]) - first[4]) * x_scale * 4 + 1024) >> 11);
        if (depth >= h) {
            // Both calls name 2000 as the far edge, and since a table holds a coordinate once, the
            // second call's position for it stands.
            t1_vstem(first[4], 2000, 0);
            t1_vstem(sx, 2000, 0);
        } else {
            curves = false;
        }
    }
    if (!curves) {
        // Too shallow to show at this size: one straight line.
        t1_path_lineto(second[4], second[5]);
        return;
    }
    t1_path_curveto(first[0], first[1], first[2], first[3], first[4], first[5]);
    t1_path_curveto(second[0], second[1], second[2], second[3], second[4], second[5]);
}

// ---------------------------------------------------------------- tables

void t1_sort_hints()
{
    // Skips the work when nothing was put since the last sort. Points added later need another
    // call before the slopes match them.
    if (!tables_changed)
        return;
    sort_table(t1_xtable);
    sort_table(t1_ytable);
    tables_changed = false;
}

void t1_hints_begin_glyph()
{
    // The counts must be zero before the two stems below go in. On an axis that is not hinted
    // those calls add nothing and its table stays empty.
    t1_xtable.count = 0;
    t1_ytable.count = 0;
    table_dropped = false;
    tables_changed = true;
    // Outermost control points beyond any ordinary glyph, so that points
    // outside every stem still map through the nearest stem's segment.
    t1_hstem(-2047, 2047, 0);
    t1_vstem(-2047, 2047, 0);
}

void t1_hints_reset()
{
    snap_threshold = 16;
    min_stem = 16;
    overshoot = 8;
    // With both scales 0 no stem enters a table until t1_prepare_transform has run again. The
    // standard widths are left alone; t1_hints_clear_widths handles those.
    x_scale = y_scale = 0;
    t1_xtable.count = 0;
    t1_ytable.count = 0;
    tables_changed = false;
    table_dropped = false;
}

void t1_hints_clear_widths()
{
    std_hw = 0;
    std_vw = 0;
}
