// The rest of the text module: the keyword and symbol tables of the text
// stream notation, the doubly linked lists that lines, items and the
// glyph-metric cache are built on, and the layout that breaks paragraphs
// into lines and places them. Nothing here raises.
#ifndef SABLEX_MODEL_TEXT_STREAM_H
#define SABLEX_MODEL_TEXT_STREAM_H

#include <cstdint>

// ---------------------------------------------------------------- lists

// The links every list node starts with; the owner's data follows. A list
// is named by a variable holding its current node.
struct MrwListNode {
    MrwListNode* prev;
    MrwListNode* next;
};

using DlistFn = int (*)(MrwListNode* node, void* a, void* b, void* c);

// A zero-filled node of `size` bytes with null links; null without memory.
MrwListNode* dlist_node_new(unsigned size) noexcept;
void dlist_push(MrwListNode** list, MrwListNode* node) noexcept;
void dlist_remove(MrwListNode** list, MrwListNode* node) noexcept;
void dlist_free(MrwListNode** list) noexcept;
// fn for each node from `node` (or the first) to the last; the successor is
// read before each call.
void dlist_apply_from(MrwListNode* node, DlistFn fn, void* a = nullptr, void* b = nullptr,
                      void* c = nullptr) noexcept;
void dlist_apply(MrwListNode* const* list, DlistFn fn, void* a = nullptr, void* b = nullptr,
                 void* c = nullptr) noexcept;
MrwListNode* dlist_find_from(MrwListNode* node, DlistFn fn, void* a = nullptr, void* b = nullptr,
                             void* c = nullptr) noexcept;
MrwListNode* dlist_find(MrwListNode* const* list, DlistFn fn, void* a = nullptr, void* b = nullptr,
                        void* c = nullptr) noexcept;
MrwListNode* dlist_first(MrwListNode* node) noexcept;
MrwListNode* dlist_last(MrwListNode* node) noexcept;
// The node n + 1 places after the first (n = -1: the first); null past the end.
MrwListNode* dlist_nth(MrwListNode* const* list, int n) noexcept;
// Links the chain holding `chain` before (after == 0) or after the current
// node and makes `chain` current; a chain already in the list is ignored.
void dlist_insert(MrwListNode** list, MrwListNode* chain, int after) noexcept;
void dlist_append(MrwListNode** list, MrwListNode* chain) noexcept;

// ---------------------------------------------------------------- tables

void text_tokens_init() noexcept;
void insert_token(const char* name, int value) noexcept;
// The value of a keyword, or -1. The code of a Symbol glyph name, or -1.
int text_token_value(const char* name) noexcept;
int text_symbol_code(const char* name) noexcept;

// ---------------------------------------------------------------- layout

struct MrwTextBlock;
struct MrwTextLine;
struct MrwTextItem;

// The pen-free layout width of an unframed line.
constexpr double TI_UNBOUNDED_WIDTH = 100000.0;

// Lays out line *line and the lines its changes reach.
void tiReflow(MrwTextBlock* block, int* line) noexcept;
// Moves an overflow onto line `line` or pulls items back from it onto the
// line before, as the previous line's layout asked; lays out what changed.
void tiReflowLine(MrwTextBlock* block, int line, MrwListNode* overflow, int underflow) noexcept;
// Breaks and positions one line: *overflow gets the items past the break
// (a chain, or null), *underflow whether the line has room left.
void tiLayoutLine(MrwTextBlock* block, int line, MrwListNode** overflow, int* underflow,
                  double width) noexcept;
// Lays out every line of a block marked for layout and places the lines.
void tiLayoutBlock(MrwTextBlock* block) noexcept;
void tiPlaceLines(MrwTextBlock* block, int from) noexcept;
double tiLineSpacing(MrwTextBlock* block, int line, double height) noexcept;
double tiNextTabStop(double x, double tab_width) noexcept;
void tiItemWidth(MrwTextItem* item, MrwTextBlock* block, double* width, double* height,
                 int* is_space) noexcept;
void tiSetItemPos(MrwTextItem* item, double x, double y) noexcept;
void tiSetItemY(MrwTextItem* item, double y) noexcept;

#endif
