// Small pieces shared by the simulated board and high-speed libraries:
// serial numbers from serial texts, converter codes, and the timing of a
// converter that runs on an integer clock.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace sim {

// The serial number the signal functions take: the decimal digits of the
// serial text, in order (modulo 2^32).
inline std::uint32_t SerialNumberOf(std::string_view text)
{
    std::uint32_t n = 0;
    for (char c : text)
        if (c >= '0' && c <= '9') n = n * 10 + static_cast<std::uint32_t>(c - '0');
    return n;
}

// The code an ideal converter gives for volts at a full scale of
// full_scale_v volts = code_full_scale, saturated at limit_lo..limit_hi.
inline std::int32_t ConverterCode(double volts, double full_scale_v, double code_full_scale,
                                  std::int32_t limit_lo, std::int32_t limit_hi)
{
    const double code = std::round(volts / full_scale_v * code_full_scale);
    return static_cast<std::int32_t>(std::clamp(code, double(limit_lo), double(limit_hi)));
}

// Conversions made since the start of a stream in which frame f begins at
// f * frame_ticks and its conversion p (of nch) is complete at
// f * frame_ticks + (p + 1) * conv_ticks.
inline std::uint64_t ConversionsDone(std::uint64_t elapsed_ticks, std::uint64_t frame_ticks,
                                     std::uint64_t conv_ticks, std::uint64_t nch)
{
    if (frame_ticks == 0 || conv_ticks == 0 || nch == 0) return 0;
    const std::uint64_t frames = elapsed_ticks / frame_ticks;
    const std::uint64_t partial = std::min<std::uint64_t>(nch, (elapsed_ticks % frame_ticks) / conv_ticks);
    return frames * nch + partial;
}

// Clock ticks of clock_hz in elapsed_ns nanoseconds, rounded down.
inline std::uint64_t TicksIn(std::uint64_t elapsed_ns, std::uint64_t clock_hz)
{
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(elapsed_ns) * clock_hz / 1'000'000'000u);
}

// Nanoseconds until `ticks` ticks of clock_hz have passed, rounded up.
inline std::uint64_t NsFor(std::uint64_t ticks, std::uint64_t clock_hz)
{
    if (clock_hz == 0) return 0;
    const unsigned __int128 ns = static_cast<unsigned __int128>(ticks) * 1'000'000'000u;
    return static_cast<std::uint64_t>((ns + clock_hz - 1) / clock_hz);
}

} // namespace sim
