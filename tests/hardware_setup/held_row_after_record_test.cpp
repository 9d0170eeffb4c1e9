// A device whose open has not answered, in a row after a loaded record's
// row: closing the record, opening another and loading a settings file
// from the menu leave its row where its open writes when it answers, and
// the device then opens and closes as any other. Through the program's own
// wiring over the simulated devices of the default set, with an RX910 added
// by its address whose opening answers only when the test lets it.
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/device_calls.h"
#include "hardware_setup/boardmenu_rx910.h"
#include "outputs_fixture.h"
#include "record_files/file.h"
#include "record_files/file_new.h"
#include "rx/rx_sim_control.h"
#include "tests/record_files/file_support.h"
#include "tests/support/let_program_run.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kRx910 = "RX910-00051";
constexpr const char* kRx910Address = "192.168.1.51";
constexpr std::uint32_t kNeverMs = 3'600'000;

// Set once the held open may answer.
std::atomic<bool> g_open_may_answer{false};
// Opens by address made so far: the first is the probe of the adding.
std::atomic<int> g_opens_by_address{0};

// The probe of the adding answers at once; the row's open that follows
// moves the program's clock a second past the 10 s limit and answers only
// when the test lets it. Opens made once it may answer answer at once.
void HoldTheRowsOpen(std::uint32_t)
{
    if (g_opens_by_address.fetch_add(1) == 0 || g_open_may_answer.load()) return;
    util::AdvanceManualClock(11'000'000'000);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!g_open_may_answer.load() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class HeldRowAfterARecord : public OutputsDialogs {
protected:
    void SetUp() override
    {
        OutputsDialogs::SetUp();
        g_open_may_answer = false;
        g_opens_by_address = 0;
        sim::rx::SlowOpenByAddress(kRx910, kNeverMs);
        sim::rx::OnLateAnswer(HoldTheRowsOpen);
        // Only the held open moves the program's clock while it is waited for.
        util::HoldManualClockInSleepsWhile(DeviceCallsUnderWay);
    }

    void TearDown() override
    {
        LetTheOpenAnswer();
        sim::rx::OnLateAnswer(nullptr);
        sim::rx::SlowOpenByAddress(kRx910, 0);
        util::HoldManualClockInSleepsWhile(nullptr);
        CloseLoadedFiles();
        OutputsDialogs::TearDown();
    }

    // A record of a board the tree does not hold: its parameter file.
    std::string WriteRecord(const char* serial)
    {
        const int scratch = DevicesN++;
        record_files_test::MakeDeviceRow(scratch, serial);
        const std::filesystem::path dat = dir_.path() / (std::string(serial) + ".dat");
        record_files_test::WriteAll(dat, std::vector<std::byte>(DevicesTree[scratch].kadrs_inputed * 4));
        const std::string par = (dir_.path() / (std::string(serial) + ".par")).string();
        EXPECT_EQ(WriteParFile(par.c_str(), scratch), 0);
        DevicesTree[scratch] = DeviceTreeStr{};
        --DevicesN;
        return par;
    }

    // Opens the record: its row, the last of the tree.
    static int OpenRecord(const std::string& par)
    {
        EXPECT_EQ(LoadParFile(par.c_str(), 2), 0);
        EXPECT_EQ(DevicesTree[DevicesN - 1].from_file, 1);
        return DevicesN - 1;
    }

    // Adds the RX910 by its address (the menu's command): its row, last,
    // whose open has not answered.
    static int AddTheRx910WhoseOpenHangs()
    {
        uitest::AnswerPrompt(kRx910Address);
        ADD_RX910_BY_IP_F(0, 0, nullptr, 0);
        const int row = RowOf(kRx910);
        EXPECT_EQ(row, DevicesN - 1);
        EXPECT_TRUE(DeviceCallPending(row));
        return row;
    }

    static void LetTheOpenAnswer()
    {
        g_open_may_answer = true;
        while (DeviceCallsLeftBehind() > 0) testing_support::LetTheProgramRun();
    }

    // Once its open has answered, the RX910 opens and closes from its row as
    // any device: what the late open opened is closed first, from that row.
    static void ExpectTheRx910OpensAndClosesFrom(int row)
    {
        LetTheOpenAnswer();
        ASSERT_EQ(RowOf(kRx910), row);
        EXPECT_EQ(DeviceOpen(row), 0);
        EXPECT_EQ(DevicesTree[row].opened, 1);
        EXPECT_TRUE(sim::rx::DeviceSettings(kRx910).open);
        DeviceTreeCloseHardware();
        EXPECT_FALSE(sim::rx::DeviceSettings(kRx910).open) << "what the late open opened was left open";
    }

    static bool RecordRowLeftEmptyAt(int row)
    {
        return row < DevicesN && DevicesTree[row].from_file == 1 && DevicesTree[row].data_present == 0;
    }

    testing_support::TempDir dir_;
};

// How the record is closed: File -> New, or another record opened (its
// serial), which may be the same record again.
struct CloseCase {
    const char* what;
    const char* opened; // nullptr: File -> New
};

const CloseCase kCloseCases[] = {
    {"File -> New", nullptr},
    {"another record opened", "REC2"},
    {"the same record opened again", "REC1"},
};

// The row of the record of `serial` that holds its data, or -1.
int RowWithDataOf(const char* serial)
{
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (d.data_present && std::strncmp(d.serial, serial, sizeof d.serial) == 0) return r;
    }
    return -1;
}

// The record's row before the held one stays, empty, and goes at the next
// close once the open has answered; the RX910 keeps its row throughout.
TEST_F(HeldRowAfterARecord, ClosingTheRecordLeavesTheHeldRowInItsPlace)
{
    for (const CloseCase& c : kCloseCases) {
        SCOPED_TRACE(c.what);
        const int devices = DevicesN;
        const std::string first = WriteRecord("REC1");
        const std::string other = c.opened ? WriteRecord(c.opened) : std::string();
        const int file_row = OpenRecord(first);
        const int held_row = AddTheRx910WhoseOpenHangs();
        ASSERT_GE(held_row, 0);

        if (c.opened) {
            EXPECT_EQ(LoadParFile(other.c_str(), 2), 0);
        } else {
            NEW_F();
        }
        EXPECT_EQ(RowOf(kRx910), held_row) << "closing the record moved the held row";
        EXPECT_TRUE(DeviceCallPending(held_row));
        EXPECT_TRUE(RecordRowLeftEmptyAt(file_row));
        EXPECT_EQ(DevicesTree[file_row].used, 0);
        if (c.opened) {
            const int opened = RowWithDataOf(c.opened);
            ASSERT_GE(opened, 0);
            EXPECT_GT(opened, held_row) << "the record opened took a row before the held one";
            EXPECT_EQ(DevicesTree[opened].from_file, 1);
        }

        ASSERT_NO_FATAL_FAILURE(ExpectTheRx910OpensAndClosesFrom(held_row));
        NEW_F();
        EXPECT_EQ(DevicesN, devices + 1) << "a closed record's row stayed once nothing held it";
        EXPECT_EQ(RowOf(kRx910), devices);

        // The next case adds the module anew.
        DeleteDevice(RowOf(kRx910));
        g_open_may_answer = false;
        g_opens_by_address = 0;
    }
}

// The hardware dialog's re-scan closes the record too, and finds a module
// the tree no longer holds whose serial the record's row left in place
// bears: the module gets a row of its own and is opened, after the held
// one, and the record's row stays empty before it.
TEST_F(HeldRowAfterARecord, AReScanGivesAModuleOfALeftRecordRowsSerialARowOfItsOwn)
{
    const int module = RowOf("61001");
    ASSERT_GE(module, 0);
    CloseModule(module);
    DeleteDevice(module);
    const int file_row = OpenRecord(WriteRecord("61001"));
    const int held_row = AddTheRx910WhoseOpenHangs();
    ASSERT_GE(held_row, 0);

    Open("5T012345");
    ASSERT_EQ(uitest::PressButton(HardwarePanel, HwRefresh), 0);
    EXPECT_EQ(RowOf(kRx910), held_row) << "the re-scan moved the held row";
    EXPECT_TRUE(RecordRowLeftEmptyAt(file_row));
    int found = -1;
    for (int r = 0; r < DevicesN; ++r)
        if (r != file_row && std::strncmp(DevicesTree[r].serial, "61001", sizeof DevicesTree[r].serial) == 0) found = r;
    ASSERT_GT(found, held_row) << "the module found was taken for the record's row";
    EXPECT_EQ(DevicesTree[found].from_file, 0);
    EXPECT_EQ(DevicesTree[found].opened, 1);
    ASSERT_NO_FATAL_FAILURE(ExpectTheRx910OpensAndClosesFrom(held_row));
}

// When the settings file was saved: what rows it holds.
enum class Saved { BeforeTheRecord, WithTheRecord, WithTheHeldDevice };

struct SettingsCase {
    const char* what;
    Saved saved;
    bool refused;
};

const SettingsCase kSettingsCases[] = {
    {"the file holds the held device", Saved::WithTheHeldDevice, true},
    {"the file holds neither it nor the record", Saved::BeforeTheRecord, false},
    {"the file holds the record's row", Saved::WithTheRecord, false},
};

// A settings file loaded from the menu that would replace the held row is
// refused, the device named, everything left as it was; one that would not
// is loaded around it, the record's row before it left empty in place.
TEST_F(HeldRowAfterARecord, ASettingsFileFromTheMenuNeitherMovesNorReplacesTheHeldRow)
{
    for (const SettingsCase& c : kSettingsCases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path settings = dir_.path() / "settings.grb";
        constexpr std::int64_t kSaved = 20'000'000, kShown = 50'000'000;
        const auto save_at = [&](Saved when) {
            if (c.saved != when) return;
            ChangeXScale(0, kSaved);
            EXPECT_EQ(SaveGraphOption(settings), 0);
        };
        save_at(Saved::BeforeTheRecord);
        const int file_row = OpenRecord(WriteRecord("REC1"));
        save_at(Saved::WithTheRecord);
        const int held_row = AddTheRx910WhoseOpenHangs();
        ASSERT_GE(held_row, 0);
        save_at(Saved::WithTheHeldDevice);
        ChangeXScale(0, kShown);
        const int rows = DevicesN;

        const std::size_t before = uitest::Popups().size();
        uitest::AnswerFile(settings.string());
        if (c.refused) {
            uitest::AnswerMessage();
        } else {
            uitest::AnswerConfirm(0); // the devices' settings are loaded too
        }
        LOAD_GRAPH_OPTION_F(0, 0, nullptr, 0);
        std::vector<std::string> boxes;
        for (std::size_t i = before; i < uitest::Popups().size(); ++i)
            if (uitest::Popups()[i].kind == uitest::PopupKind::Message) boxes.push_back(uitest::Popups()[i].text);

        EXPECT_EQ(RowOf(kRx910), held_row) << "the settings file moved the held row";
        EXPECT_TRUE(DeviceCallPending(held_row));
        if (c.refused) {
            EXPECT_EQ(boxes, (std::vector<std::string>{
                                 "Module RX910 (RX910-00051) has not answered an earlier call yet, and the settings "
                                 "file would replace its row in the list of devices: until it answers, this settings "
                                 "file cannot be loaded."}));
            EXPECT_EQ(GraphSetting.time_per_div, kShown) << "a refused file changed the settings";
            EXPECT_EQ(DevicesN, rows);
            EXPECT_EQ(DevicesTree[file_row].data_present, 1) << "a refused file closed the record";
            EXPECT_EQ(DataOn.load(), 1);
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(GraphSetting.time_per_div, kSaved);
            EXPECT_TRUE(RecordRowLeftEmptyAt(file_row));
        }

        ASSERT_NO_FATAL_FAILURE(ExpectTheRx910OpensAndClosesFrom(held_row));
        NEW_F();
        DeleteDevice(RowOf(kRx910));
        DeviceTreeInitHardware();
        std::filesystem::remove(settings);
        g_open_may_answer = false;
        g_opens_by_address = 0;
    }
}

} // namespace
