/*
 * Serves a simulated bridge module whose stream is made of 24-bit codes of a voltage per
 * configured channel. KMX42_SetADC turns the channel table and clock divider into a stream for the
 * link and sets frame_words, which the taring calls and KMX42_InitMeasParams require.
 * KMX42_ProcessData undoes the encoding with the same full scale and bit count. Tare coefficients
 * live in the descriptor and, once written, in the module's memory; lib_tared records which
 * channels of the descriptor hold usable ones. A new KMX42_SetADC clears that record, so taring or
 * reading back has to follow it.
 */
#include "kmx42api.h"

#include <array>

#include "kmx_sim.h"
#include "sim/sim_core.h"

using namespace kmxsim;

namespace {

constexpr int kBits = 24;
constexpr double kFullScaleV = 0.075; // the wider of the module's ranges
// Both tables run from fast to slow, which the search in KMX42_FillFilterParams relies on, and the
// index of an entry is the setting number it reports. They need equal lengths because one
// reference there is bound to either.
constexpr std::array<double, 21> kSingle{250000, 125000, 62500, 50000, 31250, 25000, 15625, 10000, 5000, 2500, 1000,
                                         500,    397.5,  200,   100.2, 59.98, 49.96, 20,    16.66, 10,    5};
constexpr std::array<double, 21> kMulti{50000, 41667, 31250, 27778, 20833, 17857, 12500, 10000, 5000, 2500, 1000,
                                        500,   397.5, 200,   100.2, 59.98, 49.96, 20,    16.66, 10,    5};

// Builds one bit per physical channel of the table, so a channel listed twice still gives one bit.
// Channels 0 and 3 give 0x0009.
std::uint16_t Configured(const KMX42_DESC* d)
{
    std::uint16_t m = 0;
    for (int i = 0; i < d->lchannels && i < KMX42_CHANNELS; ++i) m |= 1u << (d->lchannel[i].channel & 15);
    return m;
}

// Offset taring finds a DAC offset and a residual offset, scale taring a
// scale; both are fixed functions of the module's seed and the channel.
int Tare(KMX42_DESC* d, std::string_view call, uint16_t mask, uint16_t* done, bool scale)
{
    if (!d || !done) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, call, Fmt("mask=0x%04X", mask))) return rc;
    // Without a setting there is no channel table to tare. The result mask below keeps the
    // requested channels that are configured and that the module does not refuse, so the caller
    // has to compare it with its request: a partial result still returns KMX_OK.
    if (d->frame_words <= 0) return KMX_ERR_NOT_CONFIGURED;
    *done = mask & Configured(d) & ~Memory(&d->link)->tare_refused;
    // Offset and scale taring share this one bit per channel, and bits from earlier calls are
    // kept.
    d->lib_tared |= *done;
    const std::uint32_t seed = Identity(&d->link)->seed;
    for (int ch = 0; ch < KMX42_CHANNELS; ++ch) {
        if ((*done & (1u << ch)) == 0) continue;
        // The spread runs from 0.00 to 0.99 and repeats for the same seed and channel. Seed 40 and
        // channel 10 give 110 % 100 = 10, hence 0.10: a scale of 1.001, a DAC offset of 0.0011 V
        // and a residual offset of 0.00001 V.
        const double spread = static_cast<double>((seed + 7u * static_cast<unsigned>(ch)) % 100u) / 100.0;
        if (scale) {
            d->tare_scale[ch] = 1.0 + 0.01 * spread;
        } else {
            d->tare_dac_offset[ch] = 0.001 * (1.0 + spread);
            d->tare_offset[ch] = 0.0001 * spread;
        }
    }
    return KMX_OK;
}

} // namespace

extern "C" {

int KMX42_Init(KMX42_DESC* d) { return InitDescriptor(d, "KMX42_Init"); }

int KMX42_Open(KMX42_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot)
{
    if (!d) return KMX_ERR_ARGUMENT;
    return OpenModule(&d->link, "KMX42_Open", address, port, crate_serial, slot, KMX_MODULE_KMX42, d->serial);
}

int KMX42_SetADC(KMX42_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    std::string table;
    for (int i = 0; i < d->lchannels && i < KMX42_CHANNELS; ++i)
        table += Fmt("%s%u/%u", i ? "," : "", d->lchannel[i].channel, d->lchannel[i].range);
    // Enter comes before the range checks, so its error wins over KMX_ERR_ARGUMENT. The loop above
    // therefore limits the count itself to stay inside the table.
    if (const int rc = Enter(&d->link, "KMX42_SetADC",
                             Fmt("single=%u divider=%d filter=%d/%d current=%d ref=%u background=0x%03X tare=%u n=%d "
                                 "table=",
                                 d->single_channel, d->clock_divider, d->filter_type, d->filter_param,
                                 d->supply_current, d->ref_connection, d->background_mask, d->apply_tare,
                                 d->lchannels) + table))
        return rc;
    if (d->lchannels < 1 || d->lchannels > KMX42_CHANNELS || d->clock_divider < 0) return KMX_ERR_ARGUMENT;
    const int n = d->lchannels;
    // A copy of the table for the stream's callback, which must not depend on the descriptor after
    // this call. The mask keeps a channel number within 0 to 15.
    std::array<int, KMX42_CHANNELS> channel{};
    for (int i = 0; i < n; ++i) channel[i] = d->lchannel[i].channel & 15;
    d->frame_words = n;
    // Coefficients tared under the previous setting no longer count, so KMX42_WriteTareInfo
    // refuses them until they are tared again or read back.
    d->lib_tared = 0;
    const std::uint32_t seed = Identity(&d->link)->seed;
    // A divider of 31 gives 32 / 32 = 1 us per channel; with 4 channels the frame rate is 1e6 / 4
    // = 250000 per second.
    const double channel_period_us = (d->clock_divider + 1) / 32.0;
    const double rate = 1e6 / (channel_period_us * n);
    StreamConfig cfg;
    cfg.frames_per_s = rate;
    cfg.frame_words = n;
    // The first callback maps a word's place in the frame to its physical channel, the second
    // encodes the voltage for that place.
    SetSignalWords(
        cfg, seed, rate, [=](int word) { return WordSource{sim::Quantity::BridgeV, channel[word]}; },
        [](int word, double v) { return EncodeValue(v, kFullScaleV, kBits, word); });
    return Configure(&d->link, std::move(cfg));
}

int KMX42_InitMeasParams(KMX42_DESC* d, int a, int b, int c)
{
    if (!d) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX42_InitMeasParams", Fmt("args=%d,%d,%d", a, b, c))) return rc;
    return d->frame_words > 0 ? KMX_OK : KMX_ERR_NOT_CONFIGURED;
}

int KMX42_FillFilterParams(KMX42_DESC* d, double channel_rate, KMX42_FILTER* filter, double* time_us)
{
    if (!d || !filter || !time_us || !(channel_rate > 0)) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX42_FillFilterParams", Fmt("rate=%.6g", channel_rate))) return rc;
    const auto& table = d->single_channel ? kSingle : kMulti;
    // Searching from the slow end makes the first rate that is high enough the slowest usable one.
    // In the multi-channel table 3000 Hz selects 5000 Hz, index 8, and leaves 333.3 - 200 = 133.3
    // us for switching.
    for (int k = static_cast<int>(table.size()) - 1; k >= 0; --k) {
        if (table[k] < channel_rate) continue;
        *filter = KMX42_FILTER{0, k, table[k]};
        *time_us = 1e6 / channel_rate - 1e6 / table[k];
        return KMX_OK;
    }
    return KMX_ERR_ARGUMENT; // faster than any setting converts
}

int KMX42_Start(KMX42_DESC* d) { return d ? StartCall(&d->link, "KMX42_Start") : KMX_ERR_ARGUMENT; }
int KMX42_Stop(KMX42_DESC* d) { return d ? StopCall(&d->link, "KMX42_Stop") : KMX_ERR_ARGUMENT; }

int KMX42_Recv(KMX42_DESC* d, uint32_t* words, uint32_t* marks, int count, int timeout_ms)
{
    return d ? RecvCall(&d->link, "KMX42_Recv", words, marks, count, timeout_ms) : KMX_ERR_ARGUMENT;
}

int KMX42_ProcessData(KMX42_DESC* d, const uint32_t* words, double* values, int* count, uint32_t flags, int, int)
{
    if (!d || !words || !values || !count || *count < 0) return KMX_ERR_ARGUMENT;
    for (int i = 0; i < *count; ++i) {
        if (flags & KMX42_PROC_CODES) {
            // Shifting up and back down drops the top byte and extends the sign of the 24-bit
            // code: 0x03FFFFFF becomes -1.
            values[i] = static_cast<double>(static_cast<std::int32_t>(words[i] << 8) >> 8);
            continue;
        }
        // The bridge's output in volts, in the unbalance and the difference
        // measure alike: the unit of the module's ranges.
        values[i] = DecodeValue(words[i], kFullScaleV, kBits);
    }
    return KMX_OK;
}

const char* KMX42_GetErrorString(int code)
{
    // The texts are string literals, so the caller must not free them. A code without a case gets
    // the default text.
    switch (code) {
    case KMX_OK: return "No error";
    case KMX_ERR_ARGUMENT: return "Invalid argument";
    case KMX_ERR_NOT_OPEN: return "Module is not open";
    case KMX_ERR_NO_SERVER: return "Crate server does not answer";
    case KMX_ERR_NO_CRATE: return "Crate not found";
    case KMX_ERR_NO_MODULE: return "Module not found in the slot";
    case KMX_ERR_LINK: return "Connection to the crate server lost";
    case KMX_ERR_NOT_CONFIGURED: return "Module is not configured";
    case KMX_ERR_NOT_STARTED: return "Module is not started";
    case KMX_ERR_OVERFLOW: return "Module buffer overflow";
    default: return "Unknown error";
    }
}

int KMX42_TareOffset(KMX42_DESC* d, uint16_t mask, uint16_t* done) { return Tare(d, "KMX42_TareOffset", mask, done, false); }
int KMX42_TareScale(KMX42_DESC* d, uint16_t mask, uint16_t* done) { return Tare(d, "KMX42_TareScale", mask, done, true); }

int KMX42_WriteTareInfo(KMX42_DESC* d, uint16_t mask)
{
    if (!d) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX42_WriteTareInfo", Fmt("mask=0x%04X", mask))) return rc;
    // The mask is taken whole or not at all: with channel 0 tared, mask 0x0005 fails on channel 2
    // and nothing is stored.
    if ((mask & d->lib_tared) != mask) return KMX_ERR_COMMAND; // nothing tared to store
    ModuleMemory* memory = Memory(&d->link);
    // Bits are added, so channels stored by earlier calls stay valid in the module.
    memory->tare_mask |= mask;
    for (int ch = 0; ch < KMX42_CHANNELS; ++ch) {
        if ((mask & (1u << ch)) == 0) continue;
        // The order of the three slots, DAC offset, residual offset, scale, must match
        // KMX42_ReadTareInfo.
        memory->tare_coeff[ch][0] = d->tare_dac_offset[ch];
        memory->tare_coeff[ch][1] = d->tare_offset[ch];
        memory->tare_coeff[ch][2] = d->tare_scale[ch];
    }
    return KMX_OK;
}

int KMX42_ReadTareInfo(KMX42_DESC* d, uint16_t mask)
{
    if (!d) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX42_ReadTareInfo", Fmt("mask=0x%04X", mask))) return rc;
    const ModuleMemory* memory = Memory(&d->link);
    // This test precedes the copying, so a refused mask leaves the descriptor's coefficients as
    // they were.
    if ((memory->tare_mask & mask) != mask) return KMX_ERR_COMMAND;
    for (int ch = 0; ch < KMX42_CHANNELS; ++ch) {
        if ((mask & (1u << ch)) == 0) continue;
        d->tare_dac_offset[ch] = memory->tare_coeff[ch][0];
        d->tare_offset[ch] = memory->tare_coeff[ch][1];
        d->tare_scale[ch] = memory->tare_coeff[ch][2];
    }
    // Channels read back can be written again without a new taring.
    d->lib_tared |= mask;
    return KMX_OK;
}

int KMX42_Close(KMX42_DESC* d) { return d ? CloseModule(&d->link, "KMX42_Close") : KMX_ERR_ARGUMENT; }

} // extern "C"
