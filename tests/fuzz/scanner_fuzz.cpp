// Feeds arbitrary bytes to the scanner (scan, then read_statement) inside
// one job per input: no input may crash, leak or hang it.
#include <cstddef>
#include <cstdint>

#include "interp/error.h"
#include "interp/exec.h"
#include "interp/scanner.h"
#include "interp/stream.h"
#include "interp/vm.h"
// The harness is compiled in: fuzz targets link only the library.
#include "support/ps_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    ps_start_job();
    SableErrorFrame frame{};
    frame.previous = sable_current_frame;
    sable_current_frame = &frame;
    const char* text = reinterpret_cast<const char*>(data);
    try {
        SableStream* s = psf_sopen(text, static_cast<int>(size), "r");
        for (int n = 0; n < 100000 && scan(s) == 0; n++)
            sable_opush(sable_token);
    } catch (const SableError&) {
    } catch (const SableJobEnd&) {
    }
    try {
        SableStream* s = psf_sopen(text, static_cast<int>(size), "r");
        while (read_statement(s)) {
        }
    } catch (const SableError&) {
    } catch (const SableJobEnd&) {
    }
    sable_current_frame = frame.previous;
    ps_end_job();
    return 0;
}
