/*
 * Simulates a module with a fixed set of two-channel mezzanines, each channel having its own
 * offset and gain error. KMX63_SetConfig builds that error into the raw words,
 * KMX63_GetDescription reports the matching coefficients, and KMX63_ProcessData removes the error
 * again. The reported values go to description while the conversion reads coeff, so they have to
 * be copied across in between.
 */
#include "KMX63API.h"

#include <array>
#include <string_view>

#include "kmx_sim.h"
#include "sim/sim_core.h"

using namespace kmxsim;

namespace {

struct Kind {
    std::string_view name;
    double full_scale;
    char quantity; // 'V' volts, 'C' mA, 'Z' ohms, 'T' mV
};

// kFitted refers to these entries by index, so reordering them changes which mezzanines are
// fitted.
constexpr std::array<Kind, 12> kKinds{{{"V1", 1, 'V'}, {"V10", 10, 'V'}, {"V20", 20, 'V'}, {"V30", 30, 'V'},
                                       {"V300", 300, 'V'}, {"C5", 5, 'C'}, {"C10", 10, 'C'}, {"C20", 20, 'C'},
                                       {"Z100", 1000, 'Z'}, {"Z250", 1000, 'Z'}, {"T", 75, 'T'}, {"V100", 100, 'V'}}};
// The mezzanines every simulated module carries (-1 = empty place).
constexpr std::array<int, KMX63_MEZZANINES> kFitted{1, 0, 7, 2, 10, 8, 4, -1};

double TrueGain(int channel) { return 1.0 + 0.001 * (channel + 1); }
// A fraction of full scale, so its users multiply by full_scale: channel 1 on the V10 mezzanine
// gets 0.001 * 10 = 0.01 V.
double TrueOffset(int channel) { return 0.0005 * (channel + 1); }
constexpr int kBits = 24;

sim::Quantity QuantityOf(const Kind& k)
{
    switch (k.quantity) {
    case 'C': return sim::Quantity::CurrentMa;
    case 'Z': return sim::Quantity::ResistanceOhm;
    // The bridge signal is in volts but the range in mV, hence the factor in InRangeUnit.
    case 'T': return sim::Quantity::BridgeV;
    default: return sim::Quantity::Volts;
    }
}

// The module's reading of a quantity in the unit of its mezzanine's range.
double InRangeUnit(const Kind& k, double value) { return k.quantity == 'T' ? 1000.0 * value : value; } // mV

} // namespace

extern "C" {

int KMX63_Init(KMX63_DESC* d) { return InitDescriptor(d, "KMX63_Init"); }

int KMX63_Open(KMX63_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot)
{
    if (!d) return KMX_ERR_ARGUMENT;
    return OpenModule(&d->link, "KMX63_Open", address, port, crate_serial, slot, KMX_MODULE_KMX63, d->serial);
}

int KMX63_GetConfig(KMX63_DESC* d) { return d ? Enter(&d->link, "KMX63_GetConfig") : KMX_ERR_ARGUMENT; }

int KMX63_GetDescription(KMX63_DESC* d, int size)
{
    if (!d) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX63_GetDescription", Fmt("size=%d", size))) return rc;
    // Leaves empty places with an empty name and zero gains, and supplies the terminator that the
    // memcpy of the name below does not write.
    std::memset(d->description, 0, sizeof d->description);
    for (int m = 0; m < KMX63_MEZZANINES; ++m) {
        KMX63_MEZZANINE& z = d->description[m];
        if (kFitted[m] < 0) continue;
        const Kind& k = kKinds[kFitted[m]];
        std::memcpy(z.name, k.name.data(), k.name.size());
        std::snprintf(z.text, sizeof z.text, "%s mezzanine %d", std::string(k.name).c_str(), m + 1);
        for (int i = 0; i < 2; ++i) {
            z.coeff[2 * i] = TrueOffset(2 * m + i) * k.full_scale;
            z.coeff[2 * i + 1] = TrueGain(2 * m + i);
        }
    }
    return KMX_OK;
}

int KMX63_SetConfig(KMX63_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX63_SetConfig", Fmt("divider=%u", d->divider))) return rc;
    const std::uint32_t seed = Identity(&d->link)->seed;
    // The added 1 allows divider 0: that gives 1000 Hz, and 255 gives 3.90625 Hz.
    const double rate = 1000.0 / (d->divider + 1);
    StreamConfig cfg;
    cfg.frames_per_s = rate;
    cfg.frame_words = KMX63_CHANNELS;
    SetSignalWords(
        cfg, seed, rate,
        [](int c) {
            const int kind = kFitted[c / 2];
            // An empty place still fills its two words, tagged with the channel, so the frame
            // stays 16 words long. The encoder below does not check for -1 and relies on not being
            // called for these words.
            if (kind < 0) return WordSource{sim::Quantity::Volts, -1, static_cast<std::uint32_t>(c) << 24};
            return WordSource{QuantityOf(kKinds[kind]), c};
        },
        [](int c, double value) {
            const Kind& k = kKinds[kFitted[c / 2]];
            // The inverse of value = raw * gain + offset. On channel 0 (10 V, gain 1.001, offset
            // 0.005), 5 V becomes about 4.99001, which the coefficients turn back into 5.
            const double raw = (InRangeUnit(k, value) - TrueOffset(c) * k.full_scale) / TrueGain(c);
            return EncodeValue(raw, k.full_scale, kBits, c);
        });
    return Configure(&d->link, std::move(cfg));
}

int KMX63_ADCStart(KMX63_DESC* d) { return d ? StartCall(&d->link, "KMX63_ADCStart") : KMX_ERR_ARGUMENT; }
int KMX63_ADCStop(KMX63_DESC* d) { return d ? StopCall(&d->link, "KMX63_ADCStop") : KMX_ERR_ARGUMENT; }

int KMX63_Recv(KMX63_DESC* d, uint32_t* words, uint32_t* marks, int count, int timeout_ms)
{
    return d ? RecvCall(&d->link, "KMX63_Recv", words, marks, count, timeout_ms) : KMX_ERR_ARGUMENT;
}

// The channel comes from each word's top byte, not its index, so a block may begin in the middle
// of a frame.
int KMX63_ProcessData(KMX63_DESC* d, const uint32_t* words, double* values, int* count, int, int)
{
    if (!d || !words || !values || !count || *count < 0) return KMX_ERR_ARGUMENT;
    for (int i = 0; i < *count; ++i) {
        const int c = static_cast<int>(words[i] >> 24) & 15;
        const int kind = kFitted[c / 2];
        if (kind < 0) { values[i] = 0.0; continue; }
        double v = DecodeValue(words[i], kKinds[kind].full_scale, kBits);
        // Each channel owns an offset and gain pair: channel 5 is the second of mezzanine 2 and
        // uses entries 2 and 3.
        const double* k = d->coeff[c / 2] + 2 * (c % 2);
        // With a gain of 0 the raw value passes through without its offset.
        if (k[1] != 0.0) v = v * k[1] + k[0];
        values[i] = v;
    }
    return KMX_OK;
}

int KMX63_Close(KMX63_DESC* d) { return d ? CloseModule(&d->link, "KMX63_Close") : KMX_ERR_ARGUMENT; }

} // extern "C"
