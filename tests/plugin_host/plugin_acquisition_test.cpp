// A plug-in device in a recording over a simulated KMX61 module: the
// plug-in's new channel is written as its device's data file, frame for
// frame the plug-in's function of the source's own file.
#include <chrono>
#include <cmath>
#include <string>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "shared/segments_table.h"
#include "shell/main_start.h"
#include "engine/adc.h"
#include "shared/language.h"
#include "drivers/kmx.h"
#include "drivers/kmx61.h"
#include "platform/ui/ui_test_harness.h"
#include "plugin_host_fixture.h"
#include "record_files/file.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/let_program_run.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kModule = "61001";
constexpr int kRateCode = 15; // 610 Hz

std::vector<double> ReadValues(const std::string& path) { return testing_support::ReadSamples<double>(path); }

class PluginAcquisition : public EngineTest {
protected:
    int src_ = -1;
    int row_ = -1;
    testing_support::TempDir dir_;

    void SetUp() override
    {
        EngineTest::SetUp();
        WireProgramForEngineRun();
        DiscoverAndOpen();
        src_ = RowOf(kModule);
        ASSERT_GE(src_, 0);
        RecordOnly({src_});
        FourChannelsAt(src_, Kmx61Rates[kRateCode]);
        // The block size the module's driver announces once it has run: the
        // simulated clock runs ahead of the thread, so blocks get that large.
        DevicesTreeOption[src_].max_block_bytes = KmxReceiveBlockBytes;
        SingleRunOf(3000.0);
        CheckDeviceTreeVars();
    }

    void TearDown() override
    {
        StopEngine(); // the plug-in closes only once nothing feeds it
        if (row_ >= 0) PluginClose(row_);
        PluginN = 0;
        AdcCalls = AdcHooks{};
        DeviceTreeMoves.plugin_count = nullptr;
        DeviceTreeMoves.plugin_move = nullptr;
        DeviceTreeVarsCalls = DeviceTreeVarsHooks{};
        uitest::StopScript();
        EngineTest::TearDown();
    }

    // Adds the test plug-in as a device fed by the module and opens it.
    void AddPlugin(double gain, const std::string& path = TestPlugin("tp_full"))
    {
        auto record = std::make_unique<PluginStr>();
        std::string error;
        ASSERT_EQ(ReadDllPlugin(path.c_str(), *record, error), 0) << error;
        if (record->parameters > 2) {
            record->value_parameters_dbl[2] = gain;
            record->value_parameters_int[0] = 1;      // from one frame on: the run's last frames reach it
            record->value_parameters_int[1] = 100000; // takes all that waits
        }
        uitest::AnswerMessage();
        ASSERT_EQ(AddPluginToDevices(*record, error, &row_), 0) << error;
        ASSERT_EQ(DevicesTree[row_].parent_row, src_);
        ASSERT_EQ(DeviceOpen(row_), 0) << PluginInitError();
        CheckDeviceTreeVars();
    }

    // Records until the run ends, or, with `stop_at` frames of the source
    // taken, until the user stops it there. With `pace` the module's clock
    // waits for the acquisition to take what the module has delivered and
    // for the plug-in to work through it, as on a machine that keeps up.
    // With `inside`, Stop waits until that plug-in is inside a call.
    void Record(const std::string& base, std::uint64_t stop_at = 0, bool pace = false,
                const WaywardPlugin* inside = nullptr)
    {
        StartRecording(base);
        if (HasFatalFailure()) return;
        testing_support::RunBound bound;
        std::uint64_t sim_ms = 0;
        while (complete.load() == 0) {
            const double delivered = static_cast<double>(sim_ms > 20 ? sim_ms - 20 : 0) * 1000.0 /
                                     DevicesTree[src_].kadr_period * 4;
            if (bound.Passed() || !pace ||
                (PluginFeedIdle(row_) && static_cast<double>(PointsInputedArray[src_].load()) >= delivered)) {
                AdvanceMs(5);
                sim_ms += 5;
            }
            HandleCommonStart();
            if (stop_at > 0 && SamplesInputed(DevicesTree[src_]) >= 4 * stop_at && (inside == nullptr || inside->Calls() > 0))
                StopEvent = 1;
            testing_support::LetTheProgramRun();
        }
        InputWaitForEnd(0, 1);
        StopInput();
        CloseDatFiles();
    }

    // The source's data file holds exactly the frames its row counts.
    void ExpectWholeSourceFile(std::uint64_t frames)
    {
        EXPECT_EQ(DevicesTree[src_].kadrs_inputed, frames);
        EXPECT_EQ(ReadValues(Memory[src_].dat_path).size(), frames * 4);
    }

    static std::string Losses(std::string* stopped_by = nullptr)
    {
        std::string losses, by;
        TakePluginRunReport(losses, by);
        if (stopped_by) *stopped_by = by;
        return losses;
    }
};

TEST_F(PluginAcquisition, ThePluginDeviceRecordsItsChannelBesideTheSource)
{
    AddPlugin(3.0);
    ASSERT_EQ(DevicesTree[row_].opened, 1);
    ASSERT_EQ(DevicesTree[row_].in_run, 1);
    ASSERT_EQ(DevicesTree[row_].nch, 1);
    EXPECT_STREQ(DevicesTree[row_].chan_name[0], "gained");
    EXPECT_DOUBLE_EQ(DevicesTree[row_].kadr_period, DevicesTree[src_].kadr_period);

    Record((dir_ / "rec").string(), 0, true); // the plug-in keeps up: its record is whole
    EXPECT_EQ(PluginList[0].stopped, 1);

    const std::uint64_t frames = DevicesTree[src_].kadrs_to_input;
    ASSERT_EQ(frames, 1830u);
    EXPECT_EQ(DevicesTree[row_].kadrs_inputed, frames);
    const std::vector<double> source = ReadValues(Memory[src_].dat_path);
    const std::vector<double> made = ReadValues(Memory[row_].dat_path);
    EXPECT_EQ(std::string(Memory[row_].dat_path), (dir_ / "recTestPlug.dat").string());
    ASSERT_EQ(source.size(), frames * 4);
    ASSERT_EQ(made.size(), frames);
    for (std::size_t k = 0; k < frames; ++k) ASSERT_DOUBLE_EQ(made[k], 3.0 * source[k * 4]) << "frame " << k;
}

// A plug-in named in Cyrillic: its row keeps the name in code page 1251,
// the data file on disk is named in UTF-8, the parameter file carries the
// code page 1251 bytes, and opened again it joins the plug-in's row by them;
// the record information shows the name in UTF-8.
TEST_F(PluginAcquisition, ACyrillicNameIsRecordedInCodePage1251AndNamesTheFileInUtf8)
{
    AddPlugin(3.0, TestPlugin("tp_cyrillic"));
    ASSERT_EQ(DevicesTree[row_].in_run, 1) << DevicesTreeOption[row_].plugin_error[1];
    // 15 letters of 16 and the terminator.
    const std::string stored = std::string("\xCF\xEB\xE0\xE3\xE8\xED \xAB\xA8\xEC\xEA\xEE\xF1\xF2\xFC") + '\0';
    EXPECT_EQ(std::string(DevicesTree[row_].serial, 16), stored);

    Record((dir_ / "rec").string(), 0, true); // the plug-in keeps up: its record is whole

    const std::filesystem::path file = dir_ / "recПлагин «Ёмкость».dat";
    EXPECT_EQ(std::string(Memory[row_].dat_path), file.string());
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(ReadValues(file.string()).size(), DevicesTree[src_].kadrs_to_input);

    // No segments: the device row follows the header, its GPS record and the
    // time per division, 17135 + 112 + 8; the serial lies 28 bytes into it.
    ASSERT_EQ(SegmentsN.load(), 0);
    const std::filesystem::path par = dir_ / "recПлагин «Ёмкость».par";
    ASSERT_EQ(WriteParFile(par.c_str(), row_), 0);
    constexpr std::size_t Serial = 17135 + 112 + 8 + 28;
    std::FILE* f = std::fopen(par.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string in_file(16, '\0');
    ASSERT_EQ(std::fseek(f, Serial, SEEK_SET), 0);
    ASSERT_EQ(std::fread(in_file.data(), 1, 16, f), 16u);
    std::fclose(f);
    EXPECT_EQ(in_file, stored);

    const int rows = DevicesN;
    ASSERT_EQ(LoadParFile(par.c_str(), 2), 0);
    EXPECT_EQ(DevicesN, rows);
    EXPECT_EQ(DevicesTree[row_].data_present, 1);
    const std::string info = MakeRecordInfoText();
    EXPECT_NE(info.find("serial number: Плагин «Ёмкость\n"), std::string::npos) << info;
    CloseLoadedFiles();
}

TEST_F(PluginAcquisition, TheShippedIntegratorRecordsRunningSumsOfEveryInput)
{
    AddPlugin(0.0, std::string(VELMORA_TEST_BIN_DIR) + "/integrator.so");
    ASSERT_EQ(DevicesTree[row_].in_run, 1) << DevicesTreeOption[row_].plugin_error[1];
    ASSERT_EQ(DevicesTree[row_].nch, 4); // one new channel per input

    Record((dir_ / "rec").string(), 0, true); // the plug-in keeps up with the run

    const std::uint64_t frames = DevicesTree[src_].kadrs_to_input;
    const std::vector<double> source = ReadValues(Memory[src_].dat_path);
    const std::vector<double> made = ReadValues(Memory[row_].dat_path);
    ASSERT_EQ(source.size(), frames * 4);
    // The integrator takes blocks of at least 100 frames: fewer than that
    // left at the end of the run never reach it.
    ASSERT_LE(made.size(), frames * 4);
    ASSERT_GT(made.size(), (frames - 100) * 4);
    double sum[4] = {};
    for (std::size_t k = 0; k < made.size() / 4; ++k)
        for (int c = 0; c < 4; ++c) {
            sum[c] += source[k * 4 + c];
            ASSERT_NEAR(made[k * 4 + c], sum[c], 1e-9 * (1.0 + std::abs(sum[c]))) << "frame " << k << " channel " << c;
        }
}

// A plug-in that only shows (the multimeter) takes part in the run but makes
// no channels: it leaves no data file of its own, and the run's one data
// file is the source's.
TEST_F(PluginAcquisition, APluginThatOnlyShowsLeavesNoDataFile)
{
    AddPlugin(0.0, std::string(VELMORA_TEST_BIN_DIR) + "/numerix.so");
    ASSERT_EQ(DevicesTree[row_].in_run, 1) << DevicesTreeOption[row_].plugin_error[1];
    ASSERT_EQ(DevicesTree[row_].nch, 0);

    std::string list;
    char text[4096] = {};
    ASSERT_EQ(OpenDatFilesForWriting(0, (dir_ / "rec").string().c_str(), text, sizeof text, list), DatFilesOk)
        << text;
    EXPECT_EQ(list, Memory[src_].dat_path);
    Record((dir_ / "rec").string());

    EXPECT_EQ(PluginList[0].stopped, 1) << "the plug-in took part in the run";
    EXPECT_EQ(Memory[row_].dat_path[0], '\0');
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"rec_61001.dat"});
    EXPECT_EQ(ReadValues(Memory[src_].dat_path).size(), DevicesTree[src_].kadrs_to_input * 4);
}

TEST_F(PluginAcquisition, ARefusedSetUpClosesThePluginDeviceAndKeepsItsText)
{
    AddPlugin(0.0); // the plug-in refuses a gain of 0
    EXPECT_EQ(DevicesTree[row_].opened, 0);
    EXPECT_EQ(DevicesTree[row_].in_run, 0);
    EXPECT_STREQ(DevicesTreeOption[row_].plugin_error[1], "Error of plugin TestPlug: gain is zero");
    uitest::AnswerMessage();
    InformPluginError(row_);
    EXPECT_EQ(uitest::Popups().back().text, "Error of plugin TestPlug: gain is zero");
}

// A plug-in whose block call never returns costs the devices nothing: the
// run ends at its length, the plug-in device's file holds what it made
// (nothing), and the report says what happened. Until the call returns no
// other call reaches the plug-in; then it is opened again as before.
TEST_F(PluginAcquisition, AHungPluginCostsTheDevicesNothingAndTheRunEndsWithoutIt)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Hangs);
    AddPlugin(0.0, wayward.Path());
    ASSERT_EQ(DevicesTree[row_].in_run, 1) << DevicesTreeOption[row_].plugin_error[1];

    Record((dir_ / "rec").string());
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the run waited for the plug-in";
    ExpectWholeSourceFile(1830);
    EXPECT_TRUE(ReadValues(Memory[row_].dat_path).empty());
    EXPECT_EQ(wayward.Calls(), 1);
    EXPECT_EQ(PluginThreadsLeftBehind(), 1);
    const std::string losses = Losses();
    EXPECT_NE(losses.find("Plugin Wayward had not worked through "), std::string::npos) << losses;
    EXPECT_NE(losses.find("Plugin Wayward did not answer: its data call PluginDataExchange had not returned at the "
                          "stop"),
              std::string::npos)
        << losses;

    // Until the call returns nothing calls the plug-in: it stays open but
    // out of a run, which says why; then it takes its set-up again.
    CheckDeviceTreeVars();
    EXPECT_EQ(DevicesTree[row_].opened, 1);
    EXPECT_EQ(DevicesTree[row_].in_run, 0);
    const std::string busy = "Error of plugin Wayward: the plugin does not answer: its call PluginDataExchange has not returned";
    EXPECT_EQ(DevicesTreeOption[row_].plugin_error[1], busy);
    EXPECT_EQ(wayward.Calls(), 1);
    char text[4096] = {};

    wayward.Release();
    WaywardPlugin::WaitUntilNoneLeftBehind();
    wayward.Behave(WaywardPlugin::Behaves);
    EXPECT_EQ(ExchangePluginDataInfo(row_, text), 0) << text;
}

// Stop ends the run at once, whatever the plug-in is doing: the source keeps
// what it took.
TEST_F(PluginAcquisition, StopEndsTheRunAtOnceWhateverThePluginDoes)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Hangs);
    AdcSetting.input_time_ms = 3'600'000.0;
    CheckDeviceTreeVars();
    AddPlugin(0.0, wayward.Path());

    Record((dir_ / "rec").string(), 100, false, &wayward);
    EXPECT_FALSE(wayward.ReleasedByWatchdog()) << "the stop waited for the plug-in";
    const std::uint64_t frames = DevicesTree[src_].kadrs_inputed;
    EXPECT_GE(frames, 100u);
    ExpectWholeSourceFile(frames);
    EXPECT_EQ(PluginThreadsLeftBehind(), 1);
    EXPECT_NE(Losses().find("had not returned at the stop"), std::string::npos);
}

// A plug-in far slower than its input neither stretches the run nor
// passes for a success: its device's record is short and the report says
// how much it had not worked through. Its call sleeps longer than the run
// and the wait for it could take on any machine, however busy (it is ended
// as the test ends), so the verdict cannot hang on the machine's speed.
TEST_F(PluginAcquisition, ASlowPluginDoesNotStretchTheRunAndItsShortfallIsReported)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::Sleeps, 50'000);
    AddPlugin(0.0, wayward.Path());

    Record((dir_ / "rec").string());
    ExpectWholeSourceFile(1830);
    EXPECT_LT(DevicesTree[row_].kadrs_inputed, 1830u);
    const std::string losses = Losses();
    EXPECT_NE(losses.find("Plugin Wayward had not worked through "), std::string::npos) << losses;
}

// A plug-in that is slow but keeps making something (a busy machine does
// this to any plug-in) is waited for past the end of the run until it has
// worked through all of it: its device's record is whole.
TEST_F(PluginAcquisition, APluginStillWorkingAtTheEndGetsItsWholeRecord)
{
    WaywardPlugin wayward;
    // Calls of 100 ms of at most 100 frames: the run's 1830 frames take
    // about two seconds, most of them after the end of the run, far longer
    // than the wait for a plug-in that makes nothing, which a call never
    // comes near.
    wayward.Behave(WaywardPlugin::Sleeps, 100);
    wayward.FramesPerCall(100);
    AddPlugin(0.0, wayward.Path());

    Record((dir_ / "rec").string());
    ExpectWholeSourceFile(1830);
    EXPECT_EQ(DevicesTree[row_].kadrs_inputed, 1830u);
    EXPECT_EQ(ReadValues(Memory[row_].dat_path).size(), 1830u);
    EXPECT_EQ(Losses(), "");
}

// A plug-in that answers NaN gets its NaN recorded as it made them, and the
// devices are not touched by it.
TEST_F(PluginAcquisition, NaNAnswersAreRecordedAsTheyCame)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::AnswersNaN);
    AddPlugin(0.0, wayward.Path());

    Record((dir_ / "rec").string(), 0, true);
    ExpectWholeSourceFile(1830);
    const std::vector<double> made = ReadValues(Memory[row_].dat_path);
    ASSERT_EQ(made.size(), 1830u);
    for (const double v : made) ASSERT_TRUE(std::isnan(v));
    EXPECT_EQ(Losses(), "");
}

// A plug-in that asks to stop ends the acquisition; the run says which
// plug-in ended it, and the plug-in works through what it had been given.
TEST_F(PluginAcquisition, APluginStopRequestEndsTheRunAndNamesThePlugin)
{
    WaywardPlugin wayward;
    wayward.Behave(WaywardPlugin::StopsInput, 0, 600);
    AddPlugin(0.0, wayward.Path());

    Record((dir_ / "rec").string(), 0, true);
    const std::uint64_t frames = DevicesTree[src_].kadrs_inputed;
    EXPECT_GE(frames, 600u);
    EXPECT_LT(frames, 1830u);
    ExpectWholeSourceFile(frames);
    std::string stopped_by;
    EXPECT_EQ(Losses(&stopped_by), "");
    EXPECT_EQ(stopped_by, "Wayward");
}

} // namespace
