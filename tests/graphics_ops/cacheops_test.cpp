// The cache operators.
#include "fontops_fixture.h"

namespace {

using CacheopsTest = FontopsTest;

TEST_F(CacheopsTest, SetcacheparamsTakesTheTopmostOperands)
{
    // Operands fill the parameters from the last one backwards: of 1 2 3 4 the lowest is dropped,
    // and a lone 70 replaces only the last of 1000 100 50. A refused call leaves the mark and
    // operands in place.
    check({
        {"mark 1 2 3 4 setcacheparams currentcacheparams", "-mark- 2 3 4", 0},
        {"mark 1 2 3 setcacheparams mark setcacheparams currentcacheparams", "-mark- 1 2 3", 0},
        {"mark 1000 100 50 setcacheparams mark 70 setcacheparams currentcacheparams",
         "-mark- 1000 100 70", 0},
        {"mark -1 setcacheparams", "-mark- -1", SABLE_RANGECHECK},
        {"mark 1.5 setcacheparams", "-mark- 1.5", SABLE_TYPECHECK},
        {"1 setcacheparams", "1", SABLE_UNMATCHEDMARK},
    });
}

TEST_F(CacheopsTest, StatusOperatorsPushIntegers)
{
    // The count taken after cachestatus must be 7, and counttomark after ucachestatus must be 5.
    Outcome r = ps("cachestatus count mark ucachestatus counttomark");
    EXPECT_EQ(0, r.error);
    EXPECT_NE(std::string::npos, r.stack.find(" 7 -mark- ")) << r.stack;
    // The space before the final character shows that the 5 is the whole number, not the last
    // digit of a longer one such as 15.
    EXPECT_EQ(' ', r.stack[r.stack.size() - 2]);
    EXPECT_EQ('5', r.stack.back());
}

TEST_F(CacheopsTest, LimitsAreCheckedByTheEngine)
{
    // In the ucachestatus row the first mark is the program's and the second is pushed by the
    // operator; the 500 set before comes back as the last of its five values.
    check({
        {"1000 setcachelimit", "", 0},
        {"1.5 setcachelimit", "1.5", SABLE_TYPECHECK},
        {"-1 setcachelimit", "-1", SABLE_RANGECHECK},
        {"setcachelimit", "", SABLE_STACKUNDERFLOW},
        {"mark 1 2 setucacheparams count", "0", 0},
        {"mark 500 setucacheparams mark ucachestatus", "-mark- -mark- 0 2147483647 0 2147483647 500", 0},
        {"ucache", "", 0},
    });
}

TEST_F(CacheopsTest, GlyphMetricsOutsideAGlyphAreUndefined)
{
    // Operand count and types are checked before the glyph context: five operands give
    // stackunderflow, although the call would be undefined here anyway.
    check({
        {"0 0 0 0 1 1 setcachedevice", "0 0 0 0 1 1", SABLE_UNDEFINED},
        {"1 0 setcharwidth", "1 0", SABLE_UNDEFINED},
        {"0 0 0 1 1 setcachedevice", "0 0 0 1 1", SABLE_STACKUNDERFLOW},
        {"0 0 0 0 1 (x) setcachedevice", "0 0 0 0 1 (x)", SABLE_TYPECHECK},
    });
}

// A Type 3 font whose BuildChar runs `proc`, then shows (ab).
std::string glyph_program(const std::string& proc)
{
    // The first two pops discard BuildChar's operands, so both characters run the same proc. With
    // an identity FontMatrix and no scaling, a width of 7 moves the point 7 units, and (ab) ends
    // at 14.
    return "/W 8 dict begin /FontType 3 def /FontMatrix [1 0 0 1 0 0] def "
           "/FontBBox [0 0 1 1] def /Encoding [] def /BuildChar { pop pop " +
           proc + " } def currentdict end definefont setfont 0 0 moveto (ab) show ";
}

TEST_F(CacheopsTest, ACachedGlyphRefusesColourButACharwidthGlyphDoesNot)
{
    // The strings behind c_str() are temporaries that live until the whole check() call ends. In
    // the refused row the 0.5 operand is still on the stack; in the last row setgray runs after
    // show and is accepted again.
    check({
        {(glyph_program("7 0 setcharwidth 0.5 setgray") + "currentpoint").c_str(), "14.0 0.0", 0},
        {(glyph_program("7 0 0 0 1 1 setcachedevice 0.5 setgray") + "currentpoint").c_str(),
         "0.5", SABLE_UNDEFINED},
        {(glyph_program("7 0 0 0 1 1 setcachedevice") + "0.5 setgray currentpoint").c_str(),
         "14.0 0.0", 0},
    });
}

}  // namespace
