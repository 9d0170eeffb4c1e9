// The spectrum or histogram side window as a user sees it: the main window
// shown on the screen with its menu bar, through the program's wiring, and
// a record of four devices held in memory. Every device has two int16
// channels at 1 kHz over 2 s: channel 0 a sine of 50 Hz in the first second
// and one of 150 Hz and half the amplitude in the second, channel 1 a sine
// of 250 Hz of a third amplitude. Both channels of every device are drawn
// in window 1.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>

#include "analysis/block.h"
#include "analysis/hystogram.h"
#include "shared/segments_table.h"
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
#include "tests/support/graph_page.h"
#include "platform/ui/ui_gtest.h"
#include "record_files/file.h"

#include "side_window_settings.h"
#include "velmora_uir.h"

class SideWindowTest : public UiHarnessTest {
protected:
    static constexpr int Devices = 4;
    static constexpr std::uint64_t Frames = 2000;
    static constexpr std::int64_t NativePerSecond = 10'000'000;

    // Calls of the side window's drawing, counted on their way to the
    // program's own entry.
    static inline int draws = 0;
    static inline void (*program_draw)() = nullptr;

    void SetUp() override
    {
        UiHarnessTest::SetUp();
        kept_window_ = WindowSetting;
        kept_graph_ = GraphSetting;
        kept_pars_ = OldVelmoraPars;
        testing_support::LoadMainWindow();
        if (HasFatalFailure()) return;
        Language = 1;
        FillTimeScaleName();
        DevicesN = 0;
        for (auto& d : DevicesTree) d = DeviceTreeStr{};
        BlockSettingNew = {};
        BlockStartReady = BlockEndReady = 0;
        WindowSetting.windows_n = 1;
        WindowSetting.x_units = 2; // seconds
        WindowSetting.x_div_n = 10;
        WindowSetting.cursors_on = 1;
        WindowSetting.autoscale[0] = 1;
        GraphSetting = GraphSettingStr{};
        GraphSetting.time_per_div = 2'000'000; // the whole record in the window
        DiskOn = 0;
        for (int r = 0; r < Devices; ++r) {
            testing_support::LoadMemoryRecord(r, 2, Frames, 1.0f, 1, Sample);
            std::snprintf(DevicesTree[r].serial, sizeof DevicesTree[r].serial, "%d", 100 + r);
        }
        UpdateGraphChannels();
        DisplayPanel(panelHandle);
    }

    void TearDown() override
    {
        if (counted_entry_ != nullptr) *counted_entry_ = program_draw;
        counted_entry_ = nullptr;
        program_draw = nullptr;
        testing_support::ForgetMemoryRecords(Devices);
        DevicesN = 0;
        DataOn = 0;
        Language = 0;
        BlockSettingNew = {};
        BlockStartReady = BlockEndReady = 0;
        WindowSetting = kept_window_;
        GraphSetting = kept_graph_;
        OldVelmoraPars = kept_pars_;
        testing_support::DiscardMainWindow();
        UiHarnessTest::TearDown();
    }

    // Opens the side window of `kind` and counts its drawings from then on.
    void OpenSideWindow(int kind)
    {
        WindowSetting.spec_window_on = 1;
        WindowSetting.spec_window_kind = kind;
        CreateGraphs(0);
        ASSERT_GT(GraphHandle[1], 0);
        counted_entry_ = kind == SpecKindSpektr ? &GraphDisplayCalls.draw_spektr : &GraphDisplayCalls.draw_gist;
        program_draw = *counted_entry_;
        ASSERT_NE(program_draw, nullptr);
        *counted_entry_ = [] {
            ++draws;
            program_draw();
        };
        draws = 0;
    }

    static uitest::ShownPixels SideGraphOnScreen() { return uitest::ShownOnScreen(GraphPanel, GraphHandle[1]); }

    // What a user does in the side window of `kind`, which starts on the
    // first second of channel 0: another channel, the first one again, then
    // a block over the second second. Every change is drawn once, for the
    // four devices together, and the screen shows the new choice.
    void ChangeChannelThenMarkABlock(int kind)
    {
        OpenSideWindow(kind);
        const uitest::ShownPixels first = SideGraphOnScreen();
        ASSERT_FALSE(first.rgb.empty());

        ASSERT_EQ(uitest::ChooseItem(GraphPanel, SpektrChannelHandle, 1), 0);
        EXPECT_EQ(draws, 1);
        EXPECT_NE(SideGraphOnScreen(), first) << "the curve of the channel chosen before stays";
        ASSERT_EQ(uitest::ChooseItem(GraphPanel, SpektrChannelHandle, 0), 0);
        EXPECT_EQ(draws, 2);
        EXPECT_EQ(SideGraphOnScreen(), first);

        MarkBlock(1.0, 2.0);
        EXPECT_EQ(draws, 4) << "one drawing for each border marked";
        EXPECT_NE(SideGraphOnScreen(), first) << "the curve of the interval before stays";
    }

    // The block borders from the cursor, through the Block menu.
    static void MarkBlock(double start_s, double end_s)
    {
        CursorXPosition = start_s;
        ASSERT_EQ(uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_ONSET), 0);
        CursorXPosition = end_s;
        ASSERT_EQ(uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_END), 0);
    }

private:
    KeptSideWindowSettings kept_side_window_;
    void (**counted_entry_)() = nullptr;
    WindowSettingStr kept_window_{};
    GraphSettingStr kept_graph_{};
    OldVelmoraParsStr kept_pars_{};

    static int Sample(std::uint64_t frame, int channel)
    {
        const double t = static_cast<double>(frame) / 1000.0;
        const double f = channel == 1 ? 250.0 : frame < Frames / 2 ? 50.0 : 150.0;
        const double amplitude = channel == 1 ? 300.0 : frame < Frames / 2 ? 1000.0 : 500.0;
        return static_cast<int>(std::lround(amplitude * std::sin(2 * std::numbers::pi * f * t)));
    }
};
