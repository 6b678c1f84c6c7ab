// The colour operators: device colours, colour spaces and colours,
// overprint and the protocolor test space.
#include <string>

#include "color_fixture.h"
#include "engine/color.h"

namespace {

using ColoropsTest = ColorProgramTest;

TEST_F(ColoropsTest, DeviceColoursAreSetAndReadInEveryForm)
{
    // Pure red reads back as gray 0.3, shown as 0.300000012 because of single precision. The hue
    // of 0 1 0.5 is (2 + 0.5) / 6 = 0.4167. A gray of 2 is clamped to 1.
    check({
        {"0.5 setgray currentgray", "0.5", 0},
        {"1 0 0 setrgbcolor currentrgbcolor currentgray", "1.0 0.0 0.0 0.300000012", 0},
        {"0 1 0 0 setcmykcolor currentcmykcolor", "0.0 1.0 0.0 0.0", 0},
        {"0 1 0 0 setcmykcolor currentrgbcolor", "1.0 0.0 1.0", 0},
        {"0.5 1 1 sethsbcolor currentrgbcolor", "0.0 1.0 1.0", 0},
        {"0 1 0.5 setrgbcolor currenthsbcolor", "0.416666657 1.0 1.0", 0},
        // A gray has no hue: hue and saturation 0, as the engine answers.
        {"0.25 setgray currenthsbcolor", "0.0 0.0 0.25", 0},
        {"2 setgray currentgray", "1.0", 0},
        {"1 setgray 0 setgray currentgray", "0.0", 0},
    });
}

TEST_F(ColoropsTest, DeviceColourOperandsAreCountedThenCheckedFromTheTop)
{
    // Too few operands is reported before any type is looked at, and a failing operator leaves its
    // operands where they were.
    check({
        {"setgray", "", SABLE_STACKUNDERFLOW},
        {"(a) setgray", "(a)", SABLE_TYPECHECK},
        {"1 2 setrgbcolor", "1 2", SABLE_STACKUNDERFLOW},
        {"1 2 sethsbcolor", "1 2", SABLE_STACKUNDERFLOW},
        {"(a) 1 /b setrgbcolor", "(a) 1 /b", SABLE_TYPECHECK},
        {"1 2 3 setcmykcolor", "1 2 3", SABLE_STACKUNDERFLOW},
        {"1 2 3 (k) setcmykcolor", "1 2 3 (k)", SABLE_TYPECHECK},
    });
}

// Rows: the space operand, what currentcolorspace then gives, the error.
TEST_F(ColoropsTest, ColourSpacesAreClassifiedInOrder)
{
    // An Indexed table needs (highest index + 1) times the base's components in bytes: for
    // DeviceRGB with 1 that is 2 * 3 = 6, so (abcdef) passes and (abcde) is a rangecheck. A wrong
    // array length is also a rangecheck, while a wrong element type is a typecheck. A bare device
    // name reads back as a one-element array, but a base inside Indexed or Separation keeps the
    // form it was given in.
    check({
        {"/DeviceGray setcolorspace currentcolorspace", "[/DeviceGray]", 0},
        {"[/DeviceRGB] setcolorspace currentcolorspace", "[/DeviceRGB]", 0},
        {"/DeviceCMYK setcolorspace currentcolorspace", "[/DeviceCMYK]", 0},
        {"[/Indexed /DeviceRGB 1 (abcdef)] setcolorspace currentcolorspace",
         "[/Indexed /DeviceRGB 1 (abcdef)]", 0},
        {"[/Indexed [/DeviceCMYK] 0 (abcd)] setcolorspace currentcolorspace",
         "[/Indexed [/DeviceCMYK] 0 (abcd)]", 0},
        {"[/Indexed /DeviceRGB 1 (abcde)] setcolorspace", "[/Indexed /DeviceRGB 1 (abcde)]",
         SABLE_RANGECHECK},
        {"[/Indexed /DeviceGray 256 (a)] setcolorspace", "[/Indexed /DeviceGray 256 (a)]",
         SABLE_RANGECHECK},
        {"[/Indexed /DeviceGray -1 ()] setcolorspace", "[/Indexed /DeviceGray -1 ()]",
         SABLE_RANGECHECK},
        {"[/Indexed /DeviceRGB 1 {}] setcolorspace", "[/Indexed /DeviceRGB 1 {}]",
         SABLE_TYPECHECK},
        {"[/Indexed /DeviceRGB 1.0 (abcdef)] setcolorspace",
         "[/Indexed /DeviceRGB 1.0 (abcdef)]", SABLE_TYPECHECK},
        {"[/Indexed /Pattern 0 (a)] setcolorspace", "[/Indexed /Pattern 0 (a)]",
         SABLE_TYPECHECK},
        {"[/Indexed /DeviceRGB 1] setcolorspace", "[/Indexed /DeviceRGB 1]", SABLE_RANGECHECK},
        {"/Indexed setcolorspace", "/Indexed", SABLE_TYPECHECK},
        {"[/Separation /Spot /DeviceGray {}] setcolorspace",
         "[/Separation /Spot /DeviceGray {}]", SABLE_TYPECHECK},
        {"[/Separation (Spot) [/DeviceGray] {}] setcolorspace",
         "[/Separation (Spot) [/DeviceGray] {}]", SABLE_TYPECHECK},
        {"[/Separation (Spot) /DeviceGray []] setcolorspace",
         "[/Separation (Spot) /DeviceGray []]", SABLE_TYPECHECK},
        {"[/Separation (Spot) /Pattern {}] setcolorspace", "[/Separation (Spot) /Pattern {}]",
         SABLE_TYPECHECK},
        {"[/Separation (Spot) /DeviceGray {}] setcolorspace currentcolorspace",
         "[/Separation (Spot) /DeviceGray {}]", 0},
        {"[/CIEBasedABC 1 dict] setcolorspace", "[/CIEBasedABC -dict-]", SABLE_TYPECHECK},
        {"[/CIEBasedA 1 dict 0] setcolorspace", "[/CIEBasedA -dict- 0]", SABLE_RANGECHECK},
        {"[/CIEBasedA 0] setcolorspace", "[/CIEBasedA 0]", SABLE_TYPECHECK},
        {"/CIEBasedA setcolorspace", "/CIEBasedA", SABLE_TYPECHECK},
        {"/Foo setcolorspace", "/Foo", SABLE_TYPECHECK},
        {"[] setcolorspace", "[]", SABLE_RANGECHECK},
        {"[(DeviceRGB)] setcolorspace", "[(DeviceRGB)]", SABLE_TYPECHECK},
        {"[/DeviceRGB 1] setcolorspace", "[/DeviceRGB 1]", SABLE_RANGECHECK},
        {"[/Pattern /DeviceRGB 1] setcolorspace", "[/Pattern /DeviceRGB 1]", SABLE_RANGECHECK},
        {"5 setcolorspace", "5", SABLE_TYPECHECK},
        {"setcolorspace", "", SABLE_STACKUNDERFLOW},
    });
}

TEST_F(ColoropsTest, DeviceSpacesTakeTheirComponentsThroughSetcolor)
{
    // Selecting a space also resets the colour to black, which is 0 in DeviceGray but 0 0 0 1 in
    // DeviceCMYK. The number of operands setcolor needs follows the current space, so two are too
    // few in DeviceRGB. The last row shows that setgray selects DeviceGray as well.
    check({
        {"/DeviceGray setcolorspace currentcolor", "0.0", 0},
        {"/DeviceGray setcolorspace 0.5 setcolor currentcolor currentgray", "0.5 0.5", 0},
        {"/DeviceRGB setcolorspace 1 0 0.5 setcolor currentcolor", "1.0 0.0 0.5", 0},
        {"/DeviceCMYK setcolorspace currentcolor", "0.0 0.0 0.0 1.0", 0},
        {"/DeviceCMYK setcolorspace 0.5 0 0 0 setcolor currentcolor", "0.5 0.0 0.0 0.0", 0},
        {"/DeviceRGB setcolorspace 1 0 setcolor", "1 0", SABLE_STACKUNDERFLOW},
        {"/DeviceRGB setcolorspace 1 0 (b) setcolor", "1 0 (b)", SABLE_TYPECHECK},
        {"0.5 setgray currentcolorspace currentcolor", "[/DeviceGray] 0.5", 0},
    });
}

TEST_F(ColoropsTest, IndexedColoursKeepTheirIndexThroughTheGraphicsState)
{
    // currentcolor gives the index, while currentgray gives the looked-up value: index 1 of (abc)
    // is the byte 98, and 98 / 255 = 0.3843. A fraction is cut off, so 1.7 becomes 1, and
    // out-of-range indices are clamped to 0 and 2. The doubled backslashes leave octal escapes for
    // the PostScript scanner; entry 1 of that table is 0 255 0, pure green.
    check({
        {"[/Indexed /DeviceGray 2 (abc)] setcolorspace currentcolor", "0", 0},
        {"[/Indexed /DeviceGray 2 (abc)] setcolorspace 1 setcolor currentcolor currentgray",
         "1 0.384313732", 0},
        {"[/Indexed /DeviceGray 2 (abc)] setcolorspace 1.7 setcolor currentcolor", "1", 0},
        {"[/Indexed /DeviceGray 2 (abc)] setcolorspace 9 setcolor currentcolor", "2", 0},
        {"[/Indexed /DeviceGray 2 (abc)] setcolorspace -4 setcolor currentcolor", "0", 0},
        {"[/Indexed /DeviceGray 2 (abc)] setcolorspace 2 setcolor gsave 1 setcolor grestore "
         "currentcolor",
         "2", 0},
        {"[/Indexed /DeviceRGB 1 (\\377\\000\\000\\000\\377\\000)] setcolorspace 1 setcolor "
         "currentrgbcolor",
         "0.0 1.0 0.0", 0},
        {"[/Indexed /DeviceGray 2 (abc)] setcolorspace (a) setcolor", "(a)", SABLE_TYPECHECK},
        {"[/Indexed /DeviceGray 2 (abc)] setcolorspace setcolor", "", SABLE_STACKUNDERFLOW},
    });
}

TEST_F(ColoropsTest, PatternSpacesPaintBlackAndIgnoreTheirPattern)
{
    // White is set first in the third row, so the black read back must come from the pattern space
    // and not from an earlier colour. setcolor takes one operand of whatever type, here a number
    // or a string, but still fails on an empty stack. An underlying space is accepted and doesn't
    // show when the space is read back.
    check({
        {"[/Pattern] setcolorspace currentcolorspace currentcolor", "[/Pattern] /Pattern", 0},
        {"[/Pattern /DeviceRGB] setcolorspace currentcolorspace", "[/Pattern]", 0},
        {"1 setgray /Pattern setcolorspace 42 setcolor count currentrgbcolor", "0 0.0 0.0 0.0", 0},
        {"/Pattern setcolorspace (any) setcolor count", "0", 0},
        {"/Pattern setcolorspace setcolor", "", SABLE_STACKUNDERFLOW},
        {"/Pattern setcolorspace /DeviceGray setcolorspace currentcolorspace", "[/DeviceGray]",
         0},
    });
}

// The tint transform's calls are logged into an array: once when the space
// is set (at tint 1), then once per setcolor, in order.
TEST_F(ColoropsTest, SeparationTintTransformsRunInOrderIntoTheAlternate)
{
    // note stores a copy of the tint at index k and leaves the tint itself on the stack for the
    // rest of the transform. The array has 8 slots, so a program can log at most eight calls.
    const std::string log = "/log 8 array def /k 0 def "
                            "/note { dup log exch k exch put /k k 1 add def } def ";
    // The first transform is 1 - tint: the last call turns 0.75 into gray 0.25, while currentcolor
    // still gives the tint 0.75. The log is cut to the k entries written, here 3. In the CMYK row,
    // dup dup 0 turns 0.5 into the four components 0.5 0.5 0.5 0.
    check({
        {(log + "[/Separation (Spot) /DeviceGray { note 1 exch sub }] setcolorspace "
                "0.25 setcolor 0.75 setcolor log 0 k getinterval currentcolor currentgray")
             .c_str(),
         "[1.0 0.25 0.75] 0.75 0.25", 0},
        {"[/Separation (Spot) /DeviceRGB { pop 1 0 0.5 }] setcolorspace 0.5 setcolor "
         "currentrgbcolor",
         "1.0 0.0 0.5", 0},
        {"[/Separation (Spot) /DeviceCMYK { dup dup 0 }] setcolorspace 0.5 setcolor "
         "currentcmykcolor",
         "0.5 0.5 0.5 0.0", 0},
        {"[/Separation (Spot) /DeviceGray { }] setcolorspace 0.5 setcolor currentcolorspace "
         "currentcolor",
         "[/Separation (Spot) /DeviceGray {}] 0.5", 0},
    });
}

// A tint transform that misbehaves fails the operator that ran it, with
// the operator's operands back on the stack.
TEST_F(ColoropsTest, TintTransformsMustLeaveTheirComponents)
{
    // In the first row the transform leaves one value where DeviceRGB needs three. The 1 and 2
    // lying below must not be taken for the missing ones, so the result is stackunderflow with
    // both still there. Surplus values are no error: three results for DeviceGray succeed, and the
    // count of 0 shows that none stay behind.
    check({
        {"1 2 [/Separation (S) /DeviceRGB { pop 0 }] setcolorspace",
         "1 2 [/Separation (S) /DeviceRGB {pop 0}]", SABLE_STACKUNDERFLOW},
        {"[/Separation (S) /DeviceGray { pop (x) }] setcolorspace",
         "[/Separation (S) /DeviceGray {pop (x)}]", SABLE_TYPECHECK},
        {"[/Separation (S) /DeviceGray { exit }] setcolorspace",
         "[/Separation (S) /DeviceGray {exit}]", SABLE_INVALIDEXIT},
        {"[/Separation (S) /DeviceGray { pop 0 0 0 }] setcolorspace count", "0", 0},
    });
}

TEST_F(ColoropsTest, SeparationColorantNamesAreCutTo255Bytes)
{
    RecordingDevice device;
    // The recorder has to be in place before ps() runs, since the separation calls are logged
    // during the program.
    recorder = &device;
    std::string colorant(300, 'C');
    Outcome r = ps("[/Separation (" + colorant + ") /DeviceGray {}] setcolorspace");
    ASSERT_EQ(0, r.error) << r.output;
    // Without at least one logged call the loop below would check nothing and the test would pass.
    ASSERT_GE(device.count(kSetSeparation), 1);
    for (const RecCall& call : device.log) {
        if (call.slot == kSetSeparation) {
            EXPECT_EQ(std::string(255, 'C'), call.text);
        }
    }
}

// Every setter but overprint and protocolor is refused inside a glyph
// description, before its operands are looked at.
TEST_F(ColoropsTest, ColourSettersAreUndefinedInsideACachedGlyph)
{
    // The first row has no operand, yet the error is undefined and not stackunderflow, which
    // proves the order of the checks. Reading a colour is still allowed. The flag belongs to the
    // graphics state, so the grestore in the last row lifts the refusal.
    check({
        {"test_setcachedevice setgray", "", SABLE_UNDEFINED},
        {"test_setcachedevice 1 2 3 setrgbcolor", "1 2 3", SABLE_UNDEFINED},
        {"test_setcachedevice 1 2 3 sethsbcolor", "1 2 3", SABLE_UNDEFINED},
        {"test_setcachedevice 1 2 3 4 setcmykcolor", "1 2 3 4", SABLE_UNDEFINED},
        {"test_setcachedevice /DeviceRGB setcolorspace", "/DeviceRGB", SABLE_UNDEFINED},
        {"test_setcachedevice 0 setcolor", "0", SABLE_UNDEFINED},
        {"test_setcachedevice {} settransfer", "{}", SABLE_UNDEFINED},
        {"test_setcachedevice 72 0 {} setscreen", "72 0 {}", SABLE_UNDEFINED},
        {"test_setcachedevice true setoverprint currentoverprint", "true", 0},
        {"test_setcachedevice protocolor currentcmykcolor", "0.300000012 0.0 0.0 0.0", 0},
        {"test_setcachedevice currentgray", "0.0", 0},
        {"gsave test_setcachedevice grestore 0.5 setgray currentgray", "0.5", 0},
    });
}

TEST_F(ColoropsTest, OverprintIsABooleanAndPerInk)
{
    // The four per-ink values are numbers, not booleans, and aren't clamped: -1 comes back as
    // -1.0, whereas setgray cuts 2 to 1.
    check({
        {"currentoverprint", "false", 0},
        {"true setoverprint currentoverprint", "true", 0},
        {"1 setoverprint", "1", SABLE_TYPECHECK},
        {"setoverprint", "", SABLE_STACKUNDERFLOW},
        {"0.5 -1 0 1 setcmykoverprint currentcmykoverprint", "0.5 -1.0 0.0 1.0", 0},
        {"0 0 0 setcmykoverprint", "0 0 0", SABLE_STACKUNDERFLOW},
        {"0 0 0 (k) setcmykoverprint", "0 0 0 (k)", SABLE_TYPECHECK},
    });
}

// Each protocolor takes the next tint row; past the fourth the last row
// is used again.
TEST_F(ColoropsTest, ProtocolorsMixSuccessiveTintRows)
{
    // The rows are cyan 0.3, magenta 0.4, yellow 0.5 and black 0.6; the fifth call in the repeat
    // gives black 0.6 again. A protocolor replaces the colour but not the space, so a space set
    // earlier is still reported, and null when none was set. Both setcolor and currentcolor then
    // fail with a typecheck. grestore brings the earlier protocolor back.
    check({
        {"protocolor currentcmykcolor", "0.300000012 0.0 0.0 0.0", 0},
        {"5 { protocolor currentcmykcolor } repeat",
         "0.300000012 0.0 0.0 0.0 0.0 0.400000006 0.0 0.0 0.0 0.0 0.5 0.0 "
         "0.0 0.0 0.0 0.600000024 0.0 0.0 0.0 0.600000024",
         0},
        {"protocolor currentcolorspace", "null", 0},
        {"[/Indexed /DeviceGray 0 (a)] setcolorspace protocolor currentcolorspace",
         "[/Indexed /DeviceGray 0 (a)]", 0},
        {"protocolor 0 setcolor", "0", SABLE_TYPECHECK},
        {"protocolor currentcolor", "", SABLE_TYPECHECK},
        {"protocolor gsave protocolor grestore currentcmykcolor", "0.300000012 0.0 0.0 0.0", 0},
    });
}

// The ink queries of the method table, through the colour object the
// engine holds.
void push_ink_answers()
{
    // Usable only while a protocolor is the current colour, because the code below goes through
    // v.protocolor without checking it.
    SPScolor v{};
    SPScurrentcolor(&v);
    const auto* methods = reinterpret_cast<const ProtocolorMethods*>(v.protocolor->procs);
    int red = 0, blue = 0, none = 0;
    double tint = 0, c = 0, m = 0, y = 0, k = 0;
    sable_opush(sable_int(methods->ink_count(v.protocolor)));
    methods->ink_index(v.protocolor, 4, &red);
    methods->ink_index(v.protocolor, 5, &blue);
    sable_opush(sable_int(red));
    sable_opush(sable_int(blue));
    // Here the return value is pushed, not the index: 6 is one past the last of the six inks, and
    // the call answers -1.
    sable_opush(sable_int(methods->ink_index(v.protocolor, 6, &none)));
    methods->get_tint(v.protocolor, 0, &tint);
    sable_push_real(tint);
    // Only the sum of the four components is pushed, so the expected 2.0 doesn't tell which inks
    // make up the colour.
    methods->ink_cmyk(v.protocolor, 5, &c, &m, &y, &k);
    sable_push_real(c + m + y + k);
    sable_opush(sable_name_cstr(methods->get_ink(v.protocolor, 5)));
}
// Defined at namespace scope, so its address stays valid after the lambda that registers it has
// returned.
const SableOperator ink_op = {.handler = push_ink_answers, .unwind = nullptr, .name = "inks"};

TEST_F(ColoropsTest, ProtocolorInksShareTheRedIndexForBlue)
{
    // Must be set before check(), because the fixture calls it while starting the colour module;
    // TearDown clears it for the next test. The lambda captures nothing, which lets it convert to
    // the plain function pointer.
    more = [] { add_op(&ink_op); };
    // In order: six inks, index 4 for both ink 4 and ink 5, -1 for ink 6, the first row's tint
    // 0.3, the component sum 2.0 and the name of ink 5. Blue shares red's index but keeps its own
    // name.
    check({{"protocolor inks", "6 4 4 -1 0.300000012 2.0 /blue", 0}});
}

}  // namespace
