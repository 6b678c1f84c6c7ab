// The image operators: their operand and dictionary forms, every kind of
// data source, the errors, and what reaches the device.
#include <string>
#include <vector>

#include "engine/color.h"
#include "engine/cache.h"
#include "engine/device.h"
#include "engine/font.h"
#include "engine/imagedesc.h"
#include "engine/paint.h"
#include "engine/show.h"
#include "gops_fixture.h"
#include "graphics_ops/psimage.h"
#include "interp/scanner.h"

namespace {

// The 64 samples 0, 4, 8 ... 252 of an 8 x 8 gray test image, as hex and
// as ASCII85 text.
const char* const kHex =
    "0004080c1014181c2024282c3034383c4044484c5054585c6064686c7074787c"
    "8084888c9094989ca0a4a8acb0b4b8bcc0c4c8ccd0d4d8dce0e4e8ecf0f4f8fc";
const char* const kA85 =
    R"(!!EQ9&/5s$+=&?d0JkaO5X\.::fLP%?t<qeE-->PJ:r`;OHc-&TVSNfYdCpQ^r4=<d+$_'i8j+gnFZMR)";

std::vector<uint8_t> ramp()
{
    std::vector<uint8_t> v(64);
    for (int i = 0; i < 64; i++)
        v[i] = uint8_t(4 * i);
    return v;
}

class PsimageTest : public GopsProgramTest {
protected:
    // Marks the graphics state as a glyph description's after
    // setcachedevice.
    static void cachedevice() { sable_gstate->flags |= SABLE_GS_CACHEDEVICE; }
    static inline const SableOperator cachedevice_op = {
        .handler = cachedevice, .unwind = nullptr, .name = "cachedevice"};

    // Sets an Indexed space of four grays over DeviceGray. The record
    // keeps a reference of its own, so the engine never frees it.
    static void indexedgray()
    {
        static uint8_t lookup[] = {0, 85, 170, 255};
        static SPSindexed space{1, SPScolorspace{}, 3, lookup};
        space.base.id = SPS_DEVICEGRAY;
        SPScolorspace d{};
        d.id = SPS_INDEXED;
        d.indexed = &space;
        ASSERT_EQ(0, SPSsetcolorspace(&d));
    }
    static inline const SableOperator indexedgray_op = {
        .handler = indexedgray, .unwind = nullptr, .name = "indexedgray"};

    // proc glyphshow: shows one glyph of a Type 3-like font at (10, 10),
    // eight pixels to the unit, whose description sets the cache device,
    // marks the state as setcachedevice does and runs `proc`.
    static inline SableObject glyph_proc;
    static int build_glyph(SPStypeface*, int)
    {
        if (SPSsetcachedevice(1, 0, 0, 0, 1, 1) < 0)
            return -1;
        sable_gstate->flags |= SABLE_GS_CACHEDEVICE;
        int flag = sable_execute(&glyph_proc);
        sable_gstate->flags &= ~SABLE_GS_CACHEDEVICE;
        return flag == 0 ? 0 : -1;
    }
    static int glyph_nothing(SPStypeface*) { return 0; }
    static int glyph_prepare(SPStypeface*, const SPSmatrix*) { return 0; }
    static inline const SPSfontprocs glyph_procs = {
        .prepare = glyph_prepare, .build = build_glyph, .release = glyph_nothing};
    static void glyphshow()
    {
        glyph_proc = sable_pop();
        SPSfontdesc d{};
        d.fonttype = SPS_FONTTYPE_3;
        d.fontmatrix = SPS_identity_matrix;
        d.uniqueid = -1;
        d.fmaptype = 1;
        d.escchar = 255;
        d.procs = &glyph_procs;
        SPSfontinstance* font = SPSdefinefont(nullptr, &d);
        ASSERT_NE(nullptr, font);
        SPSmatrix eight{8, 0, 0, 8, 0, 0};
        SPS_setfont(font->typeface, &eight, 0, 0.0);
        SPSmoveto(10, 10);
        static const uint8_t text[] = {'A', 0, 0};
        SPS_show(text, 1);
    }
    static inline const SableOperator glyphshow_op = {
        .handler = glyphshow, .unwind = nullptr, .name = "glyphshow"};

    static void start_images()
    {
        sable_extensions = 1;
        if (!sable_dict_get_cstr(&sable_systemdict, "image"))
            psimage_init();
        add_op(&cachedevice_op);
        add_op(&indexedgray_op);
        add_op(&glyphshow_op);
    }
    void SetUp() override
    {
        GopsProgramTest::SetUp();
        extra = start_images;
    }

    // The device pixels of a w x h area as the gray rows left them (0xEE
    // where no row reached), row by row.
    static std::vector<uint8_t> gray_pixels(const RecordingDevice& dev, int w, int h)
    {
        std::vector<uint8_t> px(size_t(w * h), 0xEE);
        for (const RecCall& c : dev.log) {
            if (c.slot != kGrayRow)
                continue;
            for (int i = 0; i < c.ints[2]; i++) {
                int x = int(c.ints[0]) + i, y = int(c.ints[1]);
                if (x < w && y < h)
                    px[size_t(y * w + x)] = c.bytes[size_t(i)];
            }
        }
        return px;
    }

    // The pixels the mask rows paint in the first `w` columns of row `y`:
    // '#' painted, '.' not.
    static std::string mask_row(const RecordingDevice& dev, int w, int y = 0)
    {
        std::string row(size_t(w), '.');
        for (const RecCall& c : dev.log) {
            if (c.slot != kImageMaskRow || c.ints[1] != y)
                continue;
            for (int i = 0; i < c.ints[2]; i++) {
                int x = int(c.ints[0]) + i;
                if (x < w && (c.bytes[size_t(i / 8)] >> (7 - i % 8) & 1))
                    row[size_t(x)] = '#';
            }
        }
        return row;
    }
};

// ---------------------------------------------------------------- sources

TEST_F(PsimageTest, AGrayImageReadsTheSameSamplesFromEveryKindOfSource)
{
    const std::string hex = std::string("<") + kHex + ">";
    const std::string cases[] = {
        "/s " + hex + " def 8 8 8 [1 0 0 1 0 0] {s} image 1",
        "8 8 8 [1 0 0 1 0 0] " + hex + " image 1",
        "/row 8 string def 8 8 8 [1 0 0 1 0 0] {currentfile row readhexstring pop} image\n" +
            std::string(kHex) + "\n1",
        "8 8 8 [1 0 0 1 0 0] currentfile /ASCIIHexDecode filter image\n" + std::string(kHex) +
            ">\n1",
        "8 8 8 [1 0 0 1 0 0] currentfile /ASCII85Decode filter image\n" + std::string(kA85) +
            "~>\n1",
        "10 dict begin /ImageType 1 def /Width 8 def /Height 8 def /BitsPerComponent 8 def "
        "/ImageMatrix [1 0 0 1 0 0] def /DataSource " + hex + " def currentdict end image 1",
        // A procedure that gives one row per call, from a packed copy.
        "/n 0 def 8 8 8 [1 0 0 1 0 0] {" + hex + " n 8 getinterval /n n 8 add def} image 1",
    };
    for (const std::string& program : cases) {
        SCOPED_TRACE(program);
        RecordingDevice dev(20, 20, RecKind::kRaster);
        recorder = &dev;
        Outcome r = ps(program);
        EXPECT_EQ(0, r.error) << r.output;
        EXPECT_EQ("1", r.stack);
        EXPECT_EQ(ramp(), gray_pixels(dev, 8, 8));
    }
}

// A file source that ends early is padded with 0xFF; a procedure that
// returns an empty string ends the image without an error, and the rows
// it never delivered stay 0.
TEST_F(PsimageTest, DataThatEndEarlyArePaddedOrLeftZero)
{
    RecordingDevice dev(20, 20, RecKind::kRaster);
    recorder = &dev;
    Outcome r = ps("4 2 8 [1 0 0 1 0 0] currentfile /ASCIIHexDecode filter image\n0001>\n1");
    EXPECT_EQ(0, r.error) << r.output;
    EXPECT_EQ("1", r.stack);
    EXPECT_EQ((std::vector<uint8_t>{0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
              gray_pixels(dev, 4, 2));

    dev.clear();
    r = ps("/n 0 def 4 2 8 [1 0 0 1 0 0] {n 0 eq {/n 1 def <10203040>} {()} ifelse} image 1");
    EXPECT_EQ(0, r.error) << r.output;
    EXPECT_EQ("1", r.stack);
    EXPECT_EQ((std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0, 0, 0, 0}), gray_pixels(dev, 4, 2));
}

TEST_F(PsimageTest, ColorimageTakesOneSourcePerComponentOrOneInterleaved)
{
    const char* cases[] = {
        "2 1 8 [1 0 0 1 0 0] {<1020>} {<3040>} {<5060>} true 3 colorimage",
        "2 1 8 [1 0 0 1 0 0] <103050204060> false 3 colorimage",
    };
    for (const char* program : cases) {
        SCOPED_TRACE(program);
        RecordingDevice dev(20, 20, RecKind::kRaster);
        recorder = &dev;
        Outcome r = ps(program);
        EXPECT_EQ(0, r.error) << r.output;
        ASSERT_EQ(1, dev.count(kRgbRow));
        for (const RecCall& c : dev.log) {
            if (c.slot != kRgbRow)
                continue;
            // Three planes of n bytes; the area may take in one more
            // column than the image has.
            const size_t n = size_t(c.ints[2]);
            ASSERT_GE(n, 2u);
            std::vector<uint8_t> firsts;
            for (size_t plane = 0; plane < 3; plane++)
                firsts.insert(firsts.end(), {c.bytes[plane * n], c.bytes[plane * n + 1]});
            EXPECT_EQ((std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}), firsts);
        }
    }
}

// A device that takes an image whole fetches one string per source: the
// sources' common data, as fetch_image records them.
std::vector<std::string> fetched;
int fetch_image(SPSdevice*, SPSimagedesc* desc, int)
{
    uint8_t* p[4] = {};
    int n = desc->fetch(desc->multiplesources ? 3 : 1, p);
    std::string s = std::to_string(n);
    for (int i = 0; i < 3 && n > 0; i++)
        s += " " + std::string(reinterpret_cast<const char*>(p[i]), size_t(n));
    fetched.push_back(s);
    return 0;
}

TEST_F(PsimageTest, ADeviceThatTakesTheImageWholeFetchesItsSources)
{
    RecordingDevice dev(20, 20, RecKind::kRaster);
    dev.procs.image = fetch_image;
    recorder = &dev;
    fetched.clear();
    check({
        {"2 1 8 [1 0 0 1 0 0] {(ab)} (cd) {(ef)} true 3 colorimage 1", "1", 0},
        {"1 1 8 [1 0 0 1 0 0] currentfile image 1", "1", 0},
        {"2 1 8 [1 0 0 1 0 0] (ab) (c) (ef) true 3 colorimage",
         "2 1 8 [1 0 0 1 0 0] (ab) (c) (ef) true 3", SABLE_RANGECHECK},
    });
    EXPECT_EQ((std::vector<std::string>{"2 ab cd ef", "-1"}), fetched);
    EXPECT_EQ(0, dev.count(kRgbRow) + dev.count(kGrayRow));
}

// The gray image runs in a state of its own: the colour space it sets and
// whatever a data procedure changes are gone afterwards.
TEST_F(PsimageTest, ImageLeavesTheGraphicsStateAsItFoundIt)
{
    RecordingDevice dev(20, 20, RecKind::kRaster);
    recorder = &dev;
    check({{"2 setlinewidth 1 1 8 [1 0 0 1 0 0] {5 setlinewidth (A)} image currentlinewidth",
            "2.0", 0},
           {"1 1 8 [1 0 0 1 0 0] {1 1 8 [1 0 0 1 0 0] {(A)} image <80>} image 7", "7", 0}});
    // The inner image draws first; the outer one still reads its own source.
    dev.clear();
    ps("1 1 8 [1 0 0 1 0 0] {1 1 8 [1 0 0 1 0 0] {<11>} image <80>} image");
    ASSERT_EQ(2, dev.count(kGrayRow));
    std::vector<uint8_t> order;
    for (const RecCall& c : dev.log)
        if (c.slot == kGrayRow)
            order.push_back(c.bytes[0]);
    EXPECT_EQ((std::vector<uint8_t>{0x11, 0x80}), order);
}

// ---------------------------------------------------------------- errors

TEST_F(PsimageTest, BadOperandsAndSourcesRaiseTheirErrors)
{
    RecordingDevice dev(20, 20, RecKind::kRaster);
    recorder = &dev;
    check({
        {"image", "", SABLE_STACKUNDERFLOW},
        {"8 8 [1 0 0 1 0 0] (A) image", "8 8 [1 0 0 1 0 0] (A)", SABLE_STACKUNDERFLOW},
        {"8 8 3 [1 0 0 1 0 0] (A) image", "8 8 3 [1 0 0 1 0 0] (A)", SABLE_RANGECHECK},
        {"8 8 8 [1 0 0 1 0 0] 5 image", "8 8 8 [1 0 0 1 0 0] 5", SABLE_TYPECHECK},
        {"8 8 8 5 (A) image", "8 8 8 5 (A)", SABLE_TYPECHECK},
        {"8 8.0 8 [1 0 0 1 0 0] (A) image", "8 8.0 8 [1 0 0 1 0 0] (A)", SABLE_TYPECHECK},
        {"-1 8 8 [1 0 0 1 0 0] (A) image", "-1 8 8 [1 0 0 1 0 0] (A)", SABLE_RANGECHECK},
        // 64 GiB of samples named by a one-byte string.
        {"262144 262144 8 [1 0 0 1 0 0] (A) image", "262144 262144 8 [1 0 0 1 0 0] (A)",
         SABLE_LIMITCHECK},
        {"1 1 8 [1 0 0 1 0 0] (A) false 2 colorimage", "1 1 8 [1 0 0 1 0 0] (A) false 2",
         SABLE_RANGECHECK},
        // With multi true and three components it needs nine operands.
        {"1 8 [1 0 0 1 0 0] (A) (A) (A) true 3 colorimage",
         "1 8 [1 0 0 1 0 0] (A) (A) (A) true 3", SABLE_STACKUNDERFLOW},
        {"1 1 8 [1 0 0 1 0 0] (A) true 3 colorimage", "1 1 8 [1 0 0 1 0 0] (A) true 3",
         SABLE_STACKUNDERFLOW},
        {"8 1 true [1 0 0 1 0 0] currentfile imagemaskclip", "8 1 true [1 0 0 1 0 0] -file-",
         SABLE_TYPECHECK},
    });
}

// Errors raised while the engine pulls the data; the operand stack then
// holds what the data procedures left over the popped operands.
TEST_F(PsimageTest, DataProceduresThatMisbehaveRaiseTheirErrors)
{
    RecordingDevice dev(20, 20, RecKind::kRaster);
    recorder = &dev;
    struct Row {
        const char* program;
        int error;
    } rows[] = {
        {"2 1 8 [1 0 0 1 0 0] {<0000>} {<00>} {<0000>} true 3 colorimage", SABLE_RANGECHECK},
        {"2 1 8 [1 0 0 1 0 0] (AB) (A) (AB) true 3 colorimage", SABLE_RANGECHECK},
        {"1 1 8 [1 0 0 1 0 0] {5} image", SABLE_TYPECHECK},
        {"1 1 8 [1 0 0 1 0 0] {} image", SABLE_TYPECHECK},
        {"{1 1 8 [1 0 0 1 0 0] {exit} image} loop", SABLE_INVALIDEXIT},
        {"{8 1 true [1 0 0 1 0 0] {exit} imagemask} loop", SABLE_INVALIDEXIT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program);
        EXPECT_EQ(row.error, ps(row.program).error);
    }
}

// A stop in a data procedure goes on to its stopped; the image adds no
// error of its own.
TEST_F(PsimageTest, AStopInADataProcedureReachesItsStopped)
{
    RecordingDevice dev(20, 20, RecKind::kRaster);
    recorder = &dev;
    check({{"{1 1 8 [1 0 0 1 0 0] {stop} image} stopped 1", "true 1", 0},
           {"{8 1 true [1 0 0 1 0 0] {stop} imagemask} stopped 1", "true 1", 0}});
}

TEST_F(PsimageTest, TheDictionaryFormNeedsEveryEntryWithItsType)
{
    // A dictionary with every entry but the one the case removes or
    // replaces.
    auto with = [](const char* change) {
        return std::string("10 dict begin /ImageType 1 def /Width 1 def /Height 1 def /BitsPerComponent 8 def "
                           "/ImageMatrix [1 0 0 1 0 0] def /DataSource (A) def ") +
               change + " currentdict end ";
    };
    RecordingDevice dev(20, 20, RecKind::kRaster);
    recorder = &dev;
    struct Row {
        const char* change;
        const char* op;
        int error;
    } rows[] = {
        {"", "image", 0},
        {"currentdict /ImageType undef", "image", SABLE_UNDEFINED},
        {"/ImageType 3 def", "imagemask", SABLE_RANGECHECK},
        {"/ImageType 1.0 def", "image", SABLE_TYPECHECK},
        {"currentdict /Width undef", "image", SABLE_UNDEFINED},
        {"currentdict /DataSource undef", "imagemask", SABLE_UNDEFINED},
        {"currentdict /BitsPerComponent undef", "image", SABLE_UNDEFINED},
        {"currentdict /BitsPerComponent undef", "imagemask", 0},
        {"/Height (1) def", "image", SABLE_TYPECHECK},
        {"/ImageMatrix 5 def", "imagemask", SABLE_TYPECHECK},
        {"/DataSource 5 def", "image", SABLE_TYPECHECK},
        {"/BitsPerComponent 3 def", "image", SABLE_RANGECHECK},
        {"/Decode [0 1 2] def", "image", SABLE_RANGECHECK},
        {"/Decode [0 (1)] def", "imagemask", SABLE_TYPECHECK},
        {"/Interpolate 1 def", "imagemask", SABLE_TYPECHECK},
    };
    for (const Row& row : rows) {
        std::string program = with(row.change) + row.op;
        SCOPED_TRACE(program);
        EXPECT_EQ(row.error, ps(program).error);
    }
}

// A dictionary-form image decodes through its Decode array.
TEST_F(PsimageTest, TheDictionaryFormImageDecodesThroughDecode)
{
    RecordingDevice dev(20, 20, RecKind::kRaster);
    recorder = &dev;
    Outcome r = ps("10 dict begin /ImageType 1 def /Width 2 def /Height 1 def /BitsPerComponent 8 def "
                   "/ImageMatrix [1 0 0 1 0 0] def /DataSource <00ff> def /Decode [1 0] def "
                   "currentdict end image");
    EXPECT_EQ(0, r.error) << r.output;
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0x00}), gray_pixels(dev, 2, 1));
}

// The samples of an Indexed image are indexes: by default they decode to
// 0 .. 2^bits - 1, not to 0 .. 1.
TEST_F(PsimageTest, AnIndexedImageDecodesItsSamplesToIndexes)
{
    RecordingDevice dev(20, 20, RecKind::kRaster);
    recorder = &dev;
    Outcome r = ps("indexedgray 10 dict begin /ImageType 1 def /Width 4 def /Height 1 def /BitsPerComponent 2 def "
                   "/ImageMatrix [1 0 0 1 0 0] def /DataSource <1b> def currentdict end image");
    EXPECT_EQ(0, r.error) << r.output;
    EXPECT_EQ((std::vector<uint8_t>{0, 85, 170, 255}), gray_pixels(dev, 4, 1));
}

// ---------------------------------------------------------------- masks

TEST_F(PsimageTest, ImagemaskPolarityComesFromTheOperandOrFromDecode)
{
    auto dict = [](const char* entries) {
        return std::string("10 dict begin /ImageType 1 def /Width 8 def /Height 1 def /ImageMatrix [1 0 0 1 0 0] "
                           "def /DataSource <f0> def ") +
               entries + " currentdict end imagemask";
    };
    struct Row {
        std::string program;
        const char* painted;
    } rows[] = {
        {"8 1 true [1 0 0 1 0 0] <f0> imagemask", "####...."},
        {"8 1 false [1 0 0 1 0 0] <f0> imagemask", "....####"},
        {dict("/Decode [1 0] def"), "####...."},
        {dict("/Decode [0 1] def"), "....####"},
        {dict(""), "....####"},
        {dict("/Interpolate true def"), "####...."},
        {dict("/Interpolate false def"), "....####"},
        // Decode decides when both are given.
        {dict("/Interpolate true def /Decode [0 1] def"), "....####"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program);
        RecordingDevice dev(20, 20, RecKind::kRaster);
        recorder = &dev;
        Outcome r = ps(row.program);
        EXPECT_EQ(0, r.error) << r.output;
        EXPECT_EQ(row.painted, mask_row(dev, 8));
    }
}

// The clip never reaches past the mask's painted pixels.
TEST_F(PsimageTest, ImagemaskclipClipsToThePaintedPixels)
{
    RecordingDevice dev(20, 20, RecKind::kRaster);
    recorder = &dev;
    Outcome r = ps("0 0 moveto 8 1 true [1 0 0 1 0 0] {<f0>} imagemaskclip 0 0 20 20 rectfill");
    EXPECT_EQ(0, r.error) << r.output;
    std::vector<SPSspan> spans = dev.all_spans();
    ASSERT_FALSE(spans.empty());
    for (const SPSspan& s : spans) {
        EXPECT_EQ(0, s.y);
        EXPECT_GE(s.x0, 0);
        EXPECT_LE(s.x1, 3);
    }
}

// ---------------------------------------------------------------- glyphs

// In a glyph description after setcachedevice only the masks may draw.
TEST_F(PsimageTest, OnlyMasksDrawInACachedGlyph)
{
    RecordingDevice dev(20, 20, RecKind::kRaster);
    recorder = &dev;
    check({
        {"cachedevice 1 1 8 [1 0 0 1 0 0] (A) image", "1 1 8 [1 0 0 1 0 0] (A)",
         SABLE_UNDEFINED},
        {"cachedevice image", "", SABLE_UNDEFINED},
        {"cachedevice 1 1 8 [1 0 0 1 0 0] (A) false 1 colorimage",
         "1 1 8 [1 0 0 1 0 0] (A) false 1", SABLE_UNDEFINED},
        {"cachedevice opiimage", "", SABLE_UNDEFINED},
        {"cachedevice opiimagemask", "", SABLE_UNDEFINED},
        {"cachedevice 8 1 true [1 0 0 1 0 0] <f0> imagemask 1", "1", 0},
    });
    EXPECT_EQ("####....", mask_row(dev, 8));
}

// Through the glyph cache: the mask becomes the cached glyph's bitmap,
// which the page then receives; an image stops the description.
TEST_F(PsimageTest, ImagemaskPaintsTheCachedGlyphWhereImageIsUndefined)
{
    RecordingDevice dev(40, 40, RecKind::kRaster);
    recorder = &dev;
    Outcome r = ps("{8 8 true [8 0 0 8 0 0] <ff00ff00ff00ff00> imagemask} glyphshow 1");
    EXPECT_EQ(0, r.error) << r.output;
    EXPECT_EQ("1", r.stack);
    std::vector<SPSspan> spans = dev.all_spans();
    // Every other row of the eight; the area takes in the pixels its right
    // edge touches, which repeat the last column.
    ASSERT_EQ(4u, spans.size());
    for (const SPSspan& s : spans) {
        EXPECT_EQ(10, s.x0);
        EXPECT_EQ(18, s.x1);
    }
    dev.clear();
    EXPECT_EQ(SABLE_UNDEFINED, ps("{1 1 8 [1 0 0 1 0 0] (A) image} glyphshow").error);
    EXPECT_EQ(0, dev.count(kGrayRow));
}

// ---------------------------------------------------------------- OPI

// A device that does not place outside images draws nothing for them.
TEST_F(PsimageTest, AnOpiPlacementNoDeviceTakesDrawsNothing)
{
    RecordingDevice dev(20, 20, RecKind::kRaster);
    recorder = &dev;
    check({{"10 10 8 [1 0 0 1 0 0] 3 0 0 10 10 0 72 72 (pic.tif) () () opiimage 1", "1", 0},
           {"10 10 true [1 0 0 1 0 0] 0 0 10 10 0 72 72 (pic.tif) () () opiimagemask 1", "1", 0}});
    EXPECT_EQ(0, dev.count(kGrayRow) + dev.count(kRgbRow) + dev.count(kImageMaskRow));
}

TEST_F(PsimageTest, OpiPlacementsReachTheDeviceWhole)
{
    const char* image_tail = " 3 0 0 10 10 0 72 72 (pic.tif) () (map) opiimage";
    RecordingDevice dev;  // takes placements through its image0 slots
    recorder = &dev;
    check({
        {(std::string("(keep) 10 10 8 [1 0 0 1 0 0]") + " 3 0 0 10 10 0 72 72 () (c) (g) opiimage")
             .c_str(),
         "(keep)", 0},
        {"(keep) 10 10 true [1 0 0 1 0 0] 0 0 10 10 0 72 72 () () () opiimagemask", "(keep)", 0},
    });
    EXPECT_EQ(0, dev.count(kImage0));
    EXPECT_EQ(0, dev.count(kImageMask0));
    check({
        {(std::string("10 10 8 [1 0 0 1 0 0]") + image_tail).c_str(), "", 0},
        {(std::string("10 10 -1 [1 0 0 1 0 0]") + image_tail).c_str(), "", 0},
        {(std::string("10 10 3 [1 0 0 1 0 0]") + image_tail).c_str(),
         "10 10 3 [1 0 0 1 0 0] 3 0 0 10 10 0 72 72 (pic.tif) () (map)", SABLE_RANGECHECK},
        {(std::string("10 10 8 [1 0 0 1 0 0] 3 0 0 10 10 0 72 (72) (pic.tif) () (map) opiimage")
              .c_str()),
         "10 10 8 [1 0 0 1 0 0] 3 0 0 10 10 0 72 (72) (pic.tif) () (map)", SABLE_TYPECHECK},
        {"4 2 true [1 0 0 1 0 0] 0 0 10 10 1 72 72 (pic.tif) () () opiimagemask", "", 0},
        {"14 opiimage", "14", SABLE_STACKUNDERFLOW},
    });
    std::vector<std::vector<int64_t>> placed;
    for (const RecCall& c : dev.log)
        if (c.slot == kImage0 || c.slot == kImageMask0)
            placed.push_back(c.ints);
    // width height bits (and the space of an image: DeviceRGB for three
    // samples per pixel).
    EXPECT_EQ((std::vector<std::vector<int64_t>>{{10, 10, 8, 3}, {10, 10, -1, 3}, {4, 2, 1}}),
              placed);
}

}  // namespace
