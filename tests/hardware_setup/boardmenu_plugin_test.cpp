// The plug-in device page of the hardware-setup dialog, with the shipped
// IIR filter plug-in ("Purivox": list, integer and real parameters, up to
// eight inputs) fed by a simulated KMX61 module, through the program's own
// wiring.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shared/var.h"
#include "display/graph_new.h"
#include "platform/utility/text_cp1251.h"
#include "drivers/kmx61.h"
#include "hardware_setup/boardmenu_plugin.h"
#include "program_wiring.h"
#include "tree_node.h"

namespace {

constexpr const char* kSource = "61002";

class PluginPage : public ProgramWiring {
protected:
    void SetUp() override
    {
        ProgramWiring::SetUp();
        PluginN = 0;
        DiscoverAndOpen();
        source_ = RowOf(kSource);
        ASSERT_GE(source_, 0);
        // The source: channels 0, 1 and 3 on, channel 2 off, 610 Hz.
        DeviceTreeStr& s = DevicesTree[source_];
        std::fill(std::begin(s.chan_on), std::end(s.chan_on), 0);
        s.chan_on[0] = s.chan_on[1] = s.chan_on[3] = 1;
        s.kadr_period = 1'000'000.0 / Kmx61Rates[15];
        CheckDeviceTreeVars();

        PluginStr record{};
        std::string error;
        const std::string path = (std::filesystem::path(VELMORA_TEST_BIN_DIR) / "purivox.so").string();
        ASSERT_EQ(ReadDllPlugin(path.c_str(), record, error), 0) << error;
        uitest::AnswerMessage(); // "... is succefully added to the devices list."
        ASSERT_EQ(AddPluginToDevices(record, error, &row_), 0) << error;
        PluginInit(row_);
        CheckDeviceTreeVars();
        RunHardwareSetup(row_, 1);
        ASSERT_GT(HardwarePanel, 0);
        ASSERT_GT(PluginTabPanel, 0) << "the plug-in page is shown";
        uitest::StartScript(); // the popups of the tests alone
    }

    void TearDown() override
    {
        ProgramWiring::TearDown();
        for (int r = 0; r < DevicesN; ++r)
            if (DevicesTree[r].is_plugin) PluginClose(r);
        for (int k = 0; k < PluginN; ++k) PluginList[k] = PluginStr{};
        PluginN = 0;
    }

    static int RingIndexOf(int value)
    {
        int index = -1;
        GetIndexFromValue(PluginTabPanel, PlSourceRing, &index, value);
        return index;
    }
    static std::string Cell(int table, int r, int c) { return CellText(PluginTabPanel, table, r, c); }
    static int Dimmed(int table, int r, int c)
    {
        int v = -1;
        GetTableCellAttribute(PluginTabPanel, table, MakePoint(c, r), ATTR_CELL_DIMMED, &v);
        return v;
    }
    static int Rows(int table)
    {
        int n = -1;
        GetNumTableRows(PluginTabPanel, table, &n);
        return n;
    }
    std::string ChannelItem(int channel) const
    {
        const DeviceTreeStr& s = DevicesTree[source_];
        const std::string item = RowText(s.chan_name[channel]);
        return s.chan_on[channel] ? item : item + " (OFF)";
    }
    PluginStr& Record() const { return *PluginOfRow(row_); }

    int source_ = -1, row_ = -1;
};

TEST_F(PluginPage, TheSourceIsChosenAndTheInputsFollowItsChannels)
{
    // Offered: "Off", switched-on devices that are no crate; never the
    // plug-in itself.
    EXPECT_EQ(RingIndexOf(-1), 0);
    EXPECT_GE(RingIndexOf(source_), 1);
    EXPECT_LT(RingIndexOf(row_), 0);
    for (int r = 0; r < DevicesN; ++r)
        if (CatalogueOf(DevicesTree[r]).kind == KindCrate) {
            EXPECT_LT(RingIndexOf(r), 0) << Serial(r);
        }

    ASSERT_EQ(uitest::ChooseItem(PluginTabPanel, PlSourceRing, RingIndexOf(source_)), 0);
    const DeviceTreeStr& d = DevicesTree[row_];
    EXPECT_EQ(d.parent_row, source_);
    EXPECT_EQ(Serial(source_), std::string(d.parent_serial, strnlen(d.parent_serial, 16)));
    EXPECT_EQ(d.used, 1);
    // Inputs 1 to 3 take the source's enabled channels in frame order.
    EXPECT_EQ(PluginInputChannel(d, 0), 0);
    EXPECT_EQ(PluginInputChannel(d, 1), 1);
    EXPECT_EQ(PluginInputChannel(d, 2), 3);
    EXPECT_EQ(Rows(PlInputTable), 8);
    EXPECT_EQ(Cell(PlInputTable, 3, 2), ChannelItem(3));

    // A click steps input 1 to the next channel; an off channel warns and stands.
    ASSERT_EQ(uitest::ClickCell(PluginTabPanel, PlInputTable, MakePoint(2, 1)), 0);
    EXPECT_EQ(PluginInputChannel(DevicesTree[row_], 0), 1);
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::ClickCell(PluginTabPanel, PlInputTable, MakePoint(2, 1)), 0);
    EXPECT_EQ(PluginInputChannel(DevicesTree[row_], 0), 2);
    EXPECT_EQ(Cell(PlInputTable, 1, 2), ChannelItem(2));
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].title, "Warning!");
    EXPECT_NE(popups[0].text.find("doesn't switch on"), std::string::npos) << popups[0].text;

    // "Off" keeps the row switched on, empties the serial and offers no channel.
    ASSERT_EQ(uitest::ChooseItem(PluginTabPanel, PlSourceRing, 0), 0);
    EXPECT_EQ(DevicesTree[row_].parent_row, -1);
    EXPECT_EQ(DevicesTree[row_].parent_serial[0], '\0');
    EXPECT_EQ(DevicesTree[row_].used, 1);
    EXPECT_EQ(Cell(PlInputTable, 1, 2), "No ADC channels");
}

// The channel page of the plug-in's row shows the rate and the size of
// what the plug-in makes from the source chosen now.
TEST_F(PluginPage, AnotherSourceShowsItsRateAndSizeAtOnce)
{
    const int other = RowOf("61001");
    ASSERT_GE(other, 0);
    DevicesTree[other].kadr_period = 1'000'000.0 / Kmx61Rates[10];
    CheckDeviceTreeVars();
    ASSERT_NE(Kmx61Rates[10], Kmx61Rates[15]);
    const auto rate = [] {
        double shown = 0.0;
        GetCtrlVal(ChanTabPanel, Chan0Rate, &shown);
        return shown;
    };
    const auto size = [] {
        std::string shown;
        GetCtrlVal(HardwarePanel, HwFileSize, &shown);
        return shown;
    };
    std::vector<std::string> sizes;
    for (const int source : {source_, other}) {
        ASSERT_EQ(uitest::ChooseItem(PluginTabPanel, PlSourceRing, RingIndexOf(source)), 0);
        ASSERT_EQ(DevicesTree[row_].parent_row, source);
        EXPECT_NEAR(rate(), 1'000'000.0 / DevicesTree[source].kadr_period, 1e-6) << Serial(source);
        const std::string size_now = size();
        // What the page shows once the plug-in's row is chosen afresh.
        ASSERT_EQ(uitest::SelectTreeItem(HardwarePanel, HwTree, TreeNodeOf(source)), 0);
        ASSERT_EQ(uitest::SelectTreeItem(HardwarePanel, HwTree, TreeNodeOf(row_)), 0);
        EXPECT_NEAR(rate(), 1'000'000.0 / DevicesTree[source].kadr_period, 1e-6) << Serial(source);
        EXPECT_EQ(size(), size_now) << Serial(source);
        sizes.push_back(size_now);
    }
    EXPECT_NE(sizes[0], sizes[1]) << "the faster source records more";
}

TEST_F(PluginPage, ParametersAreEditedWithinTheirLimitsAndCheckedByThePlugin)
{
    ASSERT_EQ(uitest::ChooseItem(PluginTabPanel, PlSourceRing, RingIndexOf(source_)), 0);
    ASSERT_EQ(Rows(PlParamTable), 6);
    EXPECT_EQ(DevicesTree[row_].opened, 1);

    // List: a click moves to the next item.
    const std::string second = text::Cp1251ToUtf8(Record().ring_names[1][1]);
    ASSERT_EQ(uitest::ClickCell(PluginTabPanel, PlParamTable, MakePoint(2, 2)), 0);
    EXPECT_EQ(Record().value_parameters_int[1], 1);
    EXPECT_EQ(Cell(PlParamTable, 2, 2), second);
    // Integer with limits 3 to 10.
    ASSERT_EQ(uitest::EditCell(PluginTabPanel, PlParamTable, MakePoint(2, 3), "50"), 0);
    EXPECT_EQ(Record().value_parameters_int[2], 10);
    EXPECT_EQ(Cell(PlParamTable, 3, 2), "10");
    // Real without limits.
    ASSERT_EQ(uitest::EditCell(PluginTabPanel, PlParamTable, MakePoint(2, 4), "90"), 0);
    EXPECT_DOUBLE_EQ(Record().value_parameters_dbl[3], 90.0);
    EXPECT_EQ(DevicesTree[row_].opened, 1);

    // A cut-off above half the rate: the plug-in refuses, the row closes and
    // the user hears why.
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::EditCell(PluginTabPanel, PlParamTable, MakePoint(2, 5), "5000"), 0);
    EXPECT_EQ(DevicesTree[row_].opened, 0);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].title, "ERROR");
}

// A plug-in closed at a refused set-up opens again when its row is chosen
// and it takes its set-up then; while it refuses, choosing it says why.
TEST_F(PluginPage, AClosedPluginOpensAgainWhenItsRowIsChosen)
{
    const auto choose = [](int row) {
        for (int i = 0; i < TreeItemsN; ++i)
            if (TreeRows[i] == row) return uitest::SelectTreeItem(HardwarePanel, HwTree, TreeItems[i]);
        return -1;
    };
    ASSERT_EQ(uitest::ChooseItem(PluginTabPanel, PlSourceRing, RingIndexOf(source_)), 0);
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::EditCell(PluginTabPanel, PlParamTable, MakePoint(2, 5), "5000"), 0);
    ASSERT_EQ(DevicesTree[row_].opened, 0);

    ASSERT_EQ(choose(source_), 0);
    uitest::AnswerMessage();
    ASSERT_EQ(choose(row_), 0);
    EXPECT_EQ(DevicesTree[row_].opened, 0);
    auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[1].text, popups[0].text);

    // A source fast enough for the cut-off: chosen again, the plug-in opens.
    ASSERT_EQ(choose(source_), 0);
    DevicesTree[source_].kadr_period = 1'000'000.0 / Kmx61Rates[3];
    ASSERT_EQ(choose(row_), 0);
    EXPECT_EQ(DevicesTree[row_].opened, 1);
    EXPECT_EQ(DevicesTree[row_].in_run, 1);
    EXPECT_EQ(uitest::Popups().size(), 2u);

    // Cancel brings the slow source back: the plug-in refuses again, and
    // says so.
    uitest::AnswerMessage();
    HARDWARE_EXIT_F(HardwarePanel, HwExit, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(DevicesTree[row_].opened, 0);
    popups = uitest::Popups();
    ASSERT_EQ(popups.size(), 3u);
    EXPECT_EQ(popups[2].text, popups[0].text);
}

TEST_F(PluginPage, TheNumberOfInputsDimsTheRowsAboveItAndStaysInItsLimits)
{
    ASSERT_EQ(uitest::ChooseItem(PluginTabPanel, PlSourceRing, RingIndexOf(source_)), 0);
    ASSERT_EQ(uitest::EnterValue(PluginTabPanel, PlInputs, "2"), 0);
    EXPECT_EQ(PluginInputs(DevicesTree[row_]), 2);
    EXPECT_EQ(Dimmed(PlInputTable, 2, 2), 0);
    EXPECT_EQ(Dimmed(PlInputTable, 3, 2), 1);
    EXPECT_EQ(Dimmed(PlInputTable, 8, 1), 1);
    ASSERT_EQ(uitest::EnterValue(PluginTabPanel, PlInputs, "99"), 0);
    EXPECT_EQ(PluginInputs(DevicesTree[row_]), 8);
    EXPECT_EQ(Dimmed(PlInputTable, 8, 2), 0);

    // A plug-in that claims more than its tables hold shows what they hold.
    Record().max_nch = 50;
    Record().parameters = 40;
    UpdatePluginPanel();
    EXPECT_EQ(Rows(PlInputTable), 32);
    EXPECT_EQ(Rows(PlParamTable), 32);
    EXPECT_LE(PluginInputs(DevicesTree[row_]), 32);
}

// A plug-in's node in the device tree shows the plug-in's own name, in
// UTF-8 and whole, as its page shows it: not the row's serial, which is cut
// to 15 letters and, for names that begin alike, numbered.
TEST_F(PluginPage, APluginsNodeShowsItsOwnNameInUtf8)
{
    auto record = std::make_unique<PluginStr>();
    std::snprintf(record->name, sizeof record->name, "%s",
                  "\xCF\xEB\xE0\xE3\xE8\xED \xAB\xA8\xEC\xEA\xEE\xF1\xF2\xFC\xBB"); // Плагин «Ёмкость»
    std::string error;
    int cyrillic = -1;
    uitest::AnswerMessage();
    ASSERT_EQ(AddPluginToDevices(*record, error, &cyrillic), 0) << error;
    EXPECT_EQ(uitest::Popups().back().text, "Plugin 'Плагин «Ёмкость»' is succefully added to the devices list.");
    // Two XY oscilloscopes whose names share their first 15 letters.
    std::vector<int> scopes;
    for (const char* file : {"lissaview.so", "lissaview_b6.so"}) {
        const std::string path = (std::filesystem::path(VELMORA_TEST_BIN_DIR) / file).string();
        ASSERT_EQ(ReadDllPlugin(path.c_str(), *record, error), 0) << error;
        uitest::AnswerMessage();
        ASSERT_EQ(AddPluginToDevices(*record, error, &scopes.emplace_back()), 0) << error;
    }
    CreateTree();
    const auto label = [](int row) {
        std::string text;
        for (int i = 0; i < TreeItemsN; ++i)
            if (TreeRows[i] == row) GetLabelFromIndex(HardwarePanel, HwTree, TreeItems[i], &text);
        return text;
    };
    const std::string model = CatalogueOf(DevicesTree[cyrillic]).full_name;
    EXPECT_EQ(label(cyrillic), model + " (Плагин «Ёмкость»)");
    EXPECT_EQ(label(scopes[0]), model + " (XY oscilloscope)");
    EXPECT_EQ(label(scopes[1]), model + " (XY oscilloscope (b6))");
}

// Every shipped plug-in on its page at the dialog's real size, in both
// languages: the names of its parameters and inputs, each item of its lists
// and the source's channels show whole in their columns, and every column
// is in sight beside the scroll bar of a long list.
TEST_F(PluginPage, EveryShippedPluginsNamesAndValuesShowWhole)
{
    HARDWARE_EXIT_F(HardwarePanel, HwExit, EVENT_COMMIT, nullptr, 0, 0);
    for (const char* file : {"discriminator.so", "twinrate.so", "purivox_ext.so", "numerix.so", "Dialmont.so",
                             "lissaview_b5.so", "lissaview_b6.so", "lissaview.so", "ampliview.so", "fourivue.so",
                             "integrator.so", "haltgate.so"}) {
        PluginStr record{};
        std::string error;
        const std::string path = (std::filesystem::path(VELMORA_TEST_BIN_DIR) / file).string();
        ASSERT_EQ(ReadDllPlugin(path.c_str(), record, error), 0) << error;
        uitest::AnswerMessage(); // added
        // A build named like one added before is refused without a word
        // (lissaview after lissaview_b5): its answer goes unused.
        if (AddPluginToDevices(record, error, nullptr) != 0) uitest::StartScript();
    }
    // A desktop screen: the offscreen one is smaller than the dialog, which
    // opening would shrink to it, columns and all.
    struct DesktopScreen {
        std::int32_t width = ScreenWidth, height = ScreenHeight;
        DesktopScreen() { ScreenWidth = 1920, ScreenHeight = 1080; }
        ~DesktopScreen() { ScreenWidth = width, ScreenHeight = height; }
    } desktop;
    std::string problems;
    for (const int language : {0, 1}) {
        Language = language;
        for (int row = 0; row < DevicesN; ++row) {
            if (!DevicesTree[row].is_plugin) continue;
            DevicesTree[row].parent_row = source_;
            RunHardwareSetup(row, 1);
            ASSERT_TRUE(PluginTabPanel > 0 && HardwareActiveRow.load() == row) << row;
            int width = 0;
            GetPanelAttribute(HardwarePanel, ATTR_WIDTH, &width);
            EXPECT_EQ(width, 1260) << "the dialog at its own size";
            PluginStr& p = *PluginOfRow(row);
            const std::string when = PluginNameUtf8(p) + (language == 1 ? ", English" : ", Russian");
            const auto look = [&](const std::string& what) {
                UpdatePluginPanel();
                for (const std::string& problem : uitest::LayoutProblems(PluginTabPanel))
                    problems += when + what + ": " + problem + "\n";
                for (const int table : {PlParamTable, PlInputTable})
                    if (!uitest::TableColumnsFit(PluginTabPanel, table))
                        problems += when + what + ": a column of table " + std::to_string(table) + " is out of sight\n";
            };
            look("");
            // Each item of a list in its turn.
            for (int i = 0; i < p.parameters; ++i) {
                if (p.parameters_type[i] != 2) continue;
                const std::int32_t chosen = p.value_parameters_int[i];
                for (int item = 0; item < p.max_parameters_int[i]; ++item) {
                    p.value_parameters_int[i] = item;
                    look(", parameter " + std::to_string(i + 1) + " item " + std::to_string(item));
                }
                p.value_parameters_int[i] = chosen;
            }
            HARDWARE_EXIT_F(HardwarePanel, HwExit, EVENT_COMMIT, nullptr, 0, 0);
        }
    }
    EXPECT_EQ(problems, "");
}

} // namespace
