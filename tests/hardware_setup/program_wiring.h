// The hardware-setup tests that go through the program's own start-up
// wiring: the hook tables filled by InstallProgramCalls and the callbacks
// registered by RegisterMainCallbacks, over the simulated devices of the
// default set, with headless popups.
#pragma once

#include <string>
#include <tuple>

#include "../drivers/driver_fixture.h"
#include "analysis/segments.h"
#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/hardware_search_list.h"
#include "shared/language.h"
#include "shell/main_start.h"
#include "shell/run.h"
#include "shared/var.h"
#include "tree_node.h"
#include "display/calibr_dialog.h"
#include "display/graph.h"
#include "display/stripchart.h"
#include "display/window.h"
#include "drivers/kmx42.h"
#include "hardware_setup/boardmenu.h"
#include "hardware_setup/menu_adc_parm.h"
#include "hardware_setup/synchro.h"
#include "platform/ui/ui_test_harness.h"
#include "plugin_host/plugin.h"
#include "record_files/file.h"
#include "record_files/file_new.h"
#include "shared/file_new_vars.h"

// Every hook table of the program, to be put back after a test changed them.
using HookTableSet = std::tuple<AdcHooks&, WindowHooks&, DeviceTreeVarsHooks&, PluginHostHooks&, CalibrHooks&,
                            SettingsFileHooks&, RecordFileHooks&, HardwareSearchHooks&, GraphDisplayHooks&,
                            RunHooks&, StripChartHooks&, Kmx42Hooks&, MenuAdcParmHooks&,
                            DeviceTreeMoveHooks&, AnalysisDisplayHooks&>;
using HookTableCopy = std::tuple<AdcHooks, WindowHooks, DeviceTreeVarsHooks, PluginHostHooks, CalibrHooks,
                             SettingsFileHooks, RecordFileHooks, HardwareSearchHooks, GraphDisplayHooks, RunHooks,
                             StripChartHooks, Kmx42Hooks, MenuAdcParmHooks,
                             DeviceTreeMoveHooks, AnalysisDisplayHooks>;

inline HookTableSet HookTables()
{
    return HookTableSet{AdcCalls,       WindowCalls,     DeviceTreeVarsCalls, PluginHostCalls,     CalibrCalls,
                    SettingsFileCalls, RecordFileCalls, HardwareSearchCalls, GraphDisplayCalls, RunCalls,
                    StripChartCalls, Kmx42Calls,      MenuAdcParmCalls,
                    DeviceTreeMoves, AnalysisDisplayCalls};
}

// The entries start-up installs in one table, leaving every other table as
// the test has it.
template <class Table>
Table ProgramEntriesOf(Table& table)
{
    const HookTableCopy before = HookTables();
    InstallProgramCalls();
    const Table program = table;
    HookTables() = before;
    return program;
}

class ProgramWiring : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        // The program's large buffers and settings as start-up leaves them.
        ASSERT_EQ(VarInit(VELMORA_TEST_BIN_DIR), VarInitOk);
        InitUserInterface(0, nullptr);
        uitest::StartScript();
        uitest::OnUnansweredPopup([](const std::string& what) { ADD_FAILURE() << what; });
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        RegisterMainCallbacks();
        // No graph page in these tests: the display is not rebuilt.
        WindowCalls.create_graphs = [](int) {};
        Language = 1;
    }

    void TearDown() override
    {
        if (HardwarePanel > 0) HARDWARE_EXIT_F(HardwarePanel, HwExit, EVENT_COMMIT, nullptr, 0, 0);
        StopServiceRead();
        ProcessSystemEvents();
        EXPECT_EQ(uitest::PendingAnswers(), 0) << "scripted popup answers were not used";
        DriverTest::TearDown();
    }

    // Opens the dialog on `serial`'s row.
    void Open(const std::string& serial, int tab = 0)
    {
        SCOPED_TRACE(serial);
        OpenHardwareSetupOn(RowOf(serial), tab);
    }

    static std::string CellText(int panel, int control, int r, int c)
    {
        std::string text;
        GetTableCellVal(panel, control, MakePoint(c, r), &text);
        return text;
    }
};
