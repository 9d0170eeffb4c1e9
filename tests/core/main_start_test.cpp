// Start-up and shut-down: the command line, a missing panels file, the
// About box, and the whole program started in this process on simulated
// crates and KMX61 modules, its popups answered through the harness.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/adc.h"
#include "core/hardware.h"
#include "core/hardware_search.h"
#include "core/language.h"
#include "core/main_start.h"
#include "core/main_state.h"
#include "core/run.h"
#include "core/var.h"
#include "display/graph.h"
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
#include "tests/support/sim_scenario.h"
#include "tests/support/temp_dir.h"
#include "velmora_uir.h"

namespace {

namespace fs = std::filesystem;

// The devices as start-up opens them, with the rate and duration the user
// would have chosen in the hardware setup (610 Hz).
double g_input_ms = 1000.0;

// The modules deliver as their clock runs. Each pass of the input wait moves
// it on by 100 ms, but only while the acquisition thread keeps up (within a
// second), so a busy machine never overflows the simulated crates.
std::uint64_t g_sim_ms = 0;
void PaceModules()
{
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || d.kadr_period <= 0) continue;
        const double due = (static_cast<double>(g_sim_ms) - 1000.0) * 1000.0 / d.kadr_period * d.nch;
        if (static_cast<double>(n_pointsArray[r].load()) < due) return;
    }
    g_sim_ms += 100;
    sim::AdvanceClockNs(100'000'000);
}
void OpenDevicesAndSetRates(int first_start)
{
    OpenDevicesAtStartUp(first_start);
    AdcSetting.input_time_ms = g_input_ms;
    for (int r = 0; r < DevicesN; ++r) {
        if (CatalogueOf(DevicesTree[r]).kind != KindCrateModule) continue;
        DevicesTree[r].kadr_period = 1'000'000.0 / Kmx61Rates[15];
        FamilyTestRate(r);
    }
    CheckDeviceTreeVars();
}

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

// The program's directory: a copy of the panels file in a fresh directory,
// so the settings file and the records land there.
class ProgramTest : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        cwd_ = fs::current_path();
        fs::copy_file(fs::path(VELMORA_TEST_BIN_DIR) / "velmora.uir", dir_ / "velmora.uir");
        SetUIResourceDirectory(dir_.path().c_str());
        testing_support::UseScenario(kScenario);
        sim::UseManualClock(true);
        AdcCalls.chart_thread = [](int) { PaceModules(); };
        g_sim_ms = 0;
        // The user closes the window once the run procedure has put it back.
        RunCalls.update_chanel_menu = [] { PostDeferredCall(CloseMainWindow, nullptr); };
    }

    void TearDown() override
    {
        fs::current_path(cwd_); // start-up made the program directory the working directory
        UiHarnessTest::TearDown();
    }

    static void CloseMainWindow(void*)
    {
        if (panelHandle > 0) uitest::RequestClose(panelHandle);
    }

    int Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), (dir_ / "velmora2").string());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        args_ = std::move(args);
        return VelmoraMain(static_cast<int>(argv.size()), argv.data());
    }

    // Crates and KMX61 modules only: no board driver, so no boards.
    static constexpr const char* kScenario = R"(vorax_driver missing
crate_server 127.0.0.1 11111
crate 127.0.0.1 11111 BOX0001 2
module BOX0001 1 KMX61 61001
module BOX0001 2 KMX61 61002
)";

    util::ManualClockScope clock_{1'700'000'000LL * 1'000'000'000LL};
    testing_support::TempDir dir_;
    fs::path cwd_;
    std::vector<std::string> args_;
};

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
    uitest::AnswerConfirm(0); // the fonts question: no settings file yet
    uitest::AnswerMessage();  // the devices found
    g_input_ms = 1000.0;
    StartUpCalls.open_devices_at_start_up = OpenDevicesAndSetRates;
    EXPECT_EQ(Run({"start"}), 0);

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

// What the status line of the main window shows.
std::string g_status;
void KeepStatus()
{
    GetCtrlVal(panelHandle, 10, &g_status);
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
    uitest::AnswerConfirm(0);
    uitest::AnswerMessage();
    g_input_ms = 1000.0;
    StartUpCalls.open_devices_at_start_up = OpenDevicesWithRelativeTime;
    RunCalls.update_chanel_menu = [] {
        KeepStatus();
        PostDeferredCall(CloseMainWindow, nullptr);
    };
    g_status.clear();
    EXPECT_EQ(Run({"start"}), 0);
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

} // namespace

// ---- The simulated set a fresh install starts with ---------------------

// A KMX40 that takes frames on the program's word records them one after
// the other with gaps between, never at its sampling rate throughout.
bool RecordsInFrames(const DeviceTreeStr& d)
{
    return CatalogueOf(d).type_code == 10016 && d.sync_analog_mode != 8;
}

// As PaceModules, but a row recording in frames is not waited for: it
// cannot keep up with its sampling clock.
void PaceStreamingModules()
{
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || d.kadr_period <= 0 || RecordsInFrames(d)) continue;
        const double due = (static_cast<double>(g_sim_ms) - 1000.0) * 1000.0 / d.kadr_period * d.nch;
        if (static_cast<double>(n_pointsArray[r].load()) < due) return;
    }
    g_sim_ms += 100;
    sim::AdvanceClockNs(100'000'000);
}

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
    uitest::AnswerConfirm(0); // the fonts question: no settings file yet
    uitest::AnswerMessage();  // the devices found
    g_input_ms = 1000.0;
    StartUpCalls.open_devices_at_start_up = OpenDevicesAsInstalled;
    EXPECT_EQ(Run({"start"}), 0);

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
        EXPECT_EQ(static_cast<std::uint64_t>(in_segments), frames) << "its segments add up to the record";
        if (type.type_code == 10016 && d.sync_analog_mode != 8) {
            ++framed; // recorded for the run length, in frames with gaps
            EXPECT_GT(frames, 0u);
        } else {
            const auto planned = static_cast<std::uint64_t>(1000.0 * g_input_ms / d.kadr_period);
            EXPECT_EQ(frames, planned) << "the run ended when the module had its length";
        }
    }
    EXPECT_EQ(framed, 1);
    EXPECT_TRUE(modules.count("KMX90")) << "the KMX90 records too";
    // The digital modules took no part and left no file.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        const std::string name = entry.path().filename().string();
        for (const char* digital : {"KMX80", "KMX81", "KMX82"})
            EXPECT_EQ(name.find(digital), std::string::npos) << name;
    }
    EXPECT_TRUE(fs::exists(dir_ / "velmora2.grb"));
}
