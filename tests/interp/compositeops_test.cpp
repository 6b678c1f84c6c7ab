// The composite-object operators over arrays, strings and dictionaries.
#include "ops_fixture.h"

#include "interp/dict.h"

namespace {

using CompositeopsTest = OpsTest;
using CompositeopsProgramTest = OpsProgramTest;

// Each row holds a program, the operand stack it should leave printed bottom first, and the
// expected error, with 0 for none. The failing rows show that an operator puts its operands back:
// 1 length leaves 1. A dictionary's length counts its entries, not its capacity, so 3 dict with
// one key gives 1.
TEST_F(CompositeopsProgramTest, Length)
{
    check({
        {"(abc) length", "3", 0},
        {"4 array length", "4", 0},
        {"/abcd length", "4", 0},
        {"3 dict dup /a 1 put length", "1", 0},
        {"1 length", "1", SABLE_TYPECHECK},
        {"(abc) executeonly length", "(abc)", SABLE_INVALIDACCESS},
        {"length", "", SABLE_STACKUNDERFLOW},
    });
}

// An index has to be an integer object, so 1.0 is a typecheck although its value is whole, and 3e9
// is a typecheck because it is a real. The printed 1.70000005 is 1.7 at single precision. A string
// yields the byte's code (98 for b), and a string key finds the entry stored under the name of the
// same spelling.
TEST_F(CompositeopsProgramTest, Get)
{
    check({
        {"[ 1 2 3 ] 1 get", "2", 0},
        {"[ 1 2 3 ] 1.7 get", "[1 2 3] 1.70000005", SABLE_TYPECHECK},
        {"[ 1 2 3 ] 3 get", "[1 2 3] 3", SABLE_RANGECHECK},
        {"[ 1 2 3 ] -1 get", "[1 2 3] -1", SABLE_RANGECHECK},
        {"[ 1 2 3 ] 3e9 get", "[1 2 3] 3e+09", SABLE_TYPECHECK},
        {"[ 1 2 3 ] (a) get", "[1 2 3] (a)", SABLE_TYPECHECK},
        {"(abc) 1 get", "98", 0},
        {"(abc) 1.0 get", "(abc) 1.0", SABLE_TYPECHECK},
        {"(abc) 3 get", "(abc) 3", SABLE_RANGECHECK},
        {"(abc) executeonly 0 get", "(abc) 0", SABLE_INVALIDACCESS},
        {"1 dict dup /k 5 put /k get", "5", 0},
        {"1 dict dup /k 5 put (k) get", "5", 0},
        {"1 dict /k get", "-dict- /k", SABLE_UNDEFINED},
        {"1 dict null get", "-dict- null", SABLE_TYPECHECK},
        {"1 1 get", "1 1", SABLE_TYPECHECK},
        {"1 get", "1", SABLE_STACKUNDERFLOW},
    });
}

// Most successful rows dup the container first because put consumes it and pushes nothing, so the
// copy left behind shows the change. Bytes run from 0 to 255, and 256 and -1 are range errors. A
// dictionary made for one key refuses a second with dictfull instead of growing.
TEST_F(CompositeopsProgramTest, Put)
{
    // The expected string with byte 255 is split into two literals because a C++ hex escape takes
    // every hex digit that follows, and the c would otherwise become part of it.
    check({
        {"3 array dup 1 /x put", "[null /x null]", 0},
        {"(abc) dup 1 255 put", "(a\xff" "c)", 0},
        {"(abc) dup 1 256 put", "(abc) (abc) 1 256", SABLE_RANGECHECK},
        {"(abc) dup 1 -1 put", "(abc) (abc) 1 -1", SABLE_RANGECHECK},
        {"(abc) 1 1.0 put", "(abc) 1 1.0", SABLE_TYPECHECK},
        {"(abc) 3 0 put", "(abc) 3 0", SABLE_RANGECHECK},
        {"3 array 1.0 0 put", "[null null null] 1.0 0", SABLE_TYPECHECK},
        {"3 array readonly 0 0 put", "[null null null] 0 0", SABLE_INVALIDACCESS},
        {"1 dict dup /a 1 put dup /b 2 put", "-dict- -dict- /b 2", SABLE_DICTFULL},
        {"1 dict null 1 put", "-dict- null 1", SABLE_TYPECHECK},
        {"1 0 0 put", "1 0 0", SABLE_TYPECHECK},
        {"0 0 put", "0 0", SABLE_STACKUNDERFLOW},
    });
}

// An object tagged as a packed array has to be turned down by its type, before its contents
// matter: only the tag is set here, and no elements are supplied.
TEST_F(CompositeopsTest, PackedArraysAreNotContainers)
{
    for (const char* name : {"put", "get", "getinterval", "length"}) {
        SCOPED_TRACE(name);
        // The operator of the previous pass fails and may leave its operands, so each pass starts
        // from an empty stack.
        sable_ostack.count = 0;
        SableObject packed = sable_obj(SABLE_T_PACKEDARRAY);
        push(packed);
        push(sable_int(0));
        push(sable_int(0));
        // Three operands were pushed, which suits put and getinterval. The packed array must be
        // where the operator looks for its container, so get drops one zero and length drops both.
        if (std::string(name) == "get")
            sable_ostack.count--;
        if (std::string(name) == "length")
            sable_ostack.count -= 2;
        EXPECT_EQ(SABLE_TYPECHECK, op(name));
    }
}

// A failed lookup in a dictionary with a FontName prints a message besides raising undefined. The
// message spells out name and string keys, while other keys such as 7 appear as an unidentified
// token.
TEST_F(CompositeopsProgramTest, MissingKeyOfAFontDictionaryNamesTheFont)
{
    struct {
        const char* key;
        const char* line;
    } cases[] = {
        {"/Foo", "Error: `Foo' not found in `Courier' dictionary.\n"},
        {"(Bar)", "Error: `Bar' not found in `Courier' dictionary.\n"},
        {"7", "Error: `unidentified token' not found in `Courier' dictionary.\n"},
    };
    for (const auto& c : cases) {
        // Capture starts just before the program and is closed by reading it back, since
        // googletest allows one stderr capture at a time.
        testing::internal::CaptureStderr();
        Outcome r = ps(std::string("2 dict dup /FontName /Courier put ") + c.key + " get");
        EXPECT_EQ(SABLE_UNDEFINED, r.error);
        EXPECT_EQ(c.line, testing::internal::GetCapturedStderr());
    }
    // FontName has to be a name for the message to appear. With a string there, the error is still
    // undefined but stderr stays empty.
    testing::internal::CaptureStderr();
    EXPECT_EQ(SABLE_UNDEFINED, ps("2 dict dup /FontName (Courier) put /Foo get").error);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

// An interval may start at the very end if it is empty: with three elements, 3 0 is accepted and 4
// 0 is not, and 1 3 fails because 1 + 3 passes 3. Intervals of intervals count from the inner
// start, so (abcdef) 1 4 is (bcde) and 1 2 of that is (cd). For putinterval the source must match
// the destination's type and be readable, and the destination writable.
TEST_F(CompositeopsProgramTest, Intervals)
{
    check({
        {"[ 1 2 3 ] 1 2 getinterval", "[2 3]", 0},
        {"[ 1 2 3 ] 3 0 getinterval", "[]", 0},
        {"[ 1 2 3 ] 4 0 getinterval", "[1 2 3] 4 0", SABLE_RANGECHECK},
        {"[ 1 2 3 ] 1 3 getinterval", "[1 2 3] 1 3", SABLE_RANGECHECK},
        {"[ 1 2 3 ] -1 1 getinterval", "[1 2 3] -1 1", SABLE_RANGECHECK},
        {"[ 1 2 3 ] 0 -1 getinterval", "[1 2 3] 0 -1", SABLE_RANGECHECK},
        {"(abc) 3 0 getinterval", "()", 0},
        {"(abc) 4 0 getinterval", "(abc) 4 0", SABLE_RANGECHECK},
        {"(abcdef) 2 3 getinterval", "(cde)", 0},
        {"(abcdef) 1 4 getinterval 1 2 getinterval", "(cd)", 0},
        {"[ 1 2 3 ] 1 2 getinterval 1 1 getinterval", "[3]", 0},
        {"(abc) 0 1.0 getinterval", "(abc) 0 1.0", SABLE_TYPECHECK},
        {"1 0 0 getinterval", "1 0 0", SABLE_TYPECHECK},
        {"(abcdef) dup 2 (XY) putinterval", "(abXYef)", 0},
        {"(abc) dup 2 (XY) putinterval", "(abc) (abc) 2 (XY)", SABLE_RANGECHECK},
        {"(abc) dup -1 (X) putinterval", "(abc) (abc) -1 (X)", SABLE_RANGECHECK},
        {"(abc) dup 3 () putinterval", "(abc)", 0},
        {"3 array dup 1 [ 7 8 ] putinterval", "[null 7 8]", 0},
        {"3 array 1 (ab) putinterval", "[null null null] 1 (ab)", SABLE_TYPECHECK},
        {"3 array readonly 0 [ 1 ] putinterval", "[null null null] 0 [1]", SABLE_INVALIDACCESS},
        {"3 array 0 [ 1 ] executeonly putinterval", "[null null null] 0 [1]", SABLE_INVALIDACCESS},
    });
}

// An interval is a view, not a copy. Index 0 of the view starting at 2 is byte 2 of the original,
// so storing 88 (X) there turns (abcdef) into (abXdef).
TEST_F(CompositeopsProgramTest, IntervalsShareStorage)
{
    check({
        {"(abcdef) dup 2 3 getinterval 0 88 put", "(abXdef)", 0},
        {"[ 1 2 3 ] dup 1 2 getinterval 1 9 put", "[1 2 9]", 0},
    });
}

// An integer on top selects the form that duplicates operands; otherwise the top object is the
// destination. The composite form returns just the part it filled, (ab) for a three-byte
// destination, and the rows using roll keep the whole destination to show its tail untouched. A
// dictionary destination must be empty and large enough, or the result is a rangecheck.
TEST_F(CompositeopsProgramTest, Copy)
{
    check({
        {"1 2 3 2 copy", "1 2 3 2 3", 0},
        {"1 2 0 copy", "1 2", 0},
        {"1 2 3 copy", "1 2 3", SABLE_STACKUNDERFLOW},
        {"1 -1 copy", "1 -1", SABLE_RANGECHECK},
        {"1 2.0 copy", "1 2.0", SABLE_TYPECHECK},
        {"(ab) (xyz) copy", "(ab)", 0},
        {"(ab) (xyz) dup 3 1 roll copy pop", "(abz)", 0},
        {"(abcd) (xyz) copy", "(abcd) (xyz)", SABLE_RANGECHECK},
        {"[ 1 2 ] 3 array copy", "[1 2]", 0},
        {"[ 1 2 ] 3 array dup 3 1 roll copy pop", "[1 2 null]", 0},
        {"(ab) 3 array copy", "(ab) [null null null]", SABLE_TYPECHECK},
        {"(ab) (xyz) readonly copy", "(ab) (xyz)", SABLE_INVALIDACCESS},
        {"1 dict dup /a 1 put 2 dict copy length", "1", 0},
        {"2 dict dup /a 1 put dup /b 2 put 1 dict copy", "-dict- -dict-", SABLE_RANGECHECK},
        {"1 dict 1 dict dup /z 0 put copy", "-dict- -dict-", SABLE_RANGECHECK},
        {"1 1 dict copy", "1 -dict-", SABLE_TYPECHECK},
        {"copy", "", SABLE_STACKUNDERFLOW},
        {"(a) copy", "(a)", SABLE_STACKUNDERFLOW},
    });
}

// The destination starts out writable, so false from wcheck can come only from the read-only
// source.
TEST_F(CompositeopsProgramTest, CopyOfADictionaryTakesItsAccess)
{
    check({{"1 dict readonly 2 dict copy wcheck", "false", 0}});
}

// The count operand is consumed, so 1001 objects become 2000. Operand 0 is the top, holding 999,
// and operand 999 is the first object of the copy, holding 0.
TEST_F(CompositeopsTest, CopyGrowsTheStack)
{
    for (int i = 0; i < 1000; i++)
        push(sable_int(i));
    push(sable_int(1000));
    ASSERT_EQ(0, op("copy"));
    ASSERT_EQ(2000, sable_ostack.count);
    EXPECT_EQ(999, sable_operand(0).value.i);
    EXPECT_EQ(0, sable_operand(999).value.i);
}

// Success leaves the rest of the string, the object and true; a string without a token leaves just
// false. One white-space character after a number or name is swallowed, so (12 foo) leaves (foo),
// but a token closed by its own bracket keeps what follows, so ({1 2} x) leaves ( x). An unclosed
// brace is an error only when it is the token being read, not when it lies in the remainder.
TEST_F(CompositeopsProgramTest, TokenOfAString)
{
    check({
        {"(  ) token", "false", 0},
        {"(% only a comment) token", "false", 0},
        {"(12 foo) token", "(foo) 12 true", 0},
        {"(12\nfoo\nbar\n) token", "(foo\nbar\n) 12 true", 0},
        {"(foo) token", "() foo true", 0},
        {"(/a(b)) token", "((b)) /a true", 0},
        {"({1 2} x) token", "( x) {1 2} true", 0},
        {"((s)) token", "() (s) true", 0},
        {"(1 {2) token", "({2) 1 true", 0},
        {"({2) token", "({2)", SABLE_SYNTAXERROR},
        {"(abc) executeonly token", "(abc)", SABLE_INVALIDACCESS},
        {"1 token", "1", SABLE_TYPECHECK},
        {"token", "", SABLE_STACKUNDERFLOW},
    });
}

// With a file there is no remainder to push, because the stream itself keeps the position between
// calls.
TEST_F(CompositeopsTest, TokenOfAFileReadsOnObjectAtATime)
{
    const char text[] = "1 /two {3}";
    SableStream* s = psf_sopen(text, sizeof text - 1, "r");
    ASSERT_TRUE(s);
    SableObject f = sable_file_obj(s);
    std::string seen;
    // Three tokens and a fourth call for the end of input. The file object is pushed anew each
    // time since token consumes it.
    for (int i = 0; i < 4; i++) {
        push(f);
        ASSERT_EQ(0, op("token"));
        seen += stack() + ";";
        sable_ostack.count = 0;
    }
    EXPECT_EQ("1 true;/two true;{3} true;false;", seen);
    EXPECT_TRUE(s->flags & PSF_EOF);
    // The access belongs to the object f, and it is refused even though the stream is already at
    // its end.
    sable_set_access(f, SABLE_ACC_EXECUTEONLY);
    push(f);
    EXPECT_EQ(SABLE_INVALIDACCESS, op("token"));
}

}  // namespace
