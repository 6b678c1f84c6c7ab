// The file operators. File names are checked against the document file
// policy after "%os%" is stripped; errors of the platform's calls become
// PostScript errors through one errno table per kind of call.
#include "interp/fileops.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "api/messages.h"
#include "interp/codec.h"
#include "interp/control.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/filter.h"
#include "interp/glob.h"
#include "interp/memory.h"
#include "interp/name.h"
#include "interp/policy.h"
#include "interp/scanner.h"
#include "interp/stream.h"
#include "interp/strops.h"
#include "interp/typeops.h"
#include "interp/vm.h"
#include "platform/saturate.h"

namespace {

// ---------------------------------------------------------------- names and checks

// A name that does not fit is refused rather than cut, so that no other
// file than the one named is ever opened.
constexpr size_t kNameMax = PATH_MAX;
using NameBuffer = char[kNameMax];

// The text of a file-name string. Raises limitcheck when it does not fit
// and undefinedfilename when it holds a zero byte (no file has that name).
void copy_name(const SableObject& s, NameBuffer& out)
{
    if (size_t(s.length) >= kNameMax)
        sable_error(SABLE_LIMITCHECK);
    if (s.length && std::memchr(s.value.s, 0, s.length))
        sable_error(SABLE_UNDEFINEDFILENAME);
    std::memcpy(out, s.value.s, s.length);
    out[s.length] = '\0';
}

const char* strip_os(const char* name) { return std::strncmp(name, "%os%", 4) == 0 ? name + 4 : name; }

SableStream* write_stream(const SableObject& file)
{
    sable_need_writable(file);
    if (!psfile_stream_writable(file.value.file))
        sable_error(SABLE_INVALIDACCESS);
    return file.value.file;
}

// A popped string operand that is read.
SableObject pop_readable_string()
{
    SableObject s = sable_pop_type(SABLE_T_STRING);
    psfile_check_read_access(s);
    return s;
}

void fail_if_failed(const SableStream* s)
{
    if (s->flags & PSF_ERROR)
        sable_error(SABLE_IOERROR);
}

// A file the reading operators read: one open for reading, which may have
// reached its end (or been closed), when they give their end-of-file
// result; invalidaccess for one not open for reading, ioerror for one
// that failed.
SableStream* reading_stream(const SableObject& file)
{
    psfile_check_read_access(file);
    SableStream* s = file.value.file;
    if (!(s->flags & (PSF_READ | PSF_RW)))
        sable_error(SABLE_INVALIDACCESS);
    fail_if_failed(s);
    return s;
}

bool ended(const SableStream* s) { return s->flags & PSF_EOF; }

// The operands of the read-into-string operators: file string.
struct ReadInto {
    SableObject string;
    SableStream* stream;
};

ReadInto pop_read_into()
{
    sable_need(2);
    SableObject str = sable_pop_type(SABLE_T_STRING);
    SableObject file = sable_pop_type(SABLE_T_FILE);
    sable_need_writable(str);
    return {str, reading_stream(file)};
}

void push_substring(const SableObject& s, int length)
{
    SableObject sub;
    sable_opush(*sable_substring(&sub, &s, 0, length));
}

// Their results: the filled part, and true unless the stream ended.
void push_read_result(const ReadInto& r, int length)
{
    push_substring(r.string, length);
    sable_opush(sable_bool(!(r.stream->flags & PSF_EOF)));
}

// ---------------------------------------------------------------- errno tables

struct ErrnoMap {
    int err;
    int error;
};

const ErrnoMap open_errors[] = {
    {ENOENT, SABLE_UNDEFINEDFILENAME}, {ENOMEM, SABLE_VMERROR},
    {EACCES, SABLE_INVALIDFILEACCESS}, {ENOTDIR, SABLE_INVALIDFILEACCESS},
    {EISDIR, SABLE_INVALIDFILEACCESS}, {ENFILE, SABLE_LIMITCHECK},
    {EMFILE, SABLE_LIMITCHECK},
};
// EISDIR: Linux's unlink refuses a directory with it, where remove() would
// have deleted an empty one; it is an access refusal like EPERM.
const ErrnoMap delete_errors[] = {
    {EPERM, SABLE_INVALIDFILEACCESS},  {EACCES, SABLE_INVALIDFILEACCESS},
    {EROFS, SABLE_INVALIDFILEACCESS},  {EISDIR, SABLE_INVALIDFILEACCESS},
    {ENOENT, SABLE_UNDEFINEDFILENAME}, {ENOTDIR, SABLE_UNDEFINEDFILENAME},
};
const ErrnoMap rename_errors[] = {
    {ENOENT, SABLE_UNDEFINEDFILENAME}, {ENOTDIR, SABLE_UNDEFINEDFILENAME},
    {EACCES, SABLE_INVALIDFILEACCESS}, {EEXIST, SABLE_INVALIDFILEACCESS},
    {EISDIR, SABLE_INVALIDFILEACCESS}, {EINVAL, SABLE_INVALIDFILEACCESS},
    {EROFS, SABLE_INVALIDFILEACCESS},  {ENOTEMPTY, SABLE_INVALIDFILEACCESS},
};

template <size_t N>
[[noreturn]] void raise_errno(const ErrnoMap (&table)[N], int err)
{
    for (const ErrnoMap& m : table)
        if (m.err == err)
            sable_error(m.error);
    sable_error(SABLE_IOERROR);
}

// ---------------------------------------------------------------- opening

SableStream* open_special(const char* name, bool reading)
{
    struct Special {
        const char* name;
        SableStream** stream;
        bool for_reading;
    };
    const Special standard[] = {
        {"%stdin", &sable_stdin, true},
        {"%stdout", &sable_stdout, false},
        {"%stderr", &sable_stderr, false},
    };
    for (const Special& sp : standard)
        if (std::strcmp(name, sp.name) == 0) {
            if (reading != sp.for_reading)
                sable_error(SABLE_INVALIDFILEACCESS);
            return *sp.stream;
        }
    if (std::strcmp(name, "%lineedit") == 0)
        sable_error(reading ? SABLE_UNIMPLEMENTED : SABLE_INVALIDFILEACCESS);
    if (std::strcmp(name, "%statementedit") == 0) {
        if (!reading)
            sable_error(SABLE_INVALIDFILEACCESS);
        const char* statement = read_statement(sable_stdin);
        if (!statement)
            sable_error(SABLE_UNDEFINEDFILENAME);
        SableStream* s = psf_sopen(statement, static_cast<int>(std::strlen(statement)), "r");
        if (!s)
            sable_error(SABLE_VMERROR);
        return s;
    }
    return nullptr;
}

// The stream shows the name the document gave, not the resolved one.
void keep_given_name(SableStream* s, const char* name)
{
    if (s->name && std::strcmp(s->name, name) == 0)
        return;
    if (char* shown = sable_strdup(name)) {
        sable_free(s->name);
        s->name = shown;
    }
}

// ---------------------------------------------------------------- run

// How far the header line is looked for before the file is taken to have
// none; the bytes read are put back, so this is what the buffer may grow by.
constexpr size_t kHeaderSearch = 60000;

// Whether the "%!" ending `seen` starts the header: at the start of the file
// or of a line, or anywhere after a DOS EPS file's binary header (whose
// PostScript section need not start a line).
bool starts_header(const std::string& seen, bool dos_eps)
{
    size_t n = seen.size();
    if (n < 2 || seen[n - 2] != '%' || seen[n - 1] != '!')
        return false;
    return dos_eps || n == 2 || seen[n - 3] == '\n' || seen[n - 3] == '\r';
}

// Skips leading junk up to the header line, so that a binary header (a DOS
// EPS file's) is never interpreted. A file with no header line runs from
// its first byte: everything read is put back.
void skip_to_header(SableStream* s)
{
    static const char dos_magic[] = "\xC5\xD0\xD3\xC6";
    std::string seen;
    bool dos_eps = false;
    int c;
    while (seen.size() < kHeaderSearch && (c = s->getc(s)) >= 0) {
        seen += static_cast<char>(c);
        if (seen.size() == 4 && seen == dos_magic)
            dos_eps = true;
        if (starts_header(seen, dos_eps)) {
            seen.erase(0, seen.size() - 2);
            break;
        }
    }
    fail_if_failed(s);
    if (seen.size() > 2)
        s->flags &= ~PSF_EOF;  // the bytes put back are still to be read
    if (psf_unread(s, reinterpret_cast<const unsigned char*>(seen.data()), static_cast<int>(seen.size())) < 0)
        sable_error(SABLE_VMERROR);
}

// A stop inside the file went to a stopped outside run; the execution
// stack is already at that stopped's level. When that level is outside the
// executor call that ran run as well, the call must end with the stop too.
void pass_stop_on()
{
    SableErrorFrame* f = sable_current_frame;
    if (f && sable_estack.count <= f->exec_depth)
        f->stop_flag = -1;
}

// ---------------------------------------------------------------- operators: open and close

void op_file()
{
    sable_need(2);
    SableObject access = pop_readable_string();
    SableObject name = pop_readable_string();
    // Any access but "r" and "w" is refused before the name is looked at.
    char mode[2] = {0, 0};
    if (access.length == 1)
        mode[0] = static_cast<char>(access.value.s[0]);
    if (std::strcmp(mode, "r") != 0 && std::strcmp(mode, "w") != 0)
        sable_error(SABLE_INVALIDFILEACCESS);
    NameBuffer text;
    copy_name(name, text);
    sable_opush(sable_file_obj(open_file_by_name(text, mode)));
}

void op_closefile() { psf_close(sable_pop_type(SABLE_T_FILE).value.file); }

void op_run()
{
    SableObject name = pop_readable_string();
    NameBuffer text;
    copy_name(name, text);
    SableStreamCloser guard{open_file_by_name(text, "r")};
    skip_to_header(guard.stream);
    SableObject program = sable_file_obj(guard.stream, true);
    int flag = sable_execute(&program);
    if (flag > 0)
        sable_error(SABLE_INVALIDEXIT);
    if (flag < 0)
        pass_stop_on();
}

// ---------------------------------------------------------------- operators: bytes and strings

void op_read()
{
    SableStream* s = reading_stream(sable_pop_type(SABLE_T_FILE));
    int c = ended(s) ? -1 : s->getc(s);
    if (c < 0) {
        fail_if_failed(s);
        sable_opush(sable_bool(false));
        return;
    }
    sable_opush(sable_int(c));
    sable_opush(sable_bool(true));
}

void op_write()
{
    sable_need(2);
    int value = sable_pop_type(SABLE_T_INTEGER).value.i;
    SableStream* s = write_stream(sable_pop_type(SABLE_T_FILE));
    if (psf_putc(value & 0xFF, s) < 0)
        sable_error(SABLE_IOERROR);
}

void op_readhexstring()
{
    ReadInto r = pop_read_into();
    SableObject& str = r.string;
    SableStream* s = r.stream;
    int n = 0;
    int high = -1;
    while (n < str.length && !ended(s)) {
        int c = s->getc(s);
        if (c < 0) {
            fail_if_failed(s);
            break;
        }
        if (hex_pair_add(high, hex_digit_value(c), str.value.s[n]))
            n++;
    }
    push_read_result(r, n);
}

void op_writehexstring()
{
    sable_need(2);
    SableObject str = pop_readable_string();
    SableStream* s = write_stream(sable_pop_type(SABLE_T_FILE));
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < str.length; i++) {
        unsigned char b = str.value.s[i];
        if (psf_putc(digits[b >> 4], s) < 0 || psf_putc(digits[b & 15], s) < 0)
            sable_error(SABLE_IOERROR);
    }
}

// The stream state is checked as for read: reading a write stream would
// mark it ended and silence it.
void op_readstring()
{
    ReadInto r = pop_read_into();
    SableObject& str = r.string;
    SableStream* s = r.stream;
    int n = ended(s) ? 0 : psf_read_bytes(s, str.value.s, str.length);
    if (n < str.length)
        fail_if_failed(s);
    push_read_result(r, n);
}

void op_writestring()
{
    sable_need(2);
    SableObject str = pop_readable_string();
    SableStream* s = write_stream(sable_pop_type(SABLE_T_FILE));
    if (psf_write_bytes(s, str.value.s, str.length) < 0)
        sable_error(SABLE_IOERROR);
}

void op_readline()
{
    ReadInto r = pop_read_into();
    SableObject& str = r.string;
    SableStream* s = r.stream;
    int n = 0;
    while (!ended(s)) {
        int c = s->getc(s);
        if (c < 0) {
            fail_if_failed(s);
            break;
        }
        if (c == '\n')
            break;
        if (c == '\r') {
            int next = s->getc(s);
            if (next >= 0 && next != '\n')
                s->ungetc(next, s);
            break;
        }
        if (n == str.length) {
            s->ungetc(c, s);
            sable_error(SABLE_RANGECHECK);
        }
        str.value.s[n++] = static_cast<unsigned char>(c);
    }
    push_read_result(r, n);
}

void op_bytesavailable()
{
    SableStream* s = sable_pop_type(SABLE_T_FILE).value.file;
    sable_opush(sable_int(psfile_stream_readable(s) ? (s->count > 0 ? s->count : 0) : -1));
}

// ---------------------------------------------------------------- operators: flushing and state

void flush_or_fail(SableStream* s)
{
    if (psf_flush(s) < 0)
        sable_error(SABLE_IOERROR);
}

void op_flush() { flush_or_fail(sable_stdout); }
void op_eflush() { flush_or_fail(sable_stderr); }

void op_flushfile()
{
    SableStream* s = sable_pop_type(SABLE_T_FILE).value.file;
    if (s->flags & PSF_CALLBACK)
        return;
    if (psfile_stream_readable(s)) {
        while (s->getc(s) >= 0) {
        }
    } else if (psfile_stream_writable(s)) {
        flush_or_fail(s);
    }
}

void op_resetfile() { sable_pop_type(SABLE_T_FILE).value.file->count = 0; }

// Sizes and times as 32-bit figures, as the platform gave them.
int32_t figure(double v) { return platform_saturate_i32(v); }

void status_of_name(const SableObject& name)
{
    NameBuffer text;
    copy_name(name, text);
    bool refused;
    int fd = sable_policy_open_read(strip_os(text), O_PATH, &refused);
    struct statx st;
    bool found = fd >= 0 && ::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!found) {
        sable_opush(sable_bool(false));
        return;
    }
    int32_t bytes = figure(double(st.stx_size));
    // Linux keeps no creation time on every file system; the change time
    // stands in for it there.
    auto created = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_ctime.tv_sec;
    sable_opush(sable_int(bytes));
    sable_opush(sable_int(bytes));
    sable_opush(sable_int(figure(double(st.stx_atime.tv_sec))));
    sable_opush(sable_int(figure(double(created))));
    sable_opush(sable_bool(true));
}

void op_status()
{
    sable_need(1);
    const SableObject& top = sable_operand(0);
    if (sable_is(top, SABLE_T_FILE)) {
        SableStream* s = sable_pop().value.file;
        bool open = (s->flags & (PSF_READ | PSF_WRITE | PSF_RW)) && !(s->flags & (PSF_EOF | PSF_ERROR));
        sable_opush(sable_bool(open));
        return;
    }
    status_of_name(pop_readable_string());
}

// ---------------------------------------------------------------- operators: printing

// The text ends at its first zero byte, as with the formatted writers; it
// leaves at once.
void print_to(SableStream* s, const SableObject& str)
{
    if (!s || (s->flags & (PSF_EOF | PSF_ERROR)))
        return;
    const void* nul = std::memchr(str.value.s, 0, str.length);
    size_t n = nul ? size_t(static_cast<const unsigned char*>(nul) - str.value.s) : str.length;
    if (psf_flush(s) < 0)
        return;
    psf_write_bytes(s, str.value.s, n);
    psf_flush(s);
}

void op_print() { print_to(sable_stdout, pop_readable_string()); }
void op_eprint() { print_to(sable_stderr, pop_readable_string()); }

void op_print_object()
{
    SableObject o = sable_pop();
    print_token(&o);
}

// The error number of $error's errorname when handleerror is about to
// report it (newerror set, or an interrupt, which does not set it); 0 when
// there is nothing to report.
int error_to_report()
{
    SableObject* err = sable_dict_get_cstr(&sable_systemdict, "$error");
    if (!err || !sable_is(*err, SABLE_T_DICT))
        return 0;
    SableObject* name = sable_dict_get_cstr(err, "errorname");
    SableObject* fresh = sable_dict_get_cstr(err, "newerror");
    if (!name || !sable_is(*name, SABLE_T_NAME))
        return 0;
    std::string text(name_text(name->value.name), size_t(name_length(name->value.name)));
    if (!(fresh && sable_is(*fresh, SABLE_T_BOOLEAN) && fresh->value.i) && text != "interrupt")
        return 0;
    for (int n = 1; n < SABLE_ERROR_COUNT; n++)
        if (text == sable_error_name(n))
            return n;
    return SABLE_ERROR_COUNT;  // timeout and other names: a plain failure
}

// The job command's own catch: the error that ended the document becomes
// the job's, and the report reaches the host even if %stdout was closed.
void op_joberror()
{
    sable_reopen_console();
    if (int n = error_to_report()) {
        sable_job_error = n;
        mrw_set_last_error(mrw_error_code_for(n));
    }
}

// ---------------------------------------------------------------- operators: the file system

void op_deletefile()
{
    NameBuffer text;
    copy_name(pop_readable_string(), text);
    const char* path = strip_os(text);
    if (!sable_policy_may_write(path))
        sable_error(SABLE_INVALIDFILEACCESS);
    // unlink, not remove: deletefile never removes a directory.
    if (::unlink(path) < 0)
        raise_errno(delete_errors, errno);
}

void op_renamefile()
{
    sable_need(2);
    SableObject to = sable_pop_type(SABLE_T_STRING);
    SableObject from = sable_pop_type(SABLE_T_STRING);
    psfile_check_read_access(from);
    psfile_check_read_access(to);
    NameBuffer from_text, to_text;
    copy_name(from, from_text);
    copy_name(to, to_text);
    const char* old_path = strip_os(from_text);
    const char* new_path = strip_os(to_text);
    if (!sable_policy_may_write(old_path) || !sable_policy_may_write(new_path))
        sable_error(SABLE_INVALIDFILEACCESS);
    // An existing file is never replaced.
    if (::renameat2(AT_FDCWD, old_path, AT_FDCWD, new_path, RENAME_NOREPLACE) < 0)
        raise_errno(rename_errors, errno);
}

void free_names(char** list, char** from)
{
    for (char** p = from; *p; p++)
        std::free(*p);
    std::free(list);
}

void op_filenameforall()
{
    sable_need(3);
    SableObject scratch = sable_pop_type(SABLE_T_STRING);
    SableObject proc = sable_pop();
    if (!(sable_is(proc, SABLE_T_ARRAY) || sable_is(proc, SABLE_T_PACKEDARRAY)) || !sable_is_exec(proc))
        sable_error(SABLE_TYPECHECK);
    SableObject pattern = sable_pop_type(SABLE_T_STRING);
    if (!sable_superexec_active) {
        sable_need_writable(scratch);
        psfile_check_read_access(pattern);
        if (sable_access(proc) == SABLE_ACC_NONE)
            sable_error(SABLE_INVALIDACCESS);
    }
    NameBuffer text;
    copy_name(pattern, text);
    char** list = glob_files(text);
    if (!list)
        return;
    for (char** p = list; *p; p++) {
        size_t len = std::strlen(*p);
        if (len > scratch.length) {
            free_names(list, p);
            sable_error(SABLE_RANGECHECK);
        }
        std::memcpy(scratch.value.s, *p, len);
        std::free(*p);
        push_substring(scratch, static_cast<int>(len));
        if (sable_execute(&proc) > 0) {
            free_names(list, p + 1);
            return;
        }
    }
    std::free(list);
}

// The file along SABLEPATH, then ".", that the policy lets the document
// read; null when none.
const char* search(const SableObject& name)
{
    NameBuffer text;
    copy_name(name, text);
    return path_search(std::getenv("SABLEPATH"), text);
}

void push_string(const char* text)
{
    SableObject s;
    sable_opush(*sable_make_string(&s, text, static_cast<int>(std::strlen(text))));
}

void op_which()
{
    SableObject name = pop_readable_string();
    if (const char* found = search(name))
        push_string(found);
    else
        sable_opush(name);
}

void op_findfile()
{
    SableObject name = pop_readable_string();
    const char* found = search(name);
    if (found)
        push_string(found);
    else
        sable_opush(name);
    sable_opush(sable_bool(found != nullptr));
}

void op_pipe() { sable_error(SABLE_UNIMPLEMENTED); }

// ---------------------------------------------------------------- tables

constexpr SableOperator op(void (*handler)(), const char* name)
{
    return {.handler = handler, .unwind = nullptr, .name = name};
}

const SableOperator file_ops[] = {
    op(op_file, "file"),
    op(op_closefile, "closefile"),
    op(op_read, "read"),
    op(op_write, "write"),
    op(filter_op, "filter"),
    op(op_readhexstring, "readhexstring"),
    op(op_writehexstring, "writehexstring"),
    op(op_readstring, "readstring"),
    op(op_writestring, "writestring"),
    op(op_readline, "readline"),
    op(op_bytesavailable, "bytesavailable"),
    op(op_flush, "flush"),
    op(op_flushfile, "flushfile"),
    op(op_resetfile, "resetfile"),
    op(op_status, "status"),
    op(op_run, "run"),
    op(op_print, "print"),
    op(op_print_object, "=="),
    op(op_joberror, ".joberror"),
};

const SableOperator level2_file_ops[] = {
    op(op_deletefile, "deletefile"),
    op(op_renamefile, "renamefile"),
    op(op_filenameforall, "filenameforall"),
};

const SableOperator extension_file_ops[] = {
    op(op_which, "which"),
    op(op_findfile, "findfile"),
    op(op_pipe, "pipe"),
    op(op_eprint, "eprint"),
    op(op_eflush, "eflush"),
};

template <size_t N>
void add_table(const SableOperator (&table)[N])
{
    sable_add_ops(table, static_cast<int>(N));
}

}  // namespace

// ---------------------------------------------------------------- entry points

bool psfile_stream_readable(const SableStream* s) noexcept
{
    return (s->flags & PSF_READ) && !(s->flags & (PSF_EOF | PSF_ERROR));
}

bool psfile_stream_writable(const SableStream* s) noexcept
{
    return (s->flags & PSF_WRITE) && !(s->flags & (PSF_EOF | PSF_ERROR));
}

void psfile_check_read_access(const SableObject& o)
{
    sable_need_readable(o);
}

SableStream* psfile_read_stream(const SableObject& file)
{
    psfile_check_read_access(file);
    if (!psfile_stream_readable(file.value.file))
        sable_error(SABLE_INVALIDACCESS);
    return file.value.file;
}

SableStream* open_file_by_name(const char* name, const char* access)
{
    if (std::strcmp(access, "r") != 0 && std::strcmp(access, "w") != 0)
        sable_error(SABLE_INVALIDFILEACCESS);
    bool reading = access[0] == 'r';
    if (SableStream* special = open_special(name, reading))
        return special;
    const char* given = strip_os(name);
    SableStream* s = nullptr;
    if (reading) {
        bool refused;
        int fd = sable_policy_open_read(given, O_RDONLY, &refused);
        // A file that is not there is missing, wherever it would have been;
        // "not allowed" is the answer only for files that exist.
        struct stat st;
        if (refused && ::stat(given, &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
            sable_error(SABLE_UNDEFINEDFILENAME);
        if (refused)
            sable_error(SABLE_INVALIDFILEACCESS);
        if (fd >= 0)
            s = psf_adopt(fd, given, access);
    } else {
        if (!sable_policy_may_write(given))
            sable_error(SABLE_INVALIDFILEACCESS);
        s = psf_open(given, access);
    }
    if (!s)
        raise_errno(open_errors, errno);
    keep_given_name(s, given);
    return s;
}

void psfile_init()
{
    // A flag left set by the previous job would end this job's first filter.
    filter_ascii85_eod = filter_asciihex_eod = filter_runlength_eod = 0;
    add_table(file_ops);
    if (sable_level2_ops)
        add_table(level2_file_ops);
    if (sable_extensions)
        add_table(extension_file_ops);
}
