// The enhanced metafile writer's records, byte for byte where they are
// fixed, and every file it writes read back by emf2svg and drawn by librsvg.
#include "writers/emf/emf.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "api/options.h"
#include "model/displaylist.h"
#include "model/geom_array.h"
#include "model/mem.h"
#include "model/path_convert.h"
#include "model/prim.h"
#include "model/text_family.h"

namespace {

// ---------------------------------------------------------------------------
// Pages

MemHandle make_prim(MrwContour* path, std::int32_t fill, std::int32_t stroke, double half_width)
{
    // A colour of -1 means none, and 0 is black, so both second colours have to be set to -1 by
    // hand: the zeroed struct would otherwise hold black there.
    MrwAttrHeader h = {};
    prim_attrs_default(&h);
    MrwAttrs a = {};
    a.half_width = half_width;
    a.fill.color = {fill, nullptr};
    a.fill.color2 = {-1, nullptr};
    a.stroke.color = {stroke, nullptr};
    a.stroke.color2 = {-1, nullptr};
    return prim_create(&prim_path_class, &h, &a, path);
}

// Builds one primitive from several point lists. The same closed flag, fill and stroke apply to
// the whole, which lets a square inside a square become two contours of a single filled path.
MemHandle path_prim(const std::vector<std::vector<MrwPoint>>& contours, bool closed,
                    std::int32_t fill, std::int32_t stroke, double half_width = 0.0)
{
    MrwContour path = {};
    for (const auto& pts : contours) {
        MrwPoint* p = geom_array_new<MrwPoint>(std::uint32_t(pts.size()));
        std::copy(pts.begin(), pts.end(), p);
        MrwPointList list = {std::uint32_t(pts.size()), p};
        // The zeroed path has no segments yet, so the first list is converted straight into it.
        // Later lists go through a contour of their own and are appended behind it.
        if (!path.segs) {
            EXPECT_EQ(points_to_path(&path, &list, closed), 0);
        } else {
            MrwContour more = {};
            EXPECT_EQ(points_to_path(&more, &list, closed), 0);
            EXPECT_EQ(path_append_contour(&path, &more), 0);
        }
        // The points are scratch space for one conversion, taken and released once per turn of the
        // loop.
        geom_array_free(p);
    }
    return make_prim(&path, fill, stroke, half_width);
}

// A closed circle-like contour of four cubic quarters around (cx, cy).
MemHandle circle_prim(double cx, double cy, double r, std::int32_t fill, std::int32_t stroke,
                      double half_width)
{
    // The usual distance of the control points for a quarter circle drawn as a cubic; with r = 20
    // it is 11.046.
    const double k = 0.5523 * r;
    MrwSegment* s = geom_array_new<MrwSegment>(4);
    // A segment holds its start and two control points but no end: it ends where the next one
    // starts. The last quarter has no next one, so it is the closed flag of the contour that leads
    // it back to (cx + r, cy).
    s[0] = {{cx + r, cy}, {cx + r, cy + k}, {cx + k, cy + r}, MRW_SEG_CURVE};
    s[1] = {{cx, cy + r}, {cx - k, cy + r}, {cx - r, cy + k}, MRW_SEG_CURVE};
    s[2] = {{cx - r, cy}, {cx - r, cy - k}, {cx - k, cy - r}, MRW_SEG_CURVE};
    s[3] = {{cx, cy - r}, {cx + k, cy - r}, {cx + r, cy - k}, MRW_SEG_CURVE};
    MrwContour path = {MRW_CONTOUR_CLOSED, 4, s, nullptr};
    return make_prim(&path, fill, stroke, half_width);
}

// Four corners without repeating the first. Passed with closed false, they give an open outline of
// three sides.
std::vector<MrwPoint> square(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Holds the display list for as long as a test needs it and frees it at the end of the scope, so
// the file must be written while the Page is alive. Sizes are millimetres.
struct Page {
    MemHandle list;
    explicit Page(double w = 100, double h = 80) : list(dl_new(nullptr, w, h)) {}
    ~Page() { dl_free(list); }
    // Primitives go under the root in the order of the calls. Returning the page lets a test chain
    // several calls.
    Page& add(MemHandle prim)
    {
        EXPECT_EQ(prim_append_child(dl_record(list)->root, prim), 0);
        return *this;
    }
};

// ---------------------------------------------------------------------------
// Reading back

struct Record {
    std::uint32_t type;
    std::vector<std::uint8_t> body;  // after type and size
    // Offsets count from the body, eight bytes behind the start of the record: dword(40) of the
    // header is the dword at byte 48 of the file.
    std::uint32_t dword(size_t at) const
    {
        // The top byte is widened to unsigned before the shift, since a byte of 0x80 or more would
        // otherwise reach the sign bit of an int.
        return body[at] | body[at + 1] << 8 | body[at + 2] << 16 | std::uint32_t(body[at + 3]) << 24;
    }
    // Coordinates are signed 16-bit values, low byte first: the bytes FF FF read as -1, not 65535.
    std::int16_t word(size_t at) const { return std::int16_t(body[at] | body[at + 1] << 8); }
};

struct Metafile {
    std::vector<std::uint8_t> bytes;
    std::vector<Record> records;  // the header first
    // Unlike Record::dword, this counts from the start of the file.
    std::uint32_t dword(size_t at) const
    {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
               std::uint32_t(bytes[at + 3]) << 24;
    }
    // The default skips the header and the seven set-up records, and the loop stops before the
    // closing record, so an empty page gives an empty list. Writing the bound as i + 1 keeps it
    // from wrapping around when there are no records.
    std::vector<std::uint32_t> types(size_t from = 8) const
    {
        std::vector<std::uint32_t> out;
        for (size_t i = from; i + 1 < records.size(); i++)
            out.push_back(records[i].type);
        return out;
    }
    // Gives the first match in file order, or null. The pointer leads into records, so it is good
    // only while the Metafile exists.
    const Record* find(std::uint32_t type) const
    {
        for (const Record& r : records)
            if (r.type == type)
                return &r;
        return nullptr;
    }
};

// The process id keeps tests running side by side in separate processes from writing over each
// other's files. Within one process the same name gives the same path again.
std::string temp_name(const std::string& name)
{
    return ::testing::TempDir() + "sablex_emf_" + std::to_string(::getpid()) + "_" + name;
}

// Steps from record to record by the size each one states, so a wrong size shows up as a failure
// here, before a test looks at the contents.
Metafile read_metafile(const std::string& path)
{
    Metafile m;
    std::ifstream in(path, std::ios::binary);
    m.bytes.assign(std::istreambuf_iterator<char>(in), {});
    size_t at = 0;
    while (at + 8 <= m.bytes.size()) {
        const std::uint32_t size = m.dword(at + 4);
        // A size counts its own eight bytes of type and size. A smaller one is refused because a
        // size of 0 would keep the loop at the same place for good.
        if (size < 8 || size % 4 || at + size > m.bytes.size()) {
            ADD_FAILURE() << "record at " << at << " runs past the end";
            break;
        }
        Record r = {m.dword(at), {m.bytes.begin() + long(at) + 8, m.bytes.begin() + long(at + size)}};
        m.records.push_back(r);
        at += size;
    }
    // Catches a tail of one to seven bytes, which is too short to enter the loop.
    EXPECT_EQ(at, m.bytes.size());
    return m;
}

// True only for exit status 0, so a command the shell cannot find counts as failed too. The output
// is thrown away.
bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}
bool have(const char* tool)
{
    return run(std::string("command -v ") + tool);
}

// A picture as emf2svg reads the metafile and librsvg draws its SVG: RGB
// pixels, row by row.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    // Takes fractions of the picture, because the readers choose the pixel size. Both must be at
    // least 0 and below 1: with a width of 200, 0.25 is column 50, while 1.0 would be column 200,
    // one past the last. The result is packed 0xRRGGBB.
    std::uint32_t at(double fx, double fy) const
    {
        const int x = int(fx * width), y = int(fy * height);
        const size_t i = 3 * (size_t(y) * size_t(width) + size_t(x));
        return std::uint32_t(rgb[i]) << 16 | std::uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

// Compares channel by channel, so a large error in one colour cannot hide behind two good ones. A
// difference of exactly the tolerance still passes: 24 does, 25 does not.
bool near(std::uint32_t a, std::uint32_t b, int tolerance = 24)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance)
            return false;
    return true;
}

// The metafile converted by emf2svg-conv, drawn by rsvg-convert to PNG on
// white, then to a PPM by ImageMagick's convert.
bool draw_with_readers(const std::string& emf, Picture* out)
{
    // Each step reads the file the step before has written, so the first failure ends the chain.
    const std::string svg = emf + ".svg", png = emf + ".png", ppm = emf + ".ppm";
    if (!run("emf2svg-conv -i " + emf + " -o " + svg))
        return false;
    if (!run("rsvg-convert -b white -o " + png + " " + svg))
        return false;
    if (!run("convert " + png + " -alpha off " + ppm))
        return false;
    std::ifstream in(ppm, std::ios::binary);
    // Reads the next word of the PPM header and drops comments, which run from # to the end of the
    // line. If the header ends early the number reads as 0 and is refused below.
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
    // Exactly one whitespace byte stands between the header and the pixels. Skipping more could
    // swallow pixels whose values happen to look like whitespace.
    in.get();
    // Only the binary form with a maximum of 255 has one byte per channel, which is what
    // Picture::at counts on.
    if (magic != "P6" || out->width <= 0 || out->height <= 0 || max != 255)
        return false;
    out->rgb.resize(3 * size_t(out->width) * size_t(out->height));
    in.read(reinterpret_cast<char*>(out->rgb.data()), std::streamsize(out->rgb.size()));
    // A file with fewer pixels than its header promises leaves the stream failed, and so returns
    // false.
    return bool(in);
}

bool have_readers()
{
    return have("emf2svg-conv") && have("rsvg-convert") && have("convert");
}

// Picture::at packs the other way round, so a shape filled with kRed is looked for as 0xFF0000 in
// a drawn picture.
constexpr std::uint32_t kRed = 0x0000FF, kBlue = 0xFF0000;  // model packing: r | g << 8 | b << 16

// Starts each test from default options and the same font family, since the tests change the
// shared options in place and the order they run in must not matter.
class EmfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        opt_reset_defaults();
        textrun_clear();
        tfSetDefaultFamily("Helvetica");
    }
    void TearDown() override { opt_reset_defaults(); }

    // Writes the page and reads it back; every file also goes through
    // emf2svg, which must take it.
    Metafile write(const Page& page, const std::string& name)
    {
        const std::string path = temp_name(name);
        EXPECT_EQ(emf_render_file(path.c_str(), page.list, opt_get_options()), 1);
        // The outside check is made only where the tool is installed; the checks on the bytes run
        // either way.
        if (have("emf2svg-conv")) {
            EXPECT_TRUE(run("emf2svg-conv -i " + path + " -o " + path + ".svg"))
                << "emf2svg cannot read " << name;
        }
        return read_metafile(path);
    }
};

// ---------------------------------------------------------------------------
// Frame

TEST_F(EmfTest, EmptyPageIsTheFixedFrame)
{
    opt_get_options()->insert_as = 0;  // the page, not the (empty) drawing
    Page page(210, 297);
    const Metafile m = write(page, "empty.emf");
    ASSERT_EQ(m.bytes.size(), 208u);
    ASSERT_EQ(m.records.size(), 9u);
    const Record& h = m.records[0];
    EXPECT_EQ(h.type, 1u);
    // bounds and frame: the page in points and hundredths of a millimetre
    const std::uint32_t pw = std::uint32_t(210 / 25.4 * 72), ph = std::uint32_t(297 / 25.4 * 72);
    // The page in points, cut to whole numbers: 210 mm is 595.28 and gives 595, 297 mm is 841.89
    // and gives 841.
    EXPECT_EQ(h.dword(8), pw);
    EXPECT_EQ(h.dword(12), ph);
    EXPECT_EQ(h.dword(24), 21000u);
    EXPECT_EQ(h.dword(28), 29700u);
    EXPECT_EQ(h.dword(32), 0x464D4520u);
    EXPECT_EQ(h.dword(36), 0x10000u);
    EXPECT_EQ(h.dword(40), 208u);  // total bytes
    EXPECT_EQ(h.dword(44), 9u);    // records
    EXPECT_EQ(h.word(48), 6);      // handles
    EXPECT_EQ(h.dword(64), pw);
    EXPECT_EQ(h.dword(72), 210u);
    EXPECT_EQ(h.dword(76), 297u);
    // The list ends with the closing record, which types() leaves out. The comparison therefore
    // drops the last entry, and the closing record is checked by itself.
    const std::vector<std::uint32_t> types = {18, 17, 10, 9, 12, 11, 22, 14};
    EXPECT_EQ(m.types(1), std::vector<std::uint32_t>(types.begin(), types.end() - 1));
    EXPECT_EQ(m.records.back().type, 14u);
    // The window counts twentieths of a point where the viewport counts points: 11905 units across
    // stand against 595.
    EXPECT_EQ(m.records[4].dword(0), std::uint32_t(210 / 25.4 * 1440));  // window extent
    EXPECT_EQ(m.records[4].dword(4), std::uint32_t(297 / 25.4 * 1440));
    EXPECT_EQ(m.records[6].dword(0), pw);  // viewport extent
    EXPECT_EQ(m.records[7].dword(0), 24u);
}

TEST_F(EmfTest, AnchoredPageIsTheDrawingsBox)
{
    opt_get_options()->insert_as = MRW_INSERT_ANCHOR;
    Page page;
    page.add(path_prim({square(20, 10, 70, 40)}, true, kRed, -1));
    const Metafile m = write(page, "anchor.emf");
    const Record& h = m.records[0];
    // The square reaches from x = 20 to 70 and y = 10 to 40, so the frame is 50 by 30 mm in
    // hundredths, not the 100 by 80 mm of the page.
    EXPECT_EQ(h.dword(24), 5000u);  // 50 mm wide
    EXPECT_EQ(h.dword(28), 3000u);
    const Record* poly = m.find(86);
    ASSERT_NE(poly, nullptr);
    // The box's corner is the origin.
    EXPECT_EQ(poly->word(20), 0);
    // In the body of a polygon the points follow 16 bytes of bounds and a 4-byte count. The first
    // x is at 20, its y at 22 and the second x at 24, where 50 mm gives 2834.
    EXPECT_EQ(poly->word(22), 0);
    EXPECT_EQ(poly->word(24), std::int16_t(50 * 1440 / 25.4));
}

TEST_F(EmfTest, UnopenableFileIsMinusOne)
{
    Page page;
    EXPECT_EQ(emf_render_file("/nonexistent-dir/x.emf", page.list, opt_get_options()), -1);
}

TEST_F(EmfTest, FullDeviceIsAFailedWrite)
{
    if (!std::fopen("/dev/full", "wb"))
        GTEST_SKIP() << "no /dev/full";
    Page page;
    // The device opens normally and refuses the data. Buffered output of a page this small may not
    // reach it before a flush or the close, so the writer has to notice an error that late.
    page.add(path_prim({square(10, 10, 20, 20)}, true, kRed, -1));
    EXPECT_EQ(emf_render_file("/dev/full", page.list, opt_get_options()), -1);
}

// ---------------------------------------------------------------------------
// Outlines

TEST_F(EmfTest, ContoursChooseTheirRecords)
{
    // A stroke of 0 is a black pen, so each case draws an outline. The open filled case needs two
    // pens: the polygon would also draw the closing edge, so it is filled under a null pen and the
    // three real sides are then stroked as a polyline.
    struct Case {
        const char* name;
        bool closed;
        std::int32_t fill, stroke;
        std::vector<std::uint32_t> tail;  // records after the pen and brush set-up
    } cases[] = {
        {"closed filled", true, kRed, 0, {86}},
        {"closed unfilled", true, -1, 0, {86}},
        {"open unfilled", false, -1, 0, {87}},
        // null pen, polygon, the pen again, polyline
        {"open filled", false, kRed, 0, {38, 37, 40, 86, 38, 37, 40, 87}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        page.add(path_prim({square(10, 10, 50, 40)}, c.closed, c.fill, c.stroke, 0.5));
        const Metafile m = write(page, "contour.emf");
        std::vector<std::uint32_t> t = m.types();
        // pen: create, select; brush: create, select
        ASSERT_GE(t.size(), 4u + c.tail.size());
        // The pen and the brush are set up even when the shape has no fill.
        EXPECT_EQ(std::vector<std::uint32_t>(t.begin(), t.begin() + 4),
                  (std::vector<std::uint32_t>{38, 37, 39, 37}));
        EXPECT_EQ(std::vector<std::uint32_t>(t.begin() + 4, t.end()), c.tail);
    }
}

TEST_F(EmfTest, OpenFilledUnderNullPenIsOnlyThePolygon)
{
    Page page;
    page.add(path_prim({square(10, 10, 50, 40)}, false, kRed, -1));
    const Metafile m = write(page, "nullpen.emf");
    // null pen of width 0 at once, the brush, the polygon
    EXPECT_EQ(m.types(), (std::vector<std::uint32_t>{38, 37, 39, 37, 86}));
    // Record 8 is the first after the fixed frame, here the pen. Its body starts with the handle
    // index, which puts the style at 4.
    EXPECT_EQ(m.records[8].dword(4), 5u);  // pen style
}

TEST_F(EmfTest, HandlesReuseTheLowestFreeIndex)
{
    Page page;
    page.add(path_prim({square(10, 10, 20, 20)}, true, kRed, 0, 0.5))
        .add(path_prim({square(30, 10, 40, 20)}, true, kBlue, kRed, 0.5));
    const Metafile m = write(page, "handles.emf");
    // Each entry is the record type times ten plus the handle index, so 392 is brush 2 created and
    // 401 is handle 1 deleted. The new pen is created before the old one is deleted, so it cannot
    // take index 1 and gets 3; the freed 1 then goes to the new brush.
    std::vector<std::uint32_t> pens;
    for (const Record& r : m.records)
        if (r.type == 38 || r.type == 39 || r.type == 40)
            pens.push_back(r.type * 10 + r.dword(0));
    // pen 1, brush 2; pen 3 replaces 1; brush 1 replaces 2
    EXPECT_EQ(pens, (std::vector<std::uint32_t>{381, 392, 383, 401, 391, 402}));
    // A second page starts its own table: nothing deleted it never made.
    const Metafile again = write(page, "handles2.emf");
    EXPECT_EQ(again.bytes, m.bytes);
}

TEST_F(EmfTest, CurvesArePolyBezierPaths)
{
    // With the page as the frame the coordinates are not moved to the drawing's box, so the points
    // can be worked out from the circle's own numbers.
    opt_get_options()->insert_as = 0;
    Page page;
    page.add(circle_prim(50, 40, 20, kRed, 0, 0.3));
    const Metafile m = write(page, "curve.emf");
    const std::vector<std::uint32_t> t = m.types();
    EXPECT_EQ(std::vector<std::uint32_t>(t.begin() + 4, t.end()),
              (std::vector<std::uint32_t>{59, 27, 88, 61, 60, 63}));
    const Record* bez = m.find(88);
    ASSERT_NE(bez, nullptr);
    EXPECT_EQ(bez->dword(16), 12u);  // four quarters of three points
    EXPECT_EQ(bez->body.size(), 16 + 4 + 12 * 4u);
    // The last quarter ends where the first began.
    const std::int16_t x0 = std::int16_t(70 * 1440 / 25.4), y0 = std::int16_t(40 * 1440 / 25.4);
    // Point 11 is the last of the twelve, four bytes each behind the 20 bytes of bounds and count.
    // It must be (70, 40) mm, which is 3968 and 2267 units.
    EXPECT_EQ(bez->word(20 + 11 * 4), x0);
    EXPECT_EQ(bez->word(22 + 11 * 4), y0);
}

TEST_F(EmfTest, FilledPathOfManyContoursIsOnePolyPolygon)
{
    Page page;
    page.add(path_prim({square(10, 10, 60, 60), square(20, 20, 30, 30)}, true, kRed, -1));
    const Metafile m = write(page, "polypoly.emf");
    const Record* pp = m.find(91);
    ASSERT_NE(pp, nullptr);
    EXPECT_EQ(pp->dword(16), 2u);
    // The counts of the two polygons come after the number of polygons and the total, and the
    // points follow them. The test ties the counts to the total and the size instead of fixing
    // them; with four points each the body would be 24 + 8 + 32 = 64 bytes.
    const std::uint32_t n0 = pp->dword(24), n1 = pp->dword(28);
    EXPECT_EQ(pp->dword(20), n0 + n1);
    EXPECT_EQ(pp->body.size(), 24 + 8 + 4 * (n0 + n1));
}

// ---------------------------------------------------------------------------
// Clipping

// Records the callback writes into a scratch file, read back as types.
std::vector<std::uint8_t> clip_bytes(int clipping, const MrwClipAttr* clip = nullptr)
{
    // Calls the clip callback alone, without writing a whole metafile, so the test sets the origin
    // and extent itself. The extent differs from the renderer's box of 100 by 80, which shows
    // which of the two the clip follows.
    opt_get_options()->clipping = clipping;
    FILE* f = std::tmpfile();
    const MrwRect box = {0, 0, 100, 80};
    MrwRenderer r = emf_renderer_new(f, &box, nullptr, opt_get_options());
    emf_set_origin(10, 20);
    emf_set_extent(50, 40);
    EXPECT_EQ(emf_render_clip(&r, clip, nullptr, nullptr), 0);
    // The scratch file began empty, so the position after writing is the number of bytes written.
    // The rewind is also what allows reading after writing on the same stream.
    std::vector<std::uint8_t> out(size_t(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    std::fclose(f);
    return out;
}

TEST_F(EmfTest, LiftedClipIsThePictureBoxOnlyWithTheOption)
{
    EXPECT_TRUE(clip_bytes(0).empty());
    const std::vector<std::uint8_t> b = clip_bytes(1);
    // One record of 8 bytes, a move and four lines of 16 each, two more of 8 and a last one of 12:
    // 116 bytes.
    ASSERT_EQ(b.size(), 8 + 5 * 16 + 8 + 8 + 12u);
    auto dword = [&b](size_t at) {
        return std::int32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24);
    };
    std::vector<std::int32_t> types;
    for (size_t at = 0; at < b.size(); at += size_t(dword(at + 4)))
        types.push_back(dword(at));
    EXPECT_EQ(types, (std::vector<std::int32_t>{59, 27, 54, 54, 54, 54, 61, 60, 67}));
    const std::int32_t w = std::int32_t(50 * 1440 / 25.4), h = std::int32_t(40 * 1440 / 25.4);
    // The move starts at byte 8, so its x is at 16 and y at 20. The lines start at 24 and 40,
    // which puts the x of the first at 32 and the y of the second at 52.
    EXPECT_EQ(dword(16), 0);  // move to the origin
    EXPECT_EQ(dword(20), 0);
    EXPECT_EQ(dword(32), w);
    EXPECT_EQ(dword(52), h);
    EXPECT_EQ(dword(b.size() - 4), 5);  // copy mode
}

TEST_F(EmfTest, ClipPathIsSelectedAsCopy)
{
    // The first point equals the origin set in clip_bytes, so it must come out as 0. The next lies
    // 20 mm to the right, which gives 1133.
    MrwPoint pts[3] = {{10, 20}, {30, 20}, {30, 40}};
    MrwPointList list = {3, pts};
    MrwClipAttr clip = {};
    ASSERT_EQ(points_to_path(&clip.path, &list, 1), 0);
    const std::vector<std::uint8_t> b = clip_bytes(1, &clip);
    path_free(&clip.path);
    auto dword = [&b](size_t at) {
        return std::int32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24);
    };
    std::vector<std::int32_t> types;
    for (size_t at = 0; at + 8 <= b.size(); at += size_t(dword(at + 4)))
        types.push_back(dword(at));
    // Three points make one move and two lines; the closing side has no line record of its own.
    EXPECT_EQ(types, (std::vector<std::int32_t>{59, 27, 54, 54, 61, 60, 67}));
    EXPECT_EQ(dword(16), 0);  // first point at the origin
    EXPECT_EQ(dword(32), std::int32_t(20 * 1440 / 25.4));
}

// ---------------------------------------------------------------------------
// Text records

TEST_F(EmfTest, ExtTextOutCarriesUnicodeAndAdvances)
{
    FILE* f = std::tmpfile();
    emf_set_origin(0, 0);
    const MrwRect bounds = {0, 0, 10, 5};
    const int text[5] = {'A', 128, 'b', 261, 'c'};  // Lslash, trademark
    const double adv[5] = {1, 2, 3, 4, 5};
    emf_put_exttextoutw(f, &bounds, 1, 2, text, adv, 5);
    std::vector<std::uint8_t> b(size_t(std::ftell(f)));
    std::rewind(f);
    ASSERT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
    std::fclose(f);
    // 76 bytes before the text, six 2-byte units (five characters and a closing zero) and five
    // 4-byte advances: 76 + 12 + 20 = 108.
    ASSERT_EQ(b.size(), 108u);
    auto word = [&b](size_t at) { return unsigned(b[at] | b[at + 1] << 8); };
    auto dword = [&](size_t at) { return word(at) | word(at + 2) << 16; };
    EXPECT_EQ(dword(0), 84u);
    EXPECT_EQ(dword(4), 108u);
    EXPECT_EQ(dword(28), 0x3F800000u);  // x scale 1.0, low byte first
    EXPECT_EQ(dword(44), 5u);
    EXPECT_EQ(dword(48), 76u);
    EXPECT_EQ(dword(72), 88u);  // advances after 6 units
    const unsigned units[6] = {'A', 0x0141, 'b', 0x2122, 'c', 0};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(word(76 + 2 * size_t(i)), units[i]) << i;
    // The fifth advance, 5 mm, is 283 units after cutting the fraction.
    EXPECT_EQ(dword(88 + 16), unsigned(5 * 1440 / 25.4));
}

TEST_F(EmfTest, FontIsWrittenOnceWithItsWindowsFace)
{
    tfSetDefaultFamily("Times Roman");
    Page page;
    const std::string path = temp_name("font.emf");
    ASSERT_EQ(emf_render_file(path.c_str(), page.list, opt_get_options()), 1);  // fresh caches
    FILE* f = std::tmpfile();
    // The second call asks for the same font again and must add nothing: the size below leaves
    // room for one creation of 332 bytes and one selection of 12.
    emf_put_font(f, 12, 900, 1, 0);
    emf_put_font(f, 12, 900, 1, 0);
    std::vector<std::uint8_t> b(size_t(std::ftell(f)));
    std::rewind(f);
    ASSERT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
    std::fclose(f);
    ASSERT_EQ(b.size(), 332 + 12u);
    auto word = [&b](size_t at) { return unsigned(b[at] | b[at + 1] << 8); };
    auto dword = [&](size_t at) { return word(at) | word(at + 2) << 16; };
    EXPECT_EQ(dword(0), 82u);
    EXPECT_EQ(dword(4), 332u);
    EXPECT_EQ(dword(8), 1u);     // handle index
    EXPECT_EQ(dword(12), 250u);  // (12 + 0.5) * 20
    EXPECT_EQ(dword(20), 900u);  // escapement
    EXPECT_EQ(dword(28), 700u);  // bold
    std::string face;
    // The face name is stored as 16-bit units and ends at the first zero one. The expected name is
    // plain ASCII, so one char per unit is enough.
    for (size_t at = 40; word(at); at += 2)
        face.push_back(char(word(at)));
    EXPECT_EQ(face, "Times New Roman");
    EXPECT_EQ(dword(332), 37u);  // selected at once
    EXPECT_EQ(dword(340), 1u);
}

// ---------------------------------------------------------------------------
// Independent reader

TEST_F(EmfTest, ReadersDrawTheLineArt)
{
    if (!have_readers())
        GTEST_SKIP() << "emf2svg-conv, rsvg-convert or convert missing (scripts/deps.sh)";
    opt_get_options()->insert_as = 0;
    Page page(100, 80);
    page.add(path_prim({square(10, 10, 40, 40)}, true, kRed, -1))
        .add(circle_prim(70, 50, 15, kBlue, -1, 0))
        .add(path_prim({{{10, 70}, {90, 70}}}, false, -1, 0, 1.0));
    const std::string path = temp_name("art.emf");
    ASSERT_EQ(emf_render_file(path.c_str(), page.list, opt_get_options()), 1);
    Picture pic;
    ASSERT_TRUE(draw_with_readers(path, &pic));
    // Only the proportions are compared, since the readers decide the resolution.
    EXPECT_NEAR(double(pic.width) / pic.height, 100.0 / 80.0, 0.05);
    // The point (25, 25) mm is the middle of the red square: 25 / 100 and 25 / 80.
    EXPECT_TRUE(near(pic.at(0.25, 0.3125), 0xFF0000)) << std::hex << pic.at(0.25, 0.3125);
    EXPECT_TRUE(near(pic.at(0.7, 50.0 / 80), 0x0000FF)) << std::hex << pic.at(0.7, 50.0 / 80);
    // The reader draws pens hairline-thin: the line shows as a dark stroke.
    const std::uint32_t line = pic.at(0.5, 70.0 / 80);
    EXPECT_TRUE((line & 0xFF) < 0xC0 && (line >> 8 & 0xFF) < 0xC0 && (line >> 16) < 0xC0)
        << std::hex << line;
    // The point (50, 16) mm lies between the square, which ends at x = 40, and the circle, which
    // starts at 55.
    EXPECT_TRUE(near(pic.at(0.5, 0.2), 0xFFFFFF)) << std::hex << pic.at(0.5, 0.2);
    // Outside the circle but inside its box: the curve is a curve.
    EXPECT_TRUE(near(pic.at(0.57, 37.0 / 80), 0xFFFFFF)) << std::hex << pic.at(0.57, 37.0 / 80);
}

// A PostScript page through the command-line tool: the file it writes for
// the .emf extension is a metafile the reader draws.
TEST_F(EmfTest, CommandLineWritesAMetafile)
{
    const char* bin = std::getenv("SABLEX_BINARY_DIR");
    if (!bin)
        GTEST_SKIP() << "SABLEX_BINARY_DIR not set (run through ctest)";
    if (!have_readers())
        GTEST_SKIP() << "emf2svg-conv, rsvg-convert or convert missing (scripts/deps.sh)";
    const std::string tool = std::string(bin) + "/tools/sablex/sablex";
    const std::string reg = std::string(bin) + "/tests/host/registry.reg";
    const std::string ps = temp_name("cli.ps"), emf = temp_name("cli.emf");
    {
        std::ofstream out(ps);
        out << "%!PS\n"
               "newpath 100 100 moveto 300 100 lineto 300 300 lineto closepath "
               "1 0 0 setrgbcolor fill\n"
               "newpath 400 400 80 0 360 arc closepath 0 0 1 setrgbcolor fill\n"
               "showpage\n";
    }
    // Removes a file left from an earlier run, so that what is read below can only come from this
    // call of the tool.
    std::remove(emf.c_str());
    ASSERT_TRUE(run("SABLEX_REGISTRY=" + reg + " " + tool + " " + ps + " " + emf));
    const Metafile m = read_metafile(emf);
    // An empty page already has nine records, so more than nine means that something was drawn.
    ASSERT_GT(m.records.size(), 9u);
    EXPECT_EQ(m.dword(48), m.bytes.size());
    EXPECT_EQ(m.dword(52), m.records.size());
    Picture pic;
    ASSERT_TRUE(draw_with_readers(emf, &pic));
    // Where the red triangle and the blue disc fall: PostScript's y grows
    // upwards, the picture's downwards.
    double rx = 0, ry = 0, bx = 0, by = 0;
    // Sums the positions of the red and the blue pixels, to compare the centres of the two shapes
    // without knowing the scale or margins of the picture.
    long reds = 0, blues = 0;
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++) {
            const std::uint32_t c = pic.at(double(x) / pic.width, double(y) / pic.height);
            if (near(c, 0xFF0000)) {
                reds++;
                rx += x;
                ry += y;
            } else if (near(c, 0x0000FF)) {
                blues++;
                bx += x;
                by += y;
            }
        }
    // Makes sure that both shapes are there in more than stray pixels, and that the divisions
    // below are not by zero.
    ASSERT_GT(reds, 100);
    ASSERT_GT(blues, 100);
    // The triangle's centre is near (233, 167) and the disc's at (400, 400) in PostScript units.
    // Red must therefore lie further left, and lower on the page, which is a larger row number in
    // the picture.
    EXPECT_LT(rx / reds, bx / blues);
    EXPECT_GT(ry / reds, by / blues);
}

} // namespace
