// The scanner: character classes, the token buffer, get_token, scan and
// read_statement. The syntax is the PostScript Language Reference's
// (section 3.2), with the departures noted where they are made.
#include "interp/scanner.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "api/options.h"
#include "interp/dict.h"
#include "interp/codec.h"
#include "interp/diag.h"
#include "interp/error.h"
#include "interp/exec.h"
#include "interp/memory.h"
#include "interp/name.h"
#include "interp/stream.h"
#include "interp/strops.h"
#include "interp/vm.h"
#include "platform/c_locale.h"

// Turns the bytes of a stream into PostScript objects, leaving each one in sable_token. get_token
// skips blanks and comments, then picks a reader by the class of the first byte; the readers
// gather text in the shared buffer tbuf and build the object from it. scan works on top of
// get_token and assembles a whole procedure on the operand stack, while read_statement copies raw
// text into the same buffer. scanner_init has to run first, since it makes the class table and the
// buffer. A new token overwrites the buffer, so pointers into it are short-lived.
int sable_level2_syntax = 1;
int sable_level2_ops = 1;
int sable_extensions = 1;
SableObject sable_token;

namespace {

// ---------------------------------------------------------------- records

enum CharClass : int {
    C_END = 0,
    C_BLANK = 2,
    C_NEWLINE = 3,
    C_COMMENT = 4,
    C_STRING_OPEN = 5,
    C_STRING_CLOSE = 6,
    C_SLASH = 7,
    C_DIGIT = 8,
    C_HEX = 9,
    C_LETTER = 10,
    C_SIGN = 11,
    C_PERIOD = 12,
    C_ARRAY_OPEN = 13,
    C_ARRAY_CLOSE = 14,
    C_PROC_OPEN = 15,
    C_PROC_CLOSE = 16,
    C_LESS = 17,
    C_GREATER = 18,
    C_BACKSLASH = 19,
    C_OTHER = 20,
    C_HIGH = 21,
};

int classes[257];  // indexed by byte + 1, so -1 (end of data) is entry 0

// Holds tlen bytes, with no zero at the end unless one was put there. put can move the block when
// it grows, so a pointer from text() must not be kept across a put.
unsigned char* tbuf = nullptr;
int tsize = 0;  // logical size; 10 bytes of slack lie beyond it
int tlen = 0;
// Number of procedures open in the running scan_procedure; 0 outside it.
int proc_depth = 0;
// The executable name ], made once by scanner_init and handed out for each closing bracket.
SableObject close_bracket;

// Marks the start of a procedure on the operand stack. Objects never use
// bit 31 of their flags, so nothing a program makes can look like it.
constexpr uint32_t kProcMarker = 0x80000000u;

// ---------------------------------------------------------------- helpers

inline int cls(int c) { return classes[c + 1]; }

// The result goes straight into cls, so it must lie between -1 and 255.
inline int rd(SableStream* s)
{
    if (s->getc == psf_getc)
        return psf_getc_fast(s);
    return s->getc(s);
}

// End of data is dropped here, so callers can hand back whatever rd gave them without a test.
inline void unread(int c, SableStream* s)
{
    if (c >= 0)
        s->ungetc(c, s);
}

void grow_buffer()
{
    // Keeps the new size and its slack within an int: 0x3FFFFFF0 doubled plus 20 is 2147483636,
    // just below the limit.
    if (tsize > 0x3FFFFFF0)
        sable_error(SABLE_VMERROR);
    // Starting from 10, the size goes to 30, then 70, then 150.
    int size = tsize * 2 + 10;
    void* grown = sable_realloc(tbuf, static_cast<unsigned>(size + 10));
    if (!grown)
        sable_error(SABLE_VMERROR);
    // Assigned only after the check, so a failed growth leaves the pointer and the size as they
    // were.
    tbuf = static_cast<unsigned char*>(grown);
    tsize = size;
}

// Only the low 8 bits of c are stored.
inline void put(int c)
{
    if (tlen >= tsize)
        grow_buffer();
    tbuf[tlen++] = static_cast<unsigned char>(c);
}

// Registered by scanner_init as a cleanup. The sizes go to zero with the pointer, so that they
// never describe a freed block.
void free_buffer(void*)
{
    sable_free(tbuf);
    tbuf = nullptr;
    tsize = tlen = 0;
}

const char* text() { return reinterpret_cast<const char*>(tbuf); }

// A string or name longer than the object's 16-bit length field.
void check_length()
{
    if (tlen > SABLE_MAX_LENGTH)
        sable_error(SABLE_LIMITCHECK);
}

// Has to come before sable_error, which does not return. Without a current frame there is nowhere
// to keep the object and nothing is recorded.
void set_offending(const SableObject& o)
{
    if (sable_current_frame)
        sable_current_frame->offending = o;
}

int token_string()
{
    check_length();
    sable_make_string(&sable_token, text(), tlen);
    return SABLE_TOKEN_OBJECT;
}

// Result 4: the token is a string of the text read, with the offending
// byte (a too long text is cut to what a string holds).
int syntax_result(int offending)
{
    // A negative value means that the data ended, so there is no byte to show.
    if (offending >= 0)
        put(offending);
    sable_make_string(&sable_token, text(), tlen > SABLE_MAX_LENGTH ? SABLE_MAX_LENGTH : tlen);
    return SABLE_TOKEN_SYNTAX;
}

int name_token(bool exec)
{
    // Only the upper length is checked. A / followed by a blank arrives here with tlen 0 and asks
    // for the name of length zero.
    check_length();
    sable_token = sable_name_obj(name_intern_n(text(), tlen), exec);
    return SABLE_TOKEN_OBJECT;
}

// The byte after a name or number: blanks and newlines (CR LF as one) are
// consumed, anything else is read again as the next token's start.
void end_token(int c, SableStream* s)
{
    int k = cls(c);
    if (k == C_BLANK)
        return;
    if (k == C_NEWLINE) {
        if (c == '\r') {
            int c2 = rd(s);
            if (c2 != '\n')
                unread(c2, s);
        }
        return;
    }
    unread(c, s);
}

// ---------------------------------------------------------------- comments

// Skips a comment; true when it was the %%EOF line that ends the input.
bool skip_comment(SableStream* s)
{
    // Takes the bytes after the % that get_token has already read. The fifth place tells a longer
    // comment from an exact match: %%EOFX fills all 5, so n is not 4 and the comment is skipped
    // like any other.
    char head[5];
    int n = 0;
    int c;
    while ((c = rd(s)) >= 0 && cls(c) != C_NEWLINE)
        if (n < 5)
            head[n++] = static_cast<char>(c);
    if (n == 4 && std::memcmp(head, "%EOF", 4) == 0 && opt_get_eof_isendoffile())
        return true;
    end_token(c, s);  // a CR LF after the comment is one newline
    return false;
}

// ---------------------------------------------------------------- strings

// One escape after a backslash; -1 when the data ended.
int string_escape(SableStream* s)
{
    int c = rd(s);
    switch (c) {
    case -1: return -1;
    case 'n': put(10); return 0;
    case 'r': put(13); return 0;
    case 't': put(9); return 0;
    case 'b': put(8); return 0;
    case 'f': put(12); return 0;
    case 'a': put(sable_extensions ? 7 : 'a'); return 0;
    // A backslash before a line end joins the two lines, so nothing is stored. The next case does
    // the same for CR and CR LF.
    case '\n': return 0;
    case '\r': {
        int c2 = rd(s);
        if (c2 != '\n')
            unread(c2, s);
        return 0;
    }
    case 'x': {
        if (!sable_extensions) {
            put('x');
            return 0;
        }
        // Up to two hex digits are taken: \x41 stores 65, while \x4G stores 4 and leaves G to be
        // read as the next byte of the string.
        int v = 0;
        for (int i = 0; i < 2; i++) {
            int c2 = rd(s);
            int h = hex_digit_value(c2);
            if (h < 0) {
                unread(c2, s);
                break;
            }
            v = v * 16 + h;
        }
        put(v);
        return 0;
    }
    default:
        break;
    }
    // One to three octal digits are taken: \101 gives 64 + 0 + 1 = 65. Three digits can reach
    // \777, which is 511, so the mask below keeps the low byte, 255.
    if (c >= '0' && c <= '7') {
        int v = c - '0';
        for (int i = 0; i < 2; i++) {
            int c2 = rd(s);
            if (c2 < '0' || c2 > '7') {
                unread(c2, s);
                break;
            }
            v = v * 8 + (c2 - '0');
        }
        put(v & 0xFF);
        return 0;
    }
    // Any other byte stands for itself. This is how an escaped parenthesis gets into the string
    // without read_string counting it.
    put(c);
    return 0;
}

int read_string(SableStream* s)
{
    // Strings scanned from string streams take escapes only with the
    // level 2 syntax.
    bool escapes = !(s->flags & PSF_STRING) || sable_level2_syntax;
    // The opening parenthesis is already read, hence 1. Inner pairs are kept as text and the one
    // that brings the depth to 0 is not stored: (a(b)c) gives a(b)c.
    int depth = 1;
    for (;;) {
        int c = rd(s);
        switch (c) {
        case -1:
            return syntax_result(-1);
        case '(':
            depth++;
            put(c);
            break;
        case ')':
            if (--depth == 0)
                return token_string();
            put(c);
            break;
        // CR and CR LF are both stored as a single LF, so the string does not depend on the line
        // ends of its source.
        case '\r': {
            int c2 = rd(s);
            if (c2 != '\n')
                unread(c2, s);
            put('\n');
            break;
        }
        case '\\':
            // With escapes off the backslash is an ordinary byte, and a parenthesis after it still
            // changes the depth.
            if (!escapes)
                put(c);
            else if (string_escape(s) < 0)
                return syntax_result(-1);
            break;
        default:
            put(c);
        }
    }
}

int read_hex_string(SableStream* s)
{
    // The first digit of a pair waits here for its partner, with -1 for none; hex_pair_add tells
    // when a byte is complete.
    int high = -1;
    for (;;) {
        int c = rd(s);
        int k = cls(c);
        if (k == C_BLANK || k == C_NEWLINE)
            continue;
        if (c == '>')
            break;
        // End of data lands here too, as it is no hex digit; syntax_result then adds no byte for
        // it.
        int h = hex_digit_value(c);
        if (h < 0)
            return syntax_result(c);
        unsigned char byte;
        if (hex_pair_add(high, h, byte))
            put(byte);
    }
    // An odd number of digits is completed with a zero: <ABC> gives the bytes AB and C0.
    if (high >= 0)
        put(high << 4);
    return token_string();
}

void put_bytes(const unsigned char* bytes, int n)
{
    for (int i = 0; i < n; i++)
        put(bytes[i]);
}

int read_ascii85(SableStream* s)
{
    // acc holds the n digits of the group read so far, the first being the most significant.
    uint32_t acc = 0;
    int n = 0;
    unsigned char group[4];
    for (;;) {
        int c = rd(s);
        if (c < 0)
            return syntax_result(-1);
        int k = cls(c);
        if (k == C_BLANK || k == C_NEWLINE)
            continue;
        if (c == '~') {
            rd(s);  // the closing >, not examined
            break;
        }
        // Between groups z stands for four zero bytes. Inside a group it is skipped and leaves the
        // digits already read untouched.
        if (c == 'z') {
            if (n == 0) {
                put_be32(0, group);
                put_bytes(group, 4);
            }
            continue;
        }
        // Bytes outside the digit range are passed over, not reported as a syntax error.
        if (c < '!' || c > 'u')
            continue;
        // Each digit counts from the character ! as 0, so !!!!" adds up to 1 and yields the bytes
        // 00 00 00 01.
        acc = acc * 85 + static_cast<uint32_t>(c - '!');
        if (++n == 5) {
            put_be32(acc, group);
            put_bytes(group, 4);
            acc = 0;
            n = 0;
        }
    }
    // Up to 4 digits can be left over. The inner call fills group and returns how many of its
    // bytes count, and it finishes before put_bytes starts reading the same array.
    put_bytes(group, finish_ascii85_group(acc, n, group));
    return token_string();
}

// ---------------------------------------------------------------- numbers and names

bool is_name_class(int k)
{
    // A backslash may stand inside a name or after a slash, though get_token refuses one as the
    // first byte of a token. Bytes of 128 and above end the name.
    return k == C_DIGIT || k == C_HEX || k == C_LETTER || k == C_SIGN || k == C_PERIOD ||
           k == C_BACKSLASH || k == C_OTHER;
}

bool is_number_class(int k)
{
    // Letters and the other class are let in so that 16#FF, 1e5 and 12abc are each collected
    // whole. A backslash is not, so it ends the run and starts the next token.
    return k == C_DIGIT || k == C_HEX || k == C_LETTER || k == C_SIGN || k == C_PERIOD ||
           k == C_OTHER;
}

inline bool digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign, digits with at most one period and at least one digit,
// then optionally e or E, an optional sign and at least one digit.
bool real_syntax(const char* p)
{
    if (*p == '+' || *p == '-')
        p++;
    // Digits on both sides of the period are counted together, so 4. and .5 pass while a lone
    // period or +. fails.
    int digits = 0;
    while (digit(*p))
        p++, digits++;
    if (*p == '.') {
        p++;
        while (digit(*p))
            p++, digits++;
    }
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E') {
        p++;
        if (*p == '+' || *p == '-')
            p++;
        if (!digit(*p))
            return false;
        while (digit(*p))
            p++;
    }
    // Anything left over, as in 1.2.3 or 1e5x, means the text is no real and ends up as a name.
    return *p == 0;
}

// hash points at the # within the buffer, and the decimal text before it is the base: 16#FF reads
// FF in base 16 and gives 255. A text that does not fit the form becomes an executable name,
// except that a base too large for an int raises limitcheck when sable_level2_ops is set.
int radix_number(const char* hash)
{
    std::string base_text(text(), size_t(hash - text()));
    int overflow = 0;
    int base = sable_atoi(base_text.c_str(), &overflow);
    if (overflow) {
        if (sable_level2_ops) {
            SableObject offending;
            sable_make_string(&offending, text(), tlen);
            set_offending(offending);
            sable_error(SABLE_LIMITCHECK);
        }
        return name_token(true);
    }
    // Keeps the base within what strtol accepts; 0 in particular would make it guess the base from
    // the digits. A negative base is caught here as well.
    if (base < 2 || base > 36)
        return name_token(true);
    const char* rest = hash + 1;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    long v = std::strtol(rest, &end, base);
    // A long may be wider than 32 bits, so a value strtol accepts can still be too large for the
    // integer object. The first limit is written as a subtraction because 2147483648 does not fit
    // a 32-bit int.
    if (errno != 0 || *end != 0 || v < -2147483647L - 1 || v > 2147483647L)
        return name_token(true);
    sable_token = sable_int(static_cast<int32_t>(v));
    return SABLE_TOKEN_OBJECT;
}

// Tries the forms in turn: digits alone, digits followed by #, a real, and last an executable
// name. So 12 is an integer, 1e3 a real and 12abc a name.
int classify_number()
{
    // The C string functions below need the terminating zero. Taking it off tlen again keeps it
    // out of a name made from the same bytes. No zero can occur earlier, since byte 0 is classed
    // as a blank and ends the run.
    put(0);
    tlen--;
    const char* p = text();
    const char* q = p + (*p == '+' || *p == '-');
    const char* d = q;
    while (digit(*d))
        d++;
    if (d > q && *d == 0) {
        int overflow = 0;
        int v = sable_atoi(p, &overflow);
        // An integer too large for an int becomes a real: 3000000000 is kept as 3e9.
        sable_token = overflow ? sable_real(static_cast<float>(sable_atof(p))) : sable_int(v);
        return SABLE_TOKEN_OBJECT;
    }
    if (d > q && *d == '#')
        return radix_number(d);
    if (real_syntax(p)) {
        sable_token = sable_real(static_cast<float>(sable_atof(p)));
        return SABLE_TOKEN_OBJECT;
    }
    return name_token(true);
}

int read_number(int c, SableStream* s)
{
    while (is_number_class(cls(c))) {
        put(c);
        c = rd(s);
    }
    // The byte after the run is settled before the text is judged, so the stream stands past the
    // token even if making the object raises an error.
    end_token(c, s);
    return classify_number();
}

// Collects a name's bytes starting with c (which may already end it).
void collect_name(int c, SableStream* s)
{
    while (is_name_class(cls(c))) {
        put(c);
        c = rd(s);
    }
    end_token(c, s);
}

int read_slash(SableStream* s)
{
    int c = rd(s);
    // The name is looked up now, so a procedure that contains //name holds the value found while
    // scanning and later redefinitions do not affect it.
    if (c == '/' && sable_level2_syntax) {
        collect_name(rd(s), s);
        check_length();
        SableObject name = sable_name_obj(name_intern_n(text(), tlen), true);
        SableObject* v = sable_load(&name);
        if (!v) {
            set_offending(name);
            sable_error(SABLE_UNDEFINED);
        }
        sable_token = *v;
        return SABLE_TOKEN_OBJECT;
    }
    // c is the first byte of the name, or the byte that ends an empty one.
    collect_name(c, s);
    return name_token(false);
}

int read_less(SableStream* s)
{
    int c = rd(s);
    // Both << and >> are returned as executable names, so what they do is decided when they are
    // executed.
    if (c == '<' && sable_level2_ops) {
        sable_token = sable_name_cstr("<<", true);
        return SABLE_TOKEN_OBJECT;
    }
    if (c == '~')
        return read_ascii85(s);
    // This byte already belongs to the hex data. For <> it is the closing bracket, which
    // read_hex_string then sees at once and returns an empty string.
    unread(c, s);
    return read_hex_string(s);
}

int read_greater(SableStream* s)
{
    int c = rd(s);
    if (c == '>' && sable_level2_ops) {
        sable_token = sable_name_cstr(">>", true);
        return SABLE_TOKEN_OBJECT;
    }
    // A single > outside a hex string is an error. The byte after it goes back, so only the > is
    // reported.
    unread(c, s);
    return syntax_result('>');
}

// ---------------------------------------------------------------- procedures

// Closes the innermost open procedure: its objects become an executable
// array and leave the operand stack with their marker.
SableObject close_level()
{
    // Searches down from the top for the nearest marker, which is that of the innermost level.
    // There is no lower bound in the loop: scan_procedure must have pushed a marker before it
    // calls this.
    int m = sable_ostack.count - 1;
    while (!(sable_ostack.base[m].flags & kProcMarker))
        m--;
    int n = sable_ostack.count - m - 1;
    SableObject proc;
    if (!sable_new_array(&proc, n))
        sable_error(n > SABLE_MAX_ARRAY_LENGTH ? SABLE_LIMITCHECK : SABLE_VMERROR);
    // The objects are copied in stack order, so the first one scanned becomes element 0.
    std::memcpy(proc.value.a, sable_ostack.base + m + 1, size_t(n) * sizeof(SableObject));
    sable_set_exec(proc, true);
    // m is the marker's own position, so this drops the marker along with the objects.
    sable_ostack.count = m;
    return proc;
}

int scan_procedure(SableStream* s)
{
    // Every open level is dropped on an error: the objects of a procedure
    // still open never reach the program.
    int base = sable_ostack.count;
    SableObject marker = sable_mark();
    marker.flags |= kProcMarker;
    // What to report if the data ends inside the procedure: the latest object read, or until there
    // is one, whatever sable_token held before.
    SableObject last = sable_token;
    proc_depth = 1;
    try {
        sable_opush(marker);
        for (;;) {
            int r = get_token(s);
            switch (r) {
            case SABLE_TOKEN_OBJECT:
                last = sable_token;
                sable_opush(sable_token);
                break;
            case SABLE_TOKEN_PROC_OPEN:
                proc_depth++;
                sable_opush(marker);
                break;
            case SABLE_TOKEN_PROC_CLOSE: {
                SableObject proc = close_level();
                last = proc;
                if (--proc_depth == 0) {
                    sable_token = proc;
                    return 0;
                }
                // A finished inner procedure becomes one element of the level around it: {1 {2} 3}
                // ends up as an array of three objects.
                sable_opush(proc);
                break;
            }
            case SABLE_TOKEN_EOF:
            case SABLE_TOKEN_SYNTAX:
                // A syntax token carries the text at fault. End of data has no text of its own, so
                // the last good object is named instead.
                set_offending(r == SABLE_TOKEN_SYNTAX ? sable_token : last);
                sable_error(SABLE_SYNTAXERROR);
            default:
                sable_fatal("scan: garbage returned from `get_token'.\n");
            }
        }
    } catch (const SableError&) {
        // Errors raised by get_token and by the pushes come through here too. The error goes on to
        // the caller once the stack and the depth are back in order.
        sable_ostack.count = base;
        proc_depth = 0;
        throw;
    }
}

}  // namespace

// ---------------------------------------------------------------- entry points

void scanner_init()
{
    // Numbers are read and printed in the "C" locale whatever the host's.
    platform_use_c_locale();
    proc_depth = 0;
    // 20 bytes for a logical size of 10, the same slack that grow_buffer adds.
    tbuf = static_cast<unsigned char*>(sable_malloc(20));
    if (!tbuf)
        sable_fatal("scanner_init: can't get memory for scanner buffer.\n");
    tsize = 10;
    tlen = 0;
    sable_push_cleanup(free_buffer, nullptr);
    close_bracket = sable_name_cstr("]", true);
    // Nothing else need hold the name, and the collector frees what it
    // cannot reach.
    sable_add_gc_root(&close_bracket);
    sable_token = sable_null();
    // Starts at -1 so that end of data has a class of its own. The order of the tests matters:
    // hex_digit_value is asked after the decimal digits and before the letters, which leaves a to
    // f for C_HEX and g to z for C_LETTER, in both cases.
    for (int c = -1; c < 256; c++) {
        int k;
        if (c < 0) k = C_END;
        else if (c >= 128) k = C_HIGH;
        else if (c == 0 || c == 4 || c == '\b' || c == '\t' || c == '\v' || c == 0x1A || c == ' ') k = C_BLANK;
        else if (c == '\n' || c == '\f' || c == '\r') k = C_NEWLINE;
        else if (c == '%') k = C_COMMENT;
        else if (c == '(') k = C_STRING_OPEN;
        else if (c == ')') k = C_STRING_CLOSE;
        else if (c == '/') k = C_SLASH;
        else if (c >= '0' && c <= '9') k = C_DIGIT;
        else if (hex_digit_value(c) >= 0) k = C_HEX;
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) k = C_LETTER;
        else if (c == '+' || c == '-') k = C_SIGN;
        else if (c == '.') k = C_PERIOD;
        else if (c == '[') k = C_ARRAY_OPEN;
        else if (c == ']') k = C_ARRAY_CLOSE;
        else if (c == '{') k = C_PROC_OPEN;
        else if (c == '}') k = C_PROC_CLOSE;
        else if (c == '<') k = C_LESS;
        else if (c == '>') k = C_GREATER;
        else if (c == '\\') k = C_BACKSLASH;
        else k = C_OTHER;
        classes[c + 1] = k;
    }
}

int get_token(SableStream* s)
{
    // Readers append to the buffer without clearing it, so the last token's text must be dropped
    // here.
    tlen = 0;
    int c;
    for (;;) {
        c = rd(s);
        int k = cls(c);
        if (k == C_BLANK || k == C_NEWLINE)
            continue;
        if (k == C_END)
            return SABLE_TOKEN_EOF;
        if (k == C_COMMENT) {
            if (skip_comment(s))
                return SABLE_TOKEN_EOF;
            continue;
        }
        break;
    }
    switch (cls(c)) {
    case C_STRING_OPEN: return read_string(s);
    case C_LESS: return read_less(s);
    case C_GREATER: return read_greater(s);
    // The token is the mark object itself, not a name to be looked up.
    case C_ARRAY_OPEN:
        sable_token = sable_mark();
        return SABLE_TOKEN_OBJECT;
    case C_ARRAY_CLOSE:
        sable_token = close_bracket;
        return SABLE_TOKEN_OBJECT;
    case C_PROC_OPEN: return SABLE_TOKEN_PROC_OPEN;
    case C_PROC_CLOSE: return SABLE_TOKEN_PROC_CLOSE;
    case C_SLASH: return read_slash(s);
    case C_DIGIT:
    case C_SIGN:
    case C_PERIOD: return read_number(c, s);
    case C_LETTER:
    case C_HEX:
    case C_OTHER:
        // No number begins with one of these classes, so the text goes straight to a name without
        // classify_number.
        collect_name(c, s);
        return name_token(true);
    default:  // ), \ and bytes of 128 and above
        return syntax_result(c);
    }
}

int scan(SableStream* s)
{
    int r = get_token(s);
    switch (r) {
    case SABLE_TOKEN_OBJECT: return 0;
    case SABLE_TOKEN_EOF: return -1;
    case SABLE_TOKEN_PROC_OPEN: return scan_procedure(s);
    // Reached only for a brace with no procedure open; scan_procedure handles the matching ones
    // itself.
    case SABLE_TOKEN_PROC_CLOSE: {
        SableObject brace;
        sable_make_string(&brace, "}", 1);
        set_offending(brace);
        sable_error(SABLE_SYNTAXERROR);
    }
    case SABLE_TOKEN_SYNTAX:
        set_offending(sable_token);
        sable_error(SABLE_SYNTAXERROR);
    default:
        sable_fatal("scan: garbage returned from `get_token'.\n");
    }
}

// Copies bytes without making objects and follows braces, strings, hex runs and comments just
// closely enough to find the end: a newline with no brace open. That newline is part of the text
// returned.
const char* read_statement(SableStream* s)
{
    tlen = 0;
    int depth = 0;
    int c = rd(s);
    if (c < 0)
        return nullptr;
    while (c >= 0) {
        put(c);
        if (c == '{') {
            depth++;
        } else if (c == '}') {
            depth--;
        } else if (c == '%') {
            // The comment is copied up to its newline so that braces and parentheses in it are not
            // counted. With no brace open, its newline ends the statement as well.
            while ((c = rd(s)) >= 0) {
                put(c);
                if (cls(c) == C_NEWLINE)
                    break;
            }
            if (c < 0 || depth <= 0)
                break;
        } else if (c == '(') {
            // Newlines and braces in a string must not count, so it is copied in one go. An
            // escaped byte is copied together with its backslash, which keeps \) from closing the
            // string.
            int nest = 1;
            while (nest > 0 && (c = rd(s)) >= 0) {
                put(c);
                if (c == '(')
                    nest++;
                else if (c == ')')
                    nest--;
                else if (c == '\\' && (c = rd(s)) >= 0)
                    put(c);
            }
            if (c < 0)
                break;
        } else if (c == '<') {
            // Newlines between hex digits are copied here, so they do not end the statement.
            while ((c = rd(s)) >= 0) {
                int k = cls(c);
                if (k != C_BLANK && k != C_NEWLINE && k != C_DIGIT && k != C_HEX)
                    break;
                put(c);
            }
            continue;  // the byte that ended the run is looked at as usual
        } else if (cls(c) == C_NEWLINE && depth <= 0) {
            break;
        }
        c = rd(s);
    }
    put(0);
    return text();
}
