// KMX3 crate module driver.
#include "drivers/kmx3.h"

#include <array>

#include <algorithm>
#include <cmath>

#include "shared/hardware.h"
#include "shared/var.h"

Kmx3DriverState Kmx3State;

const std::uint8_t Kmx3ChannelModes[12] = {0, 0, 0, 32, 32, 32, 40, 40, 40, 0, 0, 0};
const std::uint8_t Kmx3GainCodes[12] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};
const std::uint8_t Kmx3ClockModes[3] = {1, 2, 4};

namespace {

constexpr int kChannels = 16;
constexpr int kBothCurrentsFrom = 9; // ranges 9 to 11: resistance with I+ and I-
constexpr std::uint8_t kModeCurrentPlus = 32, kModeCurrentMinus = 40;
constexpr double kSlotClockHz = 8000.0;
constexpr double kShortestPeriodUs = 250.0;
constexpr int kProcessB = 3;

KMX3_DESC& Desc(int row) { return Kmx3State.hkmx3[row]; }

// A range outside the table reads as range 0.
int RangeOf(const DeviceTreeStr& d, int channel) { return d.range[channel] < 12 ? d.range[channel] : 0; }

// Processing mode: 2 with autocalibration, else 1.
int ProcessMode(const DeviceTreeStr& d) { return d.family_mode[0] != 0 ? 2 : 1; }

// Extra slots, divider, flags and clock mode of the row into the descriptor.
void FillRate(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    KMX3_DESC& desc = Desc(row);
    desc.extra_slots = static_cast<std::uint16_t>(d.family_int[0]);
    desc.divider = d.family_int[5];
    desc.flags = 0;
    desc.clock_mode = KmxTableEntry(Kmx3ClockModes, d.kadr_sync);
}

void FillChannelTable(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    KMX3_DESC& desc = Desc(row);
    int n = 0;
    for (int c = 0; c < kChannels; ++c) {
        if (!d.chan_on[c]) continue;
        const int r = RangeOf(d, c);
        if (r < kBothCurrentsFrom) {
            desc.lchannel[n++] = KMX3_CreateLChannel(Kmx3ChannelModes[r], c, Kmx3GainCodes[r]);
        } else {
            desc.lchannel[n++] = KMX3_CreateLChannel(kModeCurrentPlus, c, Kmx3GainCodes[r]);
            desc.lchannel[n++] = KMX3_CreateLChannel(kModeCurrentMinus, c, Kmx3GainCodes[r]);
        }
    }
    desc.lchannels = n;
}

// The channel table and rate into the descriptor, KMX3_SetADC, and the
// calibration when the row asks for one before every input.
int FillAndSet(int row)
{
    FillChannelTable(row);
    FillRate(row);
    if (const int rc = KMX3_SetADC(&Desc(row)); rc != KMX_OK) return rc;
    if (DevicesTree[row].family_mode[1] != 0) return KMX3_Calibrate(&Desc(row));
    return KMX_OK;
}

int Receive(KMX3_DESC& desc, std::uint32_t* words, std::uint32_t* marks, int count, int timeout_ms)
{
    return KMX3_Recv(&desc, words, marks, count, timeout_ms);
}

int Process(KMX3_DESC& desc, double* output, int count, int mode)
{
    return KMX3_ProcessData(&desc, KmxBuffer1().data(), output, &count, mode, kProcessB) == KMX_OK ? count : 0;
}

} // namespace

// ---- Oversampling rate search --------------------------------------------------

int powr(int base, int exponent)
{
    int result = 1;
    for (int i = 0; i < exponent; ++i) result *= base;
    return result;
}

int get_osr_code(double rate)
{
    struct Candidate {
        int code;
        double period_ms;
    };
    const double t = 1000.0 / rate;
    constexpr double kMargin = 0.03; // ms
    const Candidate slowest[] = {{0x8F, 174.78533333333334}, {15, 87.39266666666667}};
    for (const auto& c : slowest)
        if (t - c.period_ms >= kMargin) return c.code;
    for (int c = 9; c >= 0; --c)
        if (t - (powr(2, c) * 1280 + 170) / 15000.0 >= kMargin) return c;
    return 0; // faster than the fastest oversampling: its code
}

int get_osr_ind(double rate)
{
    const int code = get_osr_code(rate);
    if (code == 15) return 10;
    if (code == 0x8F) return 11;
    return code;
}

int KMX3_ConfigFreq(KMX3_DESC* desc, double* f, int n, std::uint8_t autocal, int max_drop, double tolerance,
                    double* cutoff)
{
    const double F = kSlotClockHz;
    const double want = *f;
    int i = autocal ? 1 : 0;
    const int reference = get_osr_ind(want * (n + i));
    double best = 16000.0;
    int best_i = i, best_d = 2;
    for (bool first = true; first || i <= F / (2.0 * want) - n; first = false, ++i) {
        // Limited in floating point first: a very slow rate must not
        // overflow the integer.
        const int d = static_cast<int>(std::clamp(std::trunc(F / (want * (n + i)) + 0.5), 2.0, 8000.0));
        const double r = F / (static_cast<double>(n + i) * d);
        const double distance = std::abs(r - want);
        if (max_drop != -1 && !first && reference - get_osr_ind(r * (n + i)) > max_drop) break;
        if (distance < best || first) {
            best = distance;
            best_i = i;
            best_d = d;
            if (distance <= tolerance) break;
        }
    }
    desc->extra_slots = static_cast<std::uint16_t>(best_i);
    desc->divider = best_d;
    const int slots = n + best_i;
    const double rate = 15'000'000.0 / (static_cast<double>(slots) * 1875.0 * best_d);
    *f = rate;
    if (cutoff) {
        int code = get_osr_code(rate * slots);
        const double base = (code & 0x80) ? 7500.0 : 15000.0;
        code &= 15;
        const double m = code == 15 ? 0x8000 : powr(2, code) * 32.0;
        *cutoff = kSlotClockHz / ((40.0 * m + 170.0) / base);
    }
    return 0;
}

// ---- Family operations ------------------------------------------------------

int GetKmx3Nch(int row)
{
    if (!IsRow(row)) return 0;
    const DeviceTreeStr& d = DevicesTree[row];
    int n = 0;
    for (int c = 0; c < kChannels; ++c)
        if (d.chan_on[c]) n += RangeOf(d, c) >= kBothCurrentsFrom ? 2 : 1;
    return n;
}

int Kmx3Calibr(int row)
{
    if (!IsRow(row)) return KMX_ERR_ARGUMENT;
    FillRate(row);
    if (const int rc = KMX3_SetADC(&Desc(row)); rc != KMX_OK) return rc;
    return KMX3_Calibrate(&Desc(row));
}

int Kmx3Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    KMX3_DESC& desc = Desc(row);
    return KmxOpenModule(row, desc, KMX3_Init, KMX3_Open, KMX3_Close, [&]() -> int {
        if (const int rc = KMX3_GetConfig(&desc); rc != KMX_OK) return rc;
        // Calibrated at opening unless the row asks for it before every input.
        if (DevicesTree[row].family_mode[1] != 0) return KMX_OK;
        TestRateKmx3(row);
        return Kmx3Calibr(row);
    });
}

int Kmx3Close(int row) { return KmxCloseModule(row, Kmx3State.hkmx3, KMX3_Close); }

int TestRateKmx3(int row)
{
    if (!IsRow(row)) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    KMX3_DESC scratch;
    KMX3_Init(&scratch);
    if (!(d.kadr_period >= kShortestPeriodUs)) d.kadr_period = kShortestPeriodUs;
    double f = 1'000'000.0 / d.kadr_period;
    const int nch = GetKmx3Nch(row);
    const int n = nch != 0 ? nch : 1;
    double cutoff = 0.0;
    KMX3_ConfigFreq(&scratch, &f, n, static_cast<std::uint8_t>(d.family_mode[0]), 0, 0.0, &cutoff);
    d.kadr_period = 1'000'000.0 / f;
    d.family_int[5] = scratch.divider;
    d.family_int[0] = scratch.extra_slots;
    d.ref_frequency = cutoff;
    d.adc_rate = 15000 / (scratch.divider * 1875); // whole kHz of the conversion clock
    return 0;
}

int Kmx3_start(int row) { return IsRow(row) ? KMX3_Start(&Desc(row)) : KMX_ERR_ARGUMENT; }
int Kmx3_stop(int row) { return IsRow(row) ? KMX3_Stop(&Desc(row)) : KMX_ERR_ARGUMENT; }

int Kmx3PrepareProc(int row, int) { return KmxPrepare(row, FillAndSet, GetKmx3Nch); }

namespace {

// A channel measured with both currents yields an I+ and an I- value, but a
// recorded frame holds one value per switched-on channel (nch, the data-file
// layout every reader relies on). Each such pair is folded into its mean, the
// reading with both current directions, so frames stay aligned. Works in
// place: the folded frame is never longer than the received one.
int FoldBothCurrentPairs(int row, double* values, int count)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const int logical = GetKmx3Nch(row);
    if (logical <= 0 || count % logical != 0) return count;
    std::array<bool, kChannels> pair{};
    int physical = 0;
    for (int c = 0; c < kChannels; ++c) {
        if (!d.chan_on[c]) continue;
        pair[physical++] = RangeOf(d, c) >= kBothCurrentsFrom;
    }
    if (physical == logical) return count;
    int out = 0;
    for (int in = 0; in < count;) {
        for (int k = 0; k < physical; ++k) {
            if (pair[k]) {
                values[out++] = 0.5 * (values[in] + values[in + 1]);
                in += 2;
            } else {
                values[out++] = values[in++];
            }
        }
    }
    return out;
}

} // namespace

int Kmx3AdcThread(int flag, double* output, int maxWords, int row)
{
    if (!IsRow(row)) return 0;
    if (flag == 0) return KmxResetReceive(Kmx3State, row);
    if (!output) return 0;
    KMX3_DESC& desc = Desc(row);
    // The library keeps the frame length, extra slots included.
    const int count = KmxReceiveFrames(Kmx3State, row, maxWords, desc.frame_words,
                                       [&](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
                                           return Receive(desc, words, marks, n, timeout_ms);
                                       });
    const int values = count > 0 ? Process(desc, output, count, ProcessMode(DevicesTree[row])) : 0;
    return values > 0 ? FoldBothCurrentPairs(row, output, values) : 0;
}

int Kmx3_InitGetAdcKadrs(int, double* buffer, int row)
{
    // A channel on a resistance range with both currents gives two values.
    return KmxBeginOneShot(Kmx3State, row, buffer, FillAndSet, Kmx3SimpleThread, GetKmx3Nch);
}

int Kmx3SimpleThread(int flag)
{
    Kmx3DriverState& s = Kmx3State;
    if (!IsRow(s.service_row)) return 0;
    KMX3_DESC& desc = Desc(s.service_row);
    if (flag == 0) {
        s.service_mode = ProcessMode(DevicesTree[s.service_row]);
        return KmxResetService(s, desc.frame_words);
    }
    if (!s.service_output) return 0;
    const int count =
        KmxServiceReceiveFrames(s, [&](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
            return Receive(desc, words, marks, n, timeout_ms);
        });
    return count > 0 ? Process(desc, s.service_output, count, s.service_mode) : 0;
}

void Kmx3MoveRow(int from, int to) { KmxMoveFamilyRow(Kmx3State, Kmx3State.hkmx3, from, to); }
