// The preprocessor's comment engine: messages, text buffers and string
// lists, the word splitters, the keyword index, the line reader, the
// push-back queue, output and echo, binary and data sections, and the
// per-line dispatch that hands the rewritten text to the interpreter.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsc/dsc_impl.h"
#include "interp/memory.h"
#include "interp/stream.h"

// Rewrites a document on demand, one logical line at a time. process_comment takes a line from
// copy_line, sends it to a comment handler or passes it on, and the result lands in
// dsc_state.output (filter mode) or the output file (file mode). Filter mode hands that text out
// byte by byte and reads another line only when pushed-back characters, an open section and the
// text are used up. The steps share dsc_state, whose sticky `failed` flag stops the reading of
// further lines. The keyword index must be built first, or dispatch finds no keyword defined.
SableDscState dsc_state;
SableDscOptions dsc_options;
// Each bucket heads a chain of nodes. The heads start null as static storage, so
// initialize_hash_table can push onto them without clearing first.
SableDscHashNode* dsc_hash_table[kDscBuckets];

// ---------------------------------------------------------------- messages

namespace {

// Formats into a buffer of the text's own size: owned (sable_free), or null.
// Messages and emitted lines quote whole lines and file names of any length.
char* vformat(const char* format, va_list ap)
{
    // The arguments are walked twice, once to measure and once to write. A va_list cannot be
    // reused after vsnprintf has consumed it, so the measuring pass works on a copy.
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0)
        return nullptr;
    auto* text = static_cast<char*>(sable_malloc(static_cast<unsigned>(n) + 1));
    if (text)
        std::vsnprintf(text, static_cast<size_t>(n) + 1, format, ap);
    return text;
}

}  // namespace

void dsc_message(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    char* text = vformat(format, ap);
    va_end(ap);
    // A text that could not be formatted, an empty text or an absent %stderr prints nothing. No
    // flag is set here, so reporting a failure and ending the run are separate steps for the
    // caller.
    if (text && *text && sable_stderr) {
        psf_write_bytes(sable_stderr, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
        psf_flush(sable_stderr);
    }
    sable_free(text);
}

void emit_format(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    char* text = vformat(format, ap);
    va_end(ap);
    // Unlike a lost message, a lost piece of output would leave a hole in the rewritten document,
    // so this sets the sticky flag.
    if (!text) {
        dsc_message("output_to_buf: unable to allocate memory.\n");
        dsc_state.failed = true;
        return;
    }
    emit_text(text);
    sable_free(text);
}

char** dsc_split(const char* line, int* count, const char* failure)
{
    // The words belong to the caller, who frees them with free_word_list and the same count. A
    // null result needs no freeing.
    char** words = divide_string(line, count);
    if (!words) {
        dsc_message("%s", failure);
        dsc_state.failed = true;
    }
    return words;
}

// ---------------------------------------------------------------- text buffers

namespace {

// Room for `need` bytes and a terminator; false when the buffer cannot grow.
bool reserve(SableTextBuffer* b, int64_t need, int step)
{
    // The extra byte is for the terminator. With step 80 an empty buffer grows to 80, then 240,
    // then 560; a need of 100 bytes on an empty buffer goes through 80 to 240 in one call. The sum
    // is kept in 64 bits so that doubling cannot wrap before the limit test.
    if (need + 1 <= b->capacity)
        return true;
    int64_t cap = b->capacity;
    while (cap < need + 1) {
        cap = 2 * cap + step;
        if (cap > 0x7ffffff0)
            return false;
    }
    auto* grown = static_cast<char*>(sable_realloc(b->data, static_cast<unsigned>(cap)));
    // On failure the old block, length and capacity are untouched, so the buffer still holds its
    // earlier text.
    if (!grown)
        return false;
    b->data = grown;
    b->capacity = static_cast<int32_t>(cap);
    return true;
}

}  // namespace

int append_bytes_grow(SableTextBuffer* b, const char* bytes, int32_t n, int step)
{
    // Even n = 0 on an unused buffer allocates, because room for the terminator is needed. After
    // success, data is therefore non-null and terminated.
    if (!reserve(b, int64_t(b->length) + n, step))
        return -1;
    std::memcpy(b->data + b->length, bytes, size_t(n));
    b->length += n;
    // The terminator lies behind the counted bytes and is not part of length here. The line and
    // lookahead buffers add it to their length themselves, and must take it off again before
    // appending.
    b->data[b->length] = '\0';
    return b->length;
}

int append_bytes(SableTextBuffer* b, const char* bytes, int32_t n)
{
    return append_bytes_grow(b, bytes, n, 80);
}

int append_line(SableTextBuffer* b, const char* text)
{
    return append_bytes(b, text, static_cast<int32_t>(std::strlen(text)));
}

void free_text_buffer(SableTextBuffer* b)
{
    sable_free(b->data);
    *b = SableTextBuffer{};
}

// ---------------------------------------------------------------- string lists

namespace {

char* copy_text(const char* text, size_t n)
{
    auto* copy = static_cast<char*>(sable_malloc(static_cast<unsigned>(n) + 1));
    if (copy) {
        std::memcpy(copy, text, n);
        copy[n] = '\0';
    }
    return copy;
}

bool push_owned(SablePtrList* list, char* copy)
{
    // Capacity runs 0, 10, 30, 70 and so on. The cap on entries keeps the byte size within what
    // the unsigned argument can carry.
    if (list->count >= list->capacity) {
        int64_t cap = 2 * int64_t(list->capacity) + 10;
        void* grown = cap > 0x0fffffff ? nullptr
                                       : sable_realloc(list->items, static_cast<unsigned>(cap * sizeof(char*)));
        if (!grown) {
            dsc_message("append_ptr_list: memory allocation failure.\n");
            dsc_state.failed = true;
            // The list has not taken the string at this point: the caller still owns `copy` and
            // has to free it. After a true result the list owns it.
            return false;
        }
        list->items = static_cast<char**>(grown);
        list->capacity = static_cast<int32_t>(cap);
    }
    list->items[list->count++] = copy;
    return true;
}

// Whether an entry names `name`: procsets by the first word of each.
int entry_matches(const char* entry, const char* name, int kind)
{
    // Fonts and files compare the whole entry. For a procset only the entry is split, so `name`
    // must already be a root name: the entry "(A) 1.0 0" matches "(A)" but not "(A) 1.0 0".
    if (kind != kDscProcSet)
        return std::strcmp(entry, name) == 0;
    char* root = get_root_name(entry);
    if (!root) {
        dsc_message("divide_string: return NULL pointer.\n");
        dsc_state.failed = true;
        return -1;
    }
    int same = std::strcmp(root, name) == 0;
    sable_free(root);
    return same;
}

}  // namespace

void append_ptr_list(SablePtrList* list, const char* text)
{
    // Equality here is on the whole text, for procsets too, so two versions of one procset can
    // both be listed.
    if (!list->allow_duplicates)
        for (int i = 0; i < list->count; i++)
            if (std::strcmp(list->items[i], text) == 0)
                return;
    char* copy = copy_text(text, std::strlen(text));
    if (!copy) {
        dsc_message("append_ptr_list: Unable to allocate memory.\n");
        dsc_state.failed = true;
        return;
    }
    if (!push_owned(list, copy))
        sable_free(copy);
}

void free_ptr_list(SablePtrList* list)
{
    for (int i = 0; i < list->count; i++)
        sable_free(list->items[i]);
    sable_free(list->items);
    list->items = nullptr;
    // allow_duplicates is left as it was, so the emptied list can be filled again under the same
    // rule.
    list->count = list->capacity = 0;
}

int find_ptr_entry(const SablePtrList* list, const char* name, int kind)
{
    for (int i = 0; i < list->count; i++) {
        int m = entry_matches(list->items[i], name, kind);
        // A match (1) and a failed split (-1) both end the search, so a caller that tests only for
        // non-zero would take a failure as a hit.
        if (m != 0)
            return m;
    }
    return 0;
}

int remove_ptr_entry(SablePtrList* list, const char* name, int kind)
{
    for (int i = 0; i < list->count; i++) {
        int m = entry_matches(list->items[i], name, kind);
        if (m < 0)
            return 0;
        if (m) {
            sable_free(list->items[i]);
            // Filling the gap from the end avoids shifting but changes the order of the list, so
            // an index held across this call may name another entry.
            list->items[i] = list->items[--list->count];
            return 1;
        }
    }
    // A name that is not listed also gives 1: the result tells whether the search worked, not
    // whether something was removed.
    return 1;
}

void free_word_list(char** words, int count)
{
    if (!words)
        return;
    for (int i = 0; i < count; i++)
        sable_free(words[i]);
    sable_free(words);
}

// ---------------------------------------------------------------- word splitters

namespace {

bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits text from `p` into words as the option and comment splitters do:
// white space separates, and a double-quoted run or a parenthesised group
// (nested; a backslash makes the next character ordinary) stays in its
// word with its quotes or parentheses. False on an unterminated run, with
// the message naming `whole`.
bool split_rest(const char* p, const char* whole, SablePtrList* words)
{
    // Leading white space is skipped here and trailing white space after each word, so blanks at
    // either end make no empty words. A text of blanks alone yields no words and still counts as
    // success.
    while (is_white(*p))
        p++;
    while (*p) {
        const char* start = p;
        // Quotes and groups may start in the middle of a word and do not end it. For example, a "b
        // c" (d (e) f) gives three words: a, "b c" and (d (e) f), delimiters included.
        while (*p && !is_white(*p)) {
            if (*p == '"') {
                // The p[1] test keeps a backslash at the very end of the text from carrying the
                // scan past the terminator.
                for (p++; *p && *p != '"'; p++)
                    if (*p == '\\' && p[1])
                        p++;
                if (!*p) {
                    dsc_message("Unmatched quotes: %s\n", whole);
                    return false;
                }
                p++;
            } else if (*p == '(') {
                // The loop starts on the opening parenthesis itself, which raises depth to 1. It
                // stops on the parenthesis that brings depth back to 0, so (d (e) f) goes 1, 2, 1,
                // 0.
                int depth = 0;
                for (; *p; p++) {
                    if (*p == '\\' && p[1])
                        p++;
                    else if (*p == '(')
                        depth++;
                    else if (*p == ')' && --depth == 0)
                        break;
                }
                if (!*p) {
                    dsc_message("Unmatched parentheses: %s", whole);
                    return false;
                }
                p++;
            } else {
                p++;
            }
        }
        char* word = copy_text(start, size_t(p - start));
        if (!word) {
            dsc_message("append_ptr_list: Unable to allocate memory.\n");
            return false;
        }
        if (!push_owned(words, word)) {
            sable_free(word);
            return false;
        }
        while (is_white(*p))
            p++;
    }
    return true;
}

char** finish_words(SablePtrList* words, bool ok, int* count)
{
    // The array passes to the caller on success and is freed with its words on failure. A
    // successful split without words also returns null with count 0, since nothing was ever
    // allocated, so callers of divide_args cannot tell the two apart.
    if (!ok) {
        free_word_list(words->items, words->count);
        *count = 0;
        return nullptr;
    }
    *count = words->count;
    return words->items;
}

}  // namespace

char** divide_args(const char* text, int* count)
{
    SablePtrList words{nullptr, 0, 0, 1};
    bool ok = split_rest(text, text, &words);
    return finish_words(&words, ok, count);
}

char** divide_string(const char* line, int* count)
{
    SablePtrList words{nullptr, 0, 0, 1};
    // The keyword word runs to the first colon (kept) or line end, without
    // blanks and tabs.
    const char* p = line;
    // The keyword is not split at blanks: "%%Page : 1 3" gives "%%Page:", "1", "3", while a line
    // without a colon gives a single word with its blanks removed. Line feeds left by joined
    // continuation lines come after the colon and count as white space for split_rest.
    while (*p && *p != ':' && *p != '\n' && *p != '\r')
        p++;
    size_t span = size_t(p - line) + (*p == ':' ? 1 : 0);
    char* keyword = static_cast<char*>(sable_malloc(static_cast<unsigned>(span) + 1));
    if (!keyword) {
        dsc_message("append_ptr_list: Unable to allocate memory.\n");
        *count = 0;
        return nullptr;
    }
    size_t k = 0;
    for (size_t i = 0; i < span; i++)
        if (line[i] != ' ' && line[i] != '\t')
            keyword[k++] = line[i];
    keyword[k] = '\0';
    // Once this succeeds the list owns the keyword, and a later failure in split_rest frees it
    // through finish_words.
    bool ok = push_owned(&words, keyword);
    if (!ok)
        sable_free(keyword);
    else if (*p == ':')
        ok = split_rest(p + 1, line, &words);
    return finish_words(&words, ok, count);
}

char* get_root_name(const char* entry)
{
    int n = 0;
    char** words = divide_args(entry, &n);
    // An empty or blank entry ends here too, which guarantees that words[0] exists below.
    if (!words)
        return nullptr;
    // The first word is taken out of the array and handed to the caller; only the others and the
    // array itself are freed.
    char* root = words[0];
    for (int i = 1; i < n; i++)
        sable_free(words[i]);
    sable_free(words);
    return root;
}

// ---------------------------------------------------------------- keyword index

int dsc_hash(const char* text, size_t length)
{
    uint32_t h = 0;
    // The cast through signed char gives bytes above 127 the same value whether plain char is
    // signed or not. The mask keeps the result non-negative as an int. "AB" gives 65 * 65599 + 66
    // = 4264001, which is bucket 976.
    for (size_t i = 0; i < length; i++)
        h = h * 65599u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
    return static_cast<int>((h & 0x3fffffffu) % kDscBuckets);
}

int initialize_hash_table()
{
    // The table ends at the entry with a null keyword. Nodes point at the table's records without
    // copying them.
    for (const SableDscKeyword* k = dsc_keyword_table; k->keyword; k++) {
        auto* node = static_cast<SableDscHashNode*>(sable_malloc(sizeof(SableDscHashNode)));
        if (!node) {
            dsc_message("initialize_hash_table: unable to allocate memory.\n");
            // Nodes built so far stay in the index; free_hash_table releases them.
            return -1;
        }
        int b = dsc_hash(k->keyword, std::strlen(k->keyword));
        node->record = k;
        node->next = dsc_hash_table[b];
        dsc_hash_table[b] = node;
    }
    return 0;
}

void free_hash_table()
{
    // `head` is a reference to the bucket slot, so unlinking leaves every slot null and the index
    // can be built again.
    for (SableDscHashNode*& head : dsc_hash_table)
        while (SableDscHashNode* n = head) {
            head = n->next;
            sable_free(n);
        }
}

const SableDscKeyword* dsc_lookup(const char* keyword)
{
    // The match is exact. dispatch_comment looks up the keyword without its colon, so that is the
    // form a table entry needs in order to be found.
    for (SableDscHashNode* n = dsc_hash_table[dsc_hash(keyword, std::strlen(keyword))]; n; n = n->next)
        if (std::strcmp(n->record->keyword, keyword) == 0)
            return n->record;
    return nullptr;
}

// ---------------------------------------------------------------- push-back queue

int push_back_char(int c, SableStream*)
{
    auto* node = static_cast<SableDscPushNode*>(sable_malloc(sizeof(SableDscPushNode)));
    // Without memory the character is lost; the run ends at the next line.
    if (!node) {
        dsc_state.failed = true;
        return 0;
    }
    node->c = c;
    node->next = nullptr;
    // Characters are added at the tail and next_output takes them from the tail, so pushing back a
    // and then b makes b the next byte read, followed by a.
    if (dsc_state.push_tail)
        dsc_state.push_tail->next = node;
    else
        dsc_state.push_head = node;
    dsc_state.push_tail = node;
    dsc_state.push_count++;
    return 0;
}

void delete_node()
{
    SableDscState& st = dsc_state;
    if (!st.push_head) {
        if (st.push_count) {
            dsc_message("delete_node: buf cnt and list do not agree!\n");
            // Clearing the count stops next_output from coming back here on each later read.
            st.push_count = 0;
        }
        return;
    }
    if (st.push_head == st.push_tail) {
        sable_free(st.push_head);
        st.push_head = st.push_tail = nullptr;
    } else {
        SableDscPushNode* before = st.push_head;
        // The chain links forward only, so the node before the tail has to be found from the head.
        // The cost grows with the number of queued characters.
        while (before->next != st.push_tail)
            before = before->next;
        sable_free(st.push_tail);
        before->next = nullptr;
        st.push_tail = before;
    }
    st.push_count--;
}

// ---------------------------------------------------------------- hooks

void install_engine_hooks(SableStream* s)
{
    // From here on, a read through the stream's hook slots enters the engine. The original
    // routines must be back before the engine reads raw input itself.
    s->getc = process_comment;
    s->ungetc = push_back_char;
}

void restore_stream_hooks(SableStream* s)
{
    s->getc = psf_getc;
    s->ungetc = psf_ungetc;
}

// ---------------------------------------------------------------- lines

int read_line(SableStream* s, SableTextBuffer* b)
{
    SableDscState& st = dsc_state;
    b->length = 0;
    st.line_chars = 0;
    bool any = false;
    // A line longer than 1024 characters is cut, and the rest is returned by the next call as a
    // line of its own: 1500 characters come back as 1024 and then 476. An exhausted budget looks
    // like the end of input.
    while (st.budget > 0 && st.line_chars < kDscMaxLine) {
        int c = psf_getc(s);
        if (c < 0)
            break;
        any = true;
        st.line_chars++;
        st.budget--;
        bool end = c == '\n' || c == '\r';
        if (end) {
            // LF CR, CR LF and either alone end the line as one line feed.
            int next = psf_getc(s);
            // A two-character line end is stored as one line feed but charges both characters to
            // the line count and the budget. Any other character that was read ahead goes back to
            // the stream.
            int pair = c == '\n' ? '\r' : '\n';
            if (next == pair) {
                st.line_chars++;
                st.budget--;
            } else if (next >= 0) {
                psf_ungetc(next, s);
            }
            c = '\n';
        }
        char ch = static_cast<char>(c);
        if (append_bytes(b, &ch, 1) < 0) {
            dsc_message("read_line: unable to allocate memory.\n");
            return -1;
        }
        if (end)
            break;
    }
    // Nothing read means the end. A last line without a line end is still returned, since `any` is
    // set.
    if (!any)
        return -1;
    b->length++;  // the terminator counts
    return 1;
}

namespace {

bool opens_section(const char* line)
{
    return std::strncmp(line, "%%BeginBinary:", 14) == 0 || std::strncmp(line, "%%BeginData:", 12) == 0;
}

}  // namespace

char* copy_line(SableStream* s, int* length)
{
    SableDscState& st = dsc_state;
    // The previous call met the end while looking ahead but still had a line to return, so the end
    // is reported now, without reading again.
    if (st.pending_end) {
        st.pending_end = false;
        return nullptr;
    }
    if (st.lookahead.length > 0) {
        st.line.length = 0;
        // The held line's length counts its terminator, which is left out of the copy and counted
        // again below.
        if (append_bytes(&st.line, st.lookahead.data, st.lookahead.length - 1) < 0) {
            dsc_message("copy_line: unable to allocate memory.\n");
            st.failed = true;
        }
        st.line.length++;
        st.lookahead.length = 0;
    } else if (read_line(s, &st.line) < 0) {
        return nullptr;
    }
    // The bytes after a section's opening line belong to the section. Looking ahead for a
    // continuation there would swallow the start of the data, so such a line is returned at once.
    while (!opens_section(st.line.data)) {
        if (read_line(s, &st.lookahead) < 0) {
            st.lookahead.length = 0;
            st.pending_end = true;
            break;
        }
        if (std::strncmp(st.lookahead.data, "%%+", 3) != 0)
            break;
        // Stepping back over the counted terminator lets the continuation overwrite it.
        // "%%DocumentFonts: A" followed by "%%+ B" becomes "%%DocumentFonts: A", a line feed and "
        // B", with the "%%+" removed.
        st.line.length--;
        if (append_line(&st.line, st.lookahead.data + 3) < 0) {
            dsc_message("append_line: unable to allocate memory.\n");
            st.failed = true;
        }
        st.line.length++;
        st.lookahead.length = 0;
    }
    *length = st.line.length - 1;
    return st.line.data;
}

// ---------------------------------------------------------------- output

void output_to_buf(SableTextBuffer* output, const char* line)
{
    // The length comes from the current line in dsc_state, not from `line`, so the argument must
    // be that line's text. Using the count lets NUL bytes inside a line through, where strlen
    // would stop.
    int32_t n = dsc_state.line.length - 1;
    if (dsc_options.filter_mode) {
        if (append_bytes(output, line, n) < 0) {
            dsc_message("output_to_buf: unable to allocate memory.\n");
            dsc_state.failed = true;
        }
        return;
    }
    for (int32_t i = 0; i < n; i++)
        psf_putc(static_cast<unsigned char>(line[i]), dsc_options.output);
}

void emit_text(const char* text)
{
    if (!dsc_options.filter_mode) {
        dsc_out_printf("%s", text);
        return;
    }
    if (append_line(&dsc_state.output, text) < 0) {
        dsc_message("output_to_buf: unable to allocate memory.\n");
        dsc_state.failed = true;
    }
}

void emit_file_bytes(SableStream* file)
{
    unsigned char chunk[1024];
    int n;
    // The flushes before and after keep the block in its place between text written earlier and
    // later. The file is left open for the caller.
    if (!dsc_options.filter_mode)
        psf_flush(dsc_options.output);
    while ((n = psf_read_bytes(file, chunk, sizeof chunk)) > 0) {
        if (!dsc_options.filter_mode) {
            psf_write_bytes(dsc_options.output, chunk, size_t(n));
            continue;
        }
        for (int i = 0; i < n; i++) {
            if (chunk[i] == 0)
                continue;
            char ch = static_cast<char>(chunk[i]);
            if (append_bytes(&dsc_state.output, &ch, 1) < 0) {
                dsc_message("output_to_buf: unable to allocate memory.\n");
                dsc_state.failed = true;
                return;
            }
        }
    }
    if (!dsc_options.filter_mode)
        psf_flush(dsc_options.output);
}

void echo_words(const char* word, int* column)
{
    int n = static_cast<int>(std::strlen(word));
    if (*column == 0) {
        emit_text(word);
        *column = n;
    } else if (*column + n + 1 < 80) {
        emit_text(" ");
        emit_text(word);
        *column += n + 1;
    } else {
        emit_text("\n%%+ ");
        emit_text(word);
        *column = n + 4;
    }
}

void echo_word_list(char** words, int count)
{
    int column = 0;
    for (int i = 0; i < count; i++) {
        // The first word stands as it is, even when empty.
        if (i == 0) {
            emit_text(words[0]);
            column = static_cast<int>(std::strlen(words[0]));
        } else {
            echo_words(words[i], &column);
        }
    }
    emit_text("\n");
}

void echo_comment(const char* line)
{
    int n = 0;
    char** words = divide_string(line, &n);
    if (!words) {
        dsc_message("divide_string: return NULL pointer.\n");
        dsc_state.failed = true;
        return;
    }
    // Spacing and line breaks of the source are not kept: "%%Title:   a    b" comes out as
    // "%%Title: a b".
    echo_word_list(words, n);
    free_word_list(words, n);
}

// ---------------------------------------------------------------- binary and data sections

namespace {

bool ensure_section_buffer()
{
    SableTextBuffer& b = dsc_state.section;
    if (b.data)
        return true;
    // One full piece of load_binary_buffer fits without a terminator. The buffer is kept for later
    // sections, and load_binary_line may grow it.
    b.data = static_cast<char*>(sable_malloc(1024));
    if (!b.data)
        return false;
    b.capacity = 1024;
    b.length = 0;
    return true;
}

// The first piece of a section: its count, and the buffer on first use.
bool start_section(const char* who)
{
    dsc_state.section_remaining = dsc_state.section_count;
    if (ensure_section_buffer())
        return true;
    dsc_message("%s: unable to allocate memory.\n", who);
    return false;
}

// A piece is in the section buffer: the engine hands it out from its start.
int piece_ready(SableStream* in)
{
    // The hooks go back in because the loaders take them out to read raw input; without this the
    // interpreter's next read would bypass the piece.
    install_engine_hooks(in);
    dsc_state.section_state = kSectionDelivering;
    dsc_state.delivery = 0;
    return 0;
}

// Copies or drops n raw bytes of the input (stopping at its end).
void pass_raw_bytes(int32_t n, bool keep)
{
    SableStream* in = dsc_options.input;
    if (keep)
        psf_flush(dsc_options.output);
    // The bytes are taken straight from the input, so line ends and "%%" inside them have no
    // meaning. A count of zero or less passes nothing.
    for (int32_t i = 0; i < n; i++) {
        int c = psf_getc(in);
        if (c < 0)
            break;
        if (keep)
            psf_putc(c, dsc_options.output);
    }
    if (keep)
        psf_flush(dsc_options.output);
}

// In filter mode a section replaces its comment line's text.
void open_section(int32_t count, int unit)
{
    // Dropping the text also drops the echo of the opening comment. The buffer is not loaded yet:
    // the first call of deliver_section does that.
    dsc_state.output.length = 0;
    dsc_state.section_state = kSectionOpened;
    dsc_state.section_unit = unit;
    dsc_state.section_count = count;
}

}  // namespace

int load_binary_buffer(int first)
{
    SableDscState& st = dsc_state;
    SableStream* in = dsc_options.input;
    if (first && !start_section("load_binary_buffer"))
        return -1;
    // This comes before the test for completion, so line reading resumes with the stream's own
    // routines in place.
    restore_stream_hooks(in);
    if (st.section_remaining <= 0)
        return 1;
    // A section of 2500 bytes is loaded as 1024, 1024 and 452 bytes; the call after that returns
    // 1.
    int32_t want = st.section_remaining > 1024 ? 1024 : st.section_remaining;
    int got = psf_read_bytes(in, reinterpret_cast<unsigned char*>(st.section.data), want);
    if (got < want) {
        dsc_message("load_binary_buffer: premature EOF reached.\n");
        return -1;
    }
    st.section.length = want;
    st.section_remaining -= want;
    return piece_ready(in);
}

int load_binary_line(int first)
{
    SableDscState& st = dsc_state;
    SableStream* in = dsc_options.input;
    if (first && !start_section("load_binary_line"))
        return -1;
    // Here section_remaining counts lines, not bytes. A zero or negative count completes the
    // section without reading.
    if (st.section_remaining <= 0) {
        st.section.length = 0;
        return 1;
    }
    restore_stream_hooks(in);
    st.section.length = 0;
    for (;;) {
        int c = psf_getc(in);
        if (c < 0) {
            dsc_message("load_binary_line: Unexpected EOF reached.\n");
            return -1;
        }
        // The line end is consumed, not delivered; CR and LF each end a line.
        if (c == '\r' || c == '\n')
            break;
        char ch = static_cast<char>(c);
        if (append_bytes(&st.section, &ch, 1) < 0) {
            dsc_message("load_binary_line: unable to allocate memory.\n");
            return -1;
        }
    }
    st.section_remaining--;
    return piece_ready(in);
}

void begin_binary_handler(char* line)
{
    SableDscState& st = dsc_state;
    // The nesting count rises before the arguments are checked, so it stays paired with
    // end_binary_handler even when the comment is malformed.
    if (dsc_options.verbose)
        st.binary_nest++;
    int n = 0;
    char** w = dsc_split(line, &n, kSplitReturn);
    if (!w)
        return;
    if (n != 2) {
        if (dsc_options.verbose)
            dsc_message("%s incorrect argument count.\n", w[0]);
    } else {
        int32_t count = dsc_int(w[1]);
        // Inside a suppressed object the bytes are still consumed, in both modes; left in the
        // input, they would be read as document lines.
        if (st.suppress_object)
            pass_raw_bytes(count, false);
        else if (!dsc_options.filter_mode)
            pass_raw_bytes(count, true);
        else
            open_section(count, kUnitBytes);
    }
    free_word_list(w, n);
}

void begin_data_handler(char* line)
{
    SableDscState& st = dsc_state;
    if (dsc_options.verbose)
        st.binary_nest++;
    int n = 0;
    char** w = dsc_split(line, &n, kSplitReturn);
    if (!w)
        return;
    if (n < 2) {
        if (dsc_options.verbose)
            dsc_message("%s incorrect argument count.\n", w[0]);
        free_word_list(w, n);
        return;
    }
    // Bytes is the default. The unit may stand in the second argument or, after a type word, in
    // the third: "%%BeginData: 4 Hex Lines" has "Hex" in w[2] and finds its unit in w[3]. Three
    // words with an unknown w[2] keep the default.
    int unit = kUnitBytes;
    bool ok = true;
    if (n > 2 && std::strcmp(w[2], "Lines") == 0) {
        unit = kUnitLines;
    } else if (n > 2 && std::strcmp(w[2], "Bytes") == 0) {
    } else if (n > 3) {
        if (std::strcmp(w[3], "Lines") == 0) {
            unit = kUnitLines;
        } else if (std::strcmp(w[3], "Bytes") != 0) {
            if (dsc_options.verbose)
                dsc_message("%s illegal argument.\n", w[0]);
            ok = false;
        }
    }
    if (ok) {
        int32_t count = dsc_int(w[1]);
        if (!dsc_options.filter_mode)
            pass_raw_bytes(count, true);
        else
            open_section(count, unit);
    }
    free_word_list(w, n);
}

void end_binary_handler(char*)
{
    if (dsc_options.verbose)
        dsc_state.binary_nest--;
}

void end_data_handler(char*)
{
    dsc_state.section_unit = kUnitBytes;
    if (dsc_options.verbose)
        dsc_state.binary_nest--;
}

void noop_handler(char*) {}

// ---------------------------------------------------------------- dispatch

namespace {

bool starts(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Whether the engine drops a comment line for the page range or a
// suppression state.
bool comment_dropped(const char* keyword)
{
    const SableDscState& st = dsc_state;
    // The tests add up: a line has to pass each state that is on. They compare prefixes, so
    // outside the page range "%%Pages" gets through as well as "%%Page".
    if (!st.page_in_range && !starts(keyword, "%%Page"))
        return true;
    // The closing comment must pass so that its handler can run. "%%BeginBinary" must pass so that
    // its handler can skip the raw bytes.
    if (st.suppress_object && !starts(keyword, "%%EndObject") && !starts(keyword, "%%BeginBinary"))
        return true;
    if (st.in_ignored_font && !starts(keyword, "%%EndFont"))
        return true;
    return st.in_ignored_font_resource && !starts(keyword, "%%EndResource");
}

void dispatch_comment(char* line)
{
    SableDscState& st = dsc_state;
    if (dsc_options.pass_through) {
        echo_comment(line);
        return;
    }
    // Outside pass-through mode these lines vanish without reaching the keyword index.
    if (starts(line, "%QRK"))
        return;
    size_t n = 0;
    while (line[n] && line[n] != ':' && !is_white(line[n]))
        n++;
    char* keyword = copy_text(line, n);
    if (!keyword) {
        dsc_message("process_comment: unable to allocate memory.\n");
        st.failed = true;
        return;
    }
    // The scanner ends its input at a "%%EOF" line: inside the EPS wrapper
    // the body's own would cut off the closing lines, which end with one.
    bool wrapped = dsc_options.filter_mode && dsc_options.eps_mode && dsc_options.wrap_eps;
    if (wrapped && std::strcmp(keyword, "%%EOF") == 0) {
    } else if (!comment_dropped(keyword)) {
        if (const SableDscKeyword* k = dsc_lookup(keyword)) {
            // The echo comes first so that text emitted by the handler follows the comment.
            // eps_only holds back the handler alone: outside EPS mode the line is still echoed.
            if (k->echo)
                echo_comment(line);
            if (dsc_options.eps_mode || !k->eps_only)
                k->handler(line);
        } else {
            if (dsc_options.verbose)
                dsc_message("Not a defined Adobe PostScript structuring comment: %s\n", keyword);
            echo_comment(line);
        }
    }
    sable_free(keyword);
}

void pass_text_line(char* line)
{
    const SableDscState& st = dsc_state;
    // Pass-through ignores page range and suppression. Otherwise a text line goes out only when no
    // such state holds, except that within an ignored font the lines starting with "bn" are kept.
    if (dsc_options.pass_through)
        output_to_buf(&dsc_state.output, line);
    else if (st.page_in_range && !st.suppress_object && !st.in_ignored_font) {
        if (!st.in_ignored_font_resource)
            output_to_buf(&dsc_state.output, line);
    } else if (st.in_ignored_font && starts(line, "bn")) {
        emit_text(line);
    }
}

// Hands out the next byte of a binary or data section, loading pieces as
// they run out: a byte, -1 for the reader's end, or -2 when the section is
// over and line processing resumes.
int deliver_section()
{
    SableDscState& st = dsc_state;
    for (;;) {
        // Loading repeats until a piece has bytes, so an empty line in a line-counted section does
        // not end the delivery.
        if (st.section_state == kSectionDelivering && st.delivery < st.section.length)
            return static_cast<unsigned char>(st.section.data[st.delivery++]);
        int first = st.section_state == kSectionOpened;
        int r = st.section_unit == kUnitLines ? load_binary_line(first) : load_binary_buffer(first);
        if (r < 0) {
            st.section_state = kSectionNone;
            st.failed = true;
            return -1;
        }
        if (r == 1) {
            st.section_state = kSectionNone;
            // Marks the output text as fully delivered, so next_output goes on to read a new line.
            st.delivery = st.output.length;
            return -2;
        }
    }
}

}  // namespace

namespace {
int next_output(SableStream* in);
}  // namespace

int process_comment(SableStream*)
{
    SableStream* in = dsc_options.input;
    int c = next_output(in);
    // The raw input may end while rewritten text remains: the interpreter's
    // file operators see the end of the stream only when the engine says so.
    if (dsc_options.filter_mode && in->buffer) {
        if (c >= 0)
            in->flags &= ~PSF_EOF;
        else
            in->flags |= PSF_EOF;
    }
    return c;
}

namespace {

int next_output(SableStream* in)
{
    SableDscState& st = dsc_state;
    if (dsc_options.filter_mode) {
        // Pushed-back characters come before everything else, as they were read before whatever is
        // still waiting in the section or output buffer.
        if (st.push_count > 0) {
            if (st.push_tail) {
                int c = st.push_tail->c;
                delete_node();
                return c;
            }
            delete_node();  // says the count and the chain disagree
        }
        if (st.section_state != kSectionNone) {
            int c = deliver_section();
            if (c != -2)
                return c;
        }
        if (st.delivery < st.output.length)
            return static_cast<unsigned char>(st.output.data[st.delivery++]);
    }
    // Reached only after the closing text has been handed out. The flag gives one end and is
    // cleared; `exhausted` answers later reads.
    if (st.end_of_input) {
        st.end_of_input = false;
        st.delivery = 0;
        return -1;
    }
    // Reads after the end, or after a failure ended the run, see the end
    // again; the wrapper's closing lines and the report come once.
    if (st.exhausted || st.failed)
        return -1;
    // copy_line and the handlers read the raw input, so the engine's routines must be out of the
    // slots until the line is done.
    restore_stream_hooks(in);
    st.output.length = 0;
    int length = 0;
    char* line = copy_line(in, &length);
    if (!line) {
        if (dsc_options.eps_mode && dsc_options.wrap_eps)
            emit_eps_wrapper_tail();
        if (dsc_options.verbose)
            report_integrity();
        // The end is not returned at once, because the closing lines may have put text in the
        // output buffer that still has to be delivered.
        st.end_of_input = true;
        st.exhausted = true;
    } else if (starts(line, "%%") || starts(line, "%ALD") || starts(line, "%QRK")) {
        dispatch_comment(line);
    } else {
        pass_text_line(line);
    }
    if (st.failed)
        return -1;
    st.delivery = 0;
    install_engine_hooks(in);
    // In file mode the text is already written, and 0 tells the caller to ask for another line.
    if (!dsc_options.filter_mode)
        return 0;
    // A section opened by this line starts at the next call.
    if (st.output.length == 0)
        return 0;
    // Byte 0 is returned by this call, so the next one continues at index 1.
    st.delivery = 1;
    return static_cast<unsigned char>(st.output.data[0]);
}

}  // namespace
