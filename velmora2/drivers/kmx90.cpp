// KMX90 frequency and pulse-count module driver.
#include "drivers/kmx90.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "shared/hardware.h"
#include "shared/var.h"
#include "drivers/kmx.h"
#include "shared/file_samples_format.h"

Kmx90DriverState Kmx90State;

namespace {

constexpr const char* kFirmwareFile = "kmx90.ttf";
constexpr int kGroupWords = 32; // one measurement interval of all 16 inputs
constexpr double kTickUs = 0.05; // the 20 MHz base clock
constexpr std::int32_t kMinB = 40, kMaxB = 65535;
constexpr std::int32_t kMinN = 70, kMaxN = 65535;
constexpr std::uint32_t kMinM = 2;

KMX90_DESC& Desc(int row) { return Kmx90State.hkmx90[row]; }

std::int32_t IntervalPeriods(const DeviceTreeStr& d) { return d.family_int[5]; } // N
// M is an unsigned count stored in a signed field.
std::uint32_t IntervalsPerFrame(const DeviceTreeStr& d) { return static_cast<std::uint32_t>(d.family_int[2]); }

// Base divider B for a requested frame period; computed from N and M as
// they stand, before they are brought into range.
std::int32_t BaseDivider(double kadr_period, std::int32_t n, std::uint32_t m)
{
    const double v = kadr_period / n / static_cast<double>(m) / kTickUs;
    if (std::isnan(v) || v < kMinB) return kMinB;
    if (v > kMaxB) return kMaxB;
    const double whole = std::floor(v);
    return static_cast<std::int32_t>(whole) + (v - whole > 0.5 ? 1 : 0);
}

double SamplingHz(const DeviceTreeStr& d)
{
    return 1'000'000.0 / (d.kadr_period / IntervalPeriods(d) / static_cast<double>(IntervalsPerFrame(d)));
}

// Milliseconds of three measurement intervals, as the module wants them:
// a whole number of at least 1.
std::int32_t ThreeIntervalsMs(std::int32_t n, double fs)
{
    const double ms = std::trunc(3.0 * 1000.0 * n / fs);
    if (!(ms >= 1.0)) return 1;
    return static_cast<std::int32_t>(std::min(ms, double{std::numeric_limits<std::int32_t>::max()}));
}

// The row's channels and timing into the descriptor, then KMX90_Config.
int Configure(int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    KMX90_DESC& desc = Desc(row);
    desc.lchannels = d.nch;
    int n = 0;
    const int channels = std::clamp(d.nch_max, 0, Kmx90Channels);
    for (int ch = 0; ch < channels && n < Kmx90Channels; ++ch) {
        if (!d.chan_on[ch]) continue;
        // The library may bring the thresholds into range in place.
        desc.lchannel[n++] =
            KMX90_CreateLChannel(ch + 1, &d.chan_real_a[ch], &d.chan_real_b[ch], d.range[ch], d.chan_int_b[ch]);
    }
    desc.mode = 1;
    desc.sampling_hz = SamplingHz(d);
    desc.interval_periods = static_cast<std::uint16_t>(IntervalPeriods(d));
    desc.interval_ms = ThreeIntervalsMs(IntervalPeriods(d), desc.sampling_hz);
    return KMX90_Config(&desc);
}

void ResetRow(int row)
{
    Kmx90DriverState& s = Kmx90State;
    KmxResetReceive(s, row);
    for (int c = 0; c < Kmx90Channels; ++c) {
        s.pulse_total[row][c] = 0;
        s.freq_first_low[row][c] = 0;
        s.freq_pulse_sum[row][c] = 0;
        s.freq_word_count[row][c] = 0;
    }
}

std::int32_t AddUnsigned(std::int32_t a, std::uint32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
}

// Processed words (high half pulses, low half sampling periods) into values
// by each channel's mode; returns the values written.
int ConvertCounts(int row, const std::uint32_t* processed, int count, double* out)
{
    Kmx90DriverState& s = Kmx90State;
    const DeviceTreeStr& d = DevicesTree[row];
    const KMX90_DESC& desc = Desc(row);
    const int lchannels = desc.lchannels;
    if (lchannels <= 0) return 0;
    const std::uint32_t n = static_cast<std::uint32_t>(IntervalPeriods(d));
    const std::uint32_t m = IntervalsPerFrame(d);
    const double unit = d.rate_format == 1 ? 1'000.0 : d.rate_format == 2 ? 1'000'000.0 : 1.0;
    int written = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t hi = processed[i] >> 16;
        const std::uint32_t lo = processed[i] & 0xFFFF;
        const int ch = d.kadr_chan[i % lchannels];
        if (ch < 0 || ch >= Kmx90Channels) continue;
        std::int32_t& words = s.freq_word_count[row][ch];
        // The first word of a frequency frame only sets the reference point:
        // its pulses lie before it.
        if (words == 0) s.freq_first_low[row][ch] = static_cast<std::int32_t>(lo);
        else s.freq_pulse_sum[row][ch] = AddUnsigned(s.freq_pulse_sum[row][ch], hi);
        words = AddUnsigned(words, 1);
        switch (d.chan_int_a[ch]) {
        case 0: {
            if (static_cast<std::uint32_t>(words) != m) break;
            // Sampling periods from the reference edge to the last edge.
            const std::uint32_t span = static_cast<std::uint32_t>(s.freq_first_low[row][ch]) + n * (m - 1) - lo;
            const double pulses = static_cast<std::uint32_t>(s.freq_pulse_sum[row][ch]);
            // A span of 0 measured nothing: 0 rather than an infinite rate.
            out[written++] = span == 0 ? 0.0 : pulses * desc.sampling_hz / span / unit;
            s.freq_first_low[row][ch] = s.freq_pulse_sum[row][ch] = words = 0;
            break;
        }
        case 1:
            s.pulse_total[row][ch] = AddUnsigned(s.pulse_total[row][ch], hi);
            out[written++] = static_cast<std::uint32_t>(s.pulse_total[row][ch]);
            break;
        case 2:
            out[written++] = hi;
            break;
        default:
            break; // delivers nothing
        }
    }
    return written;
}

// One block: receive after the kept words, keep the incomplete interval,
// drop what came before the start, process and convert.
int ReceiveBlock(int inRun, int row, double* out)
{
    if (!out) return 0;
    std::int32_t& kept = Kmx90State.remainder[row];
    const int wait = inRun ? GetWaitMode(row) : 0;
    std::uint32_t* marks = wait ? KmxBufferStart().data() + kept : nullptr;
    int count = KMX90_Recv(&Desc(row), KmxBuffer1().data() + kept, marks, KmxReceiveLimit(KmxBuffer1Words, kept),
                           inRun ? KmxAcquisitionRecvTimeoutMs : KmxRecvTimeoutMs);
    // A run's receives tell the lost-module check whether the link answers;
    // a one-shot read between runs is not part of a run.
    if (inRun) KmxNoteReceive(row, count);
    if (count <= 0) return 0;
    // The incomplete interval is kept before the words ahead of the start
    // are dropped, so a dropped block never shifts the interval boundaries.
    count = KmxTakeFrames(row, count, wait, kept, kGroupWords);
    if (count <= 0) return 0;
    // The processed words, one per received word, fill the scratch's front.
    static_assert(KmxBuffer3Values * sizeof(double) >= KmxBuffer1Words * sizeof(std::uint32_t));
    auto* processed = reinterpret_cast<std::uint32_t*>(KmxBuffer3().data());
    if (KMX90_ProcessData(&Desc(row), KmxBuffer1().data(), processed, Kmx90State.frequencies, &count) != KMX_OK)
        return 0;
    return ConvertCounts(row, processed, count, out);
}

} // namespace

int Kmx90Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    KMX90_DESC& desc = Desc(row);
    const std::string firmware = KmxFirmwarePath(kFirmwareFile);
    const auto open = [&](KMX90_DESC* m, std::uint32_t address, std::uint16_t port, const char* crate, int slot) {
        return KMX90_Open(m, address, port, crate, slot, firmware.c_str());
    };
    if (KmxOpenModule(row, desc, KMX90_Init, open, KMX90_Close, [] { return KMX_OK; }) != 0) return 1;
    DeviceTreeStr& d = DevicesTree[row];
    // Bit 0 of entry k marks input 2k as fitted, bit 1 input 2k + 1.
    std::fill(std::begin(d.submodules), std::end(d.submodules), 0);
    for (int b = 0; b < Kmx90Channels; ++b)
        if (desc.present & (1u << b)) d.submodules[b / 2] |= 1 << (b % 2);
    return 0;
}

int Kmx90Close(int row) { return KmxCloseModule(row, Kmx90State.hkmx90, KMX90_Close); }

int TestRateKmx90(int row)
{
    if (!IsRow(row)) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    const std::int32_t b = BaseDivider(d.kadr_period, IntervalPeriods(d), IntervalsPerFrame(d));
    const std::int32_t n = std::clamp(IntervalPeriods(d), kMinN, kMaxN);
    const std::uint32_t m = std::max(IntervalsPerFrame(d), kMinM);
    d.kadr_period = kTickUs * b * n * static_cast<double>(m);
    d.family_int[5] = n;
    d.family_int[2] = static_cast<std::int32_t>(m);
    d.adc_rate = 0.0;
    return 0;
}

int Kmx90_start(int row) { return IsRow(row) ? KMX90_Start(&Desc(row)) : KMX_ERR_ARGUMENT; }
int Kmx90_stop(int row) { return IsRow(row) ? KMX90_Stop(&Desc(row)) : KMX_ERR_ARGUMENT; }

int Kmx90PrepareProc(int row, int)
{
    if (!IsRow(row)) return KMX_ERR_ARGUMENT;
    if (DevicesTree[row].nch == 0) return 1;
    DataType = FormatDouble;
    DefineDataSizes(DevicesTree[row].nch);
    complete = 0;
    return Configure(row);
}

int Kmx90AdcThread(int flag, double* output, int, int row) { return f_ProcessData(flag, 1, row, output); }

int Kmx90_InitGetAdcKadrs(int, double* buffer, int row)
{
    if (!IsRow(row)) return KMX_ERR_ARGUMENT;
    if (DevicesTree[row].nch == 0) return 1;
    KmxBeginService(Kmx90State, row, buffer, DevicesTree[row].nch);
    if (const int rc = Configure(row); rc != KMX_OK) return rc;
    Kmx90SimpleThread(0);
    return 0;
}

int Kmx90SimpleThread(int flag)
{
    return f_ProcessData(flag, 0, Kmx90State.service_row, Kmx90State.service_output);
}

int f_ProcessData(int flag, int inRun, int row, double* out)
{
    if (!IsRow(row)) return 0;
    if (flag == 0) {
        ResetRow(row);
        return 0;
    }
    return ReceiveBlock(inRun, row, out);
}

double KMX90_TestAndCorrectThreshold(unsigned range, double level)
{
    if (range >= 2) return level;
    const double r = range == 0 ? 10.189054726368159 : 1.2236362550038837;
    level = std::clamp(level, -r, r);
    return std::trunc(128.0 * level / r) / 128.0 * r;
}

void Kmx90MoveRow(int from, int to)
{
    if (!IsRow(from) || !IsRow(to)) return;
    Kmx90DriverState& s = Kmx90State;
    KmxMoveFamilyRow(s, s.hkmx90, from, to);
    std::memcpy(s.pulse_total[to], s.pulse_total[from], sizeof s.pulse_total[to]);
    std::memcpy(s.freq_first_low[to], s.freq_first_low[from], sizeof s.freq_first_low[to]);
    std::memcpy(s.freq_pulse_sum[to], s.freq_pulse_sum[from], sizeof s.freq_pulse_sum[to]);
    std::memcpy(s.freq_word_count[to], s.freq_word_count[from], sizeof s.freq_word_count[to]);
}
