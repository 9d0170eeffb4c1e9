// Rate fitting of every device row and the rate controls of the channel
// page: the board arithmetic of the board-driver library, the dispatch to
// the crate-module and high-speed fittings, and the unit ring.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/device_calls.h"
#include "shared/ctrl_values.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "drivers/kmx3.h"
#include "drivers/kmx40.h"
#include "drivers/kmx42.h"
#include "drivers/kmx5.h"
#include "drivers/kmx61.h"
#include "drivers/kmx7.h"
#include "drivers/kmx90.h"
#include "drivers/rx920.h"
#include "drivers/vorax.h"
#include "hardware_setup/boardmenu_bridge.h"
#include "hardware_setup/dialog_calls.h"
#include "hardware_setup/menu_adc_parm.h"
#include "hardware_setup/menu_adc_parm_fields.h"
#include "hardware_setup/synchro.h"
#include "hardware_setup/boardmenu_preview.h"
#include "platform/ui/userint.h"
#include "velmora_uir.h"

const char* const Board34String[2] = {
    "Модуль %s (%s) не ответил на проверку частоты за %u с: частота осталась прежней, до его ответа модуль больше "
    "не опрашивается.",
    "Module %s (%s) did not answer its rate check within %u s: its rate stays as it was, and it is asked nothing "
    "more until it answers."};
const char* const Board35String[2] = {"Модуль %s (%s) ещё не ответил на прошлый вызов: частота не изменена.",
                                      "Module %s (%s) has not yet answered an earlier call: its rate was not changed."};

namespace {

// The U73 runs slow frames at one fixed conversion rate.
constexpr double U73SlowRateKhz = 2.34375;
constexpr double U73FastLimitUs = 10000.0;
// An entered rate at or below this (in the chosen unit) is taken as it.
constexpr double SmallestEnteredRate = 0.1;
constexpr int RateSearchSteps = 10;

std::int32_t TypeCode(int row) { return CatalogueOf(DevicesTree[row]).type_code; }
// Conversions that take part in one frame, for the divisions below; a board
// without a channel switched on counts as one.
double FrameConversions(const DeviceTreeStr& d) { return std::max(d.nch, 1); }

void RebuildFrameOrder(DeviceTreeStr& d)
{
    int count = 0;
    const int limit = std::min(d.nch_max, MaxDeviceChannels);
    for (int c = 0; c < limit && (d.single_ended != 0 || c < 16); ++c) {
        if (!d.chan_on[c]) continue;
        d.chan_kadr_offset[c] = count;
        d.kadr_chan[count] = c;
        ++count;
    }
    d.nch = count;
}

// Rate and delay by board type for the row's kadr_period and chan_period.
void BoardFormulas(DeviceTreeStr& d, std::int32_t code, double min_period)
{
    const double n = FrameConversions(d);
    if (code == TypeCodeP13) {
        const double q = d.kadr_period / n;
        if (q <= 1.0) {
            d.adc_rate = 1000.0 / q;
            d.kadr_delay = 1000.0 / (1000.0 * d.adc_rate);
        } else {
            d.adc_rate = 1000.0;
            d.kadr_delay = d.kadr_period / 1000.0 - 0.001 * (n - 1);
        }
        return; // the P13 has no lower bound on its delay
    }
    double conversion_ms = 0.0;
    if (code == TypeCodeU73 && d.kadr_period > U73FastLimitUs) {
        d.adc_rate = U73SlowRateKhz;
        conversion_ms = 1.0 / U73SlowRateKhz;
        d.kadr_delay = d.kadr_period / 1000.0 - (n - 1) * conversion_ms;
    } else if (code == TypeCodeU73) {
        d.adc_rate = std::min(1000.0 * n / d.kadr_period, 1000.0 / min_period);
        d.kadr_delay = 0.0;
        conversion_ms = d.chan_period / 1000.0;
    } else {
        d.adc_rate = 1000.0 / d.chan_period;
        conversion_ms = d.chan_period / 1000.0;
        d.kadr_delay = d.kadr_period / 1000.0 - (n - 1) * conversion_ms;
    }
    // At least one conversion period between frames.
    if (conversion_ms > d.kadr_delay) d.kadr_delay = conversion_ms;
}

// The rate fields a check writes: kept while the candidates are worked out
// on the row, so that a device that does not answer leaves them as they were.
struct RateFields {
    double kadr_period, adc_rate, kadr_delay, chan_period;
};

RateFields RateFieldsOf(const DeviceTreeStr& d) { return {d.kadr_period, d.adc_rate, d.kadr_delay, d.chan_period}; }

void PutRateFields(DeviceTreeStr& d, const RateFields& f)
{
    d.kadr_period = f.kadr_period;
    d.adc_rate = f.adc_rate;
    d.kadr_delay = f.kadr_delay;
    d.chan_period = f.chan_period;
}

// A row's rate check: what it asks of the row's device, made on a call
// thread with what it was given (empty when the check asks the device
// nothing), and what the row takes of the answer on the user-interface
// thread once it has come.
struct RateCheck {
    std::function<int()> ask;
    std::function<void(int answer)> take;
};

// The conversion periods the board search tries: ten from min_period up,
// or the one set by hand.
std::vector<double> ConversionPeriodsToTry(const DeviceTreeStr& d)
{
    if (d.chan_period_fixed) return {d.chan_period_set};
    const HardwareStr& type = CatalogueOf(d);
    const double step = (type.max_period - type.min_period) / RateSearchSteps;
    std::vector<double> periods;
    for (int i = 0; i < RateSearchSteps; ++i) periods.push_back(type.min_period + step * i);
    return periods;
}

// The candidate the search keeps: the first whose frame period comes
// strictly nearest the wanted one, so ties keep the shorter conversion. A
// candidate the driver corrected takes its rate and delay, and the frame
// period they give.
std::size_t NearestCandidate(std::vector<RateFields>& candidates, const BoardRateTest& test, double conversions,
                             double wanted)
{
    std::size_t best = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        RateFields& c = candidates[i];
        if (i < test.results.size() && test.results[i] == 0) {
            c.adc_rate = test.blocks[i].adc_rate_khz;
            c.kadr_delay = test.blocks[i].kadr_delay_ms;
            c.kadr_period = (conversions - 1) * (1000.0 / c.adc_rate) + 1000.0 * c.kadr_delay;
        }
        if (std::fabs(c.kadr_period - wanted) < std::fabs(candidates[best].kadr_period - wanted)) best = i;
    }
    return best;
}

// The board search: the board formulas of each conversion period to try are
// worked out here, the driver corrects their blocks on a call thread, and
// the row takes the nearest candidate.
RateCheck BoardSearchCheck(int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    const RateFields before = RateFieldsOf(d);
    const double wanted = d.kadr_period;
    auto test = std::make_shared<BoardRateTest>(BoardRateTestOf(row, false));
    std::vector<RateFields> candidates;
    for (const double chan_period : ConversionPeriodsToTry(d)) {
        d.kadr_period = wanted;
        d.chan_period = chan_period;
        CalculateRate1(row);
        candidates.push_back(RateFieldsOf(d));
        if (d.opened) AddBoardRateBlock(*test, row);
    }
    PutRateFields(d, before);
    RateCheck check;
    if (!test->blocks.empty()) check.ask = [test] {
        MakeBoardRateTest(*test);
        return 0;
    };
    check.take = [row, test, candidates, wanted](int) mutable {
        DeviceTreeStr& d = DevicesTree[row];
        const std::size_t best = NearestCandidate(candidates, *test, FrameConversions(d), wanted);
        PutRateFields(d, candidates[best]);
        if (best >= test->results.size() || test->results[best] != 0) return;
        TakeBoardRateTest(row, *test, best);
        if (!d.chan_period_fixed) d.chan_period_set = 1000.0 * d.kadr_delay;
    };
    return check;
}

// The ISA boards: the frame period raised to their channels, and the
// driver's correction when the board is open (it reports the whole frame
// interval as the delay).
RateCheck IsaBoardCheck(int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    const RateFields before = RateFieldsOf(d);
    const HardwareStr& type = CatalogueOf(d);
    if (d.nch * type.min_period > d.kadr_period) d.kadr_period = d.nch * type.min_period;
    d.adc_rate = 1000.0 / type.min_period;
    d.kadr_delay = d.kadr_period / 1000.0;
    const RateFields fitted = RateFieldsOf(d);
    auto test = std::make_shared<BoardRateTest>(BoardRateTestOf(row, true));
    if (d.opened) AddBoardRateBlock(*test, row);
    PutRateFields(d, before);
    RateCheck check;
    if (!test->blocks.empty()) check.ask = [test] {
        MakeBoardRateTest(*test);
        return test->results[0];
    };
    check.take = [row, test, fitted](int answer) {
        DeviceTreeStr& d = DevicesTree[row];
        PutRateFields(d, fitted);
        if (test->blocks.empty() || answer != 0) return;
        TakeBoardRateTest(row, *test, 0);
        d.adc_rate = test->blocks[0].adc_rate_khz;
        d.kadr_delay = test->blocks[0].kadr_delay_ms;
        d.kadr_period = 1000.0 * d.kadr_delay;
    };
    return check;
}

RateCheck Rx920Check(int row)
{
    auto test = std::make_shared<RateTestRX920>(RateTestOfRX920(row));
    return {[test] { return MakeRateTestRX920(*test); },
            [row, test](int answer) {
                if (answer == 0) TakeRateTestRX920(row, *test);
            }};
}

RateCheck Kmx42Check(int row)
{
    auto fit = std::make_shared<Kmx42FilterFit>(Kmx42FilterFitOf(row));
    if (!fit->asks) return {};
    return {[fit] { return MakeKmx42FilterFit(*fit); },
            [row, fit](int answer) { TakeKmx42FilterFit(row, *fit, answer); }};
}

// The fittings that ask no device: done at once.
RateCheck WorkedOut(int (*fit)(int row), int row)
{
    return {{}, [fit, row](int) { fit(row); }};
}

// The families whose rate check asks the device (an open board or KMX42
// only; the others are asked nothing either way).
bool RateCheckAsksTheDevice(int row)
{
    const std::int32_t code = TypeCode(row);
    return IsBoardFamilyCode(code) || code == TypeCodeRx920 || code == TypeCodeRx910 || code == TypeCodeKmx42;
}

RateCheck RateCheckOf(int row)
{
    const std::int32_t code = TypeCode(row);
    if (IsBoardFamilyCode(code))
        return CatalogueOf(DevicesTree[row]).kind == KindIsaBoard ? IsaBoardCheck(row) : BoardSearchCheck(row);
    switch (code) {
    case TypeCodeRx920: case TypeCodeRx910: return Rx920Check(row);
    case TypeCodeKmx42: return Kmx42Check(row);
    case TypeCodeKmx7: return WorkedOut(TestRateKmx7, row);
    case TypeCodeKmx3: return WorkedOut(TestRateKmx3, row);
    case TypeCodeKmx60: return WorkedOut(TestRateKmx60, row);
    case TypeCodeKmx63: return WorkedOut(TestRateKmx63, row);
    case TypeCodeKmx90: return WorkedOut(TestRateKmx90, row);
    case TypeCodeKmx61: return WorkedOut(TestRateKmx61, row);
    case TypeCodeKmx40: return WorkedOut(TestRateKmx40, row);
    case TypeCodeKmx62: return WorkedOut(TestRateKmx62, row);
    case TypeCodeKmx5: return WorkedOut(TestRateKmx5, row);
    default: return {}; // the row keeps its period
    }
}

// What a device asked to check its rate answered, written by its call
// thread and read once CallEachRow has counted the call as answered; a
// call past the limit keeps the table alive until it answers.
struct RateAnswers {
    std::array<std::function<int()>, MaxDevices> ask;
    std::array<int, MaxDevices> answer{};
};

void TellUnansweredRateChecks(std::span<const int> rows)
{
    if (rows.empty()) return;
    std::string text;
    for (const int row : rows) {
        const DeviceTreeStr& d = DevicesTree[row];
        char sentence[512];
        std::snprintf(sentence, sizeof sentence, Msg(Board34String), CatalogueOf(d).full_name,
                      RowText(d.serial).c_str(), static_cast<unsigned>(DeviceCallLimitMs / 1000));
        if (!text.empty()) text += "\n";
        text += sentence;
    }
    MessagePopup(Msg(Block14String), text.c_str());
}

// What an entered rate changes before it is checked.
struct EnteredRate {
    double kadr_period;
    std::int32_t rate_code, rate_count;
};

EnteredRate EnteredRateOf(DeviceTreeStr& d) { return {d.kadr_period, rowf::RateCode(d), rowf::RateCount(d)}; }

void PutBack(DeviceTreeStr& d, const EnteredRate& e)
{
    d.kadr_period = e.kadr_period;
    rowf::RateCode(d) = e.rate_code;
    rowf::RateCount(d) = e.rate_count;
}

void TellBusyDevice(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    char text[512];
    std::snprintf(text, sizeof text, Msg(Board35String), CatalogueOf(d).full_name, RowText(d.serial).c_str());
    MessagePopup(Msg(Block14String), text);
}

} // namespace

double RateUnitFactor(std::int32_t unit)
{
    switch (unit) {
    case 0: return 1'000'000.0;
    case 1: return 1'000.0;
    case 2: return 1.0;
    default: return 0.0;
    }
}

int CalculateRate1(int row)
{
    if (!IsRow(row)) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    RebuildFrameOrder(d);
    if (!d.opened) return 0; // a closed board keeps its rate and delay
    BoardFormulas(d, TypeCode(row), CatalogueOf(d).min_period);
    return 0;
}

int TestAndCorrectRate1(int row)
{
    if (IsRow(row)) CheckRatesWithinLimit(std::span<const int>(&row, 1));
    return 0;
}

UncheckedRates CheckRatesWithinLimit(std::span<const int> rows)
{
    UncheckedRates unchecked;
    if (GlobalHardwareInitDisable.load()) return unchecked;
    auto answers = std::make_shared<RateAnswers>();
    std::vector<int> asked;
    std::vector<std::pair<int, std::function<void(int)>>> takes;
    for (const int row : rows) {
        if (!IsRow(row)) continue;
        // A device still in an earlier call is asked nothing: the row keeps
        // its rate. (Nor is its driver's record of it made ready for the
        // question, which that call may be using.)
        if (RateCheckAsksTheDevice(row) && DeviceCallPending(row)) {
            unchecked.busy.push_back(row);
            continue;
        }
        RateCheck check = RateCheckOf(row);
        if (!check.ask) {
            if (check.take) check.take(0);
            continue;
        }
        answers->ask[row] = std::move(check.ask);
        takes.emplace_back(row, std::move(check.take));
        asked.push_back(row);
    }
    if (asked.empty()) return unchecked;
    // Every device at once, waited for one limit in all.
    unchecked.unanswered = CallEachRow(
        asked, [answers](int row) { answers->answer[row] = answers->ask[row](); }, DrawTheWindow);
    const auto& late = unchecked.unanswered;
    for (auto& [row, take] : takes)
        if (std::find(late.begin(), late.end(), row) == late.end()) take(answers->answer[row]);
    return unchecked;
}

int TestRates(std::span<const int> rows)
{
    const UncheckedRates unchecked = CheckRatesWithinLimit(rows);
    // A device found in an earlier call was told of when that call did not
    // answer: it is named once.
    TellUnansweredRateChecks(unchecked.unanswered);
    return static_cast<int>(unchecked.busy.size() + unchecked.unanswered.size());
}

int TestRate(int row) { return TestRates(std::span<const int>(&row, 1)); }

std::vector<int> CheckRatesOfRun(std::span<const int> rows)
{
    UncheckedRates unchecked = CheckRatesWithinLimit(rows);
    unchecked.busy.insert(unchecked.busy.end(), unchecked.unanswered.begin(), unchecked.unanswered.end());
    return unchecked.busy;
}

double GetRateForMenu(int row)
{
    if (!IsRow(row)) return 0.0;
    const DeviceTreeStr& d = DevicesTree[row];
    if (d.kadr_period == 0.0) return 0.0;
    return RateUnitFactor(d.rate_format) / d.kadr_period;
}

void UpdateRateMenu()
{
    const int row = SetupActiveRow();
    if (!IsRow(row)) return;
    TestRate(row);
    ShowRateOfRow(row);
}

void ShowRateOfRow(int row)
{
    if (!IsRow(row)) return;
    DeviceTreeStr& d = DevicesTree[row];
    const double r = GetRateForMenu(row);
    const int chan = SetupChanTabPanel();
    switch (TypeCode(row)) {
    case TypeCodeKmx90: {
        for (int control : {HARDWARE_CHAN1_PERIODS, HARDWARE_CHAN1_DIVIDER, HARDWARE_CHAN1_MEASURERATE})
            SetCtrlAttribute(chan, control, ATTR_VISIBLE, 1);
        const double n = rowf::RateCode(d);
        const double m = static_cast<std::uint32_t>(rowf::RateCount(d));
        SetCtrlVal(chan, HARDWARE_CHAN1_SAMPLERATE, r * n * m); // the base frequency
        SetCtrlVal(chan, HARDWARE_CHAN1_UNIT, d.rate_format);
        SetCtrlVal(chan, HARDWARE_CHAN1_DIVIDER, rowf::RateCode(d));
        SetCtrlVal(chan, HARDWARE_CHAN1_PERIODS, rowf::RateCount(d));
        SetCtrlVal(chan, HARDWARE_CHAN1_MEASURERATE, r * m);
        break;
    }
    case TypeCodeKmx40:
        for (int control : {HARDWARE_CHAN1_PERIODS, HARDWARE_CHAN1_MEASURERATE, HARDWARE_CHAN1_DIVIDER})
            SetCtrlAttribute(chan, control, ATTR_VISIBLE, 0);
        SetCtrlVal(chan, HARDWARE_CHAN1_SAMPLERATE, r);
        SetCtrlVal(chan, HARDWARE_CHAN1_UNIT, d.rate_format);
        SetCtrlVal(AdvTabPanel, KMX40ADV_ADCFREQ, r);
        SetCtrlVal(AdvTabPanel, KMX40ADV_ADCUNIT, d.rate_format);
        SetCtrlVal(AdvTabPanel, KMX40ADV_FRAMEUNIT, rowf::Kmx40FrameRateUnit(d));
        break;
    default:
        SetCtrlVal(chan, HARDWARE_CHAN_RATE, r);
        SetCtrlVal(chan, HARDWARE_CHAN_UNIT, d.rate_format);
        if (TypeCode(row) == TypeCodeKmx3) SetCtrlVal(AdvTabPanel, KMX3ADV_CUTOFF, rowf::Kmx3FilterCutoff(d));
        break;
    }
}

int RATE_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int row = SetupActiveRow();
    if (!IsRow(row)) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    const std::int32_t code = TypeCode(row);
    const bool divided = code == TypeCodeKmx90 || code == TypeCodeKmx40;

    PausePreviewMenuAdc();
    const EnteredRate before = EnteredRateOf(d);
    double r = CtrlDouble(panel, divided ? HARDWARE_CHAN1_SAMPLERATE : HARDWARE_CHAN_RATE);
    if (!divided && r <= SmallestEnteredRate) r = SmallestEnteredRate;
    const double factor = RateUnitFactor(d.rate_format);
    const double p = factor != 0.0 ? factor / r : r;
    // A typed 0 (a rate, N or M) gives no frame period: the row keeps the
    // one it has and the controls show it again.
    const bool usable = std::isfinite(p) && p > 0.0;
    if (code == TypeCodeKmx90) {
        const int n = CtrlInt(panel, HARDWARE_CHAN1_DIVIDER), m = CtrlInt(panel, HARDWARE_CHAN1_PERIODS);
        if (usable && n > 0 && m > 0) {
            rowf::RateCode(d) = n;
            rowf::RateCount(d) = m;
            d.kadr_period = p * n * static_cast<std::uint32_t>(m);
        }
    } else if (usable) {
        d.kadr_period = p;
    }
    const UncheckedRates unchecked = CheckRatesWithinLimit(std::span<const int>(&row, 1));
    if (!unchecked.busy.empty() || !unchecked.unanswered.empty()) {
        // The rate entered was never checked with the device: the row keeps
        // the one it had, and the controls show it again.
        PutBack(d, before);
        TellUnansweredRateChecks(unchecked.unanswered);
        if (!unchecked.busy.empty()) TellBusyDevice(row);
    }
    ShowRateOfRow(row);
    // The calibration that follows a rate change is the user's to know about.
    if (code == TypeCodeKmx3 && rowf::Kmx3CalibrMode(d) == 0) {
        const std::optional<int> answer = DialogCallWithinLimit(row, Kmx3CalibrCall, Kmx3Calibr);
        if (answer && *answer != 0) MessagePopup(Msg(Adc8String), Msg(Board7String));
    }
    if (code == TypeCodeKmx42) UpdateKmx42AdPanel(row);
    ContinuePrevieMenuAdc();
    CheckDeviceTreeVars();
    TestAndCorrectTime(0);
    if (HardwareDialog.input_settings_changed) *HardwareDialog.input_settings_changed = 1;
    return 0;
}

int RATE_FORMAT_F(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int row = SetupActiveRow();
    if (!IsRow(row)) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    switch (TypeCode(row)) {
    case TypeCodeKmx90: {
        d.rate_format = CtrlInt(panel, HARDWARE_CHAN1_UNIT);
        rowf::RateCode(d) = CtrlInt(panel, HARDWARE_CHAN1_DIVIDER);
        rowf::RateCount(d) = CtrlInt(panel, HARDWARE_CHAN1_PERIODS);
        const double r = GetRateForMenu(row);
        const double m = static_cast<std::uint32_t>(rowf::RateCount(d));
        SetCtrlVal(panel, HARDWARE_CHAN1_SAMPLERATE, r * rowf::RateCode(d) * m);
        SetCtrlVal(panel, HARDWARE_CHAN1_MEASURERATE, r * m);
        break;
    }
    case TypeCodeKmx40:
        d.rate_format = CtrlInt(panel, HARDWARE_CHAN1_UNIT);
        UpdateRateMenu();
        break;
    default:
        d.rate_format = CtrlInt(panel, HARDWARE_CHAN_UNIT);
        SetCtrlVal(panel, HARDWARE_CHAN_RATE, GetRateForMenu(row));
        break;
    }
    return 0;
}
