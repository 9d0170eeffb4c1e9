// The small row lookups the board family's three source files share. Internal to the board driver.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "board/wvorax.h"
#include "shared/hardware.h"

namespace vorax {

inline std::int32_t TypeCode(int row) { return CatalogueOf(DevicesTree[row]).type_code; }
inline bool IsIsaBoard(int row) { return CatalogueOf(DevicesTree[row]).kind == KindIsaBoard; }
inline bool IsP1x(std::int32_t code) { return code == TypeCodeP13 || code == TypeCodeP11 || code == TypeCodeP12; }
inline bool IsU72(std::int32_t code) { return code == TypeCodeU72 || code == TypeCodeU72B; }

// Entry `index` of a code table; 0 outside it (a setting the table does not
// cover adds no bits).
template <class T, std::size_t N>
constexpr T TableAt(const std::array<T, N>& table, std::int64_t index)
{
    return index >= 0 && index < static_cast<std::int64_t>(N) ? table[static_cast<std::size_t>(index)] : T{};
}

// The ring position area offset: the P21 reports its position elsewhere.
inline std::uint32_t SyncOffset(std::int32_t code) { return code == TypeCodeP21 ? 992u : 0u; }

// Code tables of the parameter block (index -> value).
inline constexpr std::array<std::int32_t, 4> gain_u70_bits = {0, 64, 128, 192};    // by range
inline constexpr std::array<std::int32_t, 8> gain_p21_bits = {0, 1, 2, 3, 4, 5, 6, 7}; // placed at bit 6
inline constexpr std::array<std::int32_t, 4> p31_gain_bits = {0, 256, 512, 0};
inline constexpr std::array<std::int32_t, 4> u72_chan_bits = {1024, 512, 4096, 2048}; // by channel
inline constexpr std::array<std::int32_t, 12> u72_gain_bits = {0, 8, 16, 0, 2, 4, 0, 32768, 256, 0, 8192, 16384};
inline constexpr std::array<std::int32_t, 4> u72_synchro_start = {1, 129, 132, 148};   // by start_sync
inline constexpr std::array<std::int32_t, 4> u72_synchro_start_B = {1, 129, 132, 140};
inline constexpr std::array<std::int32_t, 4> u72_synchro_sync = {0, 64, 66, 98};       // by kadr_sync
inline constexpr std::array<std::int32_t, 5> U72SArray = {0, 128, 132, 136, 140};     // by sync_analog_mode
inline constexpr std::array<std::int32_t, 4> P21SynchroArray = {0, 2, 3, 0};           // by sync_mode

// Channel word of the boards with the common coding: channel, gain bits,
// 0x20 for a single-ended input.
inline std::int32_t CommonChannelWord(std::int32_t channel, std::int32_t range, bool single_ended)
{
    return channel | TableAt(gain_u70_bits, range) | (single_ended ? 0x20 : 0);
}

// Channel word of the ISA boards: channels above 15 are flagged by 0x8000;
// the channel number itself is cut to four bits except in the rate tests.
inline std::int32_t IsaChannelWord(std::int32_t channel, std::int32_t range, bool cut_to_four_bits)
{
    const std::int32_t c = cut_to_four_bits ? channel & 15 : channel;
    return c | TableAt(p31_gain_bits, range) | (channel > 15 ? 0x8000 : 0);
}

// Threshold code of the synchronisation level: truncated toward zero; codes
// from 2^31 up keep their 32 bits as unsigned.
inline std::int32_t ThresholdCode(const DeviceTreeStr& d)
{
    const HardwareStr& h = CatalogueOf(d);
    const double gain = d.sync_range >= 0 && d.sync_range < MaxRanges ? h.gain[d.sync_range] : 0.0;
    const double v = std::trunc(h.max_code * d.sync_threshold / (h.range_volts / gain));
    if (!std::isfinite(v) || v <= -2147483649.0 || v >= 4294967296.0) return 0;
    if (v >= 2147483648.0) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return static_cast<std::int32_t>(v);
}

// The physical channels that take frame positions, in order: every switched
// on channel, up to 15 when the row is differential.
template <class F>
void ForEachFrameChannel(const DeviceTreeStr& d, F&& f)
{
    int limit = std::min(d.nch_max, MaxDeviceChannels);
    if (!d.single_ended) limit = std::min(limit, 16);
    int position = 0;
    for (int c = 0; c < limit && position < VORAX_MAX_CHANNELS; ++c)
        if (d.chan_on[c]) f(position++, c);
}

} // namespace vorax
