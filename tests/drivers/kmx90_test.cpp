// KMX90 frequency and pulse-count module against the simulated module 90001.
// Its input c sees the edges of sim::PulseEdgesBefore from tick 0, so the
// pulses of every interval, and the frequency the module's counts give,
// are known exactly.
#include <cmath>

#include "driver_fixture.h"
#include "drivers/kmx90.h"

namespace {

constexpr const char* kModule = "90001";

TEST(Kmx90Threshold, KeptInRangeOnTheModuleGrid)
{
    struct Case {
        unsigned range;
        double level, expected;
    };
    const Case cases[] = {
        {0, 12.0, 10.189054726368159}, {0, 5.0, 4.935323383084577},   {0, -5.0, -4.935323383084577},
        {0, 0.07, 0.0},                {1, 0.5, 0.49710222859532777}, {1, -2.0, -1.2236362550038837},
        {2, 3.3, 3.3},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(KMX90_TestAndCorrectThreshold(c.range, c.level), c.expected) << c.range << " " << c.level;
}

TEST(Kmx90Rate, FitsTheBaseDividerAndBringsNAndMIntoRange)
{
    struct Case {
        double period;
        int n, m;
        double expected_period;
        int expected_n, expected_m;
    };
    const Case cases[] = {
        {1000, 100, 2, 1000, 100, 2},     // B = 100
        {1006, 100, 2, 1010, 100, 2},     // B = 100.6 rounds up to 101
        {1000, 5000, 2, 20000, 5000, 2},  // B below 40
        {1000, 50, 1, 2800, 70, 2},       // B = 400 from the values before the clamps
        {1e12, 100, 2, 655350, 100, 2},   // B above 65535
        {1000, 100, 0, 655350, 100, 2},   // M 0 asks for no time at all: B 65535
    };
    for (const auto& c : cases) {
        DeviceTreeStr& d = DevicesTree[0];
        d = DeviceTreeStr{};
        d.kadr_period = c.period;
        d.family_int[5] = c.n;
        d.family_int[2] = c.m;
        d.adc_rate = 7.0;
        EXPECT_EQ(TestRateKmx90(0), 0);
        EXPECT_NEAR(d.kadr_period, c.expected_period, 1e-9 * c.expected_period) << c.period << " " << c.n;
        EXPECT_EQ(d.family_int[5], c.expected_n);
        EXPECT_EQ(d.family_int[2], c.expected_m);
        EXPECT_EQ(d.adc_rate, 0.0);
    }
    DevicesTree[0] = DeviceTreeStr{};
}

TEST(Kmx90Rate, AFreshRowFitsToAFrameOf20Ms)
{
    DeviceTreeStr& d = DevicesTree[0];
    d = DeviceTreeStr{};
    d.type_index = FindCatalogueRowByShortName("KMX90");
    ASSERT_GE(d.type_index, 0);
    SetHardwareDefault(0);
    EXPECT_EQ(TestRateKmx90(0), 0);
    EXPECT_DOUBLE_EQ(d.kadr_period, 20000.0); // B 40, N 5000, M 2
    DevicesTree[0] = DeviceTreeStr{};
}

class Kmx90 : public DriverTest {
protected:
    int row_ = -1;
    static constexpr int kN = 1000;
    static constexpr int kM = 3;
    static constexpr double kFs = 500'000.0; // B = 40

    void SetUp() override
    {
        DriverTest::SetUp();
        OpenModuleRow(kModule, row_);
    }

    // Channel c on in mode modes[c]; N 1000, M 3, sampling at 500 kHz.
    void Configure(const std::vector<std::pair<int, int>>& channel_modes, int rate_format = 0)
    {
        DeviceTreeStr& d = DevicesTree[row_];
        std::fill(std::begin(d.chan_on), std::end(d.chan_on), 0);
        for (auto [c, mode] : channel_modes) {
            d.chan_on[c] = 1;
            d.chan_int_a[c] = mode;
        }
        d.family_int[5] = kN;
        d.family_int[2] = kM;
        d.kadr_period = 0.05 * 40 * kN * kM;
        d.rate_format = rate_format;
        CheckDeviceTreeVars();
        ASSERT_EQ(FamilyTestRate(row_), 0);
        ASSERT_DOUBLE_EQ(DevicesTree[row_].kadr_period, 6000.0);
    }

    void PrepareAndStart() { DriverTest::PrepareAndStart(row_); }
    // maxWords is not read by this family: a small one shows it.
    std::vector<double> Read(std::size_t values) { return ReadRun(row_, values, 1000, 3); }

    // Edges of input c before tick t.
    static std::uint64_t EdgesBefore(int c, std::uint64_t t)
    {
        return sim::PulseEdgesBefore(sim::SerialSeed(kModule), c, t, kFs);
    }
    static double IntervalPulses(int c, std::uint64_t i) { return EdgesBefore(c, (i + 1) * kN) - EdgesBefore(c, i * kN); }
    // Ticks from the last edge of interval i to its end (N without an edge).
    static double AfterLastEdge(int c, std::uint64_t i)
    {
        const std::uint64_t end = (i + 1) * kN;
        if (IntervalPulses(c, i) == 0) return kN;
        return static_cast<double>(end - sim::PulseLastEdgeTick(sim::SerialSeed(kModule), c, end, kFs));
    }
    // The frequency of the frame ending with interval i: the pulses after
    // the frame's first interval over the ticks between its first interval's
    // last edge and its own last edge.
    static double FrameFrequency(int c, std::uint64_t i)
    {
        const std::uint64_t first = i + 1 - kM;
        double pulses = 0.0;
        for (std::uint64_t j = first + 1; j <= i; ++j) pulses += IntervalPulses(c, j);
        return pulses * kFs / (AfterLastEdge(c, first) + kN * (kM - 1) - AfterLastEdge(c, i));
    }
};

TEST_F(Kmx90, OpeningMarksThePresentInputsAndUsesTheFirmwareBesideTheProgram)
{
    DeviceTreeCloseHardware();
    std::fill(std::begin(DevicesTree[row_].submodules), std::end(DevicesTree[row_].submodules), -1);
    sim::ClearCallLog();
    ASSERT_EQ(DeviceOpen(row_), 0);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(DevicesTree[row_].submodules[k], 3) << k;
    const auto open = Logged("KMX90_Open");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_NE(open[0].find("firmware=" + std::string(ProgramDirectory()) + "kmx90.ttf"), std::string::npos)
        << open[0];
    EXPECT_EQ(DevicesTree[row_].slot, 10);
}

TEST_F(Kmx90, ConfigurationTakesTheEnabledChannelsAndTiming)
{
    DeviceTreeStr& d = DevicesTree[row_];
    d.range[3] = 1;
    d.chan_int_b[3] = 1;
    d.chan_real_a[3] = 5.0; // beyond the +-1.22 V range: the library corrects it in place
    Configure({{0, 0}, {3, 2}});
    ASSERT_EQ(FamilyPrepareProc(row_, 1), 0);
    const auto config = Logged("KMX90_Config");
    ASSERT_FALSE(config.empty());
    EXPECT_NE(config.back().find("n=2 mode=1 fs=500000 N=1000 interval_ms=6 table=00000000,00010103"),
              std::string::npos)
        << config.back();
    EXPECT_DOUBLE_EQ(d.chan_real_a[3], 1.2236362550038837);

    std::fill(std::begin(d.chan_on), std::end(d.chan_on), 0);
    CheckDeviceTreeVars();
    std::vector<double> buffer(16);
    EXPECT_EQ(FamilyPrepareProc(row_, 1), 1);
    EXPECT_EQ(FamilyInitGetAdcKadrs(1, buffer.data(), row_), 1);
}

TEST_F(Kmx90, CountsBecomeFrequenciesTotalsAndIntervalPulses)
{
    // Input 0 frequency in kHz, 3 running total, 5 pulses per interval, 7 in
    // a mode that delivers nothing. Intervals split across receives.
    Configure({{0, 0}, {3, 1}, {5, 2}, {7, 9}}, 1);
    kmxsim::SetReceivePattern(kModule, {45, 19, 100});
    PrepareAndStart();
    constexpr std::uint64_t kIntervals = 30;
    std::vector<double> expected;
    for (std::uint64_t i = 0; i < kIntervals; ++i) {
        if ((i + 1) % kM == 0) expected.push_back(FrameFrequency(0, i) / 1000.0);
        expected.push_back(static_cast<double>(EdgesBefore(3, (i + 1) * kN)));
        expected.push_back(IntervalPulses(5, i));
    }
    const auto values = Read(expected.size());
    ASSERT_GE(values.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        ASSERT_NEAR(values[k], expected[k], 1e-9 * std::abs(expected[k])) << "value " << k;
    EXPECT_EQ(FamilyStop(row_), 0);

    // A reset starts the running totals again.
    PrepareAndStart();
    const auto again = Read(3);
    ASSERT_GE(again.size(), 2u);
    EXPECT_EQ(again[0], static_cast<double>(EdgesBefore(3, kN)));
    FamilyStop(row_);
}

TEST_F(Kmx90, AnIncompleteIntervalIsKeptForTheNextBlock)
{
    Configure({{5, 2}});
    kmxsim::SetReceivePattern(kModule, {1000});
    PrepareAndStart();
    std::vector<double> out(1000);
    AdvanceMs(200); // 100 intervals, 3200 words ready
    EXPECT_EQ(FamilyAdcThread(1, out.data(), 1000, row_), 31); // 1000 words: 31 intervals, 8 words kept
    EXPECT_EQ(Kmx90State.remainder[row_], 8);
    EXPECT_EQ(FamilyAdcThread(1, out.data(), 1000, row_), 31); // 8 + 1000 words: 31 intervals, 16 kept
    EXPECT_EQ(out[0], IntervalPulses(5, 31));
    EXPECT_EQ(Kmx90State.remainder[row_], 16);

    // A failed receive drops nothing kept.
    kmxsim::FailCall(kModule, "KMX90_Recv", KMX_ERR_LINK, 0, 1);
    EXPECT_EQ(FamilyAdcThread(1, out.data(), 1000, row_), 0);
    EXPECT_EQ(Kmx90State.remainder[row_], 16);
    EXPECT_EQ(FamilyAdcThread(1, out.data(), 1000, row_), 31);
    EXPECT_EQ(out[0], IntervalPulses(5, 62));
    FamilyStop(row_);
}

TEST_F(Kmx90, OneShotReadWritesFromTheStartOfTheCallersBuffer)
{
    Configure({{2, 2}, {4, 2}});
    std::vector<double> buffer(100'000);
    ASSERT_EQ(FamilyInitGetAdcKadrs(10, buffer.data(), row_), 0);
    ASSERT_EQ(FamilyStart(row_), 0);
    kmxsim::SetReceivePattern(kModule, {50});
    const auto got = ReadOneShot(row_, buffer, 40);
    ASSERT_GE(got.size(), 40u);
    for (std::size_t k = 0; k < 40; ++k)
        ASSERT_EQ(got[k], IntervalPulses(k % 2 == 0 ? 2 : 4, k / 2)) << "value " << k;
    FamilyStop(row_);
}

} // namespace
