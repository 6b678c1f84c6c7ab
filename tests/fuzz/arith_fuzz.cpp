// Fuzz target over the arithmetic, relational, boolean and array
// operators: each input byte picks an operand or an operator (or starts a
// raw integer or real taken from the next four bytes), and the program
// runs through the interpreter as a document would.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "interp/language_ops.h"
#include "support/ps_harness.h"

namespace {

uint32_t take_word(const uint8_t*& p, const uint8_t* end)
{
    uint32_t w = 0;
    for (int i = 0; i < 4 && p < end; i++)
        w = w << 8 | *p++;
    return w;
}

std::string program(const uint8_t* p, const uint8_t* end)
{
    std::string text;
    char number[32];
    // Bounded: a program longer than this adds nothing the operators see.
    for (int tokens = 0; p < end && tokens < 200; tokens++) {
        uint8_t b = *p++;
        if (b == 0xFE) {
            std::snprintf(number, sizeof number, "%d", static_cast<int32_t>(take_word(p, end)));
            text += number;
        } else if (b == 0xFF) {
            uint32_t bits = take_word(p, end);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            if (!std::isfinite(f))
                f = 0;
            std::snprintf(number, sizeof number, "%.9g", double(f));
            text += number;
        } else if (b & 0x80) {
            text += kFuzzOperators[(b & 0x7F) % kFuzzOperatorCount];
        } else {
            text += kFuzzOperands[b % kFuzzOperandCount];
        }
        text += ' ';
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PsOptions options;
    options.before = register_language_ops;
    ps_run(program(data, data + size), options);
    return 0;
}
