// A font directory for text-model tests: a registry file naming it and a
// temporary directory of their own, set up before the tests of a program.
#ifndef SABLEX_TESTS_MODEL_TEXT_FIXTURE_H
#define SABLEX_TESTS_MODEL_TEXT_FIXTURE_H

#include <string>

namespace text_fixture {

// The default font directory that scripts/setup-fonts.sh builds.
std::string default_fonts();
// A new empty directory under $TMPDIR (or /tmp).
std::string make_temp_dir(const char* stem);
void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);
// Points the registry's "FontPath" at `font_dir` (a registry file in a
// temporary directory) and ITEMPDIR at a temporary directory.
void use_font_dir(const std::string& font_dir);
// A registry file without "FontPath".
void use_no_font_path();
// Registers a test environment that, before a program's tests, points the
// registry at the default font directory and starts the text model.
bool use_default_fonts_for_all_tests();

}  // namespace text_fixture

#endif
