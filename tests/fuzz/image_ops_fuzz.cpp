// Draws one image whose operator, operands, data source and data come from
// the fuzzer's bytes, through the harness onto a raster recording device:
// the operand checks, the callbacks' passes over their sources and the
// engine's sampling all meet document data here.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/device.h"
#include "engine/gstate.h"
#include "graphics_ops/graphics_modules.h"
#include "graphics_ops/psimage.h"
#include "interp/scanner.h"
#include "support/ps_harness.h"
#include "support/recording_device.h"
#include "fuzz/engine_fuzz_input.h"

namespace {

// Passes the device to start(), which as a PsOptions hook takes no argument. It is set only for
// the duration of the run.
RecordingDevice* device = nullptr;

// The ps_run hook that brings the engine up before the program. The device is installed only after
// the modules have started; if they fail, the rest is skipped.
void start()
{
    if (start_graphics_modules(true) != 0)
        return;
    sable_extensions = 1;
    psimage_init();
    SPS_setdevice(device->device());
}

// Writes two digits per byte, 0x3f as "3f", and stops early when the input ends, so the result can
// be shorter than 2n digits.
std::string hex_of(FuzzInput& in, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n && !in.empty(); i++) {
        uint8_t b = in.byte();
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// One data source of `kind`; files read the text that follows the
// operator.
std::string source(int kind, const std::string& hex, std::string* trailer)
{
    // The low two bits choose among a string, a procedure returning that same string on every
    // call, a filter on the program file, and a procedure reading three bytes at a time. The last
    // two need the data right after the operator, hence the trailer; for the first two it stays
    // empty.
    switch (kind & 3) {
    case 0: return "<" + hex + ">";
    case 1: return "{<" + hex + ">}";
    case 2:
        *trailer = "\n" + hex + ">";
        return "currentfile /ASCIIHexDecode filter";
    default:
        *trailer = "\n" + hex + "\n";
        return "{currentfile 3 string readhexstring pop}";
    }
}

std::string program(FuzzInput& in)
{
    const int op = in.byte() % 6;
    const int width = in.byte() % 40, height = in.byte() % 40;
    const int bits_choice = in.byte();
    // Values below 250 give the legal depths 1, 2, 4 and 8; 250 to 255 give 0 to 5, so that depths
    // such as 0, 3 and 5 reach the operand checks.
    const int bits = bits_choice < 250 ? (1 << (bits_choice % 4)) : bits_choice - 250;
    char matrix[160];
    double m[6];
    for (double& v : m)
        v = in.num();
    // NaN and infinities print as words, which the scanner takes for names and not numbers. Six %g
    // fields of at most 13 characters fit the buffer easily.
    std::snprintf(matrix, sizeof matrix, "[%g %g %g %g %g %g]", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    const int kind = in.byte();
    const std::string hex = hex_of(in, in.byte());
    std::string trailer;
    const std::string src = source(kind, hex, &trailer);
    const std::string size = std::to_string(width) + " " + std::to_string(height) + " ";
    switch (op) {
    case 0: return size + std::to_string(bits) + " " + matrix + " " + src + " image" + trailer;
    // The same source text stands for all three components. When it reads currentfile, the three
    // share one trailer and each read takes up where the previous one stopped.
    case 1:
        return size + std::to_string(bits) + " " + matrix + " " + src + " " + src + " " + src +
               " true 3 colorimage" + trailer;
    case 2:
        return size + std::to_string(bits) + " " + matrix + " " + src + " false 4 colorimage" +
               trailer;
    // Bit 4 of kind is free, as source() looks at the low two only; it picks the polarity here and
    // the operator in the dictionary form.
    case 3: return size + (kind & 4 ? "true " : "false ") + matrix + " " + src + " imagemask" + trailer;
    case 4:
        // The fill after the mask clip makes the new clip take part in painting.
        return size + "true " + matrix + " " + src + " imagemaskclip 0 0 50 50 rectfill" + trailer;
    default:
        return "10 dict begin /Width " + std::to_string(width) + " def /Height " +
               std::to_string(height) + " def /BitsPerComponent " + std::to_string(bits) +
               " def /ImageMatrix " + matrix + " def /DataSource " + src +
               " def /Decode [1 0] def currentdict end " + (kind & 4 ? "imagemask" : "image") +
               trailer;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 12)
        return 0;
    FuzzInput in{data, size};
    RecordingDevice dev(50, 50, RecKind::kRaster);
    device = &dev;
    PsOptions options;
    options.before = start;
    options.after = stop_graphics_engine;
    ps_run(program(in), options);
    // dev is about to go out of scope, so the pointer must not survive this call.
    device = nullptr;
    return 0;
}
