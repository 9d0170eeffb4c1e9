// Block processing of the pulse discriminator. Every block is analysed on
// its own: no pulse carries over from one block to the next.
#include "discriminator.h"

#include "platform/analysis/iir.h"
#include "platform/analysis/statistics.h"
#include "plugin_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kChebyshevRipple_dB = 0.1;
constexpr double kInverseChebyshevAttenuation_dB = 40.0;
constexpr double kEllipticRipple_dB = 0.1;
constexpr double kEllipticAttenuation_dB = 40.0;

int Parameter(int index)
{
    return DataInfoCopy.parameters_int[index];
}

double RealParameter(int index)
{
    return DataInfoCopy.parameters_dbl[index];
}

// Microseconds per unit of the duration unit list.
double DurationUnit_us()
{
    return TminK[ClampParameter(Parameter(kDurationUnitParameter), 0, static_cast<int>(TminK.size()) - 1)];
}

// Microseconds per unit of the host time axis chosen at layout time.
double HostTimeUnit_us()
{
    const int index = ClampParameter(VelmoraVisual.time_scale_index, 0, static_cast<int>(x_scale_k.size()) - 1);
    return x_scale_k[index];
}

// Runs the chosen high-pass filter into FilterData and drops the start of
// the filtered block. Returns the samples left in SignalData.
int FilterAndTrim(int n, double dt_us)
{
    const double rate = DataInfoCopy.rate[0];
    const double cutoff = RealParameter(kCutoffParameter);
    const int order = Parameter(kFilterOrderParameter);
    const double* in = SignalData.data();
    double* out = FilterData.data();
    switch (Parameter(kFilterParameter)) {
    case 1: Bw_HPF(in, n, rate, cutoff, order, out); break;
    case 2: Ch_HPF(in, n, rate, cutoff, kChebyshevRipple_dB, order, out); break;
    case 3: InvCh_HPF(in, n, rate, cutoff, kInverseChebyshevAttenuation_dB, order, out); break;
    case 4:
        Elp_HPF(in, n, rate, cutoff, kEllipticRipple_dB, kEllipticAttenuation_dB, order, out);
        break;
    default: return n;  // no filter: the raw channel, nothing dropped
    }
    // The filter's settling time is dropped. A negative drop time drops
    // nothing; one beyond the block leaves nothing.
    const double drop = std::floor(RealParameter(kDropAfterFilterParameter) * DurationUnit_us() / dt_us);
    if (!(drop >= 0.0)) return n;  // also NaN
    if (drop >= n) return 0;
    const int d = static_cast<int>(drop);
    std::copy(FilterData.begin() + d, FilterData.begin() + n, SignalData.begin());
    return n - d;
}

// Closes the pulse that started at `start` and ended (exclusive) at `end`.
void TakePulse(int start, int end, bool negative)
{
    double largest = 0.0, smallest = 0.0;
    int largest_at = 0, smallest_at = 0;
    MaxMin1D(SignalData.data() + start, end - start, &largest, &largest_at, &smallest, &smallest_at);
    ObjectStr& pulse = Objects[ObjectsN++];
    pulse.x1_index = start;
    pulse.y_max = negative ? smallest : largest;
    pulse.x_max = TimeData[start + (negative ? smallest_at : largest_at)];
    pulse.delta_t_good = 0;
    pulse.delta_t = 0.0;
}

// Looks for pulses whose extreme lies within lo .. hi.
void SearchPulses(int n, double lo, double hi)
{
    const bool negative = Parameter(kNegativePulsesParameter) == 1;
    const bool check_duration = Parameter(kCheckDurationParameter) == 1;
    const double min_duration_us = RealParameter(kMinDurationParameter) * DurationUnit_us();
    const double time_unit_us = HostTimeUnit_us();
    enum { kWaiting, kInside, kBeyond } state = kWaiting;
    int start = 0;
    for (int i = 0; ObjectsN < kMaxPulses && i < n && lo != hi; ++i) {
        const double x = SignalData[i];
        switch (state) {
        case kWaiting:
            if (lo <= x && x <= hi) {
                state = kInside;
                start = i;
            }
            break;
        case kInside: {
            const bool beyond = negative ? x < lo : x > hi;
            const bool back = negative ? x >= hi : x <= lo;
            if (beyond) {
                state = kBeyond;  // too large a pulse: not taken
            } else if (back) {
                state = kWaiting;
                const double duration_us = (TimeData[i] - TimeData[start]) * time_unit_us;
                if (!(check_duration && duration_us < min_duration_us)) TakePulse(start, i, negative);
            }
            break;
        }
        case kBeyond:
            if (negative ? x >= hi : x <= lo) state = kWaiting;
            break;
        }
    }
}

// Accepts the intervals between successive pulses that stay within the
// allowed deviation from the mean interval. Returns their sum.
double MeasureIntervals()
{
    const int count = ObjectsN;
    double accepted_sum = 0.0;
    if (count < 2) return accepted_sum;
    const double mean = (Objects[count - 1].x_max - Objects[0].x_max) / (count - 1);
    const bool check = Parameter(kCheckDeviationParameter) == 1;
    const double max_deviation = RealParameter(kMaxDeviationParameter);
    if (mean != 0.0) {
        for (int k = 0; k + 1 < count; ++k) {
            const double d = Objects[k + 1].x_max - Objects[k].x_max;
            if (check && 100.0 * std::abs(d - mean) / mean > max_deviation) continue;
            Objects[k].delta_t = d;
            Objects[k].delta_t_good = 1;
            ++GoodN;
            accepted_sum += d;
        }
    }
    // The last pulse has no interval of its own; it is drawn as accepted
    // when the one before it was.
    if (Objects[count - 2].delta_t_good == 1) Objects[count - 1].delta_t_good = 1;
    return accepted_sum;
}

void WriteMarks(PluginDataStr* data)
{
    for (int k = 0; k < ObjectsN; ++k) {
        GraphObjectStr& mark = MarkObjects[k];
        mark = GraphObjectStr{};
        mark.type = 0;
        mark.x1 = Objects[k].x_max;
        mark.y1 = Objects[k].y_max;
        mark.mode = 12;
        mark.control_index = 0;
        mark.color = Objects[k].delta_t_good == 1 ? 0x000000 : 0x00FF00;
    }
    data->graph_objects = MarkObjects.data();
    data->graph_objects_n = ObjectsN;
}

// The table of accepted pulses and the statistics of all peaks, produced
// only over a stored record. A cell keeps the first 31 characters of a text
// that does not fit.
void WriteRecordOutputs(PluginDataStr* data)
{
    char y_format[16];
    std::snprintf(y_format, sizeof y_format, "%%.%df", ClampParameter(Parameter(kYDecimalsParameter), 0, 10));
    int row = 0;
    for (int k = 0; k < ObjectsN && row < GoodN; ++k) {
        if (Objects[k].delta_t_good != 1 || k == ObjectsN - 1) continue;
        TableDataRowStr& cells = TableRows[row++];
        cells = TableDataRowStr{};
        std::snprintf(cells.text[0], sizeof cells.text[0], "%.3f", Objects[k].x_max);
        std::snprintf(cells.text[1], sizeof cells.text[1], y_format, Objects[k].y_max);
        std::snprintf(cells.text[2], sizeof cells.text[2], "%.3f", Objects[k].delta_t);
    }
    data->table_rows = TableRows.data();
    data->table_rows_n = GoodN;

    double average = 0.0, deviation = 0.0;
    if (ObjectsN > 0) {
        for (int k = 0; k < ObjectsN; ++k) average += Objects[k].y_max;
        average /= ObjectsN;
        for (int k = 0; k < ObjectsN; ++k) deviation += (Objects[k].y_max - average) * (Objects[k].y_max - average);
        deviation = std::sqrt(deviation / ObjectsN);
    }
    data->slow_data[6] = average;
    data->slow_data[7] = deviation;
}

}  // namespace

extern "C" void PluginDataExchange(PluginDataStr* data)
{
    // 1. The window levels follow the two cursors at every call.
    Y1Level = data->cursor_y[0][0];
    Y2Level = data->cursor_y[0][1];
    data->slow_data[1] = Y1Level;
    data->slow_data[2] = Y2Level;
    int n = data->n;
    if (n <= 0 || data->data_to_plugin == nullptr || !(DataInfoCopy.rate[0] > 0.0)) return;

    // 2., 3. Sample period and buffers.
    const double dt_us = 1000000.0 / DataInfoCopy.rate[0];
    if (AdcDataSize < n && !SizeWorkArrays(n)) {
        SetText(data->error, "Не хватает памяти");
        return;
    }

    // 4., 5. The analysed channel, high-pass filtered and trimmed on demand.
    const int channel = DataInfoCopy.adc_channels[0];
    GatherInput(DataInfoCopy, 0, data->data_to_plugin, n, SignalData.data());
    n = FilterAndTrim(n, dt_us);

    // 6. The signal plot, in the host's time unit. After a trim sample k keeps
    // the time of frame kadr_number + k.
    const double time_unit_us = HostTimeUnit_us();
    for (int k = 0; k < n; ++k)
        TimeData[k] = static_cast<double>(data->kadr_number + static_cast<uint64_t>(k)) * dt_us / time_unit_us;
    data->n_from_graph[0] = n;
    data->data_from_graph[0] = SignalData.data();
    data->x_data[0] = TimeData.data();

    // 7., 8. Pulses within the window.
    GoodN = 0;
    ObjectsN = 0;
    SearchPulses(n, std::min(Y1Level, Y2Level), std::max(Y1Level, Y2Level));

    // 9., 10. Intervals and their indicators.
    const double accepted_sum = MeasureIntervals();
    data->slow_data[3] = GoodN;
    data->slow_data[4] = GoodN > 0 ? accepted_sum / GoodN : 0.0;

    // 11. Marks and the plot's attributes.
    WriteMarks(data);
    data->control_index[0] = 0;
    data->color[0] = 0xFF0000;
    data->line_type[0] = 0;
    data->line_mode[0] = 5;
    SetChannelPlotName(data->name[0], static_cast<unsigned>(channel + 1));

    // 12. Over a stored record only.
    if (DataInfoCopy.file_mode != 0) WriteRecordOutputs(data);
}
