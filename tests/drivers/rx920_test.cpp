// High-speed family operations against the simulated RX920 board and RX910
// modules of the built-in set: RX920-00117 (PCI-Express), RX910-00042 (USB)
// and RX910-00051 (Ethernet, 192.168.1.51).
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "board/sim_codes.h"
#include "shared/language.h"
#include "driver_fixture.h"
#include "drivers/rx920.h"
#include "hardware_setup/boardmenu_rx910.h"
#include "platform/ui/ui_test_harness.h"
#include "shared/file_samples_format.h"
#include "rx/rx900api.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kBoard = "RX920-00117";
constexpr const char* kUsbModule = "RX910-00042";
constexpr const char* kNetModule = "RX910-00051";
// Indexed by the row's range index, so index 4 is the 0.5 V range. The order has to match the
// range numbers the driver writes into the device, or the expected volts come out wrong.
constexpr std::array<double, 6> kRangeVolts = {10, 5, 2, 1, 0.5, 0.2};
constexpr double kCodeFullScale = 8192;

// A call matches only when the prefix stands at its very start, so "RX900_SetAdcFreq" does not
// match a logged "RX920_SetAdcFreq"; several tests tell the two entry points apart this way. A
// prefix ending in a number also matches longer numbers that begin with it.
bool HasCall(std::string_view prefix)
{
    const auto calls = sim::rx::Calls();
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

// Keeps the order of the log, and repeated calls stay repeated, so the size of the result counts
// how often a call was made since the last ClearCalls.
std::vector<std::string> CallsOf(std::string_view prefix)
{
    std::vector<std::string> out;
    for (const auto& c : sim::rx::Calls())
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

// The frequencies a logged frequency call asked for: {adc Hz, frame Hz}.
std::pair<double, double> Requested(const std::string& call)
{
    // The keys carry their leading space so that they match a whole argument name. A missing key
    // gives -1, a frequency no test expects, so the comparison fails with the logged call printed
    // instead of throwing.
    const auto number = [&](const char* key) {
        const std::size_t at = call.find(key);
        return at == std::string::npos ? -1.0 : std::stod(call.substr(at + std::strlen(key)));
    };
    return {number(" adc="), number(" frame=")};
}

class Rx920 : public DriverTest {
protected:
    int row_ = -1;

    void SetUp() override
    {
        // A fatal failure in here keeps the test body from running, so the tests may index the
        // tree with row_ without checking it again.
        DriverTest::SetUp();
        DiscoverAndOpen();
        row_ = RowOf(kBoard);
        ASSERT_GE(row_, 0);
        ASSERT_EQ(DevicesTree[row_].opened, 1);
        // Discovery and opening log library calls of their own; dropping them leaves each test
        // with only the calls it causes itself.
        sim::rx::ClearCalls();
    }

    // Switches on `channels` in frame order with their range indexes.
    void Configure(const std::vector<int>& channels, const std::vector<int>& ranges, double period_us,
                   bool single_ended = true)
    {
        // The row holds on/off flags, not a list, so the order of `channels` only pairs each
        // channel with its range. The frame order is what CheckDeviceTreeVars derives, and the
        // tests read it back from kadr_chan. `ranges` needs at least as many entries as
        // `channels`.
        DeviceTreeStr& d = DevicesTree[row_];
        d.single_ended = single_ended ? 1 : 0;
        // Without this, channels from an earlier Configure in the same test would stay on and the
        // nch check below would fail.
        std::fill(std::begin(d.chan_on), std::end(d.chan_on), 0);
        for (std::size_t i = 0; i < channels.size(); ++i) {
            d.chan_on[channels[i]] = 1;
            d.range[channels[i]] = static_cast<std::uint8_t>(ranges[i]);
        }
        d.kadr_period = period_us;
        CheckDeviceTreeVars();
        ASSERT_EQ(d.nch, static_cast<int>(channels.size()));
    }

    // Follows the order of a run: rate test, preparation, the FamilyAdcThread call with 0 that
    // takes no buffer and returns no values, then the start. A failed ASSERT returns from this
    // helper only; the calling test records the failure and runs on.
    void PrepareAndStart()
    {
        ASSERT_EQ(FamilyTestRate(row_), 0);
        ASSERT_EQ(FamilyPrepareProc(row_, 1), 0);
        ASSERT_EQ(FamilyAdcThread(0, nullptr, 0, row_), 0);
        ASSERT_EQ(FamilyStart(row_), 0);
    }

    // The value the simulated board delivers for frame position i of frame f.
    double Expected(int position, std::uint64_t frame) const
    {
        // Goes from frame position to physical channel through kadr_chan, because both the range
        // and the simulated signal belong to the physical channel, not to its place in the frame.
        const DeviceTreeStr& d = DevicesTree[row_];
        const int p = d.kadr_chan[position];
        const double range = kRangeVolts[d.range[p]];
        // Taken from the device rather than computed from the row's period, since the device may
        // keep another frame rate than the one asked for, and the signal is sampled at the rate it
        // really runs.
        const double frame_hz = sim::rx::DeviceSettings(kBoard).frame_hz;
        const double volts = sim::SignalValue(sim::SerialNumberOf(kBoard), p, frame, frame_hz);
        // Quantises the voltage as the converter does and scales it back: code 1024 on the 10 V
        // range is 1024 * 10 / 8192 = 1.25 V. The highest code is 8191, so a full-scale input
        // reads just under 10 V.
        return sim::ConverterCode(volts, range, kCodeFullScale, -8192, 8191) * range / kCodeFullScale;
    }

    // Value i belongs to position i % nch of frame i / nch: with three channels, value 7 is
    // position 1 of frame 2. An empty vector passes without a single comparison, so callers first
    // assert that enough values came.
    void ExpectFrames(const std::vector<double>& values, std::uint64_t first_frame = 0) const
    {
        const int nch = DevicesTree[row_].nch;
        ASSERT_EQ(values.size() % static_cast<std::size_t>(nch), 0u);
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_DOUBLE_EQ(values[i], Expected(static_cast<int>(i % nch), first_frame + i / nch)) << "value " << i;
    }
};

TEST_F(Rx920, RateTestFitsThePeriodAndTheAdcFrequency)
{
    struct Case {
        const char* what;
        double period_us;
        int reference; // family_mode[1]
        bool fixed;
        // Counts only in the case where `fixed` is set: 2 us between channels asks for 1e6 / 2 =
        // 500 000 Hz.
        double chan_period_us;
        int channels;
        double adc_asked, frame_asked; // Hz asked of the device
        double period_after;
        double adc_khz_after;
    };
    // The first case asks for 5 MHz frames (1 / 0.2 us) and is held to 2 MHz, so the period
    // written back is 0.5 us. In the third, 250 us gives 4000 frames a second while the ADC still
    // runs at its full 2 MHz.
    const Case cases[] = {
        {"too short a period", 0.2, 0, false, 0, 1, 2e6, 2e6, 0.5, 2000},
        {"1.5 MHz and a fixed channel period", 100, 1, true, 2, 2, 5e5, 1e4, 100, 500},
        {"frame rate fitted", 250, 0, false, 0, 3, 2e6, 4000, 250, 2000},
        {"no channel counts as one", 7, 0, false, 0, 0, 2e6, 1e6 / 7, 7, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceTreeStr& d = DevicesTree[row_];
        // Written straight into the row, without CheckDeviceTreeVars, so that nch can be 0
        // whatever the channel flags say.
        d.nch = c.channels;
        d.kadr_period = c.period_us;
        d.family_mode[1] = c.reference;
        d.chan_period_fixed = c.fixed ? 1 : 0;
        d.chan_period_set = c.chan_period_us;
        sim::rx::ClearCalls();
        ASSERT_EQ(FamilyTestRate(row_), 0);
        EXPECT_EQ(CallsOf(std::string("RX900_SetLChannelCount ") + std::to_string(std::max(c.channels, 1))).size(),
                  1u);
        const auto set = CallsOf("RX900_SetAdcFreq");
        ASSERT_EQ(set.size(), 1u);
        // An exact comparison of doubles, which also holds for 1e6 / 7: the logged text must carry
        // enough digits to read back as the same number.
        EXPECT_EQ(Requested(set[0]), std::make_pair(c.adc_asked, c.frame_asked)) << set[0];
        EXPECT_NEAR(d.kadr_period, c.period_after, 1e-9);
        EXPECT_DOUBLE_EQ(d.adc_rate, c.adc_khz_after);
    }
    // Read after the loop, so this shows the last case, whose family_mode[1] is 0; the second case
    // had chosen the other reference.
    const auto settings = sim::rx::DeviceSettings(kBoard);
    EXPECT_EQ(settings.ref_hz, 2'000'000);

    // With its signal processor the frame rate is the processor's.
    DeviceTreeStr& d = DevicesTree[row_];
    d.dsp_load = d.dsp_mode = 1;
    // 4000 frames a second make 1e6 / 4000 = 250 us. The row still holds the 7 us of the last
    // case, so the 250 can only come from this value.
    d.dsp_value = 4000;
    ASSERT_EQ(FamilyTestRate(row_), 0);
    EXPECT_DOUBLE_EQ(d.kadr_period, 250.0);
}

TEST_F(Rx920, RateTestStopsAtTheFirstClockFailureAndLeavesTheRow)
{
    DeviceTreeStr& d = DevicesTree[row_];
    // A rate test that ran through would replace both values, 0.2 by 0.5 as in the test above and
    // 7 by the real ADC rate. Finding them unchanged proves that the row was not touched.
    d.kadr_period = 0.2;
    d.adc_rate = 7;
    d.family_mode[0] = 9; // no such clock source
    d.ref_frequency = 1000;
    EXPECT_EQ(FamilyTestRate(row_), RX900_ERR_PARAMETER);
    EXPECT_EQ(d.kadr_period, 0.2);
    EXPECT_EQ(d.adc_rate, 7);
    EXPECT_FALSE(HasCall("RX900_SetAdcFreq"));
    // The external reference reached the device although the clock source was refused, so a failed
    // rate test may leave the device partly set.
    EXPECT_EQ(sim::rx::DeviceSettings(kBoard).ext_ref_hz, 1000);
}

TEST_F(Rx920, PreparationWritesTheChannelTableClockAndStartIntoTheDevice)
{
    DeviceTreeStr& d = DevicesTree[row_];
    d.family_mode[0] = 2; // clock from DI_SYN1
    d.ref_frequency = 1'000'000;
    d.sync_mode = 4;      // start at DI_SYN2
    Configure({5, 3, 12}, {1, 4, 0}, 50);
    ASSERT_EQ(FamilyTestRate(row_), 0);
    // The rate test sets frequencies too; clearing the log here leaves only what the preparation
    // itself asks for.
    sim::rx::ClearCalls();
    ASSERT_EQ(FamilyPrepareProc(row_, 1), 0);

    const auto s = sim::rx::DeviceSettings(kBoard);
    EXPECT_EQ(s.ref_hz, 2'000'000);
    EXPECT_EQ(s.ext_ref_hz, 1'000'000);
    EXPECT_EQ(s.clock_source, 2);
    EXPECT_EQ(s.start_source, 4);
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.din_hz, 1'000'000); // 2 MHz asked of a 1 MHz clock
    EXPECT_TRUE(s.configured);
    EXPECT_TRUE(s.enabled);
    ASSERT_EQ(s.table.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // The device's table runs in frame order, so entry i is compared with the physical channel
        // at frame position i, not with the i-th channel given to Configure.
        const int p = d.kadr_chan[i];
        EXPECT_EQ(s.table[i].physical, p);
        EXPECT_EQ(s.table[i].mode, 0);
        EXPECT_EQ(s.table[i].range, d.range[p]);
    }
    // The device keeps the ADC frequency it can make of the request.
    const auto set = CallsOf("RX920_SetAdcFreq");
    ASSERT_EQ(set.size(), 1u);
    // The request is still 2 MHz and 1e6 / 50 = 20 000 frames a second. The row's adc_rate of 1000
    // kHz below is what the 1 MHz external clock allows, written back from the device's answer.
    EXPECT_EQ(Requested(set[0]), std::make_pair(2e6, 2e4)) << set[0];
    EXPECT_DOUBLE_EQ(d.kadr_period, 50.0);
    EXPECT_DOUBLE_EQ(d.adc_rate, 1000.0);

    // Differential inputs.
    Configure({1, 2}, {2, 2}, 50, false);
    ASSERT_EQ(FamilyPrepareProc(row_, 0), 0);
    EXPECT_EQ(sim::rx::DeviceSettings(kBoard).table[0].mode, 1);
}

TEST_F(Rx920, StreamsVoltsFrameByFrameAcrossSplitReceives)
{
    struct Case {
        std::vector<int> channels;
        std::vector<int> ranges;
        std::uint32_t chunk; // words per receive at most
        int max_words;       // the engine's limit per read
    };
    // With 17 words a receive and three channels, the first read returns 15 values and keeps 2
    // words, the next has 19 and returns 18, the third has 18 and keeps none. All possible
    // remainders are thus carried over. A chunk of 0 sets no limit.
    const Case cases[] = {
        {{0, 1, 2}, {0, 2, 5}, 17, 100'000}, // five frames and two words: two kept
        {{3}, {1}, 0, 100'000},
        {{0, 4, 6, 7}, {3, 0, 1, 2}, 7, 100'000},
        {{0, 1, 2}, {0, 0, 0}, 0, 7}, // the kept words leave less room
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        Configure(c.channels, c.ranges, 20);
        // Set in each case, because the limit of the case before would otherwise stay with the
        // device.
        sim::rx::SetRecvChunk(kBoard, c.chunk);
        PrepareAndStart();
        EXPECT_EQ(DevicesTreeOption[row_].max_block_bytes, 16'000'000u);
        std::vector<double> all;
        std::vector<double> block(static_cast<std::size_t>(c.max_words));
        // A limit of 7 words allows at most two whole frames, 6 values, per read, so the last case
        // needs at least 50 passes. The pass limit ends the loop when nothing arrives, and the
        // assertion after it reports that.
        for (int pass = 0; pass < 400 && all.size() < 300; ++pass) {
            AdvanceMs(1);
            const int n = FamilyAdcThread(1, block.data(), c.max_words, row_);
            ASSERT_LE(n, c.max_words);
            ASSERT_EQ(n % static_cast<int>(c.channels.size()), 0);
            all.insert(all.end(), block.begin(), block.begin() + n);
        }
        ASSERT_GE(all.size(), 300u);
        ExpectFrames(all);
        EXPECT_EQ(FamilyStop(row_), 0);
        // The next case configures the same device again, so the stream has to be over by then.
        EXPECT_FALSE(sim::rx::DeviceSettings(kBoard).streaming);
    }
}

TEST_F(Rx920, KeptWordsWaitThroughAFailedReceive)
{
    Configure({0, 1, 2}, {0, 0, 0}, 20);
    sim::rx::SetRecvChunk(kBoard, 17);
    PrepareAndStart();
    std::vector<double> out(1000);
    AdvanceMs(1);
    // One millisecond at 20 us a frame makes 50 frames, 150 words; the chunk lets 17 through,
    // which are five frames and two words of the sixth.
    ASSERT_EQ(FamilyAdcThread(1, out.data(), 1000, row_), 15); // two words kept
    std::vector<double> all(out.begin(), out.begin() + 15);

    sim::rx::SetFault(kBoard, sim::rx::Fault::Recv, true);
    // A failed receive answers 0 values, not an error code, and must not drop the kept words.
    EXPECT_EQ(FamilyAdcThread(1, out.data(), 1000, row_), 0);
    sim::rx::SetFault(kBoard, sim::rx::Fault::Recv, false);
    sim::rx::SetRecvChunk(kBoard, 1);
    // No time has to pass first: most of the 150 words are still waiting in the device.
    ASSERT_EQ(FamilyAdcThread(1, out.data(), 1000, row_), 3); // the kept two and one new
    all.insert(all.end(), out.begin(), out.begin() + 3);
    // The sixth frame is put together from words received before and after the failure; had the
    // two kept words been lost or doubled, its values would not match.
    ExpectFrames(all);
}

// A device that refuses to stop its input at the run's end passes the
// library's code on and goes on streaming, its link answering: its reads
// tell the engine it was not lost.
TEST_F(Rx920, ARefusedEndOfTheInputPassesItsCodeOnAndTheDeviceStillDelivers)
{
    Configure({0}, {0}, 20);
    PrepareAndStart();
    std::vector<double> out(1000);
    AdvanceMs(1);
    ASSERT_GT(FamilyAdcThread(1, out.data(), 1000, row_), 0);
    sim::rx::SetFault(kBoard, sim::rx::Fault::Stop, true);
    int answer = 0;
    EXPECT_FALSE(FamilyEndInput(row_, &answer));
    EXPECT_EQ(answer, RX900_ERR_DEVICE);
    AdvanceMs(1);
    EXPECT_GT(FamilyAdcThread(1, out.data(), 1000, row_), 0);
    EXPECT_FALSE(FamilyReceiveFailing(row_));
    EXPECT_FALSE(FamilyBufferOverflowed(row_));
    // The fault has to go before FamilyStop, which could not stop the device otherwise and would
    // leave it streaming.
    sim::rx::SetFault(kBoard, sim::rx::Fault::Stop, false);
    EXPECT_EQ(FamilyStop(row_), 0);
}

TEST_F(Rx920, FailuresPassTheLibraryCodeOn)
{
    Configure({0}, {0}, 20);
    sim::rx::SetFault(kBoard, sim::rx::Fault::Configure, true);
    EXPECT_EQ(FamilyPrepareProc(row_, 1), RX900_ERR_DEVICE);
    std::vector<double> buffer(10);
    EXPECT_EQ(FamilyInitGetAdcKadrs(10, buffer.data(), row_), RX900_ERR_DEVICE);
    sim::rx::SetFault(kBoard, sim::rx::Fault::Configure, false);

    // Start is tested on a device that was prepared successfully, so its error can only come from
    // the start itself.
    ASSERT_EQ(FamilyPrepareProc(row_, 1), 0);
    sim::rx::SetFault(kBoard, sim::rx::Fault::Start, true);
    EXPECT_EQ(FamilyStart(row_), RX900_ERR_DEVICE);

    // No channel: 1, and nothing reaches the channel table.
    DevicesTree[row_].chan_on[0] = 0;
    CheckDeviceTreeVars();
    sim::rx::ClearCalls();
    EXPECT_EQ(FamilyPrepareProc(row_, 1), 1);
    EXPECT_EQ(FamilyInitGetAdcKadrs(10, buffer.data(), row_), 1);
    EXPECT_FALSE(HasCall("RX900_SetLChannelCount"));

    // A clock failure ends the preparation before the channel check.
    DevicesTree[row_].family_mode[0] = -1;
    // The channels are still off, so a preparation that checked them first would answer 1 here.
    EXPECT_EQ(FamilyPrepareProc(row_, 1), RX900_ERR_PARAMETER);
}

TEST_F(Rx920, OneShotReadFillsTheCallersBufferFromItsStart)
{
    DevicesTree[row_].sync_mode = 3;
    Configure({2, 9}, {1, 3}, 10);
    ASSERT_EQ(FamilyTestRate(row_), 0);
    sim::rx::ClearCalls();
    std::vector<double> buffer(600'000);
    ASSERT_EQ(FamilyInitGetAdcKadrs(100, buffer.data(), row_), 0);
    EXPECT_TRUE(HasCall("RX900_SetAdcFreq"));
    // The one-shot read sets its rate through the RX900 call, the run's preparation through the
    // RX920 one.
    EXPECT_FALSE(HasCall("RX920_SetAdcFreq"));
    EXPECT_FALSE(HasCall("RX900_SetSyncStartMode")); // starts at once
    EXPECT_EQ(DataType, FormatDouble);
    ASSERT_EQ(FamilyStart(row_), 0);
    // An odd chunk splits the frames of two channels, so the one-shot read has to carry words over
    // as well.
    sim::rx::SetRecvChunk(kBoard, 5);
    std::vector<double> got;
    for (int pass = 0; pass < 200 && got.size() < 200; ++pass) {
        AdvanceMs(1);
        const int n = FamilySimpleThread(1, row_);
        // Every pass writes from the start of the buffer again, so its values must be copied out
        // before the next call overwrites them.
        got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    }
    ASSERT_GE(got.size(), 200u);
    ExpectFrames(got);
    FamilyStop(row_);
}

TEST_F(Rx920, OpeningByRouteAndItsFailures)
{
    const int usb = RowOf(kUsbModule);
    ASSERT_GE(usb, 0);
    EXPECT_EQ(DevicesTree[usb].opened, 1);
    EXPECT_EQ(RowOf(kNetModule), -1); // not on USB: only added by address

    DeviceTreeCloseHardware();
    EXPECT_EQ(DevicesTree[row_].opened, 0);
    // The handle is cleared along with the opened flag, so nothing can reach the closed device
    // through this row.
    EXPECT_EQ(hrx920[row_], nullptr);
    EXPECT_FALSE(sim::rx::DeviceSettings(kBoard).open);

    // The same USB row reached by its address instead.
    struct Case {
        const char* address;
        bool tried; // the text was an address handed to the library
        int result;
    };
    // The second and third texts fail in the parser and never reach the library; the last is a
    // proper address where no module answers. Both kinds end with result 1, and only the log tells
    // them apart.
    const Case cases[] = {
        {"192.168.1.51", true, 0}, {"192.168.1", false, 1}, {"192.168.1.51.7", false, 1}, {"192.168.1.52", true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // A filled host_address makes DeviceOpen take the network route, even for a row that was
        // found on USB.
        std::strcpy(DevicesTree[usb].host_address, c.address);
        sim::rx::ClearCalls();
        EXPECT_EQ(DeviceOpen(usb), c.result);
        EXPECT_EQ(sim::rx::DeviceSettings(kNetModule).open, c.result == 0);
        EXPECT_EQ(HasCall("RX910_OpenByIpAddr"), c.tried);
        EXPECT_EQ(HasCall("RX900_Free"), c.result != 0); // a failed open keeps no handle
        // Closing comes after the checks, so that the calls it makes are not counted as the failed
        // open's.
        CloseModule(usb);
    }

    // Signal-processor firmware: missing file closes again; a file loads.
    DeviceTreeStr& d = DevicesTree[row_];
    d.dsp_load = 1;
    std::strcpy(d.dsp_firmware, "/nonexistent/rx.ldr");
    sim::rx::ClearCalls();
    EXPECT_EQ(DeviceOpen(row_), 1);
    EXPECT_TRUE(HasCall("RX900_Close"));
    EXPECT_FALSE(sim::rx::DeviceSettings(kBoard).open);
    const testing_support::TempDir temp;
    const auto firmware = temp / "velmora_rx_firmware.ldr";
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // the file closed before DeviceOpen reads it.
    std::ofstream(firmware) << "firmware";
    std::strcpy(d.dsp_firmware, firmware.c_str());
    EXPECT_EQ(DeviceOpen(row_), 0);
    EXPECT_TRUE(sim::rx::DeviceSettings(kBoard).firmware);
    std::filesystem::remove(firmware);
    Configure({0}, {0}, 20);
    ASSERT_EQ(FamilyPrepareProc(row_, 1), 0);
    // Mode 1 comes from dsp_load; the preparation test above, without firmware, expects 0.
    EXPECT_EQ(sim::rx::DeviceSettings(kBoard).mode, 1);
    // The row is closed first so that the next DeviceOpen has to create a new handle, the step
    // made to fail.
    CloseModule(row_);

    sim::rx::SetCreateFails(true);
    EXPECT_EQ(DeviceOpen(row_), 1);
}

TEST_F(Rx920, HandleMovesWithItsRow)
{
    // The insertion moves the board one row down. The vacated row is blanked and row_ follows the
    // board, so the helpers below work only if the driver's handle moved along with the row.
    InsertDevice(row_); // rows are moved while no run goes on
    DevicesTree[row_] = DeviceTreeStr{};
    ++row_;
    Configure({0, 1}, {0, 0}, 20);
    PrepareAndStart();
    std::vector<double> out(1000);
    AdvanceMs(1);
    const int n = FamilyAdcThread(1, out.data(), 1000, row_);
    ASSERT_GT(n, 0);
    ExpectFrames({out.begin(), out.begin() + n});
    EXPECT_EQ(FamilyStop(row_), 0);
}

TEST_F(Rx920, SearchListsAtMostWhatTheListsHoldAndStopsAtAFullSearchList)
{
    std::string scenario;
    // One board and one module more than the search lists: 8 of 9 boards and 16 of 17 modules.
    // Entry 23 is therefore the module with i = 23 - 8 = 15, serial 20010 + 15 = 20025.
    for (int i = 0; i < 9; ++i) scenario += "rx920 RX920-1000" + std::to_string(i) + "\n";
    for (int i = 0; i < 17; ++i) scenario += "rx910 RX910-200" + std::to_string(10 + i) + " usb\n";
    sim::SetScenarioText(scenario);
    sim::rx::Reset();
    HardwareSearchN = 0;
    EXPECT_EQ(LookForPciExpress(), 0);
    EXPECT_EQ(LookForRX910(), 0);
    ASSERT_EQ(HardwareSearchN, 8 + 16);
    EXPECT_EQ(HardwareSearch[0].type_index, 29);
    EXPECT_STREQ(HardwareSearch[7].serial, "RX920-10007");
    EXPECT_EQ(HardwareSearch[8].type_index, 38);
    EXPECT_STREQ(HardwareSearch[23].serial, "RX910-20025");
    EXPECT_STREQ(HardwareSearch[23].crate_serial, "");

    // Only one place is left, index 99. The first board takes it, and the module search that
    // follows must add nothing and write nothing past the end.
    HardwareSearchN = HardwareSearchMax - 1;
    LookForPciExpress();
    LookForRX910();
    EXPECT_EQ(HardwareSearchN, HardwareSearchMax);
    EXPECT_STREQ(HardwareSearch[99].serial, "RX920-10000");
}

TEST_F(Rx920, DigitalLinesGoThroughTheRowsHandle)
{
    EXPECT_EQ(RX900_SetTtl(row_, 0xA5C3), 0);
    EXPECT_EQ(sim::rx::DigitalOut(kBoard), 0xA5C3u);
    // 42435 is 0xA5C3 in decimal.
    EXPECT_TRUE(HasCall("RX900_AsyncOutDig word=42435 mask=0"));
    int word = 0;
    EXPECT_EQ(RX900_GetTtl(row_, &word), 0);
    EXPECT_EQ(word, 0xA5C3); // inputs wired to outputs
}

TEST(Rx910Address, OnlyFourNumbersUpTo255AreAnAddress)
{
    struct Case {
        const char* text;
        bool valid;
        std::uint32_t address;
    };
    // The first number becomes the highest byte: 192, 168, 1 and 51 are C0, A8, 01 and 33. Spaces
    // are accepted around the address but not inside it, and signs, empty parts and a four-digit
    // part are refused.
    const Case cases[] = {
        {"192.168.1.51", true, 0xC0A80133},
        {" 10.0.0.255 ", true, 0x0A0000FF},
        {"0.0.0.0", true, 0},
        {"192.168.1", false, 0},
        {"192.168.1.51.7", false, 0},
        {"256.1.1.1", false, 0},
        {"1.2.3.4x", false, 0},
        {"1.2.3.-4", false, 0},
        {"1.2.3.+4", false, 0},
        {"1. 2.3.4", false, 0},
        {"1..3.4", false, 0},
        {"0001.2.3.4", false, 0},
        {"", false, 0},
        {"host.example", false, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t address = 77;
        EXPECT_EQ(ParseRx910Address(c.text, &address), c.valid) << c.text;
        EXPECT_EQ(address, c.valid ? c.address : 77u) << c.text;
    }
}

// The menu command that adds an RX910 by its address, with scripted popups.
class Rx910ByAddress : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        InitUserInterface(0, nullptr);
        uitest::StartScript();
        // A popup the test did not expect becomes a test failure that names it.
        uitest::OnUnansweredPopup([](const std::string& what) { ADD_FAILURE() << what; });
        saved_language_ = Language;
        Language = 1;
        DiscoverAndOpen();
        // Counted after discovery, so the tests compare with the tree as the command finds it.
        rows_before_ = DevicesN;
        sim::rx::ClearCalls();
    }
    void TearDown() override
    {
        // An answer left over means that the command showed fewer popups than the test said it
        // would.
        EXPECT_EQ(uitest::PendingAnswers(), 0);
        uitest::StopScript();
        Language = saved_language_;
        DriverTest::TearDown();
    }

    // Runs the command with `typed` as the answer; the texts it showed.
    std::vector<std::string> Add(const std::string& typed, int messages)
    {
        // The answers are queued before the command, which runs to its end within the call.
        // `messages` has to be the exact number of message boxes: too few answers raise the
        // unanswered-popup failure.
        uitest::AnswerPrompt(typed);
        for (int i = 0; i < messages; ++i) uitest::AnswerMessage();
        ADD_RX910_BY_IP_F(0, 0, nullptr, 0);
        std::vector<std::string> shown;
        for (const auto& p : uitest::Popups())
            if (p.kind == uitest::PopupKind::Message) shown.push_back(p.title + "|" + p.text);
        return shown;
    }

    // No probe left open or held: the module can still be opened.
    static void ExpectProbeReleased()
    {
        EXPECT_FALSE(sim::rx::DeviceSettings(kNetModule).open);
        // Holds as well when no handle was created at all, as for text refused before the library
        // is called. It relies on the log having been cleared before the command.
        EXPECT_EQ(CallsOf("RX900_Create").size(), CallsOf("RX900_Free").size());
    }

    int saved_language_ = 0;
    int rows_before_ = 0;
};

TEST_F(Rx910ByAddress, AddsTheModuleAsANewOpenedRow)
{
    // The leading space is accepted, and host_address below holds the address without it.
    const auto shown = Add(" 192.168.1.51", 1);
    EXPECT_EQ(shown, (std::vector<std::string>{"Warning!|RX910 with serial number RX910-00051 added succesfully!"}));
    ASSERT_EQ(DevicesN, rows_before_ + 1);
    const DeviceTreeStr& d = DevicesTree[DevicesN - 1];
    EXPECT_EQ(d.type_index, 38);
    EXPECT_EQ(Serial(DevicesN - 1), kNetModule);
    EXPECT_STREQ(d.host_address, "192.168.1.51");
    EXPECT_EQ(d.opened, 1);
    EXPECT_EQ(d.used, 1);
    const auto prompts = uitest::Popups();
    ASSERT_FALSE(prompts.empty());
    EXPECT_EQ(prompts[0].text, "Type IP address of RX910 in format XXX.XXX.XXX.XXX");
    // Unlike after a refusal, the module stays open, now as the device of the new row.
    EXPECT_TRUE(sim::rx::DeviceSettings(kNetModule).open);
}

TEST_F(Rx910ByAddress, RefusalsLeaveTheTreeAndReleaseTheProbe)
{
    struct Case {
        const char* what;
        std::string typed;
        int messages;
        std::string shown;
    };
    const Case cases[] = {
        {"three numbers", "192.168.1", 0, ""},
        {"a number above 255", "192.168.1.307", 0, ""},
        {"nobody there", "10.0.0.1", 1, "Warning!|Module doesn't found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uitest::StartScript();
        sim::rx::ClearCalls();
        const auto shown = Add(c.typed, c.messages);
        EXPECT_EQ(shown, c.shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shown});
        EXPECT_EQ(DevicesN, rows_before_);
        // `messages` doubles as the mark of a well-formed address here: only "nobody there" gets
        // as far as a message.
        EXPECT_EQ(HasCall("RX910_OpenByIpAddr"), c.messages != 0); // malformed text never reaches the library
        ExpectProbeReleased();
    }

    // Cancelled.
    uitest::StartScript();
    uitest::AnswerPromptCancel();
    ADD_RX910_BY_IP_F(0, 0, nullptr, 0);
    EXPECT_EQ(DevicesN, rows_before_);
}

TEST_F(Rx910ByAddress, AModuleAlreadyInTheTreeIsNotAddedTwice)
{
    // The serial is put into the RX920 board's row, so the duplicate is found by serial alone,
    // whatever the type of the row that holds it.
    std::strcpy(DevicesTree[RowOf(kBoard)].serial, "rx910-00051"); // another letter case
    const auto shown = Add("192.168.1.51", 1);
    EXPECT_EQ(shown, (std::vector<std::string>{"Warning!|Module with serial number RX910-00051 already connected"}));
    EXPECT_EQ(DevicesN, rows_before_);
    ExpectProbeReleased();
}

TEST_F(Rx910ByAddress, AFullTreeEndsWithoutAMessage)
{
    DevicesN = MaxDevices;
    // With no answer queued, a message box would fail the test through the unanswered-popup
    // handler as well.
    EXPECT_TRUE(Add("192.168.1.51", 0).empty());
    EXPECT_EQ(DevicesN, MaxDevices);
    ExpectProbeReleased();
}

} // namespace
