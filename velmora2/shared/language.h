// Two-language texts: the current language and the message tables.
//
// A message table holds all its Russian texts first and then all its English
// ones; entry i of a table with n entries is entry Language * n + i. Texts are
// UTF-8 inside the program.
#pragma once

#include <cstddef>
#include <cstdint>

// 0 Russian (the default), 1 English.
extern std::int32_t Language;

// A message table of N texts (N / 2 entries per language).
template <std::size_t N>
using MessageTable = const char* const[N];

// Text of entry `i` of a message table in the current language.
template <std::size_t N>
constexpr const char* Msg(const char* const (&table)[N], std::size_t i = 0)
{
    static_assert(N % 2 == 0, "a message table holds as many Russian as English texts");
    const std::size_t per_language = N / 2;
    const std::size_t lang = Language == 1 ? 1 : 0;
    return i < per_language ? table[lang * per_language + i] : "";
}
