// Text stream tables, doubly linked lists and the line layout of text
// blocks.
#include "model/text_stream.h"

#include <cstring>

#include "engine/font.h"
#include "interp/diag.h"
#include "model/mem.h"
#include "model/text_block.h"
#include "model/text_glyph.h"

// ---------------------------------------------------------------- lists

MrwListNode* dlist_node_new(unsigned size) noexcept
{
    // Raised to at least a bare node, so the links fit whatever size is asked for. Larger sizes
    // make room for types that begin with a node. The links are not set here; dlist_push sets
    // them.
    if (size < sizeof(MrwListNode))
        size = sizeof(MrwListNode);
    return static_cast<MrwListNode*>(CorvidMalloc(size));
}

// `*list` is a cursor and may be any node of the chain. The new node goes right after it and
// becomes the cursor: pushing X with the cursor on B in A-B-C gives A-B-X-C with the cursor on X.
void dlist_push(MrwListNode** list, MrwListNode* node) noexcept
{
    if (!list || !node)
        return;
    MrwListNode* cur = *list;
    if (cur) {
        node->prev = cur;
        node->next = cur->next;
        if (cur->next)
            cur->next->prev = node;
        cur->next = node;
    } else {
        node->prev = node->next = nullptr;
    }
    *list = node;
}

namespace {
// Rewinds to the head first, so any node of the chain will do as the starting point. The cost
// grows with the length of the chain.
bool in_chain(MrwListNode* chain_node, MrwListNode* node)
{
    for (MrwListNode* n = dlist_first(chain_node); n; n = n->next)
        if (n == node)
            return true;
    return false;
}
}  // namespace

// The node is freed in every case, so the caller must not use it afterwards. It is unlinked only
// when found in the chain of `*list`.
void dlist_remove(MrwListNode** list, MrwListNode* node) noexcept
{
    if (!node)
        return;
    if (list && *list && in_chain(*list, node)) {
        // The cursor must leave the node before it is freed. It goes to the next node, else to the
        // previous one, and becomes null when the node was alone.
        if (*list == node)
            *list = node->next ? node->next : node->prev;
        if (node->prev)
            node->prev->next = node->next;
        if (node->next)
            node->next->prev = node->prev;
    }
    CorvidFree(node);
}

void dlist_free(MrwListNode** list) noexcept
{
    if (!list || !*list)
        return;
    // The cursor may stand mid-chain, so rewinding is what gets the nodes before it freed too.
    MrwListNode* n = dlist_first(*list);
    while (n) {
        MrwListNode* next = n->next;
        CorvidFree(n);
        n = next;
    }
    *list = nullptr;
}

void dlist_apply_from(MrwListNode* node, DlistFn fn, void* a, void* b, void* c) noexcept
{
    while (node) {
        // Read before the call, so `fn` may free or unlink the node it is given. It must not free
        // the following one.
        MrwListNode* next = node->next;
        fn(node, a, b, c);
        node = next;
    }
}

void dlist_apply(MrwListNode* const* list, DlistFn fn, void* a, void* b, void* c) noexcept
{
    if (list && *list)
        dlist_apply_from(dlist_first(*list), fn, a, b, c);
}

// Unlike dlist_apply_from, the link is read after the callback returns, so `fn` must leave the
// node alive. Any nonzero result ends the search.
MrwListNode* dlist_find_from(MrwListNode* node, DlistFn fn, void* a, void* b, void* c) noexcept
{
    for (; node; node = node->next)
        if (fn(node, a, b, c))
            return node;
    return nullptr;
}

MrwListNode* dlist_find(MrwListNode* const* list, DlistFn fn, void* a, void* b, void* c) noexcept
{
    return list && *list ? dlist_find_from(dlist_first(*list), fn, a, b, c) : nullptr;
}

MrwListNode* dlist_first(MrwListNode* node) noexcept
{
    while (node && node->prev)
        node = node->prev;
    return node;
}

MrwListNode* dlist_last(MrwListNode* node) noexcept
{
    while (node && node->next)
        node = node->next;
    return node;
}

// Counting starts at -1 for the head, which in a line's item list is the header. With n = 1 the
// loop runs for i = -1 and 0 and gives the third node. Past the end the result is null.
MrwListNode* dlist_nth(MrwListNode* const* list, int n) noexcept
{
    MrwListNode* node = list && *list ? dlist_first(*list) : nullptr;
    for (int i = -1; node && i < n; i++)
        node = node->next;
    return node;
}

// Splices the whole chain that `chain` belongs to after or before the cursor, then moves the
// cursor to `chain` itself, which need not be the new head. Callers that need the head must
// rewind.
void dlist_insert(MrwListNode** list, MrwListNode* chain, int after) noexcept
{
    if (!list || !chain)
        return;
    MrwListNode* cur = *list;
    if (!cur) {
        *list = chain;
        return;
    }
    // Splicing a chain into itself would close a loop, and the walks above would never end.
    if (cur == chain || in_chain(cur, chain))
        return;
    MrwListNode* first = dlist_first(chain);
    MrwListNode* last = dlist_last(chain);
    // The tail is joined to the old successor before `cur->next` is overwritten. With the cursor
    // on A in A-B, inserting X-Y gives A-X-Y-B.
    if (after) {
        last->next = cur->next;
        if (cur->next)
            cur->next->prev = last;
        cur->next = first;
        first->prev = cur;
    } else {
        first->prev = cur->prev;
        if (cur->prev)
            cur->prev->next = first;
        cur->prev = last;
        last->next = cur;
    }
    *list = chain;
}

void dlist_append(MrwListNode** list, MrwListNode* chain) noexcept
{
    if (!list || !chain)
        return;
    if (!*list) {
        *list = chain;
        return;
    }
    // A local cursor keeps `*list` untouched unless `last` ends up on `chain`. A chain that
    // dlist_insert refuses therefore normally leaves the caller's cursor where it was.
    MrwListNode* last = dlist_last(*list);
    dlist_insert(&last, chain, 1);
    if (last == chain)
        *list = chain;
}

// ---------------------------------------------------------------- tables

namespace {

// The first entry of a bucket sits in the table itself and later ones are heap nodes. A null name
// marks an empty bucket. Names are not copied, so the strings must outlive the table.
struct TokenNode {
    const char* name;
    int value;
    TokenNode* next;
};

constexpr int kKeywordBuckets = 59;
constexpr int kSymbolBuckets = 157;
TokenNode keywords[kKeywordBuckets];
TokenNode symbols[kSymbolBuckets];

// The bucket is this sum modulo the table size: "cs" is 99 + 115 = 214, and 214 % 59 = 37. Names
// with the same letters in another order share a bucket. Reading bytes as unsigned keeps
// characters above 127 from counting as negative.
unsigned byte_sum(const char* s)
{
    unsigned sum = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; p++)
        sum += *p;
    return sum;
}

// Only the chained nodes are freed, because the heads are part of the static array and are merely
// reset to empty.
void empty_table(TokenNode* table, int n)
{
    for (int i = 0; i < n; i++) {
        TokenNode* t = table[i].next;
        while (t) {
            TokenNode* next = t->next;
            CorvidFree(t);
            t = next;
        }
        table[i] = TokenNode{};
    }
}

bool insert_into(TokenNode* table, int n, const char* name, int value)
{
    TokenNode* head = &table[byte_sum(name) % static_cast<unsigned>(n)];
    if (!head->name) {
        *head = TokenNode{name, value, nullptr};
        return true;
    }
    auto* node = static_cast<TokenNode*>(CorvidMalloc(sizeof(TokenNode)));
    if (!node)
        return false;
    *node = TokenNode{name, value, nullptr};
    // Added at the tail without a check for duplicates, so lookup returns the value that was
    // inserted first.
    TokenNode* t = head;
    while (t->next)
        t = t->next;
    t->next = node;
    return true;
}

// Gives -1 for a null or unknown name. The test of `t->name` covers a bucket that was never
// filled.
int lookup(const TokenNode* table, int n, const char* name)
{
    if (!name)
        return -1;
    for (const TokenNode* t = &table[byte_sum(name) % static_cast<unsigned>(n)]; t && t->name; t = t->next)
        if (std::strcmp(t->name, name) == 0)
            return t->value;
    return -1;
}

// Values are not unique: "cf", "medium", "LEFT" and "TOP" are all 0. A value means something only
// where the caller knows which kind of word it expects, and it cannot be turned back into a name.
const struct {
    const char* name;
    int value;
} kKeywords[] = {
    {"cs", 2}, {"cfa", 3}, {"cf", 0}, {"eop", 4}, {"textstream_end", 5}, {"medium", 0},
    {"bold", 1}, {"italic", 2}, {"bolditalic", 3}, {"underline", 4}, {"tclr", 1}, {"clr", 9},
    {"align", 6}, {"valign", 7}, {"find", 11}, {"lind", 12}, {"rind", 13}, {"sp", 14},
    {"spb", 22}, {"tab", 8}, {"la", 23}, {"ra", 24}, {"specialsymbol", 26}, {"PROPORTIONAL", 0},
    {"ABSOLUTE", 1}, {"INCREMENTAL", 2}, {"LEFT", 0}, {"RIGHT", 1}, {"CENTER", 2}, {"TOP", 0},
    {"BOTTOM", 1}, {"cntnr", 10}, {"obj", 15}, {"para", 16}, {"battr", 17}, {"hbullet", 20},
    {"fbullet", 19}, {"nbullet", 21}, {"bullet", 18}, {"mask", 27}, {"language", 28},
};

}  // namespace

// The pointer is stored as it is, so the string must stay valid until the tables are emptied. A
// null name is ignored, and a failed allocation is only reported.
void insert_token(const char* name, int value) noexcept
{
    if (name && !insert_into(keywords, kKeywordBuckets, name, value))
        sable_warning("insert_token: can't CorvidMalloc\n");
}

// Emptying first lets this run again without leaks or double entries, but it also drops keywords
// added through insert_token since the last run.
void text_tokens_init() noexcept
{
    empty_table(keywords, kKeywordBuckets);
    empty_table(symbols, kSymbolBuckets);
    for (const auto& k : kKeywords)
        insert_token(k.name, k.value);
    // Codes go in ascending order, so a glyph name found at several codes resolves to the lowest.
    // Codes whose index is zero or less have no entry here.
    for (int code = 0; code < 256; code++) {
        int index = SPS_code_symbol[code];
        if (index <= 0)
            continue;
        const char* name = SPS_glyphs_symbol[index].name;
        if (name && !insert_into(symbols, kSymbolBuckets, name, code))
            sable_warning("insert_symbol: can't CorvidMalloc\n");
    }
}

int text_token_value(const char* name) noexcept
{
    return lookup(keywords, kKeywordBuckets, name);
}

int text_symbol_code(const char* name) noexcept
{
    return lookup(symbols, kSymbolBuckets, name);
}

// ---------------------------------------------------------------- layout

double tiNextTabStop(double x, double tab_width) noexcept
{
    // A zero tab width means no stops, and it must be caught before the division below.
    if (tab_width == 0)
        return x;
    if (x < 0)
        return 0;
    // The stop lies strictly after x. With a width of 5, x = 12 gives 2 + 1 = 3 and the stop 15,
    // and x = 10 also gives 15, not 10.
    double n = static_cast<double>(static_cast<long long>(x / tab_width)) + 1;
    double stop = n * tab_width;
    // x / tab_width can round up to the next whole number.
    while (stop <= x)
        stop += tab_width;
    return stop;
}

void tiItemWidth(MrwTextItem* item, MrwTextBlock* block, double* width, double* height,
                 int* is_space) noexcept
{
    MrwPoint pen = {0, 0};
    // A tab reports width 0, since its real extent depends on where it starts in the line.
    // advance_over works that out.
    if (item->code != TI_CODE_TAB)
        tiCharAdvance(item, block, &pen, 0);
    double w = pen.x;
    if (item->generated)
        w *= 1.5;
    if (width)
        *width = w;
    if (height) {
        const MrwTextAttrs* a = tiGetRunAttrs(block, item, -1);
        *height = a ? a->size : 0;
    }
    if (is_space)
        *is_space = tiIsSpace(item) || tiIsTab(item);
}

void tiSetItemPos(MrwTextItem* item, double x, double y) noexcept
{
    // An item is marked for drawing only when it really moves, so laying out again at the same
    // place adds no redraw. The mark is not cleared here.
    if (item->x != x || item->y != y)
        item->draw = 1;
    item->x = x;
    item->y = y;
}

void tiSetItemY(MrwTextItem* item, double y) noexcept
{
    tiSetItemPos(item, item->x, y);
}

namespace {

// Widths of a line's character items from its first, tabs taken to their
// stops (LEFT paragraphs only) relative to the line start.
double advance_over(MrwTextBlock* block, const MrwParaAttrs* para, MrwTextItem* item, double x)
{
    // The result is the pen position after the item, not its width. Without LEFT alignment, or
    // without paragraph attributes, a tab takes no room.
    if (tiIsTab(item))
        return para && para->align == TI_ALIGN_LEFT ? tiNextTabStop(x, para->tab_width) : x;
    double w = 0;
    tiItemWidth(item, block, &w, nullptr, nullptr);
    return x + w;
}

// Items from `from` to the end of its chain, taken out of the list.
MrwListNode* cut_from(MrwTextItem* from)
{
    // Nothing updates the owning line's `items`, so this must not be called on the node it points
    // to. Both callers cut behind the header, which keeps that pointer valid.
    MrwListNode* n = &from->node;
    if (n->prev)
        n->prev->next = nullptr;
    n->prev = nullptr;
    return n;
}

// The first character item at which the line must break, or null.
MrwTextItem* break_point(MrwTextBlock* block, const MrwParaAttrs* para, MrwTextItem* first, double width)
{
    double x = 0;
    for (MrwTextItem* it = first; it; it = reinterpret_cast<MrwTextItem*>(it->node.next)) {
        double end = advance_over(block, para, it, x);
        // The first item is accepted even when it is too wide, so each line keeps at least one and
        // reflow moves forward. With items 8 wide and a width of 30, the ends are 8, 16, 24 and
        // 32, so the fourth crosses the edge.
        if (end > width && it != first) {
            // Back to the last break character after the line start; the
            // break character stays on the line.
            for (MrwTextItem* b = it; b && b != first; b = reinterpret_cast<MrwTextItem*>(b->node.prev))
                if (tiIsBreakChar(b))
                    return reinterpret_cast<MrwTextItem*>(b->node.next);
            // With no break character to go back to, the word is split right before the item that
            // does not fit.
            return it;
        }
        x = end;
    }
    return nullptr;
}

// Works in two passes: the first measures the line to find the alignment offset, the second places
// the items. y comes from the header and is settled later by tiPlaceLines.
void position_items(MrwTextBlock* block, int line, double width)
{
    MrwTextLine* l = tiGetLine(block, line);
    MrwTextItem* header = tiHeaderItem(l);
    const MrwParaAttrs* para = tiGetParaAttrs(block, header, line);
    uint32_t align = para ? para->align : TI_ALIGN_LEFT;
    MrwTextItem* first = tiFirstChar(l);
    double y = header->y;
    double start;
    if (block->frame) {
        start = l->para_start ? para->first_indent : para->left_indent;
        // An empty line still gets a header position on its alignment edge: the frame's width,
        // half of it, or 0.
        if (!first) {
            double w = tiFrameWidth(block);
            tiSetItemPos(header, align == TI_ALIGN_RIGHT ? w : align == TI_ALIGN_CENTER ? w / 2 : 0, y);
            return;
        }
    } else {
        // Cancels the unbounded width that tiReflow passes for text without a frame. With 40 used,
        // a right-aligned line starts at -40 and a centred one at -20, so the text ends at or
        // straddles x = 0.
        start = align == TI_ALIGN_RIGHT ? -TI_UNBOUNDED_WIDTH
              : align == TI_ALIGN_CENTER ? -TI_UNBOUNDED_WIDTH / 2
                                          : header->x;
        if (!first) {
            tiSetItemPos(header, 0, y);
            return;
        }
    }
    // The used width leaves out the trailing run of spaces and tabs.
    double x = 0, used = 0;
    for (MrwTextItem* it = first; it; it = reinterpret_cast<MrwTextItem*>(it->node.next)) {
        x = advance_over(block, para, it, x);
        if (!tiIsSpace(it) && !tiIsTab(it))
            used = x;
    }
    // With a width of 100 and 60 used, the offset is 40 for right alignment and 20 for centre.
    double offset = align == TI_ALIGN_RIGHT ? width - used : align == TI_ALIGN_CENTER ? (width - used) / 2 : 0;
    if (align != TI_ALIGN_LEFT || block->frame)
        tiSetItemPos(header, start + offset, y);
    // x is again counted from the line start, without `start + offset`, so tabs reach the same
    // stops as in the measuring pass.
    x = 0;
    for (MrwTextItem* it = first; it; it = reinterpret_cast<MrwTextItem*>(it->node.next)) {
        if (tiIsTab(it)) {
            tiSetItemPos(it, start + offset + x, y);
            x = advance_over(block, para, it, x);
            continue;
        }
        tiSetItemPos(it, start + offset + x, y);
        x = advance_over(block, para, it, x);
    }
}

}  // namespace

void tiLayoutLine(MrwTextBlock* block, int line, MrwListNode** overflow, int* underflow,
                  double width) noexcept
{
    // Both results are set before the early return, so a caller gets definite values even for a
    // line that does not exist.
    if (overflow)
        *overflow = nullptr;
    if (underflow)
        *underflow = 0;
    MrwTextLine* l = tiGetLine(block, line);
    if (!l)
        return;
    MrwTextItem* first = tiFirstChar(l);
    const MrwParaAttrs* para = tiGetParaAttrs(block, tiHeaderItem(l), line);
    // Only framed text is broken; without a frame a line keeps all its items whatever the width.
    MrwTextItem* cut = first && block->frame ? break_point(block, para, first, width) : nullptr;
    if (cut) {
        // The caller takes over the cut items through `overflow`. If it passes null, they are
        // freed and their text is gone from the block.
        MrwListNode* chain = cut_from(cut);
        if (overflow)
            *overflow = chain;
        else
            while (chain) {
                MrwListNode* next = chain->next;
                tiFreeItem(reinterpret_cast<MrwTextItem*>(chain));
                chain = next;
            }
    } else if (block->frame && underflow) {
        // Room is left when the paragraph goes on in the next line.
        MrwTextLine* next = tiGetLine(block, line + 1);
        *underflow = next && !next->para_start;
    }
    // Must follow the cut, so that alignment is worked out from the items that stay.
    position_items(block, line, width);
    l->flags |= TI_LINE_LAID_OUT;
}

namespace {

// As tiReflowLine; the index of the line to lay out next, or -1.
int reflow_to(MrwTextBlock* block, int line, MrwListNode* overflow, int underflow)
{
    // `line` is the line after the one just laid out, so 0 has no predecessor and is refused. This
    // function owns `overflow` and frees it on each path that cannot place it.
    if (line < 1) {
        sable_warning("tiReflowLine: called with wrong line nr = %d\n", line);
        while (overflow) {
            MrwListNode* next = overflow->next;
            tiFreeItem(reinterpret_cast<MrwTextItem*>(overflow));
            overflow = next;
        }
        return -1;
    }
    if (overflow && underflow)
        sable_warning("tiReflowLine: both over and underflow, impossible to deal with\n");
    MrwTextLine* l = tiGetLine(block, line);
    if (overflow) {
        if (l && !l->para_start) {
            // In front of the line's characters, after its header.
            MrwListNode* header = l->items;
            // The cursor is a local copy, so `l->items` stays on the header while the characters
            // go in behind it.
            dlist_insert(&header, overflow, 1);
        } else {
            MrwTextLine* fresh = tiNewLine();
            if (!fresh || !tiInsertLine(block, line, fresh)) {
                if (fresh)
                    tiFreeLine(block, fresh);
                while (overflow) {
                    MrwListNode* next = overflow->next;
                    tiFreeItem(reinterpret_cast<MrwTextItem*>(overflow));
                    overflow = next;
                }
                return -1;
            }
            // A provisional height taken from the line above; tiPlaceLines computes the real one.
            tiHeaderItem(fresh)->y = tiHeaderItem(tiGetLine(block, line - 1))->y;
            MrwListNode* last = dlist_last(fresh->items);
            dlist_insert(&last, overflow, 1);
            fresh->items = dlist_first(last);
            l = fresh;
        }
        // The line has just received its items, so its reflow request is met by returning its
        // index to be laid out next.
        l->flags |= TI_LINE_LAID_OUT | TI_LINE_PLACE;
        l->flags &= ~TI_LINE_REFLOW;
        return line;
    }
    if (underflow && l && !l->para_start) {
        MrwTextLine* prev = tiGetLine(block, line - 1);
        MrwTextItem* first = tiFirstChar(l);
        if (first) {
            // Cut behind the header, which stays with the line and is not carried into the
            // previous one.
            MrwListNode* chain = cut_from(first);
            MrwListNode* last = dlist_last(prev->items);
            dlist_insert(&last, chain, 1);
            prev->items = dlist_first(last);
        }
        tiUnlinkLine(block, line);
        tiFreeLine(block, l);
        prev->flags |= TI_LINE_LAID_OUT | TI_LINE_PLACE;
        tiMarkLines(block, line - 1, TI_LINE_PLACE);
        return line - 1;
    }
    // Clearing the request keeps tiReflow from stopping for this line again. Past the last line
    // the result is -1, which ends the walk.
    if (l)
        l->flags &= ~TI_LINE_REFLOW;
    return l ? line : -1;
}

}  // namespace

void tiReflowLine(MrwTextBlock* block, int line, MrwListNode* overflow, int underflow) noexcept
{
    reflow_to(block, line, overflow, underflow);
}

// On return `*line` is the last line laid out, not the one passed in, so a caller can go on with
// the line after it.
void tiReflow(MrwTextBlock* block, int* line) noexcept
{
    if (!block || !line)
        return;
    tiPrepareParagraphs(block);
    int i = *line;
    // Every pass either moves on to a later line or removes one, so the walk
    // ends.
    for (;;) {
        MrwListNode* overflow = nullptr;
        int underflow = 0;
        tiLayoutLine(block, i, &overflow, &underflow, block->frame ? tiLineWidth(block, i) : TI_UNBOUNDED_WIDTH);
        if (MrwTextLine* l = tiGetLine(block, i))
            l->flags |= TI_LINE_PLACE;
        MrwTextLine* next = tiGetLine(block, i + 1);
        // Stops as soon as a line neither spills nor has room and the next one has not asked for
        // reflow, since lines further down are then unaffected.
        if (!overflow && !underflow && !(next && (next->flags & TI_LINE_REFLOW)))
            break;
        int to = reflow_to(block, i + 1, overflow, underflow);
        if (to < 0)
            break;
        i = to;
    }
    *line = i;
}

void tiLayoutBlock(MrwTextBlock* block) noexcept
{
    if (!block || !(block->flags & TI_BLOCK_LAYOUT))
        return;
    block->flags &= ~TI_BLOCK_LAYOUT;
    // tiReflow moves `i` and may add or remove lines, so the count is read anew on each turn.
    for (int i = 0; i < tiLineCount(block); i++)
        tiReflow(block, &i);
    tiMarkLines(block, 0, TI_LINE_PLACE);
    tiPlaceLines(block, 0);
    if (block->frame && block->frame->fit == 1)
        tiFitFrame(block, tiTextHeight(block));
}

double tiLineSpacing(MrwTextBlock* block, int line, double height) noexcept
{
    MrwTextLine* l = tiGetLine(block, line);
    const MrwParaAttrs* para = tiGetParaAttrs(block, l ? tiHeaderItem(l) : nullptr, line);
    if (!para)
        return height;
    double s = para->spacing;
    // For a height of 10, an absolute 12, an incremental 2 and a proportional 1.2 all give 12.
    double spacing = para->spacing_mode == TI_SPACING_ABSOLUTE      ? s
                   : para->spacing_mode == TI_SPACING_INCREMENTAL ? height + s
                                                                   : height * s;
    // The gap belongs to the paragraph above and is added once, at the first line of the next
    // paragraph. The block's first line gets none.
    if (l && l->para_start && line > 0) {
        const MrwParaAttrs* before = tiGetParaAttrs(block, nullptr, line - 1);
        if (before)
            spacing += before->gap;
    }
    return spacing;
}

void tiPlaceLines(MrwTextBlock* block, int from) noexcept
{
    int count = tiLineCount(block);
    if (!block || from < 0 || from >= count)
        return;
    const MrwTextFrame* frame = block->frame;
    // Stacked lines start at the top with no vertical offset. The others are shifted as a whole,
    // which needs the total height of all lines, even when `from` is not 0.
    bool stacked = !frame || frame->fit != 0 || block->para.valign == TI_VALIGN_TOP;
    double offset = 0;
    if (!stacked) {
        double total = 0;
        for (int i = 0; i < count; i++) {
            double h = 0;
            tiLineAscent(block, i, tiGetLine(block, i)->items, nullptr, &h);
            total += tiLineSpacing(block, i, h);
        }
        // With a frame height of 100 and a total of 60, the offset is 40 for bottom and 20 for
        // centre.
        offset = block->para.valign == TI_VALIGN_BOTTOM ? frame->height - total
               : block->para.valign == TI_VALIGN_CENTER ? (frame->height - total) / 2
                                                         : 0;
    }
    for (int i = from; i < count; i++) {
        MrwTextLine* l = tiGetLine(block, i);
        MrwTextItem* header = tiHeaderItem(l);
        double h = 0;
        tiLineAscent(block, i, l->items, nullptr, &h);
        if (header->attrs)
            if (auto* a = mem_lock_as<MrwTextAttrs>(header->attrs))
                a->size = h;
        double spacing = tiLineSpacing(block, i, h);
        double y;
        // Item heights are relative to the first line, which is at 0. Its place on the page is
        // kept in `block->baseline`, so the baseline is refreshed only when `from` is 0.
        if (i == 0) {
            y = 0;
            if (frame) {
                MrwPoint base;
                tiBaselinePoint(&base, frame->margin, block);
                pt_add(&base, tiFrameCorner(frame, 0), &base);
                if (!stacked) {
                    MrwPoint down = {0, offset}, mapped;
                    // The offset runs down the frame, so it is taken through the placement matrix
                    // before being added to a page point.
                    mat_transform_vector(&down, &block->placement, &mapped);
                    pt_add(&base, &mapped, &base);
                }
                block->baseline = base;
            }
        } else {
            MrwTextItem* before = tiHeaderItem(tiGetLine(block, i - 1));
            const MrwTextAttrs* pa = tiGetRunAttrs(block, before, i - 1);
            double prev_size = pa ? pa->size : 0;
            // With a spacing of 12, a previous size of 10 and the line above at 0, a stacked line
            // lands at 9.6 + 2 = 11.6 and the others at 12.
            y = stacked ? 0.8 * spacing + (1 - 0.8) * prev_size + before->y : spacing + before->y;
        }
        // The flag matters even when the header has not moved, because items taken over from
        // another line may still carry that line's y. The next line is flagged in turn, as its
        // height builds on this one.
        if (header->y != y || (l->flags & TI_LINE_PLACE)) {
            for (MrwListNode* n = l->items; n; n = n->next)
                tiSetItemY(reinterpret_cast<MrwTextItem*>(n), y);
            if (MrwTextLine* next = tiGetLine(block, i + 1))
                next->flags |= TI_LINE_PLACE;
        }
        l->flags &= ~TI_LINE_PLACE;
    }
}
