// KMX5, KMX60, KMX62 and KMX63 crate module drivers.
#include "drivers/kmx5.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "shared/hardware.h"
#include "shared/var.h"

// Runs four module families on a common pattern: open the module, fit the channel period, write
// the row's settings, start, receive and convert, stop, close. The DevicesTree row supplies the
// settings and takes back the fitted period and divider codes, while a global state per family
// holds the module descriptors by row. The rate tests leave their codes in family_int, and the
// FillAndSet functions copy them into the descriptor later, so a fit has to come before the
// prepare step to take effect. Shared Kmx helpers collect whole frames; the Process functions then
// convert the words in KmxBuffer1 into doubles for the caller. The one-shot path does the same
// through service_row and service_output, with its own thread function. In both paths a call with
// flag 0 resets the receive state before the calls that fetch data.
Kmx5DriverState Kmx5State;
Kmx60DriverState Kmx60State;
Kmx62DriverState Kmx62State;
Kmx63DriverState Kmx63State;

const std::int32_t kmx5_start_array[3] = {0, 1, 2};
const std::int32_t kmx5_sync_array[3] = {0, 1, 2};

// Must stay in ascending order of rate, because TestRateKmx60 takes the first entry that is fast
// enough. The rates are 78125 Hz (middle column 0) or about 52083 Hz (middle column 1) divided by
// the last column and cut to whole Hz: 78125 / 14 gives 5580 and 52083 / 15 gives 3472. A rate
// that both bases reach is listed once, such as 6510 with divider 12.
const Kmx60RateStr Kmx60Rates[Kmx60RatesN] = {
    {3472, 1, 15},  {3720, 1, 14},  {4006, 1, 13},  {4340, 1, 12},  {4734, 1, 11},  {5208, 1, 10},  {5580, 0, 14},
    {5787, 1, 9},   {6009, 0, 13},  {6510, 0, 12},  {7102, 0, 11},  {7440, 1, 7},   {7812, 0, 10},  {8680, 0, 9},
    {9765, 0, 8},   {10416, 1, 5},  {11160, 0, 7},  {13020, 0, 6},  {15625, 0, 5},  {17361, 1, 3},  {19531, 0, 4},
    {26041, 0, 3},  {39062, 0, 2},  {52083, 1, 1},  {78125, 0, 1},
};
// Indexed by the row's range setting, and not in numeric order: setting 0 gives code 4, setting 2
// gives code 0.
const std::uint8_t Kmx60RangeCodes[6] = {4, 5, 0, 1, 2, 3};

// Fastest first, the reverse of Kmx60Rates. TestRateKmx62 passes the length 8 as a literal, which
// has to follow a change of the table.
const double Kmx62Rates[8] = {78000.125,    39000.0625,    19000.53125,     9000.765625,
                              4000.8828125, 2000.44140625, 1000.220703125, 610.3515625};

namespace {

// ---- KMX5 -------------------------------------------------------------------

constexpr double kKmx5ShortestPeriodUs = 2.5;
// Shared by the run and the one-shot read through Kmx5Process, so both deliver values processed
// the same way.
constexpr std::uint32_t kKmx5Process = KMX5_PROC_MA | KMX5_PROC_ZERO; // 0x10003

KMX5_DESC& Desc5(int row) { return Kmx5State.hkmx5[row]; }

// Used as a callback by both KmxPrepare and KmxBeginOneShot, so a one-shot read sets up the module
// just as a run does. Returns the library's code, KMX_OK on success.
int Kmx5FillAndSet(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    KMX5_DESC& desc = Desc5(row);
    desc.start_mode = KmxTableEntry(kmx5_start_array, d.start_sync);
    desc.clock_mode = KmxTableEntry(kmx5_sync_array, d.kadr_sync);
    // The limit keeps the loop below inside the descriptor's logical channel list.
    const int n = std::min(d.nch, KMX5_MAX_LCHANNELS);
    desc.lchannels = n;
    for (int i = 0; i < n; ++i) {
        // Position i of the frame takes the physical channel named in kadr_chan[i], so the order
        // of samples follows the row's list and not the channel numbers.
        desc.lchannel[i].channel = static_cast<std::uint8_t>(d.kadr_chan[i]);
        // The sense is inverted: single_ended 0 means differential 1. One row setting serves the
        // whole list.
        desc.lchannel[i].differential = d.single_ended == 0 ? 1 : 0;
    }
    desc.acq_mode = 0;
    // Prescaler and divider belong together as one result of TestRateKmx5; changing one alone
    // gives a different rate from the kadr_period shown in the row.
    desc.prescaler = static_cast<std::uint16_t>(d.family_int[4]);
    desc.divider = d.family_int[5];
    if (const int rc = KMX5_SetADC(&desc); rc != KMX_OK) return rc;
    // The zero of every logical channel is measured again after each setting.
    return KMX5_MeasAdcZeroOffset(&desc, 0);
}

int Kmx5Process(KMX5_DESC& desc, double* output, int count)
{
    // The count goes in by address and is read again after the call, so the caller gets whatever
    // number the library leaves there. A failed conversion gives 0, which looks the same as no
    // data.
    return KMX5_ProcessData(&desc, KmxBuffer1().data(), output, &count, kKmx5Process) == KMX_OK ? count : 0;
}

// ---- KMX60 ------------------------------------------------------------------

KMX60_DESC& Desc60(int row) { return Kmx60State.hkmx60[row]; }

int Kmx60FillAndSet(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    KMX60_DESC& desc = Desc60(row);
    desc.divider = static_cast<std::uint8_t>(d.family_int[5]);
    desc.selector = static_cast<std::uint8_t>(d.family_int[0]);
    // Inverted on the way out: family_mode[0] equal to 0 switches dc_pass on.
    desc.dc_pass = d.family_mode[0] == 0 ? 1 : 0;
    desc.reserved1 = 0;
    desc.reserved2 = 0;
    for (int c = 0; c < KMX60_CHANNELS; ++c) {
        // Range codes are filled in for switched-off channels too; the enabled flag alone tells
        // them apart.
        desc.channel[c].range_code = KmxTableEntry(Kmx60RangeCodes, d.range[c]);
        desc.channel[c].enabled = d.chan_on[c] != 0 ? 1 : 0;
    }
    desc.master = static_cast<std::uint8_t>(d.sync_mode);
    desc.reserved3 = 0;
    return KMX60_SetConfig(&desc);
}

// Converts `count` words of whole frames of `channels` words into
// KmxBuffer3() channel by channel, then into frames at `output`.
int Kmx60Process(KMX60_DESC& desc, double* output, int count, int channels)
{
    std::uint32_t overflow = 0;
    // Unlike the KMX5 call, count is passed by value here, so success reports the full input
    // count. On failure the function leaves before the interleave and output stays untouched.
    if (KMX60_ProcessData(&desc, KmxBuffer1().data(), KmxBuffer3().data(), count, 1, 1, &overflow) != KMX_OK) return 0;
    Kmx60Interleave(KmxBuffer3().data(), count, channels, output);
    return count;
}

// ---- KMX62 ------------------------------------------------------------------

KMX62_DESC& Desc62(int row) { return Kmx62State.hkmx62[row]; }

int Kmx62FillAndSet(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    KMX62_DESC& desc = Desc62(row);
    for (int c = 0; c < KMX62_CHANNELS; ++c) desc.enabled[c] = d.chan_on[c] != 0 ? 1 : 0;
    // The rate code is taken from family_int[5] as it stands and narrowed to 8 bits, as are the
    // two mode settings below.
    desc.rate_code = static_cast<std::uint8_t>(d.family_int[5]);
    desc.data_format = static_cast<std::uint8_t>(d.family_mode[0]);
    desc.current_source = static_cast<std::uint8_t>(d.family_mode[2]);
    return KMX62_SetADC(&desc);
}

int Kmx62Process(KMX62_DESC& desc, double* output, int count)
{
    return KMX62_ProcessData(&desc, KmxBuffer1().data(), output, &count, 1, 0) == KMX_OK ? count : 0;
}

// ---- KMX63 ------------------------------------------------------------------

constexpr double kKmx63ShortestPeriodUs = 1000.0;
constexpr int kKmx63DescriptionBytes = 511;

KMX63_DESC& Desc63(int row) { return Kmx63State.hkmx63[row]; }

// The divider is the one setting written here. The channel switches are not sent to the module;
// Kmx63KeepSwitchedOn applies them after conversion.
int Kmx63FillAndSet(int row)
{
    KMX63_DESC& desc = Desc63(row);
    desc.divider = static_cast<std::uint8_t>(DevicesTree[row].family_int[5]);
    return KMX63_SetConfig(&desc);
}

// Index of a mezzanine name in M63Names, any letter case; -1 when unknown.
int MezzanineKind(const char* name, std::size_t size)
{
    // One byte longer than the name field and zero-filled, so a name that uses its whole field
    // without a terminator still ends properly for strcasecmp.
    char text[sizeof KMX63_MEZZANINE::name + 1] = {};
    std::memcpy(text, name, std::min(size, sizeof text - 1));
    for (int k = 0; k < M63Kinds; ++k)
        if (strcasecmp(text, M63Names[k]) == 0) return k;
    return -1;
}

// Coefficients, kinds and texts of the 8 mezzanines after the description
// was read.
void TakeMezzanines(int row)
{
    DeviceTreeStr& d = DevicesTree[row];
    KMX63_DESC& desc = Desc63(row);
    for (int m = 0; m < KMX63_MEZZANINES; ++m) {
        const KMX63_MEZZANINE& z = desc.description[m];
        // The coefficients from the description replace those in the descriptor, so this has to
        // run after the description was read and before data is converted.
        std::copy(std::begin(z.coeff), std::end(z.coeff), desc.coeff[m]);
        // An unknown name stores -1, so code that uses submodules[m] as an index has to check it
        // first.
        d.submodules[m] = MezzanineKind(z.name, sizeof z.name);
        // The row keeps 15 characters and a terminator.
        std::memset(d.submodule_text[m], 0, sizeof d.submodule_text[m]);
        // The length is bounded by both the source field and the destination less one byte. The
        // source may lack a terminator, and the cleared last byte of the destination provides one.
        std::memcpy(d.submodule_text[m], z.text, strnlen(z.text, std::min(sizeof z.text, sizeof d.submodule_text[m] - 1)));
    }
}

int Kmx63Process(KMX63_DESC& desc, double* output, int count, const std::uint8_t* chan_on)
{
    // The samples of the full 16 channels are written to output before the unwanted ones are
    // dropped, so the buffer needs room for whole 16-channel frames even when few channels are on.
    // With 3 channels on, 32 converted values shrink to a returned count of 6.
    if (KMX63_ProcessData(&desc, KmxBuffer1().data(), output, &count, 1, 1) != KMX_OK) return 0;
    return Kmx63KeepSwitchedOn(output, count, chan_on);
}

} // namespace

// ---- Conversions ------------------------------------------------------------

void Kmx60Interleave(const double* by_channel, int count, int channels, double* output)
{
    // Keeps the division below from dividing by zero; output is left as it was.
    if (channels <= 0) return;
    // Words beyond the last whole frame are dropped. With 6 words and 2 channels there are 3
    // frames: input a0 a1 a2 b0 b1 b2 becomes a0 b0 a1 b1 a2 b2, where output[3] comes from
    // by_channel[4]. The two buffers must not overlap, since values would be overwritten before
    // they are read.
    const int frames = count / channels;
    for (int k = 0; k < frames; ++k)
        for (int j = 0; j < channels; ++j) output[k * channels + j] = by_channel[j * frames + k];
}

// Compacts in place, which works because the write position never passes the read position. The
// data must begin at channel 0 of a frame, as the channel is taken from the index modulo 16. With
// channels 0 and 2 on, indexes 0, 2, 16 and 18 move to 0, 1, 2 and 3.
int Kmx63KeepSwitchedOn(double* values, int count, const std::uint8_t* chan_on)
{
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (chan_on[i % KMX63_CHANNELS]) values[kept++] = values[i];
    return kept;
}

// ---- KMX5 -------------------------------------------------------------------

int Kmx5Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    KMX5_DESC& desc = Desc5(row);
    return KmxOpenModule(row, desc, KMX5_Init, KMX5_Open, KMX5_Close, [&] { return KMX5_GetConfig(&desc); });
}

int Kmx5Close(int row) { return KmxCloseModule(row, Kmx5State.hkmx5, KMX5_Close); }

// Turns the wanted frame period in microseconds into a total ADC rate, lets the library find the
// nearest setting it can make, and writes the real period back. For 100 us and 4 channels it asks
// for 40000 Hz; if that is met exactly, the frame rate is 10000 Hz, the period stays 100 us and
// adc_rate becomes 10. The result is 0 even when no setting was found.
int TestRateKmx5(int row)
{
    if (!IsRow(row)) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    // Written as a negated comparison so that a NaN period is replaced as well as one that is too
    // short.
    if (!(d.kadr_period >= kKmx5ShortestPeriodUs)) d.kadr_period = kKmx5ShortestPeriodUs;
    // An empty channel list counts as one channel, which avoids a request for 0 Hz and a division
    // by zero further down.
    const int n = d.nch != 0 ? d.nch : 1;
    KMX5_FREQ_PARAMS params{};
    double real_rate = 0.0;
    if (KMX5_FindAdcFreqParams(1'000'000.0 * n / d.kadr_period, &params, &real_rate) != KMX_OK || !(real_rate > 0))
        return 0; // the row keeps its last fitted values
    const double frame_rate = real_rate / n;
    d.kadr_period = 1'000'000.0 / frame_rate;
    d.family_int[4] = params.prescaler;
    d.family_int[5] = params.divider;
    d.adc_rate = frame_rate / 1000.0;
    return 0;
}

int Kmx5_start(int row) { return IsRow(row) ? KMX5_Start(&Desc5(row)) : KMX_ERR_ARGUMENT; }
int Kmx5_stop(int row) { return IsRow(row) ? KMX5_Stop(&Desc5(row)) : KMX_ERR_ARGUMENT; }

int Kmx5PrepareProc(int row, int) { return KmxPrepare(row, Kmx5FillAndSet); }

// Flag 0 resets the row's receive state; another value makes one receive and convert pass. The
// result is the number of doubles written, with 0 for a bad row, a null output, no frames or a
// failed conversion.
int Kmx5AdcThread(int flag, double* output, int maxWords, int row)
{
    if (!IsRow(row)) return 0;
    if (flag == 0) return KmxResetReceive(Kmx5State, row);
    if (!output) return 0;
    KMX5_DESC& desc = Desc5(row);
    const int count = KmxReceiveFrames(Kmx5State, row, maxWords, DevicesTree[row].nch,
                                       [&](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
                                           return KMX_Recv(&desc.link, words, marks, n, timeout_ms);
                                       });
    return count > 0 ? Kmx5Process(desc, output, count) : 0;
}

// The frame count argument is ignored. The settings function and the thread function are handed
// over together, so they must belong to the same family as the state.
int Kmx5_InitGetAdcKadrs(int, double* buffer, int row)
{
    return KmxBeginOneShot(Kmx5State, row, buffer, Kmx5FillAndSet, Kmx5SimpleThread);
}

// Takes its row and target from the service fields of the state, not from arguments, so those have
// to be filled before it is called. The flag works as in Kmx5AdcThread.
int Kmx5SimpleThread(int flag)
{
    Kmx5DriverState& s = Kmx5State;
    if (!IsRow(s.service_row)) return 0;
    if (flag == 0) return KmxResetService(s, DevicesTree[s.service_row].nch);
    if (!s.service_output) return 0;
    KMX5_DESC& desc = Desc5(s.service_row);
    const int count =
        KmxServiceReceiveFrames(s, [&](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
            return KMX_Recv(&desc.link, words, marks, n, timeout_ms);
        });
    return count > 0 ? Kmx5Process(desc, s.service_output, count) : 0;
}

// ---- KMX60 ------------------------------------------------------------------

int Kmx60Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    KMX60_DESC& desc = Desc60(row);
    // Three reads follow the opening in a fixed order, and the first failure ends them and becomes
    // the callback's result.
    return KmxOpenModule(row, desc, KMX60_Init, KMX60_Open, KMX60_Close, [&] {
        if (const int rc = KMX60_GetConfig(&desc); rc != KMX_OK) return rc;
        if (const int rc = KMX60_GetModuleDescription(&desc); rc != KMX_OK) return rc;
        return KMX60_GetCalibrCoeffs(&desc);
    });
}

int Kmx60Close(int row) { return KmxCloseModule(row, Kmx60State.hkmx60, KMX60_Close); }

// Picks the slowest table rate that is not below the wanted one, so the period can come out
// shorter than asked. For 100 us the wanted rate is 10000 Hz; the first entry reaching it is 10416
// Hz with selector 1 and divider 5, and the period becomes about 96 us.
int TestRateKmx60(int row)
{
    if (!IsRow(row)) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    const double f = 1'000'000.0 / d.kadr_period;
    int i = 0;
    while (i < Kmx60RatesN && !(Kmx60Rates[i].rate >= f)) ++i;
    // A NaN period also ends here, because its comparisons all fail; without this step the index
    // would lie one past the table.
    if (i == Kmx60RatesN) i = Kmx60RatesN - 1; // faster than the table: its top rate
    d.kadr_period = 1'000'000.0 / Kmx60Rates[i].rate;
    d.family_int[5] = Kmx60Rates[i].divider;
    d.family_int[0] = Kmx60Rates[i].selector;
    d.adc_rate = 0.0;
    return 0;
}

int Kmx60_start(int row) { return IsRow(row) ? KMX60_StartADC(&Desc60(row), 0) : KMX_ERR_ARGUMENT; }

int Kmx60_stop(int row)
{
    if (!IsRow(row)) return KMX_ERR_ARGUMENT;
    // When the stop fails, its code is returned and the buffer is not cleared.
    if (const int rc = KMX60_StopADC(&Desc60(row)); rc != KMX_OK) return rc;
    // What the module still buffers must not open the next run.
    return KMX60_ClearBuffer(&Desc60(row), 1);
}

// First half of Kmx60_stop on its own: conversion ends but the module's buffer is not cleared
// here, so Kmx60StopAfterEnd has to follow once the remaining data is no longer wanted.
int Kmx60EndInput(int row) { return IsRow(row) ? KMX60_StopADC(&Desc60(row)) : KMX_ERR_ARGUMENT; }

int Kmx60StopAfterEnd(int row) { return IsRow(row) ? KMX60_ClearBuffer(&Desc60(row), 1) : KMX_ERR_ARGUMENT; }

int Kmx60PrepareProc(int row, int) { return KmxPrepare(row, Kmx60FillAndSet); }

int Kmx60AdcThread(int flag, double* output, int maxWords, int row)
{
    if (!IsRow(row)) return 0;
    if (flag == 0) return KmxResetReceive(Kmx60State, row);
    if (!output) return 0;
    KMX60_DESC& desc = Desc60(row);
    // Read once so that the receive and the interleave of this pass use the same frame width.
    const int nch = DevicesTree[row].nch;
    const int count = KmxReceiveFrames(Kmx60State, row, maxWords, nch,
                                       [&](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
                                           return KMX_Recv(&desc.link, words, marks, n, timeout_ms);
                                       });
    return count > 0 ? Kmx60Process(desc, output, count, nch) : 0;
}

int Kmx60_InitGetAdcKadrs(int, double* buffer, int row)
{
    return KmxBeginOneShot(Kmx60State, row, buffer, Kmx60FillAndSet, Kmx60SimpleThread);
}

int Kmx60SimpleThread(int flag)
{
    Kmx60DriverState& s = Kmx60State;
    if (!IsRow(s.service_row)) return 0;
    if (flag == 0) return KmxResetService(s, DevicesTree[s.service_row].nch);
    if (!s.service_output) return 0;
    KMX60_DESC& desc = Desc60(s.service_row);
    const int count =
        KmxServiceReceiveFrames(s, [&](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
            return KMX_Recv(&desc.link, words, marks, n, timeout_ms);
        });
    // The width comes from the service state and not from the row's present nch, so the interleave
    // matches the frames that this read collected.
    return count > 0 ? Kmx60Process(desc, s.service_output, count, s.service_frame_words) : 0;
}

// ---- KMX62 ------------------------------------------------------------------

int Kmx62Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    KMX62_DESC& desc = Desc62(row);
    return KmxOpenModule(row, desc, KMX62_Init, KMX62_Open, KMX62_Close, [&] { return KMX62_GetConfig(&desc); });
}

int Kmx62Close(int row) { return KmxCloseModule(row, Kmx62State.hkmx62, KMX62_Close); }

int TestRateKmx62(int row) { return KmxFitRateTable(row, Kmx62Rates, 8); }

int Kmx62_start(int row) { return IsRow(row) ? KMX62_Start(&Desc62(row)) : KMX_ERR_ARGUMENT; }
int Kmx62_stop(int row) { return IsRow(row) ? KMX62_Stop(&Desc62(row)) : KMX_ERR_ARGUMENT; }

int Kmx62PrepareProc(int row, int) { return KmxPrepare(row, Kmx62FillAndSet); }

int Kmx62AdcThread(int flag, double* output, int maxWords, int row)
{
    if (!IsRow(row)) return 0;
    if (flag == 0) return KmxResetReceive(Kmx62State, row);
    if (!output) return 0;
    KMX62_DESC& desc = Desc62(row);
    const int count = KmxReceiveFrames(Kmx62State, row, maxWords, DevicesTree[row].nch,
                                       [&](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
                                           // KMX62 and KMX63 receive through calls of their own on
                                           // the whole descriptor, while KMX5 and KMX60 hand the
                                           // descriptor's link to the common KMX_Recv.
                                           return KMX62_Recv(&desc, words, marks, n, timeout_ms);
                                       });
    return count > 0 ? Kmx62Process(desc, output, count) : 0;
}

int Kmx62_InitGetAdcKadrs(int, double* buffer, int row)
{
    return KmxBeginOneShot(Kmx62State, row, buffer, Kmx62FillAndSet, Kmx62SimpleThread);
}

int Kmx62SimpleThread(int flag)
{
    Kmx62DriverState& s = Kmx62State;
    if (!IsRow(s.service_row)) return 0;
    if (flag == 0) return KmxResetService(s, DevicesTree[s.service_row].nch);
    if (!s.service_output) return 0;
    KMX62_DESC& desc = Desc62(s.service_row);
    const int count =
        KmxServiceReceiveFrames(s, [&](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
            return KMX62_Recv(&desc, words, marks, n, timeout_ms);
        });
    return count > 0 ? Kmx62Process(desc, s.service_output, count) : 0;
}

// ---- KMX63 ------------------------------------------------------------------

int Kmx63Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    KMX63_DESC& desc = Desc63(row);
    const int rc = KmxOpenModule(row, desc, KMX63_Init, KMX63_Open, KMX63_Close, [&] {
        if (const int config = KMX63_GetConfig(&desc); config != KMX_OK) return config;
        return KMX63_GetDescription(&desc, kKmx63DescriptionBytes);
    });
    // The mezzanine data is taken over only after a successful opening, since otherwise the
    // description in the descriptor may not have been read.
    if (rc == 0) TakeMezzanines(row);
    return rc;
}

int Kmx63Close(int row) { return KmxCloseModule(row, Kmx63State.hkmx63, KMX63_Close); }

int TestRateKmx63(int row)
{
    if (!IsRow(row)) return 0;
    DeviceTreeStr& d = DevicesTree[row];
    if (!(d.kadr_period >= kKmx63ShortestPeriodUs)) d.kadr_period = kKmx63ShortestPeriodUs;
    // The module runs at 1000 / (divider + 1) Hz: a whole number of
    // milliseconds from 1 to 256.
    const double divider = std::clamp(std::trunc(1000.0 / (1'000'000.0 / d.kadr_period) - 1.0), 0.0, 255.0);
    // Cutting the divider to a whole number rounds towards the faster rate: 2500 us gives 1.5, cut
    // to 1, so the module runs at 500 Hz and the period becomes 2000 us. A period of 300000 us
    // would need 299 and is held at 255, giving 256000 us. The limits also make the value fit the
    // 8-bit field that Kmx63FillAndSet writes.
    const double rate = 1000.0 / (divider + 1.0);
    d.kadr_period = 1'000'000.0 / rate;
    d.family_int[5] = static_cast<std::int32_t>(divider);
    d.adc_rate = 0.0;
    return 0;
}

int Kmx63_start(int row) { return IsRow(row) ? KMX63_ADCStart(&Desc63(row)) : KMX_ERR_ARGUMENT; }
int Kmx63_stop(int row) { return IsRow(row) ? KMX63_ADCStop(&Desc63(row)) : KMX_ERR_ARGUMENT; }

int Kmx63PrepareProc(int row, int) { return KmxPrepare(row, Kmx63FillAndSet); }

int Kmx63AdcThread(int flag, double* output, int maxWords, int row)
{
    if (!IsRow(row)) return 0;
    if (flag == 0) return KmxResetReceive(Kmx63State, row);
    if (!output) return 0;
    KMX63_DESC& desc = Desc63(row);
    // The module always sends all 16 channels.
    const int count = KmxReceiveFrames(Kmx63State, row, maxWords, KMX63_CHANNELS,
                                       [&](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
                                           return KMX63_Recv(&desc, words, marks, n, timeout_ms);
                                       });
    // The run reads the row's present switches on each pass, unlike the one-shot read, which works
    // from a copy.
    return count > 0 ? Kmx63Process(desc, output, count, DevicesTree[row].chan_on) : 0;
}

int Kmx63_InitGetAdcKadrs(int, double* buffer, int row)
{
    return KmxBeginOneShot(Kmx63State, row, buffer, Kmx63FillAndSet, Kmx63SimpleThread);
}

int Kmx63SimpleThread(int flag)
{
    Kmx63DriverState& s = Kmx63State;
    if (!IsRow(s.service_row)) return 0;
    if (flag == 0) {
        // The switches are copied at the reset so that a change in the device tree during the read
        // cannot alter which channels are kept or how many values reach the buffer.
        std::copy_n(DevicesTree[s.service_row].chan_on, KMX63_CHANNELS, s.service_chan_on);
        // The frame length is the module's 16 channels and not the row's nch, because the
        // switched-off ones are removed after conversion.
        return KmxResetService(s, KMX63_CHANNELS);
    }
    if (!s.service_output) return 0;
    KMX63_DESC& desc = Desc63(s.service_row);
    const int count =
        KmxServiceReceiveFrames(s, [&](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
            return KMX63_Recv(&desc, words, marks, n, timeout_ms);
        });
    return count > 0 ? Kmx63Process(desc, s.service_output, count, s.service_chan_on) : 0;
}

// Moves the state of all four families, not just KMX5, so one call per move of a row is enough.
// Each descriptor array goes along with its own receive state; a new family in this file needs its
// line here, or its descriptors would stay behind at the old row.
void Kmx5MoveRow(int from, int to)
{
    KmxMoveFamilyRow(Kmx5State, Kmx5State.hkmx5, from, to);
    KmxMoveFamilyRow(Kmx60State, Kmx60State.hkmx60, from, to);
    KmxMoveFamilyRow(Kmx62State, Kmx62State.hkmx62, from, to);
    KmxMoveFamilyRow(Kmx63State, Kmx63State.hkmx63, from, to);
}
