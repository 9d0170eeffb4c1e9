/*
 * Simulates a 24-bit converter module that sends logical channels and extra slots as one
 * interleaved stream of words. SetADC checks the caller's descriptor and turns it into a stream
 * configuration for the shared link, which Start, Stop and Recv then work on; ProcessData turns
 * the received words into volts or ohms. Each channel word is encoded with a zero error, which
 * ProcessData takes off only while the calibration's rate key equals the current one. SetADC must
 * therefore come before Calibrate, and the channel table must stay unchanged until its words are
 * decoded.
 */
#include "KMX3API.h"

#include <array>

#include "kmx_sim.h"
#include "sim/sim_core.h"

using namespace kmxsim;

namespace {

constexpr std::array<double, 3> kVolts{10.0, 2.0, 0.4};
constexpr std::array<double, 3> kOhms{400.0, 1200.0, 4000.0};
constexpr int kBits = 24;
// The top byte of a word is its position in the frame. 255 lies beyond the 32 possible channels,
// so this word cannot pass for a measurement.
constexpr std::uint32_t kExtraSlotWord = 0xFF000000u;

// Any mode other than 0 counts as resistance. The remainder keeps the index inside the table: gain
// 4 acts as gain 1.
double FullScale(const KMX3_LCHANNEL& l) { return (l.mode == 0 ? kVolts : kOhms)[l.gain % 3]; }
// 0.01 V on the 10 V range, 4 ohms on the 4000 ohm range.
double ZeroError(const KMX3_LCHANNEL& l) { return 0.001 * FullScale(l); }

// The rate setting a calibration holds for (never 0: the divider is 2 or more).
std::uint32_t RateKey(const KMX3_DESC* d)
{
    // The divider (at most 8000) fits in bits 0 to 12, the extra slots take 13 to 28 and the clock
    // mode starts at 29. Divider 2, one extra slot and clock 1 give 2 + 8192 + 536870912. The
    // number of channels is left out, so a calibration outlasts a change of the table.
    return static_cast<std::uint32_t>(d->divider) | static_cast<std::uint32_t>(d->extra_slots) << 13 |
           static_cast<std::uint32_t>(d->clock_mode) << 29;
}

} // namespace

extern "C" {

KMX3_LCHANNEL KMX3_CreateLChannel(int mode, int channel, int gain)
{
    // The channel wraps into 0 to 15, so 17 becomes 1.
    return KMX3_LCHANNEL{static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(channel & 15),
                         static_cast<std::uint8_t>(gain)};
}

int KMX3_Init(KMX3_DESC* d) { return InitDescriptor(d, "KMX3_Init"); }

int KMX3_Open(KMX3_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot)
{
    if (!d) return KMX_ERR_ARGUMENT;
    return OpenModule(&d->link, "KMX3_Open", address, port, crate_serial, slot, KMX_MODULE_KMX3, d->serial);
}

int KMX3_GetConfig(KMX3_DESC* d) { return d ? Enter(&d->link, "KMX3_GetConfig") : KMX_ERR_ARGUMENT; }

int KMX3_SetADC(KMX3_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    std::string table;
    // Bounded by the array too, because lchannels is only checked after this text has been handed
    // to Enter.
    for (int i = 0; i < d->lchannels && i < KMX3_MAX_LCHANNELS; ++i)
        table += Fmt("%s%u/%u/%u", i ? "," : "", d->lchannel[i].mode, d->lchannel[i].channel, d->lchannel[i].gain);
    if (const int rc = Enter(&d->link, "KMX3_SetADC",
                             Fmt("n=%d extra=%u flags=%u clock=%u divider=%d table=", d->lchannels, d->extra_slots,
                                 d->flags, d->clock_mode, d->divider) + table))
        return rc;
    if (d->lchannels < 0 || d->lchannels > KMX3_MAX_LCHANNELS || d->divider < 2 || d->divider > 8000)
        return KMX_ERR_ARGUMENT;
    const int n = d->lchannels, words = n + d->extra_slots;
    // The stream's functions capture this copy, so later edits of the descriptor do not reach a
    // configured stream.
    std::array<KMX3_LCHANNEL, KMX3_MAX_LCHANNELS> table_copy{};
    std::copy(d->lchannel, d->lchannel + n, table_copy.begin());
    d->frame_words = words;
    d->rate_key = RateKey(d);
    if (n == 0) return KMX_OK; // a rate setting for the calibration only
    const std::uint32_t seed = Identity(&d->link)->seed;
    // Three channels and one extra slot with divider 2 give 8000 / (4 * 2) = 1000 frames/s.
    const double rate = 8000.0 / (static_cast<double>(words) * d->divider);
    StreamConfig cfg;
    cfg.frames_per_s = rate;
    cfg.frame_words = words;
    SetSignalWords(
        cfg, seed, rate,
        [=](int word) {
            // Positions after the channels are extra slots: no input (-1), just the marker word.
            if (word >= n) return WordSource{sim::Quantity::Volts, -1, kExtraSlotWord};
            const KMX3_LCHANNEL& l = table_copy[word];
            return WordSource{l.mode == 0 ? sim::Quantity::Volts : sim::Quantity::ResistanceOhm, l.channel};
        },
        [=](int word, double v) {
            const KMX3_LCHANNEL& l = table_copy[word];
            return EncodeValue(v + ZeroError(l), FullScale(l), kBits, word);
        });
    return Configure(&d->link, std::move(cfg));
}

int KMX3_Calibrate(KMX3_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX3_Calibrate")) return rc;
    if (d->rate_key == 0) return KMX_ERR_NOT_CONFIGURED;
    d->calibrated_key = d->rate_key;
    return KMX_OK;
}

int KMX3_Start(KMX3_DESC* d) { return d ? StartCall(&d->link, "KMX3_Start") : KMX_ERR_ARGUMENT; }
int KMX3_Stop(KMX3_DESC* d) { return d ? StopCall(&d->link, "KMX3_Stop") : KMX_ERR_ARGUMENT; }

int KMX3_Recv(KMX3_DESC* d, uint32_t* words, uint32_t* marks, int count, int timeout_ms)
{
    return d ? RecvCall(&d->link, "KMX3_Recv", words, marks, count, timeout_ms) : KMX_ERR_ARGUMENT;
}

int KMX3_ProcessData(KMX3_DESC* d, const uint32_t* words, double* values, int* count, int, int)
{
    if (!d || !words || !values || !count || *count < 0) return KMX_ERR_ARGUMENT;
    if (d->lchannels <= 0 || d->frame_words <= 0) return KMX_ERR_NOT_CONFIGURED;
    // A key that passed SetADC is never 0, so a calibrated_key still at 0 cannot match it.
    const bool calibrated = d->calibrated_key == d->rate_key;
    int out = 0;
    for (int i = 0; i < *count; ++i) {
        // Must come before the position check, which would reject the marker's top byte as a bad
        // channel.
        if (words[i] == kExtraSlotWord) continue;
        const int pos = static_cast<int>(words[i] >> 24);
        if (pos >= d->lchannels) return KMX_ERR_ARGUMENT;
        const KMX3_LCHANNEL& l = d->lchannel[pos];
        // Dropped slots close up: two channels and one extra slot turn 6 words into 4 values.
        // `out` never passes `i`, so room for the incoming count is enough.
        values[out++] = DecodeValue(words[i], FullScale(l), kBits) - (calibrated ? ZeroError(l) : 0.0);
    }
    *count = out;
    return KMX_OK;
}

int KMX3_Close(KMX3_DESC* d) { return d ? CloseModule(&d->link, "KMX3_Close") : KMX_ERR_ARGUMENT; }

} // extern "C"
