// Type 1 glyph rendering: glyphs per second as one-bit bitmaps at 12 and
// 48 pixels per em and as outlines, beside FreeType rendering the same
// glyphs of the same URW font (FT_LOAD_TARGET_MONO, and outlines with
// FT_Outline_Decompose) when the library is there.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "fonts/type1/pipe.h"

#if SABLEX_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#endif

namespace {

// Both sides walk the same 62 characters of one font file and report glyphs per second. Outline
// runs feed the paths to small callbacks that add coordinates to sink, which gives the results a
// use. The pipe font is kept open and shared by its three benchmarks, while the FreeType library
// and face are opened and released within each run.
const char* const kFont = "/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb";
const char* const kGlyphs = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

double sink;
void b_move(double x, double y) { sink += x + y; }
void b_curve(double, double, double, double, double x, double y) { sink += x + y; }
void b_close() {}

PipeFont* open_font()
{
    // Once a font has opened, later calls return it without another library reset. A failed open
    // leaves the pointer null, so the next call tries again.
    static PipeFont* font;
    if (!font) {
        pipe_reset_library();
        font = pipe_open_font(kFont, nullptr);
    }
    return font;
}

void ours(benchmark::State& state, double ppem, bool bitmap)
{
    PipeFont* font = open_font();
    if (!font) {
        state.SkipWithError("NimbusSans-Regular.pfb (fonts-urw-base35) is not installed");
        return;
    }
    pipe_use_font(font);
    // Type 1 fonts normally have 1000 units to the em, so 12 pixels per em gives a scale of 0.012.
    // The matrix is converted in place and has to be converted before pipe_set_transform receives
    // it.
    float m[4] = {static_cast<float>(ppem / 1000), 0, 0, static_cast<float>(ppem / 1000)};
    pipe_to_fixed_matrix(m);
    pipe_set_transform(m);
    pipe_set_outline_procs(b_move, b_move, b_curve, b_close);
    pipe_set_outline_mode(bitmap ? 0 : 1);
    size_t n = std::strlen(kGlyphs);
    int64_t glyphs = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < n; i++) {
            PipeGlyphMetrics metrics;
            // A bitmap is freed before the next glyph is rendered, and only if the call succeeded
            // in bitmap mode.
            if (pipe_render_char(static_cast<unsigned char>(kGlyphs[i]), &metrics, bitmap ? 1 : 0) && bitmap)
                pipe_free_glyph_bitmap();
        }
        glyphs += static_cast<int64_t>(n);
    }
    // Puts back the mode that bitmap runs use, since an outline run changed it.
    pipe_set_outline_mode(0);
    state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
}

void BM_Type1Bitmap12(benchmark::State& state) { ours(state, 12, true); }
void BM_Type1Bitmap48(benchmark::State& state) { ours(state, 48, true); }
void BM_Type1Outline(benchmark::State& state) { ours(state, 48, false); }
BENCHMARK(BM_Type1Bitmap12);
BENCHMARK(BM_Type1Bitmap48);
BENCHMARK(BM_Type1Outline);

#if SABLEX_HAVE_FREETYPE
// Returning 0 tells FT_Outline_Decompose to continue; any other value would end the walk.
int ft_move(const FT_Vector* p, void*) { sink += static_cast<double>(p->x); return 0; }
int ft_conic(const FT_Vector*, const FT_Vector* p, void*) { sink += static_cast<double>(p->x); return 0; }
int ft_cubic(const FT_Vector*, const FT_Vector*, const FT_Vector* p, void*) { sink += static_cast<double>(p->x); return 0; }

void freetype(benchmark::State& state, int ppem, bool bitmap)
{
    FT_Library library;
    FT_Face face;
    // The face is opened only if the library started, because || stops at the first nonzero error
    // code.
    if (FT_Init_FreeType(&library) || FT_New_Face(library, kFont, 0, &face)) {
        state.SkipWithError("FreeType cannot open the font");
        return;
    }
    // A width of 0 means the same as the height.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
    FT_UInt index[128];
    size_t n = std::strlen(kGlyphs);
    // Glyph indices are looked up before the loop, so the timing covers loading and rendering but
    // not the character map.
    for (size_t i = 0; i < n; i++)
        index[i] = FT_Get_Char_Index(face, static_cast<FT_ULong>(kGlyphs[i]));
    FT_Outline_Funcs funcs{ft_move, ft_move, ft_conic, ft_cubic, 0, 0};
    int64_t glyphs = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < n; i++) {
            if (bitmap) {
                // The bitmap belongs to the face's glyph slot, which the next load reuses, so
                // nothing is freed here.
                FT_Load_Glyph(face, index[i], FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME);
            } else {
                FT_Load_Glyph(face, index[i], FT_LOAD_DEFAULT);
                FT_Outline_Decompose(&face->glyph->outline, &funcs, nullptr);
            }
        }
        glyphs += static_cast<int64_t>(n);
    }
    state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
    // The face goes first, as FT_Done_FreeType destroys the faces still open in its library.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

void BM_FreeTypeBitmap12(benchmark::State& state) { freetype(state, 12, true); }
void BM_FreeTypeBitmap48(benchmark::State& state) { freetype(state, 48, true); }
void BM_FreeTypeOutline(benchmark::State& state) { freetype(state, 48, false); }
BENCHMARK(BM_FreeTypeBitmap12);
BENCHMARK(BM_FreeTypeBitmap48);
BENCHMARK(BM_FreeTypeOutline);
#endif

}  // namespace

BENCHMARK_MAIN();
