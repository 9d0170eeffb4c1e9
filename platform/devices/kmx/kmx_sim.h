// Inner interface of the simulated crate hardware, shared by kmxapi and the
// module libraries (not for drivers: they use the libraries' own headers).
// kmxapi owns the model: servers, crates, modules, open connections, start
// marks, pacing and injected faults.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kmxapi.h"
#include "sim/sim_core.h"

namespace kmxsim {

// What a module keeps across opening and closing (its non-volatile memory and
// port states).
struct ModuleMemory {
    std::vector<std::uint8_t> user_data; // e.g. user calibration block
    std::uint32_t outputs = 0;           // digital output word
    std::uint16_t tare_mask = 0;         // channels holding tare coefficients
    std::uint16_t tare_refused = 0;      // channels whose taring fails (test control)
    double tare_coeff[16][3] = {};       // per channel: DAC offset, offset (V), scale
    bool fpga_loaded = false;
};

struct ModuleIdentity {
    std::uint16_t id = 0;
    std::string serial;
    std::uint32_t seed = 0; // signal seed derived from the serial
    std::string crate;
    int slot = 0;           // 1 to 16
};

// The word stream of a configured module. Words are a pure function of their
// position, so any chunking of the receives yields the same stream.
struct StreamConfig {
    double frames_per_s = 0;
    int frame_words = 0;
    // Word `word` of frame `frame` (frames counted from the start).
    std::function<std::uint32_t(std::uint64_t frame, int word)> word;
    // Optional, continuous streams only: writes `frames` whole frames from
    // frame `first` to `words`, each word exactly what `word` gives. Lets a
    // module synthesise a receive a block at a time instead of word by word.
    std::function<void(std::uint64_t first, std::uint64_t frames, std::uint32_t* words)> fill_frames;
    // Frame mode: the stream is cut into blocks of block_frames frames plus
    // one trailer word (trailer(block) gives it). A block is taken when it is
    // triggered (TriggerBlock), or every block_period_s seconds when that is
    // not 0, and is delivered once it is complete. 0 = continuous stream.
    int block_frames = 0;
    double block_period_s = 0;
    std::function<std::uint32_t(std::uint64_t block)> trailer;
};

// Where a word of a module's frame comes from: a signal quantity of one
// channel, which the module encodes, or a fixed word.
struct WordSource {
    sim::Quantity quantity = sim::Quantity::Volts;
    int channel = -1; // -1: the fixed word
    std::uint32_t fixed = 0;
};

// Sets the stream's words and its block filler from one description, so the
// two give the same words: source(word) says where word `word` of every
// frame comes from, encode(word, value) is the word of a value. The filler
// makes each word's values for a block of frames at once.
template <class Source, class Encode>
void SetSignalWords(StreamConfig& cfg, std::uint32_t seed, double rate, Source source, Encode encode)
{
    cfg.word = [=](std::uint64_t frame, int word) {
        const WordSource s = source(word);
        if (s.channel < 0) return s.fixed;
        return encode(word, sim::SignalQuantity(s.quantity, seed, s.channel, frame, rate));
    };
    const int frame_words = cfg.frame_words;
    cfg.fill_frames = [=](std::uint64_t first, std::uint64_t frames, std::uint32_t* words) {
        constexpr std::uint64_t kBlock = 2048;
        std::array<double, kBlock> v{};
        const auto fw = static_cast<std::uint64_t>(frame_words);
        for (std::uint64_t done = 0; done < frames; done += kBlock) {
            const std::size_t m = static_cast<std::size_t>(std::min(kBlock, frames - done));
            std::uint32_t* out = words + done * fw;
            for (int word = 0; word < frame_words; ++word) {
                const WordSource s = source(word);
                if (s.channel < 0) {
                    for (std::size_t k = 0; k < m; ++k) out[k * fw + static_cast<std::uint64_t>(word)] = s.fixed;
                    continue;
                }
                sim::SignalQuantities(s.quantity, seed, s.channel, first + done, rate, std::span(v.data(), m));
                for (std::size_t k = 0; k < m; ++k) out[k * fw + static_cast<std::uint64_t>(word)] = encode(word, v[k]);
            }
        }
    };
}

// Every library call starts here: logs "<call> <module serial> <details>",
// then checks the connection, the server and injected faults. Returns 0 to go
// on, else the code the call must return.
int Enter(const KMX* link, std::string_view call, const std::string& details = {});
// Logs and applies injected faults for a call that needs no open connection.
int EnterUnopened(std::string_view call, std::string_view serial, const std::string& details = {});

// Opens the module in `slot` (1 to 16) of crate `crate` at the server address
// and port for a descriptor whose link is `link`. Fails unless the slot holds
// a module of identifier `id`. Gives the module serial (16 bytes) in `serial`.
// A module already open on another connection gives KMX_ERR_ALREADY_OPEN and
// this connection shares it.
int OpenModule(KMX* link, std::string_view call, std::uint32_t address, std::uint16_t port,
               const char* crate, int slot, std::uint16_t id, char* serial, const std::string& details = {});
int CloseModule(KMX* link, std::string_view call);

// Identity and memory of the module of an open link (nullptr when none).
const ModuleIdentity* Identity(const KMX* link);
ModuleMemory* Memory(const KMX* link);

// Configures the stream (stops a running one).
int Configure(KMX* link, StreamConfig config);
int Start(KMX* link);
// Stops the stream; the words it made before stay to be received, as the
// crate server holds what came, and a receive then brings 0 once they are
// taken.
int Stop(KMX* link);
// Drops what a stopped stream still holds.
int ClearHeld(KMX* link);
// Frame mode: triggers the next block now.
int TriggerBlock(KMX* link);
// Frame mode: 1 when a triggered block is complete and not yet announced (and
// announces it), 0 otherwise; waits up to timeout_ms on the real clock.
int WaitBlock(KMX* link, int timeout_ms);
int Recv(KMX* link, std::uint32_t* words, std::uint32_t* marks, int count, int timeout_ms);

// Value codes shared by the module libraries: a signed code of `bits` bits
// in the low bits of a word, the value's position in the frame in bits 24-31.
// Inline: the module libraries call them for every sample they deliver.
// A value already scaled to codes, limited to +-max (a whole number) and
// rounded to the nearest whole code, ties to even as std::nearbyint. Limiting
// first gives the same codes as rounding first, since the limits are whole;
// adding and taking away 1.5 * 2^52 rounds without a library call.
inline std::int32_t CodeOfScaled(double c, double max)
{
    if (!(c <= max)) c = max; // also catches not-a-number
    if (c < -max) c = -max;
    constexpr double kRound = 0x1.8p52;
    return static_cast<std::int32_t>((c + kRound) - kRound);
}

inline std::int32_t CodeOf(double value, double full_scale, int bits)
{
    const double max = static_cast<double>((1 << (bits - 1)) - 1);
    return CodeOfScaled(value / full_scale * max, max);
}

inline std::uint32_t EncodeValue(double value, double full_scale, int bits, int position)
{
    const std::uint32_t mask = (1u << bits) - 1;
    return (static_cast<std::uint32_t>(position) & 0xFF) << 24 |
           (static_cast<std::uint32_t>(CodeOf(value, full_scale, bits)) & mask);
}

inline double DecodeValue(std::uint32_t word, double full_scale, int bits)
{
    const std::int32_t code = static_cast<std::int32_t>(word << (32 - bits)) >> (32 - bits);
    return code * full_scale / static_cast<double>((1 << (bits - 1)) - 1);
}

// Frame status the module's next processing reports (0 = good frame; a test
// sets others with SetFrameStatus).
std::uint8_t TakeFrameStatus(const KMX* link);

// OR of the output words of the modules in the crate of the link (the
// crate's digital bus that input modules read back).
std::uint32_t CrateOutputs(const KMX* link);

// The calls every module library has in the same form.
template <class Descriptor>
int InitDescriptor(Descriptor* d, std::string_view call)
{
    if (!d) return KMX_ERR_ARGUMENT;
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    return EnterUnopened(call, "-");
}
int StartCall(KMX* link, std::string_view call);
int StopCall(KMX* link, std::string_view call);
int RecvCall(KMX* link, std::string_view call, std::uint32_t* words, std::uint32_t* marks, int count, int timeout_ms);

// Helpers for the call log.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Text16(const char* text); // a 16-byte text field as text

} // namespace kmxsim
