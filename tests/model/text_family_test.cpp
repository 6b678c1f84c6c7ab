// The text module's family table, default family, glyph-metric cache,
// current attributes and temporary names, without a font list.
#include "model/text_family.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/text_fixture.h"

namespace {

// Runs first: nothing has registered a family yet.
TEST(TextFamily, WithoutFamiliesEveryLookupGivesNoFamily)
{
    // The family table is shared by all tests of the program, so the -1 and null answers below
    // hold only while the count is zero; the ASSERT ends the test at once if something was
    // registered earlier.
    ASSERT_EQ(tfFamilyCount(), 0);
    // Starts at 7 so that the -1 expected below must have been written by the failed lookup.
    int id = 7;
    EXPECT_EQ(tfFindFamily("Times", &id), 0);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(tfDefaultFamily(), -1);
    EXPECT_EQ(tfGetFamilyFile(0, 0), nullptr);
    EXPECT_EQ(tfGetFamilyName(3), nullptr);
    EXPECT_EQ(tfGetFamilyKind(0), -1);
    EXPECT_EQ(tfDingbatFamily(), -1);
    EXPECT_EQ(tfUnderlineThickness(0, 0), 0);
}

// The default name is kept apart from the table: it is answered here although no family is
// registered and tfDefaultFamily has no id to give.
TEST(TextFamily, DefaultFamilyIsHelveticaUntilSet)
{
    EXPECT_STREQ(tfGetDefaultFamilyName(), "Helvetica");
}

TEST(TextFamily, DefaultFamilyNameIsKeptWhole)
{
    tfSetDefaultFamily("Times");
    EXPECT_STREQ(tfGetDefaultFamilyName(), "Times");
    // A null name leaves the stored one in place instead of clearing it.
    tfSetDefaultFamily(nullptr);
    EXPECT_STREQ(tfGetDefaultFamilyName(), "Times");
    std::string longer(100, 'x');
    tfSetDefaultFamily(longer.c_str());
    EXPECT_EQ(std::string(tfGetDefaultFamilyName()), longer);
    // The name outlives this test, and the later ones count on Helvetica being the default.
    tfSetDefaultFamily("Helvetica");
}

// Ids taken from tfAddFontFamily are good only until tfCompleteFamilies, which closes the gap left
// by a family without files and so renumbers those after it.
TEST(TextFamily, CompletionDropsFamiliesWithoutFilesAndFillsEmptySlots)
{
    int first = -1, empty = -1, bold_only = -1, again = 42;
    ASSERT_EQ(tfAddFontFamily("Times", "TIMES*", &first), 1);
    // Adding a name twice answers 0 and leaves the id argument alone, so the 42 must survive.
    EXPECT_EQ(tfAddFontFamily("Times", "TIMES*", &again), 0);
    EXPECT_EQ(again, 42);
    ASSERT_EQ(tfAddFontFamily("Nothing", "NOTHING*", &empty), 1);
    ASSERT_EQ(tfAddFontFamily("Boldonly", "BOLDONLY*", &bold_only), 1);
    tfSetFamilyFile(first, 0, "times.pfb");
    tfSetFamilyFace(first, 0, "Times-Roman");
    // Only slot 1 gets a file and a face, so after completion the other slots must borrow both
    // from it.
    tfSetFamilyFile(bold_only, 1, "bold.pfb");
    tfSetFamilyFace(bold_only, 1, "Bold-Face");
    tfSetFamilyKind(bold_only, 2);
    tfSetFamilyFile(-1, 0, "ignored.pfb");  // no such family
    tfCompleteFamilies();

    int id = -1;
    EXPECT_EQ(tfFindFamily("Nothing", &id), 0);
    // Times was 0, Nothing 1 and Boldonly 2; with Nothing dropped, Boldonly is found at 1, and its
    // kind and files must have moved with it.
    ASSERT_EQ(tfFindFamily("Boldonly", &id), 1);
    EXPECT_EQ(id, empty);  // moved down into the dropped family's id
    EXPECT_EQ(tfGetFamilyKind(id), 2);
    for (int slot = 0; slot < TF_SLOTS; slot++) {
        EXPECT_STREQ(tfGetFamilyFile(id, slot), "bold.pfb") << slot;
        EXPECT_STREQ(tfGetFamilyFace(id, slot), "Bold-Face") << slot;
        EXPECT_EQ(tfFamilyFileBorrowed(id, slot), slot == 1 ? 0 : 1) << slot;
    }
    // Unknown ids answer the default family's name (Helvetica is not
    // registered here, so family 0).
    EXPECT_STREQ(tfGetFamilyName(99), "Times");
    // With families present a failed lookup still returns 0 but writes the default family's id,
    // here 0, where the empty table gave -1.
    EXPECT_EQ(tfFindFamily("Unknown", &id), 0);
    EXPECT_EQ(id, 0);
}

TEST(TextFamily, ManyFamiliesFitTheGrowingTable)
{
    // Families of earlier tests stay registered, so the new ids are counted from the present size.
    int base = tfFamilyCount();
    for (int i = 0; i < 300; i++) {
        int id = -1;
        std::string name = "Family" + std::to_string(i);
        ASSERT_EQ(tfAddFontFamily(name.c_str(), "", &id), 1);
        EXPECT_EQ(id, base + i);
    }
    int id = -1;
    EXPECT_EQ(tfFindFamily("Family299", &id), 1);
    EXPECT_EQ(id, base + 299);
}

TEST(TextFamily, CurrentSizeIsPointsTimesPointSize)
{
    // 10 points times 0.3527 gives the stored size of 3.527.
    tfSetCurrentSize(10);
    EXPECT_DOUBLE_EQ(tfCurrentAttrs()->size, 3.527);
    // The second argument picks the operation: 0 sets the style, 1 adds bits and 2 removes them,
    // which gives bold, then bold with underline, then underline alone.
    tfSetCurrentStyle(TF_STYLE_BOLD, 0);
    tfSetCurrentStyle(TF_STYLE_UNDERLINE, 1);
    EXPECT_EQ(tfCurrentAttrs()->style, TF_STYLE_BOLD | TF_STYLE_UNDERLINE);
    tfSetCurrentStyle(TF_STYLE_BOLD, 2);
    EXPECT_EQ(tfCurrentAttrs()->style, TF_STYLE_UNDERLINE);
    tfSetCurrentStyle(0, 0);
}

TEST(TextFamily, GlyphLookupsWithDifferentMatricesShareARecordMadeWithoutOne)
{
    // The record counts below are exact only when starting from an empty cache.
    tfFreeMetricCache();
    MrwGlyphMetric adv = {2.5, 0};
    ASSERT_NE(tfSetAdvance(1, TF_STYLE_UNDERLINE, 4.0, 'A', &adv), nullptr);
    EXPECT_EQ(tfMetricCacheRecords(), 1);
    MrwGlyphMetric got{};
    EXPECT_EQ(tfGetAdvance(1, 0, 4.0, 'A', &got), 1);  // underline is not part of the key
    EXPECT_EQ(got.x, 2.5);
    EXPECT_EQ(tfGetAdvance(1, 0, 4.0, 'B', &got), 0);
    got = {9, 9};
    EXPECT_EQ(tfGetAdvance(1, 0, 4.5, 'A', &got), 0);
    EXPECT_EQ(got.x, 0);  // a miss answers zero, not what was there

    MrwMatrix m1 = {1, 0, 0, 1, 0, 0}, m2 = {0, 1, -1, 0, 0, 0};
    MrwGlyphMetric space{};
    EXPECT_EQ(tfGetGlyphMetrics(1, 0, 4.0, &m1, ' ', nullptr, nullptr, nullptr, nullptr, &space), 1);
    // The space is answered under both matrices although only an advance for 'A' was stored, while
    // 'A' itself still misses because it has no glyph data yet.
    EXPECT_EQ(tfGetGlyphMetrics(1, 0, 4.0, &m2, ' ', nullptr, nullptr, nullptr, nullptr, &space), 1);
    EXPECT_EQ(tfGetGlyphMetrics(1, 0, 4.0, &m1, 'A', nullptr, nullptr, nullptr, nullptr, &got), 0);

    // The test does not free this block after passing it to tfSetGlyphMetrics, and the lookup must
    // give back the same pointer, not a copy.
    void* data = CorvidMalloc(16);
    MrwGlyphMetric box = {1, 2}, origin = {0, 0}, dims = {32, 8};
    tfSetGlyphMetrics(1, 0, 4.0, &m1, 'A', data, &box, &origin, &dims, &adv);
    EXPECT_EQ(tfMetricCacheRecords(), 1);  // the record took m1
    void* back = nullptr;
    MrwGlyphMetric b{};
    EXPECT_EQ(tfGetGlyphMetrics(1, 0, 4.0, &m1, 'A', &back, &b, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(back, data);
    EXPECT_EQ(b.y, 2);
    // Now that the record belongs to m1, the same glyph under m2 is a miss.
    EXPECT_EQ(tfGetGlyphMetrics(1, 0, 4.0, &m2, 'A', &back, nullptr, nullptr, nullptr, nullptr), 0);
    tfFreeMetricCache();
    EXPECT_EQ(tfMetricCacheRecords(), 0);
    EXPECT_EQ(tfGetAdvance(1, 0, 4.0, 'A', &got), 0);
}

TEST(TextFamily, TempPathIsAFreshFileInTheLibraryTempDir)
{
    std::string dir = text_fixture::make_temp_dir("text_family_tmp");
    setenv("ITEMPDIR", dir.c_str(), 1);
    char a[256], b[256];
    ASSERT_NE(mrw_temp_path(a, sizeof a, "tfXXXXXX"), nullptr);
    ASSERT_NE(mrw_temp_path(b, sizeof b, "tfXXXXXX"), nullptr);
    EXPECT_NE(std::string(a), std::string(b));
    EXPECT_EQ(std::string(a).rfind(dir + "/tf", 0), 0u);
    // The file must already exist when the call returns, which keeps the name reserved; the test
    // therefore removes both files at the end.
    struct stat st {};
    EXPECT_EQ(stat(a, &st), 0);
    // Eight bytes cannot hold the directory and the name, so the call must fail and leave an empty
    // string, not a cut path.
    char tiny[8];
    EXPECT_EQ(mrw_temp_path(tiny, sizeof tiny, "tfXXXXXX"), nullptr);
    EXPECT_STREQ(tiny, "");
    std::remove(a);
    std::remove(b);
    unsetenv("ITEMPDIR");
}

}  // namespace
