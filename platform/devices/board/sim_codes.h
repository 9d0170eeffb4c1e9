// Small pieces shared by the simulated board and high-speed libraries:
// serial numbers from serial texts, converter codes, and the timing of a
// converter that runs on an integer clock.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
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

// An ideal converter: its full scale in volts and in codes, and its limits.
struct Converter {
    double full_scale_v = 1;
    double code_full_scale = 1;
    std::int32_t limit_lo = 0, limit_hi = 0;

    std::int32_t Code(double volts) const
    {
        return ConverterCode(volts, full_scale_v, code_full_scale, limit_lo, limit_hi);
    }
};

// The codes of samples first, first + 1, ... of one simulated channel,
// each exactly converter.Code(SignalValue(serial, channel, first + i,
// rate_hz)), made a block at a time (SignalValues).
void SignalCodes(std::uint32_t serial, int channel, std::uint64_t first, double rate_hz, const Converter& converter,
                 std::span<std::int32_t> codes);

// Samples [from, to) of a stream of frames of `nch` positions (sample k is
// position k % nch of frame k / nch), made a chunk of whole frames at a
// time so that each position's signal is set up once a chunk:
// `codes(position, first_frame, out)` gives the codes of one position for
// frames first_frame, first_frame + 1, ... (out.size() of them), and
// `put(i, position, first_frame, codes)` stores them, codes[j] as sample
// from + i + j * nch.
template <class Codes, class Put>
void InterleavedSamples(std::uint64_t from, std::uint64_t to, int nch, Codes&& codes, Put&& put)
{
    constexpr std::uint64_t kChunkSamples = 4096;
    const auto n = static_cast<std::uint64_t>(nch);
    const std::uint64_t chunk_frames = std::max<std::uint64_t>(1, kChunkSamples / n);
    std::array<std::int32_t, kChunkSamples> chunk{};
    for (std::uint64_t first = from / n; first * n < to; first += chunk_frames) {
        const std::uint64_t frames = std::min(chunk_frames, (to + n - 1) / n - first);
        for (int pos = 0; pos < nch; ++pos) {
            // The frames of the chunk whose sample of this position is wanted.
            const std::uint64_t k0 = first * n + static_cast<std::uint64_t>(pos);
            const std::uint64_t lo = from > k0 ? (from - k0 + n - 1) / n : 0;
            const std::uint64_t hi = to > k0 ? std::min(frames, (to - k0 + n - 1) / n) : 0;
            if (lo >= hi) continue;
            const std::span<std::int32_t> column(chunk.data(), hi - lo);
            codes(pos, first + lo, column);
            put(k0 + lo * n - from, pos, first + lo, std::span<const std::int32_t>(column));
        }
    }
}

// Stores word(j, column[j]) at out[j * stride] for every code of a column;
// a stride of 1 (a stream of one position) as a run the compiler vectorises.
template <class T, class Word>
void PutColumn(T* out, std::size_t stride, std::span<const std::int32_t> column, Word&& word)
{
    if (stride == 1) {
        for (std::size_t j = 0; j < column.size(); ++j) out[j] = word(j, column[j]);
        return;
    }
    for (std::size_t j = 0; j < column.size(); ++j) out[j * stride] = word(j, column[j]);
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
