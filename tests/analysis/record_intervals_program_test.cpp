// The block, the spectrum's and the histogram's intervals belong to the
// record and the data they were marked on: through the whole program, a
// block marked on one recording, then a new recording, then a block erased
// out of it, with the side windows and the block markers as the user sees
// them.
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/block.h"
#include "analysis/spektr.h"
#include "display/cursor.h"
#include "display/graph_new.h"
#include "platform/ui/ui_gtest.h"
#include "record_files/file.h"
#include "shared/language.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "shell/run.h"
#include "tests/support/program_fixture.h"
#include "velmora_uir.h"

#include "side_window_settings.h"

namespace {

using namespace program_test;

struct Interval {
    double left = -1.0, right = -1.0;
};

// What the user saw along the way.
struct Seen {
    Interval histogram_on_block;      // the block just marked on the first recording
    Interval histogram_after_run;     // after the next recording
    double screen_after_run = -1.0;   // the right end of the graphs then
    Interval spectrum_on_block;       // the block marked on the second recording
    Interval spectrum_after_erase;
    Interval histogram_after_erase;
    double screen_after_erase = -1.0;
    std::vector<std::string> marker_texts; // on the graph once the markers are shown again
    bool buttons_dimmed = false;
    double block_duration = -1.0;
};
Seen g_seen;
int g_step = 0;

// The side window's Time Left and Time Right as they read.
Interval SideInterval(int left_entry, int right_entry)
{
    Interval shown;
    GetCtrlVal(GraphPanel, SpektrCtrlHandle[left_entry], &shown.left);
    GetCtrlVal(GraphPanel, SpektrCtrlHandle[right_entry], &shown.right);
    return shown;
}
Interval HistogramInterval() { return SideInterval(0, 1); }
Interval SpectrumInterval() { return SideInterval(7, 8); }

double ScreenRight()
{
    int mode = 0;
    double xmin = 0, xmax = 0;
    GetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_XAXIS, &mode, &xmin, &xmax);
    return xmax;
}

// The graph cursor stands at each border in turn when the Block menu marks it.
void MarkBlock(double start_s, double end_s)
{
    CursorXPosition = start_s;
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_ONSET);
    CursorXPosition = end_s;
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_END);
}

bool Dimmed(int control)
{
    int dimmed = 0;
    GetCtrlAttribute(panelHandle, control, ATTR_DIMMED, &dimmed);
    return dimmed != 0;
}

// Each step runs once the run before it has opened its record.
void NextStep(void*)
{
    switch (g_step++) {
    case 0:
        // A block on the first recording, read in the histogram.
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_VIEW_HISTOGRAM);
        MarkBlock(0.5, 1.5);
        g_seen.histogram_on_block = HistogramInterval();
        g_sim_ms = 0;
        uitest::PressButton(panelHandle, MAINPANEL_STARTREC_RU);
        return;
    case 1:
        g_seen.histogram_after_run = HistogramInterval();
        g_seen.screen_after_run = ScreenRight();
        // A block erased out of the second recording.
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_VIEW_SPECTRUM);
        MarkBlock(0.5, 1.0);
        g_seen.spectrum_on_block = SpectrumInterval();
        uitest::AnswerConfirm(1);
        uitest::AnswerMessage();
        uitest::PressButton(panelHandle, MAINPANEL_BLOCKERASE);
        g_seen.spectrum_after_erase = SpectrumInterval();
        g_seen.screen_after_erase = ScreenRight();
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_VIEW_HISTOGRAM);
        g_seen.histogram_after_erase = HistogramInterval();
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_SHOWMARKERS);
        for (const std::string& text : uitest::GraphTexts(GraphPanel, GraphHandle[0]))
            if (text.find(Msg(Block4String)) != std::string::npos || text.find(Msg(Block3String)) != std::string::npos)
                g_seen.marker_texts.push_back(text);
        g_seen.buttons_dimmed =
            Dimmed(MAINPANEL_BLOCKSAVE) && Dimmed(MAINPANEL_BLOCKERASE) && Dimmed(MAINPANEL_BLOCKFIT);
        GetCtrlVal(panelHandle, MAINPANEL_BLOCKLEN, &g_seen.block_duration);
        [[fallthrough]];
    default: uitest::RequestClose(panelHandle);
    }
}

// The user reads the axis in seconds, with the graph cursor on, and the
// spectrum follows the block.
void OpenDevicesForTheBlock(int first_start)
{
    OpenDevicesAndSetRates(first_start);
    WindowSetting.x_units = 2;
    WindowSetting.cursors_on = 1;
    SpektrBlockMode = 1;
}

class RecordIntervals : public ProgramTest {
protected:
    KeptSideWindowSettings kept_;
};

TEST_F(RecordIntervals, BelongToTheRecordAndTheDataTheyWereMarkedOn)
{
    g_seen = Seen{};
    g_step = 0;
    RunCalls.update_chanel_menu = [] { PostDeferredCall(NextStep, nullptr); };
    ASSERT_EQ(RecordAtFirstStart(2000.0, OpenDevicesForTheBlock), 0);
    ASSERT_EQ(g_step, 2) << "both recordings ran";
    const Seen& s = g_seen;
    EXPECT_DOUBLE_EQ(s.histogram_on_block.left, 0.5);
    EXPECT_DOUBLE_EQ(s.histogram_on_block.right, 1.5);

    // The new recording's histogram reads its own first screen, as its
    // spectrum does, not the block of the recording before.
    EXPECT_DOUBLE_EQ(s.histogram_after_run.left, 0.0);
    EXPECT_NEAR(s.histogram_after_run.right, s.screen_after_run, 1e-9);

    // After the erase, neither side window keeps the stretch that went.
    EXPECT_DOUBLE_EQ(s.spectrum_on_block.left, 0.5);
    EXPECT_DOUBLE_EQ(s.spectrum_on_block.right, 1.0);
    EXPECT_DOUBLE_EQ(s.spectrum_after_erase.left, 0.0);
    EXPECT_NEAR(s.spectrum_after_erase.right, s.screen_after_erase, 1e-9);
    EXPECT_DOUBLE_EQ(s.histogram_after_erase.left, 0.0);
    EXPECT_NEAR(s.histogram_after_erase.right, s.screen_after_erase, 1e-9);

    // Showing the markers again brings back no border over other data, and
    // no command acts on one.
    EXPECT_TRUE(s.marker_texts.empty()) << s.marker_texts.front();
    EXPECT_TRUE(s.buttons_dimmed);
    EXPECT_EQ(s.block_duration, 0.0);
}

// ---- A block goes with its record --------------------------------------

// The block controls of the main panel as the user sees them.
struct BlockControls {
    double duration = -1.0;
    bool save_dimmed = false, erase_dimmed = false, fit_dimmed = false;
};

BlockControls BlockControlsShown()
{
    BlockControls shown;
    GetCtrlVal(panelHandle, MAINPANEL_BLOCKLEN, &shown.duration);
    shown.save_dimmed = Dimmed(MAINPANEL_BLOCKSAVE);
    shown.erase_dimmed = Dimmed(MAINPANEL_BLOCKERASE);
    shown.fit_dimmed = Dimmed(MAINPANEL_BLOCKFIT);
    return shown;
}

// What the user does after marking a block on the record shown, and the
// block controls before and after.
struct Disarming {
    const char* what;
    BlockControls marked, after;
};
Disarming g_disarming[] = {{"a new run started", {}, {}}, {"another record opened", {}, {}}};
bool g_run_seen = false;
std::filesystem::path g_dir;

// The controls are read at the first drawing pass of the run.
void ReadBlockControlsInTheRun(int)
{
    if (!g_run_seen && g_step == 1) {
        g_run_seen = true;
        g_disarming[0].after = BlockControlsShown();
    }
    PaceModules();
}

void NextDisarmingStep(void*)
{
    switch (g_step++) {
    case 0:
        MarkBlock(0.5, 1.5);
        g_disarming[0].marked = BlockControlsShown();
        g_sim_ms = 0;
        uitest::PressButton(panelHandle, MAINPANEL_STARTREC_RU);
        return;
    case 1: {
        // The record just made, copied aside, is the other record.
        const std::filesystem::path other = g_dir / "other";
        std::filesystem::create_directory(other);
        std::vector<std::string> pars;
        for (const char* serial : {"61001", "61002"}) {
            const std::string base = std::string("test_KMX61_") + serial;
            std::filesystem::copy_file(g_dir / (base + ".par"), other / (base + ".par"));
            std::filesystem::copy_file(g_dir / (base + ".dat"), other / (base + ".dat"));
            pars.push_back((other / (base + ".par")).string());
        }
        WriteGflFile((other / "test.gfl").c_str(), pars);
        MarkBlock(0.5, 1.5);
        g_disarming[1].marked = BlockControlsShown();
        uitest::AnswerFile((other / "test.gfl").string());
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_OPEN);
        g_disarming[1].after = BlockControlsShown();
        [[fallthrough]];
    }
    default: uitest::RequestClose(panelHandle);
    }
}

void OpenDevicesForTheBlockQuietly(int first_start)
{
    OpenDevicesForTheBlock(first_start);
    Autoload = 1; // records open without the question which settings they may replace
}

// A block marked on one record offers nothing once a run or another record
// takes its place: the duration reads 0 and Save, Delete and Fit are
// dimmed, during the run as well.
TEST_F(RecordIntervals, ABlockIsDisarmedWithItsRecord)
{
    g_step = 0;
    g_run_seen = false;
    g_dir = dir_.path();
    for (Disarming& d : g_disarming) d.marked = d.after = BlockControls{};
    RunCalls.update_chanel_menu = [] { PostDeferredCall(NextDisarmingStep, nullptr); };
    AdcCalls.chart_thread = ReadBlockControlsInTheRun;
    ASSERT_EQ(RecordAtFirstStart(2000.0, OpenDevicesForTheBlockQuietly), 0);
    ASSERT_EQ(g_step, 2) << "both recordings ran";
    ASSERT_TRUE(g_run_seen);
    for (const Disarming& d : g_disarming) {
        SCOPED_TRACE(d.what);
        EXPECT_DOUBLE_EQ(d.marked.duration, 1.0);
        EXPECT_FALSE(d.marked.save_dimmed || d.marked.erase_dimmed || d.marked.fit_dimmed);
        EXPECT_EQ(d.after.duration, 0.0);
        EXPECT_TRUE(d.after.save_dimmed);
        EXPECT_TRUE(d.after.erase_dimmed);
        EXPECT_TRUE(d.after.fit_dimmed);
    }
}

} // namespace
