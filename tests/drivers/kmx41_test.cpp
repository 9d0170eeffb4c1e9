// KMX41 bridge-module family against the simulated crate of the default set.
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "shared/language.h"
#include "driver_fixture.h"
#include "drivers/kmx41.h"

namespace {

// The serial picks the tree row and also seeds the expected signal, so both sides of each
// comparison must use this one constant.
constexpr const char* kModule = "41001";
// The trailing slash is needed: the expected paths are made by appending to this text directly.
constexpr const char* kProgramDir = "/opt/velmora/";

// A file that cannot be opened gives an empty vector, so a log that was not written shows up as a
// wrong line count.
std::vector<std::string> Lines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Each test runs in a directory of its own with the module already discovered and opened. The
// helpers switch channels on, start a run and compare what arrives with the simulated signal.
class Kmx41 : public DriverTest {
protected:
    int row_ = -1;
    std::filesystem::path old_dir_;
    std::filesystem::path work_dir_;

    void SetUp() override
    {
        DriverTest::SetUp();
        // The receive-error log goes to the current directory.
        old_dir_ = std::filesystem::current_path();
        // The process id keeps test processes running at the same time apart; the removal below
        // clears what an earlier process with the same id may have left.
        work_dir_ = std::filesystem::temp_directory_path() / ("kmx41_test_" + std::to_string(::getpid()));
        std::filesystem::remove_all(work_dir_);
        std::filesystem::create_directories(work_dir_);
        std::filesystem::current_path(work_dir_);
        // Set before the discovery, because opening the module passes the library a firmware path
        // built from this directory.
        HardwareSearchCalls.program_dir = [] { return kProgramDir; };
        DiscoverAndOpen();
        row_ = RowOf(kModule);
        ASSERT_GE(row_, 0);
        ASSERT_EQ(DevicesTree[row_].opened, 1);
    }

    void TearDown() override
    {
        DriverTest::TearDown();
        // The process leaves the directory before it is removed; otherwise it would go on with a
        // current directory that no longer exists.
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(work_dir_);
    }

    // Switches on `channels` with range index `range` (+-80 mV unless
    // given), at rate row `freq`.
    void Configure(const std::vector<int>& channels, int freq, int range = 0)
    {
        DeviceTreeStr& d = DevicesTree[row_];
        d.family_mode[0] = freq;
        // Channels of an earlier call are switched off first, so repeated calls in one test do not
        // add up. Ranges of channels not listed keep their old values.
        std::fill(std::begin(d.chan_on), std::end(d.chan_on), 0);
        for (int c : channels) {
            d.chan_on[c] = 1;
            d.range[c] = static_cast<std::uint8_t>(range);
        }
        CheckDeviceTreeVars();
        ASSERT_EQ(DevicesTree[row_].nch, static_cast<int>(channels.size()));
        ASSERT_EQ(FamilyTestRate(row_), 0);
    }

    // The acquisition call with 0 as its first argument reads nothing, hence the null block. It
    // begins a run: the error-log test relies on it to restart the count of logged lines. It
    // therefore comes before the start and before any reading pass.
    void PrepareAndStart()
    {
        ASSERT_EQ(FamilyPrepareProc(row_, 1), 0);
        ASSERT_EQ(FamilyAdcThread(0, nullptr, 0, row_), 0);
        ASSERT_EQ(FamilyStart(row_), 0);
    }

    std::string LastSetAdc() const
    {
        const auto set = Logged("KMX41_SetADC");
        // With no call logged, the empty text makes a caller's search fail cleanly, where back()
        // on an empty vector would be undefined.
        return set.empty() ? std::string() : set.back();
    }

    // Bridge output of channel c at frame f in volts, as the simulated
    // module sees it.
    static double Expected(int channel, std::uint64_t frame, int freq)
    {
        return sim::SignalBridgeV(sim::SerialSeed(kModule), channel, frame, FreqKmx41[freq].frequency);
    }

    static void ExpectFrames(const std::vector<double>& values, const std::vector<int>& channels, int freq)
    {
        // Values are interleaved by channel, in the order of the list, starting at frame 0. With
        // channels {0, 2, 3}, value 7 is channel 2 of frame 2, since 7 % 3 = 1 and 7 / 3 = 2. The
        // list must not be empty, as its size is a divisor.
        const std::size_t nch = channels.size();
        ASSERT_EQ(values.size() % nch, 0u);
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_NEAR(values[i], Expected(channels[i % nch], i / nch, freq), 1e-8) << "value " << i;
    }

    std::vector<double> Read(std::size_t values)
    {
        std::vector<double> out, block(100'000);
        // The result may hold more than was asked for, as a pass is taken whole. It may also be
        // short: the loop gives up after 2000 passes, 10 seconds of simulated time, so callers
        // check the size.
        for (int pass = 0; pass < 2000 && out.size() < values; ++pass) {
            AdvanceMs(5);
            const int n = FamilyAdcThread(1, block.data(), static_cast<int>(block.size()), row_);
            out.insert(out.end(), block.begin(), block.begin() + n);
        }
        return out;
    }
};

TEST(Kmx41Table, RatesMatchTheFramePeriodsTheTreeDerives)
{
    for (int i = 0; i < Kmx41FreqRows; ++i) {
        EXPECT_EQ(FreqKmx41[i].frequency, Kmx41FrameFrequencyHz[i]) << i;
        // The filter flag and the file name must agree in each row: a set flag without a name
        // would leave the preparation no file to pass.
        EXPECT_EQ(FreqKmx41[i].fir != 0, FreqKmx41[i].fir_file[0] != '\0') << i;
    }
    EXPECT_STREQ(FreqKmx41[2].fir_file, "d41_25.flt");
    EXPECT_EQ(FreqKmx41[0].mode, 2);
    EXPECT_EQ(FreqKmx41[1].mode, 1);
    EXPECT_EQ(FreqKmx41[15].band, 3000);
}

TEST_F(Kmx41, FilterFilesComeFromTheProgramDirectory)
{
    // The blank ending each expected text closes the field, so a longer path that merely begins
    // the same way does not match.
    struct Case {
        int freq;
        int iir;
        const char* fir;
        const char* iir_path;
    };
    const std::string dir = std::string(kProgramDir) + "KMX_FILTERS/";
    const Case cases[] = {
        {15, 0, "fir=- ", "iir=- "},
        {15, 1, "fir=- ", "iir=/opt/velmora/KMX_FILTERS/iir41.flt "},
        {0, 0, "fir=- ", "iir=- "},
        {1, 0, "fir=- ", "iir=- "},
        {2, 0, "fir=/opt/velmora/KMX_FILTERS/d41_25.flt ", "iir=- "},
        {14, 1, "fir=/opt/velmora/KMX_FILTERS/d41_760.flt ", "iir=/opt/velmora/KMX_FILTERS/iir41.flt "},
    };
    for (const auto& c : cases) {
        DevicesTree[row_].chan_int_b[0] = c.iir;
        Configure({0}, c.freq);
        EXPECT_NEAR(DevicesTree[row_].kadr_period, 1e6 / FreqKmx41[c.freq].frequency, 1e-9);
        ASSERT_EQ(FamilyPrepareProc(row_, 1), 0);
        const std::string set = LastSetAdc();
        EXPECT_NE(set.find("mode=" + std::to_string(FreqKmx41[c.freq].mode) + " "), std::string::npos) << set;
        EXPECT_NE(set.find(c.fir), std::string::npos) << set;
        EXPECT_NE(set.find(c.iir_path), std::string::npos) << set;
    }
}

TEST_F(Kmx41, ChannelTableCarriesRangeAndBridgeCodes)
{
    // A channel's unbalance entry lies four places after its bridge entry: 1 and 5 for channel 2,
    // 0 and 4 for channel 1.
    DeviceTreeStr& d = DevicesTree[row_];
    d.chan_int_c[1] = 2; // channel 2: quarter bridge 350 Ohm ...
    d.chan_int_c[5] = 1; // ... with unbalance
    d.chan_int_c[2] = 3; // channel 3: user resistor, no unbalance
    d.chan_int_c[0] = 0; // channel 1: full bridge; its unbalance does not count
    d.chan_int_c[4] = 1;
    Configure({0, 1, 2, 4, 7}, 0); // rate row 0 offers all eight channels
    // The ranges are set after Configure, which writes its own range to each channel it switches
    // on.
    d.range[0] = 0;                // +-80 mV
    d.range[1] = 1;
    d.range[2] = 3;
    d.range[4] = 5;
    d.range[7] = 7; // 0 to +10 mV
    ASSERT_EQ(FamilyPrepareProc(row_, 1), 0);
    // Word: channel - 1, range code << 8, bridge code << 16.
    EXPECT_NE(LastSetAdc().find("n=5 "), std::string::npos) << LastSetAdc();
    // The range code is not the range index. In 050201, channel 2 is 01, its range index 1 is sent
    // as 02, and bridge setting 2 with unbalance becomes 05. Channel 1 has its unbalance entry set
    // too, yet as a full bridge it keeps bridge code 00.
    EXPECT_NE(LastSetAdc().find("table=000300,050201,030002,000604,000407"), std::string::npos) << LastSetAdc();
}

TEST_F(Kmx41, CoefficientSourceSetsTheUserAndFactoryFlags)
{
    struct Case {
        int source, freq, ref, old_type;
        const char* flags;
    };
    // Source 1 sets the user flag. Source 2 sets the factory flag, except at rate row 5 and on an
    // old-type module with ref 0; the same old type with ref 1, or a newer one with ref 0, still
    // gets it.
    const Case cases[] = {
        {0, 1, 1, 0, "user=0 factory=0"}, {1, 1, 1, 0, "user=1 factory=0"}, {2, 5, 1, 0, "user=0 factory=0"},
        {2, 1, 1, 0, "user=0 factory=1"}, {2, 1, 0, 1, "user=0 factory=0"}, {2, 1, 0, 0, "user=0 factory=1"},
        {2, 0, 1, 1, "user=0 factory=1"},
    };
    for (const auto& c : cases) {
        DeviceTreeStr& d = DevicesTree[row_];
        d.family_mode[1] = c.source;
        d.family_mode[2] = c.ref;
        d.family_mode[3] = 1;
        // The type is written straight into the driver's state, so one simulated module serves for
        // both kinds: 0 reads as the old type, 1 as the newer.
        Kmx41State.hkmx41[row_].module_type = c.old_type ? 0 : 1;
        EXPECT_EQ(Kmx41IsOldType(row_), c.old_type);
        EXPECT_EQ(Kmx41IsBridgeModeSupport(row_), 1 - c.old_type);
        Configure({0, 1}, c.freq);
        ASSERT_EQ(FamilyPrepareProc(row_, 1), 0);
        EXPECT_NE(LastSetAdc().find(std::string(c.flags) + " n=2 ref=" + std::to_string(c.ref) + " alt=1"),
                  std::string::npos)
            << LastSetAdc();
    }
}

TEST_F(Kmx41, PreparationFailures)
{
    Configure({0}, 2);
    // Cleared once for the first two parts of the test, so the empty log checked below proves that
    // neither the missing channels nor the long path reached the library.
    sim::ClearCallLog();
    std::fill(std::begin(DevicesTree[row_].chan_on), std::end(DevicesTree[row_].chan_on), 0);
    CheckDeviceTreeVars();
    EXPECT_EQ(FamilyPrepareProc(row_, 1), 1);
    std::vector<double> buffer(16);
    EXPECT_EQ(FamilyInitGetAdcKadrs(2, buffer.data(), row_), 1);

    // A filter path the library cannot take is refused, not cut.
    Configure({0}, 2);
    // Static because a lambda without captures can use it, and because the pointer handed out must
    // stay valid after the lambda returns. Rate row 2 has a filter file, so its path has to be
    // built from these 302 characters.
    static const std::string long_dir = "/" + std::string(300, 'd') + "/";
    HardwareSearchCalls.program_dir = [] { return long_dir.c_str(); };
    EXPECT_EQ(FamilyPrepareProc(row_, 1), KMX_ERR_FILE);
    EXPECT_TRUE(Logged("KMX41_SetADC").empty());

    // The library's code passes through.
    HardwareSearchCalls.program_dir = [] { return kProgramDir; };
    kmxsim::FailCall(kModule, "KMX41_SetADC", KMX_ERR_FILE, 0, 1);
    EXPECT_EQ(FamilyPrepareProc(row_, 1), KMX_ERR_FILE);
}

TEST_F(Kmx41, FramesSplitAcrossReceivesArriveWholeAndInOrder)
{
    Configure({0, 2, 3}, 15);
    // A value takes two words, so a frame of three channels takes six. The first 40 words give 6
    // frames and leave 4; 7 more make 11, one frame with 5 left; the single word after that
    // completes the next. The odd sizes cut even a value in two.
    kmxsim::SetReceivePattern(kModule, {40, 7, 1, 12});
    PrepareAndStart();
    EXPECT_EQ(DevicesTreeOption[row_].max_block_bytes, 16'000'000u);
    AdvanceMs(50);
    std::vector<double> block(100);
    EXPECT_EQ(FamilyAdcThread(1, block.data(), 100, row_), 18); // 40 words: 6 frames, 4 words kept
    // The remainder is counted in words, not values.
    EXPECT_EQ(Kmx41State.remainder[row_], 4);
    const auto rest = Read(3 * 300);
    std::vector<double> values(block.begin(), block.begin() + 18);
    // Both parts are checked as one stream from frame 0, so a value lost or doubled at the seam
    // would shift all that follow.
    values.insert(values.end(), rest.begin(), rest.end());
    ASSERT_GE(values.size(), 3u * 300);
    ExpectFrames(values, {0, 2, 3}, 15);
    EXPECT_EQ(FamilyStop(row_), 0);
}

TEST_F(Kmx41, ReceiveErrorsAreLoggedTenPerRunWithTheirTime)
{
    Configure({0}, 15);
    PrepareAndStart();
    const auto local = util::LocalDateTime{2024, 3, 5, 12, 0, 5};
    // The clock is set from a local time because the log prints local time; the expected text then
    // holds in any time zone.
    util::SetManualWallTime(*util::LocalDateTimeToSeconds(local) * 1'000'000'000);
    // Fourteen failures cover the eleven passes of this run and the three of the next, so the read
    // at the end meets none.
    kmxsim::FailCall(kModule, "KMX41_Recv", KMX_ERR_LINK, 0, 14);
    std::vector<double> out(1000);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(FamilyAdcThread(1, out.data(), 1000, row_), 0);
    auto lines = Lines(RecvErrorLogFile);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "Index=" + std::to_string(row_) + " RecvError=-6  GetLastError=0, Time=12:00:05");

    // The next run may log ten more; the file is appended to.
    FamilyAdcThread(0, nullptr, 0, row_);
    // The count of logged lines starts again, so these three are written after the ten: 13 in the
    // file.
    for (int i = 0; i < 3; ++i) FamilyAdcThread(1, out.data(), 1000, row_);
    EXPECT_EQ(Lines(RecvErrorLogFile).size(), 13u);

    // The data go on after the errors.
    const auto values = Read(20);
    ASSERT_GE(values.size(), 20u);
    // The first value is still that of frame 0, so the failed receives took nothing from the
    // stream.
    EXPECT_NEAR(values[0], Expected(0, 0, 15), 2e-6);
}

TEST_F(Kmx41, ALogThatCannotBeOpenedLosesTheLineOnly)
{
    std::filesystem::create_directory(RecvErrorLogFile); // a directory cannot be opened for appending
    Configure({0}, 15);
    PrepareAndStart();
    kmxsim::FailCall(kModule, "KMX41_Recv", KMX_ERR_LINK, 0, 1);
    std::vector<double> out(1000);
    EXPECT_EQ(FamilyAdcThread(1, out.data(), 1000, row_), 0);
    EXPECT_FALSE(Read(10).empty());
}

TEST_F(Kmx41, OneShotReadFillsTheCallersBufferAndLogsNothing)
{
    Configure({1, 3}, 13);
    std::vector<double> buffer(100'000);
    // The driver keeps the caller's buffer for the run: the passes below are given no block, and
    // the buffer must outlive them.
    ASSERT_EQ(FamilyInitGetAdcKadrs(100, buffer.data(), row_), 0);
    ASSERT_EQ(FamilyStart(row_), 0);
    // Seven words are no multiple of two channels, so receives end inside a frame here too.
    kmxsim::SetReceivePattern(kModule, {7});
    kmxsim::FailCall(kModule, "KMX41_Recv", KMX_ERR_LINK, 0, 1);
    EXPECT_EQ(FamilySimpleThread(1, row_), 0);
    std::vector<double> got;
    for (int pass = 0; pass < 400 && got.size() < 100; ++pass) {
        AdvanceMs(1);
        const int n = FamilySimpleThread(1, row_);
        // Each pass writes from the start of the buffer again, so its values are copied out before
        // the next.
        got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    }
    ASSERT_GE(got.size(), 100u);
    ExpectFrames(got, {1, 3}, 13);
    EXPECT_FALSE(std::filesystem::exists(RecvErrorLogFile));
    FamilyStop(row_);
}

TEST_F(Kmx41, CalibrationAndUserCoefficients)
{
    Configure({0, 1, 2}, 1);
    ASSERT_EQ(Kmx41PrepareProc(row_, 0), 0);
    std::uint8_t mask = 0x07;
    // The mask goes in as the channels to calibrate, bit 0 for channel 1, and comes back as those
    // that were done.
    EXPECT_EQ(Kmx41Calibr(row_, &mask, 2, Kmx41CalibrFlag[2]), 0);
    EXPECT_EQ(mask, 0x07);
    EXPECT_NE(Logged("KMX41_Calibrate").back().find("mask=0x07 mode=2 flag=1"), std::string::npos);
    mask = 0x0B; // channel 4 is not in the setting
    EXPECT_EQ(Kmx41Calibr(row_, &mask, 0, 0), KMX_ERR_CALIBRATION);
    // 0x0B asks for channels 1, 2 and 4; the bit of channel 4 is cleared, and the two others stay
    // set despite the error code.
    EXPECT_EQ(mask, 0x03);

    std::array<std::uint8_t, KMX41_USR_CLB_BYTES> written{}, read{};
    // The step of 3 repeats only after 256 bytes, so shifted or swapped bytes would show in the
    // comparison.
    for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<std::uint8_t>(i * 3);
    EXPECT_EQ(WriteKmx41Eeprom(row_, written.data()), 0);
    EXPECT_EQ(ReadKmx41Eeprom(row_, read.data()), 0);
    EXPECT_EQ(read, written);

    Language = 1;
    EXPECT_STREQ(Msg(Kmx41CalibrNames, 5), "external zero and internal range calibration");
    // An index without a calibration gives an empty text, not a null pointer.
    EXPECT_STREQ(Msg(Kmx41CalibrNames, 3), "");
    Language = 0;
    EXPECT_STREQ(Msg(Kmx41CalibrNames, 1), "внутрення калибровка диапазона");
}

TEST_F(Kmx41, InitOutcomes)
{
    // SetUp left the module open; it is closed so that the next open goes through the library's
    // init again.
    DeviceTreeCloseHardware();
    // A value planted to show that opening resets the rate to zero.
    DevicesTree[row_].adc_rate = 3.0;
    sim::ClearCallLog();
    // A library init that finds the descriptor in use still counts.
    kmxsim::FailCall("", "KMX41_Init", KMX_ERR_ALREADY_OPEN, 0, 1);
    EXPECT_EQ(DeviceOpen(row_), 0);
    EXPECT_EQ(DevicesTree[row_].adc_rate, 0.0);
    EXPECT_EQ(DevicesTree[row_].slot, 8);
    const auto open = Logged("KMX41_Open");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_NE(open[0].find("firmware=/opt/velmora/kmx41.bio"), std::string::npos) << open[0];
    CloseModule(row_);

    // Only a clean open counts; the shared connection is closed again.
    KMX41_DESC other;
    KMX41_Init(&other);
    // Another descriptor takes the module first, so the driver's own open finds it in use. Unlike
    // the same finding at init, this makes the opening fail.
    ASSERT_EQ(KMX41_Open(&other, 0x7F000001, 11111, "HUB0001", 9, "/x/kmx41.bio"), 0);
    sim::ClearCallLog();
    EXPECT_EQ(DeviceOpen(row_), 1);
    EXPECT_EQ(Logged("KMX41_Close").size(), 1u);
    // Released here so that the failures below come from the injected codes and not from a module
    // still in use.
    KMX41_Close(&other);

    kmxsim::FailCall(kModule, "KMX41_Open", KMX_ERR_NO_MODULE, 0, 1);
    EXPECT_EQ(DeviceOpen(row_), 1);
    kmxsim::FailCall("", "KMX41_Init", KMX_ERR_ARGUMENT, 0, 1);
    EXPECT_EQ(DeviceOpen(row_), 1);

    KmxActiveListN = 0; // the crate is gone: nothing is tried
    sim::ClearCallLog();
    EXPECT_EQ(DeviceOpen(row_), 1);
    EXPECT_TRUE(Logged("KMX41_Init").empty());
}

} // namespace
