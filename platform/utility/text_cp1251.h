// Conversion between UTF-8 (inside the program) and code page 1251 (texts in
// files, plug-in records and device libraries).
#pragma once

#include <string>
#include <string_view>

namespace text {

// Every byte of code page 1251 has a character; the one unassigned byte
// (0x98) becomes U+FFFD.
std::string Cp1251ToUtf8(std::string_view cp1251);

// Characters code page 1251 cannot hold become '?'; malformed UTF-8 bytes
// become '?' too. Never fails.
std::string Utf8ToCp1251(std::string_view utf8);

} // namespace text
