// KMX7 family operations against the simulated crate of the default set.
#include "drivers/kmx7.h"

#include <cmath>

#include "module_fixture.h"

namespace {

// Checks the KMX7 driver's timer fit, its channel table bytes and its data path against the
// simulated module 7001. Rate tests work on global row 0 and clear it afterwards; the fixture
// tests use the opened row. Configure switches channels on and fits the period, and Expected then
// derives the signal from that fitted period, so it must be called after Configure. Descriptor and
// error tests read the call log and inject library faults instead of comparing samples.
class Kmx7 : public ModuleTest {
protected:
    std::string Module() const override { return "7001"; }

    // Common ground, channels on +-10 V, 100 us frames.
    void Configure(std::initializer_list<int> channels, double period_us = 100.0)
    {
        // Range code 0 is given to each listed channel, so a test that wants another range sets it
        // after this call.
        Row().single_ended = 1;
        SwitchOn(channels, 0);
        Row().kadr_period = period_us;
        ASSERT_EQ(FamilyTestRate(row_), 0);
    }

    double Expected(int physical, std::uint64_t frame) const
    {
        const double rate = 1'000'000.0 / DevicesTree[row_].kadr_period;
        return sim::SignalValue(sim::SerialSeed(Module()), physical, frame, rate);
    }
};

TEST(Kmx7Rate, DividerAndPrescalerSearch)
{
    struct Case {
        int nch;
        double period_us;
        int divider, prescaler;
        double result_us, adc_rate_khz;
    };
    // The period is nch * prescaler * (divider + 1) / 15 us: 4 channels with divider 3749 give 4 *
    // 3750 / 15 = 1000 us. The 2.5 us floor per channel is its own case, pairing divider 36 with
    // exactly 2.5. One frame a second needs 15,000,000 counts, too many for 65536, and prescaler
    // 256 brings them to 58594. The rate is in whole kHz, so 333.3 reads 333 and 0.32 reads 0.
    const Case cases[] = {
        {1, 2.5, 36, 1, 2.5, 400.0},          {4, 10.0, 36, 1, 10.0, 400.0},
        {1, 3.0, 44, 1, 3.0, 333.0},          {1, 100.0, 1499, 1, 100.0, 10.0},
        {4, 1000.0, 3749, 1, 1000.0, 4.0},    {32, 100000.0, 46874, 1, 100000.0, 0.0},
        {1, 1.0, 36, 1, 2.5, 400.0},          // below 2.5 us: raised to it
        {1, 1e6, 58593, 256, 1e6 * 58594 * 256 / 15e6, 0.0}, // one frame a second needs a prescaler
        // Slower than the slowest clock: the slowest clock, never a period of 0.
        {1, 1e9, 65535, 1024, 1e6 * 65536 * 1024 / 15e6, 0.0},
        {32, 1e12, 65535, 1024, 32 * 1e6 * 65536 * 1024 / 15e6, 0.0},
        {2, INFINITY, 65535, 1024, 2 * 1e6 * 65536 * 1024 / 15e6, 0.0},
    };
    for (const auto& c : cases) {
        DeviceTreeStr& d = DevicesTree[0];
        d = DeviceTreeStr{};
        d.nch = c.nch;
        d.kadr_period = c.period_us;
        EXPECT_EQ(TestRateKmx7(0), 0);
        EXPECT_EQ(d.family_int[5], c.divider) << c.nch << " x " << c.period_us;
        EXPECT_EQ(d.family_int[4], c.prescaler) << c.nch << " x " << c.period_us;
        EXPECT_NEAR(d.kadr_period, c.result_us, 1e-9 * c.result_us);
        EXPECT_EQ(d.adc_rate, c.adc_rate_khz);
    }
    // No channel: nothing changes.
    DevicesTree[0] = DeviceTreeStr{};
    // With nch 0 there is no period per channel to fit, so the request must survive untouched.
    DevicesTree[0].kadr_period = 7.0;
    TestRateKmx7(0);
    EXPECT_EQ(DevicesTree[0].kadr_period, 7.0);
    DevicesTree[0] = DeviceTreeStr{};
}

TEST(Kmx7Rate, LogicalChannelByte)
{
    // The range sits in the top two bits, 0x20 marks single-ended, and the channel number fills
    // the rest: 0x80 | 0x20 | 0x14 = 0xB4 for channel 20 in range 2.
    EXPECT_EQ(Kmx7LogicalChannel(20, 2, true), 0xB4);
    EXPECT_EQ(Kmx7LogicalChannel(5, 0, true), 0x25);
    EXPECT_EQ(Kmx7LogicalChannel(3, 1, false), 0x43);
    EXPECT_EQ(Kmx7LogicalChannel(15, 3, false), 0xCF);
    EXPECT_EQ(Kmx7LogicalChannel(1, 9, false), 0x01); // a damaged range reads as range 0
}

TEST_F(Kmx7, DescriptorTakesTheRowSettings)
{
    Configure({0, 3, 17});
    Row().range[17] = 2;
    Row().start_sync = 2;
    // The field selects a clock code and is not the code itself: 1 is logged as clock=0, and the
    // damaged 9 below as clock=2.
    Row().kadr_sync = 1;
    ASSERT_EQ(FamilyPrepareProc(row_, 1), 0);
    // 3 channels at 100 us: 30000 conversions/s = 15 MHz / 500.
    EXPECT_EQ(LastLogged("KMX7_SetADC"),
              "KMX7_SetADC 7001 start=2 clock=0 n=3 acq=0 divider=499 prescaler=1 table=20,23,B1");
    Row().single_ended = 0;
    Row().kadr_sync = 9; // damaged: the first code
    // Without common ground channel 17 drops out, so n falls to 2 and the entries lose their 0x20
    // bit. The divider stays 499 because the rate is not fitted again.
    CheckDeviceTreeVars();
    ASSERT_EQ(FamilyPrepareProc(row_, 1), 0);
    EXPECT_EQ(LastLogged("KMX7_SetADC"),
              "KMX7_SetADC 7001 start=2 clock=2 n=2 acq=0 divider=499 prescaler=1 table=00,03");
}

TEST_F(Kmx7, RunDeliversVoltsFrameByFrameAcrossSplitReceives)
{
    Configure({1, 2, 20});
    // These sizes do not line up with three channels, so frames get cut between receives.
    kmxsim::SetReceivePattern(Module(), {5, 1, 7, 2});
    PrepareAndStart();
    EXPECT_EQ(DevicesTreeOption[row_].max_block_bytes, 16'000'000u);
    const auto values = Read(3 * 300);
    ASSERT_GE(values.size(), 3u * 300);
    // Maps a place in the frame to its input: value 5 is place 2 of frame 1, so input 20.
    const int physical[] = {1, 2, 20};
    ExpectFrames(values, 3, [&](std::size_t pos, std::uint64_t f) { return Expected(physical[pos], f); },
                 Lsb(10.0, 16));
    EXPECT_EQ(FamilyStop(row_), 0);
    EXPECT_EQ(Logged("KMX7_Stop").size(), 1u);
    EXPECT_EQ(CloseModule(row_), 0);
    EXPECT_EQ(Row().opened, 0);
}

TEST_F(Kmx7, OneShotReadAndErrors)
{
    Configure({4, 6});
    kmxsim::SetReceivePattern(Module(), {3});
    const auto values = ReadOnce(2 * 100);
    ASSERT_GE(values.size(), 2u * 100);
    ExpectFrames(values, 2, [&](std::size_t pos, std::uint64_t f) { return Expected(pos == 0 ? 4 : 6, f); },
                 Lsb(10.0, 16));

    // The library's codes pass through.
    kmxsim::FailCall(Module(), "KMX7_SetADC", KMX_ERR_COMMAND, 0, 2);
    // The fault covers two calls, one for this preparation and one for the one-shot preparation
    // below.
    EXPECT_EQ(FamilyPrepareProc(row_, 1), KMX_ERR_COMMAND);
    std::vector<double> buffer(10);
    EXPECT_EQ(FamilyInitGetAdcKadrs(10, buffer.data(), row_), KMX_ERR_COMMAND);
    // An arbitrary code shows that the driver hands it on unchanged.
    kmxsim::FailCall(Module(), "KMX7_Start", -77, 0, 1);
    EXPECT_EQ(FamilyStart(row_), -77);

    // With every channel off the answer is the driver's own 1, not a library code.
    SwitchOn({});
    EXPECT_EQ(FamilyPrepareProc(row_, 1), 1);
    EXPECT_EQ(FamilyInitGetAdcKadrs(10, buffer.data(), row_), 1);
}

TEST_F(Kmx7, FailedConfigurationReadClosesTheModule)
{
    DeviceTreeCloseHardware();
    kmxsim::FailCall(Module(), "KMX7_GetConfig", KMX_ERR_COMMAND, 0, 1);
    // Emptied after the closing above, so the single close counted below belongs to the failed
    // open.
    sim::ClearCallLog();
    EXPECT_EQ(DeviceOpen(row_), 1);
    EXPECT_EQ(Row().opened, 0);
    EXPECT_EQ(Logged("KMX7_Close").size(), 1u);
    EXPECT_EQ(DeviceOpen(row_), 0);
    EXPECT_EQ(Row().slot, 1);
}

} // namespace
