// Loading plug-in libraries: the describe call, adding a plug-in as a
// device, opening and closing its library, and the menu command.
#include <cstring>
#include <memory>
#include <string>

#include "plugin_host_fixture.h"
#include "engine/adc.h"

namespace {

using Loading = PluginHostTest;

std::unique_ptr<PluginStr> Describe(const std::string& path, std::string& error)
{
    auto record = std::make_unique<PluginStr>();
    EXPECT_EQ(ReadDllPlugin(path.c_str(), *record, error), 0) << error;
    return record;
}

int AddedRow(const std::string& target)
{
    std::string error;
    auto record = Describe(TestPlugin(target), error);
    int row = -1;
    uitest::AnswerMessage();
    EXPECT_EQ(AddPluginToDevices(*record, error, &row), 0) << error;
    return row;
}

TEST_F(Loading, TheCatalogueHoldsThePluginEntryWhereRowsPointTo)
{
    EXPECT_EQ(Hardware[PluginTypeIndex].type_code, TypeCodePlugin);
}

TEST_F(Loading, DescribeTakesTheDescriptionWithClampsAndListItems)
{
    Language = 1;
    std::string error;
    auto p = Describe(TestPlugin("tp_clamp"), error);
    EXPECT_STREQ(p->name, "ClampPlug");
    EXPECT_EQ(p->max_nch, 32); // answered 40
    EXPECT_EQ(p->min_nch, 32); // answered 50
    EXPECT_STREQ(p->channel_names[31], "in31");
    EXPECT_STREQ(p->channel_names[1], "v548 l1 c42 t2"); // what the describe call handed over
    EXPECT_EQ(p->dll_path, TestPlugin("tp_clamp"));
    ASSERT_EQ(p->parameters, 6);
    EXPECT_EQ(p->value_parameters_int[0], 10);
    EXPECT_EQ(p->max_parameters_int[1], 100000);
    EXPECT_EQ(p->value_parameters_dbl[2], 2.0);
    EXPECT_EQ(p->min_parameters_dbl[2], -1000.0);
    // A list of more items than the host takes keeps 32; a long item 63 characters.
    EXPECT_EQ(p->min_parameters_int[3], 32);
    EXPECT_EQ(p->max_parameters_int[3], 32);
    EXPECT_EQ(std::string(p->ring_names[3][1]), std::string(63, 'x'));
    EXPECT_STREQ(p->ring_names[3][31], "item31");
    EXPECT_EQ(p->value_parameters_int[3], 4);
    // A list whose first item is empty has no items.
    EXPECT_EQ(p->min_parameters_int[4], 0);
    EXPECT_EQ(p->max_parameters_int[4], 0);
    EXPECT_EQ(p->value_parameters_int[4], 3);
    // An unknown type keeps no limits and no value.
    EXPECT_EQ(p->value_parameters_int[5], 0);
    EXPECT_EQ(p->value_parameters_dbl[5], 0.0);
    EXPECT_STREQ(p->parameters_names[5], "odd");
}

TEST_F(Loading, LibrariesThatCannotBeDescribedSayWhy)
{
    struct Case {
        std::string path;
        std::string starts;
    } cases[] = {
        {TestPlugin("tp_missing"), "Error opening file " + TestPlugin("tp_missing") + "\n"},
        // No search path: a bare name is never looked for.
        {"tp_full.so", "Error opening file tp_full.so\n"},
        {TestPlugin("tp_no_info"), "No function PluginInfo() in DLL file"},
    };
    for (const Case& c : cases) {
        PluginStr record;
        std::string error;
        EXPECT_EQ(ReadDllPlugin(c.path.c_str(), record, error), 1) << c.path;
        EXPECT_EQ(error.substr(0, c.starts.size()), c.starts) << error;
    }
}

TEST_F(Loading, AddingMakesAPluginRowLinkedToTheFirstSwitchedOnModule)
{
    AddCrate("C1");
    const int off = AddSource("M0", 4);
    DevicesTree[off].used = 0;
    const int src = AddSource("M1", 4);
    DevicesTree[src].kadr_chan[0] = 2; // channels 2 and 3 at positions 0 and 1
    DevicesTree[src].kadr_chan[1] = 3;
    std::string error;
    auto record = Describe(TestPlugin("tp_long"), error);
    int row = -1;
    uitest::AnswerMessage();
    ASSERT_EQ(AddPluginToDevices(*record, error, &row), 0) << error;
    EXPECT_EQ(uitest::Popups().back().text, "Plugin 'TwentyCharacterName1' is succefully added to the devices list.");
    ASSERT_EQ(row, 3);
    EXPECT_EQ(DevicesN, 4);
    EXPECT_EQ(PluginN, 1);
    const DeviceTreeStr& d = DevicesTree[row];
    EXPECT_EQ(d.is_plugin, 1);
    EXPECT_EQ(d.type_index, PluginTypeIndex);
    EXPECT_EQ(d.used, 1);
    EXPECT_EQ(d.opened, 0);
    EXPECT_EQ(d.plugin_index, 0);
    EXPECT_STREQ(d.serial, "TwentyCharacter");
    EXPECT_STREQ(d.file_suffix, "TwentyCharacterName1");
    EXPECT_EQ(std::string(d.plugin_path), TestPlugin("tp_long"));
    EXPECT_EQ(d.parent_row, src);
    EXPECT_STREQ(d.parent_serial, "M1");
    EXPECT_EQ(PluginInputs(DevicesTree[row]), 2);
    EXPECT_EQ(PluginInputChannel(d, 0), 2);
    EXPECT_EQ(PluginInputChannel(d, 1), 3);
}

TEST_F(Loading, AddingIsRefusedForALoadedNameInAnyCaseAndForAFullTree)
{
    AddSource("M1", 4);
    AddedRow("tp_full");
    std::string error;
    auto lower = Describe(TestPlugin("tp_lower"), error);
    int row = -1;
    EXPECT_EQ(AddPluginToDevices(*lower, error, &row), 1);
    EXPECT_EQ(error, "Plugin 'testplug' is already loaded");
    EXPECT_EQ(AddPluginToList(*lower, error), 1);
    EXPECT_EQ(DevicesN, 2);
    EXPECT_EQ(PluginN, 1);

    DevicesN = MaxDevices;
    auto other = Describe(TestPlugin("tp_long"), error);
    EXPECT_EQ(AddPluginToDevices(*other, error, &row), 1);
    EXPECT_EQ(error, "Maximum number of attached devices reached. Delete not needed.");
    EXPECT_EQ(PluginN, 1);
    DevicesN = 2;
}

TEST_F(Loading, OpeningBindsTheEntryPointsAndHandsOverTheChannelNames)
{
    AddSource("M1", 4);
    const int row = AddedRow("tp_full");
    std::snprintf(DevicesTree[row].chan_name[0], 24, "Flow");
    ASSERT_EQ(PluginInit(row), 0) << PluginInitError();
    const PluginStr& p = PluginList[0];
    EXPECT_EQ(DevicesTree[row].opened, 1);
    EXPECT_NE(p.hinstance, nullptr);
    EXPECT_NE(p.exchange_fn, nullptr);
    EXPECT_NE(p.start_fn, nullptr);
    EXPECT_NE(p.stop_fn, nullptr);
    EXPECT_STREQ(p.channel_names[0], "Flow"); // the open call carried the row's names
    EXPECT_EQ(p.value_parameters_int[0], 10);  // parameters are not read again

    PluginClose(row);
    EXPECT_EQ(DevicesTree[row].opened, 0);
    EXPECT_EQ(p.hinstance, nullptr);
}

TEST_F(Loading, OpeningNeedsTheFourRequiredEntryPointsOnly)
{
    AddSource("M1", 4);
    const int no_exchange = AddedRow("tp_no_exchange");
    EXPECT_EQ(PluginInit(no_exchange), 1);
    EXPECT_EQ(DevicesTree[no_exchange].opened, 0);
    EXPECT_EQ(PluginInitError(), "No function PluginDataExchange() in DLL file");

    const int no_start = AddedRow("tp_no_start");
    ASSERT_EQ(PluginInit(no_start), 0);
    const PluginStr& p = *PluginOfRow(no_start);
    EXPECT_EQ(p.start_fn, nullptr);
    EXPECT_EQ(p.stop_fn, nullptr);
    EXPECT_EQ(StartPlugin(no_start), 0);
    EXPECT_EQ(StopPlugin(no_start), 0);
    EXPECT_EQ(p.stopped, 1);

    // A row that is switched off is left closed without a failure.
    DevicesTree[no_start].used = 0;
    PluginClose(no_start);
    EXPECT_EQ(PluginInit(no_start), 0);
    EXPECT_EQ(DevicesTree[no_start].opened, 0);
}

TEST_F(Loading, TheMenuCommandAddsOpensAndSetsUpTheChosenLibrary)
{
    AddSource("M1", 4);
    static int rebuilt = 0;
    rebuilt = 0;
    PluginHostCalls.create_plugin_graph_panels = [] { rebuilt += 1; };
    PluginHostCalls.create_graphs = [](int) { rebuilt += 10; };
    uitest::AnswerFile(TestPlugin("tp_full"));
    uitest::AnswerMessage();
    BAR_START_PLUGIN_F(0, 0, nullptr, 0);
    ASSERT_EQ(DevicesN, 2);
    EXPECT_EQ(DevicesTree[1].opened, 1);
    EXPECT_EQ(DevicesTree[1].in_run, 1); // the set-up call accepted
    EXPECT_EQ(DevicesTree[1].nch, 1);
    EXPECT_EQ(rebuilt, 11);
    EXPECT_EQ(PluginLastDirectory, TEST_PLUGIN_DIR);
    EXPECT_EQ(uitest::Popups().front().title, "Choose DLL plugin file");

    // Choosing the same plug-in again is refused with a message.
    uitest::AnswerFile(TestPlugin("tp_lower"));
    uitest::AnswerMessage();
    BAR_START_PLUGIN_F(0, 0, nullptr, 0);
    EXPECT_EQ(uitest::Popups().back().title, "ERROR");
    EXPECT_EQ(uitest::Popups().back().text, "Plugin 'testplug' is already loaded");
    EXPECT_EQ(DevicesN, 2);

    // Cancelling changes nothing.
    uitest::AnswerFile("");
    BAR_START_PLUGIN_F(0, 0, nullptr, 0);
    EXPECT_EQ(DevicesN, 2);
}

// A plug-in names itself in code page 1251. Its row keeps those bytes, a
// byte a letter, as many as the serial field holds; the user reads the name
// in UTF-8.
TEST_F(Loading, ACyrillicNameIsKeptInCodePage1251ByLetters)
{
    AddSource("M1", 4);
    PluginHostCalls.create_plugin_graph_panels = [] {};
    PluginHostCalls.create_graphs = [](int) {};
    uitest::AnswerFile(TestPlugin("tp_cyrillic"));
    uitest::AnswerMessage();
    BAR_START_PLUGIN_F(0, 0, nullptr, 0);
    ASSERT_EQ(DevicesN, 2);
    const DeviceTreeStr& d = DevicesTree[1];
    EXPECT_EQ(d.opened, 1);
    // Fifteen letters and the terminator: the sixteenth, », is cut.
    EXPECT_EQ(std::string(d.serial, sizeof d.serial),
              std::string("\xCF\xEB\xE0\xE3\xE8\xED \xAB\xA8\xEC\xEA\xEE\xF1\xF2\xFC") + '\0');
    EXPECT_EQ(RowText(d.serial), "Плагин «Ёмкость");
    EXPECT_EQ(RowText(d.file_suffix), "Плагин «Ёмкость»");
    EXPECT_EQ(uitest::Popups().back().text, "Plugin 'Плагин «Ёмкость»' is succefully added to the devices list.");
}

} // namespace
