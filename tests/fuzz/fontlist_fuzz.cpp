// Fuzzes the font-name scheme and the vector font list. The input up to its
// first 0 byte is the scheme file, the rest the font list; a few names are
// then looked up through the hashes and by walking the families.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fonts/vecfont.h"
#include "interp/policy.h"

namespace {

// The font directory of the whole run.
struct Directory {
    std::string path;
    Directory()
    {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/fontlist_fuzzXXXXXX";
        if (!mkdtemp(path.data()))
            path.clear();
        setenv("SABLEPATH", path.c_str(), 1);
        unsetenv("VECFONTNAMESCHEMEFILE");
        unsetenv("SABLEVECFILTERFONTFILE");
        sable_policy_set_job_files(nullptr, nullptr);
    }
    ~Directory()
    {
        std::remove((path + "/Fonts.ini").c_str());
        std::remove((path + "/FontNameScheme").c_str());
        ::rmdir(path.c_str());
    }
    void put(const char* name, const uint8_t* data, size_t size) const
    {
        if (FILE* f = std::fopen((path + "/" + name).c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Directory dir;
    if (dir.path.empty())
        return 0;
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    size_t scheme = split ? static_cast<size_t>(split - data) : 0;
    dir.put("FontNameScheme", data, scheme);
    size_t rest = split ? scheme + 1 : 0;
    dir.put("Fonts.ini", data + rest, size - rest);
    VecFontList* list = vec_create_font_list();
    if (list) {
        for (const char* name : {"Times-Roman", "_Symbol", "|______A", "", "CMR10"}) {
            VecLookup a, b;
            vec_lookup_font_list(list, name, a);
            if (list->font_hashes[0])
                vec_lookup_font_hashed(list, name, b);
        }
        vec_standard_glyph_code(list, "space");
        vec_dingbats_glyph_code(list, "a1");
    }
    vec_free_font_list(list);
    return 0;
}
