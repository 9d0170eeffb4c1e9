// Plug-ins as devices: rebuilding the list, the per-check update of the
// rows, parameter values, deleting a plug-in row, names and file names.
#include <cstring>
#include <memory>
#include <utility>

#include "engine/hardware_search.h"
#include "shell/run.h"
#include "plugin_host_fixture.h"
#include "record_files/file.h"

namespace {

using PluginDevices = PluginHostTest;

// A plug-in row as a settings file brings it back: path, source, values.
int RestoredRow(const std::string& target, const char* source_serial)
{
    const int r = DevicesN++;
    DeviceTreeStr& d = DevicesTree[r];
    d.is_plugin = 1;
    d.used = 1;
    d.type_index = PluginTypeIndex;
    d.plugin_index = 7;
    std::snprintf(d.plugin_path, sizeof d.plugin_path, "%s", TestPlugin(target).c_str());
    std::snprintf(d.parent_serial, sizeof d.parent_serial, "%s", source_serial);
    return r;
}

TEST_F(PluginDevices, TheListIsRebuiltFromTheRowsInTreeOrder)
{
    AddSource("M1", 4);
    const int full = RestoredRow("tp_full", "M1");
    PluginParamDbl(DevicesTree[full])[2] = 5.0;
    PluginParamInt(DevicesTree[full])[3] = 1;
    const int broken = RestoredRow("tp_missing", "M1");
    const int broken2 = RestoredRow("tp_missing2", "M1");
    const int same = RestoredRow("tp_lower", "M1");
    const int longer = RestoredRow("tp_long", "M1");
    for (int i = 0; i < 3; ++i) uitest::AnswerMessage();
    EXPECT_EQ(CreatePluginList(), 0);

    ASSERT_EQ(PluginN, 3);
    EXPECT_STREQ(PluginList[0].name, "TestPlug");
    EXPECT_EQ(DevicesTree[full].plugin_index, 0);
    EXPECT_EQ(PluginList[0].value_parameters_dbl[2], 5.0); // the saved values
    EXPECT_EQ(PluginList[0].value_parameters_int[3], 1);
    // An unreadable library keeps its place with an empty record; a second
    // one and a name already listed get none, so they use nobody's.
    EXPECT_EQ(DevicesTree[broken].plugin_index, 1);
    EXPECT_EQ(DevicesTree[broken2].plugin_index, -1);
    EXPECT_EQ(DevicesTree[same].plugin_index, -1);
    EXPECT_EQ(PluginOfRow(same), nullptr);
    EXPECT_EQ(DevicesTree[longer].plugin_index, 2);
    EXPECT_STREQ(DevicesTree[longer].serial, "TwentyCharacter");
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), 3u);
    EXPECT_EQ(popups[0].text.rfind("Error opening file " + TestPlugin("tp_missing"), 0), 0u);
    EXPECT_EQ(popups[2].text, "Plugin 'testplug' is already loaded");
}

// The name comes from the library each time the list is rebuilt, in code
// page 1251, so a row a settings file of an earlier build brings back with
// the name in UTF-8 gets the bytes of today's rows.
TEST_F(PluginDevices, ARestoredRowTakesTheNameOfItsLibraryInCodePage1251)
{
    AddSource("M1", 4);
    const int row = RestoredRow("tp_cyrillic", "M1");
    std::snprintf(DevicesTree[row].serial, sizeof DevicesTree[row].serial, "%s", "Плагин «");
    EXPECT_EQ(CreatePluginList(), 0);
    ASSERT_EQ(PluginN, 1);
    EXPECT_EQ(DevicesTree[row].plugin_index, 0);
    EXPECT_EQ(std::string(DevicesTree[row].serial, sizeof DevicesTree[row].serial),
              std::string("\xCF\xEB\xE0\xE3\xE8\xED \xAB\xA8\xEC\xEA\xEE\xF1\xF2\xFC") + '\0');
}

TEST_F(PluginDevices, TheCheckRelinksRaisesInputsAndClosesRowsWithoutSource)
{
    const int src = AddSource("M1", 4);
    const int row = RestoredRow("tp_full", "M1");
    PluginParamInt(DevicesTree[row])[0] = 10; // the saved values the plug-in accepts
    PluginParamInt(DevicesTree[row])[1] = 100;
    PluginParamDbl(DevicesTree[row])[2] = 2.0;
    CreatePluginList();
    ASSERT_EQ(PluginInit(row), 0);
    PluginInputs(DevicesTree[row]) = 0; // below min_nch 1
    ActiveDevices = OpenedDevices = 0;
    UpdatePluginHardware();
    const DeviceTreeStr& d = DevicesTree[row];
    EXPECT_EQ(PluginInputs(DevicesTree[row]), 1);
    EXPECT_EQ(d.parent_row, src);
    EXPECT_EQ(PluginList[0].source_device, src);
    EXPECT_EQ(d.opened, 1);
    EXPECT_EQ(d.nch, 1);
    EXPECT_EQ(d.point_bytes, 8);
    EXPECT_EQ(d.data_format, 4);
    EXPECT_EQ(d.kadr_chan[5], 5);
    EXPECT_EQ(ActiveDevices, 1);
    EXPECT_EQ(OpenedDevices, 1);

    // The source's serial changed: the plug-in device loses its source.
    std::snprintf(DevicesTree[src].serial, 16, "M9");
    UpdatePluginHardware();
    EXPECT_EQ(d.parent_serial[0], '\0');
    EXPECT_EQ(d.parent_row, -1);
    EXPECT_EQ(d.opened, 0);
}

TEST_F(PluginDevices, ParameterValuesTravelBetweenRecordAndRowByType)
{
    AddSource("M1", 4);
    PluginStr p{};
    p.parameters = 3;
    p.parameters_type[0] = 0;
    p.parameters_type[1] = 1;
    p.parameters_type[2] = 2;
    p.value_parameters_int[0] = 11;
    p.value_parameters_dbl[1] = 2.5;
    p.value_parameters_int[2] = 3;
    p.value_parameters_dbl[0] = 99.0; // not a real parameter: not saved
    const int row = AddPluginRow(p, 0);
    SavePluginParms();
    DeviceTreeStr& d = DevicesTree[row];
    EXPECT_EQ(PluginParamInt(d)[0], 11);
    EXPECT_EQ(PluginParamDbl(d)[1], 2.5);
    EXPECT_EQ(PluginParamInt(d)[2], 3);
    EXPECT_EQ(PluginParamDbl(d)[0], 0.0);
    PluginParamInt(d)[0] = 12;
    PluginParamDbl(d)[1] = -1.0;
    LoadPluginParms(row);
    EXPECT_EQ(PluginList[0].value_parameters_int[0], 12);
    EXPECT_EQ(PluginList[0].value_parameters_dbl[1], -1.0);
}

TEST_F(PluginDevices, DeletingAPluginRowRenumbersTheLaterRecords)
{
    AddSource("M1", 4);
    PluginStr a{}, b{};
    std::snprintf(a.name, sizeof a.name, "Alpha");
    std::snprintf(b.name, sizeof b.name, "Beta");
    const int ra = AddPluginRow(a, 0);
    const int rb = AddPluginRow(b, 0);
    ASSERT_EQ(rb, ra + 1);
    DeleteDevice(ra);
    EXPECT_EQ(PluginN, 1);
    EXPECT_STREQ(PluginList[0].name, "Beta");
    EXPECT_EQ(DevicesTree[ra].plugin_index, 0);
    EXPECT_STREQ(PluginOfRow(ra)->name, "Beta");
}

TEST_F(PluginDevices, TheViewFindsItsPluginByExactNameElseTheFirstSwitchedOn)
{
    AddSource("M1", 4);
    PluginStr a{}, b{};
    std::snprintf(a.name, sizeof a.name, "Integrator");
    std::snprintf(b.name, sizeof b.name, "Digital Stop");
    const int ra = AddPluginRow(a, 0);
    const int rb = AddPluginRow(b, 0);
    struct Case {
        const char* name;
        int row;
    } cases[] = {{"Digital Stop", rb}, {"digital stop", ra}, {"", ra}};
    for (const Case& c : cases) EXPECT_EQ(TestPluginIndex(c.name), c.row) << c.name;
    DevicesTree[ra].used = DevicesTree[rb].used = 0;
    EXPECT_EQ(TestPluginIndex("nothing"), -1);
}

TEST_F(PluginDevices, ThePluginDeviceFileIsNamedInTheDataDirectory)
{
    AddSource("M1", 4);
    PluginStr a{};
    const int row = AddPluginRow(a, 0);
    std::snprintf(DevicesTree[row].file_suffix, 32, "Integrator");
    std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "/data/rec");
    char base[1024] = {};
    MakeFileName(base, sizeof base);
    UpdatePluginFilename(row);
    EXPECT_EQ(std::string(DevicesTree[row].dat_file_name), std::string("/data/rec/") + base + "Integrator");
}

// A plug-in row that cannot take part says why: the device check that
// closes it at a refused set-up tells the user once, and Start gives the
// reason in place of a lost connection, in the language of the moment
// (the user may have switched since the check).
TEST_F(PluginDevices, APluginThatCannotStartSaysWhy)
{
    struct Case {
        const char* what;
        const char* target;
        bool has_source;
        bool told_at_check;
        std::string reason;
        std::string reason_ru;
    };
    const Case cases[] = {
        {"refused set-up", "tp_full", true, true, "Error of plugin TestPlug: gain is zero",
         "Ошибка плагина TestPlug: gain is zero"},
        {"no source", "tp_full", false, false, "Plugin TestPlug has no source device",
         "У плагина TestPlug не выбран модуль-источник данных"},
        {"library missing", "tp_missing", true, false, "Error opening file " + TestPlugin("tp_missing"),
         "Ошибка открытия файла " + TestPlugin("tp_missing")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetTables();
        AddSource("M1", 4);
        const int row = RestoredRow(c.target, c.has_source ? "M1" : "");
        if (!c.has_source) DevicesTree[row].parent_row = -1;
        uitest::StartScript();
        const bool unreadable = std::string(c.target) == "tp_missing";
        if (unreadable) uitest::AnswerMessage(); // the list's own word on it
        CreatePluginList();
        DeviceOpen(row);
        if (c.told_at_check) uitest::AnswerMessage();
        CheckDeviceTreeVars();
        EXPECT_EQ(DevicesTree[row].opened, 0);
        const auto told = uitest::Popups();
        EXPECT_EQ(!told.empty() && told.back().text == c.reason, c.told_at_check);

        for (const auto& [language, reason] : {std::pair{1, c.reason}, std::pair{0, c.reason_ru}}) {
            Language = language;
            char text[RunErrorTextSize] = {};
            EXPECT_EQ(CheckReadyToInput(text, sizeof text), 3);
            EXPECT_EQ(std::string(text).rfind(reason, 0), 0u) << text;
            EXPECT_EQ(std::string(text).find(language == 1 ? "No connection" : "нет связи"), std::string::npos)
                << text;
        }

        // Chosen in the hardware setup, it says why (in the language of
        // the moment) unless it has said so.
        const std::size_t before = uitest::Popups().size();
        if (!c.told_at_check) uitest::AnswerMessage();
        InformPluginError(row);
        const auto after = uitest::Popups();
        EXPECT_EQ(after.size(), before + (c.told_at_check ? 0 : 1));
        if (!c.told_at_check && !after.empty()) {
            EXPECT_EQ(after.back().text.rfind(c.reason_ru, 0), 0u);
        }
        EXPECT_EQ(uitest::PendingAnswers(), 0);
        Language = 1;
    }
}

} // namespace
