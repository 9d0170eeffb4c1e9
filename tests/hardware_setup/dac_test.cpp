// The DAC output dialog and the DAC generator pages over the simulated
// devices of the default set (the U72B board in slot 0, the RX920 and RX910
// high-speed devices), through the program's own wiring.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "board/wvorax_sim_control.h"
#include "shared/language_uir.h"
#include "shell/language_uir_main.h"
#include "shared/main_state.h"
#include "shared/hardware.h"
#include "shared/var.h"
#include "drivers/vorax.h"
#include "hardware_setup/dac.h"
#include "hardware_setup/dac_graph.h"
#include "hardware_setup/ttl.h"
#include "plugin_host/plugin_graph.h"
#include "outputs_fixture.h"
#include "program_wiring.h"
#include "velmora_uir.h"

namespace {

constexpr const char* kBoard = "5T012345"; // U72B, DAC 8000 at 5.0 V
constexpr int kBoardSlot = 0;

// A label without the blanks that align English labels with the Russian ones.
std::string Trimmed(const std::string& text) { return text.substr(std::min(text.find_first_not_of(' '), text.size())); }

class DacTest : public OutputsDialogs {
protected:
    void SetUp() override
    {
        OutputsDialogs::SetUp();
        board_ = RowOf(kBoard);
        ASSERT_GE(board_, 0);
        ASSERT_EQ(DevicesTree[board_].opened, 1);
        AdcSetting.dac_volts[0] = AdcSetting.dac_volts[1] = 0.0;
    }

    // The page of the board's settings tab with the DAC button (the last page).
    static int DacTtlPage()
    {
        int pages = 0, page = -1;
        GetNumTabPages(HardwarePanel, HwTab, &pages);
        GetPanelHandleFromTabPage(HardwarePanel, HwTab, pages - 1, &page);
        return page;
    }

    static std::string Status()
    {
        std::string text;
        GetCtrlVal(DacPanel, DacStatus, &text);
        return text;
    }

    int board_ = -1;
};

TEST_F(DacTest, AVoltageSetInTheDialogReachesTheBoard)
{
    Open(kBoard);
    ASSERT_EQ(uitest::PressButton(DacTtlPage(), VORAXDAC_DAC), 0) << "DACs controls";
    ASSERT_GT(DacPanel, 0);
    EXPECT_TRUE(uitest::IsShown(DacPanel));
    EXPECT_EQ(DacRow, board_);

    ASSERT_EQ(uitest::EnterValue(DacPanel, Dac1Volts, "2.5"), 0);
    ASSERT_EQ(uitest::EnterValue(DacPanel, Dac2Volts, "-1"), 0);
    EXPECT_DOUBLE_EQ(AdcSetting.dac_volts[0], 2.5);
    EXPECT_DOUBLE_EQ(AdcSetting.dac_volts[1], -1.0);
    ASSERT_EQ(uitest::PressButton(DacPanel, DacSet), 0);
    EXPECT_EQ(Status(), "DAC value set successfully.");
    const HardwareStr& h = CatalogueOf(DevicesTree[board_]);
    EXPECT_EQ(sim::vorax::DacCode(kBoardSlot, 0), static_cast<int>(h.dac_max_code * 2.5 / h.dac_range_volts));
    EXPECT_EQ(sim::vorax::DacCode(kBoardSlot, 1), static_cast<int>(h.dac_max_code * -1.0 / h.dac_range_volts));

    ASSERT_EQ(uitest::PressButton(DacPanel, DacExit), 0);
    EXPECT_EQ(DacPanel, -1);
}

TEST_F(DacTest, AVoltageBeyondTheOutputsRangeIsHeldToIt)
{
    const HardwareStr& h = CatalogueOf(DevicesTree[board_]);
    // A value from an older settings file, beyond the range.
    AdcSetting.dac_volts[0] = 3 * h.dac_range_volts;
    RunDacPanel(board_);
    ASSERT_GT(DacPanel, 0);
    double shown = 0.0;
    GetCtrlVal(DacPanel, Dac1Volts, &shown);
    EXPECT_DOUBLE_EQ(shown, h.dac_range_volts);
    ASSERT_EQ(uitest::EnterValue(DacPanel, Dac2Volts, "-99"), 0);
    EXPECT_DOUBLE_EQ(AdcSetting.dac_volts[1], -h.dac_range_volts);
    ASSERT_EQ(uitest::PressButton(DacPanel, DacSet), 0);
    EXPECT_EQ(sim::vorax::DacCode(kBoardSlot, 0), h.dac_max_code);
    EXPECT_EQ(sim::vorax::DacCode(kBoardSlot, 1), -h.dac_max_code);
}

TEST_F(DacTest, ADeviceThatIsNotOpenIsRefusedWithError)
{
    RunDacPanel(board_);
    DevicesTree[board_].opened = 0;
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(DacPanel, DacSet), 0);
    EXPECT_EQ(Status(), "error");
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].text, "ADC not installed.");
    DevicesTree[board_].opened = 1;
}

TEST_F(DacTest, TheMenuCommandsFindTheirDeviceBySerialAfterRowsMoved)
{
    // The dialogs were last opened for the P12 board; then a row before it goes.
    const int p12 = RowOf("2007");
    ASSERT_GT(p12, board_);
    RunDacPanel(p12);
    uitest::PressButton(DacPanel, DacExit);
    RunTtlPanel(p12);
    uitest::PressButton(TtlPanel, TtlExit);
    CloseModule(board_);
    DeleteDevice(board_);
    const int moved = RowOf("2007");
    ASSERT_EQ(moved, p12 - 1);

    DAC_MENU_F(0, 0, nullptr, 0);
    EXPECT_EQ(DacRow, moved);
    uitest::PressButton(DacPanel, DacExit);
    TTL_MENU_F(0, 0, nullptr, 0);
    EXPECT_EQ(TtlRow, moved);
    uitest::PressButton(TtlPanel, TtlExit);

    // A device that is gone is not replaced by whatever took its row.
    CloseModule(moved);
    DeleteDevice(moved);
    DAC_MENU_F(0, 0, nullptr, 0);
    EXPECT_EQ(DacRow, -1);
    uitest::AnswerMessage(); // "ADC not installed."
    uitest::PressButton(DacPanel, DacSet);
    EXPECT_EQ(Status(), "error");
}

TEST_F(DacTest, GeneratorPagesComeBeforeThePluginPagesAndKeepLinkedValues)
{
    panelHandle = LoadPanel(0, "velmora.uir", MAINPANEL);
    ASSERT_GT(panelHandle, 0);
    // The two high-speed devices ask for a page; the board does not.
    std::vector<int> rows;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTreeOption[r].dac_panel_on && DevicesTree[r].opened) rows.push_back(r);
    ASSERT_EQ(rows.size(), 2u);
    // The pages follow the host's own pages (a shorter tab control takes
    // them at its end).
    int own = 0;
    GetNumTabPages(panelHandle, PluginTabControl, &own);
    const int first = std::min(own, PluginHostLastTab + 1);
    CreatePluginGraphPanels();
    // A page has its tab from the start and its controls once it is opened,
    // showing the row's settings and the language chosen in between.
    DevicesTreeOption[rows[1]].dac_frequency[0] = 125.0;
    LanguageToRussian_F(0, 0, nullptr, 0);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const DeviceOptionStr& o = DevicesTreeOption[rows[k]];
        EXPECT_EQ(o.dac_page_index, first + static_cast<int>(k));
        std::string label;
        GetTabPageAttribute(panelHandle, PluginTabControl, o.dac_page_index, ATTR_LABEL_TEXT, &label);
        EXPECT_EQ(label, "ЦАП (" + Serial(rows[k]) + ")");
        EXPECT_EQ(o.dac_panel[0], 0) << "built before it was opened";
        ASSERT_EQ(uitest::ChoosePage(panelHandle, PluginTabControl, o.dac_page_index), 0);
        int shown = -1;
        GetActiveTabPage(panelHandle, PluginTabControl, &shown);
        EXPECT_EQ(shown, o.dac_page_index);
        EXPECT_EQ(FindDacIndex(o.dac_panel[0]), rows[k]);
        EXPECT_EQ(FindDacPIndex(o.dac_panel[1]), rows[k]);
        std::string sub;
        GetCtrlAttribute(o.dac_panel[0], DacFrequency1, ATTR_LABEL_TEXT, &sub);
        EXPECT_EQ(Trimmed(sub), "Частота 1, Гц");
        double frequency = 0.0;
        GetCtrlVal(o.dac_panel[0], DacFrequency1, &frequency);
        EXPECT_DOUBLE_EQ(frequency, o.dac_frequency[0]);
    }
    int pagesNow = 0;
    GetNumTabPages(panelHandle, PluginTabControl, &pagesNow);
    EXPECT_EQ(pagesNow, own + static_cast<int>(rows.size())) << "an opened page takes the place of its empty one";

    // A switch of language by the menu takes the pages along.
    for (const int language : {0, 1}) {
        (language == 0 ? LanguageToRussian_F : LanguageToEnglish_F)(0, 0, nullptr, 0);
        const DeviceOptionStr& o = DevicesTreeOption[rows[0]];
        std::string label, sub;
        GetTabPageAttribute(panelHandle, PluginTabControl, o.dac_page_index, ATTR_LABEL_TEXT, &label);
        GetCtrlAttribute(o.dac_panel[0], DacFrequency1, ATTR_LABEL_TEXT, &sub);
        EXPECT_EQ(label, (language == 0 ? "ЦАП (" : "DAC (") + Serial(rows[0]) + ")");
        EXPECT_EQ(Trimmed(sub), language == 0 ? "Частота 1, Гц" : "Frequency 1, Hz");
    }

    // Linked frequencies: an edit of the second channel's copies it to the first.
    const int row = rows[0];
    DeviceOptionStr& o = DevicesTreeOption[row];
    const int sub = o.dac_panel[0];
    ASSERT_EQ(uitest::PressButton(sub, DacLinkFrequencies), 0);
    EXPECT_EQ(o.dac_linked[0], 1);
    ASSERT_EQ(uitest::EnterValue(sub, DacFrequency2, "250"), 0);
    EXPECT_DOUBLE_EQ(o.dac_frequency[1], 250.0);
    EXPECT_DOUBLE_EQ(o.dac_frequency[0], 250.0);
    double shown = 0.0;
    GetCtrlVal(sub, DacFrequency1, &shown);
    EXPECT_DOUBLE_EQ(shown, 250.0);
    // Amplitudes are not linked: each keeps its own.
    ASSERT_EQ(uitest::EnterValue(sub, DacAmplitude1, "1.5"), 0);
    EXPECT_DOUBLE_EQ(o.dac_amplitude[0], 1.5);
    EXPECT_DOUBLE_EQ(o.dac_amplitude[1], 5.0);
    ASSERT_EQ(uitest::EnterValue(o.dac_panel[1], DacIntD, "12"), 0);
    EXPECT_EQ(o.dac_second_count, 12);
    EXPECT_DOUBLE_EQ(o.dac_second_value, 1.0) << "a value without a control of its own stays";

    // A device that is no longer open loses its page at the next rebuild.
    DevicesTree[rows[0]].opened = 0;
    CreatePluginGraphPanels();
    EXPECT_EQ(DevicesTreeOption[rows[1]].dac_page_index, first);
    EXPECT_EQ(FindDacIndex(sub), -1);
    int pages = 0;
    GetNumTabPages(panelHandle, PluginTabControl, &pages);
    EXPECT_EQ(pages, own + 1) << "no page of the earlier build is left";
    DevicesTree[rows[0]].opened = 1;

    DiscardPanel(panelHandle);
    panelHandle = 0;
}

} // namespace
