// Helpers of the MIF writer tests: a temporary folder per test process,
// pages written and read back through the strict reader, and inset data
// decoded by netpbm's rasttopnm.
#ifndef SABLEX_TESTS_WRITERS_MIF_PAGE_H
#define SABLEX_TESTS_WRITERS_MIF_PAGE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "model/bitmap.h"
#include "model/displaylist.h"
#include "model/prim.h"
#include "writers/mif/mif.h"
#include "writers/mif_tokens.h"

namespace mif_page {

// A folder of its own under $TMPDIR (or /tmp), removed at the end.
struct TempDir {
    std::string dir;
    TempDir()
    {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/sablex-mif-XXXXXX";
        if (mkdtemp(tmpl.data()))
            dir = tmpl;
    }
    ~TempDir()
    {
        if (!dir.empty())
            (void)std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file read by the strict reader; a fault fails the test.
inline mif_tokens::Result well_formed(const std::string& text)
{
    mif_tokens::Result r = mif_tokens::check(text);
    EXPECT_TRUE(r.ok) << r.error << "\n" << text;
    return r;
}

// Writes a page of `kids` (a display list freed afterwards) and returns
// the file's text, checked by the strict reader.
inline std::string write_page(const std::string& path, std::initializer_list<MemHandle> kids,
                              const MrwOptions* o, double width = 215.9, double height = 279.4)
{
    MemHandle list = dl_new(nullptr, width, height);
    EXPECT_NE(list, nullptr);
    for (MemHandle k : kids)
        EXPECT_EQ(prim_append_child(dl_record(list)->root, k), 0);
    EXPECT_EQ(mif_render_file(path.c_str(), list, o), 1);
    dl_free(list);
    const std::string text = read_file(path);
    well_formed(text);
    return text;
}

// A stream in memory for the statement writers; text() closes it.
struct MemFile {
    char* data = nullptr;
    std::size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    MemFile() = default;
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    ~MemFile()
    {
        if (f)
            std::fclose(f);
        std::free(data);
    }
    std::string text()
    {
        if (f)
            std::fclose(f);
        f = nullptr;
        return std::string(data, size);
    }
};

// A bitmap record over `data` (not owned) for the inset writers.
inline MrwBitmap bitmap_over(std::uint32_t width, std::uint32_t height, std::uint32_t bits,
                             std::uint32_t row_bytes, std::uint8_t* data)
{
    MrwBitmap bm = {};
    bm.width = width;
    bm.height = height;
    bm.bits = bits;
    bm.row_bytes = row_bytes;
    bm.data = data;
    return bm;
}

inline std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A binary PNM picture (P4, P5 or P6) as one byte per sample; bitmaps as
// 1 for black.
struct Pnm {
    char kind = 0;
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> samples;
    const std::uint8_t* at(int x, int y) const
    {
        return &samples[(static_cast<std::size_t>(y) * width + x) * channels];
    }
};

inline bool parse_pnm(const std::string& s, Pnm* out)
{
    if (s.size() < 3 || s[0] != 'P' || (s[1] != '4' && s[1] != '5' && s[1] != '6'))
        return false;
    out->kind = s[1];
    std::size_t i = 2;
    auto number = [&]() {
        while (i < s.size() && (std::isspace(static_cast<unsigned char>(s[i])) || s[i] == '#')) {
            if (s[i] == '#')
                while (i < s.size() && s[i] != '\n')
                    ++i;
            else
                ++i;
        }
        long v = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            v = v * 10 + (s[i++] - '0');
        return v;
    };
    out->width = static_cast<int>(number());
    out->height = static_cast<int>(number());
    if (out->kind != '4')
        number();  // maxval, 255 here
    ++i;           // the one blank before the raster
    out->channels = out->kind == '6' ? 3 : 1;
    if (out->kind == '4') {
        const std::size_t row = (static_cast<std::size_t>(out->width) + 7) / 8;
        if (s.size() < i + row * out->height)
            return false;
        for (int y = 0; y < out->height; ++y)
            for (int x = 0; x < out->width; ++x)
                out->samples.push_back((s[i + y * row + x / 8] >> (7 - x % 8)) & 1);
        return true;
    }
    const std::size_t n = static_cast<std::size_t>(out->width) * out->height * out->channels;
    if (s.size() < i + n)
        return false;
    out->samples.assign(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(i + n));
    return true;
}

inline bool have_rasttopnm()
{
    return std::system("command -v rasttopnm >/dev/null 2>&1") == 0;
}

// Writes the inset's bytes as a Sun raster file and reads it back through
// rasttopnm; false when rasttopnm refuses it.
inline bool decode_inset(const mif_tokens::Inset& inset, const TempDir& dir, Pnm* out)
{
    const std::string ras = dir.path("inset.ras"), pnm = dir.path("inset.pnm");
    std::ofstream(ras, std::ios::binary)
        .write(reinterpret_cast<const char*>(inset.data.data()),
               static_cast<std::streamsize>(inset.data.size()));
    const std::string cmd = "rasttopnm '" + ras + "' > '" + pnm + "' 2>'" + dir.path("err") + "'";
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "rasttopnm: " << read_file(dir.path("err"));
        return false;
    }
    return parse_pnm(read_file(pnm), out);
}

}  // namespace mif_page

#endif
