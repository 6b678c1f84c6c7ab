// The collector: strings compacted in place with every reference moved,
// large strings, names, composites and streams freed when unreached, deep
// structures marked without recursion, and a program allocating far more
// than it keeps running in bounded memory.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "api/options.h"
#include "interp/gc.h"
#include "interp/memory.h"
#include "interp/name.h"
#include "interp/stream.h"
#include "interp/strops.h"
#include "interp/vm.h"
#include "interp/vm_impl.h"
#include "control_fixture.h"

namespace {

// Builds objects by hand or through small PostScript programs, collects, and checks what survives,
// what has moved and what was given back. The fixture starts a job for each test and registers one
// static object, keep, as a root: what hangs from it is reached, and what only a C++ local refers
// to is garbage. So a test stores its survivors in keep, forces a collection and then reads them
// back through keep, because string addresses copied earlier may be stale. The program tests
// instead pass control_fixture::run extra operators that collect, take memory samples or set a
// root in mid-program.
class Collector : public ::testing::Test {
protected:
    void SetUp() override
    {
        ps_start_job();
        // keep is static and still holds the previous test's object, whose job has ended. It is
        // nulled before it becomes a root, so that no collection follows the old pointer.
        keep = sable_null();
        sable_add_gc_root(&keep);
    }
    void TearDown() override
    {
        // keep is left as it is: the end of the job has to release reached objects too, or the
        // byte count below is not zero.
        ps_end_job();
        EXPECT_EQ(0u, sable_memory_job_bytes());
    }

    static SableObject make(const std::string& text)
    {
        SableObject s;
        sable_make_string(&s, text.data(), static_cast<int>(text.size()));
        return s;
    }
    // Copies by length and not up to a zero byte, because a substring ends in the middle of
    // another string's bytes.
    static std::string text(const SableObject& s)
    {
        return std::string(reinterpret_cast<const char*>(s.value.s), s.length);
    }
    static SableObject array(int n)
    {
        SableObject a;
        sable_new_array(&a, n);
        // Every element is set before anyone else sees the array, so no test depends on what
        // sable_new_array leaves in them.
        for (int i = 0; i < n; i++)
            a.value.a[i] = sable_null();
        return a;
    }
    static int string_blocks()
    {
        int n = 0;
        for (SableStringBlock* b = sable_vm.strings; b; b = b->next)
            n++;
        return n;
    }
    static int large_strings()
    {
        int n = 0;
        for (SableLargeString* l = sable_vm.large; l; l = l->next)
            n++;
        return n;
    }
    // Compares addresses and never looks inside s, so it may be asked about a stream that has
    // already been freed.
    static bool stream_listed(const SableStream* s)
    {
        for (SableStream* x = sable_vm.streams; x; x = x->next)
            if (x == s)
                return true;
        return false;
    }

    static SableObject keep;  // the tests' root
};
SableObject Collector::keep;

// The dots make the lengths uneven, so survivors move by differing distances: label(40) ends in 40
// % 37 = 3 dots.
std::string label(int i) { return "string number " + std::to_string(i) + std::string(size_t(i % 37), '.'); }

TEST_F(Collector, SurvivingStringsKeepTheirBytesAndSubstringOffsets)
{
    constexpr int kStrings = 3000, kEvery = 10;
    // Each kept string takes two slots, 2 * 3000 / 10 = 600 in all: the whole string at 2 * i and
    // its substring at 2 * i + 1.
    keep = array(2 * kStrings / kEvery);
    for (int i = 0, k = 0; i < kStrings; i++) {
        SableObject s = make(label(i));
        if (i % kEvery == 0) {
            keep.value.a[k++] = s;
            // The substring shares the bytes of the whole string from the third one on, so both
            // references have to move by the same distance.
            sable_substring(&keep.value.a[k++], &s, 2, s.length - 2);
        }
    }
    int blocks = string_blocks();
    // The second round collects a heap that is already compact, which must change nothing. blocks
    // remains the count from before the first round.
    for (int round = 0; round < 2; round++) {
        sable_collect_garbage(1);
        EXPECT_LT(string_blocks(), blocks);
        for (int i = 0; i < kStrings / kEvery; i++) {
            const SableObject& whole = keep.value.a[2 * i];
            const SableObject& part = keep.value.a[2 * i + 1];
            ASSERT_EQ(label(i * kEvery), text(whole));
            ASSERT_EQ(label(i * kEvery).substr(2), text(part));
            EXPECT_EQ(2, part.offset);
            // The two must still overlap after the move; a substring given a copy of its own would
            // pass the text comparison but fail here.
            EXPECT_EQ(whole.value.s + 2, part.value.s);
            // The zero byte after the text is not counted in the length, yet it has to move along
            // with it.
            EXPECT_EQ(0, whole.value.s[whole.length]);
        }
    }
    // New strings go into the compacted blocks and do not disturb the old.
    SableObject fresh = make("fresh");
    EXPECT_EQ("fresh", text(fresh));
    EXPECT_EQ(label(0), text(keep.value.a[0]));
}

TEST_F(Collector, NameTextsMoveWithTheirNames)
{
    // Garbage made ahead of the name, so that there is a gap to close in front of its text.
    for (int i = 0; i < 500; i++)
        make(label(i));
    SableName* n = name_intern("survivor");
    keep = sable_name_obj(n);
    sable_collect_garbage(1);
    EXPECT_STREQ("survivor", name_text(n));
    // The lookup goes by text, so it finds the same record only if the table still works with the
    // moved bytes.
    EXPECT_EQ(n, name_intern("survivor"));
}

TEST_F(Collector, FreesUnreachedLargeStringsAndKeepsReachedOnes)
{
    std::string big(5000, 'x');
    // A different last byte makes the comparison notice a copy that is cut short or shifted.
    big[4999] = 'y';
    keep = make(big);
    make(big);
    EXPECT_EQ(2, large_strings());
    sable_collect_garbage(1);
    EXPECT_EQ(1, large_strings());
    EXPECT_EQ(big, text(keep));
    sable_collect_garbage(1);
    EXPECT_EQ(big, text(keep));
}

TEST_F(Collector, UnreachedNamesLeaveTheTableAndCachesAreCleared)
{
    // Only this local pointer refers to the name, and the collector does not count that as a
    // reference.
    SableName* gone = name_intern("nobody-refers-to-this");
    SableName* kept = name_intern("kept-name");
    keep = sable_name_obj(kept);
    // The cache is filled by hand. The name itself survives, so a cleared flag shows that the
    // collection resets the caches of kept names as well.
    kept->cached = sable_int(5);
    kept->flags |= SABLE_NAME_CACHED;
    sable_collect_garbage(1);
    EXPECT_EQ(gone, sable_vm.free_names);
    EXPECT_FALSE(kept->flags & SABLE_NAME_CACHED);
    bool found = false;
    // Walks the table instead of calling name_intern, which would enter the name again. The lambda
    // captures nothing, so the result comes back through the void pointer.
    name_for_each([](SableName* n, void* f) {
        if (std::string(name_text(n)) == "nobody-refers-to-this")
            *static_cast<bool*>(f) = true;
    }, &found);
    EXPECT_FALSE(found);
}

TEST_F(Collector, UnreachedBlocksGoToTheirFreeLists)
{
    array(7);
    SableObject d;
    sable_new_dict(&d, 3);  // 2 * 3 + 3 objects: index 7, the list of 7-element arrays
    // A length of 4 keeps this array off the list under test, where only the dropped array and the
    // dropped dictionary should turn up.
    keep = array(4);
    sable_collect_garbage(1);
    int n = 0;
    // A free block holds the link to the next one in the value of its first object.
    for (SableObject* b = sable_vm.free_lists[7]; b; b = b[0].value.a)
        n++;
    EXPECT_EQ(2, n);
    SableObject again = array(7);
    EXPECT_EQ(1, sable_vm.free_lists[7] != nullptr);
    EXPECT_EQ(7, again.length);
}

TEST_F(Collector, DeepNestingIsMarkedWithoutRecursion)
{
    constexpr int kDepth = 100000;
    SableObject chain = make("bottom");
    // Each turn wraps the chain in one more array, so the string ends up 100000 levels down. Until
    // keep takes the chain over no root reaches it, and a collection in between would free it.
    for (int i = 0; i < kDepth; i++) {
        SableObject a = array(1);
        a.value.a[0] = chain;
        chain = a;
    }
    keep = chain;
    for (int i = 0; i < 1000; i++)
        make(label(i));
    sable_collect_garbage(1);
    SableObject o = keep;
    int depth = 0;
    while (sable_is(o, SABLE_T_ARRAY)) {
        o = o.value.a[0];
        depth++;
    }
    EXPECT_EQ(kDepth, depth);
    EXPECT_EQ("bottom", text(o));
}

TEST_F(Collector, MoreBlocksThanTheMarkStackHoldsAreAllMarked)
{
    // Wide where the test before is deep: marking one array uncovers 20000 more blocks at once.
    constexpr int kWide = 20000;
    keep = array(kWide);
    for (int i = 0; i < kWide; i++) {
        make(label(i));  // garbage between the survivors
        SableObject inner = array(1);
        inner.value.a[0] = make(label(i));
        keep.value.a[i] = inner;
    }
    sable_collect_garbage(1);
    sable_collect_garbage(1);
    for (int i = 0; i < kWide; i++)
        ASSERT_EQ(label(i), text(keep.value.a[i].value.a[0]));
}

TEST_F(Collector, ClosesAndFreesUnreachedStreamsAndKeepsAFilterSource)
{
    SableStream* dropped = psf_sopen("abc", 3, "r");
    // No root refers to source directly; it survives only if marking goes on from the filter to
    // the stream it reads.
    SableStream* source = psf_sopen("def", 3, "r");
    auto read = [](void*, void*, unsigned char*, int) { return 0; };
    SableStream* filter = psf_hookopen(source, nullptr, read, nullptr);
    keep = sable_file_obj(filter);
    sable_collect_garbage(1);
    EXPECT_FALSE(stream_listed(dropped));
    EXPECT_TRUE(stream_listed(filter));
    EXPECT_TRUE(stream_listed(source));
    // Standard output is not reachable from keep either, but must outlive every collection.
    EXPECT_TRUE(stream_listed(sable_stdout));
    EXPECT_EQ('d', psf_getc(source));
}

TEST_F(Collector, KeepsTheStreamAReachedStreamIsTiedTo)
{
    SableStream* out = psf_sopen("", 0, "w");
    SableStream* in = psf_sopen("x", 1, "r");
    // tied is a plain pointer between streams and not an object, so out is kept only if marking a
    // stream follows this field too.
    in->tied = out;
    keep = sable_file_obj(in);
    sable_collect_garbage(1);
    EXPECT_TRUE(stream_listed(out));
}

// Deliberately not a root: the string stays alive, and this reference follows it when it moves,
// only because the hook hands its address to mark_token.
SableObject marked_by_hook;
void hook_marker() { mark_token(&marked_by_hook); }
int fontids_seen = 0;
void count_fontid(SableObject*) { fontids_seen++; }

TEST_F(Collector, MarkerHooksKeepWhatTheyMark)
{
    marked_by_hook = make("held by a module");
    sable_add_gc_marker(hook_marker);
    fontids_seen = 0;
    sable_fontid_mark_hook = count_fontid;
    keep = array(1);
    keep.value.a[0] = sable_obj(SABLE_T_FONTID);
    for (int i = 0; i < 1000; i++)
        make(label(i));
    sable_collect_garbage(1);
    EXPECT_EQ("held by a module", text(marked_by_hook));
    EXPECT_EQ(1, fontids_seen);
}

TEST_F(Collector, DoesNothingUnforcedWhileAutomaticCollectionIsOff)
{
    make("garbage");
    // The counter tells whether a collection took place: a call that returns early leaves it
    // alone, a real one sets it to zero.
    size_t counter = sable_vm_counter;
    sable_collect_garbage(0);
    EXPECT_EQ(counter, sable_vm_counter);
    sable_auto_collect = 1;
    sable_collect_garbage(0);
    EXPECT_EQ(0u, sable_vm_counter);
}

// ---------------------------------------------------------------- whole programs

// Pops its operand, collects, then fails: the executor puts the operand
// back, so the collection must have kept and moved it.
void pop_collect_fail()
{
    sable_pop();
    sable_collect_garbage(1);
    // Fill the compacted block, taking the room of anything dropped.
    std::string x(1000, 'X');
    // Nine strings of X overwrite any room wrongly given away, so a lost operand would show up as
    // X instead of its own text.
    for (int i = 0; i < 9; i++) {
        SableObject scribble;
        sable_make_string(&scribble, x.data(), 1000);
    }
    sable_error(SABLE_TYPECHECK);
}
const SableOperator pop_collect_op = {.handler = pop_collect_fail, .unwind = nullptr, .name = "popcollect"};

TEST(CollectorInPrograms, KeepsTheOperandsAFailingOperatorTook)
{
    // The loop discards 100 strings of 50 bytes before the operand is scanned, so the operand lies
    // behind garbage and has to move.
    PsResult r = control_fixture::run("100 { 50 string pop } repeat (keep me) popcollect", false,
                                      {&pop_collect_op});
    EXPECT_EQ("typecheck", r.error_name);
    EXPECT_EQ("(keep me) -popcollect-", r.stack_text());
}

TEST(CollectorInPrograms, RestoreSendsARootBackToNull)
{
    // A module's slot set after the save to something made after it.
    static SableObject slot;
    static void (*set)() = [] {
        slot = sable_pop();
    };
    static const SableOperator set_op = {.handler = set, .unwind = nullptr, .name = "setslot"};
    // The array is newer than the save, so restore discards it. The first callback registers the
    // slot before the program runs; the second pushes it afterwards, where a null shows that no
    // pointer to the discarded array was left.
    PsResult r = control_fixture::run("save [ 1 2 ] setslot restore", false, {&set_op},
                                      [] { sable_add_gc_root(&slot); },
                                      [] { sable_opush(slot); });
    EXPECT_EQ("null", r.stack_text());
}

uint32_t peak_in_use = 0;
void sample()
{
    uint32_t in_use = sable_memory_counters().in_use;
    if (in_use > peak_in_use)
        peak_in_use = in_use;
}
const SableOperator sample_op = {.handler = sample, .unwind = nullptr, .name = "sample"};

struct Workload {
    const char* program;
    uint32_t bound;  // bytes the VM may hold at its peak
};

class ShortLivedStrings : public ::testing::TestWithParam<Workload> {};

TEST_P(ShortLivedStrings, RunInBoundedMemoryAndLeaveNothing)
{
    peak_in_use = 0;
    // Memory held before the job is subtracted from the peak. The values are unsigned, so a
    // program that never called sample would leave the peak at 0 and the difference could wrap.
    uint32_t before = sable_memory_counters().in_use;
    PsResult r = control_fixture::run(GetParam().program, false, {&sample_op});
    EXPECT_EQ("", r.error_name);
    EXPECT_FALSE(r.job_ended);
    EXPECT_LT(peak_in_use - before, GetParam().bound);
    EXPECT_EQ(0u, sable_memory_job_bytes());
    EXPECT_EQ("", r.output);  // no leak report, no other message
}

// Each program allocates more in total than its bound, so it passes only if memory is reused: the
// third makes 20 MB under a bound of 8, the last 200 MB under 72, the pressure limit plus 8.
const Workload workloads[] = {
    // 500 MB in strings of 1000 bytes, packed in blocks.
    {"0 vmreclaim 500000 { 1000 string pop sample } repeat", 8u << 20},
    // 500 MB in strings of 2000 bytes, each a large string of its own.
    {"0 vmreclaim 250000 { 2000 string pop sample } repeat", 8u << 20},
    // Without automatic collection, every restore collects.
    {"20000 { save 1000 string pop sample restore } repeat", 8u << 20},
    // Without either, memory pressure collects (64 MB by default).
    {"200000 { 1000 string pop sample } repeat", 72u << 20},
};
INSTANTIATE_TEST_SUITE_P(Collections, ShortLivedStrings, ::testing::ValuesIn(workloads));

// ---------------------------------------------------------------- random programs

// Programs of loops, stops, saves and allocations, run with a collection
// at almost every step: whatever they do, each ends with the VM whole (the
// sanitizer build checks every access) and nothing left allocated. They
// have no unbounded loop, so each ends by itself.
class RandomProgram {
public:
    explicit RandomProgram(unsigned seed) : rng_(seed) {}
    std::string make() { return proc_body(0); }

private:
    int pick(int n) { return static_cast<int>(rng_() % unsigned(n)); }
    std::string proc(int depth) { return "{ " + proc_body(depth + 1) + "} "; }
    // Joins two to seven pieces. proc calls back in here one level deeper, and from depth 3 on k
    // is fixed at 0, which picks leaves only and so ends the recursion.
    std::string proc_body(int depth)
    {
        // The names a and d are defined by the prelude of the test. Many leaves fail when the
        // stack holds the wrong operands, which exercises the error paths as well.
        static const char* const leaves[] = {
            "1 ", "(text) ", "save ", "restore ", "pop ", "dup ", "exch ", "exit ", "stop ",
            "1 vmreclaim ", "count ", "30 array execstack ", "[ 1 (a) [ 2 ] ] ", "/k (v) def ",
            "currentfile ", "100 string ", "3000 string ", "5 dict ", "countexecstack ",
            "save /k [ 1 ] def ", "d /x (y) put ", "a 0 (z) put ", "a { } forall ",
            "d { pop pop } forall ", "(abc) { pop } forall ", "a 1 1 getinterval ",
            "(str) 1 2 getinterval ", "save (x) pop restore ", "save /k 2 def restore ",
            "save a 0 7 put d /x 1 put restore ",
        };
        std::string out;
        int n = 2 + pick(6);
        for (int i = 0; i < n; i++) {
            int k = depth < 3 ? pick(12) : 0;
            switch (k) {
            case 1: out += proc(depth) + "stopped "; break;
            case 2: out += proc(depth) + "exec "; break;
            case 3: out += std::to_string(pick(4)) + " " + proc(depth) + "repeat "; break;
            case 4: out += "0 1 " + std::to_string(pick(4)) + " " + proc(depth) + "for "; break;
            case 5: out += "[ 1 2 3 ] " + proc(depth) + "forall "; break;
            // loop has no count of its own, so the exit after the body is what ends it.
            case 6: out += "{ " + proc_body(depth + 1) + "exit } loop "; break;
            case 7: out += "true " + proc(depth) + proc(depth) + "ifelse "; break;
            default: out += leaves[pick(int(std::size(leaves)))]; break;
            }
        }
        return out;
    }
    std::mt19937 rng_;
};

TEST(RandomPrograms, KeepTheVmWholeUnderConstantCollection)
{
    const std::string prelude = "0 vmreclaim 1 setvmthreshold /a [ 1 2 3 ] def /d 5 dict def ";
    for (unsigned seed = 1; seed <= 1000; seed++) {
        std::string program = prelude + RandomProgram(seed).make();
        SCOPED_TRACE(program);
        for (bool stop_on_error : {false, true}) {
            control_fixture::run(program, stop_on_error);
            ASSERT_EQ(0u, sable_memory_job_bytes());
        }
    }
    // The prelude changed this global from inside the program, so the default is put back for
    // later tests.
    sable_vm_threshold = SABLE_VM_THRESHOLD_DEFAULT;
}

// The job's memory ceiling: a program that keeps more than it allows gets
// VMerror (not the end of the job), and the next job starts afresh.
TEST(JobCeiling, KeepingMoreThanTheCeilingIsVMerror)
{
    opt_set_memory_ceiling(8);
    // Keeps 100 arrays of 100 strings of 1000 bytes, 10,000,000 bytes in all. Everything hangs
    // from /keep, so collecting cannot make room.
    PsResult r = control_fixture::run(
        "/keep 100 array def 0 1 99 { keep exch [ 0 1 99 { pop 1000 string } for ] put } for");
    opt_set_memory_ceiling(0);
    EXPECT_EQ("VMerror", r.error_name);
    EXPECT_FALSE(r.job_ended);

    PsResult after = control_fixture::run(
        "/keep 100 array def 0 1 99 { keep exch [ 0 1 99 { pop 1000 string } for ] put } for");
    EXPECT_EQ("", after.error_name);
}

}  // namespace
