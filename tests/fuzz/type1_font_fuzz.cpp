// Feeds arbitrary bytes to the Type 1 font loader as a font file (PFB,
// PFA or POST resource): no input may crash, leak or leave a temporary
// file behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fonts/type1/pipe.h"
#include "fuzz/quiet_output.h"

namespace {

std::string scratch_dir()
{
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/t1fuzzXXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        setenv("ITEMPDIR", dir.c_str(), 1);
    }
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    std::string path = scratch_dir() + "/input.font";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    QuietOutput quiet;
    pipe_reset_library();
    if (PipeFont* font = pipe_open_font(path.c_str(), nullptr)) {
        pipe_use_font(font);
        const float m[4] = {393, 0, 0, 393};
        pipe_set_transform(m);
        for (int code = 0; code < 256; code++) {
            PipeGlyphMetrics metrics;
            if (pipe_render_char(code, &metrics, 1))
                pipe_free_glyph_bitmap();
        }
        pipe_close_font(font);
    }
    pipe_reset_library();
    std::remove(path.c_str());
    return 0;
}
