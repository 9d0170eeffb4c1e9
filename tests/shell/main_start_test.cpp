// Start-up and shut-down: the command line, a missing panels file, the
// About box, and the whole program started in this process on simulated
// crates and KMX61 modules, its popups answered through the harness.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "analysis/block.h"
#include "engine/adc.h"
#include "engine/device_calls.h"
#include "shared/hardware.h"
#include "engine/hardware_search.h"
#include "shared/language.h"
#include "shell/command_line.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shell/run.h"
#include "shared/var.h"
#include "display/graph.h"
#include "display/stripchart.h"
#include "drivers/family.h"
#include "drivers/kmx61.h"
#include "drivers/vorax.h"
#include "plugin_host/plugin.h"
#include "record_files/file.h"
#include "board/wvorax_sim_control.h"
#include "kmx_sim_control.h"
#include "rx/rx_sim_control.h"
#include "platform/ui/ui_gtest.h"
#include "platform/utility/clock.h"
#include "sim/sim_core.h"
#include "tests/support/sim_program.h"
#include "tests/support/program_fixture.h"
#include "tests/support/temp_dir.h"
#include "velmora_uir.h"

namespace {

namespace fs = std::filesystem;
using namespace program_test;

void Read(std::vector<std::string> args)
{
    ClearCommandLine();
    args.insert(args.begin(), "velmora2");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    ReadCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, KeywordsInAnyCaseAndPathsInTheirOwn)
{
    Read({"/Data/Run.DAT", "START"});
    EXPECT_STREQ(arg_data_file, "/Data/Run.par");
    EXPECT_EQ(arg_start, 1);
    EXPECT_EQ(arg_exit_on_error, 0);

    Read({"/Cfg/Lab.GRB", "/Rec/A.par", "runbat=/Opt/Tools/Go.sh", "ttlout=1F"});
    EXPECT_STREQ(arg_grb, "/Cfg/Lab.GRB");
    EXPECT_STREQ(arg_data_file, "/Rec/A.par");
    EXPECT_STREQ(ExternalProgramPath, "/Opt/Tools/Go.sh");
    EXPECT_EQ(StartExternalProgramFlag, 1);
    EXPECT_EQ(TtlOnStart, 0x1F);
    EXPECT_EQ(TtlOnStartFlag, 1);
}

TEST(CommandLine, EachArgumentCountsOnceAndLaterOnesWin)
{
    struct Case {
        std::vector<std::string> args;
        int start, exit_on_error, ttl_flag, ttl, run_flag;
        const char* program;
    };
    const Case cases[] = {
        {{"ttlout=zz"}, 0, 0, 0, 0, 0, ""},
        {{"start_exit_on_error"}, 1, 0, 0, 0, 0, ""},      // "start" is tested first
        {{"exit_on_error", "start"}, 1, 1, 0, 0, 0, ""},
        {{"ttlout=1F", "ttlout=a0"}, 0, 0, 1, 0xA0, 0, ""},
        {{"ttlout=1F", "ttlout=zz"}, 0, 0, 1, 0x1F, 0, ""}, // an unreadable word sets nothing
        {{"runbat=/a.sh", "runbat=/b.sh"}, 0, 0, 0, 0, 1, "/b.sh"},
        {{"runbat=/a.sh", "runbat="}, 0, 0, 0, 0, 0, ""},   // an empty program switches the launch off
    };
    for (const Case& c : cases) {
        Read(c.args);
        const std::string what = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(arg_start, c.start) << what;
        EXPECT_EQ(arg_exit_on_error, c.exit_on_error) << what;
        EXPECT_EQ(TtlOnStartFlag, c.ttl_flag) << what;
        if (c.ttl_flag) {
            EXPECT_EQ(TtlOnStart, c.ttl) << what;
        }
        EXPECT_EQ(StartExternalProgramFlag, c.run_flag) << what;
        EXPECT_STREQ(ExternalProgramPath, c.program) << what;
    }
    ClearCommandLine();
}

// The program forgets the devices it knew, as a new process would.
void ForgetDevices()
{
    for (auto& row : DevicesTree) row = DeviceTreeStr{};
    DevicesN = 0;
    ActiveDevices = OpenedDevices = 0;
}

class AboutTest : public UiHarnessTest {};

TEST_F(AboutTest, ShowsTheVersionAfterABlank)
{
    Language = 1;
    uitest::AnswerMessage();
    ABOUT_F(0, 0, nullptr, 0);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].title, "INFO");
    EXPECT_EQ(popups[0].text, "Velmora2\nVersion 2.36.02");
    Language = 0;
}

TEST_F(ProgramTest, AMissingPanelsFileIsToldInTheLanguageInForce)
{
    fs::remove(dir_ / "velmora.uir");
    uitest::AnswerMessage();
    EXPECT_EQ(Run({}), 0);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].title, "INFO");
    EXPECT_EQ(popups[0].text, "Отсутствует файл velmora.uir.");
}

int RowOfSerial(const std::string& serial)
{
    for (int r = 0; r < DevicesN; ++r)
        if (serial == std::string(DevicesTree[r].serial, strnlen(DevicesTree[r].serial, 16))) return r;
    return -1;
}

TEST_F(ProgramTest, FirstStartWithStartRecordsTheModulesIntoFilesAndARunList)
{
    EXPECT_EQ(RecordAtFirstStart(1000.0, OpenDevicesAndSetRates), 0);

    const auto popups = uitest::Popups();
    ASSERT_GE(popups.size(), 2u);
    EXPECT_EQ(popups[0].title, "Russian fonts installer");
    ASSERT_GE(OpenedDevices, 2);
    // One data and one parameter file per module, one run list naming them.
    std::vector<std::string> lines;
    std::ifstream list(dir_ / "test.gfl");
    for (std::string line; std::getline(list, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    for (const std::string& par : lines) {
        EXPECT_TRUE(fs::exists(par)) << par;
        fs::path dat = par;
        dat.replace_extension(".dat");
        ASSERT_TRUE(fs::exists(dat)) << dat;
        EXPECT_GT(fs::file_size(dat), 0u) << dat;
        // The parameter file reopens as the same record: version 2, the
        // module's identity, channels, rate and frames.
        ASSERT_EQ(OpenAndReadParFile(par.c_str()), 0) << par;
        {
            std::ifstream head(par, std::ios::binary);
            std::string signature(sizeof ParSignatureV2 - 1, '\0');
            head.read(signature.data(), static_cast<std::streamsize>(signature.size()));
            EXPECT_EQ(signature, ParSignatureV2) << par;
        }
        const std::string serial(ReadParTemp.serial, strnlen(ReadParTemp.serial, 16));
        const int row = RowOfSerial(serial);
        ASSERT_GE(row, 0) << serial;
        EXPECT_EQ(ReadParTemp.kadrs_inputed, 610u) << par;
        EXPECT_EQ(ReadParTemp.nch, DevicesTree[row].nch) << par;
        EXPECT_EQ(ReadParTemp.type_index, DevicesTree[row].type_index) << par;
        EXPECT_NEAR(1e6 / ReadParTemp.kadr_period, Kmx61Rates[15], 1.0) << par;
    }
    // Each file holds the second the module was asked for, as the module
    // sent it.
    int modules = 0;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run) continue;
        ++modules;
        EXPECT_EQ(d.kadrs_inputed, 610u) << d.serial;
        std::ifstream in(dir_ / (std::string("test") + d.file_suffix + ".dat"), std::ios::binary);
        std::vector<double> values(d.kadrs_inputed * static_cast<std::uint64_t>(d.nch));
        in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(double)));
        ASSERT_EQ(static_cast<std::size_t>(in.gcount()), values.size() * sizeof(double)) << d.serial;
        const std::uint32_t seed = sim::SerialSeed(d.serial);
        for (std::size_t k = 0; k < values.size(); ++k)
            ASSERT_NEAR(values[k], sim::SignalValue(seed, d.kadr_chan[k % d.nch], k / d.nch, Kmx61Rates[15]), 2e-4)
                << d.serial << " value " << k;
    }
    EXPECT_EQ(modules, 2);
    EXPECT_TRUE(fs::exists(dir_ / "velmora2.grb")) << "shut-down saves the settings";
    EXPECT_EQ(fs::current_path(), dir_.path());
}

// A Yes to the fonts question is told, in both languages, which installed
// font stands for the one the panels name (the install script brings it),
// or what to install; nothing is launched.
TEST_F(ProgramTest, TheFontsQuestionAnsweredYesSaysWhichFontsStandForThePanels)
{
    uitest::AnswerConfirm(1);
    uitest::AnswerMessage(); // the fonts
    uitest::AnswerMessage(); // the devices found
    StartUpCalls.set_sync_led = [] { PostDeferredCall(CloseMainWindow, nullptr); };
    EXPECT_EQ(Run({}), 0);
    const auto popups = uitest::Popups();
    ASSERT_GE(popups.size(), 2u);
    EXPECT_EQ(popups[0].title, "Russian fonts installer");
    EXPECT_EQ(popups[1].kind, uitest::PopupKind::Message);
    EXPECT_EQ(popups[1].title, "Russian fonts installer");
    EXPECT_EQ(popups[1].text, "Шрифты на месте (Arial \u2014 Liberation Sans), русские буквы в них есть.\n"
                              "The fonts are in place (Arial as Liberation Sans) and hold Cyrillic letters.");

    EXPECT_EQ(FontsAnswer(std::vector<const char*>{"Arial", "No Such Family Of Fonts"}),
              "Нет шрифта с русскими буквами для No Such Family Of Fonts. Установите пакет fonts-liberation2 "
              "(sudo apt-get install fonts-liberation2) и запустите программу снова.\nNo font with Cyrillic letters "
              "stands for No Such Family Of Fonts. Install the package fonts-liberation2 (sudo apt-get install "
              "fonts-liberation2) and start the program again.");
}

TEST_F(ProgramTest, AFailedRunWithExitOnErrorEndsTheProgramWithCode1)
{
    // Settings whose data directory is gone.
    StartUpCalls.load_velmora_option = [](const char*, int) {
        std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "/nonexistent/velmora");
        return 0;
    };
    g_input_ms = 1000.0;
    StartUpCalls.open_devices_at_start_up = OpenDevicesAndSetRates;
    EXPECT_EQ(Run({"start", "exit_on_error"}), 1);
    EXPECT_TRUE(uitest::Popups().empty()) << "no message for the failed run";
    EXPECT_EQ(run_mode.load(), 0);
    EXPECT_TRUE(fs::exists(dir_ / "velmora2.grb")) << "the normal shut-down ran first";
}

TEST_F(ProgramTest, TheTtlWordGoesToTheFirstDeviceAtTheEndOfStartUp)
{
    static std::vector<std::pair<int, int>> written;
    struct Case {
        const char* arg;
        std::vector<std::pair<int, int>> expected;
    };
    const Case cases[] = {{"ttlout=1F", {{0, 0x1F}}}, {"ttlout=zz", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        written.clear();
        fs::remove(dir_ / "velmora2.grb"); // each start a first one
        ActiveDevices = OpenedDevices = 0;
        DevicesN = 0;
        uitest::AnswerConfirm(0);
        uitest::AnswerMessage();
        StartUpCalls.board_set_ttl = [](int row) {
            written.emplace_back(row, AdcSetting.ttl_out);
            return 0;
        };
        StartUpCalls.set_sync_led = [] { PostDeferredCall(CloseMainWindow, nullptr); };
        EXPECT_EQ(Run({c.arg}), 0);
        EXPECT_EQ(written, c.expected);
    }
}

TEST_F(ProgramTest, CloseDuringARunStopsItAndThenQuits)
{
    uitest::AnswerConfirm(0);
    uitest::AnswerMessage();
    // A long recording, closed from its input wait.
    g_input_ms = 3'600'000.0;
    StartUpCalls.open_devices_at_start_up = OpenDevicesAndSetRates;
    RunCalls.update_chanel_menu = nullptr;
    AdcCalls.chart_thread = [](int) {
        PaceModules();
        // Once the first module has delivered a little, the user closes the window.
        int first = 0;
        while (first < DevicesN && !DevicesTree[first].in_run) ++first;
        if (first < DevicesN && n_pointsArray[first].load() >= 100 && ExitFlag.load() == 0)
            uitest::RequestClose(panelHandle);
    };
    EXPECT_EQ(Run({"start"}), 0);
    EXPECT_EQ(run_mode.load(), 0);
    EXPECT_EQ(ExitFlag.load(), 1);
    EXPECT_TRUE(fs::exists(dir_ / "test.gfl")) << "the stopped recording keeps what it took";
    for (int r = 0; r < DevicesN; ++r) {
        if (DevicesTree[r].in_run) {
            EXPECT_LT(DevicesTree[r].kadrs_inputed, 3'600u * 610u) << "stopped long before its end";
        }
    }
    EXPECT_TRUE(fs::exists(dir_ / "velmora2.grb"));
}

// The shown window of this title, 0 when none.
int ShownWindowTitled(const std::string& wanted)
{
    for (const int panel : uitest::ShownWindows()) {
        std::string title;
        GetPanelAttribute(panel, ATTR_TITLE, &title);
        if (title == wanted) return panel;
    }
    return 0;
}

// What a user opens while a run records, and the button that closes it.
struct OpenedInARun {
    int panel = 0;
    int close = 0;
};
OpenedInARun OpenTheSegmentPanel()
{
    uitest::PressKey(panelHandle, VAL_INSERT_VKEY);
    return {ShownWindowTitled("Добавление сегмента"), 3};
}
OpenedInARun OpenTheFirstWindowsPanel()
{
    uitest::GraphMouse(GraphPanel, GraphHandle[0], EVENT_RIGHT_CLICK, uitest::GraphPointAt(GraphPanel, GraphHandle[0], 0.0, 0.0));
    return {ShownWindowTitled("Настройка окна 1"), 10};
}
OpenedInARun OpenTheFileNamingFromTheStatisticsPage()
{
    uitest::PressButton(StatPanel, 4);
    return {ShownWindowTitled("Настройка имени файла"), FILENAME_P_EXIT};
}
// A range whose maximum lies below its minimum: the panel says so.
OpenedInARun TypeAnEmptyRange()
{
    const OpenedInARun opened = OpenTheFirstWindowsPanel();
    uitest::PressButton(opened.panel, 2); // autofit off
    uitest::AnswerMessage();
    uitest::EnterValue(opened.panel, 3, "-1000");
    return opened;
}

struct ReachDuringARun {
    OpenedInARun (*open)() = nullptr;
    bool opened = false, in_front = false, stop_within_reach = false;
    bool message_held = true;
};
ReachDuringARun g_reach;

struct RunReachCase {
    const char* what;
    OpenedInARun (*open)();
    bool message;
};
const RunReachCase RunReachCases[] = {
    {"TheSegmentPanel", OpenTheSegmentPanel, false},
    {"AGraphWindowsSettings", OpenTheFirstWindowsPanel, false},
    {"TheMessageOfAnEmptyRange", TypeAnEmptyRange, true},
    {"TheFileNamingOfTheStatisticsPage", OpenTheFileNamingFromTheStatisticsPage, false},
};

class RunReachTest : public ProgramTest, public ::testing::WithParamInterface<int> {};

// Whatever a recording shows while it runs leaves Stop within the user's
// reach: a panel stands in front of the main window without holding it
// back, a message does not wait for its OK, and Stop ends the run.
TEST_P(RunReachTest, WhatARunShowsLeavesStopWithinReach)
{
    const RunReachCase& c = RunReachCases[GetParam()];
    g_reach = ReachDuringARun{};
    g_reach.open = c.open;
    g_input_ms = 60'000.0;
    AdcCalls.chart_thread = [](int) {
        PaceModules();
        // Once every module has recorded a little.
        for (int r = 0; r < DevicesN; ++r)
            if (DevicesTree[r].in_run && n_pointsArray[r].load() < 100) return;
        if (StopEvent.load() != 0) return;
        const OpenedInARun opened = g_reach.open();
        g_reach.opened = opened.panel > 0;
        g_reach.in_front = uitest::KeptInFrontOf(opened.panel, panelHandle);
        g_reach.message_held = uitest::Popups().back().modal;
        g_reach.stop_within_reach = uitest::Reachable(panelHandle);
        uitest::PressButton(panelHandle, MAINPANEL_STOP_RU);
        uitest::PressButton(opened.panel, opened.close);
    };
    EXPECT_EQ(RecordAtFirstStart(g_input_ms, OpenDevicesAndSetRates), 0);
    EXPECT_TRUE(g_reach.opened);
    EXPECT_TRUE(g_reach.in_front) << "it could hide behind the main window";
    EXPECT_TRUE(g_reach.stop_within_reach);
    if (c.message) {
        EXPECT_FALSE(g_reach.message_held) << "the message waited for its OK";
    }
    for (int r = 0; r < DevicesN; ++r) {
        if (DevicesTree[r].in_run) {
            EXPECT_LT(DevicesTree[r].kadrs_inputed, 10u * 610u) << "Stop ended the run";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, RunReachTest, ::testing::Range(0, 4),
                         [](const auto& info) { return std::string(RunReachCases[info.param].what); });

// What the status line of the main window shows.
std::string g_status;
void KeepStatus()
{
    GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &g_status);
}

// The user reads the axis in time relative to the record's start.
void OpenDevicesWithRelativeTime(int first_start)
{
    OpenDevicesAndSetRates(first_start);
    WindowSetting.x_units = 5;
}

// A second's recording on the relative time axis, then a fresh start that
// reopens it: both status lines give the recorded second, the second one
// also the record's name.
TEST_F(ProgramTest, TheRecordedDurationShowsAfterTheRunAndAfterTheRecordIsReopened)
{
    RunCalls.update_chanel_menu = [] {
        KeepStatus();
        PostDeferredCall(CloseMainWindow, nullptr);
    };
    g_status.clear();
    EXPECT_EQ(RecordAtFirstStart(1000.0, OpenDevicesWithRelativeTime), 0);
    EXPECT_NE(g_status.find("Сбор данных завершен успешно. Введено 1.00 секунды"), std::string::npos) << g_status;

    // The settings file remembers the record; the next start opens it again.
    for (auto& row : DevicesTree) row = DeviceTreeStr{};
    DevicesN = 0;
    ActiveDevices = OpenedDevices = 0;
    StartUpCalls.set_sync_led = [] {
        KeepStatus();
        PostDeferredCall(CloseMainWindow, nullptr);
    };
    g_status.clear();
    EXPECT_EQ(Run({}), 0);
    const std::string list = (dir_ / "test.gfl").string();
    EXPECT_NE(g_status.find(", Файл " + list + ", Длительность 1.00 секунды"), std::string::npos) << g_status;
}

// The first module at its slowest rate takes too few frames for a record
// in a short run; the second, four times as fast, records.
void OpenDevicesOneTooSlow(int first_start)
{
    OpenDevicesAtStartUp(first_start);
    AdcSetting.input_time_ms = g_input_ms;
    for (int r = 0; r < DevicesN; ++r) {
        if (CatalogueOf(DevicesTree[r]).kind != KindCrateModule) continue;
        const bool slow = std::strcmp(DevicesTree[r].serial, "61001") == 0;
        DevicesTree[r].kadr_period = 1'000'000.0 / Kmx61Rates[slow ? 15 : 11];
        FamilyTestRate(r);
    }
    CheckDeviceTreeVars();
}

int g_language = 0;

// Modules that showed a record as the main window came up.
int g_modules_shown = 0;

// The next start comes up as a new process would, counts the modules that
// show a record, and closes.
void CountModulesShownAtNextStart()
{
    ForgetDevices();
    RunCalls.update_chanel_menu = nullptr;
    DataOn = 0;
    g_modules_shown = 0;
    StartUpCalls.set_sync_led = [] {
        for (int r = 0; r < DevicesN; ++r) g_modules_shown += DevicesTree[r].data_present;
        PostDeferredCall(ProgramTest::CloseMainWindow, nullptr);
    };
}

// A case of its own at a first start: the program directory holds only the
// panels file, no device is known, and the case's language is in force.
void StartAfresh(const fs::path& dir, int language)
{
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename() != "velmora.uir") fs::remove_all(entry.path());
    ForgetDevices();
    g_language = language;
    g_sim_ms = 0;
}

// A device left out of the record leaves no file and is named in the run's
// report, which still reads as the success it is for the other device, in
// either language.
TEST_F(ProgramTest, ADeviceLeftOutForTooFewFramesIsNamedAndLeavesNoFile)
{
    struct Case {
        int language;
        const char* success;
        const char* left_out;
    };
    const Case cases[] = {
        {0, "Сбор данных завершен успешно.", "Не вошли в запись, так как ввели не больше 10 кадров: KMX61 (61001)."},
        {1, "Data input completed successfully.", "Left out of the record, as they took 10 frames or fewer: KMX61 (61001)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left_out);
        for (const auto& entry : fs::directory_iterator(dir_.path()))
            if (entry.path().filename() != "velmora.uir") fs::remove_all(entry.path());
        ForgetDevices();
        uitest::AnswerConfirm(0);
        uitest::AnswerMessage();
        g_input_ms = 10.0; // 6 frames at 610 Hz, 24 at 2441 Hz
        g_sim_ms = 0;
        g_language = c.language;
        StartUpCalls.open_devices_at_start_up = [](int first_start) {
            OpenDevicesOneTooSlow(first_start);
            Language = g_language;
        };
        RunCalls.update_chanel_menu = [] {
            KeepStatus();
            PostDeferredCall(CloseMainWindow, nullptr);
        };
        g_status.clear();
        EXPECT_EQ(Run({"start"}), 0);
        EXPECT_EQ(g_status.rfind(c.success, 0), 0u) << g_status;
        EXPECT_NE(g_status.find(c.left_out), std::string::npos) << g_status;
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(dir_.path()))
            if (entry.path().filename().string().starts_with("test")) files.push_back(entry.path().filename());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"test.gfl", "test_KMX61_61002.dat", "test_KMX61_61002.par"}));
    }
}

int g_main_panel = 0;

void OpenDevicesInTheLanguage(int first_start)
{
    OpenDevicesAndSetRates(first_start);
    Language = g_language;
}

// A record named on the command line whose parameter file names ten times
// the frames its data file holds opens at the data file's length; the note
// that says so is a window on the screen, owned by the main window (so the
// window system keeps it in front), in the language in force.
TEST_F(ProgramTest, TheNoteOnARecordOpenedFromTheCommandLineIsAWindowInFrontOfTheMainWindow)
{
    const fs::path par = dir_ / "test_KMX61_61001.par";
    const fs::path dat = fs::path(par).replace_extension(".dat");
    const auto set_sync_led = StartUpCalls.set_sync_led;
    struct Case {
        int language;
        std::string title;
        std::string note;
    };
    const Case cases[] = {
        {0, "Предупреждение!",
         "Файл данных " + dat.string() + " содержит 61 кадров, а файл параметров называет 610. Показано то, что "
                                         "содержит файл данных."},
        {1, "Warning!",
         "The data file " + dat.string() + " holds 61 frames, but its parameter file names 610. What the data file "
                                           "holds is shown."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        StartAfresh(dir_.path(), c.language);
        StartUpCalls.set_sync_led = set_sync_led;
        EXPECT_EQ(RecordAtFirstStart(1000.0, OpenDevicesInTheLanguage), 0);
        ASSERT_TRUE(fs::exists(dat));
        const std::uintmax_t frame_bytes = fs::file_size(dat) / 610;
        fs::resize_file(dat, 61 * frame_bytes);

        ForgetDevices();
        g_main_panel = 0;
        StartUpCalls.set_sync_led = [] {
            g_main_panel = panelHandle;
            PostDeferredCall(CloseMainWindow, nullptr);
        };
        uitest::ShowMessageWindows(true);
        EXPECT_EQ(Run({par.string()}), 0);
        const std::vector<uitest::MessageWindowSeen> seen = uitest::MessageWindowsSeen();
        uitest::ShowMessageWindows(false);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].title, c.title);
        EXPECT_EQ(seen[0].text, c.note);
        EXPECT_EQ(seen[0].owner, g_main_panel) << "owned by the main window";
        EXPECT_TRUE(seen[0].owner_shown);
        EXPECT_TRUE(seen[0].stayed) << "still on the screen once the events due had run";
        EXPECT_EQ(ReadParTemp.kadrs_inputed, 61u);
    }
}

// What the user does to the record the run opened before quitting.
void (*g_before_quitting)() = nullptr;
void DoAndQuit(void*)
{
    if (g_before_quitting) g_before_quitting();
    if (panelHandle > 0) uitest::RequestClose(panelHandle);
}

// The record open at exit is open again at the next start: neither a File ->
// Open the user cancels nor a Start refused for an empty file name makes the
// program forget it.
TEST_F(ProgramTest, TheRecordOpenAtExitReopensAfterACancelledOpenOrARefusedStart)
{
    struct Case {
        const char* what;
        void (*action)();
    };
    const Case cases[] = {
        {"File -> Open cancelled",
         [] {
             uitest::AnswerFile("");
             uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_OPEN);
         }},
        {"Start refused",
         [] {
             uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_FILENAMES);
             const int naming = GetActivePanel();
             uitest::EnterValue(naming, FILENAME_P_BASE, "");
             uitest::PressButton(naming, FILENAME_P_EXIT);
             uitest::AnswerMessage();
             uitest::PressButton(panelHandle, MAINPANEL_STARTREC_RU);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir_ / "velmora2.grb");
        ForgetDevices();
        g_sim_ms = 0;
        uitest::AnswerConfirm(0);
        uitest::AnswerMessage();
        g_input_ms = 1000.0;
        StartUpCalls.open_devices_at_start_up = OpenDevicesAndSetRates;
        g_before_quitting = c.action;
        RunCalls.update_chanel_menu = [] { PostDeferredCall(DoAndQuit, nullptr); };
        EXPECT_EQ(Run({"start"}), 0);

        CountModulesShownAtNextStart();
        EXPECT_EQ(Run({}), 0);
        EXPECT_EQ(g_modules_shown, 2) << "the record is open again";
        StartUpCalls.set_sync_led = nullptr;
    }
    g_before_quitting = nullptr;
}

// A name on the command line that opens nothing (a run list) is told, with
// the names that do open, in the language in force; the record open at the
// last exit opens as it does without it.
TEST_F(ProgramTest, AnArgumentThatOpensNothingIsToldWithWhatTheCommandLineOpens)
{
    struct Case {
        int language;
        std::string title;
        std::string text; // %s: the argument
    };
    const Case cases[] = {
        {0, "Предупреждение!",
         "Аргумент командной строки \"%s\" не использован: из командной строки открываются только файлы настроек "
         "(.grb) и записи по их файлу параметров (.par) или данных (.dat), а из слов принимаются start, "
         "exit_on_error, runbat= и ttlout=."},
        {1, "Warning!",
         "The command-line argument \"%s\" was not used: the command line opens only settings files (.grb) and "
         "records by their parameter file (.par) or data file (.dat), and takes the words start, exit_on_error, "
         "runbat= and ttlout=."},
    };
    const auto set_sync_led = StartUpCalls.set_sync_led;
    const auto update_chanel_menu = RunCalls.update_chanel_menu;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        StartAfresh(dir_.path(), c.language);
        StartUpCalls.set_sync_led = set_sync_led;
        RunCalls.update_chanel_menu = update_chanel_menu;
        EXPECT_EQ(RecordAtFirstStart(1000.0, OpenDevicesInTheLanguage), 0);
        const fs::path list = dir_ / "test.gfl";
        ASSERT_TRUE(fs::exists(list));

        CountModulesShownAtNextStart();
        const std::size_t before = uitest::Popups().size();
        uitest::AnswerMessage();
        EXPECT_EQ(Run({list.string()}), 0);
        const std::vector<uitest::PopupSeen> told = PopupsSince(before);
        ASSERT_EQ(told.size(), 1u);
        std::string text = c.text;
        text.replace(text.find("%s"), 2, list.string());
        EXPECT_EQ(told[0].title, c.title);
        EXPECT_EQ(told[0].text, text);
        EXPECT_EQ(g_modules_shown, 2) << "the record open at the last exit is open again";
    }
}

// ---- A device that never answers the search or its opening ----------------

// Set once start-up has opened the devices and told what it found; the call
// that never answers waits for it.
std::atomic<bool> g_start_up_told{false};
// Set as the window is drawn while start-up opens the devices.
std::atomic<bool> g_window_answered{false};
void (*g_draw_window)() = nullptr;
void DrawAndNote()
{
    g_window_answered = true;
    g_draw_window();
}
// Set while start-up opens the devices; and whether a call deferred before
// start-up ran then, entering it.
bool g_opening = false;
bool g_deferred_ran_while_opening = false;
// The held call's turns: the first `g_turns_let_through` answer at once.
std::atomic<int> g_turns{0};
int g_turns_let_through = 0;

void WaitAtMostHalfAMinuteFor(const std::atomic<bool>& flag)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!flag.load() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The call that never answers: once the window is seen answered while it
// waits, the program's clock moves a second past the 10 s a call is
// promised at most (a fixed time, so that a longer limit fails), then the
// call answers once start-up has told what it found.
void AnswerOnlyAfterStartUp(std::uint32_t)
{
    if (g_turns.fetch_add(1) < g_turns_let_through) return;
    g_window_answered = false;
    WaitAtMostHalfAMinuteFor(g_window_answered);
    sim::AdvanceClockNs(11'000'000'000);
    WaitAtMostHalfAMinuteFor(g_start_up_told);
}

// A crate that never answers the search, and a module that never answers
// its opening: start-up goes on without it within the call limit, the
// window drawn meanwhile (and nothing deferred run inside it), names it,
// and finds and opens the others as usual; once its call answers late,
// what it opened is closed again.
TEST_F(ProgramTest, ADeviceThatNeverAnswersTheSearchOrItsOpeningIsLeftOutAndToldWithinTheLimit)
{
    struct Case {
        const char* what;
        const char* serial;
        const char* call;
        int let_through; // turns of the call that answer at once (the module's search)
        const char* told;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"a crate at the search", "BOX0002", "KMX_GetCrateInfo", 0,
         "Крейт BOX0002 не ответил на поиск за 10 с: он и его модули не найдены.",
         {"BOX0001", "61001", "61002"}},
        // The search and its crate's opening ask it too.
        {"a module at its opening", "61002", "KMX61_GetConfig", 2,
         "Модуль KMX61 (61002) не ответил на подключение за 10 с: он не подключён.",
         {"BOX0001", "61001", "BOX0002", "61003"}},
    };
    static std::vector<std::string> opened;
    static int calls_left_at_exit = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::UseScenario(std::string(kScenario) +
                                     "crate 127.0.0.1 11111 BOX0002 2\nmodule BOX0002 1 KMX61 61003\n");
        fs::remove(dir_ / "velmora2.grb"); // each start a first one
        ActiveDevices = OpenedDevices = 0;
        DevicesN = 0;
        g_start_up_told = false;
        g_window_answered = false;
        g_turns = 0;
        g_turns_let_through = c.let_through;
        opened.clear();
        calls_left_at_exit = -1;
        sim::ClearCallLog();
        kmxsim::SlowCall(c.serial, c.call, 3'600'000);
        kmxsim::OnLateAnswer(AnswerOnlyAfterStartUp);
        // Only the held call moves the program's clock while it is waited for.
        util::HoldManualClockInSleepsWhile([] { return run_mode.load() != 0 || DeviceCallsUnderWay(); });
        uitest::AnswerConfirm(0);
        uitest::AnswerMessage(); // the device that did not answer
        uitest::AnswerMessage(); // the devices found
        const std::size_t before = uitest::Popups().size();
        g_deferred_ran_while_opening = false;
        PostDeferredCall([](void*) { g_deferred_ran_while_opening = g_opening; }, nullptr);
        StartUpCalls.open_devices_at_start_up = [](int first_start) {
            g_draw_window = HardwareSearchCalls.draw_window;
            HardwareSearchCalls.draw_window = DrawAndNote;
            g_opening = true;
            OpenDevicesAtStartUp(first_start);
            g_opening = false;
            HardwareSearchCalls.draw_window = g_draw_window;
            g_start_up_told = true;
            while (DeviceCallsLeftBehind() > 0) testing_support::LetTheProgramRun();
            for (int r = 0; r < DevicesN; ++r)
                if (DevicesTree[r].opened) opened.push_back(DevicesTree[r].serial);
        };
        StartUpCalls.set_sync_led = [] { PostDeferredCall(CloseMainWindow, nullptr); };
        EXPECT_EQ(Run({}), 0);
        calls_left_at_exit = DeviceCallsLeftBehind();
        kmxsim::OnLateAnswer(nullptr);
        kmxsim::ClearFaults();
        util::HoldManualClockInSleepsWhile([] { return run_mode.load() != 0; });

        EXPECT_TRUE(g_window_answered.load()) << "the window was drawn while the call was waited for";
        EXPECT_FALSE(g_deferred_ran_while_opening);
        EXPECT_EQ(opened, c.opened);
        const std::vector<uitest::PopupSeen> told = PopupsSince(before);
        ASSERT_EQ(told.size(), 3u);
        EXPECT_EQ(told[1].text, std::string(c.told) + "\n");
        EXPECT_EQ(told[2].text.find(c.serial == std::string("BOX0002") ? "BOX0002" : "(61002)"), std::string::npos)
            << "not among the devices found and connected: " << told[2].text;
        EXPECT_EQ(calls_left_at_exit, 0);
        // What the late open opened was closed again, by the exit at last.
        const std::vector<std::string> log = sim::CallLog();
        const auto count = [&](const std::string& call) {
            return std::count_if(log.begin(), log.end(),
                                 [&](const std::string& line) { return line.starts_with(call); });
        };
        EXPECT_EQ(count("KMX61_Open BOX0001/2 "), count("KMX61_Close 61002"));
    }
}

// Set once the program has ended; the close that never answers waits for it.
std::atomic<bool> g_program_ended{false};

// The close that never answers: once the window is seen answered while it
// waits and the other devices' closes have answered, the program's clock
// moves a second past the 10 s a call is promised at most, then the call
// answers once the program has ended.
void AnswerOnlyAfterTheEnd(std::uint32_t)
{
    g_window_answered = false;
    WaitAtMostHalfAMinuteFor(g_window_answered);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (DeviceCallsLeftBehind() > 1 && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sim::AdvanceClockNs(11'000'000'000);
    WaitAtMostHalfAMinuteFor(g_program_ended);
}

// What makes a device's close never answer (AnswerOnlyAfterTheEnd), once
// start-up has opened the devices.
void (*g_hold_a_close)() = nullptr;

// The next start opens the devices, holds a close as `hold` does, and the
// user closes the window once the program is up. Only the held call moves
// the program's clock while it is waited for.
void HoldACloseAtTheEnd(void (*hold)())
{
    g_program_ended = false;
    g_window_answered = false;
    g_hold_a_close = hold;
    StartUpCalls.open_devices_at_start_up = [](int first_start) {
        OpenDevicesAtStartUp(first_start);
        g_hold_a_close();
        g_draw_window = HardwareSearchCalls.draw_window;
        HardwareSearchCalls.draw_window = DrawAndNote;
    };
    StartUpCalls.set_sync_led = [] { PostDeferredCall(ProgramTest::CloseMainWindow, nullptr); };
    util::HoldManualClockInSleepsWhile([] { return run_mode.load() != 0 || DeviceCallsUnderWay(); });
    uitest::AnswerConfirm(0);
    uitest::AnswerMessage(); // the devices found
}

// Once the program has ended: the held close answers, and what the start
// changed is put back.
void LetTheHeldCloseAnswer()
{
    g_program_ended = true;
    while (DeviceCallsLeftBehind() > 0) testing_support::LetTheProgramRun();
    HardwareSearchCalls.draw_window = g_draw_window;
    util::HoldManualClockInSleepsWhile([] { return run_mode.load() != 0; });
}

// The error log the last start wrote.
std::string ErrorLogOf(const fs::path& dir)
{
    std::ifstream log(dir / "vm_error_log.txt");
    return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
}

// A module that never answers its close as the program ends: the end waits
// for it no longer than the call limit, the window drawn meanwhile, and
// names it in the error log, not in a box that would hold the end.
TEST_F(ProgramTest, ADeviceThatNeverAnswersItsCloseAtTheEndIsLoggedAndTheProgramEnds)
{
    fs::remove(dir_ / "velmora2.grb");
    HoldACloseAtTheEnd([] {
        kmxsim::SlowCall("61002", "KMX61_Close", 3'600'000);
        kmxsim::OnLateAnswer(AnswerOnlyAfterTheEnd);
    });
    const std::size_t before = uitest::Popups().size();
    EXPECT_EQ(Run({}), 0);
    const int left_at_end = DeviceCallsLeftBehind();
    const std::vector<uitest::PopupSeen> boxes = PopupsSince(before);
    LetTheHeldCloseAnswer();
    kmxsim::OnLateAnswer(nullptr);
    kmxsim::ClearFaults();

    EXPECT_EQ(left_at_end, 1) << "the end waited for the close";
    EXPECT_TRUE(g_window_answered.load()) << "the window was drawn while the close was waited for";
    const std::string closing = "Модуль KMX61 (61002) не ответил на отключение за 10 с: он не будет подключён снова, "
                                "пока не ответит.\n";
    for (const uitest::PopupSeen& box : boxes) EXPECT_EQ(box.text.find(closing), std::string::npos) << box.text;
    const std::string logged = ErrorLogOf(dir_.path());
    EXPECT_NE(logged.find(closing), std::string::npos) << logged;
}

// Whether the board library was loaded when the board's close, given up
// at the program's end, went on to act at last.
std::atomic<bool> g_library_loaded_as_the_close_acted{false};

void AnswerOnlyAfterTheEndNotingTheLibrary(std::uint32_t ms)
{
    AnswerOnlyAfterTheEnd(ms);
    g_library_loaded_as_the_close_acted = sim::vorax::IsDriverLoaded();
}

// A board that never answers its close as the program ends: the program
// ends without waiting for it past the limit, naming it in the error log,
// and leaves the board library loaded, whose code the call still runs.
TEST_F(ProgramTest, ABoardThatNeverAnswersItsCloseAtTheEndKeepsItsLibraryLoaded)
{
    fs::remove(dir_ / "velmora2.grb");
    fs::copy_file(fs::path(VELMORA_TEST_BIN_DIR) / "u72m.bio", dir_ / "u72m.bio");
    testing_support::UseScenario("vorax_board 0 U72B 72001\n");
    g_library_loaded_as_the_close_acted = false;
    HoldACloseAtTheEnd([] {
        sim::vorax::SlowClose(0, 3'600'000);
        sim::vorax::OnLateAnswer(AnswerOnlyAfterTheEndNotingTheLibrary);
    });
    EXPECT_EQ(Run({}), 0);
    const int left_at_end = DeviceCallsLeftBehind();
    LetTheHeldCloseAnswer();
    sim::vorax::OnLateAnswer(nullptr);
    CloseVoraxDll(); // as the end would have, had the close answered

    EXPECT_EQ(left_at_end, 1) << "the end waited for the close";
    EXPECT_TRUE(g_library_loaded_as_the_close_acted.load()) << "the library was unloaded under the board's close";
    char closing[512];
    std::snprintf(closing, sizeof closing, Hardware13String[0], "U72B", "72001", 10u);
    const std::string logged = ErrorLogOf(dir_.path());
    EXPECT_NE(logged.find(closing), std::string::npos) << logged;
}

} // namespace

// ---- The simulated set a fresh install starts with ---------------------

// A KMX40 that takes frames on the program's word records them one after
// the other with gaps between, never at its sampling rate throughout.
bool RecordsInFrames(const DeviceTreeStr& d)
{
    return CatalogueOf(d).type_code == TypeCodeKmx40 && d.sync_analog_mode != 8;
}

// As PaceModules, but a row recording in frames is not waited for: it
// cannot keep up with its sampling clock.
void PaceStreamingModules() { testing_support::PaceModules(g_sim_ms, RecordsInFrames); }

// Only the run length is the user's; rates and channels stay as a fresh
// install has them.
void OpenDevicesAsInstalled(int first_start)
{
    OpenDevicesAtStartUp(first_start);
    AdcSetting.input_time_ms = g_input_ms;
    CheckDeviceTreeVars();
}

class DefaultSetTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The crates and modules of the default set; its boards stay out, as
        // their driver rings cannot take the steps of this test's clock.
        testing_support::UseScenario(std::string(sim::DefaultScenarioText()) + "vorax_driver missing\n");
        AdcCalls.chart_thread = [](int) { PaceStreamingModules(); };
    }
};

std::uint64_t FramesInFile(const fs::path& dat, const DeviceTreeStr& d)
{
    return fs::file_size(dat) / (static_cast<std::uint64_t>(d.nch) * static_cast<std::uint64_t>(d.point_bytes));
}

TEST_F(DefaultSetTest, StartRecordsEveryAnalogModuleToItsLengthAndTheRecordReopens)
{
    EXPECT_EQ(RecordAtFirstStart(1000.0, OpenDevicesAsInstalled), 0);

    std::vector<std::string> lines;
    {
        std::ifstream list(dir_ / "test.gfl");
        for (std::string line; std::getline(list, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    // The run list names every analog module's record, and the program
    // opened it again at the end without a complaint.
    EXPECT_EQ(uitest::Popups().size(), 2u) << "the start-up's two only";
    int framed = 0;
    std::set<std::string> modules;
    for (const std::string& par : lines) {
        SCOPED_TRACE(par);
        ASSERT_EQ(OpenAndReadParFile(par.c_str()), 0);
        const DeviceTreeStr& d = ReadParTemp;
        const HardwareStr& type = Hardware[d.type_index];
        modules.insert(type.full_name);
        fs::path dat = par;
        dat.replace_extension(".dat");
        ASSERT_TRUE(fs::exists(dat));
        const std::uint64_t frames = FramesInFile(dat, d);
        EXPECT_EQ(d.kadrs_inputed, frames) << "the record names the frames its file holds";
        std::int64_t in_segments = 0;
        for (int s = 0; s < SegmentsNewN; ++s) in_segments += SegmentsTemp[s].segment.seg_length;
        // Nothing of the default set cuts a record into segments: a KMX40
        // taking frames would open one per frame on every row.
        EXPECT_EQ(SegmentsNewN, 1);
        EXPECT_EQ(static_cast<std::uint64_t>(in_segments), frames) << "its segments add up to the record";
        if (type.type_code == TypeCodeKmx40 && d.sync_analog_mode != 8) {
            ++framed; // recorded for the run length, in frames with gaps
            EXPECT_GT(frames, 0u);
        } else {
            const auto planned = static_cast<std::uint64_t>(1000.0 * g_input_ms / d.kadr_period);
            EXPECT_EQ(frames, planned) << "the run ended when the module had its length";
        }
    }
    EXPECT_EQ(framed, 0) << "the default set's KMX40 streams";
    EXPECT_TRUE(modules.count("KMX90")) << "the KMX90 records too";
    // The digital modules took no part and left no file.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        const std::string name = entry.path().filename().string();
        for (const char* digital : {"KMX80", "KMX81", "KMX82"})
            EXPECT_EQ(name.find(digital), std::string::npos) << name;
    }
    EXPECT_TRUE(fs::exists(dir_ / "velmora2.grb"));
}

// The rescale warning of the first drawing step, when it is shown.
int ShownRescaleWarning()
{
    for (const int panel : uitest::ShownWindows()) {
        std::string title;
        GetPanelAttribute(panel, ATTR_TITLE, &title);
        if (title == "Предупреждение") return panel;
    }
    return 0;
}

int g_warnings_shown = 0;
int g_last_warning = 0;
bool g_stop_within_reach = false;
bool g_warning_in_front = false;

// The default set is too slow in places for the first screen of a run: the
// drawing enlarges the X scale once and says so. With the warning up, the
// user presses Stop, and the run ends.
TEST_F(DefaultSetTest, StopEndsTheRunWhileTheRescaleWarningShows)
{
    g_warnings_shown = 0;
    g_last_warning = 0;
    g_stop_within_reach = false;
    g_warning_in_front = false;
    AdcCalls.chart_thread = [](int first) {
        ChartThread(first);
        if (first) return;
        PaceStreamingModules();
        const int warning = ShownRescaleWarning();
        if (warning == 0) return;
        if (warning != g_last_warning) ++g_warnings_shown;
        g_last_warning = warning;
        // The user leaves the warning up for two seconds of the run, then
        // presses Stop, and only then OK.
        if (g_sim_ms < 2000 || StopEvent.load() != 0) return;
        g_stop_within_reach = uitest::Reachable(panelHandle);
        g_warning_in_front = uitest::KeptInFrontOf(warning, panelHandle);
        uitest::PressButton(panelHandle, MAINPANEL_STOP_RU);
        uitest::PressButton(warning, WARNING_OK);
    };
    EXPECT_EQ(RecordAtFirstStart(60'000.0, OpenDevicesAsInstalled), 0);
    EXPECT_EQ(g_warnings_shown, 1);
    EXPECT_TRUE(g_stop_within_reach) << "the warning held back the main window";
    EXPECT_TRUE(g_warning_in_front) << "the warning could hide behind the main window";
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (d.in_run && d.kadr_period > 0) {
            EXPECT_LT(static_cast<double>(d.kadrs_inputed) * d.kadr_period, 10e6) << "stopped long before its minute";
        }
    }
}

// The settings question of a record being opened, counted and answered
// with its presets each time it is asked.
int g_settings_questions = 0;
bool g_counting_questions = false;
void CountTheSettingsQuestions(void*)
{
    if (!g_counting_questions) return;
    const int panel = GetActivePanel();
    std::string title;
    if (panel > 0) GetPanelAttribute(panel, ATTR_TITLE, &title);
    if (title == "Подтверждение перезаписи параметров") {
        ++g_settings_questions;
        uitest::PressButton(panel, CONFIRM_CONTINUE);
    }
    PostDeferredCall(CountTheSettingsQuestions, nullptr);
}

// A run that enlarged the X scale on its first screen, then a close: the
// next plain start opens the record the run left without asking whether
// to keep settings that are the record's own.
TEST_F(DefaultSetTest, TheRecordOfARunThatRescaledReopensWithoutAskingAboutTheSettings)
{
    AdcCalls.chart_thread = [](int first) {
        ChartThread(first);
        if (first) return;
        PaceStreamingModules();
        if (const int warning = ShownRescaleWarning()) uitest::PressButton(warning, WARNING_OK);
    };
    EXPECT_EQ(RecordAtFirstStart(1000.0, OpenDevicesAsInstalled), 0);
    ASSERT_TRUE(fs::exists(dir_ / "test.gfl"));
    ASSERT_NE(ReadParTempTimePerDiv, GraphSetting.time_per_div) << "the record is shown at a scale of its own";

    CountModulesShownAtNextStart();
    g_settings_questions = 0;
    g_counting_questions = true;
    PostDeferredCall(CountTheSettingsQuestions, nullptr);
    EXPECT_EQ(Run({}), 0);
    g_counting_questions = false;
    StartUpCalls.set_sync_led = nullptr;
    EXPECT_GT(g_modules_shown, 0) << "the record is open again";
    EXPECT_EQ(g_settings_questions, 0);
}

std::vector<double> DoublesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<double> values(bytes.size() / sizeof(double));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    return values;
}

// A default recording of six seconds, a whole period of the slowest
// signal: every module's channel shows a signal inside its range, bridge
// modules too (in volts, as their ranges are given), and on a like share of
// the one graph window that all of them share by default, so that none
// squashes the others.
TEST_F(DefaultSetTest, EveryModuleRecordsASignalOnALikeShareOfTheSharedWindow)
{
    EXPECT_EQ(RecordAtFirstStart(6000.0, OpenDevicesAsInstalled), 0);

    struct Trace {
        std::string name;
        double low, high;
    };
    std::vector<Trace> traces;
    std::ifstream list(dir_ / "test.gfl");
    for (std::string par; std::getline(list, par);) {
        if (!par.empty() && par.back() == '\r') par.pop_back();
        ASSERT_EQ(OpenAndReadParFile(par.c_str()), 0) << par;
        const std::string serial(ReadParTemp.serial, strnlen(ReadParTemp.serial, 16));
        const int row = RowOfSerial(serial);
        ASSERT_GE(row, 0) << serial;
        const DeviceTreeStr& d = DevicesTree[row];
        EXPECT_EQ(d.chan_window[d.kadr_chan[0]], 1) << "one window for all";
        fs::path dat = par;
        dat.replace_extension(".dat");
        const std::vector<double> values = DoublesOf(dat);
        ASSERT_FALSE(values.empty()) << serial;
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        double max = 0.0, min = 0.0;
        GetMinMaxRange(row, d.kadr_chan[0], &max, &min);
        const std::string name = std::string(CatalogueOf(d).full_name) + " " + serial;
        EXPECT_GE(*low, min) << name;
        EXPECT_LE(*high, max) << name;
        traces.push_back({name, *low, *high});
    }
    EXPECT_EQ(traces.size(), 12u) << "every analog module of the crates";
    double low = 0.0, high = 0.0;
    for (const Trace& t : traces) {
        low = std::min(low, t.low);
        high = std::max(high, t.high);
    }
    // The window's axis spans every trace; each covers a sixth of it at least.
    for (const Trace& t : traces) EXPECT_GE(t.high - t.low, (high - low) / 6.0) << t.name << ": " << t.low << " .. " << t.high;
}

// ---- A new user's first hour with the default set ----------------------

namespace {

// What the user met in the first hour, kept for checks one line each.
struct FirstHourSeen {
    std::string status;      // the status line after the recording
    std::int32_t segments = -1; // segments of the record as recorded
    int rescale_warnings = 0; // X-scale warnings the run put up
    int last_warning = 0;     // the panel of the last one
    bool stopped = false;    // the recording had to be stopped by hand
    std::uint64_t sim_ms = 0; // the devices' time when it ended
    // The devices of the record: row, frames, period (µs), in frames with gaps.
    struct Row {
        int row;
        std::string name;
        std::uint64_t frames;
        double period_us;
        bool gaps;
        fs::path dat;
    };
    std::vector<Row> recorded;
    std::vector<int> analog;   // rows of the run with inputs
    fs::path exported;         // the export of all modules
    std::string block_saved;   // the message after the block was saved
    std::vector<std::uint64_t> after_erase; // frames of `recorded` after the erase
    std::string block_erased;  // the message after it was erased
};

// The devices' clock runs on only while they keep up. Were the run to go on
// long past its length by the program's own clock (which the waits move on
// far faster than the devices' under the test's clock), the user would stop it.
std::uint64_t g_first_pass_ns = 0;
void PaceTheFirstHour()
{
    PaceStreamingModules();
    if (g_first_pass_ns == 0) g_first_pass_ns = util::MonotonicNs();
    if (static_cast<double>(util::MonotonicNs() - g_first_pass_ns) > (g_input_ms + 600'000.0) * 1e6 &&
        StopEvent.load() == 0)
        StopEvent = 1;
}

// The crate server goes away during a recording of the default set: the
// user is told once, in the language of the moment, which module was lost,
// whatever the modules of the crate report on their own.
TEST_F(DefaultSetTest, ALostCrateServerIsToldInOneBoxInTheLanguageOfTheMoment)
{
    static bool down;
    static int language;
    struct Case {
        int language;
        const char* told;
    };
    for (const Case& c : {Case{0, "Потеряна связь с модулем "}, Case{1, "Connection with module "}}) {
        SCOPED_TRACE(c.language);
        for (const auto& entry : fs::directory_iterator(dir_.path()))
            if (entry.path().filename() != "velmora.uir") fs::remove_all(entry.path());
        DevicesN = 0;
        ActiveDevices = OpenedDevices = 0;
        down = false;
        language = c.language;
        uitest::StopScript();
        uitest::StartScript();
        FailAndEndOnUnansweredPopups();
        uitest::AnswerConfirm(0);
        uitest::AnswerMessage(); // the devices found
        uitest::AnswerMessage(); // the loss
        g_input_ms = 3'600'000.0;
        g_sim_ms = 0;
        StartUpCalls.open_devices_at_start_up = [](int first_start) {
            OpenDevicesAsInstalled(first_start);
            Language = language;
        };
        AdcCalls.chart_thread = [](int) {
            if (down) {
                // Nothing arrives any more: the clock runs on by itself.
                sim::AdvanceClockNs(100'000'000);
                return;
            }
            PaceStreamingModules();
            if (g_sim_ms >= 3000) {
                kmxsim::SetServerDown("127.0.0.1", 11111, true);
                down = true;
            }
        };
        EXPECT_EQ(Run({"start"}), 0);
        kmxsim::SetServerDown("127.0.0.1", 11111, false);
        Language = 0;
        ASSERT_TRUE(down);
        const auto popups = uitest::Popups();
        ASSERT_GE(popups.size(), 2u);
        std::vector<std::string> after_start_up;
        for (std::size_t i = 2; i < popups.size(); ++i) after_start_up.push_back(popups[i].title + "|" + popups[i].text);
        ASSERT_EQ(after_start_up.size(), 1u) << ::testing::PrintToString(after_start_up);
        EXPECT_TRUE(popups[2].text.starts_with(c.told)) << popups[2].text;
    }
}

} // namespace

class FirstHourTest : public DefaultSetTest {
protected:
    void SetUp() override
    {
        DefaultSetTest::SetUp();
        seen_ = FirstHourSeen{};
        g_first_pass_ns = 0;
        current_ = this;
        // The run draws as the program does, and the user leaves every
        // warning it shows up until the run is over.
        AdcCalls.chart_thread = [](int first) {
            ChartThread(first);
            if (first) return;
            PaceTheFirstHour();
            FirstHourSeen& seen = current_->seen_;
            if (const int warning = ShownRescaleWarning(); warning != 0 && warning != seen.last_warning) {
                ++seen.rescale_warnings;
                seen.last_warning = warning;
            }
        };
        // Once the run procedure has put the window back, the user works
        // with the record.
        RunCalls.update_chanel_menu = [] { PostDeferredCall(TheUsersHour, nullptr); };
    }
    void TearDown() override
    {
        current_ = nullptr;
        DefaultSetTest::TearDown();
    }

    static void TheUsersHour(void*)
    {
        current_->LookAtTheRecord();
        current_->ExportAll();
        current_->SaveAndEraseABlock();
        uitest::RequestClose(panelHandle);
    }

    void LookAtTheRecord()
    {
        if (const int warning = ShownRescaleWarning()) uitest::PressButton(warning, 2);
        seen_.stopped = StopEvent.load() != 0;
        seen_.sim_ms = g_sim_ms;
        GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &seen_.status);
        seen_.segments = SegmentsN.load();
        for (int r = 0; r < DevicesN; ++r) {
            const DeviceTreeStr& d = DevicesTree[r];
            if (d.in_run && CatalogueOf(d).channels > 0) seen_.analog.push_back(r);
            if (!d.data_present) continue;
            seen_.recorded.push_back({r, std::string(CatalogueOf(d).full_name) + " (" + d.serial + ")",
                                      d.kadrs_inputed, d.kadr_period, RecordsInFrames(d), Memory[r].dat_path});
        }
    }

    // File -> Export data, every module and channel, the whole record, as text.
    void ExportAll()
    {
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_EXPORT);
        const int dialog = GetActivePanel();
        const auto ensure = [&](int control, int wanted) {
            int value = -1;
            GetCtrlVal(dialog, control, &value);
            if (value != wanted) uitest::PressButton(dialog, control);
        };
        ensure(EXPORTPNL_ALL, 1);
        ensure(EXPORTPNL_ALLCHANS, 1);
        ensure(EXPORTPNL_BINARY, 0);
        ensure(EXPORTPNL_HEADER, 1);
        uitest::EnterValue(dialog, EXPORTPNL_DECIMATION, "1");
        seen_.exported = dir_ / "all.txt";
        uitest::AnswerFile(seen_.exported.string());
        uitest::AnswerMessage();
        uitest::PressButton(dialog, EXPORTPNL_EXPORT);
    }

    // Block -> Block controls: the middle third of the record, saved as a
    // record of its own and then cut out.
    void SaveAndEraseABlock()
    {
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_CONTROLS);
        const int panel = GetActivePanel();
        const auto third = static_cast<std::uint64_t>(g_input_ms * 10'000.0 / 3.0); // native 100-ns units
        uitest::EnterValue(panel, BLOCK_P_START, std::to_string(NativeToDiv(third)));
        uitest::EnterValue(panel, BLOCK_P_END, std::to_string(NativeToDiv(2 * third)));
        uitest::AnswerFile((dir_ / "part.gfl").string());
        uitest::AnswerMessage();
        uitest::PressButton(panel, BLOCK_P_SAVE);
        seen_.block_saved = uitest::Popups().back().text;
        uitest::AnswerConfirm(1);
        uitest::AnswerMessage();
        uitest::PressButton(panel, BLOCK_P_ERASE);
        seen_.block_erased = uitest::Popups().back().text;
        for (const auto& row : seen_.recorded) seen_.after_erase.push_back(DevicesTree[row.row].kadrs_inputed);
        uitest::PressButton(panel, BLOCK_P_EXIT);
    }

    // The reference of a time-ordered look at the record: the fastest device
    // recording without gaps.
    const FirstHourSeen::Row& Fastest() const
    {
        const FirstHourSeen::Row* best = &seen_.recorded.front();
        for (const auto& row : seen_.recorded)
            if (!row.gaps && (best->gaps || row.period_us < best->period_us)) best = &row;
        return *best;
    }

    static inline FirstHourTest* current_ = nullptr;
    FirstHourSeen seen_;
};

std::vector<std::string> ListedParFiles(const fs::path& list)
{
    std::vector<std::string> lines;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

std::string ParOf(const fs::path& dat)
{
    fs::path par = dat;
    return par.replace_extension(".par").string();
}

// A new user's first recording of the default set, started from the command
// line: it ends by itself, every device's record is there (or the user is
// told why not), the export holds all of it, and a block of its middle is
// saved and cut out.
TEST_F(FirstHourTest, TheDefaultSetRecordsExportsAndCutsWithoutAWrongTurn)
{
    uitest::AnswerConfirm(0); // the fonts question: no settings file yet
    uitest::AnswerMessage();  // the devices found
    g_input_ms = 1000.0; // the KMX41 at its 3.4 Hz takes too few frames in it
    StartUpCalls.open_devices_at_start_up = OpenDevicesAsInstalled;
    EXPECT_EQ(Run({"start"}), 0);
    ASSERT_FALSE(seen_.recorded.empty()) << "the run ended with a record";
    // What the user met stays at hand for checks of one line each:
    // uitest::Popups() holds every box in order, seen_ the status line and
    // the segments of the record as recorded.

    // The run ended by itself within its length and the pacing's lag, with
    // one X-scale warning at most, and the record holds a few segments at most.
    EXPECT_FALSE(seen_.stopped);
    EXPECT_LE(static_cast<double>(seen_.sim_ms), g_input_ms + 3000.0);
    EXPECT_LE(seen_.rescale_warnings, 1);
    EXPECT_LE(seen_.segments, 3);

    // Every device of the run has its data and parameter file, listed in the
    // run list; a device left out is named in the status line and left no file.
    const std::vector<std::string> listed = ListedParFiles(dir_ / "test.gfl");
    for (const int r : seen_.analog) {
        const DeviceTreeStr& d = DevicesTree[r];
        const std::string name = std::string(CatalogueOf(d).full_name) + " (" + d.serial + ")";
        SCOPED_TRACE(name);
        const fs::path dat = dir_ / (std::string("test") + d.file_suffix + ".dat");
        const bool in_list = std::find(listed.begin(), listed.end(), ParOf(dat)) != listed.end();
        if (in_list) {
            EXPECT_TRUE(fs::exists(dat));
            EXPECT_TRUE(fs::exists(ParOf(dat)));
        } else {
            EXPECT_NE(seen_.status.find(name), std::string::npos) << seen_.status;
            EXPECT_FALSE(fs::exists(dat));
            EXPECT_FALSE(fs::exists(ParOf(dat)));
        }
    }
    EXPECT_EQ(listed.size(), seen_.recorded.size());

    // The export lasts as long as the record: one line per frame of the
    // fastest device recording without gaps.
    const FirstHourSeen::Row& fastest = Fastest();
    std::ifstream text(seen_.exported, std::ios::binary);
    std::string line;
    std::uint64_t lines_after_header = 0;
    bool in_data = false;
    std::string header_frames;
    while (std::getline(text, line)) {
        if (line.rfind("Number of frames: ", 0) == 0) header_frames = line.substr(18);
        if (in_data) ++lines_after_header;
        if (line.rfind("Data as Time Sequence:", 0) == 0) in_data = true;
    }
    // After the marker: the two column lines and an empty one, then the data.
    EXPECT_EQ(lines_after_header - 3, fastest.frames);
    EXPECT_EQ(std::stoull(header_frames), fastest.frames);
    EXPECT_NEAR(static_cast<double>(fastest.frames) * fastest.period_us / 1000.0, g_input_ms, 0.01 * g_input_ms);

    // The block's third of the record became a record of its own: every
    // device that has frames in it, the others named.
    EXPECT_EQ(seen_.block_saved.rfind(Block11String[0], 0), 0u) << seen_.block_saved;
    const std::vector<std::string> part = ListedParFiles(dir_ / "part.gfl");
    for (const auto& row : seen_.recorded) {
        SCOPED_TRACE(row.name);
        const std::string suffix = DevicesTree[row.row].file_suffix;
        const std::string par = (dir_ / ("part" + suffix + ".par")).string();
        const double third = static_cast<double>(row.frames) / 3.0;
        if (std::find(part.begin(), part.end(), par) == part.end()) {
            EXPECT_NE(seen_.block_saved.find(row.name), std::string::npos) << seen_.block_saved;
            continue;
        }
        ASSERT_EQ(OpenAndReadParFile(par.c_str()), 0);
        if (!row.gaps) {
            EXPECT_NEAR(static_cast<double>(ReadParTemp.kadrs_inputed), third, 2.0);
        }
        EXPECT_EQ(FramesInFile(dir_ / ("part" + suffix + ".dat"), DevicesTree[row.row]), ReadParTemp.kadrs_inputed);
    }

    // The same third was cut out of the record: its files are shorter by it.
    EXPECT_EQ(seen_.block_erased, Block18String[0]);
    for (std::size_t i = 0; i < seen_.recorded.size(); ++i) {
        const auto& row = seen_.recorded[i];
        SCOPED_TRACE(row.name);
        if (!row.gaps) {
            EXPECT_NEAR(static_cast<double>(seen_.after_erase[i]), static_cast<double>(row.frames) * 2.0 / 3.0, 2.0);
        }
        ASSERT_EQ(OpenAndReadParFile(ParOf(row.dat).c_str()), 0);
        EXPECT_EQ(ReadParTemp.kadrs_inputed, seen_.after_erase[i]);
        EXPECT_EQ(FramesInFile(row.dat, ReadParTemp), seen_.after_erase[i]);
    }
}
