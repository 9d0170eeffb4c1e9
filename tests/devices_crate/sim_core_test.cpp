#include "sim/sim_core.h"

#include <gtest/gtest.h>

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

} // namespace
