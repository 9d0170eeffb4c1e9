/*
 * Implements the KMX62 calls on the simulated crate hardware, with the module's settings held in
 * the caller's descriptor. KMX62_SetADC turns those settings into a stream of encoded words, which
 * Start, Recv and Stop then drive through the descriptor's link. KMX62_ProcessData converts
 * received words back to volts and reads the same descriptor, so data_format must stay as it was
 * when the stream was configured.
 */
#include "kmx62api.h"

#include <array>

#include "kmx_sim.h"
#include "sim/sim_core.h"

using namespace kmxsim;

namespace {
constexpr std::array<double, 8> kRates = KMX62_RATES;
constexpr double kFullScale = 10.0;
int Bits(const KMX62_DESC* d) { return d->data_format == 1 ? 24 : 20; }
} // namespace

extern "C" {

int KMX62_Init(KMX62_DESC* d) { return InitDescriptor(d, "KMX62_Init"); }

int KMX62_Open(KMX62_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot)
{
    if (!d) return KMX_ERR_ARGUMENT;
    return OpenModule(&d->link, "KMX62_Open", address, port, crate_serial, slot, KMX_MODULE_KMX62, d->serial);
}

int KMX62_GetConfig(KMX62_DESC* d) { return d ? Enter(&d->link, "KMX62_GetConfig") : KMX_ERR_ARGUMENT; }

int KMX62_SetADC(KMX62_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    std::string on;
    for (int c = 0; c < KMX62_CHANNELS; ++c) on += d->enabled[c] ? '1' : '0';
    // Enter runs before the range checks, so a rejected configuration is still logged.
    if (const int rc = Enter(&d->link, "KMX62_SetADC",
                             Fmt("rate_code=%u format=%u current=%u enabled=", d->rate_code, d->data_format,
                                 d->current_source) + on))
        return rc;
    // Packs the enabled channels in ascending order: with only 1 and 4 enabled, channel starts {1,
    // 4} and n is 2, so word 1 of each frame carries channel 4.
    std::array<int, KMX62_CHANNELS> channel{};
    int n = 0;
    for (int c = 0; c < KMX62_CHANNELS; ++c)
        if (d->enabled[c]) channel[n++] = c;
    if (n == 0 || d->rate_code > 7 || d->data_format > 1) return KMX_ERR_ARGUMENT;
    const std::uint32_t seed = Identity(&d->link)->seed;
    const double rate = kRates[d->rate_code];
    const int bits = Bits(d);
    StreamConfig cfg;
    cfg.frames_per_s = rate;
    cfg.frame_words = n;
    // frame_words must be set by now, because the block filler keeps its own copy. The lambdas
    // capture by value since the stream outlives this call.
    SetSignalWords(
        cfg, seed, rate, [=](int word) { return WordSource{sim::Quantity::Volts, channel[word]}; },
        [=](int word, double v) { return EncodeValue(v, kFullScale, bits, word); });
    return Configure(&d->link, std::move(cfg));
}

int KMX62_Start(KMX62_DESC* d) { return d ? StartCall(&d->link, "KMX62_Start") : KMX_ERR_ARGUMENT; }
int KMX62_Stop(KMX62_DESC* d) { return d ? StopCall(&d->link, "KMX62_Stop") : KMX_ERR_ARGUMENT; }

int KMX62_Recv(KMX62_DESC* d, uint32_t* words, uint32_t* marks, int count, int timeout_ms)
{
    return d ? RecvCall(&d->link, "KMX62_Recv", words, marks, count, timeout_ms) : KMX_ERR_ARGUMENT;
}

int KMX62_ProcessData(KMX62_DESC* d, const uint32_t* words, double* values, int* count, int, int)
{
    if (!d || !words || !values || !count || *count < 0) return KMX_ERR_ARGUMENT;
    // Decoding drops the frame position in bits 24-31 and sign-extends the code. At 20 bits, code
    // 524287 gives 10 V and -524287 gives -10 V. One word makes one value, so *count stays
    // unchanged.
    for (int i = 0; i < *count; ++i) values[i] = DecodeValue(words[i], kFullScale, Bits(d));
    return KMX_OK;
}

int KMX62_Close(KMX62_DESC* d) { return d ? CloseModule(&d->link, "KMX62_Close") : KMX_ERR_ARGUMENT; }

} // extern "C"
