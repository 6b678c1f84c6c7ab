// Decodes arbitrary bytes through the ASCIIHex, ASCII85 and RunLength
// filters, alone and stacked, with buffer sizes from 1 byte up: no input
// may crash, leak, hang or write past a buffer.
#include <cstddef>
#include <cstdint>

#include "interp/error.h"
#include "interp/exec.h"
#include "interp/filter.h"
#include "interp/stream.h"
// The harness is compiled in: fuzz targets link only the library.
#include "support/ps_harness.cpp"

namespace {

const SableCallbackRead decoders[] = {filter_asciihex, filter_ascii85, filter_runlength};
const int buffer_sizes[] = {1, 2, 3, 4, 5, 7, 64, 128, 129, 4096};

void drain(SableStream* s)
{
    for (int n = 0; n < (1 << 24) && psf_getc(s) >= 0; n++) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 1 << 20)
        return 0;
    ps_start_job();
    filter_ascii85_eod = filter_asciihex_eod = filter_runlength_eod = 0;
    const SableCallbackRead outer = decoders[data[0] % 3];
    const bool stacked = data[0] & 0x10;
    const SableCallbackRead inner = decoders[(data[0] >> 2) % 3];
    psf_default_bufsize = buffer_sizes[data[1] % std::size(buffer_sizes)];
    const char* text = reinterpret_cast<const char*>(data + 2);
    try {
        SableStream* src = psf_sopen(text, static_cast<int>(size - 2), "r");
        if (stacked)
            src = psf_hookopen(src, nullptr, inner, filter_close);
        SableStream* f = psf_hookopen(src, nullptr, outer, filter_close);
        if (data[1] & 0x80) {
            unsigned char buf[300];
            for (int i = 0; i < 64 && !(f->flags & PSF_EOF); i++) {
                read_stream_bytes(f, buf, 1 + data[1] % 299);
                psf_getc(f);
            }
        } else {
            drain(f);
        }
    } catch (const SableError&) {
    } catch (const SableJobEnd&) {
    }
    psf_default_bufsize = 4096;
    ps_end_job();
    return 0;
}
