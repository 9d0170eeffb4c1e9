// Rate fitting: the board arithmetic on closed and refusing boards, the
// driver's correction on simulated boards, and the dispatch of every family
// against the simulated crate modules.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "../drivers/driver_fixture.h"
#include "board/wvorax_sim_control.h"
#include "shared/main_state.h"
#include "drivers/kmx3.h"
#include "drivers/kmx40.h"
#include "drivers/kmx42.h"
#include "drivers/kmx5.h"
#include "drivers/kmx61.h"
#include "drivers/kmx7.h"
#include "drivers/kmx90.h"
#include "drivers/vorax.h"
#include "hardware_setup/menu_adc_parm.h"
#include "shared/file_new_vars.h"
#include "tests/support/board_driver.h"

namespace {

// A row of `code` that no driver has opened (or that claims to be open
// while the driver has no board for it, so every driver call refuses).
DeviceTreeStr& BoardRow(std::int32_t code, int opened)
{
    DevicesN = 1;
    DeviceTreeStr& d = DevicesTree[0];
    d = DeviceTreeStr{};
    d.type_index = FindCatalogueRowByCode(code);
    d.opened = opened;
    d.nch_max = 32;
    d.single_ended = 1;
    d.adc_rate = 123.0;
    d.kadr_delay = 4.5;
    return d;
}

class RateArithmetic : public ::testing::Test {
protected:
    void SetUp() override { GlobalHardwareInitDisable = 0; }
    void TearDown() override
    {
        DevicesTree[0] = DeviceTreeStr{};
        DevicesN = 0;
        GlobalHardwareInitDisable = 0;
    }
};

TEST_F(RateArithmetic, ClosedBoardKeepsItsPeriodAndTakesTheShortestConversion)
{
    DeviceTreeStr& d = BoardRow(TypeCodeU70, 0);
    d.single_ended = 0;
    for (int c : {0, 3, 15, 16, 20}) d.chan_on[c] = 1; // 16 and 20 lie beyond the differential inputs
    d.kadr_period = 250.0;
    TestRate(0);
    EXPECT_EQ(d.kadr_period, 250.0);
    EXPECT_EQ(d.chan_period, Hardware[d.type_index].min_period);
    EXPECT_EQ(d.adc_rate, 123.0);
    EXPECT_EQ(d.kadr_delay, 4.5);
    EXPECT_EQ(d.nch, 3);
    EXPECT_EQ(d.kadr_chan[2], 15);
    EXPECT_EQ(d.chan_kadr_offset[15], 2);
}

TEST_F(RateArithmetic, IsaBoardRaisesThePeriodToItsChannels)
{
    const int row = FindCatalogueRowByCode(TypeCodeP31);
    ASSERT_GE(row, 0);
    const double saved = Hardware[row].min_period;
    Hardware[row].min_period = 2.0;
    DeviceTreeStr& d = BoardRow(TypeCodeP31, 0);
    d.nch = 8;
    d.kadr_period = 10.0;
    TestAndCorrectRate1(0);
    EXPECT_EQ(d.kadr_period, 16.0);
    EXPECT_EQ(d.adc_rate, 500.0);
    EXPECT_EQ(d.kadr_delay, 0.016);
    Hardware[row].min_period = saved;
}

TEST_F(RateArithmetic, BoardFormulasWhenTheDriverRefuses)
{
    struct Case {
        std::int32_t code;
        int channels;
        double period_us;
        double rate_khz, delay_ms, chan_period_us;
    };
    const double u73_min = Hardware[FindCatalogueRowByCode(TypeCodeU73)].min_period;
    const double p13_min = Hardware[FindCatalogueRowByCode(TypeCodeP13)].min_period;
    const Case cases[] = {
        // U73 at exactly 10 ms: the fast formula, no delay but one conversion.
        {TypeCodeU73, 2, 10000.0, 0.2, u73_min / 1000.0, u73_min},
        // Just above: the fixed slow rate.
        {TypeCodeU73, 2, 10000.5, 2.34375, 10.0005 - 1.0 / 2.34375, u73_min},
        // P13: the same for all ten candidates, so the shortest conversion stays.
        {TypeCodeP13, 4, 100.0, 1000.0, 0.1 - 0.003, p13_min},
        {TypeCodeP13, 4, 2.0, 2000.0, 0.0005, p13_min},
    };
    for (const Case& c : cases) {
        DeviceTreeStr& d = BoardRow(c.code, 1);
        for (int k = 0; k < c.channels; ++k) d.chan_on[k] = 1;
        d.kadr_period = c.period_us;
        TestRate(0);
        EXPECT_DOUBLE_EQ(d.adc_rate, c.rate_khz) << c.code << " " << c.period_us;
        EXPECT_NEAR(d.kadr_delay, c.delay_ms, 1e-12) << c.code << " " << c.period_us;
        EXPECT_EQ(d.chan_period, c.chan_period_us) << c.code;
        EXPECT_EQ(d.kadr_period, c.period_us) << c.code; // refused: the request stays
    }
}

TEST_F(RateArithmetic, HandSetConversionPeriodIsUsedAsIs)
{
    DeviceTreeStr& d = BoardRow(TypeCodeU70, 1);
    d.chan_on[0] = d.chan_on[1] = 1;
    d.chan_period_fixed = 1;
    d.chan_period_set = 40.0;
    d.kadr_period = 1000.0;
    TestRate(0);
    EXPECT_EQ(d.chan_period, 40.0);
    EXPECT_DOUBLE_EQ(d.adc_rate, 25.0);
    EXPECT_DOUBLE_EQ(d.kadr_delay, 1.0 - 0.04);
}

TEST_F(RateArithmetic, FamiliesWithoutFittingAndTheSeriesLockChangeNothing)
{
    for (std::int32_t code : {TypeCodeFile, TypeCodeP34, TypeCodeU74, TypeCodeKmx41, TypeCodeHub4, TypeCodeKmx80,
                               TypeCodeKmx81, TypeCodeKmx82}) {
        const int type = FindCatalogueRowByCode(code);
        if (type < 0) continue;
        DeviceTreeStr& d = BoardRow(code, 1);
        d.kadr_period = 777.0;
        TestRate(0);
        EXPECT_EQ(d.kadr_period, 777.0) << code;
        EXPECT_EQ(d.adc_rate, 123.0) << code;
    }
    DeviceTreeStr& d = BoardRow(TypeCodeU70, 0);
    d.chan_on[0] = 1;
    d.kadr_period = 250.0;
    GlobalHardwareInitDisable = 1;
    TestRate(0);
    EXPECT_EQ(d.nch, 0); // not even the frame order
}

TEST_F(RateArithmetic, RateForTheMenuByUnit)
{
    DeviceTreeStr& d = BoardRow(TypeCodeU70, 0);
    struct Case { double period; int unit; double rate; };
    const Case cases[] = {{100.0, 0, 10000.0}, {100.0, 1, 10.0}, {100.0, 2, 0.01}, {100.0, 3, 0.0}, {0.0, 1, 0.0}};
    for (const Case& c : cases) {
        d.kadr_period = c.period;
        d.rate_format = c.unit;
        EXPECT_DOUBLE_EQ(GetRateForMenu(0), c.rate) << c.unit;
    }
}

// ---- Against the simulated hardware ------------------------------------------

constexpr const char* kBoards = "vorax_board 0 U70 7012345678901\n";

class RateOnSimulatedBoards : public DriverTest {
protected:
    std::string Scenario() const override { return kBoards; }
    void SetUp() override
    {
        DriverTest::SetUp();
        board_driver_.emplace();
        GlobalHardwareInitDisable = 0;
    }
    void TearDown() override
    {
        DriverTest::TearDown();
        board_driver_.reset();
    }
    std::optional<testing_support::BoardDriver> board_driver_;
};

TEST_F(RateOnSimulatedBoards, OpenBoardTakesWhatTheDriverMakes)
{
    DiscoverAndOpen();
    const int row = RowOf("701234567");
    ASSERT_GE(row, 0);
    DeviceTreeStr& d = DevicesTree[row];
    std::fill(std::begin(d.chan_on), std::end(d.chan_on), 0);
    d.chan_on[0] = d.chan_on[1] = d.chan_on[2] = 1;
    d.single_ended = 1;
    d.chan_period_fixed = 0;
    d.kadr_period = 1000.0;
    TestRate(row);
    ASSERT_EQ(d.nch, 3);
    EXPECT_GT(d.adc_rate, 0.0);
    // The period is the one the driver's rate and delay make, near the request.
    EXPECT_NEAR(d.kadr_period, 2 * (1000.0 / d.adc_rate) + 1000.0 * d.kadr_delay, 1e-9);
    EXPECT_NEAR(d.kadr_period, 1000.0, 10.0);
    EXPECT_DOUBLE_EQ(d.chan_period_set, 1000.0 * d.kadr_delay);
    // Fitting the fitted row again changes nothing.
    const double fitted = d.kadr_period;
    TestRate(row);
    EXPECT_NEAR(d.kadr_period, fitted, 1e-9);
}

// Every family with its own fitting: TestRate gives what the family's
// fitting gives for the same row.
TEST_F(DriverTest, FamilyFittingsAreDispatchedByTypeCode)
{
    DiscoverAndOpen();
    GlobalHardwareInitDisable = 0;
    struct Family { std::int32_t code; int (*fit)(int); };
    const Family families[] = {
        {TypeCodeKmx7, TestRateKmx7},   {TypeCodeKmx3, TestRateKmx3},   {TypeCodeKmx60, TestRateKmx60},
        {TypeCodeKmx63, TestRateKmx63}, {TypeCodeKmx90, TestRateKmx90}, {TypeCodeKmx61, TestRateKmx61},
        {TypeCodeKmx40, TestRateKmx40}, {TypeCodeKmx62, TestRateKmx62}, {TypeCodeKmx42, TestRateKmx42},
        {TypeCodeKmx5, TestRateKmx5},
    };
    int checked = 0;
    for (const Family& f : families) {
        for (int row = 0; row < DevicesN; ++row) {
            if (CatalogueOf(DevicesTree[row]).type_code != f.code) continue;
            DevicesTree[row].kadr_period = 333.3;
            const DeviceTreeStr before = DevicesTree[row];
            f.fit(row);
            const double expected = DevicesTree[row].kadr_period;
            DevicesTree[row] = before;
            TestRate(row);
            EXPECT_EQ(DevicesTree[row].kadr_period, expected) << f.code;
            ++checked;
            break;
        }
    }
    EXPECT_GE(checked, 5); // the default set holds most families
}

} // namespace
