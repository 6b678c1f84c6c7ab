// The WordPerfect Graphics writer's records, byte for byte where they are
// fixed, and every file it writes read back by libwpg and drawn by librsvg.
#include "writers/wpg/wpg.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "api/options.h"
#include "model/bitmap.h"
#include "model/displaylist.h"
#include "model/geom_array.h"
#include "model/mem.h"
#include "model/path_convert.h"
#include "model/prim.h"
#include "model/text_family.h"
#include "writers/wpg_reader.h"

namespace {

using namespace wpg_reader;

// ---------------------------------------------------------------------------
// Pages

MemHandle path_prim(const std::vector<std::vector<MrwPoint>>& contours, bool closed,
                    std::int32_t fill, std::int32_t stroke, double half_width = 0.0,
                    bool curve = false)
{
    // Colours here are 0xBBGGRR, the reverse of image_prim: 0x0000ff is red. A fill or stroke of
    // -1 means there is none. The first contour becomes the path itself and later ones are
    // appended to it, so one primitive can hold an outline and its hole.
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
        // The point array is only input to points_to_path; the path outlives it, so it is freed on
        // every round.
        geom_array_free(p);
    }
    if (curve) {
        // The first stretch bends through two control points.
        path.segs[0].flags |= MRW_SEG_CURVE;
        // The controls swap the end points' coordinates: from (x0, y0) to (x1, y1) they are (x0,
        // y1) and (x1, y0). On a level stretch such as (10, 10) to (50, 10) they fall on the end
        // points themselves. At least two points are needed.
        path.segs[0].ctrl1 = {path.segs[0].point.x, path.segs[1].point.y};
        path.segs[0].ctrl2 = {path.segs[1].point.x, path.segs[0].point.y};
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

// The corners run round the square from (x0, y0), so the third is opposite the first. The hole
// test relies on this when it takes a polygon's width from those two points.
std::vector<MrwPoint> square(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// An 8-bit image of w x h pixels all of colour `rgb` (0xRRGGBB), its
// top-left corner at (x, y), `size` millimetres wide and high.
MemHandle image_prim(std::uint32_t w, std::uint32_t h, std::uint32_t rgb, double x, double y,
                     double size)
{
    auto* pixels = static_cast<std::uint8_t*>(CorvidMalloc(w * h));
    // Neighbouring pixels alternate between 0 and 1, but the decode tables below give both the
    // same colour, so the picture is still uniform.
    for (std::uint32_t i = 0; i < w * h; i++)
        pixels[i] = std::uint8_t(i % 2);
    auto* image = static_cast<MrwImageRecord*>(CorvidMalloc(sizeof(MrwImageRecord)));
    auto* decode = static_cast<MrwImageDecode*>(CorvidMalloc(sizeof(MrwImageDecode)));
    decode->one = 1;
    decode->max = 255;
    for (int c = 0; c < 3; c++) {
        decode->tables[c] = static_cast<std::uint8_t*>(CorvidMalloc(256));
        // The cast keeps the low byte after the shift: 0xff0000 gives 255 for c = 0 (shift 16) and
        // 0 for c = 1 and 2. The whole table holds that one value, so the pixel's own value does
        // not matter.
        for (int i = 0; i < 256; i++)
            decode->tables[c][i] = std::uint8_t(rgb >> (16 - 8 * c));
    }
    *image = {w, h, 8, bitmap_new(w, h, 8, pixels), decode};
    // Three corners fix the placement: P0 is below the top-left corner, P1 is that corner and P2
    // is to its right, with y growing downwards. The turned-image test moves these same three
    // points.
    MrwGraphicData data = {{x, y + size}, {x, y}, {x + size, y}, image};
    MrwAttrHeader hd = {};
    prim_attrs_default(&hd);
    return prim_create(&prim_graphic_class, &hd, nullptr, &data);
}

// Owns its display list and frees it on destruction, so a Page must not be copied. Sizes are in
// millimetres, and add returns the page so that calls can be chained.
struct Page {
    MemHandle list;
    explicit Page(double w = 100, double h = 80) : list(dl_new(nullptr, w, h)) {}
    ~Page() { dl_free(list); }
    Page& add(MemHandle prim)
    {
        // Primitives go under the root in the order they are added, and later ones are drawn over
        // earlier ones.
        EXPECT_EQ(prim_append_child(dl_record(list)->root, prim), 0);
        return *this;
    }
};

// ---------------------------------------------------------------------------
// Reading back

struct Record {
    // One record with its length field already decoded away. Tests that care how the length was
    // written go back to the file's bytes through `at`.
    int type;
    size_t at;  // of the type byte
    std::vector<std::uint8_t> data;
    // The index is a byte offset into data, not a count of words, and the low byte comes first:
    // 0xD8, 0x01 reads as 472. There is no bounds check, so tests check the record's type or size
    // first.
    int word(size_t i) const { return data[i] | data[i + 1] << 8; }
    // The same two bytes taken as signed: 0xFFFF is 65535 from word and -1 here.
    int sword(size_t i) const { return std::int16_t(word(i)); }
};

struct Wpg {
    std::vector<std::uint8_t> bytes;
    std::vector<Record> records;  // from START WPG on
    std::vector<int> types() const
    {
        std::vector<int> out;
        for (const Record& r : records)
            out.push_back(r.type);
        return out;
    }
    // The records after the fixed frame (start, 0x19, colour map), the end
    // record left out.
    std::vector<Record> body() const
    {
        // An empty page has exactly four records, three of frame and the end, and yields an empty
        // body. With fewer than four the two iterators could cross, so that case returns early.
        if (records.size() < 4)
            return {};
        return {records.begin() + 3, records.end() - 1};
    }
};

// The process id keeps test programs running side by side out of each other's files. Within one
// process the same name is the same file, which a later write replaces. The path goes unquoted
// into shell commands, so the name must hold no spaces or shell characters.
std::string temp_name(const std::string& name)
{
    return ::testing::TempDir() + "sablex_wpg_" + std::to_string(::getpid()) + "_" + name;
}

// Walks the records from the end of the 16-byte header. Each step reads a type byte and a length,
// copies the data and moves on by that length, so one wrong length puts everything after it out of
// step and shows up as a failure here.
Wpg read_wpg(const std::string& path)
{
    Wpg w;
    std::ifstream in(path, std::ios::binary);
    w.bytes.assign(std::istreambuf_iterator<char>(in), {});
    size_t at = 16;
    const auto& b = w.bytes;
    while (at + 2 <= b.size()) {
        Record r = {b[at], at, {}};
        size_t length = b[at + 1], start = at + 2;
        // A length byte of 0xFF announces a 16-bit length. If its top bit is set, the other 15
        // bits are the high half and another word gives the low half: 00 80 02 80 is 0x0000 and
        // 0x8002, or 32770 bytes.
        if (length == 0xFF) {
            const size_t word = b[at + 2] | b[at + 3] << 8;
            start = at + 4;
            length = word;
            if (word & 0x8000) {
                length = (word & 0x7FFF) << 16 | (b[at + 4] | b[at + 5] << 8);
                start = at + 6;
            }
        }
        // Stops before copying past the buffer. `at` stays on the bad record, so the check after
        // the loop fails as well.
        if (start + length > b.size()) {
            ADD_FAILURE() << "record at " << at << " runs past the end";
            break;
        }
        r.data.assign(b.begin() + long(start), b.begin() + long(start + length));
        w.records.push_back(r);
        at = start + length;
    }
    // The records must fill the file exactly. A missing or empty file fails here too, since `at`
    // starts at 16.
    EXPECT_EQ(at, b.size());
    return w;
}

class WpgTest : public ::testing::Test {
protected:
    // Options are process-wide, so each test starts from the defaults, whatever ran before it.
    void SetUp() override { opt_reset_defaults(); }

    // Writes the page and reads it back; every file is also checked to
    // convert with libwpg.
    Wpg write(const Page& page, const std::string& name)
    {
        const std::string path = temp_name(name);
        EXPECT_EQ(wpg_render_file(path.c_str(), page.list, opt_get_options()), 1);
        // Without wpg2svg only this check is dropped; the byte-level tests still run. The exit
        // status alone decides.
        if (have("wpg2svg")) {
            EXPECT_TRUE(run("wpg2svg " + path + " > " + path + ".svg")) << "libwpg cannot read "
                                                                          << name;
        }
        return read_wpg(path);
    }
};

// Type bytes of the drawing records the tests look for. The frame's own (0x0F, 0x19, 0x0E and the
// end, 0x10) are written out where they are compared.
constexpr int kFill = 0x01, kLine = 0x02, kPolyline = 0x06, kPolygon = 0x08, kCurved = 0x13,
              kBitmap = 0x14;

// ---------------------------------------------------------------------------
// Page frame

TEST_F(WpgTest, AnEmptyPageIsTheGoldenFile)
{
    Page page;  // 100 x 80 mm: 4724 x 3779 units
    Wpg w = write(page, "empty.wpg");
    // Words are stored low byte first: 0x74, 0x12 is 4724 and 0xC3, 0x0E is 3779. The colour map
    // needs the long length form: 4 bytes plus 96 entries of 3 is 292, or 0x0124.
    std::vector<std::uint8_t> golden = {
        0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 22, 1, 0, 0, 0, 0, 0,
        0x0F, 6, 1, 0, 0x74, 0x12, 0xC3, 0x0E,
        0x19, 5, 0x00, 0x02, 0x00, 0x0F, 0x00,
        0x0E, 0xFF, 0x24, 0x01, 0, 0, 96, 0};
    const std::uint8_t base[16][3] = {
        {0, 0, 0}, {0, 0, 170}, {0, 170, 0}, {0, 170, 170}, {170, 0, 0}, {170, 0, 170},
        {170, 85, 0}, {170, 170, 170}, {85, 85, 85}, {85, 85, 255}, {85, 255, 85},
        {85, 255, 255}, {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    for (const auto& c : base)
        golden.insert(golden.end(), c, c + 3);
    // Entries 16 to 31 are greys in steps of 16, from 0 to 240.
    for (int k = 0; k < 16; k++)
        golden.insert(golden.end(), 3, std::uint8_t(16 * k));
    // Entries 32 to 95 are a cube of four levels, brightest first, with blue changing fastest. An
    // index is 32 + 16r + 4g + b, where each digit counts the steps down from 255: pure red is 32
    // + 0 + 12 + 3 = 47, green 83 and blue 92. Other tests use these numbers.
    const int levels[4] = {255, 170, 85, 0};
    for (int r : levels)
        for (int g : levels)
            for (int b : levels)
                golden.insert(golden.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});
    golden.insert(golden.end(), {0x10, 0});
    // 16 bytes of header, then records of 8, 7, 296 and 2 bytes. Checking the size first makes a
    // missing or extra record plain before the long byte comparison.
    EXPECT_EQ(w.bytes.size(), 329u);
    EXPECT_EQ(w.bytes, golden);
}

TEST_F(WpgTest, AFileThatCannotBeOpenedIsMinusOne)
{
    Page page;
    // Null options are accepted. The first path fails on opening; /dev/full opens normally and
    // fails on writing, so the result has to cover errors after a good open too.
    EXPECT_EQ(wpg_render_file("/nonexistent-dir/x.wpg", page.list, nullptr), -1);
    EXPECT_EQ(wpg_render_file("/dev/full", page.list, nullptr), -1);  // every write fails
}

// ---------------------------------------------------------------------------
// Codes

TEST(WpgCodes, NearestColours)
{
    struct Case {
        int r, g, b, index;
    };
    // Components round to multiples of 85: 42 goes to 0 and 43 to 85, so {42, 43, 0} is 32 + 48 +
    // 8 + 3 = 91. Colours found both in the first 16 entries and in the cube take the lower index:
    // white is 15, not 32.
    const Case cases[] = {
        {255, 0, 0, 47},   {255, 255, 255, 15}, {100, 100, 100, 8}, {0, 0, 0, 0},
        {0, 0, 170, 1},    {255, 255, 170, 33}, {42, 43, 0, 91},    {128, 128, 128, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(wpg_nearest_color(c.r, c.g, c.b), c.index);
    }
    // Every colour finds an entry equal to its rounded components, never a grey.
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 7)
            for (int b = 0; b < 256; b += 11) {
                const int i = wpg_nearest_color(r, g, b);
                // Entry 24 is exactly (128, 128, 128), yet that colour gives 7, (170, 170, 170):
                // the grey ramp is passed over even when it is closer.
                ASSERT_TRUE(i < 16 || i >= 32);
                std::uint8_t e[3];
                wpg_palette_entry(i, e);
                ASSERT_EQ(e[0], std::lround(r / 85.0) * 85);
                ASSERT_EQ(e[2], std::lround(b / 85.0) * 85);
            }
}

TEST(WpgCodes, LineStyles)
{
    // A dash and a star give 4 in either order. A null string, an empty one and a lone dash all
    // give 1.
    const std::pair<const char*, int> cases[] = {
        {"- - ", 7}, {"* * ", 3}, {"- * ", 4}, {"* - ", 4}, {"", 1}, {"-", 1}, {nullptr, 1},
        {"--  ", 3},
    };
    for (const auto& [dash, style] : cases) {
        SCOPED_TRACE(dash ? dash : "(none)");
        EXPECT_EQ(wpg_line_style(dash), style);
    }
}

TEST(WpgCodes, PatternsByTheirKey)
{
    // A key is 32 rows of 8 hex digits, one digit for four pixels. The rows given repeat until 256
    // characters are reached, so their number must divide 32 or the key comes out too long.
    auto key = [](const std::vector<std::string>& rows) {
        std::string k;
        while (k.size() < 256)
            for (const std::string& r : rows)
                k += r;
        return k;
    };
    // The alternation of rows counts, not just their content: AAAAAAAA throughout is 8, but
    // alternating with 55555555 it is 14.
    const std::pair<std::string, int> cases[] = {
        {key({"00000000"}), -1},
        {key({"11111111"}), 9},
        {key({"AAAAAAAA"}), 8},
        {key({"77777777"}), 19},
        {key({"AAAAAAAA", "55555555"}), 14},
        {key({"11111111", "22222222", "44444444", "88888888"}), 2},
        {key({"12345678"}), 1},
    };
    for (const auto& [k, style] : cases)
        EXPECT_EQ(wpg_pattern_index(k.c_str()), style) << k.substr(0, 16);

    // A 32 x 32 pattern bitmap gives its rows first to last, leftmost
    // pixel in the high bit.
    auto* bits = static_cast<std::uint8_t*>(CorvidMalloc(32 * 4));
    for (int y = 0; y < 32; y++)
        for (int b = 0; b < 4; b++)
            bits[4 * y + b] = y % 2 ? 0x55 : 0xAA;
    MrwBitmap* bm = bitmap_new(32, 32, 1, bits);
    // 256 digits and the terminating zero.
    char got[257];
    ASSERT_TRUE(wpg_pattern_key(bm, got));
    EXPECT_EQ(std::string(got), key({"AAAAAAAA", "55555555"}));
    EXPECT_EQ(wpg_pattern_index(got), 14);
    bitmap_free(bm);
}

TEST(WpgCodes, FontTypesByFamilyName)
{
    // Courier-Bold gets Helvetica's number, not Courier's: beginning with a known name is not
    // enough.
    const std::pair<const char*, int> cases[] = {
        {"Courier", 3408}, {"Times-Roman", 4432}, {"Times", 4432}, {"Helvetica", 6480}, {"Courier-Bold", 6480}};
    for (const auto& [name, type] : cases) {
        SCOPED_TRACE(name);
        int id = -1;
        // Families stay registered for the whole process, so one may already be there. It is
        // looked up first and added only when absent; either call sets id.
        if (!tfFindFamily(name, &id)) {
            ASSERT_GE(tfAddFontFamily(name, nullptr, &id), 0);
        }
        EXPECT_EQ(wpg_font_face(id), type);
    }
}

TEST_F(WpgTest, ATextLineIsItsAttributesAndItsString)
{
    Page page;  // sets the page height: 3779 units
    // Must come before the text calls: they turn y over against the height left by the last page
    // rendered. The result itself is not needed.
    write(page, "height.wpg");
    const std::string path = temp_name("text.bin");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Code 138 is written as byte 183 while the two letters pass unchanged, so character codes are
    // translated on the way out.
    const unsigned codes[] = {'A', 138, 'b'};
    const WpgTextLine line = {10, 20, codes, 3, 120, 4432, 2, 47, 90};
    wpg_write_text_line(f, &line);
    std::vector<unsigned> many(300, 'x');
    const WpgTextLine longer = {0, 0, many.data(), 300, 24, 6480, 0, 0, 0};
    wpg_write_text_line(f, &longer);
    std::fclose(f);
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> b(std::istreambuf_iterator<char>(in), {});
    // 20 mm is 944.88 units, and 3779 - 944.88 cut to a whole number is 2834.
    const int y = int(3779 - 20 / 25.4 * 1200);
    const std::vector<std::uint8_t> first = {
        0x0D, 22, 50, 0, 120, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x11, 0, 2, 0, 47, 90, 0,
        0x0C, 9, 3, 0, 0xD8, 0x01, std::uint8_t(y & 0xff), std::uint8_t(y >> 8), 'A', 183, 'b'};
    ASSERT_GT(b.size(), first.size());
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + long(first.size())), first);
    // A line too long for the one-byte length is cut to 248 characters.
    const size_t at = first.size() + 24;
    ASSERT_EQ(b.size(), at + 2 + 254);
    EXPECT_EQ(b[at], 0x0C);
    // 254 is the largest one-byte length, because 0xFF marks the long form. Count, x and y take 6
    // bytes, which leaves 248 for characters.
    EXPECT_EQ(b[at + 1], 254);
    EXPECT_EQ(b[at + 2] | b[at + 3] << 8, 248);
}

// ---------------------------------------------------------------------------
// Outlines

TEST_F(WpgTest, AFilledClosedSquareIsAPolygonInUnits)
{
    Page page;
    page.add(path_prim({square(10, 20, 30, 45)}, true, 0x0000ff, 0x00ff00, 0.5));
    Wpg w = write(page, "square.wpg");
    const std::vector<Record> body = w.body();
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(body[0].type, kLine);
    // The bytes are the style, the colour and the width as a word: twice the half width of 0.5 mm
    // is 47.24 units, cut to 47.
    EXPECT_EQ(body[0].data, (std::vector<std::uint8_t>{1, 83, 47, 0}));  // green, 1 mm wide
    EXPECT_EQ(body[1].type, kFill);
    EXPECT_EQ(body[1].data, (std::vector<std::uint8_t>{1, 47}));  // solid red
    ASSERT_EQ(body[2].type, kPolygon);
    ASSERT_EQ(body[2].word(0), 4);
    // x trunc(10 / 25.4 * 1200) = 472; y 3779 - trunc(...) of 20 mm.
    EXPECT_EQ(body[2].word(2), 472);
    // The subtraction comes before the cut to a whole number: 3779 - 944.88 gives 2834, where
    // cutting 944.88 first would give 2835.
    EXPECT_EQ(body[2].word(4), int(3779 - 20 / 25.4 * 1200));
    EXPECT_EQ(body[2].word(6), 1417);
}

TEST_F(WpgTest, AnOpenFilledLineFillsFirstThenDrawsItsLine)
{
    Page page;
    page.add(path_prim({{{10, 10}, {50, 10}, {30, 40}}}, false, 0x0000ff, 0x000000, 0.2));
    Wpg w = write(page, "open.wpg");
    const std::vector<Record> body = w.body();
    ASSERT_EQ(body.size(), 7u);
    EXPECT_EQ(w.types(), (std::vector<int>{0x0F, 0x19, 0x0E, kLine, kFill, kLine, kPolygon, kLine,
                                           kFill, kPolyline, 0x10}));
    // A polygon closes itself, so drawing it with the line on would add a third side that the open
    // path does not have. The line is therefore switched off for the fill and on again for the
    // polyline.
    EXPECT_EQ(body[2].data, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(body[4].data[0], 1);
    // The polygon and the polyline carry the same points.
    EXPECT_EQ(body[3].data, body[6].data);
}

TEST_F(WpgTest, ASquareWithAHoleDrawsTheHoleFilledWhite)
{
    // The hole is white paint over the filled outline, so the outer contour has to be written
    // first whichever order the path holds them in. Otherwise its fill would cover the hole.
    for (bool inner_first : {false, true}) {
        SCOPED_TRACE(inner_first);
        Page page;
        const auto outer = square(10, 10, 60, 60), inner = square(25, 25, 45, 45);
        page.add(path_prim(inner_first ? std::vector<std::vector<MrwPoint>>{inner, outer}
                                       : std::vector<std::vector<MrwPoint>>{outer, inner},
                           true, 0xff0000, -1));
        Wpg w = write(page, "hole.wpg");
        std::vector<int> fills, widths;
        for (const Record& r : w.body()) {
            if (r.type == kFill)
                fills.push_back(r.data[1]);
            // Word 0 is the point count and points take four bytes each, so word 2 is the first x
            // and word 10 the third. The outer square measures 2834 - 472 = 2362 units, the inner
            // 2125 - 1181 = 944.
            if (r.type == kPolygon)
                widths.push_back(r.word(10) - r.word(2));  // x of the third minus the first
        }
        EXPECT_EQ(fills, (std::vector<int>{92, 15}));  // blue, then white
        ASSERT_EQ(widths.size(), 2u);
        EXPECT_GT(widths[0], widths[1]);  // the outer one first
    }
}

TEST_F(WpgTest, UnfilledOutlinesAreCurvedPolylines)
{
    Page page;
    page.add(path_prim({{{10, 10}, {50, 10}, {50, 40}}}, true, -1, 0x000000, 0.1, true));
    Wpg w = write(page, "curve.wpg");
    const std::vector<Record> body = w.body();
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(body[1].data, (std::vector<std::uint8_t>{0, 0}));  // hollow
    const Record& c = body[2];
    ASSERT_EQ(c.type, kCurved);
    EXPECT_EQ(c.word(0) | c.word(2), 0);
    // The first point and three stretches of three points each.
    ASSERT_EQ(c.word(4), 10);
    // Three words come before the points, the third being their count; ten points of four bytes
    // follow. Point i therefore has its x at byte 6 + 4i and its y at 8 + 4i.
    ASSERT_EQ(c.data.size(), 6u + 40);
    auto x = [&c](int i) { return c.word(6 + 4 * size_t(i)); };
    auto y = [&c](int i) { return c.word(8 + 4 * size_t(i)); };
    EXPECT_EQ(x(1), x(0));  // the curve's first control point (10, 10 -> y of 10)
    EXPECT_EQ(y(2), y(0));
    EXPECT_EQ(x(4), x(3));  // a straight stretch: its own end points
    EXPECT_EQ(x(5), x(6));
    EXPECT_EQ(x(7), x(6));  // closing: the last point twice, then the first
    EXPECT_EQ(x(8), x(6));
    EXPECT_EQ(x(9), x(0));
    EXPECT_EQ(y(9), y(0));
}

TEST_F(WpgTest, LongPolygonsTakeTheThirtyTwoBitLengthFromThirtyTwoKilobytes)
{
    struct Case {
        int points;
        std::vector<std::uint8_t> head;
    };
    // The data is a 2-byte count and 4 bytes a point. 8191 points make 32766 (0x7FFE), which still
    // fits 15 bits; one more makes 32770 (0x8002), which needs the top bit and a second word.
    const Case cases[] = {
        {8191, {0x08, 0xFF, 0xFE, 0x7F}},
        {8192, {0x08, 0xFF, 0x00, 0x80, 0x02, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        std::vector<MrwPoint> pts;
        for (int i = 0; i < c.points; i++) {
            const double t = 2 * M_PI * i / c.points;
            pts.push_back({50 + 30 * std::cos(t), 40 + 30 * std::sin(t)});
        }
        Page page;
        page.add(path_prim({pts}, true, 0x00ff00, -1));
        Wpg w = write(page, "long.wpg");
        const std::vector<Record> body = w.body();
        ASSERT_EQ(body.size(), 3u);
        ASSERT_EQ(body[2].type, kPolygon);
        EXPECT_EQ(body[2].word(0), c.points);
        // Record::data leaves the length field out, so the form chosen is checked in the file's
        // own bytes, from the type byte on.
        const auto at = w.bytes.begin() + long(body[2].at);
        EXPECT_EQ(std::vector<std::uint8_t>(at, at + long(c.head.size())), c.head);
    }
}

// ---------------------------------------------------------------------------
// Images

TEST_F(WpgTest, ImagesAreBitmapsOfLiteralRunsFromFifteenPixels)
{
    Page page;
    page.add(image_prim(130, 2, 0xff0000, 10, 10, 20));
    page.add(image_prim(14, 2, 0xff0000, 40, 10, 20));  // too narrow: left out
    Wpg w = write(page, "image.wpg");
    int bitmaps = 0;
    for (const Record& r : w.body()) {
        if (r.type != kBitmap)
            continue;
        bitmaps++;
        // 20 bytes come before the pixels. A run holds at most 127 pixels, so a row of 130 is
        // split into 127 and 3, each after its count byte: 132 bytes a row.
        EXPECT_EQ(r.data.size(), 20u + 2 * (2 + 130));
        EXPECT_EQ(r.word(0), 0);  // not turned
        EXPECT_EQ(r.word(10), 130);
        EXPECT_EQ(r.word(12), 2);
        EXPECT_EQ(r.word(14), 8);
        EXPECT_EQ(r.data[20], 127);
        EXPECT_EQ(r.data[21], 47);  // every table entry is red
        EXPECT_EQ(r.data[20 + 128], 3);
        EXPECT_EQ(r.data[20 + 132], 127);  // the second row starts a run of its own
        // The placement box: the image's corners, 20 mm apart.
        EXPECT_NEAR(std::abs(r.word(6) - r.word(2)), 20 / 25.4 * 1200, 1.5);
        EXPECT_NEAR(std::abs(r.sword(8) - r.sword(4)), 20 / 25.4 * 1200, 1.5);
    }
    EXPECT_EQ(bitmaps, 1);
}

TEST_F(WpgTest, AnImageTurnedAQuarterIsRotatedNinety)
{
    // The side from P2 to P1 points along +y: a quarter turn.
    Page page;
    MemHandle prim = image_prim(16, 16, 0x00ff00, 0, 0, 10);
    // This points at the primitive's own data, so the corners are changed in place before the page
    // is written. image_prim itself only makes upright images.
    auto* data = static_cast<MrwGraphicData*>(prim_data(prim));
    ASSERT_NE(data, nullptr);
    data->p0 = {30, 40};
    data->p1 = {20, 50};
    data->p2 = {20, 40};
    page.add(prim);
    Wpg w = write(page, "turned.wpg");
    const Record* bitmap = nullptr;
    for (const Record& r : w.records)
        if (r.type == kBitmap)
            bitmap = &r;
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->word(0), 90);
    // The axes change places: 40 mm along y becomes 1889 in the x field, and 30 mm along x becomes
    // 3779 - 1417.32, cut to 2361, in the y field.
    EXPECT_EQ(bitmap->word(2), int(40 / 25.4 * 1200));           // P2's y as a length
    EXPECT_EQ(bitmap->word(4), int(3779 - 30 / 25.4 * 1200));    // P0's x as a y
}

// ---------------------------------------------------------------------------
// Read back by libwpg

TEST_F(WpgTest, LibwpgDrawsThePage)
{
    // All three programs are needed to get pixels, so the test is skipped, not failed, when one is
    // absent.
    if (!have_readers())
        GTEST_SKIP() << "wpg2svg, rsvg-convert or pngtopnm is missing";
    Page page;  // 100 x 80 mm
    page.add(path_prim({square(10, 10, 40, 40)}, true, 0x0000ff, -1));  // red square
    page.add(path_prim({square(50, 10, 90, 50), square(60, 20, 80, 40)}, true, 0xff0000, -1));
    // A green line. libwpg leaves out the last stretch of a curved polyline,
    // so the line runs on past what is looked at.
    page.add(path_prim({{{10, 60}, {90, 60}, {90, 75}}}, false, -1, 0x00ff00, 1.0));
    page.add(image_prim(20, 20, 0x0000ff, 10, 42, 10));  // blue, 10 mm from y = 42
    const std::string path = temp_name("drawn.wpg");
    ASSERT_EQ(wpg_render_file(path.c_str(), page.list, nullptr), 1);
    Picture p;
    ASSERT_TRUE(draw_with_readers(path, &p));
    // Model y grows downwards on the page as drawn.
    auto at = [&p](double x_mm, double y_mm) { return p.at(x_mm / 100, y_mm / 80); };
    // The samples sit well inside or outside the shapes, away from smoothed edges. Colours read
    // back are 0xRRGGBB, so the square created as 0x0000ff is looked for as 0xff0000.
    EXPECT_TRUE(near(at(25, 25), 0xff0000)) << std::hex << at(25, 25);
    EXPECT_TRUE(near(at(55, 15), 0x0000ff)) << std::hex << at(55, 15);
    EXPECT_TRUE(near(at(70, 30), 0xffffff)) << std::hex << at(70, 30);  // the hole
    EXPECT_TRUE(near(at(50, 60), 0x00ff00)) << std::hex << at(50, 60);
    // The gap between the two squares, which end at x = 40 and start at x = 50, must stay paper
    // white.
    EXPECT_TRUE(near(at(45, 25), 0xffffff)) << std::hex << at(45, 25);
    EXPECT_TRUE(near(at(15, 47), 0x0000ff)) << std::hex << at(15, 47);
    // Five millimetres past the image's right edge at x = 20: the bitmap must not spill out of its
    // box.
    EXPECT_TRUE(near(at(25, 47), 0xffffff)) << std::hex << at(25, 47);
}

} // namespace
