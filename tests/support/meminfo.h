// The kernel's own estimate of the memory programs may still take, read
// here independently of the program's query, so a test has an oracle that
// does not share the program's units or its parsing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

namespace testing_support {

// MemAvailable of /proc/meminfo in bytes (the file counts kibibytes).
inline std::optional<std::uint64_t> MemAvailableBytes()
{
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr) return std::nullopt;
    std::optional<std::uint64_t> bytes;
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kib = 0;
        if (std::strncmp(line, "MemAvailable:", 13) == 0 && std::sscanf(line + 13, "%llu kB", &kib) == 1) {
            bytes = static_cast<std::uint64_t>(kib) * 1024u;
            break;
        }
    }
    std::fclose(file);
    return bytes;
}

// Memory moves while other programs run: two readings a moment apart agree
// within this share of the figure (a unit mistake is off by 1024 times).
inline constexpr double MemoryDriftShare = 0.1;

} // namespace testing_support
