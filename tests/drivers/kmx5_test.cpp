// KMX5, KMX60, KMX62 and KMX63 family operations against the simulated crate
// of the default set.
#include "drivers/kmx5.h"

#include "module_fixture.h"

namespace {

// Runs the KMX5, KMX60, KMX62 and KMX63 operations on simulated modules and checks the settings
// sent, the values received and the answers to forced failures. Two tests call the rate fits and
// channel reordering directly, without a module. The others set up a row, fit its rate, and read
// in a run or one shot; the values are then compared with the simulator's signal for this seed at
// the rate the module really has. The fit comes before prepare, because the settings sent to the
// module are taken from its results.
std::uint32_t Seed(const std::string& serial) { return sim::SerialSeed(serial); }

// ---- Rates and conversions without hardware -----------------------------------

TEST(Kmx5Families, RateFits)
{
    DeviceTreeStr& d = DevicesTree[0];
    struct Table {
        int (*test_rate)(int);
        double hz;
        int entry5, entry0; // family_int entries 5 and 0
        double rate_hz;     // the frame rate the period is set to
    };
    // The fits take the slowest available rate that is not below the request, or the fastest when
    // none is high enough. For KMX63 the rate is 1000 / (entry5 + 1): 400 Hz gives 1000 / 2 = 500,
    // since 1000 / 3 would be too slow. Entry5 stops at 255, so 3.33 Hz becomes 1000 / 256.
    const Table cases[] = {
        {TestRateKmx60, 10000, 5, 1, 10416},  {TestRateKmx60, 100000, 1, 0, 78125},
        {TestRateKmx60, 3000, 15, 1, 3472},   {TestRateKmx60, 3473, 14, 1, 3720},
        {TestRateKmx62, 30000, 1, 0, 39000.0625}, {TestRateKmx62, 100000, 0, 0, 78000.125},
        {TestRateKmx62, 600, 7, 0, 610.3515625},  {TestRateKmx62, 1000, 6, 0, 1000.220703125},
        {TestRateKmx63, 400, 1, 0, 500},      {TestRateKmx63, 2000, 0, 0, 1000},
        {TestRateKmx63, 1000.0 / 300, 255, 0, 1000.0 / 256}, {TestRateKmx63, 50, 19, 0, 50},
    };
    for (const auto& c : cases) {
        d = DeviceTreeStr{};
        d.kadr_period = 1'000'000.0 / c.hz;
        // A non-zero start value shows that the fit itself clears adc_rate.
        d.adc_rate = 3.0;
        EXPECT_EQ(c.test_rate(0), 0);
        EXPECT_EQ(d.family_int[5], c.entry5) << c.hz;
        EXPECT_EQ(d.family_int[0], c.entry0) << c.hz;
        // The requested period is overwritten with the one the module will really run at, so later
        // code must not take it for the user's wish.
        EXPECT_DOUBLE_EQ(d.kadr_period, 1'000'000.0 / c.rate_hz) << c.hz;
        EXPECT_EQ(d.adc_rate, 0.0);
    }

    // KMX5: the library's search over the conversion rate of all channels.
    struct Kmx5Case {
        int nch;
        double period_us;
        int prescaler, divider;
        double result_us;
    };
    // The last case in numbers: 2.5 us is 400000 conversions/s, and 15 MHz / 400000 = 37.5. The
    // setting used is 38, stored as divider 37, and the period becomes 38 / 15 = 2.533 us.
    const Kmx5Case kmx5[] = {
        {3, 100.0, 1, 499, 100.0},  // 30000 conversions/s = 15 MHz / 500
        {0, 100.0, 1, 1499, 100.0}, // no channel: as one
        {1, 1.0, 1, 37, 1e6 * 38 / 15e6}, // below 2.5 us: raised to it, then the nearest setting
    };
    for (const auto& c : kmx5) {
        d = DeviceTreeStr{};
        d.nch = c.nch;
        d.kadr_period = c.period_us;
        EXPECT_EQ(TestRateKmx5(0), 0);
        EXPECT_EQ(d.family_int[4], c.prescaler) << c.nch << " x " << c.period_us;
        EXPECT_EQ(d.family_int[5], c.divider) << c.nch << " x " << c.period_us;
        EXPECT_DOUBLE_EQ(d.kadr_period, c.result_us);
        EXPECT_DOUBLE_EQ(d.adc_rate, 1000.0 / d.kadr_period); // frame rate in kHz
    }
    // Row 0 is global, so it is left empty for the tests that follow.
    d = DeviceTreeStr{};
}

TEST(Kmx5Families, ChannelOrderOfConvertedValues)
{
    // KMX60 delivers channel by channel; frames are interleaved.
    const double by_channel[] = {10, 11, 12, 20, 21, 22};
    double frames[6] = {};
    // Six values of 2 channels are 3 per channel, so value f of channel c moves from c * 3 + f to
    // f * 2 + c: 21, at index 4, lands at index 3.
    Kmx60Interleave(by_channel, 6, 2, frames);
    EXPECT_EQ(std::vector<double>(frames, frames + 6), (std::vector<double>{10, 20, 11, 21, 12, 22}));

    // KMX63 keeps only the switched-on channels of whole 16-channel frames.
    std::vector<double> values(32);
    // Each value equals its own index, so the result shows directly where it came from: 16 and 21
    // are channels 0 and 5 of the second frame.
    for (int i = 0; i < 32; ++i) values[i] = i;
    std::uint8_t on[16] = {};
    on[0] = on[5] = 1;
    // The kept values are packed to the front of the same array, and the return value is their
    // count: 2 frames of 2 channels.
    ASSERT_EQ(Kmx63KeepSwitchedOn(values.data(), 32, on), 4);
    EXPECT_EQ(std::vector<double>(values.begin(), values.begin() + 4), (std::vector<double>{0, 5, 16, 21}));
}

// ---- KMX5 ---------------------------------------------------------------------

class Kmx5 : public ModuleTest {
protected:
    std::string Module() const override { return "5001"; }
};

TEST_F(Kmx5, RunMeasuresTheZeroAndDeliversMilliamps)
{
    // The single-ended choice shows up as the second number of each table entry: 0 here, 1 in the
    // differential test below.
    Row().single_ended = 1;
    Row().start_sync = 1;
    Row().kadr_sync = 2;
    SwitchOn({2, 17, 30});
    Row().kadr_period = 100.0;
    ASSERT_EQ(FamilyTestRate(row_), 0);
    // Neither 4 nor 2 is a multiple of the three-channel frame, so frames are split between
    // receives.
    kmxsim::SetReceivePattern(Module(), {4, 2});
    PrepareAndStart();
    // Three channels every 100 us are 30000 conversions/s, and 15 MHz / 30000 = 500, sent as
    // divider 499.
    EXPECT_EQ(LastLogged("KMX5_SetADC"),
              "KMX5_SetADC 5001 start=1 clock=2 n=3 acq=0 prescaler=1 divider=499 table=2/0,17/0,30/0");
    EXPECT_EQ(LastLogged("KMX5_MeasAdcZeroOffset"), "KMX5_MeasAdcZeroOffset 5001 mode=0");
    const auto values = Read(3 * 200);
    ASSERT_GE(values.size(), 3u * 200);
    const int physical[] = {2, 17, 30};
    ExpectFrames(values, 3,
                 [&](std::size_t pos, std::uint64_t f) {
                     return sim::SignalCurrentMa(Seed(Module()), physical[pos], f, 10000.0);
                 },
                 2 * Lsb(20.0, 24));
    EXPECT_EQ(FamilyStop(row_), 0);
    EXPECT_EQ(Logged("KMX5_Stop").size(), 1u);
}

TEST_F(Kmx5, DifferentialTableOneShotAndErrors)
{
    Row().single_ended = 0;
    SwitchOn({1, 3});
    Row().kadr_period = 1000.0;
    ASSERT_EQ(FamilyTestRate(row_), 0);
    const auto values = ReadOnce(2 * 40);
    // Two channels every 1000 us are 2000 conversions/s, and 15 MHz / 2000 = 7500, sent as 7499.
    EXPECT_NE(LastLogged("KMX5_SetADC").find("n=2 acq=0 prescaler=1 divider=7499 table=1/1,3/1"), std::string::npos)
        << LastLogged("KMX5_SetADC");
    ASSERT_GE(values.size(), 2u * 40);
    ExpectFrames(values, 2,
                 [&](std::size_t pos, std::uint64_t f) {
                     return sim::SignalCurrentMa(Seed(Module()), pos == 0 ? 1 : 3, f, 1000.0);
                 },
                 2 * Lsb(20.0, 24));

    // The first failing call's code is the answer.
    kmxsim::FailCall(Module(), "KMX5_MeasAdcZeroOffset", KMX_ERR_COMMAND, 0, 1);
    EXPECT_EQ(FamilyPrepareProc(row_, 1), KMX_ERR_COMMAND);
    kmxsim::FailCall(Module(), "KMX5_SetADC", -70, 0, 1);
    sim::ClearCallLog();
    EXPECT_EQ(FamilyPrepareProc(row_, 1), -70);
    // Prepare stops at the failed SetADC and does not go on to measure the zero of a module that
    // was not set up.
    EXPECT_TRUE(Logged("KMX5_MeasAdcZeroOffset").empty());
    SwitchOn({});
    // No channel switched on is answered with 1, unlike the library's negative codes above.
    EXPECT_EQ(FamilyPrepareProc(row_, 1), 1);
}

// ---- KMX60 --------------------------------------------------------------------

class Kmx60 : public ModuleTest {
protected:
    std::string Module() const override { return "60001"; }
};

TEST_F(Kmx60, RunInterleavesTheChannelsAndStopClearsTheBuffer)
{
    SwitchOn({0, 2, 3});
    Row().range[0] = 0; // +-10 V, code 4
    Row().range[2] = 1; // +-3 V, code 5
    Row().range[3] = 5; // +-0.03 V, code 3
    Row().family_mode[0] = 1;
    Row().sync_mode = 1;
    Row().kadr_period = 100.0; // 10000 Hz: table 10416 Hz
    ASSERT_EQ(FamilyTestRate(row_), 0);
    kmxsim::SetReceivePattern(Module(), {7, 2, 5});
    PrepareAndStart();
    // All four channels are listed as range code/on, so channel 1 appears as 4/0 although it is
    // off. The divider and selector are the fit's entries 5 and 0.
    EXPECT_EQ(LastLogged("KMX60_SetConfig"),
              "KMX60_SetConfig 60001 divider=5 selector=1 dc_pass=0 master=1 ch=4/1 ch=4/0 ch=5/1 ch=3/1");
    const auto values = Read(3 * 300);
    ASSERT_GE(values.size(), 3u * 300);
    // This is 10416.67 Hz, while the fitted period is based on the whole number 10416. Using the
    // rounded rate here would let the expected signal drift away from the received one as frames
    // add up.
    const double rate = 156250.0 / 3 / 5; // what the module runs at
    const auto expected = [&](std::size_t pos, std::uint64_t f) {
        // The switched-on channels are 0, 2 and 3, so positions 1 and 2 stand for channels 2 and
        // 3.
        const double v = sim::SignalValue(Seed(Module()), pos == 0 ? 0 : int(pos) + 1, f, rate);
        return pos == 2 ? std::clamp(v, -0.03, 0.03) : v; // channel 3 overdriven on its smallest range
    };
    ExpectFrames(values, 3, expected, Lsb(10.0, 24));

    sim::ClearCallLog();
    EXPECT_EQ(FamilyStop(row_), 0);
    EXPECT_EQ(Logged("KMX60_StopADC").size(), 1u);
    EXPECT_EQ(LastLogged("KMX60_ClearBuffer"), "KMX60_ClearBuffer 60001 mode=1");
    kmxsim::FailCall(Module(), "KMX60_StopADC", KMX_ERR_COMMAND, 0, 1);
    sim::ClearCallLog();
    EXPECT_EQ(FamilyStop(row_), KMX_ERR_COMMAND);
    // A failed stop ends the sequence: its code is returned and the buffer is not cleared. When
    // clearing fails instead, that code is returned.
    EXPECT_TRUE(Logged("KMX60_ClearBuffer").empty());
    kmxsim::FailCall(Module(), "KMX60_ClearBuffer", -71, 0, 1);
    EXPECT_EQ(FamilyStop(row_), -71);
}

TEST_F(Kmx60, OneShotReadAndOpeningFailures)
{
    SwitchOn({1, 3});
    Row().kadr_period = 1'000'000.0 / 3472;
    ASSERT_EQ(FamilyTestRate(row_), 0);
    const auto values = ReadOnce(2 * 50);
    ASSERT_GE(values.size(), 2u * 50);
    ExpectFrames(values, 2,
                 [&](std::size_t pos, std::uint64_t f) {
                     return sim::SignalValue(Seed(Module()), pos == 0 ? 1 : 3, f, 156250.0 / 3 / 15);
                 },
                 Lsb(10.0, 24));

    // Each of these calls is made during opening. Whichever fails, the opening answers 1 and
    // closes the module exactly once, so no handle stays behind.
    for (const char* call : {"KMX60_GetConfig", "KMX60_GetModuleDescription", "KMX60_GetCalibrCoeffs"}) {
        DeviceTreeCloseHardware();
        kmxsim::FailCall(Module(), call, KMX_ERR_COMMAND, 0, 1);
        // Cleared after the hardware was closed, so that this close is not counted below.
        sim::ClearCallLog();
        EXPECT_EQ(DeviceOpen(row_), 1) << call;
        EXPECT_EQ(Logged("KMX60_Close").size(), 1u) << call;
    }
}

// ---- KMX62 --------------------------------------------------------------------

class Kmx62 : public ModuleTest {
protected:
    std::string Module() const override { return "62001"; }
};

TEST_F(Kmx62, RunDeliversTheEnabledChannels)
{
    SwitchOn({0, 2, 7});
    Row().family_mode[0] = 1;
    Row().family_mode[2] = 2;
    Row().kadr_period = 1'000'000.0 / 30000;
    ASSERT_EQ(FamilyTestRate(row_), 0);
    kmxsim::SetReceivePattern(Module(), {8, 1});
    PrepareAndStart();
    // The enabled string starts with channel 0 at the left: channels 0, 2 and 7 give 10100001. The
    // request of 30000 Hz is served by rate code 1, which is 39000.0625 Hz.
    EXPECT_EQ(LastLogged("KMX62_SetADC"), "KMX62_SetADC 62001 rate_code=1 format=1 current=2 enabled=10100001");
    const auto values = Read(3 * 300);
    ASSERT_GE(values.size(), 3u * 300);
    const int physical[] = {0, 2, 7};
    ExpectFrames(values, 3,
                 [&](std::size_t pos, std::uint64_t f) {
                     // The signal is computed at the table's rate, not at the 30000 Hz asked for;
                     // the two would part after the first frame.
                     return sim::SignalValue(Seed(Module()), physical[pos], f, Kmx62Rates[1]);
                 },
                 Lsb(10.0, 24));
    EXPECT_EQ(FamilyStop(row_), 0);
}

TEST_F(Kmx62, OneShotReadAndErrors)
{
    SwitchOn({4});
    Row().kadr_period = 1'000'000.0 / 2000;
    ASSERT_EQ(FamilyTestRate(row_), 0);
    const auto values = ReadOnce(60);
    ASSERT_GE(values.size(), 60u);
    ExpectFrames(values, 1,
                 [&](std::size_t, std::uint64_t f) { return sim::SignalValue(Seed(Module()), 4, f, Kmx62Rates[5]); },
                 Lsb(10.0, 20));
    kmxsim::FailCall(Module(), "KMX62_Recv", KMX_ERR_LINK, 0, 1);
    AdvanceMs(5);
    // A lost link during a one-shot read gives 0 values, not an error code.
    EXPECT_EQ(FamilySimpleThread(1, row_), 0);

    DeviceTreeCloseHardware();
    kmxsim::FailCall(Module(), "KMX62_GetConfig", KMX_ERR_COMMAND, 0, 1);
    EXPECT_EQ(DeviceOpen(row_), 1);
    // The forced failure applies once, so this shows that a failed opening leaves the row fit to
    // be opened again.
    EXPECT_EQ(DeviceOpen(row_), 0);
}

// ---- KMX63 --------------------------------------------------------------------

class Kmx63 : public ModuleTest {
protected:
    std::string Module() const override { return "63001"; }

    // The quantity of the simulated mezzanine of channel c.
    double Expected(int channel, std::uint64_t frame, double rate) const
    {
        // A mezzanine carries two channels, so channel / 2 is its position: channel 9 is on
        // mezzanine 4 and is expected in mV, channel 10 on mezzanine 5 in ohms. The tests read no
        // channel of the positions that fall to the default.
        switch (channel / 2) {
        case 0: case 1: return sim::SignalValue(Seed(Module()), channel, frame, rate);
        case 2: return sim::SignalCurrentMa(Seed(Module()), channel, frame, rate);
        case 4: return 1000.0 * sim::SignalBridgeV(Seed(Module()), channel, frame, rate); // mV
        case 5: return sim::SignalResistanceOhm(Seed(Module()), channel, frame, rate);
        default: return 0.0;
        }
    }
};

TEST_F(Kmx63, OpeningReadsTheMezzanines)
{
    const int kinds[8] = {1, 0, 7, 2, 10, 8, 4, -1}; // V10 V1 C20 V30 T Z100 V300, empty
    for (int m = 0; m < 8; ++m) {
        EXPECT_EQ(Row().submodules[m], kinds[m]) << m;
        // Channel 2 * m is the first of mezzanine m. An empty place, kind -1, has it off, which
        // here concerns channel 14.
        EXPECT_EQ(Row().submodule_chan_on[2 * m], kinds[m] >= 0 ? 1 : 0);
    }
    EXPECT_STREQ(Row().submodule_text[0], "V10 mezzanine 1");
    EXPECT_STREQ(Row().submodule_text[7], "");
    EXPECT_EQ(LastLogged("KMX63_GetDescription"), "KMX63_GetDescription 63001 size=511");

    DeviceTreeCloseHardware();
    kmxsim::FailCall(Module(), "KMX63_GetDescription", KMX_ERR_COMMAND, 0, 1);
    sim::ClearCallLog();
    EXPECT_EQ(DeviceOpen(row_), 1);
    EXPECT_EQ(Logged("KMX63_Close").size(), 1u);
}

TEST_F(Kmx63, RunKeepsTheSwitchedOnChannelsOfWholeFrames)
{
    // The four channels sit on mezzanines 0, 2, 4 and 5, so one frame mixes volts, milliamps,
    // millivolts and ohms, and a value taken from the wrong place stands out.
    SwitchOn({0, 5, 9, 10});
    Row().kadr_period = 2000.0;
    ASSERT_EQ(FamilyTestRate(row_), 0);
    // The module sends frames of 16 channels, which 20 and 7 do not match, so the switched-on
    // channels can be picked out only after a frame is whole.
    kmxsim::SetReceivePattern(Module(), {20, 7});
    PrepareAndStart();
    // 2000 us is 500 Hz, or 1000 / 2, so the divider sent is 1.
    EXPECT_EQ(LastLogged("KMX63_SetConfig"), "KMX63_SetConfig 63001 divider=1");
    const auto values = Read(4 * 100, 100'000, 20);
    ASSERT_GE(values.size(), 4u * 100);
    const int physical[] = {0, 5, 9, 10};
    ExpectFrames(values, 4, [&](std::size_t pos, std::uint64_t f) { return Expected(physical[pos], f, 500.0); },
                 2 * Lsb(1000.0, 24));
    EXPECT_EQ(FamilyStop(row_), 0);
    EXPECT_EQ(Logged("KMX63_ADCStop").size(), 1u);
}

TEST_F(Kmx63, OneShotReadTakesTheChannelsAtItsStart)
{
    SwitchOn({1, 4});
    Row().kadr_period = 1000.0;
    ASSERT_EQ(FamilyTestRate(row_), 0);
    std::vector<double> buffer(600'000);
    ASSERT_EQ(FamilyInitGetAdcKadrs(10, buffer.data(), row_), 0);
    SwitchOn({0}); // a change after the start does not apply
    ASSERT_EQ(FamilyStart(row_), 0);
    AdvanceMs(30);
    const int n = FamilySimpleThread(1, row_);
    // 30 ms at 1000 Hz are 30 frames of the two channels chosen at setup. The 10 frames named
    // there do not limit what one read returns.
    ASSERT_EQ(n, 2 * 30);
    // The buffer is cut to the values received, as ExpectFrames would otherwise compare its unused
    // zeros as well.
    buffer.resize(static_cast<std::size_t>(n));
    ExpectFrames(buffer, 2, [&](std::size_t pos, std::uint64_t f) { return Expected(pos == 0 ? 1 : 4, f, 1000.0); },
                 2 * Lsb(20.0, 24));
    EXPECT_EQ(FamilyStop(row_), 0);
}

} // namespace
