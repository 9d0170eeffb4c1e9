// The hardware-setup dialog over a simulated board and a crate with the
// bridge modules, the KMX3 and the KMX61, registered as start-up registers
// it and driven headless. Only the graph display outside the dialog, the
// disk query and the popups' answers are faked.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "shared/ctrl_values.h"
#include "../drivers/driver_fixture.h"
#include "board/wvorax_sim_control.h"
#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/window.h"
#include "drivers/vorax.h"
#include "hardware_setup/boardmenu.h"
#include "hardware_setup/menu_adc_parm.h"
#include "hardware_setup/synchro.h"
#include "platform/ui/ui_test_harness.h"
#include "shared/file_new_vars.h"
#include "tree_node.h"

// Sets up a scripted board and two crates and puts the hardware-setup dialog on top of them for
// tests. SetUp brings up the driver side, then the headless UI and its callbacks, and runs device
// discovery last, so a test starts with a filled device table. A test opens the dialog by serial
// number, works it through uitest calls and reads controls back with the small getters. TearDown
// closes a dialog that is still up before the driver side goes down.
inline const std::string kSetupScenario = R"(vorax_board 0 U70 7012345678901
crate_server 127.0.0.1 11111
crate 127.0.0.1 11111 HUB0001 4
module HUB0001 1 KMX3 3001
module HUB0001 2 KMX41 41001
module HUB0001 3 KMX42 42001
module HUB0001 4 KMX61 61001
crate 127.0.0.1 11111 BOX0002 2
module BOX0002 1 KMX61 61002
)";

class SetupFixture : public DriverTest {
protected:
    std::string Scenario() const override { return kSetupScenario; }

    void SetUp() override
    {
        DriverTest::SetUp();
        // The current directory belongs to the whole process, so it is kept here and put back in
        // TearDown.
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(VELMORA_TEST_BIN_DIR); // the board BIOS lies beside the program
        std::snprintf(VelmoraPath, sizeof VelmoraPath, "%s/", VELMORA_TEST_BIN_DIR);
        OpenVoraxDll();

        InitUserInterface(0, nullptr);
        uitest::StartScript();
        // A popup for which the test queued no answer becomes a test failure that carries the
        // popup's text.
        uitest::OnUnansweredPopup([](const std::string& what) { ADD_FAILURE() << what; });
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        MenuAdcParmRegisterCallbacks();
        BoardMenuRegisterCallbacks();
        // The graph display outside the dialog does not exist here.
        WindowCalls = WindowHooks{};
        // Reports 2^40 bytes (1 TiB) free for any path, so results do not depend on the disk of
        // the machine running the tests.
        MenuAdcParmCalls.free_disk_bytes = [](const char*) -> std::optional<std::uint64_t> { return 1ull << 40; };
        MenuAdcParmCalls.is_ntfs = [] { return 1; };
        Language = 1;
        AdcSetting.time_unit = 2;
        AdcSetting.input_time_ms = 10'000.0;
        DiscoverAndOpen();
        ASSERT_GT(DevicesN, 0);
    }

    void TearDown() override
    {
        // The exit callback is called directly with the arguments of a commit on the exit button,
        // and only when the test left the dialog open.
        if (HardwarePanel > 0) HARDWARE_EXIT_F(HardwarePanel, HwExit, EVENT_COMMIT, nullptr, 0, 0);
        ProcessSystemEvents();
        // An answer left in the queue means that a popup the test expected did not appear.
        EXPECT_EQ(uitest::PendingAnswers(), 0);
        DriverTest::TearDown();
        std::filesystem::current_path(old_cwd_);
    }

    // Opens the dialog on the row of `serial`.
    void Open(std::string_view serial, int tab = 0)
    {
        // The trace adds the serial to failures inside OpenHardwareSetupOn, which knows only the
        // row number.
        SCOPED_TRACE(serial);
        OpenHardwareSetupOn(RowOf(serial), tab);
    }

    void Ok() { ASSERT_EQ(uitest::PressButton(HardwarePanel, HwExitSave), 0); }
    void Cancel() { ASSERT_EQ(uitest::PressButton(HardwarePanel, HwExit), 0); }

    static int NodeOf(int row) { return TreeNodeOf(row); }

    // A failed ASSERT leaves only this helper, and the calling test runs on.
    static void Select(std::string_view serial)
    {
        const int row = RowOf(serial);
        ASSERT_GE(row, 0) << serial;
        ASSERT_EQ(uitest::SelectTreeItem(HardwarePanel, HwTree, NodeOf(row)), 0);
        ASSERT_EQ(HardwareActiveRow.load(), row);
    }

    static int IntOf(int panel, int control) { return CtrlInt(panel, control); }
    static double DoubleOf(int panel, int control) { return CtrlDouble(panel, control); }
    static std::string TextOf(int panel, int control)
    {
        std::string v;
        GetCtrlVal(panel, control, &v);
        return v;
    }
    static int Attr(int panel, int control, int attribute)
    {
        int v = -1;
        GetCtrlAttribute(panel, control, attribute, &v);
        return v;
    }
    static std::string TextAttr(int panel, int control, int attribute)
    {
        std::string v;
        GetCtrlAttribute(panel, control, attribute, &v);
        return v;
    }
    // Gives an empty string when no popup has been seen, so a comparison fails instead of reading
    // back() of an empty list.
    static std::string LastPopupText()
    {
        const auto seen = uitest::Popups();
        return seen.empty() ? std::string() : seen.back().text;
    }

    std::filesystem::path old_cwd_;
};
