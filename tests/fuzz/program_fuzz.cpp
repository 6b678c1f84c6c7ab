// Runs whole small PostScript programs, built from the fuzzer's bytes by a
// grammar of operators, as real jobs on the library's worker thread. Many
// pieces hand procedures to operators that call them back (transfer and spot
// functions, image data, pathforall, user paths, kshow, BuildChar), and the
// procedures are themselves built from the grammar, so callbacks nest and
// recurse. A job still running after a short while is cancelled, as a host
// would; the job's memory ceiling is lowered so runaway programs end in
// VMerror well inside the fuzzer's limit.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "api/job.h"
#include "fuzz/engine_fuzz_input.h"
#include "interp/memory.h"

namespace {

// ---------------------------------------------------------------- grammar

// Operands and operators, one piece per byte value modulo the table.
const char* const kWords[] = {
    "0", "1", "2", "-1", "0.5", "3.7", "100", "1000", "-1e9", "(ab)", "(x\\n)", "/a", "/b",
    "[ ]", "[ 1 2 3 ]", "<< /k 1 >>", "null", "true", "false", "mark", "matrix", "3 array",
    "5 string", "8 dict", "dup", "pop", "exch", "2 copy", "3 1 roll", "1 index", "clear",
    "count", "cleartomark", "add", "sub", "mul", "div", "idiv", "mod", "neg", "sqrt", "exp",
    "cvi", "cvr", "cvs", "cvx", "cvlit", "cvn", "def", "load", "get", "put", "length",
    "getinterval", "putinterval", "aload", "astore", "begin", "end", "currentdict", "known",
    "where", "readonly", "noaccess", "xcheck", "type", "==", "print", "=", "pstack",
    "moveto", "rmoveto", "lineto", "rlineto", "curveto", "closepath", "newpath", "arc",
    "arcn", "arct", "currentpoint", "flattenpath", "reversepath", "strokepath", "pathbbox",
    "clippath", "initclip", "clip", "eoclip", "fill", "eofill", "stroke", "rectfill",
    "rectstroke", "rectclip", "gsave", "grestore", "grestoreall", "save", "restore",
    "initgraphics", "setgray", "setrgbcolor", "setcmykcolor", "sethsbcolor", "currentgray",
    "setlinewidth", "setlinecap", "setlinejoin", "setmiterlimit", "setflat", "setdash",
    "scale", "translate", "rotate", "concat", "setmatrix", "currentmatrix", "transform",
    "itransform", "0 0 moveto", "10 10 lineto", "0 0 50 50 rectfill", "[ 3 5 ] 0 setdash",
    "/Helvetica findfont 12 scalefont setfont", "(AB) show", "(AB) stringwidth",
    "(AB) true charpath", "upath", "ufill", "ustroke", "uappend", "exec", "stop", "exit",
    "quit", "if", "ifelse", "repeat", "for", "forall", "loop", "stopped", "countexecstack",
    "execstack", "disableinterrupt", "clearinterrupt", "errordict", "$error", "vmstatus",
    "bind", "showpage", "erasepage", "currentfile", "token", "search", "anchorsearch",
    "(%d-%s) [ 1 (z) ] 20 string sprintf", "0 setgray", "image", "imagemask", "colorimage",
    "setscreen", "settransfer", "currenttransfer", "setcachedevice", "setcharwidth",
};
constexpr int kWordCount = static_cast<int>(sizeof kWords / sizeof kWords[0]);

// Pieces that run a procedure P (built from the grammar) from inside an
// operator.
const char* const kCallbacks[] = {
    "{ P } settransfer 0.5 setgray",
    "60 45 { P pop pop 0 } setscreen",
    "4 4 8 [ 1 0 0 1 0 0 ] { P (abcd) } image",
    "4 4 8 [ 1 0 0 1 0 0 ] { P (ab) } false 3 colorimage",
    "4 4 true [ 1 0 0 1 0 0 ] { P <ff00> } imagemask",
    "0 0 moveto 9 9 lineto 5 0 lineto { P } { P } { P } { P } pathforall",
    "{ 0 0 9 9 setbbox 0 0 moveto 9 9 lineto 9 0 lineto closepath P } ufill",
    "{ 0 0 9 9 setbbox 0 0 moveto 9 9 lineto P } ustroke",
    "0 0 moveto { P } (abc) kshow",
    "/T3 << /FontType 3 /FontMatrix [ 0.001 0 0 0.001 0 0 ] /FontBBox [ 0 0 1000 1000 ] "
    "/Encoding 256 array dup 97 /a put dup 98 /b put /BuildChar { 500 0 0 0 500 500 "
    "setcachedevice P pop pop 0 0 moveto 500 500 lineto 500 0 lineto fill } >> definefont "
    "10 scalefont setfont 0 0 moveto (abba) show",
    "{ P } stopped",
    "{ P } exec",
    "3 { P } repeat",
    "[ 1 2 ] { P } forall",
    "{ P } loop",
};
constexpr int kCallbackCount = static_cast<int>(sizeof kCallbacks / sizeof kCallbacks[0]);

// A sequence of pieces: a byte below 40 opens a callback piece whose
// procedure is the sequence that follows, up to a byte of 255 or the end.
std::string sequence(FuzzInput& in, int depth)
{
    std::string out;
    while (!in.empty() && out.size() < 4096) {
        uint8_t b = in.byte();
        if (b == 255 && depth > 0)
            break;
        if (b < 40 && depth < 6) {
            std::string body = sequence(in, depth + 1);
            std::string piece = kCallbacks[in.byte() % kCallbackCount];
            for (size_t at = piece.find("P "); at != std::string::npos;
                 at = piece.find("P ", at + body.size()))
                piece.replace(at, 1, body);
            out += piece;
        } else if (b < 60) {
            // Numbers from the bytes themselves: sizes, counts, angles.
            out += std::to_string(static_cast<int8_t>(in.byte()) * (b - 39));
        } else {
            out += kWords[(b + in.byte()) % kWordCount];
        }
        out += ' ';
    }
    return out;
}

// ---------------------------------------------------------------- jobs

std::mutex lock;
std::condition_variable cv;
bool done = false;

void on_done(int, void*)
{
    std::lock_guard<std::mutex> hold(lock);
    done = true;
    cv.notify_all();
}

// On the worker, before the job's modules start: a ceiling well under the
// fuzzer's memory limit.
void lower_ceiling(int)
{
    sable_memory_ceiling = static_cast<uint32_t>(sable_memory_counters().in_use + (192u << 20));
}

std::string document_path, output_path;

void set_up()
{
    const char* t = std::getenv("TMPDIR");
    std::string root = std::string(t && *t ? t : "/tmp") + "/sablex-program-fuzz-" +
                       std::to_string(getpid());
    mkdir(root.c_str(), 0700);
    const char* fonts = std::getenv("SABLEX_FUZZ_FONTS");
    std::string font_dir = fonts && *fonts ? std::string(fonts) : root;
    std::string reg = root + "/registry.reg";
    std::ofstream(reg) << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\n"
                          "\"FontPath\"=\"" << font_dir << "\"\n";
    setenv("SABLEX_REGISTRY", reg.c_str(), 1);
    document_path = root + "/program.ps";
    output_path = root + "/program.svg";
    mrw_job_trace = lower_ceiling;
    if (!mrw_attach())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    set_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 12)
        return 0;
    FuzzInput in{data, size};
    std::string program = sequence(in, 0);
    // SABLEX_FUZZ_PRINT=1 shows the program a crash or hang input builds.
    if (std::getenv("SABLEX_FUZZ_PRINT"))
        std::fprintf(stderr, "program: %s\n", program.c_str());
    std::ofstream(document_path, std::ios::trunc) << "%!PS\n" << program << "\n";
    {
        std::lock_guard<std::mutex> hold(lock);
        done = false;
    }
    if (mrw_submit_job(document_path.c_str(), output_path.c_str(), MRW_FORMAT_SVG, on_done, nullptr) != 0)
        return 0;
    std::unique_lock<std::mutex> hold(lock);
    if (!cv.wait_for(hold, std::chrono::milliseconds(300), [] { return done; })) {
        hold.unlock();
        mrw_cancel_job();
        hold.lock();
        // The cancel must end the job; a hang here is a finding.
        cv.wait(hold, [] { return done; });
    }
    return 0;
}
