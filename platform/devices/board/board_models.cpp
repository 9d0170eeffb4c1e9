/*
 * Holds a fixed table of board models and interprets raw control words according to the model they
 * belong to. A caller looks a model up by name and passes the entry to the decoding functions,
 * which choose the bit layout from its coding and layout fields. Nothing here changes at run time,
 * so the functions share only constant tables. The code limit is computed from a bare number and
 * needs no model.
 */
#include "board/board_models.h"

#include <cctype>
#include <cmath>

namespace sim::vorax {
namespace {

// Entries not listed are zero. The model's range count marks how many are valid, so an index must
// stay below it.
constexpr std::array<double, 8> kBy4 = {1, 4, 16, 64};
constexpr std::array<double, 8> kBy2 = {1, 2, 4, 8};
constexpr std::array<double, 8> kP21 = {1, 2, 4, 8, 16, 32, 64, 128};
constexpr std::array<double, 8> kU72 = {1, 3, 10};
constexpr std::array<double, 8> kU73 = {1, 3.125, 10, 31.25};
constexpr std::array<double, 8> kIsa = {1, 2, 5};

constexpr std::uint32_t kSmallBuffer = 2'000'000;
constexpr std::uint32_t kLargeBuffer = 10'000'000;

// clang-format off
constexpr std::array<Model, 14> kModels = {{
    // name  type lay           coding         bus       ch  FS     div   rng code  min      max    clock       dac bios       bytes buffer
    {"U70",  30, Layout::U70, Coding::Common, Bus::Usb, 32, 10,    kBy4, 4, 8000, 2.5,     10000, 16'000'000, 2, "u70",     2, kSmallBuffer},
    {"U71",  31, Layout::U71, Coding::Common, Bus::Usb, 32, 10,    kBy4, 4, 8000, 10,      10000, 16'000'000, 2, "",        2, kSmallBuffer},
    {"U71M", 31, Layout::U71, Coding::Common, Bus::Usb, 32, 10,    kBy4, 4, 8000, 5,       10000, 16'000'000, 2, "",        2, kSmallBuffer},
    {"U72",  32, Layout::U72, Coding::U72,    Bus::Usb, 4,  3,     kU72, 3, 8192, 0.1,     10000, 80'000'000, 2, "u72",     2, kLargeBuffer},
    {"U72B", 39, Layout::U72, Coding::U72,    Bus::Usb, 4,  3,     kU72, 3, 8000, 0.1,     10000, 80'000'000, 2, "u72m",    2, kLargeBuffer},
    {"U73",  38, Layout::U71, Coding::Common, Bus::Usb, 8,  5,     kU73, 4, 2000, 25.0/3,  60000,  1'200'000, 1, "",        2, kSmallBuffer},
    {"P11",   6, Layout::P1x, Coding::Common, Bus::Pci, 32, 5,     kBy4, 4, 8000, 8,       10000, 16'000'000, 2, "p11",     2, kSmallBuffer},
    {"P12",   6, Layout::P1x, Coding::Common, Bus::Pci, 32, 5,     kBy4, 4, 8000, 2.5,     10000, 16'000'000, 2, "p12",     2, kSmallBuffer},
    {"P13",   6, Layout::P1x, Coding::Common, Bus::Pci, 32, 5,     kBy2, 4, 2000, 0.3,     10000, 30'000'000, 2, "p13",     2, kSmallBuffer},
    {"P21",  19, Layout::P21, Coding::P21,    Bus::Pci, 32, 10,    kP21, 8, 8000, 2.5,     10000, 16'000'000, 2, "",        4, kSmallBuffer},
    {"P31",   9, Layout::Isa, Coding::Isa,    Bus::Isa, 32, 5.12,  kIsa, 3, 2048, 2,       10000, 10'000'000, 1, "pbios31", 2, kSmallBuffer},
    {"P32",   8, Layout::Isa, Coding::Isa,    Bus::Isa, 32, 5.12,  kIsa, 3, 2048, 5,       10000, 10'000'000, 1, "pbios32", 2, kSmallBuffer},
    {"P33",   1, Layout::Isa, Coding::Isa,    Bus::Isa, 32, 10.24, kIsa, 3, 2048, 2,       10000, 10'000'000, 2, "pbios33", 2, kSmallBuffer},
    {"P34",  11, Layout::Isa, Coding::Isa,    Bus::Isa, 32, 10.24, kBy4, 4, 8192, 2,       10000, 10'000'000, 2, "",        2, kSmallBuffer},
}};
// clang-format on

// Gain bits of the U72 family per channel and range (range 0 has none).
constexpr std::array<std::int32_t, 12> kU72GainBits = {0, 8, 16, 0, 2, 4, 0, 32768, 256, 0, 8192, 16384};

// The length check comes first so that b can be indexed along with a. The casts are needed because
// toupper is undefined for negative char values.
bool SameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// The result points into the constant table, so it stays valid and must not be freed; an unknown
// name gives null. The name is the key because type numbers repeat: P11, P12 and P13 all have 6.
const Model* FindModel(std::string_view name)
{
    for (const auto& m : kModels)
        if (SameLetters(m.name, name)) return &m;
    return nullptr;
}

ChannelRange DecodeChannelWord(const Model& model, std::int32_t word, std::int32_t u72_bits)
{
    ChannelRange cr{0, 0};
    switch (model.coding) {
    case Coding::Common:
        // For example, 0x85 is channel 5 with range 2.
        cr = {word & 0x1F, (word >> 6) & 3};
        break;
    case Coding::P21:
        cr = {word & 0x1F, (word >> 6) & 7};
        break;
    case Coding::Isa:
        // The channel is split: the low four bits plus bit 15, which adds 16. The word 0x8203
        // gives channel 19 and range 2.
        cr = {(word & 15) + ((word & 0x8000) ? 16 : 0), (word >> 8) & 3};
        break;
    case Coding::U72:
        cr.channel = word & 3;
        // In this family the word carries only the channel, and the range comes from the separate
        // gain bits. For channel 1, bit value 4 means range 2 and 2 means range 1; range 2 wins if
        // both are set, and neither leaves range 0.
        for (int r = 2; r >= 1; --r)
            if (u72_bits & kU72GainBits[3 * cr.channel + r]) {
                cr.range = r;
                break;
            }
        break;
    }
    // The bit fields can express more ranges than a model has, such as code 3 on a board with
    // three. Falling back to 0 keeps the index on a listed entry.
    if (cr.range >= model.ranges) cr.range = 0;
    return cr;
}

bool WaitsForExternalStart(const Model& model, std::int32_t start_word, std::int32_t sync_kind)
{
    // The coding is tested before the layouts, and sync_kind counts for this family alone. The
    // same start word differs between models: 2 waits on P1x and P21 but not in the general case
    // below.
    if (model.coding == Coding::U72) return (start_word & 4) != 0 || (sync_kind & 128) != 0;
    if (model.layout == Layout::P1x) return start_word == 0 || start_word == 2; // shifted by one, 3 = button
    if (model.layout == Layout::P21) return start_word == 2; // 3 is frame synchronisation
    return start_word == 1 || start_word == 3;
}

std::int32_t CodeLimitHigh(double code_full_scale)
{
    // Rounding up gives the next full power of two: 8000 and 8192 both need 13 bits and yield
    // 8191, 2000 yields 2047. The argument must be positive, and the bit count must stay below 31
    // for the shift and subtraction to fit.
    const int bits = static_cast<int>(std::ceil(std::log2(code_full_scale)));
    return (std::int32_t{1} << bits) - 1;
}

} // namespace sim::vorax
