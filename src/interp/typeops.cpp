// Type, attribute and conversion operators, statusdict and setstdio.
#include "interp/typeops.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <unistd.h>

#include "interp/compositeops.h"
#include "interp/diag.h"
#include "interp/dict.h"
#include "interp/error.h"
#include "interp/name.h"
#include "interp/numconv.h"
#include "interp/scanner.h"
#include "interp/stream.h"
#include "interp/strops.h"

namespace {

// ---------------------------------------------------------------- state

// The format reals print with: "%G" from every job start until
// setcvsprecision replaces it.
char real_format[SABLE_REAL_FORMAT_MAX + 1] = "%G";
// Process-wide; setdostartpage keeps it across jobs.
bool dostartpage_flag = false;

void set_real_format(const char* bytes, int length)
{
    std::memcpy(real_format, bytes, size_t(length));
    real_format[length] = 0;
}

// The names `type` answers, by type number.
const char* const type_names[SABLE_T_COUNT] = {
    "nulltype",     // SABLE_T_NULL
    "marktype",     // SABLE_T_MARK
    "booleantype",  // SABLE_T_BOOLEAN
    "integertype",  // SABLE_T_INTEGER
    "realtype",     // SABLE_T_REAL
    "nametype",     // SABLE_T_NAME
    "operatortype", // SABLE_T_OPERATOR
    "fonttype",     // SABLE_T_FONTID
    "savetype",     // SABLE_T_SAVE
    "stringtype",   // SABLE_T_STRING
    "arraytype",    // SABLE_T_ARRAY
    "packedarray",  // SABLE_T_PACKEDARRAY
    "dicttype",     // SABLE_T_DICT
    "filetype",     // SABLE_T_FILE
    "upath",        // SABLE_T_USERPATH
    "gstate",       // SABLE_T_GSTATE
    "pgraph",       // SABLE_T_PGRAPH
};
static_assert(std::size(type_names) == SABLE_T_COUNT);

// ---------------------------------------------------------------- helpers

void set_access(SableObject& o, uint32_t acc)
{
    if (sable_is(o, SABLE_T_DICT)) {
        sable_dict_cow(&o);
        sable_set_dict_access(o, acc);
    } else {
        sable_set_access(o, acc);
    }
}

// The number operand of cvi and cvr, a string read as its first token.
// A string stays on the stack while it is scanned: the scanner builds
// procedures above the top, which must not overwrite an operand the
// executor puts back after an error.
SableObject number_operand()
{
    sable_need(1);
    SableObject o = sable_operand(0);
    if (sable_is(o, SABLE_T_STRING)) {
        sable_need_writable(o);
        SableObject token;
        if (!sable_scan_string(o, &token, nullptr) || !sable_is_number(token))
            sable_error(SABLE_TYPECHECK);
        o = token;
    } else if (!sable_is_number(o)) {
        sable_error(SABLE_TYPECHECK);
    }
    sable_ostack.count--;
    return o;
}

// Writes the digits of `value` in `radix` into `out` (room for 33 bytes),
// most significant first: the text's length.
int radix_text(int32_t value, int radix, char* out)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char reversed[33];
    int n = 0;
    do {
        reversed[n++] = digits[magnitude % uint32_t(radix)];
        magnitude /= uint32_t(radix);
    } while (magnitude);
    int len = 0;
    if (value < 0)
        out[len++] = '-';
    while (n)
        out[len++] = reversed[--n];
    return len;
}

// The converted text at the start of `s`, as a literal substring.
void push_result(const SableObject& s, int length)
{
    SableObject out;
    sable_substring(&out, &s, 0, length);
    sable_set_exec(out, false);
    sable_opush(out);
}

int copy_text(const void* bytes, int length, char* buffer, int capacity)
{
    if (length > capacity)
        return -1;
    if (length > 0)
        std::memmove(buffer, bytes, size_t(length));
    return length;
}

// ---------------------------------------------------------------- type and attribute operators

void op_type()
{
    sable_need(1);
    uint32_t t = sable_type(sable_operand(0));
    sable_operand(0) = sable_name_cstr(t < SABLE_T_COUNT ? type_names[t] : "bogustype", true);
}

void op_cvlit()
{
    sable_need(1);
    sable_set_exec(sable_operand(0), false);
}

void op_cvx()
{
    sable_need(1);
    sable_set_exec(sable_operand(0), true);
}

void op_xcheck()
{
    sable_need(1);
    sable_operand(0) = sable_bool(sable_is_exec(sable_operand(0)));
}

void op_readonly()
{
    SableObject o = sable_pop();
    if (sable_type(o) < SABLE_T_STRING)
        sable_error(SABLE_TYPECHECK);
    sable_need_writable(o);
    set_access(o, SABLE_ACC_READONLY);
    sable_opush(o);
}

void op_executeonly()
{
    SableObject o = sable_pop();
    uint32_t t = sable_type(o);
    if (t != SABLE_T_ARRAY && t != SABLE_T_STRING && t != SABLE_T_FILE)
        sable_error(SABLE_TYPECHECK);
    sable_need_readable(o);
    sable_set_access(o, SABLE_ACC_EXECUTEONLY);
    sable_opush(o);
}

void op_noaccess()
{
    SableObject o = sable_pop();
    if (sable_type(o) < SABLE_T_STRING)
        sable_error(SABLE_TYPECHECK);
    if (!sable_superexec_active && sable_access(o) == SABLE_ACC_NONE)
        sable_error(SABLE_INVALIDACCESS);
    set_access(o, SABLE_ACC_NONE);
    sable_opush(o);
}

void op_rcheck()
{
    sable_need(1);
    sable_operand(0) = sable_bool(sable_readable(sable_operand(0)));
}

void op_wcheck()
{
    sable_need(1);
    sable_operand(0) = sable_bool(sable_writable(sable_operand(0)));
}

// ---------------------------------------------------------------- conversion operators

void op_cvi()
{
    SableObject n = number_operand();
    sable_opush(sable_int(sable_is(n, SABLE_T_INTEGER) ? n.value.i : sable_real_to_int(n.value.r)));
}

void op_cvr()
{
    SableObject n = number_operand();
    sable_opush(sable_real(sable_is(n, SABLE_T_INTEGER) ? static_cast<float>(n.value.i) : n.value.r));
}

void op_cvn()
{
    SableObject s = sable_pop_type(SABLE_T_STRING);
    sable_need_writable(s);
    SableName* n = name_intern_n(reinterpret_cast<const char*>(s.value.s), s.length);
    sable_opush(sable_name_obj(n, sable_is_exec(s)));
}

void op_cvrs()
{
    sable_need(3);
    SableObject s = sable_pop_type(SABLE_T_STRING);
    int radix = sable_pop_type(SABLE_T_INTEGER).value.i;
    SableObject num = sable_pop();
    if (!sable_is_number(num))
        sable_error(SABLE_TYPECHECK);
    // Integers go through a 32-bit real too, as on the original platform.
    float r = sable_is(num, SABLE_T_INTEGER) ? static_cast<float>(num.value.i) : num.value.r;
    int32_t value = sable_real_to_int(r);
    sable_need_writable(s);
    if (radix < 2 || radix > 36)
        sable_error(SABLE_RANGECHECK);
    char text[34];
    int len = radix_text(value, radix, text);
    if (len > s.length)
        sable_error(SABLE_RANGECHECK);
    std::memcpy(s.value.s, text, size_t(len));
    push_result(s, len);
}

void op_cvs()
{
    sable_need(2);
    SableObject s = sable_pop_type(SABLE_T_STRING);
    SableObject any = sable_pop();
    sable_need_writable(s);
    if (sable_is(any, SABLE_T_STRING) && !sable_readable(any))
        sable_error(SABLE_INVALIDACCESS);
    int len = object_to_text(&any, reinterpret_cast<char*>(s.value.s), s.length);
    if (len < 0)
        sable_error(SABLE_RANGECHECK);
    push_result(s, len);
}

void op_setcvsprecision()
{
    SableObject s = sable_pop_type(SABLE_T_STRING);
    const char* bytes = reinterpret_cast<const char*>(s.value.s);
    if (!sable_real_format_ok(bytes, s.length))
        sable_error(SABLE_RANGECHECK);
    set_real_format(bytes, s.length);
}

// The operands % takes in sprintf: the elements of the array form first
// (the first element first), then the operand stack. Elements are only
// pushed back when the operator succeeds, so an error leaves the operand
// stack's slots as they were for the executor to restore.
struct SprintfArgs {
    SableObject array = sable_null();
    int used = 0;

    SableObject next()
    {
        if (used < array.length)
            return array.value.a[used++];
        return sable_pop();
    }
    void push_unused()
    {
        for (int i = array.length - 1; i >= used; i--)
            sable_opush(array.value.a[i]);
    }
};

void op_sprintf()
{
    SableObject dest = sable_pop_type(SABLE_T_STRING);
    SprintfArgs args;
    SableObject format = sable_pop();
    if (sable_is(format, SABLE_T_ARRAY)) {
        args.array = format;
        format = sable_pop_type(SABLE_T_STRING);
    } else if (!sable_is(format, SABLE_T_STRING)) {
        sable_error(SABLE_TYPECHECK);
    }
    sable_need_writable(dest);
    if (!sable_readable(format) || (sable_is(args.array, SABLE_T_ARRAY) && !sable_readable(args.array)))
        sable_error(SABLE_INVALIDACCESS);
    // The format may be the destination itself; read a copy.
    std::string fmt(reinterpret_cast<const char*>(format.value.s), format.length);
    char* out = reinterpret_cast<char*>(dest.value.s);
    int room = dest.length, len = 0;
    for (char c : fmt) {
        if (c == '%') {
            SableObject arg = args.next();
            if (sable_is(arg, SABLE_T_STRING) && !sable_readable(arg))
                sable_error(SABLE_INVALIDACCESS);
            int n = object_to_text(&arg, out + len, room - len);
            if (n < 0)
                sable_error(SABLE_RANGECHECK);
            len += n;
            continue;
        }
        if (len == room)
            sable_error(SABLE_RANGECHECK);
        out[len++] = c;
    }
    args.push_unused();
    SableObject result;
    sable_opush(*sable_substring(&result, &dest, 0, len));
}

// ---------------------------------------------------------------- statusdict

void op_setdostartpage() { dostartpage_flag = sable_pop_type(SABLE_T_BOOLEAN).value.i != 0; }

void op_dostartpage() { sable_opush(sable_bool(dostartpage_flag)); }

void op_setjobtimeout() { sable_pop_type(SABLE_T_INTEGER); }

// ---------------------------------------------------------------- setstdio

// A standard stream over a duplicate of the file's descriptor, so closing
// the file object later cannot leave the standard stream writing into a
// descriptor the host reuses. It reads and writes through the file's own
// slots: for a file those are its descriptor, and a standard stream handed
// over keeps what it was (%stdin empty, %stdout and %stderr into the
// message buffer) instead of reaching the host's descriptors 0 to 2. A
// file without a descriptor gives a stream that is at its end.
SableStream* std_stream_over(const SableStream* file, const char* mode, const char* name)
{
    int fd = -1;
    if (file->fd >= 0) {
        fd = ::fcntl(file->fd, F_DUPFD_CLOEXEC, 3);
        if (fd < 0)
            sable_error(SABLE_IOERROR);
    }
    SableStream* s = psf_fdopen(fd, mode);
    char* copy = s ? sable_strdup(name) : nullptr;
    if (!copy) {
        if (s)
            psf_close(s);
        else if (fd >= 0)
            ::close(fd);
        sable_error(SABLE_VMERROR);
    }
    s->name = copy;
    if (fd >= 0) {
        s->read = file->read;
        s->write = file->write;
    }
    return s;
}

void op_setstdio()
{
    sable_need(2);
    SableStream* out = sable_pop_type(SABLE_T_FILE).value.file;
    SableStream* in = sable_pop_type(SABLE_T_FILE).value.file;
    if (in->fd != sable_stdin->fd) {
        SableStream* s = std_stream_over(in, "r", "%stdin");
        psf_close(sable_stdin);
        sable_stdin = s;
    }
    if (out->fd != sable_stdout->fd) {
        SableStream* s = std_stream_over(out, "w", "%stdout");
        psf_close(sable_stdout);
        sable_stdout = s;
    }
}

// ---------------------------------------------------------------- tables

const SableOperator typeops[] = {
    {.handler = op_type, .unwind = nullptr, .name = "type"},
    {.handler = op_cvlit, .unwind = nullptr, .name = "cvlit"},
    {.handler = op_cvx, .unwind = nullptr, .name = "cvx"},
    {.handler = op_xcheck, .unwind = nullptr, .name = "xcheck"},
    {.handler = op_executeonly, .unwind = nullptr, .name = "executeonly"},
    {.handler = op_noaccess, .unwind = nullptr, .name = "noaccess"},
    {.handler = op_readonly, .unwind = nullptr, .name = "readonly"},
    {.handler = op_rcheck, .unwind = nullptr, .name = "rcheck"},
    {.handler = op_wcheck, .unwind = nullptr, .name = "wcheck"},
    {.handler = op_cvi, .unwind = nullptr, .name = "cvi"},
    {.handler = op_cvn, .unwind = nullptr, .name = "cvn"},
    {.handler = op_cvr, .unwind = nullptr, .name = "cvr"},
    {.handler = op_cvrs, .unwind = nullptr, .name = "cvrs"},
    {.handler = op_cvs, .unwind = nullptr, .name = "cvs"},
};

const SableOperator typeops_extensions[] = {
    {.handler = op_setcvsprecision, .unwind = nullptr, .name = "setcvsprecision"},
    {.handler = op_sprintf, .unwind = nullptr, .name = "sprintf"},
};

const SableOperator statusdict_ops[] = {
    {.handler = op_setdostartpage, .unwind = nullptr, .name = "setdostartpage"},
    {.handler = op_dostartpage, .unwind = nullptr, .name = "dostartpage"},
    {.handler = op_setjobtimeout, .unwind = nullptr, .name = "setjobtimeout"},
};

const SableOperator setstdio_op = {.handler = op_setstdio, .unwind = nullptr, .name = "setstdio"};

}  // namespace

// ---------------------------------------------------------------- entry points

int object_to_text(const SableObject* o, char* buffer, int capacity)
{
    switch (sable_type(*o)) {
    case SABLE_T_BOOLEAN:
        return o->value.i == 1 ? copy_text("true", 4, buffer, capacity)
                               : copy_text("false", 5, buffer, capacity);
    case SABLE_T_INTEGER: {
        // What "%d" writes, without the formatter's set-up (cvs of numbers
        // is how programs make names in bulk).
        char text[16];
        char* end = std::to_chars(text, text + sizeof text, o->value.i).ptr;
        return copy_text(text, static_cast<int>(end - text), buffer, capacity);
    }
    case SABLE_T_REAL: {
        char text[SABLE_REAL_TEXT_MAX];
        int n = sable_format_real(text, real_format, static_cast<double>(o->value.r));
        return n < 0 ? -1 : copy_text(text, n, buffer, capacity);
    }
    case SABLE_T_NAME:
        return copy_text(name_text(o->value.name), name_length(o->value.name), buffer, capacity);
    case SABLE_T_OPERATOR:
        return copy_text(o->value.op->name, static_cast<int>(std::strlen(o->value.op->name)),
                         buffer, capacity);
    case SABLE_T_STRING:
        return copy_text(o->value.s, o->length, buffer, capacity);
    default:
        return copy_text("--nostringval--", 15, buffer, capacity);
    }
}

void typeops_init()
{
    set_real_format("%G", 2);
    sable_add_ops(typeops, static_cast<int>(std::size(typeops)));
    if (sable_extensions)
        sable_add_ops(typeops_extensions, static_cast<int>(std::size(typeops_extensions)));
}

void statusdict_init()
{
    SableObject statusdict;
    if (!sable_new_dict(&statusdict, 200))
        sable_error(SABLE_VMERROR);
    for (const SableOperator& op : statusdict_ops)
        sable_dict_put_op(&statusdict, &op);
    if (sable_dict_put_cstr(&sable_systemdict, "statusdict", &statusdict) < 0)
        sable_fatal("statusdict_init: systemdict is sated!\n");
}

void setstdio_init() { add_op(&setstdio_op); }
