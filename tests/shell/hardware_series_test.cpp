// A hardware series of the U72B recorded by the whole program: started with
// "start", the module is prepared and started once, each synchronisation
// pulse of its input brings one run of the series, and every run leaves its
// own data file, parameter file and run list.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/sim_codes.h"
#include "board/wvorax_sim_control.h"
#include "kmx_sim_control.h"
#include "rx/rx_sim_control.h"
#include "engine/adc.h"
#include "shared/hardware.h"
#include "engine/hardware_search.h"
#include "shared/language.h"
#include "shell/command_line.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shell/run.h"
#include "shared/var.h"
#include "hardware_setup/menu_adc_parm.h"
#include "record_files/file.h"
#include "platform/ui/ui_gtest.h"
#include "sim/sim_core.h"
#include "sim/sim_test_controls.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSerial = "72001";
constexpr int kRuns = 3;
constexpr std::uint64_t kFramesPerRun = 40;

int RowOfSerial(const char* serial)
{
    for (int r = 0; r < DevicesN; ++r)
        if (std::strncmp(DevicesTree[r].serial, serial, sizeof DevicesTree[r].serial) == 0) return r;
    return -1;
}

// What the user set in the hardware setup and the start-mode dialog: the
// U72B on channel 0 at 1000 frames a second, started by its external input,
// with "use hardware synchronisation while recording series"; a series of
// three runs of 40 ms.
void OpenAndConfigureTheU72B(int first_start)
{
    OpenDevicesAtStartUp(first_start);
    const int row = RowOfSerial(kSerial);
    if (row < 0) return;
    DeviceTreeStr& d = DevicesTree[row];
    std::fill(std::begin(d.chan_on), std::end(d.chan_on), 0);
    d.chan_on[0] = 1;
    d.range[0] = 0;
    d.kadr_period = 1000.0; // µs: one frame a millisecond
    d.start_sync = 2;    // external digital start
    d.family_mode[2] = 1;
    ZapuskMode = Series;
    ZapuskSynchroTimeMode = 1;
    ZapuskSynchroN = kRuns;
    ZapuskSynchroDelay = 0;
    ZapuskSynchroOnlyFirst = 0;
    ZapuskDirCreateOn = 0;
    WriteSerialSegmentsToOneFile = 0;
    AdcSettingKadrsMode = 0;
    AdcSetting.input_time_ms = static_cast<double>(kFramesPerRun);
    TestAndCorrectRate1(row);
    CheckDeviceTreeVars();
}

class HardwareSeriesTest : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        cwd_ = fs::current_path();
        for (const char* file : {"velmora.uir", "u72m.bio"})
            fs::copy_file(fs::path(VELMORA_TEST_BIN_DIR) / file, dir_ / file);
        SetUIResourceDirectory(dir_.path().c_str());
        // Pulses every 150 ms of real time: each run of 40 frames is done
        // well before the next one comes.
        sim::SetScenarioText(std::string("vorax_board 0 U72B ") + kSerial + " sync=150\n");
        sim::UseManualClock(false);
        sim::vorax::Reset();
        kmxsim::Reset();
        sim::rx::Reset();
        for (auto& row : DevicesTree) row = DeviceTreeStr{};
        DevicesN = 0;
        ActiveDevices = OpenedDevices = 0;
        Language = 0;
        ClearCommandLine();
        InstallProgramCalls();
        StartUpCalls.open_devices_at_start_up = OpenAndConfigureTheU72B;
        starts_before_ = StartCalls();
        // The user closes the window once the recording is shown.
        RunCalls.update_chanel_menu = [] { PostDeferredCall(CloseMainWindow, nullptr); };
    }

    void TearDown() override
    {
        fs::current_path(cwd_);
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        sim::SetScenarioText({});
        sim::vorax::Reset();
        kmxsim::Reset();
        sim::rx::Reset();
        InstallProgramCalls();
        ClearCommandLine();
        ZapuskMode = SingleRun;
        ZapuskDirCreateOn = 1; // as the program starts
        ExitFlag = 0;
        UiHarnessTest::TearDown();
    }

    static void CloseMainWindow(void*)
    {
        if (panelHandle > 0) uitest::RequestClose(panelHandle);
    }

    static int StartCalls()
    {
        int n = 0;
        for (const auto& c : sim::vorax::Calls()) n += c.name == "StartVDevice";
        return n;
    }

    int Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), (dir_ / "velmora2").string());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        args_ = std::move(args);
        return VelmoraMain(static_cast<int>(argv.size()), argv.data());
    }

    testing_support::TempDir dir_;
    fs::path cwd_;
    std::vector<std::string> args_;
    int starts_before_ = 0;
};

TEST_F(HardwareSeriesTest, EachPulseBringsOneRunIntoItsOwnFiles)
{
    uitest::AnswerConfirm(0); // the fonts question: no settings file yet
    uitest::AnswerMessage();  // the devices found
    EXPECT_EQ(Run({"start"}), 0);

    const int row = RowOfSerial(kSerial);
    ASSERT_GE(row, 0);
    const DeviceTreeStr& d = DevicesTree[row];
    EXPECT_EQ(GlobalHardwareSeriesEnabled.load(), 1);
    EXPECT_EQ(GlobalHardwareInitDisable.load(), 0) << "the last run stopped the module";
    EXPECT_EQ(StartCalls(), 1) << "the module is started once for the whole series";

    // The frames of the block the program handed over: byte 56.
    bool series_block = false;
    for (const auto& c : sim::vorax::Calls())
        if (c.name == "SetParametersStream") series_block |= c.block().series_kadrs == static_cast<int>(kFramesPerRun);
    EXPECT_TRUE(series_block);

    const double frame_hz = 1'000'000.0 / d.kadr_period;
    const std::uint32_t serial = sim::vorax::SerialNumber(kSerial);
    for (int run = 0; run < kRuns; ++run) {
        char name[32];
        std::snprintf(name, sizeof name, "test#%04d", run + 1);
        SCOPED_TRACE(name);
        const fs::path list = dir_ / (std::string(name) + ".gfl");
        ASSERT_TRUE(fs::exists(list));
        std::ifstream in(list);
        std::string par;
        std::getline(in, par);
        if (!par.empty() && par.back() == '\r') par.pop_back();
        ASSERT_EQ(OpenAndReadParFile(par.c_str()), 0) << par;
        EXPECT_EQ(ReadParTemp.kadrs_inputed, kFramesPerRun);
        fs::path dat = par;
        dat.replace_extension(".dat");
        std::ifstream data(dat, std::ios::binary);
        std::vector<std::int16_t> codes(kFramesPerRun);
        data.read(reinterpret_cast<char*>(codes.data()), static_cast<std::streamsize>(codes.size() * 2));
        ASSERT_EQ(static_cast<std::size_t>(data.gcount()), codes.size() * 2) << dat;
        EXPECT_EQ(fs::file_size(dat), kFramesPerRun * 2);
        // Run k holds frames k*40 .. k*40+39 of the module's stream.
        for (std::uint64_t f = 0; f < kFramesPerRun; ++f) {
            const std::uint64_t frame = static_cast<std::uint64_t>(run) * kFramesPerRun + f;
            const double v = sim::SignalValue(serial, 0, frame, frame_hz);
            ASSERT_EQ(codes[f], static_cast<std::int16_t>(sim::ConverterCode(v, 3.0, 8000, -8192, 8191)))
                << "frame " << f;
        }
    }
}

} // namespace
