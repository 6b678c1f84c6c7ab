// A font directory for text-model tests.
#include "model/text_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "model/text_family.h"

namespace text_fixture {

// SABLEX_DEFAULT_FONTS_DIR has to be a string literal, since the compiler joins it to "/fonts".
std::string default_fonts()
{
    return SABLEX_DEFAULT_FONTS_DIR "/fonts";
}

std::string make_temp_dir(const char* stem)
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X's in place, so it needs the
    // string's own writable buffer.
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "XXXXXX";
    if (!mkdtemp(dir.data()))
        return "";
    return dir;
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_file(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {
void use_registry(const std::string& value_line)
{
    // Created once per program, so each later call overwrites the same registry.reg and switches
    // the font path for the tests that follow.
    static std::string dir = make_temp_dir("text_registry");
    write_file(dir + "/registry.reg",
               "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\n" + value_line);
    setenv("SABLEX_REGISTRY", (dir + "/registry.reg").c_str(), 1);
    static std::string temp = make_temp_dir("text_temp");
    setenv("ITEMPDIR", temp.c_str(), 1);
}
}  // namespace

void use_font_dir(const std::string& font_dir)
{
    use_registry("\"FontPath\"=\"" + font_dir + "\"\n");
}

void use_no_font_path()
{
    use_registry("\"Other\"=\"x\"\n");
}

namespace {

class DefaultFonts : public ::testing::Environment {
public:
    void SetUp() override
    {
        use_font_dir(default_fonts());
        // A fatal failure here makes GoogleTest skip the program's tests.
        ASSERT_EQ(mrw_text_init(), 1);
    }
};

}  // namespace

// Returns a value so that a namespace-scope initializer can call it before main; GoogleTest takes
// ownership of the environment.
bool use_default_fonts_for_all_tests()
{
    ::testing::AddGlobalTestEnvironment(new DefaultFonts);
    return true;
}

}  // namespace text_fixture
