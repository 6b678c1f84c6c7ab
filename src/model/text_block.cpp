// Text blocks, their lines and character items, and run and paragraph
// attributes.
#include "model/text_block.h"

#include <cstring>

#include "model/color_name.h"
#include "model/text_glyph.h"

namespace {

// Builds, edits and measures text held as lines, where each line is a linked list that starts with
// a header item followed by character items. tiNewBlock makes a block with one empty line,
// tiBlockBegin loads its attributes into the module-wide current records, and tiAddChar then
// inserts characters that take their look from those records. Attribute lookups fall back from the
// item to the first line of its paragraph and then to the block. tiPrepareParagraphs adds or
// removes generated bullets before widths are measured. The current records and the block being
// built are plain globals, so calls from several threads must not overlap.
MrwTextAttrs mirror_run = {4.2324, 0, 0, {0, nullptr}, 0, 0};
MrwParaAttrs mirror_para;
// False until mirror_para holds real defaults; tiCurrentParaAttrs fills it on first use, so reach
// the record through that call.
bool para_ready = false;

// What the block being built has reached.
MrwTextBlock* building;
int build_line;
int build_item;

MrwParaAttrs default_para()
{
    // Value initialisation zeroes the indents, the gap and bullet_kind, so a default paragraph has
    // no indent and no bullet; only the fields that differ from zero or deserve naming are set
    // below.
    MrwParaAttrs p{};
    p.align = TI_ALIGN_LEFT;
    p.tab_width = 10.0;
    p.spacing_mode = TI_SPACING_PROPORTIONAL;
    p.spacing = 1.0;
    p.bullet_code = -1;
    p.valign = TI_VALIGN_TOP;
    return p;
}

// Gives a new handle that the caller must release with mem_free. The struct is copied member by
// member, so the pointer inside the colour is shared and not duplicated. If the memory cannot be
// had, a null handle in an item reads as "inherited".
MemHandle attrs_copy(const MrwTextAttrs* a)
{
    MemHandle h = mem_alloc(sizeof(MrwTextAttrs));
    if (auto* p = mem_lock_as<MrwTextAttrs>(h))
        *p = *a;
    return h;
}

MemHandle para_copy(const MrwParaAttrs* a)
{
    MemHandle h = mem_alloc(sizeof(MrwParaAttrs));
    if (auto* p = mem_lock_as<MrwParaAttrs>(h))
        *p = *a;
    return h;
}

// Makes an unlinked item; family -1 leaves the choice to the run. The cast works because the list
// node is the first member of MrwTextItem, and that member must stay first.
MrwTextItem* new_item(int code, int family)
{
    auto* it = reinterpret_cast<MrwTextItem*>(dlist_node_new(sizeof(MrwTextItem)));
    if (!it)
        return nullptr;
    it->code = code;
    it->family = family;
    it->draw = 1;
    return it;
}

MrwTextItem* as_item(MrwListNode* n)
{
    return reinterpret_cast<MrwTextItem*>(n);
}

// The line of an item; a one-line block (every block the builder makes)
// needs no search.
int item_line(const MrwTextBlock* b, const MrwTextItem* item)
{
    // With one line the answer is 0 without checking that the item is really in the block, so pass
    // an item that belongs to it.
    return b->line_count == 1 ? 0 : tiLineOfItem(b, item);
}

// Makes room for `need` lines plus the closing null pointer. Capacity starts at 8 and doubles:
// seven lines and the null fill 8 slots, so an eighth line needs 9 and the array grows to 16.
bool grow_lines(MrwTextBlock* b, int need)
{
    if (need + 1 <= b->line_capacity)
        return true;
    int cap = b->line_capacity ? b->line_capacity * 2 : 8;
    while (cap < need + 1)
        cap *= 2;
    auto* lines = static_cast<MrwTextLine**>(
        CorvidRealloc(b->lines, static_cast<unsigned>(sizeof(MrwTextLine*) * static_cast<unsigned>(cap))));
    // On failure b->lines and the capacity keep their old values, so the block stays usable with
    // the lines it had.
    if (!lines)
        return false;
    b->lines = lines;
    b->line_capacity = cap;
    return true;
}

const MrwPoint kOrigin = {0, 0};

}  // namespace

const MrwPoint* tiFrameCorner(const MrwTextFrame* f, unsigned k) noexcept
{
    // Never null, so callers can read the point without a test. The fallback is one shared
    // constant, hence the const result.
    return f && f->corners.points && k < f->corners.count ? &f->corners.points[k] : &kOrigin;
}

namespace {

// Recomputes the matrices that depend on placement and base. Call it after each change to either,
// or the inverse and the two products go stale.
void derive_matrices(MrwTextBlock* b)
{
    // A matrix that cannot be inverted gets the identity as its inverse, so later transforms still
    // have defined numbers to work with.
    if (mat_invert(&b->placement, &b->inverse) != 0)
        mat_identity(&b->inverse);
    mat_multiply(&b->base, &b->placement, &b->base_placement);
    MrwMatrix pb;
    mat_multiply(&b->placement, &b->base, &pb);
    tiFlipMatrix(&pb, &b->placement_base);
}

}  // namespace

// The caller may write through this pointer: the tfSetCurrent functions use it to keep this record
// in step with their own.
MrwTextAttrs* tiCurrentAttrs() noexcept
{
    return &mirror_run;
}

MrwParaAttrs* tiCurrentParaAttrs() noexcept
{
    if (!para_ready) {
        mirror_para = default_para();
        para_ready = true;
    }
    return &mirror_para;
}

void tiResetParaAttrs() noexcept
{
    mirror_para = default_para();
    para_ready = true;
}

// ---------------------------------------------------------------- attributes

MemHandle tiNewAttrs() noexcept
{
    // Starts from the default family and black, not from the current attributes; tiNewLine copies
    // the current ones instead.
    MrwTextAttrs a = {4.2324, static_cast<uint32_t>(tfDefaultFamily()), 0, {0, color_black()}, 0, 0};
    return attrs_copy(&a);
}

void tiCopyAttrs(MrwTextAttrs* destination, const MrwTextAttrs* source) noexcept
{
    if (destination && source)
        *destination = *source;
}

// Returns a bit for each differing field, 0 when those fields match. Two null records are equal;
// one null against a real record gives 0x800f, which is all five bits 1, 2, 4, 8 and 0x8000 at
// once.
unsigned tiCompareAttrs(const MrwTextAttrs* a, const MrwTextAttrs* b) noexcept
{
    if (!a || !b)
        return a == b ? 0 : 0x800f;
    unsigned d = 0;
    if (a->size != b->size)
        d |= 1;
    if (a->family != b->family)
        d |= 2;
    if (a->style != b->style)
        d |= 4;
    if (a->color.packed != b->color.packed)
        d |= 8;
    if (a->extra != b->extra)
        d |= 0x8000;
    return d;
}

// Tries the item's own record, then the run record on the first line of its paragraph, then the
// block's. The result points into existing storage, so do not free it, and do not keep it past a
// change to the item or line. It is null only when the block is null and the item has no record.
const MrwTextAttrs* tiGetRunAttrs(const MrwTextBlock* block, const MrwTextItem* item, int line) noexcept
{
    if (item && item->attrs)
        if (auto* a = mem_lock_as<MrwTextAttrs>(item->attrs))
            return a;
    if (!block)
        return nullptr;
    // A negative line means "find it", which costs a search through the lines. Loops that know the
    // line should pass it.
    if (line < 0 && item)
        line = item_line(block, item);
    int p = line >= 0 ? tiParagraphLine(block, line) : -1;
    if (p >= 0 && block->lines[p]->run)
        if (auto* a = mem_lock_as<MrwTextAttrs>(block->lines[p]->run))
            return a;
    return &block->run;
}

const MrwTextAttrs* tiGetItemAttrs(const MrwTextBlock* block, const MrwTextItem* item, int line) noexcept
{
    // In a uniform block the attributes held by items and lines are ignored, not erased, so
    // clearing the flag brings them back.
    if (block && (block->flags & TI_BLOCK_UNIFORM))
        return &block->run;
    return tiGetRunAttrs(block, item, line);
}

// Paragraph attributes live on the first line of a paragraph, so a continuation line is first
// traced back to it; without a record there, the block's own apply.
const MrwParaAttrs* tiGetParaAttrs(const MrwTextBlock* block, const MrwTextItem* item, int line) noexcept
{
    if (!block)
        return nullptr;
    if (line < 0 && item)
        line = item_line(block, item);
    int p = line >= 0 ? tiParagraphLine(block, line) : -1;
    if (p >= 0 && block->lines[p]->para)
        if (auto* a = mem_lock_as<MrwParaAttrs>(block->lines[p]->para))
            return a;
    return &block->para;
}

// Finds the largest text size among the line's characters, leaving out `except`, so a caller can
// ask how tall the line would be without that item. Sizes 4 and 6 give 6; with the item of size 6
// excepted they give 4.
void tiLineAscent(const MrwTextBlock* block, int line, MrwListNode* list, const MrwTextItem* except,
                  double* size) noexcept
{
    if (!size)
        return;
    if (block && (block->flags & TI_BLOCK_UNIFORM)) {
        *size = block->run.size;
        return;
    }
    double largest = 0;
    bool any = false;
    // The list may be passed from any node. The search starts after the first node because that is
    // the header, whose own size must not count.
    for (MrwListNode* n = list ? dlist_first(list)->next : nullptr; n; n = n->next) {
        const MrwTextItem* it = as_item(n);
        if (it == except)
            continue;
        const MrwTextAttrs* a = tiGetRunAttrs(block, it, line);
        if (a && a->size > largest)
            largest = a->size;
        any = true;
    }
    // With no characters counted, the header item's attributes supply the size. A null list has no
    // header either and gives 0.
    if (!any) {
        // An empty line keeps the height of its paragraph's text.
        const MrwTextAttrs* a = list ? tiGetRunAttrs(block, as_item(dlist_first(list)), line) : nullptr;
        largest = a ? a->size : 0;
    }
    *size = largest;
}

void tiRemoveGenerated(MrwTextBlock* block, int line) noexcept
{
    MrwTextLine* l = tiGetLine(block, line);
    if (!l)
        return;
    // Starting after the header means the first node is never removed, so l->items stays valid
    // although dlist_remove is given a local copy of it.
    MrwListNode* n = l->items ? l->items->next : nullptr;
    while (n) {
        // The next node is read before removal, since n cannot be followed afterwards.
        MrwListNode* next = n->next;
        if (as_item(n)->generated) {
            MrwListNode* head = l->items;
            mem_free(as_item(n)->attrs);
            dlist_remove(&head, n);
        }
        n = next;
    }
}

// Brings the generated bullets into line with the paragraph attributes: a continuation line or a
// paragraph without a bullet loses its generated items, and a paragraph with one gets it once.
// Running it again changes nothing as long as the attributes stay the same.
void tiPrepareParagraphs(MrwTextBlock* block) noexcept
{
    for (int i = 0; i < tiLineCount(block); i++) {
        MrwTextLine* l = block->lines[i];
        if (!l->para_start) {
            tiRemoveGenerated(block, i);
            continue;
        }
        const MrwParaAttrs* p = tiGetParaAttrs(block, nullptr, i);
        MrwTextItem* first = tiFirstChar(l);
        if (!p || p->bullet_kind == 0) {
            tiRemoveGenerated(block, i);
            continue;
        }
        // A bullet already in place is kept as it is, even when bullet_code has changed since;
        // tiRemoveGenerated must run first to have it rebuilt.
        if (first && first->generated)
            continue;
        int code = p->bullet_code;
        // An explicit code is drawn from the dingbat family, the default bullet from the run's
        // family. If no dingbat family is registered the result is -1, which also means the run's
        // family.
        int family = code == -1 ? -1 : tfDingbatFamily();
        MrwTextItem* bullet = new_item(code == -1 ? 138 : code, family);
        if (!bullet)
            continue;
        bullet->generated = 1;
        // The item needs its own copy because the line keeps its bullet handle, and both are freed
        // separately.
        if (l->bullet)
            bullet->attrs = mem_dup(l->bullet);
        // Inserting with the header as the current node puts the bullet before the first
        // character.
        MrwListNode* head = l->items;
        dlist_insert(&head, &bullet->node, 1);
    }
}

// ---------------------------------------------------------------- blocks

MrwTextBlock* tiNewBlock(const MrwPoint box[2], MrwTextFrame* frame, int) noexcept
{
    auto* b = static_cast<MrwTextBlock*>(CorvidCalloc(1, sizeof(MrwTextBlock)));
    if (!b)
        return nullptr;
    if (box) {
        b->box[0] = box[0];
        b->box[1] = box[1];
    }
    // The frame is only referenced: tiFreeBlock leaves it alone, so the caller keeps ownership and
    // must keep it alive as long as the block.
    b->frame = frame;
    b->run = mirror_run;
    b->para = *tiCurrentParaAttrs();
    mat_identity(&b->base);
    // The text direction is that of the line from box[0] to box[1]. Equal points have no
    // direction, so the angle is then 0.
    MrwAngle angle = pt_equal(&b->box[0], &b->box[1]) ? 0 : pt_angle(&b->box[0], &b->box[1]);
    MrwMatrix r;
    mat_rotation(angle, &r);
    const MrwPoint& p = b->box[0];
    // Turns the rotation into one about box[0] by choosing the shift that maps this point to
    // itself. For p = (10, 0) with a = 0 and c = 1, tx is 10 and ty is -10, so p goes to (0 + 10,
    // 10 - 10), which is (10, 0) again.
    r.tx = p.x - (r.a * p.x + r.b * p.y);
    r.ty = p.y - (r.c * p.x + r.d * p.y);
    b->placement = r;
    derive_matrices(b);
    b->stored_box = {b->box[0].x, b->box[0].y, b->box[1].x, b->box[1].y};
    MrwTextLine* l = tiNewLine();
    // A line that was not inserted is not yet owned by the block, so it is freed on its own before
    // the array and the block.
    if (!l || !tiInsertLine(b, 0, l)) {
        if (l)
            tiFreeLine(b, l);
        CorvidFree(b->lines);
        CorvidFree(b);
        return nullptr;
    }
    l->para_start = 1;
    // Set after insertion, so the first line carries its own paragraph record and no longer
    // depends on block->para.
    l->para = para_copy(&b->para);
    tiMarkForLayout(b);
    return b;
}

// Makes the block the one being built and loads its first line's attributes as the current ones,
// so characters added next continue in the same style. Only the records here change; the one
// behind tfCurrentAttrs keeps its values.
void tiBlockBegin(MrwTextBlock* block) noexcept
{
    building = block;
    build_line = 0;
    build_item = -1;
    MrwTextLine* l = tiGetLine(block, 0);
    if (!l)
        return;
    if (const MrwTextAttrs* a = tiGetRunAttrs(block, tiHeaderItem(l), 0))
        mirror_run = *a;
    if (const MrwParaAttrs* p = tiGetParaAttrs(block, nullptr, 0))
        *tiCurrentParaAttrs() = *p;
}

int tiTransformBlock(MrwTextBlock* block, const MrwMatrix* m) noexcept
{
    if (!block || !m)
        return -1;
    // True for a pure shift, since tx and ty are not looked at. A shift gives orientation 3, and
    // anything that scales, turns or skews gives 2.
    bool unit = m->a == 1 && m->b == 0 && m->c == 0 && m->d == 1;
    block->orientation = unit && block->orientation < 4 ? 3 : 2;
    for (MrwPoint& p : block->box)
        mat_transform_point(&p, m, &p);
    MrwMatrix placed;
    // The product is formed in a local, so placement is not overwritten while it is still an
    // operand.
    mat_multiply(&block->placement, m, &placed);
    block->placement = placed;
    derive_matrices(block);
    // Without a frame the baseline is the moved box[0]. With one it is the margin and first-line
    // height run through the new placement, then offset by corner 0, so placement must be updated
    // before this point.
    if (!block->frame) {
        block->baseline = block->box[0];
    } else {
        MrwPoint base;
        tiBaselinePoint(&base, block->frame->margin, block);
        pt_add(&base, tiFrameCorner(block->frame, 0), &block->baseline);
    }
    tiMarkForLayout(block);
    return 0;
}

void tiMarkForLayout(MrwTextBlock* block) noexcept
{
    if (block)
        block->flags |= TI_BLOCK_LAYOUT;
}

MrwTextItem* tiAddChar(MrwTextBlock* block, int line, int after, int code, int family) noexcept
{
    MrwTextLine* l = tiGetLine(block, line);
    if (!l)
        return nullptr;
    // A line can lack a header when it was not made by tiNewLine. One is created here because the
    // lookups and the insertion below count on it.
    if (!l->items) {
        MrwTextItem* header = new_item(TI_CODE_HEADER, -1);
        if (!header)
            return nullptr;
        header->attrs = tiNewAttrs();
        l->items = &header->node;
    }
    MrwTextItem* it = new_item(code, family);
    if (!it)
        return nullptr;
    // Compares what the item would inherit with the current attributes and stores a copy only when
    // they differ. If the paragraph has size 4.2324 and the current size is 8.4648, the result is
    // 1 and the item gets its own record.
    const MrwTextAttrs* inherited = tiGetRunAttrs(block, nullptr, line);
    if (tiCompareAttrs(inherited, &mirror_run) != 0)
        it->attrs = attrs_copy(&mirror_run);
    MrwTextItem* header = tiHeaderItem(l);
    // The line is passed explicitly because the new item is not linked yet and could not be found
    // by a search. The header's size only grows here, so it keeps the largest size added.
    const MrwTextAttrs* mine = tiGetRunAttrs(block, it, line);
    if (header->attrs && mine)
        if (auto* h = mem_lock_as<MrwTextAttrs>(header->attrs))
            if (mine->size > h->size)
                h->size = mine->size;
    // When no item stands at `after`, the new one goes to the end of the line.
    MrwTextItem* before = tiLineItem(l->items, after, 1);
    if (!before)
        before = as_item(dlist_last(l->items));
    MrwListNode* cur = &before->node;
    dlist_insert(&cur, &it->node, 1);
    if (block == building) {
        build_line = line;
        build_item = after + 1;
    }
    return before;
}

void tiFreeBlock(MrwTextBlock* block) noexcept
{
    if (!block)
        return;
    for (int i = 0; i < block->line_count; i++)
        tiFreeLine(block, block->lines[i]);
    CorvidFree(block->lines);
    // Clears the reference so that a later block at the same address is not mistaken for the one
    // being built.
    if (building == block)
        building = nullptr;
    CorvidFree(block);
}

void tiGetBlockMatrix(const MrwTextBlock* block, MrwMatrix* out) noexcept
{
    if (block && out)
        *out = block->placement;
}

void tiGetBlockInverse(const MrwTextBlock* block, MrwMatrix* out) noexcept
{
    if (block && out)
        *out = block->inverse;
}

// Sets the frame height to the text height plus a margin above and below, then moves corners 2 and
// 3 to match. Margin 1 and text height 5 give 7. The result is 1 in each case, even without a
// frame.
int tiFitFrame(MrwTextBlock* block, double text_height) noexcept
{
    MrwTextFrame* f = block ? block->frame : nullptr;
    if (!f)
        return 1;
    f->height = 2 * f->margin + text_height;
    if (!f->corners.points || f->corners.count < 4)
        return 1;
    MrwPoint* c = f->corners.points;
    // Heights can only be added to y while the frame is upright, so the corners are taken back
    // through the inverse, changed and placed again. Corners 0 and 1 stay where they were.
    bool placed = !mat_is_identity(&block->placement);
    if (placed)
        for (int k = 0; k < 4; k++)
            mat_transform_point(&c[k], &block->inverse, &c[k]);
    c[2].y = c[1].y + f->height;
    c[3].y = c[0].y + f->height;
    if (placed)
        for (int k = 0; k < 4; k++)
            mat_transform_point(&c[k], &block->placement, &c[k]);
    return 1;
}

// Measures from one text size above the first baseline to 0.28 of a size below the last. Size 4
// with baselines at 4 and 14 gives (14 + 1.12) - (4 - 4) = 15.12. It reads the y stored in the
// header items, so those must be up to date. A result of -1 means no block, frame or lines.
double tiTextHeight(MrwTextBlock* block) noexcept
{
    if (!block || !block->frame || block->line_count == 0)
        return -1.0;
    MrwTextItem* first = tiHeaderItem(block->lines[0]);
    MrwTextItem* last = tiHeaderItem(block->lines[block->line_count - 1]);
    const MrwTextAttrs* fa = tiGetRunAttrs(block, first, 0);
    const MrwTextAttrs* la = tiGetRunAttrs(block, last, block->line_count - 1);
    return (last->y + 0.28 * la->size) - (first->y - fa->size);
}

// Gives the start of the first baseline: d to the right and d plus the line's height down, then
// placed. Without a block the current text size stands in for the height and nothing is
// transformed.
void tiBaselinePoint(MrwPoint* out, double d, MrwTextBlock* block) noexcept
{
    if (!out)
        return;
    if (!block) {
        *out = {d, d + mirror_run.size};
        return;
    }
    double h = 0;
    MrwTextLine* l = tiGetLine(block, 0);
    tiLineAscent(block, 0, l ? l->items : nullptr, nullptr, &h);
    MrwPoint p = {d, d + h};
    mat_transform_point(&p, &block->placement, out);
}

// ---------------------------------------------------------------- lines and items

MrwTextLine* tiNewLine() noexcept
{
    auto* l = static_cast<MrwTextLine*>(CorvidCalloc(1, sizeof(MrwTextLine)));
    if (!l)
        return nullptr;
    MrwTextItem* header = new_item(TI_CODE_HEADER, -1);
    if (!header) {
        CorvidFree(l);
        return nullptr;
    }
    header->attrs = attrs_copy(&mirror_run);
    l->items = &header->node;
    return l;
}

void tiFreeItem(MrwTextItem* item) noexcept
{
    if (!item)
        return;
    mem_free(item->attrs);
    CorvidFree(item);
}

// Releases the line with its items and handles but does not take it out of a block. Unlink it
// first with tiUnlinkLine, unless the whole block is being freed.
void tiFreeLine(MrwTextBlock*, MrwTextLine* line) noexcept
{
    if (!line)
        return;
    MrwListNode* n = line->items ? dlist_first(line->items) : nullptr;
    while (n) {
        MrwListNode* next = n->next;
        tiFreeItem(as_item(n));
        n = next;
    }
    mem_free(line->para);
    mem_free(line->run);
    mem_free(line->bullet);
    CorvidFree(line);
}

MrwTextLine* tiGetLine(const MrwTextBlock* block, int line) noexcept
{
    if (!block || line < 0 || line >= block->line_count)
        return nullptr;
    return block->lines[line];
}

int tiLineCount(const MrwTextBlock* block) noexcept
{
    return block ? block->line_count : 0;
}

// Moves the later pointers up one place and writes the closing null again. On success the block
// owns the line; on 0 it still belongs to the caller.
int tiInsertLine(MrwTextBlock* block, int at, MrwTextLine* line) noexcept
{
    if (!block || !line || at < 0 || at > block->line_count || !grow_lines(block, block->line_count + 1))
        return 0;
    std::memmove(block->lines + at + 1, block->lines + at,
                 sizeof(MrwTextLine*) * static_cast<size_t>(block->line_count - at));
    block->lines[at] = line;
    block->line_count++;
    block->lines[block->line_count] = nullptr;
    return 1;
}

MrwTextLine* tiUnlinkLine(MrwTextBlock* block, int at) noexcept
{
    MrwTextLine* l = tiGetLine(block, at);
    if (!l)
        return nullptr;
    std::memmove(block->lines + at, block->lines + at + 1,
                 sizeof(MrwTextLine*) * static_cast<size_t>(block->line_count - at - 1));
    block->line_count--;
    block->lines[block->line_count] = nullptr;
    return l;
}

// Compares each item in turn, header items included, so the cost grows with the length of the
// text.
int tiLineOfItem(const MrwTextBlock* block, const MrwTextItem* item) noexcept
{
    if (!block || !item)
        return -1;
    for (int i = 0; i < block->line_count; i++)
        for (MrwListNode* n = block->lines[i]->items; n; n = n->next)
            if (as_item(n) == item)
                return i;
    return -1;
}

int tiParagraphLine(const MrwTextBlock* block, int line) noexcept
{
    if (!tiGetLine(block, line))
        return -1;
    while (line > 0 && !block->lines[line]->para_start)
        line--;
    return line;
}

MrwTextItem* tiHeaderItem(const MrwTextLine* line) noexcept
{
    return line && line->items ? as_item(dlist_first(line->items)) : nullptr;
}

// The item found may be a generated bullet, so callers that want typed text must check
// `generated`.
MrwTextItem* tiFirstChar(const MrwTextLine* line) noexcept
{
    MrwTextItem* h = tiHeaderItem(line);
    return h ? as_item(h->node.next) : nullptr;
}

// Steps to the following item and crosses into the next line only within the same paragraph. At a
// paragraph's end, or when the next line holds only its header, the result is null.
MrwTextItem* tiNextItem(const MrwTextBlock* block, MrwTextItem* item) noexcept
{
    if (!item)
        return nullptr;
    if (item->node.next)
        return as_item(item->node.next);
    int line = tiLineOfItem(block, item);
    MrwTextLine* next = tiGetLine(block, line + 1);
    if (line < 0 || !next || next->para_start)
        return nullptr;
    return tiFirstChar(next);
}

// The mirror of tiNextItem: header items are passed over, and a line that starts a paragraph is
// not left backwards.
MrwTextItem* tiPrevItem(const MrwTextBlock* block, MrwTextItem* item) noexcept
{
    if (!item)
        return nullptr;
    MrwTextItem* prev = as_item(item->node.prev);
    if (prev && prev->code != TI_CODE_HEADER)
        return prev;
    int line = tiLineOfItem(block, item);
    MrwTextLine* l = tiGetLine(block, line);
    if (line <= 0 || !l || l->para_start)
        return nullptr;
    MrwTextItem* last = as_item(dlist_last(block->lines[line - 1]->items));
    return last && last->code != TI_CODE_HEADER ? last : nullptr;
}

MrwTextItem* tiCopyItem(const MrwTextItem* item) noexcept
{
    auto* c = reinterpret_cast<MrwTextItem*>(dlist_node_new(sizeof(MrwTextItem)));
    if (!c)
        return nullptr;
    *c = *item;
    // The struct copy brought over the links and the attribute handle of the original. The links
    // are cleared and the handle duplicated, or both items would free the same record.
    c->node = MrwListNode{};
    c->attrs = item->attrs ? mem_dup(item->attrs) : nullptr;
    return c;
}

// Copies the characters before `stop`, or the whole line when `stop` is null or not met. The
// header is left out. If memory runs out, the part copied so far is returned, so a short chain is
// possible.
MrwListNode* tiCopyItemsUntil(MrwTextBlock* block, int line, MrwTextItem* stop) noexcept
{
    MrwListNode* chain = nullptr;
    for (MrwTextItem* it = tiFirstChar(tiGetLine(block, line)); it && it != stop;
         it = as_item(it->node.next)) {
        MrwTextItem* c = tiCopyItem(it);
        if (!c)
            break;
        dlist_push(&chain, &c->node);
    }
    return chain ? dlist_first(chain) : nullptr;
}

void tiSetLineFlags(MrwTextLine* line, uint32_t bits) noexcept
{
    if (line)
        line->flags |= bits;
}

void tiMarkLines(MrwTextBlock* block, int from, uint32_t bits) noexcept
{
    for (int i = from < 0 ? 0 : from; i < tiLineCount(block); i++)
        block->lines[i]->flags |= bits;
}

// Room for text on this line: the frame width less the right indent and the first-line or left
// indent. Without a frame the width counts as 0.
double tiLineWidth(MrwTextBlock* block, int line) noexcept
{
    MrwTextLine* l = tiGetLine(block, line);
    const MrwParaAttrs* p = tiGetParaAttrs(block, nullptr, line);
    if (!l || !p)
        return 0;
    double indent = l->para_start ? p->first_indent : p->left_indent;
    // A left-aligned paragraph of bullet kind 1 also gives up one and a half bullet widths. Width
    // 100, right indent 5, first indent 10 and a bullet 4 wide leave 100 - 5 - 16 = 79. The bullet
    // must already be in the line for this to count.
    if (l->para_start && p->align == TI_ALIGN_LEFT && p->bullet_kind == 1) {
        MrwTextItem* first = tiFirstChar(l);
        double w = 0;
        if (first && first->generated) {
            MrwPoint pen = {0, 0};
            tiCharAdvance(first, block, &pen, 0);
            w = pen.x;
        }
        indent = p->first_indent + 1.5 * w;
    }
    return tiFrameWidth(block) - p->right_indent - indent;
}

int tiIsBreakChar(const MrwTextItem* item) noexcept
{
    if (!item)
        return 0;
    switch (item->code) {
    // The header code, tab, line feed, carriage return, space, comma, hyphen, full stop, colon and
    // semicolon.
    case -1: case 9: case 10: case 13: case 32: case 44: case 45: case 46: case 58: case 59:
        return 1;
    default:
        return 0;
    }
}

int tiIsTab(const MrwTextItem* item) noexcept
{
    return item && item->code == TI_CODE_TAB;
}

int tiIsSpace(const MrwTextItem* item) noexcept
{
    return item && item->code == TI_CODE_SPACE;
}

int tiItemGenerated(const MrwTextItem* item) noexcept
{
    return item && item->generated;
}

int tiItemHasFamily(const MrwTextItem* item) noexcept
{
    return item && item->family != -1;
}

MrwTextFrame* tiGetFrame(const MrwTextBlock* block) noexcept
{
    return block ? block->frame : nullptr;
}

int tiFrameDrawFlag(const MrwTextBlock* block) noexcept
{
    return block && block->frame ? static_cast<int>(block->frame->draw) : 0;
}

int tiFrameFitMode(const MrwTextBlock* block) noexcept
{
    // Zero also stands for "no frame", so use tiGetFrame where the two must be told apart.
    return block && block->frame ? static_cast<int>(block->frame->fit) : 0;
}

double tiFrameWidth(const MrwTextBlock* block) noexcept
{
    return block && block->frame ? block->frame->width : 0;
}

double tiFrameHeight(const MrwTextBlock* block) noexcept
{
    return block && block->frame ? block->frame->height : 0;
}
