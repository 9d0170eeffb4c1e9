// KMX7 crate module driver.
#include "drivers/kmx7.h"

#include <algorithm>
#include <cmath>

#include "shared/hardware.h"
#include "shared/var.h"

// Fits a requested frame period to the KMX7's clock, builds its logical channel table and converts
// what it sends. TestRateKmx7 stores the prescaler and divider in the device tree, and FillAndSet
// later copies them into the descriptor, so the rate has to be fitted before a run or a one-shot
// read is prepared. The two thread functions then receive into the shared buffer 1 and process
// from there, each with its own receive state.
Kmx7DriverState Kmx7State;

const std::int32_t kmx7_start_array[3] = {0, 1, 2};
// Not in source order: clock source 0 gives code 2, source 1 code 0 and source 2 code 1.
const std::int32_t kmx7_sync_array[3] = {2, 0, 1};
const std::uint8_t kmx7_gains[4] = {0, 1, 2, 3};

namespace {

constexpr double kClockHz = 15'000'000.0;
// Keep these ascending: the search in getdiv_kmx7 lets the earlier entry win a tie.
constexpr int kPrescalers[] = {1, 8, 64, 256, 1024};
// Above this conversion rate the module runs at its fixed top speed of
// 400000 conversions/s (prescaler 1, divider 36).
constexpr double kTopSpeedFrom = 397'368.0;
constexpr double kTopSpeed = 400'000.0;
// The slowest clock: the largest prescaler with the largest divider.
constexpr int kSlowestPrescaler = 1024;
constexpr int kLargestDivider = 65535;
constexpr int kProcessA = 1, kProcessB = 1;

KMX7_DESC& Desc(int row) { return Kmx7State.hkmx7[row]; }

// Shared by the run and the one-shot read; it receives on the descriptor's link, not on the
// descriptor itself.
int Receive(KMX7_DESC& desc, std::uint32_t* words, std::uint32_t* marks, int count, int timeout_ms)
{
    return KMX_Recv(&desc.link, words, marks, count, timeout_ms);
}

// The row's settings into the descriptor, then KMX7_SetADC.
int FillAndSet(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    KMX7_DESC& desc = Desc(row);
    desc.start_mode = KmxTableEntry(kmx7_start_array, d.start_sync);
    desc.clock_mode = KmxTableEntry(kmx7_sync_array, d.kadr_sync);
    const int n = std::min(d.nch, KMX7_MAX_LCHANNELS);
    desc.lchannels = n;
    for (int i = 0; i < n; ++i) {
        // Position i of the frame converts the physical channel named here, so the table order is
        // the order of the values.
        const int p = d.kadr_chan[i];
        // A channel number outside the tree's range array takes range 0 instead of reading beyond
        // it.
        const int range = p >= 0 && p < MaxDeviceChannels ? d.range[p] : 0;
        desc.lchannel[i] = Kmx7LogicalChannel(p, range, d.single_ended != 0);
    }
    desc.acq_mode = 0;
    // Both values are the pair TestRateKmx7 wrote; nothing is recalculated here.
    desc.divider = d.family_int[5];
    desc.prescaler = d.family_int[4];
    return KMX7_SetADC(&desc);
}

} // namespace

std::uint8_t Kmx7LogicalChannel(int physical, int range, bool common_ground)
{
    // The low four bits hold the input number, the next two the grounding and input half, the top
    // two the gain. Physical 20 on range 2 with common ground: 20 & 15 = 4, OR 0x30 gives 0x34, OR
    // 2 << 6 gives 0xB4.
    int byte = physical & 15;
    if (common_ground) byte |= physical < 16 ? 0x20 : 0x30;
    byte |= KmxTableEntry(kmx7_gains, range) << 6;
    return static_cast<std::uint8_t>(byte);
}

void getdiv_kmx7(double period_us, int channels, std::int32_t* divider, std::int32_t* prescaler,
                 double* result_period_us)
{
    *divider = 0;
    *prescaler = 0;
    *result_period_us = 0.0;
    // 2.5 us is one conversion at the top speed of 400000 per second.
    if (!(period_us >= 2.5)) period_us = 2.5; // also a period that is not a number
    // Conversions per second over the whole frame: 4 channels in 100 us need 40000. Prescaler 1
    // then gives 375 - 0.5 = 374.5, cut to divider 374, and 15 MHz / 375 is exactly 40000.
    const double f = channels / (period_us * 0.000001);
    // The limit lies midway between 400000 and the fastest divided rate, 15 MHz / 38 = 394737, so
    // the nearer of the two is chosen.
    if (f > kTopSpeedFrom) {
        *divider = 36;
        *prescaler = 1;
        *result_period_us = 1'000'000.0 * channels / kTopSpeed;
        return;
    }
    // Farther from f than any candidate can be, since f is at most 397368 here; the first
    // prescaler that fits is therefore taken.
    double best = 1'000'000.0;
    for (const int p : kPrescalers) {
        // Truncated in floating point first: a very long period must not
        // overflow the integer.
        const double d = std::trunc(kClockHz / (f * p) - 1.0 + 0.5);
        // Divider 36 with prescaler 1 is kept for the top speed, so the search must not produce
        // that pair.
        const double lowest = p == 1 ? 37.0 : 2.0;
        if (!(d >= lowest && d <= kLargestDivider)) continue;
        const double r = kClockHz / (p * (d + 1.0));
        if (std::abs(best - f) > std::abs(r - f)) { // an equal distance keeps the smaller prescaler
            *divider = static_cast<std::int32_t>(d);
            *prescaler = p;
            *result_period_us = 1'000'000.0 * channels / r;
            best = r;
        }
    }
    if (*prescaler == 0) {
        // The ranges of the prescalers overlap from the top speed down, so
        // only a rate below the slowest clock finds none. A frame period of 0
        // would leave the row nothing to plan a recording from.
        *divider = kLargestDivider;
        *prescaler = kSlowestPrescaler;
        *result_period_us = 1'000'000.0 * channels * kSlowestPrescaler * (kLargestDivider + 1.0) / kClockHz;
    }
}

int Kmx7Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    KMX7_DESC& desc = Desc(row);
    return KmxOpenModule(row, desc, KMX7_Init, KMX7_Open, KMX7_Close, [&] { return KMX7_GetConfig(&desc); });
}

int Kmx7Close(int row) { return KmxCloseModule(row, Kmx7State.hkmx7, KMX7_Close); }

int TestRateKmx7(int row)
{
    if (!IsRow(row)) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    // Without channels the fitted period would come out as 0, so the row keeps its settings.
    if (d.nch == 0) return 0;
    std::int32_t divider = 0, prescaler = 0;
    double period = 0.0;
    getdiv_kmx7(d.kadr_period, d.nch, &divider, &prescaler, &period);
    // The period the clock really gives replaces the requested one.
    d.kadr_period = period;
    d.family_int[4] = prescaler;
    d.family_int[5] = divider;
    // This pair means the fixed top speed; the formula below would report 15000 / 37 = 405 kHz
    // instead of 400. For prescaler 1 and divider 374 it gives 15000 / 375 = 40.
    if (prescaler == 1 && divider == 36)
        d.adc_rate = kTopSpeed / 1000.0;
    else if (prescaler > 0)
        d.adc_rate = 15000 / (prescaler * (divider + 1)); // whole kHz
    else
        d.adc_rate = 0.0;
    return 0;
}

int Kmx7_start(int row) { return IsRow(row) ? KMX7_Start(&Desc(row)) : KMX_ERR_ARGUMENT; }
int Kmx7_stop(int row) { return IsRow(row) ? KMX7_Stop(&Desc(row)) : KMX_ERR_ARGUMENT; }

int Kmx7PrepareProc(int row, int) { return KmxPrepare(row, FillAndSet); }

int Kmx7AdcThread(int flag, double* output, int maxWords, int row)
{
    if (!IsRow(row)) return 0;
    if (flag == 0) return KmxResetReceive(Kmx7State, row);
    if (!output) return 0;
    KMX7_DESC& desc = Desc(row);
    // A frame is one word per channel, with no two-word format as on the KMX61.
    int count = KmxReceiveFrames(Kmx7State, row, maxWords, DevicesTree[row].nch,
                                 [&](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
                                     return Receive(desc, words, marks, n, timeout_ms);
                                 });
    if (count <= 0) return 0;
    if (KMX7_ProcessData(&desc, KmxBuffer1().data(), output, &count, kProcessA, kProcessB) != KMX_OK) return 0;
    return count;
}

int Kmx7_InitGetAdcKadrs(int, double* buffer, int row)
{
    return KmxBeginOneShot(Kmx7State, row, buffer, FillAndSet, Kmx7SimpleThread);
}

int Kmx7SimpleThread(int flag)
{
    Kmx7DriverState& s = Kmx7State;
    if (!IsRow(s.service_row)) return 0;
    if (flag == 0) return KmxResetService(s, DevicesTree[s.service_row].nch);
    if (!s.service_output) return 0;
    KMX7_DESC& desc = Desc(s.service_row);
    int count = KmxServiceReceiveFrames(s, [&](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
        return Receive(desc, words, marks, n, timeout_ms);
    });
    if (count <= 0) return 0;
    // The same processing arguments as in the run, so both reads convert alike.
    if (KMX7_ProcessData(&desc, KmxBuffer1().data(), s.service_output, &count, kProcessA, kProcessB) != KMX_OK)
        return 0;
    return count;
}

void Kmx7MoveRow(int from, int to) { KmxMoveFamilyRow(Kmx7State, Kmx7State.hkmx7, from, to); }
