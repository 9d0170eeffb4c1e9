// Frame and time conversions and fitting a panel to the screen.
#include <gtest/gtest.h>

#include <cstdint>

#include "shared/hardware.h"
#include "hardware_setup/menu_adc_parm.h"

namespace {

TEST(Conversions, FramesToTimeInEveryUnit)
{
    // Frames times the period gives µs, which the unit then divides: 36,000,000 frames of 100 µs
    // are 3.6e9 µs, one hour in unit 4. Units 5 and 6 share the divisor of unit 2, seconds.
    struct Case { std::uint64_t frames; int unit; double period; double expected; };
    const Case cases[] = {
        {1000, 0, 2.5, 2500.0},       {1000, 1, 2.5, 2.5},           {1'000'000, 2, 1.0, 1.0},
        {60'000'000, 3, 1.0, 1.0},    {36'000'000, 4, 100.0, 1.0},   {2'000'000, 5, 1.0, 2.0},
        {2'000'000, 6, 1.0, 2.0},     {7, 9, 3.0, 21.0},             // unknown unit stays in µs
        {std::uint64_t{1} << 63, 2, 1.0, 9223372036854.775808},      // stays positive
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(WindowConvertKadrsToTime(c.frames, c.unit, c.period), c.expected) << c.unit;
}

TEST(Conversions, TimeToFramesOverTheWholeUnsignedRange)
{
    // The inverse: 2.5 ms is 2500 µs, and at 2.5 µs a frame that makes 1000 frames. Results
    // outside the unsigned 64-bit range are pinned to its ends, and a zero period gives 0 instead
    // of a division by zero.
    struct Case { double duration; int unit; double period; std::uint64_t expected; };
    const Case cases[] = {
        {2.5, 1, 2.5, 1000},
        {1.0, 3, 1.0, 60'000'000},
        {1.9999, 0, 1.0, 1},                                          // truncated toward zero
        {9223372036854775808.0, 0, 1.0, std::uint64_t{1} << 63},      // 2^63
        {3.0 * 4611686018427387904.0, 0, 1.0, 3 * (std::uint64_t{1} << 62)},
        {1e30, 0, 1.0, UINT64_MAX},                                   // beyond the range
        {-5.0, 2, 1.0, 0},
        {5.0, 2, 0.0, 0},                                             // no frame period
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowConvertTimeToKadrs(c.duration, c.unit, c.period), c.expected) << c.duration;
}

TEST(Conversions, AtAFrameRate)
{
    EXPECT_DOUBLE_EQ(ConvertKadrsToTimeAtRate(5000, 10.0f, 1), 500.0); // 10 kHz: 100 µs a frame
    EXPECT_DOUBLE_EQ(ConvertKadrsToTimeAtRate(5000, 0.0f, 1), 0.0);
    // 1 kHz is 1000 µs a frame, so 3000 frames last 3 s.
    DevicesTree[4].kadr_rate = 1.0f;
    EXPECT_DOUBLE_EQ(ConvertKadrsToTimeForRow(3000, 4, 2), 3.0);
    // The device table is global, so the row is blanked again for later tests.
    DevicesTree[4] = DeviceTreeStr{};
}

TEST(MaximizeWindow, ShrinksAndCentres)
{
    const PanelFit fits = FitPanelToScreen(800, 600, 20, 30, 1920, 1080);
    EXPECT_EQ(fits.changed, 0);

    // Too wide: kx = 0.96 * 1000 / 2000 = 0.48.
    const PanelFit wide = FitPanelToScreen(2000, 500, 20, 30, 1000, 800);
    EXPECT_EQ(wide.changed, 1);
    EXPECT_EQ(wide.width, 960);
    EXPECT_EQ(wide.height, 240);
    EXPECT_EQ(wide.left, 20);
    // 275 is half of 500 + 20 + 30, so the height before shrinking sets the top, giving 175.
    EXPECT_EQ(wide.top, 400 - 275 + 50);

    // Too tall: ky = 0.96 * (800 - 20) / 1000 = 0.7488; top is clamped to 0.
    const PanelFit tall = FitPanelToScreen(500, 1000, 20, 30, 1000, 800);
    // 374.4 and 748.8 are cut to whole pixels, not rounded.
    EXPECT_EQ(tall.width, 374);
    EXPECT_EQ(tall.height, 748);
    EXPECT_EQ(tall.left, 313);
    // The 50 is added after the clamp: 400 - 525 is negative, becomes 0, then 50.
    EXPECT_EQ(tall.top, 50);
}

} // namespace
