// The status word a controller returns for an area: bits 0-7 code, 8-27 size,
// 28-29 state, bit 30 flag; bit 31 carries nothing.
#pragma once

#include <cstdint>

#include "kmxmcs.h"

namespace kmxmcs {

constexpr KmxMcsStatus DecodeStatusWord(std::uint32_t word)
{
    KmxMcsStatus s{};
    s.code = static_cast<std::uint8_t>(word & 0xFFu);
    s.size = (word >> 8) & 0xFFFFFu;
    s.state = static_cast<std::uint8_t>((word >> 28) & 0x3u);
    s.flag = static_cast<std::uint8_t>((word >> 30) & 0x1u);
    return s;
}

} // namespace kmxmcs
