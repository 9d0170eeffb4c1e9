// "Integrator": running sums of the inputs as new channels.
#include "plugin_harness.h"

#include <gtest/gtest.h>

namespace {

// Checks that the plug-in adds up each input sample by sample and returns the sums as interleaved
// output channels. A test hands over a setup with data_info, calls start to zero the sums, and
// then sends blocks through NewFrames. The sums live in the plug-in between blocks, so a second
// block goes on from the first until start is called again.
struct IntegratorTest : ::testing::Test {
    LoadedPlugin plugin{"integrator.so"};

};

TEST_F(IntegratorTest, Description)
{
    auto info = plugin.Describe();
    EXPECT_STREQ(info->name, "Integrator");
    EXPECT_EQ(info->version, 0x10000);
    // Describe enters 548 before the call, so 546 can only be the plug-in's own value.
    EXPECT_EQ(info->velmora_version, 546);
    EXPECT_EQ(info->max_nch, 8);
    EXPECT_EQ(info->min_nch, 1);
    EXPECT_EQ(info->channel_names[0], Cp("Канал 1"));
    EXPECT_EQ(info->channel_names[1], Cp("Канал 2"));
    EXPECT_STREQ(info->channel_names[2], "");  // inputs 3 to 8 uncaptioned
    EXPECT_EQ(info->parameters, 1);
    EXPECT_EQ(info->parameters_type[0], 2);
    EXPECT_EQ(info->parameters_names[0], Cp("Тип интегратора"));
    EXPECT_EQ(info->ring_names[0][1], Cp("суммирование с нормализацией по времени"));
    EXPECT_STREQ(info->ring_names[0][2], "");
}

TEST_F(IntegratorTest, SetupRefusalsAndAnswer)
{
    auto none = SourceSetup(2, 1000.0, 1);
    none->devices = 0;
    plugin.data_info(none.get());
    EXPECT_EQ(none->error, Cp("Нет модуля АЦП"));
    // The device is present here but has no channel switched on, which must give a different
    // message from a missing device.
    auto off = SourceSetup(0, 1000.0, 1);
    plugin.data_info(off.get());
    EXPECT_EQ(off->error, Cp("Не выбраны каналы АЦП"));

    auto setup = SourceSetup(8, 1000.0, 8);
    plugin.data_info(setup.get());
    EXPECT_STREQ(setup->error, "");
    EXPECT_EQ(setup->input_kadrs_min, 100);
    EXPECT_EQ(setup->input_kadrs_max, 1000000);
    EXPECT_EQ(setup->plugin_nch, 8);
    EXPECT_EQ(setup->no_omit_old_data, 0);
    EXPECT_EQ(+setup->plugin_channel_rate, 1000.0);  // left as the host preset it
    EXPECT_EQ(setup->plugin_channel_names[0], Cp("Инт канал A"));
    EXPECT_EQ(setup->plugin_channel_names[7], Cp("Инт канал H"));
}

TEST_F(IntegratorTest, PlainSumRunsOnAcrossBlocksAndRestartsWithARun)
{
    auto setup = SourceSetup(3, 1000.0, 2);
    // The crossed assignment shows that the outputs follow the order of the inputs and not that of
    // the channels: input 0 adds 1 per frame from channel 2, and input 1 adds 10 from channel 0.
    setup->adc_channels[0] = 2;  // input 0 from channel 2, input 1 from channel 0
    setup->adc_channels[1] = 0;
    plugin.data_info(setup.get());
    PluginDataStr start{};
    plugin.start(&start);
    auto frames = Frames(3, 3, [](int, int c) { return c == 2 ? 1.0 : 10.0; });
    EXPECT_EQ(NewFrames(plugin, frames, 3, 2), (std::vector<double>{1, 10, 2, 20, 3, 30}));
    // The same frames again: the sums go on from 3 and 30, so the first new frame is 4 and 40.
    EXPECT_EQ(NewFrames(plugin, frames, 3, 2), (std::vector<double>{4, 40, 5, 50, 6, 60}));
    plugin.start(&start);
    EXPECT_EQ(NewFrames(plugin, frames, 3, 2), (std::vector<double>{1, 10, 2, 20, 3, 30}));
}

// Scaled by the frame period, the running sum is the integral of the input
// over the time since the start: a constant input grows by value x dt per
// frame, whatever the rate, and on across blocks.
TEST_F(IntegratorTest, TimeFactorGivesTheIntegralOverTime)
{
    struct Case {
        double rate_hz, value;
    };
    // At 500 Hz with value 2, dt is 0.002 s, so each frame adds 0.004: the sum is 0.8 after 200
    // frames and 1.2 after 300.
    for (const Case c : {Case{1000.0, 1.0}, Case{500.0, 2.0}, Case{48000.0, -0.5}}) {
        auto setup = SourceSetup(1, c.rate_hz, 1);
        setup->parameters_int[0] = 1;
        plugin.data_info(setup.get());
        PluginDataStr start{};
        plugin.start(&start);
        const double dt = 1.0 / c.rate_hz;
        const std::vector<double> first = NewFrames(plugin, std::vector<double>(200, c.value), 1, 1);
        const std::vector<double> second = NewFrames(plugin, std::vector<double>(100, c.value), 1, 1);
        ASSERT_EQ(first.size(), 200u);
        ASSERT_EQ(second.size(), 100u);
        // Compared within a tolerance because repeated addition of a rounded step need not equal
        // the single product exactly.
        EXPECT_NEAR(first[0], c.value * dt, 1e-15) << c.rate_hz;
        EXPECT_NEAR(first[199], 200 * c.value * dt, 1e-12) << c.rate_hz;
        EXPECT_NEAR(second[99], 300 * c.value * dt, 1e-12) << c.rate_hz;
    }
}

}  // namespace
