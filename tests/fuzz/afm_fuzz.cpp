// Fuzzes the AFM compiler. The first byte chooses the glyph set (0 to 5,
// the last selecting none) and, in checking builds, an allocation that
// fails; the rest is the AFM file. The compiled file is read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fonts/afm/afm.h"
#include "model/mem.h"

namespace {

// One input and one output file for the whole run.
struct Files {
    std::string afm, out;
    Files()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/";
        afm = dir + "afm_fuzzXXXXXX";
        int fd = mkstemp(afm.data());
        if (fd >= 0)
            ::close(fd);
        out = afm + ".tfm";
    }
    ~Files()
    {
        std::remove(afm.c_str());
        std::remove(out.c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Files files;
    if (size < 1)
        return 0;
    FILE* f = std::fopen(files.afm.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
#if SABLEX_CHECKS
    if (data[0] & 8)
        mem_test_fail_after(data[0] >> 4);
#endif
    int set = (data[0] & 7) % 6;
    if (afm_compile_file(files.afm.c_str(), files.out.c_str(), set) == 1) {
        // A compiled file is at least its header.
        FILE* in = std::fopen(files.out.c_str(), "rb");
        unsigned char header[AFM_HEADER_SIZE];
        if (!in || std::fread(header, 1, sizeof header, in) != sizeof header)
            std::abort();
        std::fclose(in);
    } else if (FILE* left = std::fopen(files.out.c_str(), "rb")) {
        std::fclose(left);
        std::abort();  // a failed compile must leave no file
    }
#if SABLEX_CHECKS
    mem_test_fail_after(-1);
#endif
    return 0;
}
