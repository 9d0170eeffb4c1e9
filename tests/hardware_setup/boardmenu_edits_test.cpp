// Faults of the hardware-setup dialog mended: the texts of the board
// synchronisation switches, Cancel after Delete, the re-scan, devices that
// do not answer their close or their open, the channel page after a
// record-file row, the total file size, the file suffix and Cyrillic
// channel names.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "shared/language.h"
#include "drivers/kmx61.h"
#include "engine/device_calls.h"
#include "hardware_setup/menu_adc_parm_fields.h"
#include "hardware_setup/boardmenu_fields.h"
#include "platform/utility/text_cp1251.h"
#include "plugin_host/plugin.h"
#include "shared/segments_table.h"
#include "record_files/file.h"
#include "setup_fixture.h"
#include "program_wiring.h"
#include "tests/support/let_program_run.h"
#include "velmora_uir.h"

namespace {

constexpr const char* kBoard = "701234567";

class SwitchTexts : public SetupFixture, public ::testing::WithParamInterface<int> {};

TEST_P(SwitchTexts, EachSwitchShowsTheTextOfTheValueItStores)
{
    Language = GetParam();
    const bool en = Language == 1;
    Open(kBoard);
    ASSERT_GT(SyncTabPanel, 0);
    struct Case {
        int control;
        const char* off; // stored 0
        const char* on;  // stored 1
    };
    const Case cases[] = {
        {SYNCHRO_P_KIND, en ? "level" : "по уровню", en ? "'cross-threshold'" : "по переходу"},
        {SYNCHRO_P_LEVEL, en ? "below" : "ниже", en ? "above" : "выше"},
        {SYNCHRO_P_CROSS, en ? "downward" : "вниз", en ? "upward" : "вверх"},
        {SYNCHRO_P_EDGE, "1-0", "0-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextAttr(SyncTabPanel, c.control, ATTR_OFF_TEXT), c.off) << c.control;
        EXPECT_EQ(TextAttr(SyncTabPanel, c.control, ATTR_ON_TEXT), c.on) << c.control;
    }
    // Analog mode, then the switch to crossing: the row stores 1.
    const int row = RowOf(kBoard);
    ASSERT_EQ(uitest::ChooseItem(SyncTabPanel, SYNCHRO_P_MODE, 3), 0);
    EXPECT_EQ(IntOf(SyncTabPanel, SYNCHRO_P_KIND), 0);
    ASSERT_EQ(uitest::PressButton(SyncTabPanel, SYNCHRO_P_KIND), 0);
    EXPECT_EQ(rowf::SyncKind(DevicesTree[row]), 1);
    EXPECT_EQ(Attr(SyncTabPanel, SYNCHRO_P_CROSS, ATTR_DIMMED), 0); // crossing: its direction applies
    EXPECT_EQ(Attr(SyncTabPanel, SYNCHRO_P_LEVEL, ATTR_DIMMED), 1);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, SwitchTexts, ::testing::Values(0, 1));

class SetupEdits : public SetupFixture {};

TEST_F(SetupEdits, CancelAfterDeleteRestoresWhatMovesWithTheRows)
{
    // Two plug-in rows (switched off: no library to load here), each bound
    // to its own plug-in record.
    const DeviceTreeMoveHooks saved_moves = DeviceTreeMoves;
    // Plug-in rows move with their records as start-up wires it.
    DeviceTreeMoves = ProgramEntriesOf(DeviceTreeMoves);
    DeviceTreeVarsCalls = ProgramEntriesOf(DeviceTreeVarsCalls);
    const int plugin_type = FindCatalogueRowByCode(TypeCodePlugin);
    ASSERT_GE(plugin_type, 0);
    for (int k = 0; k < 2; ++k) {
        DeviceTreeStr& d = DevicesTree[DevicesN];
        d = DeviceTreeStr{};
        d.type_index = plugin_type;
        d.is_plugin = 1;
        d.plugin_index = k;
        d.parent_row = -1;
        std::snprintf(d.serial, sizeof d.serial, "PLUG%d", k);
        std::snprintf(PluginList[k].name, sizeof PluginList[k].name, "plug-in %d", k);
        ++DevicesN;
    }
    PluginN = 2;
    for (int r = 0; r < DevicesN; ++r) DevicesTreeOption[r].dac_amplitude[0] = 100.0 + r;
    CheckDeviceTreeVars();
    const int rows = DevicesN;
    const int first_plugin = RowOf("PLUG0");

    Open("3001");
    ASSERT_EQ(uitest::EnterValue(HardwarePanel, HwDuration, "20"), 0);
    ASSERT_NE(AdcSetting.input_time_ms, 10'000.0);
    ASSERT_EQ(uitest::PressButton(HardwarePanel, HwDelete), 0); // the KMX3
    Select("PLUG0");
    ASSERT_EQ(uitest::PressButton(HardwarePanel, HwDelete), 0);
    ASSERT_EQ(DevicesN, rows - 2);
    ASSERT_EQ(PluginN, 1);
    EXPECT_STREQ(PluginList[0].name, "plug-in 1");

    Cancel();
    ASSERT_EQ(DevicesN, rows);
    EXPECT_EQ(RowOf("3001"), 1 + 1); // crate at 1, the KMX3 first of its modules
    for (int r = 0; r < DevicesN; ++r) EXPECT_DOUBLE_EQ(DevicesTreeOption[r].dac_amplitude[0], 100.0 + r) << r;
    ASSERT_EQ(PluginN, 2);
    EXPECT_STREQ(PluginList[DevicesTree[first_plugin].plugin_index].name, "plug-in 0");
    EXPECT_STREQ(PluginList[DevicesTree[RowOf("PLUG1")].plugin_index].name, "plug-in 1");
    EXPECT_DOUBLE_EQ(AdcSetting.input_time_ms, 10'000.0);

    for (auto& p : PluginList) p = PluginStr{};
    PluginN = 0;
    DeviceTreeMoves = saved_moves;
}

TEST_F(SetupEdits, ReScanKeepsEditingTheSelectedDevice)
{
    Open("61002");
    // A module appears in the first crate: its row comes before the selected one.
    sim::SetScenarioText(kSetupScenario + "module HUB0001 5 KMX62 62001\n");
    kmxsim::Reset(); // the crate server sees the new module
    const int before = RowOf("61002");
    ASSERT_EQ(uitest::PressButton(HardwarePanel, HwRefresh), 0);
    const int after = RowOf("61002");
    ASSERT_GE(RowOf("62001"), 0);
    ASSERT_EQ(after, before + 1);
    EXPECT_EQ(HardwareActiveRow.load(), after);
    EXPECT_EQ(GetActiveTreeRow(), after);
    ASSERT_EQ(uitest::EnterValue(ChanTabPanel, Chan0Suffix, "_moved"), 0);
    EXPECT_STREQ(DevicesTree[after].file_suffix, "_moved");
    EXPECT_STRNE(DevicesTree[before].file_suffix, "_moved");
}

// ---- Devices that do not answer their close or their open -----------------

// Set by the test once the held calls may answer.
std::atomic<bool> g_held_may_answer{false};
// Held calls inside the library now, and whether two were at one moment.
std::atomic<int> g_held_inside{0};
std::atomic<bool> g_two_held_at_once{false};

void WaitUntilTheHeldMayAnswer()
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!g_held_may_answer.load() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The calls held, and how many of them are inside at one moment before
// the program's clock moves.
int g_together = 1;
std::vector<std::string> g_held_serials;
std::string g_held_call;

// A held call: once `g_together` held calls are inside at one moment, later
// calls (the search's own) answer at once, and once the calls made with
// them have answered, the program's clock moves a second past the 10 s a
// call is promised at most (a fixed time, so that a longer limit fails);
// each held call answers once the test lets it.
void HoldTillTheTestLetsGo(std::uint32_t)
{
    if (g_held_inside.fetch_add(1) + 1 == g_together) {
        g_two_held_at_once = g_together == 2;
        for (const std::string& serial : g_held_serials) kmxsim::SlowCall(serial, g_held_call, 0);
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (DeviceCallsLeftBehind() > g_together && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        util::AdvanceManualClock(11'000'000'000);
    }
    WaitUntilTheHeldMayAnswer();
    g_held_inside.fetch_sub(1);
}

// Makes the given calls of the given modules held; ends that in its end.
class HeldCalls {
public:
    HeldCalls(std::initializer_list<const char*> serials, const char* call, int together)
    {
        g_held_may_answer = false;
        g_held_inside = 0;
        g_two_held_at_once = false;
        g_together = together;
        g_held_serials.assign(serials.begin(), serials.end());
        g_held_call = call;
        for (const std::string& serial : g_held_serials) kmxsim::SlowCall(serial, g_held_call, 3'600'000);
        kmxsim::OnLateAnswer(HoldTillTheTestLetsGo);
        // Only the held calls move the program's clock while they are waited for.
        util::HoldManualClockInSleepsWhile(DeviceCallsUnderWay);
    }
    ~HeldCalls()
    {
        g_held_may_answer = true;
        while (DeviceCallsLeftBehind() > 0) testing_support::LetTheProgramRun();
        kmxsim::OnLateAnswer(nullptr);
        for (const std::string& serial : g_held_serials) kmxsim::SlowCall(serial, g_held_call, 0);
        util::HoldManualClockInSleepsWhile(nullptr);
    }
};

long LoggedCalls(const std::string& start)
{
    const std::vector<std::string> log = sim::CallLog();
    return std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(start); });
}

// A re-scan closes every device at once: two modules that do not answer
// their close hold it one limit in all, are named in its report and are not
// opened again while their closes are under way; the others are searched
// and opened as usual, and once the closes answer a re-scan opens the two.
TEST_F(SetupEdits, ARescanClosesTheDevicesAtOnceAndGoesOnPastOnesThatDoNotAnswer)
{
    const int first = RowOf("61001"), second = RowOf("61002");
    Open("3001");
    bool held = false;
    std::array<int, 3> opened{};
    {
        HeldCalls closes({"61001", "61002"}, "KMX61_Close", 2);
        RecordedHardwareMessages().clear();
        ASSERT_EQ(uitest::PressButton(HardwarePanel, HwRefresh), 0);
        held = DeviceCallPending(first) && DeviceCallPending(second);
        opened = {DevicesTree[first].opened, DevicesTree[second].opened, DevicesTree[RowOf("3001")].opened};
    }
    EXPECT_TRUE(g_two_held_at_once.load()) << "the closes were made one after the other";
    EXPECT_TRUE(held) << "the re-scan waited for the closes";
    EXPECT_EQ(opened, (std::array<int, 3>{0, 0, 1})) << "a module was opened while its close was under way";
    const std::string named = "Module KMX61 (61001) did not answer its closing within 10 s: it is not opened again "
                              "until it answers.\nModule KMX61 (61002) did not answer its closing within 10 s: it is "
                              "not opened again until it answers.\n";
    const std::vector<std::string>& told = RecordedHardwareMessages();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), "Warning!|" + named);

    ASSERT_EQ(uitest::PressButton(HardwarePanel, HwRefresh), 0);
    EXPECT_EQ(DevicesTree[first].opened, 1);
    EXPECT_EQ(DevicesTree[second].opened, 1);
}

// A third module in the first crate, ahead of the second crate's.
class SetupHeldRows : public SetupFixture {
protected:
    std::string Scenario() const override { return kSetupScenario + "module HUB0001 5 KMX62 62001\n"; }
};

// A module whose open did not answer keeps its row until the open answers
// into it: a device found meanwhile goes last, a delete that would move the
// row and a Cancel that would put another device in it are refused with
// the module named; once the open has answered, what it opened is closed
// from the module's row, also after a delete has moved that row.
TEST_F(SetupHeldRows, ARowWhoseOpenIsUnderWayKeepsItsPlaceUntilTheOpenAnswers)
{
    Open("62001");
    // Deleted before anything is held: found again by the re-scan below.
    ASSERT_EQ(uitest::PressButton(HardwarePanel, HwDelete), 0);
    const int held_row = RowOf("61002");
    const int rows = DevicesN;
    ASSERT_EQ(uitest::ToggleMark(HardwarePanel, HwTree, NodeOf(held_row), false), 0);
    std::vector<uitest::PopupSeen> refusals;
    bool pending = false, dialog_stayed = false;
    int rows_after_delete = -1, row_after_rescan = -1, found_at = -1;
    {
        HeldCalls open({"61002"}, "KMX61_GetConfig", 1);
        sim::ClearCallLog();
        uitest::AnswerMessage(); // the module could not be connected
        ASSERT_EQ(uitest::ToggleMark(HardwarePanel, HwTree, NodeOf(held_row), true), 0);
        pending = DeviceCallPending(held_row);

        const std::size_t before = uitest::Popups().size();
        Select("61001");
        uitest::AnswerMessage();
        ASSERT_EQ(uitest::PressButton(HardwarePanel, HwDelete), 0);
        rows_after_delete = DevicesN;
        ASSERT_EQ(uitest::PressButton(HardwarePanel, HwRefresh), 0);
        row_after_rescan = RowOf("61002");
        found_at = RowOf("62001");
        uitest::AnswerMessage();
        Cancel();
        dialog_stayed = HardwarePanel > 0;
        const std::vector<uitest::PopupSeen> popups = uitest::Popups();
        refusals.assign(popups.begin() + static_cast<std::ptrdiff_t>(before), popups.end());
    }
    EXPECT_TRUE(pending);
    EXPECT_EQ(rows_after_delete, rows) << "a delete moved the held row";
    EXPECT_EQ(row_after_rescan, held_row) << "the re-scan moved the held row";
    EXPECT_EQ(found_at, rows) << "the device found goes last";
    EXPECT_TRUE(dialog_stayed) << "Cancel put another device in the held row";
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(refusals[0].text, "Module KMX61 (61002) has not answered an earlier call yet: until it answers, "
                                "neither it nor a device before it can be deleted.");
    EXPECT_EQ(refusals[1].text, "Module KMX61 (61002) has not answered an earlier call yet, and cancelling would "
                                "change its place in the list of devices: until it answers, the changes to the "
                                "devices can only be kept.");

    // What the late open opened is closed from its own row, which a delete
    // before it moves as start-up wires the moves.
    const DeviceTreeMoveHooks saved_moves = DeviceTreeMoves;
    DeviceTreeMoves = ProgramEntriesOf(DeviceTreeMoves);
    Select("61001");
    ASSERT_EQ(uitest::PressButton(HardwarePanel, HwDelete), 0);
    EXPECT_EQ(DevicesTree[RowOf("61002")].opened, 1);
    Cancel();
    EXPECT_LE(HardwarePanel, 0);
    DeviceTreeCloseHardware();
    EXPECT_EQ(LoggedCalls("KMX61_Open BOX0002/1 "), LoggedCalls("KMX61_Close 61002"));
    DeviceTreeMoves = saved_moves;
}

TEST_F(SetupEdits, AHardwareRowAfterARecordFileRowCanBeEdited)
{
    const int file_row = RowOf("61001");
    DevicesTree[file_row].from_file = 1;
    Open(kBoard);
    Select("61001");
    EXPECT_EQ(Attr(ChanTabPanel, Chan0Suffix, ATTR_ACCEPTS_INPUT), 0);
    Select(kBoard);
    EXPECT_EQ(Attr(ChanTabPanel, Chan0Suffix, ATTR_CTRL_MODE), VAL_HOT);
    ASSERT_EQ(uitest::EnterValue(ChanTabPanel, Chan0Suffix, "_b"), 0);
    EXPECT_STREQ(DevicesTree[RowOf(kBoard)].file_suffix, "_b");
    ASSERT_EQ(uitest::PressButton(ChanTabPanel, Chan0NoFile), 0);
    EXPECT_EQ(DevicesTree[RowOf(kBoard)].no_disk, 1);
    DevicesTree[file_row].from_file = 0;
}

TEST_F(SetupEdits, TheTotalFileSizeDoesNotFollowTheSelection)
{
    Open(kBoard);
    std::string first;
    GetCtrlVal(HardwarePanel, HwFileSize, &first);
    ASSERT_FALSE(first.empty());
    for (const char* serial : {"3001", "41001", "42001", "61001", "61002", "HUB0001", kBoard}) {
        Select(serial);
        std::string shown;
        GetCtrlVal(HardwarePanel, HwFileSize, &shown);
        EXPECT_EQ(shown, first) << serial;
    }
}

// A channel name typed in the channel table is held in code page 1251, one
// byte a letter: the parameter file carries those bytes at the documented
// offset, and the field holds 23 Cyrillic letters, not half of them.
TEST_F(SetupEdits, ATypedCyrillicChannelNameIsStoredInCodePage1251)
{
    Open(kBoard);
    const int row = RowOf(kBoard);
    struct Case {
        const char* typed;
        const char* kept; // UTF-8 of what the field keeps
        const char* cp1251;
    };
    const Case cases[] = {
        {"Давление", "Давление", "\xC4\xE0\xE2\xEB\xE5\xED\xE8\xE5"},
        // 23 letters, as many as the field holds: kept whole.
        {"Абвгдеёжзийклмнопрстуфх", "Абвгдеёжзийклмнопрстуфх",
         "\xC0\xE1\xE2\xE3\xE4\xE5\xB8\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF0\xF1\xF2\xF3\xF4\xF5"},
        // Two more: the field ends after the 23rd letter.
        {"Абвгдеёжзийклмнопрстуфхцч", "Абвгдеёжзийклмнопрстуфх",
         "\xC0\xE1\xE2\xE3\xE4\xE5\xB8\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF0\xF1\xF2\xF3\xF4\xF5"},
    };
    // No segments: the device block follows the header, its GPS record and
    // the time per division, 17135 + 112 + 8; channel names at 3680, 24 each.
    ASSERT_EQ(SegmentsN.load(), 0);
    constexpr std::size_t NameOfChannel1 = 17135 + 112 + 8 + 3680 + 24 * 1;
    for (const Case& c : cases) {
        ASSERT_EQ(uitest::EditCell(ChanTabPanel, ChanTable, MakePoint(1, 2), c.typed), 0) << c.kept;
        EXPECT_STREQ(DevicesTree[row].chan_name[1], c.cp1251) << c.kept;
        std::string shown;
        GetTableCellVal(ChanTabPanel, ChanTable, MakePoint(1, 2), &shown);
        EXPECT_EQ(shown, c.kept);
        const std::vector<std::byte> image = MakeParFileImage(row);
        ASSERT_GE(image.size(), NameOfChannel1 + 24);
        std::string stored(24, '\0');
        std::memcpy(stored.data(), image.data() + NameOfChannel1, 24);
        EXPECT_EQ(stored, std::string(c.cp1251) + std::string(24 - std::strlen(c.cp1251), '\0')) << c.kept;
    }
}

TEST_F(SetupEdits, ASuffixCannotLeaveTheDataDirectory)
{
    Open(kBoard);
    struct Case {
        const char* typed;
        const char* stored; // code page 1251, as the settings file keeps it
        const char* shown;
    };
    const Case cases[] = {
        {"_a", "_a", "_a"},
        {"/../etc", ".etc", ".etc"},
        {"..\\x", ".x", ".x"},
        {"a..b", "a.b", "a.b"},
        {"/датчик", "\xE4\xE0\xF2\xF7\xE8\xEA", "датчик"},
        // 32 letters: the field keeps 31 and a terminator.
        {"абвгдежзийклмнопрстуфхцчшщъыьэюя",
         "\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"
         "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE",
         "абвгдежзийклмнопрстуфхцчшщъыьэю"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(uitest::EnterValue(ChanTabPanel, Chan0Suffix, c.typed), 0);
        EXPECT_STREQ(DevicesTree[RowOf(kBoard)].file_suffix, c.stored) << c.typed;
        EXPECT_EQ(TextOf(ChanTabPanel, Chan0Suffix), c.shown) << c.typed;
    }
}

} // namespace

namespace {

class ZeroRates : public SetupFixture {
protected:
    std::string Scenario() const override
    {
        return kSetupScenario + "module BOX0002 2 KMX90 90001\nmodule BOX0002 3 KMX40 40001\n";
    }
};

TEST_F(ZeroRates, ATypedZeroNeverDividesByZero)
{
    // A rate of 0 keeps the period; N and M are at least 1 in their fields.
    struct Case {
        const char* serial;
        int control;
        bool keeps;
    };
    const Case cases[] = {{"90001", Chan1SampleRate, true}, {"90001", Chan1Divider, false},
                          {"90001", Chan1Periods, false}, {"40001", Chan1SampleRate, true}};
    Open("90001");
    for (const Case& c : cases) {
        Select(c.serial);
        const double before = DevicesTree[RowOf(c.serial)].kadr_period;
        ASSERT_EQ(uitest::EnterValue(ChanTabPanel, c.control, "0"), 0);
        const double after = DevicesTree[RowOf(c.serial)].kadr_period;
        EXPECT_TRUE(std::isfinite(after) && after > 0.0) << c.serial << " " << c.control << " " << after;
        if (c.keeps) {
            EXPECT_NEAR(after, before, before * 1e-6) << c.serial << " " << c.control;
        }
    }
}

} // namespace

namespace {

class Kmx61Table : public SetupFixture {
protected:
    static std::string Cell(int r, int c)
    {
        std::string text;
        GetTableCellVal(AdvTabPanel, KMX61ADV_TABLE, MakePoint(c, r), &text);
        return text;
    }
};

TEST_F(Kmx61Table, ShowsItsItemsAndStoresTheCutoffItemsValue)
{
    const int row = RowOf("61001");
    ASSERT_EQ(Kmx61_IsIcpSupport(row), 1);
    rowf::Kmx61Cutoff(DevicesTree[row], 1) = 1;
    Open("61001");
    ASSERT_GT(AdvTabPanel, 0);
    EXPECT_EQ(Cell(1, 2), "DC");
    EXPECT_EQ(Cell(1, 3), "DC+AC");
    EXPECT_EQ(Cell(2, 3), "AC");

    // The ICP type offers only "AC": the row keeps its value, 1.
    ASSERT_EQ(uitest::ClickCell(AdvTabPanel, KMX61ADV_TABLE, MakePoint(2, 1)), 0);
    EXPECT_EQ(Cell(1, 2), "ICP");
    EXPECT_EQ(Cell(1, 3), "AC");
    EXPECT_EQ(rowf::Kmx61ChanType(DevicesTree[row], 0), 1);
    EXPECT_EQ(rowf::Kmx61Cutoff(DevicesTree[row], 0), 1);
    ASSERT_EQ(uitest::ClickCell(AdvTabPanel, KMX61ADV_TABLE, MakePoint(3, 1)), 0);
    EXPECT_EQ(rowf::Kmx61Cutoff(DevicesTree[row], 0), 1);

    // Back to DC: "DC+AC" is offered first again.
    ASSERT_EQ(uitest::ClickCell(AdvTabPanel, KMX61ADV_TABLE, MakePoint(2, 1)), 0);
    EXPECT_EQ(Cell(1, 2), "DC");
    EXPECT_EQ(Cell(1, 3), "DC+AC");
    EXPECT_EQ(rowf::Kmx61Cutoff(DevicesTree[row], 0), 0);

    // Reopened, an ICP channel shows "AC" and the module gets the AC flag.
    ASSERT_EQ(uitest::ClickCell(AdvTabPanel, KMX61ADV_TABLE, MakePoint(2, 1)), 0);
    Ok();
    Open("61001");
    EXPECT_EQ(Cell(1, 3), "AC");
}

} // namespace

namespace {

TEST_F(SetupEdits, TheFirstDevicesPagesAreFilledAtOpening)
{
    // From the menu: no row given and no device remembered.
    LastActiveDevice[0] = '\0';
    HARDWARE_SETUP_F(0, 0, nullptr, 0);
    ASSERT_GT(HardwarePanel, 0);
    const int first = TreeRows[0];
    EXPECT_EQ(HardwareActiveRow.load(), first);
    EXPECT_EQ(GetActiveTreeRow(), first);
    int rows = 0;
    GetNumTableRows(ChanTabPanel, ChanTable, &rows);
    EXPECT_EQ(rows, DevicesTree[first].nch_max);
    EXPECT_GT(SyncTabPanel, 0); // the board's synchronisation page
    EXPECT_EQ(TextOf(ChanTabPanel, Chan0Suffix),
              std::string(DevicesTree[first].file_suffix, strnlen(DevicesTree[first].file_suffix, 32)));
}

} // namespace
