// Text blocks: the private data of a Text primitive. A block holds lines of
// character items grouped into paragraphs, run and paragraph attributes, an
// optional frame and the placement matrix that puts it on the page. Nothing
// here raises; allocation failures give null blocks, lines or items.
#ifndef SABLEX_MODEL_TEXT_BLOCK_H
#define SABLEX_MODEL_TEXT_BLOCK_H

#include <cstdint>

#include "model/geom.h"
#include "model/mem.h"
#include "model/path.h"
#include "model/text_family.h"
#include "model/text_stream.h"

// Horizontal and vertical alignments.
constexpr uint32_t TI_ALIGN_LEFT = 0;
constexpr uint32_t TI_ALIGN_RIGHT = 1;
constexpr uint32_t TI_ALIGN_CENTER = 2;
constexpr uint32_t TI_VALIGN_TOP = 0;
constexpr uint32_t TI_VALIGN_BOTTOM = 1;
constexpr uint32_t TI_VALIGN_CENTER = 2;
// Spacing modes.
constexpr uint32_t TI_SPACING_PROPORTIONAL = 0;
constexpr uint32_t TI_SPACING_ABSOLUTE = 1;
constexpr uint32_t TI_SPACING_INCREMENTAL = 2;

// Line flags.
constexpr uint32_t TI_LINE_LAID_OUT = 1;
constexpr uint32_t TI_LINE_PLACE = 2;   // needs vertical layout
constexpr uint32_t TI_LINE_REFLOW = 4;  // needs reflow
// Block flags.
constexpr uint32_t TI_BLOCK_LAYOUT = 1;
constexpr uint32_t TI_BLOCK_UNIFORM = 2;

// Item codes with a meaning of their own.
constexpr int32_t TI_CODE_HEADER = -1;
constexpr int32_t TI_CODE_TAB = 9;
constexpr int32_t TI_CODE_SPACE = 32;

struct MrwParaAttrs {
    uint32_t align;
    int32_t word1;
    double first_indent;
    double left_indent;
    double right_indent;
    double gap;  // added between this paragraph and the next
    double spare1;
    double tab_width;
    uint32_t spacing_mode;
    int32_t word2;
    double spacing;
    uint32_t bullet_kind;  // 0: none
    int32_t bullet_code;   // -1: the default bullet
    uint32_t valign;
    int32_t more[5];
};

struct MrwTextItem {
    MrwListNode node;
    double x, y;
    int32_t word1, word2;
    int32_t draw;  // 1 when the item must be drawn again
    int32_t word3;
    int32_t generated;
    int32_t code;
    int32_t family;     // -1: the run's family
    MemHandle attrs;    // MrwTextAttrs, or null: inherited
    int32_t word4;
};

struct MrwTextLine {
    int32_t para_start;
    MrwListNode* items;  // first node: the header item
    MemHandle para;      // MrwParaAttrs of a paragraph's first line, or null
    MemHandle run;       // MrwTextAttrs, or null
    MemHandle bullet;    // MrwTextAttrs, or null
    uint32_t flags;
    int32_t word;
};

// A block's frame: its four corners and how the text sits in it.
struct MrwTextFrame {
    MrwPointList corners;  // four corners, block units
    double margin;
    double width;
    double height;
    uint32_t fit;   // 0: text clipped to the frame; 1: the frame follows the text
    uint32_t draw;  // 1: the outline is drawn with the text's attributes
};

struct MrwTextBlock {
    MrwPoint box[2];
    MrwTextFrame* frame;
    MrwTextLine** lines;  // line_count lines, then null; grows on demand
    int line_count;
    int line_capacity;
    MrwMatrix base;
    MrwMatrix placement;
    MrwMatrix inverse;
    MrwMatrix base_placement;  // base x placement
    MrwMatrix placement_base;  // placement x base, flipped
    MrwPoint baseline;
    int32_t orientation;  // 0 not placed, 2 general, 3 unit axes
    MrwTextAttrs run;
    MrwParaAttrs para;
    MrwRect stored_box;
    uint32_t flags;
};

// ---------------------------------------------------------------- blocks

MrwTextBlock* tiNewBlock(const MrwPoint box[2], MrwTextFrame* frame, int word) noexcept;
void tiBlockBegin(MrwTextBlock* block) noexcept;
// Places the block by `matrix` after its current placement and marks it
// for layout; 0, or -1 for a null block or matrix.
int tiTransformBlock(MrwTextBlock* block, const MrwMatrix* matrix) noexcept;
void tiMarkForLayout(MrwTextBlock* block) noexcept;
// Adds a character after item `after` (-1: first) of line `line`; the item
// it was inserted after, or null.
MrwTextItem* tiAddChar(MrwTextBlock* block, int line, int after, int code, int family) noexcept;
void tiFreeBlock(MrwTextBlock* block) noexcept;
void tiGetBlockMatrix(const MrwTextBlock* block, MrwMatrix* out) noexcept;
void tiGetBlockInverse(const MrwTextBlock* block, MrwMatrix* out) noexcept;
int tiFitFrame(MrwTextBlock* block, double text_height) noexcept;
double tiTextHeight(MrwTextBlock* block) noexcept;
void tiBaselinePoint(MrwPoint* out, double d, MrwTextBlock* block) noexcept;

// ---------------------------------------------------------------- lines and items

MrwTextLine* tiNewLine() noexcept;
void tiFreeLine(MrwTextBlock* block, MrwTextLine* line) noexcept;
MrwTextLine* tiGetLine(const MrwTextBlock* block, int line) noexcept;
int tiLineCount(const MrwTextBlock* block) noexcept;
// Inserts a line at index `at` (0..count); 1, or 0 without memory.
int tiInsertLine(MrwTextBlock* block, int at, MrwTextLine* line) noexcept;
// Takes line `at` out of the block (not freed).
MrwTextLine* tiUnlinkLine(MrwTextBlock* block, int at) noexcept;
int tiLineOfItem(const MrwTextBlock* block, const MrwTextItem* item) noexcept;
int tiParagraphLine(const MrwTextBlock* block, int line) noexcept;
MrwTextItem* tiNextItem(const MrwTextBlock* block, MrwTextItem* item) noexcept;
MrwTextItem* tiPrevItem(const MrwTextBlock* block, MrwTextItem* item) noexcept;
// The line's header item and its first character item (or null).
MrwTextItem* tiHeaderItem(const MrwTextLine* line) noexcept;
MrwTextItem* tiFirstChar(const MrwTextLine* line) noexcept;
MrwListNode* tiCopyItemsUntil(MrwTextBlock* block, int line, MrwTextItem* stop) noexcept;
MrwTextItem* tiCopyItem(const MrwTextItem* item) noexcept;
void tiFreeItem(MrwTextItem* item) noexcept;
void tiSetLineFlags(MrwTextLine* line, uint32_t bits) noexcept;
void tiMarkLines(MrwTextBlock* block, int from, uint32_t bits) noexcept;
double tiLineWidth(MrwTextBlock* block, int line) noexcept;
int tiIsBreakChar(const MrwTextItem* item) noexcept;
int tiIsTab(const MrwTextItem* item) noexcept;
int tiIsSpace(const MrwTextItem* item) noexcept;
int tiItemGenerated(const MrwTextItem* item) noexcept;
int tiItemHasFamily(const MrwTextItem* item) noexcept;
MrwTextFrame* tiGetFrame(const MrwTextBlock* block) noexcept;
// Corner k of a frame; the origin when the frame has no such corner.
const MrwPoint* tiFrameCorner(const MrwTextFrame* frame, unsigned k) noexcept;
int tiFrameDrawFlag(const MrwTextBlock* block) noexcept;
int tiFrameFitMode(const MrwTextBlock* block) noexcept;
double tiFrameWidth(const MrwTextBlock* block) noexcept;
double tiFrameHeight(const MrwTextBlock* block) noexcept;

// ---------------------------------------------------------------- attributes

MemHandle tiNewAttrs() noexcept;
void tiCopyAttrs(MrwTextAttrs* destination, const MrwTextAttrs* source) noexcept;
// Differences: 1 size, 2 family, 4 style, 8 packed colour, 0x8000 extra.
unsigned tiCompareAttrs(const MrwTextAttrs* a, const MrwTextAttrs* b) noexcept;
const MrwTextAttrs* tiGetRunAttrs(const MrwTextBlock* block, const MrwTextItem* item, int line) noexcept;
const MrwTextAttrs* tiGetItemAttrs(const MrwTextBlock* block, const MrwTextItem* item, int line) noexcept;
const MrwParaAttrs* tiGetParaAttrs(const MrwTextBlock* block, const MrwTextItem* item, int line) noexcept;
void tiLineAscent(const MrwTextBlock* block, int line, MrwListNode* list, const MrwTextItem* except,
                  double* size) noexcept;
void tiPrepareParagraphs(MrwTextBlock* block) noexcept;
void tiRemoveGenerated(MrwTextBlock* block, int line) noexcept;

// The module's mirrored current attributes (what text blocks copy).
MrwTextAttrs* tiCurrentAttrs() noexcept;
MrwParaAttrs* tiCurrentParaAttrs() noexcept;
// Resets the paragraph attributes to LEFT, 10 mm tabs, spacing 1 x height.
void tiResetParaAttrs() noexcept;

#endif
