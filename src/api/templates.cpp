// Job-command templates. The prologue opens a procedure that the device
// command's tail closes, so selecting the device and running the input file
// both happen inside `stopped`, and `handleerror` reports a failure.
#include "api/templates.h"

#include <cstdio>
#include <iterator>
#include <memory>

namespace {

// Definitions that let documents written for later language levels and
// other devices run. Text reaches the interpreter as it stands here.
const char* const prologue_lines[] = {
    "    { \n",
    "/QUIET true def\n",
    "/defaultfontname /Helvetica def\n",
    "/processcolors { 1 } bind def\n",
    "/setpapertray { } def\n",
    "/letter { } def\n",
    "/legal { } def\n",
    "/note { } def\n",
    // The stand-ins check their operands as the operators would and, on an
    // error, leave them where they were: `name n __sable_need` raises
    // stackunderflow as `name` unless n operands are there, `bool name
    // __sable_fail` raises typecheck as `name` when bool is true. Nothing
    // is kept in a dictionary while they run.
    "/__sable_need { count 2 sub gt { errordict /stackunderflow get exec } { pop } ifelse } bind def\n",
    "/__sable_fail { exch { errordict /typecheck get exec } { pop } ifelse } bind def\n",
    "/__sable_notnum { type dup /integertype ne exch /realtype ne and } bind def\n",
    "/__sable_notarray { type dup /arraytype ne exch /packedarraytype ne and } bind def\n",
    "/setpagedevice { /setpagedevice 1 __sable_need\n",
    "  dup type /dicttype ne /setpagedevice __sable_fail pop } bind def\n",
    "/setglobal { /setglobal 1 __sable_need\n",
    "  dup type /booleantype ne /setglobal __sable_fail pop } bind def\n",
    "/setuserparams { pop } bind def\n",
    "/setcolorrendering { pop } bind def\n",
    "/realtime { 0 } bind def\n",
    "/currentglobal { true } bind def\n",
    "/selectfont { /selectfont 2 __sable_need\n",
    "  dup __sable_notnum 1 index __sable_notarray and\n",
    "  2 index type dup /nametype ne exch /stringtype ne and or /selectfont __sable_fail\n",
    "  exch findfont exch\n",
    "  dup type /arraytype eq { makefont } { scalefont } ifelse\n",
    "  setfont\n",
    "} bind def\n",
    // Every entry is checked before the gsave, so that an error cannot
    // leave the graphics state pushed.
    "/execform { /execform 1 __sable_need\n",
    "  dup type /dicttype ne /execform __sable_fail\n",
    "  dup /Matrix known not 1 index /BBox known not or 1 index /PaintProc known not or\n",
    "  { /execform errordict /undefined get exec } if\n",
    "  dup /Matrix get __sable_notarray 1 index /BBox get __sable_notarray or\n",
    "  1 index /PaintProc get __sable_notarray or /execform __sable_fail\n",
    "  gsave\n",
    "  dup /Matrix get concat\n",
    "  dup /BBox get aload pop\n",
    "  exch 3 index sub exch 2 index sub\n",
    "  rectclip\n",
    "  dup /PaintProc get exec\n",
    "  grestore\n",
    "} bind def\n",
    // x y w h -> the closed rectangle as a subpath
    "/__sable_rectpath {\n",
    "  4 2 roll moveto 1 index 0 rlineto 0 exch rlineto neg 0 rlineto closepath\n",
    "} bind def\n",
    // operands name -> operands: four numbers, or an array of them (an
    // encoded number string goes to the operator itself)
    "/__sable_rectcheck {\n",
    "  1 index __sable_notarray {\n",
    "    count 5 lt { errordict /stackunderflow get exec } if\n",
    "    1 index __sable_notnum 3 index __sable_notnum or 4 index __sable_notnum or\n",
    "    5 index __sable_notnum or exch __sable_fail\n",
    "  } {\n",
    "    1 index { __sable_notnum { errordict /typecheck get exec } if } forall\n",
    "    1 index length 4 mod 0 ne { errordict /rangecheck get exec } { pop } ifelse\n",
    "  } ifelse\n",
    "} bind def\n",
    "/__sable_rects {\n",
    "  newpath dup __sable_notarray { __sable_rectpath } {\n",
    "    aload length 4 idiv { __sable_rectpath } repeat\n",
    "  } ifelse\n",
    "} bind def\n",
    "/rectfill { /rectfill 1 __sable_need\n",
    "  dup type /stringtype eq { systemdict /rectfill get exec } {\n",
    "    /rectfill __sable_rectcheck gsave __sable_rects fill grestore\n",
    "  } ifelse\n",
    "} bind def\n",
    "/rectstroke { /rectstroke 1 __sable_need\n",
    "  dup type /stringtype eq 1 index __sable_notarray not { 1 index length 6 eq or } if\n",
    "  { systemdict /rectstroke get exec } {\n",
    "    /rectstroke __sable_rectcheck gsave __sable_rects stroke grestore\n",
    "  } ifelse\n",
    "} bind def\n",
    "/setpattern { /setpattern 1 __sable_need\n",
    "  dup type /dicttype ne /setpattern __sable_fail\n",
    "  currentcolorspace 0 get /Pattern ne {\n",
    "    [ /Pattern currentcolorspace ] setcolorspace\n",
    "  } if\n",
    "  setcolor\n",
    "} bind def\n",
    "userdict begin\n",
    // A round-capped stroke of a single point paints a dot the width of the
    // line, as printers do; the engine's stroker draws nothing for it.
    "/stroke {\n",
    "  currentlinecap 1 eq ispathempty not and {\n",
    "    pathbbox 2 index sub exch 3 index sub exch\n",
    "    0 eq exch 0 eq and {\n",
    "      newpath currentlinewidth 2 div 0 360 arc fill\n",
    "    } {\n",
    "      pop pop systemdict /stroke get exec\n",
    "    } ifelse\n",
    "  } {\n",
    "    systemdict /stroke get exec\n",
    "  } ifelse\n",
    "} bind def\n",
    // The show stand-ins call `show` by name, so that a document's own show
    // is the one they use. kshow's procedure sees the two character codes
    // on the stack and nothing of kshow's: what the loop needs is built
    // into its body (a cell for the index, the string).
    // i cell string -> previous current
    "/__sable_kshowpre {\n",
    "  3 -1 roll 2 index 0 2 index put\n",
    "  2 copy 1 sub get 3 1 roll get 3 -1 roll pop\n",
    "} bind def\n",
    // cell string -> (shows the current character)
    "/__sable_kshowpost { exch 0 get 1 getinterval show } def\n",
    "/kshow { /kshow 2 __sable_need\n",
    "  dup type /stringtype ne 2 index __sable_notarray or 2 index xcheck not or /kshow __sable_fail\n",
    "  dup length 0 eq { pop pop } {\n",
    "    dup 0 1 getinterval show\n",
    "    1 array\n",
    "    [ 1 index 3 index /__sable_kshowpre cvx 6 index /exec cvx\n",
    "      6 index 8 index /__sable_kshowpost cvx ] cvx\n",
    "    1 1 4 index length 1 sub 4 -1 roll\n",
    "    7 -2 roll pop pop 5 -1 roll pop for\n",
    "  } ifelse\n",
    "} def\n",
    "/__sable_awidthshow_charstring 1 string def\n",
    // cx cy char ax ay string, checked
    "/__sable_awidthshow {\n",
    "  {\n",
    "    dup __sable_awidthshow_charstring exch 0 exch put\n",
    "    __sable_awidthshow_charstring show\n",
    "    2 index 2 index rmoveto\n",
    "    3 index eq { 4 index 4 index rmoveto } if\n",
    "  } forall\n",
    "  pop pop pop pop pop\n",
    "} def\n",
    // n name -> : typecheck as name unless the string is on top and the n
    // operands under it are numbers
    "/__sable_showcheck {\n",
    "  count 2 sub 2 index 1 add lt { exch pop errordict /stackunderflow get exec } if\n",
    "  2 index type /stringtype ne\n",
    "  1 1 4 index { 3 add index __sable_notnum or } for\n",
    "  3 -1 roll pop exch __sable_fail\n",
    "} bind def\n",
    // char name -> : rangecheck as name unless char is a code 0..255
    "/__sable_charcheck {\n",
    "  exch dup type /integertype ne { pop errordict /typecheck get exec } if\n",
    "  dup 0 lt exch 255 gt or { errordict /rangecheck get exec } { pop } ifelse\n",
    "} bind def\n",
    "/ashow { 2 /ashow __sable_showcheck 0 0 -1 6 3 roll __sable_awidthshow } def\n",
    "/widthshow { /widthshow 4 __sable_need\n",
    "  1 index /widthshow __sable_charcheck\n",
    "  dup type /stringtype ne 3 index __sable_notnum or 4 index __sable_notnum or /widthshow __sable_fail\n",
    "  0 0 3 -1 roll __sable_awidthshow } def\n",
    "/awidthshow { /awidthshow 6 __sable_need\n",
    "  3 index /awidthshow __sable_charcheck\n",
    "  dup type /stringtype ne 2 index __sable_notnum or 3 index __sable_notnum or\n",
    "  5 index __sable_notnum or 6 index __sable_notnum or /awidthshow __sable_fail\n",
    "  __sable_awidthshow } def\n",
    "end\n",
};

// The lines every device command ends with: select the font device, run
// the input file, close the prologue's procedure and report its failure
// (the error that ended the document is the job's).
#define SABLE_COMMON_TAIL                                                  \
    "setquernfontdevice \n", "(%s) %s\n", "%% run the document\n",          \
        "} stopped { \n", ".joberror handleerror \n", "} if \n"

const char* const raster_lines[] = {"(%s) %s\n", SABLE_COMMON_TAIL};
const char* const bbox_lines[] = {"(empty) 17 setvecdevice\n", SABLE_COMMON_TAIL};
// The text job keeps pages unrotated; the matrix form still returns a matrix.
const char* const text_lines[] = {"/rotate { dup type /arraytype eq { systemdict /rotate get exec } { pop } ifelse } def \n",
                                  "(%s) 12 setvecdevice  \n",
                                  SABLE_COMMON_TAIL};
const char* const vector_lines[] = {"(%s) %d setvecdevice  \n", SABLE_COMMON_TAIL};

#undef SABLE_COMMON_TAIL

struct Templates {
    std::string prologue, raster, bbox, text, vector;
};
// A plain pointer: attach and detach run at load and unload, outside the
// order of this file's static constructors and destructors.
Templates* templates = nullptr;

template <size_t N>
std::string join(const char* const (&lines)[N])
{
    std::string out;
    for (const char* l : lines)
        out += l;
    return out;
}

// printf into a std::string of any length.
template <typename... Args>
std::string printf_string(const std::string& tmpl, Args... args)
{
    int n = std::snprintf(nullptr, 0, tmpl.c_str(), args...);
    if (n < 0)
        return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), tmpl.c_str(), args...);
    out.resize(static_cast<size_t>(n));
    return out;
}

const char* raster_operator(int format, int color_mode)
{
    if (format == 81)
        return "setcolormapgifdevice";
    static const char* const tiff[] = {"settruecolortiffdevice", "setcolormaptiffdevice",
                                       "setgraytiffdevice", "setmonotiffdevice"};
    static const char* const bmp[] = {"settruecolorbmpdevice", "setcolormapbmpdevice",
                                      "setgraybmpdevice", "setmonobmpdevice"};
    if (color_mode < 1 || color_mode > 4)
        return nullptr;
    return format == 80 ? tiff[color_mode - 1] : bmp[color_mode - 1];
}

}  // namespace

void mrw_build_templates()
{
    auto t = std::make_unique<Templates>();
    t->prologue = join(prologue_lines);
    t->raster = join(raster_lines);
    t->bbox = join(bbox_lines);
    t->text = join(text_lines);
    t->vector = join(vector_lines);
    delete templates;
    templates = t.release();
}

void mrw_free_templates() noexcept
{
    delete templates;
    templates = nullptr;
}

std::string mrw_escape_path(const char* path)
{
    std::string out;
    for (const char* p = path ? path : ""; *p; p++) {
        if (*p == '\r') {
            out += "\\r";
            continue;
        }
        if (*p == '\n') {
            out += "\\n";
            continue;
        }
        if (*p == '\\' || *p == '(' || *p == ')')
            out += '\\';
        out += *p;
    }
    return out;
}

bool mrw_job_command(int format, int color_mode, const char* input, const char* output,
                     std::string& command)
{
    if (!templates)
        mrw_build_templates();
    const Templates& t = *templates;
    std::string in = mrw_escape_path(input), out = mrw_escape_path(output);
    std::string device;
    switch (format) {
    case 12:
        device = printf_string(t.text, out.c_str(), in.c_str(), "run");
        break;
    case 17:
        device = printf_string(t.bbox, in.c_str(), "run");
        break;
    case 80:
    case 81:
    case 82: {
        const char* op = raster_operator(format, color_mode);
        if (!op)
            return false;
        device = printf_string(t.raster, out.c_str(), op, in.c_str(), "run");
        break;
    }
    default:
        device = printf_string(t.vector, out.c_str(), format, in.c_str(), "run");
        break;
    }
    command = t.prologue + device;
    return true;
}
