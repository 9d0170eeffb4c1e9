/*
 * Simulates a four-channel voltage ADC. KMX60_SetConfig packs the enabled channels into frames in
 * ascending order, and KMX60_ProcessData works out the same order again from the descriptor. The
 * enable flags and range codes must therefore stay as configured until the received words are
 * converted.
 */
#include "KMX60API.h"

#include <array>
#include <cstdlib>

#include "kmx_sim.h"
#include "sim/sim_core.h"

using namespace kmxsim;

namespace {

// Indexed by range code, not sorted by size: the widest range, 10 V, is code 4.
constexpr std::array<double, 6> kFullScaleByCode{1.0, 0.3, 0.1, 0.03, 10.0, 3.0};
constexpr std::array<double, 2> kBase{78125.0, 156250.0 / 3.0};
constexpr int kBits = 24;

} // namespace

extern "C" {

int KMX60_Init(KMX60_DESC* d) { return InitDescriptor(d, "KMX60_Init"); }

int KMX60_Open(KMX60_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot)
{
    if (!d) return KMX_ERR_ARGUMENT;
    return OpenModule(&d->link, "KMX60_Open", address, port, crate_serial, slot, KMX_MODULE_KMX60, d->serial);
}

int KMX60_GetConfig(KMX60_DESC* d) { return d ? Enter(&d->link, "KMX60_GetConfig") : KMX_ERR_ARGUMENT; }

int KMX60_GetModuleDescription(KMX60_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX60_GetModuleDescription")) return rc;
    std::snprintf(d->description, sizeof d->description, "KMX60 4-channel ADC, serial %s", d->serial);
    return KMX_OK;
}

int KMX60_GetCalibrCoeffs(KMX60_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX60_GetCalibrCoeffs")) return rc;
    for (double& g : d->calibr_gain) g = 1.0;
    return KMX_OK;
}

// Range codes of disabled channels are not checked, since they never enter the frame.
int KMX60_SetConfig(KMX60_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    std::string chans;
    for (const auto& c : d->channel) chans += Fmt(" ch=%u/%u", c.range_code, c.enabled);
    if (const int rc = Enter(&d->link, "KMX60_SetConfig",
                             Fmt("divider=%u selector=%u dc_pass=%u master=%u", d->divider, d->selector, d->dc_pass,
                                 d->master) + chans))
        return rc;
    std::array<int, KMX60_CHANNELS> channel{};
    std::array<double, KMX60_CHANNELS> scale{};
    int n = 0;
    for (int c = 0; c < KMX60_CHANNELS; ++c) {
        if (!d->channel[c].enabled) continue;
        if (d->channel[c].range_code > 5) return KMX_ERR_ARGUMENT;
        scale[n] = kFullScaleByCode[d->channel[c].range_code];
        // Closes the gaps left by disabled channels: with only indexes 1 and 3 enabled, channel
        // starts {1, 3} and a frame has two words.
        channel[n++] = c;
    }
    // Has to precede the lookup in kBase and the division by the divider.
    if (n == 0 || d->divider < 1 || d->selector > 1) return KMX_ERR_ARGUMENT;
    const std::uint32_t seed = Identity(&d->link)->seed;
    // Selector 0 with divider 4 gives 78125 / 4 = 19531.25 frames per second.
    const double rate = kBase[d->selector] / d->divider;
    StreamConfig cfg;
    cfg.frames_per_s = rate;
    cfg.frame_words = n;
    SetSignalWords(
        cfg, seed, rate, [=](int word) { return WordSource{sim::Quantity::Volts, channel[word]}; },
        [=](int word, double v) { return EncodeValue(v, scale[word], kBits, word); });
    return Configure(&d->link, std::move(cfg));
}

int KMX60_StartADC(KMX60_DESC* d, int) { return d ? StartCall(&d->link, "KMX60_StartADC") : KMX_ERR_ARGUMENT; }
int KMX60_StopADC(KMX60_DESC* d) { return d ? StopCall(&d->link, "KMX60_StopADC") : KMX_ERR_ARGUMENT; }

int KMX60_ClearBuffer(KMX60_DESC* d, int mode)
{
    if (!d) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX60_ClearBuffer", Fmt("mode=%d", mode))) return rc;
    return ClearHeld(&d->link);
}

// Reorders interleaved frames into one run per channel. With two channels and six words there are
// three frames, so word 3 (position 1, frame 1) goes to values[1 * 3 + 1] = values[4]. A count of
// 0 succeeds and clears *overflow.
int KMX60_ProcessData(KMX60_DESC* d, const uint32_t* words, double* values, int count, int, int, uint32_t* overflow)
{
    if (!d || !words || !values || count < 0) return KMX_ERR_ARGUMENT;
    std::array<int, KMX60_CHANNELS> channel{};
    int n = 0;
    for (int c = 0; c < KMX60_CHANNELS; ++c)
        if (d->channel[c].enabled) channel[n++] = c;
    if (n == 0 || count % n != 0) return KMX_ERR_ARGUMENT;
    const int frames = count / n;
    std::uint32_t over = 0;
    const std::int32_t max_code = (1 << (kBits - 1)) - 1;
    for (int i = 0; i < count; ++i) {
        const int pos = i % n, c = channel[pos];
        // The remainder keeps the index inside the table, as the range code is not validated here.
        const double scale = kFullScaleByCode[d->channel[c].range_code % 6];
        // A gain of 0 counts as 1, so KMX60_GetCalibrCoeffs need not have been called.
        const double gain = d->calibr_gain[c] != 0.0 ? d->calibr_gain[c] : 1.0;
        values[pos * frames + i / n] = DecodeValue(words[i], scale, kBits) * gain;
        // The shift up drops the top byte, and the signed shift down extends the sign of the
        // 24-bit code.
        const std::int32_t code = static_cast<std::int32_t>(words[i] << 8) >> 8;
        // Codes from 8388607 up or -8388607 down count as overflow. The bit is the module's
        // channel index, not the position in the frame.
        if (std::abs(code) >= max_code) over |= 1u << c;
    }
    if (overflow) *overflow = over;
    return KMX_OK;
}

int KMX60_Close(KMX60_DESC* d) { return d ? CloseModule(&d->link, "KMX60_Close") : KMX_ERR_ARGUMENT; }

} // extern "C"
