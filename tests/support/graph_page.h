// Pieces of the graph page's tests: a record held in memory, and forgetting
// the controls of a graph page whose panel was discarded.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "shared/hardware.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/channels.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "platform/ui/userint.h"
#include "record_files/file.h"
#include "shared/file_new_vars.h"
#include "velmora_uir.h"

namespace testing_support {

// A record in memory in device row `row`: `frames` frames of `nch` int16
// channels at `rate_khz`; the sample of channel c at frame f is value(f, c).
// Every channel is drawn in window `window` (1-based).
template <class F>
void LoadMemoryRecord(int row, int nch, std::uint64_t frames, float rate_khz, int window, F value)
{
    DeviceTreeStr& d = DevicesTree[row];
    d = DeviceTreeStr{};
    d.type_index = 1; // a board delivering codes
    d.used = 1;
    d.data_present = 1;
    d.nch = d.nch_max = nch;
    d.point_bytes = 2;
    d.kadr_rate = rate_khz;
    d.kadr_period = 1000.0 / rate_khz;
    d.kadrs_inputed = frames;
    d.samples_inputed = frames * static_cast<std::uint64_t>(nch);
    d.data_format = 3; // int16
    for (int c = 0; c < nch; ++c) {
        d.chan_on[c] = 1;
        d.chan_window[c] = window;
        d.chan_format[c] = 0;
        d.chan_scale[c] = 1.0;
        d.chan_color[c] = 0x00FF00 + c * 0x40;
        d.chan_kadr_offset[c] = c;
        d.kadr_chan[c] = c;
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

// The panel point of the first graph nearest to X value `x`, halfway down
// the plot area: where a user clicks to reach that instant.
inline Point GraphPointAtX(double x)
{
    int top = 0, left = 0, width = 0, height = 0;
    GetCtrlAttribute(GraphPanel, GraphHandle[0], ATTR_TOP, &top);
    GetCtrlAttribute(GraphPanel, GraphHandle[0], ATTR_LEFT, &left);
    GetCtrlAttribute(GraphPanel, GraphHandle[0], ATTR_WIDTH, &width);
    GetCtrlAttribute(GraphPanel, GraphHandle[0], ATTR_HEIGHT, &height);
    Point best = MakePoint(left, top + height / 2);
    double distance = 1e300;
    for (int px = left; px < left + width; ++px) {
        double ax = 0, ay = 0;
        if (GetGraphCoordsFromPoint(GraphPanel, GraphHandle[0], MakePoint(px, best.y), &ax, &ay) != 1) continue;
        if (std::fabs(ax - x) < distance) {
            distance = std::fabs(ax - x);
            best.x = px;
        }
    }
    return best;
}

// The main window as start-up builds it, wired by the program's own start-up
// calls: the panel with its graph page and the menu bar, found in the
// program directory.
inline void LoadMainWindow()
{
    SetUIResourceDirectory(VELMORA_TEST_BIN_DIR); // panels load by name
    InstallProgramCalls();
    RegisterMainCallbacks();
    const std::string uir = std::string(VELMORA_TEST_BIN_DIR) + "/velmora.uir";
    panelHandle = LoadPanel(0, uir.c_str(), MAINPANEL);
    ASSERT_GT(panelHandle, 0) << GetLastUILoadError();
    GetPanelHandleFromTabPage(panelHandle, MAINPANEL_TAB, MAINPANEL_GRAPHS, &GraphPanel);
    MenuHandle = LoadMenuBar(panelHandle, uir.c_str(), MAINBAR);
    ASSERT_GT(MenuHandle, 0) << GetLastUILoadError();
}

// Frees the records that LoadMemoryRecord made in rows 0 .. rows - 1.
inline void ForgetMemoryRecords(int rows)
{
    for (int r = 0; r < rows; ++r) {
        DevicesTree[r] = DeviceTreeStr{};
        Memory[r].sample_buffer.reset();
        Memory[r].sample_buffer_size = 0;
    }
}

// The controls of the graph page went with its panel.
inline void ForgetGraphPageControls()
{
    std::memset(GraphHandle, 0, sizeof GraphHandle);
    std::memset(ChanMenuHandle, 0, sizeof ChanMenuHandle);
    std::memset(SplitCtrlHandle, 0, sizeof SplitCtrlHandle);
    std::memset(SpektrCtrlHandle, 0, sizeof SpektrCtrlHandle);
    std::memset(SpecPluginCtrl, 0, sizeof SpecPluginCtrl);
    WindowSelectorHandle = SpektrChannelHandle = SpektrChannelHandle1 = 0;
}

// The main window of LoadMainWindow goes, and its controls with it.
inline void DiscardMainWindow()
{
    DiscardMenuBar(MenuHandle);
    DiscardPanel(panelHandle);
    MenuHandle = panelHandle = GraphPanel = 0;
    ForgetGraphPageControls();
    GraphChannels = GraphChannelsStr{};
}

} // namespace testing_support
