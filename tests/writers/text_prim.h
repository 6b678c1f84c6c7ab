// A text primitive made through the text model, for the writers' text
// tests: Latin-1 text in a family at a size in points, placed at `origin`
// and turned by `turn`; each "\n" starts a paragraph on a line of its own.
#ifndef SABLEX_TESTS_WRITERS_TEXT_PRIM_H
#define SABLEX_TESTS_WRITERS_TEXT_PRIM_H

#include <gtest/gtest.h>

#include "model/prim.h"
#include "model/text_block.h"
#include "model/text_family.h"

inline MemHandle text_prim(const char* latin1, const char* family_name, double points,
                           MrwPoint origin, const MrwMatrix* turn = nullptr)
{
    static const MrwPoint kZeroBox[2] = {{0, 0}, {0, 0}};
    int family = -1;
    EXPECT_EQ(tfFindFamily(family_name, &family), 1) << family_name;
    tiResetParaAttrs();
    tfSetCurrentFamily(family);
    tfSetCurrentStyle(0, 0);
    tfSetCurrentSize(points);
    MrwTextBlock* b = tiNewBlock(kZeroBox, nullptr, 0);
    int line = 0, after = -1;
    for (const char* p = latin1; *p; ++p) {
        if (*p == '\n') {
            MrwTextLine* l = tiNewLine();
            l->para_start = 1;
            EXPECT_EQ(tiInsertLine(b, ++line, l), 1);
            after = -1;
            continue;
        }
        tiAddChar(b, line, after++, static_cast<unsigned char>(*p), -1);
    }
    // Placed at its origin, so that its box is where its text is.
    MrwMatrix place = turn ? *turn : MrwMatrix{1, 0, 0, 1, 0, 0};
    place.tx = origin.x;
    place.ty = origin.y;
    tiTransformBlock(b, &place);
    tiMarkForLayout(b);
    MrwAttrHeader h = {};
    prim_attrs_default(&h);
    MrwAttrs a = {};
    a.fill.color = {0, nullptr};
    a.fill.color2 = {-1, nullptr};
    a.stroke.color = {0, nullptr};
    a.stroke.color2 = {-1, nullptr};
    MrwTextPlacement t = {b, origin, {1, 0}, {0, 1}};
    return prim_create(&prim_text_class, &h, &a, &t);
}

#endif
