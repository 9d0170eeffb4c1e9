/*
 * Serves a simulated voltage-input module with 20-bit codes in one word or 24-bit codes split over
 * two. KMX61_SetADC packs the enabled channels into a Stream, and the link receives copies of it
 * as word and block generators. Stream distorts the signal by a fixed gain and offset per channel;
 * KMX61_GetConfig reports these as coefficients, and KMX61_ProcessData can undo them. The lib_
 * fields carry the configured layout from KMX61_SetADC to KMX61_ProcessData, so data must be
 * converted before the module is set up differently.
 */
#include "kmx61api.h"

#include <algorithm>
#include <array>
#include <span>

#include "kmx_sim.h"
#include "sim/sim_core.h"

using namespace kmxsim;

namespace {

constexpr std::array<double, 16> kRates = KMX61_RATES;
constexpr std::array<double, 2> kFullScale{2.0, 10.0};

// The module's own gain and offset error, undone by its stored coefficients.
double TrueGain(int channel) { return 1.0 + 0.002 * (channel + 1); }
// In volts: channel 1 in range 1 is off by 0.001 * 2 * 2 = 0.004.
double TrueOffset(int channel, int range) { return 0.001 * (channel + 1) * (range + 1); }

// The coefficients sit in a byte array, which need not be aligned for a double, so they are copied
// and not accessed through a cast pointer.
void PutDouble(std::uint8_t* at, double v) { std::memcpy(at, &v, sizeof v); }
double GetDouble(const std::uint8_t* at)
{
    double v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// The word stream of a configured module: one value (or two words of a wide
// value) per enabled channel and frame. Word and Fill give the same words;
// Fill synthesises whole frames a block at a time.
struct Stream {
    // Number of leading entries of channel and range in use; their index is the position carried
    // in the words.
    int values = 0;
    std::array<int, KMX61_CHANNELS> channel{};
    std::array<int, KMX61_CHANNELS> range{};
    std::uint32_t seed = 0;
    double rate = 0;
    bool wide = false;
    bool shorted = false;

    int FrameWords() const { return wide ? 2 * values : values; }

    // With shorted inputs the signal is 0, so the codes show just the module's own offset.
    double Value(int pos, std::uint64_t frame) const
    {
        return shorted ? 0.0 : sim::SignalValue(seed, channel[pos], frame, rate);
    }

    // The code of value v at frame position pos: the module's own offset and
    // gain error applied, scaled to its range and limited to the code range.
    std::int32_t Code(int pos, double v) const
    {
        const int c = channel[pos], r = range[pos];
        const double max_code = static_cast<double>((1 << ((wide ? 24 : 20) - 1)) - 1);
        // The inverse of the calibrated conversion in KMX61_ProcessData. For 1 V on channel 0 in
        // range 0 with narrow words, 0.999 * 524287 / (1.002 * 2) is about 261359, and converting
        // back gives 1 V again.
        const double codes_per_volt = max_code / (TrueGain(c) * kFullScale[r]);
        return CodeOfScaled((v - TrueOffset(c, r)) * codes_per_volt, max_code);
    }

    static std::uint32_t NarrowWord(int pos, std::int32_t code)
    {
        // The mask cuts off the sign extension of a negative code, which would otherwise overwrite
        // the position in the top byte.
        return static_cast<std::uint32_t>(pos) << 24 | (static_cast<std::uint32_t>(code) & 0xFFFFFu);
    }
    // Half 0 carries the high 12 bits (and a flag), half 1 the low 12.
    static std::uint32_t WideWord(int pos, std::int32_t code, int half)
    {
        const auto u = static_cast<std::uint32_t>(code);
        // At position 0 the code 0x123456 is sent as 0x1123 and then 0x0456.
        return static_cast<std::uint32_t>(pos) << 24 | (half == 0 ? 0x1000u | ((u >> 12) & 0xFFFu) : (u & 0xFFFu));
    }

    // In wide format words 2 and 3 both belong to position 1. Each half is computed from the same
    // frame, so the two halves fit together.
    std::uint32_t Word(std::uint64_t frame, int word) const
    {
        const int pos = wide ? word / 2 : word;
        const std::int32_t code = Code(pos, Value(pos, frame));
        return wide ? WideWord(pos, code, word % 2) : NarrowWord(pos, code);
    }

    void Fill(std::uint64_t first, std::uint64_t frames, std::uint32_t* words) const
    {
        // Bounds the buffer on the stack to 2048 doubles, whatever number of frames is asked for.
        constexpr std::uint64_t kBlock = 2048;
        std::array<double, kBlock> v{};
        const int fw = FrameWords();
        for (std::uint64_t done = 0; done < frames; done += kBlock) {
            // The last block may be shorter: 5000 frames are made as 2048, 2048 and 904.
            const std::size_t m = static_cast<std::size_t>(std::min(kBlock, frames - done));
            std::uint32_t* out = words + done * static_cast<std::uint64_t>(fw);
            // The signal is made for one channel at a time and scattered with a stride of one
            // frame, which interleaves the channels as Word would.
            for (int pos = 0; pos < values; ++pos) {
                if (shorted) std::fill_n(v.begin(), m, 0.0);
                else sim::SignalValues(seed, channel[pos], first + done, rate, std::span(v.data(), m));
                if (wide) {
                    for (std::size_t k = 0; k < m; ++k) {
                        const std::int32_t code = Code(pos, v[k]);
                        out[k * fw + 2 * pos] = WideWord(pos, code, 0);
                        out[k * fw + 2 * pos + 1] = WideWord(pos, code, 1);
                    }
                } else {
                    for (std::size_t k = 0; k < m; ++k) out[k * fw + pos] = NarrowWord(pos, Code(pos, v[k]));
                }
            }
        }
    }
};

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
            // Each channel and range has 16 bytes, offset first and gain after it; channel 1 in
            // range 1 starts at byte 48. KMX61_ProcessData expects this layout in d->calibr, which
            // this call does not write.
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
    // The rate code indexes the 16 entries of kRates below, so the limit has to match the table.
    if (d->rate_code > 15 || d->data_format > 1) return KMX_ERR_ARGUMENT;
    Stream st;
    for (int c = 0; c < KMX61_CHANNELS; ++c) {
        if (!d->channel[c].enabled) continue;
        if (d->channel[c].range > 1) return KMX_ERR_ARGUMENT;
        // Enabled channels are packed without gaps: with 0 and 2 enabled, channel 2 gets position
        // 1. The range was checked above because it indexes kFullScale.
        st.range[st.values] = d->channel[c].range;
        st.channel[st.values++] = c;
    }
    if (st.values == 0) return KMX_ERR_ARGUMENT;
    // The layout is remembered apart from the caller's settings, so changing an enable flag
    // afterwards does not shift the positions of words already configured.
    d->lib_values = st.values;
    d->lib_format = d->data_format;
    for (int i = 0; i < st.values; ++i) d->lib_channel[i] = static_cast<std::uint8_t>(st.channel[i]);
    st.seed = Identity(&d->link)->seed;
    st.rate = kRates[d->rate_code];
    st.wide = d->data_format == 1;
    st.shorted = d->test_mode != 0;
    StreamConfig cfg;
    cfg.frames_per_s = st.rate;
    cfg.frame_words = st.FrameWords();
    // Both callbacks hold their own copy of the stream, as the local one ends with this call.
    cfg.word = [st](std::uint64_t frame, int word) { return st.Word(frame, word); };
    cfg.fill_frames = [st](std::uint64_t first, std::uint64_t frames, std::uint32_t* words) {
        st.Fill(first, frames, words);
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
    // In wide format an odd last word is dropped: 7 words give 3 values.
    const int n = *count / per_value;
    const int positions = std::min<int>(d->lib_values, KMX61_CHANNELS);
    // Each value is code * volts_per_code * gain + offset, with the stored
    // coefficients where they apply and 1 and 0 (exactly no change) elsewhere.
    struct Conversion {
        double volts_per_code = 0, gain = 1, offset = 0;
    };
    std::array<Conversion, KMX61_CHANNELS> conversion{};
    const int bits = wide ? 24 : 20;
    for (int pos = 0; pos < positions; ++pos) {
        const int c = d->lib_channel[pos] % KMX61_CHANNELS;
        // The range is read from the caller's settings and not from a remembered copy, so it must
        // stay as it was at KMX61_SetADC or the values are scaled wrongly.
        const int r = d->channel[c].range & 1;
        const std::uint8_t* k = d->calibr + (c * 2 + r) * 16;
        Conversion& to = conversion[pos];
        to.volts_per_code = kFullScale[r] / static_cast<double>((1 << (bits - 1)) - 1);
        // A gain of 0 counts as no coefficient, and the value keeps the plain scaling; applying it
        // would turn each value into the bare offset.
        if ((flags & KMX61_PROC_CALIBRATE) && GetDouble(k + 8) != 0.0) {
            to.gain = GetDouble(k + 8);
            to.offset = GetDouble(k);
        }
    }
    const auto code = [&](int i) {
        const std::uint32_t* w = words + i * per_value;
        const std::uint32_t raw = wide ? ((w[0] & 0xFFFu) << 12) | (w[1] & 0xFFFu) : w[0];
        // The left shift puts the code's sign bit at the top and pushes the position out of a
        // narrow word; the shift back extends the sign, so 0xFFFFF becomes -1.
        return static_cast<std::int32_t>(raw << (32 - bits)) >> (32 - bits);
    };
    const auto convert = [](std::int32_t c, const Conversion& to) {
        return c * to.volts_per_code * to.gain + to.offset;
    };
    // For a wide value the position is taken from its first word; that of the second is not
    // checked.
    const auto position = [&](int i) { return words[i * per_value] >> 24; };
    // Words in frame order are the rule: there the conversion follows from
    // the index, and whole periods of twelve values (whole frames of 1 to 4
    // positions) are converted without look-ups.
    constexpr int kPeriod = 12;
    std::array<Conversion, kPeriod> period{};
    std::array<std::uint32_t, kPeriod> period_position{};
    // With 3 positions the table runs 0, 1, 2 four times. A length of 12 divides evenly by 1, 2, 3
    // and 4, so the next period starts at position 0 again.
    for (int j = 0; j < kPeriod; ++j) {
        period_position[j] = static_cast<std::uint32_t>(j % positions);
        period[j] = conversion[period_position[j]];
    }
    int i = 0;
    for (; i + kPeriod <= n; i += kPeriod) {
        bool in_order = true;
        // All twelve positions are tested before a value is written, so a period is converted here
        // as a whole or left to the loop below.
        for (int j = 0; j < kPeriod; ++j) in_order &= position(i + j) == period_position[j];
        if (!in_order) break;
        for (int j = 0; j < kPeriod; ++j) values[i + j] = convert(code(i + j), period[j]);
    }
    // Goes on where the fast loop stopped, be it at a short rest or at a period out of order, and
    // looks up the conversion by the word's own position.
    for (; i < n; ++i) {
        const std::uint32_t pos = position(i);
        // Returning here leaves *count as it was, although the values before this one have been
        // written.
        if (pos >= static_cast<std::uint32_t>(positions)) return KMX_ERR_ARGUMENT; // words out of step with the frame
        values[i] = convert(code(i), conversion[pos]);
    }
    *count = n;
    return KMX_OK;
}

int KMX61_Close(KMX61_DESC* d) { return d ? CloseModule(&d->link, "KMX61_Close") : KMX_ERR_ARGUMENT; }

} // extern "C"
