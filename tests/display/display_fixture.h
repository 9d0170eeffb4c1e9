// The main window with its graph page and a small record in memory, for the
// tests of the graph display.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "shared/segments_table.h"
#include "shared/hardware.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/channels.h"
#include "display/graph.h"
#include "shell/main_start.h"
#include "display/graph_new.h"
#include "display/stripchart.h"
#include "platform/ui/ui_gtest.h"
#include "record_files/file.h"
#include "shared/file_new_vars.h"
#include "tests/support/graph_page.h"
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
        GraphDisplayCalls = GraphDisplayHooks{};
    }

    // A record in memory: `frames` frames of `nch` int16 channels at
    // `rate_khz`; sample of channel c at frame f = value(f, c). Every channel
    // is drawn in window `window` (1-based).
    template <class F>
    static void LoadRecord(int row, int nch, std::uint64_t frames, float rate_khz, int window, F value)
    {
        testing_support::LoadMemoryRecord(row, nch, frames, rate_khz, window, value);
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
