// The displayable channels, the channel rings of the graph windows and the
// one-channel menu.
#include <gtest/gtest.h>

#include <string>

#include "core/main_start.h"
#include "display/channels.h"
#include "display_fixture.h"
#include "platform/ui/ui_test_harness.h"

namespace {

class Channels : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR); // panels load by name
        InstallProgramCalls();
        WindowSetting.windows_n = 2;
        WindowSetting.spec_window_on = 0;
        WindowSetting.no_serial_in_name = 0;
        WindowSetting.cursors_on = 0;
        LoadRecord(0, 3, 100, 1.0f, 1, [](std::uint64_t f, int) { return static_cast<int>(f); });
        std::snprintf(DevicesTree[0].serial, sizeof DevicesTree[0].serial, "S1");
        DevicesTree[0].chan_window[1] = 2;
        DevicesTree[0].chan_window[2] = 0; // on, but not shown
    }
};

TEST_F(Channels, TheListHoldsTheShownChannelsWithTheirLabels)
{
    UpdateGraphChannels();
    ASSERT_EQ(GraphChannels.graph_chan_n, 2);
    EXPECT_EQ(GraphChannels.graph_chan_channel[0], 0);
    EXPECT_EQ(GraphChannels.graph_chan_channel[1], 1);
    const std::string full = Hardware[static_cast<std::size_t>(DevicesTree[0].type_index)].full_name;
    EXPECT_EQ(std::string(GraphChannels.graph_chan_name[0]), "ch0 (" + full + ", S1)");
    EXPECT_EQ(FindGraphChannel(0, 2), -1);
    WindowSetting.no_serial_in_name = 1;
    UpdateGraphChannels();
    EXPECT_STREQ(GraphChannels.graph_chan_name[1], "ch1");
}

TEST_F(Channels, TheListStopsAt256AndSideWindowChannelsAreCheckedAgainstIt)
{
    static int clamped_to = -1;
    GraphDisplayCalls.clamp_side_window_channels = [](int n) { clamped_to = n; };
    constexpr int Rows = 9; // 9 x 32 channels, more than the list holds
    for (int r = 0; r < Rows; ++r) LoadRecord(r, MaxDeviceChannels, 10, 1.0f, 1, [](std::uint64_t, int) { return 0; });
    UpdateGraphChannels();
    EXPECT_EQ(GraphChannels.graph_chan_n, MaxGraphChannels);
    EXPECT_EQ(GraphChannels.graph_chan_device[255], 7);
    EXPECT_EQ(GraphChannels.graph_chan_channel[255], 31);
    for (int r = 4; r < Rows; ++r) {
        DevicesTree[r] = DeviceTreeStr{};
        Memory[r].sample_buffer.reset();
    }
    EXPECT_EQ(clamped_to, MaxGraphChannels);
}

TEST_F(Channels, EveryRingOffersTheChannelsOfItsWindowOrEmpty)
{
    CreateGraphs(0);
    EXPECT_EQ(RingLabels(GraphPanel, ChanMenuHandle[0]), std::vector<std::string>{GraphChannels.graph_chan_name[0]});
    EXPECT_EQ(RingLabels(GraphPanel, ChanMenuHandle[1]), std::vector<std::string>{GraphChannels.graph_chan_name[1]});
    DevicesTree[0].chan_window[1] = 1;
    UpdateGraphChannels();
    UpdateChanelMenu();
    EXPECT_EQ(RingLabels(GraphPanel, ChanMenuHandle[0]).size(), 2u);
    EXPECT_EQ(RingLabels(GraphPanel, ChanMenuHandle[1]), std::vector<std::string>{"Пусто"});
    // Choosing "Empty" opens nothing.
    uitest::ChooseItem(GraphPanel, ChanMenuHandle[1], 0);
    EXPECT_EQ(ChanOnePanel, 0);
}

TEST_F(Channels, TheOneChannelMenuWritesTheChannelAndRedraws)
{
    CreateGraphs(0);
    uitest::ChooseItem(GraphPanel, ChanMenuHandle[1], 0);
    ASSERT_GT(ChanOnePanel, 0) << GetLastUILoadError();
    std::string title;
    GetPanelAttribute(ChanOnePanel, ATTR_TITLE, &title);
    EXPECT_EQ(title, GraphChannels.graph_chan_name[1]);
    int dimmed = 0;
    GetCtrlAttribute(ChanOnePanel, CHANONE_SCALE, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 1); // codes: no calibration
    uitest::AnswerColor(0xFF0000);
    uitest::PressButton(ChanOnePanel, CHANONE_COLOR);
    uitest::ChooseItem(ChanOnePanel, CHANONE_FORMAT, 2);
    uitest::ChooseItem(ChanOnePanel, CHANONE_LINE, 5);
    EXPECT_EQ(DevicesTree[0].chan_color[1], 0xFF0000);
    EXPECT_EQ(DevicesTree[0].chan_format[1], 2);
    EXPECT_EQ(DevicesTree[0].chan_plot_style[1], 5);
    GetCtrlAttribute(ChanOnePanel, CHANONE_SCALE, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0);
    int colour = 0;
    GetPlotAttribute(GraphPanel, GraphHandle[1], PlotSetting.plot_handle[1][0], ATTR_TRACE_COLOR, &colour);
    EXPECT_EQ(colour, 0xFF0000);
    uitest::PressButton(ChanOnePanel, CHANONE_OK);
    EXPECT_EQ(ChanOnePanel, 0);
}

} // namespace
