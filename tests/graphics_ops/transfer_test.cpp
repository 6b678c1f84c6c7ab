// The transfer, black-generation, undercolour-removal and screen operators
// with their callbacks and the negative-print step.
#include <string>

#include "color_fixture.h"

namespace {

using TransferTest = ColorProgramTest;

// The inverting procedures of statusdict as the built-in program defines
// them, with negative print switched on.
const std::string kNegativePrint =
    "statusdict begin /negativeprint true def "
    "/sableinvert { [ currenttransfer /exec cvx 1 /exch cvx /sub cvx ] cvx settransfer } def "
    "/sablecolorinvert { currentcolortransfer "
    "  4 { [ exch /exec cvx 1 /exch cvx /sub cvx ] cvx 4 1 roll } repeat "
    "  setcolortransfer } def end ";

// The gray the device was last handed, in device units (0..255).
double last_device_gray(const RecordingDevice& device)
{
    // Searches from the end, since the last colour set is wanted and other device calls may be
    // logged after it.
    for (auto it = device.log.rbegin(); it != device.log.rend(); ++it)
        if (it->slot == kSetColor)
            return it->color.gray;
    // Lies outside 0..255, so a run that set no colour cannot match an expected gray.
    return -1;
}

TEST_F(TransferTest, SettransferSetsAllFourProcedures)
{
    // The four procedures are in the order red, green, blue, gray, with gray on top, and
    // currenttransfer returns the gray one: after {1} {2} {3} {4} it gives {4}. A literal array is
    // refused even when it is empty, so cvlit turns a valid operand into a typecheck.
    check({
        {"{ 0.5 mul } settransfer currentcolortransfer currenttransfer",
         "{0.5 mul} {0.5 mul} {0.5 mul} {0.5 mul} {0.5 mul}", 0},
        {"{1} {2} {3} {4} setcolortransfer currentcolortransfer currenttransfer",
         "{1} {2} {3} {4} {4}", 0},
        {"{} setblackgeneration {pop 0} setundercolorremoval currentblackgeneration "
         "currentundercolorremoval",
         "{} {pop 0}", 0},
        {"{} settransfer gsave {1} settransfer grestore currenttransfer", "{}", 0},
        {"[] settransfer", "[]", SABLE_TYPECHECK},
        {"{} cvlit settransfer", "[]", SABLE_TYPECHECK},
        {"settransfer", "", SABLE_STACKUNDERFLOW},
        {"{} {} {} setcolortransfer", "{} {} {}", SABLE_STACKUNDERFLOW},
        {"[] {} {} {} setcolortransfer", "[] {} {} {}", SABLE_TYPECHECK},
        {"1 setblackgeneration", "1", SABLE_TYPECHECK},
        {"(u) setundercolorremoval", "(u)", SABLE_TYPECHECK},
    });
}

TEST_F(TransferTest, TransferProceduresReachTheDevice)
{
    // The recorder must be set before the program runs. The procedure maps 0.25 to 0.75, which the
    // device receives as 191.25, not rounded.
    RecordingDevice device;
    recorder = &device;
    Outcome r = ps("{ 1 exch sub } settransfer 0.25 setgray");
    ASSERT_EQ(0, r.error) << r.output;
    EXPECT_DOUBLE_EQ(0.75 * 255, last_device_gray(device));
}

TEST_F(TransferTest, BlackGenerationAndUndercolourRemovalMakeTheInks)
{
    // In the second row the inks before removal are 0.8, 0.6 and 0.4, so black is the smallest,
    // 0.4. Removal takes half of that, 0.2, from each, leaving 0.6, 0.4 and 0.2. The odd last
    // digits come from single precision.
    check({
        {"{ pop 0.5 } setblackgeneration 1 0 0 setrgbcolor currentcmykcolor",
         "0.0 1.0 1.0 0.5", 0},
        {"{} setblackgeneration { 0.5 mul } setundercolorremoval 0.2 0.4 0.6 setrgbcolor "
         "currentcmykcolor",
         "0.600000024 0.400000006 0.199999988 0.399999976", 0},
    });
    // Undercolour removal runs before black generation.
    Outcome r = ps("{ (B) print } setblackgeneration { (U) print } setundercolorremoval "
                   "(|) print 1 0 0 setrgbcolor");
    ASSERT_EQ(0, r.error) << r.output;
    // The setters also run the procedures when they are installed, so what was printed before the
    // bar is cut off and only the calls made by setrgbcolor are compared.
    EXPECT_EQ("|UB", r.output.substr(r.output.find('|')));
}

// Each case fails the setter that ran the procedure, with its operands
// back and nothing left by the procedure.
TEST_F(TransferTest, ColourFunctionsMustReturnOneNumber)
{
    // In the first row 1 and 2 lie below the procedure and must not be taken as its result, so the
    // missing number is still a stackunderflow. Extra results are allowed: dup dup leaves three
    // numbers, and the count of 2 shows that they were all cleared away.
    check({
        {"1 2 { pop } settransfer", "1 2 {pop}", SABLE_STACKUNDERFLOW},
        {"{ pop (s) } settransfer", "{pop (s)}", SABLE_TYPECHECK},
        {"{ exit } settransfer", "{exit}", SABLE_INVALIDEXIT},
        {"{} {} { pop } {} setcolortransfer", "{} {} {pop} {}", SABLE_STACKUNDERFLOW},
        {"{ pop } setblackgeneration", "{pop}", SABLE_STACKUNDERFLOW},
        {"{ exit } setundercolorremoval", "{exit}", SABLE_INVALIDEXIT},
        {"1 2 { dup dup } settransfer count", "1 2 2", 0},
    });
}

// A procedure that failed is not left in force: the one before it still
// transfers colours.
TEST_F(TransferTest, AFailedSetterKeepsThePreviousProcedure)
{
    // The handler is replaced by stop so that stopped can catch the failure. The stack then holds
    // the operand, the failing operator's name, true and the earlier procedure, and the setgray
    // must run through that one without an error.
    check({
        {"errordict /stackunderflow { stop } put { 0.5 mul } settransfer "
         "{ { pop } settransfer } stopped currenttransfer 0.5 setgray",
         "{pop} --settransfer-- true {0.5 mul}", 0},
    });
}

TEST_F(TransferTest, NegativePrintInvertsTheTransferOnce)
{
    // sableinvert wraps the current procedure as {{} exec 1 exch sub}, which computes 1 - x and
    // turns 0.25 into 0.75. It calls settransfer itself, and that inner call must not invert
    // again, or the wrapping would be nested.
    RecordingDevice device;
    recorder = &device;
    Outcome r = ps(kNegativePrint + "{} settransfer currenttransfer 0.25 setgray");
    ASSERT_EQ(0, r.error) << r.output;
    EXPECT_EQ("{{} exec 1 exch sub}", r.stack);
    EXPECT_DOUBLE_EQ(0.75 * 255, last_device_gray(device));
    // The color form wraps the four procedures separately and keeps their order. A negativeprint
    // of 1 counts as true, but 2 does not. Without sableinvert the procedure stays as given, while
    // one that fails makes settransfer fail with its operand back.
    check({
        {(kNegativePrint + "{} {} {} { 0.5 } setcolortransfer currentcolortransfer").c_str(),
         "{{} exec 1 exch sub} {{} exec 1 exch sub} {{} exec 1 exch sub} "
         "{{0.5} exec 1 exch sub}",
         0},
        {(kNegativePrint + "statusdict /negativeprint 1 put {} settransfer currenttransfer")
             .c_str(),
         "{{} exec 1 exch sub}", 0},
        {(kNegativePrint + "statusdict /negativeprint false put {} settransfer currenttransfer")
             .c_str(),
         "{}", 0},
        {(kNegativePrint + "statusdict /negativeprint 2 put {} settransfer currenttransfer")
             .c_str(),
         "{}", 0},
        {(kNegativePrint + "statusdict /sableinvert undef {} settransfer currenttransfer")
             .c_str(),
         "{}", 0},
        {(kNegativePrint + "statusdict /sableinvert { exit } put {} settransfer").c_str(), "{}",
         SABLE_INVALIDEXIT},
    });
}

// The guard is cleared however the inverting procedure ends, so negative
// print keeps working after one that failed.
TEST_F(TransferTest, NegativePrintRecoversFromAFailedInversion)
{
    // The good inverter is saved under orig and put back with load, which pushes the procedure
    // without running it. The second settransfer must then invert as usual.
    check({
        {(kNegativePrint + "errordict /invalidexit { stop } put "
                           "/orig statusdict /sableinvert get def "
                           "statusdict /sableinvert { exit } put "
                           "{ {} settransfer } stopped "
                           "statusdict /sableinvert /orig load put "
                           "{} settransfer currenttransfer")
             .c_str(),
         "{} --settransfer-- true {{} exec 1 exch sub}", 0},
    });
}

// Spot functions are logged as [x y] pairs; the recording device's default
// matrix is the identity, so one inch is 72 device units.
TEST_F(TransferTest, ScreensRunTheSpotFunctionOverTheCellCentres)
{
    RecordingDevice device;
    recorder = &device;
    // spot packs its x and y into a pair, stores it at index k and returns 0 as the spot value.
    // The log has 8 slots, so a case that samples more points needs a longer array.
    const std::string log = "/log 8 array def /k 0 def "
                            "/spot { 2 array astore log exch k exch put /k k 1 add def 0 } def ";
    // A frequency of 72 makes a cell one unit wide with its single centre at 0 0. At 36 the cell
    // is two units wide, giving four centres half a unit from the middle, x changing fastest and
    // not turned by the 45 degrees. Zero, negative and 100, whose cell is under one unit, sample
    // nothing.
    check({
        {(log + "72 0 { spot } setscreen log 0 k getinterval").c_str(), "[[0.0 0.0]]", 0},
        {(log + "36 45 { spot } setscreen log 0 k getinterval").c_str(),
         "[[-0.5 -0.5] [0.5 -0.5] [-0.5 0.5] [0.5 0.5]]", 0},
        {(log + "0 0 { spot } setscreen log 0 k getinterval").c_str(), "[]", 0},
        {(log + "-36 0 { spot } setscreen log 0 k getinterval").c_str(), "[]", 0},
        {(log + "100 0 { spot } setscreen log 0 k getinterval").c_str(), "[]", 0},
    });
}

TEST_F(TransferTest, TinyFrequenciesSampleABoundedGrid)
{
    // The cell would be 72 million units wide, so sampling every unit would never finish in
    // practice. The count stops at 4096, as many points as a 64 by 64 grid.
    check({{"/n 0 def 0.000001 0 { pop pop /n n 1 add def 0 } setscreen n", "4096", 0}});
}

TEST_F(TransferTest, ScreensAreKeptPerChannel)
{
    // setscreen fills all four channels, and currentscreen returns the last triple, gray, which is
    // why it gives 7 8 {pop pop 4}. Numbers come back as reals. The underflow row has eleven
    // operands where twelve are needed.
    check({
        {"36 45 {pop pop 0} setscreen currentscreen", "36.0 45.0 {pop pop 0}", 0},
        {"36 45 {pop pop 0} setscreen currentcolorscreen",
         "36.0 45.0 {pop pop 0} 36.0 45.0 {pop pop 0} 36.0 45.0 {pop pop 0} "
         "36.0 45.0 {pop pop 0}",
         0},
        {"1 2 {pop pop 1} 3 4 {pop pop 2} 5 6 {pop pop 3} 7 8 {pop pop 4} setcolorscreen "
         "currentscreen currentcolorscreen",
         "7.0 8.0 {pop pop 4} 1.0 2.0 {pop pop 1} 3.0 4.0 {pop pop 2} 5.0 6.0 {pop pop 3} "
         "7.0 8.0 {pop pop 4}",
         0},
        {"0 {} 0 0 {} 0 0 {} 0 0 {} setcolorscreen", "0 {} 0 0 {} 0 0 {} 0 0 {}",
         SABLE_STACKUNDERFLOW},
        {"1 2 3 setscreen", "1 2 3", SABLE_TYPECHECK},
        {"1 (a) {} setscreen", "1 (a) {}", SABLE_TYPECHECK},
        {"(f) 2 {} setscreen", "(f) 2 {}", SABLE_TYPECHECK},
        {"0 {} setscreen", "0 {}", SABLE_STACKUNDERFLOW},
    });
}

// The red triple, deepest, is refused after the other three were stored.
TEST_F(TransferTest, AFailedColorScreenKeepsTheTriplesStoredBeforeIt)
{
    // The angle (x) is what fails the red triple. Red then reads 0.0 0.0 null because no screen
    // was set for it before, while the clear removes the operands that the failure put back.
    check({
        {"errordict /typecheck { stop } put "
         "{ 1 (x) {} 3 4 {3} 5 6 {5} 7 8 {7} setcolorscreen } stopped pop clear "
         "currentcolorscreen",
         "0.0 0.0 null 3.0 4.0 {3} 5.0 6.0 {5} 7.0 8.0 {7}", 0},
    });
}

TEST_F(TransferTest, SetcolorscreenSamplesGrayFirst)
{
    // At 72 there is one sample per cell, so each procedure prints one letter. The order KBGR runs
    // from the top of the operand stack down.
    Outcome r = ps("72 0 { pop pop (R) print 0 } 72 0 { pop pop (G) print 0 } "
                   "72 0 { pop pop (B) print 0 } 72 0 { pop pop (K) print 0 } setcolorscreen");
    ASSERT_EQ(0, r.error) << r.output;
    EXPECT_EQ("KBGR", r.output);
}

TEST_F(TransferTest, SpotFunctionsMustReturnOneNumber)
{
    // The procedure starts with x and y on the stack, so pop pop leaves no result, while a single
    // pop leaves x, which is accepted as the value and removed.
    check({
        {"72 0 { pop pop } setscreen", "72 0 {pop pop}", SABLE_STACKUNDERFLOW},
        {"72 0 { pop pop (s) } setscreen", "72 0 {pop pop (s)}", SABLE_TYPECHECK},
        {"72 0 { exit } setscreen", "72 0 {exit}", SABLE_INVALIDEXIT},
        {"72 0 { pop } setscreen count", "0", 0},
    });
}

}  // namespace
