// The KMX42 advanced and tare pages and the KMX3 self-calibration, through
// the hardware-setup dialog over the simulated modules, in both languages.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "drivers/kmx42.h"
#include "engine/device_calls.h"
#include "hardware_setup/boardmenu_bridge.h"
#include "hardware_setup/boardmenu_fields.h"
#include "hardware_setup/menu_adc_parm_fields.h"
#include "setup_fixture.h"
#include "tests/support/let_program_run.h"
#include "velmora_uir.h"

namespace {

constexpr const char* kKmx42 = "42001";
constexpr const char* kKmx3 = "3001";

class Kmx42Pages : public SetupFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        SetupFixture::SetUp();
        Language = GetParam();
        row_ = RowOf(kKmx42);
        ASSERT_GE(row_, 0);
        ASSERT_EQ(DevicesTree[row_].opened, 1);
        for (int ch : {0, 2}) DevicesTree[row_].chan_on[ch] = 1;
        CheckDeviceTreeVars();
        Open(kKmx42);
        ASSERT_GT(AdvTabPanel, 0);
        ASSERT_GT(TarePanel, 0);
    }
    DeviceTreeStr& Row() { return DevicesTree[row_]; }
    double TareCell(int ch, int column)
    {
        double v = -1.0;
        GetTableCellVal(TarePanel, KMX42TARE_TABLE, MakePoint(column, ch + 1), &v);
        return v;
    }
    int row_ = -1;
};

TEST(Kmx42SupplyCurrent, CodesAndTheCurrentShownBack)
{
    struct Case {
        double ma;
        std::int32_t code;
        double shown;
    };
    const Case cases[] = {{0, 0, 0.01506}, {1, 65, 0.994}, {10, 663, 10.0}, {100, 4095, 61.687}, {-5, 0, 0.01506}};
    for (const Case& c : cases) {
        EXPECT_EQ(Kmx42SupplyCodeOfMa(c.ma), c.code) << c.ma;
        EXPECT_NEAR(Kmx42SupplyMaOfCode(c.code), c.shown, 0.001) << c.ma;
    }
    EXPECT_EQ(Kmx42SupplyCodeOfMa(std::nan("")), 0);
}

TEST_P(Kmx42Pages, AdvancedPageEditsSaveAndReload)
{
    std::string title;
    GetTabPageAttribute(HardwarePanel, HwTab, 2, ATTR_LABEL_TEXT, &title);
    EXPECT_EQ(title, Language == 1 ? "KMX42 advanced options" : "Дополнительные настройки KMX42");
    EXPECT_NEAR(DoubleOf(AdvTabPanel, KMX42ADV_SUPPLY), 10.0, 0.001); // the default code 663

    ASSERT_EQ(uitest::EnterValue(AdvTabPanel, KMX42ADV_SUPPLY, "1"), 0);
    EXPECT_EQ(rowf::Kmx42SupplyCode(Row()), 65);
    EXPECT_NEAR(DoubleOf(AdvTabPanel, KMX42ADV_SUPPLY), 0.994, 0.001);

    // Manual filter of type 1: a number field instead of the list.
    ASSERT_EQ(uitest::PressButton(AdvTabPanel, KMX42ADV_MANUALFLT), 0);
    EXPECT_EQ(rowf::Kmx42ManualFilter(Row()), 1);
    EXPECT_EQ(Attr(AdvTabPanel, KMX42ADV_FLTTYPE, ATTR_DIMMED), 0);
    ASSERT_EQ(uitest::ChooseItem(AdvTabPanel, KMX42ADV_FLTTYPE, 1), 0);
    EXPECT_EQ(rowf::Kmx42FilterType(Row()), 1);
    EXPECT_EQ(Attr(AdvTabPanel, KMX42ADV_FLTDIV, ATTR_VISIBLE), 1);
    EXPECT_EQ(Attr(AdvTabPanel, KMX42ADV_FLTLIST, ATTR_VISIBLE), 0);

    // Type 0 in single-channel mode offers the single-channel list.
    ASSERT_EQ(uitest::ChooseItem(AdvTabPanel, KMX42ADV_FLTTYPE, 0), 0);
    ASSERT_EQ(uitest::ChooseItem(AdvTabPanel, KMX42ADV_OPMODE, 1), 0);
    EXPECT_EQ(rowf::Kmx42SingleChannel(Row()), 1);
    std::string first;
    GetLabelFromIndex(AdvTabPanel, KMX42ADV_FLTLIST, 0, &first);
    EXPECT_EQ(first, "250000");

    ASSERT_EQ(uitest::PressButton(AdvTabPanel, KMX42ADV_BG3), 0);
    EXPECT_EQ(rowf::Kmx42BgCheck(Row(), 3), 1);
    ASSERT_EQ(uitest::ChooseItem(AdvTabPanel, KMX42ADV_REFCONN, 1), 0);
    EXPECT_EQ(rowf::RefSensorWiring(Row()), 1);
    // Four-wire reference: the last channel row of the channel page is dimmed.
    int cell_dimmed = 0;
    GetTableCellAttribute(ChanTabPanel, ChanTable, MakePoint(1, 16), ATTR_CELL_DIMMED, &cell_dimmed);
    EXPECT_EQ(cell_dimmed, 1);

    // "Set optimal" is one request: the rate fit takes and clears it.
    ASSERT_EQ(uitest::PressButton(AdvTabPanel, KMX42ADV_OPTIMAL), 0);
    EXPECT_EQ(rowf::Kmx42SetOptimal(Row()), 0);

    Ok();
    Open(kKmx42);
    EXPECT_NEAR(DoubleOf(AdvTabPanel, KMX42ADV_SUPPLY), 0.994, 0.001);
    EXPECT_EQ(IntOf(AdvTabPanel, KMX42ADV_MANUALFLT), 1);
    EXPECT_EQ(IntOf(AdvTabPanel, KMX42ADV_BG3), 1);
    EXPECT_EQ(IntOf(AdvTabPanel, KMX42ADV_REFCONN), 1);
    EXPECT_EQ(IntOf(AdvTabPanel, KMX42ADV_OPMODE), 1);

    // The settings reach the module.
    sim::ClearCallLog();
    ASSERT_EQ(Kmx42PrepareProc(row_, 1), 0);
    const auto set = Logged("KMX42_SetADC");
    ASSERT_FALSE(set.empty());
    EXPECT_NE(set[0].find("single=1"), std::string::npos) << set[0];
    EXPECT_NE(set[0].find("current=65"), std::string::npos) << set[0];
    EXPECT_NE(set[0].find("ref=1"), std::string::npos) << set[0];
}

TEST_P(Kmx42Pages, AZeroFrequencyKeepsThePeriod)
{
    const double before = Row().kadr_period;
    ASSERT_EQ(uitest::EnterValue(AdvTabPanel, KMX42ADV_ADCFREQ, "0"), 0);
    EXPECT_TRUE(std::isfinite(Row().kadr_period));
    EXPECT_GT(Row().kadr_period, 0.0);
    EXPECT_NEAR(Row().kadr_period, before, before * 0.5);
}

TEST_P(Kmx42Pages, TareOffsetScaleSaveAndRead)
{
    // Channel 3 fails its offset tare.
    kmxsim::RefuseTare(kKmx42, 0x0004);
    ASSERT_EQ(uitest::PressButton(TarePanel, KMX42TARE_TAREOFFSET), 0);
    const std::string failed = TextOf(TarePanel, KMX42TARE_STATUS);
    EXPECT_EQ(failed.rfind("Ошибка тарировки смещения, код 1: ", 0), 0u) << failed; // Russian in both languages
    EXPECT_EQ(rowf::Kmx42TareMask(Row()), 0x0001);
    EXPECT_GT(TareCell(0, 2), 0.0);
    EXPECT_EQ(TareCell(2, 3), 0.0);

    // SAVE stores only channel 1: what channel 3 kept stays.
    ASSERT_EQ(uitest::EditCell(TarePanel, KMX42TARE_TABLE, MakePoint(3, 1), "0.5"), 0);
    ASSERT_EQ(uitest::PressButton(TarePanel, KMX42TARE_SAVE), 0);
    EXPECT_EQ(TextOf(TarePanel, KMX42TARE_STATUS), "Сохранение тарировочных коэффициентов завершено успешно");
    EXPECT_EQ(kmxsim::ModuleTareMask(kKmx42), 0x0001);
    EXPECT_DOUBLE_EQ(Kmx42State.hkmx42[row_].tare_offset[0], 0.0005); // 0.5 mV

    // Both channels tared and stored, then read back.
    kmxsim::RefuseTare(kKmx42, 0);
    ASSERT_EQ(uitest::PressButton(TarePanel, KMX42TARE_TAREOFFSET), 0);
    EXPECT_EQ(TextOf(TarePanel, KMX42TARE_STATUS), "Тарировка смещения прошла успешно");
    ASSERT_EQ(uitest::PressButton(TarePanel, KMX42TARE_TARESCALE), 0);
    EXPECT_EQ(TextOf(TarePanel, KMX42TARE_STATUS), "Тарировка масштаба прошла успешно");
    const double scale3 = TareCell(2, 4);
    EXPECT_GT(scale3, 0.9);
    ASSERT_EQ(uitest::PressButton(TarePanel, KMX42TARE_SAVE), 0);
    EXPECT_EQ(kmxsim::ModuleTareMask(kKmx42), 0x0005);
    rowf::Kmx42TareMask(Row()) = 0;
    Kmx42State.hkmx42[row_].tare_scale[2] = 0.0;
    ASSERT_EQ(uitest::PressButton(TarePanel, KMX42TARE_READ), 0);
    EXPECT_EQ(TextOf(TarePanel, KMX42TARE_STATUS), "Чтение тарировочных коэффициентов завершено успешно");
    EXPECT_EQ(rowf::Kmx42TareMask(Row()), 0x0005);
    EXPECT_DOUBLE_EQ(TareCell(2, 4), scale3);
}

// Set by the test once the module that never answers may answer at last.
std::atomic<bool> g_tare_may_answer{false};

// A module that never answers its offset tare: the dialog tells it within
// the call limit, naming the module and what it was asked, and asks it
// nothing more while the call is under way (a second press is told at
// once); once the call has answered, the module tares as before.
TEST_P(Kmx42Pages, ATareThatNeverAnswersIsToldWithinTheLimit)
{
    const char* const expected[2] = {
        "Модуль KMX42 (42001) не ответил на тарировку смещения за 10 с; действие не выполнено.",
        "Module KMX42 (42001) did not answer its offset tare within 10 s; it was not done."};
    const auto set_adc_calls = [] {
        const std::vector<std::string> log = sim::CallLog();
        return std::count_if(log.begin(), log.end(),
                             [](const std::string& line) { return line.starts_with("KMX42_SetADC 42001"); });
    };
    g_tare_may_answer = false;
    kmxsim::SlowCall(kKmx42, "KMX42_SetADC", 3'600'000);
    // The program's clock moves a second past the 10 s a call is promised
    // at most (a fixed time, so that a longer limit fails); the call answers
    // once the test lets it.
    kmxsim::OnLateAnswer([](std::uint32_t) {
        util::AdvanceManualClock(11'000'000'000);
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!g_tare_may_answer.load() && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // Only the held call moves the program's clock while it is waited for.
    util::HoldManualClockInSleepsWhile(DeviceCallsUnderWay);
    sim::ClearCallLog();
    const std::size_t before = uitest::Popups().size();
    uitest::AnswerMessage();
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(TarePanel, KMX42TARE_TAREOFFSET), 0);
    const bool held = DeviceCallPending(row_);
    ASSERT_EQ(uitest::PressButton(TarePanel, KMX42TARE_TAREOFFSET), 0);
    const long calls = set_adc_calls();
    g_tare_may_answer = true;
    while (DeviceCallsLeftBehind() > 0) testing_support::LetTheProgramRun();
    kmxsim::OnLateAnswer(nullptr);
    kmxsim::ClearFaults();
    util::HoldManualClockInSleepsWhile(nullptr);

    EXPECT_TRUE(held) << "told while the call was still under way";
    EXPECT_EQ(calls, 1) << "the module was asked nothing more meanwhile";
    const std::vector<uitest::PopupSeen> popups = uitest::Popups();
    ASSERT_EQ(popups.size(), before + 2);
    EXPECT_EQ(popups[before].text, expected[Language]);
    EXPECT_EQ(popups[before + 1].text, expected[Language]);
    ASSERT_EQ(uitest::PressButton(TarePanel, KMX42TARE_TAREOFFSET), 0);
    EXPECT_EQ(TextOf(TarePanel, KMX42TARE_STATUS), "Тарировка смещения прошла успешно");
}

TEST_P(Kmx42Pages, UntickingTheModuleIsNoError)
{
    // Switching the module off closes it; nothing may ask the closed module.
    ASSERT_EQ(uitest::ToggleMark(HardwarePanel, HwTree, NodeOf(row_), false), 0);
    EXPECT_EQ(Row().used, 0);
    EXPECT_EQ(Row().opened, 0);
    EXPECT_TRUE(RecordedKmx42Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, Kmx42Pages, ::testing::Values(0, 1));

class Kmx3Calibration : public SetupFixture, public ::testing::WithParamInterface<int> {};

TEST_P(Kmx3Calibration, RunsOnDemandAndKeepsItsChoices)
{
    Language = GetParam();
    const int row = RowOf(kKmx3);
    ASSERT_GE(row, 0);
    Open(kKmx3);
    ASSERT_GT(AdvTabPanel, 0);
    sim::ClearCallLog();
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(AdvTabPanel, KMX3ADV_RUNCALIBR), 0);
    EXPECT_FALSE(Logged("KMX3_Calibrate").empty());
    EXPECT_EQ(LastPopupText(), Language == 1 ? "Calibration completed succesfully." : "Калибровка проведена успешно.");

    kmxsim::FailCall(kKmx3, "KMX3_Calibrate", -3);
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(AdvTabPanel, KMX3ADV_RUNCALIBR), 0);
    EXPECT_EQ(LastPopupText(), Language == 1 ? "Calibration failed." : "Калибровка закончилась неудачно.");
    kmxsim::ClearFaults();

    ASSERT_EQ(uitest::ChooseItem(AdvTabPanel, KMX3ADV_FIRSTCALIBR, 1), 0);
    EXPECT_EQ(rowf::Kmx3CalibrMode(DevicesTree[row]), 1);
    const int autocal = rowf::Kmx3Autocalibr(DevicesTree[row]);
    ASSERT_EQ(uitest::PressButton(AdvTabPanel, KMX3ADV_AUTOCALIBR), 0);
    EXPECT_EQ(rowf::Kmx3Autocalibr(DevicesTree[row]), autocal == 0 ? 1 : 0);
    Ok();
    Open(kKmx3);
    EXPECT_EQ(IntOf(AdvTabPanel, KMX3ADV_FIRSTCALIBR), 1);
    EXPECT_EQ(IntOf(AdvTabPanel, KMX3ADV_AUTOCALIBR), autocal == 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, Kmx3Calibration, ::testing::Values(0, 1));

} // namespace
