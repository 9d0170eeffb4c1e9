// The main window with its graph page and a small record in memory, for the
// tests of the graph display.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "analysis/segments.h"
#include "core/hardware.h"
#include "core/main_state.h"
#include "core/var.h"
#include "display/channels.h"
#include "display/graph.h"
#include "core/main_start.h"
#include "display/graph_new.h"
#include "display/stripchart.h"
#include "platform/ui/ui_gtest.h"
#include "record_files/file.h"
#include "record_files/file_new_vars.h"
#include "velmora_uir.h"

class DisplayTest : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        RegisterMainCallbacks(); // every callback the main panel names
        const std::string uir = std::string(VELMORA_TEST_BIN_DIR) + "/velmora.uir";
        panelHandle = LoadPanel(0, uir.c_str(), MAINPANEL);
        ASSERT_GT(panelHandle, 0) << GetLastUILoadError();
        GetPanelHandleFromTabPage(panelHandle, MAINPANEL_TAB, MAINPANEL_GRAPHS, &GraphPanel);
        SetSettingsFileVarDefaults();
        GraphSetting = GraphSettingStr{};
        PlotSetting = PlotSettingStr{};
        GraphDisplayCalls = GraphDisplayHooks{};
        GraphChannels = GraphChannelsStr{};
        OldVelmoraPars.par_frame_rate_khz = 0.0f; // the writer keeps its signature here
        OldVelmoraPars.par_frames_n = 0;
        run_mode = 0;
        DataOn = 0;
        DiskOn = 0;
        DevicesN = 0;
        SegmentIndex = 0;
        XScaleChangeFlag = 0;
        Language = 0;
    }

    void TearDown() override
    {
        for (int r = 0; r < 4; ++r) {
            DevicesTree[r] = DeviceTreeStr{};
            Memory[r].sample_buffer.reset();
            Memory[r].sample_buffer_size = 0;
        }
        DevicesN = 0;
        DataOn = 0;
        run_mode = 0;
        DiscardPanel(panelHandle);
        panelHandle = GraphPanel = 0;
        // The controls went with the panel.
        std::memset(GraphHandle, 0, sizeof GraphHandle);
        std::memset(ChanMenuHandle, 0, sizeof ChanMenuHandle);
        std::memset(SplitCtrlHandle, 0, sizeof SplitCtrlHandle);
        std::memset(SpektrCtrlHandle, 0, sizeof SpektrCtrlHandle);
        std::memset(SpecPluginCtrl, 0, sizeof SpecPluginCtrl);
        WindowSelectorHandle = SpektrChannelHandle = SpektrChannelHandle1 = 0;
        GraphDisplayCalls = GraphDisplayHooks{};
        UiHarnessTest::TearDown();
    }

    // A record in memory: `frames` frames of `nch` int16 channels at
    // `rate_khz`; sample of channel c at frame f = value(f, c). Every channel
    // is drawn in window `window` (1-based).
    template <class F>
    static void LoadRecord(int row, int nch, std::uint64_t frames, float rate_khz, int window, F value)
    {
        DeviceTreeStr& d = DevicesTree[row];
        d = DeviceTreeStr{};
        d.type_index = 1; // a board delivering codes
        d.used = 1;
        d.data_present = 1;
        d.nch = d.nch_max = nch;
        d.kadr_rate = rate_khz;
        d.kadr_period = 1000.0 / rate_khz;
        d.kadrs_inputed = frames;
        d.data_format = 3; // int16
        for (int c = 0; c < nch; ++c) {
            d.chan_on[c] = 1;
            d.chan_window[c] = window;
            d.chan_format[c] = 0;
            d.chan_scale[c] = 1.0;
            d.chan_color[c] = 0x00FF00 + c * 0x40;
            d.chan_kadr_offset[c] = c;
            std::snprintf(d.chan_name[c], sizeof d.chan_name[c], "ch%d", c);
        }
        DeviceMemoryStr& m = Memory[row];
        const std::size_t bytes = static_cast<std::size_t>(frames) * nch * 2;
        m.sample_buffer = std::make_unique<std::byte[]>(bytes);
        m.sample_buffer_size = static_cast<std::int64_t>(bytes);
        auto* samples = reinterpret_cast<std::int16_t*>(m.sample_buffer.get());
        for (std::uint64_t f = 0; f < frames; ++f)
            for (int c = 0; c < nch; ++c) samples[f * nch + c] = static_cast<std::int16_t>(value(f, c));
        DevicesN = std::max(DevicesN, row + 1);
        DataOn = 1;
        OldVelmoraPars.par_frame_rate_khz = rate_khz;
        OldVelmoraPars.par_frames_n = frames;
    }

    static std::vector<std::string> RingLabels(int panel, int control)
    {
        int n = 0;
        GetNumListItems(panel, control, &n);
        std::vector<std::string> labels;
        for (int i = 0; i < n; ++i) {
            std::string s;
            GetLabelFromIndex(panel, control, i, &s);
            labels.push_back(s);
        }
        return labels;
    }
};
