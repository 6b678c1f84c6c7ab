// Fixtures for the Type 1 font tests.
#include "fonts/t1_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <algorithm>

// Gives the font tests their scratch directories, file access, shell commands and font source
// text. A test typically builds text with t1_font_text and hands it to t1asm, which writes it to
// disk and runs the assembler. The command helpers judge success by exit status, so a missing tool
// shows up as false or as empty output.
const char* const urw_pfb_dir = "/usr/share/fonts/X11/Type1";
const char* const urw_t1_dir = "/usr/share/fonts/type1/urw-base35";

// mkdtemp overwrites the X characters in place, hence the writable, zero-terminated copy. If it
// fails, path stays empty and the destructor has nothing to remove.
ScratchDir::ScratchDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/t1testXXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()))
        path = buf.data();
}

ScratchDir::~ScratchDir()
{
    if (!path.empty())
        std::system(("rm -rf '" + path + "'").c_str());
}

bool have_tool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// An existing file is replaced, and binary mode keeps carriage returns and zero bytes as given.
void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Output is held back until pclose reports the exit status, so partial output of a failing command
// is dropped. A command that succeeds silently also yields an empty string.
std::string run_output(const std::string& command)
{
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return "";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    return pclose(p) == 0 ? out : "";
}

// The source text stays beside the result as out_path + ".txt" until the directory is removed.
bool t1asm(const std::string& text, const std::string& out_path, bool pfb)
{
    std::string in = out_path + ".txt";
    write_file(in, text);
    std::string cmd = std::string("t1asm ") + (pfb ? "-b" : "-a") + " '" + in + "' '" + out_path + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

// A name must be longer than the suffix: "a.t1" matches ".t1", but a file called just ".t1" does
// not.
std::vector<std::string> files_with_suffix(const std::string& dir, const std::string& suffix)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

namespace {

// The opener counts only at the very start of a line, so indented entries are missed.
int count_entries(const std::string& body, const char* opener)
{
    int n = 0;
    std::istringstream in(body);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(opener, 0) == 0)
            n++;
    return n;
}

}  // namespace

std::string t1_font_text(const std::string& charstrings, const std::string& subrs,
                         const std::string& private_extra, int charstring_count, int subr_count)
{
    // A negative count means counting the entries; passing one explicitly lets the declared size
    // differ from the body.
    if (charstring_count < 0)
        charstring_count = count_entries(charstrings, "/");
    if (subr_count < 0)
        subr_count = count_entries(subrs, "dup ");
    std::ostringstream s;
    s << "%!PS-AdobeFont-1.0: TestFont 001.000\n"
         "11 dict begin\n"
         "/FontName /TestFont def\n"
         "/PaintType 0 def\n"
         "/FontType 1 def\n"
         "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
         "/FontBBox {-10 -20 1000 900} readonly def\n"
         "/Encoding 256 array\n"
         "0 1 255 {1 index exch /.notdef put} for\n"
         "dup 65 /A put\n"
         "dup 66 /B put\n"
         "dup 97 /a put\n"
         "readonly def\n"
         "currentdict end\n"
         "currentfile eexec\n"
         "dup /Private 8 dict dup begin\n"
         "/RD{string currentfile exch readstring pop}executeonly def\n"
         "/ND{noaccess def}executeonly def\n"
         "/NP{noaccess put}executeonly def\n"
         "/BlueValues [-15 0 721 736] def\n"
         "/StdHW [50] def\n"
         "/StdVW [85.5] def\n"
      << private_extra << "/Subrs " << subr_count << " array\n"
      << subrs << "ND\n"
      << "2 index /CharStrings " << charstring_count << " dict dup begin\n"
      << charstrings << "end\nend\nreadonly put\nnoaccess put\n"
      << "dup /FontName get exch definefont pop\nmark currentfile closefile\n";
    return s.str();
}
