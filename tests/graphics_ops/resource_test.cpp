// The resource categories and operators, the default halftone and
// makepattern.
#include "gops_fixture.h"
#include "graphics_ops/resource.h"

namespace {

// Runs short PostScript programs and compares the operand stack and error code each leaves with
// the expected pair; a failing operator is expected to leave its operands in place. The fixture
// installs the resource and pattern operators through the extra hook, which it sets after the base
// set-up has run.
class ResourceTest : public GopsProgramTest {
protected:
    void SetUp() override
    {
        GopsProgramTest::SetUp();
        engine = false;
        extra = [] {
            resource_init();
            pattern_init();
        };
    }
};

TEST_F(ResourceTest, InstancesLiveInTheirCategoryDictionary)
{
    // defineresource leaves the instance on the stack, so defining and then finding X gives 5
    // twice.
    check({
        // A category systemdict does not know stands in the Category dictionary.
        {"/X 5 /Unknown defineresource /X /Unknown findresource", "5 5", 0},
        // A missing instance: undefinedresource, which a bare errordict
        // does not have.
        {"/X /Generic findresource", "/X /Generic", SABLE_UNDEFINED},
        {"/X 5 /Unknown defineresource pop Category /X get", "5", 0},
        {"/F /Form resourcestatus", "false", 0},
        {"/F 1 /Form defineresource pop /F /Form resourcestatus", "0 -1 true", 0},
        {"/F (x) /Form defineresource Form /F get", "(x) (x)", 0},
        {"/Q 1 /Font defineresource pop Font /Q get", "1", 0},
        // An operator in systemdict is not a category dictionary.
        {"/X 5 /add defineresource pop Category /X get /X /add findresource", "5 5", 0},
    });
}

TEST_F(ResourceTest, OperandsAreChecked)
{
    // Access belongs to the dictionary and not to the object popped, so making Form read-only
    // still blocks the later defineresource.
    check({
        {"/X 5 defineresource", "/X 5", SABLE_STACKUNDERFLOW},
        {"/X findresource", "/X", SABLE_STACKUNDERFLOW},
        {"/X resourcestatus", "/X", SABLE_STACKUNDERFLOW},
        {"/X 5 (Form) defineresource", "/X 5 (Form)", SABLE_TYPECHECK},
        {"/X 5 findresource", "/X 5", SABLE_TYPECHECK},
        {"/X 5 resourcestatus", "/X 5", SABLE_TYPECHECK},
        {"Form readonly pop /X 5 /Form defineresource", "/X 5 /Form", SABLE_INVALIDACCESS},
    });
}

TEST_F(ResourceTest, CategoriesAreNewAtEveryJob)
{
    // The first program leaves F in Form; the second, run by a separate call, must not find it
    // there.
    check({{"/F 1 /Form defineresource", "1", 0}});
    check({{"/F /Form resourcestatus", "false", 0}});
}

TEST_F(ResourceTest, TheDefaultHalftoneIsOneSharedDictionary)
{
    // A put of 60 through one currenthalftone shows in the next, since both push the same
    // dictionary. The later row that reads 30 again shows that the change ends with its program.
    check({
        {"currenthalftone /Frequency get", "30", 0},
        {"currenthalftone dup /HalftoneType get exch /Angle get", "1 0", 0},
        {"currenthalftone /Frequency 60 put currenthalftone /Frequency get", "60", 0},
        {"currenthalftone Halftone /Halftone2 get eq", "true", 0},
        {"currenthalftone sethalftone currenthalftone /Frequency get", "30", 0},
        {"sethalftone", "", SABLE_STACKUNDERFLOW},
    });
}

TEST_F(ResourceTest, MakepatternCopiesThePatternDictionary)
{
    // The copy holds A and B but is a different object, with a capacity of 5 where p had 3. A put
    // into it does not reach p.
    check({
        {"/p 3 dict def p /A 1 put p /B 2 put p matrix makepattern "
         "dup p eq exch dup /A get exch dup /B get exch maxlength",
         "false 1 2 5", 0},
        {"/p 1 dict def p matrix makepattern /A 1 put p /A known", "false", 0},
        {"1 dict 5 makepattern", "-dict- 5", SABLE_TYPECHECK},
        {"5 [1 0 0 1 0 0] makepattern", "5 [1 0 0 1 0 0]", SABLE_TYPECHECK},
        {"[1 0 0 1 0 0] makepattern", "[1 0 0 1 0 0]", SABLE_STACKUNDERFLOW},
        {"1 dict noaccess [1 0 0 1 0 0] makepattern", "-dict- [1 0 0 1 0 0]", SABLE_INVALIDACCESS},
    });
}

}  // namespace
