// "Resampler": rate halving into new channels.
#include "plugin_harness.h"

#include <gtest/gtest.h>

namespace {

// Loads a plug-in that halves the frame rate by averaging neighbouring frames, and checks its
// description, its answer to a setup and the frames it delivers. A setup goes to data_info first,
// then Start opens a run, then blocks follow. The last frame of a block is carried into the next
// one, so results depend on the blocks before them until Start is called again.
struct TwinrateTest : ::testing::Test {
    LoadedPlugin plugin{"twinrate.so"};

    void Start()
    {
        PluginDataStr record{};
        plugin.start(&record);
    }
};

TEST_F(TwinrateTest, DescriptionAndAnswer)
{
    auto info = plugin.Describe();
    EXPECT_STREQ(info->name, "Resampler");
    EXPECT_STREQ(info->comment, "Change sampling rate");
    EXPECT_EQ(info->max_nch, 16);
    EXPECT_EQ(info->min_nch, 1);
    EXPECT_EQ(info->parameters, 0);
    EXPECT_STREQ(info->channel_names[0], "In_Ch0");
    EXPECT_STREQ(info->channel_names[31], "In_Ch31");

    auto setup = SourceSetup(4, 1000.0, 3);
    plugin.data_info(setup.get());
    EXPECT_STREQ(setup->error, "");
    EXPECT_EQ(setup->input_kadrs_min, 10);
    EXPECT_EQ(setup->input_kadrs_max, 16384);
    EXPECT_EQ(setup->no_omit_old_data, 1);
    EXPECT_EQ(setup->plugin_nch, 3);
    // Half of the source's 1000.0. The unary plus hands the macro a value instead of a reference
    // to the field.
    EXPECT_EQ(+setup->plugin_channel_rate, 500.0);
    EXPECT_EQ(setup->max_points_from_plugin, 8192);
    EXPECT_STREQ(setup->plugin_channel_names[12], "Out_Ch12");

    auto without_source = SourceSetup(0, 0.0, 1);
    // With no device and a rate of 0 the plug-in must still answer without an error, giving rate
    // 0.
    without_source->devices = 0;
    plugin.data_info(without_source.get());
    EXPECT_STREQ(without_source->error, "");
    EXPECT_EQ(+without_source->plugin_channel_rate, 0.0);
}

TEST_F(TwinrateTest, HalvingIsSeamlessOverBlocks)
{
    auto setup = SourceSetup(1, 1000.0, 1);
    plugin.data_info(setup.get());
    Start();
    auto ramp = [](int first) { return Frames(10, 1, [first](int k, int) { return double(first + k); }); };
    // Frame 0 pairs with itself, then (1 + 2) / 2 = 1.5 up to (7 + 8) / 2 = 7.5; frame 9 waits and
    // gives (9 + 10) / 2 = 9.5 in the next block.
    EXPECT_EQ(NewFrames(plugin, ramp(0), 1, 1), (std::vector<double>{0, 1.5, 3.5, 5.5, 7.5}));
    EXPECT_EQ(NewFrames(plugin, ramp(10), 1, 1), (std::vector<double>{9.5, 11.5, 13.5, 15.5, 17.5}));
    // An odd block skips frame n - 2 and keeps frame n - 1 for the next one.
    EXPECT_EQ(NewFrames(plugin, Frames(11, 1, [](int k, int) { return 20.0 + k; }), 1, 1),
              (std::vector<double>{19.5, 21.5, 23.5, 25.5, 27.5}));
    EXPECT_EQ(NewFrames(plugin, Frames(2, 1, [](int k, int) { return 31.0 + k; }), 1, 1), (std::vector<double>{30.5}));
    // A new run pairs its first frame with itself.
    Start();
    EXPECT_EQ(NewFrames(plugin, ramp(100), 1, 1), (std::vector<double>{100, 101.5, 103.5, 105.5, 107.5}));
}

TEST_F(TwinrateTest, InputsAreReadAtTheirChannelsFramePositions)
{
    // Inputs from channels 2 and 0 of a three-channel source.
    auto setup = SourceSetup(3, 1000.0, 2);
    setup->adc_channels[0] = 2;
    setup->adc_channels[1] = 0;
    plugin.data_info(setup.get());
    Start();
    auto frames = Frames(4, 3, [](int k, int c) { return 100.0 * c + k; });
    // Input 0 reads 200 + k and input 1 reads k, so the second output frame is (201 + 202) / 2 and
    // (1 + 2) / 2.
    EXPECT_EQ(NewFrames(plugin, frames, 3, 2), (std::vector<double>{200, 0, 201.5, 1.5}));
}

TEST_F(TwinrateTest, CursorCallWithoutFramesDeliversNothing)
{
    auto setup = SourceSetup(1, 1000.0, 1);
    plugin.data_info(setup.get());
    Start();
    PluginDataStr cursor{};
    plugin.exchange(&cursor);
    EXPECT_EQ(cursor.n_from_plugin, 0);
}

}  // namespace
