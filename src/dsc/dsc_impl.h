// The preprocessor's own records and the helpers its files share: the run
// state, the option set, text buffers, string lists, the keyword table and
// the comment handlers.
#ifndef SABLEX_DSC_DSC_IMPL_H
#define SABLEX_DSC_DSC_IMPL_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/saturate.h"

struct SableStream;

// ---------------------------------------------------------------- records

// A growable byte buffer; grows to 2 * capacity + 80 until the text fits.
struct SableTextBuffer {
    char* data;
    int32_t length;
    int32_t capacity;
};

// A growable list of owned strings; grows to 2 * capacity + 10 entries.
struct SablePtrList {
    char** items;
    int32_t count;
    int32_t capacity;
    int32_t allow_duplicates;
};

using SableDscHandler = void (*)(char* line);

// One comment keyword: echo copies the line out before the handler runs;
// eps_only runs the handler only in EPS mode.
struct SableDscKeyword {
    const char* keyword;
    SableDscHandler handler;
    int32_t echo;
    int32_t eps_only;
};

struct SableDscHashNode {
    const SableDscKeyword* record;
    SableDscHashNode* next;
};

struct SableDscPushNode {
    int32_t c;
    SableDscPushNode* next;
};

constexpr int kDscBuckets = 1009;
constexpr int kDscMaxLine = 1024;
constexpr int32_t kDscBudget = 2147483647;

enum { kDscFont = 0, kDscFile = 1, kDscProcSet = 2, kDscKinds = 3 };
enum { kSectionNone = 0, kSectionOpened = 1, kSectionDelivering = 2 };
enum { kUnitBytes = 0, kUnitLines = 1 };

struct SableDscOptions {
    bool filter_mode;
    bool verbose;
    bool eps_mode;
    bool wrap_eps;
    bool bbox_code;
    bool bbox_scale;
    bool vector_setup;
    bool ignore_fonts;
    bool opi;
    bool opi_suppress_data;
    bool pass_through;
    int32_t first_page;
    int32_t page_count;
    int32_t last_page;
    SableTextBuffer search_path;  // ";"-separated, "." first
    SableStream* input;
    SableStream* output;
};

// The OPI comments of the image being collected.
struct SableOpiComments {
    bool active;
    bool degenerate_crop;
    bool filename_seen, dimensions_seen, croprect_seen, position_seen;
    char filename[256];
    int32_t crop_left, crop_top;
    int32_t image_width, image_height;
    int32_t crop_width, crop_height;
    int32_t rect_left, rect_top, rect_right, rect_bottom;
    double corners[8];
    double matrix[6];
    double resolution_x, resolution_y;
    double color[4];
    char* color_name;
    bool color_given;
    int32_t samples_per_pixel;
    int32_t bits_per_sample;
    char** gray_map;
    int32_t gray_count;
    int32_t transparency;
};

struct SableDscState {
    SableTextBuffer line;       // length counts the terminator
    SableTextBuffer lookahead;  // the same; empty when no line is held
    SableTextBuffer output;     // filter mode's rewritten text, no terminator
    SableTextBuffer section;    // binary and data bytes
    SableDscPushNode* push_head;
    SableDscPushNode* push_tail;
    int32_t push_count;
    int32_t delivery;
    bool failed;
    bool end_of_input;
    bool pending_end;
    bool exhausted;  // the input has ended and the end has been handled
    int32_t line_chars;
    int32_t budget;
    int section_state;
    int section_unit;
    int32_t section_count;
    int32_t section_remaining;
    bool page_in_range;
    bool in_ignored_font;
    bool in_ignored_font_resource;
    bool suppress_object;
    bool bbox_seen;
    bool creator_quark;
    int32_t feature_count;
    int32_t document_nest, setup_nest, page_setup_nest, preview_nest;
    int32_t binary_nest, file_nest, font_nest, procset_nest, resource_nest, object_nest;
    SablePtrList needed[kDscKinds];
    SablePtrList supplied[kDscKinds];
    SablePtrList seen[kDscKinds];
    SableOpiComments opi;
};

extern SableDscState dsc_state;
extern SableDscOptions dsc_options;
extern const SableDscKeyword dsc_keyword_table[];
extern SableDscHashNode* dsc_hash_table[kDscBuckets];

// The decimal number at the front of a word (0 when there is none),
// clamped to 32 bits.
inline int32_t dsc_int(const char* text) { return platform_clamp_i32(std::strtoll(text, nullptr, 10)); }

// ---------------------------------------------------------------- messages

// Formats a message of any length onto the interpreter's %stderr.
void dsc_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats text and emits it as emit_text does.
void emit_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// divide_string for a handler: on failure prints `failure`, sets the sticky
// flag and returns null.
char** dsc_split(const char* line, int* count, const char* failure);
constexpr const char* kSplitReturn = "divide_string: return NULL pointer.\n";
constexpr const char* kSplitReturned = "divide_string: returned NULL pointer.\n";

// ---------------------------------------------------------------- text and lists

// Appends text (without its terminator) to a buffer, keeping a terminator
// behind the bytes: the new length, or -1 when the buffer cannot grow.
int append_line(SableTextBuffer* buffer, const char* text);
int append_bytes(SableTextBuffer* buffer, const char* bytes, int32_t n);
// The same with the buffer growing to 2 * capacity + step.
int append_bytes_grow(SableTextBuffer* buffer, const char* bytes, int32_t n, int step);
void free_text_buffer(SableTextBuffer* buffer);

// Appends a copy of text; a list without duplicates skips an equal entry.
void append_ptr_list(SablePtrList* list, const char* text);
void free_ptr_list(SablePtrList* list);
// Removes the first entry equal to name (compared by root name for
// procsets); the last entry takes its place. 0 when the split of an entry
// failed (the sticky flag is then set), else 1.
int remove_ptr_entry(SablePtrList* list, const char* name, int kind);
// Whether an entry equal to name (by root name for procsets) is listed:
// 1, 0, or -1 when an entry could not be split.
int find_ptr_entry(const SablePtrList* list, const char* name, int kind);
void free_word_list(char** words, int count);

// Word splitters; both return an owned array (free_word_list) or null.
char** divide_args(const char* text, int* count);
char** divide_string(const char* line, int* count);
// The first word of an entry, owned; null when it cannot be split.
char* get_root_name(const char* entry);

// ---------------------------------------------------------------- start-up

// Appends a directory to the include search path; add = 0 empties it.
void add_search_path(const char* directory, int add);
// Options, files, header checks and the run: 0, or -1 on a failure.
int destruct_main(char** words, int count);

// ---------------------------------------------------------------- engine

// The keyword index: a bucket 0..1008 for a text; the index built from the
// keyword table (0, or -1 after its message); emptied; a keyword's record
// or null.
int dsc_hash(const char* text, size_t length);
int initialize_hash_table();
void free_hash_table();
const SableDscKeyword* dsc_lookup(const char* keyword);

// Filter mode: the input stream's getc hook, the next byte of the rewritten
// text or -1 at its end. File mode: rewrites one line, 0, or -1 at the end
// or after a failure.
int process_comment(SableStream* stream);
// The ungetc hook: queues c, handed out newest first. Returns 0.
int push_back_char(int c, SableStream* stream);
// Removes the newest queued character.
void delete_node();
// The next logical line (continuation lines joined) in the line buffer,
// borrowed until the next call; null at the end of input.
char* copy_line(SableStream* stream, int* length);
// One physical line of at most 1024 characters into buffer: 1, or -1 when
// nothing could be read.
int read_line(SableStream* stream, SableTextBuffer* buffer);
// Passes the current line on unchanged.
void output_to_buf(SableTextBuffer* output, const char* line);
// The one output step: the output buffer in filter mode, the output file
// in file mode.
void emit_text(const char* text);
// Included bytes: unchanged to the output file; in filter mode a NUL
// byte adds nothing.
void emit_file_bytes(SableStream* file);
// Emits a comment line as single-spaced words wrapped before column 80;
// echo_words emits one word, the caller keeping the column (0: first word).
void echo_comment(const char* line);
void echo_words(const char* word, int* column);
// Emits words as echo_comment does: the first unchanged, the rest wrapped
// at 80 columns, then a line end.
void echo_word_list(char** words, int count);
// The next piece of a binary or data section into the section buffer: 0
// when one is ready, 1 when the section is complete, -1 on a failure.
int load_binary_buffer(int first);
int load_binary_line(int first);
// The engine's routines, or the stream's own, in the stream's hook slots.
void install_engine_hooks(SableStream* stream);
void restore_stream_hooks(SableStream* stream);

// ---------------------------------------------------------------- handlers
// Each takes the whole comment line (keyword, arguments, joined
// continuations and line end) and writes through emit_text.

void noop_handler(char* line);
void begin_binary_handler(char* line);
void end_binary_handler(char* line);
void begin_data_handler(char* line);
void end_data_handler(char* line);

void page_handler(char* line);
void pages_handler(char* line);
void bounding_box_handler(char* line);
void begin_feature_handler(char* line);
void end_feature_handler(char* line);
void creator_handler(char* line);
void begin_document_handler(char* line);
void end_document_handler(char* line);
void begin_setup_handler(char* line);
void end_setup_handler(char* line);
void begin_page_setup_handler(char* line);
void end_page_setup_handler(char* line);
void begin_preview_handler(char* line);
void end_preview_handler(char* line);
// The EPS wrapper's opening lines (start-up) and closing lines (end of input).
void emit_eps_wrapper_head();
void emit_eps_wrapper_tail();

void begin_file_handler(char* line);
void end_file_handler(char* line);
void begin_font_handler(char* line);
void end_font_handler(char* line);
void begin_procset_handler(char* line);
void end_procset_handler(char* line);
void begin_resource_handler(char* line);
void end_resource_handler(char* line);
void document_fonts_handler(char* line);
void document_files_handler(char* line);
void document_procsets_handler(char* line);
void needed_fonts_handler(char* line);
void needed_files_handler(char* line);
void needed_procsets_handler(char* line);
void supplied_fonts_handler(char* line);
void supplied_files_handler(char* line);
void supplied_procsets_handler(char* line);
void needed_resources_handler(char* line);
void supplied_resources_handler(char* line);
void include_font_handler(char* line);
void include_file_handler(char* line);
void include_procset_handler(char* line);
void include_resource_handler(char* line);
void execute_file_handler(char* line);
void report_integrity();

void opi_filename_handler(char* line);
void opi_dimensions_handler(char* line);
void opi_croprect_handler(char* line);
void opi_position_handler(char* line);
void opi_resolution_handler(char* line);
void opi_color_handler(char* line);
void opi_type_handler(char* line);
void opi_graymap_handler(char* line);
void opi_transparency_handler(char* line);
void begin_object_handler(char* line);
void end_object_handler(char* line);
// Frees the OPI block's owned texts and clears it.
void opi_clear();

#endif
