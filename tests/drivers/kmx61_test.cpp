// KMX61 family operations against the simulated crate of the default set.
#include <cmath>
#include <limits>

#include "driver_fixture.h"
#include "drivers/kmx61.h"
#include "kmx61api.h"

namespace {

// Runs the KMX61 driver through the generic family calls and compares what it delivers with the
// simulator's own signal formula. Two tests fit rates on a bare global row; the others use a
// fixture that discovers the modules, opens them and finds the row of one serial. A run goes in a
// fixed order: configure the row, prepare, make the mode-0 thread call, start, then move the
// simulated clock and read. Results come back as return codes, as fields of the shared DevicesTree
// row and as lines in the simulator's call log.
constexpr const char* kModule = "61001";

class Kmx61 : public DriverTest {
protected:
    int row_ = -1;

    void SetUp() override
    {
        DriverTest::SetUp();
        DiscoverAndOpen();
        row_ = RowOf(kModule);
        // RowOf must find the module before row_ can index the table, so a miss stops here.
        ASSERT_GE(row_, 0);
        ASSERT_EQ(DevicesTree[row_].opened, 1);
    }

    // Switches on `channels` (range +-10 V), sets the rate code and format.
    void Configure(const std::vector<int>& channels, int rate_code, int format)
    {
        // Clears only the channel switches; coupling and other mode fields set by a test before
        // this call stay. A failed ASSERT leaves just this helper, and the calling test goes on.
        DeviceTreeStr& d = DevicesTree[row_];
        std::fill(std::begin(d.chan_on), std::end(d.chan_on), 0);
        for (int c : channels) {
            d.chan_on[c] = 1;
            d.range[c] = 1;
        }
        d.family_mode[0] = format;
        d.kadr_period = 1'000'000.0 / Kmx61Rates[rate_code];
        CheckDeviceTreeVars();
        ASSERT_EQ(FamilyTestRate(row_), 0);
        // Proves that the period computed from the table rate came back as the same code, since
        // Expected takes its rate from that code.
        ASSERT_EQ(DevicesTree[row_].family_int[5], rate_code);
    }

    void PrepareAndStart()
    {
        // The mode-0 call takes no buffer and belongs between preparation and start, for each new
        // run.
        ASSERT_EQ(FamilyPrepareProc(row_, 1), 0);
        ASSERT_EQ(FamilyAdcThread(0, nullptr, 0, row_), 0);
        ASSERT_EQ(FamilyStart(row_), 0);
    }

    // Reads until `values` values came (or a pass limit), maxWords per pass.
    std::vector<double> Read(std::size_t values, int max_words = 100'000)
    {
        // Up to 2000 passes of 5 ms give 10 s of simulated time. The result can be longer than
        // asked, or shorter when the limit is hit, so the caller checks its size.
        std::vector<double> out;
        std::vector<double> block(static_cast<std::size_t>(max_words));
        for (int pass = 0; pass < 2000 && out.size() < values; ++pass) {
            AdvanceMs(5);
            const int n = FamilyAdcThread(1, block.data(), max_words, row_);
            EXPECT_LE(n, max_words);
            out.insert(out.end(), block.begin(), block.begin() + n);
        }
        return out;
    }

    // The simulated input of channel c at frame f.
    static double Expected(int channel, std::uint64_t frame, int rate_code)
    {
        return sim::SignalValue(sim::SerialSeed(kModule), channel, frame, Kmx61Rates[rate_code]);
    }

    // Values are interleaved by channel and counted from frame 0 of the run. With channels {0, 1,
    // 3}, value 8 is channel 3 (8 % 3 = 2) of frame 2 (8 / 3). One lost or repeated frame shifts
    // the later comparisons. An empty vector passes.
    static void ExpectFrames(const std::vector<double>& values, const std::vector<int>& channels, int rate_code,
                             double tolerance)
    {
        const std::size_t nch = channels.size();
        ASSERT_EQ(values.size() % nch, 0u);
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_NEAR(values[i], Expected(channels[i % nch], i / nch, rate_code), tolerance)
                << "value " << i;
    }
};

TEST(Kmx61Rate, FitsTheSmallestTableRateAtOrAboveTheRequest)
{
    struct Case {
        double hz;
        int code;
    };
    // Codes run from the fastest rate to the slowest. A request above the table gets code 0, one
    // below it code 15; 610 and 611 Hz lie on either side of the slowest rate.
    const Case cases[] = {{120000, 0}, {117187, 0}, {100, 15}, {9000, 7}, {610, 15}, {611, 14}};
    for (const auto& c : cases) {
        DevicesTree[0] = DeviceTreeStr{};
        DevicesTree[0].kadr_period = 1'000'000.0 / c.hz;
        // A nonzero start value shows that the fit clears this field.
        DevicesTree[0].adc_rate = 5.0;
        EXPECT_EQ(TestRateKmx61(0), 0);
        EXPECT_EQ(DevicesTree[0].family_int[5], c.code) << c.hz << " Hz";
        EXPECT_DOUBLE_EQ(DevicesTree[0].kadr_period, 1'000'000.0 / Kmx61Rates[c.code]);
        EXPECT_EQ(DevicesTree[0].adc_rate, 0.0);
    }
    // A period of 0 asks for an infinite rate: the highest.
    DevicesTree[0].kadr_period = 0.0;
    TestRateKmx61(0);
    EXPECT_EQ(DevicesTree[0].family_int[5], 0);
    DevicesTree[0] = DeviceTreeStr{};
}

TEST(Kmx61Rate, EveryTableRateKeepsItsCodeWhenTestedAgain)
{
    // Converting a rate to a period and back can round to just above the table rate, which must
    // not push the fit to the next faster code. The second fit must also leave the period exactly
    // as the first wrote it.
    for (int code = 0; code < 16; ++code) {
        DevicesTree[0].kadr_period = 1'000'000.0 / Kmx61Rates[code];
        TestRateKmx61(0);
        const double period = DevicesTree[0].kadr_period;
        TestRateKmx61(0);
        EXPECT_EQ(DevicesTree[0].family_int[5], code);
        EXPECT_EQ(DevicesTree[0].kadr_period, period);
    }
    DevicesTree[0] = DeviceTreeStr{};
}

TEST_F(Kmx61, OpensPreparesStartsReadsVoltsFrameByFrameAndStops)
{
    Configure({0, 1, 2, 3}, 15, 0);
    PrepareAndStart();
    EXPECT_EQ(DevicesTreeOption[row_].max_block_bytes, 16'000'000u);
    // 200 frames at the slowest rate, about 610 Hz, take some 330 ms, or 66 passes.
    const auto values = Read(4 * 200);
    ASSERT_GE(values.size(), 4u * 200);
    ExpectFrames(values, {0, 1, 2, 3}, 15, 2e-4);
    EXPECT_EQ(FamilyStop(row_), 0);
    EXPECT_EQ(CloseModule(row_), 0);
    EXPECT_EQ(DevicesTree[row_].opened, 0);
}

TEST_F(Kmx61, DescriptorTakesTheRowSettings)
{
    DeviceTreeStr& d = DevicesTree[row_];
    d.chan_int_b[1] = 1; // AC
    d.chan_int_c[2] = 1; // ICP
    d.family_mode[1] = 1;
    d.family_mode[2] = 3;
    // Comes after the mode fields are set because it leaves them alone and runs the row check over
    // them.
    Configure({1, 2}, 9, 1);
    ASSERT_EQ(FamilyPrepareProc(row_, 1), 0);
    const auto set = Logged("KMX61_SetADC");
    ASSERT_FALSE(set.empty());
    EXPECT_NE(set.back().find("rate_code=9 format=1 current=3 test=1"), std::string::npos) << set.back();
    EXPECT_NE(set.back().find("ch0=0/"), std::string::npos);
    // The last two fields tell the settings apart: channel 1 has only chan_int_b set and ends in
    // 1/0, channel 2 only chan_int_c and ends in 0/1.
    EXPECT_NE(set.back().find("ch1=1/1/1/0"), std::string::npos) << set.back();
    EXPECT_NE(set.back().find("ch2=1/1/0/1"), std::string::npos) << set.back();
    EXPECT_EQ(Kmx61_IsIcpSupport(row_), 1);
}

TEST_F(Kmx61, FramesSplitAcrossReceivesArriveWholeAndInOrder)
{
    struct Case {
        std::vector<int> channels;
        int format;
        std::vector<int> pattern;
    };
    const Case cases[] = {
        {{0, 1}, 1, {5, 3, 7, 1, 2}}, // 24 bits: four words a frame
        {{0, 1, 3}, 0, {10}},         // 20 bits: ten words keep one
    };
    for (const auto& c : cases) {
        Configure(c.channels, 13, c.format);
        // The pattern sets the words per receive. With four-word frames, 5 words give a frame and
        // keep 1, 3 more complete the next, 7 give one and keep 3, 1 completes it, and 2 are kept.
        kmxsim::SetReceivePattern(kModule, c.pattern);
        PrepareAndStart();
        const auto values = Read(c.channels.size() * 120);
        ASSERT_GE(values.size(), c.channels.size() * 120);
        ExpectFrames(values, c.channels, 13, 2e-4);
        FamilyStop(row_);
    }
}

TEST_F(Kmx61, ReceiveNeverAsksMoreThanRoomLeftBesideTheKeptWords)
{
    // Format 0 uses one word per value, so word counts and the room for values compare directly.
    Configure({0, 1, 2}, 12, 0);
    kmxsim::SetReceivePattern(kModule, {4});
    PrepareAndStart();
    // Cleared here so that the three receives below are entries 0 to 2.
    sim::ClearCallLog();
    std::vector<double> out(6);
    AdvanceMs(50);
    EXPECT_EQ(FamilyAdcThread(1, out.data(), 6, row_), 3); // one word kept
    EXPECT_EQ(FamilyAdcThread(1, out.data(), 6, row_), 3); // two kept
    EXPECT_EQ(FamilyAdcThread(1, out.data(), 6, row_), 6);
    const auto recv = Logged("KMX61_Recv");
    ASSERT_EQ(recv.size(), 3u);
    // The kept words shrink the request: 6, then 6 - 1 = 5, then 6 - 2 = 4. The trailing space
    // stops a match on a longer number such as 60.
    EXPECT_NE(recv[0].find("count=6 "), std::string::npos) << recv[0];
    EXPECT_NE(recv[1].find("count=5 "), std::string::npos) << recv[1];
    EXPECT_NE(recv[2].find("count=4 "), std::string::npos) << recv[2];
}

TEST_F(Kmx61, NothingReceivedYieldsNothingAndKeepsState)
{
    Configure({0}, 15, 0);
    PrepareAndStart();
    std::vector<double> out(100);
    EXPECT_EQ(FamilyAdcThread(1, out.data(), 100, row_), 0); // no time passed
    kmxsim::FailCall(kModule, "KMX61_Recv", KMX_ERR_LINK, 0, 1);
    AdvanceMs(10);
    EXPECT_EQ(FamilyAdcThread(1, out.data(), 100, row_), 0);
    // Comparison starts at frame 0, so this fails if the empty or the failed receive had dropped a
    // frame.
    const auto values = Read(50);
    ExpectFrames(values, {0}, 15, 2e-4);
}

TEST_F(Kmx61, AllChannelsOffFailsPreparationWithOne)
{
    Configure({0}, 15, 0);
    std::fill(std::begin(DevicesTree[row_].chan_on), std::end(DevicesTree[row_].chan_on), 0);
    // The row check must run again after the switches change, before preparation looks at the row.
    CheckDeviceTreeVars();
    sim::ClearCallLog();
    EXPECT_EQ(FamilyPrepareProc(row_, 1), 1);
    std::vector<double> buffer(10);
    EXPECT_EQ(FamilyInitGetAdcKadrs(10, buffer.data(), row_), 1);
    EXPECT_TRUE(Logged("KMX61_SetADC").empty());
}

TEST_F(Kmx61, OneShotReadFillsTheCallersBufferFromItsStart)
{
    Configure({0, 3}, 14, 1);
    std::vector<double> buffer(100'000);
    // The driver keeps this pointer, so the buffer must stay alive and unresized until the stop.
    // Each pass writes from its start again, which is why the values are copied out at once.
    ASSERT_EQ(FamilyInitGetAdcKadrs(100, buffer.data(), row_), 0);
    ASSERT_EQ(FamilyStart(row_), 0);
    kmxsim::SetReceivePattern(kModule, {7});
    std::vector<double> got;
    for (int pass = 0; pass < 200 && got.size() < 100; ++pass) {
        AdvanceMs(1);
        const int n = FamilySimpleThread(1, row_);
        got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    }
    ASSERT_GE(got.size(), 100u);
    ExpectFrames(got, {0, 3}, 14, 2e-4);
    FamilyStop(row_);
}

TEST_F(Kmx61, InitOutcomes)
{
    // Frees the module so that a second connection can take it.
    DeviceTreeCloseHardware();
    // Another connection holds the module: the open answers -10, which counts.
    KMX61_DESC other;
    KMX61_Init(&other);
    ASSERT_EQ(KMX61_Open(&other, 0x7F000001, 11111, "HUB0001", 1), 0);
    EXPECT_EQ(DeviceOpen(row_), 0);
    EXPECT_EQ(DevicesTree[row_].slot, 0);
    CloseModule(row_);
    KMX61_Close(&other);

    // A failed configuration read leaves nothing open behind.
    kmxsim::FailCall(kModule, "KMX61_GetConfig", KMX_ERR_COMMAND, 0, 1);
    sim::ClearCallLog();
    EXPECT_EQ(DeviceOpen(row_), 1);
    EXPECT_EQ(DevicesTree[row_].opened, 0);
    EXPECT_EQ(Logged("KMX61_Close").size(), 1u);
    // The fault was set for one call, so a second try on the same row must succeed.
    EXPECT_EQ(DeviceOpen(row_), 0);
    CloseModule(row_);

    // A crate the last scan did not list: no open is tried.
    KmxActiveListN = 0;
    sim::ClearCallLog();
    EXPECT_EQ(DeviceOpen(row_), 1);
    EXPECT_TRUE(Logged("KMX61_Open").empty());
}

} // namespace
