// Start, off the main road, through the whole program: a Start refused
// before anything changes, the one question whether to shorten a recording
// the disk cannot hold, a run that never starts, another copy of the
// program writing the same record, a disk that fills from outside during a
// run, and a module whose receives fail for good. In every case the record
// on disk stays whole and the user hears the true cause.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "display/stripchart.h"
#include "engine/adc.h"
#include "engine/adc_blocks.h"
#include "engine/device_calls.h"
#include "hardware_setup/menu_adc_parm.h"
#include "sim/sim_test_controls.h"
#include "record_files/file.h"
#include "shared/file_new_vars.h"
#include "shared/language.h"
#include "shared/menu_adc_parm_units.h"
#include "shared/var.h"
#include "platform/os/files.h"
#include "tests/support/let_program_run.h"
#include "tests/support/program_fixture.h"
#include "tests/support/small_file_system.h"
#include "velmora_uir.h"
#include "KMX40API.h"

namespace {

namespace fs = std::filesystem;
using namespace program_test;

// Every file of the record "test" in `dir` with its bytes.
std::map<std::string, std::string> RecordFiles(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("test") && !name.starts_with(".test")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[name] = bytes.str();
    }
    return files;
}

std::vector<std::string> ListLines(const fs::path& list)
{
    std::vector<std::string> lines;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The one record of a run that ended on a lost device: listed once, its
// parameter file (left read) naming exactly the frames its data file holds,
// `value_bytes` a value.
void ExpectTheOneRecordWhole(const fs::path& dir, std::uint64_t value_bytes)
{
    const std::vector<std::string> listed = ListLines(dir / "test.gfl");
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_EQ(OpenAndReadParFile(listed[0].c_str()), 0) << listed[0];
    fs::path dat = listed[0];
    dat.replace_extension(".dat");
    const std::uint64_t frame_bytes = static_cast<std::uint64_t>(ReadParTemp.nch) * value_bytes;
    ASSERT_GT(frame_bytes, 0u);
    EXPECT_GT(ReadParTemp.kadrs_inputed, 0u);
    EXPECT_EQ(ReadParTemp.kadrs_inputed * frame_bytes, fs::file_size(dat)) << "the parameter file names what the "
                                                                              "data file holds";
}

int RowsShowingARecord()
{
    int rows = 0;
    for (int r = 0; r < DevicesN; ++r) rows += DevicesTree[r].data_present != 0 ? 1 : 0;
    return rows;
}

void PressStart()
{
    uitest::PressButton(panelHandle, Language == 1 ? MAINPANEL_STARTREC_EN : MAINPANEL_STARTREC_RU);
}

// What the user does once the first recording has been opened; the window
// is closed after it (and after every later run).
void (*g_after_first_run)() = nullptr;
int g_runs = 0;
std::string g_data_dir;
int g_language = 0;

void CloseWindow(void*)
{
    if (panelHandle > 0) uitest::RequestClose(panelHandle);
}

void ActThenClose(void*)
{
    if (g_after_first_run) g_after_first_run();
    CloseWindow(nullptr);
}

void AfterEveryRun()
{
    ++g_runs;
    PostDeferredCall(g_runs == 1 ? ActThenClose : CloseWindow, nullptr);
}

// What the user set before the devices are searched for, if anything.
void (*g_before_devices_open)() = nullptr;

// The devices as start-up opens them, recording into the test's data
// directory in the test's language.
void OpenDevicesIntoDataDir(int first_start)
{
    if (g_before_devices_open) g_before_devices_open();
    OpenDevicesAndSetRates(first_start);
    Language = g_language;
    if (!g_data_dir.empty()) std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "%s", g_data_dir.c_str());
}

// How a recording of a KMX40 beside a KMX41 ended: the messages since its
// start, the status line, the lamp, and the records of the two modules.
struct FrameRunEnd {
    std::vector<uitest::PopupSeen> popups; // since the start
    std::string status;
    int lamp = 0;
    std::string frame_par, other_par;
    std::uint64_t frames = 0;   // of the KMX40's record
    std::uint64_t segments = 0; // of the record
};

class RunStartTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        g_runs = 0;
        g_after_first_run = nullptr;
        g_data_dir.clear();
        g_language = 0;
        g_before_devices_open = nullptr;
        RunCalls.update_chanel_menu = AfterEveryRun;
        saved_free_disk_bytes_ = MenuAdcParmCalls.free_disk_bytes;
    }

    void TearDown() override
    {
        MenuAdcParmCalls.free_disk_bytes = saved_free_disk_bytes_;
        kmxsim::ClearFaults();
        Language = 0;
        g_before_devices_open = nullptr;
        ProgramTest::TearDown();
    }

    // A first start with "start" in `language` records `ms` of both
    // modules, opens the record and then does `action`. Nothing is left of
    // an earlier start in this test. With `windows` every message makes its
    // real window (uitest::ShowMessageWindows), the first start's note too,
    // and the fonts question gets `fonts_answer` (Yes: 1), its answer shown.
    void RecordThen(int language, void (*action)(), double ms = 1000.0, bool windows = false, int fonts_answer = 0,
                    int boxes = 0)
    {
        for (auto& row : DevicesTree) row = DeviceTreeStr{};
        DevicesN = 0;
        ActiveDevices = OpenedDevices = 0;
        g_sim_ms = 0;
        g_runs = 0;
        g_language = language;
        std::filesystem::remove(dir_ / "velmora2.grb");
        g_after_first_run = action;
        if (!windows) {
            EXPECT_EQ(RecordAtFirstStart(ms, OpenDevicesIntoDataDir, boxes), 0);
            return;
        }
        uitest::ShowMessageWindows(true);
        uitest::AnswerConfirm(fonts_answer);
        g_input_ms = ms;
        StartUpCalls.open_devices_at_start_up = OpenDevicesIntoDataDir;
        EXPECT_EQ(Run({"start"}), 0);
        uitest::ShowMessageWindows(false);
    }

    // A recording of a KMX40 taking frames beside a KMX41, its frames
    // started as `frame_start`, in `language`, the user-interface thread's
    // waits calling `pace`; the KMX40's memory holds `memory_words` (0: as
    // made); `boxes` the run's end tells.
    FrameRunEnd RecordTheFrameModuleBesideAKmx41(int frame_start, int language, void (*pace)(int),
                                                 std::uint64_t memory_words, int boxes = 1);

    std::optional<std::uint64_t> (*saved_free_disk_bytes_)(const char*) = nullptr;
};

// ---- A refused Start ---------------------------------------------------

struct Refusal {
    int rows_showing = -1;
    double input_ms = -1.0;
    std::vector<uitest::PopupSeen> popups;
};
Refusal g_refusal;

void StartAndNoteWhatIsLeft()
{
    const std::size_t before = uitest::Popups().size();
    PressStart();
    const auto popups = uitest::Popups();
    g_refusal.popups.assign(popups.begin() + static_cast<std::ptrdiff_t>(before), popups.end());
    g_refusal.rows_showing = RowsShowingARecord();
    g_refusal.input_ms = AdcSetting.input_time_ms;
}

// A Start refused at the disk-space question or for a data directory that
// takes no file leaves the loaded record open and the length as it was.
TEST_F(RunStartTest, ARefusedStartLeavesTheLoadedRecordAndTheSettings)
{
    SmallFileSystem read_only(dir_ / "read-only", "size=8k", MS_RDONLY);
    if (!read_only.Mounted()) GTEST_SKIP() << "a read-only file system needs the right to mount";
    static std::string read_only_dir;
    read_only_dir = (dir_ / "read-only").string();
    struct Case {
        const char* what;
        int language;
        void (*refuse)();
        std::vector<std::pair<std::string, std::string>> popups;
    };
    const Case cases[] = {
        {"No to shortening the recording", 0,
         [] {
             // Room for a second and a half of the two seconds.
             MenuAdcParmCalls.free_disk_bytes = [](const char*) -> std::optional<std::uint64_t> {
                 return static_cast<std::uint64_t>(DataStream * 1.5);
             };
             uitest::AnswerConfirm(0);
             uitest::AnswerMessage();
             StartAndNoteWhatIsLeft();
         },
         {{"Предупреждение!", ""},
          {"ERROR", "Ввод остановлен из-за недостатка места. Пожалуйста, измените длительность ввода."}}},
        {"a read-only data directory", 1,
         [] {
             std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "%s", read_only_dir.c_str());
             uitest::AnswerMessage();
             StartAndNoteWhatIsLeft();
         },
         {{"ERROR", "No file can be written into the data directory " + read_only_dir +
                        ". Please select another directory in File name options."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_refusal = Refusal{};
        RecordThen(c.language, c.refuse, 2000.0);
        MenuAdcParmCalls.free_disk_bytes = saved_free_disk_bytes_;

        EXPECT_EQ(g_refusal.rows_showing, 2) << "the record stays open";
        EXPECT_EQ(g_refusal.input_ms, 2000.0) << "the length stays as it was";
        ASSERT_EQ(g_refusal.popups.size(), c.popups.size());
        for (std::size_t i = 0; i < c.popups.size(); ++i) {
            EXPECT_EQ(g_refusal.popups[i].title, c.popups[i].first);
            if (!c.popups[i].second.empty()) {
                EXPECT_EQ(g_refusal.popups[i].text, c.popups[i].second);
            }
        }
        EXPECT_EQ(g_runs, 1) << "no second run";
    }
}

// ---- The disk-space question ------------------------------------------------

// The questions that the recording does not fit the disk, since the Start.
std::size_t g_popups_before_start = 0;
std::vector<std::string> DiskQuestionsSinceStart()
{
    std::vector<std::string> questions;
    for (const uitest::PopupSeen& p : PopupsSince(g_popups_before_start))
        if (p.kind == uitest::PopupKind::Confirm) questions.push_back(p.text);
    return questions;
}

// The room of the disk is fixed at the first look of the Start, a second
// and a half of the set's stream; while the user reads a question, another
// program takes a tenth of a second's worth of it.
std::uint64_t g_room_at_start = 0;
std::optional<std::uint64_t> RoomShrinkingWhileAsked(const char*)
{
    if (g_room_at_start == 0) g_room_at_start = static_cast<std::uint64_t>(DataStream * 1.5);
    const auto taken = static_cast<std::uint64_t>(DataStream * 0.1) * DiskQuestionsSinceStart().size();
    return g_room_at_start - std::min(taken, g_room_at_start);
}

std::vector<std::string> g_questions;
std::vector<std::pair<std::string, double>> g_recorded_s; // module record, its seconds

// With a plug-in device in the set, a Start of two seconds onto a disk that
// holds a second and a half: the user agrees to shorten it.
void AddAPluginAndStartTooLong()
{
    uitest::AnswerFile(std::string(VELMORA_TEST_BIN_DIR) + "/integrator.so");
    uitest::AnswerMessage(); // the plug-in is added to the devices
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_ADDPLUGIN);
    AdcSetting.input_time_ms = 2000.0;
    g_room_at_start = 0;
    MenuAdcParmCalls.free_disk_bytes = RoomShrinkingWhileAsked;
    uitest::AnswerConfirm(1);
    g_popups_before_start = uitest::Popups().size();
    g_sim_ms = 0;
    PressStart();
    g_questions = DiskQuestionsSinceStart();
    for (const std::string& par : ListLines(fs::path(AdcSetting.data_dir) / "test.gfl")) {
        if (par.find("KMX61") == std::string::npos || OpenAndReadParFile(par.c_str()) != 0) continue;
        g_recorded_s.emplace_back(par, static_cast<double>(ReadParTemp.kadrs_inputed) * ReadParTemp.kadr_period / 1e6);
    }
}

// A Start asks once whether to shorten a recording the disk cannot hold,
// however the room changes while the user reads the question, and the run
// records the length it offered.
TEST_F(RunStartTest, TheDiskSpaceQuestionIsAskedOnceAndTheRunRecordsTheLengthOffered)
{
    const std::pair<int, const char*> cases[] = {{0, "Уменьшите длительность ввода до "},
                                                 {1, "Please decrease input duration to "}};
    for (const auto& [language, offer] : cases) {
        SCOPED_TRACE(language);
        g_questions.clear();
        g_recorded_s.clear();
        RecordThen(language, AddAPluginAndStartTooLong);
        MenuAdcParmCalls.free_disk_bytes = saved_free_disk_bytes_;

        ASSERT_EQ(g_questions.size(), 1u);
        const std::size_t at = g_questions[0].find(offer);
        ASSERT_NE(at, std::string::npos) << g_questions[0];
        const double offered_s = std::stod(g_questions[0].substr(at + std::strlen(offer)));
        EXPECT_EQ(g_runs, 2) << "the shortened run took place";
        ASSERT_EQ(g_recorded_s.size(), 2u) << "both modules recorded";
        for (const auto& [par, seconds] : g_recorded_s) {
            SCOPED_TRACE(par);
            // Within a frame (1.6 ms at 610 Hz) of the length offered.
            EXPECT_NEAR(seconds, offered_s, 0.002);
        }
    }
}

// ---- A run that never starts ----------------------------------------------

std::map<std::string, std::string> g_before, g_after;

// A module that refuses to start makes the run fail after its files were
// opened: the record of the same name from before is left whole.
TEST_F(RunStartTest, ARunThatNeverStartsLeavesThePreviousRecordWhole)
{
    g_before.clear();
    g_after.clear();
    RecordThen(0, [] {
        g_before = RecordFiles(fs::path(AdcSetting.data_dir));
        kmxsim::FailCall("61002", "KMX61_Start", -77);
        uitest::AnswerMessage();
        const std::size_t before = uitest::Popups().size();
        PressStart();
        EXPECT_EQ(uitest::Popups().size(), before + 1) << "the failure is told";
        kmxsim::ClearFaults();
        g_after = RecordFiles(fs::path(AdcSetting.data_dir));
    });
    ASSERT_EQ(g_runs, 2);
    ASSERT_FALSE(g_before.empty());
    EXPECT_TRUE(g_before.contains("test.gfl"));
    EXPECT_EQ(g_after, g_before) << "same files, same bytes";
}

// Set once the refused Start has been told; the stop that never answers
// waits for it.
std::atomic<bool> g_refusal_told{false};

// The stop call that never answers: the program's clock moves a second past
// the 10 s a call is promised at most (a fixed time, so that a longer limit
// fails), then the call answers once the refusal has been told.
void AnswerOnlyAfterTheRefusal(std::uint32_t)
{
    sim::AdvanceClockNs(11'000'000'000);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!g_refusal_told.load() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A Start refused by one module, beside one whose stop never answers: the
// refusal is told within the call limit, with the module that did not
// answer its stop, and the program goes on without waiting for it.
// The calls a test has set up (g_set_up_calls), one of which never answers
// before the refusal has been told; then the refused Start.
void (*g_set_up_calls)() = nullptr;
void StartBesideACallThatNeverAnswers()
{
    g_set_up_calls();
    kmxsim::OnLateAnswer(AnswerOnlyAfterTheRefusal);
    uitest::AnswerMessage();
    StartAndNoteWhatIsLeft();
    g_refusal_told = true;
    while (DeviceCallsLeftBehind() > 0) testing_support::LetTheProgramRun();
    kmxsim::OnLateAnswer(nullptr);
    kmxsim::ClearFaults();
}

TEST_F(RunStartTest, ARefusedStartBesideAStopThatNeverAnswersIsToldWithinTheLimit)
{
    g_refusal_told = false;
    g_refusal = {};
    g_set_up_calls = [] {
        kmxsim::FailCall("61002", "KMX61_Start", -77);
        kmxsim::SlowCall("61001", "KMX61_Stop", 3'600'000);
    };
    RecordThen(0, StartBesideACallThatNeverAnswers);
    ASSERT_EQ(g_refusal.popups.size(), 1u);
    const std::string& told = g_refusal.popups[0].text;
    EXPECT_NE(told.find("Ошибка запуска модуля KMX61 (61002). Код ошибки -77."), std::string::npos) << told;
    EXPECT_NE(told.find("\nМодуль KMX61 (61001) не ответил на остановку за 10 с"), std::string::npos) << told;
}

// A module that does not answer the setting of its parameters at a Start:
// the Start is refused within the call limit, naming it, and the program
// goes on without waiting for the call.
TEST_F(RunStartTest, AModuleThatNeverAnswersItsSettingsIsToldWithinTheLimit)
{
    g_refusal_told = false;
    g_refusal = {};
    g_set_up_calls = [] { kmxsim::SlowCall("61002", "KMX61_SetADC", 3'600'000); };
    RecordThen(0, StartBesideACallThatNeverAnswers);
    ASSERT_EQ(g_refusal.popups.size(), 1u);
    const std::string& told = g_refusal.popups[0].text;
    EXPECT_NE(told.find("Модуль KMX61 (61002) не ответил на установку параметров за 10 с: ввод не начат."),
              std::string::npos)
        << told;
}

// ---- Two copies of the program --------------------------------------------

// Another copy of the program writing the record "test" into the same
// directory holds its lock: this copy's Start is refused, naming the
// record, and touches none of its files. Once the other copy is done,
// Start records, and the lock goes with the recording.
TEST_F(RunStartTest, AnotherCopyWritingTheRecordRefusesTheStart)
{
    struct Case {
        int language;
        const char* text; // %s: the record
    };
    const Case cases[] = {
        {0, "Запись %s уже ведёт другая копия программы; её файлы не тронуты. Выберите другое имя файла."},
        {1, "The record %s is being written by another copy of the program; its files are left as they are. "
            "Please choose another file name."},
    };
    static std::string refusal;
    static int runs_after_release = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        g_before.clear();
        g_after.clear();
        refusal.clear();
        runs_after_release = 0;
        RecordThen(c.language, [] {
            const fs::path dir = AdcSetting.data_dir;
            os::ExclusiveLock other_copy;
            ASSERT_EQ(os::TryLockExclusive(dir / ".test.lock", other_copy), 0);
            g_before = RecordFiles(dir);
            uitest::AnswerMessage();
            g_sim_ms = 0; // were it not refused, the run would be paced from its start
            const std::size_t before = uitest::Popups().size();
            PressStart();
            const auto popups = uitest::Popups();
            if (popups.size() == before + 1) refusal = popups.back().text;
            g_after = RecordFiles(dir);
            other_copy.Release();
            const int runs = g_runs;
            g_sim_ms = 0; // the modules' clock is paced from the new run's start
            PressStart();
            runs_after_release = g_runs - runs;
        });
        char expected[1024];
        std::snprintf(expected, sizeof expected, c.text, (dir_ / "test").c_str());
        EXPECT_EQ(refusal, expected);
        EXPECT_EQ(g_after, g_before) << "the other copy's files are untouched";
        EXPECT_EQ(runs_after_release, 1) << "the record is free again";
        EXPECT_FALSE(fs::exists(dir_ / ".test.lock")) << "released with the recording";
    }
}

// ---- A disk that fills from outside -----------------------------------------

bool g_filled = false;
fs::path g_filler;

// Whole frames the data file of row `r` holds on the disk now.
std::uint64_t FramesOnTheDisk(int r)
{
    const std::uint64_t frame_bytes = static_cast<std::uint64_t>(std::max(DevicesTree[r].nch, 0)) * sizeof(double);
    std::error_code ec;
    const std::uintmax_t bytes = fs::file_size(Memory[r].dat_path, ec);
    return ec || frame_bytes == 0 ? 0 : bytes / frame_bytes;
}

bool RowRecordsToDisk(int r)
{
    const DeviceTreeStr& d = DevicesTree[r];
    return d.in_run && d.kadr_period > 0 && d.nch > 0 && Memory[r].dat_path[0] != '\0';
}

// Another program takes every free byte of the disk. What each module's
// data file held then is noted: those bytes are the record's to keep.
std::string g_sizes_at_fill;
std::map<std::string, std::uint64_t> g_frames_at_fill; // by serial
void FillTheDisk()
{
    g_sizes_at_fill.clear();
    g_frames_at_fill.clear();
    for (const auto& e : fs::directory_iterator(g_filler.parent_path()))
        g_sizes_at_fill += e.path().filename().string() + "=" + std::to_string(e.file_size()) + " ";
    for (int r = 0; r < DevicesN; ++r) {
        g_sizes_at_fill += std::to_string(n_pointsArray[r].load()) + " ";
        if (RowRecordsToDisk(r)) g_frames_at_fill[DevicesTree[r].serial] = FramesOnTheDisk(r);
    }
    const int fd = ::open(g_filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::vector<char> chunk(64 * 1024, 'x');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    ::close(fd);
    g_filled = true;
}

// Filled once every module's data file holds more than a record needs: the
// acquisition may run far ahead of the disk on a busy machine, so the
// trigger follows what was written, not the run's clock.
void PaceAndFillOnceEveryModuleHoldsARecord(int)
{
    PaceModules();
    if (g_filled) return;
    int rows = 0;
    for (int r = 0; r < DevicesN; ++r) {
        if (!RowRecordsToDisk(r)) continue;
        if (FramesOnTheDisk(r) <= MinRecordedFrames) return;
        ++rows;
    }
    if (rows > 0) FillTheDisk();
}

void PaceAndFillAfterAThirdOfASecond(int)
{
    PaceModules();
    if (!g_filled && g_sim_ms >= 300) FillTheDisk();
}

// Filled once a data file has passed 200 kB.
void PaceAndFillPast200kB(int)
{
    PaceModules();
    if (g_filled) return;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(g_filler.parent_path(), ec))
        if (e.path().extension() == ".dat" && e.file_size(ec) > 200'000) {
            FillTheDisk();
            return;
        }
}

// The message windows of the run, as they stand once it has ended, and
// the main window then.
std::vector<uitest::MessageWindowSeen> g_windows;
int g_main_window = 0;

// Whether two windows seen overlap on the screen.
bool Overlap(const uitest::MessageWindowSeen& a, const uitest::MessageWindowSeen& b)
{
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

// The run is told as a full disk in the user's language, in a box on the
// screen in front of the main window that is still there once the run has
// ended, whatever the first start's fonts question was answered, and that no
// box told after it covers; a module the disk filled too early for is named
// as left out in a box too; the run list on disk names only records whose
// files are there, every data file has its parameter file, and the record
// reopens with what its data files hold.
TEST_F(RunStartTest, ADiskFilledFromOutsideIsToldAsFullAndTheRecordReopensWhole)
{
    struct Language {
        int language;
        const char* title;
        const char* text;
        const char* left_out;
    };
    const Language languages[] = {
        {0, "Ошибка записи файла.", "Файл данных дописан не до конца. Коничилось место на диске.",
         "Не вошли в запись"},
        {1, "Error writing file.", "Failed to store the entire data file. No free space on target disk.",
         "Left out of the record"},
    };
    struct Trial {
        const char* what;
        const char* size;     // of the file system
        const char* scenario; // the modules; none: the fixture's two
        int modules;
        void (*pace)(int); // fills the disk
        int fonts_answer;   // to the first start's fonts question, Yes: 1
    };
    const Trial trials[] = {
        {"two modules, once both data files hold a record", "size=1m", nullptr, 2,
         PaceAndFillOnceEveryModuleHoldsARecord, 1},
        {"three modules, a data file past 200 kB", "size=8m",
         "vorax_driver missing\ncrate_server 127.0.0.1 11111\ncrate 127.0.0.1 11111 BOX0001 3\n"
         "module BOX0001 1 KMX61 61001\nmodule BOX0001 2 KMX61 61002\nmodule BOX0001 3 KMX61 61003\n",
         3, PaceAndFillPast200kB, 0},
        // However far each module got when it filled.
        {"five modules, 0.3 s into the run", "size=8m",
         "vorax_driver missing\ncrate_server 127.0.0.1 11111\ncrate 127.0.0.1 11111 BOX0001 2\n"
         "module BOX0001 1 KMX61 61001\nmodule BOX0001 2 KMX61 61002\nmodule BOX0001 3 KMX61 61003\n"
         "module BOX0001 4 KMX61 61004\nmodule BOX0001 5 KMX61 61005\n",
         5, PaceAndFillAfterAThirdOfASecond, 1},
    };
    static int rows_reopened = 0;
    int disks = 0;
    for (const Trial& t : trials)
        for (const Language& c : languages) {
            SCOPED_TRACE(std::string(t.what) + ", language " + std::to_string(c.language) + ", fonts answered " +
                         (t.fonts_answer == 1 ? "Yes" : "No"));
            const fs::path disk = dir_ / ("disk" + std::to_string(disks++));
            SmallFileSystem small(disk, t.size);
            if (!small.Mounted()) GTEST_SKIP() << "a small file system needs the right to mount";
            testing_support::UseScenario(t.scenario != nullptr ? t.scenario : kScenario);
            g_filled = false;
            g_filler = disk / "filler";
            g_data_dir = disk.string();
            rows_reopened = 0;
            g_windows.clear();
            g_main_window = 0;
            AdcCalls.chart_thread = t.pace;
            const std::size_t earlier = uitest::Popups().size();
            RecordThen(
                c.language,
                [] {
                    rows_reopened = RowsShowingARecord();
                    g_windows = uitest::MessageWindowsSeen();
                    g_main_window = panelHandle;
                },
                60'000.0, true, t.fonts_answer);
            AdcCalls.chart_thread = [](int) { PaceModules(); };

            ASSERT_TRUE(g_filled);
            std::vector<std::pair<std::string, std::string>> popups;
            const auto seen = uitest::Popups();
            for (std::size_t i = earlier; i < seen.size(); ++i) popups.emplace_back(seen[i].title, seen[i].text);
            // The fonts question, its answer after a Yes, the devices found.
            const std::size_t run_told = t.fonts_answer == 1 ? 3 : 2;
            ASSERT_GE(popups.size(), run_told + 1);
            // The box names the data file that could not be written.
            const std::string told = c.text + std::string("\n") + (disk / "test_KMX61_6100").string();
            EXPECT_EQ(popups[run_told].first, c.title);
            EXPECT_EQ(popups[run_told].second.substr(0, told.size()), told);
            EXPECT_TRUE(popups[run_told].second.ends_with(".dat")) << popups[run_told].second;
            // A module that had too little on the disk when it filled may be
            // named as left out: that is true. Nothing else is blamed.
            for (std::size_t i = run_told + 1; i < popups.size(); ++i)
                EXPECT_NE(popups[i].second.find(c.left_out), std::string::npos)
                    << popups[i].second << " / " << g_sizes_at_fill;
            const auto full =
                std::find_if(g_windows.begin(), g_windows.end(), [&c](const uitest::MessageWindowSeen& w) {
                    return w.title == c.title && w.text.starts_with(c.text + std::string("\n"));
                });
            ASSERT_NE(full, g_windows.end()) << "a box about the full disk was shown";
            EXPECT_TRUE(full->stayed) << "still on the screen at the run's end";
            EXPECT_EQ(full->owner, g_main_window) << "in front of the main window";
            EXPECT_TRUE(full->owner_shown);
            for (auto later = full + 1; later != g_windows.end(); ++later)
                if (later->stayed) {
                    EXPECT_FALSE(Overlap(*later, *full)) << "\"" << later->text << "\" covers the full disk's box";
                }

            const std::vector<std::string> listed = ListLines(disk / "test.gfl");
            EXPECT_EQ(listed.size(), static_cast<std::size_t>(rows_reopened)) << "the record was opened after the run";
            // Every module is in the record or named as left out, in a box
            // still on the screen.
            for (int m = 1; m <= t.modules; ++m) {
                const std::string serial = "6100" + std::to_string(m);
                const bool kept = std::any_of(listed.begin(), listed.end(), [&serial](const std::string& par) {
                    return par.find("_KMX61_" + serial + ".par") != std::string::npos;
                });
                const bool named =
                    std::any_of(g_windows.begin(), g_windows.end(), [&](const uitest::MessageWindowSeen& w) {
                        return w.stayed && w.text.find(c.left_out) != std::string::npos &&
                               w.text.find("KMX61 (" + serial + ")") != std::string::npos;
                    });
                EXPECT_NE(kept, named) << serial << " / " << g_sizes_at_fill;
                // What reached the disk before it filled is never lost.
                const auto at_fill = g_frames_at_fill.find(serial);
                if (at_fill != g_frames_at_fill.end() && at_fill->second > MinRecordedFrames) {
                    EXPECT_TRUE(kept) << serial << " held " << at_fill->second << " frames / " << g_sizes_at_fill;
                }
            }
            std::set<std::string> pars, dats;
            for (const auto& entry : fs::directory_iterator(disk)) {
                const fs::path p = entry.path();
                if (p.extension() == ".par") pars.insert(p.stem().string());
                if (p.extension() == ".dat") dats.insert(p.stem().string());
                EXPECT_NE(p.extension(), ".starting") << p;
            }
            EXPECT_EQ(pars, dats) << "no data file without its parameter file";
            for (const std::string& par : listed) {
                ASSERT_EQ(OpenAndReadParFile(par.c_str()), 0) << par;
                fs::path dat = par;
                dat.replace_extension(".dat");
                const std::uint64_t frame_bytes = static_cast<std::uint64_t>(ReadParTemp.nch) * sizeof(double);
                EXPECT_GT(ReadParTemp.kadrs_inputed, 0u) << par;
                EXPECT_LE(ReadParTemp.kadrs_inputed * frame_bytes, fs::file_size(dat)) << par;
            }
            g_data_dir.clear();
        }
}

// ---- A data directory removed during a run ------------------------------------

bool g_removed = false;
bool g_remove_one_file = false;
bool g_drawn_during_run = false;
fs::path g_removed_path;
std::string g_title_after_run;

// What the main window shows of a record: the graph windows that draw
// traces (or still show a drawing since changed), and the commands that
// act on a record that can be reached.
struct RecordShown {
    int graphs_drawing = 0;
    std::vector<std::string> commands;
    bool operator==(const RecordShown&) const = default;
};
RecordShown g_shown_with_the_failure, g_shown_after_run;

void PrintTo(const RecordShown& shown, std::ostream* out)
{
    *out << shown.graphs_drawing << " graph windows drawing; commands within reach:";
    for (const std::string& command : shown.commands) *out << " \"" << command << "\"";
}

RecordShown WhatTheWindowShows()
{
    RecordShown shown;
    for (int w = 0; w < NWindow; ++w) {
        std::vector<int> plots;
        GetGraphPlots(GraphPanel, GraphHandle[w], &plots);
        if (!plots.empty() || !uitest::GraphShowsItsPlots(GraphPanel, GraphHandle[w])) ++shown.graphs_drawing;
    }
    for (const int control : {MAINPANEL_FITFILE, MAINPANEL_ONEPOINT, MAINPANEL_SEGFIT, MAINPANEL_SEGSAVE,
                              MAINPANEL_SEGERASE, MAINPANEL_SEGLIST}) {
        int dimmed = 1;
        GetCtrlAttribute(panelHandle, control, ATTR_DIMMED, &dimmed);
        if (!dimmed) shown.commands.push_back(uitest::ShownText(panelHandle, control));
    }
    return shown;
}

void NoteTheTitle()
{
    GetPanelAttribute(panelHandle, ATTR_TITLE, &g_title_after_run);
    g_shown_after_run = WhatTheWindowShows();
}

// The run is drawn as it goes. A second into it another program removes
// the data directory with everything in it, or, once both data files hold
// data, the first alone.
void PaceAndRemoveTheDataDirectory(int first)
{
    ChartThread(first);
    PaceModules();
    if (g_removed || g_sim_ms < 1000) return;
    g_removed_path = g_data_dir;
    if (g_remove_one_file) {
        std::set<fs::path> dats;
        for (const auto& entry : fs::directory_iterator(g_data_dir))
            if (entry.path().extension() == ".dat" && entry.file_size() > 0) dats.insert(entry.path());
        if (dats.size() < 2) return;
        g_removed_path = *dats.begin();
    }
    fs::remove_all(g_removed_path);
    g_removed = true;
    g_drawn_during_run = ChartMode != 0;
    // The run's failure, and what the window shows behind it.
    uitest::AnswerMessageAfter([] { g_shown_with_the_failure = WhatTheWindowShows(); });
}

// The run does not go on writing into files nobody can open again: it
// stops, and the user is told which directory or file went, in the
// language of the moment, and nothing about a file that could not be
// opened. A data file that is still there keeps a record that reopens.
// No record is open then: from the moment the failure is told, the window
// draws none of the run's traces and offers no command that acts on a
// record.
TEST_F(RunStartTest, ADataDirectoryRemovedDuringARunStopsItAndIsNamed)
{
    struct Case {
        int language;
        bool one_file;
        const char* text; // %s: the directory or file removed
    };
    const Case cases[] = {
        {0, false, "Директория данных %s удалена во время записи: ввод остановлен, записанное в неё потеряно."},
        {1, false, "The data directory %s was removed during the recording: the input is stopped and what was "
                   "written into it is lost."},
        {0, true, "Файл данных %s удалён во время записи: ввод остановлен, записанное в него потеряно."},
        {1, true, "The data file %s was deleted during the recording: the input is stopped and what was written "
                  "into it is lost."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const fs::path data = dir_ / ("data" + std::to_string(n++));
        fs::create_directories(data);
        g_data_dir = data.string();
        g_removed = false;
        g_drawn_during_run = false;
        g_shown_with_the_failure = g_shown_after_run = RecordShown{-1, {}};
        g_remove_one_file = c.one_file;
        AdcCalls.chart_thread = PaceAndRemoveTheDataDirectory;
        const std::size_t earlier = uitest::Popups().size();
        g_title_after_run.clear();
        RecordThen(c.language, NoteTheTitle, 60'000.0);
        AdcCalls.chart_thread = [](int) { PaceModules(); };
        g_data_dir.clear();

        ASSERT_TRUE(g_removed);
        EXPECT_LT(g_sim_ms, 30'000u) << "the run stopped long before its length";
        std::vector<std::pair<std::string, std::string>> told;
        const auto seen = uitest::Popups();
        for (std::size_t i = earlier + 2; i < seen.size(); ++i) told.emplace_back(seen[i].title, seen[i].text);
        char text[2048];
        std::snprintf(text, sizeof text, c.text, g_removed_path.c_str());
        EXPECT_EQ(told, (std::vector<std::pair<std::string, std::string>>{{"ERROR", text}}));
        EXPECT_EQ(g_runs, 1);
        // The window's title names no file that is gone.
        EXPECT_FALSE(g_title_after_run.empty());
        EXPECT_EQ(g_title_after_run.find(g_removed_path.string()), std::string::npos) << g_title_after_run;
        EXPECT_TRUE(g_drawn_during_run) << "the run was drawn as it went";
        EXPECT_EQ(g_shown_with_the_failure, RecordShown{}) << "while the failure is told";
        EXPECT_EQ(g_shown_after_run, RecordShown{}) << "once it has been told";
        if (!c.one_file) continue;
        // The other module's data file and its parameter file agree.
        int kept = 0;
        for (const auto& entry : fs::directory_iterator(data)) {
            if (entry.path().extension() != ".dat") continue;
            ++kept;
            fs::path par = entry.path();
            par.replace_extension(".par");
            ASSERT_EQ(OpenAndReadParFile(par.c_str()), 0) << par;
            EXPECT_GT(ReadParTemp.kadrs_inputed, 0u) << par;
            EXPECT_EQ(ReadParTemp.kadrs_inputed * static_cast<std::uint64_t>(ReadParTemp.nch) * sizeof(double),
                      fs::file_size(entry.path()))
                << par;
        }
        EXPECT_EQ(kept, 1);
    }
}

// ---- The outcome told before the record is drawn ------------------------------

void (*g_program_create_graphs)(int) = nullptr;
bool g_record_drawn = false;
std::string g_status_as_drawing_began, g_status_after_run;
RecordShown g_shown_once_drawn;

// Drawing the record a run left reads all of it, which takes long for a
// long record on a busy machine: what the window says as that begins.
void NoteTheStatusAsTheRecordIsDrawn(int keep_plugin_view)
{
    if (!g_record_drawn && g_sim_ms > 0 && run_mode.load() == 0) {
        g_record_drawn = true;
        GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &g_status_as_drawing_began);
    }
    g_program_create_graphs(keep_plugin_view);
}

void NoteTheStatusAndTheRecordShown()
{
    GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &g_status_after_run);
    g_shown_once_drawn = WhatTheWindowShows();
}

// The run is told (the status line, the lamp, its messages) before its
// record is drawn, and the record is drawn then.
TEST_F(RunStartTest, TheRunIsToldBeforeItsRecordIsDrawn)
{
    g_program_create_graphs = RunCalls.create_graphs;
    RunCalls.create_graphs = NoteTheStatusAsTheRecordIsDrawn;
    g_record_drawn = false;
    g_status_as_drawing_began.clear();
    g_shown_once_drawn = RecordShown{-1, {}};
    RecordThen(1, NoteTheStatusAndTheRecordShown);
    RunCalls.create_graphs = g_program_create_graphs;

    ASSERT_EQ(g_runs, 1);
    ASSERT_TRUE(g_record_drawn);
    EXPECT_TRUE(g_status_after_run.starts_with("Data input completed successfully.")) << g_status_after_run;
    EXPECT_EQ(g_status_as_drawing_began, g_status_after_run);
    EXPECT_GT(g_shown_once_drawn.graphs_drawing, 0) << "the record is drawn once the run has been told";
}

// ---- A module whose receives fail for good ----------------------------------

// One module alone in its crate, so no other module's data can show that
// its link is gone.
struct LostModuleCase {
    const char* what;
    const char* model;
    const char* serial;
    const char* receive; // the library call that fails
    void (*set_up)(DeviceTreeStr&);
};
const LostModuleCase* g_lost_case = nullptr;

// What the user chose for the module; a long run, so that only the loss
// can end it before its length.
void OpenTheLoneModule(int first_start)
{
    OpenDevicesAtStartUp(first_start);
    AdcSetting.input_time_ms = 600'000.0;
    Language = 1;
    for (int r = 0; r < DevicesN; ++r)
        if (CatalogueOf(DevicesTree[r]).kind == KindCrateModule) g_lost_case->set_up(DevicesTree[r]);
    CheckDeviceTreeVars();
}

// The module's clock runs on whatever the module delivers: a frame-mode
// module never keeps up with its sampling rate. Once it has delivered a
// few hundred values, every later receive fails. Until then the window's
// waits, which move the program's clock, are held while the reader has
// taken nothing for a second of it: on a busy machine they could otherwise
// run the whole length of the run past a reader not given the processor.
bool g_receives_failing = false;
testing_support::ReaderWithinReach g_lone_reader;
void PaceThenFailTheReceives(int)
{
    testing_support::PaceModules(g_sim_ms, [](const DeviceTreeStr&) { return true; });
    if (g_receives_failing) return;
    for (int r = 0; r < DevicesN; ++r) {
        if (std::strcmp(DevicesTree[r].serial, g_lost_case->serial) != 0) continue;
        g_lone_reader.Keep(r, 1'000'000'000);
        if (n_pointsArray[r].load() < 500) continue;
        kmxsim::FailCall(g_lost_case->serial, g_lost_case->receive, KMX_ERR_LINK);
        g_receives_failing = true;
    }
}

// A module whose every receive fails from some moment on (its link gone,
// its server still answering others) is declared lost as any module is:
// the run is not called a success, the loss is named, and what it recorded
// before is kept as a record whose parameter file names exactly the frames
// its data file holds. A KMX40 taking frames counts a frame as soon as the
// frame begins, so the frame its link broke in must not be named.
TEST_F(RunStartTest, AModuleWhoseReceivesFailForGoodIsDeclaredLostAndItsRecordKept)
{
    const LostModuleCase cases[] = {
        {"a KMX40 taking frames of 100 points", "KMX40", "40001", "KMX40_Recv",
         [](DeviceTreeStr& d) {
             d.chan_on[0] = 1;
             d.chan_on[1] = 0;
             d.kadr_period = 10.0; // 100 kHz: a frame lasts 1 ms
             FamilyTestRate(static_cast<int>(&d - DevicesTree));
             d.family_mode[0] = 100; // points of a frame
             d.family_mode[1] = 0;
             d.sync_analog_mode = 0; // the program starts every frame
         }},
        {"a KMX90 counting pulses at its fastest rate", "KMX90", "90001", "KMX90_Recv",
         [](DeviceTreeStr& d) {
             // Its shortest frame (about 3.6 kHz): a slow counter's receives
             // each hold minutes, and the run's length could pass before the
             // first of them.
             d.family_int[5] = 70; // periods of an interval
             d.family_int[2] = 2;  // intervals of a frame
             d.kadr_period = 1.0;
             FamilyTestRate(static_cast<int>(&d - DevicesTree));
         }},
    };
    for (const LostModuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_lost_case = &c;
        for (auto& row : DevicesTree) row = DeviceTreeStr{};
        DevicesN = 0;
        ActiveDevices = OpenedDevices = 0;
        g_sim_ms = 0;
        fs::remove(dir_ / "velmora2.grb");
        testing_support::UseScenario(std::string("vorax_driver missing\ncrate_server 127.0.0.1 11111\n"
                                                 "crate 127.0.0.1 11111 BOX0001 2\nmodule BOX0001 1 ") +
                                     c.model + " " + c.serial + "\n");
        // The clock runs on whatever the module delivers: a reader the
        // machine holds back must not see its buffer overflow first.
        kmxsim::SetModuleBufferWords(c.serial, std::uint64_t{1} << 40);
        g_receives_failing = false;
        g_lone_reader.Forget();
        AdcCalls.chart_thread = PaceThenFailTheReceives;
        static int rows_reopened = 0;
        rows_reopened = 0;
        static std::string status;
        status.clear();
        RunCalls.update_chanel_menu = [] {
            rows_reopened = RowsShowingARecord();
            GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &status);
            PostDeferredCall(CloseWindow, nullptr);
        };
        const std::size_t earlier = uitest::Popups().size();
        uitest::AnswerConfirm(0);
        uitest::AnswerMessage();
        uitest::AnswerMessage(); // the loss
        StartUpCalls.open_devices_at_start_up = OpenTheLoneModule;
        EXPECT_EQ(Run({"start"}), 0);
        kmxsim::ClearFaults();
        AdcCalls.chart_thread = [](int) { PaceModules(); };
        ASSERT_TRUE(g_receives_failing);

        const auto seen = uitest::Popups();
        ASSERT_EQ(seen.size(), earlier + 3) << (seen.empty() ? "" : seen.back().text);
        EXPECT_EQ(seen.back().title, "ERROR");
        // The loss, and how much the record lacks of the input: at least the
        // time the module went without data before it was taken for lost
        // (a module taking frames with gaps has no length to lack).
        const std::string lost = std::string("Connection with module ") + c.model + " (" + c.serial +
                                 ") was lost: data input interrupted. The data received before are kept.";
        const std::string& told = seen.back().text;
        ASSERT_EQ(told.rfind(lost, 0), 0u) << told;
        if (std::string(c.model) == "KMX40") {
            EXPECT_EQ(told, lost);
        } else {
            double lacks_s = 0.0;
            EXPECT_EQ(std::sscanf(told.c_str() + lost.size(),
                                  " The module's record is %lf s shorter than its input lasted.", &lacks_s),
                      1)
                << told;
            EXPECT_GE(lacks_s, 3.0) << told;
        }
        EXPECT_EQ(status, "Error - data collection interrupted.");
        EXPECT_EQ(rows_reopened, 1) << "what arrived is opened as the record";

        ASSERT_NO_FATAL_FAILURE(ExpectTheOneRecordWhole(dir_.path(), sizeof(double)));
        std::int64_t in_segments = 0;
        for (int s = 0; s < SegmentsNewN; ++s) in_segments += SegmentsTemp[s].segment.seg_length;
        EXPECT_EQ(static_cast<std::uint64_t>(in_segments), ReadParTemp.kadrs_inputed) << "its segments add up";
    }
    g_lost_case = nullptr;
}

// ---- A crate server lost -------------------------------------------------------

// Two modules behind the server that goes, one behind a server that stays:
// the one that stays goes on delivering until the loss is declared.
constexpr const char* kTwoServers = "vorax_driver missing\n"
                                    "crate_server 127.0.0.1 11111\ncrate_server 127.0.0.1 11112\n"
                                    "crate 127.0.0.1 11111 BOX0001 2\n"
                                    "module BOX0001 1 KMX61 61001\nmodule BOX0001 2 KMX61 61002\n"
                                    "crate 127.0.0.1 11112 BOX0002 2\nmodule BOX0002 1 KMX61 61003\n";
constexpr int kLostServerPort = 11111;
bool g_server_lost = false;

void AddTheSecondCrateServer()
{
    CrateServerStr& second = KmxServerIp[1];
    second = CrateServerStr{};
    second.ip[0] = 127;
    second.ip[3] = 1;
    second.port = 11112;
    second.enabled = 1;
}

// The modules are paced, those of the lost server no longer waited for;
// three seconds into the run the first server goes.
void PaceThenLoseTheFirstServer(int)
{
    testing_support::PaceModules(g_sim_ms,
                                 [](const DeviceTreeStr& d) { return g_server_lost && d.ip_port == kLostServerPort; });
    if (g_server_lost || g_sim_ms < 3000) return;
    kmxsim::SetServerDown("127.0.0.1", kLostServerPort, true);
    g_server_lost = true;
}

// A crate server lost during a recording is told once, in one box that
// names each module behind it with how much shorter its record is than the
// one of the module that stayed; no second box blames the modules for
// starting late or ending early, and the module that stayed is not named.
TEST_F(RunStartTest, ALostCrateServerIsToldOnceWithWhatEachOfItsModulesLacks)
{
    struct Case {
        int language;
        int fonts_answer; // to the first start's fonts question, Yes: 1
        const char* lost;
        const char* shorter;
    };
    const Case cases[] = {
        {0, 1, "Потеряна связь с модулем KMX61 (6100", "короче"},
        {1, 0, "Connection with module KMX61 (6100", "shorter"},
    };
    const CrateServerStr second_server = KmxServerIp[1];
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("language ") + std::to_string(c.language) + ", fonts answered " +
                     (c.fonts_answer == 1 ? "Yes" : "No"));
        testing_support::UseScenario(kTwoServers);
        g_server_lost = false;
        g_before_devices_open = AddTheSecondCrateServer;
        AdcCalls.chart_thread = PaceThenLoseTheFirstServer;
        const std::size_t earlier = uitest::Popups().size();
        RecordThen(c.language, nullptr, 120'000.0, true, c.fonts_answer);
        kmxsim::SetServerDown("127.0.0.1", kLostServerPort, false);
        AdcCalls.chart_thread = [](int) { PaceModules(); };
        KmxServerIp[1] = second_server;

        ASSERT_TRUE(g_server_lost);
        const std::vector<uitest::PopupSeen> popups = PopupsSince(earlier);
        // The fonts question, its answer after a Yes, the devices found.
        const std::size_t run_told = c.fonts_answer == 1 ? 3 : 2;
        std::vector<std::string> after_start_up;
        for (std::size_t i = run_told; i < popups.size(); ++i) after_start_up.push_back(popups[i].text);
        ASSERT_EQ(after_start_up.size(), 1u) << ::testing::PrintToString(after_start_up);
        const std::string& told = after_start_up[0];
        EXPECT_TRUE(told.starts_with(c.lost)) << told;
        for (const char* serial : {"(61001)", "(61002)"}) EXPECT_NE(told.find(serial), std::string::npos) << told;
        EXPECT_EQ(told.find("61003"), std::string::npos) << told;
        // Each line a module's, with its record's shortfall.
        std::size_t lines = 0, shortfalls = 0;
        for (std::size_t at = 0; at != std::string::npos; at = told.find('\n', at + 1)) ++lines;
        for (std::size_t at = told.find(c.shorter); at != std::string::npos; at = told.find(c.shorter, at + 1))
            ++shortfalls;
        EXPECT_EQ(lines, 2u) << told;
        EXPECT_EQ(shortfalls, 2u) << told;
    }
}

// Once the lost server's modules are taken for lost, while the run still
// reads the module that stayed up to its end, another program removes that
// module's data file: the loss came first, and stays the run's cause.
std::atomic<bool> g_file_removed_after_loss{false};
std::thread::id g_window_thread_of_run;
int (*g_show_before_removal)() = nullptr;
void RemoveTheDataFileOnceTheLossIsNoted()
{
    if (LostDeviceRow.load() < 0 || g_file_removed_after_loss.exchange(true)) return;
    for (int r = 0; r < DevicesN; ++r)
        if (std::string(DevicesTree[r].serial) == "61003") fs::remove(Memory[r].dat_path);
}

// Between two blocks the acquisition thread serves after the loss...
int RemoveADataFileBetweenBlocksAfterTheLoss()
{
    if (std::this_thread::get_id() != g_window_thread_of_run) RemoveTheDataFileOnceTheLossIsNoted();
    return g_show_before_removal ? g_show_before_removal() : 1;
}

// ...or, at the latest, while the module that stayed is asked to stop,
// which the loss brings about: a busy machine may have read that module
// up to its end before the loss was noted, and serve no block after it.
void RemoveADataFileAsTheModuleStops(std::uint32_t) { RemoveTheDataFileOnceTheLossIsNoted(); }

void AddTheSecondServerAndRemoveAFileAfterTheLoss()
{
    AddTheSecondCrateServer();
    g_show_before_removal = AdcCalls.show_at_write;
    AdcCalls.show_at_write = RemoveADataFileBetweenBlocksAfterTheLoss;
}

TEST_F(RunStartTest, AFaultThatCameFirstStaysTheCauseOfTheRunsEnd)
{
    const CrateServerStr second_server = KmxServerIp[1];
    testing_support::UseScenario(kTwoServers);
    g_server_lost = false;
    g_file_removed_after_loss = false;
    g_window_thread_of_run = std::this_thread::get_id();
    g_before_devices_open = AddTheSecondServerAndRemoveAFileAfterTheLoss;
    kmxsim::SlowCall("61003", "KMX61_Stop", 1);
    kmxsim::OnLateAnswer(RemoveADataFileAsTheModuleStops);
    AdcCalls.chart_thread = PaceThenLoseTheFirstServer;
    const std::size_t earlier = uitest::Popups().size();
    // The reopened record's missing data file and parameter file, then the loss.
    RecordThen(1, nullptr, 120'000.0, false, 0, 3);
    kmxsim::OnLateAnswer(nullptr);
    kmxsim::SetServerDown("127.0.0.1", kLostServerPort, false);
    AdcCalls.chart_thread = [](int) { PaceModules(); };
    if (AdcCalls.show_at_write == RemoveADataFileBetweenBlocksAfterTheLoss) AdcCalls.show_at_write = g_show_before_removal;
    KmxServerIp[1] = second_server;

    ASSERT_TRUE(g_server_lost);
    ASSERT_TRUE(g_file_removed_after_loss.load());
    // The loss is told, and no box says the file was deleted (the record
    // reopened after the run says that its file is missing).
    const std::vector<uitest::PopupSeen> popups = PopupsSince(earlier);
    const auto told_as = [&popups](const std::string& head) {
        return std::any_of(popups.begin(), popups.end(),
                           [&head](const uitest::PopupSeen& p) { return p.text.starts_with(head); });
    };
    EXPECT_TRUE(told_as("Connection with module KMX61 (6100"));
    EXPECT_FALSE(told_as("The data file "));
}

// ---- A board whose stream buffer overruns -----------------------------------

// The U72B on one channel at 100 000 frames a second, its driver granting a
// ring of no more than 1 250 000 samples (12.5 s), in a long run.
constexpr const char* kOverrunSerial = "72001";
// How far behind the board the reader falls once, in rings (the ring the
// driver really granted, of whole pages): just over, so that its samples are
// overwritten unread, or just under, counting what the reader had not yet
// taken; 0: never.
constexpr double kJustOverARing = 1.05;
constexpr double kJustUnderARing = 0.95;
double g_behind_rings = kJustOverARing;
int g_overrun_row = -1;
std::uint64_t g_frames_before_overrun = 0; // the most the board made before it
std::atomic<bool> g_overrun_made{false};
int (*g_show_at_write)() = nullptr;
std::thread::id g_window_thread; // asks the hook too, while it waits for the run

// Once the board has delivered, the acquisition thread falls behind it by
// `g_behind_rings`: between two of its blocks the program's clock, and the
// board's with it, runs on while nothing is read.
int FallARingBehindOnce()
{
    if (g_behind_rings != 0 && std::this_thread::get_id() != g_window_thread && !g_overrun_made.load() &&
        n_pointsArray[g_overrun_row].load() >= 10'000) {
        const auto frame_ns = static_cast<std::uint64_t>(DevicesTree[g_overrun_row].kadr_period * 1000.0);
        g_frames_before_overrun = sim::vorax::SamplesWritten(0); // one channel: a sample a frame
        const double ring = static_cast<double>(VoraxState.IrqStepArray[g_overrun_row]) *
                            static_cast<double>(VoraxState.pagesArray[g_overrun_row]);
        const double not_yet_read =
            static_cast<double>(g_frames_before_overrun) - static_cast<double>(n_pointsArray[g_overrun_row].load());
        const double frames = g_behind_rings > 1.0 ? g_behind_rings * ring : g_behind_rings * ring - not_yet_read;
        const auto behind_ns = static_cast<std::uint64_t>(std::max(frames, 0.0)) * frame_ns;
        util::AdvanceManualClock(behind_ns);
        g_overrun_made = true;
    }
    return g_show_at_write ? g_show_at_write() : 1;
}

// The waits of the user-interface thread move the program's clock on, and
// the board's with it. On a busy machine they could run it a ring past a
// reader that was not given the processor meanwhile, which no real wait
// does: while the reader is more than a quarter of the ring behind the
// board, it is given the real time to catch up before the next wait. A
// reader fallen over a ring behind on purpose, a run that has ended and a
// reader that never catches up within a minute are not waited for.
constexpr std::uint64_t kRingSamples = 1'250'000;
void KeepTheReaderWithinItsRing(int)
{
    const auto far_behind = [] {
        if (g_overrun_row < 0 || complete.load() != 0 || (g_overrun_made.load() && g_behind_rings > 1.0)) return false;
        const auto taken = static_cast<std::uint64_t>(n_pointsArray[g_overrun_row].load());
        return sim::vorax::SamplesMadeByNow(0) > taken + kRingSamples / 4; // one channel: a sample a frame
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (far_behind() && std::chrono::steady_clock::now() < deadline) testing_support::LetTheProgramRun();
}

double g_board_run_ms = 600'000.0;
void OpenTheU72BWithAShortRing(int first_start)
{
    OpenDevicesAtStartUp(first_start);
    AdcSetting.input_time_ms = g_board_run_ms;
    Language = 1;
    for (int r = 0; r < DevicesN; ++r) {
        DeviceTreeStr& d = DevicesTree[r];
        if (std::strcmp(d.serial, kOverrunSerial) != 0) continue;
        std::fill(std::begin(d.chan_on), std::end(d.chan_on), 0);
        d.chan_on[0] = 1;
        d.range[0] = 0;
        d.kadr_period = 10.0;
        TestAndCorrectRate1(r);
        g_overrun_row = r;
    }
    CheckDeviceTreeVars();
    if (g_overrun_row < 0) return;
    g_show_at_write = AdcCalls.show_at_write;
    AdcCalls.show_at_write = FallARingBehindOnce;
}

// The record of the run that has just ended: frames of its one .dat.
std::vector<std::uint64_t> g_frames_per_run;
void CountTheRunsFramesThenGoOn()
{
    const std::vector<std::string> listed = ListLines(fs::path(AdcSetting.data_dir) / "test.gfl");
    if (listed.size() == 1) {
        fs::path dat = listed[0];
        dat.replace_extension(".dat");
        g_frames_per_run.push_back(fs::file_size(dat) / sizeof(std::int16_t));
    }
    AfterEveryRun();
}

// A board whose driver overwrote a whole ring unread: its position alone
// reads as a little new, and the record would go on silently without those
// samples, the rest early against the other devices. The run ends as on a
// lost device instead: no success, the device named with its overflow,
// and what arrived before the loss kept whole.
class BoardRingTest : public RunStartTest {
protected:
    // Records the U72B with its short ring in runs of run_ms, the reader held
    // behind_rings back at its fall, counting each run's frames; the session
    // is expected to show only the two boxes of its first start, no run told as
    // overrun.
    void RecordTheShortRingBoard(double run_ms, double behind_rings)
    {
        g_behind_rings = behind_rings;
        g_board_run_ms = run_ms;
        g_frames_per_run.clear();
        RunCalls.update_chanel_menu = CountTheRunsFramesThenGoOn;
        const std::size_t earlier = uitest::Popups().size();
        uitest::AnswerConfirm(0);
        uitest::AnswerMessage();
        StartUpCalls.open_devices_at_start_up = OpenTheU72BWithAShortRing;
        EXPECT_EQ(Run({"start"}), 0);
        EXPECT_EQ(sim::vorax::Overruns(0), 0u) << "the driver overwrote nothing unread";
        const auto seen = PopupsSince(earlier);
        EXPECT_EQ(seen.size(), 2u) << (seen.empty() ? "" : seen.back().text);
    }

    void SetUp() override
    {
        RunStartTest::SetUp();
        fs::copy_file(fs::path(VELMORA_TEST_BIN_DIR) / "u72m.bio", dir_ / "u72m.bio");
        testing_support::UseScenario(std::string("vorax_board 0 U72B ") + kOverrunSerial +
                                     " buffer=" + std::to_string(kRingSamples) + "\n");
        // The board makes its samples on the program's clock, as a real
        // board does on the one time both live in.
        testing_support::DevicesOnTheProgramsClock();
        AdcCalls.chart_thread = KeepTheReaderWithinItsRing;
        g_overrun_row = -1;
        g_overrun_made = false;
        g_behind_rings = kJustOverARing;
        g_board_run_ms = 600'000.0;
        g_window_thread = std::this_thread::get_id();
    }

    void TearDown() override
    {
        if (AdcCalls.show_at_write == FallARingBehindOnce) AdcCalls.show_at_write = g_show_at_write;
        g_behind_rings = kJustOverARing;
        g_board_run_ms = 600'000.0;
        sim::UseManualClock(true);
        AdcCalls.chart_thread = [](int) { PaceModules(); };
        RunStartTest::TearDown();
    }
};

TEST_F(BoardRingTest, ABoardWhoseStreamBufferOverrunsEndsTheRunNamingItAndKeepsWhatCameBefore)
{

    static int rows_reopened = 0;
    rows_reopened = 0;
    RunCalls.update_chanel_menu = [] {
        rows_reopened = RowsShowingARecord();
        PostDeferredCall(CloseWindow, nullptr);
    };
    const std::size_t earlier = uitest::Popups().size();
    uitest::AnswerConfirm(0);
    uitest::AnswerMessage();
    uitest::AnswerMessage(); // the overflow
    StartUpCalls.open_devices_at_start_up = OpenTheU72BWithAShortRing;
    EXPECT_EQ(Run({"start"}), 0);
    ASSERT_TRUE(g_overrun_made.load());
    ASSERT_GE(sim::vorax::Overruns(0), 1u) << "the driver overwrote samples unread";

    const auto seen = uitest::Popups();
    ASSERT_EQ(seen.size(), earlier + 3) << (seen.empty() ? "" : seen.back().text);
    EXPECT_EQ(seen.back().title, "ERROR");
    const std::string overflowed = std::string("The buffer of module U72B (") + kOverrunSerial +
                                   ") overflowed and data were lost: data input interrupted. The data received "
                                   "before are kept.";
    EXPECT_EQ(seen.back().text.rfind(overflowed, 0), 0u) << seen.back().text;
    EXPECT_EQ(rows_reopened, 1) << "what arrived is opened as the record";

    ASSERT_NO_FATAL_FAILURE(ExpectTheOneRecordWhole(dir_.path(), sizeof(std::int16_t)));
    EXPECT_LE(ReadParTemp.kadrs_inputed, g_frames_before_overrun) << "nothing after the loss is recorded";
}

// A reader fallen just under a ring behind lost nothing: the run goes on
// and ends as a success with every frame of its time in the record.
TEST_F(BoardRingTest, AReaderJustUnderARingBehindKeepsEveryFrameAndSucceeds)
{
    constexpr double kRunMs = 15'000.0; // the run goes on well past the fall
    RecordTheShortRingBoard(kRunMs, kJustUnderARing);
    ASSERT_TRUE(g_overrun_made.load()) << "the reader fell behind";
    EXPECT_EQ(g_frames_per_run, (std::vector<std::uint64_t>{static_cast<std::uint64_t>(kRunMs * 100.0)}))
        << "every frame of the run recorded";
}

// Between two runs of the session the board rests longer than its ring
// lasts: the program's clock, and the board's with it, runs on while
// nothing is read, then Start is pressed.
constexpr double kRestRings = 1.5;
void RestLongerThanTheRingAndRecordAgain()
{
    const double ring = static_cast<double>(VoraxState.IrqStepArray[g_overrun_row]) *
                        static_cast<double>(VoraxState.pagesArray[g_overrun_row]);
    const auto frame_ns = static_cast<std::uint64_t>(DevicesTree[g_overrun_row].kadr_period * 1000.0);
    const auto rest_ns = static_cast<std::uint64_t>(kRestRings * ring) * frame_ns;
    util::AdvanceManualClock(rest_ns);
    PressStart();
}

// A board recorded again after a rest longer than its ring lost nothing:
// the watch on its ring begins anew with the run, so each run ends as a
// success with every frame of its time in the record.
TEST_F(BoardRingTest, ABoardRecordedAgainAfterARestLongerThanItsRingKeepsEveryFrameOfBothRuns)
{
    constexpr double kEachRunMs = 2000.0;
    g_after_first_run = RestLongerThanTheRingAndRecordAgain;
    RecordTheShortRingBoard(kEachRunMs, 0);
    EXPECT_EQ(g_runs, 2);
    const auto frames = static_cast<std::uint64_t>(kEachRunMs / 1000.0 * 100'000.0);
    EXPECT_EQ(g_frames_per_run, (std::vector<std::uint64_t>{frames, frames})) << "every frame of each run recorded";
}

// ---- A KMX40 taking frames beside a slow module -----------------------------

// The module's frames: 100 points of one channel at 100 kHz, started by the
// module itself ("Периодический") every 10 ms.
constexpr int kFramePoints = 100;
constexpr std::int32_t kFramePeriodUs = 10'000;
constexpr int kPeriodicFrameStart = 7;
constexpr int kEdgeFrameStart = 1; // the simulated module takes its frames on its period too
int g_frame_start = kPeriodicFrameStart;
constexpr double kRunMs = 5000.0;

void OpenTheFrameModuleBesideTheSlowOne(int first_start)
{
    OpenDevicesAtStartUp(first_start);
    AdcSetting.input_time_ms = kRunMs;
    WindowSetting.show_at_write = 1; // the run is drawn: LetTheFramesTakenBeRead is called
    for (int r = 0; r < DevicesN; ++r) {
        DeviceTreeStr& d = DevicesTree[r];
        if (CatalogueOf(d).type_code != TypeCodeKmx40) continue;
        d.chan_on[0] = 1;
        d.chan_on[1] = 0;
        d.kadr_period = 10.0;
        FamilyTestRate(r);
        d.family_mode[0] = kFramePoints;
        d.family_mode[1] = 0;
        d.sync_analog_mode = g_frame_start;
        d.family_int[2] = kFramePeriodUs - 1;
    }
    CheckDeviceTreeVars();
}

// The waits of the user-interface thread move the one clock of the program
// and the modules on by 10 ms at a time; before the next, the acquisition
// thread is given the real time to take what the module took meanwhile, as
// a machine that keeps up would: every frame announced and read, also those
// the module holds once the end of the input has stopped it. A thread that
// never catches up is not waited for again, nor one whose run has ended.
// However busy the machine, the thread is given a minute before it counts
// as never catching up.
bool g_frames_kept_up = true;
void LetTheFramesTakenBeRead(int)
{
    if (!g_frames_kept_up || complete.load() != 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while ((kmxsim::FramesNotAnnounced("40001") > 0 || kmxsim::FramesHeld("40001") > 0) && complete.load() == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            g_frames_kept_up = false;
            return;
        }
        testing_support::LetTheProgramRun();
    }
}

// A late answer: at the run's start, the call lets `ms` of the program's
// clock pass a millisecond at a time while the acquisition thread goes on
// reading the devices already started, as a real wait lets that time pass
// (the program's own sleeps take none while a device's call is under way).
// Elsewhere (the module's set-up) the clock just moves on.
void LetTheRunGoOnWhileTheCallWaits(std::uint32_t ms)
{
    const bool run_starting =
        std::any_of(RowStartPending.begin(), RowStartPending.end(), [](const auto& pending) { return pending.load(); });
    if (!run_starting) return util::AdvanceManualClock(std::uint64_t{ms} * 1'000'000);
    for (std::uint32_t passed = 0; passed < ms; ++passed) {
        util::AdvanceManualClock(1'000'000);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// A KMX40 taking a frame every 10 ms in a 5 s run beside a KMX41, most of
// whose receives find nothing, alone or among other crate modules: every
// frame of the run is in the record, each in its own segment of the
// frame's points, and each segment starts when its frame was taken, however
// long the others' receives could wait, and however late its own start
// answered. The modules live on the program's clock, so their waits take
// its time.
TEST_F(RunStartTest, AFrameModuleBesideASlowModuleKeepsEveryFrameAtItsOwnTime)
{
    struct Case {
        const char* what;
        const char* modules; // scenario lines
        std::uint32_t late_start_ms = 0; // the KMX40's start call answers this late, and acts only then
    };
    const Case cases[] = {
        {"beside a KMX41", "module BOX0001 1 KMX40 40001\nmodule BOX0001 2 KMX41 41001\n"},
        {"among a KMX61, KMX7, KMX5, KMX3 and KMX41",
         "module BOX0001 1 KMX61 61001\nmodule BOX0001 2 KMX7 7001\nmodule BOX0001 3 KMX5 5001\n"
         "module BOX0001 4 KMX40 40001\nmodule BOX0001 5 KMX3 3001\nmodule BOX0001 6 KMX41 41001\n"},
        {"started late beside a KMX41", "module BOX0001 1 KMX40 40001\nmodule BOX0001 2 KMX41 41001\n", 300},
    };
    const std::int32_t drawn = WindowSetting.show_at_write;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto& row : DevicesTree) row = DeviceTreeStr{};
        DevicesN = 0;
        ActiveDevices = OpenedDevices = 0;
        fs::remove(dir_ / "velmora2.grb");
        testing_support::UseScenario(std::string("vorax_driver missing\ncrate_server 127.0.0.1 11111\n"
                                                 "crate 127.0.0.1 11111 BOX0001 2\n") +
                                     c.modules);
        testing_support::DevicesOnTheProgramsClock();
        kmxsim::SlowCall("40001", "KMX40_Start", c.late_start_ms);
        kmxsim::OnLateAnswer(c.late_start_ms > 0 ? LetTheRunGoOnWhileTheCallWaits : nullptr);
        g_frames_kept_up = true;
        AdcCalls.chart_thread = LetTheFramesTakenBeRead;
        uitest::AnswerConfirm(0);
        uitest::AnswerMessage();
        StartUpCalls.open_devices_at_start_up = OpenTheFrameModuleBesideTheSlowOne;
        EXPECT_EQ(Run({"start"}), 0);
        sim::UseManualClock(true);
        AdcCalls.chart_thread = [](int) { PaceModules(); };
        WindowSetting.show_at_write = drawn;
        kmxsim::OnLateAnswer(nullptr);

        std::optional<std::string> frame_par;
        for (const std::string& par : ListLines(dir_ / "test.gfl")) {
            ASSERT_EQ(OpenAndReadParFile(par.c_str()), 0) << par;
            if (Hardware[ReadParTemp.type_index].type_code == TypeCodeKmx40) frame_par = par;
        }
        ASSERT_TRUE(frame_par.has_value()) << "the KMX40 has a record";
        ASSERT_EQ(OpenAndReadParFile(frame_par->c_str()), 0);
        const std::uint64_t frames = ReadParTemp.kadrs_inputed / kFramePoints;
        EXPECT_EQ(ReadParTemp.kadrs_inputed % kFramePoints, 0u) << "whole frames";
        const auto due = static_cast<std::uint64_t>(kRunMs * 1000.0 / kFramePeriodUs);
        EXPECT_GE(frames, due) << "every frame of the run's length is in the record";
        ASSERT_EQ(static_cast<std::uint64_t>(SegmentsNewN), frames) << "a segment for every frame";
        for (int s = 0; s < SegmentsNewN; ++s) EXPECT_EQ(SegmentsTemp[s].segment.seg_length, kFramePoints) << s;
        // The first frame continues the segment the recording opened; the
        // others, 10 ms apart, start (in whole seconds) within a second of
        // when their frames were taken.
        int misplaced = 0;
        std::string which;
        for (int s = 2; s < SegmentsNewN; ++s) {
            const double taken_s = (s - 1) * kFramePeriodUs / 1e6;
            const double stamped_s = SegmentsTemp[s].segment.seg_start_time - SegmentsTemp[1].segment.seg_start_time;
            if (stamped_s <= taken_s + 1.0 && stamped_s >= taken_s - 1.0) continue;
            if (++misplaced <= 5)
                which += " frame " + std::to_string(s) + " of " + std::to_string(SegmentsNewN) + " taken at " +
                         std::to_string(taken_s) + " s stamped " + std::to_string(stamped_s) + " s;";
        }
        EXPECT_EQ(misplaced, 0) << "frames stamped far from when they were taken:" << which;
    }
}

// The module of the KMX40 holds ten of its frames. Once a hundred frames
// of the run are recorded the program falls half a second behind (its
// clock and the modules' jump on at once): the module takes fifty frames
// meanwhile and keeps ten. The run goes on recording the KMX41 and the
// frames that come after, and ends as no success: the status line, the
// lamp and a message in the language of the run say how many frames at
// least were lost. Started on its frame period, the true count or at most
// two fewer (the program knows the module's start and the run's end to a
// frame period on its clock, and allows for a module whose clock runs
// slower); started on an edge, whose frames have no period the program
// knows, at least one for each loss the library told, and no more than
// were lost.
constexpr std::uint64_t kModuleHoldsFrames = 10;
constexpr std::uint64_t kFramesBeforeFallingBehind = 100;
constexpr std::uint64_t kBehindMs = 500;
bool g_fell_behind = false;

int FrameModuleRow()
{
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].in_run && CatalogueOf(DevicesTree[r]).type_code == TypeCodeKmx40) return r;
    return -1;
}

void FallBehindOnceThenKeepUp(int)
{
    if (complete.load() != 0) return;
    const int row = FrameModuleRow();
    const bool time_to_fall_behind =
        !g_fell_behind && row >= 0 &&
        static_cast<std::uint64_t>(n_pointsArray[row].load()) >= kFramesBeforeFallingBehind * kFramePoints;
    if (!time_to_fall_behind) return LetTheFramesTakenBeRead(0);
    // The memory is empty first, so that what it keeps is the jump's alone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (kmxsim::FramesHeld("40001") > 0 && complete.load() == 0 && std::chrono::steady_clock::now() < deadline)
        testing_support::LetTheProgramRun();
    util::AdvanceManualClock(kBehindMs * 1'000'000);
    g_fell_behind = true;
}

// Set once the recording of the frame module has told its end, with the
// KMX41's stream as the end left it.
std::atomic<bool> g_frame_run_told{false};
std::uint64_t g_frame_run_told_ns = 0; // on the program's clock
kmxsim::StreamEnd g_other_stream_end;

void OpenTheFrameModuleInTheTestsLanguage(int first_start)
{
    OpenTheFrameModuleBesideTheSlowOne(first_start);
    Language = g_language;
}

FrameRunEnd RunStartTest::RecordTheFrameModuleBesideAKmx41(int frame_start, int language, void (*pace)(int),
                                                           std::uint64_t memory_words, int boxes)
{
    g_frame_start = frame_start;
    for (auto& row : DevicesTree) row = DeviceTreeStr{};
    DevicesN = 0;
    ActiveDevices = OpenedDevices = 0;
    fs::remove(dir_ / "velmora2.grb");
    fs::remove(dir_ / "test.gfl");
    testing_support::UseScenario("vorax_driver missing\ncrate_server 127.0.0.1 11111\n"
                                 "crate 127.0.0.1 11111 BOX0001 2\n"
                                 "module BOX0001 1 KMX40 40001\nmodule BOX0001 2 KMX41 41001\n");
    if (memory_words > 0) kmxsim::SetModuleBufferWords("40001", memory_words);
    testing_support::DevicesOnTheProgramsClock();
    g_language = language;
    g_frames_kept_up = true;
    AdcCalls.chart_thread = pace;
    static std::string status;
    static int lamp = 0;
    status.clear();
    lamp = 0;
    g_frame_run_told = false;
    RunCalls.update_chanel_menu = [] {
        GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &status);
        GetCtrlAttribute(panelHandle, MAINPANEL_STATUSLAMP, ATTR_ON_COLOR, &lamp);
        g_other_stream_end = kmxsim::StreamEndOf("41001");
        g_frame_run_told_ns = util::MonotonicNs();
        g_frame_run_told = true;
        PostDeferredCall(CloseWindow, nullptr);
    };
    const std::int32_t drawn = WindowSetting.show_at_write;
    const std::size_t earlier = uitest::Popups().size();
    uitest::AnswerConfirm(0);
    uitest::AnswerMessage();
    for (int n = 0; n < boxes; ++n) uitest::AnswerMessage(); // what the run tells of its end
    StartUpCalls.open_devices_at_start_up = OpenTheFrameModuleInTheTestsLanguage;
    EXPECT_EQ(Run({"start"}), 0);
    sim::UseManualClock(true);
    AdcCalls.chart_thread = [](int) { PaceModules(); };
    WindowSetting.show_at_write = drawn;
    Language = 0;
    g_frame_start = kPeriodicFrameStart;

    FrameRunEnd end;
    end.popups = PopupsSince(earlier);
    end.status = status;
    end.lamp = lamp;
    for (const std::string& par : ListLines(dir_ / "test.gfl")) {
        EXPECT_EQ(OpenAndReadParFile(par.c_str()), 0) << par;
        (Hardware[ReadParTemp.type_index].type_code == TypeCodeKmx40 ? end.frame_par : end.other_par) = par;
    }
    if (!end.frame_par.empty() && OpenAndReadParFile(end.frame_par.c_str()) == 0) {
        end.frames = ReadParTemp.kadrs_inputed / kFramePoints;
        EXPECT_EQ(ReadParTemp.kadrs_inputed % kFramePoints, 0u) << "whole frames";
        end.segments = static_cast<std::uint64_t>(SegmentsNewN);
    }
    return end;
}

// The line of the run's message that names the frames of the KMX40
// `message` tells of, in `language`.
std::string FramesTold(const char* const (&message)[2], int language, std::uint64_t frames)
{
    char text[512];
    std::snprintf(text, sizeof text, message[language], "KMX40", "40001", static_cast<unsigned long long>(frames));
    return text;
}

// The run is no success: the status line says not every frame was
// recorded, and the lamp is the failed run's.
void ExpectToldAsNoSuccess(const FrameRunEnd& end, int language)
{
    const std::string recorded = Run21String[language];
    EXPECT_EQ(end.status.substr(0, recorded.find(" %.2f")), recorded.substr(0, recorded.find(" %.2f"))) << end.status;
    EXPECT_EQ(end.lamp, RunLampFailed);
}

TEST_F(RunStartTest, AFrameModuleWhoseMemoryOverflowsSaysHowManyFramesItLostAndIsNoSuccess)
{
    struct Case {
        int frame_start;
        int language;
    };
    for (const auto [frame_start, language] :
         {Case{kPeriodicFrameStart, 0}, Case{kPeriodicFrameStart, 1}, Case{kEdgeFrameStart, 1}}) {
        SCOPED_TRACE("frame start " + std::to_string(frame_start) + ", language " + std::to_string(language));
        g_fell_behind = false;
        const FrameRunEnd end = RecordTheFrameModuleBesideAKmx41(frame_start, language, FallBehindOnceThenKeepUp,
                                                                 kModuleHoldsFrames * (kFramePoints + 1));
        ASSERT_TRUE(g_fell_behind);
        const std::uint64_t lost = kmxsim::FramesLost("40001"); // by the module's own count
        const std::uint64_t behind_frames = kBehindMs * 1000 / kFramePeriodUs;
        ASSERT_GE(lost, behind_frames - kModuleHoldsFrames - 1) << "the module lost what it could not hold";

        ASSERT_EQ(end.popups.size(), 3u) << (end.popups.empty() ? "" : end.popups.back().text);
        EXPECT_EQ(end.popups.back().title, Block14String[language]);
        bool named = false;
        const std::uint64_t fewest = frame_start == kPeriodicFrameStart ? lost - 2 : 1;
        for (std::uint64_t at_least = fewest; at_least <= lost; ++at_least)
            named = named || end.popups.back().text == FramesTold(Run22String, language, at_least);
        EXPECT_TRUE(named) << end.popups.back().text << " (" << lost << " lost)";
        ExpectToldAsNoSuccess(end, language);

        // Every frame the module kept is in the record, each in its own
        // segment; the KMX41 recorded the whole run.
        ASSERT_FALSE(end.frame_par.empty() || end.other_par.empty());
        const auto due = static_cast<std::uint64_t>(kRunMs * 1000.0 / kFramePeriodUs);
        EXPECT_GE(end.frames + lost, due) << "every frame kept is in the record";
        EXPECT_EQ(end.segments, end.frames) << "a segment for every frame";
        ASSERT_EQ(OpenAndReadParFile(end.other_par.c_str()), 0);
        EXPECT_NEAR(static_cast<double>(ReadParTemp.kadrs_inputed) * ReadParTemp.kadr_period / 1e3, kRunMs,
                    2 * ReadParTemp.kadr_period / 1e3)
            << "the other module recorded the whole run";
    }
}

// Once a hundred frames of the run are recorded something befalls the
// KMX40 (`g_befall`), and half a second later (the clocks jump on at once)
// the user presses Stop: the fifty frames the module took meanwhile wait in
// its memory. The run then ends on the acquisition thread alone, whose
// reads leave the clock short of the time a module is declared lost in.
void (*g_befall)() = nullptr;
// The frames of the run recorded before it befalls the KMX40.
std::uint64_t g_frames_before_befalling = kFramesBeforeFallingBehind;
bool g_stopped_with_frames_waiting = false;
std::uint64_t g_frames_read_at_stop = 0;

void BefallThenStop(int)
{
    if (g_stopped_with_frames_waiting) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (complete.load() == 0 && std::chrono::steady_clock::now() < deadline) testing_support::LetTheProgramRun();
        return;
    }
    const int row = FrameModuleRow();
    const auto read = row < 0 ? 0 : static_cast<std::uint64_t>(n_pointsArray[row].load()) / kFramePoints;
    if (read < g_frames_before_befalling) return LetTheFramesTakenBeRead(0);
    g_frames_read_at_stop = read;
    g_befall();
    util::AdvanceManualClock(kBehindMs * 1'000'000);
    uitest::PressButton(panelHandle, Language == 1 ? MAINPANEL_STOP_EN : MAINPANEL_STOP_RU);
    g_stopped_with_frames_waiting = true;
}

// The frames a KMX40 holds at a Stop are read at the run's end: frames of a
// damaged status are dropped and the frames behind them still read; those
// its link no longer gives are told as left, after the box that tells the
// link lost. However its frames were started, the message names them, and
// with the frames in the record they are every frame the module took by the
// Stop. The run is no success.
TEST_F(RunStartTest, TheFramesAModuleHoldsAtAStopAreReadOrToldAndTheRunIsNoSuccess)
{
    struct Case {
        const char* what;
        int frame_start;
        int language;
        void (*befall)();
        const char* const (&told)[2]; // the line that counts the frames
        bool link_lost;
    };
    const auto link_fails = [] { kmxsim::FailCall("40001", "KMX40_Recv", KMX_ERR_LINK); };
    // Every frame the module is read from now on: more than it takes by the
    // Stop.
    const auto frames_damaged = [] { kmxsim::SetFrameStatus("40001", KMX40_STATUS_OVERRUN, 1000); };
    const Case cases[] = {
        {"the link fails", kPeriodicFrameStart, 0, link_fails, Run23String, true},
        {"the link fails", kEdgeFrameStart, 1, link_fails, Run23String, true},
        {"every frame damaged", kEdgeFrameStart, 1, frames_damaged, Run24String, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", frame start " + std::to_string(c.frame_start));
        g_befall = c.befall;
        g_stopped_with_frames_waiting = false;
        const FrameRunEnd end =
            RecordTheFrameModuleBesideAKmx41(c.frame_start, c.language, BefallThenStop, 0, c.link_lost ? 2 : 1);
        ASSERT_TRUE(g_stopped_with_frames_waiting);
        ASSERT_EQ(end.popups.size(), c.link_lost ? 4u : 3u) << (end.popups.empty() ? "" : end.popups.back().text);
        EXPECT_EQ(end.popups.back().title, Block14String[c.language]);
        const std::string& frames_line = end.popups.back().text;
        if (c.link_lost) {
            const uitest::PopupSeen& lost_box = end.popups[end.popups.size() - 2];
            EXPECT_EQ(lost_box.title, Adc7String[c.language]);
            char lost[512];
            std::snprintf(lost, sizeof lost, Adc25String[c.language], "KMX40", "40001");
            EXPECT_TRUE(lost_box.text.starts_with(lost)) << lost_box.text;
            EXPECT_EQ(end.status, Run5String[c.language]);
            EXPECT_EQ(end.lamp, RunLampFailed);
        } else {
            ExpectToldAsNoSuccess(end, c.language);
        }
        ASSERT_FALSE(end.frame_par.empty());
        EXPECT_GE(end.frames, g_frames_read_at_stop) << "every frame read is in the record";
        const std::uint64_t taken = g_frames_read_at_stop + kBehindMs * 1000 / kFramePeriodUs - 1;
        std::optional<std::uint64_t> told;
        for (std::uint64_t n = 1; n <= 10 * taken && !told; ++n)
            if (frames_line == FramesTold(c.told, c.language, n)) told = n;
        ASSERT_TRUE(told.has_value()) << frames_line;
        EXPECT_GE(end.frames + *told, taken) << "every frame taken by the Stop is recorded or told";
    }
}

// The KMX40's row, and its count of the frames it holds at the run's end
// (its frame waits made while its row is in a call): held once, from the
// moment it is asked, when the program's clock and the modules' move a
// second past the 10 s a call is promised at most, until the run has told
// its end. Its reads' frame waits answer at once.
std::atomic<int> g_count_row{-1};
std::atomic<bool> g_count_held{false};
std::atomic<std::uint64_t> g_count_asked_ns{0};
std::atomic<bool> g_told_while_the_count_was_held{false};

void HoldTheEndCountUntilTheRunHasTold(std::uint32_t)
{
    const int row = g_count_row.load();
    if (row < 0 || !DeviceCallPending(row) || g_count_held.exchange(true)) return;
    g_count_asked_ns = util::MonotonicNs();
    util::AdvanceManualClock(11'000'000'000);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!g_frame_run_told.load() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_told_while_the_count_was_held = g_frame_run_told.load();
}

// The link of the KMX40 fails as it holds frames at a Stop, three seconds
// into the run, and its count of them at the run's end never answers: the
// run tells its end within the count's limit, the module named as not
// answering its stop, and none of its frames told as left or lost, as
// nothing is known of them. The KMX41's record holds every frame its module
// made up to its end, and the KMX41 is not named.
TEST_F(RunStartTest, AFrameModuleWhoseCountAtTheEndNeverAnswersIsToldAsNotAnsweringAndHoldsNoOther)
{
    g_befall = [] {
        g_count_row = FrameModuleRow();
        kmxsim::FailCall("40001", "KMX40_Recv", KMX_ERR_LINK);
        kmxsim::SlowCall("40001", "KMX40_WaitEvent", 3'600'000);
    };
    g_frames_before_befalling = 300;
    g_stopped_with_frames_waiting = false;
    g_count_row = -1;
    g_count_held = false;
    g_told_while_the_count_was_held = false;
    kmxsim::OnLateAnswer(HoldTheEndCountUntilTheRunHasTold);
    const FrameRunEnd end = RecordTheFrameModuleBesideAKmx41(kPeriodicFrameStart, 1, BefallThenStop, 0, 1);
    while (DeviceCallsLeftBehind() > 0) testing_support::LetTheProgramRun();
    kmxsim::OnLateAnswer(nullptr);
    g_frames_before_befalling = kFramesBeforeFallingBehind;
    ASSERT_TRUE(g_stopped_with_frames_waiting);
    ASSERT_TRUE(g_count_held.load()) << "the count was asked apart from the thread that ends the run";
    EXPECT_TRUE(g_told_while_the_count_was_held.load()) << "the run told its end only once the count had answered";
    EXPECT_LE(g_frame_run_told_ns - g_count_asked_ns.load(), 11'500'000'000u) << "the count's limit and a moment";

    ASSERT_EQ(end.popups.size(), 3u) << (end.popups.empty() ? "" : end.popups.back().text);
    const uitest::PopupSeen& told = end.popups.back();
    EXPECT_EQ(told.title, Adc7String[1]);
    char unanswered[512];
    std::snprintf(unanswered, sizeof unanswered, Adc37String[1], "KMX40", "40001", 10u);
    EXPECT_TRUE(told.text.starts_with(unanswered)) << told.text;
    for (const char* const(*frames)[2] : {&Run22String, &Run23String}) {
        const std::string line = (*frames)[1];
        EXPECT_EQ(told.text.find(line.substr(line.find("%llu") + 4)), std::string::npos) << told.text;
    }
    EXPECT_EQ(told.text.find("41001"), std::string::npos) << told.text;
    ASSERT_FALSE(end.other_par.empty());
    ASSERT_EQ(OpenAndReadParFile(end.other_par.c_str()), 0);
    EXPECT_GT(g_other_stream_end.frames, 10u);
    EXPECT_EQ(ReadParTemp.kadrs_inputed, g_other_stream_end.frames) << "the KMX41 recorded up to its end";
}

} // namespace
