// The text module's default family name.
#include "model/text_family.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextFamily, DefaultFamilyIsHelveticaUntilSet)
{
    EXPECT_STREQ(tfGetDefaultFamilyName(), "Helvetica");
}

TEST(TextFamily, SetDefaultFamilyCopiesAndCutsToTheBuffer)
{
    tfSetDefaultFamily("Times");
    EXPECT_STREQ(tfGetDefaultFamilyName(), "Times");
    tfSetDefaultFamily(nullptr);
    EXPECT_STREQ(tfGetDefaultFamilyName(), "Times");
    std::string longer(100, 'x');
    tfSetDefaultFamily(longer.c_str());
    EXPECT_EQ(std::string(tfGetDefaultFamilyName()), longer.substr(0, TF_DEFAULT_FAMILY_SIZE - 1));
    tfSetDefaultFamily("Helvetica");
}

}  // namespace
