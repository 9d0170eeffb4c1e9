/*
 * Simulates a multiplexed ADC that converts the entries of a logical channel table one after
 * another. KMX7_SetADC validates the table and timing and configures the stream from a copy;
 * KMX7_ProcessData looks up each word's gain in the descriptor's current table. The table must
 * therefore not change while words of the old setting are still to be converted.
 */
#include "KMX7API.h"

#include <algorithm>
#include <array>

#include "kmx_sim.h"
#include "sim/sim_core.h"

using namespace kmxsim;

namespace {

constexpr std::array<double, 4> kFullScale{10.0, 2.5, 0.6, 0.15};
constexpr std::array<int, 5> kPrescalers{1, 8, 64, 256, 1024};

// Only connection 0x30 selects the upper 16 inputs: 0x35 is input 21, while 0x25 and 0x05 are both
// input 5. The gain bits are ignored.
int Physical(std::uint8_t b) { return (b & 0x0F) + ((b & 0x30) == 0x30 ? 16 : 0); }

} // namespace

extern "C" {

int KMX7_Init(KMX7_DESC* d) { return InitDescriptor(d, "KMX7_Init"); }

int KMX7_Open(KMX7_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot)
{
    if (!d) return KMX_ERR_ARGUMENT;
    return OpenModule(&d->link, "KMX7_Open", address, port, crate_serial, slot, KMX_MODULE_KMX7, d->serial);
}

int KMX7_GetConfig(KMX7_DESC* d) { return d ? Enter(&d->link, "KMX7_GetConfig") : KMX_ERR_ARGUMENT; }

int KMX7_SetADC(KMX7_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    std::string table;
    for (int i = 0; i < d->lchannels && i < KMX7_MAX_LCHANNELS; ++i) table += Fmt("%s%02X", i ? "," : "", d->lchannel[i]);
    if (const int rc = Enter(&d->link, "KMX7_SetADC",
                             Fmt("start=%d clock=%d n=%d acq=%d divider=%d prescaler=%d table=", d->start_mode,
                                 d->clock_mode, d->lchannels, d->acq_mode, d->divider, d->prescaler) + table))
        return rc;
    const bool prescaler_ok = std::find(kPrescalers.begin(), kPrescalers.end(), d->prescaler) != kPrescalers.end();
    // Guards the divisions below and the copy into the fixed-size table.
    if (d->lchannels < 1 || d->lchannels > KMX7_MAX_LCHANNELS || !prescaler_ok || d->divider < 1 ||
        d->divider > 65535)
        return KMX_ERR_ARGUMENT;
    // Prescaler 8 with divider 74 gives 15000000 / (8 * 75) = 25000 conversions per second. The
    // special pair is needed because the formula would give about 405405 instead of 400000.
    const double conversions =
        d->prescaler == 1 && d->divider == 36 ? 400000.0 : 15000000.0 / (d->prescaler * (d->divider + 1.0));
    const int n = d->lchannels;
    std::array<std::uint8_t, KMX7_MAX_LCHANNELS> table_bytes{};
    std::copy(d->lchannel, d->lchannel + n, table_bytes.begin());
    const std::uint32_t seed = Identity(&d->link)->seed;
    // All entries share one converter, so 25000 conversions over 4 entries make 6250 frames per
    // second.
    const double rate = conversions / n;
    StreamConfig cfg;
    cfg.frames_per_s = rate;
    cfg.frame_words = n;
    SetSignalWords(
        cfg, seed, rate, [=](int word) { return WordSource{sim::Quantity::Volts, Physical(table_bytes[word])}; },
        [=](int word, double v) { return EncodeValue(v, kFullScale[table_bytes[word] >> 6], 16, word); });
    return Configure(&d->link, std::move(cfg));
}

int KMX7_Start(KMX7_DESC* d) { return d ? StartCall(&d->link, "KMX7_Start") : KMX_ERR_ARGUMENT; }
int KMX7_Stop(KMX7_DESC* d) { return d ? StopCall(&d->link, "KMX7_Stop") : KMX_ERR_ARGUMENT; }

// Each word's top byte is its table position. A position outside the table stops the conversion
// with an error, leaving the earlier values written.
int KMX7_ProcessData(KMX7_DESC* d, const uint32_t* words, double* values, int* count, int, int)
{
    if (!d || !words || !values || !count || *count < 0) return KMX_ERR_ARGUMENT;
    for (int i = 0; i < *count; ++i) {
        const int pos = static_cast<int>(words[i] >> 24);
        if (pos >= d->lchannels || pos >= KMX7_MAX_LCHANNELS) return KMX_ERR_ARGUMENT;
        values[i] = DecodeValue(words[i], kFullScale[d->lchannel[pos] >> 6], 16);
    }
    return KMX_OK;
}

int KMX7_Close(KMX7_DESC* d) { return d ? CloseModule(&d->link, "KMX7_Close") : KMX_ERR_ARGUMENT; }

} // extern "C"
