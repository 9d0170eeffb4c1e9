// Rate fitting of every device row and the rate controls of the channel
// page: the board arithmetic of the board-driver library, the dispatch to
// the crate-module and high-speed fittings, and the unit ring.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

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

// Asks the board driver for the rate and delay it will really make; on
// success the row takes them and the frame period they give.
bool ApplyDriverCorrection(int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    double rate = 0.0, delay = 0.0;
    if (TestAndCorrectU70Rate(&rate, &delay, row) != 0) return false;
    d.adc_rate = rate;
    d.kadr_delay = delay;
    d.kadr_period = (FrameConversions(d) - 1) * (1000.0 / rate) + 1000.0 * delay;
    return true;
}

int IsaBoardRate(int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    const HardwareStr& type = CatalogueOf(d);
    if (d.nch * type.min_period > d.kadr_period) d.kadr_period = d.nch * type.min_period;
    d.adc_rate = 1000.0 / type.min_period;
    d.kadr_delay = d.kadr_period / 1000.0;
    if (d.opened) {
        double rate = 0.0, delay = 0.0;
        if (TestAndCorrectP31Rate(&rate, &delay, row) == 0) {
            d.adc_rate = rate;
            d.kadr_delay = delay; // the ISA boards report the whole frame interval
            d.kadr_period = 1000.0 * delay;
        }
    }
    return 0;
}

struct Candidate {
    double kadr_period, adc_rate, kadr_delay, chan_period;
};

// Ten conversion periods from min_period up; the first whose frame period
// comes strictly nearest the wanted one wins, so ties keep the shorter.
void SearchConversionPeriod(int row, double wanted)
{
    DeviceTreeStr& d = DevicesTree[row];
    const HardwareStr& type = CatalogueOf(d);
    const double step = (type.max_period - type.min_period) / RateSearchSteps;
    Candidate best{};
    double best_distance = 0.0;
    for (int i = 0; i < RateSearchSteps; ++i) {
        d.kadr_period = wanted;
        d.chan_period = type.min_period + step * i;
        CalculateRate1(row);
        const double distance = std::fabs(d.kadr_period - wanted);
        if (i == 0 || distance < best_distance) {
            best = {d.kadr_period, d.adc_rate, d.kadr_delay, d.chan_period};
            best_distance = distance;
        }
    }
    d.kadr_period = best.kadr_period;
    d.adc_rate = best.adc_rate;
    d.kadr_delay = best.kadr_delay;
    d.chan_period = best.chan_period;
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
    ApplyDriverCorrection(row);
    return 0;
}

int TestAndCorrectRate1(int row)
{
    if (!IsRow(row)) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    if (CatalogueOf(d).kind == KindIsaBoard) return IsaBoardRate(row);

    const double wanted = d.kadr_period;
    if (d.chan_period_fixed) {
        d.kadr_period = wanted;
        d.chan_period = d.chan_period_set;
        CalculateRate1(row);
    } else {
        SearchConversionPeriod(row, wanted);
    }

    if (d.opened) {
        double rate = 0.0, delay = 0.0;
        if (TestAndCorrectU70Rate(&rate, &delay, row) == 0) {
            d.adc_rate = rate;
            d.kadr_delay = delay;
            if (!d.chan_period_fixed) d.chan_period_set = 1000.0 * delay;
            d.kadr_period = (FrameConversions(d) - 1) * (1000.0 / rate) + 1000.0 * delay;
        }
    }
    return 0;
}

void TestRate(int row)
{
    if (!IsRow(row) || GlobalHardwareInitDisable.load()) return;
    const std::int32_t code = TypeCode(row);
    if (IsBoardFamilyCode(code)) {
        TestAndCorrectRate1(row);
        return;
    }
    switch (code) {
    case TypeCodeRx920: case TypeCodeRx910: TestRateRX920(row); break;
    case TypeCodeKmx7: TestRateKmx7(row); break;
    case TypeCodeKmx3: TestRateKmx3(row); break;
    case TypeCodeKmx60: TestRateKmx60(row); break;
    case TypeCodeKmx63: TestRateKmx63(row); break;
    case TypeCodeKmx90: TestRateKmx90(row); break;
    case TypeCodeKmx61: TestRateKmx61(row); break;
    case TypeCodeKmx40: TestRateKmx40(row); break;
    case TypeCodeKmx62: TestRateKmx62(row); break;
    case TypeCodeKmx42: TestRateKmx42(row); break;
    case TypeCodeKmx5: TestRateKmx5(row); break;
    default: break; // the row keeps its period
    }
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
    UpdateRateMenu();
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
