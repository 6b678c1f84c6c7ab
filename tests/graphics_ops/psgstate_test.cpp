// The graphics-state stack, its hooks, save and restore, and the
// graphics-state operators.
#include <vector>

#include "api/options.h"
#include "engine/cache.h"
#include "gops_fixture.h"
#include "interp/memory.h"

namespace {

// Adds three small operators so that PostScript programs can look at both graphics-state stacks:
// the interpreter's `sable_gstate` records and the engine's own. A program's final operand stack
// then shows at each gstack whether the two moved together.
class PsgstateTest : public GopsProgramTest {
protected:
    // depth floor capacity engine-depth engine-savelevel
    static void stack_state()
    {
        // Pushed in this order, so "31 0 32 31 0" in an expected stack reads: interpreter depth
        // 31, floor 0, capacity 32, engine depth 31, engine save level 0.
        for (int v : {sable_gstate_depth, sable_gstate_floor, sable_gstate_capacity,
                      SPS_gstate_depth(), SPS_gstate_savelevel()})
            sable_opush(sable_int(v));
    }
    static inline const SableOperator state_op = {
        .handler = stack_state, .unwind = nullptr, .name = "gstack"};

    // The colour-space field stands for every object of the record.
    static void set_field() { sable_gstate->color_space = sable_pop(); }
    // Pushes the field without changing it; only the interpreter's record is touched, so the
    // engine's state has no part in the result.
    static void get_field() { sable_opush(sable_gstate->color_space); }
    static inline const SableOperator set_op = {
        .handler = set_field, .unwind = nullptr, .name = "setfield"};
    static inline const SableOperator get_op = {
        .handler = get_field, .unwind = nullptr, .name = "getfield"};

    // SetUp installs this as `extra`. A test that assigns its own `extra` replaces it, and so has
    // to call this itself before using gstack, setfield or getfield.
    static void add_test_ops()
    {
        for (const SableOperator* op : {&state_op, &set_op, &get_op})
            add_op(op);
    }
    void SetUp() override
    {
        GopsProgramTest::SetUp();
        extra = add_test_ops;
    }

    static std::string repeat(const char* text, int n)
    {
        std::string s;
        for (int i = 0; i < n; i++)
            s += text;
        return s;
    }
};

TEST_F(PsgstateTest, GsaveAndGrestoreNest)
{
    // Each row is a program, the operand stack it leaves and its error. In the last row gsave and
    // save bring both stacks to depth 2 with the floor at 2, so grestoreall drops the two later
    // levels but stops there, and the width is the 2 that save recorded. Without a save the row
    // before it goes right down to 0 and to the start-up width 1.0.
    check({
        {"3 setlinewidth gsave 5 setlinewidth currentlinewidth gstack grestore currentlinewidth "
         "gstack",
         "5.0 1 0 32 1 0 3.0 0 0 32 0 0", 0},
        {"/a setfield gsave /b setfield getfield grestore getfield", "/b /a", 0},
        // At depth 0 the engine goes back to its start-up state; neither
        // stack moves.
        {"4 setlinewidth grestore currentlinewidth gstack", "1.0 0 0 32 0 0", 0},
        {"2 setlinewidth gsave gsave 7 setlinewidth grestoreall currentlinewidth gstack",
         "1.0 0 0 32 0 0", 0},
        {"gsave 2 setlinewidth save /s exch def gsave gsave 7 setlinewidth grestoreall "
         "currentlinewidth gstack",
         "2.0 2 2 32 2 2", 0},
    });
}

TEST_F(PsgstateTest, TheStackGrowsByDoublingAndKeepsEveryRecord)
{
    // Forty levels do not fit the initial capacity of 32, so the array grows once, to 64. /a is
    // set only in the bottom record and /b in each one above, so reading /a at the end shows that
    // the bottom record came through the growth.
    std::string program = "/a setfield 3 setlinewidth " +
                          repeat("gsave 9 setlinewidth /b setfield ", 40) + "gstack " +
                          repeat("grestore ", 40) + "currentlinewidth getfield gstack";
    // The capacity stays 64 after the forty grestores: the stack does not shrink when it empties.
    check({{program.c_str(), "40 0 64 40 0 3.0 /a 0 0 64 0 0", 0}});
}

// A growth the allocator refuses changes neither stack.
TEST_F(PsgstateTest, AFailedGrowthIsVMerrorWithBothStacksUnchanged)
{
    // The ceiling is taken from the memory in use when this hook runs, leaving 4096 bytes of
    // headroom: the 31 gsaves that need no growth pass, but the doubled array is refused.
    extra = [] {
        add_test_ops();
        sable_memory_ceiling = sable_memory_counters().in_use + 4096;
    };
    // Static because the lambda below captures nothing.
    static int depths[2];
    // Both depths are read before the engine is stopped, while its stack still stands as the
    // failed gsave left it.
    after = [] {
        depths[0] = sable_gstate_depth;
        depths[1] = SPS_gstate_depth();
        stop_graphics_engine();
    };
    const uint32_t ceiling = sable_memory_ceiling;
    // The current record takes a place too: depth 31 uses records 0 to 31, all 32 of them. The
    // gsave after gstack is therefore the first that must grow the array.
    Outcome r = ps(repeat("gsave ", 31) + "gstack gsave");
    sable_memory_ceiling = ceiling;  // kept from job to job
    EXPECT_EQ(SABLE_VMERROR, r.error);
    EXPECT_EQ("31 0 32 31 0", r.stack);
    EXPECT_EQ(31, depths[0]);
    EXPECT_EQ(31, depths[1]);
}

TEST_F(PsgstateTest, SaveAndRestoreKeepBothStacksInStep)
{
    // A save pushes a level of its own and raises the floor to it, so gsave save gives 2 2. In the
    // first row the second grestore is already at the floor: it brings back width 1.0 without
    // popping, and the third repeats that. Restore then drops the save's level and puts the former
    // floor back, giving 1 0.
    check({
        {"1 setlinewidth gsave save /s exch def gstack 2 setlinewidth gsave 3 setlinewidth "
         "currentlinewidth grestore currentlinewidth grestore currentlinewidth grestore "
         "currentlinewidth gstack s restore currentlinewidth gstack",
         "2 2 32 2 2 3.0 2.0 1.0 1.0 2 2 32 2 2 1.0 1 0 32 1 0", 0},
        {"save /s exch def gsave gsave 6 setlinewidth s restore currentlinewidth gstack",
         "1.0 0 0 32 0 0", 0},
        {"save /s1 exch def save /s2 exch def gstack s2 restore gstack s1 restore gstack",
         "2 2 32 2 2 1 1 32 1 1 0 0 32 0 0", 0},
    });
}

TEST_F(PsgstateTest, SaveWithoutARunningEngineSavesNoGraphicsState)
{
    // With no engine, save pushes no level on the interpreter's stack either, so gstack reads
    // depth and floor 0 while the save `s` is still open.
    engine = false;
    check({{"save /s exch def save restore gstack s restore gstack", "0 0 32 0 0 0 0 32 0 0", 0}});
}

// The engine skips its grestoreall hook when the save is the only level;
// the interpreter's record must come back all the same.
TEST_F(PsgstateTest, RestoreOfTheOnlySaveBringsBackTheRecord)
{
    // setfield writes the interpreter's record alone, so /a can return only if that record itself
    // is restored.
    check({{"/a setfield save /s exch def /b setfield s restore getfield", "/a", 0}});
}

TEST_F(PsgstateTest, StacksOutOfStepEndTheJobAtSave)
{
    // Without the hook a gsave moves one stack and not the other. The save that follows finds the
    // depths unequal and ends the whole job, which is not an error that a program could catch with
    // stopped.
    extra = [] {
        add_test_ops();
        SPS_gsave_hook = nullptr;
    };
    Outcome r = ps("gsave save (not reached)");
    EXPECT_TRUE(r.job_ended);
    EXPECT_EQ(std::string::npos, r.stack.find("not reached"));
}

TEST_F(PsgstateTest, RestoreBringsBackTheFontCacheParameters)
{
    // The operators are static so that the capture-free `extra` lambda can name them.
    static const SableOperator set_cache = {
        .handler = [] { SPSsetcacheparams(5, 6, 7); }, .unwind = nullptr, .name = "setcache"};
    static const SableOperator get_cache = {
        .handler =
            [] {
                int v[3];
                SPScurrentcacheparams(&v[0], &v[1], &v[2]);
                for (int x : v)
                    sable_opush(sable_int(x));
            },
        .unwind = nullptr,
        .name = "getcache"};
    // Gives the cache known parameters before the program's save, so that restore has to bring
    // back 1000 10 100 and not the 5 6 7 set in between.
    extra = [] {
        add_test_ops();
        add_op(&set_cache);
        add_op(&get_cache);
        SPSsetcacheparams(1000, 10, 100);
    };
    check({{"save /s exch def setcache getcache s restore getcache", "5 6 7 1000 10 100", 0}});
}

TEST_F(PsgstateTest, LineParametersAreCheckedAndStored)
{
    // A negative width or flatness is stored as its absolute value. Caps and joins must be
    // integers from 0 to 2, so 1.0 is a typecheck and 3 a rangecheck. A refused operator leaves
    // its operands on the stack, as the expected stacks show.
    check({
        {"-2 setlinewidth currentlinewidth", "2.0", 0},
        {"(a) setlinewidth", "(a)", SABLE_TYPECHECK},
        {"setlinewidth", "", SABLE_STACKUNDERFLOW},
        {"2 setlinecap currentlinecap", "2", 0},
        {"1.0 setlinecap", "1.0", SABLE_TYPECHECK},
        {"3 setlinecap", "3", SABLE_RANGECHECK},
        {"1 setlinejoin currentlinejoin", "1", 0},
        {"-1 setlinejoin", "-1", SABLE_RANGECHECK},
        {"4 setmiterlimit currentmiterlimit", "4.0", 0},
        {"0.5 setmiterlimit", "0.5", SABLE_RANGECHECK},
        {"-3 setflat currentflat", "3.0", 0},
        {"true setstrokeadjust 1 setstrokeadjust", "1", SABLE_TYPECHECK},
        {"currentlinewidth currentlinecap currentlinejoin currentmiterlimit currentflat",
         "1.0 0 0 10.0 1.0", 0},
        {"5 setlinewidth 2 setlinecap initgraphics currentlinewidth currentlinecap", "1.0 0", 0},
    });
}

TEST_F(PsgstateTest, DashArraysAreCheckedBeforeTheEngineSeesThem)
{
    // An empty array is valid and means a solid line. Twelve elements are too many, while the next
    // test passes eleven. A negative element, or a pattern whose elements are all 0, is a
    // rangecheck.
    check({
        {"[] 0 setdash currentdash", "[] 0.0", 0},
        {"[1 2 3 4 5 6 7 8 9 10 11 12] 0 setdash", "[1 2 3 4 5 6 7 8 9 10 11 12] 0",
         SABLE_LIMITCHECK},
        {"[1 (a)] 0 setdash", "[1 (a)] 0", SABLE_TYPECHECK},
        {"[1 2] (a) setdash", "[1 2] (a)", SABLE_TYPECHECK},
        {"1 0 setdash", "1 0", SABLE_TYPECHECK},
        {"[1] setdash", "[1]", SABLE_STACKUNDERFLOW},
        {"[-1 2] 0 setdash", "[-1 2] 0", SABLE_RANGECHECK},
        {"[0 0] 0 setdash", "[0 0] 0", SABLE_RANGECHECK},
    });
}

TEST_F(PsgstateTest, DashPatternsFollowGsaveAndSave)
{
    // The array that currentdash pushed keeps [3.0 2.0] after a later setdash. In the last row [1]
    // 0.5 comes back at restore and [3 2] 1 at the grestore after it.
    check({
        {"[1 2 3 4 5 6 7 8 9 10 11] 0 setdash currentdash pop length", "11", 0},
        {"[3 2] 1 setdash currentdash [] 0 setdash currentdash", "[3.0 2.0] 1.0 [] 0.0", 0},
        // Arrays made after the save stay off the stack, so restore accepts it.
        {"[3 2] 1 setdash gsave [1] 0.5 setdash currentdash save /s exch def [] 0 setdash "
         "currentdash exch length exch s restore currentdash grestore currentdash",
         "[1.0] 0.5 0 0.0 [1.0] 0.5 [3.0 2.0] 1.0", 0},
    });
}

TEST_F(PsgstateTest, ShowpageNeedsCopiesAndEndsThePage)
{
    RecordingDevice dev;
    recorder = &dev;
    check({
        {"showpage", "", SABLE_UNDEFINED},
        {"/#copies (a) def showpage", "", SABLE_TYPECHECK},
    });
    // Forgets what the failing jobs recorded, so that the count below covers this job alone.
    dev.clear();
    check({{"/#copies 3 def 5 setlinewidth showpage currentlinewidth", "1.0", 0}});
    ASSERT_EQ(1, dev.count(kShowPage));
    for (const RecCall& c : dev.log)
        if (c.slot == kShowPage) {
            // Three copies are one device call carrying the number 3, not three calls.
            EXPECT_EQ(std::vector<int64_t>{3}, c.ints);
        }
}

TEST_F(PsgstateTest, CopypageChangesNothing)
{
    RecordingDevice dev;
    recorder = &dev;
    // The width stays 5.0 here, where showpage would have put it back to 1.0.
    check({{"5 setlinewidth copypage currentlinewidth", "5.0", 0}});
    EXPECT_EQ(0, dev.count(kShowPage));
}

TEST_F(PsgstateTest, NulldevicePaintsNothing)
{
    RecordingDevice dev;
    recorder = &dev;
    check({{"nulldevice 0 0 moveto 10 0 lineto 10 10 lineto closepath fill", "", 0}});
    EXPECT_EQ(0, dev.count(kFill));
    EXPECT_EQ(0, dev.count(kFillShape));
}

// Objects only the graphics state holds survive collections: strings
// that nothing marked would be reclaimed and written over.
TEST_F(PsgstateTest, CollectionsKeepWhatTheRecordsHold)
{
    static const SableOperator set_root = {
        .handler = [] { sable_gstate->root_font = sable_pop(); }, .unwind = nullptr,
        .name = "setroot"};
    static const SableOperator get_root = {
        .handler = [] { sable_opush(sable_gstate->root_font); }, .unwind = nullptr,
        .name = "getroot"};
    static const SableOperator set_source = {
        .handler = [] { sable_gstate->image_source[3] = sable_pop(); }, .unwind = nullptr,
        .name = "setsource"};
    extra = [] {
        add_test_ops();
        add_op(&set_root);
        add_op(&get_root);
        add_op(&set_source);
    };
    // The root font is set before the first gsave and so is in all three records; the field is set
    // after it and so is missing from the bottom one, which gives null at the end. The two
    // (overwrite) strings are there to take over any storage the collection wrongly freed.
    check({{"(junk) pop (root) setroot (junk) pop gsave (source) setsource (junk) pop "
            "(saved) setfield gsave (junk) pop 2 vmreclaim (overwrite) pop (overwrite) pop "
            "getroot getfield grestore grestore getroot getfield",
            "(root) (saved) (root) null", 0}});
}

// The collector's marker reaches every object of every record, the root
// font and the image sources among them.
TEST_F(PsgstateTest, TheMarkerVisitsEveryRecordUpToTheDepth)
{
    static int integers;
    static const SableOperator count_op = {
        .handler =
            [] {
                // Reset on each run, since the static counter outlives the operator.
                integers = 0;
                psgstate_for_each_object([](SableObject* o) {
                    if (sable_is(*o, SABLE_T_INTEGER))
                        integers++;
                });
            },
        .unwind = nullptr,
        .name = "countmarks"};
    // Only the bottom record is filled here; the program's gsaves copy the integers into the
    // records above.
    extra = [] {
        add_test_ops();
        add_op(&count_op);
        sable_gstate->root_font = sable_int(1);
        for (SableObject& o : sable_gstate->image_source)
            o = sable_int(2);
    };
    check({{"gsave gsave countmarks grestore", "", 0}});
    // Depth 2 means three records, each with one root font and four image sources: 3 * 5 = 15. The
    // count is taken before the grestore.
    EXPECT_EQ(15, integers);
}

}  // namespace

// The page of the options in points and the current device's resolution;
// a document's changes to the dictionary reach no later one.
TEST_F(PsgstateTest, CurrentpagedeviceGivesTheOptionsPageAndTheDeviceResolution)
{
    // Leaves width, height, then x and y resolution, each cut to an integer by cvi. The dup keeps
    // the dictionary below the page size, and 3 -1 roll lifts it over the two numbers for the
    // second lookup.
    const char* read =
        "currentpagedevice dup /PageSize get aload pop cvi exch cvi exch "
        "3 -1 roll /HWResolution get aload pop cvi exch cvi exch";
    // The second row writes 7 into one PageSize array and still reads 612 from the next
    // dictionary, so the arrays are not shared between calls.
    check({{read, "612 792 72 72", 0},
           {"currentpagedevice /PageSize get 0 7 put currentpagedevice /PageSize get 0 get cvi",
            "612", 0},
           {"currentpagedevice /PageSize known currentpagedevice /Duplex known", "true false", 0}});

    // The options are shared state, which is why they are reset before the device part below.
    opt_get_options()->page_size.code = MRW_PAGE_A4;
    check({{read, "595 841 72 72", 0}});
    // A custom page never sized is the letter page.
    opt_get_options()->page_size.code = MRW_PAGE_CUSTOM;
    check({{read, "612 792 72 72", 0}});
    opt_reset_defaults();

    RecordingDevice device;
    // The resolution is the size of each scale times 72: 2 gives 144 and -3 gives 216. The flipped
    // y axis and the offset of 300 do not count, and the page size still comes from the options.
    device.base.defaultmatrix = {2.0, 0.0, 0.0, -3.0, 0.0, 300.0};
    recorder = &device;
    check({{read, "612 792 144 216", 0}});
}
