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
    "/setpagedevice { pop } bind def\n",
    "/setglobal { pop } bind def\n",
    "/setuserparams { pop } bind def\n",
    "/setcolorrendering { pop } bind def\n",
    "/setpagedevice { pop } bind def\n",
    "/setglobal { pop } bind def\n",
    "/realtime { 0 } bind def\n",
    "/currentglobal { true } bind def\n",
    "/selectfont {\n",
    "  exch findfont exch\n",
    "  dup type /arraytype eq { makefont } { scalefont } ifelse\n",
    "  setfont\n",
    "} bind def\n",
    "/execform {\n",
    "  gsave\n",
    "  dup /Matrix get concat\n",
    "  dup /BBox get aload pop\n",
    "  exch 3 index sub exch 2 index sub\n",
    "  rectclip\n",
    "  dup /PaintProc get exec\n",
    "  grestore\n",
    "} bind def\n",
    "/rectfill {\n",
    "  /rheight exch def /rwidth exch def /ry exch def /rx exch def\n",
    "  gsave\n",
    "  newpath rx ry moveto rwidth 0 rlineto 0 rheight rlineto\n",
    "  rwidth neg 0 rlineto closepath fill\n",
    "  grestore\n",
    "} bind def\n",
    "/rectstroke {\n",
    "  /rheight exch def /rwidth exch def /ry exch def /rx exch def\n",
    "  gsave\n",
    "  newpath rx ry moveto rwidth 0 rlineto 0 rheight rlineto\n",
    "  rwidth neg 0 rlineto closepath stroke\n",
    "  grestore\n",
    "} bind def\n",
    "/setpattern {\n",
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
    "/kshow {\n",
    "  /__sable_kshowstring exch def\n",
    "  /__sable_kshowproc exch def\n",
    "  /__sable_kshowlength __sable_kshowstring length def\n",
    "  __sable_kshowlength 0 gt {\n",
    "    __sable_kshowstring 0 1 getinterval show\n",
    "    1 1 __sable_kshowlength 1 sub {\n",
    "      /__sable_kshowindex exch def\n",
    "      __sable_kshowstring __sable_kshowindex 1 sub get\n",
    "      __sable_kshowstring __sable_kshowindex get\n",
    "      __sable_kshowproc\n",
    "      __sable_kshowstring __sable_kshowindex 1 getinterval show\n",
    "    } for\n",
    "  } if\n",
    "} def\n",
    "/__sable_awidthshow_charstring 1 string def\n",
    "/__sable_awidthshow {\n",
    "  /__sable_awidthshow_string exch def\n",
    "  /__sable_awidthshow_ay exch def\n",
    "  /__sable_awidthshow_ax exch def\n",
    "  /__sable_awidthshow_char exch def\n",
    "  /__sable_awidthshow_cy exch def\n",
    "  /__sable_awidthshow_cx exch def\n",
    "  __sable_awidthshow_string {\n",
    "    dup __sable_awidthshow_charstring exch 0 exch put\n",
    "    __sable_awidthshow_charstring show\n",
    "    __sable_awidthshow_ax __sable_awidthshow_ay rmoveto\n",
    "    __sable_awidthshow_char eq {\n",
    "      __sable_awidthshow_cx __sable_awidthshow_cy rmoveto\n",
    "    } if\n",
    "  } forall\n",
    "} def\n",
    "/ashow { 0 0 -1 6 3 roll __sable_awidthshow } def\n",
    "/widthshow { 0 0 3 -1 roll __sable_awidthshow } def\n",
    "/awidthshow { __sable_awidthshow } def\n",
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
const char* const text_lines[] = {"/rotate {pop} def \n", "(%s) 12 setvecdevice  \n",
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
