// The displayable channels, the channel rings of the graph windows and the
// one-channel menu.
#include <gtest/gtest.h>

#include <string>

#include "shared/language_uir.h"
#include "shell/main_start.h"
#include "display/channels.h"
#include "display/window.h"
#include "shared/file_new_vars.h"
#include "display_fixture.h"
#include "platform/ui/ui_test_harness.h"
#include "velmora_uir.h"

namespace {

// Row 0 holds one record of three channels: the first is shown in window 1, the second in window
// 2, and the third is recorded but not shown. Each sample equals its frame number.
class Channels : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR); // panels load by name
        // Connects the hooks between modules as start-up does. It runs before each test, so a hook
        // replaced by one test is set up anew for the next.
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
    // Channel 2 has window 0, so it takes no place in the list and FindGraphChannel gives -1 for
    // it below.
    ASSERT_EQ(GraphChannels.graph_chan_n, 2);
    EXPECT_EQ(GraphChannels.graph_chan_channel[0], 0);
    EXPECT_EQ(GraphChannels.graph_chan_channel[1], 1);
    const std::string full = Hardware[static_cast<std::size_t>(DevicesTree[0].type_index)].full_name;
    EXPECT_EQ(std::string(GraphChannels.graph_chan_name[0]), "ch0 (" + full + ", S1)");
    EXPECT_EQ(FindGraphChannel(0, 2), -1);
    // A plug-in row keeps its name in code page 1251; the label is UTF-8.
    std::snprintf(DevicesTree[0].serial, sizeof DevicesTree[0].serial, "%s",
                  "\xCF\xEB\xE0\xE3\xE8\xED \xAB\xA8\xEC\xEA\xEE\xF1\xF2\xFC");
    // The labels are text built at this call. A changed serial or setting shows only after the
    // list is rebuilt, which is why each change here is followed by an update.
    UpdateGraphChannels();
    // A Cyrillic letter takes one byte in the row and two in the label, so the label needs more
    // room than the serial it comes from.
    EXPECT_EQ(std::string(GraphChannels.graph_chan_name[0]), "ch0 (" + full + ", Плагин «Ёмкость)");
    WindowSetting.no_serial_in_name = 1;
    UpdateGraphChannels();
    EXPECT_STREQ(GraphChannels.graph_chan_name[1], "ch1");
}

TEST_F(Channels, TheListStopsAt256AndSideWindowChannelsAreCheckedAgainstIt)
{
    // Static because the lambda captures nothing and so could not reach an ordinary local
    // variable.
    static int clamped_to = -1;
    GraphDisplayCalls.clamp_side_window_channels = [](int n) { clamped_to = n; };
    constexpr int Rows = 9; // 9 x 32 channels, more than the list holds
    // Loads row 0 again as well. The checks below need 32 shown channels from each of rows 0 to 7,
    // so this must also undo the window 0 that SetUp gave to channel 2.
    for (int r = 0; r < Rows; ++r) LoadRecord(r, MaxDeviceChannels, 10, 1.0f, 1, [](std::uint64_t, int) { return 0; });
    UpdateGraphChannels();
    EXPECT_EQ(GraphChannels.graph_chan_n, MaxGraphChannels);
    // The last entry is 255 = 7 * 32 + 31, so row 7 just fits and row 8 is left out entirely.
    EXPECT_EQ(GraphChannels.graph_chan_device[255], 7);
    EXPECT_EQ(GraphChannels.graph_chan_channel[255], 31);
    // Clears rows 4 to 8 by hand, both the device row and its sample buffer, so that they do not
    // reach later tests.
    for (int r = 4; r < Rows; ++r) {
        DevicesTree[r] = DeviceTreeStr{};
        Memory[r].sample_buffer.reset();
    }
    // The hook gets the length after the cut, 256, not the 288 channels that were loaded.
    EXPECT_EQ(clamped_to, MaxGraphChannels);
}

TEST_F(Channels, EveryRingOffersTheChannelsOfItsWindowOrEmpty)
{
    CreateGraphs(0);
    EXPECT_EQ(RingLabels(GraphPanel, ChanMenuHandle[0]), std::vector<std::string>{GraphChannels.graph_chan_name[0]});
    EXPECT_EQ(RingLabels(GraphPanel, ChanMenuHandle[1]), std::vector<std::string>{GraphChannels.graph_chan_name[1]});
    DevicesTree[0].chan_window[1] = 1;
    // The order matters: the rings take their labels from the list, so the list is rebuilt first
    // and the menus after it.
    UpdateGraphChannels();
    UpdateChanelMenu();
    EXPECT_EQ(RingLabels(GraphPanel, ChanMenuHandle[0]).size(), 2u);
    // A window without channels still has one ring item, the placeholder, which can be chosen but
    // stands for no channel.
    EXPECT_EQ(RingLabels(GraphPanel, ChanMenuHandle[1]), std::vector<std::string>{"Пусто"});
    // Choosing "Empty" opens nothing.
    uitest::ChooseItem(GraphPanel, ChanMenuHandle[1], 0);
    EXPECT_EQ(ChanOnePanel, 0);
}

TEST_F(Channels, TheOneChannelMenuWritesTheChannelAndRedraws)
{
    CreateGraphs(0);
    // The ring of window 2 has a single item, channel 1 of row 0, so the menu opened here edits
    // that channel.
    uitest::ChooseItem(GraphPanel, ChanMenuHandle[1], 0);
    ASSERT_GT(ChanOnePanel, 0) << GetLastUILoadError();
    std::string title;
    GetPanelAttribute(ChanOnePanel, ATTR_TITLE, &title);
    EXPECT_EQ(title, GraphChannels.graph_chan_name[1]);
    int dimmed = 0;
    GetCtrlAttribute(ChanOnePanel, CHANONE_SCALE, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 1); // codes: no calibration
    // The answer is queued before the button is pressed, because the colour popup opens and closes
    // within that press.
    uitest::AnswerColor(0xFF0000);
    uitest::PressButton(ChanOnePanel, CHANONE_COLOR);
    uitest::ChooseItem(ChanOnePanel, CHANONE_FORMAT, 2);
    uitest::ChooseItem(ChanOnePanel, CHANONE_LINE, 5);
    EXPECT_EQ(DevicesTree[0].chan_color[1], 0xFF0000);
    EXPECT_EQ(DevicesTree[0].chan_format[1], 2);
    EXPECT_EQ(DevicesTree[0].chan_plot_style[1], 5);
    // Format 2 applies the channel's calibration, so the scale control that was dimmed for codes
    // becomes usable at once.
    GetCtrlAttribute(ChanOnePanel, CHANONE_SCALE, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0);
    int colour = 0;
    // Reads the colour from the plot in the second window, which shows that the graph was redrawn
    // and not just the row changed.
    GetPlotAttribute(GraphPanel, GraphHandle[1], PlotSetting.plot_handle[1][0], ATTR_TRACE_COLOR, &colour);
    EXPECT_EQ(colour, 0xFF0000);
    uitest::PressButton(ChanOnePanel, CHANONE_OK);
    EXPECT_EQ(ChanOnePanel, 0);
}

} // namespace

// ---- The channel settings dialog ---------------------------------------------------

namespace {

// The colour chosen in the next colour popup, as the user clicks its box.
int ColourToChoose = 0;
// Posts itself again until the colour popup is the active panel, so post it only where that popup
// is about to open, and before the click that opens it.
void ChooseColourInPopup(void*)
{
    const int panel = GetActivePanel();
    std::string title;
    if (panel > 0) GetPanelAttribute(panel, ATTR_TITLE, &title);
    if (title != "Активизируйте прямоугольник для выбора цвета") {
        PostDeferredCall(ChooseColourInPopup, nullptr); // not up yet
        return;
    }
    // The box in the popup opens the system's colour chooser, so its answer must be waiting before
    // the box is pressed.
    uitest::AnswerColor(ColourToChoose);
    uitest::PressButton(panel, COLORPNL_COLOR);
}

// Two devices side by side: row 0 with a loaded record and channels ch0 and ch1, row 1 without
// data and with channels b0 and b2. The helpers read the dialog's tables, so they need it open.
class ChannelDialog : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        InstallProgramCalls();
        const std::string uir = std::string(VELMORA_TEST_BIN_DIR) + "/velmora.uir";
        MenuHandle = LoadMenuBar(panelHandle, uir.c_str(), MAINBAR);
        ASSERT_GT(MenuHandle, 0) << GetLastUILoadError();
        WindowSetting.windows_n = 2;
        WindowSetting.spec_window_on = 0;
        WindowSetting.cursors_on = 0;
        // Row 0 holds a record of two channels; row 1 is a device without
        // data, three channels of which the middle one is off.
        LoadRecord(0, 2, 100, 1.0f, 1, [](std::uint64_t f, int) { return static_cast<int>(f); });
        std::snprintf(DevicesTree[0].serial, sizeof DevicesTree[0].serial, "A1");
        DeviceTreeStr& b = DevicesTree[1];
        b = DeviceTreeStr{};
        b.type_index = 1;
        b.used = 1;
        b.nch_max = 3;
        b.nch = 2;
        // kadr_chan maps a place in the frame to a channel number. Place 1 holds channel 2 because
        // channel 1 is off, so nch is 2 while nch_max is 3.
        b.kadr_chan[0] = 0;
        b.kadr_chan[1] = 2;
        std::snprintf(b.serial, sizeof b.serial, "B2");
        for (int c : {0, 2}) {
            b.chan_on[c] = 1;
            b.chan_window[c] = 2;
            b.chan_color[c] = 0x0000FF;
            std::snprintf(b.chan_name[c], sizeof b.chan_name[c], "b%d", c);
        }
        DevicesTree[0].kadr_chan[1] = 1;
        DevicesN = 2;
        // Comes last, once both rows and DevicesN are set, because the graphs and their rings are
        // built from them.
        CreateGraphs(0);
    }

    void TearDown() override
    {
        // Closes a dialog the test left open, before the base class takes down the panels. Saving
        // is harmless here, as the test has made its checks.
        if (ChannelDialogPanel() > 0) uitest::PressButton(ChannelDialogPanel(), CHANSET_SAVE);
        DisplayTest::TearDown();
    }

    static int Page(int page)
    {
        int p = 0;
        GetPanelHandleFromTabPage(ChannelDialogPanel(), CHANSET_TABS, page, &p);
        return p;
    }
    // The graph page's control ID is used for both pages, here and in the two helpers below, so
    // the tables on the two pages must share the same ID value.
    static int Rows(int page)
    {
        int n = 0;
        GetNumTableRows(Page(page), CHANSET_GRAPH_TABLE, &n);
        return n;
    }
    static std::string Cell(int page, int column, int row)
    {
        std::string s;
        // The column comes first and both numbers start at 1, so (2, 3) is the window cell of the
        // third channel.
        GetTableCellVal(Page(page), CHANSET_GRAPH_TABLE, MakePoint(column, row), &s);
        return s;
    }
    static int CellAttribute(int page, int column, int row, int attribute)
    {
        int v = 0;
        GetTableCellAttribute(Page(page), CHANSET_GRAPH_TABLE, MakePoint(column, row), attribute, &v);
        return v;
    }
};

TEST_F(ChannelDialog, TheMenuListsEveryChannelAndMarksTheRecordedOnes)
{
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_CHANNELS);
    ASSERT_GT(ChannelDialogPanel(), 0) << GetLastUILoadError();
    EXPECT_TRUE(uitest::IsShown(ChannelDialogPanel()));
    // Two channels from each device, 2 + 2 = 4; channel 1 of the second device is off and gets no
    // row.
    ASSERT_EQ(Rows(CHANSET_GRAPH), 4);
    ASSERT_EQ(Rows(CHANSET_OTHER), 4);
    // Rows in device order, then frame order; the channel that is off is left out.
    const std::string names[] = {"ch0", "ch1", "b0", "b2"};
    for (int r = 1; r <= 4; ++r) {
        EXPECT_EQ(Cell(CHANSET_GRAPH, 1, r), names[r - 1]);
        EXPECT_EQ(Cell(CHANSET_OTHER, 1, r), names[r - 1]);
    }
    EXPECT_EQ(Cell(CHANSET_GRAPH, 2, 1), "Окно 1");
    EXPECT_EQ(Cell(CHANSET_GRAPH, 2, 3), "Окно 2");
    EXPECT_EQ(Cell(CHANSET_GRAPH, 3, 1), "Левая");
    // Looks only for the serial, since the text around it depends on the catalogue.
    EXPECT_EQ(Cell(CHANSET_GRAPH, 6, 3).find("(B2)") != std::string::npos, true);
    EXPECT_EQ(CellAttribute(CHANSET_GRAPH, 5, 3, ATTR_CELL_BGCOLOR), 0x0000FF);
    // The recorded device's rows: bold names on light yellow.
    EXPECT_EQ(CellAttribute(CHANSET_GRAPH, 1, 1, ATTR_TEXT_BOLD), 1);
    EXPECT_EQ(CellAttribute(CHANSET_OTHER, 7, 2, ATTR_CELL_BGCOLOR), 0xFFFF99);
    // Row 3 is b0, whose device has no record, so it shows the plain style.
    EXPECT_EQ(CellAttribute(CHANSET_GRAPH, 1, 3, ATTR_TEXT_BOLD), 0);
    EXPECT_EQ(CellAttribute(CHANSET_GRAPH, 1, 3, ATTR_CELL_BGCOLOR), 0xFFFFFF);
    // A board has no thresholds.
    EXPECT_EQ(CellAttribute(CHANSET_OTHER, 6, 1, ATTR_CELL_DIMMED), 1);
}

// Edits act on DevicesTree at once, before anything is saved. Discarding therefore has to write
// back the values from the moment the dialog opened.
TEST_F(ChannelDialog, EditsGoStraightIntoTheRowsAndDiscardingPutsThemBack)
{
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_CHANNELS);
    ASSERT_GT(ChannelDialogPanel(), 0);
    const int graph = Page(CHANSET_GRAPH), other = Page(CHANSET_OTHER);
    // Names of both devices, typed in either table, show in the other one.
    uitest::EditCell(graph, CHANSET_GRAPH_TABLE, MakePoint(1, 1), "pressure");
    // Table row 4 is channel 2 of the second device: the table position differs from the channel
    // number because of the channel that is off.
    uitest::EditCell(other, CHANSET_OTHER_TABLE, MakePoint(1, 4), "flow");
    EXPECT_STREQ(DevicesTree[0].chan_name[0], "pressure");
    EXPECT_STREQ(DevicesTree[1].chan_name[2], "flow");
    EXPECT_EQ(Cell(CHANSET_OTHER, 1, 1), "pressure");
    EXPECT_EQ(Cell(CHANSET_GRAPH, 1, 4), "flow");
    // Window: a click steps to the next item; the second device's channel
    // leaves window 2 for window 3, and after window 8 comes "Do not show".
    uitest::ClickCell(graph, CHANSET_GRAPH_TABLE, MakePoint(2, 3));
    EXPECT_EQ(DevicesTree[1].chan_window[0], 3);
    EXPECT_EQ(Cell(CHANSET_GRAPH, 2, 3), "Окно 3");
    // Written behind the dialog's back, so the cell still shows the old window. The click must
    // step from the value in the row: 8 goes to 0.
    DevicesTree[0].chan_window[1] = 8;
    uitest::ClickCell(graph, CHANSET_GRAPH_TABLE, MakePoint(2, 2));
    EXPECT_EQ(DevicesTree[0].chan_window[1], 0);
    EXPECT_EQ(Cell(CHANSET_GRAPH, 2, 2), "Не выводить");
    // Colours of both devices through the colour popup.
    ColourToChoose = 0x123456;
    // Posted before the click, which does not return until the colour popup has been answered.
    PostDeferredCall(ChooseColourInPopup, nullptr);
    uitest::ClickCell(graph, CHANSET_GRAPH_TABLE, MakePoint(5, 1));
    EXPECT_EQ(DevicesTree[0].chan_color[0], 0x123456);
    EXPECT_EQ(CellAttribute(CHANSET_GRAPH, 5, 1, ATTR_CELL_BGCOLOR), 0x123456);
    ColourToChoose = 0x654321;
    PostDeferredCall(ChooseColourInPopup, nullptr);
    uitest::ClickCell(graph, CHANSET_GRAPH_TABLE, MakePoint(5, 4));
    EXPECT_EQ(DevicesTree[1].chan_color[2], 0x654321);
    // Other options: format steps, precision is kept to one digit.
    uitest::ClickCell(other, CHANSET_OTHER_TABLE, MakePoint(2, 1));
    EXPECT_EQ(DevicesTree[0].chan_format[0], 1);
    uitest::EditCell(other, CHANSET_OTHER_TABLE, MakePoint(3, 1), "12");
    // 12 does not fit one digit, so the largest value, 9, is stored instead of the edit being
    // refused.
    EXPECT_EQ(DevicesTree[0].chan_precision[0], 9);
    uitest::EditCell(other, CHANSET_OTHER_TABLE, MakePoint(4, 3), "2.5");
    EXPECT_EQ(DevicesTree[1].chan_scale[0], 2.5);

    // Apply redraws with the new settings; the dialog stays.
    uitest::PressButton(ChannelDialogPanel(), CHANSET_APPLY);
    EXPECT_GT(ChannelDialogPanel(), 0);
    // Window 0 chosen above takes channel 1 out of the list, but only when Apply rebuilds it.
    EXPECT_EQ(FindGraphChannel(0, 1), -1); // no longer shown
    EXPECT_NE(std::string(GraphChannels.graph_chan_name[0]).find("pressure"), std::string::npos);

    // Discarding restores every row as it was when the dialog opened.
    DevicesTree[0].kadrs_inputed = 100; // a run's count meanwhile stays
    uitest::PressButton(ChannelDialogPanel(), CHANSET_NOSAVE);
    EXPECT_EQ(ChannelDialogPanel(), 0);
    EXPECT_STREQ(DevicesTree[0].chan_name[0], "ch0");
    EXPECT_STREQ(DevicesTree[1].chan_name[2], "b2");
    EXPECT_EQ(DevicesTree[1].chan_window[0], 2);
    // Back to window 1, where the record was loaded; the 8 written directly by the test is undone
    // too, since it came after the opening.
    EXPECT_EQ(DevicesTree[0].chan_window[1], 1);
    EXPECT_EQ(DevicesTree[0].chan_color[0], 0x00FF00);
    EXPECT_EQ(DevicesTree[1].chan_color[2], 0x0000FF);
    EXPECT_EQ(DevicesTree[0].chan_format[0], 0);
    EXPECT_EQ(DevicesTree[0].chan_precision[0], 0);
    // SetUp clears the row and gives it no scale, so the value to return to is 0.
    EXPECT_EQ(DevicesTree[1].chan_scale[0], 0.0);
    // A discard that copied the entire row back would also reset what a run has changed since the
    // opening.
    EXPECT_EQ(DevicesTree[0].kadrs_inputed, 100u);
    // ...and the graphs are rebuilt from them.
    EXPECT_NE(std::string(GraphChannels.graph_chan_name[0]).find("ch0"), std::string::npos);
    // Both channels of row 0 are in window 1 again, so its ring offers two items.
    EXPECT_EQ(RingLabels(GraphPanel, ChanMenuHandle[0]).size(), 2u);
}

// The counterpart of discarding: the same kind of edits must survive the closing of the dialog.
TEST_F(ChannelDialog, SavingKeepsTheEditsAndRebuildsTheGraphs)
{
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_CHANNELS);
    ASSERT_GT(ChannelDialogPanel(), 0);
    uitest::ClickCell(Page(CHANSET_GRAPH), CHANSET_GRAPH_TABLE, MakePoint(2, 4)); // b2: window 2 -> 3
    uitest::EditCell(Page(CHANSET_GRAPH), CHANSET_GRAPH_TABLE, MakePoint(1, 3), "left");
    uitest::PressButton(ChannelDialogPanel(), CHANSET_SAVE);
    EXPECT_EQ(ChannelDialogPanel(), 0);
    EXPECT_EQ(DevicesTree[1].chan_window[2], 3);
    EXPECT_STREQ(DevicesTree[1].chan_name[0], "left");
}

TEST_F(ChannelDialog, OpenedForOneDeviceItListsOnlyThatDeviceUntilTheFilterShowsAll)
{
    // The statistics table opens it this way, through start-up's wiring.
    ASSERT_NE(WindowCalls.channel_graph_setting, nullptr);
    WindowCalls.channel_graph_setting(1);
    ASSERT_GT(ChannelDialogPanel(), 0);
    EXPECT_EQ(Rows(CHANSET_GRAPH), 2);
    EXPECT_EQ(Cell(CHANSET_GRAPH, 1, 1), "b0");
    int shown = -2;
    // The ring's value is the device row that was passed in, 1.
    GetCtrlVal(ChannelDialogPanel(), CHANSET_FILTER, &shown);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(RingLabels(ChannelDialogPanel(), CHANSET_FILTER)[0], "Показывать все каналы");
    uitest::ChooseItem(ChannelDialogPanel(), CHANSET_FILTER, 0);
    EXPECT_EQ(Rows(CHANSET_GRAPH), 4);
    // This is a position in the ring, not a device row: item 0 shows all channels and item 1 is
    // device row 0, so ch0 comes first.
    uitest::ChooseItem(ChannelDialogPanel(), CHANSET_FILTER, 1);
    EXPECT_EQ(Rows(CHANSET_GRAPH), 2);
    EXPECT_EQ(Cell(CHANSET_GRAPH, 1, 1), "ch0");
}

TEST_F(ChannelDialog, TheChannelMenuAndTheWindowPanelOpenIt)
{
    uitest::ChooseItem(GraphPanel, ChanMenuHandle[0], 0);
    ASSERT_GT(ChanOnePanel, 0);
    uitest::PressButton(ChanOnePanel, CHANONE_CHANNELS);
    ASSERT_GT(ChannelDialogPanel(), 0);
    // The dialog is closed before the menu that opened it, so the second half of the test starts
    // with neither on screen.
    uitest::PressButton(ChannelDialogPanel(), CHANSET_SAVE);
    uitest::PressButton(ChanOnePanel, CHANONE_OK);
    // The one-window panel's channel button goes through start-up's wiring.
    RunWindowOneChannelMenu(0, 0, 0);
    ASSERT_GT(SettingsPanel, 0);
    // A second way to the same dialog; it was closed above, so an open panel here comes from this
    // button.
    uitest::PressButton(SettingsPanel, WINDOWONE_CHANNELS);
    EXPECT_GT(ChannelDialogPanel(), 0);
    uitest::PressButton(ChannelDialogPanel(), CHANSET_SAVE);
    uitest::PressButton(SettingsPanel, WINDOWONE_OK);
}

TEST_F(ChannelDialog, AFrequencyModuleShowsItsCountingModesAndThresholds)
{
    DeviceTreeStr& f = DevicesTree[1];
    // Changed before the dialog opens, because the type decides which cells of the table are
    // usable and what they show.
    f.type_index = FindCatalogueRowByCode(TypeCodeKmx90);
    f.chan_real_a[0] = 1.5;
    f.chan_int_a[0] = 1;
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_CHANNELS);
    ASSERT_GT(ChannelDialogPanel(), 0);
    // For this module the second column shows the counting mode from chan_int_a, where a board
    // shows the format.
    EXPECT_EQ(Cell(CHANSET_OTHER, 2, 3), "Счет имп.");
    EXPECT_EQ(CellAttribute(CHANSET_OTHER, 4, 3, ATTR_CELL_DIMMED), 1);
    EXPECT_EQ(CellAttribute(CHANSET_OTHER, 6, 3, ATTR_CELL_DIMMED), 0);
    uitest::ClickCell(Page(CHANSET_OTHER), CHANSET_OTHER_TABLE, MakePoint(2, 3));
    EXPECT_EQ(f.chan_int_a[0], 2);
    // The click stepped the counting mode from 1 to 2 and must leave the format, which boards keep
    // in this column, untouched.
    EXPECT_EQ(f.chan_format[0], 0);
    // Column 7 writes chan_real_b, and a negative threshold is accepted.
    uitest::EditCell(Page(CHANSET_OTHER), CHANSET_OTHER_TABLE, MakePoint(7, 3), "-0.25");
    EXPECT_EQ(f.chan_real_b[0], -0.25);
}

TEST_F(ChannelDialog, SideWindowChannelsOutsideTheRebuiltListFallBackToTheFirst)
{
    // Through start-up's wiring: the list holds row 0's two channels.
    SpektrSetting.spektr_channel = 5;
    GistSetting.gist_channel1 = -3;
    GistSetting.gist_channel2 = 1;
    // The correction happens inside this call: once the list is rebuilt, its length goes to the
    // clamp hook.
    UpdateGraphChannels();
    ASSERT_EQ(GraphChannels.graph_chan_n, 2);
    EXPECT_EQ(SpektrSetting.spektr_channel, 0);
    EXPECT_EQ(GistSetting.gist_channel1, 0);
    EXPECT_EQ(GistSetting.gist_channel2, 1);
}

} // namespace
