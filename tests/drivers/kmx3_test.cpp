// KMX3 family operations against the simulated crate of the default set.
#include "drivers/kmx3.h"

#include "module_fixture.h"

namespace {

class Kmx3 : public ModuleTest {
protected:
    std::string Module() const override { return "3001"; }

    struct Channel {
        int physical;
        int range;
    };

    void Configure(std::initializer_list<Channel> channels, double period_us, int autocal)
    {
        std::fill(std::begin(Row().chan_on), std::end(Row().chan_on), 0);
        for (const auto& c : channels) {
            Row().chan_on[c.physical] = 1;
            Row().range[c.physical] = static_cast<std::uint8_t>(c.range);
        }
        Row().family_mode[0] = autocal;
        Row().kadr_period = period_us;
        CheckDeviceTreeVars();
        ASSERT_EQ(FamilyTestRate(row_), 0);
    }

    // Volts of a voltage range, ohms of a resistance range.
    double Expected(int physical, int range, std::uint64_t frame) const
    {
        const double rate = 1'000'000.0 / DevicesTree[row_].kadr_period;
        const auto seed = sim::SerialSeed(Module());
        return range < 3 ? sim::SignalValue(seed, physical, frame, rate)
                         : sim::SignalResistanceOhm(seed, physical, frame, rate);
    }
};

TEST(Kmx3Rate, OversamplingCodeAndIndex)
{
    struct Case {
        double hz;
        int code, index;
    };
    const Case cases[] = {{10, 15, 10}, {100, 6, 6}, {1000, 3, 3}, {4000, 1, 1}, {5000, 0, 0}, {1, 0x8F, 11},
                          {1e6, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(get_osr_code(c.hz), c.code) << c.hz;
        EXPECT_EQ(get_osr_ind(c.hz), c.index) << c.hz;
    }
    EXPECT_EQ(powr(2, 10), 1024);
    EXPECT_EQ(powr(7, 0), 1);
}

TEST(Kmx3Rate, ExtraSlotsAndDividerSearch)
{
    struct Case {
        int channels;
        bool both_currents; // the first channel on range 10 (two logical channels)
        int autocal;
        double period_us;
        int divider, extra;
        double result_us, adc_rate_khz;
    };
    const Case cases[] = {
        {1, false, 0, 250.0, 2, 0, 250.0, 4.0},    {1, false, 0, 1000.0, 8, 0, 1000.0, 1.0},
        {4, false, 1, 1000.0, 2, 1, 1250.0, 4.0},  {1, false, 0, 100.0, 2, 0, 250.0, 4.0}, // raised to 250 us
        {1, true, 0, 1000.0, 4, 0, 1000.0, 2.0},   {0, false, 0, 1000.0, 8, 0, 1000.0, 1.0}, // none on: as one
        {2, false, 0, 100000.0, 400, 0, 100000.0, 0.0},
        {2, false, 0, 1e7, 8000, 8, 1e7, 0.0}, // beyond the largest divider: extra slots slow it
    };
    for (const auto& c : cases) {
        DeviceTreeStr& d = DevicesTree[0];
        d = DeviceTreeStr{};
        for (int k = 0; k < c.channels; ++k) d.chan_on[k] = 1;
        if (c.both_currents) d.range[0] = 10;
        d.family_mode[0] = c.autocal;
        d.kadr_period = c.period_us;
        EXPECT_EQ(TestRateKmx3(0), 0);
        EXPECT_EQ(d.family_int[5], c.divider) << c.channels << " x " << c.period_us;
        EXPECT_EQ(d.family_int[0], c.extra) << c.channels << " x " << c.period_us;
        EXPECT_DOUBLE_EQ(d.kadr_period, c.result_us);
        EXPECT_EQ(d.adc_rate, c.adc_rate_khz);
    }
    // Filter cutoff of one channel at 1000 Hz: oversampling code 3.
    DevicesTree[0] = DeviceTreeStr{};
    DevicesTree[0].chan_on[0] = 1;
    DevicesTree[0].kadr_period = 1000.0;
    TestRateKmx3(0);
    EXPECT_DOUBLE_EQ(DevicesTree[0].ref_frequency, 8000.0 / ((40.0 * 8 * 32 + 170) / 15000));
    DevicesTree[0] = DeviceTreeStr{};
}

TEST(Kmx3Rate, OversamplingIndexLimitsTheSearch)
{
    // 3 logical channels at 1000 Hz, autocalibration: the first try (4 slots,
    // divider 2, 1000 Hz) is exact, so the search stops there.
    KMX3_DESC d{};
    double f = 1000.0;
    EXPECT_EQ(KMX3_ConfigFreq(&d, &f, 3, 1, -1, 0.0, nullptr), 0);
    EXPECT_EQ(d.extra_slots, 1);
    EXPECT_EQ(d.divider, 2);
    EXPECT_DOUBLE_EQ(f, 1000.0);
    // 3 channels at 700 Hz: more extra slots come nearer (8000 / (3+i) / D),
    // unless the oversampling index may not drop.
    f = 700.0;
    KMX3_ConfigFreq(&d, &f, 3, 0, -1, 0.0, nullptr);
    const int free_extra = d.extra_slots;
    f = 700.0;
    KMX3_ConfigFreq(&d, &f, 3, 0, 0, 0.0, nullptr);
    EXPECT_LE(d.extra_slots, free_extra);
    EXPECT_EQ(get_osr_ind(f * (3 + d.extra_slots)), get_osr_ind(700.0 * 3));
}

TEST_F(Kmx3, OpeningFitsTheRateAndCalibrates)
{
    // The default row asks for calibration at opening: rate fit, setting and
    // calibration before the module counts as opened.
    const auto set = Logged("KMX3_SetADC");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_NE(set[0].find("n=0 extra=1 flags=0 clock=1 divider=40 "), std::string::npos) << set[0];
    EXPECT_EQ(Logged("KMX3_Calibrate").size(), 1u);
    EXPECT_EQ(Row().family_int[5], 40);

    DeviceTreeCloseHardware();
    kmxsim::FailCall(Module(), "KMX3_Calibrate", KMX_ERR_CALIBRATION, 0, 1);
    sim::ClearCallLog();
    EXPECT_EQ(DeviceOpen(row_), 1);
    EXPECT_EQ(Logged("KMX3_Close").size(), 1u);

    // Calibration before every input: none at opening, one per preparation.
    Row().family_mode[1] = 1;
    sim::ClearCallLog();
    EXPECT_EQ(DeviceOpen(row_), 0);
    EXPECT_TRUE(Logged("KMX3_Calibrate").empty());
    Configure({{2, 0}}, 2000.0, 1);
    ASSERT_EQ(FamilyPrepareProc(row_, 1), 0);
    EXPECT_EQ(Logged("KMX3_Calibrate").size(), 1u);
    kmxsim::FailCall(Module(), "KMX3_Calibrate", KMX_ERR_CALIBRATION, 0, 1);
    EXPECT_EQ(FamilyPrepareProc(row_, 1), KMX_ERR_CALIBRATION);
}

TEST_F(Kmx3, LogicalChannelTableAndSetting)
{
    Configure({{0, 0}, {3, 4}, {5, 10}, {7, 7}}, 2000.0, 0);
    Row().kadr_sync = 2;
    EXPECT_EQ(GetKmx3Nch(row_), 5);
    ASSERT_EQ(FamilyPrepareProc(row_, 1), 0);
    EXPECT_NE(LastLogged("KMX3_SetADC").find("n=5 extra=" + std::to_string(Row().family_int[0]) +
                                             " flags=0 clock=4 divider=" + std::to_string(Row().family_int[5]) +
                                             " table=0/0/0,32/3/1,32/5/1,40/5/1,40/7/1"),
              std::string::npos)
        << LastLogged("KMX3_SetADC");
    SwitchOn({});
    EXPECT_EQ(FamilyPrepareProc(row_, 1), 1);
}

TEST_F(Kmx3, RunDeliversCalibratedValuesWithoutTheExtraSlots)
{
    // Autocalibration adds an extra slot to every frame; the range-10 channel
    // is measured with I+ and I-, and a recorded frame keeps one value per
    // switched-on channel (nch): the pair's mean, so frames stay aligned.
    Configure({{1, 0}, {4, 10}}, 2000.0, 1);
    ASSERT_EQ(Row().nch, 2);
    ASSERT_EQ(GetKmx3Nch(row_), 3);
    ASSERT_GT(Row().family_int[0], 0);
    ASSERT_EQ(Kmx3Calibr(row_), 0); // the rate changed since the opening
    kmxsim::SetReceivePattern(Module(), {4, 1, 6});
    PrepareAndStart();
    const auto values = Read(2 * 100, 100'000, 20);
    ASSERT_GE(values.size(), 2u * 100);
    ASSERT_EQ(values.size() % 2, 0u);
    ExpectFrames(values, 2,
                 [&](std::size_t pos, std::uint64_t f) { return pos == 0 ? Expected(1, 0, f) : Expected(4, 10, f); },
                 Lsb(1200.0, 24));
    EXPECT_EQ(FamilyStop(row_), 0);
    EXPECT_EQ(Logged("KMX3_Stop").size(), 1u);
}

TEST_F(Kmx3, OneShotRead)
{
    Configure({{0, 0}, {9, 1}}, 1000.0, 0);
    ASSERT_EQ(Kmx3Calibr(row_), 0);
    kmxsim::SetReceivePattern(Module(), {5});
    const auto values = ReadOnce(2 * 50);
    ASSERT_GE(values.size(), 2u * 50);
    ExpectFrames(values, 2,
                 [&](std::size_t pos, std::uint64_t f) { return pos == 0 ? Expected(0, 0, f) : Expected(9, 1, f); },
                 Lsb(10.0, 24));
}

} // namespace
