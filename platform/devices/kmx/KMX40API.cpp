/*
 * Simulates a 16-bit, two-channel module that delivers either a continuous stream or complete
 * frames closed by a trailer word. The Fill functions turn wanted rates into dividers in the
 * descriptor, and SetADC builds the link's stream configuration from them, so they come first. In
 * start mode 0 each FrameStart triggers a frame; WaitEvent reports a finished one, Recv fetches
 * its words and ProcessData decodes them. Words carry only their position among the enabled
 * channels, so the descriptor's channel settings must stay the same from SetADC to ProcessData.
 */
#include "KMX40API.h"

#include <array>
#include <cmath>

#include "kmx_sim.h"
#include "sim/sim_core.h"

using namespace kmxsim;

namespace {

constexpr std::array<double, 5> kFullScale{10.0, 5.0, 2.0, 1.0, 0.5};
constexpr int kBits = 16;
// Its top byte, 254, can never be a channel position, which is 0 or 1 here.
constexpr std::uint32_t kTrailer = 0xFE000000u;

// Adding 1.0 moves the arithmetic to double before the product, so large dividers do not overflow.
// Dividers 0 and 9 give 1000000 points/s.
double AdcRate(const KMX40_DESC* d) { return 1e7 / ((d->adc_div1 + 1.0) * (d->adc_div2 + 1.0)); }

} // namespace

extern "C" {

int KMX40_Init(KMX40_DESC* d) { return InitDescriptor(d, "KMX40_Init"); }

int KMX40_Open(KMX40_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot)
{
    if (!d) return KMX_ERR_ARGUMENT;
    return OpenModule(&d->link, "KMX40_Open", address, port, crate_serial, slot, KMX_MODULE_KMX40, d->serial);
}

int KMX40_FPGAIsLoaded(KMX40_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX40_FPGAIsLoaded")) return rc;
    // The flag belongs to the link's module memory, not to the descriptor.
    return Memory(&d->link)->fpga_loaded ? KMX_OK : KMX_ERR_NOT_CONFIGURED;
}

int KMX40_LoadFPGA(KMX40_DESC* d, const char* file, int a, int b)
{
    if (!d) return KMX_ERR_ARGUMENT;
    const std::string name = file ? file : "";
    if (const int rc = Enter(&d->link, "KMX40_LoadFPGA", Fmt("file=%s args=%d,%d", name.c_str(), a, b))) return rc;
    // Only the name is looked at: any non-empty one marks the FPGA as loaded, and the file is not
    // opened.
    if (name.empty()) return KMX_ERR_FILE;
    Memory(&d->link)->fpga_loaded = true;
    return KMX_OK;
}

int KMX40_FillAdcFreq(KMX40_DESC* d, double freq, int, double* achieved)
{
    if (!d || !achieved) return KMX_ERR_ARGUMENT;
    *achieved = 0.0;
    // Written as a negation so that NaN is refused too; `freq <= 0` would let it through.
    if (!(freq > 0)) return KMX_ERR_ARGUMENT;
    // The nearest whole divider, at least 1: 3000000 gives 3.33, rounded to 3, so adc_div2 becomes
    // 2 and the rate achieved about 3333333.
    const double total = std::max(1.0, std::nearbyint(1e7 / freq));
    d->adc_div1 = 0;
    // adc_div1 stays 0 and adc_div2 takes the whole division. The cap keeps the conversion to 32
    // bits in range for very low rates.
    d->adc_div2 = static_cast<std::int32_t>(std::min(total, 2147483647.0) - 1);
    *achieved = AdcRate(d);
    return KMX_OK;
}

int KMX40_FillFrameFreq(KMX40_DESC* d, double freq, double* achieved)
{
    if (!d || !achieved) return KMX_ERR_ARGUMENT;
    *achieved = 0.0;
    if (!(freq > 0)) return KMX_ERR_ARGUMENT;
    // For 300 frames/s, 3333.3 rounds to 3333, frame_div becomes 3332 and about 300.03 is
    // achieved.
    d->frame_div = static_cast<std::int32_t>(std::max(1.0, std::nearbyint(1e6 / freq)) - 1);
    *achieved = 1e6 / (d->frame_div + 1.0);
    return KMX_OK;
}

int KMX40_SetADC(KMX40_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    std::string chans;
    for (const auto& c : d->channel) chans += Fmt(" ch=%u/%u/%u/%u", c.enabled, c.range, c.mode, c.int_b);
    if (const int rc = Enter(&d->link, "KMX40_SetADC",
                             Fmt("frame=%d prehistory=%d start_mode=%u sync=%u div=%u/%d frame_div=%d flags=%d",
                                 d->frame_size, d->prehistory, d->frame_start_mode, d->sync_source, d->adc_div1,
                                 d->adc_div2, d->frame_div, d->frame_flags) + chans))
        return rc;
    // Maps a word's position to its channel. With only channel 1 enabled, n is 1 and channel[0] is
    // 1.
    std::array<int, KMX40_CHANNELS> channel{};
    int n = 0;
    for (int c = 0; c < KMX40_CHANNELS; ++c)
        if (d->channel[c].enabled) channel[n++] = c;
    const bool continuous = d->frame_start_mode == 8;
    if (n == 0 || d->adc_div2 < 0 || (!continuous && (d->frame_size < 1 || d->frame_size * n > KMX40_MEMORY_WORDS)))
        return KMX_ERR_ARGUMENT;
    std::array<double, KMX40_CHANNELS> scale{};
    std::array<bool, KMX40_CHANNELS> zero{};
    for (int i = 0; i < n; ++i) {
        scale[i] = kFullScale[d->channel[channel[i]].range % 5];
        // Mode 2 sends the code for 0 V on this channel in place of the input signal.
        zero[i] = d->channel[channel[i]].mode == 2;
    }
    // 1024 points of two channels make 2049 words with the trailer; a continuous stream has no
    // trailer.
    d->frame_words = continuous ? n : d->frame_size * n + 1;
    const std::uint32_t seed = Identity(&d->link)->seed;
    const double rate = AdcRate(d);
    StreamConfig cfg;
    cfg.frames_per_s = rate; // one "frame" of the stream is one point of the channels
    cfg.frame_words = n;
    // Captures by value, since the stream uses it after this call has returned.
    const auto encode = [=](int word, double v) { return EncodeValue(v, scale[word], kBits, word); };
    SetSignalWords(
        cfg, seed, rate,
        [=](int word) {
            return zero[word] ? WordSource{sim::Quantity::Volts, -1, encode(word, 0.0)}
                              : WordSource{sim::Quantity::Volts, channel[word]};
        },
        encode);
    if (!continuous) {
        cfg.block_frames = d->frame_size;
        // Period 0 leaves the start of each block to KMX40_FrameStart. Otherwise frame_div 999
        // gives a block every 0.001 s.
        cfg.block_period_s = d->frame_start_mode == 0 ? 0.0 : (d->frame_div + 1.0) / 1e6;
        // The low 16 bits carry the block number and wrap: block 65537 ends in 0xFE000001.
        cfg.trailer = [](std::uint64_t block) { return kTrailer | static_cast<std::uint32_t>(block & 0xFFFF); };
    }
    return Configure(&d->link, std::move(cfg));
}

int KMX40_Start(KMX40_DESC* d) { return d ? StartCall(&d->link, "KMX40_Start") : KMX_ERR_ARGUMENT; }
int KMX40_Stop(KMX40_DESC* d) { return d ? StopCall(&d->link, "KMX40_Stop") : KMX_ERR_ARGUMENT; }

int KMX40_FrameStart(KMX40_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX40_FrameStart")) return rc;
    return TriggerBlock(&d->link);
}

int KMX40_WaitEvent(KMX40_DESC* d, int* event, void*, int timeout_ms)
{
    if (!d || !event) return KMX_ERR_ARGUMENT;
    *event = KMX40_EVENT_NONE;
    if (const int rc = Enter(&d->link, "KMX40_WaitEvent", Fmt("timeout=%d", timeout_ms))) return rc;
    // Only 1 reports a frame. Any other answer that is not negative returns KMX_OK with
    // KMX40_EVENT_NONE, so callers must look at *event as well as the return code.
    const int rc = WaitBlock(&d->link, timeout_ms);
    if (rc < 0) return rc;
    if (rc == 1) *event = KMX40_EVENT_FRAME;
    return KMX_OK;
}

int KMX40_Recv(KMX40_DESC* d, uint32_t* words, uint32_t* marks, int count, int timeout_ms)
{
    return d ? RecvCall(&d->link, "KMX40_Recv", words, marks, count, timeout_ms) : KMX_ERR_ARGUMENT;
}

int KMX40_ProcessData(KMX40_DESC* d, const uint32_t* words, double* values, int* count, int, uint8_t* status, int)
{
    if (!d || !words || !values || !count || *count < 0) return KMX_ERR_ARGUMENT;
    // The same map as in SetADC, rebuilt from the enabled flags as they are now.
    std::array<int, KMX40_CHANNELS> channel{};
    int n = 0;
    for (int c = 0; c < KMX40_CHANNELS; ++c)
        if (d->channel[c].enabled) channel[n++] = c;
    if (status) *status = 0;
    int out = 0;
    for (int i = 0; i < *count; ++i) {
        if ((words[i] & 0xFF000000u) == kTrailer) continue; // a trailer handed over by mistake
        const int pos = static_cast<int>(words[i] >> 24);
        if (pos >= n) {
            // A failing call leaves *count as it was, though values before the bad word are
            // already written.
            if (status) *status = KMX40_STATUS_BAD;
            return KMX_ERR_ARGUMENT;
        }
        values[out++] = DecodeValue(words[i], kFullScale[d->channel[channel[pos]].range % 5], kBits);
    }
    *count = out;
    // Taken only after every word has decoded, so a failed call, or one without a status pointer,
    // leaves the link's frame status untaken.
    if (status) *status = TakeFrameStatus(&d->link);
    return KMX_OK;
}

int KMX40_Close(KMX40_DESC* d) { return d ? CloseModule(&d->link, "KMX40_Close") : KMX_ERR_ARGUMENT; }

} // extern "C"
