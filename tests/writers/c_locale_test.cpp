// The shared "C" locale: numbers read and written with a decimal point
// whatever the thread's locale, and never as NaN or infinity.
#include "platform/c_locale.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "writers/comma_locale.h"

namespace {

// Runs fn with a thread locale whose decimal point is a comma, or skips.
template <typename Fn>
void with_comma_locale(Fn fn)
{
    locale_t comma = testlocale::comma_locale();
    if (!comma)
        GTEST_FAIL() << "no locale with a decimal comma (localedef, locales in scripts/deps.sh)";
    locale_t old = uselocale(comma);
    fn();
    uselocale(old);
    freelocale(comma);
}

}  // namespace

TEST(CLocale, FormatsAndScansWithADecimalPoint)
{
    char buf[32];
    c_snprintf(buf, sizeof buf, "%.2f", 2.5);
    EXPECT_STREQ(buf, "2.50");
    EXPECT_EQ(c_strtod("1.25", nullptr), 1.25);
    with_comma_locale([] {
        char b[32];
        c_snprintf(b, sizeof b, "%.2f", 2.5);
        EXPECT_STREQ(b, "2.50");
        EXPECT_EQ(c_strtod("1.25", nullptr), 1.25);
    });
}

TEST(CLocale, FiniteKeepsNumbersWritable)
{
    // Columns: value in, value out.
    const struct {
        double in, out;
    } cases[] = {
        {1.5, 1.5},
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
        {std::numeric_limits<double>::infinity(), 1e9},
        {-std::numeric_limits<double>::infinity(), -1e9},
        {3e12, 1e9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c_finite(c.in), c.out) << c.in;
}
