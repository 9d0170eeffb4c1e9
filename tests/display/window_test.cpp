// Window settings dialog, View menu, one-window panel and statistics table,
// driven through the headless user interface.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/graph.h"
#include "display/stripchart.h"
#include "display/window.h"
#include "platform/ui/ui_gtest.h"
#include "tests/support/disk_space.h"
#include "tests/support/meminfo.h"
#include "tests/support/temp_dir.h"
#include "velmora_uir.h"

namespace {

// The hooks below are lambdas without captures, so what they record goes into these variables. The
// value -1 stands for a hook that has not been called since the last reset.
int CreateGraphsCalls = 0;
int LastKeep = -1;
int SetupRow = -1, SetupTab = -1;

// Fixture that loads the real main panel and menu bar, then replaces the two hooks through which
// the window code asks for new graphs or for the hardware setup. Tests act through menu items,
// buttons and cells and check the settings, the controls and the recorded requests.
class WindowPanels : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        // Panels are loaded by name from the program directory.
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        RegisterMainCallbacks(); // the main panel names the run commands
        WindowRegisterCallbacks();
        DisplayRegisterCallbacks(); // the main panel names the graph display's callbacks
        const std::string uir = std::string(VELMORA_TEST_BIN_DIR) + "/velmora.uir";
        // Loaded after the three registrations above, because the panel refers to its callbacks by
        // name and they must be known by then.
        panelHandle = LoadPanel(0, uir.c_str(), MAINPANEL);
        ASSERT_GT(panelHandle, 0) << GetLastUILoadError();
        // The statistics table lives on a tab page, which is a panel with a handle of its own; the
        // StatTable tests address their cells through it.
        GetPanelHandleFromTabPage(panelHandle, MAINPANEL_TAB, MAINPANEL_STAT, &StatPanel);
        MenuHandle = LoadMenuBar(panelHandle, uir.c_str(), MAINBAR);
        ASSERT_GT(MenuHandle, 0) << GetLastUILoadError();
        WindowInstallMenuCallbacks(MenuHandle);
        WindowSetting = WindowSettingStr{};
        WindowSetting.windows_n = 3;
        WindowSetting.x_div_n = 10;
        CreateGraphsCalls = 0;
        LastKeep = -1;
        SetupRow = SetupTab = -1;
        WindowCalls = WindowHooks{};
        // Records the request without building graphs, so these tests see that a rebuild was asked
        // for and with which argument, not its outcome.
        WindowCalls.create_graphs = [](int keep) {
            ++CreateGraphsCalls;
            LastKeep = keep;
        };
        WindowCalls.run_hardware_setup = [](int row, int tab) {
            SetupRow = row;
            SetupTab = tab;
        };
        // 1 selects English, which the expected texts rely on; TearDown() returns to 0, the
        // Russian texts.
        Language = 1;
        run_mode = 0;
        NWindow = 3;
        SpecWindow = 0;
    }

    void TearDown() override
    {
        Language = 0;
        run_mode = 0;
        DiscardPanel(panelHandle);
        DiscardMenuBar(MenuHandle);
        UiHarnessTest::TearDown();
    }

    static int Checked(int item)
    {
        // Starting from -1 keeps a query that delivers nothing from passing as 0 or 1.
        int v = -1;
        GetMenuBarAttribute(MenuHandle, item, ATTR_CHECKED, &v);
        return v;
    }
    static int Dimmed(int panel, int control)
    {
        int v = -1;
        GetCtrlAttribute(panel, control, ATTR_DIMMED, &v);
        return v;
    }
    // Points are column first, then row, both from 1. The helper is also used with the right axis
    // page, so it relies on the table having the same control number on both pages.
    static int CellDimmed(int panel, Point cell)
    {
        int v = -1;
        GetTableCellAttribute(panel, WINDOWSET_MAINAXIS_TABLE, cell, ATTR_CELL_DIMMED, &v);
        return v;
    }
    static std::string Cell(int panel, Point cell)
    {
        std::string s;
        GetTableCellVal(panel, WINDOWSET_MAINAXIS_TABLE, cell, &s);
        return s;
    }
};

TEST_F(WindowPanels, ViewMenuChoosesTheSideWindowAndChecksOneItem)
{
    // The cases build on each other: item 44 sets kind 1, and item 41 then turns the side window
    // off while kind 1 stays. Reordering them would change the expected kinds.
    struct Case {
        int item, on, kind, checked;
    };
    // "Main window" keeps the kind chosen before it.
    const Case cases[] = {{44, 1, 1, 44}, {41, 0, 1, 41}, {43, 1, 0, 43}, {42, 1, 3, 42}};
    for (const Case& c : cases) {
        uitest::ChooseMenuItem(MenuHandle, c.item);
        EXPECT_EQ(WindowSetting.spec_window_on, c.on) << c.item;
        EXPECT_EQ(WindowSetting.spec_window_kind, c.kind) << c.item;
        // Goes through the whole group of five items, so a check mark left on the previous choice
        // is noticed as well.
        for (int item = 41; item <= 45; ++item) EXPECT_EQ(Checked(item), item == c.checked ? 1 : 0) << c.item;
        EXPECT_EQ(LastKeep, 0);
    }
    EXPECT_EQ(CreateGraphsCalls, 4);
}

TEST_F(WindowPanels, PluginKeyTogglesThePluginViewOrTurnsAnySideWindowOff)
{
    WindowSetting.spec_window_on = 0;
    WindowSetting.spec_window_kind = 1;
    // From the off state the key turns the side window on and forces kind 3, whatever kind was
    // stored.
    DemoSwitch();
    EXPECT_EQ(WindowSetting.spec_window_on, 1);
    EXPECT_EQ(WindowSetting.spec_window_kind, 3);
    // The second press meets a different kind of side window. It must turn that off instead of
    // switching it to the plug-in view.
    WindowSetting.spec_window_kind = 0; // the zoom window
    DemoSwitch();
    EXPECT_EQ(WindowSetting.spec_window_on, 0);
    // With the side window off, the check mark is back on the "Main window" item.
    EXPECT_EQ(Checked(41), 1);
}

TEST_F(WindowPanels, WarningWithFlagZeroShowsNothing)
{
    // The flag is passed by address because the warning writes to it: OK with the box ticked sets
    // it to 0, and 0 suppresses the window altogether.
    std::int32_t show = 0;
    const int before = GetActivePanel();
    EXPECT_EQ(CustomErrorWarning("text", &show), 0);
    EXPECT_EQ(GetActivePanel(), before);
    show = 1;
    CustomErrorWarning("text", &show);
    const int warning = GetActivePanel();
    ASSERT_NE(warning, before);
    uitest::PressButton(warning, WARNING_OK);
    EXPECT_EQ(show, 1) << "OK without the box ticked keeps the warning";
}

// The warning has one button: Enter and Esc answer it as OK does, from the
// window or whichever control has the focus, its box read as OK reads it.
// Other keys leave it standing.
TEST_F(WindowPanels, EnterAndEscAnswerTheWarningAsOkDoes)
{
    struct Case {
        int key;
        int control; // 0: the window, no control focused
        bool ticked;
        bool answered;
    };
    // The keys are tried on the window itself, on the box, on the button and on the text. The last
    // two cases are keys that must not answer it.
    const Case cases[] = {
        {VAL_ENTER_VKEY, 0, false, true},          {VAL_ESC_VKEY, 0, true, true},
        {VAL_ENTER_VKEY, WARNING_NOMORE, true, true}, {VAL_ESC_VKEY, WARNING_OK, false, true},
        {VAL_ENTER_VKEY, WARNING_TEXT, false, true},  {'a', 0, false, false},
        {VAL_F1_VKEY, WARNING_OK, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " on control " << c.control);
        std::int32_t show = 1;
        CustomErrorWarning("text", &show);
        const int warning = GetActivePanel();
        ASSERT_GT(warning, 0);
        // Sets the box directly, so the key under test is the sole user action before the check.
        SetCtrlVal(warning, WARNING_NOMORE, c.ticked ? 1 : 0);
        if (c.control == 0)
            uitest::PressKey(warning, c.key);
        else
            uitest::PressKeyOn(warning, c.control, c.key);
        EXPECT_EQ(uitest::IsShown(warning), !c.answered);
        // A warning that the key left standing is closed here; otherwise it would still be open
        // when the next case looks for its own.
        if (!c.answered) uitest::PressButton(warning, WARNING_OK);
        EXPECT_FALSE(uitest::IsShown(warning));
        EXPECT_EQ(show, c.ticked && c.answered ? 0 : 1) << "the box counts as OK reads it";
    }
}

TEST_F(WindowPanels, OneWindowPanelEditsItsWindowAndHandsChangesToTheRun)
{
    // The window is counted from 0 in the call and from 1 in the title, so 2 opens "window 3" and
    // its settings are at index 2.
    RunWindowOneChannelMenu(2, 0, 0);
    const int panel = SettingsPanel;
    ASSERT_GT(panel, 0);
    std::string title;
    GetPanelAttribute(panel, ATTR_TITLE, &title);
    EXPECT_EQ(title, "Settings of window 3");
    EXPECT_EQ(Dimmed(panel, WINDOWONE_YMAX), 0);
    // Pressing the check box toggles it. Autofit on makes the fixed range meaningless, hence the
    // dimmed limits, and the neighbouring window must keep its own setting.
    uitest::PressButton(panel, WINDOWONE_AUTOSCALE); // Autofit
    EXPECT_EQ(WindowSetting.autoscale[2], 1);
    EXPECT_EQ(WindowSetting.autoscale[1], 0);
    EXPECT_EQ(Dimmed(panel, WINDOWONE_YMAX), 1);
    EXPECT_EQ(Dimmed(panel, WINDOWONE_YMIN), 1);
    EXPECT_EQ(CreateGraphsCalls, 1) << "outside a run the graphs are rebuilt";
    uitest::PressButton(panel, WINDOWONE_OK);

    // From here on the same panel behaves as during a run, where controls that would need the
    // graphs rebuilt are dimmed.
    run_mode = 1;
    RunWindowOneChannelMenu(1, 0, 0);
    const int during_run = SettingsPanel;
    for (int control : {WINDOWONE_LEGEND, WINDOWONE_CURSORTYPE, WINDOWONE_XDIVN, WINDOWONE_CHANNELS, WINDOWONE_RESTORE})
        EXPECT_EQ(Dimmed(during_run, control), 1) << control;
    uitest::EnterValue(during_run, WINDOWONE_YMAX, "5.5");
    EXPECT_DOUBLE_EQ(WindowSetting.y_max[1], 5.5);
    // The setting is stored at once, and the flag with the window's index asks the next drawing
    // step to apply it. The count of rebuilds stays at the 1 from the first half.
    EXPECT_EQ(WindowChangeFlag, 1);
    EXPECT_EQ(WindowChangeIndex, 1);
    EXPECT_EQ(CreateGraphsCalls, 1) << "during a run the drawing applies it";
    uitest::PressButton(during_run, WINDOWONE_OK);
    // No drawing step runs in this test to take the request, so the flag is cleared by hand for
    // the tests that follow.
    WindowChangeFlag = 0;
}

TEST_F(WindowPanels, OneWindowPanelRefusesAYRangeWithoutRoom)
{
    // Window 1 shows -4..4 on its graph; window 2 has no graph.
    GetPanelHandleFromTabPage(panelHandle, MAINPANEL_TAB, MAINPANEL_GRAPHS, &GraphPanel);
    GraphHandle[0] = NewCtrl(GraphPanel, CTRL_GRAPH, "", 10, 5);
    // A fixed axis gives the panel a shown range of -4 to 4 that it can read back from the graph.
    SetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_LEFT_YAXIS, VAL_MANUAL, -4.0, 4.0);
    for (int w : {0, 1}) {
        WindowSetting.autoscale[w] = 1;
        // Equal limits leave no usable fixed range, so switching autofit off has to find one
        // elsewhere or be refused.
        WindowSetting.y_min[w] = WindowSetting.y_max[w] = 0.0;
    }
    auto value = [](int panel, int control) {
        double v = 0.0;
        GetCtrlVal(panel, control, &v);
        return v;
    };

    // Autofit off: the fixed range starts as the range the window shows.
    RunWindowOneChannelMenu(0, 0, 0);
    int panel = SettingsPanel;
    // Autofit was on, so this press turns it off; the axis limits of the graph become the stored
    // range and no message is needed.
    uitest::PressButton(panel, WINDOWONE_AUTOSCALE);
    EXPECT_EQ(WindowSetting.autoscale[0], 0);
    EXPECT_EQ(WindowSetting.y_min[0], -4.0);
    EXPECT_EQ(WindowSetting.y_max[0], 4.0);
    EXPECT_EQ(value(panel, WINDOWONE_YMIN), -4.0);
    EXPECT_TRUE(uitest::Popups().empty());
    // A minimum typed at or above the maximum is refused and put back.
    uitest::AnswerMessage();
    // The maximum is 4.0, so this tries the boundary: an equal minimum is refused just like a
    // larger one. The reply to the message had to be queued beforehand, since the message appears
    // while the value is being entered.
    uitest::EnterValue(panel, WINDOWONE_YMIN, "4");
    ASSERT_EQ(uitest::Popups().size(), 1u);
    EXPECT_EQ(uitest::Popups()[0].text, "Window 1: the minimum of the Y axis must be below its maximum.");
    EXPECT_EQ(WindowSetting.y_min[0], -4.0);
    // The control is put back along with the setting, so the panel does not go on showing a value
    // that was not accepted.
    EXPECT_EQ(value(panel, WINDOWONE_YMIN), -4.0);
    // 10 is above the minimum of -4, so it is accepted without another message.
    uitest::EnterValue(panel, WINDOWONE_YMAX, "10");
    EXPECT_EQ(WindowSetting.y_max[0], 10.0);
    uitest::PressButton(panel, WINDOWONE_OK);

    // Without a shown range to start from, autofit stays on.
    RunWindowOneChannelMenu(1, 0, 0);
    panel = SettingsPanel;
    uitest::AnswerMessage();
    uitest::PressButton(panel, WINDOWONE_AUTOSCALE);
    // The list of messages keeps growing through the test: one from the refused minimum and one
    // from this press.
    EXPECT_EQ(uitest::Popups().size(), 2u);
    EXPECT_EQ(WindowSetting.autoscale[1], 1);
    int ticked = 0;
    // The press had already unticked the box, so the refusal has to tick it again to match the
    // setting.
    GetCtrlVal(panel, WINDOWONE_AUTOSCALE, &ticked);
    EXPECT_EQ(ticked, 1);
    uitest::PressButton(panel, WINDOWONE_OK);
    // The graph and both handles are globals seen by other tests, so they are taken back before
    // the main panel is discarded.
    DiscardCtrl(GraphPanel, GraphHandle[0]);
    GraphHandle[0] = 0;
    GraphPanel = 0;
}

TEST_F(WindowPanels, RestoreIsDimmedWithOneWindowOrASideWindow)
{
    struct Case {
        int nwindow, spec, dimmed;
    };
    // Either condition alone is enough to dim the button: a single window, or a side window while
    // there are three.
    const Case cases[] = {{3, 0, 0}, {1, 0, 1}, {3, 1, 1}};
    for (const Case& c : cases) {
        NWindow = c.nwindow;
        SpecWindow = c.spec;
        RunWindowOneChannelMenu(0, 0, 0);
        EXPECT_EQ(Dimmed(SettingsPanel, WINDOWONE_RESTORE), c.dimmed) << c.nwindow << " " << c.spec;
        uitest::PressButton(SettingsPanel, WINDOWONE_OK);
    }
}

// Opens the window settings through the menu before each test and looks up the two tab pages with
// the main and right axis tables. SettingsPanel holds the open dialog and returns to 0 when it
// closes.
class WindowSettingsDialog : public WindowPanels {
protected:
    void SetUp() override
    {
        WindowPanels::SetUp();
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_WINDOWS);
        dialog_ = SettingsPanel;
        ASSERT_GT(dialog_, 0);
        GetPanelHandleFromTabPage(dialog_, WINDOWSET_AXES, WINDOWSET_MAINAXIS, &main_);
        GetPanelHandleFromTabPage(dialog_, WINDOWSET_AXES, WINDOWSET_RIGHTAXIS, &right_);
    }
    void TearDown() override
    {
        // Some tests press OK themselves, so the dialog is closed here just when it is still open.
        // That has to happen before the base class discards the main panel.
        if (SettingsPanel != 0) uitest::PressButton(dialog_, WINDOWSET_OK);
        WindowPanels::TearDown();
    }
    int dialog_ = 0, main_ = 0, right_ = 0;
};

TEST_F(WindowSettingsDialog, EightRowsWhateverTheNumberOfWindows)
{
    for (int panel : {main_, right_}) {
        int rows = 0;
        GetNumTableRows(panel, WINDOWSET_MAINAXIS_TABLE, &rows);
        // The fixture sets three windows, yet the tables list all eight so that settings of unused
        // windows can be edited too.
        EXPECT_EQ(rows, 8);
    }
}

TEST_F(WindowSettingsDialog, AutofitTogglesAndDimsTheRange)
{
    for (int panel : {main_, right_}) {
        EXPECT_EQ(Cell(panel, MakePoint(4, 2)), "OFF");
        EXPECT_EQ(CellDimmed(panel, MakePoint(5, 2)), 0);
        // The typed text does not matter: an edit of this cell toggles it, so the same "x"
        // switches autofit on and later off.
        uitest::EditCell(panel, WINDOWSET_MAINAXIS_TABLE, MakePoint(4, 2), "x");
        EXPECT_EQ(Cell(panel, MakePoint(4, 2)), "ON");
        EXPECT_EQ(CellDimmed(panel, MakePoint(5, 2)), 1);
        EXPECT_EQ(CellDimmed(panel, MakePoint(6, 2)), 1);
        // Row 3 belongs to another window and must stay editable.
        EXPECT_EQ(CellDimmed(panel, MakePoint(5, 3)), 0);
        uitest::EditCell(panel, WINDOWSET_MAINAXIS_TABLE, MakePoint(4, 2), "x");
        EXPECT_EQ(Cell(panel, MakePoint(4, 2)), "OFF");
    }
    // Row 2 of the table is index 1 in the settings. Two edits on each page bring both flags back
    // to 0.
    EXPECT_EQ(WindowSetting.autoscale[1], 0);
    EXPECT_EQ(WindowSetting.right_autoscale[1], 0);
}

TEST_F(WindowSettingsDialog, RingCellsStoreTheItemPosition)
{
    struct Case {
        int column;
        const char* text;
        int expected;
    };
    const Case cases[] = {{9, "Auto", 0}, {9, "7", 7}, {8, "off", 2}, {7, "on", 1}, {9, "nonsense", 7}};
    // The edits go to window 1 in this order. Column 9 is set to "Auto", then to 7, and the
    // unknown text at the end has to leave that 7 alone, in the setting as well as in the cell.
    for (const Case& c : cases) uitest::EditCell(main_, WINDOWSET_MAINAXIS_TABLE, MakePoint(c.column, 1), c.text);
    EXPECT_EQ(WindowSetting.divisions[0], 7);
    EXPECT_EQ(Cell(main_, MakePoint(9, 1)), "7") << "an unknown text shows the item again";
    EXPECT_EQ(WindowSetting.grid[0], 2);
    EXPECT_EQ(WindowSetting.log_scale[0], 1);
}

// A colour cell opens the colour dialog on one click, or on Enter while it
// is the active cell; the colour chosen goes into the window and paints the
// cell.
TEST_F(WindowSettingsDialog, ColourCellsOpenTheColourDialogOnAClickOrOnEnter)
{
    // The colour has to be queued first, because the dialog asks for it during the click.
    uitest::AnswerColor(0x123456);
    uitest::ClickCell(main_, WINDOWSET_MAINAXIS_TABLE, MakePoint(11, 2));
    EXPECT_EQ(WindowSetting.back_color[1], 0x123456);
    int painted = 0;
    GetTableCellAttribute(main_, WINDOWSET_MAINAXIS_TABLE, MakePoint(11, 2), ATTR_CELL_BGCOLOR, &painted);
    EXPECT_EQ(painted, 0x123456);
    uitest::AnswerColor(0x00AA00);
    // Enter acts on the active cell, so the cell is made active before the key is sent. Column 10
    // is the grid colour, and row 3 is index 2.
    SetActiveTableCell(main_, WINDOWSET_MAINAXIS_TABLE, MakePoint(10, 3));
    uitest::PressKeyOn(main_, WINDOWSET_MAINAXIS_TABLE, VAL_ENTER_VKEY);
    EXPECT_EQ(WindowSetting.grid_colors[2], 0x00AA00);
    // Both queued colours have been used, so the click and the key each opened the dialog.
    EXPECT_EQ(uitest::PendingAnswers(), 0);
}

TEST_F(WindowSettingsDialog, CopyTakesWindowSettingsButNotNames)
{
    uitest::EditCell(main_, WINDOWSET_MAINAXIS_TABLE, MakePoint(2, 3), "Pressure");
    uitest::EditCell(main_, WINDOWSET_MAINAXIS_TABLE, MakePoint(5, 3), "42");
    // The last edits were all in row 3, on both pages, which makes window 3 the source of the copy
    // that the button's label announces.
    uitest::EditCell(right_, WINDOWSET_RIGHTAXIS_TABLE, MakePoint(2, 3), "on");
    std::string label;
    GetCtrlAttribute(dialog_, WINDOWSET_COPY, ATTR_LABEL_TEXT, &label);
    EXPECT_EQ(label, "Copy the settings of window 3 to all windows");

    // The answer 0 is "No" and must leave the other windows untouched; the second attempt answers
    // 1.
    uitest::AnswerConfirm(0);
    uitest::PressButton(dialog_, WINDOWSET_COPY);
    EXPECT_DOUBLE_EQ(WindowSetting.y_max[0], 0.0) << "No copies nothing";

    uitest::AnswerConfirm(1);
    uitest::PressButton(dialog_, WINDOWSET_COPY);
    // Index 7 lies beyond the three windows in use: the copy covers the whole table. Names are
    // left out because they tell the windows apart.
    for (int w : {0, 1, 3, 7}) {
        EXPECT_DOUBLE_EQ(WindowSetting.y_max[w], 42.0) << w;
        EXPECT_EQ(WindowSetting.right_axis_on[w], 1) << w;
        EXPECT_STREQ(WindowSetting.window_name[w], "") << w;
    }
    EXPECT_STREQ(WindowSetting.window_name[2], "Pressure");
    // The table has to show the copied values as well, so the last row is compared with the source
    // row.
    EXPECT_EQ(Cell(main_, MakePoint(5, 8)), Cell(main_, MakePoint(5, 3)));
}

TEST_F(WindowSettingsDialog, OkResetsEqualHeightsOnlyWhenTheWindowCountChanged)
{
    NotEqualWindows = 1;
    // The fixture starts with 3 windows, so 4 is a real change. Heights set for three windows do
    // not suit four, and NotEqualWindows goes back to 0.
    uitest::EnterValue(dialog_, WINDOWSET_WINDOWSN, "4");
    uitest::PressButton(dialog_, WINDOWSET_OK);
    EXPECT_EQ(WindowSetting.windows_n, 4);
    EXPECT_EQ(NotEqualWindows, 0);
    EXPECT_EQ(LastKeep, 1);

    // Second half: the dialog is opened again and confirmed with the count still at 4, so unequal
    // heights must survive.
    NotEqualWindows = 1;
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_WINDOWS);
    dialog_ = SettingsPanel;
    uitest::PressButton(dialog_, WINDOWSET_OK);
    EXPECT_EQ(NotEqualWindows, 1);
}

TEST_F(WindowSettingsDialog, CursorColourDimsWithChannelColour)
{
    EXPECT_EQ(Dimmed(dialog_, WINDOWSET_CURSORCOLOR), 0);
    // Turns on the use of the channel's colour, after which a separate cursor colour has no effect
    // and its control is dimmed.
    uitest::PressButton(dialog_, WINDOWSET_CHANCOLOR);
    EXPECT_EQ(Dimmed(dialog_, WINDOWSET_CURSORCOLOR), 1);
}

TEST(WindowMemoryText, BufferTimeIsAddedWhenADataStreamIsKnown)
{
    Language = 1;
    FreeRamMb = 2000;
    PreLookSizeMb = 100;
    char text[256];
    // Without a data stream there is no rate to divide by, so the text stops after the memory
    // figure.
    DataStream = 0.0;
    MakeFreeMemoryText(text, sizeof text);
    EXPECT_STREQ(text, "Free RAM: 2000 Mb");
    // 1048576 bytes per second is 1 MiB per second, so a buffer of 100 MiB lasts 100.00 seconds.
    DataStream = 1048576.0;
    MakeFreeMemoryText(text, sizeof text);
    EXPECT_STREQ(text, "Free RAM: 2000 Mb.   Allocated buffer enough for 100.00 seconds");
    DataStream = 0.0;
    Language = 0;
}

// The dialog shows nine tenths of what the kernel says programs may still
// take, in MiB, and lets the preview buffer have that much: a figure cut
// to 32 bits of bytes wraps at 4 GiB and caps the buffer far below it.
TEST_F(WindowPanels, FreeMemoryShownAndOfferedIsTheKernelsFigure)
{
    // With 10 GiB available this is 0.9 * 10240 = 9216 MiB, and half of it is 4608. Cut to 32 bits
    // of bytes, the same amount would give 0.9 * 2048 = 1843 MiB, too little for the wanted size.
    // An unreadable figure counts as 0 and fails the next line.
    const double free_mb = 0.9 * static_cast<double>(testing_support::MemAvailableBytes().value_or(0)) / 1048576.0;
    ASSERT_GT(free_mb, 64.0);
    // Half of it lies above the figure a wrapped count gives on a machine
    // with more than 4 GiB free.
    const int wanted_mb = static_cast<int>(free_mb / 2);
    // Set before the dialog opens, because the dialog takes its buffer size from here and would
    // reduce it if its limit were lower.
    PreLookSizeMb = wanted_mb;
    DataStream = 0.0;
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_WINDOWS);
    const int dialog = SettingsPanel;
    ASSERT_GT(dialog, 0);
    std::string text;
    GetCtrlVal(dialog, WINDOWSET_FREEMEM, &text);
    unsigned shown_mb = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "Free RAM: %u Mb", &shown_mb), 1) << text;
    // Free memory moves between the test's reading and the dialog's, so the two are compared with
    // a tolerance that grows with the amount.
    EXPECT_NEAR(shown_mb, free_mb, testing_support::MemoryDriftShare * free_mb) << text;
    int offered = 0;
    GetCtrlVal(dialog, WINDOWSET_PRELOOK, &offered);
    EXPECT_EQ(offered, wanted_mb);
    EXPECT_EQ(PreLookSizeMb, wanted_mb);
    uitest::PressButton(dialog, WINDOWSET_OK);
}

// ---- Statistics table ------------------------------------------------------

int CatalogueRowOfKind(std::int32_t kind)
{
    for (int i = 1; i < CatalogueSize; ++i)
        if (Hardware[i].kind == kind) return i;
    // No row of that kind; such a value must not be used as an index into Hardware.
    return -1;
}

// Fixture with four device rows that cover the cases of the table: a crate, a module inside it, a
// plug-in taking part in the run and a loaded record. StatCell() and StatCellAttr() take the
// column first and count both from 1.
class StatTable : public WindowPanels {
protected:
    void SetUp() override
    {
        WindowPanels::SetUp();
        DevicesN = 4;
        for (int r = 0; r < DevicesN; ++r) {
            DevicesTree[r] = DeviceTreeStr{};
            DevicesTreeOption[r] = DeviceOptionStr{};
        }
        DevicesTree[0].type_index = CatalogueRowOfKind(KindCrate);
        std::strcpy(DevicesTree[0].serial, "C1");
        DevicesTree[0].used = 1;
        DevicesTree[1].type_index = CatalogueRowOfKind(KindCrateModule);
        std::strcpy(DevicesTree[1].serial, "M1");
        DevicesTree[1].used = 1;
        // Row number of the crate in DevicesTree; the table takes the serial "C1" for the module's
        // crate column through it.
        DevicesTree[1].parent_row = 0;
        DevicesTree[1].nch = 4;
        DevicesTree[1].synchronised = 1;
        DevicesTree[2].type_index = CatalogueRowOfKind(KindPlugin);
        DevicesTree[2].used = 1;
        DevicesTree[2].in_run = 1;
        DevicesTree[2].is_plugin = 1;
        // A plug-in row keeps its name in code page 1251: "Плагин «Ёмкость".
        std::strcpy(DevicesTree[2].serial, "\xCF\xEB\xE0\xE3\xE8\xED \xAB\xA8\xEC\xEA\xEE\xF1\xF2\xFC");
        DevicesTree[3].type_index = CatalogueRowOfKind(KindCrateModule);
        DevicesTree[3].data_present = 1;
        DevicesTree[3].nch = 2;
        // 40 frames of a planned 16: a share the table must not show.
        DevicesTree[3].kadrs_to_input = 16;
        DevicesTree[3].kadrs_inputed = 40;
        DevicesTree[3].samples_inputed = 100;
        std::strcpy(DevicesTree[3].dat_file_name, "/data/rec1");
        // Built after the rows are filled in, since the table reads them. The tests start from
        // this first build.
        CreateStatTable(0);
    }
    void TearDown() override
    {
        // The loop needs the old DevicesN, so the count is cleared after it.
        for (int r = 0; r < DevicesN; ++r) DevicesTree[r] = DeviceTreeStr{};
        DevicesN = 0;
        WindowPanels::TearDown();
    }
    static std::string StatCell(int column, int row)
    {
        std::string s;
        GetTableCellVal(StatPanel, MAINPANEL_STAT_TABLE, MakePoint(column, row), &s);
        return s;
    }
    static int StatCellAttr(int column, int row, int attribute)
    {
        int v = -1;
        GetTableCellAttribute(StatPanel, MAINPANEL_STAT_TABLE, MakePoint(column, row), attribute, &v);
        return v;
    }
};

TEST_F(StatTable, CratesAreNotListedAndModulesNameTheirCrate)
{
    int rows = 0;
    GetNumTableRows(StatPanel, MAINPANEL_STAT_TABLE, &rows);
    // Four devices less the crate. An unlisted device has stat_row 0, which is free for that
    // because table rows count from 1.
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(DevicesTree[0].stat_row, 0);
    EXPECT_EQ(DevicesTree[1].stat_row, 1);
    EXPECT_NE(StatCell(2, 1).find("(C1)"), std::string::npos);
    EXPECT_EQ(StatCellAttr(2, 2, ATTR_CELL_DIMMED), 1) << "a plug-in has no crate";
    // The expected name is UTF-8 while the stored serial is code page 1251, so a match shows that
    // the table converts it.
    EXPECT_EQ(StatCell(1, 2), std::string(Hardware[DevicesTree[2].type_index].full_name) + " (Плагин «Ёмкость)");
    EXPECT_EQ(StatCellAttr(4, 1, ATTR_CELL_TEXT_COLOR), 0x0000CC);
    EXPECT_EQ(StatCellAttr(4, 2, ATTR_CELL_TEXT_COLOR), 0xC0C0C0);
    EXPECT_EQ(StatCell(3, 1), "4") << "a count of channels is a whole number";
}

// The free memory is what programs may still take (MemAvailable), the free
// disk that of the data directory, after a rebuild as during a run; a
// directory that cannot be asked reads "N/A".
TEST_F(StatTable, FreeMemoryAndDiskAreTheSystemsFigures)
{
    const testing_support::TempDir dir;
    // The data directory is a global setting. It is kept here and written back at the end, because
    // the temporary directory vanishes with this test.
    const std::string saved_dir = AdcSetting.data_dir;
    auto shown = [](int control) {
        std::string text;
        GetCtrlVal(StatPanel, control, &text);
        return text;
    };
    // Covers both kinds of update, since each must fill in the two figures.
    for (const int full : {0, 1}) {
        std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "%s", dir.path().c_str());
        UpdateStatTable(full);
        const double ram_mb = static_cast<double>(testing_support::MemAvailableBytes().value_or(0)) / 1048576.0;
        const auto system = testing_support::StatvfsBytesOf(dir.path());
        EXPECT_TRUE(system.has_value());
        // A missing figure has been reported by the line above; 0 merely lets the test go on
        // without reading an empty value.
        const std::uint64_t disk = system ? system->available : 0;
        EXPECT_NEAR(std::strtod(shown(6).c_str(), nullptr), ram_mb, testing_support::MemoryDriftShare * ram_mb)
            << full;
        EXPECT_NEAR(std::strtod(shown(7).c_str(), nullptr), static_cast<double>(disk) / 1048576.0,
                    testing_support::DiskDriftBytes(disk) / 1048576.0)
            << full;

        // This subdirectory is never created, so the question about free disk space fails and the
        // control must not keep the previous number.
        std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "%s/gone", dir.path().c_str());
        UpdateStatTable(full);
        EXPECT_EQ(shown(7), "N/A") << full;
    }
    std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "%s", saved_dir.c_str());
}

TEST_F(StatTable, TheOptionLinksFollowTheLanguage)
{
    for (const int language : {1, 0}) {
        Language = language;
        // Rewrites the texts of the table that already exists; it is not built again between the
        // two languages.
        LocaliseStatTable();
        EXPECT_EQ(StatCell(8, 1), language == 1 ? "Go to" : "Перейти");
        EXPECT_EQ(StatCell(9, 3), language == 1 ? "Go to" : "Перейти");
    }
}

TEST_F(StatTable, PluginBufferLoadColours)
{
    struct Case {
        double load;
        int overflow, colour;
    };
    // Below 50 the cell is white, from 50 to below 75 yellow, and from 75 dark red. The pairs 49.9
    // and 50.0, 74.9 and 75.0 pin down both limits. An overflow is red whatever the load, even at
    // 10.
    const Case cases[] = {{49.9, 0, 0xFFFFFF}, {50.0, 0, 0xFFFF00}, {74.9, 0, 0xFFFF00},
                          {75.0, 0, 0x800000}, {10.0, 1, 0xFF0000}};
    run_mode = 1; // the load is a figure of the run under way
    for (const Case& c : cases) {
        DevicesTreeOption[2].buffer_load = c.load;
        DevicesTreeOption[2].buffer_overflow = c.overflow;
        UpdateStatTable(1);
        EXPECT_EQ(StatCellAttr(7, 2, ATTR_CELL_BGCOLOR), c.colour) << c.load;
    }
    run_mode = 0;
}

// A loaded record shows no completion, whatever length is planned, after
// the rebuild and after a refresh alike.
TEST_F(StatTable, LoadedRecordShowsItsFileNoCompletionAndALightRow)
{
    const int row = DevicesTree[3].stat_row;
    // Device index 3 stands in table row 3: the crate is skipped, but table rows count from 1.
    ASSERT_EQ(row, 3);
    EXPECT_EQ(StatCell(10, row), "/data/rec1");
    EXPECT_EQ(StatCell(3, row), "2");
    // -1 stands for no update at all, so the first pass checks the table as CreateStatTable() left
    // it.
    for (const int full : {-1, 0, 1}) {
        if (full >= 0) UpdateStatTable(full);
        // 40 frames of 16 would come out as 250 percent if the share were worked out for a loaded
        // record.
        EXPECT_EQ(StatCell(6, row), "0.0") << full;
    }
    for (int column = 1; column <= 10; ++column) EXPECT_EQ(StatCellAttr(column, row, ATTR_CELL_BGCOLOR), 0xFFFF99);
}

// A data file's path, however deep, shows its beginning and its file name
// with an ellipsis between, and whole on hover; the layout finds nothing cut.
TEST_F(StatTable, ALongFilePathKeepsBothEndsInSightAndShowsWholeOnHover)
{
    const int row = DevicesTree[3].stat_row;
    // One folder gives a path that fits the cell. Sixty give a path of 555 characters, far too
    // wide for it but still to be kept whole in the file name field.
    for (const std::size_t depth : {std::size_t{1}, std::size_t{60}}) {
        std::string path = "/data";
        for (std::size_t i = 0; i < depth; ++i) path += "/folder" + std::to_string(i);
        path += "/rec_KMX61_61001.dat";
        std::snprintf(DevicesTree[3].dat_file_name, sizeof DevicesTree[3].dat_file_name, "%s", path.c_str());
        UpdateStatTable(1);
        const uitest::CellSeen seen = uitest::TableCellSeen(StatPanel, MAINPANEL_STAT_TABLE, MakePoint(10, row));
        // The hover text is compared with the full path, so a cut anywhere between the device row
        // and the cell would show here.
        EXPECT_EQ(seen.tool_tip, path);
        if (depth == 1) {
            EXPECT_EQ(seen.shown, path) << "a path that fits is shown whole";
        } else {
            EXPECT_TRUE(seen.shown.starts_with("/data/folder0")) << seen.shown;
            EXPECT_TRUE(seen.shown.ends_with("/rec_KMX61_61001.dat")) << seen.shown;
            EXPECT_NE(seen.shown.find("\u2026"), std::string::npos) << seen.shown;
        }
        // The check concerns just this path: other remarks about the panel's layout do not contain
        // the file name and pass.
        for (const std::string& problem : uitest::LayoutProblems(StatPanel))
            EXPECT_EQ(problem.find("rec_KMX61"), std::string::npos) << problem;
    }
}

TEST_F(StatTable, ClicksOpenTheSetupOfTheirDevice)
{
    struct Case {
        int column, row, tab;
    };
    // Column 4 opens the setup on tab 1 and column 8 on tab 0. The columns with -1 must not open
    // anything.
    const Case cases[] = {{4, 1, 1}, {8, 1, 0}, {1, -1, -1}, {5, -1, -1}, {10, -1, -1}};
    for (const Case& c : cases) {
        // Reset before each click, so a click that opens nothing leaves -1 instead of the previous
        // case's values.
        SetupRow = SetupTab = -1;
        uitest::ClickCell(StatPanel, MAINPANEL_STAT_TABLE, MakePoint(c.column, 1));
        // The click is on table row 1, but the hook must get the index in DevicesTree. For the
        // module that is also 1, because the crate at index 0 is not listed.
        EXPECT_EQ(SetupRow, c.row) << c.column;
        EXPECT_EQ(SetupTab, c.tab) << c.column;
    }
}

} // namespace
