// Reading written WPG files back the independent way: libwpg's wpg2svg
// converts them, rsvg-convert draws the SVG and netpbm turns it into
// pixels the tests look at.
#ifndef SABLEX_TESTS_WRITERS_WPG_READER_H
#define SABLEX_TESTS_WRITERS_WPG_READER_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace wpg_reader {

inline bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}
inline bool have(const char* tool)
{
    return run(std::string("command -v ") + tool);
}

// A picture as libwpg reads the file and librsvg draws its SVG: RGB
// pixels, row by row.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::uint32_t at(double fx, double fy) const
    {
        const int x = int(fx * width), y = int(fy * height);
        const size_t i = 3 * (size_t(y) * size_t(width) + size_t(x));
        return std::uint32_t(rgb[i]) << 16 | std::uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

inline bool near(std::uint32_t a, std::uint32_t b, int tolerance = 24)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance)
            return false;
    return true;
}

// The file as wpg2svg converts it, drawn by rsvg-convert on white as a PPM.
inline bool draw_with_readers(const std::string& wpg, Picture* out)
{
    const std::string svg = wpg + ".svg", ppm = wpg + ".ppm";
    if (std::system(("wpg2svg " + wpg + " > " + svg + " 2>/dev/null").c_str()) != 0)
        return false;
    if (!run("rsvg-convert -b white -f png -o " + wpg + ".png " + svg) ||
        std::system(("pngtopnm " + wpg + ".png > " + ppm + " 2>/dev/null").c_str()) != 0)
        return false;
    std::ifstream in(ppm, std::ios::binary);
    auto token = [&in]() {
        std::string t;
        while (in >> t && t[0] == '#')
            std::getline(in, t);
        return t;
    };
    const std::string magic = token();
    out->width = std::atoi(token().c_str());
    out->height = std::atoi(token().c_str());
    const int max = std::atoi(token().c_str());
    in.get();
    if (magic != "P6" || out->width <= 0 || out->height <= 0 || max != 255)
        return false;
    out->rgb.resize(3 * size_t(out->width) * size_t(out->height));
    in.read(reinterpret_cast<char*>(out->rgb.data()), std::streamsize(out->rgb.size()));
    return bool(in);
}

inline bool have_readers()
{
    return have("wpg2svg") && have("rsvg-convert") && have("pngtopnm");
}

} // namespace wpg_reader

#endif
