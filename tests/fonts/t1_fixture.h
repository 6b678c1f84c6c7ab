// Fixtures for the Type 1 font tests: font programs assembled by t1asm,
// raw files, t1disasm text and a scratch directory.
#ifndef SABLEX_TESTS_FONTS_T1_FIXTURE_H
#define SABLEX_TESTS_FONTS_T1_FIXTURE_H

#include <string>
#include <vector>

// The directory of the URW base 35 PFB files.
extern const char* const urw_pfb_dir;
// The directory of the URW base 35 .t1 and .afm files.
extern const char* const urw_t1_dir;

// A fresh scratch directory for one test, removed by its destructor.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

bool have_tool(const char* name);
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
// Runs a shell command; its standard output, or empty on failure.
std::string run_output(const std::string& command);
// Assembles disassembled font text with t1asm: a PFA (hex eexec) or a PFB.
// False when t1asm fails.
bool t1asm(const std::string& text, const std::string& out_path, bool pfb);
// The names of the files in a directory ending with `suffix`, sorted.
std::vector<std::string> files_with_suffix(const std::string& dir, const std::string& suffix);

// A small font program in t1disasm's text form: `charstrings` and `subrs`
// are the bodies of the two sections (lines such as "/a {\n ... endchar\n} ND").
std::string t1_font_text(const std::string& charstrings, const std::string& subrs = "",
                         const std::string& private_extra = "", int charstring_count = -1,
                         int subr_count = -1);

#endif
