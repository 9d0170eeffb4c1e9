// The hardware-setup dialog with its family pages, rate controls and record
// length wired in: a simulated board and a crate module, driven headless.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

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
#include "setup_fixture.h"
#include "velmora_uir.h"

namespace {

const std::string kScenario = R"(vorax_board 0 U70 7012345678901
crate_server 127.0.0.1 11111
crate 127.0.0.1 11111 HUB0001 2
module HUB0001 1 KMX3 3001
module HUB0001 2 KMX61 61001
)";

class SetupPages : public SetupFixture {
protected:
    std::string Scenario() const override { return kScenario; }

    // Label of tab page `index` of the dialog; "" when there is none.
    static std::string PageLabel(int index)
    {
        std::string text;
        if (GetTabPageAttribute(HardwarePanel, HwTab, index, ATTR_LABEL_TEXT, &text) < 0) return "";
        return text;
    }

    static std::string FileSizeText()
    {
        std::string text;
        GetCtrlVal(HardwarePanel, HwFileSize, &text);
        return text;
    }
};

TEST_F(SetupPages, EachDeviceGetsItsFamilysSynchronisationPage)
{
    const int board = RowOf("701234567");
    const int kmx3 = RowOf("3001");
    ASSERT_GE(board, 0);
    ASSERT_GE(kmx3, 0);
    RunHardwareSetup(board, 0);
    ASSERT_GT(HardwarePanel, 0) << GetLastUILoadError();

    // The board: the common synchronisation page, then the advanced one.
    ASSERT_GT(SyncTabPanel, 0);
    EXPECT_EQ(PageLabel(2), "Synchronization settings");
    EXPECT_EQ(PageLabel(3), "Advanced");
    int mode = -1;
    GetCtrlVal(SyncTabPanel, SYNCHRO_P_MODE, &mode);
    EXPECT_EQ(mode, DevicesTree[board].sync_mode);
    EXPECT_GT(AdvTabPanel, 0);

    // The crate module: its own page replaces the board's.
    DevicesTree[kmx3].kadr_sync = 1;
    ASSERT_EQ(uitest::SelectTreeItem(HardwarePanel, HwTree, NodeOf(kmx3)), 0);
    ASSERT_EQ(HardwareActiveRow.load(), kmx3);
    ASSERT_GT(SyncTabPanel, 0);
    EXPECT_EQ(PageLabel(2), "Synchronization");
    std::string label;
    GetCtrlAttribute(SyncTabPanel, KMX3SYN_CLOCK, ATTR_LABEL_TEXT, &label);
    EXPECT_TRUE(label.ends_with("ADC clock")) << label;
    int clock = -1;
    GetCtrlVal(SyncTabPanel, KMX3SYN_CLOCK, &clock);
    EXPECT_EQ(clock, 1);
    int pages = 0;
    GetNumTabPages(HardwarePanel, HwTab, &pages);
    EXPECT_EQ(PageLabel(pages - 1), "Advanced"); // the KMX3 advanced page, no board page left

    // An edit on the page goes to the module's row.
    ASSERT_EQ(uitest::ChooseItem(SyncTabPanel, KMX3SYN_CLOCK, 0), 0);
    EXPECT_EQ(DevicesTree[kmx3].kadr_sync, 0);

    // Back on the board, the board's page again.
    ASSERT_EQ(uitest::SelectTreeItem(HardwarePanel, HwTree, NodeOf(board)), 0);
    EXPECT_EQ(PageLabel(2), "Synchronization settings");
}

TEST_F(SetupPages, RateEditUpdatesTheRecordLengthAndOkKeepsIt)
{
    const int board = RowOf("701234567");
    ASSERT_GE(board, 0);
    // Only the board writes a file, so the record length is the board's.
    for (int r = 0; r < DevicesN; ++r) DevicesTree[r].no_disk = r == board ? 0 : 1;
    ASSERT_EQ(DevicesTree[board].used, 1);
    DevicesTree[board].rate_format = 1; // kHz
    DevicesTree[board].kadr_period = 1000.0;
    CheckDeviceTreeVars();
    RunHardwareSetup(board, 0);
    ASSERT_GT(HardwarePanel, 0) << GetLastUILoadError();
    const std::string before = FileSizeText();
    const std::uint64_t bytes_before = TotalFileBytes;
    ASSERT_GT(bytes_before, 0u);
    EXPECT_NE(before.find("Total file size"), std::string::npos) << before;

    // Ten times the rate: ten times the bytes of the same ten seconds.
    ASSERT_EQ(uitest::EnterValue(ChanTabPanel, Chan0Rate, "10"), 0);
    const double period = DevicesTree[board].kadr_period;
    EXPECT_NEAR(period, 100.0, 5.0);
    EXPECT_NEAR(static_cast<double>(TotalFileBytes) / static_cast<double>(bytes_before), 1000.0 / period, 0.01);
    const std::string after = FileSizeText();
    EXPECT_NE(after, before);
    char expected[96];
    std::snprintf(expected, sizeof expected, "Total file size %.2f MB", static_cast<double>(TotalFileBytes) / 1048576.0);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(InputSettingsChanged, 1);

    // The unit ring shows the same rate in Hz without changing the period.
    ASSERT_EQ(uitest::ChooseItem(ChanTabPanel, Chan0Unit, 0), 0);
    double shown = 0.0;
    GetCtrlVal(ChanTabPanel, Chan0Rate, &shown);
    EXPECT_NEAR(shown, 1'000'000.0 / period, 1e-6);
    EXPECT_DOUBLE_EQ(DevicesTree[board].kadr_period, period);

    uitest::PressButton(HardwarePanel, HwExitSave);
    EXPECT_EQ(HardwarePanel, -1);
    EXPECT_DOUBLE_EQ(DevicesTree[board].kadr_period, period);
    EXPECT_EQ(DevicesTree[board].rate_format, 0);
    for (int number : {BoardSyncPage, BoardAdvPage, Kmx3SyncPage}) EXPECT_EQ(SetupPagePanels[number], 0) << number;
}

// "max. duration" and an accepted shortening both set a new length: the
// size shown is the new length's, not the one before.
std::uint64_t g_free_bytes = 0;

TEST_F(SetupPages, ANewLengthShowsItsOwnFileSize)
{
    const int board = RowOf("701234567");
    ASSERT_GE(board, 0);
    for (int r = 0; r < DevicesN; ++r) DevicesTree[r].no_disk = r == board ? 0 : 1;
    g_free_bytes = 1ull << 40;
    MenuAdcParmCalls.free_disk_bytes = [](const char*) -> std::optional<std::uint64_t> { return g_free_bytes; };
    CheckDeviceTreeVars();
    RunHardwareSetup(board, 0);
    ASSERT_GT(HardwarePanel, 0) << GetLastUILoadError();
    ASSERT_GT(DataStream, 0.0);
    g_free_bytes = 1ull << 20; // a megabyte left on the data volume

    ASSERT_EQ(uitest::PressButton(HardwarePanel, HwMaxDuration), 0);
    EXPECT_NEAR(AdcSetting.input_time_ms, 1000.0 * 1048576.0 / DataStream, 1e-6);
    EXPECT_EQ(FileSizeText(), "Total file size 1.00 MB");

    uitest::AnswerConfirm(1); // shorten to what fits
    const double too_long_s = 2.0 * AdcSetting.input_time_ms / 1000.0;
    ASSERT_EQ(uitest::EnterValue(HardwarePanel, HwDuration, std::to_string(too_long_s)), 0);
    EXPECT_NEAR(AdcSetting.input_time_ms, 1000.0 * 1048576.0 / DataStream, 1e-6);
    EXPECT_EQ(FileSizeText(), "Total file size 1.00 MB");
}

} // namespace
