// sablex: the command-line host. Runs one conversion through the public API,
// waits for the completion callback, prints the interpreter's messages to
// stderr and exits with the API error code. SIGINT, SIGTERM and --timeout
// cancel the job (code 2).
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <signal.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sablex/mrw.h"

namespace {

// Holds its own copies of the strings, so a list of these stays usable after the enumeration
// callback has returned.
struct Format {
    int code;
    std::string extension;
    std::string description;
};

// The user pointer must be the vector that formats() passes in. Neither string may be null,
// because std::string is built straight from both.
int collect_format(int code, const char* ext, const char* desc, void* user)
{
    static_cast<std::vector<Format>*>(user)->push_back({code, ext, desc});
    return 0;
}

std::vector<Format> formats()
{
    std::vector<Format> list;
    mrwEnumOutputFormats(collect_format, &list);
    return list;
}

std::string messages()
{
    // A length of zero or less means there is no text. The buffer gets one byte more than the
    // length for the terminator, and the resize drops it again: for a length of 5, six bytes are
    // passed and five are kept. A failed fetch also gives an empty string, so callers have one
    // case to test.
    int n = mrwLastErrorMessageLength();
    if (n <= 0)
        return std::string();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    if (mrwLastErrorMessage(text.data(), static_cast<unsigned>(text.size())) != 0)
        return std::string();
    text.resize(static_cast<size_t>(n));
    return text;
}

// The stream is a parameter because --help prints to stdout, while a wrong command line prints to
// stderr.
void usage(FILE* out)
{
    std::fprintf(out,
                 "usage: sablex INPUT OUTPUT [-f FORMAT] [-o OPTIONSFILE] [--dpi N]\n"
                 "              [--color-depth N] [--tiff-compression N] [--page-size W H]\n"
                 "              [--clip X0 Y0 X1 Y1] [--bbox-margin MM] [--cgm-version N]\n"
                 "              [--scale-text PERCENT] [--text-to-paths] [--no-images]\n"
                 "              [--no-text] [--no-paths] [--cropping N] [--clipping N]\n"
                 "              [--timeout SECONDS] [--quiet]\n"
                 "Converts one PostScript or EPS file. FORMAT is a name or a numeric\n"
                 "format code; without it the output file's extension decides.\n"
                 "After a conversion it says which files it wrote (--quiet: nothing).\n"
                 "SIGINT, SIGTERM and --timeout cancel the job; the exit code is then 2.\n");
}

std::string printable(const std::string& text);

// The file of page n of a job writing to `output`, named as the library
// names it: "stem-n.ext", or "namen" without an extension.
std::string page_file(const std::string& output, int n)
{
    if (n <= 1)
        return output;
    size_t dot = output.rfind('.');
    // A dot before the last slash belongs to a directory name. For page 3, "a.d/out.eps" becomes
    // "a.d/out-3.eps", but "a.d/out" has no extension of its own and becomes "a.d/out3".
    size_t slash = output.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return output + std::to_string(n);
    return output.substr(0, dot) + "-" + std::to_string(n) + output.substr(dot);
}

// What an API code means, in words.
const char* code_words(int code)
{
    switch (code) {
    case 1: return "the document stopped with a PostScript error";
    case 2: return "the job was cancelled";
    case 3: return "a file could not be found or may not be used";
    case 4: return "a font could not be used";
    case 5: return "an input or output error (a file could not be read or written)";
    case 6: return "a limit was reached";
    case 7: return "memory ran out";
    case 8: return "the library did not start";
    default: return "the conversion failed";
    }
}

// The summary after a job: the files written and the pages, or what failed.
void summarise(const std::string& output, int format, int pages, int code, std::time_t started)
{
    // Failures go to stderr and return before any file is looked at; the success lines below go to
    // stdout.
    if (code != 0) {
        std::fprintf(stderr, "sablex: %s (code %d)\n", code_words(code), code);
        return;
    }
    // Text output keeps every page in one file.
    const int files = format == 12 ? 1 : pages < 1 ? 1 : pages;
    std::string written;
    int count = 0;
    // With three pages and "out.eps" this looks for out.eps, out-2.eps and out-3.eps. A page count
    // below 1 still gives one pass, so the plain output name is checked in that case too.
    for (int n = 1; n <= files; n++) {
        const std::string name = page_file(output, n);
        struct stat st;
        // A file left by an earlier run is not this job's.
        if (::stat(name.c_str(), &st) != 0 || st.st_mtime < started)
            continue;
        // Names are escaped with printable() because they derive from the command line and may
        // hold control characters.
        written += (count ? ", " : "") + printable(name);
        count++;
    }
    if (count == 0)
        std::printf("sablex: %d page(s), no file written\n", pages < 0 ? 0 : pages);
    else
        std::printf("sablex: %d page(s), wrote %s\n", pages < 1 ? 1 : pages, written.c_str());
}

void list_formats(FILE* out)
{
    // An empty table is taken as a failed start, so the library's own messages are shown in place
    // of the list, with a fixed line if there are none.
    std::vector<Format> list = formats();
    if (list.empty()) {
        std::string why = messages();
        std::fprintf(out, "formats: none, the library did not start:\n%s",
                     why.empty() ? "sablex: the library did not start\n" : why.c_str());
        return;
    }
    std::fprintf(out, "formats:\n");
    for (const Format& f : list)
        std::fprintf(out, "  %-4s %3d  %s\n", f.extension.c_str(), f.code, f.description.c_str());
}

// Format names and extensions: those of the library's table, and "tiff".
int format_from_name(const std::string& name)
{
    // A name made of digits alone is taken as the code itself and is not looked up in the table,
    // so "12" gives 12. A sign is not a digit: "-3" goes through the name lookup instead.
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
        return std::atoi(name.c_str());
    // The temporary vector lives until the loop ends, and the code is returned by value. Case is
    // ignored, so "EPS" and "eps" match the same row.
    for (const Format& f : formats())
        if (strcasecmp(f.extension.c_str(), name.c_str()) == 0)
            return f.code;
    if (strcasecmp(name.c_str(), "tiff") == 0)
        return MRW_FORMAT_TIFF;
    return -1;
}

int format_from_output(const std::string& output)
{
    // The same dot and slash test as in page_file: "a.d/plot" has no extension and gives -1. What
    // follows the last dot goes through format_from_name, so a numeric extension works as well:
    // "plot.12" gives 12.
    size_t dot = output.rfind('.');
    size_t slash = output.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return -1;
    return format_from_name(output.substr(dot + 1));
}

// Guards done and done_pages, which on_done writes and wait_for_job waits on. The flag is never
// set back to false, so one process can wait for one job only.
std::mutex done_lock;
std::condition_variable done_cv;
bool done = false;
int done_pages = 0;

void on_done(int pages, void*)
{
    // The flag and the page count change under one lock, so whoever sees done also sees the
    // matching count. If this runs before the wait begins, nothing is lost, because the waits test
    // the flag and do not rely on the notification alone.
    std::lock_guard<std::mutex> hold(done_lock);
    done = true;
    done_pages = pages;
    done_cv.notify_all();
}

// The document's text as it may reach a terminal: control characters other
// than newline and tab (escape sequences could rewrite the screen or worse)
// are shown as \xHH.
std::string printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    char esc[8];
    for (unsigned char c : text) {
        // The unsigned type matters: bytes from 0x80 up, as in UTF-8 text, pass unchanged, whereas
        // a signed char would make them negative and so below 0x20. An escape byte turns into the
        // four characters \x1b, which fit in the buffer with their terminator.
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void print_messages()
{
    std::string text = messages();
    if (text.empty())
        return;
    // Only a terminal gets the escaped form; a file or pipe receives the bytes as they are.
    // Writing by length also keeps any zero bytes in the text.
    if (isatty(2))
        text = printable(text);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// The directory the output file goes into must exist: the job would
// otherwise fail only when its writer opens the file, or not visibly.
bool output_directory_exists(const std::string& output)
{
    size_t slash = output.rfind('/');
    // Three cases: "out.eps" gives ".", "/out.eps" gives "/", and "a/b/out.eps" gives "a/b".
    // Without the middle case, a file in the root would yield an empty path, and stat would fail
    // on it.
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Waits for the callback; SIGINT, SIGTERM (blocked in every thread, so they
// wait here) or the timeout cancel the job. True when it was cancelled.
bool wait_for_job(const sigset_t& stops, double timeout)
{
    using Clock = std::chrono::steady_clock;
    // A timeout of 0 means no limit. The deadline is then simply the current time, and the loop
    // ignores it because it tests timeout > 0 first. The steady clock keeps changes to the system
    // time from shortening or stretching the limit.
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(timeout > 0 ? timeout : 0));
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(done_lock);
            // Completion is tested before signals and the deadline, so a job that has already
            // finished is not reported as cancelled. The 20 ms limit sets how long a signal or an
            // expired timeout can go unnoticed, and the inner block releases the lock before the
            // signal poll.
            if (done_cv.wait_for(hold, std::chrono::milliseconds(20), [] { return done; }))
                return false;
        }
        // A zero timespec makes sigtimedwait return at once: a signal number if one of the stop
        // signals is pending, otherwise -1.
        timespec poll{0, 0};
        bool stop = sigtimedwait(&stops, nullptr, &poll) > 0;
        if (stop || (timeout > 0 && Clock::now() >= deadline))
            break;
    }
    // Called with done_lock free, since on_done needs that lock to report the end of the job. The
    // wait that follows has no time limit: the function returns only after the callback has run,
    // so main does not read messages or exit while the job is still winding down.
    mrwCancel();
    std::unique_lock<std::mutex> hold(done_lock);
    done_cv.wait(hold, [] { return done; });
    return true;
}

bool need(int argc, int i, int count, const char* flag)
{
    // With argc 5 and the flag at index 3, one argument fits (4 < 5) but two do not (5 < 5 is
    // false). Callers read argv past the flag only after this returns true.
    if (i + count < argc)
        return true;
    std::fprintf(stderr, "sablex: %s needs %d argument%s\n", flag, count, count > 1 ? "s" : "");
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything else: the signals that cancel the job wait for
    // wait_for_job instead of ending the process.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // New threads inherit the mask, so this has to come before the library can start any; a thread
    // with the signals unblocked could take one and end the process. A signal that arrives before
    // the wait begins stays pending, and the first poll picks it up.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    // A separate pass, so help is shown wherever the flag stands, even after a faulty option or
    // when the library failed to start.
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            list_formats(stdout);
            return 0;
        }
    }
    if (mrwLastError() == MRW_ERR_STARTUP) {
        std::string why = messages();
        std::fprintf(stderr, "%s", why.empty() ? "sablex: the library did not start\n" : why.c_str());
        std::fprintf(stderr,
                     "sablex: the registry file names the font directory, e.g.\n"
                     "  REGEDIT4\n"
                     "  [HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\n"
                     "  \"FontPath\"=\"/path/to/fonts\"\n"
                     "scripts/setup-fonts.sh builds a font directory and writes one.\n");
        return MRW_ERR_STARTUP;
    }

    std::vector<std::string> positional;
    std::string format_arg, options_file;
    double timeout = 0;
    bool quiet = false;
    // Most options call their library setter as soon as they are read, so values before a faulty
    // option have already been applied when 64 is returned. The format and the options file are
    // only stored here and used after the loop.
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-f") {
            if (!need(argc, i, 1, "-f"))
                return 64;
            format_arg = argv[++i];
        } else if (a == "-o") {
            if (!need(argc, i, 1, "-o"))
                return 64;
            options_file = argv[++i];
        } else if (a == "--dpi") {
            if (!need(argc, i, 1, "--dpi"))
                return 64;
            mrwSetDPI(std::atoi(argv[++i]));
        } else if (a == "--color-depth") {
            if (!need(argc, i, 1, "--color-depth"))
                return 64;
            mrwSetColorDepth(std::atoi(argv[++i]));
        } else if (a == "--tiff-compression") {
            if (!need(argc, i, 1, "--tiff-compression"))
                return 64;
            mrwSetTIFFCompression(std::atoi(argv[++i]));
        } else if (a == "--page-size") {
            if (!need(argc, i, 2, "--page-size"))
                return 64;
            float w = std::strtof(argv[i + 1], nullptr), h = std::strtof(argv[i + 2], nullptr);
            mrwSetPageSize(w, h);
            // Steps over both values, and the loop's own increment then moves to the next option:
            // from index 3, the values are 4 and 5 and parsing resumes at 6.
            i += 2;
        } else if (a == "--clip") {
            if (!need(argc, i, 4, "--clip"))
                return 64;
            mrwSetClippingRectangle(std::strtof(argv[i + 1], nullptr), std::strtof(argv[i + 2], nullptr),
                                    std::strtof(argv[i + 3], nullptr), std::strtof(argv[i + 4], nullptr));
            i += 4;
        } else if (a == "--bbox-margin") {
            if (!need(argc, i, 1, "--bbox-margin"))
                return 64;
            mrwSetBBoxMargin(std::strtof(argv[++i], nullptr));
        } else if (a == "--cgm-version") {
            if (!need(argc, i, 1, "--cgm-version"))
                return 64;
            mrwSetCGMVersion(std::atoi(argv[++i]));
        } else if (a == "--scale-text") {
            if (!need(argc, i, 1, "--scale-text"))
                return 64;
            mrwScaleText(std::strtof(argv[++i], nullptr));
        } else if (a == "--cropping") {
            if (!need(argc, i, 1, "--cropping"))
                return 64;
            mrwSetCroppingMode(std::atoi(argv[++i]));
        } else if (a == "--clipping") {
            if (!need(argc, i, 1, "--clipping"))
                return 64;
            mrwSetClippingMode(std::atoi(argv[++i]));
        } else if (a == "--timeout") {
            if (!need(argc, i, 1, "--timeout"))
                return 64;
            char* end = nullptr;
            timeout = std::strtod(argv[++i], &end);
            // Text after the number, as in "5s", leaves end on a character and is refused. The
            // negated comparison also rejects NaN, which a test for timeout <= 0 would let
            // through.
            if (!end || *end || !(timeout > 0)) {
                std::fprintf(stderr, "sablex: --timeout needs a number of seconds above 0\n");
                return 64;
            }
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--text-to-paths") {
            mrwConvertCharactersToPaths(1);
        } else if (a == "--no-images") {
            mrwIgnoreImages(1);
        } else if (a == "--no-text") {
            mrwIgnoreText(1);
        } else if (a == "--no-paths") {
            mrwIgnorePaths(1);
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" does not come here but counts as a positional argument. Negative option
            // values such as "--bbox-margin -2" do not either, because the option's own branch has
            // already consumed them.
            std::fprintf(stderr, "sablex: unknown option %s\n", a.c_str());
            usage(stderr);
            return 64;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) {
        usage(stderr);
        return 64;
    }
    // An explicit -f wins over the extension of the output file, which is then not examined.
    int format = format_arg.empty() ? format_from_output(positional[1]) : format_from_name(format_arg);
    if (format < 0) {
        std::fprintf(stderr, "sablex: cannot tell the output format of %s; use -f\n",
                     format_arg.empty() ? positional[1].c_str() : format_arg.c_str());
        list_formats(stderr);
        return 64;
    }
    if (!output_directory_exists(positional[1])) {
        std::fprintf(stderr, "sablex: cannot write %s: its directory does not exist\n",
                     printable(positional[1]).c_str());
        return MRW_ERR_FILE_ACCESS;
    }
    // Loaded after the loop, so the file is read after every setter call from the command line,
    // wherever -o stood.
    if (!options_file.empty())
        mrwLoadOptionsFromFile(options_file.c_str());

    // Taken before the job starts, so that summarise can tell this job's files from older ones.
    // Both times are in whole seconds, and a file stamped in the same second as the start counts
    // as written.
    const std::time_t started = std::time(nullptr);
    // On a non-zero result the program leaves without waiting for the callback. The fallback code
    // covers a refusal for which the library recorded no error, which would otherwise exit with 0.
    if (mrwConvert(positional[0].c_str(), positional[1].c_str(), format, on_done, nullptr) != 0) {
        print_messages();
        return mrwLastError() ? mrwLastError() : MRW_ERR_STARTUP;
    }
    bool cancelled = wait_for_job(stops, timeout);
    print_messages();
    // A cancelled job gets the interrupt code whatever error the library recorded. The page count
    // can be read without the lock below, because wait_for_job has already seen done set under it.
    // With --quiet the summary is left out, for failures too, but the messages above are still
    // printed.
    const int code = cancelled ? MRW_ERR_INTERRUPT : mrwLastError();
    if (!quiet)
        summarise(positional[1], format, done_pages, code, started);
    return code;
}
