// The metafile writer's records, byte for byte where they are fixed, and
// every file it writes read back by libwmf and drawn by librsvg.
#include "writers/wmf/wmf.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "api/fontmap.h"
#include "api/options.h"
#include "model/bitmap.h"
#include "model/displaylist.h"
#include "model/geom_array.h"
#include "model/mem.h"
#include "model/path_convert.h"
#include "model/prim.h"
#include "model/text_family.h"

namespace {

// ---------------------------------------------------------------------------
// Pages

MemHandle path_prim(const std::vector<std::vector<MrwPoint>>& contours, bool closed,
                    std::int32_t fill, std::int32_t stroke, double half_width = 0.0)
{
    MrwContour path = {};
    for (const auto& pts : contours) {
        MrwPoint* p = geom_array_new<MrwPoint>(std::uint32_t(pts.size()));
        std::copy(pts.begin(), pts.end(), p);
        MrwPointList list = {std::uint32_t(pts.size()), p};
        if (!path.segs) {
            EXPECT_EQ(points_to_path(&path, &list, closed), 0);
        } else {
            MrwContour more = {};
            EXPECT_EQ(points_to_path(&more, &list, closed), 0);
            EXPECT_EQ(path_append_contour(&path, &more), 0);
        }
        geom_array_free(p);
    }
    MrwAttrHeader h = {};
    prim_attrs_default(&h);
    MrwAttrs a = {};
    a.half_width = half_width;
    a.fill.color = {fill, nullptr};
    a.fill.color2 = {-1, nullptr};
    a.stroke.color = {stroke, nullptr};
    a.stroke.color2 = {-1, nullptr};
    return prim_create(&prim_path_class, &h, &a, &path);
}

std::vector<MrwPoint> square(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// An 8-bit image of w x h pixels, pixel (x, y) taking entry (x + y) mod 3,
// whose colour table holds `colours` repeated over its 256 entries,
// standing with its top-left corner at (x, y) and `size` millimetres wide
// and high.
MemHandle image_prim(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& colours,
                     double x, double y, double size)
{
    auto* pixels = static_cast<std::uint8_t*>(CorvidMalloc(w * h));
    for (std::uint32_t i = 0; i < w * h; i++)
        pixels[i] = std::uint8_t((i % w + i / w) % 3);
    auto* image = static_cast<MrwImageRecord*>(CorvidMalloc(sizeof(MrwImageRecord)));
    auto* decode = static_cast<MrwImageDecode*>(CorvidMalloc(sizeof(MrwImageDecode)));
    decode->one = 1;
    decode->max = 255;
    for (int c = 0; c < 3; c++) {
        decode->tables[c] = static_cast<std::uint8_t*>(CorvidMalloc(256));
        for (int i = 0; i < 256; i++)
            decode->tables[c][i] = std::uint8_t(colours[size_t(i) % colours.size()] >> (16 - 8 * c));
    }
    *image = {w, h, 8, bitmap_new(w, h, 8, pixels), decode};
    // The corners as the vector device gives an upright image: P1 is the
    // corner opposite the one P0 + P2 - P1 names.
    MrwGraphicData data = {{x, y + size}, {x, y}, {x + size, y}, image};
    MrwAttrHeader hd = {};
    prim_attrs_default(&hd);
    return prim_create(&prim_graphic_class, &hd, nullptr, &data);
}

struct Page {
    MemHandle list;
    explicit Page(double w = 100, double h = 80) : list(dl_new(nullptr, w, h)) {}
    ~Page() { dl_free(list); }
    Page& add(MemHandle prim)
    {
        EXPECT_EQ(prim_append_child(dl_record(list)->root, prim), 0);
        return *this;
    }
};

// ---------------------------------------------------------------------------
// Reading back

struct Record {
    int function;
    std::vector<std::uint16_t> words;  // the parameters
};

struct Metafile {
    std::vector<std::uint8_t> bytes;
    std::vector<Record> records;

    std::uint16_t word(size_t at) const { return std::uint16_t(bytes[at] | bytes[at + 1] << 8); }
    std::uint32_t dword(size_t at) const { return word(at) | std::uint32_t(word(at + 2)) << 16; }
    std::vector<int> functions() const
    {
        std::vector<int> out;
        for (const Record& r : records)
            out.push_back(r.function);
        return out;
    }
    const Record* find(int function) const
    {
        for (const Record& r : records)
            if (r.function == function)
                return &r;
        return nullptr;
    }
};

std::string temp_name(const std::string& name)
{
    return ::testing::TempDir() + "sablex_wmf_" + std::to_string(::getpid()) + "_" + name;
}

Metafile read_metafile(const std::string& path, bool placeable = true)
{
    Metafile m;
    std::ifstream in(path, std::ios::binary);
    m.bytes.assign(std::istreambuf_iterator<char>(in), {});
    size_t at = (placeable ? 22 : 0) + 18;
    while (at + 6 <= m.bytes.size()) {
        const std::uint32_t size = m.dword(at);
        Record r = {m.word(at + 4), {}};
        if (size < 3 || at + 2 * size_t(size) > m.bytes.size()) {
            ADD_FAILURE() << "record at " << at << " runs past the end";
            break;
        }
        for (std::uint32_t i = 3; i < size; i++)
            r.words.push_back(m.word(at + 2 * i));
        m.records.push_back(r);
        at += 2 * size_t(size);
    }
    EXPECT_EQ(at, m.bytes.size());
    return m;
}

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}
bool have(const char* tool)
{
    return run(std::string("command -v ") + tool);
}

// A picture as libwmf reads the metafile and librsvg draws its SVG: RGB
// pixels, row by row.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    // The colour at a fraction of the width and height.
    std::uint32_t at(double fx, double fy) const
    {
        const int x = int(fx * width), y = int(fy * height);
        const size_t i = 3 * (size_t(y) * size_t(width) + size_t(x));
        return std::uint32_t(rgb[i]) << 16 | std::uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

// Each channel within `tolerance` of the other colour's.
bool near(std::uint32_t a, std::uint32_t b, int tolerance = 8)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance)
            return false;
    return true;
}

// An SVG drawn by rsvg-convert to PostScript, then by Ghostscript to a PPM.
bool draw_svg(const std::string& svg, Picture* out)
{
    const std::string ps = svg + ".ps", ppm = svg + ".ppm";
    if (!run("rsvg-convert -f ps -o " + ps + " " + svg))
        return false;
    if (!run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r72 -dEPSCrop -sOutputFile=" + ppm +
             " " + ps))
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

// The metafile as libwmf converts it to SVG, drawn by librsvg.
bool draw_with_readers(const std::string& wmf, Picture* out)
{
    const std::string svg = wmf + ".svg";
    return run("wmf2svg -o " + svg + " " + wmf) && draw_svg(svg, out);
}

bool have_readers()
{
    return have("wmf2svg") && have("rsvg-convert") && have("gs");
}

class WmfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        opt_reset_defaults();
        textrun_clear();
        tfSetDefaultFamily("Helvetica");
    }
    void TearDown() override
    {
        opt_reset_defaults();
        tfSetDefaultFamily("Helvetica");
    }

    // Writes the page and reads it back; every file is also checked to
    // open in libwmf, which refuses a picture with nothing drawn (its
    // bounding box comes from the records drawn).
    Metafile write(const Page& page, const std::string& name, int placeable = 1, bool sized = true)
    {
        const std::string path = temp_name(name);
        EXPECT_EQ(wmf_render_file(path.c_str(), page.list, placeable, opt_get_options()), 1);
        if (sized && have("wmf2svg")) {
            EXPECT_TRUE(run("wmf2svg -o " + path + ".svg " + path)) << "libwmf cannot read " << name;
        }
        return read_metafile(path, placeable);
    }
};

constexpr int kSetBkMode = 0x0102, kSetWindowOrg = 0x020B, kSetWindowExt = 0x020C,
              kCreatePen = 0x02FA, kCreateBrush = 0x02FC, kSelect = 0x012D, kDelete = 0x01F0,
              kPolygon = 0x0324, kPolyline = 0x0325, kPolyPolygon = 0x0538,
              kSetTextColor = 0x0209, kSetTextAlign = 0x012E, kCreateFont = 0x02FB,
              kTextOut = 0x0521, kStretchDib = 0x0F43;

// ---------------------------------------------------------------------------
// Page frame

TEST_F(WmfTest, AnEmptyPageIsTheGoldenMetafile)
{
    Page page;
    Metafile m = write(page, "empty7.wmf", 1, false);
    const std::vector<std::uint8_t> golden = {
        0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x05, 0, 0, 0, 0, 0xB1, 0x52,
        1, 0, 9, 0, 0, 3, 26, 0, 0, 0, 4, 0, 5, 0, 0, 0, 0, 0,
        4, 0, 0, 0, 0x02, 0x01, 1, 0,
        5, 0, 0, 0, 0x0B, 0x02, 0, 0, 0, 0,
        5, 0, 0, 0, 0x0C, 0x02, 0, 0, 0, 0,
        3, 0, 0, 0, 0, 0};
    EXPECT_EQ(m.bytes, golden);
    EXPECT_EQ(m.bytes.size(), 74u);

}

TEST_F(WmfTest, VersionSixHasNoWindowRecords)
{
    opt_get_options()->officeversion = 6;
    Page page;
    Metafile m = write(page, "empty6.wmf", 1, false);
    EXPECT_EQ(m.dword(22 + 6), 16u);
    EXPECT_EQ(m.bytes.size(), 54u);
    EXPECT_EQ(m.functions(), (std::vector<int>{kSetBkMode, 0}));
}

TEST_F(WmfTest, WithoutThePlaceableHeaderTheSizesArePatchedAtSix)
{
    Page page;
    Metafile m = write(page, "bare.wmf", 0, false);
    EXPECT_EQ(m.bytes.size(), 52u);
    EXPECT_EQ(m.word(0), 1);
    EXPECT_EQ(m.dword(6), 26u);
    EXPECT_EQ(m.word(10), 4);
    EXPECT_EQ(m.dword(12), 5u);
}

TEST_F(WmfTest, PlaceableBoxAndChecksumFollowTheVersion)
{
    struct Case {
        int version;
        int left, top, right, bottom;
    };
    // A drawing from (10, 20) to (30, 45) mm, anchored.
    const Case cases[] = {
        {6, 566, 1133, 1700, 2551},
        {7, 0, 0, 1133, 1417},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        opt_get_options()->officeversion = c.version;
        Page page;
        page.add(path_prim({square(10, 20, 30, 45)}, true, 0x0000ff, -1));
        Metafile m = write(page, "box.wmf");
        EXPECT_EQ(m.word(6), c.left);
        EXPECT_EQ(m.word(8), c.top);
        EXPECT_EQ(m.word(10), c.right);
        EXPECT_EQ(m.word(12), c.bottom);
        EXPECT_EQ(m.word(20), 0x5711 ^ c.left ^ c.top ^ c.right ^ c.bottom ^ 1440);
    }
}

TEST_F(WmfTest, ThePageBoxGivesTheWindowWhenNotAnchored)
{
    opt_get_options()->insert_as = MRW_INSERT_PAGE;
    opt_get_options()->page_size.code = MRW_PAGE_A4;
    Page page;
    page.add(path_prim({square(10, 20, 30, 45)}, true, 0x0000ff, -1));
    Metafile m = write(page, "pagebox.wmf");
    const Record* ext = m.find(kSetWindowExt);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->words, (std::vector<std::uint16_t>{16837, 11905}));  // 297 x 210 mm
    // The origin is the page corner: the square starts 10 mm in.
    const Record* poly = m.find(kPolygon);
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->words[1], 566);
}

TEST_F(WmfTest, FilesThatCannotBeWrittenAreReported)
{
    Page page;
    EXPECT_EQ(wmf_render_file("/nonexistent-dir/x.wmf", page.list, 1, opt_get_options()), -1);
    if (FILE* full = std::fopen("/dev/full", "wb")) {
        std::fclose(full);
        EXPECT_EQ(wmf_render_file("/dev/full", page.list, 1, opt_get_options()), -1);
    }
}

// ---------------------------------------------------------------------------
// Objects and outlines

TEST_F(WmfTest, ObjectsTakeTheLowestFreeSlotAndReplaceTheirKind)
{
    Page page;
    page.add(path_prim({square(10, 10, 20, 20)}, true, 0x0000ff, -1))
        .add(path_prim({square(30, 10, 40, 20)}, true, 0x0000ff, -1))
        .add(path_prim({square(50, 10, 60, 20)}, true, 0x00ff00, -1));
    Metafile m = write(page, "slots.wmf");
    std::vector<int> seen;
    std::vector<int> slots;
    for (const Record& r : m.records) {
        if (r.function == kSetBkMode || r.function == kSetWindowOrg || r.function == kSetWindowExt)
            continue;
        seen.push_back(r.function);
        if (r.function == kSelect || r.function == kDelete)
            slots.push_back(r.words[0]);
    }
    EXPECT_EQ(seen, (std::vector<int>{kCreatePen, kSelect, kCreateBrush, kSelect, kPolygon, kPolygon,
                                      kCreateBrush, kSelect, kDelete, kPolygon, 0}));
    EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 1}));
    const Record* pen = m.find(kCreatePen);
    EXPECT_EQ(pen->words[0], 5);  // no stroke: the null pen
    EXPECT_EQ(m.word(22 + 10), 4);  // object count

    if (!have_readers())
        GTEST_SKIP() << "libwmf-bin, librsvg2-bin or ghostscript is missing (scripts/deps.sh)";
    Picture pic;
    ASSERT_TRUE(draw_with_readers(temp_name("slots.wmf"), &pic));
    // Red, red, green squares (half opacity, see the donut) with gaps
    // between them.
    EXPECT_TRUE(near(pic.at(0.1, 0.5), 0xff8080)) << std::hex << pic.at(0.1, 0.5);
    EXPECT_TRUE(near(pic.at(0.3, 0.5), 0xffffff)) << std::hex << pic.at(0.3, 0.5);
    EXPECT_TRUE(near(pic.at(0.5, 0.5), 0xff8080)) << std::hex << pic.at(0.5, 0.5);
    EXPECT_TRUE(near(pic.at(0.9, 0.5), 0x80ff80)) << std::hex << pic.at(0.9, 0.5);
}

TEST_F(WmfTest, ADonutIsOnePolyPolygon)
{
    Page page;
    page.add(path_prim({square(10, 10, 50, 50), square(20, 20, 40, 40)}, true, 0xff0000, -1));
    Metafile m = write(page, "donut.wmf");
    const Record* pp = m.find(kPolyPolygon);
    ASSERT_NE(pp, nullptr);
    EXPECT_EQ(m.find(kPolygon), nullptr);
    ASSERT_EQ(pp->words.size(), 1u + 2u + 2u * 8u);
    EXPECT_EQ(pp->words[0], 2);
    EXPECT_EQ(pp->words[1], 4);
    EXPECT_EQ(pp->words[2], 4);
    // Coordinates are relative to the drawing's corner: the inner square
    // starts 10 mm in.
    EXPECT_EQ(pp->words[3 + 8], 566);
    EXPECT_EQ(pp->words[3 + 9], 566);

    Picture pic;
    if (!have_readers())
        GTEST_SKIP() << "libwmf-bin, librsvg2-bin or ghostscript is missing (scripts/deps.sh)";
    ASSERT_TRUE(draw_with_readers(temp_name("donut.wmf"), &pic));
    // libwmf draws fills of a transparent background mode at half opacity:
    // blue (0x00BBGGRR) over white.
    EXPECT_TRUE(near(pic.at(0.1, 0.5), 0x8080ff)) << std::hex << pic.at(0.1, 0.5);  // the ring
    EXPECT_TRUE(near(pic.at(0.5, 0.9), 0x8080ff)) << std::hex << pic.at(0.5, 0.9);
    EXPECT_TRUE(near(pic.at(0.5, 0.5), 0xffffff)) << std::hex << pic.at(0.5, 0.5);  // the hole
}

TEST_F(WmfTest, APatternFillIsAPatternBrushAndForcesTheNextBrush)
{
    auto* bits = static_cast<std::uint8_t*>(CorvidMalloc(8));
    for (int i = 0; i < 8; i++)
        bits[i] = std::uint8_t(i % 2 ? 0xAA : 0x55);
    MemHandle patterned = path_prim({square(10, 10, 20, 20)}, true, 0x0000ff, -1);
    MrwAttrHeader h = {};
    MrwAttrs a = {};
    ASSERT_EQ(prim_get_attrs(patterned, &h, &a), 0);
    a.fill.pattern = {MrwPatternKind::bitmap, bitmap_new(8, 8, 1, bits)};
    ASSERT_EQ(prim_set_attrs(patterned, &h, &a), 0);
    Page page;
    page.add(path_prim({square(30, 10, 40, 20)}, true, 0x0000ff, -1))
        .add(patterned)
        .add(path_prim({square(50, 10, 60, 20)}, true, 0x0000ff, -1));
    Metafile m = write(page, "pattern.wmf");
    int brushes = 0;
    const Record* pattern = nullptr;
    for (const Record& r : m.records) {
        brushes += r.function == kCreateBrush;
        if (r.function == 0x0142)
            pattern = &r;
    }
    ASSERT_NE(pattern, nullptr);
    // Style 5, colour usage 0, a 40-byte header, white and black, then the
    // rows last first, each padded to 4 bytes.
    ASSERT_EQ(pattern->words.size(), 2u + (40u + 8u + 8u * 4u) / 2u);
    EXPECT_EQ(pattern->words[0], 5);
    EXPECT_EQ(pattern->words[9], 1);    // bits per pixel
    EXPECT_EQ(pattern->words[22], 0xffff);  // white, then black
    EXPECT_EQ(pattern->words[24], 0);
    EXPECT_EQ(pattern->words[26] & 0xff, 0xAA);  // the last row first
    EXPECT_EQ(pattern->words[28] & 0xff, 0x55);
    // The solid brush after it is written again although the cache held it.
    EXPECT_EQ(brushes, 2);
}

TEST_F(WmfTest, AFontMapRenameWritesTheFontEveryTime)
{
    opt_get_options()->chars2string = 0;
    fontmap_add("Helvetica", 0, "Courier", 0);
    const std::string path = temp_name("fontmap.wmf");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    WmfTextLine line = {};
    line.text = "ab";
    line.size = 4;
    wmf_write_line(f, &line);
    wmf_write_line(f, &line);
    std::fclose(f);
    fontmap_clear();
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    size_t fonts = 0;
    for (size_t at = bytes.find("Courier New"); at != std::string::npos;
         at = bytes.find("Courier New", at + 1))
        fonts++;
    EXPECT_EQ(fonts, 2u);
}

TEST_F(WmfTest, AnOpenOutlineIsAPolygonOnlyWhenFilled)
{
    Page page;
    page.add(path_prim({{{10, 10}, {50, 10}, {30, 40}}}, false, 0x00ff00, -1))
        .add(path_prim({{{10, 50}, {50, 50}, {30, 70}}}, false, -1, 0x000000, 0.5));
    Metafile m = write(page, "open.wmf");
    std::vector<int> outlines;
    for (const Record& r : m.records)
        if (r.function == kPolygon || r.function == kPolyline)
            outlines.push_back(r.function);
    EXPECT_EQ(outlines, (std::vector<int>{kPolygon, kPolyline}));
    const Record* pens[2] = {};
    int n = 0;
    for (const Record& r : m.records)
        if (r.function == kCreatePen && n < 2)
            pens[n++] = &r;
    ASSERT_EQ(n, 2);
    EXPECT_EQ(pens[1]->words[0], 0);        // solid
    EXPECT_EQ(pens[1]->words[1], 56);       // 1 mm in twips
}

TEST_F(WmfTest, OutlinesCrossingAGroupClipAreCutToIt)
{
    // A Group clipped to x <= 30 holding a line from x = 10 to x = 50.
    MrwPoint* clip_pts = geom_array_new<MrwPoint>(4);
    const auto clip_box = square(0, 0, 30, 30);
    std::copy(clip_box.begin(), clip_box.end(), clip_pts);
    MrwPointList clip_list = {4, clip_pts};
    MrwAttrHeader h = {ATTR_CLIP, 0, 0, 0};
    MrwAttrs a = {};
    ASSERT_EQ(points_to_path(&a.clip.path, &clip_list, true), 0);
    geom_array_free(clip_pts);
    MemHandle group = prim_create(&prim_group_class, &h, &a, nullptr);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(prim_append_child(group, path_prim({{{10, 10}, {50, 10}}}, false, -1, 0, 0.5)), 0);
    opt_get_options()->insert_as = MRW_INSERT_PAGE;
    Page page;
    page.add(group);
    Metafile m = write(page, "clipped.wmf");
    const Record* line = m.find(kPolyline);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->words, (std::vector<std::uint16_t>{2, 566, 566, 1700, 566}));

    // With the cropping option the writer leaves the outline whole.
    opt_get_options()->cropping = 1;
    Metafile whole = write(page, "unclipped.wmf");
    ASSERT_NE(whole.find(kPolyline), nullptr);
    EXPECT_EQ(whole.find(kPolyline)->words[3], 2834);
}

TEST_F(WmfTest, CoordinatesSaturateBeforeTheirLowWordIsKept)
{
    EXPECT_EQ(wmf_twips(10), 566);
    EXPECT_EQ(wmf_twips(-10), -566);
    EXPECT_EQ(wmf_twips(1e300), INT32_MAX);
    EXPECT_EQ(wmf_twips(-1e300), INT32_MIN);
    EXPECT_EQ(wmf_twips(std::nan("")), 0);
    EXPECT_EQ(wmf_twips(INFINITY), INT32_MAX);
}

TEST_F(WmfTest, DashStringsChooseThePenStyle)
{
    struct Case {
        const char* dash;
        int style;
    };
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"- - ", 2},
        {"------                    ", 2},  // 6 dashes, 20 blanks
        {"-*  ", 2},
        {"* * ", 3},
        {"--         ", 3},                 // 2 dashes, 9 blanks
        {"    -*    ", 3},
        {"- * ", 4},
        {"---------*   * *   ", 4},         // 9d 1s 3b 1s 1b 1s 3b
        {"---------* *   ", 1},             // no row: a plain dash
        {"--", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dash ? c.dash : "(none)");
        EXPECT_EQ(wmf_pen_style(c.dash), c.style);
    }
}

// ---------------------------------------------------------------------------
// Text

TEST_F(WmfTest, AnOddLengthTextIsPaddedWithASpace)
{
    opt_get_options()->chars2string = 0;
    tfSetDefaultFamily("Courier");
    Page page;
    // The pending run is written when the page ends.
    TextRunAttrs run = {};
    run.x = 10;
    run.y = 20;
    run.end_x = 30;
    run.end_y = 20;
    run.size = 25.4;  // 72 points
    run.rgb[0] = 200;
    run.box = {10, 15, 30, 20};
    ASSERT_EQ(textrun_add_char(&run, "abc", nullptr), nullptr);
    Metafile m = write(page, "text.wmf");

    const Record* text = m.find(kTextOut);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->words.size(), 1u + 2u + 2u);
    EXPECT_EQ(text->words[0], 4);
    EXPECT_EQ(text->words[1], 'a' | 'b' << 8);
    EXPECT_EQ(text->words[2], 'c' | ' ' << 8);

    const Record* font = m.find(kCreateFont);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->words[0], 1450);  // (72 + 0.5) x 20
    EXPECT_EQ(font->words[4], 400);
    EXPECT_EQ(font->words[8] >> 8, 0x12);  // pitch and family
    std::string face;
    for (size_t i = 9; i < font->words.size(); i++) {
        face += char(font->words[i] & 0xff);
        face += char(font->words[i] >> 8);
    }
    EXPECT_EQ(face, std::string("Courier New") + std::string(21, '\0'));
    EXPECT_EQ(m.find(kSetTextColor)->words[0], 200);
    EXPECT_EQ(m.find(kSetTextAlign)->words[0], 24);
    EXPECT_EQ(textrun_get(nullptr, nullptr), nullptr);
}

TEST_F(WmfTest, LinesGoThroughTheRunMergerOrStraightOut)
{
    // A long family name keeps the face field's terminating NUL.
    tfSetDefaultFamily("AVeryLongFamilyNameThatRunsPastThirtyTwoBytes");
    const std::string path = temp_name("lines.wmf");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    WmfTextLine line = {};
    line.x = 5;
    line.y = 10;
    line.end_x = 15;
    line.end_y = 10;
    line.text = "AB";
    line.size = 4;
    line.box = {5, 8, 15, 10};
    wmf_set_origin(0, 0);
    wmf_write_line(f, &line);  // merged: nothing written yet
    EXPECT_EQ(std::ftell(f), 0);
    line.x = 60;  // far away: closes the pending run, which is written
    line.end_x = 70;
    wmf_write_line(f, &line);
    const long merged = std::ftell(f);
    EXPECT_GT(merged, 0);
    EXPECT_STREQ(textrun_get(nullptr, nullptr), "AB");
    textrun_clear();
    opt_get_options()->chars2string = 0;
    wmf_write_line(f, &line);
    EXPECT_GT(std::ftell(f), merged);
    std::fclose(f);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(bytes.find(std::string("AVeryLongFamilyNameThatRunsPast\0", 32)), std::string::npos);
    EXPECT_EQ(bytes.find("AVeryLongFamilyNameThatRunsPastT"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Images

TEST_F(WmfTest, AnImageOfThreeColoursHasAThreeEntryPalette)
{
    Page page;
    page.add(image_prim(6, 3, {0xff0000, 0x00ff00, 0x0000ff}, 10, 10, 20));
    Metafile m = write(page, "image.wmf");
    ASSERT_EQ(temp_name("image.wmf"), temp_name("image") + ".wmf");
    const Record* dib = m.find(kStretchDib);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->words[0], 0x0020);
    EXPECT_EQ(dib->words[1], 0x00CC);
    EXPECT_EQ(dib->words[3], 3);  // source height
    EXPECT_EQ(dib->words[4], 6);  // source width
    EXPECT_EQ(dib->words[7], std::uint16_t(-1133));  // destination height, flipped
    EXPECT_EQ(dib->words[8], 1133);                  // destination width, 20 mm
    // The DIB header follows the eleven parameter words.
    auto dw = [&](int word) { return std::uint32_t(dib->words[11 + word]) | dib->words[12 + word] << 16; };
    EXPECT_EQ(dw(0), 40u);
    EXPECT_EQ(dw(2), 6u);
    EXPECT_EQ(dw(4), 3u);
    EXPECT_EQ(dib->words[18], 8);       // bits per pixel
    EXPECT_EQ(dw(10), 8u * 3u);         // image size: 8-byte rows
    EXPECT_EQ(dw(12), 2808u);
    EXPECT_EQ(dw(16), 3u);              // colours used
    EXPECT_EQ(dw(18), 3u);              // colours important
    // Palette entries are blue, green, red, 0; the first is red.
    EXPECT_EQ(dib->words[31], 0x0000);
    EXPECT_EQ(dib->words[32], 0x00ff);
    EXPECT_EQ(dib->words.size(), 11u + (40u + 12u + 24u) / 2u);
    // The largest record is the image.
    EXPECT_EQ(m.dword(22 + 12), 14u + (40u + 12u + 24u) / 2u);

    // libwmf hands the bitmap out as a PNG beside its SVG; drawn by librsvg
    // it shows the DIB as stored, bottom row first: the image's last row
    // (starting with blue) on top. (libwmf's own placement of images is
    // scaled twice over, which librsvg cannot draw, so the PNG is drawn on
    // its own.)
    if (!have_readers())
        GTEST_SKIP() << "libwmf-bin, librsvg2-bin or ghostscript is missing (scripts/deps.sh)";
    const std::string base = temp_name("image");
    std::remove((base + "-1.png").c_str());
    ASSERT_TRUE(run("wmf2svg -o " + base + ".svg " + base + ".wmf"));
    {
        std::ofstream svg(base + "-png.svg");
        svg << "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'"
               " width='60' height='30'><image width='60' height='30' preserveAspectRatio='none'"
               " xlink:href='" << base << "-1.png'/></svg>\n";
    }
    Picture pic;
    ASSERT_TRUE(draw_svg(base + "-png.svg", &pic));
    const std::uint32_t red = 0xff0000, green = 0x00ff00, blue = 0x0000ff;
    const std::uint32_t rows[3][3] = {{blue, red, green}, {green, blue, red}, {red, green, blue}};
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++)
            // Scaled up with smoothing: the pixel centres keep their colour.
            EXPECT_TRUE(near(pic.at((x + 0.5) / 6, (y + 0.5) / 3), rows[y][x], 64))
                << x << "," << y << ": " << std::hex << pic.at((x + 0.5) / 6, (y + 0.5) / 3);
}

} // namespace
