/*
 * Simulates a bridge ADC module behind a C interface: the descriptor's channel table and filter
 * settings become a synthetic word stream, and received words become volts again. KMX41_SetADC
 * builds the stream from a snapshot of the table and loads the coefficients in force into
 * lib_user. KMX41_ProcessData later decodes with the descriptor's current lchannel and lib_user,
 * so the table must stay unchanged between the two calls, or words are scaled by the wrong range.
 */
#include "KMX41API.h"

#include <array>
#include <string_view>

#include "kmx_sim.h"
#include "sim/sim_core.h"

using namespace kmxsim;

namespace {

// Encoder and decoder must share this width; the byte above these bits carries the table position.
constexpr int kBits = 24;
// Codes 4 to 7 repeat the magnitudes of 0 to 3; only the clamp in KMX41_SetADC makes them
// unipolar.
constexpr std::array<double, 8> kRangeMv{10, 20, 40, 80, 10, 20, 40, 80}; // by range code
constexpr std::uint32_t kStatusWord = 0x00A5;

// Matches the end of the path, case-sensitively, so a directory in front does not matter:
// "filters/d41_70.flt" gives 320. An unknown name gives 0, which KMX41_SetADC reports as a file
// error.
double FirRate(std::string_view path)
{
    struct Rate { std::string_view file; double hz; };
    constexpr std::array<Rate, 14> rates{{{"d41_25.flt", 192}, {"d41_85.flt", 192}, {"d41_90.flt", 192},
                                          {"d41_70.flt", 320}, {"d41_158.flt", 320}, {"d41_160.flt", 320},
                                          {"d41_258.flt", 698.2}, {"d41_345.flt", 698.2}, {"d41_456.flt", 1097.1},
                                          {"d41_542.flt", 1097.1}, {"d41_545.flt", 1097.1}, {"d41_675.flt", 1536},
                                          {"d41_760.flt", 1536}, {"", 0}}};
    // The size test must come before substr: on a shorter path the unsigned subtraction would wrap
    // and substr would throw.
    for (const auto& r : rates)
        if (!r.file.empty() && path.size() >= r.file.size() && path.substr(path.size() - r.file.size()) == r.file)
            return r.hz;
    return 0;
}

// Modes 2 and 1 have fixed rates and ignore the FIR file. Every other mode value falls through to
// the filter branch, so the caller has to check the mode's range itself.
double Rate(const KMX41_DESC* d)
{
    if (d->acq_mode == 2) return 3.4;
    if (d->acq_mode == 1) return 150.2;
    return d->fir_on ? FirRate(std::string_view(d->fir_path, strnlen(d->fir_path, KMX41_PATH))) : 7680.0;
}

// Copies the bytes because a position in a byte array need not be aligned for an int32; the host's
// byte order applies.
std::int32_t LoadInt(const std::uint8_t* p)
{
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Offsets start at byte 0, gains at 32 and flags at 64. With a gain correction of 100 ppm and an
// offset of 5 uV, 10 mV becomes 10 * 1.0001 + 0.005 = 10.006 mV.
double Apply(const std::uint8_t* user, int channel, double mv)
{
    if (!user[64 + channel]) return mv;
    return mv * (1.0 + LoadInt(user + 32 + 4 * channel) * 1e-6) + LoadInt(user + 4 * channel) * 1e-3;
}

} // namespace

extern "C" {

// Bits 0-2 hold the zero-based channel, bits 8-10 the range and bits 16-23 the bridge code: (3, 2,
// 1) gives 0x010202. Values out of range wrap instead of failing, so channel 9 becomes channel 1.
uint32_t KMX41_CreateLChannel2(int channel, int range_code, int bridge_code)
{
    return static_cast<std::uint32_t>((channel - 1) & 7) | static_cast<std::uint32_t>(range_code & 7) << 8 |
           static_cast<std::uint32_t>(bridge_code & 0xFF) << 16;
}

int KMX41_Init(KMX41_DESC* d) { return InitDescriptor(d, "KMX41_Init"); }

int KMX41_Open(KMX41_DESC* d, uint32_t address, uint16_t port, const char* crate_serial, int slot,
               const char* firmware_path)
{
    if (!d) return KMX_ERR_ARGUMENT;
    const std::string file = firmware_path ? firmware_path : "";
    const int rc = OpenModule(&d->link, "KMX41_Open", address, port, crate_serial, slot, KMX_MODULE_KMX41, d->serial,
                              "firmware=" + file);
    if (rc != 0 && rc != KMX_ERR_ALREADY_OPEN) return rc;
    // The path is checked only after the module is open, so the link has to be closed again before
    // failing.
    if (file.empty()) {
        KMX_Close(&d->link);
        return KMX_ERR_FILE;
    }
    d->module_type = 1;
    return rc;
}

int KMX41_SetADC(KMX41_DESC* d)
{
    if (!d) return KMX_ERR_ARGUMENT;
    std::string table;
    // The settings text is built before validation, so the loop itself must stop at the array's
    // end.
    for (int i = 0; i < d->lchannels && i < KMX41_CHANNELS; ++i) table += Fmt("%s%06X", i ? "," : "", d->lchannel[i]);
    const std::string iir = d->iir_on ? std::string(d->iir_path, strnlen(d->iir_path, KMX41_PATH)) : "-";
    const std::string fir = d->fir_on ? std::string(d->fir_path, strnlen(d->fir_path, KMX41_PATH)) : "-";
    if (const int rc = Enter(&d->link, "KMX41_SetADC",
                             Fmt("mode=%d user=%u factory=%u n=%d ref=%d alt=%d iir=", d->acq_mode, d->user_coeff,
                                 d->factory_coeff, d->lchannels, d->ref_select, d->ref_alternating) +
                                 iir + " fir=" + fir + " table=" + table))
        return rc;
    const double rate = Rate(d);
    if (d->lchannels < 1 || d->lchannels > KMX41_CHANNELS || d->acq_mode < 0 || d->acq_mode > 2 || rate <= 0 ||
        (d->iir_on && iir.empty()))
        return d->fir_on && rate <= 0 ? KMX_ERR_FILE : KMX_ERR_ARGUMENT;
    const int n = d->lchannels;
    // The lambdas below capture this copy by value, so later changes to the descriptor do not
    // reach the running stream.
    std::array<std::uint32_t, KMX41_CHANNELS> table_copy{};
    std::copy(d->lchannel, d->lchannel + n, table_copy.begin());
    // Cleared flags mean no correction, which covers both user_coeff off and a block that was
    // never written.
    std::memset(d->lib_user, 0, sizeof d->lib_user);
    if (d->user_coeff) {
        const auto& stored = Memory(&d->link)->user_data; // empty before the first write
        std::copy_n(stored.begin(), std::min(stored.size(), sizeof d->lib_user), d->lib_user);
    }
    const std::uint32_t seed = Identity(&d->link)->seed;
    StreamConfig cfg;
    cfg.frames_per_s = rate;
    cfg.frame_words = 2 * n;
    // Each value's word is followed by a status word.
    SetSignalWords(
        cfg, seed, rate,
        [=](int word) {
            const int pos = word / 2;
            // The status word repeats the position in its top byte: word 5 belongs to position 2
            // and is 0x020000A5.
            if (word % 2) return WordSource{sim::Quantity::BridgeV, -1, std::uint32_t(pos) << 24 | kStatusWord};
            return WordSource{sim::Quantity::BridgeV, static_cast<int>(table_copy[pos] & 7)};
        },
        [=](int word, double bridge_v) {
            const int pos = word / 2;
            const int code = (table_copy[pos] >> 8) & 7;
            double mv = 1000.0 * bridge_v;
            if (code >= 4 && mv < 0) mv = 0; // unipolar ranges
            return EncodeValue(mv, kRangeMv[code], kBits, pos);
        });
    return Configure(&d->link, std::move(cfg));
}

int KMX41_Start(KMX41_DESC* d) { return d ? StartCall(&d->link, "KMX41_Start") : KMX_ERR_ARGUMENT; }
int KMX41_Stop(KMX41_DESC* d) { return d ? StopCall(&d->link, "KMX41_Stop") : KMX_ERR_ARGUMENT; }

int KMX41_Recv(KMX41_DESC* d, uint32_t* words, uint32_t* marks, int count, int timeout_ms)
{
    return d ? RecvCall(&d->link, "KMX41_Recv", words, marks, count, timeout_ms) : KMX_ERR_ARGUMENT;
}

// Takes the even words and skips the status words; an odd last word is dropped. On a bad position
// it returns at once, with earlier values already written and *count unchanged.
int KMX41_ProcessData(KMX41_DESC* d, const uint32_t* words, double* values, int* count, int)
{
    if (!d || !words || !values || !count || *count < 0) return KMX_ERR_ARGUMENT;
    const int n = *count / 2;
    for (int i = 0; i < n; ++i) {
        const int pos = static_cast<int>(words[2 * i] >> 24);
        if (pos >= d->lchannels || pos >= KMX41_CHANNELS) return KMX_ERR_ARGUMENT;
        const std::uint32_t l = d->lchannel[pos];
        // Volts, as every crate module delivers them.
        values[i] = Apply(d->lib_user, static_cast<int>(l & 7), DecodeValue(words[2 * i], kRangeMv[(l >> 8) & 7], kBits)) /
                    1000.0;
    }
    *count = n;
    return KMX_OK;
}

// Changes no coefficients, only the mask. With channels 1 and 3 in the table, a mask of 0x07 comes
// back as 0x05 with KMX_ERR_CALIBRATION.
int KMX41_Calibrate(KMX41_DESC* d, uint8_t* mask, int mode, int flag)
{
    if (!d || !mask) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX41_Calibrate", Fmt("mask=0x%02X mode=%d flag=%d", *mask, mode, flag)))
        return rc;
    if (mode < 0 || mode > 7 || mode == 3 || mode == 6) return KMX_ERR_ARGUMENT;
    std::uint8_t configured = 0;
    for (int i = 0; i < d->lchannels && i < KMX41_CHANNELS; ++i) configured |= 1u << (d->lchannel[i] & 7);
    // Must be worked out before the mask is narrowed, as afterwards the test would always succeed.
    const bool all = (*mask & ~configured) == 0;
    *mask &= configured; // only channels in the setting can be calibrated
    return all ? KMX_OK : KMX_ERR_CALIBRATION;
}

int KMX41_ReadUSR_Clb(KMX41_DESC* d, void* block72)
{
    if (!d || !block72) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX41_ReadUSR_Clb")) return rc;
    const auto& stored = Memory(&d->link)->user_data;
    std::memset(block72, 0, KMX41_USR_CLB_BYTES);
    std::copy_n(stored.begin(), std::min<std::size_t>(stored.size(), KMX41_USR_CLB_BYTES),
                static_cast<std::uint8_t*>(block72));
    return KMX_OK;
}

// Replaces the module's stored block but not lib_user, so new coefficients take effect at the next
// KMX41_SetADC with user_coeff set.
int KMX41_WriteUSR_Clb(KMX41_DESC* d, const void* block72)
{
    if (!d || !block72) return KMX_ERR_ARGUMENT;
    if (const int rc = Enter(&d->link, "KMX41_WriteUSR_Clb")) return rc;
    const auto* p = static_cast<const std::uint8_t*>(block72);
    Memory(&d->link)->user_data.assign(p, p + KMX41_USR_CLB_BYTES);
    return KMX_OK;
}

int KMX41_Close(KMX41_DESC* d) { return d ? CloseModule(&d->link, "KMX41_Close") : KMX_ERR_ARGUMENT; }

} // extern "C"
