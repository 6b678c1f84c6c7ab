// The user-path and path-algebra operators and the encoded user-path
// interpreter.
#include <string>

#include "gops_fixture.h"
#include "graphics_ops/upathops.h"
#include "interp/scanner.h"

namespace {

class UpathopsTest : public GopsProgramTest {
protected:
    void SetUp() override
    {
        GopsProgramTest::SetUp();
        saved_l2 = sable_level2_ops;
        saved_ext = sable_extensions;
        // Every job ends the way the job runner ends it: the user paths the
        // program kept are deleted before the engine stops.
        after = [] {
            upathops_release();
            stop_graphics_engine();
        };
    }
    void TearDown() override
    {
        GopsProgramTest::TearDown();
        sable_level2_ops = saved_l2;
        sable_extensions = saved_ext;
    }
    int saved_l2 = 0, saved_ext = 0;
};

// The segments of the current path as pathforall gives them.
constexpr const char* kSegments = " {(m)} {(l)} {(c)} {(z)} pathforall";

// One triangle, 0 0 / 10 0 / 10 10, in each description form.
constexpr const char* kPlain = "{0 0 10 10 setbbox 0 0 moveto 10 0 lineto 10 10 lineto closepath}";
constexpr const char* kArray = "[[0 0 10 10 0 0 10 0 10 10] <000103030A>]";
constexpr const char* kBinary =
    "[<95200000 0000 0000 000A 000A 0000 0000 000A 0000 000A 000A> <000103030A>]";
constexpr const char* kTriangle = "0.0 0.0 (m) 10.0 0.0 (l) 10.0 10.0 (l) (z)";

std::string cat(std::initializer_list<std::string> parts)
{
    std::string s;
    for (const std::string& p : parts)
        s += p;
    return s;
}

TEST_F(UpathopsTest, EveryDescriptionFormBuildsTheSameTriangle)
{
    for (const char* form : {kPlain, kArray, kBinary}) {
        SCOPED_TRACE(form);
        Outcome r = ps(cat({form, " ufill", kSegments}));
        EXPECT_EQ(0, r.error) << r.output;
        EXPECT_EQ(kTriangle, r.stack);
    }
}

TEST_F(UpathopsTest, UfillPaintsTheDescribedPath)
{
    RecordingDevice dev(100, 100, RecKind::kRaster);
    recorder = &dev;
    check({{cat({kBinary, " ufill"}).c_str(), "", 0}});
    ASSERT_FALSE(dev.all_spans().empty());
    for (const SPSspan& s : dev.all_spans()) {
        EXPECT_GE(s.x0, 0);
        EXPECT_LE(s.x1, 11);
        EXPECT_LE(s.y, 11);
    }
}

TEST_F(UpathopsTest, DeviceFailuresWhilePaintingAreUndefinedresult)
{
    RecordingDevice dev;
    recorder = &dev;
    for (int slot : {kFillShape, kFill, kEoFill, kStroke})
        dev.result[slot] = -1;
    for (const char* op : {" ufill", " ustroke"}) {
        SCOPED_TRACE(op);
        EXPECT_EQ(SABLE_UNDEFINEDRESULT, ps(cat({kArray, op})).error);
    }
    EXPECT_EQ(SABLE_UNDEFINEDRESULT, ps(cat({kArray, " ufill false upath ueofill"})).error);
}

TEST_F(UpathopsTest, UstrokeLeavesThePathWhileUappendAddsToIt)
{
    check({
        {cat({"5 5 moveto ", kPlain, " ustroke", kSegments}).c_str(), "5.0 5.0 (m)", 0},
        {cat({"5 5 moveto ", kArray, " ustroke", kSegments}).c_str(), "5.0 5.0 (m)", 0},
        {cat({kPlain, " ustroke", kSegments}).c_str(), "", 0},
        {cat({"false ", kPlain, " ufill upath newpath uappend", kSegments}).c_str(), kTriangle, 0},
        {cat({"false ", kPlain, " ufill upath newpath 2 2 moveto uappend", kSegments}).c_str(),
         cat({"2.0 2.0 (m) ", kTriangle}).c_str(), 0},
        // The error leaves the graphics state of before ustroke.
        {"1 1 moveto ustroke", "", SABLE_STACKUNDERFLOW},
        {"1 1 moveto gsave 2 2 moveto ustroke", "", SABLE_STACKUNDERFLOW},
    });
    Outcome r = ps(cat({"3 3 moveto {", kPlain, " ustroke} stopped pop", kSegments}));
    EXPECT_EQ("3.0 3.0 (m)", r.stack);
    // A procedure that leaves a gsave open is unwound with the operator's own.
    r = ps("7 7 moveto {gsave 0 0 10 10 setbbox 1 1 moveto 2 2 lineto} ustroke" +
           std::string(kSegments));
    EXPECT_EQ("7.0 7.0 (m)", r.stack);
}

TEST_F(UpathopsTest, UstrokepathStrokesTheWholePath)
{
    check({
        {"2 setlinewidth [[0 0 10 0 10 10 0 10] <010303030A>] ustrokepath pathbbox",
         "-1.0 -1.0 11.0 11.0", 0},
        // Open, with butt caps: the moveto before the procedure is part of it.
        {"2 setlinewidth 0 0 moveto {0 0 10 10 setbbox 10 0 lineto 10 10 lineto} ustrokepath "
         "pathbbox",
         "0.0 -1.0 11.0 10.0", 0},
    });
}

TEST_F(UpathopsTest, RepeatCountsAreReadOnlyInTheBinaryForm)
{
    check({
        // 34 = lineto twice.
        {"[<95200000 0000 0000 000A 0000 000A 000A> <012203>] ufill {(m)} {(l)} {(c)} {(z)} "
         "pathforall",
         "0.0 0.0 (m) 10.0 0.0 (l) 10.0 10.0 (l)", 0},
        // 32 then 3: no lineto, and the 3 is consumed.
        {"[<95200000 0001 0002> <012003>] ufill {(m)} {(l)} {(c)} {(z)} pathforall",
         "1.0 2.0 (m)", 0},
        // In the array form the byte is a code above 11: skipped.
        {"[[0 0 10 0] <012203>] ufill {(m)} {(l)} {(c)} {(z)} pathforall",
         "0.0 0.0 (m) 10.0 0.0 (l)", 0},
        // ucache and codes above it build nothing.
        {"[[1 2] <0b0c01>] ufill {(m)} {(l)} {(c)} {(z)} pathforall", "1.0 2.0 (m)", 0},
        // Negative 16-bit numbers.
        {"[<95200000 FFFF FFFE> <01>] ufill {(m)} {(l)} {(c)} {(z)} pathforall",
         "-1.0 -2.0 (m)", 0},
    });
}

TEST_F(UpathopsTest, BadDescriptionsAreRefused)
{
    struct Row {
        const char* description;
        int error;
    } rows[] = {
        {"[<95200000 0000 0000 000A> <0103>]", SABLE_RANGECHECK},  // string runs out
        {"[<9520> <01>]", SABLE_RANGECHECK},
        {"[<95200000 0000 0000> <0122>]", SABLE_RANGECHECK},  // repeat with no code
        {"[[0 0 10] <0103>]", SABLE_RANGECHECK},              // array runs out
        {"[[0 (a) 10 0] <0103>]", SABLE_TYPECHECK},
        {"[[0 0 10 0]]", SABLE_RANGECHECK},  // not two elements
        {"[[0 0] <01> 3]", SABLE_RANGECHECK},
        {"5", SABLE_TYPECHECK},
        {"{1 2 moveto}", SABLE_RANGECHECK},  // a short procedure is read as encoded
        {"[[1 2] <01>] noaccess", SABLE_INVALIDACCESS},
        {"[[1 2] <01> noaccess]", SABLE_INVALIDACCESS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        for (const char* op : {" ufill", " ustroke", " ustrokepath"}) {
            Outcome r = ps(cat({"1 1 moveto ", row.description, op}));
            EXPECT_EQ(row.error, r.error) << op;
        }
    }
    check({
        // Shapes that are not an encoding build nothing.
        {"[[1 2] ()] ufill {(m)} {(l)} {(c)} {(z)} pathforall", "", 0},
        {"[1 <01>] ufill {(m)} {(l)} {(c)} {(z)} pathforall", "", 0},
    });
}

TEST_F(UpathopsTest, UserPathOperandsMustBeUserPaths)
{
    check({
        {"{0 0 1 1 setbbox 0 0 moveto 1 1 lineto} ueofill",
         "{0 0 1 1 setbbox 0 0 moveto 1 1 lineto}", SABLE_TYPECHECK},
        {"1 2 uappend", "1 2", SABLE_TYPECHECK},
        {"ueofill", "", SABLE_STACKUNDERFLOW},
        {"1 true upath inufill", "1 -type14-", SABLE_STACKUNDERFLOW},
        {"1 1 true upath inufill", "false", 0},
        {"false upath 1 unionupaths", "-type14- 1", SABLE_TYPECHECK},
        {"1 upath", "1", SABLE_TYPECHECK},
        {"1 2 3 setbbox", "1 2 3", SABLE_STACKUNDERFLOW},
        {"1 2 3 (a) setbbox", "1 2 3 (a)", SABLE_TYPECHECK},
        {"10 10 0 0 setbbox", "10 10 0 0", SABLE_RANGECHECK},
    });
    // upath without a current path gives an object all the operators take.
    check({{"false upath type", "upath", 0},
           {"false upath dup uappend dup upatharea exch deleteupath", "-1", 0}});
}

TEST_F(UpathopsTest, InsidenessTestsAgainstTheUserPath)
{
    std::string up = cat({kArray, " ufill false upath newpath "});
    check({
        {(up + "8 2 2 index inufill exch 2 8 3 -1 roll inufill").c_str(), "true false", 0},
        {(up + "8 2 2 index inueofill exch pop").c_str(), "true", 0},
        {(up + "10 5 2 index inustroke exch pop").c_str(), "true", 0},
    });
}

TEST_F(UpathopsTest, UnionOfOverlappingSquaresHasTheUnionsArea)
{
    RecordingDevice dev(100, 100, RecKind::kRaster);
    recorder = &dev;
    Outcome r = ps("0 0 moveto 20 0 lineto 20 20 lineto 0 20 lineto closepath false upath newpath "
                   "10 10 moveto 30 10 lineto 30 30 lineto 10 30 lineto closepath false upath newpath "
                   "2 copy unionupaths upatharea 3 1 roll intersectupaths upatharea");
    EXPECT_EQ(0, r.error) << r.output;
    int unioned = 0, common = 0;
    ASSERT_EQ(2, std::sscanf(r.stack.c_str(), "%d %d", &unioned, &common)) << r.stack;
    // 400 + 400 - 100 device pixels, give or take the edges' rounding.
    EXPECT_NEAR(700, unioned, 80);
    EXPECT_NEAR(100, common, 30);
}

TEST_F(UpathopsTest, ADeletedUserPathIsRefused)
{
    check({
        {"0 0 moveto 1 1 lineto false upath dup deleteupath uappend", "-type14-",
         SABLE_INVALIDACCESS},
        {"0 0 moveto 1 1 lineto false upath dup deleteupath deleteupath", "-type14-",
         SABLE_INVALIDACCESS},
        // The freed slot goes to a new path; the old object still names nothing.
        {"0 0 moveto 1 1 lineto false upath dup deleteupath false upath pop 1 1 3 -1 roll inufill",
         "1 1 -type14-", SABLE_INVALIDACCESS},
    });
}

TEST_F(UpathopsTest, PgraphOperatorsBuildAndReadAGraph)
{
    std::string square = "0 0 moveto 20 0 lineto 20 20 lineto 0 20 lineto closepath false upath ";
    // The box's height and width, then the types of the two results.
    Outcome r = ps("0.01 0 newpgraph dup " + square + "setbboxpgraph dup 1 " + square +
                   "0 0 addpathpgraph dup simplifypgraph dup getbboxpgraph "
                   "3 -1 roll sub abs 3 1 roll exch sub abs 3 -1 roll "
                   "dup 0 getpathpgraph type exch dup getedgespgraph type exch deletepgraph");
    EXPECT_EQ(0, r.error) << r.output;
    EXPECT_EQ("20.0 20.0 upath upath", r.stack);
    check({
        {"10 5.7 newpgraph type", "pgraph", 0},
        // The engine refuses mode 5: the object names no graph.
        {"10 5.7 newpgraph getbboxpgraph", "-type16-", SABLE_INVALIDACCESS},
        {"0.01 0 newpgraph dup deletepgraph simplifypgraph", "-type16-", SABLE_INVALIDACCESS},
        {"0.01 0 newpgraph 1 false upath 1.0 0 addpathpgraph", "-type16- 1 -type14- 1.0 0",
         SABLE_TYPECHECK},
        {"0.01 0 newpgraph 1 {} 1 0 addpathpgraph", "-type16- 1 {} 1 0", SABLE_TYPECHECK},
        {"1 simplifypgraph", "1", SABLE_TYPECHECK},
        {"0.5 newpgraph", "0.5", SABLE_STACKUNDERFLOW},
    });
}

TEST_F(UpathopsTest, SwitchesDecideWhichOperatorsExist)
{
    sable_extensions = 0;
    sable_level2_ops = 1;
    check({
        {"false upath type", "upath", 0},
        {"0.5 0 newpgraph", "0.5 0", SABLE_UNDEFINED},
    });
    sable_extensions = 1;
    sable_level2_ops = 0;
    check({
        {"false upath", "false", SABLE_UNDEFINED},
        {"0.01 0 newpgraph type", "pgraph", 0},
    });
}

TEST(UpathInterpret, AFreshTableRefusesForgedHandles)
{
    SableObject o = sable_obj(SABLE_T_USERPATH, SABLE_F_EXEC);
    o.value.bits = (uint64_t(1) << 32) | 7;
    EXPECT_THROW(upathops_userpath(o), SableError);
    upathops_release();
}

}  // namespace
