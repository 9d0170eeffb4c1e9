// KMX42 bridge-module family: the filter fit, the descriptor, receiving with
// per-row frame lengths, the first-error message, taring and opening.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "driver_fixture.h"
#include "drivers/kmx42.h"
#include "drivers/kmx41.h"
#include "tests/support/temp_dir.h"
#include "shared/language.h"

namespace {

// Checks the KMX42 driver through rows of the global DevicesTree against a simulated crate.
// Settings go into a row, the rate fit turns them into a filter and a divider, and received values
// are compared with the signal the simulator computes for the same serial, channel and frame. The
// first test needs no module and fills row 0 itself; the others open one through the fixture. A
// run goes fit, prepare, reset, start, read, stop, while a one-shot read sets up its buffer
// instead of preparing and resetting. Language and the message hooks are global, so they are put
// back after use.
constexpr const char* kModule = "42001";
constexpr const char* kSecond = "42002";

// The filter fit of a row without a module (manual configuration).
struct FitCase {
    const char* what;
    int single, type, stored, optimal;
    double kadr_period, switch_us;
    int nch;
    int param;
    // The time left is the channel period minus 1e6 / rate, in microseconds. It goes negative when
    // a stored setting needs longer than the period: 5 Hz takes 200000 us of a 1000 us period.
    double rate, left;
    // The divider counts 32 ticks per microsecond, less one: 4000 us over 4 channels is 1000 us,
    // so 1000 * 32 - 1 = 31999.
    int divider;
};

TEST(Kmx42Fit, ManualConfigurationChoosesTheFilterSetting)
{
    // In the too-fast case 40 us over 4 channels is 10 us, less than the 20 us of setting 0 plus
    // 30 us of switching. The channel period becomes 50 us, so the divider is 50 * 32 - 1 = 1599
    // and 50 - 20 = 30 us are left. For type 1, single = 0 divides the rate by three even with one
    // channel: 250000 / 3 Hz takes 12 us, leaving 988 of 1000.
    const FitCase cases[] = {
        {"type 0, optimal, fits setting 9", 0, 0, 0, 1, 4000, 30, 4, 9, 2500, 600, 31999},
        {"switch time counts in whole microseconds", 0, 0, 0, 1, 4000, 30.9, 4, 9, 2500, 600, 31999},
        {"type 0, optimal, too fast: channel period raised", 0, 0, 0, 1, 40, 30, 4, 0, 50000, 30, 1599},
        {"type 0, optimal, slower than any setting: the slowest", 0, 0, 0, 1, 1e6, 0, 1, 20, 5, 800000, 31999999},
        {"type 0, single channel table", 1, 0, 0, 1, 4000, 30, 4, 9, 2500, 600, 31999},
        {"type 0, stored 25 brought to 20", 0, 0, 25, 0, 4000, 0, 4, 20, 5, 1000 - 200000, 31999},
        {"type 1, optimal, single: N = 1", 1, 1, 7, 1, 1000, 0, 1, 1, 250000, 996, 31999},
        {"type 1, optimal, multi: N = 1", 0, 1, 7, 1, 4000, 0, 4, 1, 250000 / 3.0, 988, 31999},
        {"type 1, stored 3, single: whole quotient", 1, 1, 3, 0, 1000, 0, 1, 3, 83333, 1000 - 1e6 / 83333, 31999},
        {"type 1, stored 3, multi", 0, 1, 3, 0, 1000, 0, 1, 3, 83333 / 3.0, 1000 - 3e6 / 83333, 31999},
        {"type 1, stored 0 brought to 1", 1, 1, 0, 0, 1000, 0, 1, 1, 250000, 996, 31999},
        {"type 2, optimal, between settings 1 and 2", 0, 2, 0, 1, 45000, 0, 1, 1, 25, 5000, 1439999},
        {"type 2, stored 9 brought to 3", 0, 2, 9, 0, 100000, 0, 1, 3, 16.667, 100000 - 1e6 / 16.667, 3199999},
    };
    for (const auto& c : cases) {
        DeviceTreeStr& d = DevicesTree[0];
        // The row is global, so it is emptied for each case; otherwise the filter results of the
        // previous case could satisfy the checks of this one.
        d = DeviceTreeStr{};
        d.family_mode[0] = c.single;
        d.family_int[2] = c.type;
        // A stored setting sits at the index of its filter type, 0 to 2, and the fit writes its
        // choice back to the same entry. Entries 3 and 4 hold the two flags set below.
        d.chan_int_b[c.type] = c.stored;
        d.chan_int_b[3] = 1; // manual filter configuration
        d.chan_int_b[4] = c.optimal;
        d.family_real[6] = c.switch_us;
        d.kadr_period = c.kadr_period;
        d.nch = c.nch;
        EXPECT_EQ(TestRateKmx42(0), 0) << c.what;
        EXPECT_EQ(d.chan_int_b[c.type], c.param) << c.what;
        EXPECT_NEAR(d.family_table[0], c.rate, 1e-6) << c.what;
        EXPECT_NEAR(d.family_real[4], c.left, 1e-6) << c.what;
        EXPECT_EQ(d.family_int[5], c.divider) << c.what;
        EXPECT_EQ(d.chan_int_b[4], 0) << c.what; // the request is used up
        // The fit leaves the requested frame period alone even when it raises the channel period:
        // the too-fast case still reads 40 us, although its divider stands for 4 * 50 = 200 us.
        EXPECT_EQ(d.kadr_period, c.kadr_period) << c.what;
    }
    DevicesTree[0] = DeviceTreeStr{};
}

// Holds the row of the opened module 42001 and the helpers that configure a run and check its
// values. The checks recompute the signal from serial, channel, frame and rate, so no reference
// data are stored.
class Kmx42 : public DriverTest {
protected:
    int row_ = -1;

    void SetUp() override
    {
        DriverTest::SetUp();
        ClearRecordedKmx42Messages();
        Kmx42Calls = Kmx42Hooks{};
        DiscoverAndOpen();
        row_ = RowOf(kModule);
        // A negative row would index outside DevicesTree in the next check, so the test ends here
        // if the module was not found.
        ASSERT_GE(row_, 0);
        ASSERT_EQ(DevicesTree[row_].opened, 1);
    }

    void TearDown() override
    {
        // The hooks and messages are cleared before the base fixture goes down, the reverse of
        // SetUp, so that a hook set by one test does not receive the errors of the next.
        Kmx42Calls = Kmx42Hooks{};
        ClearRecordedKmx42Messages();
        DriverTest::TearDown();
    }

    // Switches on `channels` at a frame period of `kadr_period` us, measure
    // mode `measure`, and fits the filter automatically.
    static void Configure(int row, const std::vector<int>& channels, double kadr_period, int measure = 1)
    {
        DeviceTreeStr& d = DevicesTree[row];
        // Channels of an earlier call on the same row would otherwise stay on and lengthen the
        // frame.
        std::fill(std::begin(d.chan_on), std::end(d.chan_on), 0);
        for (int c : channels) d.chan_on[c] = 1;
        d.kadr_period = kadr_period;
        d.family_extra[0] = measure;
        CheckDeviceTreeVars();
        // A failed ASSERT returns from this helper alone; the calling test carries on with its
        // next statement.
        ASSERT_EQ(d.nch, static_cast<int>(channels.size()));
        ASSERT_EQ(FamilyTestRate(row), 0);
    }

    // The order matters: prepare hands the row's settings to the module, the call with mode 0
    // resets the row's receive state, including the first-error flag, and then the module starts.
    // Later calls with mode 1 fetch data.
    static void PrepareAndStart(int row)
    {
        ASSERT_EQ(FamilyPrepareProc(row, 1), 0);
        ASSERT_EQ(FamilyAdcThread(0, nullptr, 0, row), 0);
        ASSERT_EQ(FamilyStart(row), 0);
    }

    // The frame rate the module runs at after the fit.
    static double FrameRate(int row)
    {
        const DeviceTreeStr& d = DevicesTree[row];
        // The divider plus one, over 32, is the channel period in microseconds, and times nch it
        // is the frame period. Divider 31999 with 4 channels gives 1000 * 4 = 4000 us, or 250 Hz.
        return 1e6 / ((d.family_int[5] + 1) / 32.0 * d.nch);
    }

    // Value of channel c at frame f in measure mode `measure`: the bridge's
    // volts, or in codes of its +-75 mV.
    static double Expected(const char* serial, int channel, std::uint64_t frame, double rate, int measure)
    {
        const double volts = sim::SignalBridgeV(sim::SerialSeed(serial), channel, frame, rate);
        // Full scale, 0.075 V, maps to 2^23 - 1 = 8388607. Rounding to a whole code is why
        // ExpectFrames allows half a code in this mode.
        return measure == 2 ? std::nearbyint(volts / 0.075 * ((1 << 23) - 1)) : volts;
    }

    // Compares interleaved values with the signal from frame 0 on, so a lost, doubled or swapped
    // value shifts what follows and fails. With channels {0, 4, 9}, value 7 is channel 4 (7 % 3 =
    // 1) of frame 2 (7 / 3).
    static void ExpectFrames(const std::vector<double>& values, const char* serial, const std::vector<int>& channels,
                             double rate, int measure)
    {
        const std::size_t nch = channels.size();
        // Reads must hand over whole frames; a remainder means that a partial frame got out.
        ASSERT_EQ(values.size() % nch, 0u);
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_NEAR(values[i], Expected(serial, channels[i % nch], i / nch, rate, measure), measure == 2 ? 0.5 : 1e-8)
                << serial << " value " << i;
    }
};

TEST_F(Kmx42, AutomaticFitTakesTheLibrarysFilter)
{
    DeviceTreeStr& d = DevicesTree[row_];
    d.chan_int_b[4] = 1;
    Configure(row_, {0, 1, 2, 3}, 4000); // 1000 Hz per channel
    EXPECT_EQ(d.family_int[5], 31999);
    EXPECT_EQ(d.family_int[2], 0);
    EXPECT_EQ(d.chan_int_b[0], 10); // the slowest setting of 1000 Hz or more
    EXPECT_EQ(d.family_table[0], 1000.0);
    // The chosen 1000 Hz fills the 1000 us channel period exactly, so nothing is left over.
    EXPECT_EQ(d.family_real[4], 0.0);
    EXPECT_EQ(d.chan_int_b[4], 0);
    EXPECT_TRUE(RecordedKmx42Messages().empty());

    // A refused fit shows the library's text; the divider is already new,
    // the filter stays as it was.
    kmxsim::FailCall(kModule, "KMX42_FillFilterParams", KMX_ERR_COMMAND, 0, 1);
    d.kadr_period = 8000;
    // The refusal does not reach the return value, which stays 0; the recorded message is what
    // tells of it.
    EXPECT_EQ(FamilyTestRate(row_), 0);
    // 8000 us over 4 channels is 2000 us, and 2000 * 32 - 1 = 63999.
    EXPECT_EQ(d.family_int[5], 63999);
    EXPECT_EQ(d.chan_int_b[0], 10);
    EXPECT_EQ(d.family_table[0], 1000.0);
    const auto messages = RecordedKmx42Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Ошибка установки параметров!|Код ошибки -9: Неизвестная ошибка");

    // In English the title and the text are English.
    Language = 1;
    kmxsim::FailCall(kModule, "KMX42_FillFilterParams", KMX_ERR_COMMAND, 0, 1);
    d.kadr_period = 4000;
    FamilyTestRate(row_);
    // Language is global and is restored before the assertions, because a failing ASSERT would
    // leave the test with English still on.
    Language = 0;
    const auto english = RecordedKmx42Messages();
    // The list keeps growing within a test, so the English message is the second entry.
    ASSERT_EQ(english.size(), 2u);
    EXPECT_EQ(english[1], std::string("Parameter setting error!|Error code -9: ") + KMX42_GetErrorString(-9));
}

TEST_F(Kmx42, DescriptorTakesTheRowSettings)
{
    DeviceTreeStr& d = DevicesTree[row_];
    d.family_mode[0] = 1;     // single channel
    d.family_mode[1] = 1234;  // supply current code
    d.family_mode[2] = 1;     // four-wire reference
    d.family_mode[3] = 1;     // apply tare
    d.chan_int_c[0] = 1;      // zero auto-correction
    d.chan_int_c[11] = 1;     // common-mode voltages
    d.family_int[2] = 1;
    d.chan_int_b[1] = 40;     // divider of type 1
    d.chan_int_b[3] = 1;      // manual
    // 2000 us over 2 channels is 1000 us, hence divider=31999 in the expected call. The stored
    // setting 40 survives because no optimal fit is requested.
    Configure(row_, {2, 5}, 2000);
    d.range[2] = 1;
    d.range[5] = 3;
    // The log is emptied so that the counts below cover the calls of prepare alone.
    sim::ClearCallLog();
    ASSERT_EQ(FamilyPrepareProc(row_, 1), 0);
    const auto set = Logged("KMX42_SetADC");
    ASSERT_EQ(set.size(), 1u);
    // The background mask collects the chan_int_c flags by index: entry 0 gives 0x001 and entry 11
    // gives 0x800, together 0x801. The table lists channel/range pairs of the switched-on
    // channels.
    EXPECT_NE(set[0].find("single=1 divider=31999 filter=1/40 current=1234 ref=1 background=0x801 tare=1 n=2 "
                          "table=2/1,5/3"),
              std::string::npos)
        << set[0];
    const auto log = sim::CallLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("KMX42_InitMeasParams " + std::string(kModule) + " args=3,0,0"), std::string::npos)
        << log[1];

    std::fill(std::begin(d.chan_on), std::end(d.chan_on), 0);
    CheckDeviceTreeVars();
    // With no channel on there is no frame to build, so both prepare and the one-shot setup answer
    // 1.
    EXPECT_EQ(FamilyPrepareProc(row_, 1), 1);
    std::vector<double> buffer(4);
    EXPECT_EQ(FamilyInitGetAdcKadrs(1, buffer.data(), row_), 1);
}

TEST_F(Kmx42, FramesSplitAcrossReceivesArriveWholeAndInOrder)
{
    // The patterns set how much a receive returns. Sizes such as 5, 1 and 8 do not divide into
    // three-channel frames, so the driver must carry the rest of a frame over to the next read.
    struct Case {
        std::vector<int> channels;
        int measure;
        std::vector<int> pattern;
    };
    const Case cases[] = {
        {{0, 4, 9}, 1, {5, 3, 1, 8}},
        {{1, 15}, 0, {3}},
        {{7}, 2, {2, 1}},
    };
    for (const auto& c : cases) {
        Configure(row_, c.channels, 1000.0 * static_cast<double>(c.channels.size()));
        // Configure has just written measure mode 1, so the mode of the case is set after it and
        // before prepare.
        DevicesTree[row_].family_extra[0] = c.measure;
        kmxsim::SetReceivePattern(kModule, c.pattern);
        PrepareAndStart(row_);
        std::vector<double> values, block(1000);
        // The pass limit keeps a stalled receive from looping forever. At 1000 us per value, 300
        // values cover 300 ms, far less than the 2000 ms that the passes can advance.
        for (int pass = 0; pass < 1000 && values.size() < 300; ++pass) {
            AdvanceMs(2);
            const int n = FamilyAdcThread(1, block.data(), 1000, row_);
            // The return value counts values, not frames, and each read fills the block from its
            // beginning.
            values.insert(values.end(), block.begin(), block.begin() + n);
        }
        ASSERT_GE(values.size(), 300u);
        ExpectFrames(values, kModule, c.channels, FrameRate(row_), c.measure);
        FamilyStop(row_);
    }
}

TEST_F(Kmx42, FirstReceiveErrorOfARunIsHandedOnOnce)
{
    Configure(row_, {0, 1}, 2000);
    PrepareAndStart(row_);
    kmxsim::FailCall(kModule, "KMX42_Recv", KMX_ERR_OVERFLOW, 0, 3);
    std::vector<double> out(100);
    // A failed receive looks like an empty read: it returns 0 values and no error code. These two
    // reads use up two of the three forced failures, and the one after the reset takes the last.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(FamilyAdcThread(1, out.data(), 100, row_), 0);
    auto messages = RecordedKmx42Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Ошибка сбора данных!|Код ошибки -11: Переполнение буфера модуля");

    // After the reset of the next run the first error shows again, through
    // the hook when one is set.
    static std::vector<std::string> shown;
    shown.clear();
    // The lambda can reach the list without a capture because the list is static. Clearing it
    // above keeps a repeated run of the test from seeing old entries.
    Kmx42Calls.show_error = [](const char* title, const char* text) { shown.push_back(std::string(title) + "|" + text); };
    FamilyAdcThread(0, nullptr, 0, row_);
    EXPECT_EQ(FamilyAdcThread(1, out.data(), 100, row_), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], messages[0]);
    // The hook took the second message, so the recorded list has not grown.
    EXPECT_EQ(RecordedKmx42Messages().size(), 1u);

    // The data go on from where they were.
    AdvanceMs(20);
    const int n = FamilyAdcThread(1, out.data(), 100, row_);
    ASSERT_GT(n, 0);
    // The check starts at frame 0, so it also proves that the failed receives and the reset
    // dropped no data.
    ExpectFrames({out.begin(), out.begin() + n}, kModule, {0, 1}, FrameRate(row_), 1);
    FamilyStop(row_);
}

// A crate server gone during a run is logged, not shown: the run ends on
// the lost module and says so in one box. Outside a run (a one-shot read)
// nothing else tells it, so its box names it in the language of the moment.
TEST_F(Kmx42, ALostLinkIsLeftToTheRunAndToldOnceInTheLanguageOfTheMoment)
{
    // The receive-error log goes to the current directory.
    struct InDirectory {
        testing_support::TempDir dir;
        // Members are initialised in order and before the constructor body, so the old path is
        // saved before the directory changes. The destructor body runs before dir is destroyed, so
        // the temporary directory is no longer the current one by then.
        std::filesystem::path old = std::filesystem::current_path();
        InDirectory() { std::filesystem::current_path(dir.path()); }
        ~InDirectory() { std::filesystem::current_path(old); }
    } in_directory;
    Configure(row_, {0, 1}, 2000);
    PrepareAndStart(row_);
    kmxsim::FailCall(kModule, "KMX42_Recv", KMX_ERR_LINK, 0, 3);
    std::vector<double> out(100);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FamilyAdcThread(1, out.data(), 100, row_), 0);
    EXPECT_TRUE(RecordedKmx42Messages().empty());
    std::ifstream log(RecvErrorLogFile);
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_NE(line.find("RecvError=-6"), std::string::npos) << line;
    FamilyStop(row_);

    struct Case {
        int language;
        const char* message;
    };
    for (const Case& c : {Case{0, "Ошибка сбора данных!|Код ошибки -6: Потеряна связь с сервером крейтов"},
                          Case{1, "Data acquisition error!|Error code -6: Connection to the crate server lost"}}) {
        ClearRecordedKmx42Messages();
        Language = c.language;
        Configure(row_, {3, 4, 5}, 3000, 0);
        std::vector<double> buffer(100'000);
        ASSERT_EQ(FamilyInitGetAdcKadrs(50, buffer.data(), row_), 0);
        ASSERT_EQ(FamilyStart(row_), 0);
        kmxsim::FailCall(kModule, "KMX42_Recv", KMX_ERR_LINK, 0, 2);
        EXPECT_EQ(FamilySimpleThread(1, row_), 0);
        EXPECT_EQ(FamilySimpleThread(1, row_), 0);
        FamilyStop(row_);
        // Restored before the check, as later cases and tests expect language 0.
        Language = 0;
        EXPECT_EQ(RecordedKmx42Messages(), std::vector<std::string>{c.message});
    }
}

TEST_F(Kmx42, OneShotReadHasItsOwnFirstError)
{
    Configure(row_, {3, 4, 5}, 3000, 0);
    std::vector<double> buffer(100'000);
    // The 50 frames of 3 channels make the 150 values collected below.
    ASSERT_EQ(FamilyInitGetAdcKadrs(50, buffer.data(), row_), 0);
    ASSERT_EQ(FamilyStart(row_), 0);
    // Reads of 4 cut across the three-channel frames, so the one-shot path must keep partial
    // frames as well.
    kmxsim::SetReceivePattern(kModule, {4});
    kmxsim::FailCall(kModule, "KMX42_Recv", KMX_ERR_OVERFLOW, 0, 2);
    EXPECT_EQ(FamilySimpleThread(1, row_), 0);
    EXPECT_EQ(FamilySimpleThread(1, row_), 0);
    EXPECT_EQ(RecordedKmx42Messages().size(), 1u);
    std::vector<double> got;
    for (int pass = 0; pass < 400 && got.size() < 150; ++pass) {
        AdvanceMs(1);
        // Each call writes from the start of the buffer given at setup, so the values are copied
        // out before the next call.
        const int n = FamilySimpleThread(1, row_);
        got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    }
    ASSERT_GE(got.size(), 150u);
    ExpectFrames(got, kModule, {3, 4, 5}, FrameRate(row_), 0);
    FamilyStop(row_);
}

TEST_F(Kmx42, TaringRecordsTheChannelsThatHoldCoefficients)
{
    DeviceTreeStr& d = DevicesTree[row_];
    Configure(row_, {0, 1, 2}, 3000);
    // Mask 0x0002 makes channel 1 refuse. Taring then answers 1 and records channels 0 and 2,
    // which is 1 + 4 = 5.
    kmxsim::RefuseTare(kModule, 0x0002);
    sim::ClearCallLog();
    EXPECT_EQ(Kmx42_TareOffset(row_), 1);
    EXPECT_EQ(d.family_int[3], 5);
    EXPECT_TRUE(Logged("KMX42_InitMeasParams").empty());
    // Only the channels that hold coefficients are stored; channel 1 is left out.
    EXPECT_EQ(Kmx42_TareWrite(row_), 0);
    EXPECT_EQ(kmxsim::ModuleTareMask(kModule), 5);

    kmxsim::RefuseTare(kModule, 0);
    sim::ClearCallLog();
    EXPECT_EQ(Kmx42_TareScale(row_), 0);
    EXPECT_EQ(d.family_int[3], 7);
    const auto log = sim::CallLog();
    // Unlike the offset, taring the scale runs InitMeasParams between setting the descriptor and
    // the tare call itself.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].rfind("KMX42_SetADC", 0), 0u);
    EXPECT_EQ(log[1].rfind("KMX42_InitMeasParams", 0), 0u);
    EXPECT_NE(log[2].find("KMX42_TareScale " + std::string(kModule) + " mask=0x0007"), std::string::npos) << log[2];
    EXPECT_EQ(Kmx42_TareWrite(row_), 0);
    EXPECT_EQ(kmxsim::ModuleTareMask(kModule), 7);

    // Cleared so that the 7 below can come from nothing but the coefficients stored in the module.
    d.family_int[3] = 0;
    EXPECT_EQ(Kmx42_TareRead(row_), 0);
    EXPECT_EQ(d.family_int[3], 7);
    d.chan_on[9] = 1; // a channel without coefficients
    CheckDeviceTreeVars();
    EXPECT_NE(Kmx42_TareRead(row_), 0);
    // A failed read leaves the recorded mask as it was.
    EXPECT_EQ(d.family_int[3], 7);

    kmxsim::FailCall(kModule, "KMX42_SetADC", KMX_ERR_LINK, 0, 1);
    EXPECT_EQ(Kmx42_TareOffset(row_), KMX_ERR_LINK);
}

TEST_F(Kmx42, InitOutcomes)
{
    // SetUp has already opened the row, so it is closed to let DeviceOpen go through its steps
    // again.
    DeviceTreeCloseHardware();
    DevicesTree[row_].adc_rate = 2.0;
    // The serial is empty because Init gets just a descriptor, which is not yet tied to a module.
    // The already-open code does not stop the opening.
    kmxsim::FailCall("", "KMX42_Init", KMX_ERR_ALREADY_OPEN, 0, 1);
    EXPECT_EQ(DeviceOpen(row_), 0);
    EXPECT_EQ(DevicesTree[row_].slot, 9);
    // Opening overwrites the 2.0 set above, so no rate of an earlier session remains.
    EXPECT_EQ(DevicesTree[row_].adc_rate, 0.0);
    CloseModule(row_);

    KMX42_DESC other;
    KMX42_Init(&other);
    // A second descriptor holds the module, so the row's own open does not come clean and has to
    // close its descriptor again.
    ASSERT_EQ(KMX42_Open(&other, 0x7F000001, 11111, "HUB0001", 10), 0);
    sim::ClearCallLog();
    EXPECT_EQ(DeviceOpen(row_), 1); // only a clean open counts
    EXPECT_EQ(Logged("KMX42_Close").size(), 1u);
    KMX42_Close(&other);

    kmxsim::FailCall("", "KMX42_Init", KMX_ERR_ARGUMENT, 0, 1);
    EXPECT_EQ(DeviceOpen(row_), 1);
    KmxActiveListN = 0;
    sim::ClearCallLog();
    EXPECT_EQ(DeviceOpen(row_), 1);
    // With an empty active list the opening gives up before it touches the library.
    EXPECT_TRUE(Logged("KMX42_Init").empty());
}

// Two modules of the family in one run keep their own frame lengths and
// processing flags.
class Kmx42Pair : public Kmx42 {
protected:
    // Replaces the default set with two modules of the same family in one crate.
    std::string Scenario() const override
    {
        return "crate_server 127.0.0.1 11111\n"
               "crate 127.0.0.1 11111 HUB0001 4\n"
               "module HUB0001 1 KMX42 42001\n"
               "module HUB0001 2 KMX42 42002\n";
    }
};

TEST_F(Kmx42Pair, ModulesKeepTheirOwnFramesAndFlags)
{
    const int second = RowOf(kSecond);
    ASSERT_GE(second, 0);
    ASSERT_EQ(DevicesTree[second].opened, 1);
    // The rows differ in frame length, 3 against 5, and in measure mode, volts against codes, so
    // state shared between them would spoil the values of at least one.
    Configure(row_, {0, 1, 2}, 3000, 1);
    Configure(second, {0, 3, 6, 9, 12}, 5000, 2);
    kmxsim::SetReceivePattern(kModule, {7});
    kmxsim::SetReceivePattern(kSecond, {11});
    PrepareAndStart(row_);
    PrepareAndStart(second);
    std::vector<double> first_values, second_values, block(1000);
    // The reads alternate between the rows, so a partial frame of one is pending while the other
    // is served. Both targets come to 100 frames: 300 / 3 and 500 / 5.
    for (int pass = 0; pass < 1000 && (first_values.size() < 300 || second_values.size() < 500); ++pass) {
        AdvanceMs(3);
        int n = FamilyAdcThread(1, block.data(), 1000, row_);
        first_values.insert(first_values.end(), block.begin(), block.begin() + n);
        n = FamilyAdcThread(1, block.data(), 1000, second);
        second_values.insert(second_values.end(), block.begin(), block.begin() + n);
    }
    ASSERT_GE(first_values.size(), 300u);
    ASSERT_GE(second_values.size(), 500u);
    ExpectFrames(first_values, kModule, {0, 1, 2}, FrameRate(row_), 1);
    ExpectFrames(second_values, kSecond, {0, 3, 6, 9, 12}, FrameRate(second), 2);
}

} // namespace
