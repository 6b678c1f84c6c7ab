// Runs random encoded user paths through ufill, ustroke, ustrokepath and
// the user-path operators: the first byte picks the operator and the form,
// the second where the operand bytes end and the operator string begins.
#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics_ops/graphics_modules.h"
#include "graphics_ops/upathops.h"
// The harness is compiled in: fuzz targets link only the library.
#include "support/ps_harness.h"

namespace {

void start() { start_graphics_modules(true); }
void stop()
{
    upathops_release();
    stop_graphics_engine();
}

std::string hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "<";
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s + ">";
}

// The operand bytes as an array of numbers, some of them reals.
std::string numbers(const uint8_t* p, size_t n)
{
    std::string s = "[";
    for (size_t i = 0; i < n; i++)
        s += std::to_string(int(p[i]) - 128) + (p[i] & 1 ? ".5 " : " ");
    return s + "]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    static const char* const ops[] = {"ufill", "ustroke", "ustrokepath",
                                      "false upath pop", "upath uappend"};
    const uint8_t pick = data[0];
    const uint8_t* body = data + 2;
    const size_t n = size - 2;
    const size_t split = n ? data[1] % (n + 1) : 0;
    std::string operands = pick & 0x80 ? numbers(body, split) : hex(body, split);
    std::string program = "1 setlinewidth 5 5 moveto [" + operands + " " +
                          hex(body + split, n - split) + "] ";
    const char* op = ops[(pick & 0x7f) % (sizeof ops / sizeof ops[0])];
    if (std::string(op) == "upath uappend")
        program += "ufill true upath dup uappend dup upatharea pop deleteupath";
    else if (std::string(op) == "false upath pop")
        program += "ufill false upath dup dup unionupaths exch deleteupath deleteupath";
    else
        program += op;
    PsOptions options;
    options.before = start;
    options.after = stop;
    ps_run(program, options);
    return 0;
}
