// The options-file reader: each command sets exactly the options it names,
// by position and exact type, and reading stops at a syntax error.
#include "api/optfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

#include "api/fontmap.h"
#include "api/options.h"
#include "model/text_family.h"
#include "parser/parser.h"

namespace {

// Writes option text to a temporary file, loads it and compares the resulting options with an
// expected record. That record starts as a snapshot of the current options and gets just the
// changes the text should make, so an option altered by mistake shows up as well as one that was
// missed. The options, the font map and the default family are process-wide, so they are reset
// both before and after each test.
class OptionsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        opt_reset_defaults();
        fontmap_clear();
        tfSetDefaultFamily("Helvetica");
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/optfile_testXXXXXX";
        // mkstemp replaces the six X characters in place, so it needs the string's own writable
        // storage. The descriptor is closed at once because load opens the file again by name.
        int fd = mkstemp(path_.data());
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    void TearDown() override
    {
        std::remove(path_.c_str());
        opt_reset_defaults();
        fontmap_clear();
        tfSetDefaultFamily("Helvetica");
    }
    // Mode "wb" empties the file first, so one test can load several texts in turn. Nothing is
    // reset here: options and font mappings from an earlier load stay unless the test clears them.
    int load(const std::string& text)
    {
        FILE* f = std::fopen(path_.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return opt_load_file(path_.c_str());
    }
    std::string path_;
};

// The options as one comparable record, the three kept outside the block
// included.
struct Seen {
    MrwOptions o;
    std::string default_font;
    int ignore_text, ignore_path, ignore_image;
};

// Takes a snapshot by value. The font name is copied into a string, with a null name read as "",
// so the snapshot stays usable after a later reset or load changes the live options.
Seen seen()
{
    Seen s{*opt_get_options(), opt_get_options()->default_font ? opt_get_options()->default_font : "",
           opt_get_ignore_textobjects(), opt_get_ignore_pathobjects(), opt_get_ignore_imageobjects()};
    // The block copy brought the raw pointer along. It is cleared because the live options may
    // replace that string, and the name is compared through the copied string instead.
    s.o.default_font = nullptr;
    return s;
}

// Compares field by field, and the macros put the field's name, and the index for arrays, into the
// failure text. A new option has to be added to this list by hand, or a wrong change to it goes
// unnoticed. The font map is not part of the record and needs its own checks.
void expect_same(const Seen& a, const Seen& b)
{
#define SAME(f) EXPECT_EQ(a.f, b.f) << #f
#define SAME4(f) for (int i = 0; i < 4; i++) EXPECT_EQ(a.f[i], b.f[i]) << #f << i
    SAME(o.incl_images); SAME(o.page_size.code); SAME(o.page_size.width); SAME(o.page_size.height);
    SAME(o.clipping); SAME(default_font); SAME(o.insert_as); SAME(o.tiff_bpp); SAME(o.tiff_dpi);
    SAME(o.tiff_compress); SAME4(o.vdc_extent); SAME(o.scaling_factor); SAME(o.scaling_mode);
    SAME(o.minsize_image); SAME(o.chars2string); SAME(o.chars2paths); SAME(o.minsize_ojects);
    SAME(o.lines2path); SAME(o.rect2line); SAME(o.ignore_whiterects); SAME(o.cgmlevel);
    SAME(o.basedelta); SAME(o.officeversion); SAME(o.bboxmargin); SAME4(o.setclipping);
    SAME4(o.settiffclipping); SAME(o.scaletext); SAME(o.cropping);
    for (int i = 0; i < 3; i++)
        SAME(o.background_color[i]);
    SAME(o.ctm_scale); SAME(o.setflat); SAME(o.decr_pointsize); SAME(o.donotflip);
    SAME(o.abs_pointsize); SAME(o.leading); SAME(o.language_level); SAME(o.viewport_scale);
    SAME(o.eof_isendoffile); SAME(o.rotate); SAME(o.kerning);
    SAME(ignore_text); SAME(ignore_path); SAME(ignore_image);
#undef SAME
#undef SAME4
}

struct Command {
    const char* text;
    // The change is applied to an expected record, not to the live options. For map_font it is
    // empty, because that command acts on the font map, which the record does not hold.
    std::function<void(Seen&)> change;  // what it does to the defaults
};

// Every command of the file, with values that differ from the defaults.
const Command commands[] = {
    {"tiff_bpp(\"colormap\")", [](Seen& s) { s.o.tiff_bpp = 2; }},
    {"tiff_dpi(300)", [](Seen& s) { s.o.tiff_dpi = 300; }},
    {"tiff_compress(PACKBITS)", [](Seen& s) { s.o.tiff_compress = 32773; }},
    {"incl_images(7)", [](Seen& s) { s.o.incl_images = 7; }},
    {"clipping(5)", [](Seen& s) { s.o.clipping = 5; }},
    {"vdc_extent(1, 2, 3, 4)", [](Seen& s) { s.o.vdc_extent[0] = 1; s.o.vdc_extent[1] = 2; s.o.vdc_extent[2] = 3; s.o.vdc_extent[3] = 4; }},
    {"scaling_mode(ABSTRACT)", [](Seen& s) { s.o.scaling_mode = 0; }},
    {"scaling_factor(2.5)", [](Seen& s) { s.o.scaling_factor = 2.5; }},
    {"page_size(CUSTOM, 100.0, 200.5)", [](Seen& s) { s.o.page_size = {10, 100.0, 200.5}; }},
    {"insert_as(PAGE)", [](Seen& s) { s.o.insert_as = 0; }},
    {"default_font(\"Courier\")", [](Seen& s) { s.default_font = "Courier"; }},
    {"minsize_image(9)", [](Seen& s) { s.o.minsize_image = 9; }},
    {"chars2string(0)", [](Seen& s) { s.o.chars2string = 0; }},
    {"chars2paths(1)", [](Seen& s) { s.o.chars2paths = 1; }},
    {"minsize_ojects(0.5)", [](Seen& s) { s.o.minsize_ojects = 0.5; }},
    {"lines2path(1)", [](Seen& s) { s.o.lines2path = 1; }},
    {"rect2line(1)", [](Seen& s) { s.o.rect2line = 1; }},
    {"ignore_whiterects(1)", [](Seen& s) { s.o.ignore_whiterects = 1; }},
    {"ignore_textobjects(1)", [](Seen& s) { s.ignore_text = 1; }},
    {"ignore_pathobjects(1)", [](Seen& s) { s.ignore_path = 1; }},
    {"ignore_imageobjects(1)", [](Seen& s) { s.ignore_image = 1; }},
    {"cgmlevel(3)", [](Seen& s) { s.o.cgmlevel = 3; }},
    {"basedelta(0.25)", [](Seen& s) { s.o.basedelta = 0.25; }},
    {"officeversion(97)", [](Seen& s) { s.o.officeversion = 97; }},
    {"bboxmargin(1.5)", [](Seen& s) { s.o.bboxmargin = 1.5; }},
    {"setclipping(1.0, 2.0, 3.0, 4.0)", [](Seen& s) { for (int i = 0; i < 4; i++) s.o.setclipping[i] = i + 1.0; }},
    {"settiffclipping(5.0, 6.0, 7.0, 8.0)", [](Seen& s) { for (int i = 0; i < 4; i++) s.o.settiffclipping[i] = i + 5.0; }},
    {"scaletext(1.5)", [](Seen& s) { s.o.scaletext = 1.5; }},
    {"map_font(\"Times\", BOLD, \"Arial\", NORMAL)", [](Seen&) {}},
    {"cropping(1)", [](Seen& s) { s.o.cropping = 1; }},
    {"background_color(1, 2, 3)", [](Seen& s) { s.o.background_color[0] = 1; s.o.background_color[1] = 2; s.o.background_color[2] = 3; }},
    {"ctm_scale(0.5)", [](Seen& s) { s.o.ctm_scale = 0.5; }},
    {"setflat(3.5)", [](Seen& s) { s.o.setflat = 3.5; }},
    {"decr_pointsize(2)", [](Seen& s) { s.o.decr_pointsize = 2; }},
    {"donotflip(1)", [](Seen& s) { s.o.donotflip = 1; }},
    {"abs_pointsize(1)", [](Seen& s) { s.o.abs_pointsize = 1; }},
    {"leading(4)", [](Seen& s) { s.o.leading = 4; }},
    {"language_level(3)", [](Seen& s) { s.o.language_level = 3; }},
    {"eof_isendoffile(1)", [](Seen& s) { s.o.eof_isendoffile = 1; }},
    {"viewport_scale(2.0)", [](Seen& s) { s.o.viewport_scale = 2.0; }},
    {"rotate(90)", [](Seen& s) { s.o.rotate = 90; }},
    {"kerning(0.1)", [](Seen& s) { s.o.kerning = 0.1; }},
};
// A row added to or dropped from the table stops the build until this count is changed too.
static_assert(sizeof commands / sizeof commands[0] == 42);

TEST_F(OptionsFile, EachCommandChangesExactlyItsOptions)
{
    for (const Command& c : commands) {
        SCOPED_TRACE(c.text);
        // The order matters: reset, take the snapshot, then load. Without the reset, the options
        // set by the previous row would become part of this row's starting point.
        opt_reset_defaults();
        Seen expected = seen();
        c.change(expected);
        EXPECT_EQ(load(c.text), 0);
        expect_same(seen(), expected);
    }
}

TEST_F(OptionsFile, AllCommandsInOneFileApply)
{
    Seen expected = seen();
    std::string text;
    // The changes pile up in one record just as the commands pile up in one text. No two rows set
    // the same option, so their order does not affect the result.
    for (const Command& c : commands) {
        c.change(expected);
        text += std::string(c.text) + "\n";
    }
    EXPECT_EQ(load(text), 0);
    expect_same(seen(), expected);
    const char* target = nullptr;
    int style = -1;
    // The table's map_font row is checked here, since the record cannot show it. BOLD is looked up
    // as style 1 and NORMAL comes back as 0; style starts at -1 so that an output left unset would
    // fail.
    ASSERT_EQ(fontmap_lookup("Times", 1, &target, &style), 1);
    EXPECT_STREQ(target, "Arial");
    EXPECT_EQ(style, 0);
    // The default_font command has to reach the text family setting as well as the options block.
    EXPECT_STREQ(tfGetDefaultFamilyName(), "Courier");
}

// Arguments are taken by position and exact type; the others still apply.
TEST_F(OptionsFile, WrongTypesLeaveTheirFieldsAlone)
{
    // An integer is not taken for a real number or the reverse: page_size(CUSTOM, 100, 200) sets
    // the code to 10 but leaves width and height alone. An empty argument still holds its place,
    // so in page_size(, 100.0) the number is the width. In vdc_extent(1, 2.0, 3) only the second
    // entry is left out, and an extra argument, as in tiff_dpi(1, 2), has no effect.
    struct Row {
        const char* text;
        std::function<void(Seen&)> change;
    } rows[] = {
        {"page_size(CUSTOM, 100, 200)", [](Seen& s) { s.o.page_size.code = 10; }},
        {"page_size(, 100.0)", [](Seen& s) { s.o.page_size.width = 100.0; }},
        {"tiff_bpp(\"GRAY\")", [](Seen& s) { s.o.tiff_bpp = 3; }},
        {"tiff_bpp(\"TrueColor\")", [](Seen& s) { s.o.tiff_bpp = 1; }},
        {"tiff_bpp(\"rgb\")", [](Seen& s) { s.o.tiff_bpp = 4; }},
        {"tiff_bpp(2)", [](Seen&) {}},
        {"tiff_dpi(300.0)", [](Seen&) {}},
        {"tiff_dpi(\"300\")", [](Seen&) {}},
        {"tiff_dpi()", [](Seen&) {}},
        {"scaletext(2)", [](Seen&) {}},
        {"vdc_extent(1, 2.0, 3)", [](Seen& s) { s.o.vdc_extent[0] = 1; s.o.vdc_extent[2] = 3; }},
        {"default_font(12)", [](Seen&) {}},
        {"ignore_textobjects(1.0)", [](Seen&) {}},
        {"tiff_dpi(1, 2)", [](Seen& s) { s.o.tiff_dpi = 1; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        opt_reset_defaults();
        Seen expected = seen();
        r.change(expected);
        // A wrong type is not reported as an error; the load still returns 0.
        EXPECT_EQ(load(r.text), 0);
        expect_same(seen(), expected);
    }
}

TEST_F(OptionsFile, UnknownCommandsAreSkipped)
{
    // Skipping has to find the right closing parenthesis: it must count nested ones, pass over the
    // one inside the quoted string and carry on across a line break. The commands before and after
    // still apply, and the return value tells the caller that something was skipped.
    EXPECT_EQ(load("tiff_dpi(150)\nfuture_option(1, (2, \")\"), \"x\")\nlater (nested(1),\n  \"s\")\ncgmlevel(4)\n"),
              PARS_SKIPPED_UNKNOWN);
    EXPECT_EQ(opt_get_tiff_dpi(), 150);
    EXPECT_EQ(opt_get_options()->cgmlevel, 4);
}

TEST_F(OptionsFile, StrayCharacterStopsReadingAndKeepsWhatWasRead)
{
    // The format has no # comments, so that character ends the reading with a negative result. The
    // 150 read before it stays, and cgmlevel after it keeps its default of 1.
    EXPECT_LT(load("tiff_dpi(150)\n# comment\ncgmlevel(4)\n"), 0);
    EXPECT_EQ(opt_get_tiff_dpi(), 150);
    EXPECT_EQ(opt_get_options()->cgmlevel, 1);
}

TEST_F(OptionsFile, MissingFileChangesNothing)
{
    // The snapshot is taken before both calls, so it shows that neither a missing file nor a null
    // path resets or alters an option.
    Seen before = seen();
    EXPECT_EQ(opt_load_file("/nonexistent/options.txt"), PARS_FAIL_INPUT);
    EXPECT_EQ(opt_load_file(nullptr), PARS_FAIL_INPUT);
    expect_same(seen(), before);
}

TEST_F(OptionsFile, FontMappingNeedsBothNamesAndRoom)
{
    // The first mapping has a number where the source name belongs and is dropped. The second
    // lacks both styles but has both names, so it is kept and is found under style 0.
    EXPECT_EQ(load("map_font(1, BOLD, \"Arial\", NORMAL) map_font(\"Times\", , \"Arial\")"), 0);
    EXPECT_EQ(fontmap_count(), 1);
    const char* target = nullptr;
    int style = -1;
    EXPECT_EQ(fontmap_lookup("Times", 0, &target, &style), 1);
    // Equal mappings each take up an entry. If fontmap_add merged duplicates, the count would stop
    // rising and this loop would never end.
    while (fontmap_count() < MRW_FONTMAP_MAX)
        fontmap_add("x", 0, "y", 0);
    // A full map drops the new mapping quietly: the load returns 0, and only the unchanged count
    // and the failed lookup show it.
    EXPECT_EQ(load("map_font(\"Courier\", 0, \"Arial\", 0)"), 0);
    EXPECT_EQ(fontmap_count(), MRW_FONTMAP_MAX);
    EXPECT_EQ(fontmap_lookup("Courier", 0, &target, &style), 0);
}

TEST_F(OptionsFile, LongDefaultFontIsKeptWhole)
{
    // The name is checked in both places that receive it, the options block and the text family
    // setting, so a cut in either one fails.
    std::string name(200, 'F');
    EXPECT_EQ(load("default_font(\"" + name + "\")"), 0);
    EXPECT_EQ(std::string(opt_get_options()->default_font), name);
    EXPECT_EQ(std::string(tfGetDefaultFamilyName()), name);
}

}  // namespace
