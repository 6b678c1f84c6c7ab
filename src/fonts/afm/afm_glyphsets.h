// The built-in glyph sets of compiled metrics: each assigns the metrics'
// own glyph codes (1 to 261) to glyph names.
#ifndef SABLEX_FONTS_AFM_AFM_GLYPHSETS_H
#define SABLEX_FONTS_AFM_AFM_GLYPHSETS_H

#include <cstdint>
#include <string_view>

// Latin text, Symbol, Dingbats, Cyrillic over the ASCII codes, Cyrillic
// over the upper half.
constexpr int AFM_GLYPH_SET_COUNT = 5;

// Codes first..last carry the space-separated names, in order.
struct AfmGlyphRun {
    uint16_t first, last;
    const char* names;
};

struct AfmGlyphSet {
    const AfmGlyphRun* runs;
    int run_count;
    int glyphs;  // names in all runs
};

extern const AfmGlyphSet afm_glyph_sets[AFM_GLYPH_SET_COUNT];

using AfmGlyphVisitor = void (*)(std::string_view name, unsigned code, void* user);
// Calls `visit` for every glyph of set `set`, in code order; a set number
// outside 0..4 has no glyphs. Never raises (unless `visit` does).
void afm_for_each_glyph(int set, AfmGlyphVisitor visit, void* user);

#endif
