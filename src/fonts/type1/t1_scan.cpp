// The font program scanner: a small tokenizer over a text font file (clear
// text, then the hexadecimal eexec section deciphered on the fly) that
// picks FontMatrix, FontBBox, Encoding, the hinting values, Subrs and
// CharStrings out by key name instead of running the program.
#include <cstdlib>
#include <cstring>

#include "fonts/type1/t1_cipher.h"
#include "fonts/type1/t1_impl.h"
#include "interp/codec.h"
#include "platform/saturate.h"

namespace {

// ---------------------------------------------------------------- records

constexpr int kBufferSize = 128;
// One place is kept for the closing zero, so a token holds at most 1023 characters.
constexpr int kTextSize = 1024;
// Bounds on what a font program may ask for: real fonts stay far below,
// and a hostile count must not become a huge table.
constexpr int32_t kMaxEntries = 65536;
// A longer or negative length is refused in read_entry_body before anything is allocated for it.
constexpr int32_t kMaxCharstring = 65535;
constexpr int kMaxBlueValues = 14;
constexpr int kMaxOtherBlues = 10;

// Square brackets have no kind of their own: they arrive as kString tokens of one character, which
// is_bracket tests for.
enum TokenKind { kInteger = 1, kReal = 2, kString = 4, kName = 5, kBrace = 6 };

// The current token, overwritten by each read. ival and rval are set only for their own kind and
// otherwise keep an older number, so kind must be checked first. length counts bytes, since a
// string may hold zeros.
struct Token {
    int kind;
    int32_t ival;
    float rval;
    char text[kTextSize];
    int length;
};

FILE* file;
unsigned char buffer[kBufferSize];
int buffer_pos;
int buffer_end;
// Selects how t1_fill_buffer reads and whether getch deciphers; it is switched on once the clear
// text is done.
bool eexec;
// The running cipher key. It must start from t1_eexec_key at the first byte of the section and
// then see each byte exactly once, in order.
uint16_t key = t1_eexec_key;
// One character of push-back, already deciphered, so taking it again does not touch the key.
bool has_ahead;
int ahead;
Token token;
// Number of open braces, which lets t1_next_token tell a matching closing brace from a stray one.
int32_t depth;
bool binary_eexec;

// ---------------------------------------------------------------- characters

enum CharClass : unsigned char { kRegular, kSpace, kDelimiter };

constexpr bool is_space_char(int c)
{
    return c == 0 || c == 4 || c == '\t' || c == 26 || c == ' ' || c == '\n' || c == '\r';
}

constexpr bool is_delimiter_char(int c)
{
    return c == '/' || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == '<' ||
           c == '>' || c == '%';
}

// Classes for all byte values, built at compile time. The end-of-input value -1 is no index, hence
// the c >= 0 tests in space and delimiter.
struct ClassTable {
    CharClass c[256];
    constexpr ClassTable() : c{}
    {
        for (int i = 0; i < 256; i++)
            c[i] = is_space_char(i) ? kSpace : is_delimiter_char(i) ? kDelimiter : kRegular;
    }
};
constexpr ClassTable kClasses;

bool space(int c) { return c >= 0 && kClasses.c[c] == kSpace; }
bool delimiter(int c) { return c >= 0 && kClasses.c[c] == kDelimiter; }
bool digit(int c) { return c >= '0' && c <= '9'; }

int radix_digit(int c)
{
    if (digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Above the highest base of 36, so the d >= base test in parse_integer refuses the character.
    return 99;
}

// Gives the next plain character or -1 at the end. The pushed-back character goes first;
// deciphering happens here, one byte at a time, so tokens and charstring bytes share one stream.
int getch()
{
    if (has_ahead) {
        has_ahead = false;
        return ahead;
    }
    if (buffer_pos >= buffer_end && t1_fill_buffer() == 0)
        return -1;
    int c = buffer[buffer_pos++];
    return eexec ? t1_decipher(key, static_cast<unsigned char>(c)) : c;
}

// The end of the input is not pushed back: the next getch simply meets it again.
void unget(int c)
{
    if (c >= 0) {
        has_ahead = true;
        ahead = c;
    }
}

// Characters beyond the limit are dropped without a report; callers that care ask text_full first.
void add_char(int c)
{
    if (token.length < kTextSize - 1)
        token.text[token.length++] = static_cast<char>(c);
}

bool text_full() { return token.length >= kTextSize - 1; }

// ---------------------------------------------------------------- tokens

void read_string()
{
    int nest = 0;
    for (;;) {
        int c = getch();
        if (c < 0)
            break;
        if (c == '(') {
            nest++;
        } else if (c == ')') {
            if (nest == 0)
                break;
            nest--;
        } else if (c == '\\') {
            c = getch();
            if (c >= '0' && c <= '7') {
                int v = 0;
                int n = 0;
                while (n < 3 && c >= '0' && c <= '7') {
                    v = v * 8 + (c - '0');
                    n++;
                    // Stops after three octal digits without reading on; -2 tells the code below
                    // that there is nothing to push back. In \1012 the value is 65 and the 2 stays
                    // in the input, while in \7x the x was read and is returned.
                    c = n < 3 ? getch() : -2;
                }
                if (c != -2)
                    unget(c);
                c = v & 255;
            } else if (c == 'b') {
                c = 8;
            } else if (c == 'f') {
                c = 12;
            } else if (c == 'n') {
                c = 10;
            } else if (c == 'r') {
                c = 13;
            } else if (c == 't') {
                c = 9;
            } else if (c == '\n') {
                // A backslash before a line feed joins the lines, so neither character is stored.
                continue;
            } else if (c < 0) {
                break;
            }
        }
        if (text_full()) {
            type1_error(14);
            break;
        }
        add_char(c);
    }
    token.kind = kString;
}

void read_hex_string()
{
    int high = -1;
    int c;
    for (;;) {
        c = getch();
        if (space(c))
            continue;
        int v = hex_digit_value(c);
        if (v < 0)
            break;
        unsigned char byte;
        if (hex_pair_add(high, v, byte) && !text_full())
            add_char(byte);
    }
    // An odd last digit counts as the high half of a byte: <4A7> gives the bytes 4A and 70.
    if (high >= 0)
        add_char(high << 4);
    if (c != '>')
        type1_error(14);
    token.kind = kString;
}

// Reads characters up to a delimiter or white space; the delimiter is kept
// for the next token.
void read_regular(int c)
{
    while (c >= 0 && !space(c) && !delimiter(c)) {
        if (!text_full())
            add_char(c);
        c = getch();
    }
    // White space is used up but a delimiter is not. Charstring reading relies on this: the single
    // blank after RD is gone when the token ends, so the next character is the first data byte.
    if (delimiter(c))
        unget(c);
}

// Judges by counting characters: at least one digit, a point or an exponent, and no exponent mark
// before the first digit. So 1e5 and .5 pass, while 15, e5 and 1.2.3 do not.
bool is_real_text(const char* s, int n)
{
    int digits = 0, dots = 0, exps = 0, minus = 0, plus = 0;
    bool exp_before_digit = false;
    if (n == 0)
        return false;
    for (int i = 0; i < n; i++) {
        char c = s[i];
        if (digit(c))
            digits++;
        else if (c == '.')
            dots++;
        else if (c == '-')
            minus++;
        else if (c == '+')
            plus++;
        else if (c == 'e' || c == 'E') {
            exps++;
            if (digits == 0)
                exp_before_digit = true;
        } else
            return false;
    }
    if (digits == 0 || exp_before_digit || (dots == 0 && exps == 0) || dots > 1 || exps > 1)
        return false;
    if (minus > 2 || plus > 2)
        return false;
    // Two signs make sense only when one belongs to an exponent, as in -1e-3; --1.5 is no number.
    if ((minus == 2 || (minus >= 1 && plus >= 1)) && exps == 0)
        return false;
    if (plus == 2 && exps == 0)
        return false;
    return !(plus == 2 && minus == 2);
}

// Accepts a signed decimal or the base#digits form and writes *out only on success. 16#FF gives
// 255; a sign before a base is refused because it is no digit.
bool parse_integer(const char* s, int n, int32_t* out)
{
    if (n <= 0 || n >= kTextSize)
        return false;
    const char* hash = static_cast<const char*>(std::memchr(s, '#', static_cast<size_t>(n)));
    if (!hash) {
        int i = 0;
        bool negative = false;
        if (n > 0 && (s[0] == '-' || s[0] == '+')) {
            negative = s[0] == '-';
            i = 1;
        }
        if (i == n)
            return false;
        // Unsigned arithmetic lets a value that is too large wrap modulo 2^32 instead of
        // overflowing: 4294967295 comes out as -1.
        uint32_t v = 0;
        for (; i < n; i++) {
            if (!digit(s[i]))
                return false;
            v = v * 10 + static_cast<uint32_t>(s[i] - '0');
        }
        *out = static_cast<int32_t>(negative ? 0u - v : v);
        return true;
    }
    int hash_at = static_cast<int>(hash - s);
    // The base has one or two digits, and at least one digit must follow the mark.
    if (hash_at == 0 || hash_at > 2 || hash_at == n - 1)
        return false;
    int base = 0;
    for (int i = 0; i < hash_at; i++) {
        if (!digit(s[i]))
            return false;
        base = base * 10 + (s[i] - '0');
    }
    if (base < 2 || base > 36)
        return false;
    uint32_t v = 0;
    for (int i = hash_at + 1; i < n; i++) {
        int d = radix_digit(s[i]);
        if (d >= base)
            return false;
        v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    }
    *out = static_cast<int32_t>(v);
    return true;
}

// Sorts an undecorated token into real, integer or, when neither fits, name. Text after a slash
// never gets here, so /123 stays a name.
void classify()
{
    token.text[token.length] = '\0';
    if (digit(token.text[0]) || token.text[0] == '.' || token.text[0] == '-' || token.text[0] == '+' ||
        token.text[0] == 'e' || token.text[0] == 'E') {
        if (is_real_text(token.text, token.length)) {
            token.kind = kReal;
            token.rval = static_cast<float>(std::atof(token.text));
            return;
        }
    }
    if (parse_integer(token.text, token.length, &token.ival)) {
        token.kind = kInteger;
        return;
    }
    token.kind = kName;
}

// ---------------------------------------------------------------- matching

bool is_name(const char* text)
{
    return token.kind == kName && std::strcmp(token.text, text) == 0;
}

bool is_bracket(char c)
{
    return token.kind == kString && token.length == 1 && token.text[0] == c;
}

// The operators that announce raw charstring bytes. They must be recognised wherever they occur,
// or the bytes after them would be read as tokens.
bool is_string_op()
{
    return is_name("RD") || is_name("-|") || is_name("XD") || is_name("VD");
}

// Reads a token that must be a name or an integer of the given kind; 0 at
// the end of the input.
bool next() { return t1_next_token() != 0; }

// On a wrong kind the token stays current and is already taken from the input, so a caller that
// continues goes on behind it.
bool next_integer(int32_t* out)
{
    if (!next())
        return false;
    if (token.kind != kInteger) {
        type1_error(14);
        return false;
    }
    *out = token.ival;
    return true;
}

// Takes `length` characters as they come into a new block; null when the
// allocation fails or the input ends first (those characters are spent).
unsigned char* read_binary(int32_t length, bool* truncated)
{
    *truncated = false;
    // The extra byte keeps the request above zero for an empty charstring.
    auto* data = static_cast<unsigned char*>(t1_alloc(static_cast<size_t>(length) + 1));
    // The loop runs even without a block, because the bytes have to leave the input for the next
    // token to start in the right place.
    for (int32_t i = 0; i < length; i++) {
        int c = getch();
        if (c < 0) {
            *truncated = true;
            break;
        }
        if (data)
            data[i] = static_cast<unsigned char>(c);
    }
    if (!data) {
        type1_error(25);
        return nullptr;
    }
    if (*truncated) {
        t1_message(2, "type1: the font program ends inside a charstring\n");
        t1_free(data);
        return nullptr;
    }
    return data;
}

void skip_chars(int64_t n)
{
    for (int64_t i = 0; i < n; i++)
        if (getch() < 0)
            return;
}

// A charstring entry's length and string operator, then its bytes. False
// when the entry is malformed (nothing is stored).
bool read_entry_body(int32_t length, unsigned char** data, bool* with_vd)
{
    *data = nullptr;
    if (!next())
        return false;
    if (!is_string_op()) {
        type1_error(14);
        return false;
    }
    *with_vd = is_name("VD");
    if (length < 0 || length > kMaxCharstring) {
        t1_message(2, "type1: charstring length %d refused\n", length);
        type1_error(14);
        // Steps over the refused bytes so that scanning resumes behind them; a negative length
        // skips nothing.
        skip_chars(length);
        return false;
    }
    bool truncated;
    *data = read_binary(length, &truncated);
    return !truncated;
}

// ---------------------------------------------------------------- clear text

void read_font_matrix()
{
    if (!next())
        return;
    if (!is_bracket('['))
        type1_error(14);
    // Six numbers are expected, integer or real. An entry of another kind is reported and keeps
    // its former value, and the closing bracket is left for the main loop to ignore.
    for (float& entry : t1_font.values.FontMatrix) {
        if (!next())
            return;
        if (token.kind == kInteger)
            entry = static_cast<float>(token.ival);
        else if (token.kind == kReal)
            entry = token.rval;
        else
            type1_error(14);
    }
}

void read_font_bbox()
{
    if (!next())
        return;
    type1_error(14);
    for (int32_t& entry : t1_font.values.FontBBox) {
        if (!next())
            return;
        if (token.kind == kInteger)
            entry = token.ival;
        else if (token.kind == kReal)
            entry = platform_saturate_i32(token.rval);
        else
            type1_error(14);
    }
}

// Returns false when the clear text ended inside the table (the name eexec
// was met).
bool read_own_encoding()
{
    auto** names = static_cast<const char**>(t1_alloc(256 * sizeof(char*)));
    if (!names) {
        type1_error(25);
        return true;
    }
    for (int i = 0; i < 256; i++)
        names[i] = t1_notdef;
    // Attached to the program before it is filled, so the table is not lost when one of the
    // returns below is taken.
    t1_font.program.encoding = names;
    while (next()) {
        if (is_name("readonly"))
            return true;
        // Fonts that end their table with a bare def, or not at all.
        if (is_name("def")) {
            type1_error(14);
            return true;
        }
        if (is_name("eexec")) {
            type1_error(14);
            return false;
        }
        // Passes over everything outside a dup entry, including the loop with which many fonts
        // first fill the table with .notdef.
        if (!is_name("dup"))
            continue;
        int32_t code;
        if (!next_integer(&code))
            continue;
        if (!next())
            break;
        if (token.kind != kName) {
            type1_error(14);
            continue;
        }
        char glyph[kTextSize];
        // Copied aside because reading put overwrites the current token.
        std::memcpy(glyph, token.text, static_cast<size_t>(token.length) + 1);
        if (!next())
            break;
        if (!is_name("put"))
            type1_error(14);
        if (code < 0 || code > 255) {
            type1_error(14);
            continue;
        }
        size_t n = std::strlen(glyph) + 1;
        char* copy = static_cast<char*>(t1_alloc(n));
        if (!copy) {
            type1_error(25);
            continue;
        }
        std::memcpy(copy, glyph, n);
        // A code given twice keeps its last name. The shared t1_notdef text is not an allocation
        // and must not be freed.
        if (names[code] != t1_notdef)
            t1_free(const_cast<char*>(names[code]));
        names[code] = copy;
    }
    type1_error(14);
    return true;
}

// Returns false when the clear text has ended (eexec inside the table).
bool read_encoding()
{
    while (next()) {
        if (is_name("StandardEncoding")) {
            t1_font.program.encoding = t1_standard_encoding;
            return true;
        }
        if (token.kind == kInteger && token.ival == 256)
            return read_own_encoding();
        // This Encoding was not followed by a known form, so the search goes on to the next one
        // and tries again there.
        while (next() && !is_name("Encoding")) {
        }
    }
    return true;
}

// Reads the clear text: true when Private was found there.
bool parse_clear_text()
{
    // Each entry is read at its first appearance only; later ones pass as ordinary names.
    bool matrix = false, bbox = false, encoding = false;
    while (next()) {
        if (token.kind != kName)
            continue;
        if (!matrix && is_name("FontMatrix")) {
            matrix = true;
            read_font_matrix();
        } else if (!bbox && is_name("FontBBox")) {
            bbox = true;
            read_font_bbox();
        } else if (!encoding && is_name("Encoding")) {
            encoding = true;
            if (!read_encoding())
                return false;
        } else if (is_name("eexec")) {
            // Must stop right here: the next token would already come from the enciphered section.
            return false;
        } else if (is_name("Private")) {
            return true;
        }
    }
    return false;
}

// Looks at the section's first characters without taking them: true when
// they are not hexadecimal digits (a binary eexec section).
bool section_is_binary()
{
    // The file position is exact because t1_fill_buffer takes clear text one byte at a time. The
    // position is restored at the end, so the section is later read from its start.
    long at = std::ftell(file);
    if (at < 0)
        return false;
    int c;
    while ((c = getc_unlocked(file)) >= 0 && space(c)) {
    }
    bool binary = false;
    // One character in the first four that is no hexadecimal digit is enough. If fewer than four
    // are left, only those are judged.
    for (int i = 0; i < 4 && c >= 0; i++, c = getc_unlocked(file))
        if (hex_digit_value(c) < 0)
            binary = true;
    std::fseek(file, at, SEEK_SET);
    return binary;
}

// ---------------------------------------------------------------- private part

void read_blues(bool other)
{
    if (!next())
        return;
    if (!is_bracket('['))
        type1_error(14);
    int limit = other ? kMaxOtherBlues : kMaxBlueValues;
    int32_t values[kMaxBlueValues];
    int n = 0;
    while (next() && token.kind == kInteger) {
        // Surplus values are reported and dropped, but reading goes on to the end of the array.
        // The limit also keeps the writes inside values, which is sized for the larger of the two
        // lists.
        if (n >= limit) {
            type1_error(14);
            continue;
        }
        values[n++] = token.ival;
    }
    if (other)
        t1_set_otherblues(values, n);
    else
        t1_set_bluevalues(values, n);
}

// A one-number array as sixteenths: the setter rounds it.
bool read_std_width(int32_t* w16)
{
    if (!next())
        return false;
    if (!is_bracket('['))
        type1_error(14);
    if (!next())
        return false;
    if (token.kind == kInteger) {
        *w16 = platform_clamp_i32(int64_t{token.ival} * 16);
    } else if (token.kind == kReal) {
        *w16 = platform_saturate_i32(token.rval * 16.0);
    } else {
        type1_error(14);
        return false;
    }
    return true;
}

// Takes over data in every case: it is either stored or freed. An index given twice keeps the last
// block and frees the earlier one.
void store_subr(int32_t index, unsigned char* data, int32_t length)
{
    PipeFontProgram& p = t1_font.program;
    if (!p.pipe_subrs || index < 0 || index >= p.pipe_nsubs) {
        t1_assert_failed("subnum < pipe_nsubs");
        t1_free(data);
        return;
    }
    PipeSubr& e = p.pipe_subrs[index];
    t1_free(e.data);
    e = PipeSubr{data, length, 0};
}

// Reads the Subrs array; the token that ended it is left current.
void read_subrs()
{
    int32_t n;
    if (!next_integer(&n))
        return;
    if (!next())
        return;
    if (!is_name("array"))
        type1_error(14);
    PipeFontProgram& p = t1_font.program;
    // After a refused count or a failed allocation there is no table, yet the entries are still
    // read below. store_subr then frees each one, and their bytes are not mistaken for tokens.
    if (n < 0 || n > kMaxEntries) {
        t1_message(2, "type1: Subrs count %d refused\n", n);
        type1_error(14);
    } else {
        p.pipe_subrs = static_cast<PipeSubr*>(t1_alloc(static_cast<size_t>(n) * sizeof(PipeSubr) + 1));
        if (!p.pipe_subrs) {
            t1_assert_failed("pipe_subrs");
        } else {
            // Zeroed so that an index the font leaves out has a null data pointer, which
            // store_subr relies on when it frees the former block.
            std::memset(p.pipe_subrs, 0, static_cast<size_t>(n) * sizeof(PipeSubr));
            p.pipe_nsubs = n;
        }
    }
    while (next()) {
        if (is_name("noaccess"))
            continue;
        // Anything but another dup ends the array. That token may be CharStrings itself, which is
        // why parse_private looks at it again.
        if (!is_name("dup"))
            return;
        int32_t index, length;
        if (!next_integer(&index) || !next_integer(&length))
            continue;
        unsigned char* data;
        bool with_vd;
        // An entry has the form "dup 0 15 RD", 15 raw bytes, then NP, | or noaccess put. After a
        // malformed one the loop looks for the next dup.
        if (!read_entry_body(length, &data, &with_vd)) {
            t1_free(data);
            continue;
        }
        if (data)
            store_subr(index, data, length);
        if (!next())
            return;
        if (with_vd)
            continue;
        if (is_name("noaccess")) {
            if (!next())
                return;
            if (!is_name("put"))
                type1_error(14);
        } else if (!is_name("NP") && !is_name("|")) {
            type1_error(14);
        }
    }
}

// Takes over both name and data, freeing them when there is no table or it already holds n
// entries. Entries keep the order of the font, and equal names are not merged.
void store_charstring(char* name, unsigned char* data, int32_t length, int32_t n)
{
    PipeFontProgram& p = t1_font.program;
    if (!p.pipe_charstrings || p.charstring_count >= n) {
        type1_error(14);
        t1_free(name);
        t1_free(data);
        return;
    }
    p.pipe_charstrings[p.charstring_count++] = PipeCharString{name, data, length, 0};
}

void read_charstrings()
{
    int32_t n = -1;
    // Takes the first integer after the name as the size of the dictionary.
    while (next()) {
        if (token.kind == kInteger) {
            n = token.ival;
            break;
        }
    }
    // At the end of the input the last token stays current, so a kind other than kInteger shows
    // that no count was found. A negative count goes on and is refused below.
    if (n < 0 && token.kind != kInteger)
        return;
    PipeFontProgram& p = t1_font.program;
    if (n < 0 || n > kMaxEntries) {
        t1_message(2, "type1: CharStrings count %d refused\n", n);
        type1_error(14);
        // With n = 0 store_charstring refuses each entry, but the entries are still read through
        // in step.
        n = 0;
    } else if (!p.pipe_charstrings) {
        p.pipe_charstrings =
            static_cast<PipeCharString*>(t1_alloc(static_cast<size_t>(n) * sizeof(PipeCharString) + 1));
        if (!p.pipe_charstrings)
            t1_assert_failed("pipe_charstrings");
        else
            std::memset(p.pipe_charstrings, 0, static_cast<size_t>(n) * sizeof(PipeCharString));
        p.charstring_count = 0;
    }
    // The words between the count and begin carry nothing that is needed; the glyph entries start
    // after begin.
    while (next() && !is_name("begin")) {
    }
    while (next() && !is_name("end")) {
        if (token.kind != kName) {
            type1_error(14);
            continue;
        }
        size_t len = static_cast<size_t>(token.length) + 1;
        char* name = static_cast<char*>(t1_alloc(len));
        // Without memory for the name the entry is still read to its end and then dropped, which
        // keeps the scan in step.
        if (name)
            std::memcpy(name, token.text, len);
        else
            type1_error(25);
        int32_t length;
        unsigned char* data;
        bool with_vd;
        if (!next_integer(&length) || !read_entry_body(length, &data, &with_vd)) {
            t1_free(name);
            continue;
        }
        if (name && data)
            store_charstring(name, data, length, n);
        else {
            t1_free(name);
            t1_free(data);
        }
        if (with_vd)
            continue;
        if (!next())
            return;
        if (!is_name("ND") && !is_name("|-"))
            type1_error(14);
    }
}

// Reads the Private part: 1 when it stopped at the CharStrings.
int parse_private()
{
    // pending and count remember an integer that stood directly before the current token; reuse
    // asks for the current token to be looked at again instead of a new one.
    bool pending = false, subrs = false, reuse = false;
    int32_t count = 0;
    while (reuse || next()) {
        reuse = false;
        if (token.kind == kInteger) {
            pending = true;
            count = token.ival;
            continue;
        }
        bool had = pending;
        pending = false;
        if (token.kind != kName)
            continue;
        // A charstring outside the tables read here, for example in a second Subrs array. In "dup
        // 5 12 RD" the last integer is 12, so 12 bytes are skipped.
        if (had && is_string_op()) {
            skip_chars(count);
        } else if (!subrs && is_name("Subrs")) {
            subrs = true;
            read_subrs();
            // When CharStrings ended the array it is already the current token, and reading
            // another would miss it.
            reuse = token.kind == kName && is_name("CharStrings");
        } else if (is_name("CharStrings")) {
            read_charstrings();
            return 1;
        } else if (is_name("BlueValues")) {
            read_blues(false);
        } else if (is_name("OtherBlues")) {
            read_blues(true);
        } else if (is_name("BlueScale")) {
            if (!next())
                break;
            if (token.kind == kInteger)
                t1_set_bluescale(platform_clamp_i32(int64_t{token.ival} * 32768));
            else if (token.kind == kReal)
                t1_set_bluescale(platform_saturate_i32(token.rval * 32768.0));
            else
                type1_error(14);
        } else if (is_name("BlueShift")) {
            int32_t v;
            if (next_integer(&v))
                t1_set_blueshift(v);
        } else if (is_name("StdHW") || is_name("StdVW")) {
            // Decided before read_std_width, which replaces the token that holds the name.
            bool horizontal = is_name("StdHW");
            int32_t w16;
            if (read_std_width(&w16))
                (horizontal ? t1_set_stdhw : t1_set_stdvw)(w16);
        } else if (is_name("lenIV")) {
            int32_t v;
            if (next_integer(&v))
                t1_font.program.lenIV = v;
        }
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- entry points

int t1_scan_open(const char* path)
{
    file = std::fopen(path, "rb");
    return file ? 1 : 0;
}

void t1_scan_close()
{
    if (file)
        std::fclose(file);
    // Cleared so that a second close does nothing and t1_fill_buffer reports the end of the input.
    file = nullptr;
}

int t1_fill_buffer()
{
    buffer_pos = 0;
    buffer_end = 0;
    if (!file)
        return 0;
    // Clear text comes one byte at a time, so nothing beyond eexec is buffered before the mode
    // changes. Bytes taken early would escape the hexadecimal decoding and the cipher.
    if (!eexec) {
        int c = getc_unlocked(file);
        if (c >= 0)
            buffer[buffer_end++] = static_cast<unsigned char>(c);
        return buffer_end;
    }
    // The half-read byte need not survive the call: the buffer fills up only with the second digit
    // of a pair. A single digit at the end of the file is dropped.
    int high = -1;
    while (buffer_end < kBufferSize) {
        int c = getc_unlocked(file);
        if (c < 0)
            break;
        unsigned char byte;
        if (hex_pair_add(high, hex_digit_value(c), byte))
            buffer[buffer_end++] = byte;
    }
    return buffer_end;
}

// Returns 1 with the token set, or 0 at the end of the input with the previous token still in
// place. Blanks and comments before the token are skipped.
int t1_next_token()
{
    int c;
    for (;;) {
        c = getch();
        if (c < 0)
            return 0;
        if (space(c))
            continue;
        if (c == '%') {
            while (c >= 0 && c != '\n' && c != '\r')
                c = getch();
            continue;
        }
        break;
    }
    // Saved for a stray closing delimiter. The text needs no copy, as those cases write no
    // character before restoring kind and length.
    int previous_kind = token.kind, previous_length = token.length;
    token.length = 0;
    switch (c) {
    case '(':
        read_string();
        break;
    case '<':
        read_hex_string();
        break;
    case '[':
    case ']':
        add_char(c);
        token.kind = kString;
        break;
    case '{':
        add_char(c);
        token.kind = kBrace;
        depth++;
        break;
    case '}':
        if (depth > 0) {
            add_char(c);
            token.kind = kBrace;
            depth--;
            break;
        }
        [[fallthrough]];
    case ')':
    case '>':
        // An unmatched closing delimiter: the previous token stays.
        type1_error(14);
        token.kind = previous_kind;
        token.length = previous_length;
        return 1;
    case '/':
        // The slash itself is not stored, so /Private and Private compare equal in is_name.
        read_regular(getch());
        token.kind = kName;
        break;
    default:
        read_regular(c);
        classify();
        break;
    }
    token.text[token.length] = '\0';
    return 1;
}

int t1_parse_font_dict()
{
    bool private_found = parse_clear_text();
    // Asked before the mode changes, while the file still stands at the first character of the
    // section.
    binary_eexec = file && section_is_binary();
    if (binary_eexec)
        return 0;
    eexec = true;
    key = t1_eexec_key;
    // The default for fonts that give no lenIV; parse_private replaces it when the key is present.
    t1_font.program.lenIV = 4;
    // Drops any plain character still waiting, since it was not deciphered and does not belong to
    // the section.
    has_ahead = false;
    buffer_pos = buffer_end = 0;
    // An eexec section opens with four random bytes. They carry no text but must pass through the
    // cipher, because the key for the fifth byte depends on them.
    for (int i = 0; i < 4; i++)
        getch();
    if (!private_found) {
        while (!is_name("Private")) {
            if (!next()) {
                type1_error(14);
                return 0;
            }
        }
    }
    return parse_private();
}

void t1_scan_begin_load()
{
    eexec = false;
    has_ahead = false;
    buffer_pos = buffer_end = 0;
    binary_eexec = false;
    depth = 0;
    token = Token{};
}

// The text pointer leads into the scanner's own token, so the view is good only until the next
// token is read or the scanner is reset.
T1TokenView t1_current_token()
{
    return T1TokenView{token.kind, token.ival, token.rval, token.text, token.length};
}

bool t1_scan_saw_binary_eexec()
{
    return binary_eexec;
}

void t1_scan_reset()
{
    t1_scan_close();
    // Tables that a record has taken over belong to that record, so in that case only the pointers
    // here are dropped.
    if (t1_font.owns_program)
        t1_free_program(&t1_font.program);
    t1_font.owns_program = false;
    t1_font.program = PipeFontProgram{};
    std::memset(t1_font.values.FontMatrix, 0, sizeof t1_font.values.FontMatrix);
    std::memset(t1_font.values.FontBBox, 0, sizeof t1_font.values.FontBBox);
    buffer_pos = buffer_end = 0;
    token = Token{};
    has_ahead = false;
    eexec = false;
    binary_eexec = false;
    // Called for its effect of clearing the flag; the result is not needed.
    t1_take_error_flag();
    depth = 0;
    key = t1_eexec_key;
}
