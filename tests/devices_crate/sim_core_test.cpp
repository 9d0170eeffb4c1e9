#include "sim/sim_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

TEST(SimCore, CallLogKeepsTheNewestCallsWithinItsBound)
{
    sim::ClearCallLog();
    for (int i = 0; i < 250000; ++i) sim::LogCall("call " + std::to_string(i));
    const auto log = sim::CallLog();
    EXPECT_LE(log.size(), 100000u);
    EXPECT_GE(log.size(), 50000u);
    EXPECT_EQ(log.back(), "call 249999");
    sim::ClearCallLog();
}

TEST(SimCore, SignalIsAPureFunctionOfSerialChannelAndIndex)
{
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_DOUBLE_EQ(sim::SignalValue(42, ch, 1234, 1000.0), sim::SignalValue(42, ch, 1234, 1000.0));
        EXPECT_LE(std::abs(sim::SignalValue(42, ch, 1234, 1000.0)), sim::SignalAmplitudeV(ch) + 0.2);
    }
}

TEST(SimCore, SineChannelsFollowTheSineOfThePhase)
{
    const double rate = 117187;
    for (int ch : {0, 4, 3}) {
        const double f = sim::SignalFrequencyHz(61101, ch), a = sim::SignalAmplitudeV(ch);
        const double noise = ch % 4 == 3 ? 0.05 : 0.0;
        for (std::uint64_t index : {0ull, 1ull, 777ull, 29296ull, 1234567ull, 98765432109ull}) {
            const double expected = 0.01 * (ch % 5) + a * std::sin(2 * std::numbers::pi * std::fmod(index * f / rate, 1.0));
            EXPECT_NEAR(sim::SignalValue(61101, ch, index, rate), expected, noise + 1e-9) << ch << " " << index;
        }
    }
}

// Modules synthesise blocks with SignalValues: every value must be the one
// SignalValue gives for its index, bit for bit, wherever a block starts.
TEST(SimCore, BlocksOfValuesEqualTheSingleValues)
{
    struct Case { std::uint32_t serial; double rate; std::uint64_t first; std::size_t count; };
    const std::vector<Case> cases{{61101, 117187, 0, 5000},        {42, 610, 3, 777},
                                  {7, 1000, 123456789012ull, 999}, {61002, 0.0, 17, 64},
                                  {5, 1e6, (1ull << 53) - 10, 20}};
    for (const auto& c : cases)
        for (int ch = 0; ch < 8; ++ch) {
            std::vector<double> block(c.count);
            sim::SignalValues(c.serial, ch, c.first, c.rate, block);
            for (std::size_t i = 0; i < c.count; ++i) {
                const double one = sim::SignalValue(c.serial, ch, c.first + i, c.rate);
                ASSERT_EQ(std::memcmp(&block[i], &one, sizeof one), 0)
                    << "serial " << c.serial << " channel " << ch << " index " << c.first + i;
            }
        }
}

} // namespace
