// Hinting: the blue zones and standard stem widths of the current font,
// and the control tables that bend the glyph transform along each axis.
#include <cstring>

#include "fonts/type1/t1_impl.h"

T1ControlTable t1_xtable;
T1ControlTable t1_ytable;

namespace {

// Adds BlueFuzz below even-numbered and above odd-numbered values, so that
// a zone catches edges just outside it.
void append_zones(int32_t* table, int32_t* count, const int32_t* values, int n)
{
    const int32_t fuzz = t1_font.values.BlueFuzz;
    for (int i = 0; i < n && *count < pipe_zone_values; i++)
        table[(*count)++] = i % 2 == 0 ? values[i] - fuzz : values[i] + fuzz;
}

}  // namespace

// ---------------------------------------------------------------- font values

void t1_set_bluevalues(const int32_t* values, int n)
{
    PipeFontValues& v = t1_font.values;
    v.bottom_count = 0;
    v.top_count = 0;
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

// Not built yet: the glyph transform maps linearly on both axes.
void t1_prepare_transform()
{
}
