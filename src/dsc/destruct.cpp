// The `destruct` operator: its options, the usage text, opening the input
// and output, the header checks, the include search path, module start-up
// and reset, and the clean-up after every call.
#include "dsc/dsc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "dsc/dsc_impl.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/fileops.h"
#include "interp/memory.h"
#include "interp/policy.h"
#include "interp/scanner.h"
#include "interp/stream.h"
#include "interp/unixops.h"
#include "interp/vm.h"

namespace {

// Registered by address in destruct_init, so it needs static lifetime.
const SableOperator destruct_op = {.handler = destruct, .unwind = nullptr, .name = "destruct"};

// The streams of a call, kept reachable for the collector while the
// interpreter runs the rewritten input.
SableObject input_root;
SableObject output_root;
// A call runs on module-level state: one started from the text it
// rewrites would free what the outer call is reading.
bool call_active = false;

const char* const usage_text[] = {
    "usage: ( [options] file) destruct\n",
    "Options:\n",
    "-b\tTry to find the `%%%%BoundingBox:' comment ",
    "in the input file,\n",
    "\tand add code to scale to it.\n",
    "-e\tInterpret input file as Encapsulated PostScript.\n",
    "\tHowever, if the input EPS file has the EPSF string\n",
    "\ton the first line, then the program will find this\n",
    "\tand treat it as an EPS file.  Therefore, the -e\n",
    "\toption is not necessary.\n",
    "\tBinary header is stripped off of input EPS file.\n",
    "-h\tPrint this message.\n",
    "-i\tIgnore font info between %%%%BeginFont and ",
    "%%%%EndFont\n",
    "-I\tSpecify path to needed fonts, files, and\n",
    "\tprocsets.   Specify one directory per option.\n",
    "\tOnly used when verbose option is used.\n",
    "-M\tfd follows that references the input file - Mac Option.\n",
    "-s\tConvert EPS file to PS file.  Input EPS file is\n",
    "\tinserted within framework of PS file.\n",
    "-t\tTry to find the `%%%%BoundingBox:' comment ",
    "in the input file,\n",
    "\tand add code to translate to it.\n",
    "-v\tVerbose option. Check integrity of comments and\n",
    "\tdisplay discrepancies and errors.\n",
    "-n\tNumber of pages to output.\n",
    "-o\tDo not process OPI comments.\n",
    "-oo\tSuppress OPI object data.\n",
    "-p\tFirst page to output.\n",
    "-x\tSets up destruct for ps-to-vec conversion.\n",
    "file\tSpecify input file.\n",
};

// The usage lines are formats, so that "%%%%" prints as "%%".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void print_usage()
{
    for (const char* text : usage_text)
        dsc_message(text);
}
#pragma GCC diagnostic pop

// A version number of at most three characters from `text`, read only as
// far as the word goes.
double header_version(const char* text)
{
    // Three characters are copied at most, so the fourth byte stays zero and ends the string:
    // "3.0" gives 3 and "10.0" is read as "10.". Text without a number gives 0.
    char digits[4] = {};
    std::strncpy(digits, text, 3);
    return static_cast<double>(std::strtof(digits, nullptr));
}

void set_root(SableObject& root, SableStream* s)
{
    // A null stream stores a null object, so the root no longer keeps the former stream reachable.
    root = s ? sable_file_obj(s) : sable_null();
}

// A descriptor the host handed over; none is handed over today, so only
// trusted documents may name one. The stream reads a duplicate, so closing
// it never closes the host's descriptor.
SableStream* open_descriptor(const char* digits)
{
    char* end = nullptr;
    long fd = std::strtol(digits, &end, 10);
    // The whole word must be a number that fits an int, so an empty value or "5x" is refused
    // before anything is duplicated.
    if (!sable_trusted_documents() || end == digits || *end || fd < 0 || fd > 0x7fffffff)
        return nullptr;
    int copy = ::dup(static_cast<int>(fd));
    if (copy < 0)
        return nullptr;
    SableStream* s = psf_fdopen(copy, "r");
    // No stream has taken over the duplicate in this case, so it is closed here.
    if (!s)
        ::close(copy);
    return s;
}

// Opens a file through the read or write policy. Null comes back with errno set on a policy
// refusal, because read_words prints strerror(errno) in its message.
SableStream* open_named(const char* name, bool input)
{
    if (input) {
        const char* path = sable_policy_read_path(name);
        if (!path) {
            // A missing path does not say why the policy gave none. If the name exists the reason
            // reported is denied access, otherwise that there is no such file.
            errno = ::access(name, F_OK) == 0 ? EACCES : ENOENT;
            return nullptr;
        }
        return psf_open(path, "r");
    }
    if (!sable_policy_may_write(name)) {
        errno = EACCES;
        return nullptr;
    }
    return psf_open(name, "w");
}

// Returns -1 so that a caller can print the message and fail in one statement.
int invalid_option(const char* word)
{
    dsc_message("destruct: invalid option `-%s'.\n", word + 1);
    return -1;
}

// Reads the words of the operand: 1 to go on, 0 after the usage text, -1
// on a failure (its message printed).
int read_words(char** words, int count)
{
    SableDscOptions& o = dsc_options;
    for (int i = 0; i < count; i++) {
        const char* w = words[i];
        // The first plain word is the input and the second the output. A lone "-" fills the same
        // two places in the same order, so "- out.ps" reads standard input and writes out.ps.
        if (w[0] != '-') {
            if (o.input && o.output) {
                dsc_message("destruct: too many file name arguments.\n");
                return -1;
            }
            bool input = !o.input;
            SableStream* s = open_named(w, input);
            if (!s) {
                dsc_message("destruct: can't open `%s': %s\n", w, std::strerror(errno));
                return -1;
            }
            (input ? o.input : o.output) = s;
            continue;
        }
        // Values are joined to their letter, as in "-n5" or "-Ifonts". Words are handled from left
        // to right, so a later option overrides an earlier one that sets the same field.
        switch (w[1]) {
        case '\0':
            if (!o.input)
                o.input = sable_stdin;
            else if (!o.output)
                o.output = sable_stdout;
            else
                return invalid_option(w);
            break;
        case 'b': o.bbox_code = o.bbox_scale = true; break;
        case 'e': o.eps_mode = true; break;
        // Selects the loop in run that reads comments without executing the program. destruct_main
        // then insists on a named output.
        case 'f': o.filter_mode = false; break;
        // Stops at once, whatever words follow. Streams already opened are closed by clean_up.
        case 'h': print_usage(); return 0;
        case 'i': o.ignore_fonts = true; break;
        case 'I': add_search_path(w + 2, 1); break;
        case 'M':
            // An input named earlier is replaced, so it is closed first or nothing would refer to
            // it any more. Standard input is shared and stays open.
            if (o.input && o.input != sable_stdin)
                psf_close(o.input);
            o.input = open_descriptor(w + 2);
            if (!o.input) {
                dsc_message("destruct: file error");
                return -1;
            }
            break;
        case 'n': o.page_count = dsc_int(w + 2); break;
        case 'o':
            // "-oo" keeps OPI handling on but suppresses the object data, while "-o" switches the
            // handling off.
            if (w[2] == 'o')
                o.opi = o.opi_suppress_data = true;
            else
                o.opi = false;
            break;
        case 'p': o.first_page = dsc_int(w + 2); break;
        case 's': o.wrap_eps = true; break;
        case 't': o.bbox_code = true; break;
        case 'v': o.verbose = true; break;
        case 'x': o.vector_setup = o.opi = o.opi_suppress_data = true; break;
        default:
            invalid_option(w);
            dsc_message("For more information, type `( -h ) destruct'.\n");
            return -1;
        }
    }
    return 1;
}

void version_message(const char* who, double version)
{
    if (!dsc_options.verbose)
        return;
    if (version > 3.0)
        dsc_message("%s Version > 3.0 (%2.1f)\n", who, version);
    else
        dsc_message("%s Version %2.1f\n", who, version);
}

// The header line's checks: 0, or -1 with the message printed.
int check_header(const char* header)
{
    SableDscOptions& o = dsc_options;
    int n = 0;
    char** w = divide_args(header, &n);
    if (!w) {
        dsc_message("divide_string: return NULL pointer.\n");
        return -1;
    }
    int result = 0;
    if (std::strncmp(w[0], "%!PS-Adobe-", 11) == 0) {
        double v = header_version(w[0] + 11);
        version_message("Adobe", v);
        // Versions up to and including 3.0 are processed; a higher one only sets pass_through.
        o.pass_through = v > 3.0;
    } else if (std::strncmp(w[0], "%!", 2) != 0) {
        dsc_message("Not a standard PostScript file.\n");
        result = -1;
    }
    // The EPSF mark counts only in a header of exactly two words. "%!PS-Adobe-3.0 EPSF-3.0" turns
    // eps_mode on without "-e", and an EPSF version above 3.0 turns it off even if "-e" was given.
    if (result == 0 && n == 2 && std::strncmp(w[1], "EPSF-", 5) == 0) {
        double v = header_version(w[1] + 5);
        version_message("EPSF", v);
        if (v > 3.0) {
            o.eps_mode = false;
            if (o.verbose)
                dsc_message("Version not supported. Turn off eps mode.\n");
            o.pass_through = true;
        } else {
            o.eps_mode = true;
        }
    }
    free_word_list(w, n);
    return result;
}

// Skips what precedes the first "%" (a binary preview header, say) and
// reads the header line: the line, or null with the message printed.
char* find_header(SableStream* in)
{
    int c;
    while ((c = psf_getc(in)) >= 0 && c != '%') {
    }
    if (c < 0) {
        dsc_message("destruct: cannot find PostScript header.\n");
        return nullptr;
    }
    // The percent sign belongs to the header line, so it goes back before copy_line reads.
    psf_ungetc('%', in);
    int length = 0;
    char* line = copy_line(in, &length);
    if (!line)
        dsc_message("destruct: early EOF reached.\n");
    return line;
}

// find_header has already consumed the line from the input, so it is split again and echoed by
// hand. A failed split marks the call as failed but does not stop it.
void reemit_header(const char* header)
{
    int n = 0;
    char** w = divide_args(header, &n);
    if (!w) {
        dsc_message("divide_string: return NULL pointer.\n");
        dsc_state.failed = true;
        return;
    }
    echo_word_list(w, n);
    free_word_list(w, n);
}

// Without filter mode the comments are worked through until process_comment returns -1. In filter
// mode the hooks are placed on the input first, so the interpreter executes what they deliver, and
// a positive result from it becomes -1.
int run(SableStream* in)
{
    if (!dsc_options.filter_mode) {
        while (process_comment(nullptr) != -1) {
        }
        return 0;
    }
    install_engine_hooks(in);
    SableObject program = sable_file_obj(in, true);
    return sable_execute(&program) > 0 ? -1 : 0;
}

// Gives each call fresh counters and options. It releases nothing: buffers, lists and streams were
// given up by clean_up at the end of the call before.
void reset_call_state()
{
    SableDscState& st = dsc_state;
    SableDscOptions& o = dsc_options;
    st.failed = false;
    o.filter_mode = true;
    st.document_nest = st.setup_nest = st.page_setup_nest = st.preview_nest = 0;
    st.binary_nest = st.file_nest = st.font_nest = st.procset_nest = 0;
    st.resource_nest = st.object_nest = st.feature_count = 0;
    st.budget = kDscBudget;
    st.line_chars = 0;
    o.bbox_code = o.bbox_scale = o.vector_setup = o.verbose = o.eps_mode = false;
    st.bbox_seen = o.wrap_eps = st.creator_quark = false;
    st.section_state = kSectionNone;
    st.section_unit = kUnitBytes;
    o.ignore_fonts = st.in_ignored_font = st.in_ignored_font_resource = false;
    o.opi = o.opi_suppress_data = st.suppress_object = false;
    // Only a neutral start; destruct_main sets the real page defaults before it reads the options.
    o.first_page = o.last_page = o.page_count = 0;
    st.page_in_range = false;
    st.end_of_input = st.pending_end = st.exhausted = false;
    st.delivery = 0;
    o.input = o.output = nullptr;
}

// Undoes everything a call may have set up, however far it got, so each step has to cope with
// parts that were never filled.
void clean_up(char** words, int count) noexcept
{
    SableDscState& st = dsc_state;
    SableDscOptions& o = dsc_options;
    free_hash_table();
    for (int k = 0; k < kDscKinds; k++) {
        free_ptr_list(&st.needed[k]);
        free_ptr_list(&st.supplied[k]);
        free_ptr_list(&st.seen[k]);
    }
    free_text_buffer(&st.line);
    free_text_buffer(&st.lookahead);
    free_text_buffer(&st.output);
    free_text_buffer(&st.section);
    while (st.push_count > 0 || st.push_head)
        delete_node();
    opi_clear();
    add_search_path(nullptr, 0);
    // Streams opened for the call are closed. Standard input outlives it, so it only gets its own
    // hooks back and can be read normally afterwards.
    if (o.input && o.input != sable_stdin)
        psf_close(o.input);
    else if (o.input)
        restore_stream_hooks(o.input);
    if (o.output && o.output != sable_stdout)
        psf_close(o.output);
    o.input = o.output = nullptr;
    // This is a second pointer to the output stream, so it must not survive the close above.
    dsc_output_stream = nullptr;
    set_root(input_root, nullptr);
    set_root(output_root, nullptr);
    free_word_list(words, count);
    // Cleared last, so a new call is accepted only once the shared state has been released.
    call_active = false;
}

// Ties clean_up to the scope of destruct, so it runs after a normal return, an early failure and
// an exception alike.
struct CallCleanup {
    char** words;
    int count;
    ~CallCleanup() { clean_up(words, count); }
};

}  // namespace

// ---------------------------------------------------------------- entry points

void add_search_path(const char* directory, int add)
{
    // With add at 0 the whole path is dropped and the directory ignored. Otherwise directories are
    // joined by semicolons, so "." followed by "-Ifonts" gives ".;fonts".
    SableTextBuffer& path = dsc_options.search_path;
    if (!add) {
        free_text_buffer(&path);
        return;
    }
    if (!directory)
        return;
    if ((path.length > 0 && append_bytes_grow(&path, ";", 1, 100) < 0) ||
        append_bytes_grow(&path, directory, static_cast<int32_t>(std::strlen(directory)), 100) < 0)
        dsc_message("add_search_path: unable to allocate memory.\n");
}

// Runs one call on state that reset_call_state has prepared: 0 after the usage text, -1 on
// failure, otherwise the result of run. Streams are left open on every return, because the
// caller's guard closes them.
int destruct_main(char** words, int count)
{
    SableDscOptions& o = dsc_options;
    // The page defaults stand before the options are read so that "-p" and "-n" can override them.
    o.first_page = 1;
    o.last_page = kDscBudget;
    o.page_count = kDscBudget;
    dsc_state.page_in_range = true;
    o.pass_through = false;
    // Added before the options are read, so the current directory comes ahead of those given with
    // "-I".
    add_search_path(".", 1);

    int r = read_words(words, count);
    if (r <= 0)
        return r;
    // Filter mode may fall back to standard output, but without it the output has to be named, if
    // only by "-".
    if (!o.filter_mode && !o.output) {
        dsc_message("Output filename must be specified.\n");
        return -1;
    }
    if (!o.input)
        o.input = sable_stdin;
    if (!o.output)
        o.output = sable_stdout;
    // Both streams are rooted before run starts the interpreter, whose collector could otherwise
    // find them unreachable.
    set_root(input_root, o.input);
    set_root(output_root, o.output);
    dsc_output_stream = o.output;
    if (initialize_hash_table() < 0)
        return -1;

    // The header has to be read through the stream's own hooks; run installs the rewriting ones
    // only after the header is dealt with.
    restore_stream_hooks(o.input);
    char* header = find_header(o.input);
    if (!header)
        return -1;
    if (check_header(header) < 0)
        return -1;
    // An EPS file counts as a single page, which overrides "-p" and "-n". The wrapper head must be
    // written before the header is echoed.
    if (o.eps_mode) {
        o.first_page = 1;
        o.page_count = 1;
        if (o.wrap_eps)
            emit_eps_wrapper_head();
    }
    // "-p3 -n2" gives 2 - 1 + 3 = 4, so pages 3 to 4 are kept. The sum is made in 64 bits and
    // clamped, so a large count with a large first page cannot overflow.
    o.last_page = platform_clamp_i32(int64_t(o.page_count) - 1 + o.first_page);
    reemit_header(header);
    return run(o.input);
}

void destruct()
{
    SableObject text = sable_pop_type(SABLE_T_STRING);
    psfile_check_read_access(text);
    // Tested before reset_call_state, which would wipe the fields the running call depends on. The
    // operand has been popped by then.
    if (call_active) {
        dsc_message("destruct: already running.\n");
        return;
    }
    // The operand carries a length and need not end in a zero byte, so a terminated copy is made
    // for divide_args.
    char* copy = static_cast<char*>(sable_malloc(text.length + 1u));
    if (!copy)
        sable_error(SABLE_VMERROR);
    std::memcpy(copy, text.value.s, text.length);
    copy[text.length] = '\0';
    int count = 0;
    char** words = divide_args(copy, &count);
    // The words are used after this, so they must not point into the copy.
    sable_free(copy);

    call_active = true;
    reset_call_state();
    // Declared after the reset, so clean_up never sees stream pointers from an earlier call. It
    // also takes over the word list.
    CallCleanup guard{words, count};
    destruct_main(words, count);
}

// Returns the module to its start values by plain assignment, without freeing or closing anything;
// that is left to clean_up.
void destruct_reset() noexcept
{
    dsc_state = SableDscState{};
    dsc_options = SableDscOptions{};
    for (SableDscHashNode*& head : dsc_hash_table)
        head = nullptr;
    dsc_options.filter_mode = true;
    // Holds only outside a call, since reset_call_state switches it off again until "-v" is read.
    dsc_options.verbose = true;
    dsc_state.budget = kDscBudget;
    dsc_output_stream = nullptr;
    input_root = output_root = sable_null();
    call_active = false;
}

void destruct_init()
{
    if (!sable_extensions)
        return;
    // Comes before the roots are registered, so the collector finds valid null objects in them
    // from the start.
    destruct_reset();
    sable_add_gc_root(&input_root);
    sable_add_gc_root(&output_root);
    add_op(&destruct_op);
}
