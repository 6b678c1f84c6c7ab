// Text blocks, lines and items, the lists they are built on, the stream
// tables, and the layout of lines with the URW fonts of the default font
// directory.
#include "model/text_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/text_fixture.h"
#include "model/text_glyph.h"
#include "model/text_stream.h"

namespace {

// A namespace-scope constant is initialised before main runs the tests, so the font directory is
// set before the first font is looked up. The call matters for its effect; the value is not read
// again.
const bool fonts_env = text_fixture::use_default_fonts_for_all_tests();

const MrwPoint kZeroBox[2] = {{0, 0}, {0, 0}};

// The cast works because the list node lies at the very start of an item, so both have the same
// address. After the last item the result is null, which ends the loops over a line.
MrwTextItem* next_of(MrwTextItem* it)
{
    return reinterpret_cast<MrwTextItem*>(it->node.next);
}

// tiFirstChar starts behind the line's header item, so the indexes here count characters alone.
// The items still belong to the block, and the vector must be fetched again after a layout has
// moved items between lines.
std::vector<MrwTextItem*> chars_of(MrwTextBlock* b, int line)
{
    std::vector<MrwTextItem*> out;
    for (MrwTextItem* it = tiFirstChar(tiGetLine(b, line)); it; it = next_of(it))
        out.push_back(it);
    return out;
}

std::string text_of(MrwTextBlock* b, int line)
{
    std::string s;
    for (MrwTextItem* it : chars_of(b, line))
        s += static_cast<char>(it->code);
    return s;
}

void add_text(MrwTextBlock* b, int line, const std::string& text)
{
    // tiAddChar inserts after a given character index, and -1 means in front of the first. On an
    // empty line "abc" is therefore added after -1, 0 and 1. The loop reads unsigned chars so that
    // bytes above 127 do not become negative codes.
    int after = static_cast<int>(chars_of(b, line).size()) - 1;
    for (unsigned char c : text)
        tiAddChar(b, line, after++, c, -1);
}

// Current attributes and paragraph attributes every test starts from.
void reset_current()
{
    // These settings are global, and a new block takes its defaults from them. Each test has to
    // reset them first, make its own changes next and create the block last. The size is 12 *
    // 0.3527, the same factor that tfSetCurrentSize applies in the size test.
    tiResetParaAttrs();
    tfSetCurrentStyle(0, 0);
    tfSetCurrentFamily(tfDefaultFamily());
    tiCurrentAttrs()->size = 4.2324;
}

// ---------------------------------------------------------------- blocks

TEST(TextBlock, ThreeCharactersMakeOneLineInheritingTheHeader)
{
    reset_current();
    MrwTextBlock* b = tiNewBlock(kZeroBox, nullptr, 0);
    ASSERT_NE(b, nullptr);
    add_text(b, 0, "abc");
    EXPECT_EQ(tiLineCount(b), 1);
    EXPECT_EQ(text_of(b, 0), "abc");
    EXPECT_EQ(tiHeaderItem(tiGetLine(b, 0))->code, TI_CODE_HEADER);
    for (MrwTextItem* it : chars_of(b, 0)) {
        // A null pointer means that the character looks just like the block default. The lookup
        // then answers the address of the block's own record, so the test can compare pointers and
        // not just values.
        EXPECT_EQ(it->attrs, nullptr);
        EXPECT_EQ(tiGetRunAttrs(b, it, -1), &b->run);  // the block default
        EXPECT_EQ(it->draw, 1);
    }
    // Inserting after item 0 puts the character second.
    tiAddChar(b, 0, 0, 'X', -1);
    EXPECT_EQ(text_of(b, 0), "aXbc");
    tiFreeBlock(b);
}

TEST(TextBlock, ASizeChangeGivesItsOwnAttributesAndRaisesTheHeader)
{
    reset_current();
    MrwTextBlock* b = tiNewBlock(kZeroBox, nullptr, 0);
    tiAddChar(b, 0, -1, 'a', -1);
    // The new size applies to characters added from here on. The block default and the first
    // character keep the old one.
    tfSetCurrentSize(20);
    tiAddChar(b, 0, 0, 'b', -1);
    auto items = chars_of(b, 0);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->attrs, nullptr);
    ASSERT_NE(items[1]->attrs, nullptr);
    EXPECT_DOUBLE_EQ(tiGetRunAttrs(b, items[1], 0)->size, 20 * 0.3527);
    // The header takes over the larger size of the line, going from 4.2324 to 20 * 0.3527 = 7.054.
    EXPECT_DOUBLE_EQ(tiGetRunAttrs(b, tiHeaderItem(tiGetLine(b, 0)), 0)->size, 20 * 0.3527);
    EXPECT_EQ(tiCompareAttrs(tiGetRunAttrs(b, items[0], 0), tiGetRunAttrs(b, items[1], 0)), 1u);
    // A uniform block answers its default for every item.
    b->flags |= TI_BLOCK_UNIFORM;
    // The flag takes precedence over the item's own attributes, which are still attached. It may
    // be set only where ignoring them is acceptable.
    EXPECT_EQ(tiGetItemAttrs(b, items[1], 0), &b->run);
    tiFreeBlock(b);
}

TEST(TextBlock, CompareAttrsNamesEachDifference)
{
    MrwTextAttrs a = {4, 1, 0, {5, nullptr}, 0, 0};
    // Each case changes one field through a captureless lambda, which converts to a plain function
    // pointer, and lists the bit expected for it. The last two cases give 0: a colour is compared
    // by its packed value and not by its name, and the spare field is ignored.
    struct { void (*change)(MrwTextAttrs&); unsigned bits; } cases[] = {
        {[](MrwTextAttrs& x) { x.size = 5; }, 1},
        {[](MrwTextAttrs& x) { x.family = 2; }, 2},
        {[](MrwTextAttrs& x) { x.style = 1; }, 4},
        {[](MrwTextAttrs& x) { x.color.packed = 6; }, 8},
        {[](MrwTextAttrs& x) { x.extra = 1; }, 0x8000},
        {[](MrwTextAttrs& x) { x.color.name = "red"; }, 0},
        {[](MrwTextAttrs& x) { x.spare = 3; }, 0},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the changes from adding up, so the expected value is
        // one bit and not a sum.
        MrwTextAttrs b = a;
        c.change(b);
        EXPECT_EQ(tiCompareAttrs(&a, &b), c.bits);
    }
}

TEST(TextBlock, IdentityPlacementKeepsUnitAxesAndARotationMakesItGeneral)
{
    reset_current();
    MrwTextBlock* b = tiNewBlock(kZeroBox, nullptr, 0);
    EXPECT_EQ(b->orientation, 0);
    MrwMatrix shift = {1, 0, 0, 1, 10, 20};
    tiTransformBlock(b, &shift);
    // The orientation code is updated with the placement: 0 for a new block, 3 after a pure shift
    // and 2 once a rotation is involved. The shift also moves the box and the baseline.
    EXPECT_EQ(b->orientation, 3);
    EXPECT_EQ(b->box[0].x, 10);
    EXPECT_EQ(b->baseline.y, 20);
    MrwMatrix turn = {0, -1, 1, 0, 0, 0};
    tiTransformBlock(b, &turn);
    EXPECT_EQ(b->orientation, 2);
    MrwMatrix m, inv, prod;
    tiGetBlockMatrix(b, &m);
    tiGetBlockInverse(b, &inv);
    // Multiplying the block matrix by its inverse has to give the identity. The tolerance allows
    // for rounding, as the inverse is calculated.
    mat_multiply(&m, &inv, &prod);
    EXPECT_NEAR(prod.a, 1, 1e-12);
    EXPECT_NEAR(prod.tx, 0, 1e-12);
    MrwMatrix flipped;
    tiFlipMatrix(&turn, &flipped);
    // Flipping swaps b and c and negates both. The quarter turn has b = -1 and c = 1, so the
    // flipped values are -1 and 1 again.
    EXPECT_EQ(flipped.b, -turn.c);
    EXPECT_EQ(flipped.c, -turn.b);
    tiFreeBlock(b);
}

TEST(TextBlock, BreakCharactersAndItemKinds)
{
    MrwTextItem it{};
    // The code -1 counts as a break as well, along with white space and the listed punctuation.
    for (int code : std::vector<int>{-1, 9, 10, 13, 32, ',', '-', '.', ':', ';'}) {
        it.code = code;
        EXPECT_EQ(tiIsBreakChar(&it), 1) << code;
    }
    for (int code : std::vector<int>{'a', '0', '!', 233}) {
        it.code = code;
        EXPECT_EQ(tiIsBreakChar(&it), 0) << code;
    }
    it.code = 9;
    // A tab is a break character but not a space, so code that looks for spaces has to test for
    // tabs separately. A family of -1 means that the item has none.
    EXPECT_EQ(tiIsTab(&it), 1);
    EXPECT_EQ(tiIsSpace(&it), 0);
    it.family = -1;
    EXPECT_EQ(tiItemHasFamily(&it), 0);
}

TEST(TextBlock, LinesGrowPastTwoHundredFiftySix)
{
    reset_current();
    MrwTextBlock* b = tiNewBlock(kZeroBox, nullptr, 0);
    for (int i = 1; i < 400; i++) {
        MrwTextLine* l = tiNewLine();
        ASSERT_EQ(tiInsertLine(b, i, l), 1);
        l->para_start = i % 3 == 0;
    }
    EXPECT_EQ(tiLineCount(b), 400);
    EXPECT_EQ(tiParagraphLine(b, 301), 300);
    EXPECT_EQ(tiParagraphLine(b, 400), -1);
    add_text(b, 350, "z");
    EXPECT_EQ(tiLineOfItem(b, tiFirstChar(tiGetLine(b, 350))), 350);
    tiFreeBlock(b);
}

TEST(TextBlock, ItemsContinueIntoLinesOfTheSameParagraph)
{
    reset_current();
    MrwTextBlock* b = tiNewBlock(kZeroBox, nullptr, 0);
    add_text(b, 0, "ab");
    tiInsertLine(b, 1, tiNewLine());
    add_text(b, 1, "cd");
    MrwTextLine* third = tiNewLine();
    third->para_start = 1;
    tiInsertLine(b, 2, third);
    add_text(b, 2, "ef");
    MrwTextItem* b_item = chars_of(b, 0)[1];
    EXPECT_EQ(tiNextItem(b, b_item)->code, 'c');
    EXPECT_EQ(tiPrevItem(b, chars_of(b, 1)[0])->code, 'b');
    EXPECT_EQ(tiNextItem(b, chars_of(b, 1)[1]), nullptr);  // a new paragraph follows
    EXPECT_EQ(tiPrevItem(b, chars_of(b, 2)[0]), nullptr);
    // The copy ends before the given item, so just 'a' is copied. The copied items belong to no
    // block, which is why the test frees them itself.
    MrwListNode* copy = tiCopyItemsUntil(b, 0, b_item);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(reinterpret_cast<MrwTextItem*>(copy)->code, 'a');
    EXPECT_EQ(copy->next, nullptr);
    tiFreeItem(reinterpret_cast<MrwTextItem*>(copy));
    tiFreeBlock(b);
}

// ---------------------------------------------------------------- lists and tables

struct Node {
    // The links must stay the first member. The list functions see a node as MrwListNode, and the
    // casts in node and value_of rely on both starting at the same address.
    MrwListNode links;
    int value;
};

Node* node(int v)
{
    // The full size of Node is requested, not that of the links alone, so that there is room for
    // the value behind them.
    auto* n = reinterpret_cast<Node*>(dlist_node_new(sizeof(Node)));
    n->value = v;
    return n;
}

int value_of(MrwListNode* n)
{
    return reinterpret_cast<Node*>(n)->value;
}

TEST(TextList, PushRemoveFindAndInsert)
{
    MrwListNode* list = nullptr;
    for (int v = 1; v <= 3; v++)
        dlist_push(&list, &node(v)->links);
    EXPECT_EQ(value_of(list), 3);
    // Positions count from -1, so with 1, 2, 3 in the list, -1 is the first node, 0 the second and
    // 1 the third. This suits text lines, where the header comes first and character 0 follows it.
    EXPECT_EQ(value_of(dlist_nth(&list, -1)), 1);
    EXPECT_EQ(value_of(dlist_nth(&list, 1)), 3);
    EXPECT_EQ(dlist_nth(&list, 2), nullptr);
    // Removing the current node makes its successor current.
    list = dlist_nth(&list, 0);
    dlist_remove(&list, list);
    EXPECT_EQ(value_of(list), 3);
    auto is_one = [](MrwListNode* n, void*, void*, void*) { return value_of(n) == 1 ? 1 : 0; };
    EXPECT_EQ(value_of(dlist_find(&list, is_one)), 1);
    MrwListNode* chain = nullptr;
    dlist_push(&chain, &node(7)->links);
    dlist_push(&chain, &node(8)->links);
    // The insertion happens at the current node, so the list is first wound back to 1. The chain
    // pointer stands on 8 after the pushes, and dlist_first finds 7 so that the whole chain goes
    // in.
    list = dlist_first(list);
    dlist_insert(&list, dlist_first(chain), 1);  // after 1
    std::vector<int> seen;
    for (MrwListNode* n = dlist_first(list); n; n = n->next)
        seen.push_back(value_of(n));
    EXPECT_EQ(seen, (std::vector<int>{1, 7, 8, 3}));
    dlist_insert(&list, list, 1);  // already in the list: ignored
    dlist_append(&list, &node(9)->links);
    EXPECT_EQ(value_of(dlist_last(list)), 9);
    int sum = 0;
    dlist_apply(&list, [](MrwListNode* n, void* a, void*, void*) {
        *static_cast<int*>(a) += value_of(n);
        return 0;
    }, &sum);
    // 1 + 7 + 8 + 3 + 9 = 28. A node lost, or entered twice by the ignored insertion, would change
    // the sum.
    EXPECT_EQ(sum, 28);
    dlist_free(&list);
    EXPECT_EQ(list, nullptr);
}

TEST(TextTokens, KeywordsAndSymbolsAreEntered)
{
    text_tokens_init();
    // Values are not unique across the table: "cfa" and "bolditalic" both give 3, so a value has
    // meaning only together with the kind of keyword expected. An unknown name gives -1, since 0
    // is a real value, that of "cf".
    struct { const char* name; int value; } cases[] = {
        {"cs", 2}, {"cfa", 3}, {"textstream_end", 5}, {"bolditalic", 3}, {"INCREMENTAL", 2},
        {"CENTER", 2}, {"hbullet", 20}, {"language", 28}, {"nothing", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_token_value(c.name), c.value) << c.name;
    EXPECT_EQ(text_symbol_code("alpha"), 'a');
    EXPECT_EQ(text_symbol_code("Omega"), 'W');
    // The lookup goes by symbol name, not by letter. "A" is no such name and gives -1, while
    // "Omega" gives the code 'W'.
    EXPECT_EQ(text_symbol_code("A"), -1);
    text_tokens_init();  // built again without growing
    EXPECT_EQ(text_token_value("cf"), 0);
}

TEST(TextLayout, NextTabStop)
{
    // The stop is the first multiple of the width strictly beyond x. At 20 with width 10 that is
    // (2 + 1) * 10 = 30, and at -3 it is (-1 + 1) * 10 = 0. A width of 0 gives x back, as there
    // are no stops to go to.
    struct { double x, width, stop; } cases[] = {
        {20, 10, 30}, {-3, 10, 0}, {0, 10, 10}, {12, 10, 20}, {29.999, 10, 30}, {7, 0, 7},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(tiNextTabStop(c.x, c.width), c.stop) << c.x;
}

// ---------------------------------------------------------------- layout

TEST(TextLayout, AnUnframedLineNeverBreaks)
{
    reset_current();
    MrwTextBlock* b = tiNewBlock(kZeroBox, nullptr, 0);
    std::string text;
    for (int i = 0; i < 60; i++)
        text += "word ";
    add_text(b, 0, text);
    tiLayoutBlock(b);
    EXPECT_EQ(tiLineCount(b), 1);
    auto items = chars_of(b, 0);
    // The positions must grow from item to item, so no character sits on or before its neighbour.
    // ASSERT ends the test at the first failure and avoids hundreds of repeated messages.
    for (size_t i = 1; i < items.size(); i++)
        ASSERT_GT(items[i]->x, items[i - 1]->x) << i;
    EXPECT_GT(items.back()->x, 200.0);
    tiFreeBlock(b);
}

TEST(TextLayout, UnframedRightAndCentredLinesEndAndCentreOnZero)
{
    for (uint32_t align : {TI_ALIGN_RIGHT, TI_ALIGN_CENTER}) {
        reset_current();
        // The alignment has to be set before the block is created, because the block takes its
        // paragraph defaults at that moment.
        tiCurrentParaAttrs()->align = align;
        MrwTextBlock* b = tiNewBlock(kZeroBox, nullptr, 0);
        add_text(b, 0, "Hello ");
        tiLayoutBlock(b);
        auto items = chars_of(b, 0);
        MrwPoint pen = {0, 0};
        // tiCharAdvance puts the pen at the right edge of the character. The 'o' is measured and
        // not the space after it, because a trailing space does not count when the line is
        // aligned.
        tiCharAdvance(items[4], b, &pen, 1);  // the last 'o'
        double end = pen.x, start = items[0]->x;
        if (align == TI_ALIGN_RIGHT)
            EXPECT_NEAR(end, 0, 1e-9);
        else
            EXPECT_NEAR(start + end, 0, 1e-9);
        tiFreeBlock(b);
    }
}

TEST(TextLayout, TabsMoveToTheStopsOfALeftParagraphOnly)
{
    reset_current();
    tiCurrentParaAttrs()->tab_width = 10;
    MrwTextBlock* b = tiNewBlock(kZeroBox, nullptr, 0);
    add_text(b, 0, "ab\tc\td");
    tiLayoutBlock(b);
    auto items = chars_of(b, 0);
    // The items are a, b, tab, c, tab, d, so 3 and 5 are the characters after each tab. They land
    // on the first and second stop.
    EXPECT_DOUBLE_EQ(items[3]->x, 10);
    EXPECT_DOUBLE_EQ(items[5]->x, 20);
    tiFreeBlock(b);

    reset_current();
    tiCurrentParaAttrs()->tab_width = 10;
    // A centred line is moved as a whole once its width is known, so fixed stops do not apply. The
    // character after the tab gets the tab's own position.
    tiCurrentParaAttrs()->align = TI_ALIGN_CENTER;
    b = tiNewBlock(kZeroBox, nullptr, 0);
    add_text(b, 0, "ab\tc");
    tiLayoutBlock(b);
    items = chars_of(b, 0);
    EXPECT_DOUBLE_EQ(items[3]->x, items[2]->x);  // the tab takes no room
    tiFreeBlock(b);
}

TEST(TextLayout, AFramedRightLineBreaksBeforeTheWordAndLeavesTheSpaceOut)
{
    reset_current();
    tiCurrentParaAttrs()->align = TI_ALIGN_RIGHT;
    MrwTextFrame frame{};
    frame.width = 50;
    frame.height = 100;
    MrwPoint corners[4] = {{0, 0}, {50, 0}, {50, 100}, {0, 100}};
    frame.corners = {4, corners};
    MrwTextBlock* b = tiNewBlock(kZeroBox, &frame, 0);
    add_text(b, 0, "aaaa bbbb cccc dddd eeee ffff");
    tiLayoutBlock(b);
    ASSERT_EQ(tiLineCount(b), 2);
    // The space at the break stays at the end of the first line, so no character is lost. It is
    // left out of the alignment: the last 'd', item 18, ends exactly at 50.
    EXPECT_EQ(text_of(b, 0), "aaaa bbbb cccc dddd ");
    EXPECT_EQ(text_of(b, 1), "eeee ffff");
    // A line made by wrapping continues the paragraph. The flag stays 0, which lets a later layout
    // join the two lines again.
    EXPECT_EQ(tiGetLine(b, 1)->para_start, 0);
    auto first = chars_of(b, 0);
    MrwPoint pen = {0, 0};
    tiCharAdvance(first[18], b, &pen, 1);  // the last 'd'
    EXPECT_NEAR(pen.x, 50, 1e-9);
    auto second = chars_of(b, 1);
    pen = {0, 0};
    tiCharAdvance(second.back(), b, &pen, 1);
    EXPECT_NEAR(pen.x, 50, 1e-9);
    EXPECT_GT(second[0]->y, first[0]->y);

    // Deleting the first word pulls the next line back; the emptied line
    // goes.
    MrwListNode* header = tiGetLine(b, 0)->items;
    // Removing the node behind the header five times takes out "aaaa " and leaves the header in
    // place, since the line still needs it.
    for (int i = 0; i < 5; i++)
        dlist_remove(&header, header->next);
    // The items were changed behind the block's back through the list functions, so the block has
    // to be marked before it is laid out again.
    tiMarkForLayout(b);
    tiLayoutBlock(b);
    ASSERT_EQ(tiLineCount(b), 1);
    EXPECT_EQ(text_of(b, 0), "bbbb cccc dddd eeee ffff");
    tiFreeBlock(b);
}

TEST(TextLayout, ReflowKeepsEveryCharacterInOrderWhateverTheWidth)
{
    const std::string text = "Sablex lays out words, hyphen-ated or not; tabs\tand   spaces: all kept.";
    // At 0 and 1 not even one character fits. The layout must still put at least one on each line,
    // or it would make no progress.
    for (double width : {0.0, 1.0, 7.5, 13.0, 30.0, 80.0, 200.0}) {
        reset_current();
        MrwTextFrame frame{};
        frame.width = width;
        MrwTextBlock* b = tiNewBlock(kZeroBox, &frame, 0);
        add_text(b, 0, text);
        tiLayoutBlock(b);
        std::string joined;
        for (int i = 0; i < tiLineCount(b); i++) {
            joined += text_of(b, i);
            // The expected text includes the tab and the three spaces in a row, so white space at
            // a break must not be merged or dropped.
            EXPECT_FALSE(text_of(b, i).empty()) << width << " line " << i;
            if (i > 0) {
                EXPECT_EQ(tiGetLine(b, i)->para_start, 0);
            }
        }
        EXPECT_EQ(joined, text) << width;
        if (width >= 200) {
            EXPECT_EQ(tiLineCount(b), 1);
        }
        // Narrowing and widening again goes back to the same lines.
        int lines = tiLineCount(b);
        // The block works with the caller's frame and not a copy, so a new width is picked up by
        // the next layout. The frame must outlive the block for the same reason.
        frame.width = width + 20;
        // Both marks are set before the second layout: one for the lines from 0 on, one for the
        // block.
        tiMarkLines(b, 0, TI_LINE_REFLOW);
        tiMarkForLayout(b);
        tiLayoutBlock(b);
        frame.width = width;
        tiMarkLines(b, 0, TI_LINE_REFLOW);
        tiMarkForLayout(b);
        tiLayoutBlock(b);
        EXPECT_EQ(tiLineCount(b), lines) << width;
        tiFreeBlock(b);
    }
}

TEST(TextLayout, AFrameThatFollowsTheTextTakesItsHeight)
{
    reset_current();
    tiCurrentAttrs()->size = 4.0;
    MrwTextFrame frame{};
    frame.width = 20;
    frame.margin = 1;
    frame.fit = 1;
    MrwPoint corners[4] = {{0, 0}, {20, 0}, {20, 5}, {0, 5}};
    frame.corners = {4, corners};
    MrwTextBlock* b = tiNewBlock(kZeroBox, &frame, 0);
    add_text(b, 0, "one two three four five");
    tiLayoutBlock(b);
    ASSERT_GT(tiLineCount(b), 1);
    const MrwTextItem* last = tiHeaderItem(tiGetLine(b, tiLineCount(b) - 1));
    // The text reaches from one size above the first baseline, at 0 - 4, to 0.28 of the size below
    // the last one. With the last baseline at 8, for example, that would be 9.12 + 4 = 13.12.
    double text = (last->y + 0.28 * 4.0) - (0 - 4.0);
    EXPECT_NEAR(tiTextHeight(b), text, 1e-9);
    // The margin of 1 is added above and below the text. Layout writes the height back into the
    // frame and moves the two lower corners from 5 to match it.
    EXPECT_NEAR(frame.height, 2 + text, 1e-9);
    EXPECT_NEAR(corners[2].y, 2 + text, 1e-9);
    EXPECT_NEAR(corners[3].y, 2 + text, 1e-9);
    tiFreeBlock(b);
}

TEST(TextLayout, AClippingFrameAlignsItsLinesToTheBottom)
{
    reset_current();
    tiCurrentAttrs()->size = 4.0;
    tiCurrentParaAttrs()->valign = TI_VALIGN_BOTTOM;
    MrwTextFrame frame{};
    frame.width = 100;
    frame.height = 100;
    MrwPoint corners[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    frame.corners = {4, corners};
    MrwTextBlock* b = tiNewBlock(kZeroBox, &frame, 0);
    add_text(b, 0, "top");
    MrwTextLine* second = tiNewLine();
    second->para_start = 1;
    tiInsertLine(b, 1, second);
    add_text(b, 1, "bottom");
    tiLayoutBlock(b);
    // Bottom alignment does not change the positions of the items: the first line stays at 0. The
    // block's baseline is moved, and the whole text with it.
    EXPECT_EQ(tiHeaderItem(tiGetLine(b, 0))->y, 0);
    EXPECT_DOUBLE_EQ(tiHeaderItem(second)->y, 4.0);  // spacing + previous y
    // Two lines of spacing 4 leave 92 mm above them.
    EXPECT_DOUBLE_EQ(b->baseline.y, 4.0 + 92.0);
    tiFreeBlock(b);
}

TEST(TextLayout, IncrementalSpacingPlacesTheSecondLineLower)
{
    reset_current();
    tiCurrentAttrs()->size = 4.0;
    tiCurrentParaAttrs()->spacing_mode = TI_SPACING_INCREMENTAL;
    tiCurrentParaAttrs()->spacing = 1.0;
    MrwTextBlock* b = tiNewBlock(kZeroBox, nullptr, 0);
    add_text(b, 0, "first");
    MrwTextLine* second = tiNewLine();
    second->para_start = 1;
    tiInsertLine(b, 1, second);
    add_text(b, 1, "second");
    tiLayoutBlock(b);
    EXPECT_EQ(tiHeaderItem(tiGetLine(b, 0))->y, 0);
    // The items of the line must share the y of its header, which the loop below checks.
    EXPECT_NEAR(tiHeaderItem(second)->y, 4.8, 1e-12);
    for (MrwTextItem* it : chars_of(b, 1))
        EXPECT_NEAR(it->y, 4.8, 1e-12);
    // In this mode the spacing is added to the size: 4.0 + 1.0 = 5.0.
    EXPECT_DOUBLE_EQ(tiLineSpacing(b, 1, 4.0), 5.0);
    tiFreeBlock(b);
}

TEST(TextLayout, SpacingModesAndParagraphGaps)
{
    reset_current();
    tiCurrentParaAttrs()->gap = 2.0;
    tiCurrentParaAttrs()->spacing = 1.5;
    MrwTextBlock* b = tiNewBlock(kZeroBox, nullptr, 0);
    MrwTextLine* l = tiNewLine();
    l->para_start = 1;
    tiInsertLine(b, 1, l);
    struct { uint32_t mode; double line0, line1; } cases[] = {
        {TI_SPACING_PROPORTIONAL, 6.0, 8.0}, {TI_SPACING_ABSOLUTE, 1.5, 3.5}, {TI_SPACING_INCREMENTAL, 5.5, 7.5},
    };
    for (const auto& c : cases) {
        b->para.spacing_mode = c.mode;
        mem_lock_as<MrwParaAttrs>(tiGetLine(b, 0)->para)->spacing_mode = c.mode;
        EXPECT_DOUBLE_EQ(tiLineSpacing(b, 0, 4.0), c.line0) << c.mode;
        EXPECT_DOUBLE_EQ(tiLineSpacing(b, 1, 4.0), c.line1) << c.mode;
    }
    tiFreeBlock(b);
}

TEST(TextLayout, ABulletParagraphGetsOneGeneratedItem)
{
    reset_current();
    tiCurrentParaAttrs()->bullet_kind = 1;
    tiCurrentParaAttrs()->bullet_code = 108;
    MrwTextBlock* b = tiNewBlock(kZeroBox, nullptr, 0);
    add_text(b, 0, "item");
    tiPrepareParagraphs(b);
    // The second call must not add another bullet. Paragraphs are prepared again and again, so the
    // generated item has to be recognised and not repeated: one bullet and four letters make five
    // items.
    tiPrepareParagraphs(b);
    auto items = chars_of(b, 0);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0]->generated, 1);
    EXPECT_EQ(items[0]->code, 108);
    EXPECT_EQ(items[0]->family, tfDingbatFamily());
    // Switching the bullet off in the paragraph record is not enough by itself. The next
    // preparation takes the generated item out and leaves the typed text as it was.
    mem_lock_as<MrwParaAttrs>(tiGetLine(b, 0)->para)->bullet_kind = 0;
    tiPrepareParagraphs(b);
    EXPECT_EQ(text_of(b, 0), "item");
    tiFreeBlock(b);
}

}  // namespace
