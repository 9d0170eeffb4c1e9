#include "sim/sim_core.h"
#include "sim/sim_test_controls.h"
#include "board/sim_codes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <string>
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
    int sines = 0;
    for (int ch = 0; ch < 8; ++ch) {
        const int kind = sim::SignalKind(61101, ch);
        if (kind != 0 && kind != 3) continue;
        ++sines;
        const double f = sim::SignalFrequencyHz(61101, ch, rate), a = sim::SignalAmplitudeV(ch);
        const double noise = kind == 3 ? 0.006 : 0.0;
        for (std::uint64_t index : {0ull, 1ull, 777ull, 29296ull, 1234567ull, 98765432109ull}) {
            const double expected = 0.0015 * (ch % 5) + a * std::sin(2 * std::numbers::pi * std::fmod(index * f / rate, 1.0));
            EXPECT_NEAR(sim::SignalValue(61101, ch, index, rate), expected, noise + 1e-9) << ch << " " << index;
        }
    }
    EXPECT_EQ(sines, 4) << "two of every four channels carry a sine";
}

// Recordings made before stay comparable: the noise of a few devices,
// channels and samples, from the start of a stream to the last index.
TEST(SimCore, SeededNoiseKeepsItsValues)
{
    struct Case {
        std::uint32_t serial;
        int channel;
        std::uint64_t index;
        double noise;
    } cases[] = {
        {5012345, 0, 0, 0x1.cf8287bd56e7cp-2},
        {5012345, 0, 1, 0x1.cb46b0c87dc04p-2},
        {5012345, 0, 4999999, -0x1.4dc14bb7a8f14p-2},
        {72001, 3, 123456789, 0x1.10eb8d1fb19p-2},
        {61101, 2, 98765432109ull, 0x1.7c9e201495cacp-1},
        {0, 0, 0, 0x1.8882a0e5ec772p-1},
        {4294967295u, 31, 18446744073709551615ull, -0x1.07acfca89a356p-1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sim::SeededNoise(c.serial, c.channel, c.index), c.noise) << c.serial << " " << c.index;
}

// Stretches of samples where a block of them is made differently from one
// sample at a time: from the start, long into a recording and across the
// last index exact as a double (2^53), each longer than a block.
struct Stretch {
    std::uint64_t first;
    std::size_t samples;
};
constexpr Stretch kStretches[] = {{0, 3000}, {987'654'321'987ull, 1031}, {(1ull << 53) - 600, 1200}};

TEST(SimCore, BlocksOfSamplesAreTheSamplesOneAtATimeBitForBit)
{
    const std::uint32_t serial = sim::SerialNumberOf("5T012345");
    const sim::Quantity quantities[] = {sim::Quantity::Volts, sim::Quantity::CurrentMa, sim::Quantity::BridgeV,
                                        sim::Quantity::ResistanceOhm};
    const sim::Converter converter{3.0, 8000, -8192, 8191};
    std::set<int> kinds;
    // Rates that leave the frequency alone and that limit it.
    for (const double rate : {5e6, 1000.0, 10.0}) {
        for (int channel = 0; channel < 4; ++channel) {
            kinds.insert(sim::SignalKind(serial, channel));
            for (const Stretch& s : kStretches) {
                std::vector<double> block(s.samples);
                for (const sim::Quantity q : quantities) {
                    sim::SignalQuantities(q, serial, channel, s.first, rate, block);
                    for (std::size_t i = 0; i < s.samples; ++i) {
                        const double one = sim::SignalQuantity(q, serial, channel, s.first + i, rate);
                        ASSERT_EQ(std::memcmp(&block[i], &one, sizeof one), 0)
                            << "quantity " << static_cast<int>(q) << " channel " << channel << " rate " << rate
                            << " sample " << s.first + i;
                    }
                }
                std::vector<std::int32_t> codes(s.samples);
                sim::SignalCodes(serial, channel, s.first, rate, converter, codes);
                for (std::size_t i = 0; i < s.samples; ++i)
                    ASSERT_EQ(codes[i], converter.Code(sim::SignalValue(serial, channel, s.first + i, rate)))
                        << "channel " << channel << " rate " << rate << " sample " << s.first + i;
            }
        }
    }
    EXPECT_EQ(kinds.size(), 4u) << "every waveform";
}

// The analog devices of the built-in set, as their libraries seed them
// (crate modules by their serial, boards and high-speed devices by the
// digits of theirs): each shows its own frequency on its first channel,
// slow enough for a screen of seconds and with at least 20 samples a
// period at its rate, and the four waveforms are all among them; every
// value lies within +-0.22 V, the bridge output made of it within +-66 mV:
// inside the smallest voltage range of the set (+-2 V) and the bridge
// modules' (+-75 mV).
TEST(SimCore, EveryDeviceOfTheBuiltInSetHasASignalOfItsOwn)
{
    struct Device {
        std::uint32_t seed;
        double rate_hz;
    };
    const Device devices[] = {
        {sim::SerialSeed("61001"), 117187}, {sim::SerialSeed("7001"), 10000},  {sim::SerialSeed("5001"), 10000},
        {sim::SerialSeed("3001"), 100},     {sim::SerialSeed("60001"), 26040}, {sim::SerialSeed("62001"), 78000},
        {sim::SerialSeed("63001"), 50},     {sim::SerialSeed("40001"), 10000}, {sim::SerialSeed("41001"), 3.4},
        {sim::SerialSeed("42001"), 1000},   {sim::SerialSeed("90001"), 50},    {sim::SerialSeed("61002"), 117187},
        {sim::SerialNumberOf("5T012345"), 5e6},      {sim::SerialNumberOf("2007"), 10000},
        {sim::SerialNumberOf("RX920-00117"), 10000}, {sim::SerialNumberOf("RX910-00042"), 10000},
        {sim::SerialNumberOf("RX910-00051"), 10000},
    };
    std::set<double> frequencies;
    std::set<int> kinds;
    for (const Device& d : devices) {
        const double f = sim::SignalFrequencyHz(d.seed, 0, 0.0);
        EXPECT_TRUE(frequencies.insert(f).second) << d.seed << " shares " << f << " Hz";
        EXPECT_GE(f, 0.2) << d.seed;
        EXPECT_LE(f, 2.0) << d.seed;
        EXPECT_LE(sim::SignalFrequencyHz(d.seed, 0, d.rate_hz), d.rate_hz / 20.0) << d.seed;
        kinds.insert(sim::SignalKind(d.seed, 0));
        for (int ch = 0; ch < 16; ++ch)
            for (std::uint64_t i = 0; i < 4000; i += 7) {
                ASSERT_LE(std::abs(sim::SignalValue(d.seed, ch, i, 1000.0)), 0.22) << d.seed << " " << ch;
                ASSERT_LE(std::abs(sim::SignalBridgeV(d.seed, ch, i, 1000.0)), 0.066) << d.seed << " " << ch;
            }
    }
    EXPECT_EQ(kinds.size(), 4u);
}

} // namespace
