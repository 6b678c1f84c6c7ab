// The font-device tests' fixtures: jobs on the recording device, the
// default fonts with their AFM metrics, and FreeType's rendering.
#include "fonts/fontdev_fixture.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/gstate.h"

namespace {

// Runs PostScript jobs with a recording device as the page and gathers their ink as a set of
// pixels, to be compared with the set FreeType renders for the same string. run_on_device leaves
// its device in page, where select_page, the job's before hook, picks it up, so two runs must not
// overlap. device_ink and freetype_ink both give (x, y) pairs with y upwards, and far_pixels
// compares such sets with a tolerance of one pixel.
RecordingDevice* page = nullptr;

void select_page()
{
    if (page)
        SPS_setdevice(page->device());
}

}  // namespace

std::string default_fonts_dir() { return std::string(SABLEX_DEFAULT_FONTS_DIR) + "/fonts"; }

std::vector<StandardFont> standard_fonts()
{
    std::ifstream in(default_fonts_dir() + "/FontMap");
    std::vector<StandardFont> fonts;
    // A line such as "/Courier (NimbusMonoPS-Regular.t1)" gives the name Courier and the stem
    // NimbusMonoPS-Regular; lines of another form add no font.
    std::regex entry(R"(^\s*/(\S+)\s+\((\S+)\.t1\))");
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, entry))
            fonts.push_back({m[1], m[2]});
    }
    return fonts;
}

AfmChar afm_char(const std::string& afm_path, int code)
{
    std::ifstream in(afm_path);
    std::regex row(R"(^C\s+(-?\d+)\s*;\s*WX\s+(\S+)\s*;\s*N\s+(\S+)\s*;\s*B\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+))");
    std::string line;
    AfmChar c;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, row) && std::stoi(m[1]) == code) {
            c.wx = std::stod(m[2]);
            c.name = m[3];
            c.llx = std::stod(m[4]), c.lly = std::stod(m[5]);
            c.urx = std::stod(m[6]), c.ury = std::stod(m[7]);
            c.found = true;
            break;
        }
    }
    // Without a row for the code, the metrics stay zero, the name empty and found false.
    return c;
}

PsResult run_on_device(const std::string& program, RecordingDevice& device,
                       const std::vector<const SableOperator*>& operators)
{
    setenv("SABLEPATH", default_fonts_dir().c_str(), 1);
    page = &device;
    PsOptions options;
    options.whole_job = true;
    options.before = select_page;
    options.operators = operators;
    PsResult r = ps_run(program, options);
    // The device belongs to the caller, so the pointer must not outlast the run.
    page = nullptr;
    return r;
}

Pixels device_ink(const RecordingDevice& device)
{
    Pixels ink;
    // Spans include both ends: x0 = 3 and x1 = 5 give three pixels. Overlapping spans count once,
    // as the result is a set.
    for (const SPSspan& s : device.all_spans())
        for (int x = s.x0; x <= s.x1; x++)
            ink.insert({x, s.y});
    return ink;
}

Pixels freetype_ink(const std::string& font_file, const std::string& afm_file,
                    const std::string& text, double size, double x, double y)
{
    Pixels ink;
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0)
        return ink;
    FT_Face face;
    if (FT_New_Face(library, font_file.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(library);
        return ink;
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    double pen = x;
    for (unsigned char ch : text) {
        AfmChar c = afm_char(afm_file, ch);
        FT_UInt index = FT_Get_Name_Index(face, const_cast<char*>(c.name.c_str()));
        // Index 0 means the face has no glyph of that name; nothing is drawn, but the pen still
        // advances.
        if (index && FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0) {
            FT_Bitmap& b = face->glyph->bitmap;
            int left = face->glyph->bitmap_left, top = face->glyph->bitmap_top;
            // Only the drawing position is floored. The pen keeps its fraction, so rounding errors
            // do not add up along the string.
            auto ox = static_cast<int>(std::floor(pen)), oy = static_cast<int>(std::floor(y));
            // Bits are packed with the leftmost pixel highest: column 10 is byte 1, shifted right
            // by 5. Rows run downwards from oy + top - 1.
            for (unsigned r = 0; r < b.rows; r++)
                for (unsigned col = 0; col < b.width; col++)
                    if ((b.buffer[r * static_cast<unsigned>(b.pitch) + col / 8] >> (7 - col % 8)) & 1)
                        ink.insert({ox + left + static_cast<int>(col), oy + top - 1 - static_cast<int>(r)});
        }
        // AFM widths are thousandths of an em: 722 at size 24 advances 17.328 pixels.
        pen += c.wx * size / 1000.0;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ink;
}

int far_pixels(const Pixels& a, const Pixels& b)
{
    auto near = [](const Pixels& set, std::pair<int, int> p) {
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++)
                if (set.count({p.first + dx, p.second + dy}))
                    return true;
        return false;
    };
    // Counting both ways catches missing ink as well as extra ink; against an empty set, every
    // pixel of the other counts.
    int n = 0;
    for (const auto& p : a)
        n += !near(b, p);
    for (const auto& p : b)
        n += !near(a, p);
    return n;
}
