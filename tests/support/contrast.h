// How far a colour stands out from another as screen readability measures
// it, for tests of what a person can see on a plot.
#pragma once

#include <algorithm>
#include <cmath>

namespace testing_support {

// Relative luminance of a 0xRRGGBB colour as screens show it.
inline double Luminance(int rgb)
{
    const auto channel = [](int byte) {
        const double v = byte / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}

// 1 for the same luminance, 21 for white on black; below 3 a thin line is
// hard to see.
inline double Contrast(int a, int b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace testing_support
