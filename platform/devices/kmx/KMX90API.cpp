/*
 * Serves a simulated pulse-counting module: descriptor calls are passed to the kmx_sim layer, and
 * the words of the stream are computed on demand. KMX90_Config hands the link a generator built on
 * GroupWord, which derives an interval's words from the seed, the clock and the interval number,
 * with no state carried from one interval to the next. KMX90_ProcessData takes the channel table
 * and sampling settings from the descriptor, so these must still match the configuration that
 * produced the words.
 */
#include "KMX90API.h"

#include <algorithm>
#include <array>

#include "kmx_sim.h"
#include "sim/sim_core.h"

using namespace kmxsim;

namespace {

constexpr std::array<double, 2> kRange{10.189054726368159, 1.2236362550038837};

// Word pair of input c for one interval of n ticks: its pulses, and the
// ticks from its last edge to the interval's end (n without an edge).
std::uint32_t GroupWord(std::uint32_t seed, double clock_hz, std::uint64_t n, std::uint64_t interval, int word)
{
    const int c = word / 2;
    const std::uint64_t begin = interval * n, end = begin + n;
    // Subtracting two running counts gives the pulses of the interval. Neighbours share a boundary
    // tick, so an edge is not counted in both. Interval 2 with n = 100 runs from tick 200 to tick
    // 300.
    const std::uint64_t pulses =
        sim::PulseEdgesBefore(seed, c, end, clock_hz) - sim::PulseEdgesBefore(seed, c, begin, clock_hz);
    // KMX90_ProcessData keeps 16 bits of a word; without the limit 65536 pulses would read as 0.
    if (word % 2 == 0) return static_cast<std::uint32_t>(std::min<std::uint64_t>(pulses, 0xFFFF));
    if (pulses == 0) return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFF));
    return static_cast<std::uint32_t>(end - sim::PulseLastEdgeTick(seed, c, end, clock_hz));
}

} // namespace

extern "C" {

int KMX90_Init(KMX90_DESC* d) { return InitDescriptor(d, "KMX90_Init"); }

int KMX90_Open(KMX90_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot,
               const char* firmware_path)
{
    if (!d) return KMX_ERR_ARGUMENT;
    const std::string file = firmware_path ? firmware_path : "";
    const int rc = OpenModule(&d->link, "KMX90_Open", address, port, crate_serial, slot, KMX_MODULE_KMX90, d->serial,
                              "firmware=" + file);
    if (rc != 0 && rc != KMX_ERR_ALREADY_OPEN) return rc;
    // A null or empty path is refused after the module was opened, so the link is closed again
    // first.
    if (file.empty()) {
        KMX_Close(&d->link);
        return KMX_ERR_FILE;
    }
    d->present = 0xFFFF;
    return rc;
}

uint32_t KMX90_CreateLChannel(int channel, double* hi_threshold, double* lo_threshold, int range, int edge)
{
    const double r = kRange[range == 1 ? 1 : 0];
    for (double* t : {hi_threshold, lo_threshold})
        if (t) *t = std::clamp(*t, -r, r);
    // Channel 3 with range 1 and edge 0 packs to 0x000102: the channel is stored counted from 0.
    return static_cast<std::uint32_t>((channel - 1) & 0xFF) | static_cast<std::uint32_t>(range & 0xFF) << 8 |
           static_cast<std::uint32_t>(edge & 0xFF) << 16;
}

int KMX90_Config(KMX90_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    std::string table;
    for (int i = 0; i < d->lchannels && i < KMX90_CHANNELS; ++i) table += Fmt("%s%08X", i ? "," : "", d->lchannel[i]);
    if (const int rc = Enter(&d->link, "KMX90_Config",
                             Fmt("n=%d mode=%d fs=%.6g N=%u interval_ms=%d table=", d->lchannels, d->mode,
                                 d->sampling_hz, d->interval_periods, d->interval_ms) + table))
        return rc;
    // The negated comparison also refuses a NaN frequency, and a zero N would divide by zero
    // below.
    if (d->lchannels < 1 || d->lchannels > KMX90_CHANNELS || !(d->sampling_hz > 0) || d->interval_periods == 0)
        return KMX_ERR_ARGUMENT;
    const std::uint32_t seed = Identity(&d->link)->seed;
    const std::uint64_t n = d->interval_periods;
    StreamConfig cfg;
    cfg.frames_per_s = d->sampling_hz / static_cast<double>(n); // one group per interval
    cfg.frame_words = KMX90_GROUP_WORDS;
    const double clock_hz = d->sampling_hz;
    // The settings are captured by value, so later edits of the descriptor do not reach the
    // stream.
    cfg.word = [=](std::uint64_t interval, int word) { return GroupWord(seed, clock_hz, n, interval, word); };
    return Configure(&d->link, std::move(cfg));
}

int KMX90_Start(KMX90_DESC* d) { return d ? StartCall(&d->link, "KMX90_Start") : KMX_ERR_ARGUMENT; }
int KMX90_Stop(KMX90_DESC* d) { return d ? StopCall(&d->link, "KMX90_Stop") : KMX_ERR_ARGUMENT; }

int KMX90_Recv(KMX90_DESC* d, uint32_t* words, uint32_t* marks, int count, int timeout_ms)
{
    return d ? RecvCall(&d->link, "KMX90_Recv", words, marks, count, timeout_ms) : KMX_ERR_ARGUMENT;
}

int KMX90_ProcessData(KMX90_DESC* d, const uint32_t* words, uint32_t* processed, double* frequencies, int* count)
{
    if (!d || !words || !processed || !count || *count < 0 || *count % KMX90_GROUP_WORDS != 0) return KMX_ERR_ARGUMENT;
    if (d->lchannels < 1 || d->lchannels > KMX90_CHANNELS) return KMX_ERR_NOT_CONFIGURED;
    const int groups = *count / KMX90_GROUP_WORDS;
    std::array<std::uint64_t, KMX90_CHANNELS> pulses{};
    for (int g = 0; g < groups; ++g) {
        const std::uint32_t* w = words + g * KMX90_GROUP_WORDS;
        for (int i = 0; i < d->lchannels; ++i) {
            const int c = static_cast<int>(d->lchannel[i] & 0xF);
            // 5 pulses with 20 periods after the last edge become 0x00050014.
            processed[g * d->lchannels + i] = (w[2 * c] & 0xFFFF) << 16 | (w[2 * c + 1] & 0xFFFF);
            pulses[c] += w[2 * c] & 0xFFFF;
        }
    }
    // Results are indexed by physical channel, and channels outside the table get 0. With fs =
    // 1000 and N = 100, 50 pulses in 10 groups give 50 * 1000 / 1000 = 50 Hz.
    if (frequencies && groups > 0)
        for (int c = 0; c < KMX90_CHANNELS; ++c)
            frequencies[c] = static_cast<double>(pulses[c]) * d->sampling_hz / (double(groups) * d->interval_periods);
    *count = groups * d->lchannels;
    return KMX_OK;
}

int KMX90_Close(KMX90_DESC* d) { return d ? CloseModule(&d->link, "KMX90_Close") : KMX_ERR_ARGUMENT; }

} // extern "C"
