// Raster output throughput at 300 dpi: a line-art page run from PostScript
// into the BMP and TIFF page devices, and a text-like page of glyph shapes
// painted on a monochrome frame buffer, each against the time to write the
// same number of bytes to a file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/options.h"
#include "devices/bmp_device.h"
#include "devices/fb.h"
#include "devices/gif_device.h"
#include "devices/pagebox.h"
#include "devices/tiff_device.h"
#include "engine/color.h"
#include "engine/frame.h"
#include "engine/shape.h"
#include "support/ps_harness.h"

namespace {

const std::string kOut = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                         "/sablex_raster_bench";

// Four hundred strokes fanning over a letter page, and a grid of boxes.
const char* const kLineArt =
    "/#copies 1 def 2 setlinewidth "
    "0 1 399 { dup 1.53 mul 0 moveto 612 exch 1.98 mul lineto stroke } for "
    "0 36 576 { 0 36 756 { 1 index exch 20 20 rectstroke } for pop } for "
    "showpage";

void before()
{
    init_tiff_device_ops();
    init_gif_device_ops();
    init_bmp_device_ops();
    SPSstartup();
    opt_get_options()->tiff_dpi = 300;
    setenv("SABLEX_TRUSTED_DOCUMENTS", "1", 1);
}

void after() { SPSshutdown(); }

long file_size(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n;
}

void letter_box()
{
    PageBoxTable[1][0] = 0;
    PageBoxTable[1][1] = 0;
    PageBoxTable[1][2] = 215.9f;
    PageBoxTable[1][3] = 279.4f;
}

void BM_LineArtPage(benchmark::State& state, const char* op, const char* ext)
{
    letter_box();
    std::string out = kOut + ext;
    PsOptions o;
    o.before = before;
    o.after = after;
    std::string program = "(" + out + ") " + op + " " + kLineArt;
    // The TIFF device names each file it opens on the standard output.
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    for (auto _ : state)
        ps_run(program, o);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
    state.SetBytesProcessed(state.iterations() * file_size(out));
    state.counters["file_bytes"] = static_cast<double>(file_size(out));
}
BENCHMARK_CAPTURE(BM_LineArtPage, mono_tiff, "setmonotiffdevice", ".tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LineArtPage, gray_bmp, "setgraybmpdevice", ".bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LineArtPage, truecolor_bmp, "settruecolorbmpdevice", ".bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LineArtPage, colormap_gif, "setcolormapgifdevice", ".gif")->Unit(benchmark::kMillisecond);

// A ring-shaped glyph of about 10 points at 300 dpi as spans.
std::vector<SPSspan> glyph_spans()
{
    std::vector<SPSspan> spans;
    for (int y = 0; y < 40; y++) {
        double dy = y - 19.5;
        double outer = std::sqrt(std::max(0.0, 400.0 - dy * dy));
        double inner = std::sqrt(std::max(0.0, 144.0 - dy * dy));
        if (inner > 0) {
            spans.push_back({y, static_cast<int>(15 - outer), static_cast<int>(15 - inner)});
            spans.push_back({y, static_cast<int>(15 + inner), static_cast<int>(15 + outer)});
        } else if (outer > 0) {
            spans.push_back({y, static_cast<int>(15 - outer), static_cast<int>(15 + outer)});
        }
    }
    return spans;
}

// 60 lines of 80 glyphs on a letter page, black, painted through the slot.
void BM_TextPageMono(benchmark::State& state)
{
    const int w = 2550, h = 3300;
    std::vector<SPSspan> spans = glyph_spans();
    SPSshape shape{};
    shape.spans = spans.data();
    shape.count = static_cast<uint32_t>(spans.size());
    shape.end = shape.spans + shape.count;
    MonoFrameDevice* d = mono_create_device(w, h, 0, 300, nullptr, nullptr, nullptr);
    SPSdevicecolor black{};
    d->base.procs->setcolor(&d->base, &black);
    for (auto _ : state) {
        for (int line = 0; line < 60; line++)
            for (int col = 0; col < 80; col++)
                d->base.procs->fillshape(&d->base, 100 + col * 29, 150 + line * 50, &shape);
        benchmark::DoNotOptimize(d->buffer);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(d->stride) * h);
    d->base.procs->destroy(&d->base);
}
BENCHMARK(BM_TextPageMono)->Unit(benchmark::kMillisecond);

// The same text on the RGB device with a colour.
void BM_TextPageRgb(benchmark::State& state)
{
    const int w = 2550, h = 3300;
    std::vector<uint8_t> planes(static_cast<size_t>(w) * h * 3, 0);  // a white page
    std::vector<SPSspan> spans = glyph_spans();
    SPSshape shape{};
    shape.spans = spans.data();
    shape.count = static_cast<uint32_t>(spans.size());
    shape.end = shape.spans + shape.count;
    RgbFrameDevice* d = rgb_create_device(w, h, w, 300, planes.data(), planes.data() + w * h,
                                          planes.data() + 2 * w * h, nullptr, nullptr);
    SPSdevicecolor c{};
    c.red = 200;
    d->base.procs->setcolor(&d->base, &c);
    for (auto _ : state) {
        for (int line = 0; line < 60; line++)
            for (int col = 0; col < 80; col++)
                d->base.procs->fillshape(&d->base, 100 + col * 29, 150 + line * 50, &shape);
        benchmark::DoNotOptimize(planes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(planes.size()));
    d->base.procs->destroy(&d->base);
}
BENCHMARK(BM_TextPageRgb)->Unit(benchmark::kMillisecond);

// The floor: writing a page's bytes, as many as each file above holds.
void BM_WriteSameBytes(benchmark::State& state)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(state.range(0)), 0x55);
    std::string out = kOut + ".raw";
    for (auto _ : state) {
        FILE* f = std::fopen(out.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// A 300 dpi letter page: 1 bit, 8 bits and 24 bits a pixel.
BENCHMARK(BM_WriteSameBytes)->Arg(320 * 3300)->Arg(2552 * 3300)->Arg(7652 * 3300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
