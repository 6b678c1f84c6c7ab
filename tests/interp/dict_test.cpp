// Dictionaries: probing, removal, the value cache, registration and the
// dictionary operators.
#include "interp_fixture.h"

#include <vector>

namespace {

using DictTest = InterpTest;

// Two distinct names whose buckets are equal modulo m.
std::pair<SableObject, SableObject> colliding_names(int m)
{
    // Room for the letter, ten digits and the closing zero, the longest a non-negative int gives.
    char buf[16];
    // One place for each remainder modulo m, null until a name has landed there. With m places,
    // the name after the first m must share one, so for m = 8 the loop ends by the ninth name.
    std::vector<SableObject> seen(size_t(m), sable_null());
    for (int i = 0;; i++) {
        std::snprintf(buf, sizeof buf, "k%d", i);
        SableObject n = sable_name_cstr(buf);
        SableObject& slot = seen[n.value.name->bucket % m];
        // The name found in the slot was made earlier and is returned first; callers that put the
        // pair in that order know which one gets the home slot.
        if (!sable_is(slot, SABLE_T_NULL))
            return {slot, n};
        slot = n;
    }
}

TEST_F(DictTest, RemovingTheFirstOfTwoCollidingKeysKeepsTheSecondFindable)
{
    // With the pair put in order, the first key sits at its home slot h and the second at the next
    // one. Emptying h alone would break the second key's probe, which stops at a free slot, so
    // removal has to place the second key again.
    SableObject d;
    sable_new_dict(&d, 8);
    auto [first, second] = colliding_names(8);
    SableObject one = sable_int(1), two = sable_int(2);
    sable_dict_put(&d, &first, &one);
    sable_dict_put(&d, &second, &two);
    ASSERT_EQ(1, sable_dict_remove(&d, &first));
    EXPECT_EQ(1, sable_dict_length(d));
    ASSERT_NE(nullptr, sable_dict_get(&d, &second));
    EXPECT_EQ(2, sable_dict_get(&d, &second)->value.i);
    EXPECT_EQ(nullptr, sable_dict_get(&d, &first));
    // and through the dictionary stack
    sable_dict_begin(&d);
    // A load goes through the dictionary stack and may answer from the value cache, so it is
    // tested apart from the direct get.
    ASSERT_NE(nullptr, sable_load(&second));
    EXPECT_EQ(2, sable_load(&second)->value.i);
    sable_dict_end();
}

TEST_F(DictTest, RemovalKeepsNonNameKeysFindable)
{
    SableObject d;
    sable_new_dict(&d, 4);
    // Keys other than names all start probing at slot 0, so these three form one run in slots 0, 1
    // and 2. Removing the first opens a hole at the head of that run, the worst place for the two
    // behind it.
    SableObject keys[] = {sable_int(1), sable_int(2), sable_int(3)};
    for (SableObject& k : keys)
        sable_dict_put(&d, &k, &k);
    sable_dict_remove(&d, &keys[0]);
    EXPECT_EQ(nullptr, sable_dict_get(&d, &keys[0]));
    EXPECT_EQ(2, sable_dict_get(&d, &keys[1])->value.i);
    EXPECT_EQ(3, sable_dict_get(&d, &keys[2])->value.i);
}

TEST_F(DictTest, StringKeysAreStoredAsNames)
{
    SableObject d;
    sable_new_dict(&d, 4);
    SableObject k = str("abc"), v = sable_int(5);
    sable_dict_put(&d, &k, &v);
    SableObject n = name("abc");
    EXPECT_EQ(5, sable_dict_get(&d, &n)->value.i);
    // Each entry has its key at the even index 2 * slot. This is the only key in the dictionary,
    // so nothing can have pushed it off its home slot, the bucket modulo 4.
    EXPECT_TRUE(sable_is(sable_dict_entries(d)[2 * (n.value.name->bucket % 4)], SABLE_T_NAME));
}

TEST_F(DictTest, FullDictionaryRefusesANewKeyButTakesAnOldOne)
{
    SableObject d;
    sable_new_dict(&d, 1);
    SableObject a = name("a"), b = name("b"), v = sable_int(0);
    EXPECT_EQ(0, sable_dict_put(&d, &a, &v));
    // The single slot belongs to a, so b is refused with -1. Putting a once more succeeds, because
    // replacing a value needs no free slot.
    EXPECT_EQ(-1, sable_dict_put(&d, &b, &v));
    EXPECT_EQ(0, sable_dict_put(&d, &a, &v));
    SableObject empty;
    // With no slots at all there is nothing to take a bucket modulo, so the put has to report a
    // full dictionary without probing.
    sable_new_dict(&empty, 0);
    EXPECT_EQ(-1, sable_dict_put(&empty, &a, &v));
}

TEST_F(DictTest, NoStaleCacheAfterUndef)
{
    // /a 1 def  currentdict /a undef  a
    push(name("a"));
    push(sable_int(1));
    ASSERT_EQ(0, op("def"));
    SableObject key = name("a");
    // This load comes before the undef on purpose: it gives the name a value that could be cached,
    // and only then can a stale answer show up below.
    ASSERT_NE(nullptr, sable_load(&key));
    // The top of the dictionary stack is where def has just put the key; pushing it stands in for
    // currentdict.
    push(sable_dstack.base[sable_dstack.count - 1]);
    push(name("a"));
    ASSERT_EQ(0, op("undef"));
    EXPECT_EQ(nullptr, sable_load(&key));
    push(name("a"));
    EXPECT_EQ(SABLE_UNDEFINED, op("load"));
}

TEST_F(DictTest, CacheFollowsBeginEndAndPut)
{
    SableObject key = name("x"), one = sable_int(1), two = sable_int(2);
    sable_dict_put(&sable_dstack.base[1], &key, &one);
    // The loads in between matter as much as the changes. Each one could leave a cached value for
    // x, and the next begin, end or put must make that value give way: 1, then 2 from inner, 1
    // again after the end, and 2 after the put.
    EXPECT_EQ(1, sable_load(&key)->value.i);
    SableObject inner;
    sable_new_dict(&inner, 4);
    sable_dict_put(&inner, &key, &two);
    sable_dict_begin(&inner);
    EXPECT_EQ(2, sable_load(&key)->value.i);
    sable_dict_end();
    EXPECT_EQ(1, sable_load(&key)->value.i);
    sable_dict_put(&sable_dstack.base[1], &key, &two);  // a put below the top
    EXPECT_EQ(2, sable_load(&key)->value.i);
}

TEST_F(DictTest, ForallOrderIsSlotOrder)
{
    // Names land at their bucket modulo maxlength: slot order shows the hash.
    SableObject d;
    // Sorting by remainder gives the slot order only while the four names have different
    // remainders modulo 16. Two names with the same one would be ordered here by text but in the
    // dictionary by insertion, so check the remainders when changing a text.
    sable_new_dict(&d, 16);
    const char* texts[] = {"moveto", "lineto", "stroke", "fill"};
    for (const char* t : texts) {
        SableObject k = name(t), v = sable_null();
        sable_dict_put(&d, &k, &v);
    }
    std::vector<std::string> order;
    SableObject* e = sable_dict_entries(d);
    // Walks the slots directly from 0 to 15, reading the key of each pair and skipping free slots,
    // whose key is not a name.
    for (int i = 0; i < 16; i++)
        if (sable_is(e[2 * i], SABLE_T_NAME))
            order.push_back(name_text(e[2 * i].value.name));
    std::vector<std::pair<unsigned, std::string>> expected;
    for (const char* t : texts)
        expected.push_back({name_hash(t, int(std::strlen(t))) % 16, t});
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(4u, order.size());
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(expected[i].second, order[i]);
}

// The slots plain probing gives: a name starts at its bucket modulo m,
// any other key at 0; removal places the keys of the rest of the run again.
struct ProbedSlots {
    // Only keys are modelled, since a key's place does not depend on its value. Null marks a free
    // slot.
    std::vector<SableObject> keys;
    explicit ProbedSlots(int m) : keys(size_t(m), sable_null()) {}
    // Names are equal when they are the same name record, integers when their values are.
    // Everything else counts as different, two nulls included, which is why the slot check below
    // tests free slots separately.
    static bool same(const SableObject& a, const SableObject& b)
    {
        if (sable_is(a, SABLE_T_NAME) || sable_is(b, SABLE_T_NAME))
            return sable_is(a, SABLE_T_NAME) && sable_is(b, SABLE_T_NAME) &&
                   a.value.name == b.value.name;
        return sable_is(a, SABLE_T_INTEGER) && sable_is(b, SABLE_T_INTEGER) &&
               a.value.i == b.value.i;
    }
    // Returns the slot that holds k or, failing that, the first free slot on its probe path, and
    // -1 when other keys fill the whole table. A result of 0 or more therefore does not yet mean
    // that k is present.
    int find(const SableObject& k) const
    {
        int m = int(keys.size());
        int i = sable_is(k, SABLE_T_NAME) ? k.value.name->bucket % m : 0;
        // The probe wraps at the end and looks at each slot once: with m = 8 and a start of 6 it
        // visits 6, 7, 0 and so on up to 5.
        for (int p = 0; p < m; p++, i = (i + 1) % m)
            if (sable_is(keys[size_t(i)], SABLE_T_NULL) || same(keys[size_t(i)], k))
                return i;
        return -1;
    }
    void put(const SableObject& k)
    {
        // A full table makes find return -1 and the key is dropped, matching the put that the real
        // dictionary refuses.
        if (int i = find(k); i >= 0)
            keys[size_t(i)] = k;
    }
    void remove(const SableObject& k)
    {
        int m = int(keys.size()), i = find(k);
        if (i < 0 || sable_is(keys[size_t(i)], SABLE_T_NULL))
            return;
        keys[size_t(i)] = sable_null();
        // Goes through the rest of the run up to the next free slot. If A and B both start at 3
        // they sit in 3 and 4; once A is gone, B is lifted out of 4, find gives 3, and B moves
        // there.
        for (int j = (i + 1) % m; !sable_is(keys[size_t(j)], SABLE_T_NULL); j = (j + 1) % m) {
            SableObject moved = keys[size_t(j)];
            // Emptied before the search, so a key that moves back leaves no second copy behind,
            // and a key with no earlier place to go finds this same slot again.
            keys[size_t(j)] = sable_null();
            keys[size_t(find(moved))] = moved;
        }
    }
};

// Large dictionaries find names through an index; the slots every key
// takes, and so the forall order, stay those of plain probing, through
// puts, removals, a full dictionary and a restore.
TEST_F(DictTest, LargeDictionariesKeepTheSlotsOfPlainProbing)
{
    // The loop below makes 1300 keys for these 1200 slots, so the dictionary can fill up and still
    // have keys to refuse. Every tenth key, 130 in all, is an integer; they all start at slot 0
    // and build a long run that names with low buckets get caught up in.
    constexpr int kSlots = 1200;
    SableObject d;
    ASSERT_NE(nullptr, sable_new_dict(&d, kSlots));
    ProbedSlots model(kSlots);
    std::vector<SableObject> keys;
    char buf[16];
    for (int i = 0; i < kSlots + 100; i++) {
        std::snprintf(buf, sizeof buf, "n%d", i);
        keys.push_back(i % 10 == 9 ? sable_int(i) : name(buf));
    }
    // The ASSERT in here leaves only the lambda when it fails; the test itself goes on to the next
    // step.
    auto check = [&](const char* when) {
        SableObject* e = sable_dict_entries(d);
        for (int i = 0; i < kSlots; i++)
            ASSERT_TRUE(ProbedSlots::same(e[2 * i], model.keys[size_t(i)]) ||
                        (sable_is(e[2 * i], SABLE_T_NULL) &&
                         sable_is(model.keys[size_t(i)], SABLE_T_NULL)))
                << when << ": slot " << i;
        for (const SableObject& k : keys) {
            int i = model.find(k);
            // find also returns a free slot for a missing key, so presence needs the second test.
            bool present = i >= 0 && !sable_is(model.keys[size_t(i)], SABLE_T_NULL);
            EXPECT_EQ(present, sable_dict_get(&d, &k) != nullptr) << when;
        }
    };
    // A fixed seed gives the same puts and removals on every run, so a failure can be repeated.
    unsigned seed = 7;
    // Unsigned arithmetic wraps without harm. The shift drops the low bits, which repeat after a
    // few steps in this kind of generator; the lowest two would make next() % 4 cycle with a
    // period of four.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int round = 0; round < 2 * kSlots; round++) {
        const SableObject& k = keys[next() % keys.size()];
        SableObject v = sable_int(round);
        if (next() % 4 == 0) {
            sable_dict_remove(&d, &k);
            model.remove(k);
        } else {
            // The model is asked before it takes the key itself: -1 is expected only when k is
            // absent and no slot is free.
            EXPECT_EQ(model.find(k) < 0 ? -1 : 0, sable_dict_put(&d, &k, &v));
            model.put(k);
        }
    }
    check("after puts and removals");
    // All 1300 keys are offered again, so the last free slots are taken and the rest are refused,
    // which makes the length exactly 1200.
    for (const SableObject& k : keys) {  // fill it up
        SableObject v = sable_null();
        sable_dict_put(&d, &k, &v);
        model.put(k);
    }
    ASSERT_EQ(kSlots, sable_dict_length(d));
    check("full");

    // Changes after a save are undone by the restore.
    ProbedSlots saved = model;
    ASSERT_EQ(0, op("save"));
    // The save object is kept in a local and pushed again below, as restore takes it from the
    // operand stack.
    SableObject save = pop();
    // Every third key goes, names and integers alike. Some were refused earlier and are not in the
    // dictionary; removing them must change nothing on either side.
    for (size_t i = 0; i < keys.size(); i += 3) {
        sable_dict_remove(&d, &keys[i]);
        model.remove(keys[i]);
    }
    check("after the save");
    push(d);  // on the stack, so the restore sends it to the saved slots
    push(save);
    ASSERT_EQ(0, op("restore"));
    // Nothing updates the local d, so the object that went through the restore on the operand
    // stack takes its place before the check.
    d = pop();
    model = saved;
    check("after the restore");
}

TEST_F(DictTest, SecondRegistrationKeepsTheFirstAndSaysSo)
{
    // A dictionary entry points to its operator record rather than holding a copy, so a record
    // handed to add_op has to outlive the call.
    static const SableOperator again = {.handler = [] {}, .unwind = nullptr, .name = "def"};
    SableObject* before = sable_dict_get_cstr(&sable_systemdict, "def");
    // The record's address is copied out because before points at the entry itself and would show
    // a replacement too.
    const SableOperator* first = before->value.op;
    testing::internal::CaptureStderr();
    add_op(&again);
    EXPECT_EQ("add_op: def already defined in systemdict!\n        Later definition ignored!\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(first, sable_dict_get_cstr(&sable_systemdict, "def")->value.op);
}

TEST_F(DictTest, BuildDictionaryFromMarkedPairs)
{
    struct Case {
        std::vector<SableObject> items;  // above the mark
        // An odd number of items is a rangecheck and a null key a typecheck. A repeated key is no
        // error; it takes one entry, hence length 1 for four items.
        int error;
        int length;
    } cases[] = {
        {{name("a"), sable_int(1), name("b")}, SABLE_RANGECHECK, 0},
        {{sable_int(1), sable_int(2)}, 0, 1},
        {{sable_null(), sable_int(2)}, SABLE_TYPECHECK, 0},
        {{name("a"), sable_int(1), name("a"), sable_int(2)}, 0, 1},
    };
    for (const Case& c : cases) {
        // Failing cases leave their operands behind, so each case starts from an empty stack.
        sable_ostack.count = 0;
        ASSERT_EQ(0, op("<<"));
        for (const SableObject& o : c.items)
            push(o);
        EXPECT_EQ(c.error, op(">>"));
        if (c.error == 0) {
            ASSERT_EQ(1, sable_ostack.count);
            EXPECT_EQ(c.length, sable_dict_length(sable_ostack.base[0]));
        } else {
            // A refused >> puts everything back, the mark included: the three items of the first
            // case leave four objects.
            EXPECT_EQ(int(c.items.size()) + 1, sable_ostack.count);
        }
    }
    sable_ostack.count = 0;
    EXPECT_EQ(SABLE_UNMATCHEDMARK, op(">>"));
}

TEST_F(DictTest, EndAndCleardictstackKeepTheBottomTwo)
{
    // Only the two permanent dictionaries are on the stack here, so there is nothing that end may
    // take off.
    EXPECT_EQ(SABLE_DICTSTACKUNDERFLOW, op("end"));
    SableObject d;
    for (int i = 0; i < 3; i++) {
        sable_new_dict(&d, 1);
        sable_dict_begin(&d);
    }
    ASSERT_EQ(0, op("cleardictstack"));
    EXPECT_EQ(2, sable_dstack.count);
}

TEST_F(DictTest, DictionaryStackOverflowsAt1024)
{
    SableObject d;
    // One empty dictionary is enough, since the same one may be on the stack many times.
    sable_new_dict(&d, 0);
    int err = 0;
    try {
        // Only the exception ends this loop. The stack starts with two dictionaries, so 1022 calls
        // succeed and the next one throws, leaving the count at 1024.
        while (true)
            sable_dict_begin(&d);
    } catch (const SableError& e) {
        err = e.number;
    }
    EXPECT_EQ(SABLE_DICTSTACKOVERFLOW, err);
    EXPECT_EQ(1024, sable_dstack.count);
}

TEST_F(DictTest, OperatorErrors)
{
    // A negative size is a rangecheck, while 70000 is past the largest dictionary, 65535, and
    // gives a limitcheck. Cases with too few operands expect stackunderflow.
    struct Case {
        const char* op;
        std::vector<SableObject> operands;
        int error;
    } cases[] = {
        {"dict", {sable_int(-1)}, SABLE_RANGECHECK},
        {"dict", {sable_int(70000)}, SABLE_LIMITCHECK},
        {"dict", {name("x")}, SABLE_TYPECHECK},
        {"dict", {}, SABLE_STACKUNDERFLOW},
        {"def", {sable_null(), sable_int(1)}, SABLE_TYPECHECK},
        {"def", {sable_int(1)}, SABLE_STACKUNDERFLOW},
        {"load", {name("nowhere")}, SABLE_UNDEFINED},
        {"begin", {sable_int(1)}, SABLE_TYPECHECK},
        {"bind", {sable_int(1)}, SABLE_TYPECHECK},
        {"known", {sable_int(1), name("a")}, SABLE_TYPECHECK},
        {"where", {sable_null()}, SABLE_TYPECHECK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        sable_ostack.count = 0;
        for (const SableObject& o : c.operands)
            push(o);
        EXPECT_EQ(c.error, op(c.op));
        EXPECT_EQ(int(c.operands.size()), sable_ostack.count);  // operands put back
    }
}

TEST_F(DictTest, ReadOnlyDictionaryRefusesStoreAndUndef)
{
    SableObject d;
    sable_new_dict(&d, 2);
    SableObject k = name("k"), v = sable_int(1);
    // Put in while the dictionary is still writable, so that undef and store below are refused
    // over a key that exists.
    sable_dict_put(&d, &k, &v);
    sable_set_dict_access(d, SABLE_ACC_READONLY);
    push(d);
    push(k);
    EXPECT_EQ(SABLE_INVALIDACCESS, op("undef"));
    // The refused undef has put its two operands back; they would otherwise lie under those of
    // store.
    sable_ostack.count = 0;
    sable_dict_begin(&d);
    push(k);
    push(v);
    EXPECT_EQ(SABLE_INVALIDACCESS, op("store"));
    // Without any access even maxlength, which only reads, is refused.
    sable_set_dict_access(d, SABLE_ACC_NONE);
    sable_ostack.count = 0;
    push(d);
    EXPECT_EQ(SABLE_INVALIDACCESS, op("maxlength"));
}

TEST_F(DictTest, WhereStoreAndKnownFindTheTopmostHolder)
{
    SableObject k = name("w"), one = sable_int(1);
    sable_dict_put(&sable_dstack.base[1], &k, &one);
    SableObject top;
    sable_new_dict(&top, 4);
    sable_dict_begin(&top);
    push(k);
    ASSERT_EQ(0, op("where"));
    // where leaves the dictionary with a boolean above it, so the boolean comes off first.
    EXPECT_TRUE(pop().value.i);
    // Equal storage pointers show that it is the very dictionary on the stack, not one with the
    // same contents.
    EXPECT_EQ(sable_dstack.base[1].value.a, pop().value.a);
    push(k);
    push(sable_int(9));
    ASSERT_EQ(0, op("store"));  // into userdict, which holds w
    // top lies above the holder and stays empty: store changes the dictionary that has the key,
    // where def would have used the top one.
    EXPECT_EQ(0, sable_dict_length(top));
    EXPECT_EQ(9, sable_dict_get(&sable_dstack.base[1], &k)->value.i);
    push(top);
    push(k);
    ASSERT_EQ(0, op("known"));
    // known asks only the dictionary it is given, so w in userdict does not count.
    EXPECT_FALSE(pop().value.i);
}

TEST_F(DictTest, BindReplacesOperatorNamesAndTerminatesOnCycles)
{
    // { def { def } } whose inner procedure also holds the outer one.
    SableObject outer, inner;
    sable_new_array(&outer, 2);
    sable_new_array(&inner, 2);
    // The flags are set before the arrays are stored in each other, because an assignment copies
    // the object together with its flag.
    sable_set_exec(outer, true);
    sable_set_exec(inner, true);
    outer.value.a[0] = sable_name_cstr("def", true);
    outer.value.a[1] = inner;
    inner.value.a[0] = sable_name_cstr("def", true);
    inner.value.a[1] = outer;
    push(outer);
    ASSERT_EQ(0, op("bind"));
    // The locals see what bind changed because copies of an array object share their elements.
    // Reaching these lines at all shows that the cycle came to an end.
    EXPECT_TRUE(sable_is(outer.value.a[0], SABLE_T_OPERATOR));
    EXPECT_TRUE(sable_is(inner.value.a[0], SABLE_T_OPERATOR));
    // Literal names and unknown names stay.
    SableObject p;
    sable_new_array(&p, 2);
    p.value.a[0] = sable_name_cstr("def");
    p.value.a[1] = sable_name_cstr("nosuchop", true);
    push(p);
    ASSERT_EQ(0, op("bind"));
    EXPECT_TRUE(sable_is(p.value.a[0], SABLE_T_NAME));
    EXPECT_TRUE(sable_is(p.value.a[1], SABLE_T_NAME));
}

TEST_F(DictTest, DictstackFillsTheInitialSubarray)
{
    SableObject a;
    sable_new_array(&a, 5);
    push(a);
    ASSERT_EQ(0, op("dictstack"));
    SableObject r = pop();
    // The two dictionaries fill the front of the five elements, and the result is cut to length 2
    // with the bottom of the stack, systemdict, first. One element is too few for two
    // dictionaries.
    EXPECT_EQ(2, r.length);
    EXPECT_EQ(sable_systemdict.value.a, r.value.a[0].value.a);
    sable_new_array(&a, 1);
    push(a);
    EXPECT_EQ(SABLE_RANGECHECK, op("dictstack"));
}

TEST_F(DictTest, CopyDictionaryNeedsAnEmptyLargeEnoughDestination)
{
    SableObject src, small, dst;
    sable_new_dict(&src, 4);
    sable_dict_put_int(&src, "a", 1);
    sable_dict_put_int(&src, "b", 2);
    sable_new_dict(&small, 1);
    // What counts is the number of entries, not the slots of the source: src has four slots but
    // two entries, so one slot is too few and the two slots of dst are enough.
    EXPECT_EQ(nullptr, sable_copy_dictionary(&src, &small));
    sable_new_dict(&dst, 2);
    ASSERT_EQ(&dst, sable_copy_dictionary(&src, &dst));
    int v = 0;
    EXPECT_EQ(0, sable_dict_get_int_cstr(&dst, "b", &v));
    EXPECT_EQ(2, v);
    double x = 0;
    // The value was stored as an integer; the number getter takes it as well. A missing key gives
    // -1.
    EXPECT_EQ(0, sable_dict_get_number_cstr(&dst, "a", &x));
    EXPECT_EQ(-1, sable_dict_get_number_cstr(&dst, "zzz", &x));
}

}  // namespace
