// The shared "C" locale and the number formatting and scanning done in it.
#include "platform/c_locale.h"

#include <cmath>
#include <cstdlib>

namespace {

// Holds the thread's locale while one call formats in the "C" locale.
class CLocaleScope {
public:
    CLocaleScope() noexcept
    {
        // uselocale swaps the locale of the calling thread only and returns the one it replaces.
        // If the "C" locale could not be made, saved_ stays null and the destructor restores
        // nothing.
        if (locale_t c = platform_c_locale())
            saved_ = uselocale(c);
    }
    ~CLocaleScope()
    {
        if (saved_)
            uselocale(saved_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t saved_ = static_cast<locale_t>(nullptr);
};

constexpr double NUMBER_BOUND = 1e9;

}  // namespace

locale_t platform_c_locale() noexcept
{
    // Initialised once even when threads race for it. A failed newlocale is kept too: later calls
    // return the same null without trying again.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

int platform_use_c_locale() noexcept
{
    locale_t c = platform_c_locale();
    if (!c)
        return -1;
    uselocale(c);
    return 0;
}

double c_strtod(const char* text, char** end) noexcept
{
    locale_t c = platform_c_locale();
    return c ? strtod_l(text, end, c) : std::strtod(text, end);
}

int c_vsnprintf(char* buffer, std::size_t size, const char* format, va_list args) noexcept
{
    // Must outlive the formatting call: the destructor puts the thread's own locale back once
    // vsnprintf has returned.
    CLocaleScope scope;
    return std::vsnprintf(buffer, size, format, args);
}

int c_snprintf(char* buffer, std::size_t size, const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    const int n = c_vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int c_fprintf(FILE* file, const char* format, ...) noexcept
{
    CLocaleScope scope;
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(file, format, args);
    va_end(args);
    return n;
}

double c_finite(double value) noexcept
{
    // NaN compares false with both bounds, so without this test it would reach the last return
    // unchanged. Infinities need no test of their own: +inf exceeds 1e9 and becomes 1e9.
    if (std::isnan(value))
        return 0.0;
    if (value > NUMBER_BOUND)
        return NUMBER_BOUND;
    if (value < -NUMBER_BOUND)
        return -NUMBER_BOUND;
    return value;
}
