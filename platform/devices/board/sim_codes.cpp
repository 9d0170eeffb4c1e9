/*
 * Turns a run of one simulated channel's signal into converter codes: the volts of up to 1024
 * samples at a time are made in a buffer on the stack, then coded in a separate loop the compiler
 * can vectorise.
 */
#include "board/sim_codes.h"

#include "sim/sim_core.h"
#include "sim/vector_clones.h"

#include <array>

namespace sim {
namespace {

// The same expression as Converter::Code, in a loop the compiler vectorises.
VELMORA_SIM_CLONES void CodesOf(const Converter& converter, const double* volts, std::int32_t* codes, int n)
{
    for (int i = 0; i < n; ++i) codes[i] = converter.Code(volts[i]);
}

} // namespace

void SignalCodes(std::uint32_t serial, int channel, std::uint64_t first, double rate_hz, const Converter& converter,
                 std::span<std::int32_t> codes)
{
    constexpr std::size_t kBlock = 1024;
    std::array<double, kBlock> volts{};
    for (std::size_t done = 0; done < codes.size(); done += kBlock) {
        // The last block may be short: 2500 codes are made as 1024, 1024 and 452.
        const std::size_t n = std::min(kBlock, codes.size() - done);
        SignalValues(serial, channel, first + done, rate_hz, std::span(volts.data(), n));
        CodesOf(converter, volts.data(), codes.data() + done, static_cast<int>(n));
    }
}

} // namespace sim
