// The baseline angle of a text block's placement in tenths of a degree.
#include "writers/common/text_angle.h"

#include <cmath>

int text_angle_tenths(const MrwMatrix& m) noexcept
{
    const double degrees = std::atan2(m.a, m.c) * 180.0 / M_PI;
    const double tenths = (degrees - 90.0) * 10.0;
    return std::isfinite(tenths) ? static_cast<int>(std::trunc(tenths)) : 0;
}
