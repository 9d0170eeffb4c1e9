/*
 * Serves a simulated current-input module, from the choice of a conversion rate to values in mA.
 * KMX5_SetADC gives the link a stream in which each channel carries a small fixed zero error.
 * KMX5_MeasAdcZeroOffset stores that error per logical channel, and KMX5_ProcessData subtracts it
 * on request. The measurement has to come after KMX5_SetADC, which discards an earlier one.
 */
#include "kmx5api.h"

#include <array>
#include <cmath>

#include "kmx_sim.h"
#include "sim/sim_core.h"

using namespace kmxsim;

namespace {

constexpr double kFullScaleMa = 20.0;
constexpr std::array<int, 5> kPrescalers{1, 8, 64, 256, 1024};

// The converter's own zero error, in mA, that the zero measurement removes.
double ZeroError(int channel) { return 0.005 * (channel % 4 + 1); }

// Prescaler 1 and divider 149 give 15000000 / 150 = 100000 conversions per second.
double ConversionRate(int prescaler, int divider) { return 15000000.0 / (prescaler * (divider + 1.0)); }

} // namespace

extern "C" {

int KMX5_Init(KMX5_DESC* d) { return InitDescriptor(d, "KMX5_Init"); }

int KMX5_Open(KMX5_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot)
{
    if (!d) return KMX_ERR_ARGUMENT;
    return OpenModule(&d->link, "KMX5_Open", address, port, crate_serial, slot, KMX_MODULE_KMX5, d->serial);
}

int KMX5_GetConfig(KMX5_DESC* d) { return d ? Enter(&d->link, "KMX5_GetConfig") : KMX_ERR_ARGUMENT; }

int KMX5_FindAdcFreqParams(double rate, KMX5_FREQ_PARAMS* params, double* real_rate)
{
    if (!params || !real_rate || !(rate > 0)) return KMX_ERR_ARGUMENT;
    rate = std::min(rate, 400000.0);
    double best = -1;
    for (int p : kPrescalers) {
        // Solves the rate formula for the divider, rounded to the nearest whole step. For 100000,
        // prescaler 1 gives 149 and an exact match, while prescaler 8 gives 19 - 1 = 18, which is
        // below the lower limit and skipped.
        const long d = std::lround(15000000.0 / (p * rate)) - 1;
        if (d < 36 || d > 65535) continue;
        const double r = ConversionRate(p, static_cast<int>(d));
        // The strict comparison keeps the smaller prescaler when two settings are equally close.
        if (best < 0 || std::abs(r - rate) < std::abs(best - rate)) {
            best = r;
            params->prescaler = static_cast<std::uint16_t>(p);
            params->divider = static_cast<std::int32_t>(d);
        }
    }
    if (best < 0) { // slower than the clock allows: the slowest setting
        params->prescaler = 1024;
        params->divider = 65535;
        best = ConversionRate(1024, 65535);
    }
    *real_rate = best;
    return KMX_OK;
}

int KMX5_SetADC(KMX5_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    std::string table;
    for (int i = 0; i < d->lchannels && i < KMX5_MAX_LCHANNELS; ++i)
        table += Fmt("%s%u/%u", i ? "," : "", d->lchannel[i].channel, d->lchannel[i].differential);
    if (const int rc = Enter(&d->link, "KMX5_SetADC",
                             Fmt("start=%d clock=%d n=%d acq=%u prescaler=%u divider=%d table=", d->start_mode,
                                 d->clock_mode, d->lchannels, d->acq_mode, d->prescaler, d->divider) + table))
        return rc;
    if (d->lchannels < 1 || d->lchannels > KMX5_MAX_LCHANNELS || d->divider < 1 || d->prescaler == 0)
        return KMX_ERR_ARGUMENT;
    const int n = d->lchannels;
    std::array<int, KMX5_MAX_LCHANNELS> channel{};
    for (int i = 0; i < n; ++i) channel[i] = d->lchannel[i].channel & 31;
    // Offsets are stored by place in the table, and a new table may put another channel there, so
    // the old measurement must not be applied.
    d->zero_measured = 0;
    const std::uint32_t seed = Identity(&d->link)->seed;
    // The channels share one converter: 100000 conversions per second over 4 channels make 25000
    // frames.
    const double rate = ConversionRate(d->prescaler, d->divider) / n;
    StreamConfig cfg;
    cfg.frames_per_s = rate;
    cfg.frame_words = n;
    SetSignalWords(
        cfg, seed, rate, [=](int word) { return WordSource{sim::Quantity::CurrentMa, channel[word]}; },
        [=](int word, double ma) { return EncodeValue(ma + ZeroError(channel[word]), kFullScaleMa, 24, word); });
    return Configure(&d->link, std::move(cfg));
}

int KMX5_MeasAdcZeroOffset(KMX5_DESC* d, int mode)
{
    if (!d) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX5_MeasAdcZeroOffset", Fmt("mode=%d", mode))) return rc;
    if (d->lchannels < 1 || d->lchannels > KMX5_MAX_LCHANNELS) return KMX_ERR_NOT_CONFIGURED;
    // Encoding and decoding the error gives the offset the resolution of the stream's own codes.
    for (int i = 0; i < d->lchannels; ++i)
        d->zero_offset[i] = DecodeValue(EncodeValue(ZeroError(d->lchannel[i].channel & 31), kFullScaleMa, 24, 0),
                                        kFullScaleMa, 24);
    d->zero_measured = 1;
    return KMX_OK;
}

int KMX5_Start(KMX5_DESC* d) { return d ? StartCall(&d->link, "KMX5_Start") : KMX_ERR_ARGUMENT; }
int KMX5_Stop(KMX5_DESC* d) { return d ? StopCall(&d->link, "KMX5_Stop") : KMX_ERR_ARGUMENT; }

int KMX5_ProcessData(KMX5_DESC* d, const uint32_t* words, double* values, int* count, uint32_t flags)
{
    if (!d || !words || !values || !count || *count < 0) return KMX_ERR_ARGUMENT;
    // The flag has no effect until a zero was measured under the current setting; values then come
    // out uncorrected without an error.
    const bool zero = (flags & KMX5_PROC_ZERO) && d->zero_measured;
    for (int i = 0; i < *count; ++i) {
        // The top byte is the place in the channel table, not the physical channel. A place
        // outside the table ends the call, with the values before it already written.
        const int pos = static_cast<int>(words[i] >> 24);
        if (pos >= d->lchannels || pos >= KMX5_MAX_LCHANNELS) return KMX_ERR_ARGUMENT;
        values[i] = DecodeValue(words[i], kFullScaleMa, 24) - (zero ? d->zero_offset[pos] : 0.0);
    }
    return KMX_OK;
}

int KMX5_Close(KMX5_DESC* d) { return d ? CloseModule(&d->link, "KMX5_Close") : KMX_ERR_ARGUMENT; }

} // extern "C"
