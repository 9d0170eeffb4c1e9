// What the simulated board driver knows of each model: how it reports
// itself, its converter, clock and outputs, and how its channel words are
// coded. Internal to the wvorax library.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace sim::vorax {

enum class Layout { U70, U71, P21, U72, P1x, Isa };   // descriptor layout
enum class Coding { Common, P21, Isa, U72 };          // channel-word coding
enum class Bus { Isa = 1, Pci = 2, Usb = 3 };

struct Model {
    std::string_view name;
    int board_type;
    Layout layout;
    Coding coding;
    Bus bus;
    int channels;
    double full_scale_v;
    std::array<double, 8> divisors; // full scale of range r = full_scale_v / divisors[r]
    int ranges;
    double code_full_scale;
    double min_period_us;
    double max_period_us;
    std::uint64_t clock_hz;         // conversion periods are whole ticks of it
    int dac_outputs;
    std::string_view bios;          // BIOS file name; empty: the board needs none
    int sample_bytes;               // 4 for the P21, whose samples are 32-bit words
    std::uint32_t buffer_limit;     // largest stream buffer in samples
};

// The model of a name as the scenario writes it (U70 .. P34), or null.
const Model* FindModel(std::string_view name);

// Physical channel and range index coded in a channel word; u72_bits is the
// enabled-channel and gain word of the U72 family (byte 76 of the block).
struct ChannelRange {
    int channel;
    int range;
};
ChannelRange DecodeChannelWord(const Model& model, std::int32_t word, std::int32_t u72_bits);

// Whether a board with this start word waits for an external start edge.
bool WaitsForExternalStart(const Model& model, std::int32_t start_word, std::int32_t sync_kind);

// Saturation limits of a converter whose full scale is code_full_scale.
std::int32_t CodeLimitHigh(double code_full_scale);

} // namespace sim::vorax
