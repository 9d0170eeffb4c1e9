// The block as a user reaches it: marked with the Block menu and with the
// mouse on a two-device record, its markers, duration and buttons, and the
// save and erase buttons of the main panel, through the program's wiring.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/block.h"
#include "analysis/segments.h"
#include "analysis/spektr.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/channels.h"
#include "display/cursor.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "platform/ui/ui_gtest.h"
#include "platform/os/files.h"
#include "record_files/file.h"

#include "file_record.h"
#include "side_window_settings.h"
#include "tests/support/graph_page.h"
#include "tests/support/program_fixture.h"
#include "velmora_uir.h"

namespace {

namespace fs = std::filesystem;
using file_record::Frames;
using file_record::ReadAll;

class BlockMarks : public file_record::RecordTest {
protected:
    KeptSideWindowSettings kept_;

    void OpenWindows() override { testing_support::LoadMainWindow(); }
    void CloseWindows() override
    {
        BlockSettingNew = {};
        BlockStartReady = BlockEndReady = 0;
        testing_support::DiscardMainWindow();
    }

    void SetUp() override
    {
        RecordTest::SetUp();
        if (HasFatalFailure()) return;
        SegmentsInstallCallbacks(panelHandle);
        FillTimeScaleName();
        BlockSettingNew = {};
        BlockSettingNew.colour = 0x808080;
        BlockPlotSetting = NoBlockPlots();
        BlockStartReady = BlockEndReady = 0;
        WindowSetting.windows_n = 1;
        WindowSetting.spec_window_on = 0;
        WindowSetting.x_units = 2; // seconds
        WindowSetting.x_div_n = 10;
        WindowSetting.cursors_on = 1;
        WindowSetting.autoscale[0] = 1;
        GraphSetting.time_per_div = 2'000'000; // 0.2 s a division: 2 s in the window
        OldVelmoraPars.par_frame_rate_khz = 10.0f;
        OldVelmoraPars.par_frames_n = 20000;
        AddDevice(10.0F, 20000, "_A");
        AddDevice(1.0F, 2000, "_B");
        AddOneSegment();
        for (int r = 0; r < DevicesN; ++r) SegmentsNew[0][r]->seg_length = static_cast<std::int64_t>(DevicesTree[r].kadrs_inputed);
        CheckSegments();
        CreateGraphs(0);
    }

    static bool Dimmed(int control)
    {
        int dimmed = 0;
        GetCtrlAttribute(panelHandle, control, ATTR_DIMMED, &dimmed);
        return dimmed != 0;
    }
    static bool ButtonsDimmed()
    {
        return Dimmed(MAINPANEL_BLOCKSAVE) && Dimmed(MAINPANEL_BLOCKERASE) && Dimmed(MAINPANEL_BLOCKFIT);
    }
    static bool ButtonsEnabled()
    {
        return !Dimmed(MAINPANEL_BLOCKSAVE) && !Dimmed(MAINPANEL_BLOCKERASE) && !Dimmed(MAINPANEL_BLOCKFIT);
    }
    static double Duration()
    {
        double v = -1;
        GetCtrlVal(panelHandle, MAINPANEL_BLOCKLEN, &v);
        return v;
    }
    static Point PointAtX(double x) { return testing_support::GraphPointAtX(x); }
    static void MarkFromMenu(double start_s, double end_s)
    {
        CursorXPosition = start_s;
        ASSERT_EQ(uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_ONSET), 0);
        CursorXPosition = end_s;
        ASSERT_EQ(uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_END), 0);
    }
};

TEST_F(BlockMarks, TheMenuMarksTheBlockDrawsItsMarkersAndEnablesTheButtons)
{
    EXPECT_TRUE(ButtonsDimmed());
    MarkFromMenu(0.5, 1.5);
    EXPECT_EQ(BlockSettingNew.start, 5'000'000);
    EXPECT_EQ(BlockSettingNew.end, 15'000'000);
    EXPECT_EQ(BlockSettingNew.show, 1);
    EXPECT_EQ(GistStart, 5'000'000);
    EXPECT_EQ(GistEnd, 15'000'000);
    EXPECT_TRUE(ButtonsEnabled());
    // A line, a caption, a time label and the value of each of the four
    // channels at both borders.
    const BlockPlotSettingStr& b = BlockPlotSetting;
    EXPECT_NE(b.start_line[0], -1);
    EXPECT_NE(b.end_line[0], -1);
    EXPECT_NE(b.start_caption[0], -1);
    EXPECT_NE(b.start_time_label, -1);
    EXPECT_NE(b.end_time_label, -1);
    EXPECT_EQ(b.start_values_n[0], 4);
    EXPECT_EQ(b.end_values_n[0], 4);

    // The duration in every unit of the X axis.
    struct Case {
        int unit;
        double duration;
    };
    const Case cases[] = {{0, 1e6}, {1, 1e3}, {2, 1.0}, {3, 1.0 / 60}, {4, 1.0 / 3600}, {5, 1.0}};
    for (const Case& c : cases) {
        WindowSetting.x_units = c.unit;
        RedrawGraphs();
        EXPECT_NEAR(Duration(), c.duration, c.duration * 1e-9) << "unit " << c.unit;
    }
    WindowSetting.x_units = 2;

    // Marked in reverse order, the borders are put in order.
    ASSERT_EQ(uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_CANCEL), 0);
    MarkFromMenu(1.8, 0.2);
    EXPECT_EQ(BlockSettingNew.start, 2'000'000);
    EXPECT_EQ(BlockSettingNew.end, 18'000'000);
    EXPECT_NEAR(Duration(), 1.6, 1e-9);

    // Hidden markers are not drawn, and a block nobody sees is not offered
    // to the block buttons; shown again, it is.
    ASSERT_EQ(uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_HIDEMARKERS), 0);
    EXPECT_EQ(BlockSettingNew.show, 0);
    EXPECT_TRUE(ButtonsDimmed());
    EXPECT_EQ(Duration(), 0.0);
    ASSERT_EQ(uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_SHOWMARKERS), 0);
    EXPECT_EQ(BlockSettingNew.show, 1);
    EXPECT_TRUE(ButtonsEnabled());
    EXPECT_NEAR(Duration(), 1.6, 1e-9);

    // Cancelled: nothing is marked, the buttons are dimmed again.
    ASSERT_EQ(uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_CANCEL), 0);
    EXPECT_EQ(BlockStartReady, 0);
    EXPECT_EQ(BlockEndReady, 0);
    EXPECT_EQ(BlockSettingNew.show, 1);
    EXPECT_TRUE(ButtonsDimmed());

    // Without cursors the borders cannot be taken from them.
    WindowSetting.cursors_on = 0;
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_END), 0);
    EXPECT_EQ(uitest::Popups().back().title, "ERROR");
    EXPECT_EQ(uitest::Popups().back().text, "Cursor is not active. Block onset not marked.");
    EXPECT_EQ(BlockEndReady, 0);
}

// Two devices whose channels share their names, as default names do, and
// whose serials the graphs show with the names.
void NameDevicesAlike()
{
    for (int r = 0; r < 2; ++r) {
        std::snprintf(DevicesTree[r].serial, sizeof DevicesTree[r].serial, "SN%d", r + 1);
        for (int c = 0; c < 2; ++c) std::snprintf(DevicesTree[r].chan_name[c], sizeof DevicesTree[r].chan_name[c], "Ch %d", c + 1);
    }
    WindowSetting.no_serial_in_name = 0;
    UpdateGraphChannels();
}

// How many of the texts drawn on the first graph begin with `name`.
long TextsNamed(const std::string& name)
{
    const std::vector<std::string> texts = uitest::GraphTexts(GraphPanel, GraphHandle[0]);
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(name, 0) == 0; });
}

TEST_F(BlockMarks, EveryValueAtABorderNamesItsDevice)
{
    NameDevicesAlike();
    MarkFromMenu(0.5, 1.5);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            const std::string name = "Ch " + std::to_string(c + 1) + " (" +
                                     std::string(CatalogueOf(DevicesTree[r]).full_name) + ", SN" + std::to_string(r + 1) + "): ";
            EXPECT_EQ(TextsNamed(name), 2) << name << " at both borders in "
                                           << ::testing::PrintToString(uitest::GraphTexts(GraphPanel, GraphHandle[0]));
        }
    }
}

// The block's captions, time labels and values are drawn whole wherever its
// borders stand, in both languages: near the right edge of the view they
// stand left of the border.
TEST_F(BlockMarks, TheTextsAtTheBordersAreDrawnWholeNearTheEdgesOfTheView)
{
    NameDevicesAlike();
    const std::pair<double, double> blocks[] = {{0.5, 1.5}, {0.01, 1.99}, {0.001, 1.999}, {1.9, 1.95}, {0.0, 0.05}};
    for (const int language : {0, 1}) {
        Language = language;
        UpdateGraphChannels();
        for (const auto& [start, end] : blocks) {
            MarkFromMenu(start, end);
            std::string cut;
            for (const std::string& p : uitest::LayoutProblems(GraphPanel))
                if (p.find("cut by the graph's edges") != std::string::npos) cut += p + "\n";
            EXPECT_EQ(cut, "") << "language " << language << ", block " << start << " to " << end;
            // Every value is there to be read at both borders.
            EXPECT_EQ(TextsNamed("Ch 1 ("), 4) << "language " << language << ", block " << start << " to " << end;
            EXPECT_EQ(TextsNamed("X: "), 2);
            EXPECT_EQ(TextsNamed(Msg(Block3String)) + TextsNamed(Msg(Block4String)), 2);
        }
    }
    Language = 0;
}

// The onset's and the end's texts share their rows: on a narrow block,
// wherever it stands in the view, neither list covers the other and both
// stay whole, in both languages.
TEST_F(BlockMarks, TheTextsAtTheBordersOfANarrowBlockCoverNoneOfEachOther)
{
    NameDevicesAlike();
    const std::pair<double, double> blocks[] = {{1.5, 1.99}, {1.7, 1.9}, {1.9, 1.95}, {0.9, 1.1}, {0.0, 0.05}, {0.3, 0.4}};
    for (const int language : {0, 1}) {
        Language = language;
        UpdateGraphChannels();
        for (const auto& [start, end] : blocks) {
            MarkFromMenu(start, end);
            const std::string where = "language " + std::to_string(language) + ", block " + std::to_string(start) +
                                      " to " + std::to_string(end);
            EXPECT_EQ(uitest::GraphTextsCovered(GraphPanel, GraphHandle[0]), std::vector<std::string>{}) << where;
            std::string cut;
            for (const std::string& p : uitest::LayoutProblems(GraphPanel))
                if (p.find("cut by the graph's edges") != std::string::npos) cut += p + "\n";
            EXPECT_EQ(cut, "") << where;
            EXPECT_EQ(TextsNamed("Ch 1 ("), 4) << where;
        }
    }
    Language = 0;
}

TEST_F(BlockMarks, ShiftAndTheRightButtonMarkTheBlockWithTheMouse)
{
    const Point p = PointAtX(1.0);
    ASSERT_EQ(uitest::GraphMouse(GraphPanel, GraphHandle[0], EVENT_RIGHT_CLICK, p, true), 0);
    const Point q = PointAtX(1.6);
    uitest::GraphMouse(GraphPanel, GraphHandle[0], EVENT_MOUSE_POINTER_MOVE, q);
    uitest::GraphMouse(GraphPanel, GraphHandle[0], EVENT_RIGHT_CLICK_UP, q);
    EXPECT_EQ(BlockStartReady, 1);
    EXPECT_EQ(BlockEndReady, 1);
    EXPECT_LT(BlockSettingNew.start, 10'000'000);
    EXPECT_NEAR(static_cast<double>(BlockSettingNew.end), 16'000'000.0, 50'000.0);
    EXPECT_NEAR(Duration(), NativeToDiv(static_cast<std::uint64_t>(BlockSettingNew.end - BlockSettingNew.start)),
                1e-9);
    EXPECT_GT(Duration(), 0.6);
    EXPECT_LT(Duration(), 0.7);
    EXPECT_NE(BlockPlotSetting.start_line[0], -1);
    EXPECT_NE(BlockPlotSetting.end_line[0], -1);
    EXPECT_TRUE(ButtonsEnabled());

    // The fit button shows the block across the window.
    ASSERT_EQ(uitest::PressButton(panelHandle, MAINPANEL_BLOCKFIT), 0);
    EXPECT_EQ(GraphSetting.x_left, BlockSettingNew.start);
}

TEST_F(BlockMarks, TheCursorLineMeasuresFromTheBlockStartInTheDisplayUnit)
{
    MarkFromMenu(1.0, 1.5);
    CursorXPosition = 3.0 - 1e-9; // a hair before the frame at 3 s
    UpdateCursorInfo(2);
    EXPECT_NEAR(Duration(), 1.9999, 1e-4);
    CursorXPosition = 3.0;
    UpdateCursorInfo(2);
    EXPECT_NEAR(Duration(), 2.0, 1e-9);
}

TEST_F(BlockMarks, TheBlockPanelSetsTheBordersAndTheColour)
{
    ASSERT_EQ(uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_CONTROLS), 0);
    const int p = BlockPanel;
    ASSERT_GT(p, 0);
    std::string unit;
    GetCtrlVal(p, BLOCK_P_STARTUNIT, &unit);
    EXPECT_EQ(unit, "seconds");
    ASSERT_EQ(uitest::EnterValue(p, BLOCK_P_START, "0.25"), 0);
    ASSERT_EQ(uitest::EnterValue(p, BLOCK_P_END, "0.75"), 0);
    EXPECT_EQ(BlockSettingNew.start, 2'500'000);
    EXPECT_EQ(BlockSettingNew.end, 7'500'000);
    SetCtrlVal(p, BLOCK_P_COLOR, 0x00FF00);
    ASSERT_EQ(uitest::PressButton(p, BLOCK_P_EXIT), 0);
    EXPECT_EQ(BlockPanel, 0);
    EXPECT_EQ(BlockSettingNew.colour, 0x00FF00);
    EXPECT_TRUE(ButtonsEnabled());
}

TEST_F(BlockMarks, TheButtonsSaveAndEraseTheBlock)
{
    MarkFromMenu(0.5, 1.5);
    uitest::AnswerFile((dir / "part.gfl").string());
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(panelHandle, MAINPANEL_BLOCKSAVE), 0);
    EXPECT_EQ(uitest::Popups().back().text, "File created successfully.");
    EXPECT_EQ(ReadAll(dir / "part_A.dat"), Frames(5000, 15000));
    EXPECT_EQ(ReadAll(dir / "part_B.dat"), Frames(500, 1500));

    uitest::AnswerConfirm(1);
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(panelHandle, MAINPANEL_BLOCKERASE), 0);
    EXPECT_EQ(uitest::Popups().back().text, "Block deleted successfully.");
    EXPECT_EQ(ReadAll(dir / "rec_A.dat"), Frames(0, 5000) + Frames(15000, 20000));
    EXPECT_EQ(ReadAll(dir / "rec_B.dat"), Frames(0, 500) + Frames(1500, 2000));
    EXPECT_EQ(DevicesTree[0].kadrs_inputed, 10000u);
    EXPECT_EQ(DevicesTree[1].kadrs_inputed, 1000u);
    EXPECT_EQ(SegmentsN, 1);
    EXPECT_EQ(SegmentsNew[0][0]->seg_length, 10000);
    EXPECT_EQ(SegmentsNew[0][1]->seg_length, 1000);
    EXPECT_EQ(BlockSettingNew.show, 0);
    EXPECT_EQ(BlockPlotSetting.dragging, 0);
    EXPECT_FALSE(fs::exists(dir / EraseTempFile));
}

TEST_F(BlockMarks, AnErasedBlockIsNoLongerArmedAndItsCutReachesTheRecordsEnd)
{
    MarkFromMenu(1.5, 2.0); // to the end of the 2 s record
    EXPECT_TRUE(ButtonsEnabled());
    uitest::AnswerConfirm(1);
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(panelHandle, MAINPANEL_BLOCKERASE), 0);
    EXPECT_EQ(uitest::Popups().back().text, "Block deleted successfully.");
    const std::string a = Frames(0, 15000), b = Frames(0, 1500);
    EXPECT_EQ(ReadAll(dir / "rec_A.dat"), a);
    EXPECT_EQ(ReadAll(dir / "rec_B.dat"), b);
    EXPECT_EQ(SegmentsNew[0][0]->seg_length, 15000);
    EXPECT_EQ(SegmentsNew[0][1]->seg_length, 1500);

    // The block is gone from view: the buttons say so and the duration too.
    EXPECT_TRUE(ButtonsDimmed());
    EXPECT_EQ(Duration(), 0.0);

    // Neither a second erase nor a save acts on it, from the main panel or
    // from the block panel.
    struct Command {
        int (*handler)(int, int, int, void*, int, int);
        const char* refusal;
    };
    const Command commands[] = {{ERASE_BLOCK_F, "Nothing to delete"}, {SAVE_BLOCK_F, "Nothing to save!"}};
    for (const Command& c : commands) {
        uitest::AnswerMessage();
        c.handler(panelHandle, 0, EVENT_COMMIT, nullptr, 0, 0);
        EXPECT_EQ(uitest::Popups().back().text, c.refusal);
    }
    ASSERT_EQ(uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_CONTROLS), 0);
    const int p = BlockPanel;
    ASSERT_GT(p, 0);
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(p, BLOCK_P_ERASE), 0);
    EXPECT_EQ(uitest::Popups().back().text, "Nothing to delete");
    ASSERT_EQ(uitest::PressButton(p, BLOCK_P_EXIT), 0);

    EXPECT_EQ(ReadAll(dir / "rec_A.dat"), a);
    EXPECT_EQ(ReadAll(dir / "rec_B.dat"), b);
    EXPECT_FALSE(fs::exists(dir / "part.gfl"));
    EXPECT_EQ(DevicesTree[0].kadrs_inputed, 15000u);
}

TEST_F(BlockMarks, AfterAnEraseTheAxisStatusLineAndSpectrumFollowTheShorterRecord)
{
    SpektrBlockMode = 1;
    MarkFromMenu(0.6, 2.0);
    uitest::AnswerConfirm(1);
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(panelHandle, MAINPANEL_BLOCKERASE), 0);
    ASSERT_EQ(uitest::Popups().back().text, "Block deleted successfully.");
    ASSERT_EQ(DevicesTree[0].kadrs_inputed, 6000u);

    // The axis ends where the 0.6 s record ends, and the status line says so.
    int mode = 0;
    double xmin = -1, xmax = -1;
    GetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_XAXIS, &mode, &xmin, &xmax);
    EXPECT_NEAR(xmin, 0.0, 1e-9);
    EXPECT_NEAR(xmax, 0.6, 1e-9);
    std::string status;
    GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &status);
    EXPECT_NE(status.find("Duration 0.60 seconds"), std::string::npos) << status;

    // The spectrum interval of the block that went (0.6 s to 2 s) gives way
    // at once to one inside the shorter record, and so does the block.
    EXPECT_EQ(SpektrStart, 0);
    EXPECT_EQ(SpektrEnd, 6'000'000);
    EXPECT_EQ(BlockStartReady + BlockEndReady, 0);
    EXPECT_EQ(Duration(), 0.0);
}

TEST_F(BlockMarks, AnEraseThatFailsOnTheSecondDeviceChangesNothing)
{
    AddOneSegment();
    for (int r = 0; r < DevicesN; ++r) {
        SegmentsNew[0][r]->seg_length = static_cast<std::int64_t>(DevicesTree[r].kadrs_inputed / 2);
        SegmentsNew[1][r]->seg_length = static_cast<std::int64_t>(DevicesTree[r].kadrs_inputed / 2);
    }
    CheckSegments();
    MarkFromMenu(0.5, 1.5);
    const std::string a = ReadAll(dir / "rec_A.dat"), b = ReadAll(dir / "rec_B.dat");
    // The second device's parameter file cannot be written (a directory
    // stands in its place: as root, a read-only mode would not stop a write).
    fs::create_directory(dir / "rec_B.par");
    uitest::AnswerConfirm(1);
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(panelHandle, MAINPANEL_BLOCKERASE), 0);
    EXPECT_EQ(uitest::Popups().back().text, "File open error ");
    EXPECT_EQ(ReadAll(dir / "rec_A.dat"), a);
    EXPECT_EQ(ReadAll(dir / "rec_B.dat"), b);
    EXPECT_EQ(DevicesTree[0].kadrs_inputed, 20000u);
    EXPECT_EQ(DevicesTree[1].kadrs_inputed, 2000u);
    EXPECT_EQ(SegmentsN, 2);
    EXPECT_EQ(SegmentsNew[0][0]->seg_length, 10000);
    EXPECT_EQ(SegmentsNew[1][1]->seg_length, 1000);
    EXPECT_FALSE(fs::exists(dir / "rec_A.par")) << "no parameter file was rewritten";
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().rfind("tmp$", 0), std::string::npos) << e.path();

    // The same when the second device's copy cannot be made.
    fs::remove(dir / "rec_B.par");
    fs::create_directories(dir / "sub");
    fs::rename(dir / "rec_B.dat", dir / "sub" / "rec_B.dat");
    std::strcpy(Memory[1].dat_path, (dir / "sub" / "rec_B.dat").c_str());
    fs::create_directory(dir / "sub" / EraseTempFile);
    fs::create_directory(dir / "sub" / EraseTempFile / "x"); // not empty: nothing replaces it
    // The erase hid the markers; the block is offered again once shown.
    EXPECT_TRUE(ButtonsDimmed());
    ASSERT_EQ(uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_SHOWMARKERS), 0);
    uitest::AnswerConfirm(1);
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(panelHandle, MAINPANEL_BLOCKERASE), 0);
    EXPECT_EQ(uitest::Popups().back().text, "File open error ");
    EXPECT_EQ(ReadAll(dir / "rec_A.dat"), a);
    EXPECT_FALSE(fs::exists(dir / EraseTempFile));
    EXPECT_EQ(SegmentsN, 2);
}

TEST_F(BlockMarks, BordersOnOneFrameCostNoSegmentAFrame)
{
    // 0.5 s and 0.50005 s fall on frame 500 of the 1 kHz device.
    BlockSettingNew.start = 5'000'000;
    BlockSettingNew.end = 5'000'500;
    BlockSettingNew.show = 1;
    BlockStartReady = BlockEndReady = 1;
    uitest::AnswerConfirm(1);
    uitest::AnswerMessage();
    ERASE_BLOCK_F(panelHandle, MAINPANEL_BLOCKERASE, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(uitest::Popups().back().text, "Block end and onset coincide.");
    EXPECT_EQ(SegmentsNew[0][0]->seg_length, 20000);
    EXPECT_EQ(SegmentsNew[0][1]->seg_length, 2000);
    EXPECT_EQ(DevicesTree[0].kadrs_inputed, 20000u);
    EXPECT_EQ(BlockSettingNew.show, 0);
}

TEST_F(BlockMarks, TheSpectrumTakesTheBlockAndReadsItsActiveCursor)
{
    SpektrSetting = SpektrSettingStr{};
    SpektrSetting.spektr_x_autofit = SpektrSetting.spektr_y_autofit = 1;
    SpektrSetting.spektr_harmonic_on = 1;
    SpektrSetting.spektr_autodetect = 0;
    SpektrSetting.spektr_fundamental = 100.0;
    SpektrSetting.spektr_harmonics_n = 3;
    SpektrSetting.spektr_show_harmonics = 1;
    SpektrBlockMode = 1;
    WindowSetting.spec_window_on = 1;
    WindowSetting.spec_window_kind = SpecKindSpektr;
    CreateGraphs(0);
    MarkFromMenu(0.5, 0.6);
    EXPECT_EQ(SpektrStart, 5'000'000);
    EXPECT_EQ(SpektrEnd, 6'000'000);
    ASSERT_TRUE(SpektrExportState.ready) << "the spectrum was drawn with the block's redraw";
    const int graph = GraphHandle[1];
    int cursors = 0, active = 0;
    GetCtrlAttribute(GraphPanel, graph, ATTR_NUM_CURSORS, &cursors);
    GetActiveGraphCursor(GraphPanel, graph, &active);
    EXPECT_EQ(cursors, 3);
    EXPECT_EQ(active, 3) << "the last harmonic's cursor is the active one";
    // The read-out follows the active cursor, whichever it is.
    SetActiveGraphCursor(GraphPanel, graph, 2);
    SpektrCallback(GraphPanel, graph, EVENT_COMMIT, nullptr, 0, 0);
    double x = 0, y = 0, shown = -1;
    GetGraphCursor(GraphPanel, graph, 2, &x, &y);
    GetCtrlVal(GraphPanel, SpektrCtrlHandle[4], &shown);
    EXPECT_DOUBLE_EQ(shown, x);
    EXPECT_NEAR(x, SpektrSetting.spektr_harm_frequencies[1], 10.0); // snapped to a line 10 Hz apart
    WindowSetting.spec_window_on = 0;
}

// ---- A long erase, through the whole program --------------------------------

// A recording of the program's own start-up, then an erase of the block
// from 0.25 s to 0.5 s from the main panel's button. While the copy runs the
// status line says how far it has come; what the user does then decides the
// end: nothing, and the block goes; the window closed, and the record stays
// as it was.
class LongErase : public program_test::ProgramTest {};

std::map<std::string, std::string> RecordBytes(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("test") || name.starts_with("tmp$")) files[name] = ReadAll(entry.path());
    }
    return files;
}

bool g_close_during_erase = false;
bool g_erase_done = false;
std::string g_progress_seen;
std::map<std::string, std::string> g_before_erase, g_after_erase;
double g_rate_khz = 0.0;
std::size_t g_frame_bytes = 0;

// Looks at the status line whenever the window is drawn, until the erase
// shows its progress there; then the user may close the window.
void WatchTheStatusLine(void*)
{
    if (g_erase_done || panelHandle <= 0) return;
    std::string status;
    GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &status);
    if (!status.starts_with("Cycle ")) {
        PostDeferredCall(WatchTheStatusLine, nullptr);
        return;
    }
    g_progress_seen = status;
    if (g_close_during_erase) uitest::RequestClose(panelHandle);
}

void EraseAQuarterSecond(void*)
{
    WindowSetting.x_units = 2; // seconds
    g_before_erase = RecordBytes(fs::path(AdcSetting.data_dir));
    // Both modules record alike: one channel at 610 Hz.
    const std::vector<int> rows = RowsHoldingData();
    ASSERT_EQ(rows.size(), 2u);
    const DeviceTreeStr& module = DevicesTree[rows[0]];
    g_rate_khz = module.kadr_rate;
    g_frame_bytes = static_cast<std::size_t>(module.nch) * static_cast<std::size_t>(module.point_bytes);
    ASSERT_EQ(uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_CONTROLS), 0);
    const int p = BlockPanel;
    ASSERT_GT(p, 0);
    ASSERT_EQ(uitest::EnterValue(p, BLOCK_P_START, "0.25"), 0);
    ASSERT_EQ(uitest::EnterValue(p, BLOCK_P_END, "0.5"), 0);
    ASSERT_EQ(uitest::PressButton(p, BLOCK_P_EXIT), 0);
    PostDeferredCall(WatchTheStatusLine, nullptr);
    uitest::AnswerConfirm(1);
    if (!g_close_during_erase) uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(panelHandle, MAINPANEL_BLOCKERASE), 0);
    g_erase_done = true;
    g_after_erase = RecordBytes(fs::path(AdcSetting.data_dir));
    if (!g_close_during_erase && panelHandle > 0) uitest::RequestClose(panelHandle);
}

TEST_F(LongErase, ShowsItsProgressAndLeavesTheRecordWholeWhenTheWindowCloses)
{
    struct Case {
        const char* what;
        bool close;
    };
    const Case cases[] = {{"left to finish", false}, {"the window closed while it copies", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto& row : DevicesTree) row = DeviceTreeStr{};
        DevicesN = 0;
        ActiveDevices = OpenedDevices = 0;
        program_test::g_sim_ms = 0;
        fs::remove(dir_ / "velmora2.grb");
        g_close_during_erase = c.close;
        g_erase_done = false;
        g_progress_seen.clear();
        g_before_erase.clear();
        g_after_erase.clear();
        RunCalls.update_chanel_menu = [] { PostDeferredCall(EraseAQuarterSecond, nullptr); };
        const std::size_t earlier = uitest::Popups().size();
        ASSERT_EQ(RecordAtFirstStart(1000.0, [](int first_start) {
                      program_test::OpenDevicesAndSetRates(first_start);
                      Language = 1;
                  }),
                  0);
        g_erase_done = true;
        Language = 0;

        EXPECT_TRUE(std::regex_match(g_progress_seen, std::regex("Cycle [1-4] of 4\\."))) << g_progress_seen;
        const auto popups = uitest::Popups();
        ASSERT_GE(popups.size(), earlier + 3);
        EXPECT_EQ(popups[earlier + 2].text, "Are you sure you want to delete the block?");
        std::map<std::string, std::string> expected = g_before_erase;
        if (c.close) {
            EXPECT_EQ(popups.size(), earlier + 3) << "nothing more stands in the way of the close";
        } else {
            ASSERT_EQ(popups.size(), earlier + 4);
            EXPECT_EQ(popups.back().text, "Block deleted successfully.");
            // Frames from 0.25 s up to 0.5 s go: a border t in 100 ns becomes
            // the frame t / (10000 / rate in kHz), truncated.
            const auto frame = [](double t) { return static_cast<std::size_t>(t / (10000.0 / g_rate_khz)); };
            const std::size_t from = frame(2'500'000) * g_frame_bytes, to = frame(5'000'000) * g_frame_bytes;
            for (auto& [name, bytes] : expected)
                if (name.ends_with(".dat")) bytes = bytes.substr(0, from) + bytes.substr(to);
        }
        std::map<std::string, std::string> dats_after, dats_expected;
        for (const auto& [name, bytes] : g_after_erase)
            if (!name.ends_with(".par")) dats_after[name] = bytes;
        for (const auto& [name, bytes] : expected)
            if (!name.ends_with(".par")) dats_expected[name] = bytes;
        EXPECT_EQ(dats_after.size(), 3u) << "two data files and the run list, no temporary file";
        EXPECT_TRUE(dats_after == dats_expected) << "every byte as expected";
        if (c.close) {
            EXPECT_TRUE(RecordBytes(dir_.path()) == g_before_erase) << "the record as it was, on disk at the end";
        }
    }
}

} // namespace
