// The command-file parser: keyword and constant tables, the typed value
// stack and the byte-level state machine.
#include "parser/parser.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "model/mem.h"
#include "platform/c_locale.h"

// ---------------------------------------------------------------- records

namespace {

// A bucket is the byte sum of the name modulo its table's count: "ab" sums to 97 + 98 = 195, which
// gives keyword bucket 86 and define bucket 0. "ba" has the same sum, so it shares the chain and
// only the string comparison tells them apart.
constexpr int kKeywordBuckets = 109;
constexpr int kDefineBuckets = 13;
constexpr int kMaxToken = 80;          // longest name or number
constexpr int kStackStart = 128;       // first room of both stacks
constexpr unsigned kStringStep = 512;  // strings grow by this much
constexpr unsigned kNameBlock = 1024;  // name pool block
constexpr int kTextLine = 256;         // line buffer of skipped text streams
constexpr char kTextEnd[] = "<textstream_end>";

enum DefineKind { DEFINE_REAL = 1, DEFINE_INT = 2, DEFINE_STRING = 3 };

}  // namespace

// The first node of each bucket lives inside the context and later ones are allocated and chained
// to it, so only the nodes from head.next on are freed. A node with a null handler does not count
// as a command when a file names it.
struct ParserKeyword {
    const char* name;  // null: the bucket's own node is unused
    ParserHandler handler;
    ParserOpenHandler opening;
    void* user;
    ParserKeyword* next;
};

// `kind` says which of real, integer and string is in force. The string belongs to the entry and
// is freed when the entry is set again or deleted.
struct ParserDefine {
    const char* name;
    int kind;
    double real;
    int integer;
    char* string;
    ParserDefine* next;
};

// `type` picks the union member that may be read. Values are copied plainly between the stack, the
// returned slot and locals, so just one of the copies may act as the string's owner and free it.
struct ParserValue {
    int type;
    union {
        double real;
        int integer;
        char* string;  // owned
        ParserBinary binary;
        void* text_stream;
    };
};

// The start is an index because the value array can move when it grows. Handler and user are
// copied from the keyword, so registering the name again while its arguments are being read does
// not change this call.
struct ParserOpenCommand {
    int first;  // index of its first argument on the value stack
    void* user;
    ParserHandler handler;
};

// The arguments of all open commands share one array. For f(1,g(2,3)), f starts at 0 and g at 1;
// closing g drops 2 and 3 and puts its result at 1, so f is called with two arguments.
struct ParserValueStack {
    ParserValue* values;
    int count, capacity;
    ParserOpenCommand* open;
    int open_count, open_capacity;
};

// Blocks are never moved or resized, so a pointer from pool_name stays valid until the context is
// deleted.
struct ParserNameBlock {
    ParserNameBlock* next;
    unsigned used, size;  // the names follow the header
};

// Registrations last as long as the context, while the counts are reset for each parse and the
// handler fields for each call, so one context can parse several files in turn.
struct ParserContext {
    int tolerant;
    int allow_unknown;
    ParserTextStreamCallback text_stream;
    ParserKeyword keywords[kKeywordBuckets];
    ParserDefine defines[kDefineBuckets];
    ParserValueStack stack;
    ParserNameBlock* names;
    // One parse.
    bool parsing;
    int errors;
    int unknowns;
    // The running handler.
    bool in_handler;
    int arg_base, arg_count;
    bool returned_set;
    ParserValue returned;
    int handler_failure;
};

namespace {

// The context used by the functions that take none, kept separately for each thread. pars_new sets
// it, so names registered next on that thread go into the new context.
thread_local ParserContext* current = nullptr;

// ---------------------------------------------------------------- helpers

// Character classes; bytes of 128 and above are "other".
enum CharClass : unsigned char {
    C_OTHER, C_SPACE, C_NAME, C_COMMA, C_OPEN, C_CLOSE, C_DIGIT, C_SIGN, C_DOT,
    C_QUOTE, C_BACKSLASH, C_TILDE, C_BACKQUOTE,
};

struct CharTable {
    CharClass of[256];
};

constexpr void mark(CharTable& t, const char* chars, CharClass k)
{
    for (; *chars; chars++)
        t.of[static_cast<unsigned char>(*chars)] = k;
}

constexpr CharTable make_char_table()
{
    CharTable t{};
    for (int c = 0; c < 256; c++)
        t.of[c] = C_OTHER;
    for (int c = 'A'; c <= 'Z'; c++)
        t.of[c] = C_NAME;
    for (int c = 'a'; c <= 'z'; c++)
        t.of[c] = C_NAME;
    for (int c = '0'; c <= '9'; c++)
        t.of[c] = C_DIGIT;
    // Only these four bytes are blanks. A form feed or vertical tab stays C_OTHER and is a syntax
    // error between arguments.
    mark(t, "\t\n\r ", C_SPACE);
    mark(t, "_", C_NAME);
    mark(t, ",", C_COMMA);
    mark(t, "(", C_OPEN);
    mark(t, ")", C_CLOSE);
    mark(t, "+-", C_SIGN);
    mark(t, ".", C_DOT);
    mark(t, "\"", C_QUOTE);
    mark(t, "\\", C_BACKSLASH);
    mark(t, "~", C_TILDE);
    mark(t, "`", C_BACKQUOTE);
    return t;
}

constexpr CharTable char_table = make_char_table();

// c is a byte as getc returns it (0..255), never EOF.
CharClass classify(int c) { return char_table.of[static_cast<unsigned char>(c)]; }

// Goes to standard error by descriptor, past stdio's buffers. A failed write is ignored, as the
// caller reports its own failure anyway.
void report(const char* text) noexcept
{
    ssize_t ignored = ::write(2, text, std::strlen(text));
    (void)ignored;
}

unsigned byte_sum(const char* name)
{
    unsigned sum = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++)
        sum += *p;
    return sum;
}

char* copy_text(const char* text) noexcept
{
    size_t n = std::strlen(text);
    // ParserMalloc takes an unsigned, so n + 1 has to fit in one without wrapping.
    if (n >= UINT_MAX)
        return nullptr;
    auto* copy = static_cast<char*>(ParserMalloc(static_cast<unsigned>(n + 1)));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

// A copy of a registered name in the context's pool; a name too long for a
// pool block gets a block of its own.
const char* pool_name(ParserContext* cx, const char* name) noexcept
{
    size_t n = std::strlen(name) + 1;
    ParserNameBlock* b = cx->names;
    // Only the newest block is tried, so bytes left in an older one stay unused. A name that needs
    // 1030 bytes gets a block of exactly 1030, which is full at once.
    if (!b || b->size - b->used < n) {
        size_t size = n > kNameBlock ? n : kNameBlock;
        if (size > UINT_MAX - sizeof(ParserNameBlock))
            return nullptr;
        b = static_cast<ParserNameBlock*>(
            ParserMalloc(static_cast<unsigned>(sizeof(ParserNameBlock) + size)));
        if (!b)
            return nullptr;
        // `used` is not set here, so the bookkeeping depends on ParserMalloc returning zero-filled
        // memory.
        b->size = static_cast<unsigned>(size);
        b->next = cx->names;
        cx->names = b;
    }
    char* at = reinterpret_cast<char*>(b + 1) + b->used;
    std::memcpy(at, name, n);
    b->used += static_cast<unsigned>(n);
    return at;
}

// The entry of `name` in a table of buckets whose first nodes are in place
// (an unused one has a null name), or null.
template <typename Entry, int N>
Entry* find_entry(Entry (&buckets)[N], const char* name)
{
    Entry* e = &buckets[byte_sum(name) % N];
    if (!e->name)
        return nullptr;
    for (; e; e = e->next)
        if (std::strcmp(e->name, name) == 0)
            return e;
    return nullptr;
}

ParserKeyword* find_keyword(ParserContext* cx, const char* name)
{
    return find_entry(cx->keywords, name);
}

ParserDefine* find_define(ParserContext* cx, const char* name)
{
    return find_entry(cx->defines, name);
}

// Registering a name again overwrites its handlers and user pointer in place, without a second
// node. A null name or no current context gives -1 and no message.
int insert_keyword(const char* name, ParserOpenHandler opening, ParserHandler handler,
                   void* user) noexcept
{
    ParserContext* cx = current;
    if (!cx || !name)
        return -1;
    ParserKeyword* k = find_keyword(cx, name);
    if (!k) {
        ParserKeyword* head = &cx->keywords[byte_sum(name) % kKeywordBuckets];
        k = head;
        if (head->name) {
            k = static_cast<ParserKeyword*>(ParserMalloc(sizeof(ParserKeyword)));
            if (!k) {
                report("insert_in_hash: can't ParserMalloc\n");
                return -1;
            }
        }
        k->name = pool_name(cx, name);
        // A bucket head whose name could not be stored keeps its null name and still reads as
        // unused. A separate node is not linked yet, so it can simply be freed.
        if (!k->name) {
            if (k != head)
                ParserFree(k);
            report("insert_in_hash: can't ParserMalloc\n");
            return -1;
        }
        if (k != head) {
            ParserKeyword* last = head;
            while (last->next)
                last = last->next;
            last->next = k;
        }
    }
    k->handler = handler;
    k->opening = opening;
    k->user = user;
    return 0;
}

// Finds or makes the define entry of `name`; null after the message when
// out of memory.
ParserDefine* define_entry(const char* name) noexcept
{
    ParserContext* cx = current;
    if (!cx || !name)
        return nullptr;
    if (ParserDefine* d = find_define(cx, name))
        return d;
    ParserDefine* head = &cx->defines[byte_sum(name) % kDefineBuckets];
    ParserDefine* d = head;
    if (head->name) {
        d = static_cast<ParserDefine*>(ParserMalloc(sizeof(ParserDefine)));
        if (!d) {
            report("insert_in_define_hash: can't ParserMalloc\n");
            return nullptr;
        }
    }
    d->name = pool_name(cx, name);
    if (!d->name) {
        if (d != head)
            ParserFree(d);
        report("insert_in_define_hash: can't ParserMalloc\n");
        return nullptr;
    }
    if (d != head) {
        ParserDefine* last = head;
        while (last->next)
            last = last->next;
        last->next = d;
    }
    return d;
}

// Takes over `string`, which must be null or a block from ParserMalloc. The old string is freed
// even when the new kind is a number.
void set_define(ParserDefine* d, int kind, double real, int integer, char* string)
{
    ParserFree(d->string);
    d->kind = kind;
    d->real = real;
    d->integer = integer;
    d->string = string;
}

// Only strings are released; binary and text stream values are merely forgotten. The null type
// makes a second call on the same value do nothing.
void free_value(ParserValue& v)
{
    if (v.type == PARS_STRING)
        ParserFree(v.string);
    v.type = PARS_NULL;
}

void drop_values(ParserValueStack& s, int down_to)
{
    while (s.count > down_to)
        free_value(s.values[--s.count]);
}

// Makes room for one more entry in a stack that doubles when full.
template <typename T>
bool grow(T*& items, int count, int& capacity) noexcept
{
    if (count < capacity)
        return true;
    // The doubled count must fit an int and the byte size must fit the unsigned that ParserRealloc
    // takes. On failure `items` and `capacity` are left as they were, so the caller can still drop
    // what the stack holds.
    if (capacity > INT_MAX / 2 || static_cast<size_t>(capacity) * 2 * sizeof(T) > UINT_MAX)
        return false;
    auto* bigger = static_cast<T*>(
        ParserRealloc(items, static_cast<unsigned>(capacity * 2 * sizeof(T))));
    if (!bigger)
        return false;
    items = bigger;
    capacity *= 2;
    return true;
}

// Takes ownership of v's string even on failure.
int push(ParserContext* cx, const ParserValue& v) noexcept
{
    ParserValueStack& s = cx->stack;
    if (!grow(s.values, s.count, s.capacity)) {
        ParserValue dead = v;
        free_value(dead);
        return PARS_FAIL_MEMORY;
    }
    s.values[s.count++] = v;
    return 0;
}

int push_null(ParserContext* cx) noexcept
{
    ParserValue v{};
    v.type = PARS_NULL;
    return push(cx, v);
}

// n counts from 1. With arg_base 3 and two arguments, n = 1 reads values[3], n = 2 reads values[4]
// and n = 3 gives null. The pointer holds only while the handler runs, since close() then drops
// the values.
const ParserValue* argument(int n)
{
    ParserContext* cx = current;
    if (!cx || !cx->in_handler || n < 1 || n > cx->arg_count)
        return nullptr;
    return &cx->stack.values[cx->arg_base + n - 1];
}

// Reals are read in the "C" locale whatever the host thread's locale.
double to_real(const char* text)
{
    return c_strtod(text, nullptr);
}

// ---------------------------------------------------------------- the state machine

enum ParseState {
    TOP,     // between commands
    EXPECT,  // expecting an argument
    AFTER,   // after an argument
};

struct Parse {
    ParserContext* cx;
    FILE* f;
    ParseState state = TOP;

    int get() { return getc(f); }
    void unget(int c)
    {
        if (c != EOF)
            ungetc(c, f);
    }
    bool inside() const { return cx->stack.open_count > 0; }
    // Where the parse goes once an argument (or a skipped command) is done.
    void argument_done() { state = inside() ? AFTER : TOP; }

    // Counts the error in either mode. A tolerant context gets 0 and the caller goes on with its
    // own recovery; otherwise the negated code travels up to run(), which stops on a negative
    // result.
    int syntax(int code)
    {
        cx->errors++;
        return cx->tolerant ? 0 : -code;
    }
    // End of input inside a construct other than a string or text stream.
    int cut_off()
    {
        if (!cx->tolerant)
            return PARS_FAIL_END;
        cx->errors++;
        return 0;
    }
    int skip_space()
    {
        int c;
        do
            c = get();
        while (c != EOF && classify(c) == C_SPACE);
        return c;
    }

    int run();
    int end_of_input();
    int name(int first);
    int command(ParserKeyword* k);
    int unknown();
    int skip_group();
    int skip_string();
    int skip_text_stream(bool& ended);
    int number(int first);
    int string();
    int text_stream();
    int read_binary(ParserBinary& out, bool& ended);
    int binary();
    int close();
};

int Parse::run()
{
    for (;;) {
        int c = get();
        if (c == EOF)
            return end_of_input();
        CharClass k = classify(c);
        if (k == C_SPACE)
            continue;
        int r = 0;
        switch (state) {
        case TOP:
            r = k == C_NAME ? name(c) : syntax(PARS_ERR_UNEXPECTED);
            break;
        case EXPECT:
            switch (k) {
            // A comma with nothing before it is a null argument and leaves the state at EXPECT. So
            // (1,,2) has three arguments, 1, null and 2, while (1,) has one and () has none,
            // because a ")" in this state adds nothing.
            case C_COMMA: r = push_null(cx); break;
            case C_CLOSE: r = close(); break;
            case C_DIGIT:
            case C_SIGN:
            case C_DOT: r = number(c); break;
            case C_QUOTE: r = string(); break;
            case C_NAME: r = name(c); break;
            case C_TILDE: r = text_stream(); break;
            case C_BACKQUOTE: r = binary(); break;
            default: r = syntax(PARS_ERR_UNEXPECTED); break;
            }
            break;
        case AFTER:
            if (k == C_COMMA)
                state = EXPECT;
            else if (k == C_CLOSE)
                r = close();
            else
                r = syntax(PARS_ERR_AFTER_ARG);
            break;
        }
        if (r < 0)
            return r;
    }
}

int Parse::end_of_input()
{
    if (std::ferror(f))
        return PARS_FAIL_INPUT;  // a read error is no end of the file
    if (inside()) {
        if (int r = cut_off(); r < 0)
            return r;
        // In a tolerant parse the open commands are closed from the innermost outwards, each
        // handler running with what was read so far: "f(1,g(2" runs g with one argument, then f
        // with two.
        while (inside())
            if (int r = close(); r < 0)
                return r;
    }
    return (cx->unknowns ? PARS_SKIPPED_UNKNOWN : 0) | (cx->errors ? PARS_TOLERATED_ERRORS : 0);
}

// A name: a command, a constant or an unknown name.
int Parse::name(int first)
{
    char buf[kMaxToken + 1];
    int n = 0, c = first;
    // Counting goes on past the buffer so that the whole name is consumed, however long. With
    // kMaxToken at 80, a name of 80 bytes is looked up and one of 81 is not. Digits may continue a
    // name but not start it.
    do {
        if (n < kMaxToken + 1)
            buf[n] = static_cast<char>(c);
        n++;
        c = get();
    } while (c != EOF && (classify(c) == C_NAME || classify(c) == C_DIGIT));
    unget(c);
    if (n > kMaxToken) {
        // Too long to be registered: skipped like an unknown name, uncounted.
        if (int r = syntax(PARS_ERR_TOO_LONG); r < 0)
            return r;
        return unknown();
    }
    buf[n] = '\0';
    ParserKeyword* k = find_keyword(cx, buf);
    // Commands come before constants, so a name registered as both is taken as the command.
    if (k && k->handler)
        return command(k);
    if (ParserDefine* d = find_define(cx, buf)) {
        // The stack owns its strings, so a string constant is copied at each use. An entry without
        // text gives an empty string.
        ParserValue v{};
        v.type = d->kind == DEFINE_REAL ? PARS_REAL : d->kind == DEFINE_INT ? PARS_INT : PARS_STRING;
        if (v.type == PARS_REAL)
            v.real = d->real;
        else if (v.type == PARS_INT)
            v.integer = d->integer;
        else if (!(v.string = copy_text(d->string ? d->string : "")))
            return PARS_FAIL_MEMORY;
        if (int r = push(cx, v); r < 0)
            return r;
        state = AFTER;
        return 0;
    }
    // allow_unknown alone decides here, whatever `tolerant` says. The count is raised first and
    // later sets PARS_SKIPPED_UNKNOWN in the result.
    cx->unknowns++;
    if (!cx->allow_unknown)
        return PARS_FAIL_UNKNOWN;
    return unknown();
}

int Parse::command(ParserKeyword* k)
{
    int c = skip_space();
    if (c != '(') {
        if (int r = syntax(PARS_ERR_UNEXPECTED); r < 0)
            return r;
        // Tolerated: the name stands for an empty argument.
        unget(c);
        if (inside())
            if (int r = push_null(cx); r < 0)
                return r;
        argument_done();
        return 0;
    }
    // Runs before any argument is read and while in_handler is false, so the argument getters find
    // nothing during this call. Blocks use it to act ahead of the commands nested in them.
    if (k->opening)
        k->opening(k->name, k->user);
    ParserValueStack& s = cx->stack;
    if (!grow(s.open, s.open_count, s.open_capacity))
        return PARS_FAIL_MEMORY;
    s.open[s.open_count++] = {s.count, k->user, k->handler};
    state = EXPECT;
    return 0;
}

// An unknown name: inside a command it is a null argument; an argument list
// after it is skipped whole.
int Parse::unknown()
{
    if (inside())
        if (int r = push_null(cx); r < 0)
            return r;
    int c = skip_space();
    if (c == '(') {
        if (int r = skip_group(); r < 0)
            return r;
    } else if (c != ',' && c != ')' && c != EOF) {
        if (int r = syntax(PARS_ERR_AFTER_UNKNOWN); r < 0)
            return r;
    }
    // A skipped list has been consumed through its ")", and passing EOF makes unget do nothing.
    // Any other byte goes back for run() to judge in the new state.
    unget(c == '(' ? EOF : c);
    argument_done();
    return 0;
}

// Skips to the ")" that balances an "(" already read, taking strings, text
// streams and binary blocks whole so that their bytes are not counted.
int Parse::skip_group()
{
    int depth = 1;
    while (depth > 0) {
        int c = get();
        int r = 0;
        bool ended = false;
        // classify takes bytes only, so the end of input is mapped to C_OTHER here and told apart
        // again in the default branch.
        switch (c == EOF ? C_OTHER : classify(c)) {
        case C_OPEN: depth++; break;
        case C_CLOSE: depth--; break;
        case C_QUOTE: r = skip_string(); ended = r > 0; break;
        case C_TILDE: r = skip_text_stream(ended); break;
        case C_BACKQUOTE: {
            ParserBinary ignored;
            r = read_binary(ignored, ended);
            break;
        }
        default: ended = c == EOF; break;
        }
        if (r < 0)
            return r;
        if (ended)
            return cut_off();
    }
    return 0;
}

// 1 when the input ended inside the string.
int Parse::skip_string()
{
    for (;;) {
        int c = get();
        if (c == EOF)
            return 1;
        if (c == '"')
            return 0;
        // The byte after a backslash is swallowed unseen, so an escaped quote does not end the
        // string.
        if (c == '\\' && get() == EOF)
            return 1;
    }
}

// Reads lines (of at most kTextLine - 1 bytes, as fgets would) until one
// that begins with "<textstream_end>"; `ended` when the input ends first.
int Parse::skip_text_stream(bool& ended)
{
    char line[kTextLine];
    for (;;) {
        int n = 0, c = 0;
        while (n < kTextLine - 1 && (c = get()) != EOF) {
            line[n++] = static_cast<char>(c);
            if (c == '\n')
                break;
        }
        // A last line without a newline is still tested for the marker; only a read that yields no
        // bytes at all counts as the end.
        if (n == 0 && c == EOF) {
            ended = true;
            return 0;
        }
        line[n] = '\0';
        // sizeof counts the terminating zero, so one is taken off. Text after the marker on the
        // same line does not prevent the match.
        if (std::strncmp(line, kTextEnd, sizeof kTextEnd - 1) == 0)
            return 0;
    }
}

// A number: an integer, or a real when it holds a ".".
int Parse::number(int first)
{
    char buf[kMaxToken + 1];
    int n = 0, c = first;
    bool dot = false;
    for (;;) {
        if (c == '.')
            dot = true;
        if (n < kMaxToken)
            buf[n] = static_cast<char>(c);
        n++;
        c = get();
        // A sign is accepted only as the first byte and a second "." ends the number: 1.2.3 is
        // read as 1.2, and the "." left behind is a syntax error in state AFTER.
        if (c == EOF || !(classify(c) == C_DIGIT || (c == '.' && !dot)))
            break;
    }
    unget(c);
    state = AFTER;
    // When tolerated, the overlong number becomes a null argument, which keeps the later arguments
    // at their positions.
    if (n > kMaxToken) {
        if (int r = syntax(PARS_ERR_TOO_LONG); r < 0)
            return r;
        return push_null(cx);
    }
    buf[n] = '\0';
    ParserValue v{};
    if (dot) {
        v.type = PARS_REAL;
        v.real = to_real(buf);
    } else {
        // As a 32-bit strtol: out-of-range values saturate.
        long long x = std::strtoll(buf, nullptr, 10);
        v.type = PARS_INT;
        // 3000000000 becomes 2147483647. Digits beyond the range of long long are already clamped
        // by strtoll, so they end at the same limits.
        v.integer = x > INT32_MAX ? INT32_MAX : x < INT32_MIN ? INT32_MIN : static_cast<int>(x);
    }
    return push(cx, v);
}

int Parse::string()
{
    unsigned size = kStringStep, n = 0;
    auto* text = static_cast<char*>(ParserMalloc(size));
    if (!text)
        return PARS_FAIL_MEMORY;
    bool ended = false;
    for (;;) {
        int c = get();
        if (c == '\\') {
            // Escapes are resolved before the test for EOF, so input that ends right after a
            // backslash is still noticed. Only n and t are translated; any other escaped byte
            // stands for itself, which is how a quote or a backslash gets into a string.
            c = get();
            if (c == 'n')
                c = '\n';
            else if (c == 't')
                c = '\t';
        } else if (c == '"') {
            break;
        }
        if (c == EOF) {
            ended = true;
            break;
        }
        // One byte is kept back for the terminating zero: a 512-byte block grows when n reaches
        // 511.
        if (n + 1 >= size) {
            char* bigger = size <= UINT_MAX - kStringStep
                ? static_cast<char*>(ParserRealloc(text, size + kStringStep)) : nullptr;
            if (!bigger) {
                ParserFree(text);
                return PARS_FAIL_MEMORY;
            }
            text = bigger;
            size += kStringStep;
        }
        text[n++] = static_cast<char>(c);
    }
    text[n] = '\0';
    state = AFTER;
    // A tolerant parse keeps the text read so far as the argument. Otherwise the block is freed
    // here, because it is not on the stack yet and drop_values would miss it.
    if (ended) {
        if (int r = syntax(PARS_ERR_STRING_END); r < 0) {
            ParserFree(text);
            return r;
        }
    }
    ParserValue v{};
    v.type = PARS_STRING;
    v.string = text;
    return push(cx, v);
}

int Parse::text_stream()
{
    state = AFTER;
    if (!cx->text_stream) {
        bool ended = false;
        skip_text_stream(ended);
        return ended ? syntax(PARS_ERR_TEXT_END) : 0;
    }
    // The callback reads from the same FILE, and run() resumes wherever it leaves the position. It
    // may also make another context current, so `current` is set again afterwards.
    void* stream = cx->text_stream(f);
    current = cx;
    if (!stream) {
        if (int r = syntax(PARS_ERR_TEXT_STREAM); r < 0)
            return r;
        return push_null(cx);
    }
    ParserValue v{};
    v.type = PARS_TEXT_STREAM;
    v.text_stream = stream;
    return push(cx, v);
}

// A binary block: a 4-byte big-endian length, then that many bytes, which
// are skipped; `out` says where they are. `ended` when the input ends in the
// length.
int Parse::read_binary(ParserBinary& out, bool& ended)
{
    unsigned length = 0;
    for (int i = 0; i < 4; i++) {
        int c = get();
        if (c == EOF) {
            ended = true;
            return 0;
        }
        // The bytes 00 00 01 2C give 1 * 256 + 44 = 300.
        length = length << 8 | static_cast<unsigned>(c);
    }
    long offset = ftell(f);
    if (offset < 0)
        return PARS_FAIL_INPUT;
    // A seek past the end succeeds on a file; reading the block's last byte
    // shows that the block is really there.
    if (length > 0 && (fseek(f, static_cast<long>(length) - 1, SEEK_CUR) != 0 || getc(f) == EOF))
        return PARS_FAIL_INPUT;
    // The offset was taken before the seek and marks the block's first byte. A handler that seeks
    // there to read the data must put the file position back, since parsing continues from the
    // current position.
    out = {length, f, offset};
    return 0;
}

int Parse::binary()
{
    state = AFTER;
    ParserValue v{};
    v.type = PARS_BINARY;
    bool ended = false;
    if (int r = read_binary(v.binary, ended); r < 0)
        return r;
    if (ended)
        return cut_off();
    return push(cx, v);
}

// ")": runs the innermost command's handler and puts its value, or a null
// value, in place of its arguments.
int Parse::close()
{
    ParserValueStack& s = cx->stack;
    if (s.open_count == 0)
        return PARS_FAIL_NOT_OPEN;
    ParserOpenCommand o = s.open[--s.open_count];
    current = cx;  // a handler may have made another context current
    cx->in_handler = true;
    cx->arg_base = o.first;
    cx->arg_count = s.count - o.first;
    cx->returned_set = false;
    cx->returned.type = PARS_NULL;
    cx->handler_failure = 0;
    int r = o.handler ? o.handler(cx->arg_count, o.user) : 0;
    cx->in_handler = false;
    // Taken out of the context before the arguments are dropped. A returned string is already a
    // copy of its own, so a handler may return one of its arguments.
    ParserValue v = cx->returned;
    cx->returned.type = PARS_NULL;
    // A failure recorded by pars_push_value counts even if the handler ignored that call's result,
    // but a negative result from the handler itself goes first.
    if (r >= 0)
        r = cx->handler_failure;
    drop_values(s, o.first);
    // A negative result ends the parse in a tolerant context too. At the top level there is no
    // outer command to take the value, so it is freed.
    if (r < 0 || !inside()) {
        free_value(v);
        drop_values(s, 0);  // nothing outside a command keeps values
        state = TOP;
        return r < 0 ? r : 0;
    }
    state = AFTER;
    return push(cx, v);
}

}  // namespace

// ---------------------------------------------------------------- contexts

ParserContext* pars_new(int tolerant, int allow_unknown,
                        ParserTextStreamCallback text_stream) noexcept
{
    // Beyond the fields set below nothing is initialised, so the empty buckets, the zero stack
    // counts and the cleared `parsing` flag depend on ParserMalloc returning zero-filled memory.
    auto* cx = static_cast<ParserContext*>(ParserMalloc(sizeof(ParserContext)));
    if (!cx)
        return nullptr;
    cx->stack.values = static_cast<ParserValue*>(ParserMalloc(kStackStart * sizeof(ParserValue)));
    cx->stack.open = static_cast<ParserOpenCommand*>(
        ParserMalloc(kStackStart * sizeof(ParserOpenCommand)));
    if (!cx->stack.values || !cx->stack.open) {
        ParserFree(cx->stack.values);
        ParserFree(cx->stack.open);
        ParserFree(cx);
        return nullptr;
    }
    cx->stack.capacity = cx->stack.open_capacity = kStackStart;
    cx->tolerant = tolerant;
    cx->allow_unknown = allow_unknown;
    cx->text_stream = text_stream;
    current = cx;
    return cx;
}

// Bucket heads are part of the context and names belong to the pool, so neither is freed one by
// one. The user pointers given at registration are left to their owner.
void pars_delete(ParserContext* cx) noexcept
{
    if (!cx)
        return;
    drop_values(cx->stack, 0);
    ParserFree(cx->stack.values);
    ParserFree(cx->stack.open);
    for (ParserKeyword& head : cx->keywords)
        for (ParserKeyword* k = head.next; k;) {
            ParserKeyword* next = k->next;
            ParserFree(k);
            k = next;
        }
    for (ParserDefine& head : cx->defines) {
        ParserFree(head.string);
        for (ParserDefine* d = head.next; d;) {
            ParserDefine* next = d->next;
            ParserFree(d->string);
            ParserFree(d);
            d = next;
        }
    }
    for (ParserNameBlock* b = cx->names; b;) {
        ParserNameBlock* next = b->next;
        ParserFree(b);
        b = next;
    }
    // Later calls on this thread then fail for want of a context instead of reaching the freed
    // one.
    if (current == cx)
        current = nullptr;
    ParserFree(cx);
}

int pars_add_command(const char* name, ParserHandler handler, void* user) noexcept
{
    return insert_keyword(name, nullptr, handler, user);
}

int pars_add_block(const char* name, ParserOpenHandler opening, ParserHandler handler,
                   void* user) noexcept
{
    return insert_keyword(name, opening, handler, user);
}

int pars_define_constant(const char* name, int value) noexcept
{
    ParserDefine* d = define_entry(name);
    if (!d)
        return -1;
    set_define(d, DEFINE_INT, 0.0, value, nullptr);
    return 0;
}

int pars_define_real(const char* name, double value) noexcept
{
    ParserDefine* d = define_entry(name);
    if (!d)
        return -1;
    set_define(d, DEFINE_REAL, value, 0, nullptr);
    return 0;
}

int pars_define_string(const char* name, const char* value) noexcept
{
    ParserDefine* d = define_entry(name);
    if (!d)
        return -1;
    // The copy is made before set_define frees the old text, so a shortage of memory leaves an
    // existing define unchanged and `value` may even point at its present text.
    char* copy = copy_text(value ? value : "");
    if (!copy) {
        report("insert_in_define_hash: can't ParserMalloc\n");
        return -1;
    }
    set_define(d, DEFINE_STRING, 0.0, 0, copy);
    return 0;
}

// ---------------------------------------------------------------- parsing

int pars_parse_file(FILE* file, ParserContext* cx) noexcept
{
    // A handler cannot start a second parse on the context that is running it, whose stack is in
    // use. It may parse another file with a different context.
    if (!file || !cx || cx->parsing)
        return PARS_FAIL_INPUT;
    // Put back at the end, so that after a nested parse the outer handler's argument calls reach
    // its own context again.
    ParserContext* outer = current;
    current = cx;
    cx->parsing = true;
    cx->errors = cx->unknowns = 0;
    Parse p{cx, file};
    int r = p.run();
    // A parse that stopped early leaves arguments and open commands behind. They are cleared so
    // that the next parse starts with empty stacks.
    drop_values(cx->stack, 0);
    cx->stack.open_count = 0;
    cx->parsing = false;
    current = outer;
    return r;
}

// ---------------------------------------------------------------- arguments

namespace {

// Argument n into *out when it has exactly the type.
template <typename T>
int typed_argument(int n, int type, T ParserValue::*field, T* out)
{
    // No conversion is made: 2 in the file is an integer and pars_get_real_arg returns 0 for it,
    // while 2. is a real. On a mismatch *out is left untouched.
    const ParserValue* v = argument(n);
    if (!v || v->type != type)
        return 0;
    *out = v->*field;
    return 1;
}

}  // namespace

int pars_get_int_arg(int n, int* out) noexcept
{
    return typed_argument(n, PARS_INT, &ParserValue::integer, out);
}

int pars_get_real_arg(int n, double* out) noexcept
{
    return typed_argument(n, PARS_REAL, &ParserValue::real, out);
}

int pars_get_string_arg(int n, const char** out) noexcept
{
    // The text still belongs to the value stack and is freed once the handler returns, so a
    // handler that wants to keep it must copy it.
    char* s;
    if (!typed_argument(n, PARS_STRING, &ParserValue::string, &s))
        return 0;
    *out = s;
    return 1;
}

int pars_get_binary_arg(int n, ParserBinary* out) noexcept
{
    return typed_argument(n, PARS_BINARY, &ParserValue::binary, out);
}

int pars_get_text_stream_arg(int n, void** out) noexcept
{
    return typed_argument(n, PARS_TEXT_STREAM, &ParserValue::text_stream, out);
}

// A missing argument, or a call outside a handler, gives -1; an argument left empty gives
// PARS_NULL.
int pars_get_arg_type(int n) noexcept
{
    const ParserValue* v = argument(n);
    return v ? v->type : -1;
}

// Sets the one result of the running handler, which close() puts in place of the arguments.
// `value` points at the data, except for a text stream, where it is the stream pointer itself.
// Strings are copied, so the handler keeps its own.
int pars_push_value(int type, const void* value) noexcept
{
    ParserContext* cx = current;
    if (!cx || !cx->in_handler)
        return PARS_FAIL_NOT_OPEN;
    int failure = 0;
    ParserValue v{};
    v.type = type;
    if (cx->returned_set) {
        failure = PARS_FAIL_TWO_VALUES;
    } else if (type != PARS_NULL && type != PARS_TEXT_STREAM && !value) {
        failure = PARS_FAIL_TYPE;
    } else {
        switch (type) {
        case PARS_NULL: break;
        case PARS_REAL: v.real = *static_cast<const double*>(value); break;
        case PARS_INT: v.integer = *static_cast<const int*>(value); break;
        case PARS_STRING:
            if (!(v.string = copy_text(static_cast<const char*>(value))))
                failure = PARS_FAIL_MEMORY;
            break;
        case PARS_BINARY: v.binary = *static_cast<const ParserBinary*>(value); break;
        case PARS_TEXT_STREAM: v.text_stream = const_cast<void*>(value); break;
        default: failure = PARS_FAIL_TYPE; break;
        }
    }
    if (failure) {
        // The first failure is the one close() reports; later ones are only returned to the
        // handler.
        if (!cx->handler_failure)
            cx->handler_failure = failure;
        return failure;
    }
    cx->returned = v;
    cx->returned_set = true;
    return 0;
}

// ---------------------------------------------------------------- memory

void* ParserMalloc(unsigned size) noexcept { return CorvidMalloc(size); }
void* ParserRealloc(void* block, unsigned size) noexcept { return CorvidRealloc(block, size); }
// Also called with null, as when a define that has no string is set, so CorvidFree has to accept
// it.
void ParserFree(void* block) noexcept { CorvidFree(block); }
