#include "kmx61api.h"

#include <array>

#include "kmx_sim.h"
#include "sim/sim_core.h"

using namespace kmxsim;

namespace {

constexpr std::array<double, 16> kRates = KMX61_RATES;
constexpr std::array<double, 2> kFullScale{2.0, 10.0};

// The module's own gain and offset error, undone by its stored coefficients.
double TrueGain(int channel) { return 1.0 + 0.002 * (channel + 1); }
double TrueOffset(int channel, int range) { return 0.001 * (channel + 1) * (range + 1); }

void PutDouble(std::uint8_t* at, double v) { std::memcpy(at, &v, sizeof v); }
double GetDouble(const std::uint8_t* at)
{
    double v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

std::string Describe(const KMX61_DESC* d)
{
    std::string s = Fmt("rate_code=%u format=%u current=%u test=%d", d->rate_code, d->data_format,
                        d->current_source, d->test_mode);
    for (int c = 0; c < KMX61_CHANNELS; ++c) {
        const auto& ch = d->channel[c];
        s += Fmt(" ch%d=%u/%u/%u/%u", c, ch.enabled, ch.range, ch.ac, ch.icp);
    }
    return s;
}

} // namespace

extern "C" {

int KMX61_Init(KMX61_DESC* d) { return InitDescriptor(d, "KMX61_Init"); }

int KMX61_Open(KMX61_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot)
{
    if (!d) return KMX_ERR_ARGUMENT;
    return OpenModule(&d->link, "KMX61_Open", address, port, crate_serial, slot, KMX_MODULE_KMX61, d->serial);
}

int KMX61_GetConfig(KMX61_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX61_GetConfig")) return rc;
    d->icp_support = 1;
    std::memset(d->calibr_config, 0, sizeof d->calibr_config);
    for (int c = 0; c < KMX61_CHANNELS; ++c)
        for (int r = 0; r < 2; ++r) {
            std::uint8_t* at = d->calibr_config + (c * 2 + r) * 16;
            PutDouble(at, TrueOffset(c, r));
            PutDouble(at + 8, TrueGain(c));
        }
    return KMX_OK;
}

int KMX61_SetADC(KMX61_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX61_SetADC", Describe(d))) return rc;
    if (d->rate_code > 15 || d->data_format > 1) return KMX_ERR_ARGUMENT;
    int n = 0;
    std::array<int, KMX61_CHANNELS> channel{};
    std::array<int, KMX61_CHANNELS> range{};
    for (int c = 0; c < KMX61_CHANNELS; ++c) {
        if (!d->channel[c].enabled) continue;
        if (d->channel[c].range > 1) return KMX_ERR_ARGUMENT;
        range[n] = d->channel[c].range;
        channel[n++] = c;
    }
    if (n == 0) return KMX_ERR_ARGUMENT;
    d->lib_values = n;
    d->lib_format = d->data_format;
    for (int i = 0; i < n; ++i) d->lib_channel[i] = static_cast<std::uint8_t>(channel[i]);
    const std::uint32_t seed = Identity(&d->link)->seed;
    const double rate = kRates[d->rate_code];
    const bool wide = d->data_format == 1, shorted = d->test_mode != 0;
    StreamConfig cfg;
    cfg.frames_per_s = rate;
    cfg.frame_words = wide ? 2 * n : n;
    cfg.word = [=](std::uint64_t frame, int word) {
        const int pos = wide ? word / 2 : word;
        const int c = channel[pos], r = range[pos];
        const double v = shorted ? 0.0 : sim::SignalValue(seed, c, frame, rate);
        const double raw = (v - TrueOffset(c, r)) / TrueGain(c);
        if (!wide) return EncodeValue(raw, kFullScale[r], 20, pos);
        const auto code = static_cast<std::uint32_t>(CodeOf(raw, kFullScale[r], 24));
        return static_cast<std::uint32_t>(pos) << 24 |
               (word % 2 == 0 ? 0x1000u | ((code >> 12) & 0xFFFu) : (code & 0xFFFu));
    };
    return Configure(&d->link, std::move(cfg));
}

int KMX61_Start(KMX61_DESC* d) { return d ? StartCall(&d->link, "KMX61_Start") : KMX_ERR_ARGUMENT; }
int KMX61_Stop(KMX61_DESC* d) { return d ? StopCall(&d->link, "KMX61_Stop") : KMX_ERR_ARGUMENT; }

int KMX61_Recv(KMX61_DESC* d, uint32_t* words, uint32_t* marks, int count, int timeout_ms)
{
    return d ? RecvCall(&d->link, "KMX61_Recv", words, marks, count, timeout_ms) : KMX_ERR_ARGUMENT;
}

int KMX61_ProcessData(KMX61_DESC* d, const uint32_t* words, double* values, int* count, int flags, int reserved)
{
    if (!d || !words || !values || !count || *count < 0) return KMX_ERR_ARGUMENT;
    if (d->lib_values <= 0) return KMX_ERR_NOT_CONFIGURED;
    (void)reserved;
    const bool wide = d->lib_format == 1;
    const int per_value = wide ? 2 : 1;
    const int n = *count / per_value;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t* w = words + i * per_value;
        const int pos = static_cast<int>(w[0] >> 24);
        if (pos >= d->lib_values) return KMX_ERR_ARGUMENT; // words out of step with the frame
        const int c = d->lib_channel[pos];
        const int r = d->channel[c].range & 1;
        double v;
        if (wide) {
            const std::uint32_t code = ((w[0] & 0xFFFu) << 12) | (w[1] & 0xFFFu);
            v = DecodeValue(code, kFullScale[r], 24);
        } else {
            v = DecodeValue(w[0], kFullScale[r], 20);
        }
        const std::uint8_t* k = d->calibr + (c * 2 + r) * 16;
        const double gain = GetDouble(k + 8);
        if ((flags & KMX61_PROC_CALIBRATE) && gain != 0.0) v = v * gain + GetDouble(k);
        values[i] = v;
    }
    *count = n;
    return KMX_OK;
}

int KMX61_Close(KMX61_DESC* d) { return d ? CloseModule(&d->link, "KMX61_Close") : KMX_ERR_ARGUMENT; }

} // extern "C"
