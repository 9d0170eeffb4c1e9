// Numbers as text in the C locale, whatever locale the program runs in, for
// files other programs read back.
#pragma once

#include <charconv>
#include <string>
#include <system_error>

// `value` with `digits` decimals, right-aligned in `width` characters like
// printf's "%W.Df" in the C locale.
inline std::string FixedC(double value, int digits, std::size_t width = 0)
{
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    std::string text = error == std::errc{} ? std::string(buffer, end) : std::string("0");
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}
